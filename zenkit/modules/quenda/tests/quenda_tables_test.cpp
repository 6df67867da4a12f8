// quenda's tables without a display: configuration keys to settings, menu
// events to item states, window titles, the major-river filter, the option
// conversions and the temporary-file scan.
#include "test_support.h"

#include <map>
#include <string>
#include <vector>

#include "quenda.h"

namespace {

using config_map = std::map<std::string, std::string>;

// The map travels through the untyped context pointer. A found value is returned as a pointer into
// the map's own string, so it holds only while the map lives and that entry is unchanged. A
// missing key gives back the caller's default, which leaves the defaults to read_quenda_settings.
const char *lookup(void *context, const char *key, const char *default_value) {
  auto *values = static_cast<config_map *>(context);
  auto found = values->find(key);
  return found != values->end() ? found->second.c_str() : default_value;
}

// One configuration and the settings it must give. A key left out of config tests its default, so
// each row names only the keys it is about.
struct settings_case {
  config_map config;
  char units;
  const char *radix;
  bool legend, rescale, snap, move;
  int32_t major;
};

TEST(QuendaSettings, KeysGiveTheirSettings) {
  // Words are matched without regard to case, and one letter can be enough: "e" gives 'E' and "n"
  // turns MOVE off. RADIX "1" gives "10", while the unknown word "decimal" falls back to "60".
  const settings_case cases[] = {
      // No keys: the defaults
      {{}, 'M', "60", false, true, true, true, 150},
      {{{"UNITS", "english"}}, 'E', "60", false, true, true, true, 150},
      {{{"UNITS", "e"}, {"RADIX", "10"}}, 'E', "10", false, true, true, true, 150},
      {{{"UNITS", "Metric"}, {"RADIX", "1"}}, 'M', "10", false, true, true, true, 150},
      {{{"RADIX", "60"}, {"LEGEND", "SHOW"}}, 'M', "60", true, true, true, true, 150},
      {{{"RADIX", "decimal"}, {"LEGEND", "hide"}}, 'M', "60", false, true, true, true, 150},
      {{{"LEGEND", "RIGHT"}, {"RESCALE", "no"}}, 'M', "60", true, false, true, true, 150},
      {{{"RESCALE", "yes"}, {"SNAP", "No"}, {"MOVE", "n"}},
       'M',
       "60",
       false,
       true,
       false,
       false,
       150},
      {{{"SNAP", "YES"}, {"MOVE", "y"}, {"MAJORLENGTH", "0"}},
       'M',
       "60",
       false,
       true,
       true,
       true,
       0},
      // The number at the start of the text stands
      {{{"MAJORLENGTH", "75km"}}, 'M', "60", false, true, true, true, 75},
  };
  for (const settings_case &c : cases) {
    // A copy, because the cases are const and lookup takes a plain void pointer.
    config_map values = c.config;
    // Left unset on purpose of the check: every field compared below has to be filled by the call,
    // even when the configuration is empty.
    quenda_settings s;
    read_quenda_settings(lookup, &values, &s);
    std::string label = testing::PrintToString(c.config);
    EXPECT_EQ(s.units, c.units) << label;
    EXPECT_STREQ(s.radix, c.radix) << label;
    // dms has no column of its own, since it follows from radix: nonzero for "60", zero for "10".
    EXPECT_EQ(s.dms != 0, std::string(c.radix) == "60") << label;
    EXPECT_EQ(s.legend_shown != 0, c.legend) << label;
    EXPECT_EQ(s.rescale != 0, c.rescale) << label;
    EXPECT_EQ(s.snap != 0, c.snap) << label;
    EXPECT_EQ(s.move != 0, c.move) << label;
    EXPECT_EQ(s.major_length, c.major) << label;
  }
}

// Collects a list up to its ending 0. The 0 is the end mark, so menu row 0 can never be an entry.
std::vector<int> items(const int *list) {
  std::vector<int> out;
  for (int n = 0; list[n] != 0; ++n) out.push_back(list[n]);
  return out;
}

// The items an event must switch on and off. The detail narrows the event: for MENU_HELP_MISSING
// it is the help item, for MENU_FLOW_OPENED a 0 or 1.
struct event_case {
  quenda_menu_event event;
  int detail;
  std::vector<int> on, off;
};

TEST(QuendaMenu, EventsChangeTheirItems) {
  // Rows of menulist that change together when a basin layer opens or the layers close. The
  // vectors are compared element by element, so the order here must be the order menu_event_items
  // writes.
  const std::vector<int> work = {16, 17, 18, 19, 20, 22, 23, 24, 25, 26};
  std::vector<int> start_off = {9, 10, 12, 13};
  start_off.insert(start_off.end(), work.begin(), work.end());
  start_off.insert(start_off.end(), {27, 28, 34, 45});
  // These are the start_off items less 9, 10, 13, 27 and 28. Opening a flow layer with detail 1
  // switches on 9, 13, 27 and 28, and MENU_CHANGED switches on 10, so together the events restore
  // what MENU_START took away.
  std::vector<int> basin_on = {12};
  basin_on.insert(basin_on.end(), work.begin(), work.end());
  basin_on.insert(basin_on.end(), {34, 45});
  const event_case cases[] = {
      {MENU_HELP_MISSING, eH_HELP, {}, {53}},
      {MENU_HELP_MISSING, eH_HELPE, {}, {54}},
      {MENU_REQUIRED_FAILED, 0, {}, {2, 5, 11}},
      {MENU_START, 0, {}, start_off},
      {MENU_FLOW_DIALOG_SHOWN, 0, {9}, {8}},
      {MENU_FLOW_DIALOG_CANCELLED, 0, {8}, {9}},
      {MENU_BASIN_DIALOG_CANCELLED, 0, {5}, {}},
      {MENU_FLOW_OPENED, 0, {9}, {8}},
      {MENU_FLOW_OPENED, 1, {9, 13, 27, 28}, {8}},
      {MENU_FLOW_NOT_OPENED, 0, {8}, {}},
      {MENU_BASIN_OPENED, 0, basin_on, {2, 5}},
      {MENU_BASIN_NEW, 0, basin_on, {2, 5, 8}},
      {MENU_BASIN_NOT_OPENED, 0, {5}, {}},
      {MENU_LAYERS_CLOSED, 0, {2, 5, 8}, start_off},
      {MENU_CHANGED, 0, {10}, {}},
  };
  for (const event_case &c : cases) {
    // The longest list expected here is start_off with 18 items, 19 with its ending 0.
    int on[32], off[32];
    menu_event_items(c.event, c.detail, on, off);
    EXPECT_EQ(items(on), c.on) << "event " << c.event << " detail " << c.detail;
    EXPECT_EQ(items(off), c.off) << "event " << c.event << " detail " << c.detail;
  }
}

TEST(QuendaMenu, TableHoldsFiftySevenRowsInOrder) {
  int rows = 0;
  while (menulist[rows].label != nullptr) {
    // The e... constants index the table directly, so a row inserted or moved without renumbering
    // would make them reach the wrong item.
    EXPECT_EQ(menulist[rows].index, rows);
    ++rows;
  }
  // The loop stops at the null label, so the end row is not counted.
  EXPECT_EQ(rows, 56);  // and the end row: 57
  struct row {
    int index, state;
    const char *label;
  } checks[] = {{eFILE, 0, "File"},
                {eF_NEWBFD, 0x0002, "New Basin GIS Layer with Flow Directions"},
                {eF_CLOSE, 0x2001, "Close"},
                {eF_SFLOW, 0x000b, "SaveAs Flow Direction GIS Layer..."},
                {eF_EXIT, 0x1001, "Exit"},
                {eDELIN, 0x8000, "Delineate"},
                {eD_REMBASINL, 0x200f, "Remove Basin - Select From List..."},
                {eE_UNDEFINE, 0x0015, "Undefine Non-Contributing Areas..."},
                {eV_BGCOLOR, 0x0026, "Set Background Color..."},
                {eZOOM, 0x8024, "Zoom"},
                {eZ_PAN, 0x202a, "Pan to cursor"},
                {eHELP, 0x4000, "Help"},
                {eH_ABOUT, 0x0034, "About QUENDA..."}};
  for (const row &r : checks) {
    EXPECT_EQ(menulist[r.index].state, r.state) << r.label;
    EXPECT_STREQ(menulist[r.index].label, r.label);
  }
  int about = 0;
  while (about_msg[about] != nullptr) ++about;
  EXPECT_EQ(about, 13);
}

TEST(QuendaTitles, FollowTheOpenLayers) {
  // An untitled basin layer shows as "Untitled" whether its name is empty or null. "(read only)"
  // stands with the flow layer's name, and the spaces differ with and without a basin layer; the
  // comparison is exact, trailing spaces included.
  struct title_case {
    const char *flow, *basin;
    bool untitled, read_only;
    const char *title;
  } cases[] = {
      {"", "", false, false, "QUENDA"},
      {"fdir", "", false, false, "QUENDA:  fdir  "},
      {"fdir", "", false, true, "QUENDA:  fdir (read only) "},
      {"fdir", "basins", false, false, "QUENDA:   fdir,  basins"},
      {"fdir", "basins", false, true, "QUENDA:   fdir (read only),  basins"},
      {"fdir", "", true, false, "QUENDA:   fdir,  Untitled "},
      {"fdir", nullptr, true, true, "QUENDA:   fdir (read only),  Untitled "},
  };
  for (const title_case &c : cases) {
    char title[256];
    quenda_title(title, c.flow, c.basin, c.untitled, c.read_only);
    EXPECT_STREQ(title, c.title);
  }
}

TEST(QuendaMajorRivers, ListedByBinarySearch) {
  // Ascending, as a binary search needs. The count limits the search to the front of the list:
  // with 4 only 3, 8, 15 and 16 are seen, so 42 is not listed, while with 6 the last one seen is
  // 99.
  const int32_t list[] = {3, 8, 15, 16, 42, 99, 1000};
  struct {
    int32_t id;
    int32_t count;
    bool listed;
  } cases[] = {{3, 7, true},   {1000, 7, true},  {16, 7, true},  {15, 7, true}, {2, 7, false},
               {17, 7, false}, {1001, 7, false}, {42, 4, false}, {3, 0, false}, {99, 6, true}};
  for (const auto &c : cases)
    EXPECT_EQ(major_river_listed(c.id, list, c.count) != 0, c.listed)
        << c.id << " among " << c.count;
  // Without a threshold, or outside an item, the filter does nothing.
  major_length = 0;
  // The arguments are null or small integers cast to ADDR, so the call must return before it
  // follows any of them as a pointer.
  EXPECT_EQ(check_major(nullptr, reinterpret_cast<ADDR>(5), reinterpret_cast<ADDR>(64), nullptr),
            0);
}

TEST(QuendaOptions, LengthsInEnglishAndMetricUnits) {
  // Lengths are stored in kilometres and shown in miles for English units: 150 / 1.609 is about
  // 93.2, shown as 93.
  EXPECT_EQ(major_length_shown(150, True), 93);
  EXPECT_EQ(major_length_shown(150, False), 150);
  EXPECT_EQ(major_length_shown(0, True), 0);
  EXPECT_EQ(major_length_shown(161, True), 100);
  // Rounded, not cut off: 100 miles is about 160.9 km and becomes 161, which is shown as 100
  // again. Likewise 1 mile, about 1.6 km, is stored as 2.
  EXPECT_EQ(major_length_stored(100, True), 161);
  EXPECT_EQ(major_length_stored(100, False), 100);
  // A negative length becomes 0 here, in either unit; parameter_value below lets -5 through.
  EXPECT_EQ(major_length_stored(-5, False), 0);
  EXPECT_EQ(major_length_stored(-5, True), 0);
  EXPECT_EQ(major_length_stored(1, True), 2);
  struct {
    const char *text;
    int32_t value;
  } parsed[] = {{"4", 4}, {"  12 ", 12}, {"-5", -5}, {"", 0}, {"abc", 0}, {"7x", 7}};
  for (const auto &p : parsed) EXPECT_EQ(parameter_value(p.text), p.value) << p.text;
  EXPECT_EQ(parameter_value(nullptr), 0);
}

TEST(QuendaTemporaryFiles, NamesAndDirectories) {
  // A match is "Tmp", exactly five characters, then ".tmp", with case significant and nothing
  // before or after.
  struct {
    const char *name;
    bool temporary;
  } names[] = {{"Tmp12345.tmp", true},   {"Tmpabcde.tmp", true},  {"Tmp1234.tmp", false},
               {"Tmp123456.tmp", false}, {"tmp12345.tmp", false}, {"Tmp12345.tmpx", false},
               {"xTmp12345.tmp", false}, {"Tmp12345.TMP", false}, {"", false}};
  for (const auto &n : names) EXPECT_EQ(is_temporary_name(n.name) != 0, n.temporary) << n.name;
  EXPECT_FALSE(is_temporary_name(nullptr));

  // The steps build on one directory: empty, then holding only near misses, then one true match
  // among them. The match must come last, or the earlier checks would find it.
  orven_test::ScratchDir dir;
  EXPECT_FALSE(directory_has_temporary_files(dir.path().c_str()));
  orven_test::write_file(dir.file("Tmp1234.tmp"), "x");
  orven_test::write_file(dir.file("basins.hdr"), "x");
  EXPECT_FALSE(directory_has_temporary_files(dir.path().c_str()));
  orven_test::write_file(dir.file("Tmp12345.tmp"), "x");
  EXPECT_TRUE(directory_has_temporary_files(dir.path().c_str()));
  // A directory that does not exist counts as having no temporary files.
  EXPECT_FALSE(directory_has_temporary_files(dir.file("missing").c_str()));
}

}  // namespace
