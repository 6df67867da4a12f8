// The README's own-data recipe end to end, as a user follows it: a small DEM
// of the test's own as a GeoTIFF (an ASCII grid through gdal_translate), the
// README's GRASS block making the five grids from it, the README's second
// block making the archive directories from shared demonstration layers and
// restoring them with KARVEL_systems -restore into a fresh installation (the
// test's own schema, its catalogue installed by KARVEL_systems -install from
// install/), and once more after the README's removal of the five layers,
// then the README's configuration lines and basins delineated by the basin
// engine, as quenda delineates them with those settings: one at a point on
// the terrain's main stream, one below a lake, both saved and prepared as
// vog prepares a basin it selects.  The GRASS block also runs on a coast
// with islands, and on a DEM higher than its cells hold, which it refuses.
#include "database_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <map>
#include <sstream>
#include <vector>

#include "basin_include.h"
#include "configuration_lines.h"
#include "demo_region.h"
#include "hydrograph_include.h"
#include "pg_access.h"
#include "program_run.h"
#include "quenda.h"

namespace {

using orven_test::StdoutCapture;

const std::string INSTALLED_CONFIGURATION = std::string(ORVEN_SOURCE_DIR) + "/install/karvel.cfg";
const std::string README = std::string(ORVEN_SOURCE_DIR) + "/README.md";
const std::string INSTALL = std::string(ORVEN_SOURCE_DIR) + "/install";
const char *const DATA_ROOTS[] = {"ORVEN_COMMON_DATA", "ORVEN_BASIN_DATA", "ORVEN_FLOOD_DATA",
                                  "ORVEN_RUSK_DATA",   "ORVEN_MIRA_DATA",  "ORVEN_SNOW_MODEL_DATA"};

// The test's terrain: the demonstration box (which the forecast centre's
// polygon needs the flow layer to cover) in 80 x 60 cells of 0.025 degrees.
// A ridge along row 12 sends the north to the north edge; south of it,
// valleys every 20 columns (columns 10, 30, 50, 70) between ridges run south
// into the sea: the DEM has no data south of row 49 and in the two columns
// of the west edge, and none in a lake of rows 30 and 31 in the valley of
// column 70.  The largest accumulations lie on the coast, where the valleys
// of columns 30 and 50 reach the sea, and their basins keep off the grid's
// edges.  The basin of a point on the valley of column 30 lies well
// inside the polygon; that of a point of column 70's valley below the lake
// holds cells beside the lake (GRASS drains the cells north of the lake
// into it, and those along the sea into the sea, but those west, east and
// south of the lake on down the valley).
const demo_grid GRID = {60, 80, -97.5, 36.0, 0.025};
const int32_t OUTLET_ROW = 45, OUTLET_COLUMN = 30;
const int32_t LAKE_BASIN_ROW = 45, LAKE_BASIN_COLUMN = 70;

bool no_ground(int32_t row, int32_t column) {
  return row >= 50 || column < 2 || ((row == 30 || row == 31) && column >= 68 && column <= 70);
}

double ground(int32_t row, int32_t column) {
  return 1000 - 10 * std::abs(row - 12) + 6 * std::abs(column % 20 - 10);
}

// A grid file of the README's GRASS block: its cells, each `bytes` wide
// and big-endian, and the value standing for no data.
struct grid_file {
  const char *name;
  size_t bytes;
  bool real;
  double no_data;
};
const grid_file GRID_FILES[] = {{"elevation.dat", 2, false, -32768},
                                {"flow.dat", 1, false, 255},
                                {"accumulation.dat", 8, true, -999999999999999},
                                {"slope.dat", 2, false, -32768},
                                {"aspect.dat", 2, false, -32768}};

// The cells of the file, row by row; empty for a file of the wrong size.
std::vector<double> cell_values(const std::string &cells, const grid_file &file) {
  const size_t count = static_cast<size_t>(GRID.cells());
  if (cells.size() != count * file.bytes) return {};
  std::vector<double> values(count);
  for (size_t i = 0; i < count; ++i) {
    uint64_t bits = 0;
    for (size_t k = 0; k < file.bytes; ++k)
      bits = bits << 8 | static_cast<unsigned char>(cells[i * file.bytes + k]);
    double value = 0;
    if (file.real) {
      memcpy(&value, &bits, sizeof value);
    } else if (file.bytes == 2) {
      value = static_cast<int16_t>(bits);
    } else {
      value = static_cast<double>(bits);
    }
    values[i] = value;
  }
  return values;
}

// Whether each cell of the file holds data; empty for a file of the wrong
// size.
std::vector<bool> cells_with_data(const std::string &cells, const grid_file &file) {
  const std::vector<double> values = cell_values(cells, file);
  std::vector<bool> data(values.size());
  for (size_t i = 0; i < values.size(); ++i) data[i] = values[i] != file.no_data;
  return data;
}

// A coast: the sea (no data) east of a ragged shore, reaching the grid's
// north, east and south edges, with islands in it (a hill, a flat block, a
// single cell, one on the grid's east edge), a lagoon behind the shore, and
// a coastal plain at 0 and 1 m with pits beside the sea below valleys
// that rise inland.  NAN where the DEM has no data; `summit` is the height
// of one inland cell.
int32_t shore_column(int32_t row) {
  const int32_t m = row % 12;
  return 48 + (m < 6 ? m : 12 - m);
}
double coast(int32_t row, int32_t column, double summit) {
  const int32_t hill = std::max(std::abs(row - 15), std::abs(column - 66));
  if ((row - 15) * (row - 15) + (column - 66) * (column - 66) <= 16) return 100.0 * (5 - hill);
  if (row >= 30 && row <= 32 && column >= 60 && column <= 62) return 5;
  if (row == 45 && column == 70) return 3;
  if (row >= 20 && row <= 23 && column >= 78) return 2;
  const int32_t shore = shore_column(row);
  if (column > shore) return NAN;
  if (row >= 40 && row <= 42 && column >= 20 && column <= 22) return NAN;
  if (row == 10 && column == 10) return summit;
  if (column >= shore - 5) return row % 5 == 0 && column == shore - 2 ? 0 : 1;
  return 1 + 4 * (shore - 5 - column) + 3 * std::abs(row % 20 - 10);
}

// quenda's accumulation ratio for moving a new point downstream when MOVE
// is on; 1e300 when it is off.
const double QUENDA_ACCUMULATION_RATIO = 4;

template <typename Call>
bool quiet(Call call, std::string *out = nullptr) {
  StdoutCapture capture;
  const bool result = call();
  const std::string text = capture.stop();
  if (out != nullptr) *out = text;
  return result;
}

// The fenced block between the README's markers "<!-- NAME: the test ..."
// and "<!-- NAME: end -->".
std::string readme_block(const std::string &name) {
  const std::string text = orven_test::read_file(README);
  const size_t marker = text.find("<!-- " + name + ": the test");
  if (marker == std::string::npos) return "";
  const size_t fence = text.find("```", marker);
  const size_t start = fence == std::string::npos ? fence : text.find('\n', fence);
  const size_t end = text.find("```\n<!-- " + name + ": end -->", start);
  if (start == std::string::npos || end == std::string::npos) return "";
  return text.substr(start + 1, end - start - 1);
}

void replace_all(std::string *text, const std::string &from, const std::string &to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

const char *lookup(void *context, const char *key, const char *default_value) {
  const auto *keys = static_cast<const std::map<std::string, std::string> *>(context);
  const auto found = keys->find(key);
  return found != keys->end() ? found->second.c_str() : default_value;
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

  // A README block run by bash from the directory standing for the checkout
  // (whose scripts/run starts the KARVEL_systems under test in the test's
  // schema), with the user's home in a scratch directory (GRASS keeps its
  // settings there); standard error joins the output.
  orven_test::program_outcome run_block(const std::string &name, const std::string &block) {
    if (!orven_test::file_exists(checkout_.file("scripts/run"))) {
      mkdir(checkout_.file("scripts").c_str(), 0755);
      orven_test::write_file(checkout_.file("scripts/run"),
                             "#!/bin/sh\nshift\nexec '" + std::string(KARVEL_SYSTEMS_PROGRAM) +
                                 "' \"$@\" </dev/null\n");
      chmod(checkout_.file("scripts/run").c_str(), 0755);
    }
    const std::string script = checkout_.file(name + ".sh");
    orven_test::write_file(script, "exec 2>&1\nset -e\ncd '" + checkout_.path() + "'\n" + block);
    return orven_test::run_program("/bin/bash", {script}, {"HOME=" + user_home_.path()});
  }

  // dem.tif in `dir`, a GeoTIFF of GRID's cells with the heights given
  // (NAN no data), made as a user makes one (an ASCII grid through
  // gdal_translate).
  template <typename Height>
  void write_dem(const orven_test::ScratchDir &dir, Height height) {
    std::ostringstream grid;
    grid << "ncols " << GRID.columns << "\nnrows " << GRID.rows << "\nxllcorner " << GRID.west
         << "\nyllcorner " << GRID.north - GRID.rows * GRID.resolution << "\ncellsize "
         << GRID.resolution << "\nNODATA_value -9999\n";
    for (int32_t r = 0; r < GRID.rows; ++r)
      for (int32_t c = 0; c < GRID.columns; ++c) {
        const double h = height(r, c);
        grid << (std::isnan(h) ? -9999 : h) << (c + 1 < GRID.columns ? " " : "\n");
      }
    orven_test::write_file(dir.file("dem.asc"), grid.str());
    orven_test::program_outcome tif = orven_test::run_program(
        "/usr/bin/env", {"gdal_translate", "-q", "-of", "GTiff", "-a_srs", "EPSG:4326",
                         dir.file("dem.asc"), dir.file("dem.tif")});
    ASSERT_EQ(tif.status, 0) << tif.out;
  }

  // The README's GRASS block on dem.tif in `dir`, where it writes the five
  // grids.
  orven_test::program_outcome run_grids(const orven_test::ScratchDir &dir) {
    std::string grids = readme_block("own-data grids");
    const std::string own_line = "own=$HOME/own;";
    if (grids.find(own_line) == std::string::npos) {
      ADD_FAILURE() << "no own-data grids block starting " << own_line << " in " << README << "\n"
                    << grids;
      return {};
    }
    replace_all(&grids, own_line, "own=" + dir.path() + ";");
    return run_block("grids", grids);
  }

  // The tools the recipe runs, which scripts/setup installs.
  void expect_tools() {
    orven_test::program_outcome tools = orven_test::run_program(
        "/bin/bash", {"-c", "command -v grass && command -v gdal_translate"});
    ASSERT_EQ(tools.status, 0)
        << "GRASS GIS or GDAL's tools missing (scripts/setup installs them): " << tools.out;
  }

  // The GRASS grid's cell at (row, column) of a big-endian file of doubles.
  double real_cell(const std::string &file, int32_t row, int32_t column) {
    const std::string cells = orven_test::read_file(own_.file(file));
    const size_t at = static_cast<size_t>(GRID.index(row, column)) * 8;
    if (cells.size() < at + 8) return NAN;
    uint64_t bits = 0;
    for (size_t k = 0; k < 8; ++k) bits = bits << 8 | static_cast<unsigned char>(cells[at + k]);
    double value = 0;
    memcpy(&value, &bits, sizeof value);
    return value;
  }

  // Whether the header's data range holds every cell of its data file, as
  // the layer's readers (the point checks of a delineation among them)
  // read both; each cell outside reported.
  void range_holds_every_cell(const std::string &header_path) {
    SCOPED_TRACE(header_path);
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    std::string path = header_path, out;
    ASSERT_TRUE(quiet([&] { return read_raster_header(&path[0], &h) != 0; }, &out)) << out;
    ASSERT_TRUE(quiet([&] { return open_raster_file(RASTER_OPEN_READ, &h) != 0; }, &out)) << out;
    int outside = 0, cells = 0;
    for (int32_t r = 0; r < h.number_of_rows; ++r) {
      ASSERT_TRUE(quiet([&] { return read_raster_file(r, &h) != 0; }, &out)) << out;
      for (int32_t c = 0; c < h.number_of_columns; ++c) {
        const double v = h.data[c];
        if (v == h.no_data_value) continue;
        ++cells;
        if ((v < h.minimum_data_value || v > h.maximum_data_value) && ++outside <= 3)
          ADD_FAILURE() << "cell (" << r << ", " << c << ") holds " << std::setprecision(17) << v
                        << ", outside the header's range " << h.minimum_data_value << " to "
                        << h.maximum_data_value;
      }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(cells, 0);
    close_raster_file(&h);
    free_raster_header(&h);
  }

  demo_region_settings settings_;
  orven_test::ScratchDir data_, work_, archive_, home_, own_, checkout_, user_home_, coast_,
      too_high_;
};

TEST_F(OwnData, ReadmeRecipeFromADemToADelineatedBasin) {
  expect_tools();
  if (HasFatalFailure()) return;

  // The demonstration region supplies the templates and the forecast
  // centre's polygon.
  std::string out;
  ASSERT_TRUE(quiet([&] { return demo_region_write(settings_); }, &out)) << out;

  // The DEM, dem.tif in the user's directory.
  write_dem(own_, [](int32_t r, int32_t c) { return no_ground(r, c) ? NAN : ground(r, c); });
  if (HasFatalFailure()) return;

  // The README's GRASS block: the five grids and the grid's description.
  orven_test::program_outcome made = run_grids(own_);
  ASSERT_EQ(made.status, 0) << made.out;
  for (const char *line : {"\nn=36\n", "\nw=-97.5\n", "\nrows=60\n", "\ncols=80\n"})
    EXPECT_NE(made.out.find(line), std::string::npos) << line << made.out;
  // Every grid holds data exactly where the DEM does: at the grid's edge
  // and beside the sea and the lake too (a slope missing there would stop
  // vog's preparation of a basin reaching such a cell).
  for (const grid_file &file : GRID_FILES) {
    SCOPED_TRACE(file.name);
    const std::vector<bool> data =
        cells_with_data(orven_test::read_file(own_.file(file.name)), file);
    ASSERT_EQ(data.size(), static_cast<size_t>(GRID.cells()));
    int wrong = 0;
    for (int32_t r = 0; r < GRID.rows; ++r)
      for (int32_t c = 0; c < GRID.columns; ++c)
        if (data[static_cast<size_t>(GRID.index(r, c))] == no_ground(r, c) && ++wrong <= 5)
          ADD_FAILURE() << "cell (" << r << ", " << c << ")"
                        << (no_ground(r, c) ? " holds data outside the DEM" : " holds no data");
    EXPECT_EQ(wrong, 0);
  }

  // The README's second block with the grid's values, as the README asks.
  std::string example = readme_block("own-data example");
  ASSERT_NE(example, "") << "no own-data example block in " << README;
  const size_t line_end = example.find('\n');
  const std::string values = example.substr(0, line_end);
  for (const char *name : {"own=$HOME/own ", " west=", " north=", " res=", " cols=", " rows="})
    ASSERT_NE(values.find(name), std::string::npos) << "the block's first line: " << values;
  std::ostringstream grid_values;
  grid_values << "own=" << own_.path() << " west=" << GRID.west << " north=" << GRID.north
              << " res=" << GRID.resolution << " cols=" << GRID.columns << " rows=" << GRID.rows;
  example.replace(0, line_end, grid_values.str());
  orven_test::program_outcome restored = run_block("example", example);
  ASSERT_EQ(restored.status, 0) << restored.out;
  for (const char *layer :
       {"my_flow_directions", "my_elevation", "my_accumulation", "my_slope", "my_aspect"}) {
    EXPECT_NE(restored.out.find("Archived GIS layer in \"" + own_.path() + "/archive/" + layer +
                                "/product\" restored"),
              std::string::npos)
        << restored.out;
    int32_t group = -1;
    EXPECT_TRUE(get_layer_group_code(layer, &group)) << layer;
  }

  // The block a second time, as the README says: the five layers removed
  // first, then every restore goes through again.
  std::string removal = readme_block("own-data removal");
  ASSERT_NE(removal, "") << "no own-data removal block in " << README;
  orven_test::program_outcome removed = run_block("removal", removal);
  ASSERT_EQ(removed.status, 0) << removed.out;
  orven_test::program_outcome again = run_block("example", example);
  ASSERT_EQ(again.status, 0) << again.out;
  for (const char *layer :
       {"my_flow_directions", "my_elevation", "my_accumulation", "my_slope", "my_aspect"}) {
    EXPECT_NE(again.out.find("Archived GIS layer in \"" + own_.path() + "/archive/" + layer +
                             "/product\" restored"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(again.out.find("in use"), std::string::npos) << again.out;
  }
  // Each header's range, the one the block wrote and the one the restore
  // wrote, holds every cell of its grid
  for (const char *layer :
       {"my_flow_directions", "my_elevation", "my_accumulation", "my_slope", "my_aspect"}) {
    range_holds_every_cell(own_.file(std::string("archive/") + layer + "/" + layer + ".hdr"));
    std::string name = layer;
    char restored_header[ORVEN_PATH_SIZE] = "";
    ASSERT_TRUE(get_GIS_file(&name[0], restored_header)) << layer;
    range_holds_every_cell(restored_header);
  }

  // The README's configuration lines in the installed configuration, read
  // as quenda reads it: the layers, and no snapping to the rivers, which
  // stay the demonstration's.
  const std::string lines = readme_block("own-data configuration");
  ASSERT_NE(lines, "") << "no own-data configuration block in " << README;
  const std::string configuration = home_.file("karvel.cfg");
  orven_test::write_file(
      configuration, edited_configuration(orven_test::read_file(INSTALLED_CONFIGURATION), lines));
  demo_region_settings own;
  ASSERT_TRUE(quiet([&] { return demo_region_read_settings(configuration.c_str(), &own); }, &out))
      << out;
  EXPECT_EQ(own.elevation, "my_elevation");
  EXPECT_EQ(own.flow, "my_flow_directions");
  EXPECT_EQ(own.accumulation, "my_accumulation");
  EXPECT_EQ(own.slope, "my_slope");
  EXPECT_EQ(own.aspect, "my_aspect");
  const std::map<std::string, std::string> keys =
      configuration_keys(orven_test::read_file(configuration));
  quenda_settings quenda;
  read_quenda_settings(lookup, const_cast<std::map<std::string, std::string> *>(&keys), &quenda);
  ASSERT_FALSE(quenda.snap) << "outlets would snap to the reaches of " << own.rivers;

  // The basin engine on the restored layers: a basin at a click on the
  // main stream, taken where clicked.
  std::string rfc = own.rfc, rfcs = own.rfcs, dem = own.elevation, flow = own.flow,
              accumulation = own.accumulation, slope = own.slope, aspect = own.aspect,
              db = database_name(), schema_name = schema();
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
  basin_info basin, ror;
  memset(&ror, 0, sizeof ror);
  demo_region_basin_record(own, GRID, OUTLET_ROW, OUTLET_COLUMN, "OWN1", "OWN1", 0, &basin);
  int result = -1;
  EXPECT_TRUE(quiet(
      [&] {
        if (!open_flow_layer(1, flow.c_str(), nullptr) || !new_basin_layer(nullptr, nullptr))
          return false;
        EXPECT_EQ(flow_header.number_of_rows, GRID.rows);
        EXPECT_EQ(flow_header.number_of_columns, GRID.columns);
        result = delineate_basin(0, 0, 0, basin.outlet_lng_user, basin.outlet_lat_user, 0, 0, 0,
                                 quenda.move ? QUENDA_ACCUMULATION_RATIO : 1e300, &basin, &ror);
        return true;
      },
      &out))
      << out;
  EXPECT_EQ(result, 0) << out;
  if (result == 0) {
    EXPECT_STREQ(basin.adjustment, "none");
    EXPECT_NEAR(basin.outlet_lng_adj, GRID.x(OUTLET_COLUMN), 1e-9);
    EXPECT_NEAR(basin.outlet_lat_adj, GRID.y(OUTLET_ROW), 1e-9);
    // The whole valley above the point, inside the forecast centre: the
    // area GRASS accumulated there.
    const double drained = real_cell("accumulation.dat", OUTLET_ROW, OUTLET_COLUMN);
    EXPECT_GT(drained, 3000.0);
    EXPECT_NEAR(basin.total_area, drained, drained * 0.01);
    EXPECT_STREQ(basin.boundary_flag, "n");
  }

  // The largest basin: at the cell whose water runs into the grid's
  // largest accumulation, on the coast (that cell drains into the sea,
  // where no basin can have its outlet), with the move downstream on as
  // installed, whose check reads the largest cell.  The basin holds all
  // the largest cell drains but the cell itself.
  {
    const grid_file &accumulations = GRID_FILES[2];
    const std::vector<double> values =
        cell_values(orven_test::read_file(own_.file(accumulations.name)), accumulations);
    ASSERT_EQ(values.size(), static_cast<size_t>(GRID.cells()));
    const std::vector<double> codes =
        cell_values(orven_test::read_file(own_.file("flow.dat")), GRID_FILES[1]);
    int32_t largest = 0;
    for (int32_t i = 1; i < GRID.cells(); ++i)
      if (values[static_cast<size_t>(i)] != accumulations.no_data &&
          values[static_cast<size_t>(i)] > values[static_cast<size_t>(largest)])
        largest = i;
    const int32_t lr = largest / GRID.columns, lc = largest % GRID.columns;
    // The cell upstream of it that drains the most
    int32_t best = -1;
    for (int32_t dr = -1; dr <= 1; ++dr)
      for (int32_t dc = -1; dc <= 1; ++dc) {
        const int32_t r = lr + dr, c = lc + dc;
        if ((dr == 0 && dc == 0) || r < 0 || c < 0 || r >= GRID.rows || c >= GRID.columns) continue;
        const int code = static_cast<int>(codes[static_cast<size_t>(GRID.index(r, c))]);
        // The flow codes' steps: 1 north to 8 north-west, clockwise
        static const int32_t row_steps[] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
        static const int32_t column_steps[] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
        if (code < 1 || code > 8 || r + row_steps[code] != lr || c + column_steps[code] != lc)
          continue;
        if (best < 0 ||
            values[static_cast<size_t>(GRID.index(r, c))] > values[static_cast<size_t>(best)])
          best = GRID.index(r, c);
      }
    ASSERT_GE(best, 0) << "no cell drains into the largest accumulation at (" << lr << ", " << lc
                       << ")";
    basin_info largest_basin;
    demo_region_basin_record(own, GRID, best / GRID.columns, best % GRID.columns, "OWN3", "OWN3", 0,
                             &largest_basin);
    int largest_result = -1;
    quiet(
        [&] {
          largest_result =
              delineate_basin(0, 0, 0, largest_basin.outlet_lng_user, largest_basin.outlet_lat_user,
                              0, 0, 0, QUENDA_ACCUMULATION_RATIO, &largest_basin, &ror);
          return true;
        },
        &out);
    EXPECT_EQ(largest_result, 0) << "at (" << best / GRID.columns << ", " << best % GRID.columns
                                 << "), into (" << lr << ", " << lc << ")\n"
                                 << out;
    EXPECT_EQ(out.find("Invalid flow accumulation value encountered"), std::string::npos) << out;
    const double drained = values[static_cast<size_t>(best)];
    if (largest_result == 0) {
      EXPECT_NEAR(largest_basin.total_area, drained, drained * 0.01);
    }
  }

  // The basin below the lake, which holds cells beside no data.  All
  // basins saved as a layer, as quenda saves them for vog.
  basin_info lake;
  demo_region_basin_record(own, GRID, LAKE_BASIN_ROW, LAKE_BASIN_COLUMN, "OWN2", "OWN2", 0, &lake);
  int lake_result = -1;
  bool saved = false;
  quiet(
      [&] {
        lake_result = delineate_basin(0, 0, 0, lake.outlet_lng_user, lake.outlet_lat_user, 0, 0, 0,
                                      quenda.move ? QUENDA_ACCUMULATION_RATIO : 1e300, &lake, &ror);
        snprintf(saveas_basin_file, sizeof saveas_basin_file, "own_basins");
        snprintf(saveas_basin_name, sizeof saveas_basin_name, "own_basins");
        snprintf(saveas_basin_table, sizeof saveas_basin_table, "own_basins");
        saved = saveas_basin_layer() != 0;
        return true;
      },
      &out);
  EXPECT_EQ(lake_result, 0) << out;
  EXPECT_GT(lake.total_area, 1000.0) << out;
  EXPECT_TRUE(saved) << out;
  quiet([&] {
    close_basin_layer(1);
    close_flow_layer(ok_to_close_flow ? 2 : 0);
    close_required_layers();
    pg_exec("drop table if exists pg_temp.quenda", nullptr, nullptr);
    return true;
  });
  manage_cursors(0, nullptr);
  if (!saved) return;

  // vog's preparation of each saved basin on the configured slopes: the
  // flow paths checked, routed, accumulated and the flat areas graded.
  vector_header outlines;
  memset(&outlines, 0, sizeof outlines);
  init_vector_header(&outlines);
  std::string basins = "own_basins", slopes = own.slope;
  char outlines_path[ORVEN_PATH_SIZE] = "", slopes_path[ORVEN_PATH_SIZE] = "";
  ASSERT_TRUE(get_GIS_file(&basins[0], outlines_path));
  ASSERT_TRUE(get_GIS_file(&slopes[0], slopes_path));
  ASSERT_TRUE(read_vector_header(outlines_path, &outlines));
  for (int32_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE("basin " + std::to_string(id));
    raster_header slope_header;
    memset(&slope_header, 0, sizeof slope_header);
    init_raster_header(&slope_header);
    ASSERT_TRUE(read_raster_header(slopes_path, &slope_header));
    init_hydrograph_externals(GO_INITIALIZE);
    EXPECT_TRUE(quiet([&] { return check_basin(&outlines, id, nullptr); }, &out)) << out;
    EXPECT_TRUE(quiet([&] { return route_edited_areas(&outlines, nullptr); }, &out)) << out;
    EXPECT_TRUE(quiet([&] { return generate_accumulation(&outlines, nullptr); }, &out)) << out;
    EXPECT_TRUE(quiet([&] { return grade_flat_areas(&slope_header, 2, nullptr); }, &out)) << out;
    init_hydrograph_externals(GO_TERMINATE);
    free_raster_header(&slope_header);
  }
  free_vector_header(&outlines);
}

// The README's GRASS block on a coast with islands: the five grids made,
// each holding data exactly where the DEM does, every value in the range
// its layer takes (elevations within the DEM's, none left at the height
// r.fill.dir gives what it cannot drain), and a slope at every cell beside
// the sea, rising ones among them.  A DEM with an elevation that 2-byte
// cells cannot hold stops the block before it writes a grid, with the grid
// and its range named.
TEST_F(OwnData, ReadmeGridsOnACoastWithIslands) {
  expect_tools();
  if (HasFatalFailure()) return;
  const double summit = 600;  // the DEM's highest cell
  write_dem(coast_, [&](int32_t r, int32_t c) { return coast(r, c, summit); });
  if (HasFatalFailure()) return;
  const orven_test::program_outcome made = run_grids(coast_);
  ASSERT_EQ(made.status, 0) << made.out;

  struct range {
    double low, high;
  };
  const std::map<std::string, range> ranges = {{"elevation.dat", {0, summit}},
                                               {"flow.dat", {0, 8}},
                                               {"accumulation.dat", {0, 1e12}},
                                               {"slope.dat", {0, 32767}},
                                               {"aspect.dat", {0, 360}}};
  auto sea = [&](int32_t r, int32_t c) {
    return r >= 0 && c >= 0 && r < GRID.rows && c < GRID.columns && std::isnan(coast(r, c, summit));
  };
  for (const grid_file &file : GRID_FILES) {
    SCOPED_TRACE(file.name);
    const std::vector<double> values =
        cell_values(orven_test::read_file(coast_.file(file.name)), file);
    ASSERT_EQ(values.size(), static_cast<size_t>(GRID.cells()));
    const range &in = ranges.at(file.name);
    int wrong = 0, beside_sea = 0, rising = 0;
    for (int32_t r = 0; r < GRID.rows; ++r)
      for (int32_t c = 0; c < GRID.columns; ++c) {
        const double v = values[static_cast<size_t>(GRID.index(r, c))];
        const bool data = v != file.no_data;
        if (data == sea(r, c)) {
          if (++wrong <= 5)
            ADD_FAILURE() << "cell (" << r << ", " << c << ")"
                          << (data ? " holds data at sea" : " holds no data");
          continue;
        }
        if (!data) continue;
        if (!(v >= in.low && v <= in.high) && ++wrong <= 5)
          ADD_FAILURE() << "cell (" << r << ", " << c << ") holds " << v << ", outside " << in.low
                        << " to " << in.high;
        bool coastal = false;
        for (int32_t dr = -1; dr <= 1; ++dr)
          for (int32_t dc = -1; dc <= 1; ++dc) coastal = coastal || sea(r + dr, c + dc);
        if (coastal) {
          ++beside_sea;
          if (v > 0) ++rising;
        }
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(beside_sea, 50);
    if (std::string(file.name) == "slope.dat") {
      EXPECT_GT(rising, 10) << "no slope beside the sea";
    }
  }

  // One cell 40 km high: stopped, nothing written
  write_dem(too_high_, [&](int32_t r, int32_t c) { return coast(r, c, 40000); });
  if (HasFatalFailure()) return;
  const orven_test::program_outcome stopped = run_grids(too_high_);
  EXPECT_NE(stopped.status, 0) << stopped.out;
  EXPECT_NE(
      stopped.out.find("Grid elev runs from 0 to 40000, beyond the -32767 to 32767 its cells hold: "
                       "nothing written"),
      std::string::npos)
      << stopped.out;
  for (const grid_file &file : GRID_FILES)
    EXPECT_FALSE(orven_test::file_exists(too_high_.file(file.name))) << file.name;
}

}  // namespace
