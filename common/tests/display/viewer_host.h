// A host for the viewer engine under Xvfb with a window manager: a shell
// with a drawing area and a coordinate label, as a viewer program makes
// them, on the display the test names (24-bit DISPLAY, or the 8- or 16-bit
// display of scripts/test); layers of the fixture catalogue written by the
// project's writers; pixels read back from the pixmap.
#ifndef ORVEN_TEST_VIEWER_HOST_H
#define ORVEN_TEST_VIEWER_HOST_H

#include "catalogue_fixture.h"
#include "layer_fixture.h"
#include "x_fixture.h"

#include "../../../zenkit/tests/zenkit_x11_support.h"

#include <X11/Xutil.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Label.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace viewer_test {

using orven_test::quietly;

struct rgb {
  int red, green, blue;
  bool operator==(const rgb &o) const { return red == o.red && green == o.green && blue == o.blue; }
  bool operator!=(const rgb &o) const { return !(*this == o); }
};

inline std::ostream &operator<<(std::ostream &out, const rgb &c) {
  return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

// display_variable: null for DISPLAY, else the variable naming the display
// the test needs (the test skips without it).
class ViewerTest : public orven_test::CatalogueTest {
 protected:
  explicit ViewerTest(const char *display_variable = nullptr) : variable_(display_variable) {}

  void SetUp() override {
    if (variable_ != nullptr) {
      const char *name = getenv(variable_);
      if (name == nullptr || *name == '\0') GTEST_SKIP() << "no display in " << variable_;
      setenv("DISPLAY", name, 1);
    }
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (orven_test::x_application() == nullptr) GTEST_SKIP() << "no X display";
    exec("set search_path to " + schema());
    for (const char *v : {"ORVEN_DEFAULT_RASTER_LAYER", "ORVEN_DEFAULT_VECTOR_LAYER",
                          "ORVEN_DEFAULT_MIN_LON", "ORVEN_DEFAULT_MAX_LON", "ORVEN_DEFAULT_MIN_LAT",
                          "ORVEN_DEFAULT_MAX_LAT", "ORVEN_DEFAULT_ENHANCE", "ORVEN_NUMBER_COLORS"})
      unsetenv(v);
    reset_display_record();
  }

  void TearDown() override {
    if (displa.parent_display != nullptr)
      quietly([] { return initialize_view(GO_TERMINATE, nullptr); });
    if (shell_ != nullptr) XtDestroyWidget(shell_);
    shell_ = nullptr;
    if (orven_test::x_display() != nullptr) orven_test::pump_events();
    reset_display_record();
    CatalogueTest::TearDown();
  }

  // The host window: a drawing area of width x height and a label.
  void host(Dimension width, Dimension height) {
    shell_ = XtVaAppCreateShell("viewer", "OrvenTest", topLevelShellWidgetClass,
                                orven_test::x_display(), XmNtitle, "Viewer host", NULL);
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell_, NULL);
    label_ = XtVaCreateManagedWidget("coordinates", xmLabelWidgetClass, form, XmNtopAttachment,
                                     XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, NULL);
    area_ = XtVaCreateManagedWidget(
        "map", xmDrawingAreaWidgetClass, form, XmNwidth, width, XmNheight, height, XmNmarginWidth,
        0, XmNmarginHeight, 0, XmNresizePolicy, XmRESIZE_NONE, XmNtopAttachment, XmATTACH_WIDGET,
        XmNtopWidget, label_, XmNleftAttachment, XmATTACH_FORM, NULL);
    XtRealizeWidget(shell_);
    wait_viewable();
    displa.parent_widget = shell_;
    displa.drawing_area = area_;
  }

  void wait_viewable() {
    auto until = std::chrono::steady_clock::now() + orven_test::window_wait;
    do {
      orven_test::pump_events();
    } while (!orven_test::is_viewable(shell_) && std::chrono::steady_clock::now() < until);
    orven_test::pump_events();
  }

  // A raster of the fixture's 1-degree cells at (-106, 41), registered.
  std::string raster(const std::string &name, int32_t rows, int32_t cols,
                     const std::vector<double> &cells) {
    std::string header = data_file(name + ".hdr");
    EXPECT_TRUE(orven_test::write_test_raster(header, rows, cols, cells));
    EXPECT_GT(register_layer(0, name, header), 0);
    inner_region(rows, cols);
    return header;
  }

  // The same raster as a netCDF file (rows north to south), registered.
  std::string netcdf_raster(const std::string &name, int32_t rows, int32_t cols,
                            const std::vector<double> &cells) {
    std::string plain = data_file(name + "_plain.hdr");
    EXPECT_TRUE(orven_test::write_test_raster(plain, rows, cols, cells));
    raster_header h;
    init_raster_header(&h);
    EXPECT_TRUE(quietly([&] { return read_raster_header(&plain[0], &h); }));
    std::string file = data_file(name + ".nc");
    free(h.data_file_pathname);
    free(h.format_version);
    h.format_version = nullptr;
    h.data_file_pathname = strdup(file.c_str());
    h.netcdf = 1;
    h.north_to_south = 1;
    for (char **text :
         {&h.netcdf_standard_name, &h.netcdf_references, &h.netcdf_source, &h.netcdf_title}) {
      free(*text);
      *text = strdup("test");
    }
    bool ok = quietly([&] { return open_raster_file(RASTER_OPEN_CREATE, &h); }, &output_);
    for (int32_t r = 0; ok && r < rows; ++r) {
      for (int32_t c = 0; c < cols; ++c) h.data[c] = cells[static_cast<size_t>(r) * cols + c];
      ok = quietly([&] { return write_raster_file(r, &h); }, &output_);
    }
    ok = quietly([&] { return close_raster_file(&h); }) && ok;
    ok = ok && quietly([&] { return write_raster_header(&file[0], &h); }, &output_);
    EXPECT_TRUE(ok) << output_;
    free_raster_header(&h);
    EXPECT_GT(register_layer(0, name, file), 0);
    inner_region(rows, cols);
    return file;
  }

  // Puts a colour table file (the tag line and body) into the raster's
  // header as table 1 with descriptor.
  void color_table(const std::string &header, const std::string &descriptor,
                   const std::string &body) {
    std::string table = data_file("table.ct");
    std::ofstream(table) << "KARVEL ORV/EN raster color table file v1.0\n" << body;
    raster_header h;
    init_raster_header(&h);
    std::string path = header;
    ASSERT_TRUE(quietly([&] { return read_raster_header(&path[0], &h); }));
    h.number_of_color_tables = 1;
    free(h.color_table_01_descriptor);
    free(h.color_table_01_file);
    h.color_table_01_descriptor = strdup(descriptor.c_str());
    h.color_table_01_file = strdup(table.c_str());
    EXPECT_TRUE(quietly([&] { return write_raster_header(&path[0], &h); }));
    free_raster_header(&h);
  }

  // The start-up region just inside the cells of a rows x cols fixture
  // raster, so that it snaps to the raster's own edges (an edge on a cell
  // border takes the next cell).
  static void inner_region(int32_t rows, int32_t cols) {
    setenv("ORVEN_DEFAULT_MIN_LON", std::to_string(-106 + 0.1).c_str(), 1);
    setenv("ORVEN_DEFAULT_MAX_LON", std::to_string(-106 + cols - 0.1).c_str(), 1);
    setenv("ORVEN_DEFAULT_MIN_LAT", std::to_string(41 - rows + 0.1).c_str(), 1);
    setenv("ORVEN_DEFAULT_MAX_LAT", std::to_string(40.9).c_str(), 1);
  }

  // A line layer of arcs (each a list of x, y) in colour (r, g, b), registered.
  void arcs(const std::string &name, const std::vector<std::vector<double>> &lines, uint8_t r,
            uint8_t g, uint8_t b, const std::vector<uint8_t> &status = {}) {
    orven_test::VectorLayer layer(data_, name, VECTOR_LINE, true, false);
    for (size_t k = 0; k < lines.size(); ++k)
      layer.put_arc(static_cast<uint32_t>(k + 1), lines[k], k < status.size() ? status[k] : 0);
    layer.h.layer_color_red = r;
    layer.h.layer_color_green = g;
    layer.h.layer_color_blue = b;
    EXPECT_TRUE(quietly([&] { return write_vector_header(layer.path.c_str(), &layer.h); }));
    EXPECT_GT(register_layer(1, name, layer.path), 0);
  }

  // The pixel value at (x, y) of the pixmap.
  unsigned long pixel(int x, int y) {
    XImage *image = XGetImage(displa.parent_display, displa.pixmap, x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return value;
  }

  // Its colour: 8-bit components of a cell (8-bit displays, XQueryColors),
  // the 5-bit levels of a 16-bit pixel, the bytes of a 24-bit one.
  rgb colour(int x, int y) {
    unsigned long p = pixel(x, y);
    if (displa.bits_per_pixel == 8) {
      XColor c;
      c.pixel = p;
      XQueryColors(displa.parent_display, displa.colormap, &c, 1);
      return {c.red >> 8, c.green >> 8, c.blue >> 8};
    }
    if (displa.bits_per_pixel == 16)
      return {static_cast<int>((p >> 11) & 31), static_cast<int>((p >> 6) & 31),
              static_cast<int>(p & 31)};
    return {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
            static_cast<int>(p & 255)};
  }

  Boolean set_up() {
    return quietly([this] { return initialize_view(GO_INITIALIZE, label_); }, &output_);
  }

  // raster_image with its output captured
  char draw(char redraw, std::string *out = nullptr) {
    char result = 0;
    quietly(
        [&] {
          result = raster_image(redraw);
          return True;
        },
        out);
    return result;
  }

  std::string save_png(const std::string &name) {
    wait_viewable();
    return zenkit_test::save_window_png(displa.parent_display, XtWindow(shell_), name);
  }

  const char *variable_;
  Widget shell_ = nullptr, area_ = nullptr, label_ = nullptr;
  std::string output_;
};

}  // namespace viewer_test

#endif
