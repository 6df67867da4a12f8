// save_basin_layer and zap_dead_basins on a stored layer of the small world:
// the review list, the stored files, table and catalogue row after a save,
// and a stored layer left wholly old (its row valid) when a save fails or
// its process dies.
#include "save_world.h"

#include <Xm/List.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "basin_save_files.h"
#include "failing_writes.h"
#include "pg_access.h"

namespace {

using basin_test::layer_picture;
using basin_test::SaveWorld;
using basin_test::stored_basin;
using orven_test::StdoutCapture;

std::function<Boolean(const char *, const char *)> step_hook;
Boolean call_step_hook(const char *function, const char *step) {
  return step_hook ? step_hook(function, step) : True;
}

const char ATTENTION[] = "!!! Hydrographs for reattributed basins require special attention !!!";
const char NO_DELETION[] = "No existing hydrographs require deletion";
const char NO_RECALCULATION[] = "No existing hydrographs require recalculation";

class SaveBasin : public SaveWorld {
 protected:
  void SetUp() override {
    SaveWorld::SetUp();
    basin_save_step_hook = call_step_hook;
  }
  void TearDown() override {
    basin_save_step_hook = nullptr;
    step_hook = nullptr;
    SaveWorld::TearDown();
  }

  // Files left beside the stored layer under temporary names.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    DIR *dir = opendir(data_root().c_str());
    while (dir != nullptr) {
      struct dirent *entry = readdir(dir);
      if (entry == nullptr) break;
      const std::string name = entry->d_name;
      auto ends = [&](const std::string &suffix) {
        return name.size() >= suffix.size() &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
      };
      if (name.compare(0, 3, "Tmp") == 0 || ends(".saving") || ends(".switch") ||
          name.find(".saving.") != std::string::npos)
        names.push_back(name);
    }
    if (dir != nullptr) closedir(dir);
    return names;
  }

  // Four basins: 2 deleted, the others live.
  std::vector<stored_basin> four() const {
    std::vector<stored_basin> basins = three();
    basins.push_back({4, 0, 2, 2, 2, 3, grid_.y(2), grid_.x(3)});
    return basins;
  }

  // The stored vector header of `layer`.
  void stored_header(const std::string &layer, vector_header *v) {
    init_vector_header(v);
    ASSERT_TRUE(read_vector_header(data_file(layer + ".hdr").c_str(), v));
  }
};

TEST_F(SaveBasin, NothingToSaveTouchesNothing) {
  open_stored("still", three());
  const layer_picture before = picture("still", "still_table");
  const std::string modified =
      query_value("select modify_time from " + schema() + ".product where layer = 'still'");
  basin_changes_not_saved = 0;
  std::string out;
  EXPECT_TRUE(save(&out, list_)) << out;
  EXPECT_TRUE(items(list_).empty());
  EXPECT_TRUE(picture("still", "still_table") == before);
  EXPECT_EQ(query_value("select modify_time from " + schema() + ".product where layer = 'still'"),
            modified);
}

TEST_F(SaveBasin, ReviewListsAffectedHydrographs) {
  // A basin without a description is named alone, without empty parentheses.
  const std::string recalculate_b1 = "Existing hydrographs for basin B1 require recalculation";
  const std::string delete_b3 = "Existing hydrographs for basin B3 may require deletion";
  struct review_case {
    const char *what;
    std::vector<std::string> changes;  // statements on quenda
    std::vector<std::string> expected;
  } cases[] = {
      {"nothing changed", {}, {ATTENTION, NO_DELETION, NO_RECALCULATION}},
      {"equal timestamps, another description",
       {"update quenda set description = 'other' where obj_identifier = 1"},
       {ATTENTION, NO_DELETION, NO_RECALCULATION}},
      {"a newer timestamp",
       {"update quenda set timestamp = '2021-01-01 10:00:00' where obj_identifier = 1"},
       {ATTENTION, NO_DELETION, recalculate_b1}},
      {"a newer timestamp and a description",
       {"update quenda set timestamp = '2021-01-01 10:00:00', description = 'Upper creek' where "
        "obj_identifier = 1"},
       {ATTENTION, NO_DELETION,
        "Existing hydrographs for basin B1 (Upper creek) require recalculation"}},
      {"a basin only in the stored table",
       {"delete from quenda where obj_identifier = 3"},
       {ATTENTION, NO_RECALCULATION, delete_b3}},
      {"a basin only in quenda",
       {"create temp table extra as select * from quenda where obj_identifier = 1",
        "update extra set obj_identifier = 5, name = 'B5', ch5_id = 'C5'",
        "insert into quenda select * from extra", "drop table extra"},
       {ATTENTION, NO_DELETION, NO_RECALCULATION}},
      {"both kinds, sorted",
       {"delete from quenda where obj_identifier = 3",
        "update quenda set timestamp = '2019-01-01 00:00:00' where obj_identifier = 1"},
       {ATTENTION, recalculate_b1, delete_b3}},
  };
  int n = 0;
  for (const review_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string layer = "review_" + std::to_string(n++);
    open_stored(layer, three());
    for (const std::string &sql : c.changes) engine_exec(sql);
    basin_changes_not_saved = 1;
    XmListDeleteAllItems(list_);
    std::string out;
    EXPECT_TRUE(save(&out, list_)) << out;
    EXPECT_EQ(items(list_), c.expected);
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
}

TEST_F(SaveBasin, SaveWritesTheLayerAndCompactsItsOutlines) {
  open_stored("kept", four());
  engine_exec("update quenda set description = 'renamed' where obj_identifier = 1");
  delete_working_basin(3);
  std::string out;
  ASSERT_TRUE(save(&out, list_)) << out;

  // The outlines: objects 1 and 4 with their identifiers, 2 and 3 gone
  vector_header v;
  stored_header("kept", &v);
  EXPECT_EQ(v.number_of_objects, 2u);
  EXPECT_EQ(v.next_object_identifier, 3u);
  EXPECT_STREQ(v.object_attribute_table, "kept_table");
  EXPECT_STREQ(v.object_file_pathname, data_file("kept.obj").c_str());
  EXPECT_STREQ(v.last_modified_by_module_comment, data_file("kept_raster.hdr").c_str());
  EXPECT_STREQ(v.data_source, basin_test::WORLD_FLOW);
  ASSERT_TRUE(open_vector_file(VECTOR_OPEN_READ, &v));
  vector_object_header object;
  memset(&object, 0, sizeof object);
  read_object_header(VECTOR_RECORD_INIT, 0, &object, &v);
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < v.number_of_objects; ++i) {
    ASSERT_TRUE(read_object_header(VECTOR_RECORD_NEXT, 0, &object, &v));
    ids.push_back(object.object_identifier);
    ASSERT_TRUE(read_object(&object, &v));  // its outline moved with it
    EXPECT_EQ(v.number_shared_objects, 1);
  }
  read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &v);
  close_vector_file(&v);
  free_vector_header(&v);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 4}));

  // The table: the live rows of quenda
  EXPECT_EQ(query_value("select string_agg ( obj_identifier :: text || trim ( coalesce ( "
                        "description , '' ) ) , ',' order by obj_identifier ) from " +
                        schema() + ".kept_table"),
            "1renamed,4");

  // The raster: basin 3's cells gone, the header stamped and packed
  raster_header r;
  init_raster_header(&r);
  std::string raster = data_file("kept_raster.hdr");
  ASSERT_TRUE(read_raster_header(&raster[0], &r));
  EXPECT_STREQ(r.data_file_pathname, data_file("kept_raster.dat").c_str());
  EXPECT_EQ(r.compressed, 1);
  EXPECT_STREQ(r.data_source, basin_test::WORLD_FLOW);
  EXPECT_GE(r.last_modified_year, 2024);
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &r));
  ASSERT_TRUE(read_raster_file(7, &r));
  EXPECT_EQ(r.data[9], 0);
  ASSERT_TRUE(read_raster_file(4, &r));
  EXPECT_EQ(r.data[4], 1);
  close_raster_file(&r);
  free_raster_header(&r);

  // The row valid, the engine back on its working files
  EXPECT_EQ(query_value("select status from " + schema() + ".product where layer = 'kept'"), "1");
  EXPECT_EQ(basin_changes_not_saved + basin_deleted, 0);
  EXPECT_STREQ(basin_header.object_attribute_table, "quenda");
  EXPECT_STREQ(basin_header.last_modified_by_module_comment, raster_header_path);
  EXPECT_STREQ(basin_header.object_file_pathname, basin_object_path);
  EXPECT_GE(basin_header.object_file_desc, 0);
  EXPECT_GE(basin_raster_header.data_file_desc, 0);
  EXPECT_STREQ(basin_raster_header.data_file_pathname, raster_data_path);
  EXPECT_TRUE(leftovers().empty());

  // A later save of a further change
  engine_exec("update quenda set description = 'again' where obj_identifier = 4");
  basin_changes_not_saved = 1;
  ASSERT_TRUE(save(&out)) << out;
  EXPECT_EQ(query_value("select trim ( description ) from " + schema() +
                        ".kept_table where obj_identifier = 4"),
            "again");
}

TEST_F(SaveBasin, EveryBasinDeleted) {
  open_stored("emptied", three());
  delete_working_basin(1);
  delete_working_basin(3);
  std::string out;
  ASSERT_TRUE(save(&out)) << out;
  vector_header v;
  stored_header("emptied", &v);
  EXPECT_EQ(v.number_of_objects, 0u);
  EXPECT_EQ(v.next_object_identifier, 1u);
  free_vector_header(&v);
  EXPECT_EQ(orven_test::read_file(data_file("emptied.obj")), "");
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".emptied_table"), "0");
  raster_header r;
  init_raster_header(&r);
  std::string raster = data_file("emptied_raster.hdr");
  ASSERT_TRUE(read_raster_header(&raster[0], &r));
  EXPECT_EQ(r.minimum_data_value, 1);
  EXPECT_EQ(r.maximum_data_value, 1);
  free_raster_header(&r);
}

TEST_F(SaveBasin, OnlyNoDataLeftUnderLiveBasinsIsRefused) {
  open_stored("blank", three());
  const layer_picture before = picture("blank", "blank_table");
  delete_working_basin(1);
  fill_working_raster(0);
  std::string out;
  EXPECT_FALSE(save(&out));
  EXPECT_NE(out.find("save_basin_layer"), std::string::npos) << out;
  EXPECT_EQ(user_msg.option, 435);
  EXPECT_TRUE(picture("blank", "blank_table") == before);
  EXPECT_EQ(basin_changes_not_saved, 1);
  EXPECT_EQ(fatal_error, 0);
  EXPECT_GE(basin_header.object_file_desc, 0);
  EXPECT_GE(basin_raster_header.data_file_desc, 0);
}

TEST_F(SaveBasin, PlainRasterTakesTheOldPackedFormAway) {
  write_basin_layer("packed", "packed_table", three(), false, true);
  ASSERT_TRUE(orven_test::file_exists(data_file("packed_raster.cmp")));
  basin_copy(open_basin_name, sizeof open_basin_name, "packed");
  std::string out;
  {
    StdoutCapture capture;
    ASSERT_EQ(open_basin_layer(2, nullptr, nullptr), 0) << capture.stop();
  }
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "0", 1);
  basin_changes_not_saved = 1;
  ASSERT_TRUE(save(&out)) << out;
  EXPECT_FALSE(orven_test::file_exists(data_file("packed_raster.cmp")));
  raster_header r;
  init_raster_header(&r);
  std::string raster = data_file("packed_raster.hdr");
  ASSERT_TRUE(read_raster_header(&raster[0], &r));
  EXPECT_EQ(r.compressed, 0);
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &r));
  ASSERT_TRUE(read_raster_file(7, &r));
  EXPECT_EQ(r.data[9], 3);
  close_raster_file(&r);
  free_raster_header(&r);
}

// Every step between the first change of the stored layer and the commit:
// a failure there leaves the layer as it was, its row valid, no file behind,
// and the engine able to save again.
TEST_F(SaveBasin, FailureAtEachStepLeavesTheOldLayer) {
  const char *steps[] = {
      "outlines staged", "raster staged",  "switch recorded", "marked not valid",
      "locked",          "table refilled", "marked valid",    "transaction recorded"};
  int n = 0;
  for (const char *step : steps) {
    SCOPED_TRACE(step);
    const std::string layer = "failing_" + std::to_string(n++);
    open_stored(layer, four());
    engine_exec("update quenda set description = 'changed' where obj_identifier = 1");
    delete_working_basin(3);
    const layer_picture before = picture(layer, layer + "_table");
    step_hook = [&](const char *, const char *at) -> Boolean {
      if (strcmp(at, step) != 0) return True;
      return report_failure(-1, "Injected failure", "test", 0);
    };
    std::string out;
    EXPECT_FALSE(save(&out));
    EXPECT_NE(out.find("Injected failure"), std::string::npos) << out;
    EXPECT_TRUE(picture(layer, layer + "_table") == before);
    EXPECT_EQ(before.status, "1");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(basin_changes_not_saved, 1);
    EXPECT_EQ(fatal_error, 0);

    step_hook = nullptr;
    EXPECT_TRUE(save(&out)) << out;
    const layer_picture after = picture(layer, layer + "_table");
    EXPECT_FALSE(after == before);
    EXPECT_EQ(after.status, "1");
    EXPECT_EQ(query_value("select count ( * ) from " + schema() + "." + layer + "_table"), "2");
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
}

// Other sessions read the old rows while the save refills the table.
TEST_F(SaveBasin, ReadersNeverSeeAnEmptyTable) {
  open_stored("read_during", four());
  delete_working_basin(3);
  std::vector<std::string> seen;
  step_hook = [&](const char *, const char *step) -> Boolean {
    if (strcmp(step, "table refilled") == 0 || strcmp(step, "transaction recorded") == 0)
      seen.push_back(query_value("select count ( * ) from " + schema() + ".read_during_table"));
    return True;
  };
  std::string out;
  ASSERT_TRUE(save(&out)) << out;
  EXPECT_EQ(seen, (std::vector<std::string>{"4", "4"}));
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".read_during_table"), "2");
}

// A process killed between any two steps of a save: its session's
// transaction ends with it, and the next open of the layer finishes the
// save (killed after its commit) or undoes it (before), so that the stored
// layer is wholly old or wholly new, its row valid, and no file is left
// behind.
TEST_F(SaveBasin, KilledSaveIsFinishedOrUndoneByTheNextOpen) {
  struct kill_case {
    const char *step;
    bool saved;  // the layer is the new one afterwards
  } cases[] = {{"outlines staged", false}, {"raster staged", false},
               {"switch recorded", false}, {"marked not valid", false},
               {"locked", false},          {"table refilled", false},
               {"marked valid", false},    {"transaction recorded", false},
               {"committed", true},        {"files switched", true}};
  int n = 0;
  for (const kill_case &c : cases) {
    SCOPED_TRACE(c.step);
    const std::string layer = "killed_" + std::to_string(n++);
    // A layer a save finished by the next open is measured there: its
    // outlines hold the downstream slots a link set again rewrites
    open_stored(layer, four(), true);
    delete_working_basin(3);
    const layer_picture before = picture(layer, layer + "_table");
    run_killed_at(nullptr, c.step, [] { save_basin_layer(nullptr); });
    ASSERT_FALSE(HasFatalFailure());

    // The next session opens the layer
    std::string out;
    ASSERT_EQ(reopen_stored(layer, &out), 0) << out;
    const layer_picture after = picture(layer, layer + "_table");
    EXPECT_EQ(after.status, "1");
    EXPECT_TRUE(leftovers().empty());
    if (c.saved) {
      // Wholly new: two live basins in the table, the outlines and the
      // raster that go with them (the open read them all)
      EXPECT_FALSE(after == before);
      EXPECT_EQ(query_value("select count ( * ) from " + schema() + "." + layer + "_table"), "2");
      EXPECT_EQ(number_basins, 2);
      ASSERT_TRUE(read_raster_file(7, &basin_raster_header));
      EXPECT_EQ(basin_raster_header.data[9], 0);
    } else {
      EXPECT_TRUE(after == before);
      EXPECT_EQ(number_basins, 3);
    }
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
}

// A save killed after its commit, and another layer's header comes to
// name one of the files the next open would switch in: that open leaves
// the file (and every other) as it is, naming it and the layer, and once
// that layer is mended it finishes the save.
TEST_F(SaveBasin, AKilledSaveIsNotFinishedOverAnotherLayersFile) {
  const std::string layer = "killed_held";
  open_stored(layer, four(), true);
  delete_working_basin(3);
  run_killed_at(nullptr, "committed", [] { save_basin_layer(nullptr); });
  ASSERT_FALSE(HasFatalFailure());
  {
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
  const std::string named = data_file(layer + ".obj");
  const std::string holder_header = data_file("holder.hdr");
  ASSERT_TRUE(orven_test::write_test_raster(holder_header, 4, 5));
  ASSERT_TRUE(orven_test::edit_raster_header(holder_header, [&](raster_header *h) {
    free(h->projection_file);
    h->projection_file = strdup(named.c_str());
  }));
  const int32_t holder = register_layer(0, "holder", holder_header);
  ASSERT_GT(holder, 0);
  const std::string bytes = orven_test::read_file(named);
  const std::string staged = orven_test::read_file(named + ".saving");
  ASSERT_NE(staged, bytes);

  basin_copy(open_basin_name, sizeof open_basin_name, layer.c_str());
  std::string out;
  {
    StdoutCapture capture;
    const int opened = open_basin_layer(2, nullptr, nullptr);
    out = capture.stop();
    EXPECT_EQ(opened, 1) << out;
  }
  EXPECT_NE(out.find("File " + named +
                     " is named by GIS layer \"holder\" too; nothing is put in "
                     "place"),
            std::string::npos)
      << out;
  EXPECT_EQ(orven_test::read_file(named), bytes);
  EXPECT_EQ(orven_test::read_file(named + ".saving"), staged);

  // The other layer mended, the open finishes the save
  ASSERT_TRUE(orven_test::edit_raster_header(holder_header, [&](raster_header *h) {
    free(h->projection_file);
    h->projection_file = strdup(data_file("holder.prj").c_str());
  }));
  basin_copy(open_basin_name, sizeof open_basin_name, layer.c_str());
  {
    StdoutCapture capture;
    const int opened = open_basin_layer(2, nullptr, nullptr);
    out = capture.stop();
    ASSERT_EQ(opened, 0) << out;
  }
  EXPECT_EQ(orven_test::read_file(named), staged);
  EXPECT_EQ(number_basins, 2);
  StdoutCapture capture;
  close_basin_layer(1);
  capture.stop();
}

// Every name the system keeps beside a basin layer's files: what the
// system left there (a killed save's record, staged files, the record of
// flow codes and its partial file, an operation's temporary files) goes at
// the next open or save; another layer's file, a fifo or a link at the name
// is kept as it is, with a note naming it, and the open or save goes on
// without waiting on it.
TEST_F(SaveBasin, SideFilesGoOnlyWhereTheyAreTheSystemsOwn) {
  enum class kind { ours, other_layers, fifo, link };
  enum class operation { open, save };
  struct side_name {
    const char *what;
    std::function<std::string(const std::string &layer)> path;
    const char *ours;  // what the system leaves there
    operation op;
    // For a staged file: the file it stands for, which the killed save
    // named in its record's staged file before it made the staged file.
    std::function<std::string(const std::string &layer)> staged_for;
  };
  // The tag of the layer's lock, which its temporary files carry.
  auto tag_of = [&](const std::string &layer) {
    return engine_value("select lpad ( to_hex ( hashtext ( 'ORVEN layer change " +
                        std::string(ORVEN_schema) +
                        "' ) ) , 8 , '0' ) || lpad ( to_hex ( hashtext ( '" + layer +
                        "' ) ) , 8 , '0' ) || lpad ( to_hex ( hashtext ( "
                        "current_database ( ) ) ) , 8 , '0' )");
  };
  const std::string pid = std::to_string(static_cast<long>(getpid()));
  const side_name names[] = {
      {"save record", [&](const std::string &l) { return data_file(l + ".hdr.switch"); },
       "ORVEN basin layer save\ntable x_table\n", operation::open, nullptr},
      {"save record staged",
       [&](const std::string &l) { return data_file(l + ".hdr.switch.saving"); }, "ORVEN basin la",
       operation::open, nullptr},
      {"staged header", [&](const std::string &l) { return data_file(l + ".hdr.saving"); },
       "staged bytes", operation::open,
       [&](const std::string &l) { return data_file(l + ".hdr"); }},
      {"staged raster header",
       [&](const std::string &l) { return data_file(l + "_raster.hdr.saving"); }, "staged bytes",
       operation::open, [&](const std::string &l) { return data_file(l + "_raster.hdr"); }},
      {"staged raster's packed table",
       [&](const std::string &l) { return data_file(l + "_raster.cmp.saving.cmp"); },
       "packed table", operation::open,
       [&](const std::string &l) { return data_file(l + "_raster.cmp"); }},
      {"temporary file",
       [&](const std::string &l) { return data_file("Tmp0000100007." + tag_of(l) + ".tmp"); },
       "scratch", operation::open, nullptr},
      {"temporary compression file",
       [&](const std::string &l) { return data_file("Tmp0000100008." + tag_of(l) + ".tmp.cmp"); },
       "scratch", operation::open, nullptr},
      {"record of flow codes", [&](const std::string &l) { return data_file(l + ".hdr.codes"); },
       "flow 1:2\nbasin 3:4\n", operation::save, nullptr},
      {"record's partial file",
       [&](const std::string &l) { return data_file(l + ".hdr.codes." + pid + ".part"); },
       "flow 1:2\nbas", operation::save, nullptr},
      {"record's partial file of a killed process",
       [&](const std::string &l) { return data_file(l + ".hdr.codes.999999.part"); }, "flow 1:2\n",
       operation::open, nullptr},
  };
  int n = 0;
  for (const side_name &name : names)
    for (kind k : {kind::ours, kind::other_layers, kind::fifo, kind::link}) {
      const std::string layer = "sides_" + std::to_string(++n);
      const char *const kinds[] = {"the system's own", "another layer's file", "a fifo", "a link"};
      SCOPED_TRACE(std::string(name.what) + " holding " + kinds[static_cast<int>(k)]);
      open_stored(layer, three());
      if (HasFatalFailure()) return;
      const std::string path = name.path(layer);
      // Another layer, whose header names the file at the name (or, for
      // the link, the file the link leads to).
      const std::string other = "other_" + std::to_string(n);
      const std::string other_header = data_file(other + ".hdr");
      const std::string other_file = data_file(other + ".prj");
      const std::string other_bytes = "bytes of layer " + other + "\n";
      ASSERT_TRUE(orven_test::write_test_raster(other_header, 4, 5));
      const std::string named = k == kind::other_layers ? path : other_file;
      ASSERT_TRUE(orven_test::edit_raster_header(other_header, [&](raster_header *h) {
        free(h->projection_file);
        h->projection_file = strdup(named.c_str());
      }));
      ASSERT_GT(register_layer(0, other, other_header), 0);
      orven_test::write_file(other_file, other_bytes);
      unlink(path.c_str());  // the open wrote the layer's record
      switch (k) {
        case kind::ours:
          orven_test::write_file(path, name.ours);
          if (name.staged_for)
            orven_test::write_file(
                data_file(layer + ".hdr.switch.saving"),
                "ORVEN basin layer save\nreplace " + name.staged_for(layer) + "\n");
          break;
        case kind::other_layers:
          orven_test::write_file(path, other_bytes);
          break;
        case kind::fifo:
          ASSERT_EQ(mkfifo(path.c_str(), 0664), 0);
          break;
        case kind::link:
          ASSERT_EQ(symlink(other_file.c_str(), path.c_str()), 0);
          break;
      }

      std::string out;
      alarm(60);  // a fifo waited on ends the test, not the run
      if (name.op == operation::open) {
        StdoutCapture capture;
        close_basin_layer(1);
        basin_copy(open_basin_name, sizeof open_basin_name, layer.c_str());
        const int opened = open_basin_layer(2, nullptr, nullptr);
        out = capture.stop();
        EXPECT_EQ(opened, 0) << out;
      } else {
        engine_exec("update quenda set description = 'later' where obj_identifier = 1");
        basin_changes_not_saved = 1;
        EXPECT_TRUE(save(&out)) << out;
      }
      alarm(0);

      struct stat st;
      const bool there = lstat(path.c_str(), &st) == 0;
      switch (k) {
        case kind::ours:
          // Gone, or (the record) written anew
          EXPECT_TRUE(!there || orven_test::read_file(path) != name.ours) << out;
          break;
        case kind::other_layers:
          ASSERT_TRUE(there) << out;
          EXPECT_EQ(orven_test::read_file(path), other_bytes);
          break;
        case kind::fifo:
          ASSERT_TRUE(there) << out;
          EXPECT_TRUE(S_ISFIFO(st.st_mode));
          break;
        case kind::link: {
          ASSERT_TRUE(there) << out;
          ASSERT_TRUE(S_ISLNK(st.st_mode));
          char target[ORVEN_PATH_SIZE] = "";
          ASSERT_GT(readlink(path.c_str(), target, sizeof target - 1), 0);
          EXPECT_EQ(std::string(target), other_file);
          break;
        }
      }
      EXPECT_EQ(orven_test::read_file(other_file), other_bytes);
      if (k != kind::ours) {
        EXPECT_TRUE(out.find("File " + path + " is kept: ") != std::string::npos ||
                    out.find("File " + path + " is named by GIS layer \"" + other +
                             "\" too and is kept") != std::string::npos)
            << out;
      }
      EXPECT_EQ(engine_value("select status from product where layer = '" + layer + "'"), "1");
      if (there && k != kind::ours) unlink(path.c_str());
      StdoutCapture capture;
      close_basin_layer(1);
      capture.stop();
    }
}

// The record of a save the next open cannot judge: one that cannot be read
// (a bad stretch of disk) may be a save to finish, so the open refuses,
// naming it, and nothing of the layer is removed or put back; once it reads,
// the open undoes the save.  A file far larger than any record is no
// record: kept and named, and the open goes on.
TEST_F(SaveBasin, ASaveRecordThatCannotBeReadHoldsTheLayer) {
  struct record_case {
    const char *what;
    bool unreadable;  // else too large to be a record
    int opened;
  } cases[] = {{"unreadable", true, 1}, {"too large", false, 0}};
  int n = 0;
  for (const record_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string layer = "held_record_" + std::to_string(++n);
    open_stored(layer, three());
    if (HasFatalFailure()) return;
    {
      StdoutCapture capture;
      close_basin_layer(1);
      capture.stop();
    }
    const std::string header = data_file(layer + ".hdr");
    const std::string record = header + ".switch";
    const std::string record_text =
        c.unreadable ? "ORVEN basin layer save\ntable " + layer + "_table\nreplace " + header + "\n"
                     : std::string(3 << 20, 'u');
    orven_test::write_file(record, record_text);
    orven_test::write_file(header + ".saving", "new header");
    const layer_picture before = picture(layer, layer + "_table");
    if (c.unreadable) failing_reads_path(record.c_str());
    basin_copy(open_basin_name, sizeof open_basin_name, layer.c_str());
    std::string out;
    {
      StdoutCapture capture;
      EXPECT_EQ(open_basin_layer(2, nullptr, nullptr), c.opened);
      out = capture.stop();
    }
    failing_reads_path("");
    EXPECT_EQ(orven_test::read_file(record), record_text);
    EXPECT_TRUE(picture(layer, layer + "_table") == before);
    if (c.unreadable) {
      EXPECT_NE(out.find("Basin GIS layer " + layer + " is not opened: the record of its last " +
                         "save, " + record + ", cannot be read (Input/output error)"),
                std::string::npos)
          << out;
      EXPECT_EQ(orven_test::read_file(header + ".saving"), "new header");
      // Read again, the record is a save not committed: undone
      basin_copy(open_basin_name, sizeof open_basin_name, layer.c_str());
      {
        StdoutCapture capture;
        EXPECT_EQ(open_basin_layer(2, nullptr, nullptr), 0);
        out = capture.stop();
      }
      EXPECT_TRUE(leftovers().empty()) << out;
    } else {
      EXPECT_NE(out.find("File " + record + " is kept: it is larger than a file this system makes"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find("File " + header + ".saving is kept: no record of a save names it"),
                std::string::npos)
          << out;
      unlink(record.c_str());
      unlink((header + ".saving").c_str());
    }
    EXPECT_TRUE(picture(layer, layer + "_table") == before);
    EXPECT_EQ(engine_value("select status from product where layer = '" + layer + "'"), "1");
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
}

// A user's own file at each name a save stages a file under, with no save
// that named it: the open keeps it byte for byte and names it; a save
// refuses by name before it writes there and leaves the stored layer as it
// was; with the file gone the save goes through.
TEST_F(SaveBasin, AUsersFileAtAStagedNameIsKeptAndTheSaveRefused) {
  int n = 0;
  for (const char *suffix : {".hdr", ".obj", ".str", "_raster.hdr", "_raster.dat", "_raster.cmp"}) {
    SCOPED_TRACE(suffix);
    const std::string layer = "users_staged_" + std::to_string(++n);
    open_stored(layer, three());
    if (HasFatalFailure()) return;
    const std::string path = data_file(layer + suffix + ".saving");
    const std::string bytes = "a user's own notes\n";
    orven_test::write_file(path, bytes);
    std::string out;
    {
      StdoutCapture capture;
      close_basin_layer(1);
      basin_copy(open_basin_name, sizeof open_basin_name, layer.c_str());
      EXPECT_EQ(open_basin_layer(2, nullptr, nullptr), 0);
      out = capture.stop();
    }
    EXPECT_EQ(orven_test::read_file(path), bytes);
    EXPECT_NE(out.find("File " + path + " is kept: no record of a save names it"),
              std::string::npos)
        << out;

    const layer_picture before = picture(layer, layer + "_table");
    engine_exec("update quenda set description = 'later' where obj_identifier = 1");
    basin_changes_not_saved = 1;
    EXPECT_FALSE(save(&out));
    EXPECT_NE(out.find("File " + path +
                       " stands where this system writes a file of its own; it "
                       "is kept and nothing is written"),
              std::string::npos)
        << out;
    EXPECT_EQ(orven_test::read_file(path), bytes);
    EXPECT_TRUE(picture(layer, layer + "_table") == before);
    EXPECT_EQ(engine_value("select status from product where layer = '" + layer + "'"), "1");

    unlink(path.c_str());
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(save(&out)) << out;
    EXPECT_FALSE(picture(layer, layer + "_table") == before);
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
}

// A killed save's staged file of several megabytes goes at the next open,
// judged by the save's record or by the names it wrote before each staged
// file, not by reading it; a name the kill cut short proves nothing, and
// the file stays.
TEST_F(SaveBasin, AKilledSavesLargeStagedFilesGo) {
  struct staged_case {
    const char *what;
    const char *record_suffix;  // where the save named the staged file
    bool whole_line;
    bool cleared;
  } cases[] = {{"record", ".switch", true, true},
               {"names written before the record", ".switch.saving", true, true},
               {"name cut short", ".switch.saving", false, false}};
  int n = 0;
  for (const staged_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string layer = "large_staged_" + std::to_string(++n);
    open_stored(layer, three());
    if (HasFatalFailure()) return;
    {
      StdoutCapture capture;
      close_basin_layer(1);
      capture.stop();
    }
    const std::string header = data_file(layer + ".hdr");
    const std::string data = data_file(layer + "_raster.dat");
    std::string record = "ORVEN basin layer save\n";
    if (strcmp(c.record_suffix, ".switch") == 0) record += "table " + layer + "_table\n";
    record += "replace " + data + (c.whole_line ? "\n" : "");
    orven_test::write_file(header + c.record_suffix, record);
    const std::string large(6 << 20, '\7');
    orven_test::write_file(data + ".saving", large);
    const layer_picture before = picture(layer, layer + "_table");
    basin_copy(open_basin_name, sizeof open_basin_name, layer.c_str());
    std::string out;
    {
      StdoutCapture capture;
      EXPECT_EQ(open_basin_layer(2, nullptr, nullptr), 0);
      out = capture.stop();
    }
    EXPECT_TRUE(picture(layer, layer + "_table") == before);
    EXPECT_FALSE(orven_test::file_exists(header + c.record_suffix)) << out;
    if (c.cleared) {
      EXPECT_TRUE(leftovers().empty()) << out;
    } else {
      EXPECT_EQ(orven_test::read_file(data + ".saving"), large);
      EXPECT_NE(out.find("File " + data + ".saving is kept: no record of a save names it"),
                std::string::npos)
          << out;
      unlink((data + ".saving").c_str());
    }
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
}

// An open whose scratch disk is full, fails or turns read-only at its
// first write there names the layer and its header, says its own files are
// left as they were, and leaves no working copy behind where it can remove
// one; the next open goes through.
TEST_F(SaveBasin, AnOpenThatCannotWriteItsWorkingCopyNamesTheLayer) {
  const std::string scratch = getenv("ORVEN_SCRATCH_PATH");
  struct disk_case {
    const char *what;
    int error;
    // The shim lets a name be made on its read-only disk that it will not
    // let go again; a disk truly read-only makes none.
    bool working_cleared;
  } cases[] = {{"full", ENOSPC, true}, {"failing", EIO, true}, {"read-only", EROFS, false}};
  int n = 0;
  for (const disk_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string layer = "scratch_disk_" + std::to_string(++n);
    open_stored(layer, three());
    if (HasFatalFailure()) return;
    {
      StdoutCapture capture;
      close_basin_layer(1);
      capture.stop();
    }
    const layer_picture before = picture(layer, layer + "_table");
    auto working = [&] {
      std::vector<std::string> names;
      DIR *dir = opendir(scratch.c_str());
      while (struct dirent *entry = dir != nullptr ? readdir(dir) : nullptr)
        if (strncmp(entry->d_name, "Tmp", 3) == 0) names.push_back(entry->d_name);
      if (dir != nullptr) closedir(dir);
      return names;
    };
    const std::vector<std::string> working_before = working();
    failing_writes_arm(scratch.c_str(), 1);
    failing_writes_fault(c.error, 1);
    basin_copy(open_basin_name, sizeof open_basin_name, layer.c_str());
    std::string out;
    {
      StdoutCapture capture;
      EXPECT_EQ(open_basin_layer(2, nullptr, nullptr), 1);
      out = capture.stop();
    }
    failing_writes_arm(nullptr, 0);
    EXPECT_NE(out.find("Basin GIS layer " + layer + " (" + data_file(layer + ".hdr") +
                       ") is not opened: its working copy in " + scratch + " cannot be written (" +
                       strerror(c.error) + "); the layer's own files are left as they were"),
              std::string::npos)
        << out;
    EXPECT_TRUE(picture(layer, layer + "_table") == before);
    if (c.working_cleared) {
      EXPECT_EQ(working(), working_before);
    }
    basin_copy(open_basin_name, sizeof open_basin_name, layer.c_str());
    StdoutCapture capture;
    EXPECT_EQ(open_basin_layer(2, nullptr, nullptr), 0);
    close_basin_layer(1);
    capture.stop();
  }
}

// A save packs the staged raster into a table and rewrites a header found
// beside the staged table (its name and ".hdr", whose compression table
// name the packing takes): what stands at those names after the open (a
// file another layer's header names, a fifo, a link) is no file of the
// save.  The save refuses, naming it, keeps it as it is and leaves the
// stored layer as it was.
TEST_F(SaveBasin, ASaveWritesNoPackingFileOverWhatStandsThere) {
  int n = 0;
  for (const char *suffix : {".cmp.saving.cmp", ".cmp.saving.hdr"})
    for (const char *thing : {"file", "fifo", "link"}) {
      const std::string layer = "packing_" + std::to_string(++n);
      SCOPED_TRACE(std::string(suffix) + " holding a " + thing);
      open_stored(layer, three());
      if (HasFatalFailure()) return;
      const std::string elsewhere = data_file(layer + "_elsewhere.txt");
      orven_test::write_file(elsewhere, "bytes of another layer\n");
      const std::string path = data_file(layer + "_raster" + suffix);
      if (strcmp(thing, "file") == 0)
        orven_test::write_file(path, "bytes of another layer\n");
      else if (strcmp(thing, "fifo") == 0)
        ASSERT_EQ(mkfifo(path.c_str(), 0664), 0);
      else
        ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
      const std::string stood = orven_test::what_stands_at(path);
      const std::string header = orven_test::read_file(data_file(layer + "_raster.hdr"));
      engine_exec("update quenda set description = 'later' where obj_identifier = 1");
      basin_changes_not_saved = 1;
      std::string out;
      alarm(60);  // a fifo waited on ends the test, not the run
      EXPECT_FALSE(save(&out)) << out;
      alarm(0);
      EXPECT_NE(out.find("File " + path + " stands where this system writes a file of its own"),
                std::string::npos)
          << out;
      EXPECT_EQ(orven_test::what_stands_at(path), stood);
      EXPECT_EQ(orven_test::read_file(elsewhere), "bytes of another layer\n");
      EXPECT_EQ(orven_test::read_file(data_file(layer + "_raster.hdr")), header);
      EXPECT_EQ(engine_value("select status from product where layer = '" + layer + "'"), "1");
      unlink(path.c_str());
      StdoutCapture capture;
      close_basin_layer(1);
      capture.stop();
    }
}

// A layer whose row is not valid, with no save to finish, is refused.
TEST_F(SaveBasin, OpenRefusesALayerNotWrittenWhole) {
  open_stored("invalid", three());
  {
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
  exec("update " + schema() + ".product set status = 0 where layer = 'invalid'");
  basin_copy(open_basin_name, sizeof open_basin_name, "invalid");
  StdoutCapture capture;
  const int opened = open_basin_layer(2, nullptr, nullptr);
  const std::string out = capture.stop();
  EXPECT_EQ(opened, 1);
  EXPECT_NE(out.find("Basin GIS layer invalid is not valid: it was not written whole"),
            std::string::npos)
      << out;
  EXPECT_EQ(ok_to_close_basin, 0);
}

// While another session saves the layer, a save here is refused and an
// open leaves that save's record alone.
TEST_F(SaveBasin, AnotherSessionsSaveIsLeftAlone) {
  open_stored("busy", three());
  delete_working_basin(3);
  const layer_picture before = picture("busy", "busy_table");
  const std::string header = data_file("busy.hdr");
  const std::string lock_key =
      "hashtext ( 'ORVEN basin layer save' ) , hashtext ( '" + header + "' )";
  exec("select pg_advisory_lock ( " + lock_key + " )");
  std::string out;
  EXPECT_FALSE(save(&out));
  EXPECT_NE(out.find("Basin GIS layer busy is being saved by another session"), std::string::npos)
      << out;
  EXPECT_TRUE(picture("busy", "busy_table") == before);
  EXPECT_TRUE(leftovers().empty());

  // Its record and a staged file, as a running save has them
  orven_test::write_file(header + ".switch",
                         "ORVEN basin layer save\ntable busy_table\nreplace " + header + "\n");
  orven_test::write_file(header + ".saving", "new header");
  EXPECT_EQ(reopen_stored("busy", &out), 1);
  EXPECT_NE(out.find("Basin GIS layer busy is being saved by another session"), std::string::npos)
      << out;
  EXPECT_TRUE(orven_test::file_exists(header + ".switch"));
  EXPECT_TRUE(orven_test::file_exists(header + ".saving"));

  // Once that session has gone, the open undoes the save it left
  exec("select pg_advisory_unlock ( " + lock_key + " )");
  basin_copy(open_basin_name, sizeof open_basin_name, "busy");  // a failed open forgets it
  {
    StdoutCapture capture;
    EXPECT_EQ(open_basin_layer(2, nullptr, nullptr), 0);
    out = capture.stop();
  }
  EXPECT_TRUE(leftovers().empty()) << out;
  EXPECT_TRUE(picture("busy", "busy_table") == before);
}

TEST_F(SaveBasin, SaveWaitsForAnotherWriterOfTheTable) {
  open_stored("shared", three());
  engine_exec("update quenda set description = 'mine' where obj_identifier = 1");
  basin_changes_not_saved = 1;
  exec("begin");
  exec("update " + schema() + ".shared_table set description = 'theirs' where obj_identifier = 3");
  Widget parent = user_msg.parent;
  user_msg.parent = nullptr;
  const std::string engine = engine_value("select pg_backend_pid ( )");
  std::atomic<bool> done(false);
  Boolean saved = False;
  std::thread saver([&] {
    saved = save_basin_layer(nullptr);
    done = true;
  });
  // The save is seen waiting on the other writer's lock (however long it
  // takes to get there), and has not finished
  const std::string waits =
      "select count ( * ) from pg_locks where not granted and pid = " + engine;
  bool waiting = false;
  for (int i = 0; i < 3000 && !waiting && !done.load(); ++i) {
    waiting = query_value(waits) != "0";
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(waiting);
  EXPECT_FALSE(done.load());
  exec("commit");
  saver.join();
  user_msg.parent = parent;
  EXPECT_TRUE(saved);
  // The save ran after the other writer: its rows are the ones kept
  EXPECT_EQ(query_value("select string_agg ( trim ( coalesce ( description , '' ) ) , ',' order "
                        "by obj_identifier ) from " +
                        schema() + ".shared_table"),
            "mine,");
}

TEST_F(SaveBasin, RefusedOutOfOrderAndForANewLayer) {
  struct order_case {
    const char *what;
    std::function<void()> arrange;
    const char *message;
  } cases[] = {
      {"fatal error", [] { fatal_error = 1; }, "Programmer did not ensure fatal error trapped"},
      {"new layer", [] { basin_new = 1; }, "Programmer did not ensure basin GIS layer not new"},
      {"flow changes", [] { flow_changes_not_saved = 1; },
       "Programmer did not ensure flow direction GIS layer saved"},
  };
  open_stored("ordered", three());
  for (const order_case &c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    basin_changes_not_saved = 1;
    std::string out;
    EXPECT_FALSE(save(&out));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    fatal_error = basin_new = flow_changes_not_saved = 0;
  }
}

TEST_F(SaveBasin, StoredTableNameMustBeAnIdentifier) {
  open_stored("badname", three());
  // Another program rewrote the stored header meanwhile
  vector_header v;
  stored_header("badname", &v);
  basin_set_text(&v.object_attribute_table, "t; drop table product");
  ASSERT_TRUE(write_vector_header(data_file("badname.hdr").c_str(), &v));
  free_vector_header(&v);
  basin_changes_not_saved = 1;
  std::string out;
  EXPECT_FALSE(save(&out));
  EXPECT_NE(out.find("Invalid SQL identifier"), std::string::npos) << out;
  EXPECT_NE(query_value("select to_regclass ( '" + schema() + ".product' ) :: text"), "");
}

// A save whose switch stops after its commit leaves its record to the next
// open, which finishes it.  A later save in the same session never removes
// that record: it is refused in words, the record and the staged files
// stay byte for byte, and the next open finishes the first save (the layer
// wholly new, nothing left behind).  The switch stops at its commit point,
// after its last rename (both by the step hook), or at its first rename
// through the failing-writes shim (EIO).  Before, a later save whose staged
// names were free took the record for its own and removed it.
TEST_F(SaveBasin, ASaveLeftToRecoveryIsNotUndoneByALaterSaveOfTheSession) {
  const struct stop_case {
    const char *what;
    const char *step;  // where the first save stops
    bool shim;         // the step arms the shim instead: the next rename fails
  } cases[] = {{"stopped at its commit", "committed", false},
               {"stopped after its last rename", "files switched", false},
               {"its first rename failing", "committed", true}};
  int n = 0;
  for (const stop_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string layer = "pending_" + std::to_string(++n);
    open_stored(layer, four(), true);
    if (HasFatalFailure()) return;
    delete_working_basin(3);
    std::string watched = data_root();
    while (watched.size() > 1 && watched.back() == '/') watched.pop_back();
    step_hook = [&](const char *, const char *at) -> Boolean {
      if (strcmp(at, c.step) != 0) return True;
      if (!c.shim) return report_failure(-1, "Injected failure", "test", 0);
      failing_writes_arm(watched.c_str(), 1);
      failing_writes_fault(EIO, 0);
      return True;
    };
    std::string out;
    EXPECT_FALSE(save(&out));
    step_hook = nullptr;
    failing_writes_arm(nullptr, 0);
    const std::string record = data_file(layer + ".hdr.switch");
    ASSERT_TRUE(orven_test::file_exists(record)) << out;
    const std::map<std::string, std::string> pending = [&] {
      std::map<std::string, std::string> files;
      for (const std::string &name : leftovers())
        files[name] = orven_test::read_file(data_file(name));
      return files;
    }();

    // The same session saves again
    engine_exec("update quenda set description = 'later' where obj_identifier = 1");
    basin_changes_not_saved = 1;
    EXPECT_FALSE(save(&out));
    EXPECT_NE(out.find("Basin GIS layer " + layer +
                       " is not saved: its last save is pending "
                       "recovery (" +
                       record +
                       " records it); reopen the layer to finish that "
                       "save, or Save As keeps the work under a new name"),
              std::string::npos)
        << out;
    std::map<std::string, std::string> now;
    for (const std::string &name : leftovers()) now[name] = orven_test::read_file(data_file(name));
    EXPECT_EQ(now, pending);

    // The next open finishes the first save
    ASSERT_EQ(reopen_stored(layer, &out), 0) << out;
    EXPECT_TRUE(leftovers().empty()) << out;
    EXPECT_EQ(engine_value("select status from product where layer = '" + layer + "'"), "1");
    EXPECT_EQ(query_value("select count ( * ) from " + schema() + "." + layer + "_table"), "2");
    EXPECT_EQ(number_basins, 2);
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
}

}  // namespace
