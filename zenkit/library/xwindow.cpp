// Windows behind the ADDR handle: the tree of child windows under the main
// window, the form every window has (menubar at the top, status bar at the
// bottom, work form between), the window keys, reuse of a window opened again
// with the same title and style, and the START, FOCUS and CLOSE callbacks.
#include <Xm/BulletinB.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "xinternal.h"

namespace {

// Every window record the frame has made and not yet freed.  A handle is
// looked up here before its tag is read, so that a freed window's memory is
// never touched.
std::unordered_set<const void *> &live_windows() {
  // Built on the first call, so the set exists before the first lookup no matter which code asks
  // first. xnew_xwindow adds a record to it and xfree_xwindow takes it out.
  static std::unordered_set<const void *> windows;
  return windows;
}

// These numbers join a key name in window_keys to its case in set_window_data. A new key needs an
// entry in all three places.
enum {
  WK_HGHT = 1,
  WK_LEDS = 2,
  WK_MENUBAR = 3,
  WK_RESIZE = 4,
  WK_STATBAR = 5,
  WK_TITLE = 6,
  WK_USAGE = 7,
  WK_USERDATA = 8,
  WK_WDTH = 9,
  WK_BGCOLOR = 10,
  WK_HICOLOR = 11
};

// The first row maps the empty key to 0, which set_window_data ignores without an error, and the
// row with a null name ends the table.
const tSTRTABLE window_keys[] = {
    {0, ""},
    {WK_HGHT, "HGHT"},
    {WK_LEDS, "LEDS"},
    {WK_MENUBAR, "MENUBAR"},
    {WK_RESIZE, "RESIZE"},
    {WK_STATBAR, "STATBAR"},
    {WK_TITLE, "TITLE"},
    {WK_USAGE, "USAGE"},
    {WK_USERDATA, "USERDATA"},
    {WK_WDTH, "WDTH"},
    {WK_BGCOLOR, "BGCOLOR"},
    {WK_HICOLOR, "HICOLOR"},
    {0, nullptr},
};

// The code is used directly as an index into emsg with no range check, so pass one of the XERR_
// constants.
const char *err(int code) {
  return emsg[code].name;
}

// Null and empty text both give 0, which matches no letter and so ends in the default branch of
// the callers' switches. The cast matters because toupper is undefined for a negative char.
int first_upper(const char *value) {
  return value != nullptr ? toupper(static_cast<unsigned char>(value[0])) : 0;
}

// The shell that carries a window's title: the top-level shell of the main
// window, the dialog shell of a child window.
Widget title_shell(tXWINDOW *window) {
  // The result is null for a child window whose form has not been created yet, so callers must
  // test it. Once the form exists its parent is the dialog shell that Motif made along with it.
  if (window->parent == nullptr) return window->papp->toplevel;
  return window->bigform != nullptr ? XtParent(window->bigform) : nullptr;
}

// Usage part set-up and making through the owners' hooks; an owner not yet
// registered refuses the usage.
int usage_hook(int (*hook)(tXWINDOW *), tXWINDOW *window, const char *name) {
  if (hook == nullptr) {
    xerror1(window, name, err(XERR_REQST));
    return -1;
  }
  return hook(window);
}

// A size of 0 means none was chosen and leaves the widget as it is. Before the form exists this
// does nothing; xmake_xwindow calls it again so that sizes set early still take effect.
void apply_size(tXWINDOW *window) {
  if (window->bigform == nullptr) return;
  if (window->hght > 0) XtVaSetValues(window->bigform, XmNheight, window->hght, NULL);
  if (window->wdth > 0) XtVaSetValues(window->bigform, XmNwidth, window->wdth, NULL);
}

// A bulletin board ignores form attachments: its bars and work form are
// placed by hand, the menubar on top and the status bar at the bottom.
void place_bulletin_bars(tXWINDOW *window) {
  // Both sizes must be known, since the status bar is placed by counting up from the bottom edge.
  if (window->cType != 'B' || window->bigform == nullptr || window->wdth == 0 || window->hght == 0)
    return;
  Widget menubar = window->pMenubar->menubar;
  Widget statbar = window->pStatbar->statbar;
  // A missing or unmanaged menubar leaves this at 0, so the work form then starts at the upper
  // edge. The width is set before the height is read because a menubar can wrap into more rows
  // when it is narrow.
  Dimension top = 0;
  if (menubar != nullptr && XtIsManaged(menubar)) {
    XtVaSetValues(menubar, XmNx, 0, XmNy, 0, XmNwidth, window->wdth, NULL);
    XtVaGetValues(menubar, XmNheight, &top, NULL);
  }
  Dimension bottom = 0;
  if (statbar != nullptr && XtIsManaged(statbar)) {
    // The same height that xmake_more_widgets gives the status bar; the two numbers have to change
    // together.
    bottom = 22;
    XtVaSetValues(statbar, XmNx, 0, XmNy, window->hght - bottom, XmNwidth, window->wdth, XmNheight,
                  bottom, NULL);
  }
  // With a height of 300 and a menubar of 30, the work form gets y 30 and height 300 - 30 - 22 =
  // 248. Without the test a very low window would give a zero or negative height, which an
  // unsigned Dimension cannot hold.
  if (window->widget1 != nullptr && window->hght > top + bottom)
    XtVaSetValues(window->widget1, XmNx, 0, XmNy, top, XmNwidth, window->wdth, XmNheight,
                  window->hght - top - bottom, NULL);
}

// Just 'N' forbids resizing. A flag still at '?' counts as allowed here, until xmake_xwindow
// replaces it with the default of the usage.
void apply_resize(tXWINDOW *window) {
  if (window->bigform == nullptr) return;
  XtVaSetValues(window->bigform, XmNnoResize, window->cResize == 'N' ? True : False, NULL);
}

// "r g b": up to three numbers separated by single blanks; fewer repeat the
// last one read.  False when not even one number is there.
bool three_numbers(const char *value, int32_t out[3]) {
  int count = 0;
  const char *p = value;
  while (count < 3 && *p != '\0') {
    char *end = nullptr;
    long number = strtol(p, &end, 10);
    // strtol moved nowhere, so no number starts here. "7 x" keeps the 7 and stops, while "x"
    // leaves the count at 0 and fails.
    if (end == p) break;
    out[count++] = static_cast<int32_t>(number);
    if (*end != ' ') break;
    p = end + 1;
  }
  if (count == 0) return false;
  // "100 200" becomes 100, 200, 200, and a single "50" becomes the grey 50, 50, 50.
  for (int i = count; i < 3; ++i) out[i] = out[count - 1];
  return true;
}

// BGCOLOR and HICOLOR: keep the components and put them in the monitor's
// background or highlight cell.
int set_color_key(tXWINDOW *window, bool background, const char *value) {
  // Empty text and text without a number return 0 as well, so the colors stay as they were and the
  // caller sees no error.
  if (value == nullptr || value[0] == '\0') return 0;
  // The trimming works in place and the caller's text is const, so it is done on a copy. Text
  // beyond 255 characters is cut off.
  char text[256];
  snprintf(text, sizeof text, "%s", value);
  full_trim(text);
  int32_t rgb[3];
  if (!three_numbers(text, rgb)) return 0;
  tAPPLICA *app = window->papp;
  if (background) {
    app->bg_def_red = rgb[0];
    app->bg_def_green = rgb[1];
    app->bg_def_blue = rgb[2];
  } else {
    app->hi_def_red = rgb[0];
    app->hi_def_green = rgb[1];
    app->hi_def_blue = rgb[2];
  }
  tMONITOR *mon = app->pmon;
  // Without an open display there is no cell to change. The components are already kept in the
  // application record by then, so the call still counts as done.
  if (mon == nullptr || mon->display == nullptr) return 0;
  XColor color;
  memset(&color, 0, sizeof color);
  color.red = static_cast<unsigned short>(rgb[0]);
  color.green = static_cast<unsigned short>(rgb[1]);
  color.blue = static_cast<unsigned short>(rgb[2]);
  color.flags = DoRed | DoGreen | DoBlue;
  // XStoreColor changes the cell named by this pixel, so everything already drawn with it changes
  // color at once. In the other branch the allocation may choose a different pixel, which is why
  // color.pixel is copied back into the monitor below.
  color.pixel = background ? mon->bg_pixel : mon->hi_pixel;
  if (mon->bStore) {
    XStoreColor(mon->display, mon->colormap, &color);
  } else {
    xalloc_xcolor(2, mon->display, mon->colormap, static_cast<unsigned char>(mon->depth), &color,
                  nullptr);
  }
  if (background) {
    mon->bg_pixel = color.pixel;
    // The mean of the components on a scale of 0 to 1, taken as double so that the sum cannot
    // overflow. With max_rgb at 65535, three times 40000 gives 120000 / 196605, about 0.61, so the
    // foreground turns black; a darker background gets white.
    double brightness = (static_cast<double>(rgb[0]) + rgb[1] + rgb[2]) /
                        (3.0 * (mon->max_rgb > 0 ? mon->max_rgb : 65535.0));
    mon->fg_pixel =
        brightness > 0.5 ? BlackPixelOfScreen(mon->screen) : WhitePixelOfScreen(mon->screen);
  } else {
    mon->hi_pixel = color.pixel;
  }
  // The monitor's pixels have to be up to date before the viewer is told, so this comes last.
  if (window->eUsage == XUSE_VIEWER && xhooks.viewer_colors != nullptr)
    xhooks.viewer_colors(window);
  return 0;
}

// Works in two steps: the first letter picks the form style and the widgets are made if they are
// missing, then the usage's own set-up runs on them. Errors carry the name set_window_data because
// that is the call the user made.
int set_usage(tXWINDOW *window, const char *value) {
  static const char FUNCTION[] = "set_window_data";
  if (value == nullptr || value[0] == '\0') return 0;
  const char *style;
  int (*hook)(tXWINDOW *) = nullptr;
  switch (first_upper(value)) {
    case 'B':
      style = "B";
      break;
    case 'D':
      style = "B";
      break;
    case 'G':
      style = "F";
      break;
    case 'V':
      style = "F";
      hook = xhooks.init_viewer;
      break;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }
  // widget1 is the last widget xmake_more_widgets creates, so a value here means the form and both
  // bars exist too. The style chosen above then has no effect, as a form cannot change its type
  // afterwards.
  if (window->widget1 == nullptr) {
    int made = window->parent == nullptr ? xinit_xapp(window, style) : xinit_xwindow(window, style);
    if (made == 0) return -1;
  }
  // These set-up functions answer 1 for success, while the key functions answer 0, hence the
  // translation. The hook in the last line follows the other convention, where a negative number
  // is failure.
  if (first_upper(value) == 'B') return xinit_xbanner(window) == 1 ? 0 : -1;
  if (first_upper(value) == 'D') return xinit_xdialog(window) == 1 ? 0 : -1;
  if (first_upper(value) == 'G') return xinit_xgraphs(window) == 1 ? 0 : -1;
  return usage_hook(hook, window, FUNCTION) < 0 ? -1 : 0;
}

}  // namespace

// --- handles -----------------------------------------------------------------

Boolean xwindow_is_live(const void *record) {
  if (record == nullptr || live_windows().count(record) == 0) return False;
  return static_cast<const tXWINDOW *>(record)->aa_wind == XOBJ_WINDOW ? True : False;
}

// Tells whether a different window of the same application has a band in progress. Windows of
// another application are passed over because they have another papp.
bool xother_xband(const tXWINDOW *window) {
  for (const void *record : live_windows()) {
    tXWINDOW *other = static_cast<tXWINDOW *>(const_cast<void *>(record));
    if (other == window || other->aa_wind != XOBJ_WINDOW || other->papp != window->papp) continue;
    if (xband_in_progress(other)) return true;
  }
  return false;
}

// Callers that report a bad handle under their own name and argument number pass a null name,
// which keeps this function quiet. Either way the result must be tested for null.
tXWINDOW *xget_xwindow_structure(ADDR handle, const char *name) {
  if (xwindow_is_live(handle)) return static_cast<tXWINDOW *>(handle);
  if (name != nullptr) xerror1(nullptr, name, err(XERR_TYPE));
  return nullptr;
}

// --- window records ------------------------------------------------------------

tXWINDOW *xnew_xwindow(tXWINDOW *parent, const char *style, const char *title) {
  static const char FUNCTION[] = "xnew_xwindow";
  // The limit holds for child windows. With a null parent the record is neither counted nor linked
  // and its papp stays null, so the caller has to set papp before using functions that read it,
  // such as xinit_more_structs.
  if (parent != nullptr && parent->papp->nWindows >= parent->papp->nMaxWindows) {
    xerror1(parent, FUNCTION, "window overflow");
    return nullptr;
  }
  if (title == nullptr) {
    xerror1(parent, FUNCTION, "missing title");
    return nullptr;
  }
  tXWINDOW *window = static_cast<tXWINDOW *>(calloc(1, sizeof(tXWINDOW)));
  char *copy = str_new(title);
  // Either allocation can fail without the other, so both are given back.
  if (window == nullptr || copy == nullptr) {
    free(window);
    str_free(copy);
    xerror1(parent, FUNCTION, err(XERR_NOMEM));
    return nullptr;
  }
  // The insert can throw when memory runs out. It comes before the record is linked to its parent,
  // so undoing it takes no more than freeing the two blocks.
  try {
    live_windows().insert(window);
  } catch (const std::bad_alloc &) {
    free(window);
    str_free(copy);
    xerror1(parent, FUNCTION, err(XERR_NOMEM));
    return nullptr;
  }
  window->aa_wind = XOBJ_WINDOW;
  window->title = copy;
  window->cStyle = style != nullptr && style[0] != '\0' ? style[0] : 'W';
  // The handle given to users is the record's own address, which is what xwindow_is_live looks up.
  window->xid = window;
  if (parent != nullptr) {
    window->papp = parent->papp;
    window->parent = parent;
    // The parent points at its newest child, and prev leads to older ones. After A, B and C are
    // opened, parent->child is C, C's prev is B and B's prev is A.
    window->prev = parent->child;
    if (parent->child != nullptr) parent->child->next = window;
    parent->child = window;
    parent->papp->nWindows++;
  }
  return window;
}

// Searches the direct children, newest first. The title must not be null, as strcmp would read it;
// init_window checks this before the call.
tXWINDOW *xfind_xwindow(tXWINDOW *parent, const char *style, const char *title) {
  // The same default letter as in xnew_xwindow, so a window opened without a style is found again
  // without one.
  int letter = style != nullptr && style[0] != '\0' ? style[0] : 'W';
  for (tXWINDOW *child = parent->child; child != nullptr; child = child->prev)
    if (child->cStyle == letter && child->title != nullptr && strcmp(child->title, title) == 0)
      return child;
  return nullptr;
}

int xinit_more_structs(tXWINDOW *window) {
  window->pMenubar = static_cast<tMENUBAR *>(calloc(1, sizeof(tMENUBAR)));
  window->pStatbar = static_cast<tSTATBAR *>(calloc(1, sizeof(tSTATBAR)));
  // Two bytes more than the message size: one for the blank in front and one for the terminating
  // null.
  uint32_t size = window->papp->msgsize + 2;
  char *message = static_cast<char *>(calloc(size, 1));
  if (window->pMenubar == nullptr || window->pStatbar == nullptr || message == nullptr) {
    // Just the message is freed here, as no record points at it yet. The two bar records already
    // belong to the window, and xfree_more_stuff releases them when the caller frees it.
    free(message);
    return -1;
  }
  // A question mark means the user has not chosen. xmake_xwindow replaces it with the default of
  // the usage and leaves a chosen 'Y' or 'N' alone.
  window->pMenubar->cShow = '?';
  window->pStatbar->cShow = '?';
  window->pStatbar->pMessage0 = message;
  // Both pointers share one buffer: pMessage0 includes the leading blank and pMessage1 starts
  // after it. Free pMessage0 and not the other.
  window->pStatbar->pMessage1 = message + 1;
  message[0] = ' ';
  return 0;
}

// Makes the record without any widget; those come with the USAGE key or with make_window. Keys can
// therefore be set in between, and their values wait in the record.
ADDR init_window(ADDR parent_handle, const char *style, const char *title) {
  static const char FUNCTION[] = "init_window";
  tXWINDOW *parent = xget_xwindow_structure(parent_handle, nullptr);
  if (parent == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  if (title == nullptr) {
    xerror1(parent, FUNCTION, "3");
    return nullptr;
  }
  int letter = style != nullptr && style[0] != '\0' ? style[0] : 'W';
  int modal;
  // Lower case is accepted but the letter is stored as given, and xfind_xwindow compares it
  // exactly. A window opened with "w" is thus not found again with "W".
  switch (toupper(letter)) {
    case 'M':
      modal = 'Y';
      break;
    case 'W':
      modal = 'N';
      break;
    default:
      xerror1(parent, FUNCTION, "2");
      return nullptr;
  }
  if (tXWINDOW *found = xfind_xwindow(parent, style, title)) {
    // Permits one more make_window call on a window that is already made. The record keeps its
    // widgets, size and callbacks.
    found->bRerun = True;
    found->bulletid = 0;
    return found->xid;
  }
  tXWINDOW *window = xnew_xwindow(parent, style, title);
  if (window == nullptr) return nullptr;
  window->cModal = modal;
  window->cResize = '?';
  window->eUsage = XUSE_NONE;
  // The parent's size is the starting value, so a child without HGHT or WDTH comes out as large as
  // its parent's recorded size.
  window->wdth = parent->wdth;
  window->hght = parent->hght;
  window->nBox = {0, 0};
  window->nBeg = window->nWas = window->nPos = window->nMax = parent->nMgn;
  window->nMgn = parent->nMgn;
  window->nTab = {16, 10};
  if (xinit_more_structs(window) != 0) {
    xerror1(parent, FUNCTION, err(XERR_NOMEM));
    // The record is already linked and counted, so it has to go through the full release and not a
    // plain free. That release copes with bar records that are still null.
    xfree_xwindow(window);
    return nullptr;
  }
  return window->xid;
}

// --- widgets -----------------------------------------------------------------------

int xinit_xwindow(tXWINDOW *window, const char *style) {
  static const char FUNCTION[] = "xinit_xwindow";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (window->bigform != nullptr) return 1;
  if (window->parent == nullptr) return xinit_xapp(window, style);
  tXWINDOW *parent = window->parent;
  // The dialog is created as a child of the parent's form, so the parent's widgets must exist
  // first. The recursion climbs until it meets a window that has a form, or the main window.
  if (parent->bigform == nullptr) {
    int made = parent->parent == nullptr ? xinit_xapp(parent, "F") : xinit_xwindow(parent, "F");
    if (made == 0) return 0;
  }
  // Any style other than 'F', a null one included, gives a bulletin board.
  window->cType = style != nullptr && style[0] == 'F' ? 'F' : 'B';
  if (window->cModal == '?' || window->cModal == 0) window->cModal = 'N';
  // The window's own size wins, then the parent's, then 400 by 300, so that the dialog is not
  // created with a zero size.
  Dimension width = window->wdth != 0 ? window->wdth : parent->wdth;
  Dimension height = window->hght != 0 ? window->hght : parent->hght;
  if (width == 0) width = 400;
  if (height == 0) height = 300;

  XmString title = XmStringCreateLocalized(window->title);
  // Seven of the eight slots are used for a modal window and six otherwise. Enlarge the array
  // before adding more than one argument.
  Arg args[8];
  int n = 0;
  // Keeps Motif from taking the dialog down by itself when the user closes it from the title bar.
  // xwindow_cbx, registered below, decides what happens instead.
  XtSetArg(args[n], XmNdeleteResponse, XmDO_NOTHING);
  ++n;
  if (window->cModal == 'Y') {
    XtSetArg(args[n], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL);
    ++n;
  }
  XtSetArg(args[n], XmNheight, height);
  ++n;
  XtSetArg(args[n], XmNmarginHeight, 0);
  ++n;
  XtSetArg(args[n], XmNmarginWidth, 0);
  ++n;
  XtSetArg(args[n], XmNdialogTitle, title);
  ++n;
  XtSetArg(args[n], XmNwidth, width);
  ++n;
  char empty[] = "";
  window->bigform = window->cType == 'F'
                        ? XmCreateFormDialog(parent->bigform, empty, args, n)
                        : XmCreateBulletinBoardDialog(parent->bigform, empty, args, n);
  // The dialog keeps its own copy of the title, so this one can be freed even when the creation
  // failed.
  XmStringFree(title);
  if (window->bigform == nullptr) return 0;

  Widget shell = XtParent(window->bigform);
  Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_PROTOCOLS"), False);
  Atom close = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_DELETE_WINDOW"), False);
  // The raw record is the client data and is not withdrawn here, so xwindow_cbx checks that the
  // window is live before reading it.
  XmAddProtocolCallback(shell, protocols, close, xwindow_cbx, window);

  if (xmake_more_widgets(window) != 0) return 0;
  xadd_xcursor_zone(window, window->bigform);
  return 1;
}

int xmake_more_widgets(tXWINDOW *window) {
  static const char FUNCTION[] = "xmake_more_widgets";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, err(XERR_NOWIN));
    return -1;
  }
  if (window->bigform == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  Widget form = window->bigform;
  // Both bars come before the work form because its top and bottom are attached to them.
  // XmCreateMenuBar leaves its widget unmanaged, hence the separate call to manage it.
  Widget menubar = XmCreateMenuBar(form, const_cast<char *>("menubar"), nullptr, 0);
  XtVaSetValues(menubar, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                XmNrightAttachment, XmATTACH_FORM, NULL);
  XtManageChild(menubar);
  window->pMenubar->menubar = menubar;

  // The resize policy keeps the bar at 22 pixels whatever is put into it later.
  Widget statbar = XtVaCreateManagedWidget("statbar", xmFormWidgetClass, form, XmNheight, 22,
                                           XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
                                           XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                           XmNresizePolicy, XmRESIZE_NONE, NULL);
  window->pStatbar->statbar = statbar;

  window->widget1 = XtVaCreateManagedWidget(
      "workform", xmFormWidgetClass, form, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
      XmATTACH_FORM, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, menubar, XmNbottomAttachment,
      XmATTACH_WIDGET, XmNbottomWidget, statbar, NULL);
  return 0;
}

int make_window(ADDR handle) {
  static const char FUNCTION[] = "make_window";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  // The main window takes its own path through make_application; the rest of this function deals
  // with child windows.
  if (window->parent == nullptr) return make_application(handle);
  xset_xcursor(window, 1);
  int result = xmake_xwindow(window);
  // The window may have released itself from a callback.
  if (xwindow_is_live(window)) xset_xcursor(window, 0);
  return result;
}

// The first call finishes the widgets, runs the usage's work, fills in the defaults and shows the
// window. A later call is an error unless init_window has found the window again in the meantime,
// in which case it is just shown.
int xmake_xwindow(tXWINDOW *window) {
  static const char FUNCTION[] = "xmake_xwindow";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (window->bMade) {
    if (!window->bRerun) {
      xerror1(window, FUNCTION, "2");
      return -1;
    }
    // Cleared before the callback runs, so one reopening pays for one call. START is not repeated
    // for a window that has had it: xcall_xuser sees bCalled1 and sends FOCUS.
    window->bRerun = False;
    XtManageChild(window->bigform);
    xwindow_cbf(window->bigform, window, nullptr);
    return 0;
  }
  if (window->bigform == nullptr) {
    // The graphs and viewer usages get a real form, the others a bulletin board. This is the same
    // choice set_usage makes.
    bool form = window->eUsage == XUSE_GRAPHS || window->eUsage == XUSE_VIEWER;
    if (xinit_xwindow(window, form ? "F" : "B") == 0) return -1;
  }

  // Work of the usage, then its defaults for the flags still unset.
  int resize = 'N', bars = 'N';
  int made = 0;
  switch (window->eUsage) {
    case XUSE_NONE:
      xfinish_statbar(window, nullptr);
      if (window->pStatbar->cShow == 'Y') xshow_xmsg(window, window->papp->pReadyMsg);
      if (window->parent != nullptr) {
        if (window->wdth == 0) window->wdth = window->parent->wdth;
        if (window->hght == 0) window->hght = window->parent->hght;
      }
      window->papp->bAppPartTwo = True;
      break;
    case XUSE_BANNER:
      made = xmake_xbanner(window);
      break;
    case XUSE_DIALOG:
      made = xmake_xdialog(window);
      break;
    case XUSE_GRAPHS:
      made = xmake_xgraphs(window);
      bars = 'Y';
      break;
    case XUSE_VIEWER:
      made = usage_hook(xhooks.make_viewer, window, FUNCTION);
      resize = bars = 'Y';
      break;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }
  // bMade is still False here, so a failed window is not taken for a finished one.
  if (made < 0) return -1;
  if (window->cResize == '?') window->cResize = resize;
  if (window->pMenubar->cShow == '?') window->pMenubar->cShow = static_cast<char>(bars);
  if (window->pStatbar->cShow == '?') window->pStatbar->cShow = static_cast<char>(bars);
  // Goes through the key functions to hide the bars. This must come before place_bulletin_bars,
  // which tests whether each bar is managed and gives the space of a hidden one to the work form.
  if (window->pMenubar->cShow == 'N') set_menubar_data(window->xid, "SHOW", "N");
  if (window->pStatbar->cShow == 'N') set_statbar_data(window->xid, "SHOW", "N");

  apply_size(window);
  apply_resize(window);
  place_bulletin_bars(window);
  // Set before the callback, which may call make_window again or free the window. For the same
  // reason nothing reads the record after xwindow_cbf.
  window->bMade = True;
  if (window->parent != nullptr) {
    XtManageChild(window->bigform);
    xwindow_cbf(window->bigform, window, nullptr);
  }
  return 0;
}

// Brings a hidden window back without calling xwindow_cbf itself, whereas make_window on a
// reopened window does.
int show_window(ADDR handle) {
  static const char FUNCTION[] = "show_window";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (window->bigform == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  if (!XtIsManaged(window->bigform)) XtManageChild(window->bigform);
  return 0;
}

int hide_window(ADDR handle) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr || window->bigform == nullptr) return -1;
  // A band on its canvas goes with the window: left, its busy flag holds
  // the menus of every window.
  if (xband_in_progress(window)) xend_xband(window, XACT_END);
  if (XtIsManaged(window->bigform)) XtUnmanageChild(window->bigform);
  return 0;
}

// --- user callbacks ------------------------------------------------------------------

int xcall_xuser(tXWINDOW *window) {
  tAPPLICA *app = window->papp;
  if (!app->bFocusCalled) return 0;
  bool canvas = xget_xcanvas_structure(window, nullptr) != nullptr;
  if (canvas && !app->bExposeCalled) return 0;
  // Arrays and not literals, because the callback takes text it could write to; static so that
  // they outlive the call.
  static char start[] = "S", focus[] = "F";
  if (!window->bCalled1) {
    if (canvas) xprime_xcanvas(window);
    // Set before the user's function runs, so a call that comes back here from inside it is
    // treated as FOCUS and START is not sent twice.
    window->bCalled1 = True;
    if (window->cb1_call != nullptr)
      return window->cb1_call(window->xid, window->cb1_data, start, nullptr);
    // Without a START callback the FOCUS one gets the first call too, with "S" as its reason, so
    // it can tell the two apart. The result is returned directly since the callback may have freed
    // the window.
    if (window->cb2_call != nullptr)
      return window->cb2_call(window->xid, window->cb2_data, start, nullptr);
    return 0;
  }
  if (window->cb2_call != nullptr)
    return window->cb2_call(window->xid, window->cb2_data, focus, nullptr);
  return 0;
}

void xwindow_cbf(Widget widget, XtPointer client, XtPointer) {
  static const char FUNCTION[] = "xwcbf";
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  if (widget == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return;
  }
  // The client pointer is looked up before anything is read through it, because the window may
  // have been freed since the callback was set.
  if (!xwindow_is_live(window)) {
    xerror1(nullptr, FUNCTION, "2");
    return;
  }
  xcall_xuser(window);
}

// Answers the close button of a child window by the first of three that applies: the user's CLOSE
// callback, the dialog's cancel button, or plain hiding. None of these branches touches the record
// afterwards, since user code may have freed it.
void xwindow_cbx(Widget widget, XtPointer client, XtPointer) {
  static const char FUNCTION[] = "xwcbx";
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  if (widget == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return;
  }
  if (!xwindow_is_live(window)) {
    xerror1(nullptr, FUNCTION, "2");
    return;
  }
  if (window->parent == nullptr) {
    xerror1(window, FUNCTION, "3");
    return;
  }
  static char close[] = "X";
  // With a CLOSE callback set the window is not hidden here; whether it closes is left to the
  // callback.
  if (window->cbx_call != nullptr) {
    window->cbx_call(window->xid, window->cbx_data, close, nullptr);
    return;
  }
  // A dialog closed from its title bar is answered as its Cancel (or Close)
  // button: hiding it alone skipped the callback that puts menus back.
  if (int cancel = xdialog_cancel_button(window)) {
    xdialog_press(window, cancel);
    return;
  }
  hide_window(window->xid);
}

// The first letter of the key decides, in either case: "START", "start" and "S" are the same. A
// null callback removes the one set before, as the callers test for null.
int set_window_call(ADDR handle, const char *key, tXCB4 callback, ADDR data) {
  static const char FUNCTION[] = "set_window_call";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  switch (first_upper(key)) {
    case 'S':
      window->cb1_call = callback;
      window->cb1_data = data;
      return 0;
    case 'F':
      window->cb2_call = callback;
      window->cb2_data = data;
      return 0;
    case 'C':
      window->cbx_call = callback;
      window->cbx_data = data;
      return 0;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }
}

// --- release -----------------------------------------------------------------------

int xfree_more_stuff(tXWINDOW *window) {
  // A band on the canvas ends before the canvas goes (see hide_window).
  if (xband_in_progress(window)) xend_xband(window, XACT_END);
  // The usage's own data is released while the widgets still exist. Setting eUsage to XUSE_NONE
  // afterwards keeps a second pass from releasing it again.
  switch (window->eUsage) {
    case XUSE_BANNER:
      xfree_xbanner(window);
      break;
    case XUSE_DIALOG:
      xfree_xdialog(window);
      break;
    case XUSE_GRAPHS:
      xfree_xgraphs(window);
      break;
    case XUSE_VIEWER:
      if (xhooks.free_viewer != nullptr) xhooks.free_viewer(window);
      break;
    default:
      break;
  }
  window->eUsage = XUSE_NONE;
  if (window->bigform != nullptr) {
    // The cursor zone refers to the form, so it is taken out before the form is destroyed.
    xdel_xcursor_zone(window, window->bigform);
    Widget form = window->bigform;
    if (XtIsManaged(form)) XtUnmanageChild(form);
    // A child window's form lives in a dialog shell of its own, which goes with it.
    Widget shell = XtParent(form);
    // For the main window just the form is destroyed, and the shell above it stays.
    XtDestroyWidget(window->parent != nullptr && XmIsDialogShell(shell) ? shell : form);
  }
  xfree_xbullets(window);
  // pStatbar can be null when xinit_more_structs ran out of memory, so it is tested before its
  // message is read.
  if (window->pStatbar != nullptr) free(window->pStatbar->pMessage0);
  free(window->pStatbar);
  free(window->pMenubar);
  // The pointers are cleared here and below so that a second pass finds nothing left to free.
  window->pStatbar = nullptr;
  window->pMenubar = nullptr;
  window->title = str_free(window->title);
  window->bigform = nullptr;
  window->widget1 = nullptr;
  return 0;
}

// Frees a child window with its children; the record is gone afterwards.
ADDR xfree_xwindow(tXWINDOW *window) {
  while (window->child != nullptr) xfree_xwindow(window->child);
  // The children are gone by now, which matters because their dialogs were created under this
  // window's form. Each of them unlinks itself from the parent, and that is what brings the loop
  // above to its end.
  xfree_more_stuff(window);
  tXWINDOW *parent = window->parent;
  if (parent != nullptr) {
    // With A, B and C opened in that order, freeing B joins C's prev to A and A's next to C.
    // Freeing C, the newest, moves parent->child back to B.
    if (window->next != nullptr) window->next->prev = window->prev;
    if (window->prev != nullptr) window->prev->next = window->next;
    if (parent->child == window) parent->child = window->prev;
    parent->papp->nWindows--;
  }
  // Taken out before the memory is freed, so a handle the user still holds is refused by the
  // lookup.
  live_windows().erase(window);
  window->aa_wind = XOBJ_NONE;
  free(window);
  return nullptr;
}

// Child windows are released together with their own children. A handle that is not live gives
// null without a message.
ADDR free_window(ADDR handle) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) return nullptr;
  if (window->parent == nullptr) return free_application(handle);
  return xfree_xwindow(window);
}

// --- keys ----------------------------------------------------------------------------

int32_t xwindow_size_fraction(const char *value, int32_t screen_pixels) {
  // The part of the screen to use, kept between 0.01 and 0.99. On 1080 pixels "0.5" gives 540, "2"
  // is cut to 0.99 and gives 1069, and text that is no number reads as 0 and gives 10. A null
  // value means 0.99.
  double fraction = 0.99;
  if (value != nullptr) fraction = atof(value);
  if (fraction <= 0.01) fraction = 0.01;
  if (fraction >= 0.99) fraction = 0.99;
  return static_cast<int32_t>(screen_pixels * fraction);
}

int32_t xclamp_leds(int32_t value) {
  return value < 0 ? 0 : value > 9 ? 9 : value;
}

int set_window_data(ADDR handle, const char *key, const char *value) {
  static const char FUNCTION[] = "set_window_data";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  // Traced before the key is tested, so a call with a null key shows up as well. A bad handle
  // cannot be traced, since the flag is reached through the window.
  if (window != nullptr && window->papp->bPgmTrace) {
    printf("    . %s %s |%s|\n", FUNCTION, key ? key : "(null)", value ? value : "(null)");
    fflush(stdout);
  }
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tMONITOR *mon = window->papp->pmon;
  switch (table_lookup(window_keys, key)) {
    case WK_HGHT:
    case WK_WDTH: {
      // The value is a fraction of the screen, so it means nothing until the monitor's size is
      // known.
      if (mon == nullptr) {
        xerror1(window, FUNCTION, err(XERR_NOWIN));
        return -1;
      }
      bool height = table_lookup(window_keys, key) == WK_HGHT;
      int32_t pixels = xwindow_size_fraction(value, height ? mon->size_pix.y : mon->size_pix.x);
      (height ? window->hght : window->wdth) = static_cast<uint16_t>(pixels);
      apply_size(window);
      return 0;
    }
    case WK_LEDS:
      // Null counts as 0, and the number is kept within 0 to 9.
      window->pStatbar->nLEDs = xclamp_leds(value != nullptr ? str_to_long(value) : 0);
      if (window->widget1 != nullptr) return set_statbar_data(handle, "SHOW", "Y");
      // There is no bar to show yet, so the wish is just noted. xmake_xwindow finds 'Y' instead of
      // '?' and does not put the usage's default over it.
      window->pStatbar->cShow = 'Y';
      return 0;
    case WK_MENUBAR:
      printf("******* TO BE ADDED ************\n");
      fflush(stdout);
      return 0;
    case WK_RESIZE:
      // A null or empty value gives 0 and is refused like any letter other than Y or N.
      switch (first_upper(value)) {
        case 'Y':
        case 'N':
          window->cResize = first_upper(value);
          apply_resize(window);
          return 0;
        default:
          xerror1(window, FUNCTION, "r1");
          return -1;
      }
    case WK_TITLE: {
      Widget shell = title_shell(window);
      // Before the form exists the new title is dropped and the call still returns 0.
      // window->title is not changed in either case, so init_window goes on finding the window by
      // the title it was opened with.
      if (window->bigform == nullptr || shell == nullptr) return 0;
      XtVaSetValues(shell, XmNtitle, value != nullptr ? value : "", NULL);
      XmUpdateDisplay(shell);
      return 0;
    }
    case WK_USAGE:
      return set_usage(window, value);
    case WK_USERDATA:
      // The pointer is stored and the text is not copied, so the caller must keep the data alive.
      // get_window_info hands the same pointer back for 'U'.
      window->user_data = const_cast<char *>(value);
      return 0;
    case WK_BGCOLOR:
      return set_color_key(window, true, value);
    case WK_HICOLOR:
      return set_color_key(window, false, value);
    default:  // the empty key, STATBAR and every key not in the table
      return 0;
  }
}

// --- queries -----------------------------------------------------------------------

ADDR get_window_info(ADDR handle, const char *key) {
  static const char FUNCTION[] = "get_window_info";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return nullptr;
  }
  // Null can mean several things here: the main window has no parent, no user data was set, or the
  // key is unknown. The last one is not reported.
  switch (first_upper(key)) {
    case 'P':
      return window->parent != nullptr ? window->parent->xid : nullptr;
    case 'U':
      return window->user_data;
    case 'L': {
      // The main window is level 1, its child 2 and that child's child 3. The number travels
      // inside the pointer result, so cast it back to an integer and do not follow it.
      intptr_t level = 1;
      for (tXWINDOW *up = window->parent; up != nullptr; up = up->parent) ++level;
      return reinterpret_cast<ADDR>(level);
    }
    default:
      return nullptr;
  }
}

Widget *get_window_widget_ptr(ADDR handle, const char *key) {
  static const char FUNCTION[] = "get_window_widget_ptr";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  // The result is the address of the field and not the widget itself, so it can be taken before
  // the widget is made and read later. It must not be used once the window is freed. A null key
  // asks for the work form.
  switch (key == nullptr ? 'W' : first_upper(key)) {
    case 'B':
      return &window->bigform;
    case 'M':
      return &window->pMenubar->menubar;
    case 'S':
      return &window->pStatbar->msg_text;
    case 'T':
      return &window->papp->toplevel;
    case 'W':
      return &window->widget1;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return nullptr;
  }
}
