// saveas_basin_layer and saveas_flow_layer: a new catalogue layer from the
// working copies, the refusals that leave the engine usable, nothing left
// behind by a failure, and later saves going to the new layer.
#include "save_world.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "basin_save_files.h"
#include "failing_writes.h"
#include "pg_access.h"
#include "program_run.h"

namespace {

using basin_test::layer_picture;
using basin_test::SaveWorld;
using orven_test::StdoutCapture;

std::function<Boolean(const char *, const char *)> step_hook;
Boolean call_step_hook(const char *function, const char *step) {
  return step_hook ? step_hook(function, step) : True;
}

class SaveAs : public SaveWorld {
 protected:
  void SetUp() override {
    SaveWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    basin_save_step_hook = call_step_hook;
    basin_dir_ = group_file(301, "");
    flow_dir_ = group_file(204, "");
  }
  void TearDown() override {
    basin_save_step_hook = nullptr;
    step_hook = nullptr;
    SaveWorld::TearDown();
  }

  bool saveas_basin(const char *file, const char *layer, const char *table,
                    std::string *out = nullptr) {
    basin_copy(saveas_basin_file, sizeof saveas_basin_file, file);
    basin_copy(saveas_basin_name, sizeof saveas_basin_name, layer);
    basin_copy(saveas_basin_table, sizeof saveas_basin_table, table);
    StdoutCapture capture;
    const bool ok = saveas_basin_layer();
    const std::string text = capture.stop();
    if (out != nullptr) *out = text;
    return ok;
  }
  bool saveas_flow(const char *file, const char *layer, std::string *out = nullptr) {
    basin_copy(saveas_flow_file, sizeof saveas_flow_file, file);
    basin_copy(saveas_flow_name, sizeof saveas_flow_name, layer);
    StdoutCapture capture;
    const bool ok = saveas_flow_layer();
    const std::string text = capture.stop();
    if (out != nullptr) *out = text;
    return ok;
  }

  std::string status_of(const std::string &layer) { return status(layer); }
  std::string status(const std::string &layer) {
    return query_value("select status from " + schema() + ".product where layer = '" + layer + "'");
  }
  bool table_there(const std::string &table) {
    return query_value("select count ( * ) from pg_tables where schemaname = '" + schema() +
                       "' and tablename = '" + table + "'") == "1";
  }
  std::vector<std::string> files_in(const std::string &directory) {
    std::vector<std::string> names;
    DIR *dir = opendir(directory.c_str());
    while (dir != nullptr) {
      struct dirent *entry = readdir(dir);
      if (entry == nullptr) break;
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    if (dir != nullptr) closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }

  // A Save As of each kind under the name given, from the layer it starts
  // from; `function` names the save's engine entry, for its step hook.
  struct saveas_case {
    const char *what;
    const char *function;  // nullptr: no save
    std::function<bool(const std::string &, std::string *)> save;
  };
  std::vector<saveas_case> saveas_cases() {
    return {
        {"basin layer", "saveas_basin_layer",
         [this](const std::string &name, std::string *out) {
           open_stored(name + "_base", three());
           return saveas_basin(name.c_str(), name.c_str(), (name + "_table").c_str(), out);
         }},
        {"flow layer", "saveas_flow_layer",
         [this](const std::string &name, std::string *out) {
           flow_edited = flow_changes_not_saved = 1;
           return saveas_flow(name.c_str(), name.c_str(), out);
         }},
    };
  }

  std::string basin_dir_, flow_dir_;
};

TEST_F(SaveAs, StoredLayerUnderANewName) {
  std::vector<basin_test::stored_basin> basins = three();
  basins.push_back({4, 0, 2, 2, 2, 3, grid_.y(2), grid_.x(3)});
  open_stored("original", basins);
  delete_working_basin(3);
  const basin_test::layer_picture original = picture("original", "original_table");
  vector_header stored;
  init_vector_header(&stored);
  ASSERT_TRUE(read_vector_header(data_file("original.hdr").c_str(), &stored));
  const uint16_t created = stored.created_year;
  free_vector_header(&stored);
  std::string out;
  ASSERT_TRUE(saveas_basin("copied", "copied_layer", "copied_table", &out)) << out;

  // The new layer, valid, with its files and table
  EXPECT_EQ(status("copied_layer"), "1");
  const std::string header = basin_dir_ + "copied.hdr";
  vector_header v;
  init_vector_header(&v);
  ASSERT_TRUE(read_vector_header(header.c_str(), &v));
  EXPECT_EQ(std::to_string(v.product_code), query_value("select product_id from " + schema() +
                                                        ".product where layer = 'copied_layer'"));
  EXPECT_STREQ(v.object_attribute_table, "copied_table");
  EXPECT_STREQ(v.object_file_pathname, (basin_dir_ + "copied.obj").c_str());
  EXPECT_STREQ(v.last_modified_by_module_comment, (basin_dir_ + "copied.raster.hdr").c_str());
  EXPECT_EQ(v.number_of_objects, 2u);
  EXPECT_EQ(v.created_year, created);  // a stored layer keeps its creation date
  EXPECT_GE(v.last_modified_year, 2024);
  free_vector_header(&v);
  raster_header r;
  init_raster_header(&r);
  std::string raster = basin_dir_ + "copied.raster.hdr";
  ASSERT_TRUE(read_raster_header(&raster[0], &r));
  EXPECT_EQ(r.product_code, 0u);
  EXPECT_STREQ(r.data_file_pathname, (basin_dir_ + "copied.raster.dat").c_str());
  free_raster_header(&r);
  EXPECT_EQ(query_value("select string_agg ( obj_identifier :: text , ',' order by "
                        "obj_identifier ) from " +
                        schema() + ".copied_table"),
            "1,4");
  EXPECT_EQ(query_value("select count ( * ) from information_schema.columns where table_schema "
                        "= '" +
                        schema() + "' and table_name = 'copied_table'"),
            "53");

  // The engine works on it now
  EXPECT_STREQ(open_basin_name, "copied_layer");
  EXPECT_STREQ(orig_basin_path, header.c_str());
  EXPECT_STREQ(orig_raster_path, raster.c_str());
  EXPECT_EQ(basin_changes_not_saved + basin_new + basin_deleted + fatal_error, 0);
  EXPECT_STREQ(basin_header.object_attribute_table, "quenda");
  EXPECT_GE(basin_header.object_file_desc, 0);
  EXPECT_GE(basin_raster_header.data_file_desc, 0);

  // A later save goes to the new layer only
  engine_exec("update quenda set description = 'later' where obj_identifier = 4");
  basin_changes_not_saved = 1;
  {
    StdoutCapture capture;
    ASSERT_TRUE(save_basin_layer(nullptr)) << capture.stop();
  }
  EXPECT_EQ(query_value("select trim ( description ) from " + schema() +
                        ".copied_table where obj_identifier = 4"),
            "later");
  EXPECT_TRUE(picture("original", "original_table") == original);
}

TEST_F(SaveAs, NewLayerTakesTodayAsItsCreation) {
  {
    StdoutCapture capture;
    ASSERT_TRUE(new_basin_layer(nullptr, nullptr)) << capture.stop();
  }
  std::string out;
  ASSERT_TRUE(saveas_basin("fresh", "fresh_layer", "fresh_table", &out)) << out;
  vector_header v;
  init_vector_header(&v);
  ASSERT_TRUE(read_vector_header((basin_dir_ + "fresh.hdr").c_str(), &v));
  EXPECT_GE(v.created_year, 2024);
  EXPECT_EQ(v.number_of_objects, 0u);
  free_vector_header(&v);
  EXPECT_EQ(status("fresh_layer"), "1");
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".fresh_table"), "0");
  EXPECT_EQ(basin_new, 0);
}

TEST_F(SaveAs, RefusalsLeaveTheEngineUsable) {
  open_stored("held", three());
  orven_test::write_file(basin_dir_ + "taken.hdr", "");
  struct refusal_case {
    const char *what;
    const char *file, *layer, *table;
    const char *message;
  } cases[] = {
      {"a layer name in use", "n1", "held", "n1_table", "held"},
      {"an existing header file", "taken", "n2", "n2_table", "taken.hdr"},
      {"an existing table", "n3", "n3", "held_table", "Table held_table already in use"},
      {"a table name that is no identifier", "n4", "n4", "t4; drop table product",
       "Invalid SQL identifier"},
      {"a file name with a directory", "../n5", "n5", "n5_table", "not a plain file name"},
  };
  const std::string products = query_value("select count ( * ) from " + schema() + ".product");
  const std::vector<std::string> before = files_in(basin_dir_);
  for (const refusal_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_FALSE(saveas_basin(c.file, c.layer, c.table, &out));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(fatal_error, 0);
    EXPECT_STREQ(open_basin_name, "held");
    EXPECT_STREQ(orig_basin_path, data_file("held.hdr").c_str());
    EXPECT_STREQ(basin_header.object_file_pathname, basin_object_path);
    EXPECT_GE(basin_header.object_file_desc, 0);
    EXPECT_GE(basin_raster_header.data_file_desc, 0);
    EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product"), products);
    EXPECT_EQ(files_in(basin_dir_), before);
  }
  // Still able to store it
  std::string out;
  EXPECT_TRUE(saveas_basin("n6", "n6", "n6_table", &out)) << out;
}

TEST_F(SaveAs, FailureLeavesNothingBehind) {
  int n = 0;
  for (const char *step : {"registered", "outlines written", "table filled", "raster written"}) {
    SCOPED_TRACE(step);
    open_stored("base_" + std::to_string(++n), three());
    const std::vector<std::string> before = files_in(basin_dir_);
    step_hook = [&](const char *, const char *at) -> Boolean {
      if (strcmp(at, step) != 0) return True;
      return report_failure(-1, "Injected failure", "test", 0);
    };
    std::string out;
    EXPECT_FALSE(saveas_basin("lost", "lost_layer", "lost_table", &out));
    step_hook = nullptr;
    EXPECT_EQ(status("lost_layer"), "");
    EXPECT_FALSE(table_there("lost_table"));
    EXPECT_EQ(files_in(basin_dir_), before);
    EXPECT_EQ(fatal_error, 1);
    fatal_error = 0;
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
}

TEST_F(SaveAs, FlowLayerUnderANewNameThenSavedInPlace) {
  const std::string reference_header = orven_test::read_file(data_file("world_flow.hdr"));
  const std::string reference_data = orven_test::read_file(data_file("world_flow.dat"));
  auto edit = [&](int32_t row, int32_t column) {
    ASSERT_TRUE(read_raster_file(row, &flow_header));
    flow_header.data[column] += FLOW_NON_CONTRIBUTING;
    ASSERT_TRUE(write_raster_file(row, &flow_header));
    flow_edited = flow_changes_not_saved = 1;
  };
  edit(3, 3);
  std::string out;
  ASSERT_TRUE(saveas_flow("flow_two", "flow_two", &out)) << out;
  EXPECT_EQ(status("flow_two"), "1");
  EXPECT_STREQ(open_flow_name, "flow_two");
  EXPECT_STREQ(orig_flow_name, basin_test::WORLD_FLOW);
  EXPECT_STREQ(orig_flow_path, (flow_dir_ + "flow_two.hdr").c_str());
  EXPECT_EQ(flow_changes_not_saved + fatal_error, 0);
  EXPECT_GE(flow_header.data_file_desc, 0);

  edit(4, 4);
  EXPECT_EQ(save_flow_layer(0), 0);
  raster_header h;
  init_raster_header(&h);
  std::string header = flow_dir_ + "flow_two.hdr";
  ASSERT_TRUE(read_raster_header(&header[0], &h));
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &h));
  ASSERT_TRUE(read_raster_file(3, &h));
  EXPECT_EQ(h.data[3], FLOW_NON_CONTRIBUTING + FLOW_SOUTH);
  ASSERT_TRUE(read_raster_file(4, &h));
  EXPECT_EQ(h.data[4], FLOW_NON_CONTRIBUTING + FLOW_SOUTH);
  close_raster_file(&h);
  free_raster_header(&h);
  EXPECT_EQ(orven_test::read_file(data_file("world_flow.hdr")), reference_header);
  EXPECT_EQ(orven_test::read_file(data_file("world_flow.dat")), reference_data);
}

TEST_F(SaveAs, FlowFailureLeavesNothingBehind) {
  ASSERT_TRUE(read_raster_file(3, &flow_header));
  flow_header.data[3] += FLOW_NON_CONTRIBUTING;
  ASSERT_TRUE(write_raster_file(3, &flow_header));
  for (const char *step : {"registered", "files written"}) {
    SCOPED_TRACE(step);
    flow_edited = flow_changes_not_saved = 1;
    const std::vector<std::string> before = files_in(flow_dir_);
    step_hook = [&](const char *, const char *at) -> Boolean {
      if (strcmp(at, step) != 0) return True;
      return report_failure(-1, "Injected failure", "test", 0);
    };
    std::string out;
    EXPECT_FALSE(saveas_flow("gone", "gone", &out));
    step_hook = nullptr;
    EXPECT_NE(out.find("Injected failure"), std::string::npos) << out;
    EXPECT_EQ(status("gone"), "");
    EXPECT_EQ(files_in(flow_dir_), before);
    EXPECT_EQ(fatal_error, 1);
    fatal_error = 0;
    EXPECT_STREQ(open_flow_name, basin_test::WORLD_FLOW);
    EXPECT_STREQ(flow_header.data_file_pathname, flow_data_path);
    EXPECT_GE(flow_header.data_file_desc, 0);
  }
}

// A Save As holds the catalogue's layer-files lock from before its layer is
// registered until the layer is whole.  KARVEL_systems removing another
// layer while the save stands between registering its layer and writing its
// header waits, naming this process, changes nothing meanwhile, and then
// removes that layer whole: its files and its rows.
TEST_F(SaveAs, RemovalBesideASaveWaitsThenRemovesWhole) {
  const std::vector<saveas_case> cases = saveas_cases();
  const std::string holder = "Layer files of this catalogue are being changed by process " +
                             std::to_string(static_cast<long>(getpid()));
  int n = 0;
  for (const saveas_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string other = "other_" + std::to_string(++n), saved = "saved_" + std::to_string(n);
    const std::string header = group_file(0, other + ".hdr");
    const std::string data = header.substr(0, header.size() - 4) + ".dat";
    ASSERT_TRUE(orven_test::write_test_raster(header, 4, 5));
    ASSERT_GT(register_layer(0, other, header), 0);

    orven_test::running_program removal;
    bool waited = false, untouched = false;
    std::string saved_status;
    step_hook = [&](const char *function, const char *at) -> Boolean {
      if (strcmp(function, c.function) != 0 || strcmp(at, "registered") != 0) return True;
      removal = orven_test::start_program(KARVEL_SYSTEMS_PROGRAM, {"-remove", other},
                                          {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0"});
      waited = orven_test::wait_for_output(&removal, holder);
      untouched =
          orven_test::file_exists(header) && orven_test::file_exists(data) && status(other) == "1";
      saved_status = status(saved);
      return True;
    };
    std::string out;
    const bool ok = c.save(saved, &out);
    step_hook = nullptr;
    ASSERT_TRUE(ok) << out;
    const orven_test::program_outcome removed = orven_test::finish_program(&removal);
    EXPECT_TRUE(waited) << removed.out;
    EXPECT_NE(removed.out.find(": GIS layer \"" + other + "\" waits until it is done"),
              std::string::npos)
        << removed.out;
    EXPECT_TRUE(untouched);
    EXPECT_EQ(saved_status, "0");
    EXPECT_EQ(removed.status, 0) << removed.out;
    EXPECT_NE(removed.out.find("GIS layer \"" + other + "\" removed"), std::string::npos)
        << removed.out;
    EXPECT_EQ(removed.out.find("is kept"), std::string::npos) << removed.out;
    EXPECT_FALSE(orven_test::file_exists(header));
    EXPECT_FALSE(orven_test::file_exists(data));
    EXPECT_EQ(status(other), "");
    EXPECT_EQ(status(saved), "1");
  }
}

// A Save As killed after it registered its layer, before it wrote the
// layer's header, leaves a row of a writer that has gone: the next
// operation clears it (naming it), and KARVEL_systems removing another
// layer removes that layer whole, its files with its rows.  A header that a
// user deleted from a valid layer is no leftover: that layer stays, and
// since its header may have named any file, the other removal keeps its
// files and names the layer to mend or remove first.
TEST_F(SaveAs, KilledSaveLeavesNoLayerThatStopsAnotherRemoval) {
  // The save killed in turn, then a header deleted by hand (no save).
  std::vector<saveas_case> cases = saveas_cases();
  cases.push_back({"header deleted by hand", nullptr, nullptr});
  int n = 0;
  for (const saveas_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string other = "whole_" + std::to_string(++n), left = "left_" + std::to_string(n);
    const std::string header = group_file(0, other + ".hdr");
    const std::string data = header.substr(0, header.size() - 4) + ".dat";
    ASSERT_TRUE(orven_test::write_test_raster(header, 4, 5));
    ASSERT_GT(register_layer(0, other, header), 0);

    if (c.function != nullptr) {
      run_killed_at(c.function, "registered", [&] {
        std::string out;
        c.save(left, &out);
      });
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_EQ(status_of(left), "0");
    } else {
      const std::string deleted = group_file(0, left + ".hdr");
      ASSERT_TRUE(orven_test::write_test_raster(deleted, 4, 5));
      ASSERT_GT(register_layer(0, left, deleted), 0);
      ASSERT_EQ(unlink(deleted.c_str()), 0);
    }

    const orven_test::program_outcome removed = orven_test::run_program(
        KARVEL_SYSTEMS_PROGRAM, {"-remove", other}, {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0"});
    if (c.function == nullptr) {
      // A header a user deleted may have named any file (it may come back
      // with the disk it lives on): the removal keeps the layer whole, and
      // says why, rather than keep files of no layer.
      EXPECT_EQ(removed.status, 255) << removed.out;
      EXPECT_NE(removed.out.find("of GIS layer \"" + left +
                                 "\" cannot be read and may name it; nothing is removed: mend or "
                                 "remove GIS layer \"" +
                                 left + "\" first"),
                std::string::npos)
          << removed.out;
      EXPECT_EQ(status_of(other), "1");
      EXPECT_TRUE(orven_test::file_exists(header));
      EXPECT_TRUE(orven_test::file_exists(data));
    } else {
      EXPECT_EQ(removed.status, 0) << removed.out;
      EXPECT_NE(removed.out.find("GIS layer \"" + other + "\" removed"), std::string::npos)
          << removed.out;
      EXPECT_EQ(status_of(other), "");
      EXPECT_EQ(removed.out.find("is kept"), std::string::npos) << removed.out;
      EXPECT_FALSE(orven_test::file_exists(header));
      EXPECT_FALSE(orven_test::file_exists(data));
    }
    if (c.function != nullptr) {
      EXPECT_NE(removed.out.find("GIS layer \"" + left +
                                 "\" was left by a writer that ended before it wrote its header"),
                std::string::npos)
          << removed.out;
      EXPECT_EQ(status_of(left), "");
    } else {
      EXPECT_EQ(status_of(left), "1");
    }
  }
}

// A save in place killed at any step after it marked its layer not valid,
// and a user moves the layer's header aside (to mend it, say): another
// layer's operation runs the half-made cleaner, which finds the layer not
// valid with nothing at its header's name, but no registering writer's
// mark.  It is not the cleaner's: its rows and files stay and it is named;
// with its header back, the basin layer's next open undoes the save by its
// record and the flow layer's files are as the save left them.
TEST_F(SaveAs, AKilledSaveInPlaceWithItsHeaderAsideIsKeptAndNamed) {
  struct kill_case {
    const char *what;
    const char *function, *step;
  } cases[] = {
      {"basin layer", "save_basin_layer", "marked not valid"},
      {"basin layer", "save_basin_layer", "locked"},
      {"basin layer", "save_basin_layer", "table refilled"},
      {"basin layer", "save_basin_layer", "marked valid"},
      {"basin layer", "save_basin_layer", "transaction recorded"},
      {"flow layer", "save_flow_layer", "files swapped"},
  };
  const std::string other = "bystander";
  const std::string other_header = group_file(0, other + ".hdr");
  ASSERT_TRUE(orven_test::write_test_raster(other_header, 4, 5));
  ASSERT_GT(register_layer(0, other, other_header), 0);
  int n = 0;
  for (const kill_case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + " killed at " + c.step);
    const bool basin = strcmp(c.what, "basin layer") == 0;
    const std::string layer = (basin ? "in_place_" : "flow_in_place_") + std::to_string(++n);
    std::string header;
    layer_picture before;
    std::vector<std::string> files;  // the layer's files but its header
    if (basin) {
      open_stored(layer, three());
      engine_exec("update quenda set description = 'later' where obj_identifier = 1");
      basin_changes_not_saved = 1;
      before = picture(layer, layer + "_table");
      header = data_file(layer + ".hdr");
      for (const auto &file : before.files)
        if (file.first != header && !file.second.empty()) files.push_back(file.first);
      ASSERT_GE(files.size(), 2u);
      run_killed_at(c.function, c.step, [] { save_basin_layer(nullptr); });
    } else {
      std::string out;
      ASSERT_TRUE(saveas_flow(layer.c_str(), layer.c_str(), &out)) << out;
      flow_changes_not_saved = 1;
      header = flow_dir_ + layer + ".hdr";
      files = {flow_dir_ + layer + ".dat"};
      run_killed_at(c.function, c.step, [] { save_flow_layer(0); });
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(status(layer), "0");
    std::map<std::string, std::string> bytes;
    for (const std::string &file : files) bytes[file] = orven_test::read_file(file);
    ASSERT_EQ(rename(header.c_str(), (header + ".bak").c_str()), 0);

    const std::string copy = "copy_" + std::to_string(n);
    const orven_test::program_outcome copied =
        orven_test::run_program(KARVEL_SYSTEMS_PROGRAM, {"-copy", other, copy, copy, "NULL"},
                                {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0"});
    EXPECT_EQ(copied.status, 0) << copied.out;
    EXPECT_EQ(status(copy), "1");
    EXPECT_EQ(copied.out.find("was left by a writer"), std::string::npos) << copied.out;
    EXPECT_NE(copied.out.find("GIS layer \"" + layer + "\" is not valid and its header " + header +
                              " is missing"),
              std::string::npos)
        << copied.out;
    if (basin) {
      EXPECT_NE(copied.out.find("its save's record " + header + ".switch is there"),
                std::string::npos)
          << copied.out;
    }
    EXPECT_EQ(status(layer), "0");
    for (const std::string &file : files)
      EXPECT_EQ(orven_test::read_file(file), bytes[file]) << file;

    // The header back, the layer is whole again
    ASSERT_EQ(rename((header + ".bak").c_str(), header.c_str()), 0);
    if (basin) {
      std::string out;
      ASSERT_EQ(reopen_stored(layer, &out), 0) << out;
      EXPECT_TRUE(picture(layer, layer + "_table") == before);
      EXPECT_EQ(status(layer), "1");
      StdoutCapture closing;
      close_basin_layer(1);
      closing.stop();
    } else {
      raster_header h;
      init_raster_header(&h);
      EXPECT_TRUE(read_raster_header(&header[0], &h));
      free_raster_header(&h);
      for (const std::string &file : files)
        EXPECT_EQ(orven_test::read_file(file), bytes[file]) << file;
      EXPECT_EQ(status(layer), "0");
    }
  }
}

// A save in place changes the stored layer's files under the same lock:
// while KARVEL_systems holds it (a removal paused between its guard and its
// first change), the save waits and begins once the removal is done.
TEST_F(SaveAs, SaveInPlaceWaitsForTheHolder) {
  struct save_case {
    const char *what;
    std::function<void()> prepare;
    std::function<bool()> save;
  } cases[] = {
      {"basin layer",
       [&]() {
         open_stored("in_place", three());
         engine_exec("update quenda set description = 'later' where obj_identifier = 1");
         basin_changes_not_saved = 1;
       },
       [&]() { return save_basin_layer(nullptr) != 0; }},
      {"flow layer",
       [&]() {
         std::string out;
         ASSERT_TRUE(saveas_flow("flow_in_place", "flow_in_place", &out)) << out;
         flow_changes_not_saved = 1;
       },
       [&]() { return save_flow_layer(0) == 0; }},
  };
  int n = 0;
  for (const save_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string other = "held_" + std::to_string(++n);
    const std::string header = group_file(0, other + ".hdr");
    ASSERT_TRUE(orven_test::write_test_raster(header, 4, 5));
    ASSERT_GT(register_layer(0, other, header), 0);
    c.prepare();
    // The removal stays paused after its guard until the save is seen
    // waiting for the layer-files lock it holds, however long that takes
    orven_test::ScratchDir releases;
    const std::string release = releases.file("go_on");
    orven_test::running_program holder = orven_test::start_program(
        KARVEL_SYSTEMS_PROGRAM, {"-remove", other},
        {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0", "ORVEN_TEST_PAUSE_AFTER_GUARD=120",
         "ORVEN_TEST_PAUSE_UNTIL=" + release});
    ASSERT_TRUE(orven_test::wait_for_output(&holder, "Layer guard: pausing")) << holder.read_so_far;
    bool waiting = false;
    std::thread releaser = release_once_layer_files_awaited(release, &waiting);
    StdoutCapture capture;
    const bool saved = c.save();
    const std::string out = capture.stop();
    releaser.join();
    EXPECT_TRUE(waiting) << out;
    // The removal was done, rows and all, before the save returned.
    const std::string other_status = status(other);
    const orven_test::program_outcome removed = orven_test::finish_program(&holder);
    EXPECT_TRUE(saved) << out;
    EXPECT_EQ(other_status, "");
    EXPECT_EQ(removed.status, 0) << removed.out;
  }
}

TEST_F(SaveAs, FlowRefusals) {
  orven_test::write_file(flow_dir_ + "taken.hdr", "");
  orven_test::write_file(flow_dir_ + "half.dat", "");
  struct refusal_case {
    const char *what;
    const char *file, *layer;
    const char *message;
  } cases[] = {
      {"a layer name in use", "f1", basin_test::WORLD_DEM, basin_test::WORLD_DEM},
      {"an existing header", "taken", "f2", "taken.hdr"},
      {"an existing data file", "half", "f3", "half.dat"},
  };
  const std::string products = query_value("select count ( * ) from " + schema() + ".product");
  for (const refusal_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_FALSE(saveas_flow(c.file, c.layer, &out));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(fatal_error, 0);
    EXPECT_STREQ(open_flow_name, basin_test::WORLD_FLOW);
    EXPECT_GE(flow_header.data_file_desc, 0);
    EXPECT_STREQ(flow_header.data_file_pathname, flow_data_path);
    EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product"), products);
  }
}

// KARVEL_systems as a process on a basin layer the engine saved, with the
// record of its flow codes beside its header.  No operation leaves a record
// under a name that is no catalogued layer's header: a removal and an
// archive take it with the layer, a rename takes the old one, and a layer
// renamed or restored without one is measured at its next open and kept on
// record again.  A record that another layer's hand-edited header names is
// that layer's file: kept, with a note naming the layer.
class KarvelLayerRecord : public SaveAs {
 protected:
  orven_test::program_outcome karvel(const std::vector<std::string> &words) {
    return orven_test::run_program(
        KARVEL_SYSTEMS_PROGRAM, words,
        {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0", "ORVEN_ARCHIVE=" + archive_.path(),
         "ORVEN_HOME=" + home_.path()});
  }
  // The records in the basin layers' directory beside no header of a
  // catalogued layer.
  std::vector<std::string> records_of_no_layer() {
    std::vector<std::string> found;
    const std::string suffix = BASIN_CODES_RECORD_SUFFIX;
    for (const std::string &name : files_in(basin_dir_)) {
      if (name.size() <= suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const std::string header = basin_dir_ + name.substr(0, name.size() - suffix.size());
      vector_header v;
      init_vector_header(&v);
      const bool read = read_vector_header(header.c_str(), &v) != 0;
      const std::string code = std::to_string(v.product_code);
      free_vector_header(&v);
      if (!read || query_value("select count ( * ) from " + schema() +
                               ".product where product_id = " + code) != "1")
        found.push_back(basin_dir_ + name);
    }
    return found;
  }
  // The engine opens the stored layer and closes it again.
  void open_and_close(const std::string &layer) {
    basin_copy(open_basin_name, sizeof open_basin_name, layer.c_str());
    std::string out;
    {
      StdoutCapture capture;
      const int opened = open_basin_layer(2, nullptr, nullptr);
      out = capture.stop();
      ASSERT_EQ(opened, 0) << out;
    }
    StdoutCapture capture;
    const Boolean closed = close_basin_layer(0);
    out = capture.stop();
    ASSERT_TRUE(closed) << out;
  }

  orven_test::ScratchDir archive_, home_;
};

TEST_F(KarvelLayerRecord, NoOperationLeavesARecordOfNoLayer) {
  ASSERT_EQ(mkdir(home_.file("color_tables").c_str(), 0775), 0);
  // A removal whose layer's header is there, is gone, or was emptied.
  enum class operation {
    remove,
    remove_no_header,
    remove_empty_header,
    rename,
    archive_and_restore
  };
  const struct {
    operation op;
    bool held;  // another layer's header names the record
  } cases[] = {{operation::remove, false},
               {operation::remove, true},
               {operation::remove_no_header, false},
               {operation::remove_no_header, true},
               {operation::remove_empty_header, false},
               {operation::remove_empty_header, true},
               {operation::rename, false},
               {operation::rename, true},
               {operation::archive_and_restore, false},
               {operation::archive_and_restore, true}};
  int n = 0;
  for (const auto &c : cases) {
    const std::string layer = "recorded_" + std::to_string(++n);
    SCOPED_TRACE(layer + (c.held ? ", its record named by another layer" : ""));
    open_stored(layer + "_base", three());
    std::string out;
    ASSERT_TRUE(saveas_basin(layer.c_str(), layer.c_str(), (layer + "_table").c_str(), &out))
        << out;
    const std::string header = basin_dir_ + layer + ".hdr";
    const std::string record = header + BASIN_CODES_RECORD_SUFFIX;
    ASSERT_TRUE(orven_test::file_exists(record)) << "the save keeps its layer on record";
    {
      StdoutCapture capture;
      ASSERT_TRUE(close_basin_layer(0)) << capture.stop();
    }
    const std::string holder = "holder_" + std::to_string(n);
    const std::string bytes = orven_test::read_file(record);
    if (c.held) {
      const std::string holder_header = group_file(0, holder + ".hdr");
      ASSERT_TRUE(orven_test::write_test_raster(holder_header, 4, 5));
      ASSERT_TRUE(orven_test::edit_raster_header(holder_header, [&](raster_header *h) {
        free(h->projection_file);
        h->projection_file = strdup(record.c_str());
      }));
      ASSERT_GT(register_layer(0, holder, holder_header), 0);
    }

    std::string again;  // the layer the engine opens afterwards ("" none)
    std::string output;
    switch (c.op) {
      case operation::remove_no_header:
        ASSERT_EQ(unlink(header.c_str()), 0);
        [[fallthrough]];
      case operation::remove_empty_header:
        if (c.op == operation::remove_empty_header) {
          ASSERT_EQ(truncate(header.c_str(), 0), 0);
        }
        [[fallthrough]];
      case operation::remove: {
        const orven_test::program_outcome removed = karvel({"-remove", layer});
        output = removed.out;
        ASSERT_EQ(removed.status, 0) << removed.out;
        EXPECT_EQ(status(layer), "");
        EXPECT_FALSE(orven_test::file_exists(header));
        break;
      }
      case operation::rename: {
        const orven_test::program_outcome renamed =
            karvel({"-rename", layer, layer + "x", layer + "x", "NULL"});
        output = renamed.out;
        ASSERT_EQ(renamed.status, 0) << renamed.out;
        EXPECT_FALSE(orven_test::file_exists(header));
        again = layer + "x";
        break;
      }
      case operation::archive_and_restore: {
        const orven_test::program_outcome archived = karvel({"-archive", layer});
        output = archived.out;
        ASSERT_EQ(archived.status, 0) << archived.out;
        EXPECT_FALSE(orven_test::file_exists(header));
        again = layer;
        break;
      }
    }
    const std::string note =
        "File " + record + " is named by GIS layer \"" + holder + "\" too and is kept";
    if (c.held) {
      EXPECT_NE(output.find(note), std::string::npos) << output;
      EXPECT_EQ(orven_test::read_file(record), bytes);
      EXPECT_EQ(records_of_no_layer(), std::vector<std::string>{record});
      // The file goes with the layer that names it.
      ASSERT_EQ(karvel({"-remove", holder}).status, 0);
      EXPECT_FALSE(orven_test::file_exists(record));
    } else {
      EXPECT_EQ(output.find("is kept"), std::string::npos) << output;
      EXPECT_FALSE(orven_test::file_exists(record));
    }
    EXPECT_EQ(records_of_no_layer(), std::vector<std::string>{});

    if (c.op == operation::archive_and_restore) {
      // The archive carries no record: the restored layer has none.
      const std::vector<std::string> listing = files_in(archive_.path());
      ASSERT_EQ(listing.size(), 1u);
      const orven_test::program_outcome restored =
          karvel({"-restore", archive_.path() + "/" + listing[0] + "/", "NULL", "NULL", "NULL"});
      ASSERT_EQ(restored.status, 0) << restored.out;
      ASSERT_TRUE(orven_test::file_exists(header)) << restored.out;
      ASSERT_EQ(system(("rm -rf '" + archive_.path() + "'/*").c_str()), 0);
    }
    if (!again.empty()) {
      const std::string again_record = basin_dir_ + again + ".hdr" + BASIN_CODES_RECORD_SUFFIX;
      EXPECT_FALSE(orven_test::file_exists(again_record));
      open_and_close(again);
      EXPECT_TRUE(orven_test::file_exists(again_record)) << "measured once, then on record";
      const orven_test::program_outcome removed = karvel({"-remove", again});
      EXPECT_EQ(removed.status, 0) << removed.out;
      EXPECT_FALSE(orven_test::file_exists(again_record));
    }
    EXPECT_EQ(records_of_no_layer(), std::vector<std::string>{});
  }
}

// An archive and a restore give a basin layer's table back field for
// field: the huc of a row a batch file made (blanks alone, in the
// character(16) column), texts of blanks alone in columns that take no
// NULL, leading and trailing blanks, NULLs, and every number and time.
// Before, the huc came back NULL and a column of blanks that takes no NULL
// refused the restore.
TEST_F(KarvelLayerRecord, AnArchiveAndRestoreGiveTheTableBackAsItWas) {
  ASSERT_EQ(mkdir(home_.file("color_tables").c_str(), 0775), 0);
  std::string out;
  open_stored("kept_base", three());
  ASSERT_TRUE(saveas_basin("kept", "kept", "kept_table", &out)) << out;
  {
    StdoutCapture capture;
    ASSERT_TRUE(close_basin_layer(0)) << capture.stop();
  }
  const std::string table = schema() + ".kept_table";
  // Row 1 as a batch file makes it; the others with blanks wherever a text
  // may hold them.
  exec("update " + table +
       " set huc = ' ', cwa = null, forecast_group = null, description = '', "
       "user_attribute = null where obj_identifier = 1");
  exec("update " + table +
       " set huc = '  lead', cwa = ' ', forecast_group = 'trail  ', description = '  both  ', "
       "user_attribute = repeat(' ', 40), point_type = ' ', adjustment = '  ', "
       "timestamp = '2026-12-25 17:07:34.125' where obj_identifier <> 1");
  const std::string every_field =
      "select string_agg ( t :: text , E'\n' order by obj_identifier ) from " + table + " t";
  const std::string before = query_value(every_field);
  ASSERT_NE(before.find("\"                \""), std::string::npos) << before;  // 16 blanks
  const std::string columns = query_value(
      "select string_agg ( column_name || ' ' || data_type , ', ' order by ordinal_position ) "
      "from information_schema.columns where table_schema = '" +
      schema() + "' and table_name = 'kept_table'");

  const orven_test::program_outcome archived = karvel({"-archive", "kept"});
  ASSERT_EQ(archived.status, 0) << archived.out;
  EXPECT_FALSE(table_there("kept_table"));
  const std::vector<std::string> listing = files_in(archive_.path());
  ASSERT_EQ(listing.size(), 1u);
  const orven_test::program_outcome restored =
      karvel({"-restore", archive_.path() + "/" + listing[0] + "/", "NULL", "NULL", "NULL"});
  ASSERT_EQ(restored.status, 0) << restored.out;
  EXPECT_EQ(status("kept"), "1");
  EXPECT_EQ(query_value(every_field), before);
  EXPECT_EQ(
      query_value("select string_agg ( column_name || ' ' || data_type , ', ' order by "
                  "ordinal_position ) from information_schema.columns where table_schema = '" +
                  schema() + "' and table_name = 'kept_table'"),
      columns);
  EXPECT_EQ(query_value("select count ( * ) from " + table + " where huc = ' '"),
            query_value("select count ( * ) from " + table + " where obj_identifier = 1"));
  // The restored companion carries the restored layer's mark
  EXPECT_NE(orven_test::read_file(basin_dir_ + "kept.raster.hdr")
                .find("Basin raster of GIS layer product " +
                      query_value("select product_id from " + schema() +
                                  ".product where layer = 'kept'") +
                      "\n"),
            std::string::npos);
  // The restored layer opens with its rows as they were
  open_and_close("kept");
}

// A rename that keeps the layer's files keeps its record beside the header
// it still has, which still vouches for the layer: its removal takes it.
TEST_F(KarvelLayerRecord, ARenameKeepingTheFilesKeepsTheRecord) {
  open_stored("named_base", three());
  std::string out;
  ASSERT_TRUE(saveas_basin("named", "named", "named_table", &out)) << out;
  const std::string record = basin_dir_ + "named.hdr" + BASIN_CODES_RECORD_SUFFIX;
  ASSERT_TRUE(orven_test::file_exists(record));
  {
    StdoutCapture capture;
    ASSERT_TRUE(close_basin_layer(0)) << capture.stop();
  }
  const std::string bytes = orven_test::read_file(record);
  const orven_test::program_outcome renamed = karvel({"-rename", "named", "renamed", "", "NULL"});
  ASSERT_EQ(renamed.status, 0) << renamed.out;
  EXPECT_EQ(orven_test::read_file(record), bytes);
  EXPECT_EQ(records_of_no_layer(), std::vector<std::string>{});
  EXPECT_TRUE(basin_codes_vouched((basin_dir_ + "named.hdr").c_str(),
                                  (basin_dir_ + "named.raster.hdr").c_str()));
  const orven_test::program_outcome removed = karvel({"-remove", "renamed"});
  ASSERT_EQ(removed.status, 0) << removed.out;
  EXPECT_FALSE(orven_test::file_exists(record));
  EXPECT_EQ(records_of_no_layer(), std::vector<std::string>{});
}

// KARVEL_systems removes a layer that the engine holds open (the basin
// layer, then the flow layer): the save in place says the layer was
// removed by another program and that Save As keeps the work, touches
// nothing, and a Save As afterwards writes everything the session held.
// Before, the basin layer's save failed with only "[read_vector_header/
// 0/117] .../removed.hdr".
TEST_F(KarvelLayerRecord, ASaveOfALayerRemovedMeanwhileSaysSoAndSaveAsKeepsTheWork) {
  open_stored("removed_base", three());
  std::string out;
  ASSERT_TRUE(saveas_basin("removed", "removed", "removed_table", &out)) << out;
  ASSERT_TRUE(saveas_flow("gone_flow", "gone_flow", &out)) << out;
  // The session's work: a basin's description (and, once the basin
  // layer's save is tried, a flow code: a basin layer is saved only over
  // saved codes)
  engine_exec("update quenda set description = 'kept' where obj_identifier = 1");
  basin_changes_not_saved = 1;

  for (const char *layer : {"removed", "gone_flow"}) {
    const orven_test::program_outcome removed = karvel({"-remove", layer});
    ASSERT_EQ(removed.status, 0) << removed.out;
    EXPECT_EQ(status(layer), "");
  }
  const std::vector<std::string> basin_files = files_in(basin_dir_),
                                 flow_files = files_in(flow_dir_);

  struct save_case {
    const char *layer, *kind;
    std::function<bool(std::string *)> save;
  } cases[] = {
      {"removed", "Basin",
       [&](std::string *text) {
         StdoutCapture capture;
         const bool saved = save_basin_layer(list_);
         *text = capture.stop();
         return saved;
       }},
      {"gone_flow", "Flow direction",
       [&](std::string *text) {
         StdoutCapture capture;
         const bool saved = save_flow_layer(0) == 0;
         *text = capture.stop();
         return saved;
       }},
  };
  for (const save_case &c : cases) {
    SCOPED_TRACE(c.layer);
    if (c.kind[0] == 'F') {
      ASSERT_TRUE(read_raster_file(2, &flow_header));
      flow_header.data[3] += FLOW_NON_CONTRIBUTING;
      ASSERT_TRUE(write_raster_file(2, &flow_header));
      flow_edited = flow_changes_not_saved = 1;
    }
    EXPECT_FALSE(c.save(&out));
    EXPECT_NE(out.find(std::string(c.kind) + " GIS layer " + c.layer +
                       " was removed by another program while it was open\nSave As keeps the "
                       "work under a new name"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("read_vector_header"), std::string::npos) << out;
    EXPECT_EQ(out.find("read_raster_header"), std::string::npos) << out;
    EXPECT_EQ(fatal_error, 0);
  }
  EXPECT_EQ(files_in(basin_dir_), basin_files);
  EXPECT_EQ(files_in(flow_dir_), flow_files);
  EXPECT_EQ(status("removed"), "");
  EXPECT_EQ(status("gone_flow"), "");
  EXPECT_EQ(basin_changes_not_saved, 1);
  EXPECT_EQ(flow_changes_not_saved, 1);
  EXPECT_EQ(engine_value("select trim ( description ) from quenda where obj_identifier = 1"),
            "kept");

  // Save As keeps the work
  ASSERT_TRUE(saveas_flow("kept_flow", "kept_flow", &out)) << out;
  ASSERT_TRUE(saveas_basin("rescued", "rescued", "rescued_table", &out)) << out;
  EXPECT_EQ(status("rescued"), "1");
  EXPECT_EQ(status("kept_flow"), "1");
  EXPECT_EQ(query_value("select trim ( description ) from " + schema() +
                        ".rescued_table where obj_identifier = 1"),
            "kept");
  raster_header kept;
  init_raster_header(&kept);
  std::string kept_header = flow_dir_ + "kept_flow.hdr";
  ASSERT_TRUE(read_raster_header(&kept_header[0], &kept));
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &kept));
  ASSERT_TRUE(read_raster_file(2, &kept));
  EXPECT_GE(kept.data[3], FLOW_NON_CONTRIBUTING);
  close_raster_file(&kept);
  free_raster_header(&kept);
}

// A header moved aside by hand while its layer is open (the catalogue
// still holds the layer): the save in place names the missing header and
// says to put it back, touching nothing; put back, the save goes through.
// Before, it said the layer was removed by another program.
TEST_F(KarvelLayerRecord, ASaveOfALayerWhoseHeaderWasMovedAsideSaysPutItBack) {
  open_stored("aside_base", three());
  std::string out;
  ASSERT_TRUE(saveas_basin("aside", "aside", "aside_table", &out)) << out;
  ASSERT_TRUE(saveas_flow("aside_flow", "aside_flow", &out)) << out;
  engine_exec("update quenda set description = 'kept' where obj_identifier = 1");
  basin_changes_not_saved = 1;
  struct save_case {
    const char *layer, *kind;
    std::string header;
    std::function<bool(std::string *)> save;
  } cases[] = {
      {"aside_flow", "Flow direction", flow_dir_ + "aside_flow.hdr",
       [&](std::string *text) {
         StdoutCapture capture;
         const bool saved = save_flow_layer(0) == 0;
         *text = capture.stop();
         return saved;
       }},
      {"aside", "Basin", basin_dir_ + "aside.hdr",
       [&](std::string *text) {
         StdoutCapture capture;
         const bool saved = save_basin_layer(list_);
         *text = capture.stop();
         return saved;
       }},
  };
  for (const save_case &c : cases) {
    SCOPED_TRACE(c.layer);
    if (c.kind[0] == 'F') {
      ASSERT_TRUE(read_raster_file(2, &flow_header));
      flow_header.data[3] += FLOW_NON_CONTRIBUTING;
      ASSERT_TRUE(write_raster_file(2, &flow_header));
      flow_edited = flow_changes_not_saved = 1;
    }
    const std::string aside = c.header + ".aside";
    ASSERT_EQ(rename(c.header.c_str(), aside.c_str()), 0) << c.header;
    const std::vector<std::string> basin_files = files_in(basin_dir_),
                                   flow_files = files_in(flow_dir_);
    EXPECT_FALSE(c.save(&out));
    EXPECT_NE(out.find(std::string(c.kind) + " GIS layer " + c.layer +
                       " is not saved: its header file " + c.header +
                       " is missing, moved or removed outside the system while the layer was "
                       "open\nPut the header back at " +
                       c.header + " to save in place, or Save As keeps the work under a new name"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("removed by another program"), std::string::npos) << out;
    EXPECT_EQ(files_in(basin_dir_), basin_files);
    EXPECT_EQ(files_in(flow_dir_), flow_files);
    EXPECT_EQ(fatal_error, 0);
    ASSERT_EQ(rename(aside.c_str(), c.header.c_str()), 0);
    EXPECT_TRUE(c.save(&out)) << out;
  }
  EXPECT_EQ(query_value("select trim ( description ) from " + schema() +
                        ".aside_table where obj_identifier = 1"),
            "kept");
}

// Every file of a directory with its bytes.
std::map<std::string, std::string> contents_of(const std::string &directory) {
  std::map<std::string, std::string> files;
  DIR *dir = opendir(directory.c_str());
  while (dir != nullptr) {
    struct dirent *entry = readdir(dir);
    if (entry == nullptr) break;
    if (entry->d_name[0] == '.') continue;
    files[entry->d_name] = orven_test::read_file(directory + entry->d_name);
  }
  if (dir != nullptr) closedir(dir);
  return files;
}

// The session holds a basin layer and its flow layer; another program
// (KARVEL_systems as a process) removes both and makes new layers under
// the same names and files, or renames them.  The session's saves in place
// judge the layer they write by the one they opened: refused in words
// (removed, or renamed and its new name), every file of the new layers
// byte for byte as the other program left it, and Save As keeps the work.
// Before, the save wrote the session's basins, table rows and flow codes
// over the layers made again.
TEST_F(KarvelLayerRecord, ASaveInPlaceWritesOnlyTheLayerItOpened) {
  enum class meanwhile { made_again, renamed };
  const struct {
    meanwhile what;
    const char *basin, *flow;
  } cases[] = {{meanwhile::made_again, "remade", "remade_flow"},
               {meanwhile::renamed, "moved", "moved_flow"}};
  for (const auto &c : cases) {
    const std::string basin = c.basin, flow = c.flow;
    SCOPED_TRACE(basin);
    std::string out;
    open_stored(basin + "_base", three());
    ASSERT_TRUE(saveas_basin((basin + "_donor").c_str(), (basin + "_donor").c_str(),
                             (basin + "_donor_table").c_str(), &out))
        << out;
    ASSERT_TRUE(saveas_basin(c.basin, c.basin, (basin + "_table").c_str(), &out)) << out;
    ASSERT_TRUE(saveas_flow(c.flow, c.flow, &out)) << out;
    engine_exec("update quenda set description = 'session' where obj_identifier = 1");
    basin_changes_not_saved = 1;

    std::string renamed_basin, renamed_flow;
    if (c.what == meanwhile::made_again) {
      for (const std::string &layer : {basin, flow}) {
        const orven_test::program_outcome removed = karvel({"-remove", layer});
        ASSERT_EQ(removed.status, 0) << removed.out;
      }
      // New layers at the same names and files, with other contents
      const orven_test::program_outcome basin_made =
          karvel({"-copy", basin + "_donor", basin, basin, basin + "_table"});
      ASSERT_EQ(basin_made.status, 0) << basin_made.out;
      const orven_test::program_outcome flow_made =
          karvel({"-copy", basin_test::WORLD_FLOW, flow, flow, "NULL"});
      ASSERT_EQ(flow_made.status, 0) << flow_made.out;
      query_value("with changed as ( update " + schema() + "." + basin +
                  "_table set description = 'theirs' where obj_identifier = 1 returning 1 ) "
                  "select count ( * ) from changed");
      EXPECT_EQ(status(basin), "1");
      EXPECT_EQ(status(flow), "1");
    } else {
      renamed_basin = basin + "_new";
      renamed_flow = flow + "_new";
      for (const auto &names :
           {std::make_pair(basin, renamed_basin), std::make_pair(flow, renamed_flow)}) {
        const orven_test::program_outcome renamed =
            karvel({"-rename", names.first, names.second, names.second, "NULL"});
        ASSERT_EQ(renamed.status, 0) << renamed.out;
      }
    }
    const std::map<std::string, std::string> basin_files = contents_of(basin_dir_),
                                             flow_files = contents_of(flow_dir_);
    const std::string rows =
        query_value("select string_agg ( description , ',' order by obj_identifier ) from " +
                    schema() + "." + basin + "_table");

    struct save_case {
      const std::string layer, kind, now;
      std::function<bool(std::string *)> save;
    } saves[] = {
        {basin, "Basin", renamed_basin,
         [&](std::string *text) {
           StdoutCapture capture;
           const bool saved = save_basin_layer(list_);
           *text = capture.stop();
           return saved;
         }},
        {flow, "Flow direction", renamed_flow,
         [&](std::string *text) {
           StdoutCapture capture;
           const bool saved = save_flow_layer(0) == 0;
           *text = capture.stop();
           return saved;
         }},
    };
    for (const save_case &save : saves) {
      SCOPED_TRACE(save.layer);
      if (save.kind[0] == 'F') {
        ASSERT_TRUE(read_raster_file(2, &flow_header));
        flow_header.data[3] += FLOW_NON_CONTRIBUTING;
        ASSERT_TRUE(write_raster_file(2, &flow_header));
        flow_edited = flow_changes_not_saved = 1;
      }
      EXPECT_FALSE(save.save(&out));
      const std::string told = save.now.empty()
                                   ? " was removed by another program"
                                   : " was renamed to " + save.now + " by another program";
      EXPECT_NE(out.find(save.kind + " GIS layer " + save.layer + told +
                         " while it was open\nSave As keeps the work under a new name"),
                std::string::npos)
          << out;
      EXPECT_EQ(fatal_error, 0);
    }
    EXPECT_EQ(contents_of(basin_dir_), basin_files);
    EXPECT_EQ(contents_of(flow_dir_), flow_files);
    EXPECT_EQ(query_value("select string_agg ( description , ',' order by obj_identifier ) from " +
                          schema() + "." + basin + "_table"),
              rows);
    EXPECT_EQ(basin_changes_not_saved, 1);
    EXPECT_EQ(flow_changes_not_saved, 1);

    // Save As keeps the work
    ASSERT_TRUE(saveas_flow((flow + "_kept").c_str(), (flow + "_kept").c_str(), &out)) << out;
    ASSERT_TRUE(saveas_basin((basin + "_kept").c_str(), (basin + "_kept").c_str(),
                             (basin + "_kept_table").c_str(), &out))
        << out;
    EXPECT_EQ(query_value("select trim ( description ) from " + schema() + "." + basin +
                          "_kept_table where obj_identifier = 1"),
              "session");
    // The layer saved as is the session's now: its save in place goes on
    engine_exec("update quenda set description = 'later' where obj_identifier = 1");
    basin_changes_not_saved = 1;
    {
      std::string text;
      EXPECT_TRUE(save(&text, list_)) << text;
    }
    EXPECT_EQ(query_value("select trim ( description ) from " + schema() + "." + basin +
                          "_kept_table where obj_identifier = 1"),
              "later");
    StdoutCapture capture;
    ASSERT_TRUE(close_basin_layer(0)) << capture.stop();
  }
}

// A hand edit of a basin layer's companion line ("Last modified by module
// comment:") to another basin layer's files: the open is refused, naming
// the other layer and the line to mend, and the other layer keeps every
// byte.  Before, the open took it and the next Save wrote the other
// layer's basin raster.
TEST_F(KarvelLayerRecord, AnOpenRefusesACompanionThatIsAnotherLayers) {
  std::string out;
  open_stored("owner_base", three());
  ASSERT_TRUE(saveas_basin("owner", "owner", "owner_table", &out)) << out;
  ASSERT_TRUE(saveas_basin("edited", "edited", "edited_table", &out)) << out;
  {
    StdoutCapture capture;
    ASSERT_TRUE(close_basin_layer(0)) << capture.stop();
  }
  const std::string edited = basin_dir_ + "edited.hdr";
  const struct {
    const char *what;
    std::string named;
  } cases[] = {
      {"its companion raster header", basin_dir_ + "owner.raster.hdr"},
      {"its vector header", basin_dir_ + "owner.hdr"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(orven_test::edit_vector_header(edited, [&](vector_header *v) {
      free(v->last_modified_by_module_comment);
      v->last_modified_by_module_comment = strdup(c.named.c_str());
    }));
    const std::map<std::string, std::string> before = contents_of(basin_dir_);
    basin_copy(open_basin_name, sizeof open_basin_name, "edited");
    int opened = 0;
    {
      StdoutCapture capture;
      opened = open_basin_layer(2, nullptr, nullptr);
      out = capture.stop();
    }
    EXPECT_EQ(opened, 1) << out;
    EXPECT_NE(out.find("Basin GIS layer edited names file " + c.named +
                       " as its basin raster, but that file belongs to GIS layer \"owner\"; "
                       "nothing is opened\nSet \"Last modified by module comment:\" in file " +
                       edited + " to this layer's own basin raster header"),
              std::string::npos)
        << out;
    EXPECT_EQ(ok_to_close_basin, 0);
    EXPECT_EQ(contents_of(basin_dir_), before);
  }
  // Mended, the layer opens again
  ASSERT_TRUE(orven_test::edit_vector_header(edited, [&](vector_header *v) {
    free(v->last_modified_by_module_comment);
    v->last_modified_by_module_comment = strdup((basin_dir_ + "edited.raster.hdr").c_str());
  }));
  open_and_close("edited");
}

// One basin layer's companion line ("Last modified by module comment:")
// edited to name another basin layer's companion raster header, which the
// other layer's save marked as its own: every operation of the other layer
// goes on as before (its open, its save, its rename, its removal and its
// archive), and the edited layer alone is refused, in words naming its own
// header; its removal leaves the other layer's files.  A companion saved
// before marks were written proves nothing: both layers are refused, each
// naming both headers.  Before, the edited header locked the other layer
// and blamed it.
TEST_F(KarvelLayerRecord, AnotherLayersClaimOfACompanionDecidesNothingForItsMaker) {
  ASSERT_EQ(mkdir(home_.file("color_tables").c_str(), 0775), 0);
  enum class op { open, save, rename, copy, remove, archive, remove_claimant };
  const struct {
    const char *what;
    op operation;
  } cases[] = {{"open", op::open},
               {"save", op::save},
               {"rename", op::rename},
               {"copy", op::copy},
               {"removal", op::remove},
               {"archive", op::archive},
               {"the claimant's removal", op::remove_claimant}};
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string maker = "maker_" + std::to_string(++n),
                      claimant = "claimant_" + std::to_string(n);
    std::string out;
    open_stored(maker + "_base", three());
    ASSERT_TRUE(saveas_basin(maker.c_str(), maker.c_str(), (maker + "_table").c_str(), &out))
        << out;
    ASSERT_TRUE(
        saveas_basin(claimant.c_str(), claimant.c_str(), (claimant + "_table").c_str(), &out))
        << out;
    {
      StdoutCapture capture;
      ASSERT_TRUE(close_basin_layer(0)) << capture.stop();
    }
    const std::string maker_header = basin_dir_ + maker + ".hdr",
                      companion = basin_dir_ + maker + ".raster.hdr",
                      claimant_header = basin_dir_ + claimant + ".hdr";
    ASSERT_NE(orven_test::read_file(companion).find("Basin raster of GIS layer product "),
              std::string::npos);
    ASSERT_TRUE(orven_test::edit_vector_header(claimant_header, [&](vector_header *v) {
      free(v->last_modified_by_module_comment);
      v->last_modified_by_module_comment = strdup(companion.c_str());
    }));
    const std::map<std::string, std::string> before = contents_of(basin_dir_);

    // The claimant is refused, naming its own header and the line to mend
    basin_copy(open_basin_name, sizeof open_basin_name, claimant.c_str());
    int opened = 0;
    {
      StdoutCapture capture;
      opened = open_basin_layer(2, nullptr, nullptr);
      out = capture.stop();
    }
    EXPECT_EQ(opened, 1) << out;
    EXPECT_NE(out.find("Basin GIS layer " + claimant + " names file " + companion +
                       " as its basin raster, but that file belongs to GIS layer \"" + maker +
                       "\"; nothing is opened\nSet \"Last modified by module comment:\" in file " +
                       claimant_header),
              std::string::npos)
        << out;
    EXPECT_EQ(contents_of(basin_dir_), before);

    // The maker's operation, as before the edit
    orven_test::program_outcome result;
    switch (c.operation) {
      case op::open:
        open_and_close(maker);
        break;
      case op::save: {
        basin_copy(open_basin_name, sizeof open_basin_name, maker.c_str());
        {
          StdoutCapture capture;
          const int opened = open_basin_layer(2, nullptr, nullptr);
          out = capture.stop();
          ASSERT_EQ(opened, 0) << out;
        }
        engine_exec("update quenda set description = 'saved' where obj_identifier = 1");
        basin_changes_not_saved = 1;
        EXPECT_TRUE(save(&out, list_)) << out;
        {
          StdoutCapture capture;
          EXPECT_TRUE(close_basin_layer(0)) << capture.stop();
        }
        EXPECT_EQ(query_value("select trim ( description ) from " + schema() + "." + maker +
                              "_table where obj_identifier = 1"),
                  "saved");
        break;
      }
      case op::rename:
        result = karvel({"-rename", maker, maker + "x", maker + "x", "NULL"});
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_FALSE(orven_test::file_exists(companion));
        EXPECT_TRUE(orven_test::file_exists(basin_dir_ + maker + "x.raster.hdr"));
        open_and_close(maker + "x");
        break;
      case op::copy: {
        // The copy's companion carries the copy's mark
        result = karvel({"-copy", maker, maker + "x", maker + "x", maker + "x_table"});
        EXPECT_EQ(result.status, 0) << result.out;
        const std::string mark = "Basin raster of GIS layer product " +
                                 query_value("select product_id from " + schema() +
                                             ".product where layer = '" + maker + "x'");
        EXPECT_NE(orven_test::read_file(basin_dir_ + maker + "x.raster.hdr").find(mark + "\n"),
                  std::string::npos);
        open_and_close(maker + "x");
        open_and_close(maker);
        break;
      }
      case op::remove:
      case op::archive:
        result = karvel({c.operation == op::remove ? "-remove" : "-archive", maker});
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.out.find("is kept"), std::string::npos) << result.out;
        EXPECT_EQ(status(maker), "");
        EXPECT_FALSE(orven_test::file_exists(companion));
        EXPECT_FALSE(orven_test::file_exists(basin_dir_ + maker + ".raster.dat"));
        break;
      case op::remove_claimant: {
        result = karvel({"-remove", claimant});
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(status(claimant), "");
        // The claimant's own files go; its own basin raster, which its
        // edited header no longer names, stays
        std::map<std::string, std::string> left = before;
        for (auto i = left.begin(); i != left.end();)
          i = i->first.rfind(claimant + ".", 0) == 0 &&
                      i->first.rfind(claimant + ".raster.", 0) != 0
                  ? left.erase(i)
                  : ++i;
        EXPECT_EQ(contents_of(basin_dir_), left);
        open_and_close(maker);
        break;
      }
    }
    if (c.operation != op::remove && c.operation != op::archive && c.operation != op::rename) {
      EXPECT_EQ(status(maker), "1");
    }
    // The next case in a directory of its own layers only
    ASSERT_EQ(system(("rm -rf '" + archive_.path() + "'/*").c_str()), 0);
    for (const std::string &layer : {claimant, maker, maker + "x"})
      if (status(layer) != "") {
        ASSERT_TRUE(
            orven_test::edit_vector_header(basin_dir_ + layer + ".hdr", [&](vector_header *v) {
              free(v->last_modified_by_module_comment);
              v->last_modified_by_module_comment =
                  strdup((basin_dir_ + layer + ".raster.hdr").c_str());
            }));
        result = karvel({"-remove", layer});
        ASSERT_EQ(result.status, 0) << result.out;
      }
  }

  // A companion line naming a flow layer's header: the catalogue says whose
  // it is, and the flow layer's save goes on
  {
    std::string out;
    open_stored("flowing_base", three());
    ASSERT_TRUE(saveas_basin("flowing", "flowing", "flowing_table", &out)) << out;
    ASSERT_TRUE(saveas_flow("flowing_flow", "flowing_flow", &out)) << out;
    const std::string flow_header = flow_dir_ + "flowing_flow.hdr";
    ASSERT_TRUE(orven_test::file_exists(flow_header));
    ASSERT_TRUE(orven_test::edit_vector_header(basin_dir_ + "flowing.hdr", [&](vector_header *v) {
      free(v->last_modified_by_module_comment);
      v->last_modified_by_module_comment = strdup(flow_header.c_str());
    }));
    flow_edited = flow_changes_not_saved = 1;
    int32_t flow_saved = 1;
    {
      StdoutCapture capture;
      flow_saved = save_flow_layer(0);
      out = capture.stop();
    }
    EXPECT_EQ(flow_saved, 0) << out;
    EXPECT_EQ(status("flowing_flow"), "1");
    StdoutCapture capture;
    ASSERT_TRUE(close_basin_layer(0)) << capture.stop();
  }

  // A companion without its maker's mark proves nothing: both are refused,
  // each naming both headers
  std::string out;
  open_stored("old_base", three());
  ASSERT_TRUE(saveas_basin("old", "old", "old_table", &out)) << out;
  ASSERT_TRUE(saveas_basin("other", "other", "other_table", &out)) << out;
  {
    StdoutCapture capture;
    ASSERT_TRUE(close_basin_layer(0)) << capture.stop();
  }
  const std::string old_header = basin_dir_ + "old.hdr",
                    old_companion = basin_dir_ + "old.raster.hdr",
                    other_header = basin_dir_ + "other.hdr";
  ASSERT_TRUE(orven_test::edit_raster_header(old_companion, [&](raster_header *h) {
    free(h->last_modified_by_module_comment);
    h->last_modified_by_module_comment = nullptr;
  }));
  ASSERT_TRUE(orven_test::edit_vector_header(other_header, [&](vector_header *v) {
    free(v->last_modified_by_module_comment);
    v->last_modified_by_module_comment = strdup(old_companion.c_str());
  }));
  const std::map<std::string, std::string> before = contents_of(basin_dir_);
  const struct {
    const char *layer;
    std::string own, other;
  } refused[] = {{"old", old_header, other_header}, {"other", other_header, old_header}};
  for (const auto &r : refused) {
    SCOPED_TRACE(r.layer);
    basin_copy(open_basin_name, sizeof open_basin_name, r.layer);
    int opened = 0;
    {
      StdoutCapture capture;
      opened = open_basin_layer(2, nullptr, nullptr);
      out = capture.stop();
    }
    EXPECT_EQ(opened, 1) << out;
    const std::string other_layer = strcmp(r.layer, "old") == 0 ? "other" : "old";
    EXPECT_NE(out.find("Basin GIS layer " + std::string(r.layer) + " names file " + old_companion +
                       " as its basin raster, and so does GIS layer \"" + other_layer +
                       "\" in file " + r.other +
                       "; the file does not show which layer made it, so nothing is "
                       "opened\nSet \"Last modified by module comment:\" in file " +
                       r.other + " or in file " + r.own),
              std::string::npos)
        << out;
    EXPECT_EQ(contents_of(basin_dir_), before);
  }
  // The layer's own session, open from before the edit, saves nothing
  // either, naming both headers
  ASSERT_TRUE(orven_test::edit_vector_header(other_header, [&](vector_header *v) {
    free(v->last_modified_by_module_comment);
    v->last_modified_by_module_comment = strdup((basin_dir_ + "other.raster.hdr").c_str());
  }));
  basin_copy(open_basin_name, sizeof open_basin_name, "old");
  {
    StdoutCapture capture;
    const int opened = open_basin_layer(2, nullptr, nullptr);
    out = capture.stop();
    ASSERT_EQ(opened, 0) << out;
  }
  ASSERT_TRUE(orven_test::edit_vector_header(other_header, [&](vector_header *v) {
    free(v->last_modified_by_module_comment);
    v->last_modified_by_module_comment = strdup(old_companion.c_str());
  }));
  const std::map<std::string, std::string> held = contents_of(basin_dir_);
  engine_exec("update quenda set description = 'unsaved' where obj_identifier = 1");
  basin_changes_not_saved = 1;
  const bool saved = save(&out, list_);
  EXPECT_FALSE(saved);
  EXPECT_NE(
      out.find("File " + old_companion +
               " is claimed by GIS layer \"other\" too: the basin "
               "raster that header " +
               other_header +
               " names does not show which layer "
               "made it; nothing is saved\nSet \"Last modified by module comment:\" in file " +
               other_header + " or in file " + old_header),
      std::string::npos)
      << out;
  EXPECT_EQ(contents_of(basin_dir_), held);
  {
    StdoutCapture capture;
    ASSERT_TRUE(close_basin_layer(0)) << capture.stop();
  }
  // Mended, the layer saves, and its companion carries its mark from then on
  ASSERT_TRUE(orven_test::edit_vector_header(other_header, [&](vector_header *v) {
    free(v->last_modified_by_module_comment);
    v->last_modified_by_module_comment = strdup((basin_dir_ + "other.raster.hdr").c_str());
  }));
  basin_copy(open_basin_name, sizeof open_basin_name, "old");
  {
    StdoutCapture capture;
    const int opened = open_basin_layer(2, nullptr, nullptr);
    out = capture.stop();
    ASSERT_EQ(opened, 0) << out;
  }
  basin_changes_not_saved = 1;
  EXPECT_TRUE(save(&out, list_)) << out;
  {
    StdoutCapture capture;
    ASSERT_TRUE(close_basin_layer(0)) << capture.stop();
  }
  EXPECT_NE(
      orven_test::read_file(old_companion)
          .find("Basin raster of GIS layer product " +
                query_value("select product_id from " + schema() + ".product where layer = 'old'")),
      std::string::npos);
}

// A flow layer's Data line edited to name a basin layer's companion raster
// header, or its data: the companion carries the basin layer's mark and
// the basin layer's companion line names it, so the claim decides only for
// the flow layer.  The basin layer opens, saves and is copied as before;
// the flow layer's own save is refused, naming the basin layer, and its
// removal leaves the basin layer's files.  Before, the basin layer's open
// was refused, blaming the basin layer's header.
TEST_F(KarvelLayerRecord, AFlowLayersDataLineDecidesOnlyForTheFlowLayer) {
  ASSERT_EQ(mkdir(home_.file("color_tables").c_str(), 0775), 0);
  const struct {
    const char *what;
    const char *suffix;  // of the companion's file the line names
  } cases[] = {{"the companion header", ".raster.hdr"}, {"the companion data", ".raster.dat"}};
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string maker = "owner_" + std::to_string(++n),
                      flow = "claim_flow_" + std::to_string(n);
    std::string out;
    open_stored(maker + "_base", three());
    ASSERT_TRUE(saveas_basin(maker.c_str(), maker.c_str(), (maker + "_table").c_str(), &out))
        << out;
    ASSERT_TRUE(saveas_flow(flow.c_str(), flow.c_str(), &out)) << out;
    const std::string flow_header = flow_dir_ + flow + ".hdr",
                      named = basin_dir_ + maker + c.suffix;
    ASSERT_TRUE(orven_test::file_exists(named));
    ASSERT_TRUE(orven_test::edit_raster_header(flow_header, [&](raster_header *h) {
      free(h->data_file_pathname);
      h->data_file_pathname = strdup(named.c_str());
    }));
    // The flow layer's save is refused, naming the basin layer
    const std::map<std::string, std::string> before = contents_of(basin_dir_);
    flow_edited = flow_changes_not_saved = 1;
    int32_t flow_saved = 0;
    {
      StdoutCapture capture;
      flow_saved = save_flow_layer(0);
      out = capture.stop();
    }
    EXPECT_NE(flow_saved, 0) << out;
    EXPECT_NE(out.find("GIS layer \"" + maker + "\""), std::string::npos) << out;
    EXPECT_EQ(contents_of(basin_dir_), before);
    flow_edited = flow_changes_not_saved = 0;
    // The basin layer's save, as with no claim
    engine_exec("update quenda set description = 'kept' where obj_identifier = 1");
    basin_changes_not_saved = 1;
    EXPECT_TRUE(save(&out, list_)) << out;
    {
      StdoutCapture capture;
      ASSERT_TRUE(close_basin_layer(0)) << capture.stop();
    }
    // Its open and its copy, as with no claim
    open_and_close(maker);
    orven_test::program_outcome result =
        karvel({"-copy", maker, maker + "x", maker + "x", maker + "x_table"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out.find(flow), std::string::npos) << result.out;
    open_and_close(maker + "x");
    // The flow layer's rename would move the file: refused, naming the
    // basin layer; its removal leaves the file
    const std::map<std::string, std::string> saved = contents_of(basin_dir_);
    result = karvel({"-rename", flow, flow + "x", flow + "x", "NULL"});
    EXPECT_EQ(result.status, 255) << result.out;
    EXPECT_NE(result.out.find("GIS layer \"" + maker + "\""), std::string::npos) << result.out;
    result = karvel({"-remove", flow});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(status(flow), "");
    EXPECT_EQ(contents_of(basin_dir_), saved);
    open_and_close(maker);
    for (const std::string &layer : {maker, maker + "x"}) {
      result = karvel({"-remove", layer});
      EXPECT_EQ(result.status, 0) << result.out;
    }
  }
}

// While the session holds a basin layer and its flow layer, another
// layer's header comes to name one of the files their saves write over: the
// save is refused before anything is written, naming the file and the
// layer.
TEST_F(KarvelLayerRecord, ASaveLeavesAFileAnotherLayerNames) {
  std::string out;
  open_stored("held_base", three());
  ASSERT_TRUE(saveas_basin("held", "held", "held_table", &out)) << out;
  ASSERT_TRUE(saveas_flow("held_flow", "held_flow", &out)) << out;
  const struct {
    const char *what;
    std::string named;
    bool basin;
    bool proven;  // the file carries the basin layer's proof: the claim holds nothing
  } cases[] = {
      {"the basin raster's data", basin_dir_ + "held.raster.dat", true, true},
      {"the outlines", basin_dir_ + "held.obj", true, false},
      {"the basin raster's header", basin_dir_ + "held.raster.hdr", true, true},
      {"the flow data", flow_dir_ + "held_flow.dat", false, false},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string holder = "namer_" + std::to_string(++n);
    const std::string holder_header = group_file(0, holder + ".hdr");
    ASSERT_TRUE(orven_test::write_test_raster(holder_header, 4, 5));
    ASSERT_TRUE(orven_test::edit_raster_header(holder_header, [&](raster_header *h) {
      free(h->projection_file);
      h->projection_file = strdup(c.named.c_str());
    }));
    ASSERT_GT(register_layer(0, holder, holder_header), 0);
    const std::map<std::string, std::string> basin_files = contents_of(basin_dir_),
                                             flow_files = contents_of(flow_dir_);
    bool saved = true;
    if (c.basin) {
      engine_exec("update quenda set description = 'held' where obj_identifier = 1");
      basin_changes_not_saved = 1;
      saved = save(&out, list_);
    } else {
      flow_edited = flow_changes_not_saved = 1;
      StdoutCapture capture;
      saved = save_flow_layer(0) == 0;
      out = capture.stop();
    }
    EXPECT_EQ(status("held"), "1");
    EXPECT_EQ(status("held_flow"), "1");
    EXPECT_EQ(fatal_error, 0);
    if (c.proven) {
      // The companion carries the basin layer's mark and its line names
      // it: another line's claim decides only for the claimant, whose
      // removal leaves the file
      EXPECT_TRUE(saved) << out;
      const orven_test::program_outcome removed = karvel({"-remove", holder});
      EXPECT_EQ(removed.status, 0) << removed.out;
      EXPECT_NE(removed.out.find("File " + c.named), std::string::npos) << removed.out;
      EXPECT_NE(removed.out.find("GIS layer \"held\""), std::string::npos) << removed.out;
      EXPECT_TRUE(orven_test::file_exists(c.named));
      continue;
    }
    EXPECT_FALSE(saved);
    EXPECT_NE(out.find("File " + c.named + " is named by GIS layer \"" + holder +
                       "\" too; nothing is saved"),
              std::string::npos)
        << out;
    EXPECT_EQ(contents_of(basin_dir_), basin_files);
    EXPECT_EQ(contents_of(flow_dir_), flow_files);
    ASSERT_EQ(karvel({"-remove", holder}).status, 0);
  }
  // With no other layer naming them, the saves go through
  flow_edited = flow_changes_not_saved = 1;
  {
    StdoutCapture capture;
    const int32_t flow_saved = save_flow_layer(0);
    const std::string text = capture.stop();
    EXPECT_EQ(flow_saved, 0) << text;
  }
  basin_changes_not_saved = 1;
  std::string text;
  EXPECT_TRUE(save(&text, list_)) << text;
}

// A Save As of each kind on a disk that turns read-only, fails with EIO or
// is full at each of its writes in turn: what it wrote and cannot take away
// stays with a layer registered and not valid, never at names the catalogue
// does not hold; one report (one dialog in the application, where a full
// disk showed two and a read-only one lost the cause) names the layer, the
// cause and what was kept; and the next Save As to the same
// name, file and table clears it and makes the layer (the basin layer's
// from a new session; the flow layer's after the failure's end of the
// engine's work is cleared, as the application's Close does).  Before, the
// header and outlines stayed at their names with no catalogue row, and the
// next Save As was refused "already exists".
TEST_F(KarvelLayerRecord, ASaveAsStoppedByAFailingDiskLeavesTheNameUsable) {
  const struct {
    const char *what;
    int error;
  } faults[] = {{"read-only", EROFS}, {"EIO", EIO}, {"full", ENOSPC}};
  struct kind_case {
    const char *what;
    std::string directory;
    std::function<void(const std::string &)> begin;
    std::function<bool(const std::string &, std::string *)> save;
    std::function<void()> end, again;
    // A write fails after a file reached its name: the basin layer's header
    // is written there before its outlines; the flow layer's files are
    // linked to their names after its last write.
    bool keeps;
  };
  int again_round = 0;
  auto close_basin = [this] {
    StdoutCapture capture;
    ASSERT_TRUE(close_basin_layer(0)) << capture.stop();
  };
  const kind_case kinds[] = {
      {"basin layer", basin_dir_,
       [this](const std::string &name) { open_stored(name + "_base", three()); },
       [this](const std::string &name, std::string *out) {
         return saveas_basin(name.c_str(), name.c_str(), (name + "_t").c_str(), out);
       },
       close_basin,
       [&] {
         close_basin();
         open_stored("again_" + std::to_string(++again_round), three());
       },
       true},
      {"flow layer", flow_dir_,
       [](const std::string &) { flow_edited = flow_changes_not_saved = 1; },
       [this](const std::string &name, std::string *out) {
         return saveas_flow(name.c_str(), name.c_str(), out);
       },
       [] {},
       [] {
         fatal_error = 0;
         flow_edited = flow_changes_not_saved = 1;
       },
       false},
  };
  int round = 0;
  for (const kind_case &kind : kinds) {
    int kept = 0;
    std::string watched = kind.directory;
    while (watched.size() > 1 && watched.back() == '/') watched.pop_back();
    for (const auto &fault : faults) {
      for (long n = 1;; ++n) {
        SCOPED_TRACE(std::string(kind.what) + ", " + fault.what + " at write " + std::to_string(n));
        ASSERT_LT(n, 200);
        const std::string name = "ro_" + std::to_string(++round);
        kind.begin(name);
        if (HasFatalFailure()) return;
        const std::map<std::string, std::string> before = contents_of(kind.directory);
        std::string out;
        failing_writes_arm(watched.c_str(), n);
        failing_writes_fault(fault.error, 1);
        const bool saved = kind.save(name, &out);
        const long failed = failing_writes_failed();
        failing_writes_arm(nullptr, 0);
        if (failed == 0 || saved) {
          // Past the last write the layer needs (the record of a basin
          // layer's flow codes is only a shortcut for its next open)
          ASSERT_TRUE(saved) << out;
          EXPECT_EQ(status(name), "1");
          kind.end();
          if (failed == 0) break;
          continue;
        }
        // Every new file lies with a registered layer
        const std::string state = status(name);
        // One report, as one dialog, naming the layer with the cause
        size_t reports = 0;
        for (size_t at = out.find("Module:"); at != std::string::npos;
             at = out.find("Module:", at + 1))
          ++reports;
        EXPECT_EQ(reports, 1u) << out;
        EXPECT_NE(out.find("Unable to save as GIS layer " + name + ", which is not made\n"),
                  std::string::npos)
            << out;
        // Its registration mark goes with the failure, or that report
        // names it (a disk that refuses its removal)
        const std::string mark = kind.directory + "." + name + ".hdr.registering";
        if (state.empty() && orven_test::file_exists(mark)) {
          EXPECT_NE(out.find("Registration mark " + mark + " of GIS layer \"" + name +
                             "\" cannot be removed"),
                    std::string::npos)
              << out;
        }
        EXPECT_NE(out.find(strerror(fault.error)), std::string::npos) << out;
        bool new_files = false;
        for (const auto &file : contents_of(kind.directory)) {
          if (before.count(file.first) != 0) continue;
          if (file.first.compare(0, 3, "Tmp") != 0) {
            new_files = true;
            continue;
          }
          // A temporary of the save goes with its failure, or its words
          // name it as kept (a disk that refuses its removal)
          EXPECT_NE(out.find("File " + kind.directory + file.first + " is kept"), std::string::npos)
              << file.first << "\n"
              << out;
        }
        if (state.empty()) {
          EXPECT_FALSE(new_files) << out;
        } else {
          EXPECT_EQ(state, "0") << out;
          EXPECT_NE(out.find("is kept not valid; the next Save As to that name, or its removal, "
                             "removes it with its files"),
                    std::string::npos)
              << out;
          EXPECT_NE(out.find(strerror(fault.error)), std::string::npos) << out;
          ++kept;
        }
        // The next Save As to the name, which says nothing of the files the
        // stopped one never wrote (before, a note that the header "does not
        // exist. Removing layer anyways." came with the success)
        kind.again();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(kind.save(name, &out)) << out;
        EXPECT_EQ(status(name), "1");
        EXPECT_EQ(out.find("does not exist. Removing layer anyways"), std::string::npos) << out;
        kind.end();
      }
    }
    if (kind.keeps) {
      EXPECT_GT(kept, 0) << kind.what << ": no write failed after a file was written";
    }
  }
}

// The files a catalogued layer's header at `header` names, with the header:
// a raster's data and compression files; a vector's object and string
// files and its companion raster header with what that names.  Nothing for
// a header that is not there.
std::set<std::string> files_named_by(const std::string &header, bool vector) {
  std::set<std::string> named;
  if (!orven_test::file_exists(header)) return named;
  named.insert(header);
  auto raster_files = [&](const std::string &path) {
    raster_header r;
    init_raster_header(&r);
    std::string copy = path;
    if (read_raster_header(&copy[0], &r)) {
      for (const char *file : {r.data_file_pathname, r.compression_file})
        if (file != nullptr && file[0] != '\0') named.insert(file);
    }
    free_raster_header(&r);
  };
  if (!vector) {
    raster_files(header);
    return named;
  }
  vector_header v;
  init_vector_header(&v);
  if (read_vector_header(header.c_str(), &v)) {
    for (const char *file : {v.object_file_pathname, v.string_file_pathname})
      if (file != nullptr && file[0] != '\0') named.insert(file);
    const char *companion = v.last_modified_by_module_comment;
    if (companion != nullptr && orven_test::file_exists(companion)) {
      named.insert(companion);
      raster_files(companion);
    }
  }
  free_vector_header(&v);
  return named;
}

// A Save As cut at each of its writes, flushes, renames and links (the
// failing-writes shim counting links too), on a disk that turns read-only
// there, so that nothing it made can be removed either, or that fails
// with EIO once: every file left at a new name is one that the header of
// the registered (not valid) layer names, directly or through its
// companion raster, and the removal of that layer (KARVEL_systems as a
// process) leaves nothing at the new names.  Before, a flow layer's (and a
// basin layer's companion raster's) header was linked last: cut there, its
// data stayed at its name with no header naming it, and the removal left
// it behind.
TEST_F(KarvelLayerRecord, ASaveAsCutAtAnyWriteOrLinkLeavesNoFileThatNoHeaderNames) {
  const struct {
    const char *what;
    int error;
    int onward;
  } faults[] = {{"read-only from there on", EROFS, 1}, {"EIO once", EIO, 0}};
  struct kind_case {
    const char *what;
    std::string directory;
    bool vector;
    std::function<void(const std::string &)> begin;
    std::function<bool(const std::string &, std::string *)> save;
    std::function<void()> end;
  };
  const kind_case kinds[] = {
      {"basin layer", basin_dir_, true,
       [this](const std::string &name) { open_stored(name + "_base", three()); },
       [this](const std::string &name, std::string *out) {
         return saveas_basin(name.c_str(), name.c_str(), (name + "_t").c_str(), out);
       },
       [this] {
         fatal_error = 0;
         StdoutCapture capture;
         ASSERT_TRUE(close_basin_layer(0)) << capture.stop();
       }},
      {"flow layer", flow_dir_, false,
       [](const std::string &) { flow_edited = flow_changes_not_saved = 1; },
       [this](const std::string &name, std::string *out) {
         return saveas_flow(name.c_str(), name.c_str(), out);
       },
       [] { fatal_error = 0; }},
  };
  int round = 0;
  for (const kind_case &kind : kinds) {
    std::string watched = kind.directory;
    while (watched.size() > 1 && watched.back() == '/') watched.pop_back();
    int kept = 0;
    for (const auto &fault : faults) {
      for (long n = 1;; ++n) {
        SCOPED_TRACE(std::string(kind.what) + ", " + fault.what + " at call " + std::to_string(n));
        ASSERT_LT(n, 200);
        const std::string name = "cut_" + std::to_string(++round);
        kind.begin(name);
        if (HasFatalFailure()) return;
        const std::map<std::string, std::string> before = contents_of(kind.directory);
        std::string out;
        failing_writes_arm(watched.c_str(), n);
        failing_writes_fault(fault.error, fault.onward);
        failing_writes_count_links(1);
        const bool saved = kind.save(name, &out);
        const long failed = failing_writes_failed();
        failing_writes_arm(nullptr, 0);
        kind.end();
        if (HasFatalFailure()) return;
        if (failed == 0) {
          ASSERT_TRUE(saved) << out;
          break;
        }
        if (saved) continue;
        // What the cut left at new names (the save's temporaries aside)
        std::set<std::string> left;
        for (const auto &file : contents_of(kind.directory))
          if (before.count(file.first) == 0 && file.first.compare(0, 3, "Tmp") != 0)
            left.insert(kind.directory + file.first);
        const std::string state = status(name);
        const std::set<std::string> owned =
            state.empty() ? std::set<std::string>()
                          : files_named_by(kind.directory + name + ".hdr", kind.vector);
        for (const std::string &file : left)
          EXPECT_EQ(owned.count(file), 1u) << file << " lies at a new name that no header names\n"
                                           << out;
        if (state.empty()) continue;
        EXPECT_EQ(state, "0") << out;
        ++kept;
        const orven_test::program_outcome removed = karvel({"-remove", name});
        EXPECT_EQ(removed.status, 0) << removed.out;
        EXPECT_EQ(status(name), "");
        for (const std::string &file : left)
          EXPECT_FALSE(orven_test::file_exists(file)) << file << " is left by the removal\n"
                                                      << removed.out;
      }
    }
    // The read-only disk kept a layer not valid at some cut
    EXPECT_GT(kept, 0) << kind.what;
  }
}

}  // namespace
