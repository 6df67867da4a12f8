// The main window of KARVEL_systems.  As a user meets it: the program run
// as a process on the test display and the throwaway cluster, its window
// found by its title, photographed, and ended through its Exit entry and
// the window manager's close.  Its menus built in this process on the test
// fixture and read back, a launch entry clicked through XTEST starting a
// stand-in program from a test PATH, the focus hint.
#include "test_support.h"
#include "x_fixture.h"
#include "support/program_process.h"
#include "zenkit_x11_support.h"

#include "KARVEL_systems.h"

#include <X11/keysym.h>
#include <Xm/CascadeB.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using orven_test::ScopedEnv;
using orven_test::ScratchDir;

const char *const PROGRAM = KARVEL_SYSTEMS_PROGRAM;

// The Files menu row by row ("-" a separator), whole and under -ZENKIT.
const std::vector<std::string> FILES = {"KARVEL Operations Status",
                                        "Update Table Statistics Status",
                                        "-",
                                        "Copy GIS Layer",
                                        "Remove GIS Layer",
                                        "Rename GIS Layer",
                                        "-",
                                        "Compress GIS Layer",
                                        "Uncompress GIS Layer",
                                        "-",
                                        "Archive/Share GIS Layer",
                                        "Archive GIS Layer Status",
                                        "Restore GIS Layer",
                                        "-",
                                        "KARVEL Systems Start-Up",
                                        "What's Busy",
                                        "-",
                                        "KARVEL Geospatial Database Viewer",
                                        "-",
                                        "Display Messages",
                                        "-",
                                        "Exit"};
const std::vector<std::string> ZENKIT_FILES = {"Copy GIS Layer",
                                               "Remove GIS Layer",
                                               "Rename GIS Layer",
                                               "-",
                                               "Compress GIS Layer",
                                               "Uncompress GIS Layer",
                                               "-",
                                               "Archive/Share GIS Layer",
                                               "Archive GIS Layer Status",
                                               "Restore GIS Layer",
                                               "-",
                                               "Exit"};
const std::vector<std::string> LAUNCH = {"Tessaly", "Quendaline (QUENDA)", "Ruskwork (RUSK)",
                                         "Miravel", "Peltrane"};

void make_file(const std::string &path, const std::string &contents, mode_t mode) {
  std::string directory = path.substr(0, path.rfind('/'));
  std::string command = "mkdir -p '" + directory + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  orven_test::write_file(path, contents);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

void keep_png(const std::string &path) {
  ASSERT_FALSE(path.empty());
  mkdir(KARVEL_SHOT_DIR, 0755);
  std::string name = path.substr(path.rfind('/') + 1);
  orven_test::write_file(std::string(KARVEL_SHOT_DIR) + "/" + name, orven_test::read_file(path));
}

// --- the program as a process ------------------------------------------------------

// KARVEL_systems started with words, in `dir`, its output in a file; killed
// with the test.  environment: NAME=value to set, NAME alone to unset.
zenkit_test::ProgramProcess window_program(const ScratchDir &dir,
                                           const std::vector<std::string> &words,
                                           const std::vector<std::string> &environment) {
  std::vector<std::string> argv = {"KARVEL_systems"};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<std::pair<std::string, std::string>> settings;
  for (const std::string &setting : environment) {
    const size_t equal = setting.find('=');
    if (equal == std::string::npos)
      settings.emplace_back(setting, "");
    else
      settings.emplace_back(setting.substr(0, equal), setting.substr(equal + 1));
  }
  return zenkit_test::ProgramProcess(PROGRAM, argv, dir.path(), settings, dir.file("out.txt"));
}

std::vector<Window> children_of(Display *display, Window window) {
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> found;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    found.assign(children, children + count);
    if (children != nullptr) XFree(children);
  }
  return found;
}

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool mapped = false;
  bool override_redirect = false;
};

Box box_of(Display *display, Window window) {
  Box box;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return box;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &box.x, &box.y, &child);
  box.width = attributes.width;
  box.height = attributes.height;
  box.mapped = attributes.map_state == IsViewable;
  box.override_redirect = attributes.override_redirect;
  return box;
}

void fake_click(Display *display, const Box &box) {
  XTestFakeMotionEvent(display, DefaultScreen(display), box.x + box.width / 2,
                       box.y + box.height / 2, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

// The posted pulldown of another program: an override-redirect window on
// the screen whose pane holds `rows` entries; None until there is one.
Window posted_pane(Display *display, size_t rows) {
  for (Window shell : children_of(display, DefaultRootWindow(display))) {
    Box box = box_of(display, shell);
    if (!box.mapped || !box.override_redirect) continue;
    for (Window pane : children_of(display, shell))
      if (children_of(display, pane).size() == rows && box_of(display, pane).mapped) return pane;
  }
  return None;
}

// Chooses the last entry (Exit) of the Files menu of the program's window
// `client` as a user does: a click on "Files", then on "Exit".
bool choose_exit(Display *display, Window client, size_t rows) {
  // client: the shell's window; its child the form; the menu bar is the
  // form's child at the top; "Files" its first button.
  std::vector<Window> forms = children_of(display, client);
  if (forms.empty()) return false;
  Window bar = None;
  for (Window child : children_of(display, forms[0])) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, child, &attributes) && attributes.y == 0 &&
        !children_of(display, child).empty()) {
      bar = child;
      break;
    }
  }
  if (bar == None) return false;
  // "Files" is the leftmost button.
  Window files = None;
  int left = 1 << 30;
  for (Window button : children_of(display, bar)) {
    Box box = box_of(display, button);
    if (box.x < left) {
      left = box.x;
      files = button;
    }
  }
  // The window on top and the pointer's clicks its own.
  XRaiseWindow(display, client);
  XSetInputFocus(display, client, RevertToParent, CurrentTime);
  XSync(display, False);
  // A click lost to a window not yet ready is made again once no pane has
  // come for a while.
  Window pane = None;
  orven_test::wait_until(
      [&] {
        fake_click(display, box_of(display, files));
        return orven_test::wait_until(
            [&] {
              pane = posted_pane(display, rows);
              return pane != None;
            },
            std::chrono::seconds(10));
      },
      2 * orven_test::window_wait);
  if (pane == None) return false;
  // Exit is the lowest entry.
  Box exit_box;
  exit_box.y = -1;
  for (Window entry : children_of(display, pane)) {
    Box box = box_of(display, entry);
    if (box.y > exit_box.y) exit_box = box;
  }
  fake_click(display, exit_box);
  return true;
}

class KarvelWindow : public orven_test::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (orven_test::x_display() == nullptr) GTEST_SKIP() << "no X display";
  }
  std::vector<std::string> environment(const std::vector<std::string> &more = {}) {
    std::vector<std::string> env = {"ORVEN_SCHEMA=" + schema(), "ORVEN_HOME=" + dir_.path(),
                                    "LANG=C"};
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
  ScratchDir dir_;
};

TEST_F(KarvelWindow, BothCaptionsOpenAndEndWithZero) {
  Display *display = orven_test::x_display();
  struct {
    std::vector<std::string> words;
    const char *title;
    bool by_menu;
    size_t rows;
  } cases[] = {
      {{}, "KARVEL Systems", true, FILES.size()},
      {{"-ZENKIT"}, "Database Administration", false, ZENKIT_FILES.size()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    zenkit_test::ProgramProcess program = window_program(dir_, c.words, environment());
    Window window = zenkit_test::wait_for_window(display, c.title, 30);
    ASSERT_NE(window, None) << program.output();
    // A look at the window as the user sees it once it has settled.
    usleep(500000);
    std::string shot = std::string("karvel_systems_") + (c.words.empty() ? "window" : "zenkit");
    keep_png(zenkit_test::save_window_png(display, window, shot));
    if (c.by_menu)
      ASSERT_TRUE(choose_exit(display, window, c.rows)) << program.output();
    else
      zenkit_test::send_close(display, window);
    EXPECT_EQ(program.wait_exit(30), 0) << program.output();
  }
}

TEST_F(KarvelWindow, ExitAfterTheDatabaseWentAwayEndsWith255) {
  // A login of the test's own, so that only this program's session is ended.
  const std::string role = schema() + "_user";
  exec("create role " + role + " login superuser");
  Display *display = orven_test::x_display();
  {
    zenkit_test::ProgramProcess program = window_program(dir_, {}, environment({"PGUSER=" + role}));
    Window window = zenkit_test::wait_for_window(display, "KARVEL Systems", 30);
    ASSERT_NE(window, None) << program.output();
    exec("select pg_terminate_backend ( pid ) from pg_stat_activity where usename = '" + role +
         "'");
    orven_test::wait_until([&] {
      return query_value("select count(*) from pg_stat_activity where usename = '" + role + "'") ==
             "0";
    });
    zenkit_test::send_close(display, window);
    EXPECT_EQ(program.wait_exit(30), 255) << program.output();
    EXPECT_NE(program.output().find("Unable to close PostgreSQL schema"), std::string::npos)
        << program.output();
  }
  exec("drop role " + role);
}

TEST_F(KarvelWindow, WithoutTheInstallationRootNoWindowOpens) {
  zenkit_test::ProgramProcess program = window_program(dir_, {}, environment({"ORVEN_HOME"}));
  EXPECT_EQ(program.wait_exit(30), 255) << program.output();
  const std::string out = program.output();
  EXPECT_NE(out.find("Environment variable ORVEN_HOME not defined"), std::string::npos) << out;
  EXPECT_NE(out.find("verify_module"), std::string::npos) << out;
  // The words were right: the reason alone, without the help.
  EXPECT_EQ(out.find("Press enter to continue...\n"), std::string::npos) << out;
  EXPECT_EQ(zenkit_test::window_named(orven_test::x_display(), "KARVEL Systems"), None);
}

// --- the menus in this process ------------------------------------------------------

// Each child of a menu pane: its label, "-" for a separator, and whether
// it can be chosen.
struct Row {
  std::string label;
  bool sensitive;
};

std::vector<Row> rows_of(Widget pane) {
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(pane, XmNchildren, &children, XmNnumChildren, &count, NULL);
  std::vector<Row> rows;
  for (Cardinal i = 0; i < count; ++i) {
    Widget child = children[i];
    if (XmIsSeparator(child)) {
      EXPECT_STREQ(XtName(child), "separator");
      rows.push_back({"-", true});
      continue;
    }
    EXPECT_TRUE(XmIsCascadeButton(child)) << XtName(child);
    EXPECT_EQ(XtName(child), orven_test::label_text(child));
    rows.push_back({XtName(child), XtIsSensitive(child) != 0});
  }
  return rows;
}

std::vector<std::string> labels_of(const std::vector<Row> &rows) {
  std::vector<std::string> labels;
  for (const Row &row : rows) labels.push_back(row.label);
  return labels;
}

class KarvelMenus : public orven_test::XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    home_ = std::make_unique<ScopedEnv>("ORVEN_HOME", dir_.path().c_str());
    user_msg.module = module_;
    // Reports go to standard output, as before the window opens.
    saved_destination_ = user_msg.destination;
    user_msg.destination = UM_STDOUT;
    // Installed: the viewer, Tessaly and Ruskwork; Ruskwork is not on PATH.
    make_file(dir_.file("bin/common/viewer"), "", 0755);
    make_file(dir_.file("bin/flood/flood"), "", 0755);
    make_file(dir_.file("bin/RUSK/RUSK"), "", 0755);
    // Quendaline's program path is a directory: any path that exists passes.
    make_file(dir_.file("bin/basin/basin/keep"), "", 0644);
  }
  void TearDown() override {
    user_msg.module = nullptr;
    user_msg.destination = saved_destination_;
    home_.reset();
    XTest::TearDown();
  }
  Widget menu_bar(const char *name) {
    Widget bar = XmCreateMenuBar(form_, const_cast<char *>(name), nullptr, 0);
    XtManageChild(bar);
    return bar;
  }
  ScratchDir dir_;
  std::unique_ptr<ScopedEnv> home_;
  char module_[16] = "KARVEL_systems";
  int8_t saved_destination_ = 0;
};

TEST_F(KarvelMenus, MenusInOrderWithUninstalledProgramsGreyed) {
  Widget bar = menu_bar("full");
  ASSERT_TRUE(KARVEL_systems_menus(bar, 0));
  orven_test::pump_events();
  Widget files = orven_test::find_widget(bar, "parent window Filesmenu");
  Widget systems = orven_test::find_widget(bar, "parent window KARVEL Systemsmenu");
  ASSERT_NE(files, nullptr);
  ASSERT_NE(systems, nullptr);
  std::vector<Row> file_rows = rows_of(files);
  EXPECT_EQ(labels_of(file_rows), FILES);
  for (const Row &row : file_rows) EXPECT_TRUE(row.sensitive) << row.label;
  std::vector<Row> launch_rows = rows_of(systems);
  EXPECT_EQ(labels_of(launch_rows), LAUNCH);
  const bool installed[] = {true, true, true, false, false};
  for (size_t i = 0; i < launch_rows.size() && i < 5; ++i)
    EXPECT_EQ(launch_rows[i].sensitive, installed[i]) << launch_rows[i].label;
  // The cascade buttons of the bar, in order.
  EXPECT_NE(orven_test::find_widget(bar, "Files"), nullptr);
  EXPECT_NE(orven_test::find_widget(bar, "KARVEL Systems"), nullptr);

  Widget reduced = menu_bar("reduced");
  {
    ScopedEnv no_home("ORVEN_HOME", nullptr);
    // Under -ZENKIT nothing is checked against the installation.
    ASSERT_TRUE(KARVEL_systems_menus(reduced, 1));
  }
  Widget reduced_files = orven_test::find_widget(reduced, "parent window Filesmenu");
  ASSERT_NE(reduced_files, nullptr);
  EXPECT_EQ(labels_of(rows_of(reduced_files)), ZENKIT_FILES);
  EXPECT_EQ(orven_test::find_widget(reduced, "parent window KARVEL Systemsmenu"), nullptr);
  EXPECT_EQ(orven_test::find_widget(reduced, "KARVEL Systems"), nullptr);
}

TEST_F(KarvelMenus, VerifyModuleCases) {
  Widget bar = menu_bar("checks");
  Widget pane = nullptr, button = nullptr;
  add_pulldown_menu(bar, &button, &pane, "Checks");
  const std::string long_home = "/" + std::string(240, 'h');
  const std::string home_256 = "/" + std::string(236, 'h');
  struct Case {
    const char *name;
    const char *home;  // null: unset
    const char *module;
    const char *subdirectory;
    std::string description;
    bool result;
    bool sensitive;
    std::string said;
  } cases[] = {
      {"installed", dir_.path().c_str(), "flood", "flood", "Tessaly", true, true, ""},
      {"a directory", dir_.path().c_str(), "basin", "basin", "Quendaline", true, true, ""},
      {"missing", dir_.path().c_str(), "PELTRA", "snow_model", "Peltrane", true, false, ""},
      {"no root", nullptr, "flood", "flood", "Tessaly", false, true,
       "Environment variable ORVEN_HOME not defined"},
      {"path too long", long_home.c_str(), "PELTRA", "snow_model", std::string(600, 'd'), false,
       true, std::string(511, 'd') + " too long"},
      // 256 characters exactly pass ("/bin/" + "x" + "/" + 12 and the root).
      {"path of 256", home_256.c_str(), "twelve_chars", "x", "Long", true, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Widget entry = nullptr;
    add_menu_button(pane, &entry, "entry", nullptr, 0);
    ScopedEnv home("ORVEN_HOME", c.home);
    orven_test::StdoutCapture capture;
    Boolean result = verify_module(c.module, c.subdirectory, c.description.c_str(), entry);
    std::string out = capture.stop();
    EXPECT_EQ(result != 0, c.result);
    EXPECT_EQ(XtIsSensitive(entry) != 0, c.sensitive);
    if (c.said.empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(out.find(c.said), std::string::npos) << out;
      EXPECT_NE(out.find("verify_module"), std::string::npos) << out;
      EXPECT_EQ(out.find(std::string(512, 'd')), std::string::npos);
    }
  }
  // Without the root the window's menus fail: the program takes its failure path.
  ScopedEnv no_home("ORVEN_HOME", nullptr);
  orven_test::StdoutCapture capture;
  EXPECT_FALSE(KARVEL_systems_menus(menu_bar("no root"), 0));
  capture.stop();
}

TEST_F(KarvelMenus, LaunchEntriesStartTheirProgramOrSayWhyNot) {
  // The stand-in records how it was started: its arguments, one a line.
  const std::string record = dir_.file("flood_started");
  make_file(dir_.file("path/flood"),
            "#!/bin/sh\n{ echo started; for a in \"$@\"; do echo \"$a\"; done; } > '" + record +
                ".tmp' && mv '" + record + ".tmp' '" + record + "'\n",
            0755);
  const char *old_path = getenv("PATH");
  ScopedEnv path("PATH", (dir_.file("path") + ":" + (old_path ? old_path : "")).c_str());
  Widget bar = menu_bar("launch");
  ASSERT_TRUE(KARVEL_systems_menus(bar, 0));
  orven_test::pump_events();
  Widget systems_button = orven_test::find_widget(bar, "KARVEL Systems");
  Widget systems = orven_test::find_widget(bar, "parent window KARVEL Systemsmenu");
  ASSERT_NE(systems_button, nullptr);

  // Tessaly: the stand-in starts with no arguments, and nothing is said.
  {
    orven_test::StdoutCapture capture;
    orven_test::click_widget(systems_button);
    Widget tessaly = orven_test::find_widget(systems, "Tessaly");
    ASSERT_NE(tessaly, nullptr);
    orven_test::click_widget(tessaly);
    std::string started;
    orven_test::wait_until([&] {
      started = orven_test::read_file(record);
      return !started.empty();
    });
    EXPECT_EQ(started, "started\n");
    EXPECT_EQ(capture.stop(), "");
  }
  // Ruskwork is installed but cannot be executed from PATH: 303 with its name.
  {
    orven_test::StdoutCapture capture;
    orven_test::click_widget(systems_button);
    Widget rusk = orven_test::find_widget(systems, "Ruskwork (RUSK)");
    ASSERT_NE(rusk, nullptr);
    orven_test::click_widget(rusk);
    orven_test::pump_events();
    std::string out = capture.stop();
    EXPECT_NE(out.find("Unable to execute RUSK"), std::string::npos) << out;
    EXPECT_NE(out.find("No such file or directory"), std::string::npos) << out;
    EXPECT_NE(out.find("KARVEL_systems_00"), std::string::npos) << out;
  }
}

TEST_F(KarvelMenus, FocusHintNamesTheCaption) {
  Widget status = XtVaCreateManagedWidget("status", xmLabelWidgetClass, form_, NULL);
  orven_test::pump_events();
  const int8_t destination = user_msg.destination;
  user_msg.status_label = status;
  user_msg.destination = UM_MAIL;
  user_msg.parent = nullptr;
  KARVEL_systems_parent = top_;
  for (const char *caption : {"KARVEL Systems", "Database Administration"}) {
    KARVEL_systems_caption = caption;
    KARVEL_systems_97(form_, nullptr, nullptr);
    EXPECT_EQ(orven_test::label_text(status), std::string("Select ") + caption + " menu item ...");
    EXPECT_EQ(user_msg.parent, top_);
    // The hint goes to the status line whatever the routing, which stays.
    EXPECT_EQ(user_msg.destination, UM_MAIL);
    EXPECT_EQ(user_msg.error_cache, nullptr);
  }
  user_msg.destination = destination;
  user_msg.status_label = nullptr;
  user_msg.parent = nullptr;
  KARVEL_systems_parent = nullptr;
}

}  // namespace
