// Colours on the 24-bit TrueColor display (no writable cells): read-only
// colours, the grey steps the display shows, colour tables allocated into
// cells, no information file, and the colour dialog's Apply.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/color_x11_support.h"

namespace {

using color_test::ColorApp;
using orven_test::file_exists;
using orven_test::read_file;
using orven_test::ScratchDir;
using orven_test::write_file;

class Colors24 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (orven_test::x_display() == nullptr) GTEST_SKIP() << "no X display";
  }
};

// What the grey probe finds, walked here on the display's own colour
// arithmetic: halve the way to white until two greys share a pixel.
int32_t probed_grays(Display *display) {
  Colormap colormap = DefaultColormap(display, DefaultScreen(display));
  long lo = 0, hi = 65535;
  Pixel last = WhitePixel(display, DefaultScreen(display));
  int32_t steps = 1;
  for (;;) {
    XColor gray;
    gray.red = gray.green = gray.blue = static_cast<unsigned short>((lo + hi) / 2);
    gray.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(display, colormap, &gray) || gray.pixel == last) break;
    last = gray.pixel;
    lo = (lo + hi) / 2;
    ++steps;
  }
  return int32_t{1} << steps;
}

TEST_F(Colors24, ReadOnlyColoursGreyStepsAndNoInformationFile) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("color_tables").c_str(), 0775), 0);
  setenv("ORVEN_HOME", dir.path().c_str(), 1);
  ColorApp app(dir,
               "VCOLOR01 = 255 0 0 \"Red\"\n"
               "VCOLOR02 = 0 128 255 \"Sky\"\n"
               "THEME01 = 6\n"
               "GRAYCOLORS = 16\n");
  ASSERT_NE(app.handle(), nullptr);
  ASSERT_EQ(app.read(), 0) << app.output();
  ASSERT_GT(app.mon()->depth, 8);
  EXPECT_FALSE(app.mon()->bStore);
  EXPECT_FALSE(app.app()->bGrabbedGrays);
  EXPECT_FALSE(app.app()->bGrabbedVectors);

  // Read-only colours: the display's pixels of the configured colours.
  std::vector<XColor> vectors = app.colors({app.vector_pixel(0), app.vector_pixel(1)});
  EXPECT_EQ(vectors[0].red >> 8, 255);
  EXPECT_EQ(vectors[0].green >> 8, 0);
  EXPECT_EQ(vectors[1].green >> 8, 128);
  EXPECT_EQ(vectors[1].blue >> 8, 255);
  EXPECT_TRUE(app.app()->pixel_map[app.vector_pixel(1)]);

  // The grey count is what the display shows, whatever was asked.
  EXPECT_EQ(app.app()->nRasterColors[0], probed_grays(app.display()));
  EXPECT_GE(app.app()->nRasterColors[0], 256);

  // No theme cells to take, no information file to write.
  EXPECT_EQ(grab_them_colors(app.handle(), 1), 0);
  EXPECT_EQ(app.theme_pixels(1), std::vector<Pixel>(6, 0));
  int themes[] = {1, 0};
  EXPECT_EQ(make_attrib_file(app.handle(), nullptr, "colors_x11", "cat", themes), 0);
  EXPECT_FALSE(file_exists(dir.file("color_tables/colors_x11.cat")));

  // A colour table allocated into the cells (mode other than 0 and 1).
  std::string table = color_test::table_magic() + "0 10 65535 0 0 65535 0 0\n" +
                      "10 20 0 65535 0 0 65535 0\n" + "20 30 0 0 65535 0 0 65535\n";
  write_file(dir.file("rgb.ctb"), table);
  color_test::small_raster spec;
  spec.thematic = true;
  spec.minimum = 0;
  spec.maximum = 29;
  spec.tables = {dir.file("rgb.ctb")};
  raster_header header;
  color_test::write_small_raster(dir, "rgb", spec, &header);
  int32_t used = 0;
  double low = 0, high = 0;
  orven_test::StdoutCapture quiet;
  Boolean loaded = load_color_table(2, static_cast<unsigned char>(app.mon()->depth), 6, &used,
                                    app.app()->pRasterTable[1], &header, 1, 0, 0, 0, 0, 0, 1, &low,
                                    &high, 0, 0, 0, 1, app.display(), nullptr);
  std::string output = quiet.stop();
  free_raster_header(&header);
  ASSERT_TRUE(loaded) << output;
  EXPECT_EQ(used, 3);
  std::vector<XColor> cells = app.colors(app.theme_pixels(1));
  EXPECT_EQ(cells[0].red >> 8, 255);
  EXPECT_EQ(cells[1].green >> 8, 255);
  EXPECT_EQ(cells[2].blue >> 8, 255);
  EXPECT_EQ(cells[2].red, 0);

  // A fifo named as the table is refused by name at once, not read when
  // another program writes to it (the alarm fails the test on such a wait).
  const std::string fifo = dir.file("fifo.ctb");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  spec.tables = {fifo};
  color_test::write_small_raster(dir, "fifo", spec, &header);
  alarm(60);
  orven_test::StdoutCapture refused;
  loaded = load_color_table(2, static_cast<unsigned char>(app.mon()->depth), 6, &used,
                            app.app()->pRasterTable[1], &header, 1, 0, 0, 0, 0, 0, 1, &low, &high,
                            0, 0, 0, 1, app.display(), nullptr);
  output = refused.stop();
  alarm(0);
  free_raster_header(&header);
  EXPECT_FALSE(loaded) << output;
  EXPECT_EQ(user_msg.option, 101) << output;
  EXPECT_STREQ(user_msg.text, fifo.c_str()) << output;
  EXPECT_NE(output.find("Unable to open file " + fifo + "\nNot a regular file\n"),
            std::string::npos)
      << output;

  // A table that opens but fails on read (its status says 0 bytes) is
  // refused by name with the system's reason, not as an invalid table.
  const std::string unreadable = dir.file("mem.ctb");
  ASSERT_EQ(symlink("/proc/self/mem", unreadable.c_str()), 0);
  spec.tables = {unreadable};
  color_test::write_small_raster(dir, "mem", spec, &header);
  orven_test::StdoutCapture failed;
  loaded = load_color_table(2, static_cast<unsigned char>(app.mon()->depth), 6, &used,
                            app.app()->pRasterTable[1], &header, 1, 0, 0, 0, 0, 0, 1, &low, &high,
                            0, 0, 0, 1, app.display(), nullptr);
  output = failed.stop();
  free_raster_header(&header);
  EXPECT_FALSE(loaded) << output;
  EXPECT_EQ(user_msg.option, 106) << output;
  EXPECT_NE(output.find("Unable to read file " + unreadable + "\nInput/output error\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("Invalid color table file"), std::string::npos) << output;
  unsetenv("ORVEN_HOME");
}

TEST_F(Colors24, ChildOnAReadOnlyDisplayReadsItsConfiguration) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("color_tables").c_str(), 0775), 0);
  setenv("ORVEN_HOME", dir.path().c_str(), 1);
  // The file a parent on another display might have left: never read here.
  const std::string info = dir.file("color_tables/colors_x11.cat");
  write_file(info, "BACKGROUND\n");
  ColorApp app(dir, "VCOLOR01 = 1 2 3 \"Own\"\n");
  ASSERT_NE(app.handle(), nullptr);
  orven_test::StdoutCapture quiet;
  int result = read_color_info(app.handle(), "cat");
  std::string output = quiet.stop();
  EXPECT_EQ(result, 0) << output;
  EXPECT_EQ(app.app()->apptype, XAPP_CHILD);
  EXPECT_EQ(app.vector_label(0), "Own");
  EXPECT_EQ(read_file(info), "BACKGROUND\n");
  unsetenv("ORVEN_HOME");
}

TEST_F(Colors24, ColourDialogApplySetsTheBackground) {
  ScratchDir dir;
  ColorApp app(dir, "BGCOLOR = 100 150 200\n");
  ASSERT_NE(app.handle(), nullptr);
  ASSERT_EQ(app.read(), 0) << app.output();
  ASSERT_EQ(app.realise(), 0) << app.output();
  tXWINDOW *dialog = color_test::open_color_dialog(app, "B");
  ASSERT_NE(dialog, nullptr);
  std::vector<Widget> scales = color_test::scales_of(dialog);
  ASSERT_EQ(scales.size(), 3u);
  Widget green = scales[1];
  // The green scale's trough, near its left end: the value steps down.
  color_test::click_trough(app, green, 12);
  int value = 0;
  XmScaleGetValue(green, &value);
  EXPECT_LT(value, 150);
  EXPECT_FALSE(zenkit_test::save_window_png(app.display(), XtWindow(XtParent(dialog->bigform)),
                                            "zenkit_colors24_dialog")
                   .empty());
  // Read-only: the background pixel changes only with Apply.
  zenkit_test::click(app.app()->appcontext, dialog->pDialog->button[1]);
  XColor background = app.colors({app.mon()->bg_pixel})[0];
  EXPECT_EQ(background.red >> 8, 100);
  EXPECT_EQ(background.green >> 8, value);
  EXPECT_EQ(app.app()->bg_def_green, value * 256);
}

}  // namespace
