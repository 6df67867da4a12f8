// The map layers as a user meets them: a viewer with a legend on the left
// whose application reads its colours from a configuration, opens the test
// schema's database and loads the layer table of the small world; the
// layers drawn, moved, erased and flagged, their pixels read back where the
// mapping puts them.  The test bodies run on each display.
#ifndef ORVEN_ZENKIT_LAYERS_X11_SUPPORT_H
#define ORVEN_ZENKIT_LAYERS_X11_SUPPORT_H

#include "layers_world.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "canvas_x11_support.h"

namespace layers_test {

using canvas_test::GraphApp;
using canvas_test::Pixels;

// Layer numbers of the world's table.
enum { DEM = 1, LANDUSE = 2, RIVERS = 3, ZONES = 4, GAUGES = 5, BASINS = 6, DEM2 = 7 };

struct viewer_settings {
  std::string config, schema, database;
  std::string failed;  // the set-up step that failed
};
inline viewer_settings &settings() {
  static viewer_settings s;
  return s;
}

inline tXLAYER *world_table() {
  static char names[7][16] = {"dem", "landuse", "rivers", "zones", "gauges", "basins", "dem2"};
  static tXLAYER table[] = {{0, 0, "header", nullptr, nullptr, "?", 0},
                            {1, 0, "Elevation", nullptr, names[0], "R", 0},
                            {2, 0, "Land use", nullptr, names[1], "R", 1},
                            {3, 0, "Rivers", nullptr, names[2], "V", 0},
                            {4, 0, "Zones", nullptr, names[3], "V", 0},
                            {5, 0, "Gauges", nullptr, names[4], "P", 0},
                            {6, 0, "Basins", nullptr, names[5], "B", 0},
                            {7, 0, "Elevation plus 100", nullptr, names[6], "R", 0},
                            {8, 0, nullptr, nullptr, nullptr, nullptr, 0}};
  return table;
}

inline int ignore_menu(ADDR, ADDR, ADDR, ADDR) {
  return 0;
}

inline bool viewer_setup(ADDR app) {
  static tXBUTTON menu[] = {{0, 0, "", nullptr, nullptr},
                            {1, 0, "Map", nullptr, nullptr},
                            {0, 0, nullptr, nullptr, nullptr}};
  set_window_data(app, "WDTH", "0.5");
  set_window_data(app, "HGHT", "0.5");
  const char *keys[][2] = {{"LEGEND", "L"}, {"MINX", "-108"}, {"MAXX", "-97"},
                           {"MINY", "34"},  {"MAXY", "43"},   {"N", "41"},
                           {"E", "-99"},    {"W", "-106"},    {"S", "36"}};
  viewer_settings &s = settings();
  s.failed.clear();
  auto fail = [&](const char *step) {
    s.failed = step;
    return false;
  };
  for (const auto &key : keys)
    if (set_viewer_data(app, key[0], key[1]) != 0) return fail(key[0]);
  if (init_config(app, s.config.c_str()) != 1) return fail("init_config");
  if (read_color_config(app) != 0) return fail("read_color_config");
  if (set_application_data(app, "SCHEMA", s.schema.c_str()) != 0 ||
      set_application_data(app, "DATABASE", s.database.c_str()) != 0)
    return fail("database");
  if (add_layers(app, world_table()) != 1) return fail("add_layers");
  for (int i = 1; i <= 7; ++i)
    if (world_table()[i].idx != i) return fail(world_table()[i].layer);
  return add_menubar(app, ignore_menu, menu) > 0 ? true : fail("menubar");
}

// The processing callback's record.
struct processed {
  std::vector<std::pair<intptr_t, intptr_t>> calls;  // (code, item)
  bool nodraw = false;
};
inline int record_item(ADDR window, ADDR item, ADDR code, ADDR layer) {
  processed *p = nullptr;
  intptr_t c = reinterpret_cast<intptr_t>(code);
  tGISLAYER *l = xget_xlayer(static_cast<tXWINDOW *>(window)->papp,
                             static_cast<int32_t>(reinterpret_cast<intptr_t>(layer)));
  p = static_cast<processed *>(l->xprocdata);
  p->calls.emplace_back(c, reinterpret_cast<intptr_t>(item));
  if (c == XVEC_CB_ITEM && p->nodraw) nodraw_item(window, l->index);
  return 0;
}

// Refusals reported on standard output (captured) instead of in error
// dialogs, which would cover the map in the screenshots.
class console_reports {
 public:
  explicit console_reports(tXWINDOW *window) : app_(window->papp), was_(app_->bAppRealized) {
    app_->bAppRealized = False;
  }
  ~console_reports() { app_->bAppRealized = was_; }
  std::string text() { return capture_.stop(); }

 private:
  tAPPLICA *app_;
  Boolean was_;
  orven_test::StdoutCapture capture_;
};

class MapLayersBase : public WorldTest {
 protected:
  // `display` names the display to use, empty for DISPLAY.
  void start(const std::string &display, const std::string &prefix) {
    prefix_ = prefix;
    WorldTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    if (orven_test::x_display() == nullptr) GTEST_SKIP() << "no X display";
    make_world(this, &paths_);
    if (HasFatalFailure()) return;
    settings().config = data_file("layers.cfg");
    orven_test::write_file(settings().config,
                           "VCOLOR01 = 0 0 0 \"Black\"\nVCOLOR02 = 255 0 0 \"Red\"\n"
                           "VCOLOR03 = 0 0 255 \"Blue\"\nTHEME01 = 4\nGRAYCOLORS = 16\n");
    settings().schema = schema();
    settings().database = database_name();
    for (int i = 0; world_table()[i].label != nullptr; ++i) world_table()[i].idx = 0;
    xforget_xraster_colors();
    std::string title = "Layers " + std::to_string(getpid()) + " " +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    app_.reset(new GraphApp(title, true, viewer_setup));
    ASSERT_NE(app_->handle(), nullptr);
    window_ = app_->record();
    ASSERT_EQ(settings().failed, "");
    ASSERT_EQ(window_->eUsage, XUSE_VIEWER);
    viewer_ = window_->pViewer;
    canvas_ = viewer_->pcan;
    app_->pump(300);
    ASSERT_NE(canvas_->pixmap, 0u);
    ASSERT_EQ(window_->papp->nLayers, 7);
    ASSERT_EQ(viewer_->nRasters, 4);
  }
  void TearDown() override {
    if (app_ != nullptr && window_ != nullptr && xwindow_is_live(window_)) {
      std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      // Raised and held: another test's window on the display would cover it.
      Widget shell = XtParent(window_->bigform);
      orven_test::raise_and_hold(shell);
      app_->pump(200);  // the raised window repaints
      std::string saved =
          zenkit_test::save_window_png(app_->display(), XtWindow(shell), prefix_ + name);
      orven_test::release_server(app_->display());
      XSync(app_->display(), False);
      // A copy where the run's scratch directory does not reach.
      const char *keep = getenv("ORVEN_TEST_SCREENSHOTS");
      if (!saved.empty() && keep != nullptr && *keep != '\0')
        orven_test::write_file(std::string(keep) + "/" + prefix_ + name + ".png",
                               orven_test::read_file(saved));
    }
    app_.reset();
    WorldTest::TearDown();
  }

  ADDR h() { return app_->handle(); }
  tGISLAYER *layer(int n) { return xget_xlayer(window_->papp, n); }
  Pixels pixmap() {
    return canvas_test::read_pixels(app_->display(), canvas_->pixmap, canvas_->wdth, canvas_->hght);
  }
  // The canvas pixel whose centre is nearest the map point (x, y).
  XPoint pixel_at(double x, double y) {
    XPoint p;
    p.x = static_cast<short>((x - viewer_->dOffCorner.x) * viewer_->deg_to_pix.x);
    p.y = static_cast<short>((viewer_->dOffCorner.y - y) * viewer_->deg_to_pix.y);
    return p;
  }
  Pixel cell_pixel(int n, double value) {
    tRASTER_ATTRIBUTES *r = layer(n)->r_att;
    const xcolor_table *cells = *r->pColors;
    return static_cast<Pixel>(cells[xraster_cell(cells, r->nColors, value)].pixel);
  }
  // Every cell centre of a raster shows its value's cell (no-data cells
  // what lies under them); cells listed in `skip` are not looked at.
  void expect_raster(int n, double (*cell)(int32_t, int32_t), Pixel under,
                     const std::vector<std::pair<int, int>> &skip = {}) {
    Pixels p = pixmap();
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 7; ++c) {
        bool skipped = false;
        for (const auto &s : skip) skipped = skipped || (s.first == r && s.second == c);
        if (skipped) continue;
        XPoint at = pixel_at(-106 + c + 0.5, 41 - r - 0.5);
        double value = cell(r, c);
        Pixel want = value == -9999 ? under : cell_pixel(n, value);
        EXPECT_EQ(p.at(at.x, at.y), want) << "layer " << n << " cell " << r << "," << c;
      }
  }
  XColor color_of(Pixel pixel) {
    XColor color = {};
    color.pixel = pixel;
    XQueryColor(app_->display(), app_->monitor()->colormap, &color);
    return color;
  }

  // --- the bodies ---

  void rasters_in_order() {
    ASSERT_EQ(draw_raster_layer(h(), DEM), 0);
    Pixel bg = canvas_->bg_pixel;
    expect_raster(DEM, dem_cell, bg);
    // The grey ramp rises with the values.
    XColor low = color_of(cell_pixel(DEM, 0)), high = color_of(cell_pixel(DEM, 46));
    EXPECT_LT(low.red, high.red);
    // Beyond the raster the canvas keeps its background: the canvas's
    // corner lies in the margin north-west of the raster.
    ASSERT_GT(viewer_->dOffCorner.y - viewer_->pix_to_deg.y, 41);
    EXPECT_EQ(pixmap().at(0, 0), bg);
    // The thematic raster on top: its classes in the colour table's colours.
    ASSERT_EQ(draw_raster_layer(h(), LANDUSE), 0);
    expect_raster(LANDUSE, landuse_cell, bg);
    const unsigned short want[4][3] = {
        {65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}, {65535, 65535, 0}};
    for (int k = 0; k < 4; ++k) {
      XColor got = color_of(cell_pixel(LANDUSE, 5 + 10 * k));
      EXPECT_NEAR(got.red, want[k][0], 8000) << "class " << k;
      EXPECT_NEAR(got.green, want[k][1], 8000) << "class " << k;
      EXPECT_NEAR(got.blue, want[k][2], 8000) << "class " << k;
    }
    EXPECT_EQ(viewer_->pRasterOrder[1], DEM);
    EXPECT_EQ(viewer_->pRasterOrder[2], LANDUSE);
    // The legend's theme boxes: each class's colour beside its name.
    tXLEGEND *legend = viewer_->pleg;
    Pixels key =
        canvas_test::read_pixels(app_->display(), legend->pixmap, legend->wdth, legend->hght);
    for (int k = 0; k < 4; ++k) {
      bool boxed = false;
      for (int y = 0; y < legend->hght && !boxed; ++y)
        boxed = key.at(legend->mgn.x + 4, y) == cell_pixel(LANDUSE, 5 + 10 * k);
      EXPECT_TRUE(boxed) << "theme box " << k;
    }
    // Drawn again while on top: nothing happens.
    ASSERT_EQ(draw_raster_layer(h(), LANDUSE), 0);
    EXPECT_FALSE(viewer_->bRedrawRasters);
    // The lower one moves to the top and waits for the full redraw.
    ASSERT_EQ(draw_raster_layer(h(), DEM), 0);
    EXPECT_EQ(viewer_->pRasterOrder[1], LANDUSE);
    EXPECT_EQ(viewer_->pRasterOrder[2], DEM);
    EXPECT_TRUE(viewer_->bRedrawRasters);
    expect_raster(LANDUSE, landuse_cell, bg);
    ASSERT_EQ(redraw_viewer(h(), 0), 0);
    EXPECT_FALSE(viewer_->bRedrawRasters);
    // The no-data cell shows the land use under it.
    Pixels p = pixmap();
    XPoint hole = pixel_at(-106 + 3.5, 41 - 2.5);
    EXPECT_EQ(p.at(hole.x, hole.y), cell_pixel(LANDUSE, landuse_cell(2, 3)));
    expect_raster(DEM, dem_cell, bg, {{2, 3}});
    // Erased: out of the order; erasing it again changes nothing.
    ASSERT_EQ(erase_raster_layer(h(), LANDUSE), 0);
    EXPECT_EQ(viewer_->pRasterOrder[1], DEM);
    EXPECT_EQ(viewer_->pRasterOrder[2], 0);
    viewer_->bRedrawRasters = False;
    ASSERT_EQ(erase_raster_layer(h(), LANDUSE), 0);
    EXPECT_FALSE(viewer_->bRedrawRasters);
    console_reports quiet(window_);
    EXPECT_EQ(draw_raster_layer(h(), RIVERS), -1) << "not a raster";
    EXPECT_EQ(draw_raster_layer(h(), 0), -1);
    EXPECT_EQ(load_sample_colors(h(), DEM), -1) << "Non-Thematic Sample";
  }

  // Two surface rasters share the grey ramp's cells; each is drawn with its
  // own range, whatever the legend loaded last.
  void shared_cells_reload() {
    ASSERT_EQ(draw_raster_layer(h(), DEM), 0);
    ASSERT_EQ(draw_raster_layer(h(), DEM2), 0);
    ASSERT_EQ(redraw_viewer(h(), 2), 0);
    const xcolor_table *cells = *layer(DEM2)->r_att->pColors;
    EXPECT_GT(cells[0].stop, 100) << "the cells hold the upper raster's range";
    EXPECT_LT(cells[0].stop, 110) << "the cells hold the upper raster's range";
    expect_raster(DEM2, dem2_cell, cell_pixel(DEM2, dem_cell(2, 3)));
    Pixels p = pixmap();
    XPoint a = pixel_at(-105.5, 40.5), b = pixel_at(-99.5, 36.5);
    EXPECT_NE(p.at(a.x, a.y), p.at(b.x, b.y)) << "lowest and highest cells differ";
  }

  // The error dialogs the application has put up, their messages; each is
  // closed as it comes, so that none covers the map afterwards.
  std::vector<std::string> close_error_dialogs() {
    std::vector<std::string> texts;
    Widget top = window_->bigform;
    while (XtParent(top) != nullptr) top = XtParent(top);
    for (int i = 0; i < 20; ++i) {
      Widget dialog = orven_test::find_widget(top, "user_message error");
      if (dialog == nullptr) break;
      XmString message = nullptr;
      XtVaGetValues(dialog, XmNmessageString, &message, NULL);
      texts.push_back(orven_test::compound_text(message, "DEFAULT"));
      XmStringFree(message);
      XtDestroyWidget(XtParent(dialog));
      app_->pump(0);
    }
    return texts;
  }

  // A load that failed is tried again at the next drawing.
  void failed_load_retried() {
    std::string good = landuse_table();
    orven_test::write_file(paths_.table, "not a colour table\n");
    xforget_xraster_colors();
    tGISLAYER *l = layer(LANDUSE);
    std::string out;
    {
      console_reports capture(window_);
      EXPECT_EQ(xdraw_xraster(window_, l), -1);
      EXPECT_EQ(xdraw_xraster(window_, l), -1) << "the failed load does not count as done";
      out = capture.text();
    }
    EXPECT_NE(out.find("can't init raster loop"), std::string::npos) << out;
    // The user is told of each failed load.
    std::vector<std::string> shown = close_error_dialogs();
    ASSERT_EQ(shown.size(), 2u);
    for (const std::string &text : shown)
      EXPECT_NE(text.find("Invalid color table file"), std::string::npos) << text;
    Pixels before = pixmap();
    XPoint at = pixel_at(-105.5, 40.5);
    EXPECT_EQ(before.at(at.x, at.y), canvas_->bg_pixel) << "nothing drawn";
    orven_test::write_file(paths_.table, good);
    EXPECT_EQ(xdraw_xraster(window_, l), 0);
    expect_raster(LANDUSE, landuse_cell, canvas_->bg_pixel);
  }

  void vectors_over_rasters() {
    Pixel red = window_->papp->pVectorColors[1].pixel;
    Pixel blue = window_->papp->pVectorColors[2].pixel;
    EXPECT_EQ(layer(RIVERS)->v_att->color_index, 1) << "250 0 0 is Red";
    EXPECT_STREQ(get_layer_data(h(), RIVERS, "C"), "Red");
    ASSERT_EQ(draw_vector_layer(h(), RIVERS), 0);
    XPoint on = pixel_at(-103.3, 38.5), deleted = pixel_at(-102.5, 39.7);
    EXPECT_EQ(pixmap().at(on.x, on.y), red);
    EXPECT_NE(pixmap().at(deleted.x, deleted.y), red) << "a deleted arc is not drawn";
    // A raster drawn afterwards keeps the line over it.
    ASSERT_EQ(draw_raster_layer(h(), DEM), 0);
    ASSERT_EQ(redraw_viewer(h(), 0), 0);
    Pixels p = pixmap();
    EXPECT_EQ(p.at(on.x, on.y), red);
    EXPECT_EQ(p.at(deleted.x, deleted.y), cell_pixel(DEM, dem_cell(1, 3)));
    // A new line colour flags the vectors for the next redraw.
    ASSERT_EQ(set_vector_attributes(h(), RIVERS, "LINECOLOR", "2"), 0);
    EXPECT_TRUE(viewer_->bRedrawVectors);
    ASSERT_EQ(redraw_viewer(h(), 0), 0);
    EXPECT_EQ(pixmap().at(on.x, on.y), blue);
    {
      console_reports quiet(window_);
      EXPECT_EQ(set_vector_attributes(h(), RIVERS, "LINECOLOR", "3"), -1);
      EXPECT_EQ(set_vector_attributes(h(), RIVERS, "COLOR", "1"), -1);
    }
    ASSERT_EQ(set_vector_attributes(h(), RIVERS, "LINEWIDTH", "40"), 0);
    EXPECT_EQ(layer(RIVERS)->v_att->line_width, 10u);
    ASSERT_EQ(set_vector_attributes(h(), RIVERS, "LINESTYLE", nullptr), 0);
    EXPECT_EQ(layer(RIVERS)->v_att->line_style, 0);
    // The area layer's outline, on top.
    ASSERT_EQ(draw_vector_layer(h(), ZONES), 0);
    EXPECT_TRUE(viewer_->bRedrawVectors) << "a new width waits for the redraw";
    ASSERT_EQ(redraw_viewer(h(), 0), 0);
    XPoint edge = pixel_at(-105, 38);
    EXPECT_EQ(pixmap().at(edge.x, edge.y), blue);
    // Erased: gone at the next redraw.
    ASSERT_EQ(erase_vector_layer(h(), RIVERS), 0);
    EXPECT_TRUE(viewer_->bRedrawVectors);
    ASSERT_EQ(redraw_viewer(h(), 0), 0);
    EXPECT_EQ(pixmap().at(on.x, on.y), cell_pixel(DEM, dem_cell(2, 2)));
  }

  void processing_and_highlight() {
    processed seen;
    ASSERT_EQ(set_vector_processor(h(), False, RIVERS, record_item, &seen), 0);
    ASSERT_EQ(process_vector_layer(h(), RIVERS), 0);
    ASSERT_EQ(seen.calls.size(), 3u) << "the deleted arc is not handed over";
    EXPECT_EQ(seen.calls[0], std::make_pair(intptr_t{16}, reinterpret_cast<intptr_t>(&seen)));
    EXPECT_EQ(seen.calls[1], std::make_pair(intptr_t{64}, intptr_t{1}));
    EXPECT_EQ(seen.calls[2], std::make_pair(intptr_t{32}, reinterpret_cast<intptr_t>(&seen)));
    // Drawing with processing: an item the callback refuses is not drawn.
    seen.calls.clear();
    seen.nodraw = true;
    ASSERT_EQ(set_vector_processor(h(), True, RIVERS, record_item, &seen), 0);
    ASSERT_EQ(draw_vector_layer(h(), RIVERS), 0);
    EXPECT_EQ(seen.calls.size(), 1u);
    XPoint on = pixel_at(-103.3, 38.5);
    EXPECT_NE(pixmap().at(on.x, on.y), window_->papp->pVectorColors[1].pixel);
    // Processing without a callback is reported and ends that loop only.
    ASSERT_EQ(set_vector_processor(h(), False, RIVERS, nullptr, nullptr), 0);
    std::string out;
    {
      console_reports capture(window_);
      EXPECT_EQ(process_vector_layer(h(), RIVERS), 0);
      out = capture.text();
    }
    EXPECT_NE(out.find("xloop_xvector\n??"), std::string::npos) << out;
    EXPECT_EQ(window_->papp->pv_hdr, nullptr) << "the loop's records are released";
    // The highlight of an area object stays through redraws.
    ASSERT_EQ(show_vector_object(h(), ZONES, 1), 0);
    EXPECT_EQ(canvas_->ovly_number, 1);
    EXPECT_EQ(canvas_->ovly_pixel, canvas_->hi_pixel);
    ASSERT_EQ(redraw_viewer(h(), 1), 0);
    app_->pump();
    EXPECT_EQ(canvas_->ovly_number, 1);
    {
      canvas_test::CanvasInput hold(app_.get(), window_);
      Pixels shown =
          canvas_test::read_pixels(app_->display(), canvas_->window, canvas_->wdth, canvas_->hght);
      XPoint edge = pixel_at(-105, 38);
      bool near = false;
      for (int dx = -1; dx <= 1; ++dx)
        near = near || shown.at(edge.x + dx, edge.y) == canvas_->hi_pixel;
      EXPECT_TRUE(near) << "the outline on the window";
    }
    {
      console_reports quiet(window_);
      EXPECT_EQ(show_vector_object(h(), ZONES, 99), -1);
    }
    std::vector<std::string> shown = close_error_dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Object identifier 99 was not encountered"), std::string::npos)
        << shown[0];
    EXPECT_EQ(canvas_->ovly_number, 0);
    ASSERT_EQ(show_vector_object(h(), ZONES, 0), 0);
    EXPECT_EQ(canvas_->ovly_pline, nullptr);
  }

  void points_and_outlets() {
    ASSERT_EQ(draw_raster_layer(h(), DEM), 0);
    ASSERT_EQ(set_piecon_attributes(h(), GAUGES, "POINTCOLOR", "1"), 0);
    EXPECT_TRUE(viewer_->bRedrawPiecons);
    EXPECT_STREQ(get_layer_data(h(), GAUGES, "P"), "Red");
    {
      console_reports quiet(window_);
      EXPECT_EQ(set_piecon_attributes(h(), GAUGES, "POINTCOLOR", "3"), -1);
      EXPECT_EQ(set_piecon_attributes(h(), GAUGES, "COLOR", "1"), -1);
      EXPECT_EQ(draw_piecon_layer(h(), RIVERS), -1);
    }
    viewer_->bRedrawPiecons = False;
    ASSERT_EQ(draw_piecon_layer(h(), GAUGES), 0);
    ASSERT_EQ(draw_piecon_layer(h(), BASINS), 0);
    Pixels p = pixmap();
    struct {
      int layer;
      double x, y;
    } points[] = {{GAUGES, -104.5, 39.5}, {GAUGES, -100.5, 37.5}, {BASINS, -101.5, 40.5}};
    for (const auto &pt : points) {
      xpoint_square q = xpiecon_square(viewer_->dOffCorner, viewer_->deg_to_pix, pt.x, pt.y);
      Pixel want = layer(pt.layer)->p_att->pixel;
      EXPECT_EQ(p.at(q.west, q.north), want) << pt.x << " " << pt.y;
      // The rectangle's width and height are east - west + 1 and
      // south - north + 1: its far sides lie one pixel beyond.
      EXPECT_EQ(p.at(q.east + 1, q.south + 1), want) << pt.x << " " << pt.y;
      // Unfilled: the centre shows the raster.
      int cx = (q.west + q.east) / 2, cy = (q.north + q.south) / 2;
      EXPECT_NE(p.at(cx, cy), want) << pt.x << " " << pt.y;
    }
    EXPECT_EQ(viewer_->pPieconOrder[1], GAUGES);
    EXPECT_EQ(viewer_->pPieconOrder[2], BASINS);
    ASSERT_EQ(erase_piecon_layer(h(), GAUGES), 0);
    EXPECT_EQ(viewer_->pPieconOrder[1], BASINS);
    EXPECT_TRUE(viewer_->bRedrawPiecons);
  }

  void legend_states() {
    tXLEGEND *legend = viewer_->pleg;
    ASSERT_EQ(draw_raster_layer(h(), DEM), 0);
    ASSERT_EQ(draw_vector_layer(h(), RIVERS), 0);
    ASSERT_EQ(draw_piecon_layer(h(), BASINS), 0);
    ASSERT_NE(legend->pixmap, 0u);
    int32_t full = legend->next_row;
    EXPECT_GT(full, 100) << "title, outlets, rivers, elevation ramp";
    // The ramp's boxes hold the grey cells.
    Pixels shown =
        canvas_test::read_pixels(app_->display(), legend->pixmap, legend->wdth, legend->hght);
    bool has_cell = false;
    for (int y = 0; y < legend->hght && !has_cell; ++y)
      has_cell = shown.at(legend->mgn.x + 3, y) == cell_pixel(DEM, 0);
    EXPECT_TRUE(has_cell);
    // Mode 0 with nothing flagged, a zoom without rescaling: nothing redrawn.
    Pixmap before = legend->pixmap;
    viewer_->bRedrawRasters = viewer_->bRedrawVectors = viewer_->bRedrawPiecons = False;
    EXPECT_EQ(xredraw_xlegend(window_, 0), 0);
    EXPECT_EQ(xredraw_xlegend(window_, -1), 0);
    EXPECT_EQ(legend->pixmap, before);
    // A hidden legend draws nothing.
    legend->cShow = 'N';
    EXPECT_EQ(xredraw_xlegend(window_, 1), 0);
    EXPECT_EQ(legend->pixmap, before);
    legend->cShow = 'Y';
    // An entry that would pass the largest pixmap ends its section.
    legend->next_row = XLEGEND_MAX_SIDE - 5;
    EXPECT_EQ(xredraw_vector_leg(window_), -1);
    EXPECT_LE(legend->hght, XLEGEND_MAX_SIDE);
    XSync(app_->display(), False);
    ASSERT_EQ(xredraw_xlegend(window_, 1), 0);
    EXPECT_EQ(legend->next_row, full);
    // No layers: the title alone.
    erase_piecon_layer(h(), BASINS);
    erase_vector_layer(h(), RIVERS);
    erase_raster_layer(h(), DEM);
    ASSERT_EQ(xredraw_xlegend(window_, 1), 0);
    EXPECT_EQ(legend->next_row, legend->mgn.y + legend->t_font->ascent + legend->t_font->descent +
                                    legend->t_font->ascent + legend->t_font->descent);
  }

  // Where `text`, drawn in the legend's font, shows in the legend's pixmap:
  // its foreground pixels matched exactly, whatever lies behind them.
  bool legend_shows(const std::string &text) {
    tXLEGEND *legend = viewer_->pleg;
    Display *display = app_->display();
    XFontStruct *font = legend->font;
    int w = XTextWidth(font, text.c_str(), static_cast<int>(text.size()));
    int h = font->ascent + font->descent;
    Pixmap probe =
        XCreatePixmap(display, legend->pixmap, static_cast<unsigned>(w), static_cast<unsigned>(h),
                      DefaultDepth(display, DefaultScreen(display)));
    GC gc = XCreateGC(display, probe, 0, nullptr);
    const Pixel ink = legend->font_pixel, paper = ink == 0 ? 1 : 0;
    XSetForeground(display, gc, paper);
    XFillRectangle(display, probe, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSetForeground(display, gc, ink);
    XSetFont(display, gc, font->fid);
    XDrawString(display, probe, gc, 0, font->ascent, text.c_str(), static_cast<int>(text.size()));
    Pixels mask = canvas_test::read_pixels(display, probe, w, h);
    XFreeGC(display, gc);
    XFreePixmap(display, probe);
    Pixels shown = canvas_test::read_pixels(display, legend->pixmap, legend->wdth, legend->hght);
    for (int y = 0; y + h <= shown.height; ++y) {
      for (int x = 0; x + w <= shown.width; ++x) {
        bool same = true;
        for (int j = 0; j < h && same; ++j)
          for (int i = 0; i < w && same; ++i)
            same = (mask.at(i, j) == ink) == (shown.at(x + i, y + j) == ink);
        if (same) return true;
      }
    }
    return false;
  }

  // A surface raster whose range passes the 32-bit integers (a placeholder
  // maximum of 5e9 through a slope): its ramp's labels are drawn whole.
  void labels_past_32_bits() {
    raster_header header;
    memset(&header, 0, sizeof header);
    init_raster_header(&header);
    ASSERT_TRUE(read_raster_header(&paths_.dem[0], &header));
    header.slope = 1e8;
    header.maximum_data_value = 5e9;
    free(header.format_version);
    header.format_version = nullptr;  // scaled: the writer's later version
    ASSERT_TRUE(write_raster_header(&paths_.dem[0], &header)) << user_msg.text;
    free_raster_header(&header);
    xforget_xraster_colors();
    ASSERT_EQ(draw_raster_layer(h(), DEM), 0);
    ASSERT_EQ(xredraw_xlegend(window_, 1), 0);
    app_->pump(100);
    EXPECT_TRUE(legend_shows("4687500000")) << "the ramp's top inner label, 15/16 of 5e9";
    EXPECT_TRUE(legend_shows("0"));
    EXPECT_FALSE(legend_shows("-2147483648"));
  }

  // Zoomed to the smallest extent about a basin outlet inside the layer's
  // box, with another outlet a hundred degrees east: the near square is drawn where it
  // belongs, the far one saturates off the canvas.
  void far_points_at_deep_zoom() {
    run("insert into basin_table values (2, -104, 38), (3, -4, 38)");
    ASSERT_EQ(set_viewer_data(h(), "W", "-104.00002"), 0);
    ASSERT_EQ(set_viewer_data(h(), "E", "-103.99998"), 0);
    ASSERT_EQ(set_viewer_data(h(), "S", "37.99998"), 0);
    ASSERT_EQ(set_viewer_data(h(), "N", "38.00002"), 0);
    ASSERT_EQ(redraw_viewer(h(), 0), 0);
    ASSERT_EQ(draw_raster_layer(h(), DEM), 0);
    app_->pump(100);
    ASSERT_GT(viewer_->deg_to_pix.x, 1e6) << "zoomed in";
    // Drawn now, or by the full redraw the zoom left pending.
    ASSERT_EQ(draw_piecon_layer(h(), BASINS), 0);
    if (viewer_->bRedrawPiecons) {
      ASSERT_EQ(redraw_viewer(h(), 1), 0);
    }
    app_->pump(100);
    Pixels p = pixmap();
    const Pixel want = layer(BASINS)->p_att->pixel;
    xpoint_square near = xpiecon_square(viewer_->dOffCorner, viewer_->deg_to_pix, -104, 38);
    ASSERT_GE(near.west, 0);
    ASSERT_LT(near.east + 1, p.width);
    EXPECT_EQ(p.at(near.west, near.north), want);
    EXPECT_EQ(p.at(near.east + 1, near.south + 1), want);
    xpoint_square far = xpiecon_square(viewer_->dOffCorner, viewer_->deg_to_pix, -4, 38);
    EXPECT_GE(far.west, 32767) << "saturated past the canvas's east side";
    // Nothing of the far square reaches the canvas's east edge.
    for (int y = 0; y < p.height; ++y) {
      if (y < near.north || y > near.south + 1) {
        EXPECT_NE(p.at(p.width - 1, y), want) << y;
      }
    }
  }

  std::string prefix_;
  layers_test::world_paths paths_;
  std::unique_ptr<GraphApp> app_;
  tXWINDOW *window_ = nullptr;
  tXVIEWER *viewer_ = nullptr;
  tXCANVAS *canvas_ = nullptr;
};

}  // namespace layers_test

#endif
