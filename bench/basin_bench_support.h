// The basin engine's benchmark session, shared by its benchmarks: the
// database with table quenda, a scratch directory, the working flow layer
// and an RFC over the grid, and the tidy-up at the end; the national flow
// layer of the delineation benchmarks and GRASS GIS r.water.outlet on it.
#ifndef ORVEN_BASIN_BENCH_SUPPORT_H
#define ORVEN_BASIN_BENCH_SUPPORT_H

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <queue>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "basin_internal.h"
#include "bench_support.h"
#include "delineate_internal.h"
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
  if (!create_quenda_table()) stop("table quenda");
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

// --- The national flow layer: a seeded generator and its peer ---------------
//
// A seeded generator draws an n x n flow layer inside a frame of two cells
// of no data: a fractal surface (octaves of value noise) drained by a
// priority flood to one outlet near the south-east corner, so that basins
// follow valleys and divides as on a real DEM; every 97th cell of the
// diagonals is non-contributing.  The accumulation holds the true counts.

const double WEST = -100, NORTH = 45, RESOLUTION = 0.0001;  // as bench::write_and_open
const uint8_t NO_FLOW = 255;

// A small seeded generator (splitmix64): the same layer on every machine.
struct generator {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

// The flow layer as codes (1 to 8, 11 to 18, NO_FLOW) and each cell's
// accumulation (the cells draining through it, itself included).
struct drainage {
  int32_t n = 0;
  std::vector<uint8_t> code;
  std::vector<uint32_t> accumulation;
  int64_t index(int32_t row, int32_t column) const {
    return static_cast<int64_t>(row) * n + column;
  }
  // The cell a cell drains to, -1 at the outlet.
  int64_t downstream(int64_t i) const {
    int32_t row_step = 0, column_step = 0;
    const int c = code[i] > 10 ? code[i] - 10 : code[i];
    if (!flow_step(c, &row_step, &column_step)) return -1;
    const int32_t row = static_cast<int32_t>(i / n) + row_step;
    const int32_t column = static_cast<int32_t>(i % n) + column_step;
    if (code[index(row, column)] == NO_FLOW) return -1;
    return index(row, column);
  }
};

// A fractal surface: octaves of value noise on lattices of 2048 down to 8
// cells, each octave's amplitude falling with its lattice (rougher at
// small scales as real relief is), hashed from the seed.
struct relief {
  uint64_t seed;
  double lattice_value(int64_t x, int64_t y, int octave) const {
    generator g{seed ^ (static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ULL) ^
                (static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4FULL) ^
                (static_cast<uint64_t>(octave) << 56)};
    return static_cast<double>(g.next() >> 11) / 9007199254740992.0;
  }
  // The heights of one row.
  void row(int32_t r, int32_t n, float *out) const {
    std::fill(out, out + n, 0.0f);
    int octave = 0;
    for (int32_t spacing = 2048; spacing >= 8; spacing /= 2, ++octave) {
      const double amplitude = std::pow(spacing / 2048.0, 0.7) * 1000.0;
      const int64_t y0 = r / spacing;
      const double fy = static_cast<double>(r % spacing) / spacing;
      for (int32_t c0 = 0; c0 < n; c0 += spacing) {
        const int64_t x0 = c0 / spacing;
        const double a = lattice_value(x0, y0, octave), b = lattice_value(x0 + 1, y0, octave);
        const double cc = lattice_value(x0, y0 + 1, octave),
                     dd = lattice_value(x0 + 1, y0 + 1, octave);
        const double top_step = (b - a) / spacing, bottom_step = (dd - cc) / spacing;
        double top = a, bottom = cc;
        for (int32_t c = c0; c < std::min(c0 + spacing, n); ++c) {
          out[c] += static_cast<float>(amplitude * (top + (bottom - top) * fy));
          top += top_step;
          bottom += bottom_step;
        }
      }
    }
  }
};

// The drainage of the fractal surface towards one outlet at
// (n - 3, n - 3), by a priority flood (cells taken lowest first, each new
// neighbour draining to the cell that reached it, depressions filled on
// the way), then the accumulation in the reverse of the taking order
// (every cell after the one it drains to).
inline void generate(int32_t n, uint64_t seed, drainage *d) {
  static const int32_t ROWS[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
  static const int32_t COLUMNS[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  // The code of the step from a neighbour in direction k back to the cell
  // that reached it.
  int back[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 8; ++k)
    for (int code = 1; code <= 8; ++code) {
      int32_t row_step = 0, column_step = 0;
      flow_step(code, &row_step, &column_step);
      if (row_step == -ROWS[k] && column_step == -COLUMNS[k]) back[k] = code;
    }
  d->n = n;
  std::vector<float> height(static_cast<size_t>(n) * n);
  const relief surface{seed};
  for (int32_t r = 0; r < n; ++r) surface.row(r, n, &height[static_cast<size_t>(r) * n]);
  d->code.assign(static_cast<size_t>(n) * n, NO_FLOW);
  std::vector<uint32_t> order;
  order.reserve(static_cast<size_t>(n - 4) * (n - 4));
  // The open cells, lowest first (ties by index, so the order is the same
  // everywhere)
  typedef std::pair<float, uint32_t> open_cell;
  std::priority_queue<open_cell, std::vector<open_cell>, std::greater<open_cell>> open;
  const int64_t outlet = d->index(n - 3, n - 3);
  d->code[outlet] = 4;  // south-east, into the frame
  open.push({height[outlet], static_cast<uint32_t>(outlet)});
  while (!open.empty()) {
    const open_cell top = open.top();
    open.pop();
    const int64_t i = top.second;
    order.push_back(top.second);
    const int32_t row = static_cast<int32_t>(i / n), column = static_cast<int32_t>(i % n);
    for (int k = 0; k < 8; ++k) {
      const int32_t nr = row + ROWS[k], nc = column + COLUMNS[k];
      if (nr < 2 || nr > n - 3 || nc < 2 || nc > n - 3) continue;
      const int64_t j = d->index(nr, nc);
      if (d->code[j] != NO_FLOW) continue;
      d->code[j] = static_cast<uint8_t>(back[k] + ((nr + nc) % 97 == 0 ? 10 : 0));
      // A cell in a depression is raised to its spill height
      open.push({std::max(height[j], top.first), static_cast<uint32_t>(j)});
    }
  }
  std::vector<float>().swap(height);
  d->accumulation.assign(static_cast<size_t>(n) * n, 0);
  for (size_t k = order.size(); k-- > 0;) {
    const int64_t i = order[k];
    d->accumulation[i] += 1;
    const int64_t j = d->downstream(i);
    if (j >= 0) d->accumulation[j] += d->accumulation[i];
  }
}

// The longitude and latitude of a cell's centre.
inline double cell_x(int32_t column) {
  return WEST + (column + 0.5) * RESOLUTION;
}
inline double cell_y(int32_t row) {
  return NORTH - (row + 0.5) * RESOLUTION;
}

// The cells of basin b (either sign) in the whole basin raster.
inline int64_t labelled_cells(int32_t b) {
  raster_header *raster = &basin_raster_header;
  int64_t count = 0;
  for (int32_t row = 0; row < raster->number_of_rows; ++row) {
    if (!read_raster_file(row, raster)) stop("basin raster read");
    for (int32_t column = 0; column < raster->number_of_columns; ++column)
      if (std::abs(raster->data[column]) == b) ++count;
  }
  return count;
}

// A header's texts replaced (null leaves one as it is) and written again at
// path.
inline void relabel(raster_header *h, const std::string &path, const char *units,
                    const char *created_by, const char *last_modified_by,
                    const char *attribute_table) {
  const std::pair<char **, const char *> texts[] = {{&h->data_units, units},
                                                    {&h->created_by_module, created_by},
                                                    {&h->last_modified_by_module, last_modified_by},
                                                    {&h->attribute_table, attribute_table}};
  for (const auto &t : texts) {
    if (t.second == nullptr) continue;
    free(*t.first);
    *t.first = strdup(t.second);
  }
  std::string header = path;
  if (!write_raster_header(&header[0], h)) stop("raster header");
}

// The layer of d written at dir/flow.hdr (its plain data file flow.dat,
// which GRASS reads) with the required rasters beside it (dem, accumulation,
// slope and aspect), each opened into the engine's header (the flow layer
// for update).  The accumulation holds d's counts; `catalogued` writes the
// layers as the program's catalogue holds them (the makers, units and
// attribute table the engine checks when it opens them, the accumulation as
// 8-byte reals, a cell counted as a square kilometre).
inline void write_drainage_layers(const std::string &dir, const drainage &d,
                                  bool catalogued = false) {
  const int32_t n = d.n;
  write_and_open(dir + "/flow.hdr", n, 0, 1, NO_FLOW, "Flat-area-routed flow directions",
                 RASTER_OPEN_UPDATE, &flow_header,
                 [&](int32_t r, int32_t c) { return static_cast<double>(d.code[d.index(r, c)]); });
  write_and_open(dir + "/dem.hdr", n, -1, 2, -32768, "Depression-filled elevations",
                 RASTER_OPEN_READ, &dem_header,
                 [&](int32_t r, int32_t c) { return 30000.0 - r - c; });
  const double no_accumulation = catalogued ? -999999999999999.0 : -1;
  write_and_open(dir + "/accumulation.hdr", n, 1, catalogued ? 8 : 4, no_accumulation,
                 "Flow accumulations", RASTER_OPEN_READ, &accumulation_header,
                 [&](int32_t r, int32_t c) {
                   const uint32_t a = d.accumulation[d.index(r, c)];
                   return a == 0 ? no_accumulation : static_cast<double>(a);
                 });
  write_and_open(dir + "/slope.hdr", n, -1, 2, -32768, "Slopes", RASTER_OPEN_READ, &slope_header,
                 [](int32_t, int32_t) { return 3.0; });
  write_and_open(dir + "/aspect.hdr", n, -1, 2, -32768, "Aspects", RASTER_OPEN_READ, &aspect_header,
                 [](int32_t, int32_t) { return 135.0; });
  if (!catalogued) return;
  relabel(&flow_header, dir + "/flow.hdr", "Cardinal directions", "plainrun", "QUENDA",
          "direction");
  relabel(&dem_header, dir + "/dem.hdr", "Meters", nullptr, nullptr, nullptr);
  relabel(&accumulation_header, dir + "/accumulation.hdr", "Square kilometers", nullptr, nullptr,
          nullptr);
  relabel(&slope_header, dir + "/slope.hdr", "Percent", nullptr, nullptr, nullptr);
  relabel(&aspect_header, dir + "/aspect.hdr", "Clockwise degrees from north", nullptr, nullptr,
          nullptr);
}

// What r.water.outlet found at one outlet: its basin's cells and the
// module's time, wall and processor (user + system, its children's).
struct grass_outlet {
  int64_t cells = -1;
  double seconds = 0;
  double cpu_seconds = 0;
};

// r.water.outlet at each outlet (cell indexes of the n x n layer at
// dir/flow.dat) in a temporary location, the layer imported and recoded
// first (not timed): GRASS code = (3 - code) mod 8, 0 written as 8; codes
// 11 to 18 less 10; no data null.  False when GRASS is not there or fails.
inline bool run_grass(const std::string &dir, int32_t n, const std::vector<int64_t> &outlets,
                      std::vector<grass_outlet> *results) {
  if (system("command -v grass >/dev/null 2>&1") != 0) return false;
  results->assign(outlets.size(), grass_outlet());
  const std::string script = dir + "/grass.sh", log = dir + "/grass.log";
  {
    std::ofstream out(script);
    out.precision(12);
    out << "set -e\n"
        << "r.in.bin --quiet input='" << dir << "/flow.dat' output=f bytes=1 rows=" << n
        << " cols=" << n << " north=" << NORTH << " south=" << NORTH - n * RESOLUTION
        << " west=" << WEST << " east=" << WEST + n * RESOLUTION << "\n"
        << "g.region --quiet raster=f\n"
        << "r.mapcalc --quiet expression='c = if(f >= 11 && f <= 18, f - 10, if(f >= 1 && f <= 8, "
           "f, null()))'\n"
        << "r.mapcalc --quiet expression='g = if((3 - c + 8) % 8 == 0, 8, (3 - c + 8) % 8)'\n"
        << "TIMEFORMAT='CPU %3U %3S'\n";
    for (size_t k = 0; k < outlets.size(); ++k) {
      const int32_t row = static_cast<int32_t>(outlets[k] / n);
      const int32_t column = static_cast<int32_t>(outlets[k] % n);
      const std::string times = dir + "/grass_time" + std::to_string(k);
      out << "start=$(date +%s.%N)\n"
          << "{ time r.water.outlet --quiet --overwrite input=g output=w" << k
          << " coordinates=" << cell_x(column) << "," << cell_y(row) << " 2>&3 ; } 3>&2 2>'"
          << times << "'\n"
          << "end=$(date +%s.%N)\n"
          << "echo \"OUTLET " << k << " $start $end $(r.univar -g map=w" << k
          << " | sed -n 's/^n=//p') $(awk '/^CPU/ {print $2 + $3}' '" << times << "')\"\n";
    }
  }
  const std::string command =
      "grass --tmp-location XY --exec bash '" + script + "' >'" + log + "' 2>&1";
  const int status = system(command.c_str());
  std::ifstream in(log);
  std::string line;
  int found = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string tag;
    size_t k = 0;
    double start = 0, end = 0;
    int64_t cells = -1;
    double cpu = 0;
    if (!(words >> tag >> k >> start >> end >> cells >> cpu) || tag != "OUTLET" ||
        k >= results->size())
      continue;
    (*results)[k].seconds = end - start;
    (*results)[k].cells = cells;
    (*results)[k].cpu_seconds = cpu;
    ++found;
  }
  if (status != 0 || found != static_cast<int>(outlets.size())) {
    fprintf(stderr, "GRASS run failed (status %d); its log: %s\n", status, log.c_str());
    return false;
  }
  return true;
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
