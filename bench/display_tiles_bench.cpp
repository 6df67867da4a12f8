// Tiled products in the viewer engine: the display benchmark's 10,000 x
// 10,000 cells as 10 x 10 tiles of 1,000 x 1,000 registered in group 1099,
// drawn by raster_image into a 1,000 x 800 drawing area whole (every 13th
// row) and over a 1,000 x 800-cell region crossing four tiles.  Prints the
// milliseconds of a drawing (median of 5) and the bytes read
// (/proc/self/io rchar) against the bytes of the data rows drawn.  Peers in
// the same run, paired round by round: the same cells as one plain raster
// drawn by raster_image, and gdal_translate over a gdalbuildvrt mosaic of
// per-tile VRT raw bands on the same files.  Then tile_disp_mgr option 0
// (from a tile's name) and option 1 (from the product's description) among
// 10,000 tile layers of 100 products of 100 tiles, and of 100 products of
// 25 tiles, per open and per tile.
//
// Needs the libpq environment (PGHOST, PGUSER), ORVEN_DATABASE and an X
// display in DISPLAY (Xvfb will do); works in a schema and a directory of
// its own, both removed at the end.  --cells N sets the mosaic's side (a
// multiple of 10), --rounds N the rounds.
#include "catalogue_fixture.h"
#include "x_fixture.h"

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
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

namespace {

using display_bench::AREA_HEIGHT;
using display_bench::AREA_WIDTH;
using display_bench::bytes_read;
using display_bench::cells_region;
using display_bench::make_host;
using display_bench::median;
using display_bench::NORTH;
using display_bench::on_path;
using display_bench::psql;
using display_bench::request;
using display_bench::RESOLUTION;
using display_bench::run_tool;
using display_bench::since;
using display_bench::WEST;

const int TILES = 10;  // tiles a side
const char STEM[] = "swe10342401151224011600";

int fail(const char *what) {
  return display_bench::fail("display_tiles_bench", what);
}

std::string tile_layer(const std::string &stem, int row, int column) {
  char text[32];  // room for any two ints, not only the three digits of a tile's place
  snprintf(text, sizeof text, "R%03dC%03d", row, column);
  return stem + text;
}

// Registers a raster layer of group `code` and kind `type` by its header.
bool register_raster(int32_t code, const char *type, const std::string &name,
                     const std::string &header_path) {
  return orven_test::register_layer_file(code, false, name, header_path, true, "bench", type) >= 0;
}

// The VRT of one tile's data file as a big-endian Int32 band.
bool write_tile_vrt(const std::string &stem, int32_t side, int32_t row0, int32_t col0) {
  std::ofstream out(stem + ".vrt");
  const std::string base = stem.substr(stem.rfind('/') + 1) + ".dat";
  out << "<VRTDataset rasterXSize=\"" << side << "\" rasterYSize=\"" << side << "\">\n"
      << "  <SRS>EPSG:4326</SRS>\n"
      << "  <GeoTransform>" << WEST + col0 * RESOLUTION << ", " << RESOLUTION << ", 0, "
      << NORTH - row0 * RESOLUTION << ", 0, " << -RESOLUTION << "</GeoTransform>\n"
      << "  <VRTRasterBand dataType=\"Int32\" band=\"1\" subClass=\"VRTRawRasterBand\">\n"
      << "    <SourceFilename relativeToVRT=\"1\">" << base << "</SourceFilename>\n"
      << "    <NoDataValue>-9999</NoDataValue>\n"
      << "    <ImageOffset>0</ImageOffset>\n"
      << "    <PixelOffset>4</PixelOffset>\n"
      << "    <LineOffset>" << 4LL * side << "</LineOffset>\n"
      << "    <ByteOrder>MSB</ByteOrder>\n"
      << "  </VRTRasterBand>\n"
      << "</VRTDataset>\n";
  return static_cast<bool>(out);
}

// One drawing of the plane now named in displa: milliseconds and bytes read.
bool draw(const cells_region &region, double *ms, double *bytes) {
  request(region);
  const long long before = bytes_read();
  auto start = std::chrono::steady_clock::now();
  const char result = raster_image(1);
  XSync(displa.parent_display, False);
  *ms = since(start);
  *bytes = static_cast<double>(bytes_read() - before);
  return result >= 0;
}

void use_plain() {
  snprintf(displa.default_raster_layer, ORVEN_NAME_SIZE, "plain");
  displa.tiles = 0;
}

void use_tiles() {
  snprintf(displa.default_raster_layer, ORVEN_NAME_SIZE, "%s", tile_layer(STEM, 0, 0).c_str());
  displa.tiles = 1099;
}

// Drawing case: tiled, plain and the gdal peer, paired round by round.
bool draw_case(const char *what, const cells_region &region, int32_t side, int rounds,
               const std::vector<std::string> &peer_base) {
  // the rows drawn and the peer's window and size, from the plain layout
  raster_header plain;
  init_raster_header(&plain);
  char layer[ORVEN_NAME_SIZE] = "plain", path[ORVEN_PATH_SIZE];
  if (!get_GIS_file(layer, path) || !read_raster_header(path, &plain)) return false;
  request(region);
  raster_layout l{};
  l.min_lon = displa.default_min_lon;
  l.max_lon = displa.default_max_lon;
  l.min_lat = displa.default_min_lat;
  l.max_lat = displa.default_max_lat;
  const double previous[6] = {0, 0, 0, 0, 0, 0};
  layout_raster_region(1, &plain, AREA_WIDTH, AREA_HEIGHT, previous, True, &l);
  free_raster_header(&plain);
  const double row_bytes = ((l.rL - l.rF) / l.n + 1) * static_cast<double>(side) * 4;
  std::vector<std::string> peer = peer_base;
  if (!peer.empty()) {
    if (region.columns < side || region.rows < side)
      peer.insert(peer.end() - 2,
                  {"-srcwin", std::to_string(l.c1), std::to_string(l.rF),
                   std::to_string(l.c2 - l.c1 + 1), std::to_string(l.rL - l.rF + 1)});
    peer.insert(peer.end() - 2, {"-outsize", std::to_string(l.Y), std::to_string(l.Z)});
  }
  std::vector<double> tiled_ms, plain_ms, peer_ms;
  double tiled_bytes = 0, plain_bytes = 0;
  for (int k = 0; k < rounds; ++k) {
    double ms = 0;
    use_tiles();
    if (!draw(region, &ms, &tiled_bytes)) return false;
    tiled_ms.push_back(ms);
    use_plain();
    if (!draw(region, &ms, &plain_bytes)) return false;
    plain_ms.push_back(ms);
    if (!peer.empty()) peer_ms.push_back(run_tool(peer));
  }
  const double t = median(tiled_ms), p = median(plain_ms);
  printf("  %-32s tiled %8.1f ms  read %6.1f MB of %6.1f MB of rows drawn = %5.2f\n", what, t,
         tiled_bytes / 1e6, row_bytes / 1e6, row_bytes > 0 ? tiled_bytes / row_bytes : 0.0);
  printf("  %-32s plain %8.1f ms  tiled / plain %5.2f (goal <= 1.30)\n", "", p,
         p > 0 ? t / p : 0.0);
  if (peer_base.empty()) {
    printf("  %-32s gdal peer not installed\n", "");
  } else {
    const double g = median(peer_ms);
    if (g > 0)
      printf("  %-32s gdal  %8.1f ms  tiled / gdal %5.2f (goal <= 1.00)\n", "", g, t / g);
    else
      printf("  %-32s gdal peer failed\n", "");
  }
  return true;
}

// 100 products of `tiles` x `tiles` tiles of one cell, cloned in SQL from
// product 000 (registered through the catalogue functions), all sharing
// the tile headers of product 000.
bool many_products(const std::string &dir, const std::string &schema, int tiles,
                   const std::string &prefix) {
  for (int r = 0; r < tiles; ++r)
    for (int c = 0; c < tiles; ++c) {
      const std::string name = tile_layer(prefix + "000" + "10342401151224011600", r, c);
      const std::string stem = dir + "/" + name;
      if (!display_bench::write_raster(stem, 1, 1, r, c, "display_tiles_bench") ||
          !register_raster(1099, "raster tile", name, stem + ".hdr"))
        return false;
    }
  const std::string p = std::to_string(prefix.size() + 3);
  const std::string like = prefix + "000%";
  std::string clone =
      "set search_path to " + schema +
      "; insert into product ( type , tabname , layer , filter , fate , modify_time , status ) "
      "select p.type , p.tabname , '" +
      prefix + "' || lpad ( g::text , 3 , '0' ) || substr ( p.layer , " + p +
      " + 1 ) , p.filter , p.fate , p.modify_time , p.status from product p , generate_series ( "
      "1 , 99 ) g where p.layer like '" +
      like +
      "'; insert into sm_post_processed select t.status , t.type , t.format_version , "
      "t.data_source , t.create_module , t.create_comment , t.last_modify_module , "
      "t.modify_comment , t.satellite_data , t.satellite_name , t.satellite_channel , "
      "t.satellite_calib , t.description , t.thematic , t.data_units , n.product_id , "
      "t.attribute_table , t.data_file_pathname , t.min_data_value , t.max_data_value , "
      "t.horiz_precision , t.vertical_precision , t.x_axis_resolution , t.y_axis_resolution , "
      "t.min_x_axis_coord , t.max_x_axis_coord , t.min_y_axis_coord , t.max_y_axis_coord , "
      "t.start_time , t.stop_time , n.layer , t.header_pathname from sm_post_processed t join "
      "product n on substr ( n.layer , " +
      p + " + 1 ) = substr ( t.gis_layer , " + p + " + 1 ) and n.layer like '" + prefix +
      "%' and n.layer not like '" + like + "' where t.gis_layer like '" + like +
      "'; analyze product; analyze sm_post_processed";
  return psql(clone) == 0;
}

// Opens product 050 by a tile's name and by its description, rounds times.
bool open_case(const std::string &prefix, int tiles, int rounds) {
  const std::string stem = prefix + "050" + "10342401151224011600";
  std::vector<double> by_name, by_description;
  for (int k = 0; k < rounds; ++k) {
    char layer[ORVEN_NAME_SIZE];
    snprintf(layer, sizeof layer, "%s", tile_layer(stem, tiles - 1, tiles - 1).c_str());
    auto start = std::chrono::steady_clock::now();
    if (!tile_disp_mgr(0, nullptr, nullptr, layer, 4, 0, nullptr, nullptr)) return false;
    by_name.push_back(since(start));
    char description[512];
    snprintf(description, sizeof description,
             "%s050 [Snow Water Equivalent]. Target 24-01-15 12; Step 24-01-16 00", prefix.c_str());
    int32_t code = 0;
    start = std::chrono::steady_clock::now();
    if (!tile_disp_mgr(1, nullptr, description, layer, 4, 0, &code, nullptr)) return false;
    by_description.push_back(since(start));
    if (strcmp(layer, tile_layer(stem, 0, 0).c_str()) != 0) return false;
  }
  const double n = median(by_name), d = median(by_description), count = tiles * tiles;
  printf(
      "  products of %3.0f tiles: option 0 %7.2f ms (%6.3f ms a tile), option 1 %7.2f ms "
      "(%6.3f ms a tile)\n",
      count, n, n / count, d, d / count);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  int32_t side = 10000;
  int rounds = 5;
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string option = argv[k];
    const int value = atoi(argv[k + 1]);
    if (option == "--cells")
      side = value;
    else if (option == "--rounds")
      rounds = value;
  }
  if (side < 1000 || side % TILES != 0 || rounds < 1 || argc % 2 == 0) {
    fprintf(stderr,
            "usage: display_tiles_bench [--cells N >= 1000, a multiple of 10] "
            "[--rounds N]\n");
    return 2;
  }
  if (getenv("ORVEN_DATABASE") == nullptr) {
    fprintf(stderr, "display_tiles_bench: set ORVEN_DATABASE (and PGHOST, PGUSER)\n");
    return 2;
  }
  user_msg.destination = UM_STDOUT;
  user_msg.status = 1;
  user_msg.module = "display_tiles_bench";

  const std::string schema = "bench_tiles_" + std::to_string(getpid());
  char directory_template[] = "/tmp/display_tiles_bench.XXXXXX";
  if (mkdtemp(directory_template) == nullptr) return fail("mkdtemp");
  const std::string dir = directory_template;
  for (const char *root : {"ORVEN_COMMON_DATA", "ORVEN_SNOW_MODEL_DATA"})
    setenv(root, dir.c_str(), 1);
  unsetenv("ORVEN_SCRATCH_PATH");
  setenv("ORVEN_SCHEMA", schema.c_str(), 1);
  if (psql("create schema " + schema) != 0) return fail("create schema");
  PGconn *conn = PQconnectdb(("dbname=" + std::string(getenv("ORVEN_DATABASE"))).c_str());
  if (PQstatus(conn) != CONNECTION_OK) return fail("connection");
  orven_test::create_catalogue(conn, schema);
  orven_test::add_catalogue_group(conn, schema,
                                  {1034, "sm_swe", "r", "Snow Model Snow Water Equivalent"});
  int status = 0;
  const int32_t tile = side / TILES;
  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> vrts;
  if (!ORVEN_database(GO_OPEN, nullptr)) status = fail("ORVEN_database");
  if (status == 0 &&
      (!display_bench::write_raster(dir + "/plain", side, side, 0, 0, "display_tiles_bench") ||
       !register_raster(0, "raster", "plain", dir + "/plain.hdr")))
    status = fail("plain raster");
  for (int r = 0; status == 0 && r < TILES; ++r)
    for (int c = 0; status == 0 && c < TILES; ++c) {
      const std::string name = tile_layer(STEM, r, c), stem = dir + "/" + name;
      if (!display_bench::write_raster(stem, tile, tile, r * tile, c * tile,
                                       "display_tiles_bench") ||
          !register_raster(1099, "raster tile", name, stem + ".hdr") ||
          !write_tile_vrt(stem, tile, r * tile, c * tile))
        status = fail("tile");
      vrts.push_back(stem + ".vrt");
    }
  printf(
      "tiles bench: %d x %d cells of 4 bytes as %d x %d tiles, area %d x %d; layers made in "
      "%.1f s; medians of %d rounds\n",
      side, side, TILES, TILES, AREA_WIDTH, AREA_HEIGHT, since(start) / 1000, rounds);

  Widget shell = nullptr;
  if (status == 0) {
    setenv("ORVEN_DEFAULT_RASTER_LAYER", "plain", 1);
    for (const char *v : {"ORVEN_DEFAULT_VECTOR_LAYER", "ORVEN_DEFAULT_MIN_LON",
                          "ORVEN_DEFAULT_MAX_LON", "ORVEN_DEFAULT_MIN_LAT", "ORVEN_DEFAULT_MAX_LAT",
                          "ORVEN_DEFAULT_ENHANCE", "ORVEN_NUMBER_COLORS"})
      unsetenv(v);
    reset_display_record();
    shell = make_host("Tiles bench");
    if (shell == nullptr || !initialize_view(GO_INITIALIZE, nullptr)) status = fail("set-up");
  }
  if (status == 0) {
    printf("display depth %d bits\n", displa.bits_per_pixel);
    std::vector<std::string> peer;
    const std::string translate = on_path("gdal_translate"), build = on_path("gdalbuildvrt");
    if (!translate.empty() && !build.empty()) {
      std::vector<std::string> mosaic = {build, "-q", dir + "/mosaic.vrt"};
      mosaic.insert(mosaic.end(), vrts.begin(), vrts.end());
      if (run_tool(mosaic) >= 0) {
        raster_header h;
        init_raster_header(&h);
        std::string path = dir + "/plain.hdr";
        if (read_raster_header(&path[0], &h))
          peer = {translate,
                  "-q",
                  "-of",
                  "PNG",
                  "-ot",
                  "Byte",
                  "-scale",
                  std::to_string(static_cast<long long>(h.minimum_data_value)),
                  std::to_string(static_cast<long long>(h.maximum_data_value)),
                  "0",
                  "255",
                  "-r",
                  "nearest",
                  dir + "/mosaic.vrt",
                  dir + "/peer.png"};
        free_raster_header(&h);
      }
    }
    const int32_t corner = tile * (TILES / 2);
    if (!draw_case("whole", {0, 0, side, side}, side, rounds, peer) ||
        !draw_case("1,000 x 800 cells over 4 tiles", {corner - 500, corner - 400, 1000, 800}, side,
                   rounds, peer))
      status = fail("drawing");
  }
  if (status == 0) {
    printf("opening a product among 10,000 tile layers:\n");
    if (!many_products(dir, schema, 10, "q") || !open_case("q", 10, rounds)) {
      status = fail("opening");
    } else if (!many_products(dir, schema, 5, "f") || !open_case("f", 5, rounds)) {
      status = fail("opening");
    }
  }
  tile_disp_mgr(-2, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr);
  if (displa.parent_display != nullptr) initialize_view(GO_TERMINATE, nullptr);
  if (shell != nullptr) XtDestroyWidget(shell);
  ORVEN_database(GO_CLOSE, nullptr);
  PQfinish(conn);
  psql("set client_min_messages to warning; drop schema " + schema + " cascade");
  if (system(("rm -rf -- '" + dir + "'").c_str()) != 0) return 1;
  return status;
}
