// The main window of a module program, and the greying of launch entries
// whose program is not installed.
#include "common_external.h"

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/RowColumn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The look every module program shares: its colours and the font tags
// LIST (list entries), LARGE (the canvas title) and MED (labels).
String fallback_resources[] = {
    const_cast<char *>("*background:                            LightSteelBlue"),
    const_cast<char *>("*foreground:                            Gray10"),
    const_cast<char *>(
        "*fontList: -*-helvetica-medium-r-normal--14-*-*-*-*-*-iso8859-*,              "
        "-*-helvetica-medium-r-normal--12-*-*-*-*-*-iso8859-*=LIST,              "
        "-*-helvetica-bold-r-normal--34-*-*-*-*-*-iso8859-*=LARGE,              "
        "-*-helvetica-bold-r-normal--14-*-*-*-*-*-iso8859-*=MED"),
    nullptr,
};

// Both calls edit the caller's buffer in place, so the text must be writable.
void trim(char *text) {
  if (text == nullptr) return;
  left_justify(text);
  NULL_terminate(text);
}

// Serves both window layouts; messages start at the left edge of the frame.
Widget status_line(Widget frame) {
  return XtVaCreateManagedWidget("parent window status label", xmLabelWidgetClass, frame,
                                 XmNalignment, XmALIGNMENT_BEGINNING, NULL);
}

// The longest program path that verify_module accepts, in characters.
constexpr size_t PATH_LIMIT = 256;
constexpr size_t DESCRIPTION_CUT = 511;

}  // namespace

// Builds the shell, form, menu bar and status area and hands them back through the output
// pointers, each of which may be null. It neither realizes the shell nor starts the event loop, so
// the caller can first add menus and the canvas.
void module_parent(unsigned char from_module, char *module_name, char *module_caption, int *argc,
                   char **argv, Widget *parent, Widget *form, Widget *menu_bar,
                   Widget *status_label, Widget *status_frame, Widget *coord_label,
                   XtAppContext *app, XtCallbackProc focus_callback,
                   XtCallbackProc destroy_callback) {
  // Trimmed first, because the name becomes the application's class name and the caption the
  // window title below.
  trim(module_name);
  trim(module_caption);
  XtAppContext context = nullptr;
  // Xt removes the options it recognizes from argc and argv, so the caller sees only the rest
  // afterwards. The fallback resources apply when no application defaults file is found; Xt keeps
  // the pointer, so the array must have static storage.
  Widget shell =
      XtVaAppInitialize(&context, module_name, nullptr, 0, argc, argv, fallback_resources, NULL);
  XmString title = XmStringCreateLocalized(module_caption);
  Widget made_form = XtVaCreateManagedWidget("parent window form", xmFormWidgetClass, shell,
                                             XmNdialogTitle, title, NULL);
  XmStringFree(title);
  // The window manager's close runs the destroy callback (step 6).
  XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, XmNtitle, module_caption, NULL);
  if (from_module == GO_YES) {
    XtVaSetValues(made_form, XmNheight, 850, XmNwidth, 850, NULL);
  } else if (from_module == GO_NO) {
    // This layout has a fixed size: the form ignores its children's size changes, and the shell
    // refuses requests to resize itself.
    XtVaSetValues(made_form, XmNheight, 135, XmNwidth, 950, XmNresizePolicy, XmRESIZE_NONE, NULL);
    XtVaSetValues(shell, XmNallowShellResize, False, NULL);
  }
  if (focus_callback != nullptr)
    XtAddCallback(made_form, XmNfocusCallback, focus_callback, nullptr);

  Widget bar = XmCreateMenuBar(made_form, const_cast<char *>("parent window menu bar"), nullptr, 0);
  // The attachments are set before the bar is managed, so the form places it correctly at the
  // first layout.
  XtVaSetValues(bar, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                XmNtopAttachment, XmATTACH_FORM, NULL);
  XtManageChild(bar);

  // These stay null where a layout lacks the widget: with GO_NO there is no coordinate label,
  // which is why move_cursor tests for null.
  Widget frame = nullptr, label = nullptr, coordinates = nullptr;
  if (from_module == GO_YES) {
    // Created before frame 1, which attaches its right side to this one. The coordinates keep 200
    // pixels on the right and the status line stretches over the remaining width.
    Widget frame2 = XtVaCreateManagedWidget(
        "parent window frame 2", xmFrameWidgetClass, made_form, XmNshadowType, XmSHADOW_ETCHED_OUT,
        XmNheight, 30, XmNwidth, 200, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 1,
        XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 1, NULL);
    coordinates = XtVaCreateManagedWidget("parent window coordinate label", xmLabelWidgetClass,
                                          frame2, XmNalignment, XmALIGNMENT_BEGINNING, NULL);
    frame = XtVaCreateManagedWidget(
        "parent window frame 1", xmFrameWidgetClass, made_form, XmNshadowType, XmSHADOW_ETCHED_OUT,
        XmNheight, 30, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 1, XmNleftAttachment,
        XmATTACH_FORM, XmNleftOffset, 1, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget,
        frame2, XmNrightOffset, 1, NULL);
    label = status_line(frame);
  } else if (from_module == GO_NO) {
    // With no coordinate frame, the status frame reaches both sides of the form.
    frame = XtVaCreateManagedWidget("parent window frame 1", xmFrameWidgetClass, made_form,
                                    XmNshadowType, XmSHADOW_ETCHED_OUT, XmNheight, 30,
                                    XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 1,
                                    XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 1,
                                    XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 1, NULL);
    label = status_line(frame);
  }

  // The shell's delete response is to do nothing, so without a destroy callback the window
  // manager's close has no effect.
  if (destroy_callback != nullptr) {
    Atom close = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(shell, close, destroy_callback, nullptr);
  }
  if (parent != nullptr) *parent = shell;
  if (form != nullptr) *form = made_form;
  if (menu_bar != nullptr) *menu_bar = bar;
  if (status_label != nullptr) *status_label = label;
  if (status_frame != nullptr) *status_frame = frame;
  if (coord_label != nullptr) *coord_label = coordinates;
  if (app != nullptr) *app = context;
}

// Greys the menu entry when its program cannot be found. A missing program is not an error: the
// result is False only when ORVEN_HOME is unset or the path is too long.
Boolean verify_module(const char *module, const char *subdirectory, const char *description,
                      Widget menu_button) {
  static const char FUNCTION[] = "verify_module";
  const char *home = getenv("ORVEN_HOME");
  if (home == nullptr) return report_failure(301, "ORVEN_HOME", FUNCTION, 0);
  // A home of "/opt/orven" with "gui" and "viewer" gives "/opt/orven/bin/gui/viewer". Without a
  // subdirectory two slashes meet, which the system reads as one.
  const std::string path = std::string(home) + "/bin/" +
                           (subdirectory != nullptr ? subdirectory : "") + "/" +
                           (module != nullptr ? module : "");
  // A path of 256 characters still passes and one of 257 is refused. The message carries the
  // description, cut to 511 characters, instead of the path.
  if (path.size() > PATH_LIMIT) {
    std::string label = description != nullptr ? description : "";
    if (label.size() > DESCRIPTION_CUT) label.resize(DESCRIPTION_CUT);
    return report_failure(302, label.c_str(), FUNCTION, 0);
  }
  struct stat status;
  // Any stat failure counts as not installed, including a directory that cannot be searched.
  // Execute permission is not tested, and an entry once greyed is not enabled again here.
  if (stat(path.c_str(), &status) != 0 && menu_button != nullptr)
    XtSetSensitive(menu_button, False);
  return True;
}
