/*
 * Runs the viewer inside the test's own process and works it as a user would, through X events
 * faked on the display. A start writes a configuration, launches the program and waits for its
 * first focus; from then on nothing moves unless a helper pumps the toolkit's events. Widgets are
 * found by walking the tree down from `parent`, then clicked or typed into, and results are read
 * back from widgets and the program's globals. prepare_session must come before a start, because
 * it installs the exit hook that end_session later takes out.
 */
#include "quenda_session.h"

#include <X11/IntrinsicP.h>
// after the intrinsics
#include <X11/CompositeP.h>
#include <X11/XKBlib.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <cstring>

namespace quenda_test {

// Stays -1 until the program asks to exit, so a test can tell no exit from status 0.
int exit_status = -1;
void prepare_loop(ADDR window);

namespace {

// Stands in for exit() in `quenda_exit`. Unlike exit() it returns, so the test process lives on
// and the program's code after the call still runs.
void record_exit(int status) {
  exit_status = status;
}

// The title must match exactly. The string read belongs to the shell, so it is not freed here.
bool is_shell_titled(Widget w, const std::string &title) {
  if (!XtIsShell(w)) return false;
  char *text = nullptr;
  XtVaGetValues(w, XmNtitle, &text, NULL);
  return text != nullptr && title == text;
}

}  // namespace

// Motif hands out a copy of a label's compound string, which is why it is freed after the
// conversion.
std::string QuendaSession::text_of(Widget w) {
  XmString string = nullptr;
  XtVaGetValues(w, XmNlabelString, &string, NULL);
  std::string text = orven_test::compound_text(string, nullptr);
  XmStringFree(string);
  return text;
}

namespace {

// Visits a widget before its descendants, in child order, so that callers get the widgets in a
// stable order. Widgets already marked for destruction are left out with all below them.
void collect(Widget root, const std::function<void(Widget)> &visit) {
  if (root == nullptr || root->core.being_destroyed) return;
  visit(root);
  // Gadgets have neither children nor pop-ups.
  if (!XtIsWidget(root)) return;
  if (XtIsComposite(root)) {
    CompositeWidget composite = reinterpret_cast<CompositeWidget>(root);
    for (Cardinal i = 0; i < composite->composite.num_children; ++i)
      collect(composite->composite.children[i], visit);
  }
  // Dialog shells hang on their parent as pop-ups and not as children; without this step no dialog
  // would be found.
  for (Cardinal i = 0; i < root->core.num_popups; ++i) collect(root->core.popup_list[i], visit);
}

}  // namespace

// After a skip or a fatal failure in the world's set-up the session is not prepared, since there
// would be nothing to run it on.
void QuendaSession::SetUp() {
  QuendaWorld::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  prepare_session();
}

void QuendaSession::prepare_session() {
  exit_status = -1;
  quenda_exit = record_exit;
  // Kept so that end_session can put back the value the program had before the test changed it.
  keep_running_ = quenda_keep_running;
  setenv("QUENDA", config_dir_.path().c_str(), 1);
  setenv("ORVEN_HOME", config_dir_.path().c_str(), 1);
}

void QuendaSession::TearDown() {
  end_session();
  QuendaWorld::TearDown();
}

// done() runs while record_exit is still installed, so an exit asked for through the hook is
// recorded and does not end the test process. Only then is the real exit() put back.
void QuendaSession::end_session() {
  if (application != nullptr) {
    orven_test::StdoutCapture capture;
    done();
    capture.stop();
  }
  quenda_exit = exit;
  quenda_keep_running = keep_running_;
}

// `dropped` must occur in the configuration: erase() throws when find() gives npos. Only its first
// occurrence goes.
void QuendaSession::start(const std::string &extra, const std::string &dropped) {
  std::string config = configuration(extra);
  if (!dropped.empty()) config.erase(config.find(dropped), dropped.size());
  start_with(config);
}

void QuendaSession::start_with(const std::string &config) {
  // The extension is what the -c option below names: "-cqtest" goes with karvel.qtest.
  orven_test::write_file(config_dir_.file("karvel.qtest"), config);
  orven_test::write_file(config_dir_.file("quenda.hlp"), "/ONE Temporary Files\nTmp files.\n");
  args_ = {"quenda", "-cqtest"};
  std::vector<char *> argv;
  // The pointers lead into the strings of `args_`, a member, so the characters outlive this call
  // as long as `args_` is not changed.
  for (std::string &a : args_) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  quenda_start(static_cast<int>(args_.size()), argv.data());
  ASSERT_NE(application, nullptr);
  // `parent` can be asked only once the program has started, and every pump needs both values, so
  // they are set before the first one.
  context_ = XtWidgetToApplicationContext(parent);
  display_ = XtDisplay(parent);
  prepare_loop(application);
  pump();
  // A click gives the window the focus, as a user's first look does.
  zenkit_test::click(context_, lstatus);
  // The first focus greys Close.
  ASSERT_TRUE(pump_until([] { return !XtIsSensitive(menulist[eF_CLOSE].button); }))
      << "the first focus did not come";
  // The engine's reports go to standard output: an error dialog would wait
  // for the window manager while a click holds the server.
  user_msg.destination = UM_STDOUT;
  pump();
}

void QuendaSession::pump(int milliseconds) {
  zenkit_test::pump(context_, display_, milliseconds);
}

bool QuendaSession::pump_until(const std::function<bool()> &done, int seconds) {
  return zenkit_test::pump_until(context_, display_, done, seconds);
}

// Rows are indices into `menulist`, outermost first, as in {eFILE, eF_OPEN, eF_OPENF}. The first
// is clicked at once; a later one must first become viewable, as its pane drops down only after
// the click before it.
void QuendaSession::menu(std::initializer_list<int> rows) {
  for (int row : rows) {
    Widget w = menulist[row].button;
    ASSERT_NE(w, nullptr) << "menu row " << row;
    if (row != *rows.begin()) {
      ASSERT_TRUE(pump_until([w] { return orven_test::is_viewable(w); }))
          << "menu row " << row << " not shown";
    }
    zenkit_test::click(context_, w);
  }
  pump(200);
}

// Being viewable counts too, because a shell can exist in the tree while it is not on the screen.
// Null when the time runs out.
Widget QuendaSession::dialog(const std::string &title, int seconds) {
  Widget found = nullptr;
  pump_until(
      [&] {
        found = nullptr;
        collect(parent, [&](Widget w) {
          if (found == nullptr && is_shell_titled(w, title) && orven_test::is_viewable(w))
            found = w;
        });
        return found != nullptr;
      },
      seconds);
  return found;
}

Widget QuendaSession::button(Widget root, const std::string &label) {
  for (Widget w : widgets(root, xmPushButtonWidgetClass))
    if (text_of(w) == label) return w;
  return nullptr;
}

// Subclasses count as well, so asking for labels also gives push buttons. The order is that of the
// walk in collect, on which save_as_typed relies.
std::vector<Widget> QuendaSession::widgets(Widget root, WidgetClass kind) {
  std::vector<Widget> found;
  collect(root, [&](Widget w) {
    if (XtIsSubclass(w, kind)) found.push_back(w);
  });
  return found;
}

std::vector<std::string> QuendaSession::labels(Widget root) {
  std::vector<std::string> texts;
  // Push and toggle buttons derive from the label class in Motif and are sorted out here; other
  // subclasses, such as cascade buttons, stay in.
  for (Widget w : widgets(root, xmLabelWidgetClass))
    if (!XtIsSubclass(w, xmPushButtonWidgetClass) && !XtIsSubclass(w, xmToggleButtonWidgetClass))
      texts.push_back(text_of(w));
  return texts;
}

void QuendaSession::choose(Widget list, const std::string &item) {
  std::vector<std::string> items = orven_test::list_items(list);
  int position = 0;
  // List positions count from 1, so the item at index 2 gets position 3, and 0 is left to mean not
  // found. Of equal items the last one is taken.
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == item) position = static_cast<int>(i) + 1;
  ASSERT_GT(position, 0) << item << " is not listed among " << testing::PrintToString(items);
  Position x = 0, y = 0;
  Dimension w = 0, h = 0;
  // Fails for an item scrolled out of sight; the list is not scrolled to it.
  ASSERT_TRUE(XmListPosToBounds(list, position, &x, &y, &w, &h));
  orven_test::click_at(list, x + w / 2, y + h / 2);
  pump();
}

void QuendaSession::type_into(Widget field, const std::string &text) {
  zenkit_test::click(context_, field);
  Display *d = XtDisplay(field);
  // Held while the keys go: another program's window taking the focus
  // meanwhile would take them.
  Widget shell = field;
  while (shell != nullptr && !XtIsShell(shell)) shell = XtParent(shell);
  orven_test::raise_and_hold(field);
  if (shell != nullptr) XSetInputFocus(d, XtWindow(shell), RevertToParent, CurrentTime);
  auto key = [&](KeySym sym) {
    KeyCode code = XKeysymToKeycode(d, sym);
    // Shift is needed when the key's plain symbol is not the wanted one: 'A' sits on the key whose
    // plain symbol is 'a', so Shift goes down around it.
    bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(d, shift_code, True, 0);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    if (shift) XTestFakeKeyEvent(d, shift_code, False, 0);
    XSync(d, False);
  };
  key(XK_End);
  // Clears up to 64 characters before the end of the field.
  for (int i = 0; i < 64; ++i) key(XK_BackSpace);
  for (char c : text) {
    char name[2] = {c, '\0'};
    // Letters and digits are their own keysym names, but '_' and '-' are not and are given
    // directly. Other punctuation has no mapping here.
    key(c == '_' ? XK_underscore : c == '-' ? XK_minus : XStringToKeysym(name));
  }
  orven_test::release_server(d);
  XSync(d, False);
  // The typed keys reach the field only while events are pumped, so the wait is also what lets
  // them be handled. The string is a copy, freed on each look.
  pump_until([&] {
    char *value = XmTextFieldGetString(field);
    bool same = value != nullptr && text == value;
    XtFree(value);
    return same;
  });
}

// Fills the fields in tree order, one name each, and leaves the dialog open with nothing pressed.
// A differing number of fields is a failure and gives null.
Widget QuendaSession::save_as_typed(int item, const std::string &title,
                                    const std::vector<std::string> &names) {
  menu({eFILE, eF_SAVEAS, item});
  Widget shell = dialog(title);
  if (shell == nullptr) {
    ADD_FAILURE() << "no dialog \"" << title << "\"";
    return nullptr;
  }
  const std::vector<Widget> fields = widgets(shell, xmTextFieldWidgetClass);
  if (fields.size() != names.size()) {
    ADD_FAILURE() << title << " has " << fields.size() << " text fields";
    return nullptr;
  }
  for (size_t k = 0; k < names.size(); ++k) type_into(fields[k], names[k]);
  return shell;
}

std::string QuendaSession::title() {
  char *text = nullptr;
  XtVaGetValues(parent, XmNtitle, &text, NULL);
  return text != nullptr ? text : "";
}

std::set<int> QuendaSession::grey_items() {
  std::set<int> grey;
  // An item also counts as grey when a widget above it is insensitive. Rows without a button are
  // passed over.
  for (int row = 1; row < eMENU_END; ++row)
    if (menulist[row].button != nullptr && !XtIsSensitive(menulist[row].button)) grey.insert(row);
  return grey;
}

void QuendaSession::screenshot(Widget shell, const std::string &name) {
  pump(300);
  std::string path = orven_test::save_window_png(XtDisplay(shell), XtWindow(shell), name);
  EXPECT_FALSE(path.empty()) << name;
  printf("screenshot %s\n", path.c_str());
}

}  // namespace quenda_test

namespace quenda_test {

std::vector<double> viewer_edges(ADDR window, bool universe);

namespace {

// The canvas position of a longitude and latitude, the pointer moved a
// step away from it first: the rubber band of a polygon follows motion.
bool approach_map(Widget canvas_widget, double longitude, double latitude, int *x, int *y) {
  if (!canvas_position(application, longitude, latitude, x, y)) return false;
  Display *d = XtDisplay(canvas_widget);
  Window child;
  int rx = 0, ry = 0;
  XTranslateCoordinates(d, XtWindow(canvas_widget), DefaultRootWindow(d), *x + 3, *y + 3, &rx, &ry,
                        &child);
  // For a target at 100,80 the pointer goes to 103,83 first, so the click that follows brings a
  // motion with it.
  XTestFakeMotionEvent(d, -1, rx, ry, CurrentTime);
  XSync(d, False);
  return true;
}

}  // namespace

void QuendaSession::click_map(double longitude, double latitude, unsigned int button) {
  int x = 0, y = 0;
  ASSERT_TRUE(approach_map(canvas, longitude, latitude, &x, &y));
  // Lets the program handle the approaching motion before the button goes down.
  pump(50);
  orven_test::click_at(canvas, x, y, button);
  pump();
}

void QuendaSession::click_free(Widget w, int at_x, int at_y) {
  Display *d = XtDisplay(w);
  // Held from the raise to the button's release, so that no other client can cover the widget in
  // between. The program handles the click in the pump after the server is released.
  orven_test::raise_and_hold(w);
  Window child;
  int x = 0, y = 0;
  XTranslateCoordinates(d, XtWindow(w), DefaultRootWindow(d), at_x, at_y, &x, &y, &child);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  orven_test::release_server(d);
  XSync(d, False);
  pump(300);
}

void QuendaSession::press(Widget shell, const std::string &label) {
  Widget b = button(shell, label);
  ASSERT_NE(b, nullptr) << label;
  Dimension width = 0, height = 0;
  XtVaGetValues(b, XmNwidth, &width, XmNheight, &height, NULL);
  click_free(b, width / 2, height / 2);
}

void QuendaSession::pick_map(double longitude, double latitude) {
  int x = 0, y = 0;
  ASSERT_TRUE(approach_map(canvas, longitude, latitude, &x, &y));
  pump(50);
  click_free(canvas, x, y);
}

std::string QuendaSession::error_message() {
  // The toolkit's error dialog: a message box of the error kind, its shell
  // titled through a compound string of its own font tag.
  Widget box = nullptr;
  pump_until([&] {
    box = nullptr;
    collect(parent, [&](Widget w) {
      // Motif stores this resource as an unsigned char and writes through the pointer given, so a
      // wider type would be read wrongly.
      unsigned char type = 0;
      if (box != nullptr || !XtIsSubclass(w, xmMessageBoxWidgetClass)) return;
      XtVaGetValues(w, XmNdialogType, &type, NULL);
      if (type == XmDIALOG_ERROR && orven_test::is_viewable(XtParent(w))) box = w;
    });
    return box != nullptr;
  });
  if (box == nullptr) return "";
  XmString message = nullptr;
  XtVaGetValues(box, XmNmessageString, &message, NULL);
  std::string text = orven_test::compound_text(message, nullptr);
  XmStringFree(message);
  // Taken down as its OK does (a click on a modal box under the window
  // manager lands late on a loaded display).
  XtUnmanageChild(box);
  // Waiting until the shell is gone keeps the next call from finding this same box again.
  pump_until([&] { return !orven_test::is_viewable(XtParent(box)); });
  return text;
}

void QuendaSession::open_flow(const std::string &layer) {
  menu({eFILE, eF_OPEN, eF_OPENF});
  Widget shell = dialog("Open Flow Direction GIS Layer");
  ASSERT_NE(shell, nullptr);
  std::vector<Widget> lists = widgets(shell, xmListWidgetClass);
  ASSERT_EQ(lists.size(), 1u);
  choose(lists[0], layer);
  zenkit_test::click(context_, button(shell, "OK"));
  // The program's own flag tells that the layer is open; the dialog closing is not what is waited
  // for.
  pump_until([] { return ok_to_close_flow != 0; });
  pump();
}

void QuendaSession::start_on_demonstration_region(demo_region_settings *settings) {
  const std::string installed = std::string(ORVEN_SOURCE_DIR) + "/install/karvel.cfg";
  {
    orven_test::StdoutCapture capture;
    ASSERT_TRUE(demo_region_read_settings(installed.c_str(), settings)) << capture.stop();
  }
  // Set before demo_region_write, so that the region goes into the test's database and schema and
  // not into those the installed file names.
  settings->database = database_name();
  settings->schema = schema();
  {
    orven_test::StdoutCapture capture;
    bool written = demo_region_write(*settings);
    std::string out = capture.stop();
    ASSERT_TRUE(written) << out;
  }
  std::ifstream in(installed);
  std::stringstream config;
  for (std::string line; std::getline(in, line);) {
    // Matches only at the start of a line and with a space after the word: "DATABASE = x" is
    // replaced, "DATABASE=x" is kept as it is.
    if (line.rfind("DATABASE ", 0) == 0) line = "DATABASE = " + database_name();
    if (line.rfind("SCHEMA ", 0) == 0) line = "SCHEMA = " + schema();
    config << line << "\n";
  }
  start_with(config.str());
}

void QuendaSession::move_aside(Widget shell) {
  Screen *screen = XtScreen(shell);
  Dimension width = 0, height = 0;
  XtVaGetValues(shell, XmNwidth, &width, XmNheight, &height, NULL);
  // Puts the shell at the lower right: one of 400 x 300 on a 1280 x 1024 screen goes to x = 870, y
  // = 684.
  const Position x = static_cast<Position>(WidthOfScreen(screen) - width - 10);
  const Position y = static_cast<Position>(HeightOfScreen(screen) - height - 40);
  XtVaSetValues(shell, XmNx, x, XmNy, y, NULL);
  pump_until([&] {
    Window child;
    int rx = 0, ry = 0;
    XTranslateCoordinates(XtDisplay(shell), XtWindow(shell), DefaultRootWindow(XtDisplay(shell)), 0,
                          0, &rx, &ry, &child);
    // The window manager may shift the window for its frame, so a place somewhat up and left of
    // the one asked for also ends the wait.
    return rx >= x - 20 && ry >= y - 40;
  });
  pump();
}

// Needs a started session, as does view(): both read the edges from `application`.
std::vector<double> QuendaSession::universe() {
  return viewer_edges(application, true);
}

std::vector<double> QuendaSession::view() {
  return viewer_edges(application, false);
}

}  // namespace quenda_test
