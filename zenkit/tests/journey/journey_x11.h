// Another program's windows driven from outside, as a user at the screen
// meets them: found by their names and by their places in the window tree,
// clicked and typed at through XTest.  The server is held from the check
// that the window is the one under the point to the click (and while keys
// go), so that no other test's window comes between on a loaded display.
#ifndef ORVEN_JOURNEY_X11_H
#define ORVEN_JOURNEY_X11_H

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zenkit_x11_support.h"

namespace journey {

// A viewable window and its place on the screen.
struct placed {
  Window id = None;
  int x = 0, y = 0, width = 0, height = 0;
  int children = 0;
  int depth = 0;  // levels below the window the search began at
};

// Other programs' windows come and go while they are looked at: their
// errors are not the test's.
class quiet_errors {
 public:
  explicit quiet_errors(Display *display)
      : display_(display), previous_(XSetErrorHandler(zenkit_test::ignore_x_error)) {}
  ~quiet_errors() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  quiet_errors(const quiet_errors &) = delete;
  quiet_errors &operator=(const quiet_errors &) = delete;

 private:
  Display *display_;
  XErrorHandler previous_;
};

// False also for a window gone since it was found: a dialog waited for
// may close between its lookup and this.
inline bool place_of(Display *display, Window window, placed *out) {
  quiet_errors quiet(display);
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return false;
  Window child;
  int x = 0, y = 0;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
    return false;
  out->id = window;
  out->x = x;
  out->y = y;
  out->width = a.width;
  out->height = a.height;
  return true;
}

inline std::vector<Window> children_of(Display *display, Window window) {
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> list;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return list;
  list.assign(children, children + count);
  if (children != nullptr) XFree(children);
  return list;
}

namespace detail {

inline void collect(Display *display, Window window, int depth, std::vector<placed> *out) {
  placed p;
  if (!place_of(display, window, &p)) return;
  const std::vector<Window> children = children_of(display, window);
  p.children = static_cast<int>(children.size());
  p.depth = depth;
  out->push_back(p);
  for (Window child : children) collect(display, child, depth + 1, out);
}

}  // namespace detail

// The viewable windows at and below `top`, depth first (a parent before
// its children, siblings bottom to top), with their places on the screen.
inline std::vector<placed> windows_below(Display *display, Window top) {
  quiet_errors quiet(display);
  std::vector<placed> found;
  detail::collect(display, top, 0, &found);
  return found;
}

// The tree below `top` as lines "id x,y wxh (children)", indented by depth:
// what a failing step shows of the window it was looking into.
inline std::string describe(Display *display, Window top) {
  std::string text;
  for (const placed &p : windows_below(display, top)) {
    char line[160];
    snprintf(line, sizeof line, "%*s0x%lx %d,%d %dx%d (%d)\n", 2 * p.depth, "", p.id, p.x, p.y,
             p.width, p.height, p.children);
    text += line;
  }
  return text;
}

inline std::string name_of(Display *display, Window window) {
  quiet_errors quiet(display);
  char *name = nullptr;
  std::string text;
  if (XFetchName(display, window, &name) && name != nullptr) {
    text = name;
    XFree(name);
  }
  return text;
}

// Waits until `done()` holds, at most `seconds`; returns whether it held.
template <typename Done>
bool wait_until(Done done, int seconds) {
  return orven_test::wait_until(done, std::chrono::seconds(seconds));
}

// Waits until the window named `name` is no longer on the screen.
inline bool wait_gone(Display *display, const std::string &name, int seconds) {
  return wait_until(
      [&] {
        Window w = zenkit_test::window_named(display, name);
        placed p;
        quiet_errors quiet(display);
        return w == None || !place_of(display, w, &p);
      },
      seconds);
}

// The top-level window named `name` once it is shown and laid out; None
// when it does not come within a minute.
inline Window shown_window(Display *display, const std::string &name) {
  const Window window = zenkit_test::wait_for_window(display, name, 60);
  if (window == None) return None;
  wait_until(
      [&] {
        placed p;
        return place_of(display, window, &p) && p.width > 20;
      },
      30);
  return window;
}

// Waits until the window's name is `name`.
inline bool wait_named(Display *display, Window window, const std::string &name, int seconds) {
  return wait_until([&] { return name_of(display, window) == name; }, seconds);
}

// The deepest window under the point (x, y) of the screen.
inline Window window_at(Display *display, int x, int y) {
  Window root = DefaultRootWindow(display), under = root, next = None;
  int wx = 0, wy = 0;
  while (XTranslateCoordinates(display, root, under, x, y, &wx, &wy, &next) && next != None)
    under = next;
  return under;
}

inline bool within(Display *display, Window inner, Window outer) {
  Window root = DefaultRootWindow(display);
  for (Window w = inner; w != None && w != root;) {
    if (w == outer) return true;
    Window r, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, w, &r, &parent, &children, &count)) return false;
    if (children != nullptr) XFree(children);
    w = parent;
  }
  return outer == root;
}

// Clicks `button` at (x, y) of `window` once the window is the one under
// that point, the server held from the check to the click.  `top` is the
// program's top-level window it belongs to, raised and given the keyboard
// first as a user's click does (None for a menu's pop-up, which is on top
// and must keep the keyboard where it is).  False when the point stays
// covered for `window_wait`.
inline bool click(Display *display, Window window, int x, int y, unsigned int button = 1,
                  Window top = None) {
  quiet_errors quiet(display);
  const auto end = std::chrono::steady_clock::now() + orven_test::window_wait;
  while (std::chrono::steady_clock::now() < end) {
    if (top != None) {
      // A window manager restacks the frame on the request: it cannot while
      // the server is held, so the request goes first.
      XRaiseWindow(display, top);
      XSync(display, False);
    }
    XGrabServer(display);
    Window child;
    int root_x = 0, root_y = 0;
    bool clicked = false;
    if (XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y,
                              &child) &&
        within(display, window_at(display, root_x, root_y), window)) {
      if (top != None) XSetInputFocus(display, top, RevertToParent, CurrentTime);
      XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
      XTestFakeButtonEvent(display, button, True, CurrentTime);
      XTestFakeButtonEvent(display, button, False, CurrentTime);
      clicked = true;
    }
    XSync(display, False);
    XUngrabServer(display);
    XSync(display, False);
    if (clicked) return true;
    usleep(50000);
  }
  return false;
}

inline bool click_middle(Display *display, const placed &p, Window top = None) {
  return click(display, p.id, p.width / 2, p.height / 2, 1, top);
}

// Moves the pointer to (x, y) of `window`, as a hand on the way to a
// click does (a rubber band follows the motion).
inline void move_to(Display *display, Window window, int x, int y) {
  quiet_errors quiet(display);
  Window child;
  int root_x = 0, root_y = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y,
                        &child);
  XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
  XSync(display, False);
}

// The key of a character: letters and digits by name, the rest by table.
inline KeySym key_of(char c) {
  switch (c) {
    case ' ':
      return XK_space;
    case '.':
      return XK_period;
    case ',':
      return XK_comma;
    case '-':
      return XK_minus;
    case '_':
      return XK_underscore;
    case ':':
      return XK_colon;
    case '/':
      return XK_slash;
    case '\'':
      return XK_apostrophe;
    case '"':
      return XK_quotedbl;
    case '+':
      return XK_plus;
    default: {
      const char name[2] = {c, '\0'};
      return XStringToKeysym(name);
    }
  }
}

// Presses keys (with Shift where the keyboard needs it) into the top-level
// window `top`, which is given the keyboard first; the server is held
// while they go, so that another window taking the keyboard cannot take
// them.
inline void press_keys(Display *display, Window top, const std::vector<KeySym> &keys) {
  quiet_errors quiet(display);
  XGrabServer(display);
  XSetInputFocus(display, top, RevertToParent, CurrentTime);
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  for (KeySym sym : keys) {
    const KeyCode code = XKeysymToKeycode(display, sym);
    const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  }
  XSync(display, False);
  XUngrabServer(display);
  XSync(display, False);
}

// Replaces the text of the field that has the keyboard in `top`: to its
// end, everything rubbed out, `text` typed.
inline void type_text(Display *display, Window top, const std::string &text) {
  std::vector<KeySym> keys = {XK_End};
  keys.insert(keys.end(), 40, XK_BackSpace);
  for (char c : text) keys.push_back(key_of(c));
  press_keys(display, top, keys);
}

// --- menus ---

// The titles of the menubar of a program's main window, left to right: the
// first row of at least four windows of one height side by side near the
// window's top.
inline std::vector<placed> menubar_titles(Display *display, Window main) {
  const std::vector<placed> all = windows_below(display, main);
  if (all.empty()) return {};
  const int top = all.front().y;
  for (const placed &bar : all) {
    if (bar.children < 4 || bar.y > top + 60) continue;
    std::vector<placed> row;
    {
      quiet_errors quiet(display);
      for (Window child : children_of(display, bar.id)) {
        placed p;
        if (place_of(display, child, &p)) row.push_back(p);
      }
    }
    if (row.size() < 4) continue;
    bool level = true;
    for (const placed &p : row)
      level = level && p.y == row.front().y && p.height == row.front().height && p.height >= 12 &&
              p.height <= 45;
    if (!level) continue;
    std::sort(row.begin(), row.end(), [](const placed &a, const placed &b) { return a.x < b.x; });
    return row;
  }
  return {};
}

// The menus' pop-ups on the screen.
inline std::set<Window> shown_popups(Display *display) {
  const std::vector<Window> shown = zenkit_test::shown_overrides(display);
  return std::set<Window>(shown.begin(), shown.end());
}

// A pop-up shown that was not among `before`, once it is there.
inline Window wait_new_popup(Display *display, const std::set<Window> &before, int seconds) {
  Window found = None;
  wait_until(
      [&] {
        for (Window w : shown_popups(display))
          if (!before.count(w)) found = w;
        return found != None;
      },
      seconds);
  return found;
}

// The items of a menu's pop-up, top to bottom: the windows of no children
// as high as a line of text (separators and the tear-off line are lower).
inline std::vector<placed> menu_items(Display *display, Window popup) {
  std::vector<placed> items;
  for (const placed &p : windows_below(display, popup))
    if (p.children == 0 && p.height >= 16 && p.width >= 30) items.push_back(p);
  std::sort(items.begin(), items.end(), [](const placed &a, const placed &b) { return a.y < b.y; });
  return items;
}

// Chooses a menu item of a program's main (or method) window `main`: the
// menubar's title `path[0]` (from the left, from 0), then in each pop-up
// the item of the next index (from the top, from 0), cascades included.
// Returns once the menus are down again: the program takes them down as
// it takes the item, so that what comes next meets the item's effect.  An
// empty answer when done, else what went wrong.
inline std::string choose_menu(Display *display, Window main, const std::vector<int> &path) {
  const std::vector<placed> titles = menubar_titles(display, main);
  if (path.empty() || static_cast<int>(titles.size()) <= path[0])
    return "no menubar title " + std::to_string(path.empty() ? -1 : path[0]) + " in\n" +
           describe(display, main);
  std::set<Window> before = shown_popups(display);
  if (!click_middle(display, titles[static_cast<size_t>(path[0])], main))
    return "the menubar stayed covered";
  std::vector<Window> opened;
  for (size_t k = 1; k < path.size(); ++k) {
    const Window popup = wait_new_popup(display, before, 30);
    if (popup == None) return "no menu came for step " + std::to_string(k);
    before.insert(popup);
    opened.push_back(popup);
    std::vector<placed> items;
    // The pop-up is mapped before its items are laid out.
    wait_until(
        [&] {
          items = menu_items(display, popup);
          return static_cast<int>(items.size()) > path[k];
        },
        10);
    if (static_cast<int>(items.size()) <= path[k])
      return "no item " + std::to_string(path[k]) + " in\n" + describe(display, popup);
    if (!click_middle(display, items[static_cast<size_t>(path[k])]))
      return "the menu item stayed covered";
  }
  const bool down = wait_until(
      [&] {
        const std::set<Window> shown = shown_popups(display);
        for (Window w : opened)
          if (shown.count(w)) return false;
        return true;
      },
      30);
  return down ? "" : "the menus stayed on the screen";
}

// A user's first click on a program's main window, on its status line near
// the bottom, which gives it the keyboard.
inline bool click_status_line(Display *display, Window main) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, main, &a)) return false;
  return click(display, main, 40, a.height - 10, 1, main);
}

// Help - Help: the first item of the menubar's last title; "" when chosen,
// else what went wrong.
inline std::string choose_help(Display *display, Window main) {
  const size_t titles = menubar_titles(display, main).size();
  if (titles < 2) return "no menubar: " + describe(display, main);
  return choose_menu(display, main, {static_cast<int>(titles) - 1, 0});
}

// --- dialogs ---

// The push buttons of a toolkit dialog's footer, left to right (slot order):
// its windows of the footer buttons' size.
inline std::vector<placed> dialog_buttons(Display *display, Window dialog) {
  std::vector<placed> buttons;
  for (const placed &p : windows_below(display, dialog))
    if (p.width == 75 && p.height == 22) buttons.push_back(p);
  std::sort(buttons.begin(), buttons.end(),
            [](const placed &a, const placed &b) { return a.x < b.x; });
  return buttons;
}

// The text boxes of a dialog's first column, top to bottom: the windows of
// no children as high as a box (labels are lower, toggles lower still)
// that begin left of the right edge of the leftmost box (a second column
// begins right of the first one's boxes).
inline std::vector<placed> dialog_fields(Display *display, Window dialog) {
  std::vector<placed> boxes, fields;
  for (const placed &p : windows_below(display, dialog))
    if (p.children == 0 && p.height >= 30 && p.height <= 36 && p.width >= 60) boxes.push_back(p);
  if (boxes.empty()) return fields;
  const placed leftmost = *std::min_element(
      boxes.begin(), boxes.end(), [](const placed &a, const placed &b) { return a.x < b.x; });
  for (const placed &p : boxes)
    if (p.x < leftmost.x + leftmost.width) fields.push_back(p);
  std::sort(fields.begin(), fields.end(),
            [](const placed &a, const placed &b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  return fields;
}

// The lists of a dialog, top to bottom then left to right: the windows of
// no children high enough for several lines (the scroll bars beside them
// are narrow or low).
inline std::vector<placed> dialog_lists(Display *display, Window dialog) {
  std::vector<placed> lists;
  for (const placed &p : windows_below(display, dialog))
    if (p.children == 0 && p.width >= 80 && p.height >= 60 && p.depth > 0) lists.push_back(p);
  std::sort(lists.begin(), lists.end(),
            [](const placed &a, const placed &b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  return lists;
}

// The toolkit's lists show seven lines inside a border of four pixels
// (highlight and shadow): the middle of line `row` (from 1).
inline int list_row_y(const placed &list, int row, int lines = 7) {
  const double pitch = (list.height - 8) / static_cast<double>(lines);
  return static_cast<int>(4 + (row - 0.5) * pitch);
}

// --- pictures ---

// A window's pixels, row by row; empty when it is gone.
inline std::vector<unsigned long> window_pixels(Display *display, Window window) {
  std::vector<unsigned long> pixels;
  quiet_errors quiet(display);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display, window, &a)) return pixels;
  XImage *image = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

// A map's canvas once two looks agree (a redraw, or a dialog's leaving,
// has ended).
inline std::vector<unsigned long> settled_pixels(Display *display, Window canvas) {
  std::vector<unsigned long> last, now;
  wait_until(
      [&] {
        now = window_pixels(display, canvas);
        const bool same = !now.empty() && now == last;
        last = now;
        if (!same) usleep(200000);
        return same;
      },
      15);
  return now;
}

// The pixels of a picture that are not its background (its first pixel).
inline size_t drawn_pixels(const std::vector<unsigned long> &pixels) {
  if (pixels.empty()) return 0;
  return static_cast<size_t>(
      std::count_if(pixels.begin(), pixels.end(), [&](unsigned long p) { return p != pixels[0]; }));
}

// The entries of a dialog's radio boxes, box by box (left to right, top to
// bottom), each top to bottom: the windows whose children are all toggles
// of one height and no children of their own.
inline std::vector<std::vector<placed>> radio_boxes(Display *display, Window dialog) {
  std::vector<std::pair<placed, std::vector<placed>>> found;
  for (const placed &box : windows_below(display, dialog)) {
    if (box.children < 2) continue;
    std::vector<placed> entries;
    for (Window child : children_of(display, box.id)) {
      placed p;
      if (place_of(display, child, &p) && p.children == 0 && p.height >= 16 && p.height <= 32)
        entries.push_back(p);
    }
    if (entries.size() != static_cast<size_t>(box.children) ||
        std::any_of(entries.begin(), entries.end(),
                    [&](const placed &e) { return e.height != entries[0].height; }))
      continue;
    std::sort(entries.begin(), entries.end(),
              [](const placed &a, const placed &b) { return a.y < b.y; });
    found.emplace_back(box, entries);
  }
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
    return a.first.x != b.first.x ? a.first.x < b.first.x : a.first.y < b.first.y;
  });
  std::vector<std::vector<placed>> boxes;
  for (const auto &f : found) boxes.push_back(f.second);
  return boxes;
}

// The entries of a dialog's first radio box, once it shows.
inline std::vector<placed> first_radio_box(Display *display, Window dialog) {
  std::vector<std::vector<placed>> boxes;
  wait_until([&] { return !(boxes = radio_boxes(display, dialog)).empty(); }, 10);
  return boxes.empty() ? std::vector<placed>() : boxes[0];
}

// What a toggle's indicator shows (set or not): its pixels left of the
// label, inside the keyboard focus's frame.
inline std::vector<unsigned long> indicator_pixels(Display *display, const placed &p) {
  std::vector<unsigned long> pixels;
  quiet_errors quiet(display);
  const int height = std::max(1, p.height - 10);
  XImage *image =
      XGetImage(display, p.id, 5, 5, 16, static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 16; ++x) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

// --- stacking ---

// The managed windows bottom to top, as the window manager stacks them
// (_NET_CLIENT_LIST_STACKING of the root); empty when it names none.
inline std::vector<Window> client_stacking(Display *display) {
  std::vector<Window> order;
  const Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), stacking, 0, 4096, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    const unsigned long *windows = reinterpret_cast<const unsigned long *>(data);
    for (unsigned long i = 0; i < count; ++i) order.push_back(static_cast<Window>(windows[i]));
  }
  if (data != nullptr) XFree(data);
  return order;
}

// Whether the window manager stacks `upper` above `lower` (both managed
// windows as the window manager lists them).
inline bool stacked_above(Display *display, Window upper, Window lower) {
  const std::vector<Window> order = client_stacking(display);
  const auto u = std::find(order.begin(), order.end(), upper);
  const auto l = std::find(order.begin(), order.end(), lower);
  return u != order.end() && l != order.end() && u > l;
}

// Whether the screen shows `upper` over `lower` where they overlap, seen in
// the root's children (the window manager's frames) bottom to top: the
// frame holding `upper` comes after the one holding `lower`.
inline bool framed_above(Display *display, Window upper, Window lower) {
  quiet_errors quiet(display);
  Window root = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return false;
  int upper_at = -1, lower_at = -1;
  for (unsigned int i = 0; i < count; ++i) {
    if (children[i] == upper || within(display, upper, children[i])) upper_at = static_cast<int>(i);
    if (children[i] == lower || within(display, lower, children[i])) lower_at = static_cast<int>(i);
  }
  if (children != nullptr) XFree(children);
  return upper_at >= 0 && lower_at >= 0 && upper_at > lower_at;
}

}  // namespace journey

#endif
