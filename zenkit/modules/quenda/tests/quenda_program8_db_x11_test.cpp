// quenda as a program on the 8-bit PseudoColor display, one at a time with
// the other tests of that display: they share its colour cells and its one
// screen, where two programs' main windows, both named "QUENDA", would be
// taken for each other (one test picturing and closing the other's window
// and leaving its own open).
#include "quenda_program.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

using quenda_test::QuendaProgramTest;

TEST_F(QuendaProgramTest, OptionAOnTheEightBitDisplay) {
  const char *display8 = getenv("ORVEN_TEST_DISPLAY8");
  if (display8 == nullptr || display8[0] == '\0') GTEST_SKIP() << "no 8-bit display";
  // No colour information file was left: the colours of the configuration.
  EXPECT_EQ(run_and_close({"-aqcol", "-cops"}, "ops", display8, "quenda_program_8bit"), 0)
      << output_;
  EXPECT_EQ(output_.find("Terminal Error"), std::string::npos) << output_;
}

// A colour information file saying NOCOLORS: the program runs without
// colours, its rasters kept without cells, and says nothing of themes.
TEST_F(QuendaProgramTest, NoColoursFromTheInformationFileDropsNoLayer) {
  const char *display8 = getenv("ORVEN_TEST_DISPLAY8");
  if (display8 == nullptr || display8[0] == '\0') GTEST_SKIP() << "no 8-bit display";
  auto nocolors = [](const orven_test::ScratchDir &dir) {
    mkdir(dir.file("color_tables").c_str(), 0755);
    orven_test::write_file(dir.file("color_tables/quenda.cat"), "NOCOLORS\n\n");
  };
  EXPECT_EQ(run_and_close({"-acat", "-cops"}, "ops", display8, "quenda_program_nocolors", nocolors),
            0)
      << output_;
  EXPECT_EQ(output_.find("Theme out of Range"), std::string::npos) << output_;
  EXPECT_EQ(output_.find("Unrecoverable Error"), std::string::npos) << output_;
  EXPECT_EQ(output_.find("Terminal Error"), std::string::npos) << output_;
}

}  // namespace
