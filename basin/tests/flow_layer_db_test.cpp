// open_flow_layer and close_flow_layer on the small world.
#include "basin_world.h"

#include <sys/stat.h>

#include <cstring>

namespace {

using basin_test::BasinWorld;
using orven_test::StdoutCapture;

// The fixture writes the small world and opens the required layers, but leaves the flow layer
// closed, so a test starts at its own open. The open and close wrappers act on globals such as
// open_flow_name, flow_header_path and ok_to_close_flow. A second open is refused while one is
// open, so a test has to close a layer before opening the next.
class FlowLayer : public BasinWorld {
 protected:
  void SetUp() override {
    BasinWorld::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so it must be
    // tested here before anything is written.
    if (IsSkipped() || HasFatalFailure()) return;
    write_world();
    std::string out;
    ASSERT_TRUE(open_required(&out)) << out;
    user_msg.destination = UM_STDOUT;
    user_msg.module = "basin tests";  // hints shown, so that they can be checked
  }

  // Returns the result of open_flow_layer and puts the captured text in *out, replacing what was
  // there, on failure too. The text has to be taken before the expectation below, since the
  // capture holds standard output until it is stopped.
  bool open(unsigned char option, const std::string &layer, std::string *out = nullptr) {
    char *header = nullptr;
    StdoutCapture capture;
    bool ok = open_flow_layer(option, layer.c_str(), &header);
    std::string text = capture.stop();
    if (out != nullptr) *out = text;
    if (ok) {
      // Both sides are character pointers, so this compares addresses: the caller must get the
      // global path buffer itself, not a copy with equal text.
      EXPECT_EQ(header, flow_header_path);
    }
    return ok;
  }
  bool close(unsigned char option) {
    StdoutCapture capture;
    bool ok = close_flow_layer(option);
    capture.stop();
    return ok;
  }

  // The world's flow layer with its header changed, under a new name.
  std::string variant(const std::string &name,
                      std::function<void(raster_header *, std::vector<double> *)> change) {
    // The lambda holds change by reference, so it is valid only while variant runs; that is why
    // tweak_ is emptied before returning. The name tested is that of the world's layer being
    // written from, not the new name.
    tweak_ = [&](const std::string &layer, raster_header *h, std::vector<double> *cells) {
      if (layer == basin_test::WORLD_FLOW) change(h, cells);
    };
    std::string path = write_layer(basin_test::WORLD_FLOW, name);
    tweak_ = nullptr;
    return path;
  }

  static std::string contents(const std::string &path) { return orven_test::read_file(path); }
};

// The pass for close option 2 matters most: that option deletes the files of a working copy, and
// here the open paths are the layer's own files. Header and data are compared byte for byte with
// what was read before the loop.
TEST_F(FlowLayer, ReadOnlyOpenNeverLosesTheLayer) {
  const std::string header = data_file("world_flow.hdr"), data = data_file("world_flow.dat");
  const std::string header_text = contents(header), data_bytes = contents(data);
  for (unsigned char close_option : {0, 1, 2}) {
    SCOPED_TRACE(int(close_option));
    std::string out;
    ASSERT_TRUE(open(1, basin_test::WORLD_FLOW, &out)) << out;
    EXPECT_NE(out.find("Opening flow direction GIS layer ..."), std::string::npos);
    EXPECT_NE(out.find("Flow direction GIS layer opened ..."), std::string::npos);
    // Option 1 then works on a copy: close it and open read only.
    ASSERT_TRUE(close(2));
    // The open that follows passes an empty layer name, so the layer to open is taken from
    // open_flow_name.
    strcpy(open_flow_name, basin_test::WORLD_FLOW);
    ASSERT_TRUE(open(0, "", &out)) << out;
    EXPECT_STREQ(flow_header_path, header.c_str());
    EXPECT_STREQ(flow_data_path, data.c_str());
    EXPECT_EQ(ok_to_close_flow, 1);
    // RFC rows 1 to 10, columns 1 to 10; none elsewhere
    EXPECT_EQ(rfc_number_intervalss[0], 0);
    // Rows 0 and 11 lie just outside the ten RFC rows and must hold no interval, which catches a
    // shift of one row either way.
    EXPECT_EQ(rfc_number_intervalss[11], 0);
    for (int row = 1; row <= 10; ++row) {
      ASSERT_EQ(rfc_number_intervalss[row], 1) << row;
      // An interval is a pair of first and last column, both inclusive: 1 and 10 cover ten cells,
      // matching the RFC's width of 0.1 degrees at 0.01 a cell.
      EXPECT_EQ(rfc_intervalss[row][0], 1);
      EXPECT_EQ(rfc_intervalss[row][1], 10);
    }
    ASSERT_TRUE(close(close_option));
    EXPECT_EQ(contents(header), header_text);
    EXPECT_EQ(contents(data), data_bytes);
    EXPECT_EQ(ok_to_close_flow, 0);
    EXPECT_EQ(rfc_intervalss, nullptr);
    EXPECT_STREQ(flow_header_path, "");
    // Options 0 and 2 keep the name, so a later open with an empty name finds the same layer;
    // option 1 forgets it.
    EXPECT_STREQ(open_flow_name, close_option == 1 ? "" : basin_test::WORLD_FLOW);
  }
  // The copies made by option 1 were removed by their close(2), so a file found here would come
  // from a read-only open or its close.
  EXPECT_TRUE(work_files().empty());
}

TEST_F(FlowLayer, WorkingCopyLeavesNothingBehind) {
  std::string out;
  ASSERT_TRUE(open(1, basin_test::WORLD_FLOW, &out)) << out;
  EXPECT_STREQ(open_flow_name, basin_test::WORLD_FLOW);
  EXPECT_STREQ(orig_flow_path, data_file("world_flow.hdr").c_str());
  // rfind with position 0 matches only at the start of the string, so this tests that the path
  // begins with the work directory and Tmp.
  EXPECT_EQ(std::string(flow_header_path).rfind(work_.path() + "/Tmp", 0), 0u);
  EXPECT_EQ(std::string(flow_data_path).rfind(work_.path() + "/Tmp", 0), 0u);
  EXPECT_EQ(work_files().size(), 2u);
  raster_header copy;
  memset(&copy, 0, sizeof copy);
  init_raster_header(&copy);
  ASSERT_TRUE(read_raster_header(flow_header_path, &copy));
  EXPECT_STREQ(copy.last_modified_by_module, "QUENDA");
  // The highest code an edited cell can hold: direction 8 plus the 10 that marks a cell
  // non-contributing.
  EXPECT_EQ(copy.maximum_data_value, 18);
  // The copied header must name the copied data file; if it still named the original, edits would
  // land in the stored layer.
  EXPECT_STREQ(copy.data_file_pathname, flow_data_path);
  free_raster_header(&copy);
  // The copy is open for writing
  ASSERT_TRUE(read_raster_file(3, &flow_header));
  // Row 3 is now in the header's row buffer. The cell in column 4 is changed there and the whole
  // row written back, so the read has to come first.
  EXPECT_EQ(flow_header.data[4], FLOW_SOUTH);
  flow_header.data[4] = FLOW_SOUTH + 10;
  ASSERT_TRUE(write_raster_file(3, &flow_header));

  // A second open is refused while one is open
  EXPECT_FALSE(open(2, "", &out));
  EXPECT_NE(out.find("Programmer did not ensure flow direction GIS layer closed"),
            std::string::npos);

  ASSERT_TRUE(close(0));
  EXPECT_STREQ(open_flow_name, basin_test::WORLD_FLOW);
  // Option 0 keeps the working files; a close with option 2 of the next
  // copy removes its own.
  for (const std::string &name : work_files()) unlink((work_.path() + "/" + name).c_str());
  // The empty name works because close(0) kept open_flow_name. The files that close left behind
  // were unlinked just above, so the emptiness check below judges close(2) alone.
  ASSERT_TRUE(open(2, "", &out)) << out;
  ASSERT_TRUE(close(2));
  EXPECT_TRUE(work_files().empty());
  EXPECT_STREQ(open_flow_name, basin_test::WORLD_FLOW);
  ASSERT_TRUE(open(2, "", &out)) << out;
  // Option 1 removes the working files as option 2 does, and clears the name as well.
  ASSERT_TRUE(close(1));
  EXPECT_STREQ(open_flow_name, "");
  EXPECT_TRUE(work_files().empty());
}

TEST_F(FlowLayer, CompressedLayerOpensAsPlainCopy) {
  tweak_ = nullptr;
  raster_header h;
  basin_test::fill_raster_header(&h, grid_, basin_test::FLOW_KIND);
  const std::string path = data_file("packed_flow.hdr");
  // The last argument asks for compressed data, which the write_layer path of the other tests does
  // not show.
  basin_test::write_raster(path, &h, flow_cells(), true);
  free_raster_header(&h);
  ASSERT_GT(register_layer(204, "packed_flow", path), 0);

  std::string out;
  ASSERT_TRUE(open(1, "packed_flow", &out)) << out;
  EXPECT_EQ(flow_header.compressed, 0);
  raster_header copy;
  memset(&copy, 0, sizeof copy);
  init_raster_header(&copy);
  // The header on disk is read separately from flow_header, because a later open would go by the
  // file and not by the structure in memory.
  ASSERT_TRUE(read_raster_header(flow_header_path, &copy));
  EXPECT_EQ(copy.compressed, 0);
  free_raster_header(&copy);
  struct stat st;
  ASSERT_EQ(stat(flow_data_path, &st), 0);
  EXPECT_EQ(st.st_size, grid_.rows * grid_.columns);  // one byte a cell, plain
  // Reading through the open layer and comparing with the source cells, row by row, shows that the
  // expansion kept the values and not just the file size.
  for (int32_t r = 0; r < grid_.rows; ++r) {
    ASSERT_TRUE(read_raster_file(r, &flow_header));
    for (int32_t c = 0; c < grid_.columns; ++c)
      ASSERT_EQ(flow_header.data[c], flow_cells()[r * grid_.columns + c]);
  }
  EXPECT_EQ(work_files().size(), 2u);  // the compression copy was expanded away
  ASSERT_TRUE(close(2));
  EXPECT_TRUE(work_files().empty());
}

// One altered layer and the outcome expected of opening it. When code is not 1, code and id are
// compared with user_msg.option and user_msg.id after the refusal.
struct flow_fault {
  const char *name;
  std::function<void(raster_header *, std::vector<double> *)> change;
  int32_t code;         // 1: opens
  const char *message;  // a piece of the text, or empty
  int32_t id;
};

// Replaces a header string with a heap copy, or with null when text is null. The old string is
// freed first, so text must not point into *field.
void set_text(char **field, const char *text) {
  free(*field);
  *field = text ? strdup(text) : nullptr;
}

TEST_F(FlowLayer, HeaderChecksInTheirOrder) {
  // Grids shifted north by 1.5 cells: the RFC's northern edge lies a row
  // beyond them.
  auto shift = [](raster_header *h) {
    // The three coordinates move by the same amount so that the grid keeps its size, and the
    // offsets are then recomputed because they derive from the benchmark.
    h->benchmark_y_axis_coordinate -= 0.015;
    h->minimum_y_axis_coordinate -= 0.015;
    h->maximum_y_axis_coordinate -= 0.015;
    raster_file_offsets(h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate,
                        h->x_axis_resolution, h->y_axis_resolution, &h->x_axis_offset,
                        &h->y_axis_offset);
  };
  const flow_fault faults[] = {
      {"not_plainrun",
       [](raster_header *h, std::vector<double> *) { set_text(&h->created_by_module, "other"); },
       -1, "Flow direction file not created by plainrun", 0},
      {"not_thematic", [](raster_header *h, std::vector<double> *) { h->thematic = 0; }, 419, "",
       0},
      {"units",
       [](raster_header *h, std::vector<double> *) {
         // The odd capitals show that the units are compared without regard to case, since this
         // layer must open.
         set_text(&h->data_units, "cardinal DIRECTIONS");
       },
       1, "", 0},
      {"units_wrong",
       [](raster_header *h, std::vector<double> *) { set_text(&h->data_units, "Degrees"); }, -1,
       "values are not in cardinal directions", 0},
      {"table",
       [](raster_header *h, std::vector<double> *) { set_text(&h->attribute_table, "Direction"); },
       -1, "PostgreSQL attribute table not named direction", 0},
      {"gridmend_9",
       [](raster_header *h, std::vector<double> *c) {
         // This case and the next hold the same invalid cell value 9 and differ in the last
         // modifier: with gridmend the open is refused with code 431, with QUENDA it succeeds.
         set_text(&h->last_modified_by_module, "gridmend");
         (*c)[0] = 9;
       },
       431, "", 0},
      {"quenda_9",
       [](raster_header *h, std::vector<double> *c) {
         set_text(&h->last_modified_by_module, "QUENDA");
         (*c)[0] = 9;
       },
       1, "", 0},
      {"someone",
       [](raster_header *h, std::vector<double> *) {
         set_text(&h->last_modified_by_module, "someone");
       },
       -1, "Flow direction file not last modified by QUENDA", 0},
      {"two_bytes",
       [](raster_header *h, std::vector<double> *) {
         h->data_bytes_per_pixel = 2;
         h->no_data_value = 255;
       },
       414, "", 0},
      {"shifted", [shift](raster_header *h, std::vector<double> *) { shift(h); }, -1,
       "not covered by shifted", 12},
  };
  for (const flow_fault &f : faults) {
    SCOPED_TRACE(f.name);
    variant(f.name, f.change);
    std::string out;
    bool ok = open(1, f.name, &out);
    if (f.code == 1) {
      EXPECT_TRUE(ok) << out;
      // Without this close the next case would be refused for a layer still open, not for its own
      // fault.
      close(2);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(user_msg.option, f.code) << out;
    EXPECT_EQ(user_msg.id, f.id) << out;
    EXPECT_STREQ(user_msg.function, "open_flow_layer");
    // An empty message is found at position 0 in whatever was printed, so those cases rest on code
    // and id.
    EXPECT_NE(out.find(f.message), std::string::npos) << out;
    EXPECT_EQ(ok_to_close_flow, 0);
    // A refused open must clear the name too: the units case leaves its name behind through
    // close(2), and units_wrong, which follows it, has to end with an empty one.
    EXPECT_STREQ(open_flow_name, "");
    EXPECT_STREQ(orig_flow_path, "");
    EXPECT_EQ(rfc_intervalss, nullptr);
    EXPECT_TRUE(work_files().empty());
  }

  // The data file named in the header differs from the derived name
  const std::string path = data_file("renamed.hdr");
  raster_header h;
  basin_test::fill_raster_header(&h, grid_, basin_test::FLOW_KIND);
  basin_test::write_raster(path, &h, flow_cells());
  free_raster_header(&h);
  ASSERT_EQ(rename(data_file("renamed.dat").c_str(), data_file("elsewhere.dat").c_str()), 0);
  // An empty file at the derived name keeps that path present, so the refusal comes from the
  // mismatch with the header and not from a missing file.
  orven_test::write_file(data_file("renamed.dat"), "");
  std::string text = contents(path);
  size_t at = text.find("renamed.dat");
  ASSERT_NE(at, std::string::npos);
  // 11 is the length of renamed.dat; the header now names the file that really holds the data.
  text.replace(at, 11, "elsewhere.dat");
  orven_test::write_file(path, text);
  ASSERT_GT(register_layer(204, "renamed", path), 0);
  std::string out;
  EXPECT_FALSE(open(1, "renamed", &out));
  // Code 423's words, then the layer's and what to do
  EXPECT_NE(out.find("File " + data_file("renamed.dat") +
                     " is an invalid KARVEL raster file pathname\nFlow direction GIS layer renamed "
                     "is not opened: its header " +
                     path + " names the data file " + data_file("elsewhere.dat")),
            std::string::npos)
      << out;
}

TEST_F(FlowLayer, RfcOutsideTheDem) {
  // A DEM shifted north by 1.5 cells: the RFC's northern edge lies a row
  // beyond it; the required layers open on it.
  close_all();
  // SetUp had opened the required layers on the unshifted DEM, hence the close before this. The
  // guard leaves other layers as they are, so the flow layer still covers the RFC.
  tweak_ = [](const std::string &layer, raster_header *h, std::vector<double> *) {
    if (layer != basin_test::WORLD_DEM) return;
    h->benchmark_y_axis_coordinate -= 0.015;
    h->minimum_y_axis_coordinate -= 0.015;
    h->maximum_y_axis_coordinate -= 0.015;
    raster_file_offsets(h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate,
                        h->x_axis_resolution, h->y_axis_resolution, &h->x_axis_offset,
                        &h->y_axis_offset);
  };
  write_layer(basin_test::WORLD_DEM, "shifted_dem");
  tweak_ = nullptr;
  std::string out;
  // The map puts shifted_dem in the place of the world's DEM. This open must succeed, so that the
  // refusal below belongs to open_flow_layer.
  ASSERT_TRUE(open_required(&out, {{basin_test::WORLD_DEM, "shifted_dem"}})) << out;
  user_msg.destination = UM_STDOUT;
  EXPECT_FALSE(open(1, basin_test::WORLD_FLOW, &out));
  // Id 20 tells the DEM's coverage check from that of the flow layer, which gives 12 in the
  // shifted case above.
  EXPECT_EQ(user_msg.id, 20);
  EXPECT_NE(out.find("RFC extents of (-99.990000,39.890000 to -99.890000, 39.990000) not covered "
                     "by DEM"),
            std::string::npos)
      << out;
}

}  // namespace

namespace {

// A flow layer whose file was moved aside by hand, the catalogue still
// holding the layer: the open keeps the step's own words and adds the
// layer's name, the likely cause and what to do; the layer's files stay.
// Before, the words were the step's alone ("File … does not exist", "File
// … is an invalid KARVEL raster file pathname").
TEST_F(FlowLayer, AFileMovedAsideIsNamedWithItsLayerAndWhatToDo) {
  const std::string header = data_file("world_flow.hdr"), data = data_file("world_flow.dat");
  struct moved_case {
    const char *what;
    std::string file;  // moved aside ("" none)
  } cases[] = {{"header", header}, {"data", data}};
  for (const moved_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string aside = c.file + ".aside";
    ASSERT_EQ(rename(c.file.c_str(), aside.c_str()), 0);
    std::string out;
    EXPECT_FALSE(open(1, basin_test::WORLD_FLOW, &out));
    EXPECT_NE(out.find("File " + c.file +
                       " does not exist\nFlow direction GIS layer world_flow is not opened: its "
                       "file was moved or removed outside the system while the catalogue still "
                       "holds the layer\nPut the file back at " +
                       c.file + ", or remove the layer with KARVEL_systems -remove world_flow"),
              std::string::npos)
        << out;
    EXPECT_EQ(ok_to_close_flow, 0);
    // Put back before the next case, which must miss one file only, and for the last open of this
    // test, which needs both.
    ASSERT_EQ(rename(aside.c_str(), c.file.c_str()), 0);
  }

  // The header moved to another directory with a copy of its data, and
  // registered there: its data file line still names the old place.
  const std::string elsewhere = data_file("elsewhere");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  const std::string moved = elsewhere + "/world_flow.hdr";
  orven_test::write_file(moved, contents(header));
  // With a data file beside the copied header, nothing is missing at the new place; what is left
  // to refuse is the header's data file line, copied unchanged.
  orven_test::write_file(elsewhere + "/world_flow.dat", contents(data));
  ASSERT_GT(register_layer(204, "moved_flow", moved), 0);
  std::string out;
  EXPECT_FALSE(open(1, "moved_flow", &out));
  EXPECT_NE(out.find("File " + elsewhere +
                     "/world_flow.dat is an invalid KARVEL raster file pathname\nFlow direction "
                     "GIS layer moved_flow is not opened: its header " +
                     moved + " names the data file " + data + ", not the file " + elsewhere +
                     "/world_flow.dat beside it (a header moved from beside its data)\nPut the "
                     "header back beside its data file, or register the layer again at its "
                     "files' place"),
            std::string::npos)
      << out;
  EXPECT_EQ(ok_to_close_flow, 0);
  // The world's own layer opens as ever.
  ASSERT_TRUE(open(1, basin_test::WORLD_FLOW, &out)) << out;
  EXPECT_TRUE(close(2));
}

}  // namespace
