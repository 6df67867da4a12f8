#include "x_fixture.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/ShellP.h>
#include <X11/XWDFile.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/TextF.h>
#include <Xm/Scale.h>
#include <X11/extensions/XTest.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <zlib.h>

#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace orven_test {

namespace {

// The font tags of the programs, as their application defaults give them.
// Latin-1 fonts, so that texts with degree and minute signs draw as such.
const char *fallback_resources[] = {
    "*renderTable: DEFAULT, LIST, FIXED, MED",
    "*renderTable.DEFAULT.fontName: -adobe-helvetica-medium-r-normal--12-*-75-75-p-*-iso8859-1",
    "*renderTable.DEFAULT.fontType: FONT_IS_FONT",
    "*renderTable.LIST.fontName: -adobe-helvetica-medium-r-normal--12-*-75-75-p-*-iso8859-1",
    "*renderTable.LIST.fontType: FONT_IS_FONT",
    "*renderTable.FIXED.fontName: -misc-fixed-medium-r-normal--13-*-75-75-c-*-iso8859-1",
    "*renderTable.FIXED.fontType: FONT_IS_FONT",
    "*renderTable.MED.fontName: -adobe-helvetica-medium-r-normal--14-*-75-75-p-*-iso8859-1",
    "*renderTable.MED.fontType: FONT_IS_FONT",
    nullptr,
};

// Cursor themes draw the busy cursor as an animation whose frames the
// server shows in turn, while a cursor check reads one image: the test
// programs load every cursor as its first frame (as on a server without
// animated cursors), set before any display is opened.
[[maybe_unused]] const bool still_cursors = setenv("XCURSOR_ANIM", "0", 1) == 0;

XtAppContext application = nullptr;
Display *display = nullptr;
bool open_tried = false;

Widget search(Widget widget, const std::string &name) {
  if (widget == nullptr) return nullptr;
  if (name == XtName(widget)) return widget;
  // Gadgets (toggle and push button gadgets) have no core part: no pop-ups.
  if (XtIsWidget(widget))
    for (Cardinal i = 0; i < widget->core.num_popups; ++i)
      if (Widget found = search(widget->core.popup_list[i], name)) return found;
  if (XtIsComposite(widget)) {
    CompositeWidget composite = reinterpret_cast<CompositeWidget>(widget);
    for (Cardinal i = 0; i < composite->composite.num_children; ++i)
      if (Widget found = search(composite->composite.children[i], name)) return found;
  }
  return nullptr;
}

// The top-level shells of the running test, whose shells pump_events waits
// for.
std::vector<Widget> roots;

void collect_shells(Widget widget, std::vector<Widget> *shells) {
  // Gadgets are objects without pop-ups or children of their own.
  if (widget == nullptr || widget->core.being_destroyed || !XtIsWidget(widget)) return;
  if (XtIsShell(widget)) shells->push_back(widget);
  for (Cardinal i = 0; i < widget->core.num_popups; ++i)
    collect_shells(widget->core.popup_list[i], shells);
  if (XtIsComposite(widget)) {
    CompositeWidget composite = reinterpret_cast<CompositeWidget>(widget);
    for (Cardinal i = 0; i < composite->composite.num_children; ++i)
      collect_shells(composite->composite.children[i], shells);
  }
}

// Shells a test has unmapped on purpose (set_aside).
std::vector<Widget> aside;

void forget_aside(Widget shell, XtPointer, XtPointer) {
  aside.erase(std::remove(aside.begin(), aside.end(), shell), aside.end());
}

// A realized shell on its way to the screen and not there yet: under a
// window manager the mapping comes late, after the manager has framed the
// window.  A pop-up shell is on its way while it is popped up; a top-level
// shell (mapped on realizing) until it is unmapped, by the program (a main
// window hidden as the program ends) or by the manager (iconified): the
// toolkit marks it iconic on its unmapping and clears that on its mapping.
bool awaiting_map(Widget shell) {
  if (!XtIsRealized(shell)) return false;
  if (std::find(aside.begin(), aside.end(), shell) != aside.end()) return false;
  bool wanted = XtParent(shell) == nullptr
                    ? shell->core.mapped_when_managed &&
                          !(XtIsTopLevelShell(shell) &&
                            reinterpret_cast<TopLevelShellWidget>(shell)->topLevel.iconic)
                    : reinterpret_cast<ShellWidget>(shell)->shell.popped_up;
  if (!wanted) return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(XtDisplay(shell), XtWindow(shell), &attributes)) return false;
  return attributes.map_state != IsViewable;
}

int ignore_error(Display *, XErrorEvent *) {
  return 0;
}

// Whether `window` or a window at most `depth` levels below it is the
// window of a shell of the connection that awaits its mapping.
bool awaiting_map_below(Display *dpy, Window window, int depth) {
  Widget widget = XtWindowToWidget(dpy, window);
  if (widget != nullptr)
    return XtIsShell(widget) && !widget->core.being_destroyed && awaiting_map(widget);
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (depth == 0 || !XQueryTree(dpy, window, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned int i = 0; i < count && !found; ++i)
    found = awaiting_map_below(dpy, children[i], depth - 1);
  if (children != nullptr) XFree(children);
  return found;
}

// The connections that hold the server now (hold_server).
std::vector<Display *> holding;

bool any_awaiting_map() {
  if (server_held(display)) return false;
  std::vector<Widget> shells;
  for (Widget root : roots) collect_shells(root, &shells);
  return std::any_of(shells.begin(), shells.end(), awaiting_map);
}

void put32(FILE *file, CARD32 value) {
  CARD32 big = htonl(value);
  fwrite(&big, sizeof big, 1, file);
}

}  // namespace

XtAppContext x_application() {
  if (open_tried) return application;
  open_tried = true;
  const char *name = getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  XtToolkitInitialize();
  application = XtCreateApplicationContext();
  XtAppSetFallbackResources(application, const_cast<char **>(fallback_resources));
  int argc = 1;
  char program[] = "orven_test";
  char *argv[] = {program, nullptr};
  display = XtOpenDisplay(application, nullptr, "orven_test", "OrvenTest", nullptr, 0, &argc, argv);
  if (display == nullptr) {
    XtDestroyApplicationContext(application);
    application = nullptr;
  }
  return application;
}

Display *x_display() {
  x_application();
  return display;
}

void pump_events() {
  if (x_application() == nullptr) return;
  auto drain = [] {
    int idle = 0;
    for (int round = 0; round < 20000 && idle < 3; ++round) {
      XSync(display, False);
      if ((XtAppPending(application) & (XtIMXEvent | XtIMAlternateInput)) == 0) {
        ++idle;
        continue;
      }
      idle = 0;
      XtAppProcessEvent(application, XtIMXEvent | XtIMAlternateInput);
    }
  };
  drain();
  // Then until every shell on its way to the screen is there (bounded, so a
  // window manager that has gone cannot hang a test).
  wait_until([] {
    XSync(display, False);
    while ((XtAppPending(application) & (XtIMXEvent | XtIMAlternateInput)) != 0)
      XtAppProcessEvent(application, XtIMXEvent | XtIMAlternateInput);
    return !any_awaiting_map();
  });
  drain();
}

void set_aside(Widget shell) {
  if (std::find(aside.begin(), aside.end(), shell) == aside.end()) {
    aside.push_back(shell);
    // A test that fails before bringing it back leaves no stale entry for
    // a later shell at the same address.
    XtAddCallback(shell, XtNdestroyCallback, forget_aside, nullptr);
  }
  XtUnmapWidget(shell);
}

void bring_back(Widget shell) {
  forget_aside(shell, nullptr, nullptr);
  XtRemoveCallback(shell, XtNdestroyCallback, forget_aside, nullptr);
  XtMapWidget(shell);
}

void hold_server(Display *dpy) {
  XGrabServer(dpy);
  if (!server_held(dpy)) holding.push_back(dpy);
}

void release_server(Display *dpy) {
  XUngrabServer(dpy);
  holding.erase(std::remove(holding.begin(), holding.end(), dpy), holding.end());
}

bool server_held(Display *dpy) {
  return std::find(holding.begin(), holding.end(), dpy) != holding.end();
}

bool shells_awaiting_map(Display *dpy) {
  if (server_held(dpy)) return false;
  // Shells are children of the root, or under a window manager inside its
  // frames.  Other programs' windows come and go meanwhile.
  XErrorHandler previous = XSetErrorHandler(ignore_error);
  bool awaiting = awaiting_map_below(dpy, DefaultRootWindow(dpy), 2);
  XSync(dpy, False);
  XSetErrorHandler(previous);
  return awaiting;
}

Widget find_widget(Widget root, const std::string &name) {
  return search(root, name);
}

std::string compound_text(XmString string, const char *tag) {
  std::string result;
  XmStringContext context;
  if (string == nullptr || !XmStringInitContext(&context, string)) return result;
  // Text of segments with `tag` (or the locale's), separators as line ends;
  // a Latin-1 segment counts when `tag` is its rendition.
  XmStringTag current = nullptr;
  std::string rendition;
  unsigned int length = 0;
  XtPointer value = nullptr;
  XmStringComponentType type;
  while ((type = XmStringGetNextTriple(context, &length, &value)) != XmSTRING_COMPONENT_END) {
    switch (type) {
      case XmSTRING_COMPONENT_TAG:
      case XmSTRING_COMPONENT_LOCALE:
        XtFree(current);
        current = static_cast<XmStringTag>(value);
        value = nullptr;
        break;
      case XmSTRING_COMPONENT_RENDITION_BEGIN:
        rendition.assign(static_cast<char *>(value), strnlen(static_cast<char *>(value), length));
        break;
      case XmSTRING_COMPONENT_RENDITION_END:
        rendition.clear();
        break;
      case XmSTRING_COMPONENT_TEXT:
      case XmSTRING_COMPONENT_LOCALE_TEXT:
        if (tag == nullptr || current == nullptr || strcmp(current, tag) == 0 ||
            strcmp(current, XmFONTLIST_DEFAULT_TAG) == 0 ||
            (strcmp(current, "ISO8859-1") == 0 && rendition == tag))
          result.append(static_cast<char *>(value), length);
        break;
      case XmSTRING_COMPONENT_SEPARATOR:
        result += '\n';
        break;
      default:
        break;
    }
    XtFree(static_cast<char *>(value));
    value = nullptr;
  }
  XtFree(current);
  XmStringFreeContext(context);
  return result;
}

std::vector<std::string> list_items(Widget list) {
  XmStringTable items = nullptr;
  int count = 0;
  XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, NULL);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back(compound_text(items[i], "LIST"));
  return texts;
}

std::string label_text(Widget label) {
  XmString string = nullptr;
  XtVaGetValues(label, XmNlabelString, &string, NULL);
  std::string text = compound_text(string, "DEFAULT");
  if (string != nullptr) XmStringFree(string);
  return text;
}

void close_by_window_manager(Widget shell) {
  Display *dpy = XtDisplay(shell);
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.display = dpy;
  event.xclient.window = XtWindow(shell);
  event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, XtWindow(shell), False, NoEventMask, &event);
  pump_events();
}

namespace {

Widget shell_of(Widget widget) {
  Widget shell = widget;
  while (shell != nullptr && !XtIsShell(shell)) shell = XtParent(shell);
  return shell != nullptr && XtIsRealized(shell) ? shell : nullptr;
}

// The child of the root that holds `window`: the window itself, or under a
// window manager the manager's frame round it; None when it is gone.
Window outermost(Display *dpy, Window window) {
  Window root = DefaultRootWindow(dpy);
  while (window != None) {
    Window window_root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, window, &window_root, &parent, &children, &count)) return None;
    if (children != nullptr) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
  return None;
}

// Whether `window` or a window at most `depth` levels below it (a window
// manager's frame holds the client) is a shown dialog transient for
// `owner`.  One on its way out (unmapped, its frame not yet gone) is not.
bool transient_for(Display *dpy, Window window, Window owner, int depth) {
  Window for_window = None;
  if (XGetTransientForHint(dpy, window, &for_window) && for_window == owner) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(dpy, window, &attributes) && attributes.map_state == IsViewable;
  }
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (depth == 0 || !XQueryTree(dpy, window, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned int i = 0; i < count && !found; ++i)
    found = transient_for(dpy, children[i], owner, depth - 1);
  if (children != nullptr) XFree(children);
  return found;
}

// Whether a viewable window of the root stacked above `top` overlaps it
// (with `point`, only whether one holds that point of the root): another
// program's window, or our own not yet raised by the manager.  A dialog
// transient for `shell` does not count: the manager keeps it above its
// owner, as the user sees them.
bool covered(Display *dpy, Window top, Window shell, const XPoint *point = nullptr) {
  Window root = DefaultRootWindow(dpy), window_root, parent, *children = nullptr;
  unsigned int count = 0;
  if (top == None || !XQueryTree(dpy, root, &window_root, &parent, &children, &count)) return true;
  // Not yet mapped (a window manager maps it once framed) counts as covered:
  // the manager cannot map it while the server is held.
  XWindowAttributes ours;
  bool result = !XGetWindowAttributes(dpy, top, &ours) || ours.map_state != IsViewable;
  bool above = false;
  for (unsigned int i = 0; i < count && !result; ++i) {
    if (children[i] == top) {
      above = true;
      continue;
    }
    XWindowAttributes other;
    if (!above || !XGetWindowAttributes(dpy, children[i], &other) ||
        other.map_state != IsViewable || other.c_class == InputOnly)
      continue;
    int right = other.x + other.width + 2 * other.border_width;
    int bottom = other.y + other.height + 2 * other.border_width;
    if (point != nullptr)
      result = other.x <= point->x && point->x < right && other.y <= point->y && point->y < bottom;
    else
      result = other.x < ours.x + ours.width + 2 * ours.border_width && ours.x < right &&
               other.y < ours.y + ours.height + 2 * ours.border_width && ours.y < bottom;
    if (result && shell != None && transient_for(dpy, children[i], shell, 2)) result = false;
  }
  if (children != nullptr) XFree(children);
  return result;
}

// Dispatches the widget's application's events (X events only).  Returns
// whether a button release came among them.
bool dispatch_pending(XtAppContext context) {
  bool released = false;
  while ((XtAppPending(context) & XtIMXEvent) != 0) {
    XEvent event;
    XtAppNextEvent(context, &event);
    if (event.type == ButtonRelease) released = true;
    XtDispatchEvent(&event);
  }
  return released;
}

}  // namespace

void raise_and_hold(Widget widget) {
  raise_and_hold_at(widget, -1, -1);
}

void raise_and_hold_at(Widget widget, int at_x, int at_y) {
  Display *dpy = XtDisplayOfObject(widget);
  Widget shell = shell_of(XtIsWidget(widget) ? widget : XtParent(widget));
  // Windows of other programs come and go meanwhile: their errors are not ours.
  XErrorHandler previous = XSetErrorHandler(ignore_error);
  const auto deadline = std::chrono::steady_clock::now() + window_wait;
  for (;;) {
    // A window manager restacks our frame on the shell's raise request; it
    // cannot while the server is held, so the request goes first.
    if (shell != nullptr) XRaiseWindow(dpy, XtWindow(shell));
    XSync(dpy, False);
    hold_server(dpy);
    // The point is read each round: a manager places and frames windows late.
    XPoint point{0, 0};
    const XPoint *at = nullptr;
    if (at_x >= 0 && at_y >= 0) {
      Window child;
      int x = 0, y = 0;
      XTranslateCoordinates(dpy, XtWindowOfObject(widget), DefaultRootWindow(dpy), at_x, at_y, &x,
                            &y, &child);
      point = XPoint{static_cast<short>(x), static_cast<short>(y)};
      at = &point;
    }
    bool on_top = !covered(dpy, outermost(dpy, XtWindowOfObject(widget)),
                           shell != nullptr ? XtWindow(shell) : None, at);
    if (on_top || std::chrono::steady_clock::now() >= deadline) break;
    release_server(dpy);
    XSync(dpy, False);
    dispatch_pending(XtWidgetToApplicationContext(widget));
    usleep(10000);
  }
  XSync(dpy, False);
  XSetErrorHandler(previous);
}

bool await_click(Display *dpy, XtAppContext context) {
  // The click comes while the server is still held (what it draws is then
  // answered before any other window can pass over), unless another client
  // has taken the pointer: a window manager's passive button grab (click to
  // focus) or another program's menu.  The server runs the faked events as
  // it gets them, so the click is in our queue by the end of a round trip or
  // is somebody else's; a loaded machine gets a little longer.
  bool released = false;
  const auto held_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  for (;;) {
    XSync(dpy, False);
    released = dispatch_pending(context);
    if (released || std::chrono::steady_clock::now() >= held_until) break;
    usleep(1000);
  }
  if (released) return true;
  // The other client can act on the click only once the server is free.
  release_server(dpy);
  XSync(dpy, False);
  wait_until([&] {
    XSync(dpy, False);
    return dispatch_pending(context);
  });
  return false;
}

void click_widget(Widget widget) {
  Dimension width = 0, height = 0;
  XtVaGetValues(widget, XmNwidth, &width, XmNheight, &height, NULL);
  click_at(widget, width / 2, height / 2);
}

void click_at(Widget widget, int at_x, int at_y, unsigned int button) {
  // Other test programs share the display: hold it while the point of our
  // window is on top and the click lands.
  raise_and_hold_at(widget, at_x, at_y);
  // A user's click gives the window the keyboard focus as well: a window
  // manager's click to focus does (on a bare display the focus follows the
  // pointer).  Motif's menus take the click only in a focused window.
  Display *dpy = XtDisplayOfObject(widget);
  if (Widget shell = shell_of(XtIsWidget(widget) ? widget : XtParent(widget))) {
    XErrorHandler previous = XSetErrorHandler(ignore_error);
    XSetInputFocus(dpy, XtWindow(shell), RevertToParent, CurrentTime);
    XSync(dpy, False);
    XSetErrorHandler(previous);
  }
  // Gadgets (the buttons of message boxes) draw in their parent's window.
  // The position is read now: a manager places and frames windows late.
  Window child;
  int x = 0, y = 0;
  Position left = 0, top = 0;
  if (!XtIsWidget(widget)) XtVaGetValues(widget, XmNx, &left, XmNy, &top, NULL);
  XTranslateCoordinates(dpy, XtWindowOfObject(widget), DefaultRootWindow(dpy), left + at_x,
                        top + at_y, &x, &y, &child);
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(dpy, button, True, CurrentTime);
  XTestFakeButtonEvent(dpy, button, False, CurrentTime);
  // The click may destroy the widget (a dialog's button).
  XtAppContext context = XtWidgetToApplicationContext(widget);
  if (await_click(dpy, context)) {
    release_server(dpy);
    XSync(dpy, False);
  }
  // A toolkit application under test pumps its own context.
  if (context == application) pump_events();
}

bool is_viewable(Widget widget) {
  if (widget == nullptr || !XtIsRealized(widget)) return false;
  XWindowAttributes attributes;
  return XGetWindowAttributes(XtDisplay(widget), XtWindow(widget), &attributes) &&
         attributes.map_state == IsViewable;
}

namespace {

typedef Geometry box;

box box_of(Widget widget) {
  return geometry_of(widget);
}

// The widget's name, class and place, for a fault line.
std::string named(Widget widget) {
  box place = box_of(widget);
  return std::string("\"") + XtName(widget) + "\" (" + XtClass(widget)->core_class.class_name +
         " " + std::to_string(place.x) + "," + std::to_string(place.y) + " " +
         std::to_string(place.width) + "x" + std::to_string(place.height) + ")";
}

bool overlap(const box &a, const box &b) {
  return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width &&
         b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// A managed widget of the tree with its rectangle in the coordinates of the
// tree's root.
struct placed {
  Widget widget;
  box where;
};

void place_all(Widget widget, int x, int y, std::vector<placed> *out) {
  if (!XtIsComposite(widget)) return;
  CompositeWidget composite = reinterpret_cast<CompositeWidget>(widget);
  for (Cardinal i = 0; i < composite->composite.num_children; ++i) {
    Widget child = composite->composite.children[i];
    if (!XtIsManaged(child)) continue;
    box where = box_of(child);
    where.x += x;
    where.y += y;
    out->push_back({child, where});
    place_all(child, where.x, where.y, out);
  }
}

bool within(Widget inner, Widget outer) {
  for (Widget w = inner; w != nullptr; w = XtParent(w))
    if (w == outer) return true;
  return false;
}

// Widgets that show a text or a value a user must read.
bool shows_text(Widget widget) {
  return XmIsLabel(widget) || XmIsLabelGadget(widget) || XmIsTextField(widget) || XmIsScale(widget);
}

// Where a widget draws: a composite draws through its children, so their
// bounding box; another widget its whole rectangle.
box drawn_area(const placed &item, const std::vector<placed> &all) {
  if (!XtIsComposite(item.widget)) return item.where;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool any = false;
  for (const placed &other : all) {
    if (XtParent(other.widget) != item.widget || other.where.width == 0) continue;
    if (!any) {
      left = other.where.x;
      top = other.where.y;
      right = other.where.x + other.where.width;
      bottom = other.where.y + other.where.height;
      any = true;
    }
    left = std::min(left, other.where.x);
    top = std::min(top, other.where.y);
    right = std::max(right, other.where.x + other.where.width);
    bottom = std::max(bottom, other.where.y + other.where.height);
  }
  return any ? box{left, top, right - left, bottom - top} : item.where;
}

// The inside of a text-showing widget, within its highlight and shadow.
box text_area(const placed &item) {
  Dimension highlight = 0, shadow = 0;
  XtVaGetValues(item.widget, XmNhighlightThickness, &highlight, XmNshadowThickness, &shadow, NULL);
  int inset = highlight + shadow;
  box inner = item.where;
  inner.x += inset;
  inner.y += inset;
  inner.width = std::max(0, inner.width - 2 * inset);
  inner.height = std::max(0, inner.height - 2 * inset);
  return inner;
}

void collect_faults(Widget root, std::vector<std::string> *faults) {
  std::vector<placed> all;
  place_all(root, 0, 0, &all);
  for (const placed &item : all) {
    Widget child = item.widget;
    Widget parent = XtParent(child);
    // Sticking out of the parent, which clips it.
    box inner = box_of(child);
    box outer = box_of(parent);
    if (inner.width > 0 && inner.height > 0 &&
        (inner.x < 0 || inner.y < 0 || inner.x + inner.width > outer.width ||
         inner.y + inner.height > outer.height))
      faults->push_back(named(child) + " sticks out of " + named(parent));
    if (!shows_text(child)) continue;
    // Covered: another widget draws over its text.
    box text = text_area(item);
    for (const placed &other : all) {
      if (within(other.widget, child) || within(child, other.widget)) continue;
      if (overlap(text, drawn_area(other, all)))
        faults->push_back(named(other.widget) + " covers " + named(child));
    }
    // Cut: smaller than its text needs.
    if (XmIsLabel(child) || XmIsLabelGadget(child)) {
      XtWidgetGeometry preferred;
      memset(&preferred, 0, sizeof preferred);
      XtQueryGeometry(child, nullptr, &preferred);
      if (((preferred.request_mode & CWWidth) && preferred.width > inner.width) ||
          ((preferred.request_mode & CWHeight) && preferred.height > inner.height))
        faults->push_back(named(child) + " cut: its text needs " + std::to_string(preferred.width) +
                          "x" + std::to_string(preferred.height));
    }
    if (XmIsTextField(child)) {
      Dimension margin = 0, shadow = 0, highlight = 0;
      XtVaGetValues(child, XmNmarginWidth, &margin, XmNshadowThickness, &shadow,
                    XmNhighlightThickness, &highlight, NULL);
      Position end_x = 0, end_y = 0;
      if (XmTextFieldPosToXY(child, XmTextFieldGetLastPosition(child), &end_x, &end_y) &&
          end_x > inner.width - margin - shadow - highlight)
        faults->push_back(named(child) + " text ends past its field");
    }
  }
}

}  // namespace

namespace {

void put32(std::string &out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

void chunk(std::string &out, const char *type, const std::string &data) {
  put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()),
                                         static_cast<uInt>(body.size()))));
}

}  // namespace

// Saves the window's contents as an RGB PNG in TMPDIR (or /tmp); returns its
// path, "" on failure.  Works on TrueColor and colormapped visuals alike.
std::string save_window_png(Display *display, Window window, const std::string &name) {
  // A window another program has just covered or unmapped gives no image.
  XErrorHandler previous = XSetErrorHandler(ignore_error);
  XWindowAttributes attributes;
  XImage *image = nullptr;
  if (XGetWindowAttributes(display, window, &attributes))
    image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (image == nullptr) return "";
  int width = image->width, height = image->height;
  std::vector<XColor> colors;
  bool mapped =
      attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor;
  if (mapped) {
    colors.resize(static_cast<size_t>(attributes.visual->map_entries));
    for (size_t i = 0; i < colors.size(); ++i) colors[i].pixel = i;
    XQueryColors(display, attributes.colormap, colors.data(), static_cast<int>(colors.size()));
  }
  std::string raw;
  raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
  const Visual *visual = attributes.visual;
  auto channel = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    unsigned long value = (pixel >> shift) & mask;
    return static_cast<char>(mask != 0 ? value * 255 / mask : 0);
  };
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    for (int x = 0; x < width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      if (mapped && pixel < colors.size()) {
        raw += static_cast<char>(colors[pixel].red >> 8);
        raw += static_cast<char>(colors[pixel].green >> 8);
        raw += static_cast<char>(colors[pixel].blue >> 8);
      } else {
        raw += channel(pixel, visual->red_mask);
        raw += channel(pixel, visual->green_mask);
        raw += channel(pixel, visual->blue_mask);
      }
    }
  }
  XDestroyImage(image);
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress(reinterpret_cast<Bytef *>(&packed[0]), &packed_size,
               reinterpret_cast<const Bytef *>(raw.data()), static_cast<uLong>(raw.size())) != Z_OK)
    return "";
  packed.resize(packed_size);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, static_cast<uint32_t>(width));
  put32(header, static_cast<uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  const char *tmp = getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/" + name + ".png";
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) return "";
  bool written = fwrite(png.data(), 1, png.size(), file) == png.size();
  written = fclose(file) == 0 && written;
  return written ? path : "";
}

Geometry geometry_of(Widget widget) {
  Position x = 0, y = 0;
  Dimension width = 0, height = 0;
  XtVaGetValues(widget, XmNx, &x, XmNy, &y, XmNwidth, &width, XmNheight, &height, NULL);
  return {x, y, width, height};
}

bool use_eight_bit_display() {
  const char *name = getenv("ORVEN_TEST_DISPLAY8");
  if (name != nullptr && *name != '\0')
    setenv("DISPLAY", name, 1);
  else
    unsetenv("DISPLAY");
  return true;
}

std::vector<std::string> layout_faults(Widget parent) {
  std::vector<std::string> faults;
  collect_faults(parent, &faults);
  return faults;
}

void use_font_for_tag(Widget widget, const std::string &tag, const std::string &font) {
  XrmDatabase database = XtScreenDatabase(XtScreen(widget));
  std::string line = "*renderTable." + tag + ".fontName: " + font;
  XrmPutLineResource(&database, line.c_str());
  line = "*renderTable." + tag + ".fontType: FONT_IS_FONT";
  XrmPutLineResource(&database, line.c_str());
}

namespace {

// XFixes is loaded at run time: the cursor checks are the only users of it.
struct cursor_image_rec {
  short x, y;
  unsigned short width, height;
  unsigned short xhot, yhot;
  unsigned long cursor_serial;
  unsigned long *pixels;
  Atom atom;
  const char *name;
};
using get_cursor_image_fn = cursor_image_rec *(*)(Display *);

get_cursor_image_fn cursor_image_function() {
  static get_cursor_image_fn function = nullptr;
  static bool tried = false;
  if (tried) return function;
  tried = true;
  void *library = dlopen("libXfixes.so.3", RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) return nullptr;
  using query_fn = Bool (*)(Display *, int *, int *);
  auto query = reinterpret_cast<query_fn>(dlsym(library, "XFixesQueryExtension"));
  auto query_version =
      reinterpret_cast<Status (*)(Display *, int *, int *)>(dlsym(library, "XFixesQueryVersion"));
  int event_base, error_base, major = 4, minor = 0;
  if (query == nullptr || query_version == nullptr || !query(display, &event_base, &error_base))
    return nullptr;
  query_version(display, &major, &minor);
  function = reinterpret_cast<get_cursor_image_fn>(dlsym(library, "XFixesGetCursorImage"));
  return function;
}

std::vector<unsigned long> cursor_at(Window window, int x, int y) {
  std::vector<unsigned long> image;
  get_cursor_image_fn get = cursor_image_function();
  if (get == nullptr) return image;
  // Caller holds the server: no other program's window moves over ours.  A
  // pointer grab of another program would show its cursor instead: taking
  // the pointer ourselves (with the window's own cursor) tells it apart.
  if (XGrabPointer(display, window, False, 0, GrabModeAsync, GrabModeAsync, None, None,
                   CurrentTime) != GrabSuccess)
    return image;
  XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
  XSync(display, False);
  cursor_image_rec *cursor = get(display);
  XUngrabPointer(display, CurrentTime);
  if (cursor == nullptr) return image;
  image.push_back(cursor->width);
  image.push_back(cursor->height);
  image.push_back(cursor->xhot);
  image.push_back(cursor->yhot);
  image.insert(image.end(), cursor->pixels,
               cursor->pixels + static_cast<size_t>(cursor->width) * cursor->height);
  XFree(cursor);
  return image;
}

}  // namespace

std::vector<unsigned long> cursor_under(Widget widget, const std::vector<unsigned long> &expected) {
  if (x_display() == nullptr || !XtIsRealized(widget) || cursor_image_function() == nullptr)
    return {};
  Dimension width = 0, height = 0;
  XtVaGetValues(widget, XmNwidth, &width, XmNheight, &height, NULL);
  Display *own = XtDisplay(widget);
  std::vector<unsigned long> image;
  // Another program's pointer grab (a click being handled) shows its own
  // cursor for a moment: look again until the expected cursor shows.
  wait_until([&] {
    // The widget's connection may be another than ours (a toolkit
    // application's): its cursor requests reach the server before we look.
    XSync(own, False);
    // The server is held by the connection that looks (a widget of another
    // connection is only raised: that connection may not hold it too).
    if (own == display) {
      raise_and_hold(widget);
    } else {
      XRaiseWindow(own, XtWindow(shell_of(widget)));
      XSync(own, False);
      hold_server(display);
    }
    image = cursor_at(XtWindow(widget), width / 2, height / 2);
    release_server(display);
    XSync(display, False);
    return !image.empty() && (expected.empty() || image == expected);
  });
  return image;
}

std::vector<unsigned long> font_cursor_image(int shape) {
  if (x_display() == nullptr || cursor_image_function() == nullptr) return {};
  Window root = DefaultRootWindow(display);
  XSetWindowAttributes attributes;
  attributes.override_redirect = True;
  Window window = XCreateWindow(display, root, 0, 0, 40, 40, 0, CopyFromParent, InputOnly,
                                CopyFromParent, CWOverrideRedirect, &attributes);
  Cursor cursor = None;
  if (shape >= 0) {
    cursor = XCreateFontCursor(display, static_cast<unsigned>(shape));
    XDefineCursor(display, window, cursor);
  }
  XMapRaised(display, window);
  XSync(display, False);
  // Another program's pointer grab keeps ours out for a moment.
  std::vector<unsigned long> image;
  wait_until([&] {
    XGrabServer(display);
    image = cursor_at(window, 20, 20);
    XUngrabServer(display);
    XSync(display, False);
    return !image.empty();
  });
  XDestroyWindow(display, window);
  if (cursor != None) XFreeCursor(display, cursor);
  XSync(display, False);
  return image;
}

std::string save_screenshot(const std::string &name) {
  if (x_display() == nullptr) return "";
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, root, &attributes)) return "";
  XImage *image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return "";
  const char *tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + ".xwd";
  for (char &c : path)
    if (c == ' ') c = '_';
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    XDestroyImage(image);
    return "";
  }
  // XWD: a big-endian header, the window name, no colour map (TrueColor),
  // then the pixels in the byte order the header names.
  std::string window_name = "orven_test";
  const Visual *visual = attributes.visual;
  put32(file, static_cast<CARD32>(sz_XWDheader + window_name.size() + 1));
  put32(file, XWD_FILE_VERSION);
  put32(file, ZPixmap);
  put32(file, static_cast<CARD32>(image->depth));
  put32(file, static_cast<CARD32>(image->width));
  put32(file, static_cast<CARD32>(image->height));
  put32(file, 0);
  put32(file, static_cast<CARD32>(image->byte_order));
  put32(file, static_cast<CARD32>(image->bitmap_unit));
  put32(file, static_cast<CARD32>(image->bitmap_bit_order));
  put32(file, static_cast<CARD32>(image->bitmap_pad));
  put32(file, static_cast<CARD32>(image->bits_per_pixel));
  put32(file, static_cast<CARD32>(image->bytes_per_line));
  put32(file, TrueColor);
  put32(file, static_cast<CARD32>(visual->red_mask));
  put32(file, static_cast<CARD32>(visual->green_mask));
  put32(file, static_cast<CARD32>(visual->blue_mask));
  put32(file, static_cast<CARD32>(visual->bits_per_rgb));
  put32(file, static_cast<CARD32>(visual->map_entries));
  put32(file, 0);  // colours that follow
  put32(file, static_cast<CARD32>(attributes.width));
  put32(file, static_cast<CARD32>(attributes.height));
  put32(file, 0);
  put32(file, 0);
  put32(file, 0);
  fwrite(window_name.c_str(), 1, window_name.size() + 1, file);
  fwrite(image->data, 1, static_cast<size_t>(image->bytes_per_line) * image->height, file);
  bool written = fclose(file) == 0;
  XDestroyImage(image);
  return written ? path : "";
}

void XTest::SetUp() {
  if (x_application() == nullptr) GTEST_SKIP() << "no X display (DISPLAY unset or unusable)";
  top_ = XtVaAppCreateShell("orven_test_top", "OrvenTest", topLevelShellWidgetClass, display,
                            XmNwidth, 400, XmNheight, 300, NULL);
  form_ = XtVaCreateManagedWidget("orven_test_form", xmFormWidgetClass, top_, NULL);
  XtRealizeWidget(top_);
  roots.push_back(top_);
  pump_events();
}

void XTest::TearDown() {
  if (top_ == nullptr) return;
  if (HasFailure()) {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string path = save_screenshot(std::string(info->test_suite_name()) + "." + info->name());
    if (!path.empty()) std::cerr << "screenshot: " << path << "\n";
  }
  roots.erase(std::remove(roots.begin(), roots.end(), top_), roots.end());
  XtDestroyWidget(top_);
  top_ = nullptr;
  pump_events();
}

}  // namespace orven_test
