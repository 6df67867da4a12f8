// Colours on the 8-bit PseudoColor display (writable colour cells), named by
// ORVEN_TEST_DISPLAY8: a program on its own with its grey ramp, vector and
// theme cells; a parent and a child process sharing cells through the colour
// information file; the nearest-colour fallback when every cell is taken;
// the colour dialog's scales changing the background at once; and a failed
// information-file write.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/color_x11_support.h"

namespace {

using color_test::ColorApp;
using color_test::ColorProcess;
using orven_test::file_exists;
using orven_test::read_file;
using orven_test::ScratchDir;
using orven_test::write_file;

std::string display8() {
  const char *name = getenv("ORVEN_TEST_DISPLAY8");
  return name != nullptr ? name : "";
}

class Colors8 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (display8().empty()) GTEST_SKIP() << "no 8-bit display (ORVEN_TEST_DISPLAY8)";
    // The applications open the display that DISPLAY names.
    setenv("DISPLAY", display8().c_str(), 1);
  }
};

// A colour-table file of `count` classes of width 10 from 0, class k in the
// colour (k * 8000, 65535 - k * 8000, 4000 * parity), and a raster that
// uses it as its table 1.
std::string sample_raster(const ScratchDir &dir, const std::string &name, int count) {
  std::string table = color_test::table_magic();
  for (int k = 0; k < count; ++k) {
    char line[128];
    int r = k * 8000, g = 65535 - k * 8000, b = 4000 * (k % 2);
    snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d\n", k * 10, k * 10 + 10, r, g, b, r, g, b);
    table += line;
  }
  write_file(dir.file(name + ".ctb"), table);
  color_test::small_raster spec;
  spec.thematic = true;
  spec.minimum = 0;
  spec.maximum = count * 10 - 1;
  spec.tables = {dir.file(name + ".ctb")};
  raster_header header;
  std::string path;
  color_test::write_small_raster(dir, name, spec, &header, &path);
  free_raster_header(&header);
  return path;
}

TEST_F(Colors8, ProgramOnItsOwnTakesItsCells) {
  ScratchDir dir;
  ColorApp app(dir,
               "BGCOLOR = 200 100 50\n"
               "VCOLOR01 = 255 0 0 \"Red\"\n"
               "VCOLOR03 = 0 0 255 \"Blue\"\n"
               "THEME01 = 6\n"
               "GRAYCOLORS = 16\n");
  ASSERT_NE(app.handle(), nullptr);
  ASSERT_EQ(app.read(), 0) << app.output();
  ASSERT_EQ(app.mon()->depth, 8);
  EXPECT_TRUE(app.mon()->bStore);
  EXPECT_EQ(app.app()->apptype, XAPP_ORPHAN);
  EXPECT_TRUE(app.app()->bGrabbedGrays);
  EXPECT_TRUE(app.app()->bGrabbedVectors);

  // Vector colours, read back from their cells and marked in the pixel map.
  ASSERT_EQ(app.app()->nVectorColors, 2);
  EXPECT_EQ(app.vector_label(0), "Red");
  EXPECT_EQ(app.vector_label(1), "Blue");
  std::vector<XColor> vectors = app.colors({app.vector_pixel(0), app.vector_pixel(1)});
  EXPECT_EQ(vectors[0].red >> 8, 255);
  EXPECT_EQ(vectors[0].blue >> 8, 0);
  EXPECT_EQ(vectors[1].blue >> 8, 255);
  EXPECT_TRUE(app.app()->pixel_map[app.vector_pixel(0)]);
  EXPECT_TRUE(app.app()->pixel_map[app.vector_pixel(1)]);

  // The grey ramp of 16 cells from black to one step below white.
  ASSERT_EQ(app.app()->nRasterThemes, 2);
  ASSERT_EQ(app.app()->nRasterColors[0], 16);
  std::vector<XColor> grays = app.colors(app.theme_pixels(0));
  for (int i = 0; i < 16; ++i) {
    unsigned short expected = xgray_ramp_value(app.app()->max_white, 16, i);
    EXPECT_EQ(grays[i].red >> 8, expected >> 8) << i;
    EXPECT_EQ(grays[i].red, grays[i].blue) << i;
  }
  EXPECT_EQ(grays[15].red >> 8, 0xEF);

  // Theme 1: six cells of its own, none of them shared with the others.
  std::vector<Pixel> theme = app.theme_pixels(1);
  ASSERT_EQ(theme.size(), 6u);
  std::vector<Pixel> all = app.theme_pixels(0);
  all.insert(all.end(), theme.begin(), theme.end());
  all.push_back(app.vector_pixel(0));
  all.push_back(app.vector_pixel(1));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());

  // A colour table stored into the theme's cells (mode 1): their colours
  // are the table's, the pixels stay.
  std::string sample = sample_raster(dir, "classes", 5);
  raster_header header;
  init_raster_header(&header);
  ASSERT_TRUE(read_raster_header(&sample[0], &header));
  int32_t used = 0;
  double low = 0, high = 0;
  orven_test::StdoutCapture quiet;
  Boolean loaded = load_color_table(1, 8, 6, &used, app.app()->pRasterTable[1], &header, 1, 0, 0, 0,
                                    0, 0, 1, &low, &high, 0, 0, 0, 1, app.display(), nullptr);
  std::string output = quiet.stop();
  ASSERT_TRUE(loaded) << output;
  EXPECT_EQ(used, 5);
  EXPECT_EQ(app.theme_pixels(1), theme);
  std::vector<XColor> classes = app.colors(theme);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(classes[k].red >> 8, (k * 8000) >> 8) << k;
    EXPECT_EQ(classes[k].green >> 8, (65535 - k * 8000) >> 8) << k;
  }
  EXPECT_EQ(app.app()->pRasterTable[1][1].start, 10);
  EXPECT_EQ(app.app()->pRasterTable[1][1].stop, 20);
  free_raster_header(&header);

  // The realised window in the configured background.
  ASSERT_EQ(app.realise(), 0) << app.output();
  XColor background = app.colors({app.mon()->bg_pixel})[0];
  EXPECT_EQ(background.red >> 8, 200);
  EXPECT_EQ(background.green >> 8, 100);
  EXPECT_FALSE(zenkit_test::save_window_png(app.display(), XtWindow(app.app()->toplevel),
                                            "zenkit_colors8_orphan")
                   .empty());
}

// The free cells of the display's default colormap, counted by taking them.
size_t free_cells() {
  color_test::CellHog hog(display8());
  return hog.pixels().size();
}

TEST_F(Colors8, DefaultsAtRealisationAndReleaseAtTearDown) {
  size_t before = free_cells(), during = 0;
  {
    // A program that read no colours gets one vector colour and 32 greys.
    ScratchDir dir;
    ColorApp app(dir, "");
    ASSERT_NE(app.handle(), nullptr);
    ASSERT_EQ(app.realise(), 0) << app.output();
    ASSERT_EQ(app.app()->nVectorColors, 1);
    EXPECT_EQ(app.vector_label(0), "Black");
    ASSERT_EQ(app.app()->nRasterThemes, 1);
    EXPECT_EQ(app.app()->nRasterColors[0], 32);
    EXPECT_TRUE(app.app()->bGrabbedGrays);
    EXPECT_EQ(app.colors({app.vector_pixel(0)})[0].red, 0);
    during = free_cells();
  }
  // The tear-down gives back the vector and grey cells; the background and
  // highlight cells and the toolkit's widget colours stay with the display
  // connection.
  size_t after = free_cells();
  EXPECT_EQ(after - during, 1u + 32u);
  EXPECT_LT(before - after, 8u);
  {
    // A program on its own with a theme gives back its theme cells too.
    ScratchDir dir;
    ColorApp app(dir, "VCOLOR01 = 1 1 1 \"Ink\"\nVCOLOR02 = 9 9 9 \"Lead\"\nTHEME01 = 7\n");
    ASSERT_EQ(app.read(), 0) << app.output();
    ASSERT_EQ(app.realise(), 0) << app.output();
    during = free_cells();
  }
  EXPECT_EQ(free_cells() - during, 2u + 32u + 7u);
}

TEST_F(Colors8, RefusalsOfTheConfiguration) {
  struct {
    const char *what;
    std::string config;
    const char *role;
    const char *message;
  } cases[] = {
      {"three greys", "GRAYCOLORS = 3\n", nullptr, "# Grays out of range"},
      {"ten themes",
       "THEME01 = 2\nTHEME02 = 2\nTHEME03 = 2\nTHEME04 = 2\nTHEME05 = 2\n"
       "THEME06 = 2\nTHEME07 = 2\nTHEME08 = 2\nTHEME09 = 2\nTHEME10 = 2\n",
       nullptr, "Bad # of themes"},
      {"a child on a display with writable cells", "", "CHILD", "Inconsistent Request"},
      {"two numbers of BGCOLOR", "BGCOLOR = 1 2\n", nullptr,
       "read_color_config: Bad BGCOLOR format in config\n"},
      {"theme of one cell", "THEME01 = 1\n", nullptr, "# Theme Colors out of range"},
  };
  for (const auto &c : cases) {
    ScratchDir dir;
    ColorApp app(dir, c.config);
    ASSERT_NE(app.handle(), nullptr);
    EXPECT_EQ(app.read(c.role), -1) << c.what;
    EXPECT_NE(app.output().find(c.message), std::string::npos) << c.what << ": " << app.output();
  }
}

// --- parent and child processes -----------------------------------------------------------

std::vector<std::string> theme_lines(const std::vector<std::string> &cells, int theme) {
  std::vector<std::string> found;
  std::string prefix = std::to_string(theme) + " ";
  for (const std::string &line : cells)
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line.substr(prefix.size()));
  return found;
}

TEST_F(Colors8, ParentAndChildDrawWithTheSameCells) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("color_tables").c_str(), 0775), 0);
  std::string two = sample_raster(dir, "two", 4);
  std::string three = sample_raster(dir, "three", 7);
  write_file(dir.file("color_sample.par"),
             "APPTYPE = PARENT\n"
             "TITLE = Colour Parent\n"
             "BGCOLOR = 180 200 220\n"
             "VCOLOR01 = 0 0 0 \"Black\"\n"
             "VCOLOR02 = 0 160 0 \"Green\"\n"
             "THEME01 = 5\nTHEME02 = 6\nTHEME03 = 8\n"
             "GRAYCOLORS = 12\n"
             "GRAB = 3 2\n"
             "SAMPLE2 = " +
                 two + "\nSAMPLE3 = " + three + "\nLIST = 3 2\n");
  // The child's own colours, which the file overrides.
  write_file(dir.file("color_sample.chd"),
             "TITLE = Colour Child\nVCOLOR01 = 10 20 30 \"Other\"\nTHEME01 = 3\n");
  const std::string info = dir.file("color_tables/color_sample.cat");

  ColorProcess parent(dir, "parent", {"-cpar"}, display8());
  ASSERT_TRUE(parent.wait_for("READY")) << parent.output();
  EXPECT_NE(parent.output().find("FILE 0\n"), std::string::npos) << parent.output();
  EXPECT_NE(parent.output().find("LOADED 3 7 yes\n"), std::string::npos) << parent.output();
  ASSERT_TRUE(file_exists(info));
  // 10 + 2 x 2 vector lines, the theme count, 3 counts, 12 + 8 + 6 pixels, the empty line.
  std::string text = read_file(info);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10 + 4 + 1 + 3 + 26 + 1) << text;

  ColorProcess child(dir, "child", {"-cchd", "-acat"}, display8());
  ASSERT_TRUE(child.wait_for("READY")) << child.output();
  EXPECT_NE(child.output().find("COLORS 0 IN 1 ROLE 2\n"), std::string::npos) << child.output();
  EXPECT_FALSE(file_exists(info));
  // The same vector and grey cells; the parent's themes 3 and 2 are the
  // child's 1 and 2, pixels and colours alike.
  EXPECT_EQ(child.lines("VECTOR "), parent.lines("VECTOR "));
  std::vector<std::string> parent_cells = parent.lines("CELL "), child_cells = child.lines("CELL ");
  EXPECT_EQ(theme_lines(child_cells, 0), theme_lines(parent_cells, 0));
  EXPECT_EQ(theme_lines(child_cells, 1), theme_lines(parent_cells, 3));
  EXPECT_EQ(theme_lines(child_cells, 2), theme_lines(parent_cells, 2));
  EXPECT_EQ(theme_lines(child_cells, 1).size(), 8u);
  // The loaded table's colours: class 2 of seven.
  std::vector<std::string> theme1 = theme_lines(child_cells, 1);
  ASSERT_GE(theme1.size(), 3u);
  std::istringstream cell(theme1[2]);
  unsigned index = 0, pixel = 0, red = 0, green = 0;
  cell >> index >> pixel >> red >> green;
  EXPECT_EQ(red >> 8, 16000u >> 8);
  EXPECT_EQ(green >> 8, (65535u - 16000u) >> 8);

  Display *display = XOpenDisplay(display8().c_str());
  ASSERT_NE(display, nullptr);
  Window window = zenkit_test::wait_for_window(display, "Colour Child");
  ASSERT_NE(window, None);
  XRaiseWindow(display, window);
  XSync(display, False);
  usleep(500000);
  EXPECT_FALSE(zenkit_test::save_window_png(display, window, "zenkit_colors8_child").empty());
  XCloseDisplay(display);

  // The file is gone: the next child runs on its own, from its configuration.
  ColorProcess orphan(dir, "orphan", {"-cchd", "-acat"}, display8());
  ASSERT_TRUE(orphan.wait_for("READY")) << orphan.output();
  EXPECT_NE(orphan.output().find("read_color_info: Missing Color Info File\n"), std::string::npos)
      << orphan.output();
  EXPECT_NE(orphan.output().find("COLORS 0 IN 1 ROLE 3\n"), std::string::npos) << orphan.output();
  ASSERT_EQ(orphan.lines("VECTOR ").size(), 1u);
  EXPECT_EQ(orphan.lines("VECTOR ")[0].compare(0, 8, "0 Other "), 0);
}

TEST_F(Colors8, ChildWithoutColoursAndRefusedFiles) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("color_tables").c_str(), 0775), 0);
  write_file(dir.file("color_sample.chd"), "VCOLOR01 = 10 20 30 \"Other\"\n");
  const std::string info = dir.file("color_tables/color_sample.cat");
  std::string cut = "BACKGROUND\n1\n2\n3\nHIGHLIGHT\n4\n5\n6\nCOLORS\n1\nBlack\n";
  // A name that leaves the directory: "color_sample" "." "../x".
  ASSERT_EQ(mkdir(dir.file("color_tables/color_sample...").c_str(), 0775), 0);
  const std::string outside = dir.file("color_tables/color_sample.../x");
  struct {
    const char *what;
    const char *option;
    std::string file, path, expected;
  } cases[] = {
      {"empty option a: no colours, the file untouched", "-a", "NOCOLORS\n\n", info,
       "COLORS 0 IN 0 ROLE 2\n"},
      {
          "a file saying NOCOLORS stays",
          "-acat",
          "NOCOLORS\n\n",
          info,
          "COLORS 0 IN 0 ROLE 2\n",
      },
      {"a file that ends early", "-acat", cut, info,
       "read_color_info: Bad info file (" + info + ")\n"},
      {"a vector pixel past 255", "-acat", cut + "256\n1\n4\n1\n2\n3\n4\n\n", info,
       "read_color_info: Bad info file (" + info + ")\n"},
      {"an extension that leaves the directory", "-a../x", "NOCOLORS\n\n", outside,
       "read_color_info: Bad info file (" + outside + ")\n"},
  };
  for (const auto &c : cases) {
    write_file(c.path, c.file);
    ColorProcess child(dir, "child", {"-cchd", c.option}, display8());
    ASSERT_TRUE(child.wait_for(c.expected)) << c.what << ": " << child.output();
    // Nothing read is removed.
    EXPECT_EQ(read_file(c.path), c.file) << c.what;
  }

  // A file that is no regular file, or that opens but fails on read (a
  // link to the reader's own memory), keeps the words "Bad info file" and
  // says the file and the system's reason beside them.
  const std::pair<const char *, std::string> odd[] = {{"fifo", "Not a regular file"},
                                                      {"/proc/self/mem", "Input/output error"}};
  for (const auto &o : odd) {
    unlink(info.c_str());
    if (std::string(o.first) == "fifo")
      ASSERT_EQ(mkfifo(info.c_str(), 0644), 0);
    else
      ASSERT_EQ(symlink(o.first, info.c_str()), 0);
    ColorProcess child(dir, "child", {"-cchd", "-acat"}, display8());
    const std::string expected =
        "read_color_info: Bad info file (" + info + ": " + o.second + ")\n";
    EXPECT_TRUE(child.wait_for(expected)) << o.first << ": " << child.output();
  }
  unlink(info.c_str());
}

// --- every cell taken -------------------------------------------------------------------

TEST_F(Colors8, NearestColourWhenEveryCellIsTaken) {
  ScratchDir dir;
  ColorApp app(dir, "VCOLOR01 = 39 78 117 \"Slate\"\n");
  ASSERT_NE(app.handle(), nullptr);
  // Xt first: its own colours are taken before the cells run out.
  ASSERT_TRUE(xcolor_display_ready(app.record()));
  color_test::CellHog hog(display8());
  ASSERT_NE(hog.display(), nullptr);
  ASSERT_GE(hog.pixels().size(), 12u) << "free cells of the 8-bit display";
  // Two equally near entries, a few greys, the rest far away.
  const std::vector<Pixel> &cells = hog.pixels();
  for (size_t i = 0; i < cells.size(); ++i) hog.store(cells[i], 65535, 0, 65535);
  hog.store(cells[5], 10000, 20000, 30000);
  hog.store(cells[3], 10000, 20000, 30000);
  for (int k = 0; k < 4; ++k)
    hog.store(cells[7 + k], static_cast<unsigned short>(k * 12000 + 6000),
              static_cast<unsigned short>(k * 12000 + 6000),
              static_cast<unsigned short>(k * 12000 + 6000));

  ASSERT_EQ(app.read(), 0) << app.output();
  EXPECT_NE(app.output().find("Unable to allocate color cells - attempting to compensate...\n\n"),
            std::string::npos)
      << app.output();
  EXPECT_FALSE(app.mon()->bStore);
  EXPECT_FALSE(app.app()->bGrabbedVectors);
  // The nearest entry, the lower pixel of the two.
  EXPECT_EQ(app.vector_pixel(0), cells[3]);
  EXPECT_TRUE(app.app()->pixel_map[cells[3]]);
  // The greys the colormap holds bound the grey ramp.
  std::vector<Pixel> everything;
  for (Pixel p = 0; p < 256; ++p) everything.push_back(p);
  int32_t grays = 0;
  for (const XColor &color : app.colors(everything))
    grays += color.red == color.green && color.green == color.blue;
  EXPECT_EQ(app.app()->nRasterColors[0], std::min(grays, 32));
  // The window still comes up, in the nearest colours.
  EXPECT_EQ(app.realise(), 0) << app.output();
}

// --- the colour dialog ------------------------------------------------------------------

TEST_F(Colors8, ColourDialogChangesTheBackgroundAtOnce) {
  ScratchDir dir;
  ColorApp app(dir, "BGCOLOR = 100 150 200\n");
  ASSERT_NE(app.handle(), nullptr);
  ASSERT_EQ(app.read(), 0) << app.output();
  ASSERT_EQ(app.realise(), 0) << app.output();
  tXWINDOW *dialog = color_test::open_color_dialog(app, "B");
  ASSERT_NE(dialog, nullptr);
  std::vector<Widget> scales = color_test::scales_of(dialog);
  ASSERT_EQ(scales.size(), 3u);
  int red = 0;
  XmScaleGetValue(scales[0], &red);
  EXPECT_EQ(red, 100);

  // Moving the red scale changes the background cell itself.
  color_test::click_trough(app, scales[0], -12);
  XmScaleGetValue(scales[0], &red);
  EXPECT_GT(red, 100);
  XColor background = app.colors({app.mon()->bg_pixel})[0];
  EXPECT_EQ(background.red >> 8, red);
  EXPECT_EQ(background.green >> 8, 150);
  EXPECT_FALSE(zenkit_test::save_window_png(app.display(), XtWindow(XtParent(dialog->bigform)),
                                            "zenkit_colors8_dialog")
                   .empty());

  // Cancel: the starting colour again, the dialog hidden.
  zenkit_test::click(app.app()->appcontext, dialog->pDialog->button[2]);
  background = app.colors({app.mon()->bg_pixel})[0];
  EXPECT_EQ(background.red >> 8, 100);
  EXPECT_FALSE(orven_test::is_viewable(dialog->bigform));

  // Opened again: a change and Apply make it the window's BGCOLOR; the
  // dialog stays.
  EXPECT_EQ(color_test::open_color_dialog(app, "B"), dialog);
  XmScaleGetValue(scales[0], &red);
  EXPECT_EQ(red, 100);
  color_test::click_trough(app, scales[2], -12);
  int blue = 0;
  XmScaleGetValue(scales[2], &blue);
  EXPECT_GT(blue, 200);
  zenkit_test::click(app.app()->appcontext, dialog->pDialog->button[1]);
  EXPECT_EQ(app.app()->bg_def_red, 100 * 256);
  EXPECT_EQ(app.app()->bg_def_blue, blue * 256);
  EXPECT_TRUE(orven_test::is_viewable(dialog->bigform));
  background = app.colors({app.mon()->bg_pixel})[0];
  EXPECT_EQ(background.blue >> 8, blue);
}

// --- a failed write of the information file ----------------------------------------------

// In a child process: an application reads its colours and writes the
// information file for theme 1 under a file-size limit of `limit` bytes (0:
// none); its exit status is 0 for a file written, 10 for -1, 20 for colours
// that could not be read.
int write_info_file(const ScratchDir &dir, rlim_t limit, std::string *output) {
  std::string out = dir.file("writer.out");
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(91);
    dup2(fd, 1);
    setenv("ORVEN_HOME", dir.path().c_str(), 1);
    char program[] = "colors8_x11";
    char *argv[] = {program, nullptr};
    ADDR app = init_application(nullptr, "Writer", 1, argv);
    std::string config = dir.file("writer.cfg");
    write_file(config, "APPTYPE = PARENT\nTHEME01 = 40\nGRAYCOLORS = 40\n");
    if (app == nullptr || !init_config(app, config.c_str()) ||
        set_application_data(app, "APPTYPE", "PARENT") != 0 || read_color_config(app) != 0 ||
        grab_them_colors(app, 1) != 0)
      _exit(20);
    if (limit > 0) {
      // The write stops at the limit instead of ending the process.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit size = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &size);
    }
    int themes[] = {1, 0};
    int result = make_attrib_file(app, nullptr, "victim", "cat", themes);
    fflush(stdout);
    _exit(result == 0 ? 0 : result == -1 ? 10 : 11);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  *output = read_file(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> directory_entries(const std::string &path) {
  std::vector<std::string> names;
  if (DIR *directory = opendir(path.c_str())) {
    while (dirent *entry = readdir(directory))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(directory);
  }
  return names;
}

TEST_F(Colors8, FailedInformationFileWriteLeavesNoFile) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("color_tables").c_str(), 0775), 0);
  const std::string info = dir.file("color_tables/victim.cat");
  std::string output;
  ASSERT_EQ(write_info_file(dir, 0, &output), 0) << output;
  ASSERT_TRUE(file_exists(info));
  std::string whole = read_file(info);
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 10 + 2 + 1 + 2 + 80 + 1) << whole;

  // A limit part-way through: -1, and neither the old file nor a cut one.
  ASSERT_LT(100u, whole.size());
  EXPECT_EQ(write_info_file(dir, 100, &output), 10) << output;
  EXPECT_FALSE(file_exists(info));
  EXPECT_NE(output.find("Unable to create \"" + info + "\"\n"), std::string::npos) << output;
  EXPECT_EQ(directory_entries(dir.file("color_tables")), std::vector<std::string>{});
}

}  // namespace
