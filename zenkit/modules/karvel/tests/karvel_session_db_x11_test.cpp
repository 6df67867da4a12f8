// The launcher on the 24-bit display against the cluster, in the test's
// process: its window and menu states, the programs its menu starts (the
// stand-ins record their argument vectors), the dialogs of its Options and
// Help menus, and the configuration writer.
#include "karvel_session.h"

#include <Xm/Scale.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>

namespace {

using karvel_test::exit_status;
using karvel_test::KarvelSession;

std::vector<std::string> file_lines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(KarvelSession, StartsWithItsMenuAndTheItemsThatDoNothingGrey) {
  start(configuration());
  EXPECT_EQ(exit_status, -1);
  char *title = nullptr;
  XtVaGetValues(top_, XmNtitle, &title, NULL);
  EXPECT_STREQ(title, "KARVEL Launcher");
  EXPECT_EQ(grey_items(), (std::set<int>{eF_SAVE, eR_KELVOR}));
  EXPECT_NE(glays[1].idx, 0) << "the flow-direction row is loaded";
  EXPECT_NE(glays[3].idx, 0) << "the land-use row is loaded";
  EXPECT_STREQ(::database_name, database_name().c_str());
  screenshot(top_, "karvel_launcher");
  // The first focus clears the programs' set-up marks.
  proglist[KARVEL_QUENDA].bActive = True;
  static char first[] = "1", later[] = "2";
  maincb(app, later, nullptr, nullptr);
  EXPECT_TRUE(proglist[KARVEL_QUENDA].bActive);
  maincb(app, first, nullptr, nullptr);
  EXPECT_FALSE(proglist[KARVEL_QUENDA].bActive);

  // Grey and inert even when reached: nothing starts, nothing is written.
  menucb(app, reinterpret_cast<ADDR>(static_cast<intptr_t>(eR_KELVOR)), nullptr, nullptr);
  menucb(app, reinterpret_cast<ADDR>(static_cast<intptr_t>(eF_SAVE)), nullptr, nullptr);
  menucb(app, reinterpret_cast<ADDR>(static_cast<intptr_t>(eMENU_END)), nullptr, nullptr);
  pump(300);
  EXPECT_FALSE(orven_test::file_exists(home_.file("bin/RFC/karvel.ops.new")));
  for (const char *name : {"quenda", "vog", "Export", "KARVEL_systems"})
    EXPECT_FALSE(orven_test::file_exists(records_file(std::string(name) + ".log"))) << name;
  EXPECT_EQ(dialog("ERROR", 2), nullptr);
}

TEST_F(KarvelSession, TheMenuStartsEachProgramWithItsArgumentVector) {
  start(configuration(), "ops");
  menu({eRUNS, eR_QUENDA});
  EXPECT_EQ(started("quenda"), (std::vector<std::string>{"-acat|-cops|"}));
  menu({eRUNS, eR_UNITHG});
  EXPECT_EQ(started("vog"), (std::vector<std::string>{"-acat|-cops|"}));
  menu({eFILE, eF_EXPORT});
  EXPECT_EQ(started("Export"), (std::vector<std::string>{"-acat|-cops|"}));
  menu({eFILE, eF_ADMIN});
  EXPECT_EQ(started("KARVEL_systems"), (std::vector<std::string>{"-ZENKIT|"}));
  // A display without writable cells needs no colour information file: the
  // children allocate their own colours.
  for (const char *name : {"quenda.cat.0", "vog.cat.0", "Export.cat.0"})
    EXPECT_FALSE(orven_test::file_exists(records_file(name))) << name;
  EXPECT_TRUE(proglist[KARVEL_QUENDA].bActive);
  EXPECT_EQ(dialog("ERROR", 2), nullptr);
}

TEST_F(KarvelSession, AHostileExtensionIsOneArgumentAndRunsNothing) {
  // Found in the installation's bin/RFC, where the search takes the name as
  // it stands; the file name holds a blank, so the configuration does not
  // load and the launcher runs without it.
  start("", "cfg;touch hostile");
  menu({eRUNS, eR_QUENDA});
  EXPECT_EQ(started("quenda"), (std::vector<std::string>{"-acat|-ccfg;touch hostile|"}));
  pump(300);
  take_errors();
  EXPECT_FALSE(orven_test::file_exists(work_.file("hostile")));
  EXPECT_FALSE(orven_test::file_exists(records_.file("hostile")));
}

TEST_F(KarvelSession, AProgramThatCannotBeExecutedIsReported) {
  start(configuration());
  only_stand_ins();
  unlink(bin_.file("quenda").c_str());
  unlink(bin_.file("KARVEL_systems").c_str());
  menu({eRUNS, eR_QUENDA});
  EXPECT_EQ(take_errors(), (std::vector<std::string>{"Cannot execute quenda -acat -cops &"}));
  // Database Administration reports through the utility library's Error,
  // on standard error.
  testing::internal::CaptureStderr();
  menu({eFILE, eF_ADMIN});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("menucb"), std::string::npos) << err;
  EXPECT_NE(err.find("KARVEL_systems -ZENKIT &"), std::string::npos) << err;
  // The others still start.
  menu({eRUNS, eR_UNITHG});
  EXPECT_EQ(started("vog").size(), 1u);
}

TEST_F(KarvelSession, WithoutAConfigurationTheLauncherStillRuns) {
  // An unloadable configuration: nothing of it is read, no database and no
  // colours are set up, and the window comes all the same.
  start("", "cfg;x y");
  EXPECT_EQ(exit_status, -1);
  EXPECT_EQ(::database_name, nullptr);
  EXPECT_EQ(glays[1].idx, 0);
  menu({eRUNS, eR_UNITHG});
  EXPECT_EQ(started("vog"), (std::vector<std::string>{"-acat|-ccfg;x y|"}));
  take_errors();
}

TEST_F(KarvelSession, HelpAboutAndTheColourDialogs) {
  start(configuration());
  menu({eHELP, eH_ABOUT});
  Widget about = dialog("About KARVEL Launcher");
  ASSERT_NE(about, nullptr);
  screenshot(about, "karvel_about");
  std::string status = text_of(*get_window_widget_ptr(app, "S"));
  EXPECT_NE(status.find("Version 1.05 Dec 09, 2006 - "), std::string::npos) << status;
  close_dialog(about);

  menu({eHELP, eH_HELP});
  Widget help = dialog("KARVEL Launcher - Help");
  ASSERT_NE(help, nullptr);
  screenshot(help, "karvel_help");
  close_dialog(help);

  menu({eOPTS, eO_COLORS, eO_BGCOLOR});
  Widget colors = dialog("Set Background Color");
  ASSERT_NE(colors, nullptr);
  screenshot(colors, "karvel_background");
  close_dialog(colors);
}

TEST_F(KarvelSession, WithoutTheHelpFileHelpIsGrey) {
  start(configuration("KARVELHELP = absent.hlp\n"), "ops", false);
  EXPECT_EQ(grey_items(), (std::set<int>{eF_SAVE, eR_KELVOR, eH_HELP}));
}

class KarvelParameters : public KarvelSession {
 protected:
  // Moves the System Parameters scale to `value` as a drag does and presses
  // `answer`.
  void set_gray_colors(int value, const std::string &answer) {
    menu({eOPTS, eO_PARMS});
    Widget shell = dialog("System Parameters");
    ASSERT_NE(shell, nullptr);
    std::vector<Widget> scales = widgets(shell, xmScaleWidgetClass);
    ASSERT_EQ(scales.size(), 1u);
    int shown = 0;
    XtVaGetValues(scales[0], XmNvalue, &shown, NULL);
    EXPECT_EQ(shown, std::min<int>(number_gray_colors, 64));
    XmScaleSetValue(scales[0], value);
    XmScaleCallbackStruct call = {};
    call.reason = XmCR_VALUE_CHANGED;
    call.value = value;
    XtCallCallbacks(scales[0], XmNvalueChangedCallback, &call);
    screenshot(shell, "karvel_parameters");
    // The scale reaches into the label above it: its window must be on top,
    // or the label hides the top of the value shown over the slider.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(XtDisplay(scales[0]), XtWindow(XtParent(scales[0])), &root, &parent,
                           &children, &count));
    std::vector<Window> order(children, children + count);
    XFree(children);
    EXPECT_EQ(order.back(), XtWindow(scales[0]));
    Widget b = button(shell, answer);
    ASSERT_NE(b, nullptr) << answer;
    zenkit_test::click(context_, b);
    pump(200);
  }
};

TEST_F(KarvelParameters, TheWriterTakesTheColoursAndTheGreyCount) {
  start(configuration("BGCOLOR = 255 255 255\nHICOLOR = 255 0 0\n"));
  // The colour set-up's count (on this display the whole ramp).
  int16_t configured = number_gray_colors;
  EXPECT_GE(configured, 24);
  set_gray_colors(40, "Cancel");
  EXPECT_EQ(number_gray_colors, configured);
  set_gray_colors(40, "OK");
  EXPECT_EQ(number_gray_colors, 40);

  ASSERT_EQ(save_karvel_config(app), 0);
  std::string path = home_.file("bin/RFC/karvel.ops");
  std::vector<std::string> lines = file_lines(path);
  ASSERT_EQ(lines.size(), 43u);
  EXPECT_EQ(lines[0], "# Configuration File " + path);
  EXPECT_EQ(lines[1], "# Used by KARVEL Launcher");
  EXPECT_EQ(lines[3], "DATABASE   = " + database_name());
  EXPECT_EQ(lines[4], "GRAYCOLORS = 40");
  EXPECT_EQ(lines[8], "BGCOLOR = 255 255 255");
  EXPECT_EQ(lines[9], "HICOLOR = 255   0   0");
  EXPECT_EQ(lines[13], "THEME01 = 20");
  EXPECT_EQ(lines[21], "VCOLOR01 =   0   0   0 \"Black\"");
  EXPECT_EQ(lines[34], "VCOLOR14 = 165  50  30 \"Brown\"");
  EXPECT_EQ(lines[38], "EXPORTHEIGHT     = 0.4");
  EXPECT_EQ(lines[42], "");
  for (int blank : {2, 5, 7, 10, 12, 18, 20, 35, 37, 42}) EXPECT_EQ(lines[blank], "") << blank;

  // The toolkit's reader loads what was written.
  ASSERT_TRUE(init_config(app, path.c_str()));
  char bg[] = "BGCOLOR", hi[] = "HICOLOR", grays[] = "GRAYCOLORS", v14[] = "VCOLOR14";
  EXPECT_STREQ(get_config(app, bg, nullptr), "255 255 255");
  EXPECT_STREQ(get_config(app, hi, nullptr), "255   0   0");
  EXPECT_STREQ(get_config(app, grays, nullptr), "40");
  EXPECT_STREQ(get_config(app, v14, nullptr), "165  50  30 \"Brown\"");
  free_config(app);
}

// The title bar's close is the dialog's Cancel: the count stays, and the
// dialog opens again.
TEST_F(KarvelParameters, TheWindowManagersCloseIsCancel) {
  start(configuration());
  const int16_t configured = number_gray_colors;
  for (int round = 0; round < 2; ++round) {
    menu({eOPTS, eO_PARMS});
    Widget shell = dialog("System Parameters");
    ASSERT_NE(shell, nullptr) << round;
    std::vector<Widget> scales = widgets(shell, xmScaleWidgetClass);
    ASSERT_EQ(scales.size(), 1u);
    XmScaleSetValue(scales[0], 40);
    XmScaleCallbackStruct call = {};
    call.reason = XmCR_VALUE_CHANGED;
    call.value = 40;
    XtCallCallbacks(scales[0], XmNvalueChangedCallback, &call);
    zenkit_test::send_close(XtDisplay(shell), XtWindow(shell));
    pump(300);
    EXPECT_FALSE(orven_test::is_viewable(shell)) << round;
    EXPECT_EQ(number_gray_colors, configured) << round;
  }
}

TEST_F(KarvelParameters, AWriteThatFailsKeepsTheOldFile) {
  start(configuration());
  std::string path = home_.file("bin/RFC/karvel.ops");
  std::string before = orven_test::read_file(path);
  // A file-size limit below the new file's size: its writes fail part way,
  // as on a full disk.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = saved;
  small.rlim_cur = 300;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int result = save_karvel_config(app);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(orven_test::read_file(path), before);
  // No temporary file is left beside it.
  std::vector<std::string> left;
  if (DIR *dir = opendir(home_.file("bin/RFC").c_str())) {
    while (dirent *entry = readdir(dir))
      if (std::string(entry->d_name).rfind("Tmp", 0) == 0) left.push_back(entry->d_name);
    closedir(dir);
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
