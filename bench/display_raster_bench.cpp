// The viewer engine's drawing at national size: a raster of 4-byte integers
// (10,000 x 10,000 cells by default) drawn by raster_image into a 1,000 x
// 800 drawing area, plain and compressed: the whole raster (every 13th row
// read), a 500 x 400-cell region (each cell 2 x 2 pixels), a 1,000 x
// 800-cell region (a cell a pixel) and a composite of three planes.  Prints
// the milliseconds of a drawing (median of 5 rounds, with their range) and
// the bytes read (/proc/self/io rchar) against the bytes of the data rows
// drawn.  Peer in the same run and the same process, in paired rounds (the
// order alternating; each round's ratio to the faster of the peer's ways,
// their median and range printed, with the load sampled at every round and
// the processors the run may use): GDAL's library
// reading the same plain data file (a VRT raw band, big-endian) and
// resampling the same cells into the same window size with GDALRasterIO
// (nearest neighbour), then scaling them to grey bytes, once through GDAL's
// block cache and once with its direct reads; both warm (the file in the
// page cache, GDAL's drivers registered once), each opening its raster
// afresh for every drawing.  Each drawing is timed on the wall clock and
// on this process's processor clock (which leaves out the X server's own
// work on the image put).  The goal is judged against the faster way, on
// the whole drawing; the drawing's share the peer does not do, the image
// put on the X server, is timed alone beside it.  Without GDAL's
// development files the benchmark is built without its peer and says so.
// Then vector_image of 100,000 arcs (2,000,000 vertices) over the whole
// layer and over a region of 1 % of its area.  Every goal is printed with
// "met" or "NOT met" (judged on the wall clock).
//
// Needs the libpq environment (PGHOST, PGUSER), ORVEN_DATABASE and an X
// display in DISPLAY (Xvfb will do); works in a schema and a directory of
// its own, both removed at the end.  --cells N sets the raster's side,
// --arcs N the number of arcs (20 vertices each), --rounds N the rounds.
// Repeat a run with, for example,
//   taskset -c 0,1 build-release/bench/display_raster_bench
#include "catalogue_fixture.h"
#include "x_fixture.h"

#include <X11/Xutil.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common_catalogue.h"
#include "common_database.h"
#include "common_display.h"
#include "display_bench_support.h"

#ifdef ORVEN_BENCH_GDAL
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#endif

namespace {

using bench::cpu_now;
using display_bench::AREA_HEIGHT;
using display_bench::AREA_WIDTH;
using display_bench::bytes_read;
using display_bench::cells_region;
using display_bench::make_host;
using display_bench::median;
using display_bench::NORTH;
using display_bench::psql;
using display_bench::request;
using display_bench::RESOLUTION;
using display_bench::since;
using display_bench::WEST;

int fail(const char *what) {
  return display_bench::fail("display_raster_bench", what);
}

// Registers a raster (group 0) or vector (group 1) layer by its header.
bool register_layer(bool vector, const std::string &name, const std::string &header_path) {
  return orven_test::register_layer_file(vector ? 1 : 0, vector, name, header_path, true,
                                         "bench") >= 0;
}

// The compressed twin of the plain raster: its data file copied and
// compressed by the project's compressor whatever it saves.
bool write_compressed(const std::string &plain, const std::string &stem) {
  if (system(("cp -- '" + plain + ".dat' '" + stem + ".dat'").c_str()) != 0) return false;
  raster_header h;
  init_raster_header(&h);
  std::string path = plain + ".hdr", copy = stem + ".hdr";
  bool ok = read_raster_header(&path[0], &h);
  if (ok) {
    free(h.data_file_pathname);
    h.data_file_pathname = strdup((stem + ".dat").c_str());
    ok = write_raster_header(&copy[0], &h);
  }
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "1000", 1);
  ok = ok && compress_raster_file(&copy[0], &h) && h.compressed;
  free_raster_header(&h);
  return ok;
}

// Arcs of 20 vertices each, short zigzags spread evenly over the raster's
// extent, as one line layer in red.
bool write_arcs(const std::string &stem, int32_t arcs, double span) {
  vector_header h;
  orven_test::start_vector_header(&h, stem, "display_raster_bench", "display_raster_bench", "arcs",
                                  VECTOR_LINE);
  h.layer_color_red = 255;
  if (!open_vector_file(VECTOR_OPEN_CREATE, &h)) return false;
  const int32_t across = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(arcs))));
  const double cell = span / across, step = cell / 20.0;
  std::vector<double> xy(40);
  bool ok = true;
  for (int32_t k = 0; ok && k < arcs; ++k) {
    const double x0 = WEST + (k % across) * cell, y0 = NORTH - (k / across + 1) * cell;
    for (int v = 0; v < 20; ++v) {
      xy[2 * v] = x0 + v * step;
      xy[2 * v + 1] = y0 + (v % 2 == 0 ? 0.2 : 0.8) * cell;
    }
    ok = orven_test::write_feature(&h, static_cast<uint32_t>(k + 1), xy);
  }
  ok = close_vector_file(&h) && ok;
  ok = ok && write_vector_header((stem + ".hdr").c_str(), &h);
  free_vector_header(&h);
  return ok;
}

// GDAL's two ways of reading a raw raster: through its block cache (its
// default: whole lines cached, then resampled) and straight into the
// request (GDAL_ONE_BIG_READ, only the window's bytes of each line).
const int PEER_WAYS = 2;
const char *const PEER_WAY_NAMES[PEER_WAYS] = {"GDAL, block cache", "GDAL, direct reads"};

struct measure {
  double ms = 0, show_ms = 0;  // show_ms: the drawn image put on the X server again
  double detached_ms = 0;      // the same drawing with no X server to put it on
  double cpu_ms = 0;           // processor time of a drawing
  // per way of the peer: -1 none for this case, 0 none in this build, -2
  // failed
  double peer_ms[PEER_WAYS] = {-1, -1};
  double peer_cpu_ms[PEER_WAYS] = {0, 0};
  double bytes = 0, row_bytes = 0, peer_bytes[PEER_WAYS] = {0, 0};
  int32_t n = 1;  // data rows a drawn row stands for
  // over the rounds: the drawing's wall and processor milliseconds, and
  // each round's drawing over the faster of the peer's ways in that round
  bench::spread ms_spread, cpu_spread, ratio, cpu_ratio;
};

// The load sampled at every round and the processors the run may use.
bench::run_conditions conditions;

// The cells a drawing reads and the size it draws them at, which the peer
// is given as they are.
struct window {
  int32_t column, row, columns, rows, width, height;
};

// The peer: the plain data file through GDAL's library in this process,
// described by a VRT with the raster's value range for the grey scale.
struct peer_source {
  std::string vrt;
  double low = 0, high = 1;
};

#ifdef ORVEN_BENCH_GDAL
// One drawing by the peer, reading in GDAL's `way`: the dataset opened (as
// the viewer opens its raster for each drawing, so GDAL's block cache keeps
// nothing from the round before), the window read and resampled to the
// drawn size by GDALRasterIO (nearest neighbour, as the viewer), the values
// scaled to grey bytes; milliseconds, the processor milliseconds and the
// bytes read, or -1 ms on failure.
double peer_drawing(const peer_source &p, const window &w, int way, double *cpu_ms, double *bytes) {
  CPLSetThreadLocalConfigOption("GDAL_ONE_BIG_READ", way == 1 ? "YES" : nullptr);
  const long long before = bytes_read();
  auto start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_now();
  GDALDatasetH dataset = GDALOpen(p.vrt.c_str(), GA_ReadOnly);
  if (dataset == nullptr) return -1;
  std::vector<int32_t> cells(static_cast<size_t>(w.width) * w.height);
  const CPLErr read =
      GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, w.column, w.row, w.columns, w.rows,
                   cells.data(), w.width, w.height, GDT_Int32, 0, 0);
  GDALClose(dataset);
  if (read != CE_None) return -1;
  std::vector<unsigned char> grey(cells.size());
  const double scale = 255.0 / std::max(1.0, p.high - p.low);
  for (size_t k = 0; k < cells.size(); ++k) {
    const double v = (cells[k] - p.low) * scale;
    grey[k] = cells[k] == -9999 ? 0 : static_cast<unsigned char>(std::min(255.0, std::max(0.0, v)));
  }
  const double ms = since(start);
  *cpu_ms = (cpu_now() - cpu_start) * 1000;
  *bytes = static_cast<double>(bytes_read() - before);
  volatile unsigned char sink = grey[grey.size() / 2];
  (void)sink;
  return ms;
}
#endif

// One drawing case: medians of `rounds` drawings (each paired with a
// drawing by the peer when there is one) and the bytes read by the last.
bool draw_case(const cells_region &region, int32_t side, int planes, int rounds,
               const peer_source *peer, measure *out) {
  raster_header reference;
  init_raster_header(&reference);
  char layer[ORVEN_NAME_SIZE], path[ORVEN_PATH_SIZE];
  snprintf(layer, sizeof layer, "%s",
           planes == 1 ? displa.default_raster_layer : displa.default_raster_layer_red);
  if (!get_GIS_file(layer, path) || !read_raster_header(path, &reference) ||
      !open_raster_file(RASTER_OPEN_READ, &reference))
    return false;
  request(region);
  raster_layout layout{};
  layout.min_lon = displa.default_min_lon;
  layout.max_lon = displa.default_max_lon;
  layout.min_lat = displa.default_min_lat;
  layout.max_lat = displa.default_max_lat;
  const double previous[6] = {0, 0, 0, 0, 0, 0};
  layout_raster_region(1, &reference, displa.width, displa.height, previous, True, &layout);
  // the bytes of the rows drawn as stored: packed rows by their table,
  // which is read whole at opening
  double stored = 0;
  for (int32_t row = layout.rF; row <= layout.rL; row += layout.n)
    stored += reference.compressed
                  ? reference.compression_table[row + 1] - reference.compression_table[row]
                  : side * 4.0;
  if (reference.compressed) stored += (side + 1) * 4.0;
  close_raster_file(&reference);
  free_raster_header(&reference);
  out->row_bytes = stored * planes;
  out->n = layout.n;
  [[maybe_unused]] const window drawn{
      layout.c1, layout.rF, layout.c2 - layout.c1 + 1, layout.rL - layout.rF + 1,
      layout.Y,  layout.Z};
  std::vector<double> ms, cpu_ms, peer_ms[PEER_WAYS], peer_cpu_ms[PEER_WAYS];
  std::vector<double> ratios, cpu_ratios;
  bool drawn_ok = true;
  const auto ours = [&](int) {
    request(region);
    const long long before = bytes_read();
    auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_now();
    const char result = raster_image(1);
    XSync(displa.parent_display, False);
    ms.push_back(since(start));
    cpu_ms.push_back((cpu_now() - cpu_start) * 1000);
    out->bytes = static_cast<double>(bytes_read() - before);
    drawn_ok = result >= 0;
    return drawn_ok;
  };
  const auto theirs = [&](int) {
#ifdef ORVEN_BENCH_GDAL
    for (int way = 0; peer != nullptr && way < PEER_WAYS; ++way) {
      double cpu = 0;
      peer_ms[way].push_back(peer_drawing(*peer, drawn, way, &cpu, &out->peer_bytes[way]));
      peer_cpu_ms[way].push_back(cpu);
    }
#endif
    return true;
  };
  // Ours and the peer's drawings in paired rounds, the order alternating.
  if (!bench::paired_rounds(rounds, &conditions, ours, theirs) || !drawn_ok) return false;
  // Each round's drawing over the faster of the peer's ways in that round.
  for (size_t k = 0; peer != nullptr && k < ms.size(); ++k) {
    double fastest = 0, fastest_cpu = 0;
    for (int way = 0; way < PEER_WAYS; ++way) {
      if (k >= peer_ms[way].size() || peer_ms[way][k] <= 0) continue;
      fastest = fastest == 0 ? peer_ms[way][k] : std::min(fastest, peer_ms[way][k]);
      if (peer_cpu_ms[way][k] > 0)
        fastest_cpu =
            fastest_cpu == 0 ? peer_cpu_ms[way][k] : std::min(fastest_cpu, peer_cpu_ms[way][k]);
    }
    if (fastest > 0) ratios.push_back(ms[k] / fastest);
    if (fastest_cpu > 0) cpu_ratios.push_back(cpu_ms[k] / fastest_cpu);
  }
  out->ms_spread = bench::spread_of(ms);
  out->cpu_spread = bench::spread_of(cpu_ms);
  out->ratio = bench::spread_of(ratios);
  out->cpu_ratio = bench::spread_of(cpu_ratios);
  out->ms = median(ms);
  out->cpu_ms = median(cpu_ms);
  if (peer != nullptr) {
    // the share of the drawing the peer does not do: the image put on the
    // X server, timed alone; and the drawing with no server at all (the
    // background and the rows as they are drawn both go unsent)
    std::vector<double> show, detached;
    for (int k = 0; k < rounds; ++k) {
      auto start = std::chrono::steady_clock::now();
      show_display_image();
      XSync(displa.parent_display, False);
      show.push_back(since(start));
      Display *server = displa.parent_display;
      displa.parent_display = nullptr;
      request(region);
      start = std::chrono::steady_clock::now();
      const char result = raster_image(1);
      detached.push_back(since(start));
      displa.parent_display = server;
      if (result < 0) return false;
    }
    out->show_ms = median(show);
    out->detached_ms = median(detached);
  }
  for (int way = 0; way < PEER_WAYS; ++way) {
    const std::vector<double> &times = peer_ms[way];
    if (peer == nullptr)
      out->peer_ms[way] = -1;
    else if (times.empty())
      out->peer_ms[way] = 0;
    else
      out->peer_ms[way] = *std::min_element(times.begin(), times.end()) < 0 ? -2 : median(times);
    out->peer_cpu_ms[way] = median(peer_cpu_ms[way]);
  }
  return true;
}

const char *verdict(bool met) {
  return met ? "met" : "NOT met";
}

void print_case(std::string what, const measure &m, const measure *plain, const measure *single) {
  if (m.n > 1) what += " (1 row in " + std::to_string(m.n) + ")";
  const double read = m.row_bytes > 0 ? m.bytes / m.row_bytes : 0.0;
  printf("  %-34s %9.1f ms  read %6.1f MB of %6.1f MB of rows drawn = %5.2f (goal <= 1.10: %s)\n",
         what.c_str(), m.ms, m.bytes / 1e6, m.row_bytes / 1e6, read, verdict(read <= 1.10));
  printf("  %-34s %s ms over the rounds\n", "", bench::spread_text(m.ms_spread, "%.1f").c_str());
  printf("  %-34s %9.1f ms of processor time, %s over the rounds\n", "", m.cpu_ms,
         bench::spread_text(m.cpu_spread, "%.1f").c_str());
  // the goal judged against the faster of GDAL's ways
  double fastest = 0;
  for (int way = 0; way < PEER_WAYS; ++way) {
    const double peer = m.peer_ms[way], peer_cpu = m.peer_cpu_ms[way];
    if (peer > 0) {
      printf("  %-34s %-18s %7.1f ms  read %6.1f MB, ours / its %5.2f\n", "", PEER_WAY_NAMES[way],
             peer, m.peer_bytes[way] / 1e6, m.ms / peer);
      printf("  %-34s %-18s %7.1f ms of processor time, ours / its %5.2f\n", "", "", peer_cpu,
             peer_cpu > 0 ? m.cpu_ms / peer_cpu : 0.0);
      fastest = fastest == 0 ? peer : std::min(fastest, peer);
    } else if (peer < -1) {
      printf("  %-34s %-18s failed\n", "", PEER_WAY_NAMES[way]);
    }
  }
  if (fastest > 0) {
    // each round's drawing over the faster way of the same round
    printf("  %-34s ours / the faster GDAL %s (goal <= 1.00: %s)\n", "",
           bench::spread_text(m.ratio).c_str(), verdict(m.ratio.median <= 1.00));
    if (m.cpu_ratio.median > 0)
      printf("  %-34s   in processor time %s\n", "", bench::spread_text(m.cpu_ratio).c_str());
    printf("  %-34s   without the image put on X (%.1f ms): %5.2f\n", "", m.show_ms,
           (m.ms - m.show_ms) / fastest);
    // What is left without any X: each pixel's bytes and its three values
    // (the read-out's 28 bytes a pixel, against the peer's 4 a cell), the
    // background filled first and the colour mapping.
    printf("  %-34s   with no X server at all (%.1f ms): %5.2f\n", "", m.detached_ms,
           m.detached_ms / fastest);
  } else if (m.peer_ms[0] == 0)
    printf("  %-34s GDAL peer skipped: built without GDAL's library\n", "");
  if (plain != nullptr && plain->ms > 0)
    printf("  %-34s compressed / plain %5.2f (goal <= 1.50: %s)\n", "", m.ms / plain->ms,
           verdict(m.ms <= 1.50 * plain->ms));
  if (single != nullptr && single->ms > 0)
    printf("  %-34s composite / single %5.2f (goal <= 3.50: %s)\n", "", m.ms / single->ms,
           verdict(m.ms <= 3.50 * single->ms));
}

#ifdef ORVEN_BENCH_GDAL
// The VRT describing the plain data file as one big-endian Int32 band.
std::string write_vrt(const std::string &stem, int32_t side) {
  const std::string vrt = stem + ".vrt";
  const std::string base = stem.substr(stem.rfind('/') + 1) + ".dat";
  std::ofstream out(vrt);
  out << "<VRTDataset rasterXSize=\"" << side << "\" rasterYSize=\"" << side << "\">\n"
      << "  <VRTRasterBand dataType=\"Int32\" band=\"1\" subClass=\"VRTRawRasterBand\">\n"
      << "    <SourceFilename relativeToVRT=\"1\">" << base << "</SourceFilename>\n"
      << "    <NoDataValue>-9999</NoDataValue>\n"
      << "    <ImageOffset>0</ImageOffset>\n"
      << "    <PixelOffset>4</PixelOffset>\n"
      << "    <LineOffset>" << 4LL * side << "</LineOffset>\n"
      << "    <ByteOrder>MSB</ByteOrder>\n"
      << "  </VRTRasterBand>\n"
      << "</VRTDataset>\n";
  return out ? vrt : "";
}
#endif

}  // namespace

int main(int argc, char **argv) {
  int32_t side = 10000, arcs = 100000;
  int rounds = 5;
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string option = argv[k];
    const int value = atoi(argv[k + 1]);
    if (option == "--cells")
      side = value;
    else if (option == "--arcs")
      arcs = value;
    else if (option == "--rounds")
      rounds = value;
  }
  if (side < 1000 || arcs < 100 || rounds < 1 || argc % 2 == 0) {
    fprintf(stderr,
            "usage: display_raster_bench [--cells N >= 1000] [--arcs N >= 100] "
            "[--rounds N]\n");
    return 2;
  }
  if (getenv("ORVEN_DATABASE") == nullptr) {
    fprintf(stderr, "display_raster_bench: set ORVEN_DATABASE (and PGHOST, PGUSER)\n");
    return 2;
  }
  user_msg.destination = UM_STDOUT;
  user_msg.status = 1;
  user_msg.module = "display_raster_bench";

  const std::string schema = "bench_display_" + std::to_string(getpid());
  char directory_template[] = "/tmp/display_raster_bench.XXXXXX";
  if (mkdtemp(directory_template) == nullptr) return fail("mkdtemp");
  const std::string dir = directory_template;
  setenv("ORVEN_COMMON_DATA", dir.c_str(), 1);
  unsetenv("ORVEN_SCRATCH_PATH");
  setenv("ORVEN_SCHEMA", schema.c_str(), 1);
  if (psql("create schema " + schema) != 0) return fail("create schema");
  PGconn *conn = PQconnectdb(("dbname=" + std::string(getenv("ORVEN_DATABASE"))).c_str());
  if (PQstatus(conn) != CONNECTION_OK) return fail("connection");
  orven_test::create_catalogue(conn, schema);
  int status = 1;
  const std::string plain = dir + "/plain", packed = dir + "/packed", lines = dir + "/lines";
  auto start = std::chrono::steady_clock::now();
  if (!ORVEN_database(GO_OPEN, nullptr))
    fail("ORVEN_database");
  else if (!display_bench::write_raster(plain, side, side, 0, 0, "display_raster_bench") ||
           !register_layer(false, "plain", plain + ".hdr"))
    fail("plain raster");
  else if (!write_compressed(plain, packed) || !register_layer(false, "packed", packed + ".hdr"))
    fail("compressed raster");
  else if (!write_arcs(lines, arcs, side * RESOLUTION) ||
           !register_layer(true, "lines", lines + ".hdr"))
    fail("arcs");
  else
    status = 0;
  printf(
      "display bench: %d x %d cells of 4 bytes, %d arcs of 20 vertices, area %d x %d; "
      "layers made in %.1f s; medians of %d rounds\n",
      side, side, arcs, AREA_WIDTH, AREA_HEIGHT, since(start) / 1000, rounds);

  Widget shell = nullptr;
  if (status == 0) {
    const std::string inset_west = std::to_string(WEST + RESOLUTION / 10);
    setenv("ORVEN_DEFAULT_RASTER_LAYER", "plain", 1);
    for (const char *v : {"ORVEN_DEFAULT_VECTOR_LAYER", "ORVEN_DEFAULT_MIN_LON",
                          "ORVEN_DEFAULT_MAX_LON", "ORVEN_DEFAULT_MIN_LAT", "ORVEN_DEFAULT_MAX_LAT",
                          "ORVEN_DEFAULT_ENHANCE", "ORVEN_NUMBER_COLORS"})
      unsetenv(v);
    reset_display_record();
    shell = make_host("Viewer bench");
    if (shell == nullptr || !initialize_view(GO_INITIALIZE, nullptr)) status = fail("set-up");
  }
  if (status == 0) {
    printf("display depth %d bits\n", displa.bits_per_pixel);
    // The peer's grey scale: the raster's own range.
    peer_source peer;
    {
      raster_header h;
      init_raster_header(&h);
      std::string path = plain + ".hdr";
      if (read_raster_header(&path[0], &h)) {
        peer.low = h.minimum_data_value;
        peer.high = h.maximum_data_value;
      }
      free_raster_header(&h);
    }
#ifdef ORVEN_BENCH_GDAL
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    peer.vrt = write_vrt(plain, side);  // none: the peer's drawings fail and say so
#endif
    const int32_t middle = side / 2;
    const struct {
      const char *what;
      cells_region region;
    } cases[] = {
        {"whole", {0, 0, side, side}},
        {"500 x 400 cells (replication 2)", {middle - 250, middle - 200, 500, 400}},
        {"1,000 x 800 cells", {middle - 500, middle - 400, 1000, 800}},
    };
    for (const char *layer : {"plain", "packed"}) {
      const bool packed_layer = strcmp(layer, "packed") == 0;
      printf("%s raster:\n", packed_layer ? "compressed" : "plain");
      for (const auto &c : cases) {
        snprintf(displa.default_raster_layer, ORVEN_NAME_SIZE, "%s", "plain");
        displa.raster_mode = 4;
        measure base, m;
        if (packed_layer && !draw_case(c.region, side, 1, rounds, nullptr, &base)) {
          status = fail(c.what);
          break;
        }
        snprintf(displa.default_raster_layer, ORVEN_NAME_SIZE, "%s", layer);
        // GDAL cannot read the packed form: the compressed raster is
        // judged against the plain one instead.
        if (!draw_case(c.region, side, 1, rounds, packed_layer ? nullptr : &peer, &m)) {
          status = fail(c.what);
          break;
        }
        print_case(c.what, m, packed_layer ? &base : nullptr, nullptr);
      }
    }
    if (status == 0 && displa.bits_per_pixel != 8) {
      // three planes of the same file, against the single plane
      measure single, composite;
      snprintf(displa.default_raster_layer, ORVEN_NAME_SIZE, "%s", "plain");
      displa.raster_mode = 4;
      const cells_region whole{0, 0, side, side};
      bool ok = draw_case(whole, side, 1, rounds, nullptr, &single);
      for (char *name : {displa.default_raster_layer_red, displa.default_raster_layer_green,
                         displa.default_raster_layer_blue})
        snprintf(name, ORVEN_NAME_SIZE, "%s", "plain");
      displa.raster_mode = 1;
      ok = ok && draw_case(whole, side, 3, rounds, nullptr, &composite);
      if (!ok) {
        status = fail("composite");
      } else {
        printf("composite of three planes:\n");
        print_case("whole, three planes", composite, nullptr, &single);
      }
      displa.raster_mode = 4;
    }
  }
  if (status == 0) {
    // the arcs alone: no raster shown, the view fitted to the region
    displa.raster_layer[0] = '\0';
    displa.raster_layer_red[0] = displa.raster_layer_green[0] = displa.raster_layer_blue[0] = '\0';
    snprintf(displa.default_vector_layer, ORVEN_NAME_SIZE, "%s", "lines");
    const cells_region whole{0, 0, side, side};
    const cells_region corner{side / 2, side / 2, side / 10, side / 10};
    request(whole);
    if (!raster_erase() || !vector_image(1)) {
      status = fail("vector_image");
    } else {
      double ms[2], cpu_ms[2];
      const cells_region *regions[] = {&whole, &corner};
      for (int r = 0; r < 2 && status == 0; ++r) {
        std::vector<double> times, cpu_times;
        for (int k = 0; k < rounds; ++k) {
          request(*regions[r]);
          auto begin = std::chrono::steady_clock::now();
          const double cpu_begin = cpu_now();
          if (!vector_image(0)) status = fail("vector_image");
          XSync(displa.parent_display, False);
          times.push_back(since(begin));
          cpu_times.push_back((cpu_now() - cpu_begin) * 1000);
        }
        ms[r] = median(times);
        cpu_ms[r] = median(cpu_times);
      }
      if (status == 0) {
        printf("vector_image, %d arcs of 20 vertices:\n", arcs);
        printf("  whole layer %9.1f ms (processor %.1f ms)\n", ms[0], cpu_ms[0]);
        const double part = ms[0] > 0 ? ms[1] / ms[0] : 0.0;
        printf(
            "  1 %% region  %9.1f ms (processor %.1f ms), %5.2f of the whole (goal <= 0.20: %s)\n",
            ms[1], cpu_ms[1], part, verdict(part <= 0.20));
      }
    }
  }
  if (status == 0) printf("paired rounds at %s\n", conditions.text().c_str());
  if (displa.parent_display != nullptr) initialize_view(GO_TERMINATE, nullptr);
  if (shell != nullptr) XtDestroyWidget(shell);
  ORVEN_database(GO_CLOSE, nullptr);
  PQfinish(conn);
  psql("set client_min_messages to warning; drop schema " + schema + " cascade");
  if (system(("rm -rf -- '" + dir + "'").c_str()) != 0) return 1;
  return status;
}
