// basin_geo: terrain statistics (elevation, slope, aspect) of the flow-grid
// cells inside a basin's outline.
#include "basin_internal.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

namespace {

static const char FUNCTION[] = "basin_geo";

// One terrain raster read row by row; a row is read only when it changes,
// so a flow grid finer than the terrain grid reads each terrain row once
// per run of flow rows on it.
struct terrain_reader {
  raster_header *header;
  int32_t row_read = -1;  // the row whose columns first_read..last_read data holds
  int32_t first_read = 0, last_read = -1;
};

// cos and sin of every whole degree, the aspect rasters' usual values,
// computed once with the same calls as any other value.
struct aspect_table {
  double cosine[361], sine[361];
  aspect_table() {
    for (int a = 0; a <= 360; ++a) {
      const double radians = degrees_to_radians(a);
      cosine[a] = cos(radians);
      sine[a] = sin(radians);
    }
  }
};

// The cos and sin of an aspect that is no whole degree, kept out of the
// cells' loop so that its sums and extremes stay in registers.
struct unit_vector {
  double cosine, sine;
};
[[gnu::noinline]] unit_vector aspect_vector(double aspect) {
  const double radians = degrees_to_radians(aspect);
  return {cos(radians), sin(radians)};
}

bool inside(int32_t index, int32_t count) {
  return index >= 0 && index < count;
}

}  // namespace

Boolean basin_geo(int32_t number_objects, int32_t *number_vertices, double *vertices,
                  double *mean_elev, double *min_elev, double *max_elev, double *mean_slope,
                  double *min_slope, double *max_slope, double *mean_aspect, double *min_aspect,
                  double *max_aspect) {
  // Step 1: start values
  *max_elev = *max_slope = *max_aspect = -DBL_MAX;
  *min_elev = *min_slope = *min_aspect = DBL_MAX;
  *mean_elev = *mean_slope = *mean_aspect = 0;
  double elevation_sum = 0, slope_sum = 0, sine_sum = 0, cosine_sum = 0;
  int64_t count = 0;
  bool all_flat = true;
  const double aspect_no_data = aspect_header.no_data_value;
  const double elevation_no_data = dem_header.no_data_value;
  const double slope_no_data = slope_header.no_data_value;
  double min_e = *min_elev, max_e = *max_elev, min_s = *min_slope, max_s = *max_slope;
  double min_a = *min_aspect, max_a = *max_aspect;
  auto publish = [&]() {
    *min_elev = min_e;
    *max_elev = max_e;
    *min_slope = min_s;
    *max_slope = max_s;
    *min_aspect = min_a;
    *max_aspect = max_a;
  };

  // Step 2: extent
  int64_t total_vertices = 0;
  for (int32_t i = 0; i < number_objects && number_vertices != nullptr; ++i)
    total_vertices += number_vertices[i];
  double west, east, south, north;
  if (total_vertices > INT32_MAX ||
      !polygon_limits(static_cast<int32_t>(total_vertices), vertices, &west, &east, &south, &north))
    return report_failure(205, "", FUNCTION, 0);

  // Step 3: rows of the flow grid, the rings prepared once
  const int32_t first_row = y_to_row(north, &flow_header);
  const int32_t last_row = y_to_row(south, &flow_header);
  int32_t number_intervals = 0;
  int32_t *intervals = nullptr;
  auto release = [&]() {
    object_intervals(INTERVALS_RELEASE, number_objects, number_vertices, vertices, &flow_header, 0,
                     &number_intervals, &intervals);
  };
  if (!object_intervals(INTERVALS_PREPARE, number_objects, number_vertices, vertices, &flow_header,
                        first_row, &number_intervals, &intervals)) {
    release();
    return report_failure(user_msg.option, user_msg.text, FUNCTION, user_msg.id);
  }

  terrain_reader aspect{&aspect_header}, elevation{&dem_header}, slope{&slope_header};
  static const aspect_table table;
  terrain_reader *terrain[3] = {&aspect, &elevation, &slope};
  double longitude = 0;

  // Each flow-grid column's longitude and terrain columns, worked out once
  // for the columns of the extent instead of once for every cell of them
  const int32_t cache_first = x_to_column(west, &flow_header) - 1;
  const int32_t cache_last = x_to_column(east, &flow_header) + 1;
  std::vector<double> column_x;
  std::vector<int32_t> terrain_column[3];
  if (cache_last >= cache_first && cache_last - cache_first < flow_header.number_of_columns + 3) {
    try {
      const size_t width = static_cast<size_t>(cache_last - cache_first + 1);
      column_x.resize(width);
      for (auto &columns : terrain_column) columns.resize(width);
    } catch (const std::bad_alloc &) {
      column_x.clear();  // every cell works them out itself then
    }
    for (size_t i = 0; i < column_x.size(); ++i) {
      column_x[i] = column_to_x(cache_first + static_cast<int32_t>(i), &flow_header);
      for (int t = 0; t < 3; ++t)
        terrain_column[t][i] = x_to_column(column_x[i], terrain[t]->header);
    }
  }
  const int32_t cached_last = cache_first + static_cast<int32_t>(column_x.size()) - 1;

  // Step 4: each row with cells inside
  for (int32_t row = first_row; row <= last_row; ++row) {
    if (!object_intervals(INTERVALS_ROW, number_objects, number_vertices, vertices, &flow_header,
                          row, &number_intervals, &intervals)) {
      publish();
      release();
      return report_failure(user_msg.option, user_msg.text, FUNCTION, user_msg.id);
    }
    if (number_intervals == 0) continue;
    const double latitude = row_to_y(row, &flow_header);
    int32_t rows[3];
    for (int t = 0; t < 3; ++t) {
      raster_header *h = terrain[t]->header;
      rows[t] = y_to_row(latitude, h);
      if (!inside(rows[t], h->number_of_rows)) {
        publish();
        release();
        return report_failure_format(-1, FUNCTION, 1,
                                     "Basin extends beyond terrain extents at %7.4f, %7.4f",
                                     latitude, longitude);
      }
    }
    // Only the columns the row's intervals span are read; a column beyond
    // the terrain is reported in step 5 as it meets it
    int32_t span_first = INT32_MAX, span_last = INT32_MIN;
    for (int32_t k = 0; k < number_intervals; ++k) {
      span_first = std::min(span_first, intervals[2 * k]);
      span_last = std::max(span_last, intervals[2 * k + 1]);
    }
    for (int t = 0; t < 3; ++t) {
      raster_header *h = terrain[t]->header;
      const int32_t first =
          std::max(x_to_column(column_to_x(span_first, &flow_header), h), static_cast<int32_t>(0));
      const int32_t last =
          std::min(x_to_column(column_to_x(span_last, &flow_header), h), h->number_of_columns - 1);
      if (first > last) continue;
      terrain_reader &reader = *terrain[t];
      if (reader.row_read == rows[t] && reader.first_read <= first && reader.last_read >= last)
        continue;
      if (!read_raster_columns(rows[t], first, last, h)) {
        publish();
        release();
        return False;
      }
      reader.row_read = rows[t];
      reader.first_read = first;
      reader.last_read = last;
    }

    // Step 5: each cell of each interval, west to east.  The sums and
    // extremes live in locals, not behind the caller's pointers, which may
    // alias the rows read and kept every cell's update in memory.
    const double *data[3] = {aspect.header->data, elevation.header->data, slope.header->data};
    const int32_t widths[3] = {aspect.header->number_of_columns,
                               elevation.header->number_of_columns,
                               slope.header->number_of_columns};
    const int32_t *cached_columns[3] = {terrain_column[0].data(), terrain_column[1].data(),
                                        terrain_column[2].data()};
    for (int32_t k = 0; k < number_intervals; ++k) {
      const int32_t from = intervals[2 * k], to = intervals[2 * k + 1];
      for (int32_t column = from; column <= to; ++column) {
        const bool cached = column >= cache_first && column <= cached_last;
        const size_t at = static_cast<size_t>(column - cache_first);
        int32_t c[3];
        if (cached) {
          for (int t = 0; t < 3; ++t) c[t] = cached_columns[t][at];
        } else {
          longitude = column_to_x(column, &flow_header);
          for (int t = 0; t < 3; ++t) c[t] = x_to_column(longitude, terrain[t]->header);
        }
        double values[3];
        for (int t = 0; t < 3; ++t) {
          if (!inside(c[t], widths[t])) {
            longitude = cached ? column_x[at] : longitude;
            publish();
            release();
            return report_failure_format(-1, FUNCTION, 2,
                                         "Basin extends beyond terrain extents at %7.4f, %7.4f",
                                         latitude, longitude);
          }
          values[t] = data[t][c[t]];
        }
        const double a = values[0], e = values[1], s = values[2];
        if (a == aspect_no_data || e == elevation_no_data || s == slope_no_data) continue;
        elevation_sum += e;
        slope_sum += s;
        if (e < min_e) min_e = e;
        if (e > max_e) max_e = e;
        if (s < min_s) min_s = s;
        if (s > max_s) max_s = s;
        if (a != 360) {
          const int whole = static_cast<int>(a);
          if (whole == a && whole >= 0 && whole <= 360) {
            cosine_sum += table.cosine[whole];
            sine_sum += table.sine[whole];
          } else {
            const unit_vector v = aspect_vector(a);
            cosine_sum += v.cosine;
            sine_sum += v.sine;
          }
          if (a < min_a) min_a = a;
          if (a > max_a) max_a = a;
          all_flat = false;
        }
        ++count;
      }
    }
    // The last cell's longitude, for a report of a later row
    for (int32_t k = number_intervals - 1; k >= 0; --k) {
      if (intervals[2 * k] > intervals[2 * k + 1]) continue;
      longitude = column_to_x(intervals[2 * k + 1], &flow_header);
      break;
    }
  }
  publish();
  release();

  // Step 6: nothing counted
  if (count == 0) return report_failure(-1, "No terrain pixels found", FUNCTION, 4);

  // Step 7: means
  *mean_elev = elevation_sum / static_cast<double>(count);
  *mean_slope = slope_sum / static_cast<double>(count);
  if (all_flat) {
    *mean_aspect = *min_aspect = *max_aspect = 360;
    return True;
  }

  // Step 8: the direction of the mean unit vector
  const double s = sine_sum / static_cast<double>(count);
  const double c = cosine_sum / static_cast<double>(count);
  double mean;
  if (s == 0) {
    mean = c >= 0 ? 0 : 180;
  } else if (c == 0) {
    mean = s > 0 ? 90 : 270;
  } else {
    const double g = radians_to_degrees(atan(fabs(c) / fabs(s)));
    if (c > 0 && s > 0)
      mean = 90 - g;
    else if (c > 0)
      mean = 270 + g;
    else if (s > 0)
      mean = 90 + g;
    else
      mean = 270 - g;
  }
  if (mean >= 360) mean = 0;
  *mean_aspect = mean;
  return True;
}
