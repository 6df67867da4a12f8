// The small world with the engine opened for delineation: required layers,
// a working copy of the world's flow layer and a basin layer (new or
// stored), with helpers that draw flow grids and basin rasters from text
// tables and read back the table quenda and the working vector files.
#ifndef ORVEN_DELINEATION_WORLD_H
#define ORVEN_DELINEATION_WORLD_H

#include "basin_world.h"

#include <string>
#include <vector>

namespace basin_test {

// One outline object of the working basin vector file as read back.
struct outline {
  uint32_t id = 0;
  uint8_t status = 0;
  uint32_t offset = 0;
  double extent[4] = {0, 0, 0, 0};  // minimum x, maximum x, minimum y, maximum y
  std::vector<uint32_t> islands, above, below;
  std::vector<double> ring;  // x, y pairs of its first string
};

class DelineationWorld : public BasinWorld {
 protected:
  // Opens the required layers and the flow layer's working copy.  A basin
  // layer is opened by the test: new_layer() or open_stored().
  void SetUp() override;

  // A new, empty basin layer.
  void new_layer();
  // The stored layer of `basins` (attribute table of the current kind),
  // opened as the working basin layer.
  void open_stored(const std::vector<stored_basin> &basins);

  // Writes the working flow grid from a text table ("n" no data).
  void set_flow(const std::vector<std::string> &rows);
  // Writes the working basin raster from a text table ("." or "n" for 0).
  void set_basins(const std::vector<std::string> &rows);
  // The working basin raster as a text table, "." for 0.
  std::vector<std::string> basin_rows();

  // One value of a statement on the engine's connection ("?" when none).
  std::string value(const std::string &sql);
  // Runs a statement on the engine's connection; fails the test on error.
  void run(const std::string &sql);
  // Inserts a row of quenda with the identifier, status, name "B<id>",
  // COMS ID "C<id>", adjusted outlet at the centre of (row, column) and the
  // given links, areas and type.
  void insert_row(int32_t id, int16_t status, int32_t row, int32_t column, int32_t down = 0,
                  int32_t ror = 0, const char *type = "b", double total_area = 0,
                  const char *includes_nca = "n");

  // Appends an outline object to the working vector files: the ring of a
  // cell box and the given links.
  void append_outline(uint32_t id, int32_t r0, int32_t c0, int32_t r1, int32_t c1,
                      const std::vector<uint32_t> &above, const std::vector<uint32_t> &below,
                      uint8_t status = 0);
  // Every object record of the working object file in file order.
  std::vector<outline> outlines();
  // The live object of an identifier (id 0 when none).
  outline live_outline(uint32_t id);

  // A record for a new basin with the name and COMS Handbook 5 ID.
  basin_info new_record(const char *name, const char *ch5_id, const char *type = "b");
};

}  // namespace basin_test

#endif
