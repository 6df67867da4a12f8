/*
 * Runs the launcher in the test's own process and drives it as a user would, with clicks and keys
 * on its real widgets. SetUp points PATH, ORVEN_HOME and the working directory at scratch
 * directories and turns the launcher's exit into a recorded status. start then writes a
 * configuration, starts the launcher and waits for its window; the helpers that look up widgets
 * need the top_ and context_ it sets. While a helper waits, it pumps the toolkit's events, so the
 * launcher goes on working. The programs on the menu are shell scripts that log their arguments,
 * which started reads back.
 */
#include "karvel_session.h"

#include <X11/IntrinsicP.h>
// after the intrinsics
#include <X11/CompositeP.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace karvel_test {

// -1 means the launcher has not asked to exit; SetUp puts it back before each test.
int exit_status = -1;
void prepare_loop(ADDR window);

namespace {

// Takes the place of exit as karvel_exit. It returns to its caller, so a launcher that gives up
// leaves the test process running and start can report the status.
void record_exit(int status) {
  exit_status = status;
}

// A shell class without a title resource leaves text null and so never matches. The title belongs
// to the widget and must not be freed.
bool is_shell_titled(Widget w, const std::string &title) {
  if (!XtIsShell(w)) return false;
  char *text = nullptr;
  XtVaGetValues(w, XmNtitle, &text, NULL);
  return text != nullptr && title == text;
}

// Visits root first, then its children, then its pop-up shells, depth first. Widgets already
// marked for destruction are left out with all that is below them.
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
  // Dialog shells hang on the pop-up list and not among the children, and a widget that is no
  // composite can have them too.
  for (Cardinal i = 0; i < root->core.num_popups; ++i) collect(root->core.popup_list[i], visit);
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// The records path is put between single quotes in the script, so it must not hold one itself.
void write_stand_ins(const std::string &bin, const std::string &records) {
  for (const char *name : {"quenda", "vog", "Export", "KARVEL_systems"}) {
    std::string path = bin + "/" + name;
    // Only the shell's own commands and tools named by their full paths:
    // a test may leave nothing else on the search path.
    std::string script = "#!/bin/sh\n";
    script += "records='" + records + "'\nname=" + name + "\n";
    // n is the number of starts logged so far: the first start saves its colour file as
    // quenda.cat.0, the second as quenda.cat.1. The log line is written last, so a test that has
    // seen it can read the copy at once. Each argument is closed by a bar: -acat and -cops give
    // "-acat|-cops|", and a blank inside an argument stays visible as part of it.
    script +=
        "n=0\n"
        "if [ -f \"$records/$name.log\" ]; then\n"
        "  while IFS= read -r _; do n=$((n + 1)); done <\"$records/$name.log\"\n"
        "fi\n"
        "cat=\"$ORVEN_HOME/color_tables/$name.cat\"\n"
        "if [ -f \"$cat\" ]; then\n"
        "  /usr/bin/cp \"$cat\" \"$records/$name.cat.$n\" && /usr/bin/rm -f \"$cat\"\n"
        "fi\n"
        "line=$(printf '%s|' \"$@\")\n"
        "printf '%s\\n' \"$line\" >>\"$records/$name.log\"\n";
    orven_test::write_file(path, script);
    chmod(path.c_str(), 0755);
  }
}

void KarvelSession::SetUp() {
  layers_test::WorldTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  const char *display = getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no X display";
  layers_test::make_world(this, &paths_);
  if (HasFatalFailure()) return;
  exit_status = -1;
  // Must be in place before start, or a failed start-up would end the whole test program.
  karvel_exit = record_exit;
  const char *path = getenv("PATH");
  const char *home = getenv("ORVEN_HOME");
  saved_path_ = path != nullptr ? path : "/usr/bin:/bin";
  saved_home_ = home != nullptr ? home : "";
  char cwd[4096];
  saved_work_ = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
  write_stand_ins(bin_.path(), records_.path());
  setenv("PATH", (bin_.path() + ":" + saved_path_).c_str(), 1);
  setenv("ORVEN_HOME", home_.path().c_str(), 1);
  mkdir((home_.path() + "/bin").c_str(), 0755);
  mkdir((home_.path() + "/bin/RFC").c_str(), 0755);
  mkdir((home_.path() + "/color_tables").c_str(), 0755);
  // A relative file name used by the launcher or its children now lands in work_, where the tests
  // look for files that must not appear.
  ASSERT_EQ(chdir(work_.path().c_str()), 0);
}

void KarvelSession::TearDown() {
  // app is null when the test was skipped or start-up failed; then there is nothing to quit.
  if (app != nullptr) {
    orven_test::StdoutCapture capture;
    quit(app, 0);
    capture.stop();
  }
  // Restored only after quit, so that an exit asked for while quitting is still just recorded.
  karvel_exit = exit;
  // TearDown also runs after a SetUp that returned early; an empty saved value then means that
  // there is nothing to restore.
  if (!saved_work_.empty() && chdir(saved_work_.c_str()) != 0) ADD_FAILURE() << saved_work_;
  if (!saved_path_.empty()) setenv("PATH", saved_path_.c_str(), 1);
  if (saved_home_.empty())
    unsetenv("ORVEN_HOME");
  else
    setenv("ORVEN_HOME", saved_home_.c_str(), 1);
  layers_test::WorldTest::TearDown();
}

// Each line in extra needs its own newline, as DATABASE follows directly. With "BGCOLOR = 255 255
// 255\n" as extra, the 192 192 192 further down is passed over.
std::string KarvelSession::configuration(const std::string &extra) const {
  // The extra lines come first: the reader takes a key's first line.
  return extra + "DATABASE = " + database_name() + "\nSCHEMA = " + schema() +
         "\nGRAYCOLORS = 24\nBGCOLOR = 192 192 192\nHICOLOR = 255 255   0\n"
         "THEME01 = 20\nTHEME02 = 20\nTHEME03 = 10\nTHEME04 = 20\nTHEME05 = 20\n"
         "FLOWDIRECTION = landuse\nLANDUSE = landuse\n"
         "KARVELHEIGHT = 0.125\nKARVELWIDTH = 0.5\n";
}

// The extension names the file and the option alike: "ops" writes karvel.ops and passes -cops.
// Without help no karvel.hlp is written.
void KarvelSession::start(const std::string &config, const std::string &extension, bool help) {
  std::string rfc = home_.path() + "/bin/RFC/";
  orven_test::write_file(rfc + "karvel." + extension, config);
  if (help)
    orven_test::write_file(rfc + "karvel.hlp",
                           "/ONE Starting a program\nRun - QUENDA starts QUENDA.\n");
  // The program's own directory is the installation's: the configuration
  // writer puts its file there.
  args_ = {rfc + "karvel", "-c" + extension};
  // argv points into the strings of args_, which must not change while it is in use. Like main's,
  // it ends with a null pointer.
  std::vector<char *> argv;
  for (std::string &a : args_) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  {
    orven_test::StdoutCapture quiet;
    karvel_start(static_cast<int>(args_.size()), argv.data());
    quiet.stop();
  }
  ASSERT_NE(app, nullptr) << "start-up ended with " << exit_status;
  Widget *top = get_window_widget_ptr(app, "T");
  ASSERT_NE(top, nullptr);
  top_ = *top;
  context_ = XtWidgetToApplicationContext(top_);
  display_ = XtDisplay(top_);
  // Has to come before the first pump, so that the first focus the window gets runs the START
  // callback.
  prepare_loop(app);
  ASSERT_TRUE(pump_until([this] { return orven_test::is_viewable(top_); }))
      << "the window did not come";
  pump();
}

void KarvelSession::pump(int milliseconds) {
  zenkit_test::pump(context_, display_, milliseconds);
}

bool KarvelSession::pump_until(const std::function<bool()> &done, int seconds) {
  return zenkit_test::pump_until(context_, display_, done, seconds);
}

// Takes the path from the menubar down and needs at least the title's row. {eOPTS, eO_COLORS,
// eO_BGCOLOR} clicks the first, opens the second with Right and takes the third with Return.
void KarvelSession::menu(std::initializer_list<int> rows) {
  // The menubar title is clicked; the rest is chosen with the keys, Down
  // until the row has the focus, then Right into a cascade or Return on the
  // item.  The menu holds the keyboard, so the keys reach it with the server
  // free: a click holds the server until it lands, and a dialog shell mapped
  // meanwhile gets no answer from the window manager and keeps a 1 x 1 size.
  const int *row = rows.begin();
  Widget title = menulist[*row].button;
  ASSERT_NE(title, nullptr) << "menu row " << *row;
  zenkit_test::click(context_, title);
  Display *d = XtDisplay(title);
  auto key = [&](KeySym sym) {
    KeyCode code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    pump(60);
  };
  for (++row; row != rows.end(); ++row) {
    Widget target = menulist[*row].button;
    ASSERT_NE(target, nullptr) << "menu row " << *row;
    ASSERT_TRUE(pump_until([target] { return orven_test::is_viewable(target); }))
        << "menu row " << *row << " not shown";
    // A row that has the focus already gets no Down. The limit of 8 keeps a row the keys cannot
    // reach, such as a grey one, from looping forever; the check below then fails.
    for (int tries = 0; tries < 8 && XmGetFocusWidget(target) != target; ++tries) key(XK_Down);
    ASSERT_EQ(XmGetFocusWidget(target), target) << "menu row " << *row << " not reached";
    key(row + 1 != rows.end() ? XK_Right : XK_Return);
  }
  pump(200);
}

// Returns null when time runs out. A shell that exists but is not viewable does not count, so a
// dialog closed earlier is not mistaken for a new one.
Widget KarvelSession::dialog(const std::string &title, int seconds) {
  Widget found = nullptr;
  pump_until(
      [&] {
        found = nullptr;
        collect(top_, [&](Widget w) {
          if (found == nullptr && is_shell_titled(w, title) && orven_test::is_viewable(w))
            found = w;
        });
        return found != nullptr;
      },
      seconds);
  // A short wait, as in dialog("ERROR", 2), is how tests check that no dialog comes, so only
  // longer waits print a report.
  if (found == nullptr && seconds > 2) {
    // What is there instead, for the failure's report.
    collect(top_, [&](Widget w) {
      if (!XtIsShell(w)) return;
      char *text = nullptr;
      XtVaGetValues(w, XmNtitle, &text, NULL);
      std::string message;
      for (Widget box : widgets(w, xmMessageBoxWidgetClass)) {
        XmString string = nullptr;
        XtVaGetValues(box, XmNmessageString, &string, NULL);
        message += orven_test::compound_text(string, nullptr);
        XmStringFree(string);
      }
      printf("shell \"%s\" viewable %d %s\n", text != nullptr ? text : "",
             orven_test::is_viewable(w) ? 1 : 0, message.c_str());
    });
  }
  return found;
}

// Gadgets are a class of their own, hence the two passes. Unmanaged buttons are passed over, as a
// message box keeps those it does not show. The label must match exactly, blanks included.
Widget KarvelSession::button(Widget root, const std::string &label) {
  for (WidgetClass kind : {xmPushButtonWidgetClass, xmPushButtonGadgetClass})
    for (Widget w : widgets(root, kind))
      if (XtIsManaged(w) && text_of(w) == label) return w;
  return nullptr;
}

// Subclasses of kind count as well, and root itself can be among the results.
std::vector<Widget> KarvelSession::widgets(Widget root, WidgetClass kind) {
  std::vector<Widget> found;
  collect(root, [&](Widget w) {
    if (XtIsSubclass(w, kind)) found.push_back(w);
  });
  return found;
}

std::string KarvelSession::text_of(Widget w) {
  XmString string = nullptr;
  XtVaGetValues(w, XmNlabelString, &string, NULL);
  std::string text = orven_test::compound_text(string, nullptr);
  // Motif hands out a copy of a compound string resource, which the caller must free.
  XmStringFree(string);
  return text;
}

// Reads and confirms the error dialogs in turn until none is left. The first may take 10 seconds
// to come, each later one 1 second, so a call that finds no error lasts the full 10.
std::vector<std::string> KarvelSession::take_errors() {
  std::vector<std::string> texts;
  std::set<Widget> taken;
  for (int seconds = 10;; seconds = 1) {
    Widget shell = nullptr;
    pump_until(
        [&] {
          shell = nullptr;
          collect(top_, [&](Widget w) {
            if (shell == nullptr && taken.count(w) == 0 && is_shell_titled(w, "ERROR") &&
                orven_test::is_viewable(w))
              shell = w;
          });
          return shell != nullptr;
        },
        seconds);
    if (shell == nullptr) return texts;
    // Remembered so that a shell still viewable after its OK is not read twice.
    taken.insert(shell);
    std::vector<Widget> boxes = widgets(shell, xmMessageBoxWidgetClass);
    if (boxes.empty()) return texts;
    XmString string = nullptr;
    XtVaGetValues(boxes[0], XmNmessageString, &string, NULL);
    texts.push_back(orven_test::compound_text(string, nullptr));
    XmStringFree(string);
    if (texts.size() == 1) screenshot(shell, "karvel_error");
    Widget ok = XmMessageBoxGetChild(boxes[0], XmDIALOG_OK_BUTTON);
    if (ok == nullptr) return texts;
    zenkit_test::click(context_, ok);
    pump(300);
  }
}

// Labels are tried in this order, so a dialog with both OK and Cancel is closed with OK. The
// padded forms are needed because button compares exactly.
void KarvelSession::close_dialog(Widget shell) {
  for (const char *label : {"OK", " OK ", "  OK  ", "Close", "Cancel"}) {
    Widget b = button(shell, label);
    if (b == nullptr) continue;
    zenkit_test::click(context_, b);
    pump(300);
    return;
  }
  ADD_FAILURE() << "no button closes the dialog";
}

// Row 0 is not looked at, and rows without a widget are skipped. XtIsSensitive is also false when
// an ancestor is insensitive.
std::set<int> KarvelSession::grey_items() {
  std::set<int> grey;
  for (int row = 1; row < eMENU_END; ++row)
    if (menulist[row].button != nullptr && !XtIsSensitive(menulist[row].button)) grey.insert(row);
  return grey;
}

// Pumps first so that pending drawing is done. A later picture of the same name replaces the kept
// one.
void KarvelSession::screenshot(Widget shell, const std::string &name) {
  pump(300);
  // A dialog shell's own window may stay at its first 1 x 1 size while its
  // child is laid out: the child is what a user sees.
  Widget shown = shell;
  if (XtIsShell(shell) && reinterpret_cast<CompositeWidget>(shell)->composite.num_children > 0)
    shown = reinterpret_cast<CompositeWidget>(shell)->composite.children[0];
  std::string path = orven_test::save_window_png(XtDisplay(shown), XtWindow(shown), name);
  EXPECT_FALSE(path.empty()) << name;
  // Kept beside the build, for a look after the run.
  mkdir(KARVEL_SHOT_DIR, 0755);
  std::string kept = std::string(KARVEL_SHOT_DIR) + "/" + name + ".png";
  orven_test::write_file(kept, orven_test::read_file(path));
  printf("screenshot %s\n", kept.c_str());
}

// count is the total since the test began, not the new starts: after a second start of quenda it
// must be 2. When time runs out the lines found so far are returned, and the caller's comparison
// shows what is lacking.
std::vector<std::string> KarvelSession::started(const std::string &name, size_t count) {
  std::string log = records_.file(name + ".log");
  std::vector<std::string> lines;
  pump_until([&] {
    lines = lines_of(orven_test::read_file(log));
    return lines.size() >= count;
  });
  return lines;
}

void KarvelSession::only_stand_ins() {
  setenv("PATH", bin_.path().c_str(), 1);
}

}  // namespace karvel_test
