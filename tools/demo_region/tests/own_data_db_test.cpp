// The README's own-data example end to end: grids of a terrain of one's own
// (here the demonstration terrain's cells in the test, where the README
// makes them with GRASS GIS), the README's own block of commands run by the
// shell to make the archive directories from shared demonstration layers
// and restore them with KARVEL_systems -restore into a fresh installation
// (the test's own schema, its catalogue installed by KARVEL_systems
// -install from install/), then the region's flow layer opened by the basin
// engine.
#include "database_fixture.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "basin_include.h"
#include "demo_region.h"
#include "pg_access.h"
#include "program_run.h"

namespace {

using orven_test::StdoutCapture;

const std::string INSTALLED_CONFIGURATION = std::string(ORVEN_SOURCE_DIR) + "/install/karvel.cfg";
const std::string README = std::string(ORVEN_SOURCE_DIR) + "/README.md";
const std::string INSTALL = std::string(ORVEN_SOURCE_DIR) + "/install";
const char *const DATA_ROOTS[] = {"ORVEN_COMMON_DATA", "ORVEN_BASIN_DATA", "ORVEN_FLOOD_DATA",
                                  "ORVEN_RUSK_DATA",   "ORVEN_MIRA_DATA",  "ORVEN_SNOW_MODEL_DATA"};

// The example's grid as the README's block sets it: 400 x 300 cells of
// 0.005 degrees from 97.5 W, 36 N, the demonstration box, which the forecast
// centre's polygon needs the flow layer to cover.
const int32_t ROWS = 300, COLUMNS = 400, FIRST_ROW = 0, FIRST_COLUMN = 0;

template <typename Call>
bool quiet(Call call, std::string *out = nullptr) {
  StdoutCapture capture;
  const bool result = call();
  const std::string text = capture.stop();
  if (out != nullptr) *out = text;
  return result;
}

// The shell block between the README's own-data markers.
std::string readme_block() {
  const std::string text = orven_test::read_file(README);
  const size_t marker = text.find("<!-- own-data example: the test");
  if (marker == std::string::npos) return "";
  const size_t start = text.find("```sh\n", marker);
  const size_t end = text.find("```\n<!-- own-data example: end -->", start);
  if (start == std::string::npos || end == std::string::npos) return "";
  return text.substr(start + 6, end - start - 6);
}

void replace_all(std::string *text, const std::string &from, const std::string &to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

class OwnData : public orven_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char *root : DATA_ROOTS) setenv(root, data_.path().c_str(), 1);
    setenv("ORVEN_SCRATCH_PATH", work_.path().c_str(), 1);
    setenv("ORVEN_ARCHIVE", archive_.path().c_str(), 1);
    setenv("ORVEN_HOME", home_.path().c_str(), 1);
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "80", 1);
    // As scripts/run sets it: files are read at once, not watched for growth.
    setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "0", 1);
    mkdir(home_.file("color_tables").c_str(), 0755);
    std::string out;
    ASSERT_TRUE(quiet(
        [&] { return demo_region_read_settings(INSTALLED_CONFIGURATION.c_str(), &settings_); },
        &out))
        << out;
    settings_.database = database_name();
    settings_.schema = schema();
    // The installation: the catalogue as scripts/run installs it.
    orven_test::program_outcome installed =
        orven_test::run_program(KARVEL_SYSTEMS_PROGRAM, {"-install", INSTALL});
    ASSERT_EQ(installed.status, 0) << installed.out;
  }
  void TearDown() override {
    for (const char *name :
         {"ORVEN_SCRATCH_PATH", "ORVEN_ARCHIVE", "ORVEN_HOME",
          "ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "ORVEN_FILE_SIZE_PAUSE_SECONDS"})
      unsetenv(name);
    for (const char *root : DATA_ROOTS) unsetenv(root);
    SessionTest::TearDown();
  }

  // The example's window of a demonstration raster as a big-endian data
  // file of `bytes`-byte cells (real when `real`), as r.out.bin writes it.
  void cut(const std::string &layer, const std::string &file, int bytes, bool real) {
    std::string name = layer;
    char path[ORVEN_PATH_SIZE] = "";
    ASSERT_TRUE(get_GIS_file(&name[0], path)) << layer;
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    ASSERT_TRUE(quiet([&] { return test_raster_file(RASTER_FILES_CHECK, path, &h); })) << layer;
    ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &h)) << layer;
    std::string data;
    for (int32_t r = FIRST_ROW; r < FIRST_ROW + ROWS; ++r) {
      ASSERT_TRUE(read_raster_file(r, &h));
      for (int32_t c = FIRST_COLUMN; c < FIRST_COLUMN + COLUMNS; ++c) {
        uint64_t bits = 0;
        if (real) {
          double value = h.data[c];
          memcpy(&bits, &value, 8);
        } else {
          bits = static_cast<uint64_t>(static_cast<int64_t>(h.data[c]));
        }
        for (int k = bytes - 1; k >= 0; --k) data += static_cast<char>((bits >> (8 * k)) & 0xff);
      }
    }
    close_raster_file(&h);
    free_raster_header(&h);
    orven_test::write_file(own_.file(file), data);
  }

  demo_region_settings settings_;
  orven_test::ScratchDir data_, work_, archive_, home_, own_, checkout_;
};

TEST_F(OwnData, ReadmeExampleRestoresALayerSetTheBasinEngineOpens) {
  // The demonstration region supplies the templates (and the forecast
  // centre's polygon); the terrain's grids are cut from it.
  std::string out;
  ASSERT_TRUE(quiet([&] { return demo_region_write(settings_); }, &out)) << out;
  cut(settings_.flow, "flow.dat", 1, false);
  cut(settings_.elevation, "elevation.dat", 2, false);
  cut(settings_.accumulation, "accumulation.dat", 8, true);
  cut(settings_.slope, "slope.dat", 2, false);
  cut(settings_.aspect, "aspect.dat", 2, false);
  if (HasFatalFailure()) return;

  // The README's block, in a directory standing for the checkout whose
  // scripts/run starts the KARVEL_systems under test in the test's schema.
  std::string block = readme_block();
  ASSERT_NE(block, "") << "no own-data block in " << README;
  const std::string own_line = "own=$HOME/own ";
  ASSERT_NE(block.find(own_line), std::string::npos) << block;
  replace_all(&block, own_line, "own=" + own_.path() + " ");
  ASSERT_EQ(mkdir(checkout_.file("scripts").c_str(), 0755), 0);
  const std::string run = checkout_.file("scripts/run");
  orven_test::write_file(run, "#!/bin/sh\nshift\nexec '" + std::string(KARVEL_SYSTEMS_PROGRAM) +
                                  "' \"$@\" </dev/null\n");
  ASSERT_EQ(chmod(run.c_str(), 0755), 0);
  orven_test::write_file(checkout_.file("example.sh"),
                         "set -e\ncd '" + checkout_.path() + "'\n" + block);

  orven_test::program_outcome outcome =
      orven_test::run_program("/bin/bash", {checkout_.file("example.sh")});
  ASSERT_EQ(outcome.status, 0) << outcome.out;
  for (const char *layer :
       {"my_flow_directions", "my_elevation", "my_accumulation", "my_slope", "my_aspect"}) {
    EXPECT_NE(outcome.out.find("Archived GIS layer in \"" + own_.path() + "/archive/" + layer +
                               "/product\" restored"),
              std::string::npos)
        << outcome.out;
    int32_t group = -1;
    EXPECT_TRUE(get_layer_group_code(layer, &group)) << layer;
  }

  // The basin engine on the restored layers: the required rasters and the
  // forecast centre's polygon, then the flow layer, on the example's grid
  // with the demonstration cells.
  std::string rfc = settings_.rfc, rfcs = settings_.rfcs, dem = "my_elevation",
              flow = "my_flow_directions", accumulation = "my_accumulation", slope = "my_slope",
              aspect = "my_aspect", db = database_name(), schema_name = schema();
  manage_cursors(0, nullptr);
  ASSERT_TRUE(quiet(
      [&] {
        return open_required_layers(&rfc[0], &rfcs[0], &dem[0], &flow[0], &accumulation[0],
                                    &slope[0], &aspect[0], &db[0], &schema_name[0], nullptr,
                                    nullptr, nullptr);
      },
      &out))
      << out;
  user_msg.destination = UM_STDOUT;
  EXPECT_TRUE(quiet([&] { return open_flow_layer(1, flow.c_str(), nullptr); }, &out)) << out;
  EXPECT_EQ(flow_header.number_of_rows, ROWS);
  EXPECT_EQ(flow_header.number_of_columns, COLUMNS);
  EXPECT_DOUBLE_EQ(flow_header.minimum_x_axis_coordinate, -97.5);
  EXPECT_NEAR(flow_header.maximum_y_axis_coordinate, 36.0, 1e-9);
  const std::string cells = orven_test::read_file(own_.file("flow.dat"));
  ASSERT_EQ(cells.size(), static_cast<size_t>(ROWS * COLUMNS));
  ASSERT_TRUE(read_raster_file(ROWS / 2, &flow_header));
  for (int32_t c = 0; c < COLUMNS; ++c)
    EXPECT_EQ(flow_header.data[c], static_cast<unsigned char>(cells[(ROWS / 2) * COLUMNS + c]))
        << "column " << c;
  quiet([&] {
    close_flow_layer(ok_to_close_flow ? 2 : 0);
    close_required_layers();
    pg_exec("drop table if exists pg_temp.quenda", nullptr, nullptr);
    return true;
  });
  manage_cursors(0, nullptr);
}

}  // namespace
