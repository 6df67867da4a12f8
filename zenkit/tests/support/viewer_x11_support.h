// Helpers of the map viewer's display tests: a main window made a viewer
// with a legend, a menubar, a request inside a universe and one layer of
// each kind, whose drawing hooks record their calls.
#ifndef ORVEN_ZENKIT_VIEWER_X11_SUPPORT_H
#define ORVEN_ZENKIT_VIEWER_X11_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "canvas_x11_support.h"

namespace viewer_test {

using canvas_test::CanvasInput;
using canvas_test::GraphApp;
using canvas_test::Pixels;

// What the menu and the layer hooks were asked to do.
inline std::vector<std::string> calls;

inline int menu_cb(ADDR, ADDR, ADDR item, ADDR) {
  calls.push_back("menu " + std::to_string(reinterpret_cast<intptr_t>(item)));
  return 0;
}

inline tXBUTTON viewer_menu[] = {{0, 0, "", nullptr, nullptr},
                                 {1, 0, "Redraw", nullptr, nullptr},
                                 {0, 0, nullptr, nullptr, nullptr}};

// One layer of each kind: the raster paints the image's left half black,
// the vector a highlight line across the pixmap's middle, the point layer
// nothing.
inline int raster_hook(tXWINDOW *window, int layer) {
  calls.push_back("raster " + std::to_string(layer));
  tXCANVAS *canvas = window->pViewer->pcan;
  Pixel black = BlackPixel(window->papp->pmon->display, window->papp->pmon->scrn);
  for (int y = 0; y < canvas->hght; ++y)
    for (int x = 0; x < canvas->wdth / 2; ++x) XPutPixel(canvas->image, x, y, black);
  XPutImage(window->papp->pmon->display, canvas->pixmap, window->papp->pmon->gc, canvas->image, 0,
            0, 0, 0, canvas->wdth, canvas->hght);
  return 0;
}
inline int vector_hook(tXWINDOW *window, int layer) {
  calls.push_back("vector " + std::to_string(layer));
  tXCANVAS *canvas = window->pViewer->pcan;
  tMONITOR *mon = window->papp->pmon;
  XSetForeground(mon->display, mon->gc, canvas->hi_pixel);
  XDrawLine(mon->display, canvas->pixmap, mon->gc, 0, canvas->hght / 2, canvas->wdth,
            canvas->hght / 2);
  XSetForeground(mon->display, mon->gc, canvas->bg_pixel);
  return 0;
}
inline int piecon_hook(tXWINDOW *, int layer) {
  calls.push_back("piecon " + std::to_string(layer));
  return 0;
}

// The main window a viewer with a legend on the left, a menubar, one layer
// of each kind and a request inside a universe.
inline bool viewer_setup(ADDR app) {
  set_window_data(app, "WDTH", "0.5");
  set_window_data(app, "HGHT", "0.5");
  const char *keys[][2] = {{"LEGEND", "L"}, {"MINX", "-130"}, {"MAXX", "-60"},
                           {"MINY", "20"},  {"MAXY", "55"},   {"N", "50"},
                           {"E", "-90"},    {"W", "-110"},    {"S", "40"}};
  for (const auto &key : keys)
    if (set_viewer_data(app, key[0], key[1]) != 0) return false;
  tAPPLICA *papp = static_cast<tXWINDOW *>(app)->papp;
  papp->nLayers = 3;
  papp->nRasters = papp->nVectors = papp->nPiecons = 1;
  return add_menubar(app, menu_cb, viewer_menu) > 0;
}

// The rubber bands a canvas can be drawing, for the input table below.
enum class band_kind { polygon, zoom_box };

// One input to a canvas with a band on it: what it is, and whether the
// band stays (an input of the band's own, or a zoom that changes nothing).
struct band_input {
  const char *name;
  void (*give)(GraphApp *app, CanvasInput &input);
  bool band_stays;
};

inline int pick_cb(ADDR, ADDR, ADDR, ADDR) {
  calls.push_back("pick");
  return 0;
}

inline const std::vector<band_input> &band_inputs() {
  static const std::vector<band_input> inputs = {
      {"wheel up", [](GraphApp *, CanvasInput &in) { in.button(4); }, false},
      {"wheel down", [](GraphApp *, CanvasInput &in) { in.button(5); }, false},
      {"Control-i", [](GraphApp *, CanvasInput &in) { in.key(XK_i, true); }, false},
      {"Control-o", [](GraphApp *, CanvasInput &in) { in.key(XK_o, true); }, false},
      {"Control-f", [](GraphApp *, CanvasInput &in) { in.key(XK_f, true); }, false},
      {"Control-v, click",
       [](GraphApp *, CanvasInput &in) {
         in.key(XK_v, true);
         in.button(1);
       },
       false},
      {"Control-x, click",
       [](GraphApp *, CanvasInput &in) {
         in.key(XK_x, true);
         in.button(1);
       },
       false},
      {"Control-a, click",
       [](GraphApp *, CanvasInput &in) {
         in.key(XK_a, true);
         in.button(1);
       },
       false},
      {"Control-e, Escape",
       [](GraphApp *, CanvasInput &in) {
         in.key(XK_e, true);
         in.key(XK_Escape);
       },
       false},
      {"Escape", [](GraphApp *, CanvasInput &in) { in.key(XK_Escape); }, false},
      {"an application arms a pick",
       [](GraphApp *app, CanvasInput &) {
         set_canvas_call(app->handle(), "USER", pick_cb, nullptr);
         set_canvas_call(app->handle(), nullptr, nullptr, nullptr);
       },
       false},
      {"a request edge and a redraw",
       [](GraphApp *app, CanvasInput &) {
         set_viewer_data(app->handle(), "N", "49");
         redraw_viewer(app->handle(), -1);
       },
       false},
      {"the legend exposed",
       [](GraphApp *app, CanvasInput &) {
         const tXLEGEND *legend = app->record()->pViewer->pleg;
         XClearArea(app->display(), legend->window, 0, 0, 0, 0, True);
         app->pump(150);
       },
       false},
      {"button 3", [](GraphApp *, CanvasInput &in) { in.button(3); }, true},
      {"an arrow key", [](GraphApp *, CanvasInput &in) { in.key(XK_Left); }, true},
      {"a redraw of the rasters",
       [](GraphApp *app, CanvasInput &) { redraw_viewer(app->handle(), 2); }, true},
      {"a refresh from the pixmap",
       [](GraphApp *app, CanvasInput &) { xshow_xpixmap(app->record()); }, true},
  };
  return inputs;
}

// Every input of band_inputs() while each band is drawn on the viewer of
// `app`, whose layers draw through the hooks above: afterwards the busy
// flag says whether a band is drawn, the shared graphics context copies,
// the window shows the map and nothing else once the band is gone, the map
// equals the map redrawn from scratch, and a menu selection reaches its
// callback.  A band that stays moves with the pointer and goes with Escape.
// `shot` names the pictures of the first case.
inline void every_input_while_a_band_is_drawn(GraphApp *app, const std::string &shot) {
  tXWINDOW *window = app->record();
  tXVIEWER *viewer = window->pViewer;
  tXCANVAS *canvas = viewer->pcan;
  tMONITOR *mon = app->monitor();
  xhooks.draw_raster_layer = raster_hook;
  xhooks.draw_vector_layer = vector_hook;
  xhooks.draw_piecon_layer = piecon_hook;
  viewer->pRasterOrder[1] = 1;
  viewer->pVectorOrder[1] = 2;
  viewer->pPieconOrder[1] = 3;
  const tNEWS start = viewer->req;
  auto pixmap = [&] {
    return canvas_test::read_pixels(app->display(), canvas->pixmap, canvas->wdth, canvas->hght);
  };
  int pictures = 0;
  for (band_kind kind : {band_kind::polygon, band_kind::zoom_box}) {
    for (const band_input &input : band_inputs()) {
      SCOPED_TRACE(std::string(kind == band_kind::polygon ? "polygon, " : "zoom box, ") +
                   input.name);
      // The start: the first view drawn in full.
      set_viewer_data(app->handle(), "N", str_double(start.n));
      set_viewer_data(app->handle(), "E", str_double(start.e));
      set_viewer_data(app->handle(), "W", str_double(start.w));
      set_viewer_data(app->handle(), "S", str_double(start.s));
      ASSERT_EQ(redraw_viewer(app->handle(), 1), 0);
      {
        CanvasInput in(app, window);
        const Pixels map = in.shown();
        // Step 1: the band, drawn in XOR over the map.
        if (kind == band_kind::polygon) {
          ASSERT_EQ(draw_polygon(app->handle(), "H", nullptr, nullptr), 0);
          in.move(100, 60);
          in.button(1);
          in.move(180, 70);
          in.button(1);
          in.move(160, 140);
        } else {
          in.move(100, 60);
          ASSERT_EQ(zoom_to_box(app->handle()), 0);
          in.button(1);
          in.move(180, 140);
        }
        ASSERT_TRUE(mon->bBusy);
        ASSERT_NE(in.shown().values, map.values) << "no band drawn";
        if (pictures++ == 0)
          zenkit_test::save_window_png(app->display(), XtWindow(XtParent(window->bigform)),
                                       shot + "_band");
        // Step 2: the input.
        input.give(app, in);
        EXPECT_EQ(mon->bBusy, canvas->eMotion != XCAM_NONE);
        XGCValues values;
        ASSERT_TRUE(XGetGCValues(app->display(), mon->gc, GCFunction, &values));
        EXPECT_EQ(values.function, GXcopy) << "the shared context is left in another mode";
        if (input.band_stays) {
          EXPECT_TRUE(mon->bBusy);
          EXPECT_NE(in.shown().values, pixmap().values) << "the band went";
          // It still follows the pointer, and goes with Escape.
          in.move(140, 120);
          in.key(XK_Escape);
        }
        EXPECT_FALSE(mon->bBusy);
        EXPECT_EQ(canvas->eMotion, XCAM_NONE);
        EXPECT_TRUE(in.shown().values == pixmap().values) << "lines left on the window";
      }
      // Step 3: the map as drawn from scratch.
      const Pixels drawn = pixmap();
      ASSERT_EQ(redraw_viewer(app->handle(), 1), 0);
      EXPECT_TRUE(pixmap().values == drawn.values) << "the map differs from the one redrawn";
      // Step 4: the menus answer.
      calls.clear();
      orven_test::wait_until([&] {
        zenkit_test::click(window->papp->appcontext, viewer_menu[1].button);
        return !calls.empty();
      });
      EXPECT_EQ(calls, (std::vector<std::string>{"menu 1"}));
      EXPECT_EQ(canvas->eAction, XCAN_NONE);
    }
  }
  zenkit_test::save_window_png(app->display(), XtWindow(XtParent(window->bigform)),
                               shot + "_after");
}

}  // namespace viewer_test

#endif
