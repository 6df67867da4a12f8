// Hydrograph files read without the database: older layouts, the edited
// values that fall back on the computed ones, and each line a reader
// refuses, with the step number its report carries.
#include "test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vog.h"

namespace {

using orven_test::StdoutCapture;

// A complete file of the SCS segmental window with constant velocity.
std::vector<std::string> full_lines() {
  return {"ORVEN hydrograph file version 1",
          "Time interval:     1.000000",
          "Edited Time interval:     0.500000",
          "Computed Peak time:     1.000000",
          "Computed Peak amount:    10.000000",
          "Edited Peak time:     0.000000",
          "Edited Peak amount:    0.000000",
          "Computed Base time:     4.000000",
          "Edited Base time:     0.000000",
          "Computed Conc time:     3.000000",
          "Edited Conc time:     3.500000",
          "Computed Lag time:     1.250000",
          "Edited Lag time:     1.500000",
          "Basin Area:        73.50",
          "Number of coordinates: 3",
          "    0.000000     0.000000",
          "   12.500000    10.000000",
          "    6.250000     5.000000",
          "Algorithm: Segmental SCS",
          "Velocity Method: Constant Velocity",
          "Duration:      6 hours",
          "Shape: Triangle",
          "Coefficient:   484.000000",
          "Curve Number:    70.000000",
          "Constant Velocity:     1.250000",
          "End"};
}

std::string joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

class HydrographFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (tDD *curve : {record_.flowpoly, record_.restorepoly, record_.masspoly}) free(curve);
  }
  // Reads `lines`; what the reader printed into *out.
  int read(const std::vector<std::string> &lines, std::string *out = nullptr) {
    const std::string path = dir_.file("h.vog");
    orven_test::write_file(path, joined(lines));
    StdoutCapture capture;
    int result = vog_readit(nullptr, &record_, path.c_str());
    std::string text = capture.stop();
    if (out != nullptr) *out = text;
    return result;
  }
  orven_test::ScratchDir dir_;
  tVOG record_{};
};

TEST_F(HydrographFileTest, EditedValuesOfZeroTakeTheComputedOnes) {
  ASSERT_EQ(read(full_lines()), 0);
  EXPECT_DOUBLE_EQ(record_.pk_time2, 1.0);
  EXPECT_DOUBLE_EQ(record_.pk_flow2, 10.0);
  EXPECT_DOUBLE_EQ(record_.bs_time2, 4.0);
  EXPECT_FALSE(record_.hIsEdited);
  EXPECT_EQ(record_.vog_method, 0);
  EXPECT_EQ(record_.sub_method, 2);
  EXPECT_EQ(record_.vel_method, 1);
  EXPECT_EQ(record_.shape, 0);
  EXPECT_DOUBLE_EQ(record_.vel_constant, 1.25);
  ASSERT_EQ(record_.polypairs, 3);
  EXPECT_DOUBLE_EQ(record_.flowpoly[2].x, 1.0);
  EXPECT_DOUBLE_EQ(record_.restorepoly[2].x, 2.0);
  // The mass curve's first point keeps the first ordinate as it is.
  EXPECT_DOUBLE_EQ(record_.masspoly[0].y, 0.0);
  EXPECT_NEAR(record_.masspoly[2].y, 18.75 * 0.5 * 3600 / 0.0254 / 1e6 / 73.5 * 100, 1e-9);
}

TEST_F(HydrographFileTest, OlderFilesReadWithTheComputedValues) {
  // Before the edited interval: both intervals equal.
  std::vector<std::string> lines = full_lines();
  lines.erase(lines.begin() + 2);
  ASSERT_EQ(read(lines), 0);
  EXPECT_DOUBLE_EQ(record_.time_interval2, 1.0);
  EXPECT_DOUBLE_EQ(record_.flowpoly[2].x, 2.0);

  // Before the edited base time: it equals the computed one, and the
  // concentration and lag times and the area keep the record's values.
  lines = full_lines();
  lines.erase(lines.begin() + 8, lines.begin() + 14);
  record_.conc_time = 9, record_.lg_time = 8, record_.bs_area = 7;
  ASSERT_EQ(read(lines), 0);
  EXPECT_DOUBLE_EQ(record_.bs_time2, 4.0);
  EXPECT_DOUBLE_EQ(record_.conc_time, 9);
  EXPECT_DOUBLE_EQ(record_.lg_time, 8);
  EXPECT_DOUBLE_EQ(record_.bs_area, 7);
}

TEST_F(HydrographFileTest, EachRefusedLineNamesItsStep) {
  struct refusal {
    int line;  // the line replaced (from 0), or -1 to cut the file there
    const char *text;
    const char *message;
  } cases[] = {
      {0, "ORVEN hydrograph file", "Bad contents (1) in file"},
      {1, "Time interval: -1.0", "Bad contents (2) in file"},
      {1, "Time interval:", "Bad contents (2) in file"},
      {2, "Edited Time interval: x", "Bad contents (3) in file"},
      {3, "Computed Peak times: 1", "Bad contents (4) in file"},
      {4, "Computed Peak amount: -2", "Bad contents (5) in file"},
      {5, "Edited Peak time: nan", "Bad contents (6) in file"},
      {6, "Edited Peak amount: 1 2", "Bad contents (7) in file"},
      {7, "Computed Base time: -4", "Bad contents (8) in file"},
      {8, "Edited Base time: -1", "Bad contents (9) in file"},
      {9, "Computed Conc time: no", "Bad contents (9) in file"},
      {10, "Edited Conc time: -3", "Bad contents (10) in file"},
      {11, "Computed Lag: 1", "Bad contents (11) in file"},
      {12, "Edited Lag time: -1", "Bad contents (12) in file"},
      {13, "Basin Area: -73.5", "Bad contents (13) in file"},
      {14, "Number of coordinates: 0", "Bad contents (14) in file"},
      {14, "Number of coordinates: 1", "Not enough points in file"},
      {14, "Number of coordinates: 2000000000", "Bad contents (14) in file"},
      {16, "12.5", "Bad contents (14) in file"},
      {16, "12.5 10 3", "Bad contents (14) in file"},
      {16, "12.5;10", "Bad contents (14) in file"},
      {18, "Method: Segmental SCS", "Bad contents (15) in file"},
      {19, "Velocity: none", "Bad contents (16) in file"},
      {20, "Duration", "Bad contents (17) in file"},
      {21, "Shape: Square", "Bad contents (18) in file"},
      {22, "Coefficient: many", "Bad contents (19) in file"},
      {23, "Curve Number: -", "Bad contents (20) in file"},
      {24, "Mean Velocity: 1.0", "Bad contents (25) in file"},
      {-1, "", "Unable to read file"},
  };
  for (const refusal &c : cases) {
    std::vector<std::string> lines = full_lines();
    if (c.line >= 0)
      lines[c.line] = c.text;
    else
      lines.resize(17);
    std::string out;
    EXPECT_EQ(read(lines, &out), -1) << c.text;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.text << ": " << out;
    EXPECT_NE(out.find("vog_readit"), std::string::npos) << c.text;
  }
  // The method lines of the other windows and velocity methods.
  struct method_refusal {
    std::vector<std::string> tail;
    const char *message;
  } tails[] = {
      {{"Algorithm: Classic Time Area", "Velocity Method: Landcover Based",
        "Duration:      1 hours", "R-factor: x"},
       "Bad contents (21) in file"},
      {{"Algorithm: Fully Distributed Method", "Velocity Method: Flow Type Based",
        "Duration:      1 hours", "R-factor: 0.7", "Distribution Time Interval: 0.1",
        "Cell Sub-divisions: 2.5"},
       "Bad contents (24) in file"},
      {{"Algorithm: Fully Distributed Method", "Velocity Method: Flow Type Based",
        "Duration:      1 hours", "R-factor: 0.7", "Distribution Time: 0.1"},
       "Bad contents (23) in file"},
      {{"Algorithm: Distributed Time Area", "Velocity Method: Landcover Based",
        "Duration:      1 hours", "R-factor: 0.7", "Constant Velocity: 1"},
       "Bad contents (26) in file"},
      {{"Algorithm: Distributed Time Area", "Velocity Method: Flow Type Based",
        "Duration:      1 hours", "R-factor: 0.7", "Overland flow: 1", "Swale flow: 1",
        "Channel: 1"},
       "Bad contents (29) in file"},
      {{"Algorithm: Distributed Time Area", "Velocity Method: Accumulation Based",
        "Duration:      1 hours", "R-factor: 0.7", "Mean: 1"},
       "Bad contents (30) in file"},
  };
  for (const method_refusal &t : tails) {
    std::vector<std::string> lines = full_lines();
    lines.resize(18);
    lines.insert(lines.end(), t.tail.begin(), t.tail.end());
    std::string out;
    EXPECT_EQ(read(lines, &out), -1) << t.message;
    EXPECT_NE(out.find(t.message), std::string::npos) << t.message << ": " << out;
  }
}

// A file saved again by an editor that writes a UTF-8 byte-order mark
// reads as without it; a mark anywhere but at the file's start is no part
// of the format.
TEST_F(HydrographFileTest, AByteOrderMarkAtTheStartIsPassedOver) {
  const std::string mark = "\xEF\xBB\xBF";
  std::vector<std::string> lines = full_lines();
  lines[0] = mark + lines[0];
  std::string out;
  ASSERT_EQ(read(lines, &out), 0) << out;
  EXPECT_DOUBLE_EQ(record_.pk_flow2, 10.0);
  ASSERT_EQ(record_.polypairs, 3);

  lines = full_lines();
  lines[1] = mark + lines[1];
  EXPECT_EQ(read(lines, &out), -1);
  EXPECT_NE(out.find("Bad contents (2) in file"), std::string::npos) << out;
}

TEST_F(HydrographFileTest, RegressionFilesCarryNoVelocityLines) {
  std::vector<std::string> lines = full_lines();
  lines[18] = "Algorithm: Regression SCS";
  lines[19] = "Velocity Method: none";
  lines[21] = "Shape: Gamma Function";
  lines.erase(lines.begin() + 24);
  ASSERT_EQ(read(lines), 0);
  EXPECT_EQ(record_.sub_method, 1);
  EXPECT_EQ(record_.shape, 1);
}

// A missing file, a fifo or a directory is reported by name as a file that
// cannot be opened, the fifo at once rather than when another program
// writes to it (the alarm fails the test on such a wait).
TEST_F(HydrographFileTest, FilesThatCannotBeOpenedAreReportedByName) {
  const std::string fifo = dir_.file("fifo.vog"), folder = dir_.file("folder.vog");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  alarm(60);
  for (const std::string &path : {dir_.file("none.vog"), fifo, folder}) {
    StdoutCapture capture;
    EXPECT_EQ(vog_readit(nullptr, &record_, path.c_str()), -1) << path;
    // The console form keeps the report's first 50 characters.
    const std::string out = capture.stop();
    EXPECT_NE(out.find(("Unable to open file\n" + path).substr(0, 50)), std::string::npos) << out;
  }
  alarm(0);
}

}  // namespace
