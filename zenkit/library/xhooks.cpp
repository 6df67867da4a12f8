// Calls of the frame into parts built later; each stays empty until its
// owner registers it.
#include "gbasin.h"
#include "xinternal.h"

struct xhooks_tg xhooks = {};

// --- the map viewer's hooks ----------------------------------------------------------
namespace {

int init_viewer_hook(tXWINDOW *window) {
  return xinit_xviewer(window) == 1 ? 0 : -1;
}

// At the main loop's start: the background pixel and the layer counts,
// then the drawing orders.
int finish_viewer_hook(tXWINDOW *window) {
  tXVIEWER *viewer = window->pViewer;
  tAPPLICA *app = window->papp;
  if (viewer != nullptr) {
    Pixel bg = app->pmon->bg_pixel;
    if (viewer->pcan != nullptr) viewer->pcan->bg_pixel = bg;
    if (viewer->pleg != nullptr) viewer->pleg->bg_pixel = bg;
    viewer->nLayers = app->nLayers;
    viewer->nPiecons = app->nPiecons;
    viewer->nRasters = app->nRasters;
    viewer->nVectors = app->nVectors;
  }
  return xfinish_xviewer(window);
}

// A new radix: the corner labels, the read-out and the basin query panel.
void radix_changed_hook(tXWINDOW *window) {
  tXVIEWER *viewer = window->pViewer;
  if (viewer == nullptr) return;
  xshow_news(window);
  if (viewer->bPosShown) xshow_xpos(window, xform_latlon(window, viewer->dPos.x, viewer->dPos.y));
  if (xhooks.basins_radix != nullptr) xhooks.basins_radix(window);
}

// New background or highlight colours reach the canvas and the legend.
void viewer_colors_hook(tXWINDOW *window) {
  tXVIEWER *viewer = window->pViewer;
  tMONITOR *mon = window->papp->pmon;
  if (viewer == nullptr) return;
  if (viewer->pcan != nullptr) {
    viewer->pcan->bg_pixel = mon->bg_pixel;
    viewer->pcan->fg_pixel = mon->fg_pixel;
    viewer->pcan->hi_pixel = mon->hi_pixel;
  }
  if (viewer->pleg != nullptr) viewer->pleg->bg_pixel = mon->bg_pixel;
}

Boolean redraws_vectors_hook(tXWINDOW *window) {
  tXVIEWER *viewer = window->pViewer;
  if (viewer == nullptr || !viewer->bRedrawVectors) return False;
  xredraw_vectors(window);
  return True;
}

void backup_copied_hook(tXWINDOW *window) {
  tXVIEWER *viewer = window->pViewer;
  if (viewer == nullptr) return;
  viewer->bRecopyVectors = False;
  if (viewer->pPieconOrder != nullptr) viewer->bRedrawPiecons = True;
}

Boolean shows_rasters_hook(tXWINDOW *window) {
  tXVIEWER *viewer = window->pViewer;
  return viewer != nullptr && viewer->nRasters > 0 && viewer->pRasterOrder != nullptr &&
                 viewer->pRasterOrder[1] != 0
             ? True
             : False;
}

struct viewer_hooks_registration {
  viewer_hooks_registration() {
    xhooks.init_viewer = init_viewer_hook;
    xhooks.make_viewer = xmake_xviewer;
    xhooks.free_viewer = xfree_xviewer;
    xhooks.finish_viewer = finish_viewer_hook;
    xhooks.radix_changed = radix_changed_hook;
    xhooks.viewer_colors = viewer_colors_hook;
    xhooks.viewer_map_size = xcompute_mapsize;
    xhooks.viewer_corner_labels = xshow_news;
    xhooks.redraw_geomap = xredraw_xgeomap;
    xhooks.redraw_viewer = xredraw_xviewer;
    xhooks.viewer_redraws_vectors = redraws_vectors_hook;
    xhooks.viewer_backup_copied = backup_copied_hook;
    xhooks.viewer_shows_rasters = shows_rasters_hook;
    xhooks.show_viewer_pos = xshow_xviewer_xpos;
    xhooks.zoom_on_cursor = zoom_on_cursor;
    xhooks.zoom_to_box = zoom_to_box;
    xhooks.zoom_full = zoom_full;
    xhooks.zoom_at_center = zoom_at_center;
    xhooks.zoomit = xzoomit;
    xhooks.mark_zoombox = xmark_xzoombox;
    xhooks.draw_zoombox = xdraw_xzoombox;
    xhooks.mark_polygon = xmark_xpolygon;
    xhooks.draw_polygon = xdraw_xpolygon;
    xhooks.redraw_pline = xredraw_xpline;
  }
} viewer_hooks;

}  // namespace

// --- colours (xcolor.cpp): defaults at realisation, release at tear-down ---
namespace {
struct color_hooks {
  color_hooks() {
    xhooks.set_default_colors = xset_default_colors;
    xhooks.free_colors = xfree_xcolors;
  }
} color_hooks_registered;
}  // namespace

// --- the map layers and the legend (xraster, xxvector, xxpiecon, xlegend, xlayers) ---
namespace {

tGISLAYER *layer_of(tXWINDOW *window, int number) {
  return xget_xlayer(window->papp, number);
}

int draw_raster_hook(tXWINDOW *window, int number) {
  return xdraw_xraster(window, layer_of(window, number));
}

int draw_vector_hook(tXWINDOW *window, int number) {
  return xdraw_xvector_layer(window, layer_of(window, number));
}

int draw_piecon_hook(tXWINDOW *window, int number) {
  return xdraw_xp_layer(window, layer_of(window, number));
}

int viewer_legend_hook(tXWINDOW *window) {
  return xredraw_xlegend(window, 1);
}

void free_layers_hook(tXWINDOW *window) {
  xfree_xlayers(window);
}

// A new UNITS: the legend's value labels, then the basin panel.
void units_changed_hook(tXWINDOW *window) {
  xredraw_xlegend(window, 1);
  if (xhooks.basins_units != nullptr) xhooks.basins_units(window);
}

struct layer_hooks {
  layer_hooks() {
    xhooks.draw_raster_layer = draw_raster_hook;
    xhooks.draw_vector_layer = draw_vector_hook;
    xhooks.draw_piecon_layer = draw_piecon_hook;
    xhooks.make_legend = xmake_xlegend;
    xhooks.redraw_legend = xredraw_xlegend;
    xhooks.viewer_legend = viewer_legend_hook;
    xhooks.free_layers = free_layers_hook;
    xhooks.units_changed = units_changed_hook;
  }
} layer_hooks_registered;

}  // namespace

// --- the basin query panel (xxbasin3): a new RADIX or UNITS ---
namespace {

void basins_radix_hook(tXWINDOW *window) {
  query_basins_radix(window->xid, 0);
}

void basins_units_hook(tXWINDOW *window) {
  query_basins_units(window->xid, 1);
}

struct basin_panel_hooks {
  basin_panel_hooks() {
    xhooks.basins_radix = basins_radix_hook;
    xhooks.basins_units = basins_units_hook;
  }
} basin_panel_hooks_registered;

}  // namespace
