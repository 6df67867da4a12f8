// The menus and the canvas of a module program's main window.  Menu items
// are cascade buttons without submenus, as every module program's menus
// have always been built.
#include "common_external.h"

#include <Xm/CascadeB.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>

#include <string>

#include "shared_dialog.h"

namespace {

// The label part of a pane's name is cut so that the name stays under 256
// characters.
constexpr size_t PANE_LABEL = 236;

// Returns the button unmanaged, so the caller can finish it before it is laid out. A null submenu
// leaves the argument count at 0, and a null label becomes an empty one.
Widget cascade_button(Widget parent, const char *label, Widget submenu) {
  Arg args[1];
  Cardinal n = 0;
  if (submenu != nullptr) {
    XtSetArg(args[n], XmNsubMenuId, submenu);
    ++n;
  }
  return XmCreateCascadeButton(parent, const_cast<char *>(label != nullptr ? label : ""), args, n);
}

// Pane first, then the button naming it as its submenu; both managed.
void submenu(Widget pane_parent, Widget button_parent, Widget *button, Widget *pane,
             const char *label, bool tear_off) {
  // The pane's widget name is derived from the label, so panes with equal labels get equal names.
  const std::string name = pulldown_pane_name(label);
  Arg args[1];
  Cardinal n = 0;
  if (tear_off) {
    XtSetArg(args[n], XmNtearOffModel, XmTEAR_OFF_ENABLED);
    ++n;
  }
  if (pane_parent == nullptr) {
    // A tear-off pane is the child of its own cascade button.
    *button = cascade_button(button_parent, label, nullptr);
    *pane = XmCreatePulldownMenu(*button, const_cast<char *>(name.c_str()), args, n);
    // The link is set afterwards in this branch, because the button had to exist before its pane
    // could be created.
    XtVaSetValues(*button, XmNsubMenuId, *pane, NULL);
  } else {
    *pane = XmCreatePulldownMenu(pane_parent, const_cast<char *>(name.c_str()), args, n);
    *button = cascade_button(button_parent, label, *pane);
  }
  // Only the button is managed here; Motif posts the pane when its button is used.
  XtManageChild(*button);
}

}  // namespace

// The fixed parts take 14 and 4 characters, so the longest name is 14 + 236 + 4 = 254. The label
// "File" gives "parent window Filemenu".
std::string pulldown_pane_name(const char *label) {
  std::string text = label != nullptr ? label : "";
  if (text.size() > PANE_LABEL) text.resize(PANE_LABEL);
  return "parent window " + text + "menu";
}

// Pane and button are both children of the menu bar.
void add_pulldown_menu(Widget menu_bar, Widget *pulldown_menu_button, Widget *pulldown_menu_menu,
                       const char *label) {
  submenu(menu_bar, menu_bar, pulldown_menu_button, pulldown_menu_menu, label, false);
}

// The same build one level down: the parent is a menu pane, and the new pane opens from an item
// inside it.
void add_cascade_menu(Widget menu, Widget *cascade_menu_button, Widget *cascade_menu_menu,
                      const char *label) {
  submenu(menu, menu, cascade_menu_button, cascade_menu_menu, label, false);
}

// The null pane parent makes submenu create the button first and hang the pane under it.
void add_tearoff_menu(Widget menu, Widget *tearoff_menu_button, Widget *tearoff_menu_menu,
                      const char *label) {
  submenu(nullptr, menu, tearoff_menu_button, tearoff_menu_menu, label, true);
}

// The number travels inside the client data pointer itself, so the callback must cast it back and
// not dereference it. A null callback gives an item that does nothing, and menu_button may be null
// if the caller has no use for the widget.
void add_menu_button(Widget menu, Widget *menu_button, const char *label, XtCallbackProc callback,
                     long callback_data) {
  Widget button = cascade_button(menu, label, nullptr);
  if (callback != nullptr)
    XtAddCallback(button, XmNactivateCallback, callback,
                  reinterpret_cast<XtPointer>(static_cast<intptr_t>(callback_data)));
  XtManageChild(button);
  if (menu_button != nullptr) *menu_button = button;
}

void add_separator(Widget menu) {
  XtManageChild(XmCreateSeparator(menu, const_cast<char *>("separator"), nullptr, 0));
}

void add_canvas_label(const char *text, Widget form, Widget menu_bar) {
  // LARGE is the font tag that module_parent's fallback resources define for the canvas title.
  XmString string = shared_dialog_string(text != nullptr ? text : "", "LARGE");
  XtVaCreateManagedWidget("parent window canvas label", xmLabelWidgetClass, form, XmNlabelString,
                          string, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 20,
                          XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, menu_bar, XmNtopOffset,
                          20, NULL);
  // The label holds its own copy by now, so the string can go.
  XmStringFree(string);
}

// Stores the canvas in displa, where resize_drawing_area later reads its size. With GO_NO the form
// is the only widget used and the callbacks are ignored; another value creates nothing and leaves
// the old pointer.
void add_drawing_area(unsigned char from_module, Widget form, Widget menu_bar, Widget status_frame,
                      XtCallbackProc expose_callback, XtCallbackProc input_callback,
                      XtCallbackProc resize_callback, XtEventHandler motion_handler) {
  const char *name = "parent window drawing area";
  if (from_module == GO_YES) {
    // The heights are read once, so the menu bar and status frame must be built before this call.
    Dimension bar_height = 0, frame_height = 0;
    XtVaGetValues(menu_bar, XmNheight, &bar_height, NULL);
    XtVaGetValues(status_frame, XmNheight, &frame_height, NULL);
    // The canvas follows the form on all four sides, between bar and frame. A bar of 31 and a
    // frame of 30 give offsets 31 and 32, leaving 787 rows of an 850 high form. The added 2 covers
    // the frame's own bottom offset of 1 and a one pixel gap.
    Widget area = XtVaCreateManagedWidget(
        name, xmDrawingAreaWidgetClass, form, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 0,
        XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 0, XmNtopAttachment, XmATTACH_FORM,
        XmNtopOffset, static_cast<int>(bar_height), XmNbottomAttachment, XmATTACH_FORM,
        XmNbottomOffset, static_cast<int>(frame_height) + 2, XmNresizePolicy, XmRESIZE_GROW, NULL);
    if (expose_callback != nullptr)
      XtAddCallback(area, XmNexposeCallback, expose_callback, nullptr);
    if (input_callback != nullptr) XtAddCallback(area, XmNinputCallback, input_callback, nullptr);
    if (resize_callback != nullptr)
      XtAddCallback(area, XmNresizeCallback, resize_callback, nullptr);
    // Motion is not among the drawing area's callbacks, so it needs an Xt event handler. This mask
    // reports movement with or without a button held.
    if (motion_handler != nullptr)
      XtAddEventHandler(area, PointerMotionMask, False, motion_handler, nullptr);
    displa.drawing_area = area;
  } else if (from_module == GO_NO) {
    displa.drawing_area = XtVaCreateManagedWidget(name, xmDrawingAreaWidgetClass, form, NULL);
  }
}
