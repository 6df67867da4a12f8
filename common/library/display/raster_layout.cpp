// Where a raster region goes on the drawing area: snapping the requested
// region to cell edges, the step or replication that fills the drawing
// area, centring, the view, and the clipping to the raster's grid.  No
// display is needed, so the arithmetic is tested by tables.
#include "common_display.h"
#include "common_geometry.h"
#include "common_text.h"

#include <cmath>
#include <cstdint>

namespace {

// Whole numbers of the layout saturate instead of overflowing.
int32_t whole(double value) {
  if (!(value > -INT32_MAX)) return std::isnan(value) ? 0 : -INT32_MAX;
  if (!(value < INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

Boolean same(double a, double b) {
  return compare_doubles(a, b, -1.0);
}

// Step 3: the region moved onto the raster's cell edges.
void snap_region(char redraw, raster_header *h, raster_layout *l) {
  const double xres = h->x_axis_resolution, yres = h->y_axis_resolution;
  if (redraw == -1) {
    // a region already on cell edges keeps its cells
    l->min_lon += xres / 2;
    l->max_lon -= xres / 2;
    l->min_lat += yres / 2;
    l->max_lat -= yres / 2;
  }
  l->c1 = x_to_column(l->min_lon, h);
  l->min_lon = column_to_x(l->c1, h) - xres / 2;
  l->c2 = x_to_column(l->max_lon, h);
  l->max_lon = column_to_x(l->c2, h) + xres / 2;
  l->rL = y_to_row(l->min_lat, h);
  l->min_lat = row_to_y(l->rL, h) - yres / 2;
  l->rF = y_to_row(l->max_lat, h);
  l->max_lat = row_to_y(l->rF, h) + yres / 2;
}

// Step 4: cells per screen pixel, the whole step n or the replication q.
void choose_scale(raster_header *h, int width, int height, raster_layout *l) {
  const double xres = h->x_axis_resolution, yres = h->y_axis_resolution;
  const double columns = static_cast<double>(l->c2) - l->c1 + 1;
  const double rows = static_cast<double>(l->rL) - l->rF + 1;
  double rx = (l->max_lon - l->min_lon) / xres / width;
  double ry = (l->max_lat - l->min_lat) / yres / height;
  double r = rx > ry ? rx : ry;
  display_step(r, &l->n, &l->q);
  l->subsampling = l->n > 1 ? True : False;
  if (l->n > 1) {
    l->px = l->n * xres;
    l->py = l->n * yres;
    int64_t y = static_cast<int64_t>(columns) / l->n, z = static_cast<int64_t>(rows) / l->n;
    if (static_cast<int64_t>(columns) % l->n != 0 && y != width) ++y;
    if (static_cast<int64_t>(rows) % l->n != 0 && z != height) ++z;
    l->Y = whole(static_cast<double>(y));
    l->Z = whole(static_cast<double>(z));
  } else {
    l->px = xres / l->q;
    l->py = yres / l->q;
    l->Y = whole(std::trunc(columns * l->q));
    l->Z = whole(std::trunc(rows * l->q));
  }
}

// Step 5: the block centred in the drawing area and the view around it.
void centre_and_view(int width, int height, const double previous[6], raster_layout *l) {
  l->d0 = (width - l->Y) / 2;
  l->e0 = (height - l->Z) / 2;
  l->d1 = l->d0 + l->Y - 1;
  l->e1 = l->e0 + l->Z - 1;
  l->vmin_lon = l->min_lon - l->d0 * l->px;
  l->vmax_lon = l->vmin_lon + width * l->px;
  l->vmax_lat = l->max_lat + l->e0 * l->py;
  l->vmin_lat = l->vmax_lat - height * l->py;
  const double now[6] = {l->vmin_lon, l->vmax_lon, l->vmin_lat, l->vmax_lat, l->px, l->py};
  l->result = 0;
  for (int k = 0; k < 6; ++k)
    if (now[k] != previous[k]) l->result = 1;
}

// Step 6: the block cut to the grid (a partial step at a cut edge is not
// drawn).
void clip_to_grid(const raster_clip &g, raster_layout *l) {
  if (l->c1 < g.west) {
    l->c1 = g.west;
    l->d0 = whole(std::trunc((g.west_edge - l->vmin_lon) / l->px + 0.5));
    if (l->subsampling) {
      l->Y = whole((static_cast<double>(l->c2) - l->c1 + 1) / l->n);
      l->d1 = l->d0 + l->Y - 1;
    }
  }
  if (l->c2 >= g.east) {
    l->c2 = g.east - 1;
    l->d1 = whole(std::trunc((g.east_edge - l->vmin_lon) / l->px - 0.5));
    if (l->subsampling) {
      l->Y = whole((static_cast<double>(l->c2) - l->c1 + 1) / l->n);
      l->d1 = l->d0 + l->Y - 1;
    }
  }
  if (l->rF < g.north) {
    l->rF = g.north;
    l->e0 = whole(std::trunc((l->vmax_lat - g.north_edge) / l->py + 0.5));
    if (l->subsampling) {
      l->Z = whole((static_cast<double>(l->rL) - l->rF + 1) / l->n);
      l->e1 = l->e0 + l->Z - 1;
    }
  }
  if (l->rL >= g.south) {
    l->rL = g.south - 1;
    l->e1 = whole(std::trunc((l->vmax_lat - g.south_edge) / l->py - 0.5));
    if (l->subsampling) {
      l->Z = whole((static_cast<double>(l->rL) - l->rF + 1) / l->n);
      l->e1 = l->e0 + l->Z - 1;
    }
  }
  l->Y = l->d1 - l->d0 + 1;
  l->Z = l->e1 - l->e0 + 1;
}

}  // namespace

void display_step(double r, int32_t *n, double *q) {
  *n = 1;
  *q = 1.0;
  if (same(r, 1.0) || !(r > 0.0)) return;
  if (r > 1.0) {
    // a step a hair above a whole number is that number
    *n = same(r - std::floor(r), 0.0) ? whole(std::floor(r)) : whole(std::ceil(r));
    return;
  }
  double m = 1.0 / r;
  const double fraction = m - std::floor(m);
  if (same(fraction, 0.0) || same(fraction, 1.0)) m = std::trunc(m + 0.5);
  *q = m;
}

void layout_raster_region(char redraw, raster_header *reference, int width, int height,
                          const double previous_view[6], Boolean clip, raster_layout *layout) {
  snap_region(redraw, reference, layout);
  choose_scale(reference, width, height, layout);
  centre_and_view(width, height, previous_view, layout);
  if (clip) clip_to_grid(plain_raster_clip(reference), layout);
}

raster_clip plain_raster_clip(raster_header *h) {
  return {0,
          h->number_of_columns,
          0,
          h->number_of_rows,
          h->minimum_x_axis_coordinate,
          h->maximum_x_axis_coordinate,
          h->maximum_y_axis_coordinate,
          h->minimum_y_axis_coordinate};
}

raster_clip tiled_raster_clip(raster_header *h, const double extent[4]) {
  const double xres = h->x_axis_resolution, yres = h->y_axis_resolution;
  return {x_to_column(extent[0] + xres / 2, h),
          x_to_column(extent[1] - xres / 2, h) + 1,
          y_to_row(extent[3] - yres / 2, h),
          y_to_row(extent[2] + yres / 2, h) + 1,
          extent[0],
          extent[1],
          extent[3],
          extent[2]};
}

void clip_raster_layout(const raster_clip &grid, raster_layout *layout) {
  clip_to_grid(grid, layout);
}
