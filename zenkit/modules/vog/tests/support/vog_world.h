// The unit hydrograph application's test world: the hydrograph tests'
// synthetic basin layer (basin numbers, flow directions, slopes, outlines
// and attribute table) registered as a basin layer of group 301, with a
// slope layer, a river layer and a forecast-centre boundary around it, and
// the configuration that names them.  Basin 7 prepares; basin 3 drains into
// it and prepares; basin 4's discharge point lies north of the grids, so
// its preparation fails in the routing step.
#ifndef ORVEN_VOG_WORLD_H
#define ORVEN_VOG_WORLD_H

#include "synthetic_basin.h"
#include "layer_fixture.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace vog_test {

using orven_test::SyntheticBasin;
using orven_test::SyntheticLayer;

// Longitude and latitude of the centre of raster cell (row, column).
inline double cell_lon(int32_t column) {
  return orven_test::kSeedWest + (column + 0.5) * orven_test::kSeedResolution;
}
inline double cell_lat(int32_t row) {
  return orven_test::kSeedNorth - (row + 0.5) * orven_test::kSeedResolution;
}

inline SyntheticLayer three_basins() {
  SyntheticLayer layer;
  layer.basin_numbers = {". . . . . . . . .",  ". 7 7 7 -7 . 4 4 .", ". 7 7 7 -7 3 4 4 .",
                         ". 7 7 7 -7 3 4 4 .", ". . 7 . . . . . .",  ". . . . . . . . ."};
  layer.flow = {". . . . . . . . .", ". 5 5 5 0 . 5 5 .", ". 5 5 5 0 7 5 5 .",
                ". 4 5 6 0 5 5 5 .", ". . 5 . . . . . .", ". . . . . . . . ."};
  layer.slope = {". . . . . . . . .", ". 5 0 0 3 . 2 2 .", ". 4 0 0 3 1 2 2 .",
                 ". 6 0 2 3 1 2 2 .", ". . 2 . . . . . .", ". . . . . . . . ."};
  // id, ror, down, total area, outlet row and column, outline rows/columns
  layer.basins = {{7, 0, 0, 0.0, 4, 2, 1, 1, 4, 4},
                  {3, 0, 7, 42.5, 2, 5, 2, 5, 3, 5},
                  {4, 0, 0, 0.0, -1, 6, 1, 6, 3, 7}};
  return layer;
}

// The test run's scratch directory goes at its end: a copy of a screenshot
// stays in the build tree for a look.
inline void keep_png(const std::string &path) {
  ASSERT_FALSE(path.empty());
  mkdir(VOG_SHOT_DIR, 0755);
  std::string name = path.substr(path.rfind('/') + 1);
  orven_test::write_file(std::string(VOG_SHOT_DIR) + "/" + name, orven_test::read_file(path));
}

// The layers' names as the configuration gives them.
struct world_names {
  std::string basins = "test_basins_layer";
  std::string flow = "test_flow";
  std::string slope = "test_slope";
  std::string rivers = "test_rivers";
  std::string rfcs = "test_rfcs";
  std::string rfc = "TESTRFC";
};

// Makes the world in a BasinLayerTest; `run` executes SQL in the schema.
class VogWorld : public orven_test::BasinLayerTest {
 protected:
  void make_world() {
    ASSERT_TRUE(write_layer(three_basins()));
    const std::string table = schema() + "." + attribute_table_;
    // The rest of a basin layer's attribute columns.
    const char *columns[] = {"obj_status_flag smallint default 0",
                             "min_x_axis_coord float8",
                             "max_x_axis_coord float8",
                             "min_y_axis_coord float8",
                             "max_y_axis_coord float8",
                             "name varchar(64)",
                             "rfc varchar(5)",
                             "huc varchar(16)",
                             "cwa varchar(3)",
                             "forecast_group varchar(32)",
                             "ch5_id varchar(5)",
                             "point_type varchar(1)",
                             "description varchar(80)",
                             "user_attribute varchar(40)",
                             "quenda_version varchar(64)",
                             "fdir_layer varchar(64)",
                             "x_resolution float8",
                             "y_resolution float8",
                             "rivers_layer varchar(64)",
                             "rivers_precision float8",
                             "pnt_lat_user float8",
                             "pnt_lng_user float8",
                             "adjustment varchar(16)",
                             "ror_elevation integer",
                             "includes_nca varchar(1)",
                             "local_nca float8",
                             "local_area float8",
                             "stream_id integer",
                             "boundary_flag varchar(1)"};
    for (const char *column : columns) exec("alter table " + table + " add column " + column);
    exec("update " + table +
         " set name = 'Basin ' || obj_identifier, local_area = " + "obj_identifier * 10.5");
    ASSERT_GT(register_layer(301, names_.basins, data_file("basins.hdr")), 0);
    ASSERT_GT(register_layer(0, names_.slope, data_file("test_slope.hdr")), 0);

    // A river down the main basin's cells and the forecast centre around all.
    {
      orven_test::VectorLayer rivers(data_, "rivers", VECTOR_LINE, true, false);
      rivers.put_arc(1, {cell_lon(2), cell_lat(1), cell_lon(2), cell_lat(4)});
      ASSERT_TRUE(write_vector_header(rivers.path.c_str(), &rivers.h));
      ASSERT_GT(register_layer(1, names_.rivers, rivers.path), 0);
    }
    {
      orven_test::VectorLayer rfcs(data_, "rfcs", VECTOR_AREA, false, true);
      const double west = orven_test::kSeedWest - 0.02, south = cell_lat(5) - 0.03;
      rfcs.put_object(
          orven_test::VectorLayer::object(1, {orven_test::square_ring(west, south, 0.13)}));
      rfcs.h.object_attribute_table = strdup("test_rfc_table");
      ASSERT_TRUE(write_vector_header(rfcs.path.c_str(), &rfcs.h));
      exec("create table " + schema() +
           ".test_rfc_table (obj_identifier integer, obj_status_flag smallint, name varchar(64))");
      exec("insert into " + schema() + ".test_rfc_table values (1, 0, '" + names_.rfc + "')");
      ASSERT_GT(register_layer(1, names_.rfcs, rfcs.path), 0);
    }
  }

  // The configuration lines every test shares, the colours first.
  std::string base_config() const {
    return "VCOLOR01 = 0 0 0 \"Black\"\nVCOLOR02 = 255 0 0 \"Red\"\n"
           "VCOLOR03 = 0 0 255 \"Blue\"\nTHEME01 = 4\nTHEME02 = 4\nGRAYCOLORS = 16\n"
           "DATABASE = " +
           database_name() + "\nSCHEMA = " + schema() + "\n";
  }
  std::string world_config() const {
    return base_config() + "RFC = " + names_.rfc + "\nFLOWDIRECTION = " + names_.flow +
           "\nSLOPE = " + names_.slope + "\nRIVERS = " + names_.rivers + "\nRFCS = " + names_.rfcs +
           "\n";
  }

  // The installation's bin/RFC under the scratch root (the configuration
  // search's second place), made.
  std::string rfc_dir() {
    std::string bin = data_file("bin");
    mkdir(bin.c_str(), 0755);
    std::string rfc = bin + "/RFC";
    mkdir(rfc.c_str(), 0755);
    return rfc;
  }

  world_names names_;
};

}  // namespace vog_test

#endif
