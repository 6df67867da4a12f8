// The small world with a stored basin layer open for saving: helpers that
// change the working copies the way delineation and deletion do, and that
// take a stored layer's picture (files, attribute table, catalogue row) to
// compare before and after a save.
#ifndef ORVEN_BASIN_SAVE_WORLD_H
#define ORVEN_BASIN_SAVE_WORLD_H

#include "basin_world.h"

#include <map>
#include <string>
#include <vector>

namespace basin_test {

// What a stored layer is made of at one moment.
struct layer_picture {
  std::map<std::string, std::string> files;  // path: contents ("" when absent)
  std::string rows;                          // the attribute table, sorted, one row a line
  std::string status;                        // the catalogue row's status
  bool operator==(const layer_picture &other) const {
    return files == other.files && rows == other.rows && status == other.status;
  }
};

class SaveWorld : public BasinWorld {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Three basins: 1 and 3 live, 2 deleted (outlets at their south-east
  // cells).
  std::vector<stored_basin> three() const;
  // Writes the stored layer `layer` (table layer + "_table") and opens it
  // on the world's flow layer; `link_slots` as write_basin_layer's.
  void open_stored(const std::string &layer, const std::vector<stored_basin> &basins,
                   bool link_slots = false);

  // save_basin_layer with its review lines in `list` (none when null): its
  // result; *out, when given, gets what it said.
  bool save(std::string *out = nullptr, Widget list = nullptr);
  // The open basin layer closed (what that says dropped) and the stored
  // layer `layer` opened again, as the next session opens it: what
  // open_basin_layer returns; *out gets what the open said.
  int reopen_stored(const std::string &layer, std::string *out);

  // The engine's connection: a statement, and the first value of a query.
  void engine_exec(const std::string &sql);
  std::string engine_value(const std::string &sql);

  // Deletes basin `id` in the working copies as the engine's deletion does:
  // its object's status flag 2, its raster cells 0, its row's status 2;
  // sets basin_deleted and basin_changes_not_saved.
  void delete_working_basin(uint32_t id);
  // Every cell of the working basin raster set to `value`.
  void fill_working_raster(double value);

  // The stored layer's files (vector header, object, string, raster header,
  // data and compression files) with its table rows and catalogue status,
  // read through the fixture's own connection.
  layer_picture picture(const std::string &layer, const std::string &table);

  // Runs `work` (a save) in a child process killed at the save's step
  // `step` of `function` (nullptr: of any function), as kill -9 or a power
  // cut would; the server then lets go of what the child's connection
  // held, as it does when a client's connection drops.  The child shares
  // the engine's session and makes no X call.
  void run_killed_at(const char *function, const char *step, const std::function<void()> &work);

  // The ordered items of a list.
  std::vector<std::string> items(Widget list);

  Widget list_ = nullptr;  // a Motif list for the review lines
};

}  // namespace basin_test

#endif
