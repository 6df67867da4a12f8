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

}  // namespace viewer_test

#endif
