/*
 * Times flow paths the slow, direct way, one trace per cell, and makes input layers for such maps.
 * Each cell walk calls routed_distance, which leaves its trace in the globals coord_pairs and
 * number_pairs, and segment_of turns neighbouring points of it into a grid cell and a length. The
 * map functions run these walks over the window and stop at the first cell that fails. The window
 * and its layers must be seeded before a walk, as slopes, accumulations and land cover are read
 * from globals.
 */
#include "channel_time_walks.h"

#include <fcntl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace orven_test {

namespace {

const double kFeet = 3.2808398950131235;

// One segment of the last trace: the grid cell holding its midpoint and its
// length.
struct Segment {
  int64_t cell;
  double length;
};

// The midpoint picks the cell because the end points can lie on an edge shared by two cells. The +
// 1 skips the border of the grid: raster row first_row is grid row 1. Points i and i + 1 are read,
// so i must not exceed number_pairs - 2.
Segment segment_of(int32_t i, int32_t first_row, int32_t first_column) {
  double x0 = coord_pairs[2 * i], y0 = coord_pairs[2 * i + 1];
  double x1 = coord_pairs[2 * i + 2], y1 = coord_pairs[2 * i + 3];
  int32_t c = x_to_column((x0 + x1) / 2, fheader), r = y_to_row((y0 + y1) / 2, fheader);
  int64_t index =
      (static_cast<int64_t>(r) - first_row + 1) * number_of_columns + (c - first_column + 1);
  return {index, distance(GC_DISTANCE_ELLIPSOIDAL, x0, y0, x1, y1)};
}

// The speed is factor times the root of the slope, in feet per second: 100 m at factor 2 and slope
// 4 take 328.08 / 4 / 3600, about 0.0228 hours. Callers refuse negative slopes first, since their
// root is NaN.
double hours(double metres, double factor, int64_t cell) {
  return metres * kFeet / (factor * std::sqrt(static_cast<double>(slope_map[cell]))) / 3600;
}

}  // namespace

Boolean literal_landcover_cell(int32_t i, int32_t j, int32_t num_uses, const int32_t *codes,
                               const double *factors, double ch_factor, const int8_t *channel,
                               double *value, double *full) {
  const char *f = "lndcover_time";
  int32_t first_row = 0, first_column = 0;
  window_origin(fheader, &first_row, &first_column);
  int8_t destination = 0;
  if (!routed_distance(GO_NO, GO_YES, first_column + j - 1, first_row + i - 1, &destination,
                       nullptr, user_msg.parent))
    return False;
  double time = 0, first = 0;
  bool in_channel = false;
  // Without this test a trace of fewer than two points would skip the loop and pass with time 0.
  // Two points make one segment that is both first and last, which the loop refuses as step 1.
  if (number_pairs < 2) return report_failure(-1, "< 3 points in flow path array", f, 2);
  for (int32_t k = 0; k <= number_pairs - 2; ++k) {
    const bool last = k == number_pairs - 2;
    if (last && k == 0) return report_failure(-1, "< 3 points in flow path array", f, 1);
    Segment s = segment_of(k, first_row, first_column);
    if (channel[s.cell] != 0 || in_channel) {
      in_channel = true;
      if (slope_map[s.cell] < 0)
        return report_negative_slope(s.cell, first_row, first_column, f, 1);
      time += hours(s.length, ch_factor, s.cell);
    } else {
      if (last) return report_failure(-1, "Last segment not channel", f, 1);
      // The first match wins if a code is listed twice. The lookup precedes the slope test, so an
      // unknown land use is reported before a negative slope in the same cell.
      int32_t use = 0;
      while (use < num_uses && codes[use] != cover_map[s.cell]) ++use;
      if (use == num_uses) return report_failure(-1, "Land use not found", f, 1);
      if (slope_map[s.cell] < 0)
        return report_negative_slope(s.cell, first_row, first_column, f, 1);
      time += hours(s.length, factors[use], s.cell);
    }
    // The first segment ends at the cell's centre, so one walk gives both results: segments of
    // 0.1, 0.2 and 0.3 hours make full 0.6 and value 0.5.
    if (k == 0) first = time;
  }
  *value = time - first;
  *full = time;
  return True;
}

Boolean literal_landcover_walk_map(int32_t num_uses, const int32_t *codes, const double *factors,
                                   double ch_factor, const int8_t *channel,
                                   std::vector<double> *map, double *longest) {
  map->assign(static_cast<size_t>(max_index) + 1, time_ndv);
  *longest = -1.7976931348623157e308;
  for (int32_t i = 1; i <= map_rows; ++i)
    for (int32_t j = 1; j <= map_columns; ++j) {
      int64_t start = cell(i, j);
      if (flow_map[start] == flow_ndv) continue;
      double value = 0, full = 0;
      if (!literal_landcover_cell(i, j, num_uses, codes, factors, ch_factor, channel, &value,
                                  &full))
        return False;
      (*map)[start] = value;
      // The longest time follows full, not the centre time kept in the map. It stays at the lowest
      // double if the window has no basin cell.
      if (full > *longest) *longest = full;
    }
  return True;
}

// Needs two walks over one trace: the overland distance is counted from where a walk starts, so
// the centre time is not simply the full time less its first segment. The step handed to walk, 1
// or 2, tells which one failed.
Boolean literal_segmental_cell(int32_t i, int32_t j, double divide, double ol, double sw, double ch,
                               const int8_t *channel, double *value, double *full,
                               double *path_length) {
  const char *f = "segmental_time";
  int32_t first_row = 0, first_column = 0;
  window_origin(fheader, &first_row, &first_column);
  // One walk from trace pair p: its time and the distance walked.
  auto walk = [&](int32_t p, int32_t last_step, double *time, double *walked) -> Boolean {
    double t = 0, d = 0;
    bool in_channel = false;
    for (int32_t k = p; k <= number_pairs - 2; ++k) {
      const bool last = k == number_pairs - 2;
      Segment s = segment_of(k, first_row, first_column);
      if (channel[s.cell] != 0 || in_channel) {
        in_channel = true;
        if (slope_map[s.cell] < 0)
          return report_negative_slope(s.cell, first_row, first_column, f, last_step);
        t += hours(s.length, ch, s.cell);
      } else {
        if (last) return report_failure(-1, "Last segment not channel", f, last_step);
        if (slope_map[s.cell] < 0)
          return report_negative_slope(s.cell, first_row, first_column, f, last_step);
        // A segment that crosses the divide is split: with divide 100, d 80 and length 50, 20 m
        // are timed at ol and 30 m at sw, both on this cell's slope. One that ends exactly on the
        // divide is all overland.
        if (d >= divide)
          t += hours(s.length, sw, s.cell);
        else if (d + s.length <= divide)
          t += hours(s.length, ol, s.cell);
        else
          t += hours(divide - d, ol, s.cell) + hours(d + s.length - divide, sw, s.cell);
      }
      d += s.length;
    }
    *time = t;
    *walked = d;
    return True;
  };
  int8_t destination = 0;
  if (!routed_distance(GO_NO, GO_YES, first_column + j - 1, first_row + i - 1, &destination,
                       nullptr, user_msg.parent))
    return False;
  if (number_pairs == 2) return report_failure(-1, "< 3 points in flow path array", f, 1);
  if (number_pairs < 2) return report_failure(-1, "< 3 points in flow path array", f, 2);
  if (!walk(0, 1, full, path_length)) return False;
  if (number_pairs < 3) return report_failure(-1, "< 3 points in flow path array", f, 3);
  double walked = 0;
  return walk(1, 2, value, &walked);
}

Boolean literal_segmental_walk_map(int8_t slot, double divide, double ol, double sw, double ch,
                                   const int8_t *channel, std::vector<double> *map,
                                   double *longest) {
  map->assign(static_cast<size_t>(max_index) + 1, time_ndv);
  *longest = -1.7976931348623157e308;
  double longest_path = -1.7976931348623157e308;
  for (int32_t i = 1; i <= map_rows; ++i)
    for (int32_t j = 1; j <= map_columns; ++j) {
      int64_t start = cell(i, j);
      if (flow_map[start] == flow_ndv) continue;
      double value = 0, full = 0, length = 0;
      if (!literal_segmental_cell(i, j, divide, ol, sw, ch, channel, &value, &full, &length))
        return False;
      if (length > longest_path) longest_path = length;
      if (full > *longest) *longest = full;
      (*map)[start] = value;
    }
  // Tested after the walks, so map and longest are already filled when it fails. A divide equal to
  // the longest path passes.
  if ((slot == 0 || slot == 1) && divide > longest_path)
    return report_failure(-1, "Longest path shorter than overland flow", "segmental_time", 0);
  return True;
}

// Keeps t as hours times mean_velocity and divides once at the end, so a value from timed is
// multiplied first: 0.5 hours at velocity 2 enters as 1.0 and leaves as 0.5. The value stays
// time_ndv if the trace has fewer than three points.
Boolean literal_maidment_cell(int32_t i, int32_t j, double mean_factor, double mean_velocity,
                              const double *timed, double *value) {
  const char *f = "maidment_time";
  int32_t first_row = 0, first_column = 0;
  window_origin(fheader, &first_row, &first_column);
  const int32_t r = first_row + i - 1;
  const double a =
      pixel_area(row_to_y(r, fheader), fheader->x_axis_resolution, fheader->y_axis_resolution) *
      1e-6;
  int8_t destination = 0;
  if (!routed_distance(GO_NO, GO_YES, first_column + j - 1, r, &destination, nullptr,
                       user_msg.parent))
    return False;
  const int64_t start = cell(i, j);
  double t = 0;
  int64_t previous = -1;
  *value = time_ndv;
  // Going backward, the first segment met in a cell runs from its centre downstream and the second
  // from its upstream edge to the centre.
  for (int32_t k = number_pairs - 1; k >= 1; --k) {
    Segment s = segment_of(k - 1, first_row, first_column);
    const bool new_cell = s.cell != previous;
    previous = s.cell;
    // A timed value covers the path from that cell's centre down, so it replaces t and this
    // segment is skipped; the cell's other segment is then added as usual. The start cell is left
    // out so that its own entry cannot decide the result.
    if (new_cell && s.cell != start && timed[s.cell] != time_ndv) {
      t = timed[s.cell] * mean_velocity;
      continue;
    }
    if (slope_map[s.cell] == slope_ndv)
      return report_failure(-1, "Slope no data value in basin", f, 0);
    if (accum_map[s.cell] == accum_ndv)
      return report_failure(-1, "Accumulation no data value in basin", f, 0);
    // Half a cell area is added because the accumulation leaves out the cell itself; without it a
    // cell with accumulation 0 would divide by 0.
    double factor = std::sqrt(static_cast<double>(slope_map[s.cell])) *
                    std::sqrt(accum_map[s.cell] + a / 2) / mean_factor;
    t += s.length / factor / 3600;
    // At k 2 the segment leaving the start cell's centre has just been added. The last turn adds
    // only the half above the centre, which value leaves out.
    if (k == 2) *value = t / mean_velocity;
  }
  return True;
}

bool write_cover_raster(const std::string &header_path, const std::vector<std::string> &rows,
                        raster_header *header, double resolution) {
  const double no_data = -9999;
  const int32_t nrows = bheader->number_of_rows, ncols = bheader->number_of_columns;
  std::vector<double> cells(static_cast<size_t>(nrows) * ncols, 0.0);
  // Table row r fills raster row r + 1 from column 1, past the border, and cells without a word
  // keep 0. The caller must pass at most nrows - 1 rows to stay within cells.
  for (size_t r = 0; r < rows.size(); ++r) {
    std::istringstream in(rows[r]);
    std::string word;
    for (int32_t c = 1; in >> word && c < ncols; ++c)
      cells[(r + 1) * ncols + c] = word == "." ? no_data : std::stod(word);
  }
  raster_header &h = *header;
  close_raster_file(&h);
  free_raster_header(&h);
  h.format_version = strdup(raster_header_version_10);
  h.data_source = strdup("land cover fixture");
  h.created_by_module = strdup("channel_time_walks");
  h.created_year = h.last_modified_year = h.start_year = h.stop_year = 2024;
  h.created_month = h.last_modified_month = h.start_month = h.stop_month = 1;
  h.created_day = h.last_modified_day = h.start_day = h.stop_day = 1;
  h.description = strdup("land cover classes");
  h.data_units = strdup("class");
  // Swaps the last four characters, so header_path must end in a dot and three letters: cover.hdr
  // gives cover.dat.
  h.data_file_pathname = strdup((header_path.substr(0, header_path.size() - 4) + ".dat").c_str());
  h.data_type = -1;
  h.data_bytes_per_pixel = 4;
  h.no_data_value = no_data;
  h.number_of_columns = ncols;
  h.number_of_rows = nrows;
  h.geographically_corrected = 1;
  h.horizontal_datum = strdup("WGS84");
  h.benchmark_column = bheader->benchmark_column;
  h.benchmark_row = bheader->benchmark_row;
  h.benchmark_x_axis_coordinate = bheader->benchmark_x_axis_coordinate;
  h.benchmark_y_axis_coordinate = bheader->benchmark_y_axis_coordinate;
  h.x_axis_resolution = resolution != 0 ? resolution : bheader->x_axis_resolution;
  h.y_axis_resolution = resolution != 0 ? resolution : bheader->y_axis_resolution;
  raster_file_offsets(h.benchmark_x_axis_coordinate, h.benchmark_y_axis_coordinate,
                      h.x_axis_resolution, h.y_axis_resolution, &h.x_axis_offset, &h.y_axis_offset);
  raster_file_limits(ncols, nrows, h.benchmark_column, h.benchmark_row,
                     h.benchmark_x_axis_coordinate, h.benchmark_y_axis_coordinate,
                     h.x_axis_resolution, h.y_axis_resolution, &h.minimum_x_axis_coordinate,
                     &h.maximum_x_axis_coordinate, &h.minimum_y_axis_coordinate,
                     &h.maximum_y_axis_coordinate);
  h.minimum_data_value = 1.7976931348623157e308;
  h.maximum_data_value = -1.7976931348623157e308;
  bool ok = open_raster_file(RASTER_OPEN_CREATE, &h);
  for (int32_t r = 0; ok && r < nrows; ++r) {
    for (int32_t c = 0; c < ncols; ++c) h.data[c] = cells[static_cast<size_t>(r) * ncols + c];
    ok = write_raster_file(r, &h);
  }
  if (ok) ok = data_range(&h);
  if (h.data_file_desc >= 0 && !close_raster_file(&h)) ok = false;
  std::string path = header_path;
  if (ok) ok = write_raster_header(&path[0], &h);
  free_raster_header(&h);
  if (ok) ok = read_raster_header(&path[0], &h);
  if (!ok)
    ADD_FAILURE() << "land cover raster " << header_path << ": "
                  << (user_msg.text ? user_msg.text : "");
  return ok;
}

bool write_river_arcs(const std::string &base,
                      const std::vector<std::pair<uint8_t, std::vector<double>>> &arcs,
                      vector_header *header) {
  vector_header &h = *header;
  free_vector_header(&h);
  h.format_version = strdup("KARVEL ORV/EN vector file v1.0");
  h.object_type = VECTOR_LINE;
  h.arc_file = 1;
  h.arc_file_pathname = strdup((base + ".arc").c_str());
  h.object_file_pathname = strdup((base + ".obj").c_str());
  h.string_file_pathname = strdup((base + ".str").c_str());
  bool ok = open_vector_file(VECTOR_OPEN_CREATE, &h);
  uint32_t id = 1;
  for (size_t n = 0; ok && n < arcs.size(); ++n) {
    const std::vector<double> &xy = arcs[n].second;
    // The header borrows this buffer for one write_string call. It is freed and set to null on
    // success and failure alike, so no stale pointer stays behind.
    h.string_vertices = static_cast<double *>(malloc(sizeof(double) * xy.size()));
    memcpy(h.string_vertices, xy.data(), sizeof(double) * xy.size());
    h.string_number_of_vertices = static_cast<int32_t>(xy.size() / 2);
    vector_arc_header a = {};
    // The string is written first because the arc header carries its offset.
    ok = write_string(&h, &a.vector_string_offset);
    free(h.string_vertices);
    h.string_vertices = nullptr;
    if (!ok) break;
    a.status_flag = arcs[n].first;
    a.arc_identifier = id++;
    a.number_of_string_vertices = static_cast<int32_t>(xy.size() / 2);
    // The box starts from the first vertex, so each arc needs at least one. With {0, 0, 3, 4}
    // there are two vertices and a box of 0 to 3 by 0 to 4.
    a.minimum_x_axis_coordinate = a.maximum_x_axis_coordinate = xy[0];
    a.minimum_y_axis_coordinate = a.maximum_y_axis_coordinate = xy[1];
    for (size_t k = 0; k < xy.size(); k += 2) {
      a.minimum_x_axis_coordinate = std::min(a.minimum_x_axis_coordinate, xy[k]);
      a.maximum_x_axis_coordinate = std::max(a.maximum_x_axis_coordinate, xy[k]);
      a.minimum_y_axis_coordinate = std::min(a.minimum_y_axis_coordinate, xy[k + 1]);
      a.maximum_y_axis_coordinate = std::max(a.maximum_y_axis_coordinate, xy[k + 1]);
    }
    ok = write_arc_header(&a, &h);
  }
  if (!close_vector_file(&h)) ok = false;
  if (!ok) ADD_FAILURE() << "river arcs " << base << ": " << (user_msg.text ? user_msg.text : "");
  return ok;
}

bool random_basin(std::mt19937 &engine, bool negative_slopes) {
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(engine);
  };
  int32_t rows = pick(1, 9), columns = pick(1, 9);
  seed_window(rows, columns, 4);
  int32_t orow = pick(1, rows), ocolumn = pick(1, columns);
  dp_index = static_cast<int32_t>(cell(orow, ocolumn));
  for (int32_t i = 1; i <= rows; ++i)
    for (int32_t j = 1; j <= columns; ++j) {
      if (cell(i, j) != dp_index && pick(0, 9) == 0) continue;
      // The signs of the way to the outlet index the table, whose codes run clockwise from 1 at
      // north. From row 1 to an outlet in row 3 of the same column, dr is 1 and dc 0, giving
      // codes[2][1], which is 5, south.
      int dr = (orow > i) - (orow < i), dc = (ocolumn > j) - (ocolumn < j);
      const int codes[3][3] = {{8, 1, 2}, {7, 0, 3}, {6, 5, 4}};
      int code = codes[dr + 1][dc + 1];
      if (cell(i, j) == dp_index) code = pick(0, 8);
      if (pick(0, 19) == 0) code = pick(0, 18);
      if (code >= 1 && code <= 8 && pick(0, 9) == 0) code += 10;
      const int64_t k = cell(i, j);
      flow_map[k] = static_cast<int16_t>(code);
      basin_map[k] = basin_id;
      slope_map[k] = static_cast<int16_t>(pick(1, 40));
      if (negative_slopes && pick(0, 19) == 0) slope_map[k] = static_cast<int16_t>(-pick(1, 5));
      accum_map[k] = -1.0;
    }
  std::vector<double> areas = seeded_row_areas();
  StdoutCapture capture;
  // The result is not tested, as random codes may form cycles. Cells still below 0 afterwards are
  // the ones left blank; they get a random 0 to about 428.6 and make the return value false.
  accumulate_cells(areas.data(), 0, nullptr, nullptr, -1.0);
  capture.stop();
  bool whole = true;
  for (int64_t k = 0; k <= max_index; ++k)
    if (flow_map[k] != flow_ndv && accum_map[k] < 0) {
      accum_map[k] = pick(0, 3000) / 7.0;
      whole = false;
    }
  reset_user_msg();
  return whole;
}

}  // namespace orven_test
