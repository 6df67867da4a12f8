// The program's tables and small rules, without a display: the exit texts
// and version lines of quit, the reading of UNITS and RADIX, the menubar
// and layer tables, and the argument refusals of the method windows.
#include "test_support.h"

#include <string>

#include "vog.h"

namespace {

using orven_test::StdoutCapture;

// The loop asks for each status in the table in turn. The numbers run from 1 to 13 with 8 left
// out, and that gap is checked with the other statuses that have no text.
TEST(VogQuit, ExitTextsAreTheUsersOwn) {
  struct {
    int status;
    const char *text;
  } cases[] = {
      {1, "Unable to start application\n"},     {2, "Unable to find config file\n"},
      {3, "Unable to read config file\n"},      {4, "Unable to read allocated color cells\n"},
      {5, "Unable to allocate color cells\n"},  {6, "Unable to intialize menu\n"},
      {7, "Unable to realize application\n"},   {9, "RFC not specified in configuration file\n"},
      {10, "Unable to allocate memory\n"},      {11, "Unable to set database\n"},
      {12, "Unable to set window dimension\n"}, {13, "Unable to set map universe\n"},
  };
  for (const auto &c : cases) {
    // A null here stops the whole test, so the first status without a text is the one reported and
    // later rows are not tried.
    ASSERT_NE(vog_exit_text(c.status), nullptr) << c.status;
    EXPECT_STREQ(vog_exit_text(c.status), c.text) << c.status;
  }
  // These are success, the gap at 8, the number just past the last text and a negative one. Each
  // must give a null pointer, not an empty string.
  for (int status : {0, 8, 14, -1}) EXPECT_EQ(vog_exit_text(status), nullptr) << status;
}

TEST(VogQuit, TerminalErrorLinesAndNothingForZero) {
  StdoutCapture capture;
  // Both calls write into one capture and the comparison is exact, so the version and compiled
  // lines may appear only once between them.
  vog_print_exit(6);
  vog_print_exit(0);
  std::string out = capture.stop();
  EXPECT_EQ(out, std::string("Terminal Error 6\nUnable to intialize menu\n\n") +
                     "Unit Hydrograph Version 1.28 - Jun 15, 2009\nCompiled: " + vog_build_date() +
                     " " + vog_build_time() + "\n");
}

// The first character decides, in either case: "english" and "E" both give 'E'. Other text, an
// empty string and a null pointer all fall back to 'M'.
TEST(VogSettings, UnitsAndRadixByTheirFirstCharacter) {
  struct {
    const char *text;
    int units;
  } units[] = {{"english", 'E'}, {"E", 'E'},     {"Metric", 'M'}, {"m", 'M'},
               {"", 'M'},        {nullptr, 'M'}, {"x", 'M'}};
  // A null text is shown as "-" because streaming a null character pointer is undefined.
  for (const auto &u : units) EXPECT_EQ(vog_units_of(u.text), u.units) << (u.text ? u.text : "-");
  struct {
    const char *text;
    int radix;
  } radixes[] = {{"10", 10}, {"1", 10}, {"60", 60}, {"6", 60}, {"", 60}, {nullptr, 60}};
  // "1" reads like "10" and "6" like "60", while empty and null give 60.
  for (const auto &r : radixes) EXPECT_EQ(vog_radix_of(r.text), r.radix) << (r.text ? r.text : "-");
}

TEST(VogMenu, TableRowsParentsAndFlags) {
  // The last row is left out because it is the end mark, whose label must be null. Each row before
  // it must carry its own position as its index.
  for (int row = 0; row < VOG_MENU_ROWS - 1; ++row) {
    EXPECT_EQ(menulist[row].index, row);
    ASSERT_NE(menulist[row].label, nullptr) << row;
  }
  EXPECT_EQ(menulist[VOG_MENU_ROWS - 1].label, nullptr);
  struct {
    int row;
    const char *label;
    // The low part holds the parent row and the high bits hold flags: 0x101e is 0x1000 plus 30,
    // and row 30 is "Zoom". A plain 30, as for "Zoom to Basin...", is the same parent without
    // flags.
    int state;
  } rows[] = {
      {2, "Open Basin Layer...", 1},
      {4, "View Hydrograph...", 0x1001},
      {7, "Exit", 0x1001},
      {10, "Select Basin From List...", 0x2008},
      {12, "SCS Method...", 11},
      {15, "Fully Distributed Method...", 11},
      {21, "Query Basins...", 20},
      {28, "Set Hydrograph Color...", 25},
      {30, "Zoom", 0x8017},
      {33, "Zoom to Basin...", 30},
      {34, "Zoom in at center", 0x101e},
      {38, "Pan to cursor", 0x201e},
      {39, "Set zoom factor", 30},
      {40, "Help", 0x4000},
      {42, "Help Espanol", 40},
      {43, "About...", 40},
  };
  for (const auto &r : rows) {
    EXPECT_STREQ(menulist[r.row].label, r.label) << r.row;
    EXPECT_EQ(menulist[r.row].state, r.state) << r.row;
  }
}

TEST(VogLayers, TableKeysKindsAndThemes) {
  EXPECT_EQ(glays[VOG_LAYER_ROWS - 1].label, nullptr);
  struct {
    int row;
    const char *label, *key, *kind;
    int theme;
  } rows[] = {
      {1, "Basins", nullptr, "B", 0},
      {2, "Obs. Stations", "STATIONS", "P", 0},
      {6, "Flow Directions", "FLOWDIRECTION", "R", 1},
      {7, "Land Usage", "LANDUSE", "R", 2},
      {8, "Slopes", "SLOPE", "R", 0},
      {12, "RFC Boundaries", "RFCS", "V", 0},
      {13, "Rivers", "RIVERS", "V", 0},
      {15, "State Boundaries", "STATES", "V", 0},
      {16, "For Export Only", nullptr, "B", 0},
      {18, "Reference Basins", "REFBASINS", "V", 0},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(glays[r.row].index, r.row);
    EXPECT_STREQ(glays[r.row].label, r.label);
    // Rows 1 and 16 have no key, which the table must hold as a null pointer, not as an empty
    // string.
    if (r.key == nullptr)
      EXPECT_EQ(glays[r.row].code, nullptr) << r.row;
    else
      EXPECT_STREQ(glays[r.row].code, r.key);
    EXPECT_STREQ(glays[r.row].type, r.kind);
    EXPECT_EQ(glays[r.row].theme, r.theme) << r.row;
  }
}

// Without a window the refusals are console lines.
TEST(VogMethods, RefusalsLeaveTheBookkeeping) {
  // The in-use flags are globals shared by the tests in this process, so they are cleared before
  // the test and again after it.
  vog_reset_state();
  StdoutCapture capture;
  EXPECT_EQ(vog_begin(nullptr, 0), -1);
  EXPECT_EQ(vog_begin(nullptr, 5), -1);
  // Ending returns 0 even when it complains. Number 2 is a method that is not open and gives "BAD
  // END", while 9 is out of range and gives "BAD".
  EXPECT_EQ(vog_end(nullptr, 2), 0);
  EXPECT_EQ(vog_end(nullptr, 9), 0);
  // Only this one flag is set by hand. The checks at the end then show that the refused begin
  // neither cleared it nor set any_method_in_use.
  method_in_use[3] = True;
  EXPECT_EQ(vog_begin(nullptr, 3), -1);
  std::string out = capture.stop();
  EXPECT_EQ(out,
            "Unrecoverable Error in vog_begin\nBAD\nUnrecoverable Error in vog_begin\nBAD\n"
            "Unrecoverable Error in vog_end\nBAD END\nUnrecoverable Error in vog_end\nBAD\n"
            "Unrecoverable Error in vog_begin\nMethod already in Use!\n");
  EXPECT_FALSE(any_method_in_use);
  EXPECT_TRUE(method_in_use[3]);
  vog_reset_state();
}

TEST(VogWindows, InitialisationRefusesWithoutTheApplication) {
  vog_reset_state();
  StdoutCapture capture;
  // No main window has been made here, so scs_init must report the null address and return with
  // record 1 still not initialised.
  scs_init(application, 1);
  EXPECT_EQ(capture.stop(), "Unrecoverable Error in scs_init\nNull address\n");
  EXPECT_FALSE(vog_data[1].bInitialized);
}

}  // namespace

namespace {

// A row outside the menu's actions (a cascade, the end row) ends the program.
TEST(VogMenuDeathTest, AnIndexOutsideTheActionsEndsWithStatus11) {
  // The callback receives its row number inside a pointer argument, hence the pointer-sized
  // integer. Each call runs in a child process, so its exit does not end the test run, and the
  // empty pattern accepts whatever it prints to stderr.
  for (intptr_t row : {0, 1, 8, 44, 99})
    EXPECT_EXIT(menu_cb(nullptr, reinterpret_cast<ADDR>(row), nullptr, nullptr),
                ::testing::ExitedWithCode(11), "")
        << row;
}

}  // namespace
