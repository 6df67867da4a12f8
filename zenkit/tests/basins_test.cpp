// The basin panels without a display: the query panel's units, number
// formats, coordinates in both radixes, point-type toggles and zone rows,
// and the checks of a listed basin's identifier.
#include "test_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "common_external.h"
#include "gbasin.h"
#include "griver.h"
#include "xinternal.h"
#include "zenkit.h"

namespace {

using orven_test::StdoutCapture;

// Starts the application on the first call and hands the same one to later callers, so a change a
// test makes to it reaches the tests that follow. The program name and argument list are static
// and outlive the call. The start's own output is captured and dropped; if the start returns null,
// the next call tries again.
ADDR application() {
  static ADDR app = nullptr;
  static char name[] = "/opt/orven/bin/basins_prog";
  static char *argv[] = {name, nullptr};
  if (app == nullptr) {
    StdoutCapture quiet;
    app = init_application(nullptr, "Basins Test", 1, argv);
    quiet.stop();
  }
  return app;
}

// Each row's area flag picks which of the two factors and labels is checked. In feet, 12 m gives
// 12 * 3.2808 = 39.37, which "%4.0f" rounds and pads to "  39"; 100 sq km gives 38.61 sq mi.
TEST(QueryUnits, FactorsLabelsAndFormats) {
  struct {
    int32_t units;
    double value;
    const char *format;
    bool area;
    const char *text;
    const char *label;
  } rows[] = {
      {'M', 1234.4, "%4.0f", false, "1234", "m"},
      {'E', 1000, "%4.0f", false, "3281", "ft"},
      {'E', 12, "%4.0f", false, "  39", "ft"},
      {'M', 12.345, "%8.2f", true, "   12.35", "sq km"},
      {'E', 100, "%8.2f", true, "   38.61", "sq mi"},
      {'e', 100, "%8.2f", true, "  100.00", "sq km"},  // only 'E' is English
  };
  for (const auto &row : rows) {
    xbasin_units u = xbasin_query_units(row.units);
    double factor = row.area ? u.area : u.length;
    EXPECT_EQ(xbasin_number(row.format, row.value, factor), row.text) << row.value;
    EXPECT_STREQ(row.area ? u.area_label : u.length_label, row.label);
  }
  // The rows above see the factors only through rounded text, so a small drift would pass there.
  // These two checks pin the factors themselves to double precision.
  xbasin_units english = xbasin_query_units('E');
  EXPECT_DOUBLE_EQ(english.length, 3.280839895013123);
  EXPECT_DOUBLE_EQ(english.area, 0.3861021585424458);
}

// The sign turns into the hemisphere letter, and a value past 90 degrees of latitude or 180 of
// longitude gives an empty text. For -33.8765 in radix 60: 0.8765 * 60 = 52.59 gives 52 minutes,
// and 0.59 * 60 = 35.4 gives 35 seconds.
TEST(QueryCoordinates, BothRadixes) {
  struct {
    int32_t radix;
    bool latitude;
    double value;
    const char *text;
  } rows[] = {
      {10, true, 40.5, "40.5000000 N"},
      {10, false, -101.25, "101.2500000 W"},
      {60, true, 40.5, "40 30 00 N"},
      {60, false, -101.25, "101 15 00 W"},
      {60, true, -33.8765, "33 52 35 S"},
      {10, true, 91, ""},
      {60, false, 181, ""},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(xbasin_coordinate(row.radix, row.latitude, row.value), row.text)
        << row.radix << " " << row.value;
    // The call also leaves the radix in the shared coord_format, even when it refuses the value:
    // the last two rows switch it to 0 and then to 1 while returning an empty text.
    EXPECT_EQ(coord_format.dms, row.radix == 60 ? 1 : 0);
  }
}

// F and D, in either case, select one flag and clear the other, whatever was set before. R clears
// both, and an unknown letter or a zero character leaves both as they were.
TEST(QueryToggles, PointTypes) {
  struct {
    char type;
    int forecast_before, data_before;
    int forecast, data;
  } rows[] = {
      {'F', 0, 1, 1, 0}, {'f', 0, 0, 1, 0}, {'D', 1, 0, 0, 1}, {'d', 1, 1, 0, 1},
      {'R', 1, 0, 0, 0}, {'r', 0, 1, 0, 0}, {'X', 1, 0, 1, 0}, {'\0', 0, 1, 0, 1},
  };
  for (const auto &row : rows) {
    int forecast = row.forecast_before, data = row.data_before;
    xbasin_point_type(row.type, &forecast, &data);
    EXPECT_EQ(forecast, row.forecast) << row.type;
    EXPECT_EQ(data, row.data) << row.type;
  }
}

TEST(QueryZones, RowsShownForZeroThreeAndSixZones) {
  struct {
    int zones;
    std::vector<bool> shown;  // zones 1 to 6
  } rows[] = {
      {0, {false, false, false, false, false, false}},
      {3, {true, true, true, false, false, false}},
      {6, {true, true, true, true, true, true}},
      {7, {false, false, false, false, false, false}},  // not a count of zones
  };
  for (const auto &row : rows)
    for (int k = 1; k <= 6; ++k)
      EXPECT_EQ(xbasin_zone_shown(k, row.zones), row.shown[k - 1]) << row.zones << " " << k;
}

// A layer table of one basin layer with a sorted selection list.
class ListedBasin : public ::testing::Test {
 protected:
  // Puts the fixture's own table in place of the shared application's layers. Layers count from 1,
  // so entry 0 stays zeroed and the table needs two entries for one layer.
  void SetUp() override {
    app_ = static_cast<tXWINDOW *>(application())->papp;
    saved_layers_ = app_->layers;
    saved_count_ = app_->nLayers;
    memset(table_, 0, sizeof table_);
    table_[1].type = 'B';
    table_[1].select_list = pairs_;
    // Three pairs are filled but only two are counted, so position 3 must be refused by the count
    // although an identifier, 2, lies there.
    table_[1].select_items = 2;
    pairs_[0].index.l = 31;
    pairs_[0].value.t = const_cast<char *>("Alder Creek");
    pairs_[1].index.l = 7;
    pairs_[1].value.t = const_cast<char *>("Bear River");
    pairs_[2].index.l = 2;
    app_->layers = table_;
    app_->nLayers = 1;
  }
  // The table dies with the fixture while the application lives on, so the old pointer and count
  // must go back or later tests would read freed memory.
  void TearDown() override {
    app_->layers = saved_layers_;
    app_->nLayers = saved_count_;
  }
  tAPPLICA *app_ = nullptr;
  void *saved_layers_ = nullptr;
  int32_t saved_count_ = 0;
  tGISLAYER table_[2];
  tSORTPAIR pairs_[3] = {};
};

// A refusal returns 0 and prints a mark: the digit tells which argument failed, 2 for the layer
// and 3 for the position, and the sign whether it was below or above its range. A null application
// is reported as plain 1.
TEST_F(ListedBasin, PositionsAndRefusals) {
  struct {
    int32_t layer, position, id;
    const char *report;  // the mark of the refusal, "" for none
  } rows[] = {
      {1, 1, 31, ""},  {1, 2, 7, ""},   {0, 1, 0, "2<"}, {-1, 1, 0, "2<"},
      {2, 1, 0, "2>"}, {1, 0, 0, "3<"}, {1, 3, 0, "3>"},
  };
  for (const auto &row : rows) {
    StdoutCapture capture;
    EXPECT_EQ(get_listed_basin_id(application(), row.layer, row.position), row.id);
    std::string out = capture.stop();
    if (row.report[0] == '\0') {
      EXPECT_EQ(out, "") << row.layer << " " << row.position;
    } else {
      EXPECT_EQ(out,
                std::string("Unrecoverable Error in get_listed_basin_id\n") + row.report + "\n")
          << row.layer << " " << row.position;
    }
  }
  StdoutCapture capture;
  EXPECT_EQ(get_listed_basin_id(nullptr, 1, 1), 0);
  EXPECT_EQ(capture.stop(), "Unrecoverable Error in get_listed_basin_id\n1\n");
}

// Unlike the identifier lookup, this call reports a bad layer only through its -1, so the captured
// output has to stay empty.
TEST_F(ListedBasin, ZoomPanelOfAWrongLayerIsRefusedQuietly) {
  for (int32_t layer : {0, 2, -5}) {
    StdoutCapture capture;
    EXPECT_EQ(set_zoom_to_layer(application(), "H", layer), -1) << layer;
    EXPECT_EQ(set_zoom_to_layer(application(), "K", layer), -1) << layer;
    EXPECT_EQ(capture.stop(), "") << layer;
  }
  // A layer without a panel, a NULL key, another letter.
  StdoutCapture capture;
  EXPECT_EQ(set_zoom_to_layer(application(), "H", 1), -1);
  EXPECT_EQ(set_zoom_to_layer(application(), nullptr, 1), -1);
  EXPECT_EQ(set_zoom_to_layer(nullptr, "H", 1), -1);
  EXPECT_EQ(capture.stop(), "");
}

TEST(BasinRecord, RefusalsWithoutADatabase) {
  StdoutCapture capture;
  EXPECT_EQ(free_basin_record(nullptr), 0);
  EXPECT_EQ(free_river_record(nullptr), 0);
  EXPECT_EQ(init_basin_record(nullptr, 1, 1), nullptr);
  EXPECT_EQ(load_basin_record(nullptr, 1, 1, nullptr), -1);
  EXPECT_EQ(load_basin_record(application(), 1, 1, nullptr), -1);
  // The output is searched for two messages instead of being compared whole, so other lines around
  // them do not fail the test.
  std::string out = capture.stop();
  EXPECT_NE(out.find("Unrecoverable Error in init_basin_record\n1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Unrecoverable Error in load_basin_record\n1\n"), std::string::npos) << out;
}

}  // namespace
