// Helpers the benchmarks share: clocks, the bytes a process has read, and
// rasters written from a function of the cell for the benchmarks' layers.
#ifndef ORVEN_BENCH_SUPPORT_H
#define ORVEN_BENCH_SUPPORT_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "common_catalogue.h"
#include "common_external.h"

namespace bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes this process has read through read(2) and its kin so far
// (/proc/self/io "rchar"); -1 where the system does not say.
inline long long bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// Resident memory figures of the process in kilobytes ("VmRSS", "VmHWM").
inline long status_kilobytes(const char *key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, strlen(key), key) == 0)
      return strtol(line.c_str() + strlen(key) + 1, nullptr, 10);
  return 0;
}

// Starts a memory measurement: the peak is reset to the present size,
// which is returned ("VmRSS").
inline long start_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kilobytes("VmRSS");
}

// Runs one psql command on the database of ORVEN_DATABASE, quietly; its
// exit status.
inline int psql(const std::string &command) {
  return system(
      ("psql -X -q -v ON_ERROR_STOP=1 -d \"$ORVEN_DATABASE\" -c \"" + command + "\" >/dev/null")
          .c_str());
}

// Registers a raster (group 0) or vector (group 1) layer of the catalogue by
// its header file, in `group` when one is given, valid.
inline bool register_layer(bool vector, const std::string &name, const std::string &header_path,
                           int32_t group = -1) {
  if (group < 0) group = vector ? 1 : 0;
  raster_header r;
  vector_header v;
  memset(&r, 0, sizeof r);
  memset(&v, 0, sizeof v);
  init_raster_header(&r);
  init_vector_header(&v);
  std::string path = header_path, layer = name;
  char filter[] = "bench";
  bool ok = vector ? read_vector_header(path.c_str(), &v) : read_raster_header(&path[0], &r);
  ok = ok && insert_GIS_layer(group, filter, &layer[0], &path[0], vector ? "vector" : "raster", 0,
                              r.data_file_pathname, v.arc_file_pathname, v.object_file_pathname,
                              v.string_file_pathname, vector ? nullptr : &r, vector ? &v : nullptr);
  ok = ok && (vector ? write_vector_header(path.c_str(), &v) : write_raster_header(&path[0], &r));
  ok = ok && update_GIS_layer(1, group, vector ? nullptr : &r, vector ? &v : nullptr);
  free_raster_header(&r);
  free_vector_header(&v);
  return ok;
}

// A new vector header of the object type given, made by `program`, whose
// files are stem.arc, stem.obj and stem.str (WGS84, dated 2024-01-01).
inline void start_vector_header(vector_header *h, const std::string &stem, const char *program,
                                const char *description, int32_t object_type) {
  memset(h, 0, sizeof *h);
  init_vector_header(h);
  h->format_version = strdup("KARVEL ORV/EN vector file v1.0");
  h->data_source = strdup(program);
  h->created_by_module = strdup(program);
  h->last_modified_by_module = strdup(program);
  h->description = strdup(description);
  h->created_year = h->last_modified_year = h->start_year = h->stop_year = 2024;
  h->created_month = h->last_modified_month = h->start_month = h->stop_month = 1;
  h->created_day = h->last_modified_day = h->start_day = h->stop_day = 1;
  h->object_type = object_type;
  h->arc_file = object_type == VECTOR_LINE ? 1 : 0;
  h->object_file = object_type == VECTOR_LINE ? 0 : 1;
  h->arc_file_pathname = strdup((stem + ".arc").c_str());
  h->object_file_pathname = strdup((stem + ".obj").c_str());
  h->string_file_pathname = strdup((stem + ".str").c_str());
  h->geographically_corrected = 1;
  h->horizontal_datum = strdup("WGS84");
  h->next_arc_identifier = h->next_object_identifier = 1;
}

// Ends a benchmark whose set-up failed, with the library's report.
inline void stop(const char *what) {
  fprintf(stderr, "%s failed%s%s\n", what, user_msg.text != nullptr ? ": " : "",
          user_msg.text != nullptr ? user_msg.text : "");
  exit(1);
}

// The header of a raster of n x n cells (north-west corner -100, 45,
// 0.0001 degrees) of the cell type and no-data value given, its data file
// at data_path; dates 2020-01-01, WGS84.
inline void fill_header(raster_header *h, int32_t n, signed char type, unsigned char bytes,
                        double no_data, const char *description, const std::string &data_path) {
  memset(h, 0, sizeof *h);
  init_raster_header(h);
  const double resolution = 0.0001;
  auto text = [](const char *t) { return strdup(t); };
  h->data_source = text("benchmark");
  h->created_by_module = text("bench");
  h->last_modified_by_module = text("bench");
  h->description = text(description);
  h->data_units = text("units");
  h->horizontal_datum = text("WGS84");
  h->vertical_datum = text("NGVD29");
  h->data_type = type;
  h->data_bytes_per_pixel = bytes;
  h->no_data_value = no_data;
  h->thematic = type == 0 ? 1 : 0;
  h->number_of_rows = h->number_of_columns = n;
  h->geographically_corrected = 1;
  h->elevation_above_datum = 1;
  h->horizontal_precision = resolution;
  h->x_axis_resolution = h->y_axis_resolution = resolution;
  h->benchmark_x_axis_coordinate = -100 + resolution / 2;
  h->benchmark_y_axis_coordinate = 45 - resolution / 2;
  raster_file_offsets(h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate, resolution,
                      resolution, &h->x_axis_offset, &h->y_axis_offset);
  raster_file_limits(n, n, 0, 0, h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate,
                     resolution, resolution, &h->minimum_x_axis_coordinate,
                     &h->maximum_x_axis_coordinate, &h->minimum_y_axis_coordinate,
                     &h->maximum_y_axis_coordinate);
  h->created_year = h->last_modified_year = h->start_year = h->stop_year = 2020;
  h->created_month = h->last_modified_month = h->start_month = h->stop_month = 1;
  h->created_day = h->last_modified_day = h->start_day = h->stop_day = 1;
  h->data_file_pathname = text(data_path.c_str());
}

// Writes a raster of fill_header's grid whose cell values value(row,
// column) gives, and opens it into *h with mode (RASTER_OPEN_READ or
// RASTER_OPEN_UPDATE); a failure ends the benchmark.
template <typename F>
void write_and_open(const std::string &path, int32_t n, signed char type, unsigned char bytes,
                    double no_data, const char *description, int mode, raster_header *h, F value) {
  fill_header(h, n, type, bytes, no_data, description, path.substr(0, path.size() - 4) + ".dat");
  double low = 1e300, high = -1e300;
  if (!open_raster_file(RASTER_OPEN_CREATE, h)) stop("raster creation");
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      const double v = value(r, c);
      h->data[c] = v;
      if (v != no_data) {
        low = std::min(low, v);
        high = std::max(high, v);
      }
    }
    if (!write_raster_file(r, h)) stop("raster row");
  }
  if (!close_raster_file(h)) stop("raster close");
  h->minimum_data_value = low;
  h->maximum_data_value = high;
  std::string header = path;
  if (!write_raster_header(&header[0], h)) stop("raster header");
  if (!open_raster_file(mode, h)) stop("raster open");
}

}  // namespace bench

#endif
