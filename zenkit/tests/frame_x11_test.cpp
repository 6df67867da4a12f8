// The frame on a real display: the sample program as a process (keys from
// its configuration file, first focus, callbacks, trace, close by the window
// manager), and an application in the test process run up to its main loop
// with its events pumped by hand: windows, error dialogs, cursors, status bar.
#include <algorithm>
#include "x_fixture.h"
#include "test_support.h"

#include <X11/IntrinsicP.h>
#include <X11/cursorfont.h>
#include <Xm/MessageB.h>
#include <Xm/Xm.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xinternal.h"
#include "zenkit.h"
#include "support/sample_process.h"
#include "zenkit_x11_support.h"

namespace {

using orven_test::read_file;
using orven_test::ScratchDir;
using orven_test::StdoutCapture;
using orven_test::write_file;
using zenkit_test::SampleProcess;

// The output with repeated FOCUS lines told once: other programs on the
// display may move the focus away and back while a test runs.
std::string focus_once(const std::string &output) {
  std::string result, previous;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    std::string line = output.substr(start, end == std::string::npos ? end : end - start + 1);
    if (!(line == previous && line.compare(0, 6, "FOCUS ") == 0)) result += line;
    previous = line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

// Gives the window the keyboard focus, as a window manager would.  Another
// program may unmap or cover it at that moment: the server's refusal is
// not an error of the test.
void focus(Display *display, Window window) {
  XErrorHandler previous = XSetErrorHandler(zenkit_test::ignore_x_error);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  XSetErrorHandler(previous);
  usleep(200000);
}

class SampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = orven_test::x_display();
    if (display_ == nullptr) GTEST_SKIP() << "no X display";
  }
  Display *display_ = nullptr;
};

TEST_F(SampleTest, KeysFocusCallbacksTraceAndCloseWithCallback) {
  ScratchDir dir;
  std::string title = "Sample Title " + std::to_string(getpid());
  SampleProcess sample(dir, "# sample\nTRACE = Y\nTITLE = " + title +
                                "\nLEDS = 3\nREADY = Ready\nHGHT = 0.5\nWDTH = 0.25\n");
  Window main = zenkit_test::wait_for_window(display_, title);
  ASSERT_NE(main, None) << sample.output();
  ASSERT_TRUE(sample.wait_for("--3-- XtAppMainLoop")) << sample.output();
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(display_, main, &attributes));
  EXPECT_EQ(attributes.width, 1280 / 4);
  EXPECT_EQ(attributes.height, 1024 / 2);

  // First focus: routing to the window, " Ready", START, the child window.
  zenkit_test::focus_until(display_, main,
                           [&] { return sample.output().find("CHILD made") != std::string::npos; });
  ASSERT_TRUE(sample.wait_for("CHILD made")) << sample.output();
  Window child = zenkit_test::wait_for_window(display_, "Sample Child");
  ASSERT_NE(child, None);
  // Away and back: the FOCUS callback.
  orven_test::wait_until([&] {
    if (sample.wait_for("FOCUS focus F", 1)) return true;
    focus(display_, child);
    focus(display_, main);
    return false;
  });
  ASSERT_TRUE(sample.wait_for("FOCUS focus F")) << sample.output();
  // The two windows may open one over the other (on a bare display both at
  // the screen's corner): the child goes aside for the pictures.
  XWindowAttributes child_attributes;
  ASSERT_TRUE(XGetWindowAttributes(display_, child, &child_attributes));
  XMoveWindow(display_, child,
              std::max(0, std::min(700, DisplayWidth(display_, DefaultScreen(display_)) -
                                            child_attributes.width - 20)),
              0);
  XSync(display_, False);
  usleep(300000);
  // The window manager moves the child's frame when it gets to it; until
  // then the child may stand partly off the screen, which gives no image.
  auto saved = [&](Window window, const char *name) {
    std::string path;
    orven_test::wait_until([&] {
      path = zenkit_test::save_window_png(display_, window, name);
      return !path.empty();
    });
    return path;
  };
  EXPECT_FALSE(saved(main, "zenkit_sample_main").empty());
  EXPECT_FALSE(saved(child, "zenkit_sample_child").empty());

  zenkit_test::send_close(display_, main);
  EXPECT_EQ(sample.wait_exit(), 0);
  EXPECT_EQ(focus_once(sample.output()),
            "    . Set Program Trace On\n"
            "--1-- XtAppInialize\n"
            "    . set_window_data HGHT |0.5|\n"
            "    . set_window_data WDTH |0.25|\n"
            "    . set_window_data LEDS |3|\n"
            "--2-- XtRealizeWidget 1\n"
            "DATABASE || SCHEMA ||\n"
            "--3-- XtAppMainLoop\n"
            "--5-- xapp_cbf\n"
            "START start S | Ready|\n"
            "    . set_window_data LEDS |2|\n"
            "CHILD made\n"
            "FOCUS focus F | Ready|\n"
            "--6-- xapp_cbx\n"
            "CLOSE close (none)\n");
}

TEST_F(SampleTest, DefaultSizeAndCloseWithoutCallback) {
  ScratchDir dir;
  std::string title = "Sample Plain " + std::to_string(getpid());
  SampleProcess sample(dir, "TITLE = " + title + "\nTRACE = Y\nCLOSECALL = N\n");
  Window main = zenkit_test::wait_for_window(display_, title);
  ASSERT_NE(main, None) << sample.output();
  ASSERT_TRUE(sample.wait_for("--3-- XtAppMainLoop")) << sample.output();
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(display_, main, &attributes));
  EXPECT_EQ(attributes.width, 1280 * 48 / 100);
  EXPECT_EQ(attributes.height, 1024 * 32 / 100);
  zenkit_test::focus_until(display_, main,
                           [&] { return sample.output().find("CHILD made") != std::string::npos; });
  ASSERT_TRUE(sample.wait_for("CHILD made")) << sample.output();
  zenkit_test::send_close(display_, main);
  EXPECT_EQ(sample.wait_exit(), 0);
  std::string out = sample.output();
  // No READY key: the status bar stays hidden, its text unwritten.
  EXPECT_NE(out.find("START start S | Show Message Here|"), std::string::npos) << out;
  EXPECT_NE(out.find("--6-- xapp_cbx\n    . xapp_cbx => free_application\n--8-- XtUnmapWidget\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("CLOSE"), std::string::npos) << out;
}

TEST_F(SampleTest, MissingConfigurationEndsTheProgram) {
  ScratchDir dir;
  SampleProcess sample(dir, "TITLE = Never\n", "-cnone");
  EXPECT_EQ(sample.wait_exit(), 3);
  EXPECT_EQ(sample.output(), "File not found\n");
}

// --- an application inside the test process --------------------------------------------

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (orven_test::x_display() == nullptr) GTEST_SKIP() << "no X display";
    argv_.push_back(program_);
    argv_.push_back(nullptr);
  }
  void TearDown() override {
    if (app_ != nullptr && xwindow_is_live(app_)) {
      if (HasFailure())
        zenkit_test::save_window_png(
            display(), XtWindow(record()->papp->toplevel),
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
      StdoutCapture quiet;
      // Without Xt the tear-down would end the process.
      if (record()->papp->toplevel == nullptr) xinit_xapp(record(), "F");
      free_application(app_);
      quiet.stop();
    }
  }

  // The application made, realised and ready to loop; `keys` set before.
  void start(const std::vector<std::pair<const char *, const char *>> &keys = {}) {
    StdoutCapture quiet;
    app_ = init_application(nullptr, title_.c_str(), 1, argv_.data());
    quiet.stop();
    ASSERT_NE(app_, nullptr);
    realise(keys);
  }
  void realise(const std::vector<std::pair<const char *, const char *>> &keys) {
    StdoutCapture quiet;
    for (const auto &key : keys) ASSERT_EQ(set_application_data(app_, key.first, key.second), 0);
    ASSERT_EQ(make_application(app_), 0);
    ASSERT_EQ(xprepare_xloop(app_), 0);
    quiet.stop();
    pump();
  }
  // The first focus, as the form's focus callback gets it.
  void first_focus() {
    XtCallCallbacks(record()->bigform, XmNfocusCallback, nullptr);
    pump();
  }
  void pump(int milliseconds = 120) {
    zenkit_test::pump(record()->papp->appcontext, display(), milliseconds);
  }
  tXWINDOW *record() { return static_cast<tXWINDOW *>(app_); }
  Display *display() { return record()->papp->pmon->display; }
  // On top of other programs' windows before a cursor is looked at.
  void raise() {
    XRaiseWindow(display(), XtWindow(record()->papp->toplevel));
    XSync(display(), False);
  }
  std::string status(ADDR window) {
    return orven_test::label_text(static_cast<tXWINDOW *>(window)->pStatbar->msg_text);
  }

  char program_[16] = "frame_x11";
  std::vector<char *> argv_;
  std::string title_ = "Frame X";
  ADDR app_ = nullptr;
};

// Records the user callbacks' calls.
std::vector<std::string> calls;
int record_cb(ADDR, ADDR data, ADDR event, ADDR) {
  calls.push_back(std::string(static_cast<const char *>(data)) + ":" +
                  (event != nullptr ? static_cast<const char *>(event) : "-"));
  return 0;
}

TEST_F(FrameTest, BannerOfDefaultSizeAndQueries) {
  start();
  Dimension width = 0, height = 0;
  XtVaGetValues(record()->bigform, XmNwidth, &width, XmNheight, &height, NULL);
  EXPECT_EQ(width, 1280 * 48 / 100);
  EXPECT_EQ(height, 1024 * 32 / 100);
  EXPECT_EQ(record()->eUsage, XUSE_BANNER);
  EXPECT_EQ(record()->papp->apptype, XAPP_ORPHAN);
  EXPECT_EQ(record()->papp->pmon->depth_pad, 32);
  EXPECT_NEAR(*get_monitor_info(app_, "SCRWDTH"), record()->papp->pmon->size_mm.x, 0);
  EXPECT_EQ(get_monitor_info(app_, "OTHER"), nullptr);
  EXPECT_EQ(*get_window_widget_ptr(app_, "T"), record()->papp->toplevel);
  EXPECT_EQ(*get_window_widget_ptr(app_, nullptr), record()->widget1);
  // A second loop is refused without a report; realising again does nothing.
  StdoutCapture capture;
  EXPECT_EQ(xprepare_xloop(app_), -1);
  EXPECT_EQ(make_application(app_), 0);
  EXPECT_EQ(capture.stop(), "");
}

TEST_F(FrameTest, ApplicationTypeKeys) {
  StdoutCapture quiet;
  app_ = init_application(nullptr, "Types", 1, argv_.data());
  EXPECT_EQ(set_application_data(app_, "APPTYPE", "parent"), -1);
  EXPECT_EQ(set_application_data(app_, "APPTYPE", "NONE"), 0);
  EXPECT_EQ(set_application_data(app_, "APPTYPE", "PARENT"), 0);
  EXPECT_EQ(set_application_data(app_, "APPTYPE", "CHILD"), -1);
  EXPECT_EQ(quiet.stop(),
            "Unrecoverable Error in set_application_data\nImproper Type\n"
            "Unrecoverable Error in set_application_data\nType already set\n");
  EXPECT_EQ(record()->papp->apptype, XAPP_PARENT);
}

TEST_F(FrameTest, FirstFocusRoutesMessagesAndRunsStartThenFocus) {
  start({{"READY", "All set"}, {"LEDS", "12"}});
  set_window_call(app_, "S", record_cb, const_cast<char *>("start"));
  set_window_call(app_, "F", record_cb, const_cast<char *>("focus"));
  calls.clear();
  EXPECT_EQ(user_msg.destination, UM_STDOUT);
  EXPECT_STREQ(user_msg.module, "Frame X");
  first_focus();
  first_focus();
  EXPECT_EQ(calls, (std::vector<std::string>{"start:S", "focus:F"}));
  EXPECT_EQ(status(app_), " All set");
  EXPECT_EQ(user_msg.destination, UM_STATUS_LABEL);
  EXPECT_EQ(user_msg.parent, record()->papp->bigform);
  EXPECT_EQ(user_msg.status_label, record()->pStatbar->msg_text);
  EXPECT_STREQ(user_msg.function, "main");
  EXPECT_STREQ(user_msg.text, "Text");
  EXPECT_EQ(user_msg.option, -1);
  EXPECT_EQ(record()->pStatbar->nLEDs, 9);
  for (int n = 1; n <= 9; ++n) EXPECT_NE(record()->pStatbar->led_text[n], nullptr) << n;
  // the routing commands are exact
  xset_xorven_xface(record(), "init", nullptr);
  EXPECT_EQ(user_msg.destination, UM_STATUS_LABEL);
  xset_xorven_xface(record(), "INIT", nullptr);
  EXPECT_EQ(user_msg.destination, UM_STDOUT);
  EXPECT_EQ(user_msg.parent, nullptr);
}

TEST_F(FrameTest, UntitledApplicationRoutesAsModule) {
  title_ = "";
  StdoutCapture quiet;
  app_ = init_application(nullptr, "", 1, argv_.data());
  quiet.stop();
  ASSERT_NE(app_, nullptr);
  EXPECT_STREQ(user_msg.module, "Module");
}

TEST_F(FrameTest, ChildWindowsHiddenShownAndFreed) {
  start();
  first_focus();
  ADDR child = init_window(app_, "W", "Child");
  ASSERT_NE(child, nullptr);
  set_window_call(child, "S", record_cb, const_cast<char *>("start"));
  set_window_call(child, "F", record_cb, const_cast<char *>("focus"));
  calls.clear();
  ASSERT_EQ(make_window(child), 0);
  pump();
  tXWINDOW *window = static_cast<tXWINDOW *>(child);
  Widget shell = XtParent(window->bigform);
  EXPECT_TRUE(orven_test::is_viewable(shell));
  EXPECT_EQ(calls, (std::vector<std::string>{"start:S"}));
  // A plain window shows neither bar.
  EXPECT_FALSE(XtIsManaged(window->pMenubar->menubar));
  EXPECT_FALSE(XtIsManaged(window->pStatbar->statbar));

  // The window manager's close without a CLOSE callback hides it.
  zenkit_test::send_close(display(), XtWindow(shell));
  pump();
  EXPECT_FALSE(orven_test::is_viewable(shell));
  // make_window alone on the hidden window is refused (an error dialog now).
  EXPECT_EQ(make_window(child), -1);
  // Found again and made: shown, the FOCUS callback runs.
  EXPECT_EQ(init_window(app_, "W", "Child"), child);
  EXPECT_EQ(make_window(child), 0);
  pump();
  EXPECT_TRUE(orven_test::is_viewable(shell));
  EXPECT_EQ(calls, (std::vector<std::string>{"start:S", "focus:F"}));

  // With a CLOSE callback the callback runs and the window stays.
  set_window_call(child, "C", record_cb, const_cast<char *>("close"));
  zenkit_test::send_close(display(), XtWindow(shell));
  pump();
  EXPECT_EQ(calls.back(), "close:X");
  EXPECT_TRUE(orven_test::is_viewable(shell));

  EXPECT_EQ(hide_window(child), 0);
  EXPECT_EQ(show_window(child), 0);
  EXPECT_EQ(free_window(child), nullptr);
  pump();
  EXPECT_EQ(record()->papp->nWindows, 0);
  StdoutCapture capture;
  EXPECT_EQ(show_window(child), -1);
  EXPECT_EQ(capture.stop(), "Unrecoverable Error in show_window\n1\n");
}

// The error dialogs under the main form, newest last.
std::vector<Widget> error_dialogs(Widget form) {
  std::vector<Widget> found;
  for (Cardinal i = 0; i < form->core.num_popups; ++i) {
    Widget shell = form->core.popup_list[i];
    CompositeWidget composite = reinterpret_cast<CompositeWidget>(shell);
    for (Cardinal j = 0; j < composite->composite.num_children; ++j)
      if (XmIsMessageBox(composite->composite.children[j]))
        found.push_back(composite->composite.children[j]);
  }
  return found;
}

std::string dialog_message(Widget dialog) {
  XmString string = nullptr;
  XtVaGetValues(dialog, XmNmessageString, &string, NULL);
  std::string text = orven_test::compound_text(string, nullptr);
  XmStringFree(string);
  return text;
}

TEST_F(FrameTest, ErrorsAfterRealisationOpenDialogs) {
  start();
  std::string eighty(80, 'y');
  StdoutCapture capture;
  xerror1(record(), "some_op", eighty.c_str());
  pump();
  std::vector<Widget> first = error_dialogs(record()->bigform);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_FALSE(
      zenkit_test::save_window_png(display(), XtWindow(XtParent(first[0])), "zenkit_error_dialog")
          .empty());
  set_xerror(app_, "TRACEON");
  xerror(app_, "other_op", "50% off");
  xerror(app_, nullptr, "nameless");
  std::string out = capture.stop();
  pump();
  EXPECT_EQ(out, "ERROR in other_op - 50% off\nERROR - nameless\n");
  std::vector<Widget> dialogs = error_dialogs(record()->bigform);
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialog_message(dialogs[0]), eighty);
  EXPECT_EQ(dialog_message(dialogs[1]), "50% off");
  XmString title = nullptr;
  XtVaGetValues(dialogs[0], XmNdialogTitle, &title, NULL);
  EXPECT_EQ(orven_test::compound_text(title, nullptr), "ERROR");
  XmStringFree(title);
  EXPECT_TRUE(orven_test::is_viewable(XtParent(dialogs[0])));
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(dialogs[0], XmDIALOG_CANCEL_BUTTON)));
}

TEST_F(FrameTest, NestedWaitAndReadyWithTheWatchCursor) {
  start({{"READY", "Ready"}});
  first_focus();
  Widget form = record()->bigform;
  std::vector<unsigned long> watch = orven_test::font_cursor_image(XC_watch);
  std::vector<unsigned long> plain = orven_test::font_cursor_image(-1);
  EXPECT_EQ(set_cursor_wait(app_), 0);
  EXPECT_EQ(set_cursor_wait(app_), 0);
  EXPECT_EQ(status(app_), " Please wait...");
  EXPECT_EQ(set_cursor_ready(app_), 0);
  EXPECT_EQ(status(app_), " Ready");
  EXPECT_EQ(record()->papp->cursor_dpth, 1);
  EXPECT_TRUE(record()->papp->pmon->bWait);
  raise();
  if (!watch.empty()) {
    EXPECT_EQ(orven_test::cursor_under(form, watch), watch);
  }
  EXPECT_EQ(set_cursor_ready(app_), 0);
  EXPECT_FALSE(record()->papp->pmon->bWait);
  if (!plain.empty()) {
    EXPECT_EQ(orven_test::cursor_under(form, plain), plain);
  }
  // ready without wait: depth stays 0
  EXPECT_EQ(set_cursor_ready(app_), 0);
  EXPECT_EQ(record()->papp->cursor_dpth, 0);
  // 65 waits, 64 readies
  for (int i = 0; i < 65; ++i) set_cursor_wait(app_);
  EXPECT_EQ(record()->papp->cursor_dpth, 64);
  for (int i = 0; i < 63; ++i) set_cursor_ready(app_);
  EXPECT_TRUE(record()->papp->pmon->bWait);
  set_cursor_ready(app_);
  EXPECT_FALSE(record()->papp->pmon->bWait);
}

TEST_F(FrameTest, CursorZonesTakeShapes) {
  start();
  Widget form = record()->bigform;
  std::vector<unsigned long> target = orven_test::font_cursor_image(XC_target);
  std::vector<unsigned long> plain = orven_test::font_cursor_image(-1);
  EXPECT_EQ(set_cursor_zone(app_, "PICK", form), 0);
  raise();
  if (!target.empty()) {
    EXPECT_EQ(orven_test::cursor_under(form, target), target);
  }
  // a shape is not restored after a busy step
  set_cursor_wait(app_);
  set_cursor_ready(app_);
  if (!plain.empty()) {
    EXPECT_EQ(orven_test::cursor_under(form, plain), plain);
  }
  EXPECT_EQ(set_cursor_zone(app_, "PICK", form), 0);
  EXPECT_EQ(set_cursor_zone(app_, "hand", form), 0);  // unknown: the default
  if (!plain.empty()) {
    EXPECT_EQ(orven_test::cursor_under(form, plain), plain);
  }
  StdoutCapture capture;
  xerror1(nullptr, nullptr, "");  // console, not a dialog
  capture.stop();
  EXPECT_EQ(set_cursor_zone(app_, "CROSS", record()->pMenubar->menubar), -1);
  std::vector<Widget> dialogs = error_dialogs(form);
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialog_message(dialogs.back()), "can't find zone");
}

TEST_F(FrameTest, StatusBarLightsAndCuts) {
  StdoutCapture quiet;
  app_ = init_application(nullptr, "Bar", 1, argv_.data());
  // A message before the window is made is dropped.
  EXPECT_EQ(set_statbar_data(app_, "MESSAGE", "early"), 0);
  quiet.stop();
  realise({{"LEDS", "3"}});
  tSTATBAR *bar = record()->pStatbar;
  EXPECT_EQ(bar->cShow, 'Y');
  std::string long_text(300, 'm');
  EXPECT_EQ(set_statbar_data(app_, "MESSAGE", long_text.c_str()), 0);
  EXPECT_EQ(status(app_), " " + std::string(254, 'm'));
  EXPECT_EQ(xshow_xled(record(), 2, "abcdefgh"), 0);
  EXPECT_EQ(orven_test::label_text(bar->led_text[2]), " abcdef");
  EXPECT_EQ(xshow_xled(record(), 4, "x"), -1);
  // Hide and show move the work form's bottom edge.
  StdoutCapture capture;
  EXPECT_EQ(set_statbar_data(app_, "HIDE", "maybe"), -1);
  EXPECT_EQ(set_statbar_data(app_, "HIDE", ""), 0);
  EXPECT_FALSE(XtIsManaged(bar->statbar));
  EXPECT_EQ(set_statbar_data(app_, "HIDE", "n"), 0);
  EXPECT_TRUE(XtIsManaged(bar->statbar));
  EXPECT_EQ(set_statbar_data(app_, "LEDS", "-3"), 0);
  EXPECT_EQ(bar->nLEDs, 0);
  EXPECT_EQ(set_menubar_data(app_, "HIDE", "N"), 0);
  EXPECT_TRUE(XtIsManaged(record()->pMenubar->menubar));
  EXPECT_EQ(set_menubar_data(app_, "SHOW", "no"), 0);
  EXPECT_FALSE(XtIsManaged(record()->pMenubar->menubar));
  EXPECT_EQ(set_menubar_data(app_, "show", ""), 0);
  EXPECT_FALSE(XtIsManaged(record()->pMenubar->menubar));
  EXPECT_EQ(set_menubar_data(app_, "SHOW", ""), 0);
  EXPECT_TRUE(XtIsManaged(record()->pMenubar->menubar));
  capture.stop();
  std::vector<Widget> dialogs = error_dialogs(record()->bigform);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialog_message(dialogs[0]), "Case Value Not in Range");
}

// An application whose window exits the process: in a child process.
TEST_F(FrameTest, TearDownOfNoApplicationEndsTheProcess) {
  EXPECT_EXIT(free_application(nullptr), ::testing::ExitedWithCode(1), "");
  int32_t fake[64] = {112};
  EXPECT_EXIT(free_application(fake), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(xquit(nullptr), ::testing::ExitedWithCode(1), "");
}

}  // namespace
