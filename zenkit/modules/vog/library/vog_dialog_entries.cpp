// The main menu's dialogs and the rows of the view, colour and raster query
// dialogs that the main window's steps change.  The dialogs themselves are
// built on these entries; until then a menu item opens nothing and the rows
// keep only their state, which the dialogs read when they are made.
#include "vog.h"

vog_feature_row vog_features[VOG_FEATURE_ROWS];
Boolean vog_color_basins_sensitive, vog_color_outlets_sensitive;
Boolean vog_query_basin_sensitive;

void vog_features_reset(void) {
  static const char *const labels[VOG_FEATURE_ROWS] = {"Basins", "Basins", "Basin Outlets",
                                                       "States", "RFCs"};
  for (int row = 0; row < VOG_FEATURE_ROWS; ++row) {
    // The basin rows are usable only while a basin layer is open.
    const Boolean basin_row = row <= VOG_FEATURE_BASIN_OUTLETS;
    vog_features[row] = {labels[row], False, False, static_cast<Boolean>(!basin_row)};
  }
  vog_color_basins_sensitive = vog_color_outlets_sensitive = False;
  vog_query_basin_sensitive = False;
}

void vog_feature_mark(int row, Boolean drawn) {
  if (row < 0 || row >= VOG_FEATURE_ROWS) return;
  vog_features[row].drawn = drawn;
  vog_features[row].toggle = drawn;
}

void vog_feature_sensitive(int row, Boolean sensitive) {
  if (row < 0 || row >= VOG_FEATURE_ROWS) return;
  vog_features[row].sensitive = sensitive;
}

int display_dialog(ADDR) {
  return 0;
}
int velocity_dialog(ADDR) {
  return 0;
}
int kfactors_dialog(ADDR) {
  return 0;
}
int velocity_data(int) {
  return 0;
}
int query_rasters_dialog(ADDR) {
  return 0;
}
int view_features(ADDR) {
  return 0;
}
int vector_colors(ADDR) {
  return 0;
}
int point_colors(ADDR) {
  return 0;
}
