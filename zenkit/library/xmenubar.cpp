// The menubar of a window: shown or hidden by key, the work form's top edge
// following it.  The records are made and released with the window.
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "xinternal.h"

namespace {

enum { MK_HIDE = 1, MK_SHOW = 2 };
const tSTRTABLE menubar_keys[] = {{0, ""}, {MK_HIDE, "HIDE"}, {MK_SHOW, "SHOW"}, {0, nullptr}};

}  // namespace

int set_menubar_data(ADDR handle, const char *key, const char *value) {
  const char *f = "set_menubar_data";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, f, "1");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, f, "2");
    return -1;
  }
  if (window->widget1 == nullptr) {
    int made = window->parent == nullptr ? xinit_xapp(window, "F") : xinit_xwindow(window, "F");
    if (made == 0) return -1;
  }
  int code = table_lookup(menubar_keys, key);
  if (code != MK_HIDE && code != MK_SHOW) return 0;
  bool no = value != nullptr && (value[0] == 'N' || value[0] == 'n');
  bool show = code == MK_SHOW ? !no : no;
  tMENUBAR *record = window->pMenubar;
  Widget menubar = record->menubar;
  record->cShow = show ? 'Y' : 'N';
  if (menubar == nullptr) return 0;
  if (show && !XtIsManaged(menubar)) {
    XtManageChild(menubar);
    XtVaSetValues(window->widget1, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, menubar, NULL);
  } else if (!show && XtIsManaged(menubar)) {
    // Let go of the menubar before it leaves the layout.
    XtVaSetValues(window->widget1, XmNtopAttachment, XmATTACH_FORM, NULL);
    XtUnmanageChild(menubar);
  }
  return 0;
}

int free_menubar(ADDR) {
  return 0;
}
