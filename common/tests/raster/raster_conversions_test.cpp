// Grid edges, offsets between grids and scratch copies of a raster's files.
#include "layer_fixture.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <dirent.h>

#include <algorithm>
#include <ctime>

namespace {

using orven_test::quietly;
using orven_test::ScratchDir;

// A coordinate exactly halfway between two grid lines goes to the larger one for the north and
// south options and to the smaller one for east and west, so -2.5 gives -2 for north and -3 for
// east. Off the halfway point the option makes no difference. The anchor shifts the lines: with
// resolution 0.5 and anchor -0.25 they fall at 0.75 and 1.25, and 1.0 lies midway between them.
TEST(RoundEdge, NearestGridLine) {
  struct {
    unsigned char option;
    double coordinate, resolution, anchor, expected;
  } cases[] = {
      {ROUND_EDGE_NORTH, 2.5, 1, 0, 3},
      {ROUND_EDGE_SOUTH, 2.5, 1, 0, 3},
      {ROUND_EDGE_EAST, 2.5, 1, 0, 2},
      {ROUND_EDGE_WEST, 2.5, 1, 0, 2},
      {ROUND_EDGE_NORTH, 2.4, 1, 0, 2},
      {ROUND_EDGE_WEST, 2.6, 1, 0, 3},
      {ROUND_EDGE_NORTH, -2.5, 1, 0, -2},
      {ROUND_EDGE_EAST, -2.5, 1, 0, -3},
      {ROUND_EDGE_NORTH, 1.0, 0.5, -0.25, 1.25},
      {ROUND_EDGE_WEST, 1.0, 0.5, -0.25, 0.75},
      {ROUND_EDGE_SOUTH, -97.26, 0.1, -0.05, -97.25},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.option) << " " << c.coordinate);
    // Steps such as 0.1 have no exact binary form, so the results are compared within a tolerance
    // instead of for equality.
    EXPECT_NEAR(round_edge(c.option, c.coordinate, c.resolution, c.anchor), c.expected, 1e-12);
  }
}

// For a target n times coarser the expected offset is the source's plus (n - 1) / 2 source cells:
// n = 5 with offset s30 / 2 gives s30 / 2 + 2 * s30. For a target n times finer it is the source's
// offset divided by n: n = 4 turns s30 / 2 into s30 / 8. Equal resolutions keep the offset.
TEST(ComputeOffsets, WholeMultiplesAndDivisions) {
  const double s30 = 30 / 3600.0;
  struct {
    double target_x, target_y, source_x, source_y, source_offset;
    Boolean ok;
    double x_offset, y_offset;
    const char *text;
  } cases[] = {
      {s30, s30, s30, s30, 0.004, True, 0.004, 0.004, nullptr},
      {3 * s30, 3 * s30, s30, s30, 0, True, s30, s30, nullptr},
      {5 * s30, s30, s30, s30, s30 / 2, True, s30 / 2 + 2 * s30, s30 / 2, nullptr},
      {s30 / 4, s30 / 4, s30, s30, s30 / 2, True, s30 / 8, s30 / 8, nullptr},
      {2.5 * s30, s30, s30, s30, 0, False, 9, 9,
       "The target x-axis resolution (75.00 sec) is not an even multiple of the source x-axis "
       "resolution (30.00 sec)"},
      {s30, s30 / 3.5, s30, s30, 0, False, 9, 9,
       "The target y-axis resolution ( 8.57 sec) is not an even division of the source y-axis "
       "resolution (30.00 sec)"},
      {0, s30, s30, s30, 0, False, 9, 9,
       "The target x-axis resolution ( 0.00 sec) is not an even multiple of the source x-axis "
       "resolution (30.00 sec)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "");
    raster_header target, source;
    init_raster_header(&target);
    init_raster_header(&source);
    target.x_axis_resolution = c.target_x;
    target.y_axis_resolution = c.target_y;
    // No accepted row expects 9, so finding it afterwards shows that a refusal stored nothing.
    // This holds for both axes even when just one is at fault, as in the s30 / 3.5 row, whose
    // x-axis alone would pass.
    target.x_axis_offset = target.y_axis_offset = 9;
    source.x_axis_resolution = c.source_x;
    source.y_axis_resolution = c.source_y;
    source.x_axis_offset = source.y_axis_offset = c.source_offset;
    // Clears the report of the previous row, so the text compared below can come from this call
    // alone.
    orven_test::reset_user_msg();
    EXPECT_EQ(quietly([&] { return compute_offsets(&target, &source); }), c.ok);
    EXPECT_NEAR(target.x_axis_offset, c.x_offset, 1e-12);
    EXPECT_NEAR(target.y_axis_offset, c.y_offset, 1e-12);
    if (c.text) {
      EXPECT_STREQ(user_msg.text, c.text);
      EXPECT_STREQ(user_msg.function, "compute_offsets");
    }
    free_raster_header(&target);
    free_raster_header(&source);
  }
}

// Holds a header naming three small files in one directory and an empty second directory for the
// copies. Keeping the two apart lets a count of the second directory show exactly which copies
// exist.
class CacheRasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orven_test::reset_user_msg();
    init_raster_header(&h_);
    const char *files[] = {"dem.dat", "dem.cmp", "dem.hst"};
    for (const char *name : files) {
      orven_test::write_file(layer_.file(name), std::string("contents of ") + name);
      // Dates the originals far in the past (2001), so a copy that carried over its source's time
      // can be told from one stamped when it was made.
      struct utimbuf old = {1000000000, 1000000000};
      utime(layer_.file(name).c_str(), &old);
    }
    set(&h_.data_file_pathname, layer_.file("dem.dat"));
    set(&h_.compression_file, layer_.file("dem.cmp"));
    set(&h_.histogram_file, layer_.file("dem.hst"));
    h_.compressed = 1;
    h_.histogram = 1;
  }
  void TearDown() override {
    free_raster_header(&h_);
    // The environment belongs to the whole process, so a value left here would reach the tests
    // that run later.
    unsetenv("ORVEN_SCRATCH_PATH");
  }
  // Replaces a string the header owns. The field must be null or heap memory, since the old value
  // is freed before the new one is duplicated.
  static void set(char **field, const std::string &value) {
    free(*field);
    *field = strdup(value.c_str());
  }
  // Skips names that begin with a dot, which leaves out the directory's own "." and ".." entries,
  // but would also miss a hidden file.
  int scratch_files() {
    int count = 0;
    DIR *d = opendir(scratch_.path().c_str());
    while (struct dirent *e = readdir(d)) count += e->d_name[0] != '.';
    closedir(d);
    return count;
  }
  ScratchDir layer_, scratch_;
  raster_header h_;
};

TEST_F(CacheRasterTest, CopiesMadeTimedAndGivenBack) {
  // The blank and the tab around the path must not become part of it: the copies are expected
  // under the bare directory name.
  setenv("ORVEN_SCRATCH_PATH", (" " + scratch_.path() + "\t").c_str(), 1);
  // Neither 0 nor 1, so the checks below show that the call itself set the flag.
  unsigned char remove = 9;
  char *data = nullptr, *comp = nullptr, *hist = nullptr;
  const time_t before = time(nullptr);
  ASSERT_TRUE(quietly(
      [&] { return cache_raster_file(RASTER_SCRATCH_COPY, &h_, &remove, &data, &comp, &hist); }));
  EXPECT_EQ(remove, 1);
  ASSERT_TRUE(data && comp && hist);
  // After the copy the header names the scratch files, and these pointers carry the original names
  // that the release needs to put back.
  EXPECT_EQ(std::string(data), layer_.file("dem.dat"));
  EXPECT_EQ(std::string(hist), layer_.file("dem.hst"));
  struct {
    const char *field;
    const char *contents;
  } copies[] = {{h_.data_file_pathname, "contents of dem.dat"},
                {h_.compression_file, "contents of dem.cmp"},
                {h_.histogram_file, "contents of dem.hst"}};
  for (const auto &c : copies) {
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    EXPECT_EQ(std::string(c.field).rfind(scratch_.path() + "/Tmp", 0), 0u) << c.field;
    EXPECT_EQ(orven_test::read_file(c.field), c.contents);
    struct stat status;
    ASSERT_EQ(stat(c.field, &status), 0);
    EXPECT_GE(status.st_mtime, before);
    EXPECT_LE(status.st_mtime, time(nullptr));
  }
  EXPECT_EQ(scratch_files(), 3);

  // The release takes the same flag and pointers the copy filled in. It removes the copies,
  // restores the header's names and leaves the data pointer null.
  ASSERT_TRUE(quietly([&] {
    return cache_raster_file(RASTER_SCRATCH_RELEASE, &h_, &remove, &data, &comp, &hist);
  }));
  EXPECT_EQ(remove, 0);
  EXPECT_EQ(scratch_files(), 0);
  EXPECT_EQ(std::string(h_.data_file_pathname), layer_.file("dem.dat"));
  EXPECT_EQ(std::string(h_.compression_file), layer_.file("dem.cmp"));
  EXPECT_EQ(std::string(h_.histogram_file), layer_.file("dem.hst"));
  EXPECT_EQ(data, nullptr);
  // The originals are untouched.
  EXPECT_EQ(orven_test::read_file(layer_.file("dem.dat")), "contents of dem.dat");
}

TEST_F(CacheRasterTest, NothingWithoutAScratchDirectoryAndNothingLeftOnFailure) {
  unsetenv("ORVEN_SCRATCH_PATH");
  unsigned char remove = 9;
  // The call must overwrite this pointer without freeing it: the test keeps the address in stale
  // and frees it itself further down, so a free inside the call would make that a second one.
  char *data = strdup("stale");
  char *stale = data;
  ASSERT_TRUE(quietly([&] {
    return cache_raster_file(RASTER_SCRATCH_COPY, &h_, &remove, &data, nullptr, nullptr);
  }));
  EXPECT_EQ(remove, 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(std::string(h_.data_file_pathname), layer_.file("dem.dat"));
  // A release after a copy that made nothing must also succeed and leave the header's own names
  // alone, so callers can pair the two calls without checking the flag.
  ASSERT_TRUE(quietly([&] {
    return cache_raster_file(RASTER_SCRATCH_RELEASE, &h_, &remove, &data, nullptr, nullptr);
  }));
  EXPECT_EQ(std::string(h_.data_file_pathname), layer_.file("dem.dat"));
  free(stale);

  // The histogram file is missing: the copies made are removed again and the
  // header names the raster's own files.
  setenv("ORVEN_SCRATCH_PATH", scratch_.path().c_str(), 1);
  unlink(layer_.file("dem.hst").c_str());
  EXPECT_FALSE(quietly([&] {
    return cache_raster_file(RASTER_SCRATCH_COPY, &h_, &remove, &data, nullptr, nullptr);
  }));
  EXPECT_EQ(remove, 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(scratch_files(), 0);
  EXPECT_EQ(std::string(h_.data_file_pathname), layer_.file("dem.dat"));
  EXPECT_EQ(std::string(h_.histogram_file), layer_.file("dem.hst"));

  // The flag and the data pointer are required. The compression and histogram pointers are not, as
  // the calls above passed null for both and were accepted.
  EXPECT_FALSE(quietly([&] {
    return cache_raster_file(RASTER_SCRATCH_COPY, &h_, nullptr, nullptr, nullptr, nullptr);
  }));
  EXPECT_STREQ(user_msg.text, "Passed in required pointer was NULL");
}

}  // namespace

namespace {

// The empty data file made in a shared scratch directory is reopened only
// as that very file: a symbolic link put in its place is refused.
TEST(ScratchReopen, EmptyRegularFileOnly) {
  ScratchDir dir;
  raster_header h;
  init_raster_header(&h);
  h.data_type = 0;
  h.data_bytes_per_pixel = 4;
  h.number_of_columns = 3;
  h.number_of_rows = 2;
  orven_test::write_file(dir.file("elsewhere.dat"), "");
  // The link leads to an empty regular file, just like made.dat, so being a link is the one
  // difference that can cause the refusal.
  ASSERT_EQ(symlink(dir.file("elsewhere.dat").c_str(), dir.file("linked.dat").c_str()), 0);
  orven_test::write_file(dir.file("made.dat"), "");
  struct {
    const char *name;
    Boolean ok;
  } cases[] = {{"made.dat", True}, {"linked.dat", False}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The header owns its path, so the name from the previous pass is released before the next is
    // set.
    free(h.data_file_pathname);
    h.data_file_pathname = strdup(dir.file(c.name).c_str());
    EXPECT_EQ(quietly([&] { return open_raster_file(RASTER_OPEN_FILL, &h); }), c.ok);
    if (c.ok) {
      for (int32_t column = 0; column < 3; ++column) h.data[column] = column + 1;
      EXPECT_TRUE(write_raster_file(0, &h));
      EXPECT_TRUE(close_raster_file(&h));
    } else {
      EXPECT_EQ(user_msg.option, 101);
      // A refused open leaves no descriptor behind, which is why this branch has nothing to close.
      EXPECT_EQ(h.data_file_desc, -1);
    }
  }
  // Still empty: the refused open neither wrote through the link nor extended the file it leads
  // to.
  EXPECT_EQ(orven_test::read_file(dir.file("elsewhere.dat")), "");
  free_raster_header(&h);
}

}  // namespace

namespace {

// A raster of 1-degree cells whose north-west cell centre is (x0, y0), 4-byte
// reals with no-data -99, filled by value(row, column).
template <typename Value>
void write_grid(raster_header *h, const std::string &path, int32_t rows, int32_t columns, double x0,
                double y0, Value value) {
  // Callers pass a header that has not been initialised, so this must come before any field is
  // set. The raster is still open on return, and the caller closes it.
  init_raster_header(h);
  h->data_file_pathname = strdup(path.c_str());
  h->data_type = 1;
  h->data_bytes_per_pixel = 4;
  h->no_data_value = -99;
  h->number_of_rows = rows;
  h->number_of_columns = columns;
  h->benchmark_column = h->benchmark_row = 0;
  h->benchmark_x_axis_coordinate = x0;
  h->benchmark_y_axis_coordinate = y0;
  h->x_axis_resolution = h->y_axis_resolution = 1;
  // The ASSERT macros return without a value, so this function has to stay void.
  ASSERT_TRUE(quietly([&] { return open_raster_file(RASTER_OPEN_CREATE, h); }));
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) h->data[c] = value(r, c);
    ASSERT_TRUE(write_raster_file(r, h));
  }
}

// Returns the cells row after row, so cell (r, c) is at r * columns + c. The raster must already
// be open for reading.
std::vector<double> read_grid(raster_header *h) {
  std::vector<double> cells;
  for (int32_t r = 0; r < h->number_of_rows; ++r) {
    EXPECT_TRUE(read_raster_file(r, h));
    cells.insert(cells.end(), h->data, h->data + h->number_of_columns);
  }
  return cells;
}

// Copies inside polygons, with and without the buffer, for both options,
// equal to a straightforward copy cell by cell.
TEST(CopyInsidePolygons, EqualsACellByCellCopy) {
  const int32_t rows = 14, columns = 17;
  // An outer ring with an island, vertices off the cell centres.
  std::vector<double> rings = {-99.7, 39.3,  -90.2, 38.6,  -91.4, 30.8,  -98.9, 31.9,  -99.7,
                               39.3,  -96.3, 36.2,  -94.1, 36.4,  -94.6, 34.3,  -96.3, 36.2};
  int32_t counts[] = {5, 4};
  auto inside = [&](const raster_header *grid, int32_t r, int32_t c) {
    // determine_if_area takes a writable pointer, so each query works on its own copy of the
    // vertices.
    std::vector<double> copy = rings;
    char within = 0;
    // Cells are one degree wide and rows run southwards, so the column is added to the benchmark x
    // and the row is subtracted from the benchmark y.
    determine_if_area(2, counts, copy.data(), grid->benchmark_x_axis_coordinate + c,
                      grid->benchmark_y_axis_coordinate - r, &within);
    return within == 1;
  };
  for (unsigned char buffer : {0, 1}) {
    for (unsigned char option : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "buffer " << int(buffer) << " option " << int(option));
      ScratchDir dir;
      raster_header in, out;
      // The input grid lies one row north and two columns east of the output's.
      write_grid(&in, dir.file("in.dat"), rows, columns, -98.5, 41.5,
                 [](int32_t r, int32_t c) { return (r + c) % 7 == 0 ? -99.0 : 100.0 * r + c; });
      // Closed here because the copy is expected to open and close the input itself.
      close_raster_file(&in);
      // Mixes filled cells (7) with no-data cells, so that option 1, which fills no-data cells
      // only, gives a result different from option 0.
      auto initial = [](int32_t r, int32_t c) { return (r * c) % 5 == 0 ? 7.0 : -99.0; };
      write_grid(&out, dir.file("out.dat"), rows, columns, -100.5, 40.5, initial);
      close_raster_file(&out);
      ASSERT_TRUE(open_raster_file(RASTER_OPEN_UPDATE, &out));
      const int32_t first_column = 1, last_column = 15, first_row = 1, last_row = 13;
      std::vector<double> copy = rings;
      std::string output;
      ASSERT_TRUE(quietly(
          [&] {
            return copy_input_raster_file(2, counts, copy.data(), option, buffer, &in, &out,
                                          first_column, last_column, first_row, last_row);
          },
          &output))
          << output;
      EXPECT_EQ(in.data_file_desc, -1);  // opened and closed by the copy
      std::vector<double> cells = read_grid(&out);

      // The reference: which cells the polygons reach, then the copy test.
      const int32_t m = buffer ? 2 : 0;
      // With the buffer, polygons are tested only at cells at least two from the grid's edge:
      // columns 2 to 14 and rows 2 to 11, against 1 to 15 and 1 to 13 without it.
      const int32_t c0 = std::max(first_column, m), c1 = std::min(last_column, columns - 1 - m);
      const int32_t r0 = std::max(first_row, m), r1 = std::min(last_row, rows - 1 - m);
      int copied = 0;
      for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
          bool reached = false;
          // A cell is reached when a tested cell within m rows and m columns of it is inside, a 5
          // by 5 block with the buffer. Cells outside the first and last columns and rows can
          // therefore be reached too.
          for (int32_t rr = std::max(r0, r - m); rr <= std::min(r1, r + m) && !reached; ++rr)
            for (int32_t cc = std::max(c0, c - m); cc <= std::min(c1, c + m) && !reached; ++cc)
              reached = inside(&out, rr, cc);
          double expected = initial(r, c);
          // For example, output cell (0, 2) is centred at (-98.5, 40.5), as is input cell (1, 0).
          // Output row 13 would need input row 14, which does not exist, so it keeps its initial
          // values.
          const int32_t ir = r + 1, ic = c - 2;  // the input cell of the same centre
          if (reached && ir >= 0 && ir < rows && ic >= 0 && ic < columns) {
            const double value = (ir + ic) % 7 == 0 ? -99.0 : 100.0 * ir + ic;
            // No data in the input never replaces anything. Otherwise option 0 overwrites whatever
            // is there, and option 1 writes only where the output has no data.
            if (value != -99 && (option == 0 || expected == -99)) {
              expected = value;
              ++copied;
            }
          }
          EXPECT_EQ(cells[r * columns + c], expected) << "row " << r << " column " << c;
        }
      }
      // Guards against a comparison that would pass merely because the polygons reached next to
      // nothing.
      EXPECT_GT(copied, 20);
      close_raster_file(&out);
      free_raster_header(&in);
      free_raster_header(&out);
    }
  }
}

}  // namespace
