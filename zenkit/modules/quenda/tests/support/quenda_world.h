// quenda's tests: the engine's small world (flow directions, DEM,
// accumulation, slope, aspect and the RFC area) with a river layer, all
// written through the project's writers and registered in the test's
// catalogue, and the launcher's configuration file naming them.
#ifndef ORVEN_QUENDA_WORLD_H
#define ORVEN_QUENDA_WORLD_H

#include "basin_world.h"
#include "layer_fixture.h"

#include <string>

namespace quenda_test {

class QuendaWorld : public basin_test::BasinWorld {
 protected:
  void SetUp() override {
    basin_test::BasinWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    write_world();
    // Rivers: two reaches across the grid, the first long enough to be a
    // major river.
    {
      orven_test::VectorLayer rivers(data_, "world_rivers", VECTOR_LINE, true, false);
      rivers.put_arc(1, {-99.995, 39.935, -99.885, 39.935});
      rivers.put_arc(2, {-99.935, 39.995, -99.935, 39.885});
      rivers.h.arc_attribute_table = strdup("world_river_arcs");
      ASSERT_TRUE(write_vector_header(rivers.path.c_str(), &rivers.h));
      rivers_path_ = rivers.path;
    }
    exec("create table " + schema() +
         ".world_river_arcs (arc_identifier integer, sum_drain_length double precision)");
    exec("insert into " + schema() + ".world_river_arcs values (1, 200), (2, 20)");
    ASSERT_GT(register_layer(1, "world_rivers", rivers_path_), 0);
    // The data root of the basin groups is where the engine works; their
    // directories exist, as in an installation.
    setenv("ORVEN_BASIN_DATA", data_root().c_str(), 1);
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "70", 1);
    for (int32_t code : {201, 202, 203, 204, 205, 206, 301}) group_file(code, "layer");
  }

  // The configuration of the world; `extra` lines are appended.
  std::string configuration(const std::string &extra = "") const {
    return "DATABASE = " + database_name() + "\nSCHEMA = " + schema() +
           "\nRFC = ABRFC\nRIVERS = world_rivers\nRFCS = rfc_boundaries\n"
           "ELEVATION = world_dem\nFLOWDIRECTION = world_flow\n"
           "ACCUMULATION = world_accumulation\nSLOPE = world_slope\nASPECT = world_aspect\n"
           "QUENDAHEIGHT = 0.6\nQUENDAWIDTH = 0.6\nTHEME01 = 12\nTHEME02 = 16\n" +
           extra;
  }

  std::string rivers_path_;
};

}  // namespace quenda_test

#endif
