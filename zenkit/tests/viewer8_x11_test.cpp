// The map viewer on an 8-bit PseudoColor display (read-write colour cells):
// the rubber bands drawn in XOR read back from the window, and the vector
// drawing kept in the backup and laid over new rasters.  The display is the
// one ORVEN_TEST_DISPLAY8 names, which scripts/test starts beside the 24-bit one.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/viewer_x11_support.h"

namespace {

using canvas_test::CanvasInput;
using canvas_test::GraphApp;
using canvas_test::Pixels;

TEST(Viewer8, RubberBandsAndTheVectorBackup) {
  const char *name = getenv("ORVEN_TEST_DISPLAY8");
  if (name == nullptr || *name == '\0') GTEST_SKIP() << "no 8-bit display (ORVEN_TEST_DISPLAY8)";
  setenv("DISPLAY", name, 1);
  struct xhooks_tg saved = xhooks;
  std::unique_ptr<GraphApp> app(
      new GraphApp("Viewer 8 " + std::to_string(getpid()), true, viewer_test::viewer_setup));
  ASSERT_NE(app->handle(), nullptr);
  ASSERT_EQ(app->monitor()->depth, 8);
  ASSERT_TRUE(app->monitor()->bStore);
  tXWINDOW *window = app->record();
  tXVIEWER *viewer = window->pViewer;
  tXCANVAS *canvas = viewer->pcan;
  app->pump(300);
  ASSERT_NE(canvas->pixmap, 0u);
  Pixel bg = canvas->bg_pixel, hi = canvas->hi_pixel;
  ASSERT_NE(bg, hi);
  {
    CanvasInput input(app.get(), window);
    // The zoom box: its outline in XOR on the window, gone with Escape.
    input.move(80, 60);
    ASSERT_EQ(zoom_to_box(app->handle()), 0);
    input.button(1);
    input.move(200, 140);
    Pixels shown = input.shown();
    EXPECT_EQ(shown.at(80, 100), (bg ^ hi));
    EXPECT_EQ(shown.at(150, 140), (bg ^ hi));
    EXPECT_EQ(shown.at(150, 100), bg);
    zenkit_test::save_window_png(app->display(), XtWindow(XtParent(window->bigform)),
                                 "zenkit_viewer_zoom_box_8bit");
    input.key(XK_Escape);
    EXPECT_EQ(input.shown().at(80, 100), bg);
    // The polygon's rubber line from its first vertex to the pointer.
    ASSERT_EQ(draw_polygon(app->handle(), "F", nullptr, nullptr), 0);
    input.move(60, 60);
    input.button(1);
    input.move(160, 60);
    EXPECT_EQ(input.shown().at(110, 60), (bg ^ hi));
    input.key(XK_Escape);
    EXPECT_EQ(input.shown().at(110, 60), bg);
    EXPECT_FALSE(app->monitor()->bBusy);
  }
  // Vectors drawn once are laid over new rasters from the backup.
  xhooks.draw_raster_layer = viewer_test::raster_hook;
  xhooks.draw_vector_layer = viewer_test::vector_hook;
  xhooks.draw_piecon_layer = viewer_test::piecon_hook;
  viewer->pRasterOrder[1] = 1;
  viewer->pVectorOrder[1] = 2;
  viewer->pPieconOrder[1] = 3;
  window->papp->pixel_map[hi] = 1;
  ASSERT_EQ(redraw_viewer(app->handle(), 1), 0);
  viewer_test::calls.clear();
  ASSERT_EQ(redraw_viewer(app->handle(), 2), 0);
  EXPECT_EQ(viewer_test::calls, (std::vector<std::string>{"raster 1", "piecon 3"}));
  Pixels pixmap =
      canvas_test::read_pixels(app->display(), canvas->pixmap, canvas->wdth, canvas->hght);
  Pixel black = BlackPixel(app->display(), app->monitor()->scrn);
  EXPECT_EQ(pixmap.at(10, canvas->hght / 2), hi);
  EXPECT_EQ(pixmap.at(canvas->wdth - 10, canvas->hght / 2), hi);
  EXPECT_EQ(pixmap.at(10, 10), black);
  EXPECT_EQ(pixmap.at(canvas->wdth - 10, 10), bg);
  EXPECT_EQ(get_viewer_pixel(app->handle(), viewer->dOffCenter.x + 10 * viewer->pix_to_deg.x,
                             viewer->dOffCenter.y - canvas->hght / 2 * viewer->pix_to_deg.y),
            hi);
  zenkit_test::save_window_png(app->display(), XtWindow(XtParent(window->bigform)),
                               "zenkit_viewer_layers_8bit");
  app.reset();
  xhooks = saved;
}

TEST(Viewer8, EveryInputWhileABandIsDrawnBelongsToItOrEndsIt) {
  const char *name = getenv("ORVEN_TEST_DISPLAY8");
  if (name == nullptr || *name == '\0') GTEST_SKIP() << "no 8-bit display (ORVEN_TEST_DISPLAY8)";
  setenv("DISPLAY", name, 1);
  struct xhooks_tg saved = xhooks;
  {
    std::unique_ptr<GraphApp> app(new GraphApp("Viewer 8 bands " + std::to_string(getpid()), true,
                                               viewer_test::viewer_setup));
    ASSERT_NE(app->handle(), nullptr);
    ASSERT_EQ(app->monitor()->depth, 8);
    app->pump(300);
    ASSERT_NE(app->record()->pViewer->pcan->pixmap, 0u);
    viewer_test::every_input_while_a_band_is_drawn(app.get(), "zenkit_viewer_band_inputs_8bit");
  }
  xhooks = saved;
}

}  // namespace
