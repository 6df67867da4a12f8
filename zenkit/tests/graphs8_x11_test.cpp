// The canvas's images on an 8-bit PseudoColor display (read-write colour
// cells, one byte per element): the display named by ORVEN_TEST_DISPLAY8,
// which scripts/test starts beside the 24-bit one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/canvas_x11_support.h"

namespace {

TEST(PseudoColor8, ImageBuffersClearsAndBackups) {
  const char *name = getenv("ORVEN_TEST_DISPLAY8");
  if (name == nullptr || *name == '\0') GTEST_SKIP() << "no 8-bit display (ORVEN_TEST_DISPLAY8)";
  // The application opens the display that DISPLAY names.
  setenv("DISPLAY", name, 1);
  std::unique_ptr<canvas_test::GraphApp> app(
      new canvas_test::GraphApp("Graphs 8 " + std::to_string(getpid())));
  ASSERT_NE(app->handle(), nullptr);
  ASSERT_EQ(app->monitor()->depth, 8);
  EXPECT_TRUE(app->monitor()->bStore);
  EXPECT_EQ(app->monitor()->depth_pad, 8);
  ADDR graphs = app->open_graphs("Graphs 8 window " + std::to_string(getpid()));
  ASSERT_NE(graphs, nullptr);
  // A curve and its axes at one byte per pixel, seen on the screen.
  tXWINDOW *window = static_cast<tXWINDOW *>(graphs);
  set_graphs_data(graphs, "MINX", "0");
  set_graphs_data(graphs, "MAXX", "10");
  set_graphs_data(graphs, "MINY", "0");
  set_graphs_data(graphs, "MAXY", "10");
  tDD curve[] = {{0, 0}, {2, 8}, {5, 3}, {10, 10}};
  ASSERT_EQ(draw_graphs(graphs, 2 | 8 | 0x40, 4, curve), 0);
  app->pump();
  EXPECT_FALSE(zenkit_test::save_window_png(app->display(), XtWindow(XtParent(window->bigform)),
                                            "zenkit_graphs_window_8bit")
                   .empty());
  canvas_test::check_images_and_backups(app.get(), window);
}

// The vertical bar across an exposure, drawn in XOR with a colour cell.
TEST(PseudoColor8, BarSurvivesAnExposure) {
  const char *name = getenv("ORVEN_TEST_DISPLAY8");
  if (name == nullptr || *name == '\0') GTEST_SKIP() << "no 8-bit display (ORVEN_TEST_DISPLAY8)";
  setenv("DISPLAY", name, 1);
  std::unique_ptr<canvas_test::GraphApp> app(
      new canvas_test::GraphApp("Bar 8 " + std::to_string(getpid())));
  ASSERT_NE(app->handle(), nullptr);
  ASSERT_EQ(app->monitor()->depth, 8);
  ADDR graphs = app->open_graphs("Bar 8 window " + std::to_string(getpid()));
  ASSERT_NE(graphs, nullptr);
  set_graphs_data(graphs, "MINX", "0");
  set_graphs_data(graphs, "MAXX", "10");
  set_graphs_data(graphs, "MINY", "0");
  set_graphs_data(graphs, "MAXY", "10");
  ASSERT_EQ(clear_graphs(graphs), 0);
  canvas_test::check_bar_survives_exposure(app.get(), static_cast<tXWINDOW *>(graphs),
                                           "zenkit_graphs_bar_after_expose_8bit");
}

}  // namespace
