// The basin engine's benchmark session, shared by its benchmarks: the
// database with table quenda, a scratch directory, the working flow layer
// and an RFC over the grid, and the tidy-up at the end.
#ifndef ORVEN_BASIN_BENCH_SUPPORT_H
#define ORVEN_BASIN_BENCH_SUPPORT_H

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "basin_internal.h"
#include "bench_support.h"
#include "pg_access.h"

namespace bench {

// Connects to the database of ORVEN_DATABASE (else PGDATABASE), makes table
// quenda, and a scratch directory (returned) that ORVEN_SCRATCH_PATH names;
// reports go to standard output without progress hints.  A failure ends the
// benchmark.
inline std::string open_basin_session(const char *name) {
  const char *database = getenv("ORVEN_DATABASE");
  if (database == nullptr) database = getenv("PGDATABASE");
  if (database == nullptr || !pg_connect(database)) stop("database connection");
  if (!pg_exec(quenda_create_statement().c_str(), nullptr, nullptr)) stop("table quenda");
  const char *tmp = getenv("TMPDIR");
  std::string scratch_template = std::string(tmp ? tmp : "/tmp") + "/" + name + ".XXXXXX";
  std::vector<char> scratch(scratch_template.begin(), scratch_template.end());
  scratch.push_back('\0');
  if (mkdtemp(scratch.data()) == nullptr) stop("scratch directory");
  setenv("ORVEN_SCRATCH_PATH", scratch.data(), 1);
  user_msg.destination = UM_STDOUT;
  user_msg.module = strdup("QUENDA");  // no progress hints
  return scratch.data();
}

// The flow layer written at dir/flow.hdr as the working one, the RFC the
// grid inside its outermost rows and columns, and a new basin layer.
inline void open_basin_layers(const std::string &dir, int32_t n) {
  basin_copy(orig_flow_path, sizeof orig_flow_path, (dir + "/flow.hdr").c_str());
  basin_copy(flow_header_path, sizeof flow_header_path, orig_flow_path);
  basin_copy(orig_flow_name, sizeof orig_flow_name, "bench_flow");
  basin_copy(open_flow_name, sizeof open_flow_name, "bench_flow");
  rfc_number_intervalss = static_cast<int32_t *>(malloc(sizeof(int32_t) * n));
  rfc_intervalss = static_cast<int32_t **>(malloc(sizeof(int32_t *) * n));
  for (int32_t r = 0; r < n; ++r) {
    rfc_number_intervalss[r] = r == 0 || r == n - 1 ? 0 : 1;
    rfc_intervalss[r] = static_cast<int32_t *>(malloc(2 * sizeof(int32_t)));
    rfc_intervalss[r][0] = 1;
    rfc_intervalss[r][1] = n - 2;
  }
  rfc_min_lon = flow_header.minimum_x_axis_coordinate;
  rfc_max_lon = flow_header.maximum_x_axis_coordinate;
  rfc_min_lat = flow_header.minimum_y_axis_coordinate;
  rfc_max_lat = flow_header.maximum_y_axis_coordinate;
  ok_to_close_required = 1;
  ok_to_close_flow = 1;
  if (!new_basin_layer(nullptr, nullptr)) stop("new_basin_layer");
}

// A basin record with the texts a delineation stores, named name and ch5.
inline basin_info bench_basin(const char *name, const char *ch5) {
  basin_info basin;
  memset(&basin, 0, sizeof basin);
  basin_copy(basin.name, sizeof basin.name, name);
  basin_copy(basin.ch5_id, sizeof basin.ch5_id, ch5);
  basin_copy(basin.type, sizeof basin.type, "b");
  basin_copy(basin.rfc, sizeof basin.rfc, "ABRFC");
  basin_copy(basin.cwa, sizeof basin.cwa, "OUN");
  basin_copy(basin.quenda_version, sizeof basin.quenda_version, "bench");
  basin_copy(basin.flow_dir_layer, sizeof basin.flow_dir_layer, "bench_flow");
  basin_copy(basin.rivers_layer, sizeof basin.rivers_layer, "rivers");
  basin_copy(basin.adjustment, sizeof basin.adjustment, "new");
  basin_copy(basin.includes_nca, sizeof basin.includes_nca, "y");
  return basin;
}

// The basin layer and the required rasters closed, the scratch directory
// (files only) removed.
inline void close_basin_session(const std::string &dir) {
  close_basin_layer(1);
  for (raster_header *h :
       {&flow_header, &dem_header, &accumulation_header, &slope_header, &aspect_header})
    close_raster_file(h);
  if (DIR *listing = opendir(dir.c_str())) {
    while (struct dirent *entry = readdir(listing))
      if (entry->d_name[0] != '.') unlink((dir + "/" + entry->d_name).c_str());
    closedir(listing);
  }
  if (rmdir(dir.c_str()) != 0) fprintf(stderr, "%s left behind\n", dir.c_str());
}

}  // namespace bench

#endif
