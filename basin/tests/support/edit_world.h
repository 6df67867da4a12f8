// The small world opened for basin removal and hand edits: the required
// layers, a working copy of the flow-direction layer and a basin layer,
// with the flow grid and the basin raster read and written as text tables.
#ifndef ORVEN_EDIT_WORLD_H
#define ORVEN_EDIT_WORLD_H

#include "basin_world.h"

#include <string>
#include <vector>

namespace basin_test {

class EditWorld : public BasinWorld {
 protected:
  // Writes the world (the RFC over rfc_box_), opens the required layers and
  // a working copy of the world's flow layer, whose codes nothing vouches
  // for (a basin layer saved on them is measured at its next open).  A subclass may change grid_
  // and rfc_box_ before calling it.
  void SetUp() override;

  // A new empty basin layer.
  void open_new_basins();
  // A stored basin layer of these basins (rows in quenda named "B<id>",
  // outlines their boxes, raster their boxes), opened as working copies.
  void open_basins(const std::vector<stored_basin> &basins);

  // Flow codes from a text table ("n" no data) into the working copy (the
  // flow changes then not saved), and back out in the same form.
  void set_flow(const std::vector<std::string> &rows);
  std::vector<std::string> flow_rows();
  // Basin raster values from a text table ("." no data), and back.
  void set_basins(const std::vector<std::string> &rows);
  std::vector<std::string> basin_rows();

  // Statements on the engine's own connection (quenda is its temporary
  // table): the first fails the test on error, the second gives the first
  // column of the first row ("" for no row).
  void engine_exec(const std::string &sql);
  std::string engine_value(const std::string &sql);

  // The closed ring around cells rows r0..r1, columns c0..c1.
  std::vector<double> box(int32_t r0, int32_t c0, int32_t r1, int32_t c1) const {
    return cell_box(grid_, r0, c0, r1, c1);
  }

  // Rows and columns of the RFC's one object (first row, first column, last
  // row, last column).
  int32_t rfc_box_[4] = {1, 1, 10, 10};
};

// A text table's rows with some cells replaced: {row, column, text}.
struct cell_text {
  int32_t row, column;
  const char *text;
};
std::vector<std::string> with_cells(std::vector<std::string> rows,
                                    const std::vector<cell_text> &cells);

// Runs call with standard output captured into *out (when given).
template <typename F>
auto quietly(F call, std::string *out = nullptr) -> decltype(call()) {
  orven_test::StdoutCapture capture;
  auto result = call();
  std::string text = capture.stop();
  if (out != nullptr) *out = text;
  return result;
}

}  // namespace basin_test

#endif
