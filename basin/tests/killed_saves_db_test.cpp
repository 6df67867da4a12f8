// Saves in place (the flow direction layer's and the basin layer's) killed
// by SIGKILL at each file call they make, counted by the failing-writes
// shim, and at each catalogue update: the next open of the layer (quenda's,
// in-process) or the next operation (KARVEL_systems -copy as a process)
// finds the old layer or the new one, whole, its row valid, no file lost
// and nothing of the save left beside it.
#include "save_world.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "basin_save_files.h"
#include "failing_writes.h"
#include "layer_save_switch.h"
#include "pg_access.h"
#include "program_run.h"

namespace {

using basin_test::layer_picture;
using basin_test::SaveWorld;
using orven_test::StdoutCapture;

// The catalogue updates of the flow save: a kill just before and just
// after each (the step hook names the points between them).
const char *const FLOW_STEPS[] = {"staged", "switch recorded", "marked not valid", "files swapped",
                                  "marked valid"};

// The disk the layers lie on: the test's own directory, or a file system
// of its own mounted over the data root (ext4 without and with birth times,
// tmpfs), whose ways with links, renames and times the saves meet.
struct disk_case {
  const char *name;
  const char *ext4_options;  // nullptr: no ext4
  bool tmpfs;
};

void PrintTo(const disk_case &c, std::ostream *os) {
  *os << c.name;
}

const disk_case DISKS[] = {{"test_directory", nullptr, false},
                           {"ext4_without_birth_times", "-I 128", false},
                           {"ext4_with_birth_times", "-I 256", false},
                           {"tmpfs", nullptr, true}};

class KilledSaves : public SaveWorld, public ::testing::WithParamInterface<disk_case> {
 protected:
  void SetUp() override {
    const disk_case &disk = GetParam();
    if (disk.ext4_options != nullptr)
      disk_.mount_ext4(image_.file("disk.img"), 96, disk.ext4_options, data_root(), disk.name);
    else if (disk.tmpfs)
      disk_.mount_tmpfs(96, data_root());
    if (IsSkipped() || HasFatalFailure()) return;
    world_set_up_ = true;
    SaveWorld::SetUp();
  }

  // Four basins: 2 deleted, the others live.
  std::vector<basin_test::stored_basin> four() const {
    std::vector<basin_test::stored_basin> basins = three();
    basins.push_back({4, 0, 2, 2, 2, 3, grid_.y(2), grid_.x(3)});
    return basins;
  }

  void TearDown() override {
    failing_writes_arm(nullptr, 0);
    if (world_set_up_) SaveWorld::TearDown();
  }

  orven_test::ScratchDir image_;
  orven_test::MountedDisk disk_;
  bool world_set_up_ = false;

  // The data root without a final slash, as the shim compares paths.
  std::string watched() const {
    std::string root = data_root();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
  }

  // Runs `work` (a save) in a child process, which shares the engine's
  // session and makes no X call: killed by the shim at its kill_at-th file
  // call under the data root (links and removals counted too), or, with
  // kill_at 0, run whole while the shim counts its calls.  The number of
  // calls counted; the server lets go of what the child held, as it does
  // when a client's connection drops.
  long run_child(long kill_at, const std::function<void()> &work) {
    Widget parent = user_msg.parent;
    user_msg.parent = nullptr;
    fflush(stdout);
    failing_writes_arm(watched().c_str(), kill_at > 0 ? kill_at : 1000000000L);
    failing_writes_count_links(1);
    failing_writes_count_unlinks(1);
    const pid_t child = fork();
    if (child == 0) {
      if (kill_at > 0) failing_writes_fault(0, 0);
      StdoutCapture capture;
      work();
      capture.stop();
      _exit(3);
    }
    int status = 0;
    const pid_t waited = waitpid(child, &status, 0);
    const long seen = failing_writes_seen();
    failing_writes_arm(nullptr, 0);
    user_msg.parent = parent;
    EXPECT_EQ(waited, child);
    if (kill_at > 0)
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "call " << kill_at;
    else
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    pg_exec("rollback", nullptr, nullptr);
    pg_exec("select pg_advisory_unlock_all ( )", nullptr, nullptr);
    return seen;
  }

  // Names beside the layers that a save or an operation makes under names
  // of its own.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    DIR *dir = opendir(data_root().c_str());
    while (dir != nullptr) {
      struct dirent *entry = readdir(dir);
      if (entry == nullptr) break;
      const std::string name = entry->d_name;
      if (name.compare(0, 3, "Tmp") == 0 || name.find(".saving") != std::string::npos ||
          name.find(".switch") != std::string::npos)
        names.push_back(name);
    }
    if (dir != nullptr) closedir(dir);
    return names;
  }

  // The cells of the raster whose header is at `path`, row after row;
  // empty when it cannot be read whole (its header, data or compression
  // table missing or not of one piece).
  static std::vector<double> cells_of(std::string path) {
    raster_header h;
    init_raster_header(&h);
    std::vector<double> cells;
    StdoutCapture capture;
    if (read_raster_header(&path[0], &h) && open_raster_file(RASTER_OPEN_READ, &h)) {
      bool whole = true;
      for (int32_t row = 0; whole && row < h.number_of_rows; ++row) {
        whole = read_raster_file(row, &h);
        for (int32_t column = 0; whole && column < h.number_of_columns; ++column)
          cells.push_back(h.data[column]);
      }
      close_raster_file(&h);
      if (!whole) cells.clear();
    }
    free_raster_header(&h);
    capture.stop();
    return cells;
  }

  // The header of catalogued layer `layer` ("" when it has none).
  static std::string header_of(const std::string &layer) {
    char name[ORVEN_NAME_SIZE];
    char header[ORVEN_PATH_SIZE] = "";
    basin_copy(name, sizeof name, layer.c_str());
    StdoutCapture capture;
    if (!get_GIS_file(name, header)) header[0] = '\0';
    capture.stop();
    return header;
  }

  std::string layer_status(const std::string &layer) {
    return query_value("select status from " + schema() + ".product where layer = '" + layer + "'");
  }

  // KARVEL_systems -copy of `layer` to `copy`, as the first operation
  // after the kill: it succeeds, and the copy's cells are the layer's.
  // A basin layer's copy takes its attribute table to `table`.
  void copy_first(const std::string &layer, const std::string &copy,
                  const std::string &table = "NULL") {
    const orven_test::program_outcome copied =
        orven_test::run_program(KARVEL_SYSTEMS_PROGRAM, {"-copy", layer, copy, copy, table},
                                {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0"});
    EXPECT_EQ(copied.status, 0) << copied.out;
    EXPECT_EQ(layer_status(layer), "1");
    EXPECT_EQ(layer_status(copy), "1");
    EXPECT_EQ(copied.out.find("not found"), std::string::npos) << copied.out;
  }

  // The flow layer `layer` written afresh from the world's, opened for
  // editing and one cell made non-contributing.
  void edited_flow(const std::string &layer) {
    write_layer(basin_test::WORLD_FLOW, layer);
    StdoutCapture capture;
    close_flow_layer(2);
    const bool opened = open_flow_layer(1, layer.c_str(), nullptr);
    const std::string out = capture.stop();
    ASSERT_TRUE(opened) << out;
    ASSERT_TRUE(read_raster_file(4, &flow_header));
    flow_header.data[6] += FLOW_NON_CONTRIBUTING;
    ASSERT_TRUE(write_raster_file(4, &flow_header));
    flow_edited = 1;
    flow_changes_not_saved = 1;
  }

  // quenda's open of flow layer `layer`: it opens, and *cells get its cells.
  void open_flow(const std::string &layer, std::vector<double> *cells) {
    StdoutCapture capture;
    close_flow_layer(2);
    const bool opened = open_flow_layer(1, layer.c_str(), nullptr);
    const std::string out = capture.stop();
    EXPECT_TRUE(opened) << out;
    *cells = cells_of(data_file(layer + ".hdr"));
  }

  // After a flow save of `layer` was killed: the next operation (-copy
  // first, or quenda's open first) and then the other find the old or the
  // new layer whole, its row valid, nothing of the save left.  Which of the
  // two it is.
  bool flow_outcome(const std::string &layer, bool copy_before_open,
                    const std::vector<double> &old_cells, const std::vector<double> &new_cells) {
    const std::string copy = layer + "_copy";
    std::vector<double> opened;
    if (copy_before_open) {
      copy_first(layer, copy);
      open_flow(layer, &opened);
    } else {
      open_flow(layer, &opened);
      copy_first(layer, copy);
    }
    EXPECT_EQ(layer_status(layer), "1");
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    const std::vector<double> stored = cells_of(data_file(layer + ".hdr"));
    EXPECT_TRUE(stored == old_cells || stored == new_cells);
    EXPECT_EQ(opened, stored);
    EXPECT_EQ(cells_of(header_of(copy)), stored);
    return stored == new_cells;
  }

  // After a basin save of `layer` was killed: the next operation (-copy
  // to `copy` first, or quenda's open first) and then the other find the
  // old layer (`before`, three basins) or the new one (two) whole, its row
  // valid, nothing of the save left; *saved: whether it is the new one.
  // The layer is closed again.
  void basin_outcome(const std::string &layer, const std::string &copy, bool copy_before_open,
                     const layer_picture &before, bool *saved) {
    if (copy_before_open) copy_first(layer, copy, copy + "_table");
    std::string out;
    ASSERT_EQ(reopen_stored(layer, &out), 0) << out;
    if (!copy_before_open) copy_first(layer, copy, copy + "_table");
    const layer_picture after = picture(layer, layer + "_table");
    EXPECT_EQ(after.status, "1");
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    const std::string rows =
        query_value("select count ( * ) from " + schema() + "." + layer + "_table");
    *saved = number_basins == 2;
    if (number_basins == 2) {
      EXPECT_EQ(rows, "2");
      ASSERT_TRUE(read_raster_file(7, &basin_raster_header));
      EXPECT_EQ(basin_raster_header.data[9], 0);
    } else {
      EXPECT_EQ(number_basins, 3);
      EXPECT_TRUE(after == before);
    }
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }

  // Whether the save of `layer` stopped inside its switch: its record
  // stands, some of the files it replaces are in place and others still
  // staged.
  static bool inside_switch(const std::string &layer) {
    const std::string record = header_of(layer) + ".switch";
    if (!orven_test::file_exists(record)) return false;
    const save_switch::record r = save_switch::parse_record(orven_test::read_file(record));
    size_t staged = 0;
    for (const std::string &target : r.replaced)
      staged += orven_test::file_exists(target + ".saving") ? 1 : 0;
    return staged > 0 && staged < r.replaced.size();
  }

  // The first of a save's `calls` file calls at which a kill leaves it
  // inside its switch (0: none).  `stop` makes a layer afresh and kills
  // its save at the call given; `recover` finishes each layer the scan
  // stopped, so that nothing of theirs is left beside the layers.
  long inside_call(long calls, const std::string &prefix,
                   const std::function<void(const std::string &, long)> &stop,
                   const std::function<void(const std::string &)> &recover) {
    for (long n = 1; n <= calls; ++n) {
      const std::string layer = prefix + std::to_string(n);
      stop(layer, n);
      if (HasFatalFailure()) return 0;
      const bool inside = inside_switch(layer);
      recover(layer);
      if (inside) return n;
    }
    return 0;
  }

  // The recovery of a stopped save (`recover`: the next open, finishing
  // it) killed at each of its file calls, counted by a sound recovery of
  // the same stopped state, and then another recovery (-copy first on
  // even kills, quenda's open first on odd): `outcome` checks the layer
  // whole and says whether it is the new one, which it must be where
  // `forward`.  `stop` makes the stopped save of a layer afresh.
  void kill_recoveries(const std::string &prefix, bool forward,
                       const std::function<void(const std::string &)> &stop,
                       const std::function<void(const std::string &)> &recover,
                       const std::function<bool(const std::string &, long)> &outcome) {
    const std::string sound = prefix + "0";
    stop(sound);
    if (HasFatalFailure()) return;
    const long calls = run_child(0, [&] { recover(sound); });
    EXPECT_EQ(outcome(sound, 0), forward) << "a sound recovery";
    if (HasFatalFailure()) return;
    ASSERT_GT(calls, 0);
    for (long n = 1; n <= calls; ++n) {
      SCOPED_TRACE("recovery killed at call " + std::to_string(n) + " of " + std::to_string(calls));
      const std::string layer = prefix + std::to_string(n);
      stop(layer);
      if (HasFatalFailure()) return;
      run_child(n, [&] { recover(layer); });
      EXPECT_EQ(outcome(layer, n), forward);
      if (HasFatalFailure()) return;
    }
  }
};

// The flow save killed at each of its file calls and around each of its
// catalogue updates: the old layer before its record, the new one after.
TEST_P(KilledSaves, AFlowSaveKilledAnywhereLeavesTheOldLayerOrTheNew) {
  const std::vector<double> old_cells = cells_of(write_layer(basin_test::WORLD_FLOW, "flow_old"));
  ASSERT_FALSE(old_cells.empty());
  edited_flow("flow_sound");
  if (HasFatalFailure()) return;
  const long calls = run_child(0, [] { save_flow_layer(0); });
  const std::vector<double> new_cells = cells_of(data_file("flow_sound.hdr"));
  ASSERT_FALSE(new_cells.empty());
  ASSERT_NE(new_cells, old_cells);
  ASSERT_GT(calls, 5);

  bool seen_old = false, seen_new = false;
  for (long n = 1; n <= calls; ++n) {
    SCOPED_TRACE("killed at call " + std::to_string(n) + " of " + std::to_string(calls));
    const std::string layer = "flow_" + std::to_string(n);
    edited_flow(layer);
    if (HasFatalFailure()) return;
    run_child(n, [] { save_flow_layer(0); });
    const bool saved = flow_outcome(layer, n % 2 == 0, old_cells, new_cells);
    (saved ? seen_new : seen_old) = true;
  }
  int k = 0;
  for (const char *step : FLOW_STEPS) {
    SCOPED_TRACE(std::string("killed at ") + step);
    const std::string layer = "flow_step_" + std::to_string(k++);
    edited_flow(layer);
    if (HasFatalFailure()) return;
    run_killed_at("save_flow_layer", step, [] { save_flow_layer(0); });
    const bool saved = flow_outcome(layer, k % 2 == 0, old_cells, new_cells);
    EXPECT_EQ(saved, strcmp(step, "staged") != 0);
  }
  EXPECT_TRUE(seen_old);
  EXPECT_TRUE(seen_new);
}

// A flow save killed inside its switch (the new header in place, the new
// data still staged): KARVEL_systems -copy as the first operation finishes
// the save before it copies, and clears nothing the record names.  Before,
// the copy cleared the old header kept aside and the staged data, and
// neither layer was left.
TEST_P(KilledSaves, ACopyAfterAFlowSaveKilledInsideItsSwitchFindsALayerWhole) {
  const std::vector<double> old_cells = cells_of(write_layer(basin_test::WORLD_FLOW, "flow_old"));
  edited_flow("flow_sound");
  if (HasFatalFailure()) return;
  const long calls = run_child(0, [] { save_flow_layer(0); });
  const std::vector<double> new_cells = cells_of(data_file("flow_sound.hdr"));
  int inside = 0;
  for (long n = 1; n <= calls; ++n) {
    SCOPED_TRACE("killed at call " + std::to_string(n) + " of " + std::to_string(calls));
    const std::string layer = "inside_" + std::to_string(n);
    edited_flow(layer);
    if (HasFatalFailure()) return;
    const std::string header = data_file(layer + ".hdr");
    const std::string old_header = orven_test::read_file(header);
    run_child(n, [] { save_flow_layer(0); });
    // Inside the switch: the header switched, the data not yet
    const bool switching = orven_test::read_file(header) != old_header &&
                           orven_test::file_exists(data_file(layer + ".dat.saving"));
    if (switching) {
      ++inside;
      EXPECT_EQ(layer_status(layer), "0");
    }
    copy_first(layer, layer + "_copy");
    const std::vector<double> stored = cells_of(header);
    EXPECT_TRUE(stored == old_cells || stored == new_cells);
    if (switching) {
      EXPECT_EQ(stored, new_cells);
    }
    EXPECT_EQ(cells_of(header_of(layer + "_copy")), stored);
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }
  EXPECT_GT(inside, 0) << "no kill fell inside the switch of " << calls << " calls";
}

// The basin save killed at each of its file calls: the next operation
// (-copy first, or quenda's open first) and the open find the old layer or
// the new one whole (its outlines, raster and table), its row valid.
TEST_P(KilledSaves, ABasinSaveKilledAtAnyFileCallLeavesTheOldLayerOrTheNew) {
  open_stored("basin_sound", four(), true);
  if (HasFatalFailure()) return;
  delete_working_basin(3);
  const long calls = run_child(0, [] { save_basin_layer(nullptr); });
  ASSERT_GT(calls, 5);
  {
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
  bool seen_old = false, seen_new = false;
  for (long n = 1; n <= calls; ++n) {
    SCOPED_TRACE("killed at call " + std::to_string(n) + " of " + std::to_string(calls));
    const std::string layer = "basin_" + std::to_string(n);
    open_stored(layer, four(), true);
    if (HasFatalFailure()) return;
    delete_working_basin(3);
    const layer_picture before = picture(layer, layer + "_table");
    run_child(n, [] { save_basin_layer(nullptr); });
    bool saved = false;
    basin_outcome(layer, "copy_" + std::to_string(n), n % 2 == 0, before, &saved);
    if (HasFatalFailure()) return;
    (saved ? seen_new : seen_old) = true;
  }
  EXPECT_TRUE(seen_old);
  EXPECT_TRUE(seen_new);
}

// A stopped save that the next operation cannot finish (a fifo stands at a
// staged name) holds the layer: -copy refuses in words that name the save
// and what is not done, every file stays, and once the staged file is back
// the next operation finishes the save.  A layer not valid with no record
// is named not valid, not "not found".
TEST_P(KilledSaves, AStoppedSaveThatCannotBeFinishedIsNamed) {
  edited_flow("held");
  if (HasFatalFailure()) return;
  run_killed_at("save_flow_layer", "marked not valid", [] { save_flow_layer(0); });
  ASSERT_FALSE(HasFatalFailure());
  const std::string header = data_file("held.hdr");
  const std::string staged = data_file("held.dat.saving");
  ASSERT_TRUE(orven_test::file_exists(staged));
  ASSERT_EQ(rename(staged.c_str(), (staged + ".aside").c_str()), 0);
  ASSERT_EQ(mkfifo(staged.c_str(), 0644), 0);
  const std::string old_header = orven_test::read_file(header);
  const orven_test::program_outcome refused = orven_test::run_program(
      KARVEL_SYSTEMS_PROGRAM, {"-copy", "held", "held_copy", "held_copy", "NULL"},
      {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.out.find("File " + staged +
                             " is a fifo, not a file this system staged; it is kept and the "
                             "stopped save of Flow direction GIS layer held is not finished"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(refused.out.find("not found"), std::string::npos) << refused.out;
  EXPECT_EQ(orven_test::read_file(header), old_header);
  EXPECT_TRUE(orven_test::file_exists(header + ".switch"));
  EXPECT_EQ(layer_status("held"), "0");
  EXPECT_EQ(layer_status("held_copy"), "");

  ASSERT_EQ(unlink(staged.c_str()), 0);
  ASSERT_EQ(rename((staged + ".aside").c_str(), staged.c_str()), 0);
  copy_first("held", "held_copy");
  EXPECT_NE(orven_test::read_file(header), old_header);
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();

  // Not valid, and no record to finish it
  exec("update " + schema() + ".product set status = 0 where layer = 'held'");
  const orven_test::program_outcome not_valid = orven_test::run_program(
      KARVEL_SYSTEMS_PROGRAM, {"-copy", "held", "held_again", "held_again", "NULL"},
      {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0"});
  EXPECT_NE(not_valid.status, 0);
  EXPECT_NE(not_valid.out.find("Input GIS layer \"held\" is not valid: a change of it did not "
                               "finish and no record of a save of it is left to finish it"),
            std::string::npos)
      << not_valid.out;
}

// A flow save killed with its files half switched (its row not valid),
// then another operation of KARVEL_systems first: each finishes the save
// before it goes on, so that it renames, archives or removes the new layer
// whole and leaves nothing of the save behind.
TEST_P(KilledSaves, EveryOperationFinishesAStoppedFlowSaveFirst) {
  const std::string archive = data_file("archive");
  ASSERT_EQ(mkdir(archive.c_str(), 0775), 0);
  // The flow layers' attribute table, which an archive dumps
  exec("create table " + schema() + ".direction ( code integer , name character ( 16 ) )");
  const struct operation_case {
    const char *what;
    std::vector<std::string> words;  // the layer is "op_<n>"
    const char *afterwards;          // the layer whose cells are the new ones, "" for none
  } cases[] = {{"rename", {"-rename", "op_0", "op_0_renamed", "", "NULL"}, "op_0_renamed"},
               {"archive", {"-archive", "op_1"}, ""},
               {"remove", {"-remove", "op_2"}, ""}};
  edited_flow("flow_sound");
  if (HasFatalFailure()) return;
  run_child(0, [] { save_flow_layer(0); });
  const std::vector<double> new_cells = cells_of(data_file("flow_sound.hdr"));
  int n = 0;
  for (const operation_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string layer = "op_" + std::to_string(n++);
    edited_flow(layer);
    if (HasFatalFailure()) return;
    run_killed_at("save_flow_layer", "files swapped", [] { save_flow_layer(0); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(layer_status(layer), "0");
    ASSERT_TRUE(orven_test::file_exists(data_file(layer + ".hdr.switch")));
    const orven_test::program_outcome done =
        orven_test::run_program(KARVEL_SYSTEMS_PROGRAM, c.words,
                                {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0", "ORVEN_ARCHIVE=" + archive});
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_EQ(done.out.find("not valid"), std::string::npos) << done.out;
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    if (c.afterwards[0] != '\0') {
      EXPECT_EQ(layer_status(c.afterwards), "1");
      EXPECT_EQ(cells_of(header_of(c.afterwards)), new_cells);
    } else {
      EXPECT_EQ(layer_status(layer), "");
    }
  }
}

// A stopped save, as the kill left it: at a step of the save (after the
// catalogue update or record it names), or (step nullptr) at the first
// file call that leaves it inside its switch; and whether its recovery
// finishes it (the new layer) or undoes it (the old one).
struct stopped_case {
  const char *name;
  const char *step;
  bool forward;
};

// A flow save's recovery killed at each of its file calls (around its one
// catalogue update, the row made valid between its renames and its
// removals), for a save stopped with its record written and its row still
// valid, before its first rename, inside its switch and after its last
// rename, and then the next open or -copy: the new layer whole, its row
// valid, nothing of the save left.
TEST_P(KilledSaves, AFlowSaveRecoveryKilledAnywhereIsFinishedByTheNext) {
  const std::vector<double> old_cells = cells_of(write_layer(basin_test::WORLD_FLOW, "flow_old"));
  edited_flow("flow_sound");
  if (HasFatalFailure()) return;
  const long calls = run_child(0, [] { save_flow_layer(0); });
  const std::vector<double> new_cells = cells_of(data_file("flow_sound.hdr"));
  ASSERT_NE(new_cells, old_cells);
  const auto recover = [this](const std::string &layer) {
    std::vector<double> cells;
    open_flow(layer, &cells);
  };
  const long inside = inside_call(
      calls, "fscan_",
      [this](const std::string &layer, long n) {
        edited_flow(layer);
        if (!HasFatalFailure()) run_child(n, [] { save_flow_layer(0); });
      },
      recover);
  ASSERT_GT(inside, 0) << "no kill of " << calls << " calls fell inside the switch";
  const stopped_case cases[] = {{"switch recorded", "switch recorded", true},
                                {"before the first rename", "marked not valid", true},
                                {"inside the switch", nullptr, true},
                                {"after the last rename", "files swapped", true}};
  int k = 0;
  for (const stopped_case &c : cases) {
    SCOPED_TRACE(std::string("save stopped ") + c.name);
    const std::string prefix = "fr" + std::to_string(k++) + "_";
    kill_recoveries(
        prefix, c.forward,
        [&](const std::string &layer) {
          edited_flow(layer);
          if (HasFatalFailure()) return;
          if (c.step != nullptr)
            run_killed_at("save_flow_layer", c.step, [] { save_flow_layer(0); });
          else
            run_child(inside, [] { save_flow_layer(0); });
          if (HasFatalFailure()) return;
          ASSERT_TRUE(orven_test::file_exists(data_file(layer + ".hdr.switch")));
          if (c.step == nullptr) {
            ASSERT_TRUE(inside_switch(layer));
          }
          StdoutCapture capture;
          close_flow_layer(2);
          capture.stop();
        },
        recover,
        [&](const std::string &layer, long n) {
          return flow_outcome(layer, n % 2 == 0, old_cells, new_cells);
        });
    if (HasFatalFailure()) return;
  }
}

// A basin save's recovery killed at each of its file calls (around its
// catalogue updates: the row made valid again by an undo, after its record
// loses the number of a transaction that did not commit), for a save
// stopped before its table's transaction, with that transaction recorded
// but not committed, committed before its first rename, inside its switch
// and after its last rename, and then -copy or quenda's open: the old
// layer or the new one whole as the commit decided, its row valid,
// nothing of the save left.
TEST_P(KilledSaves, ABasinSaveRecoveryKilledAnywhereIsFinishedOrUndoneByTheNext) {
  open_stored("basin_sound", four(), true);
  if (HasFatalFailure()) return;
  delete_working_basin(3);
  const long calls = run_child(0, [] { save_basin_layer(nullptr); });
  {
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
  const auto recover = [this](const std::string &layer) {
    std::string out;
    reopen_stored(layer, &out);
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  };
  const long inside = inside_call(
      calls, "bscan_",
      [this](const std::string &layer, long n) {
        open_stored(layer, four(), true);
        if (HasFatalFailure()) return;
        delete_working_basin(3);
        run_child(n, [] { save_basin_layer(nullptr); });
        StdoutCapture capture;
        close_basin_layer(1);
        capture.stop();
      },
      recover);
  ASSERT_GT(inside, 0) << "no kill of " << calls << " calls fell inside the switch";
  const stopped_case cases[] = {{"before its transaction", "marked not valid", false},
                                {"its transaction recorded", "transaction recorded", false},
                                {"committed, before the first rename", "committed", true},
                                {"inside the switch", nullptr, true},
                                {"after the last rename", "files switched", true}};
  int k = 0;
  for (const stopped_case &c : cases) {
    SCOPED_TRACE(std::string("save stopped ") + c.name);
    const std::string prefix = "br" + std::to_string(k++) + "_";
    layer_picture before;
    kill_recoveries(
        prefix, c.forward,
        [&](const std::string &layer) {
          open_stored(layer, four(), true);
          if (HasFatalFailure()) return;
          delete_working_basin(3);
          before = picture(layer, layer + "_table");
          if (c.step != nullptr)
            run_killed_at(nullptr, c.step, [] { save_basin_layer(nullptr); });
          else
            run_child(inside, [] { save_basin_layer(nullptr); });
          if (HasFatalFailure()) return;
          ASSERT_TRUE(save_switch::pending(header_of(layer)));
          if (c.step == nullptr) {
            ASSERT_TRUE(inside_switch(layer));
          }
          StdoutCapture capture;
          close_basin_layer(1);
          capture.stop();
        },
        recover,
        [&](const std::string &layer, long n) {
          bool saved = false;
          basin_outcome(layer, "cb" + layer.substr(2), n % 2 == 0, before, &saved);
          return saved;
        });
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, KilledSaves, ::testing::ValuesIn(DISKS),
                         [](const ::testing::TestParamInfo<disk_case> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
