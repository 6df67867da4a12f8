// Handles of the application's dialogs, kept so that later events can
// refresh them, and forgotten when the toolkit destroys the dialog: a
// destroyed dialog is never refreshed.
#include <Xm/Xm.h>

#include <set>
#include <utility>

#include "vog.h"

namespace {

struct kept_handle {
  ADDR *handle;
  ADDR dialog;
};

// The pairs already watched: a dialog shown again under the same kind and
// title is the same dialog and needs no second watch.
std::set<std::pair<ADDR *, ADDR>> &watched() {
  static std::set<std::pair<ADDR *, ADDR>> pairs;
  return pairs;
}

void forget(Widget, XtPointer client, XtPointer) {
  kept_handle *kept = static_cast<kept_handle *>(client);
  if (*kept->handle == kept->dialog) *kept->handle = nullptr;
  watched().erase({kept->handle, kept->dialog});
  delete kept;
}

}  // namespace

void vog_forget_on_destroy(ADDR dialog, ADDR *handle) {
  if (dialog == nullptr || handle == nullptr) return;
  if (!watched().insert({handle, dialog}).second) return;
  Widget *form = get_window_widget_ptr(dialog, "B");
  if (form == nullptr || *form == nullptr) {
    watched().erase({handle, dialog});
    return;
  }
  XtAddCallback(*form, XmNdestroyCallback, forget, new kept_handle{handle, dialog});
}
