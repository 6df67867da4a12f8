// save_flow_layer on a copy of the world's flow layer: the reference layer
// never written, the stored files and catalogue entry after a save, the
// option that refuses a layer other basin layers were made on, and the old
// layer kept whole when a save fails.
#include "save_world.h"

#include <cstring>
#include <filesystem>
#include <functional>

#include "basin_save_files.h"
#include "pg_access.h"

namespace {

using basin_test::SaveWorld;
using orven_test::StdoutCapture;

std::function<Boolean(const char *, const char *)> step_hook;
Boolean call_step_hook(const char *function, const char *step) {
  return step_hook ? step_hook(function, step) : True;
}

const char EDITED[] = "edited_flow";

struct flow_picture {
  std::string header, data, table, status;
  bool operator==(const flow_picture &o) const {
    return header == o.header && data == o.data && table == o.table && status == o.status;
  }
};

class SaveFlow : public SaveWorld {
 protected:
  void SetUp() override {
    SaveWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    basin_save_step_hook = call_step_hook;
    write_layer(basin_test::WORLD_FLOW, EDITED);
  }
  void TearDown() override {
    basin_save_step_hook = nullptr;
    step_hook = nullptr;
    SaveWorld::TearDown();
  }

  // The working copy of `layer` open instead of the reference layer.
  void reopen_flow(const char *layer) {
    StdoutCapture capture;
    close_flow_layer(2);
    const bool ok = open_flow_layer(1, layer, nullptr);
    const std::string out = capture.stop();
    ASSERT_TRUE(ok) << out;
  }

  // One cell of the working flow raster turned non-contributing.
  void edit_cell(int32_t row, int32_t column) {
    ASSERT_TRUE(read_raster_file(row, &flow_header));
    flow_header.data[column] += FLOW_NON_CONTRIBUTING;
    ASSERT_TRUE(write_raster_file(row, &flow_header));
    flow_edited = 1;
    flow_changes_not_saved = 1;
  }

  int32_t save(unsigned char option, std::string *out = nullptr) {
    StdoutCapture capture;
    const int32_t result = save_flow_layer(option);
    const std::string text = capture.stop();
    if (out != nullptr) *out = text;
    return result;
  }

  flow_picture picture(const std::string &layer) {
    flow_picture p;
    p.header = orven_test::read_file(data_file(layer + ".hdr"));
    p.data = orven_test::read_file(data_file(layer + ".dat"));
    p.table = orven_test::file_exists(data_file(layer + ".cmp"))
                  ? orven_test::read_file(data_file(layer + ".cmp"))
                  : "";
    p.status =
        query_value("select status from " + schema() + ".product where layer = '" + layer + "'");
    return p;
  }
};

TEST_F(SaveFlow, ReferenceLayerIsNeverWritten) {
  const flow_picture before = picture(basin_test::WORLD_FLOW);
  edit_cell(2, 3);
  std::string out;
  EXPECT_EQ(save(0, &out), 1);
  EXPECT_NE(
      out.find("Programmer did not ensure open and original flow direction GIS layers different"),
      std::string::npos)
      << out;
  EXPECT_TRUE(picture(basin_test::WORLD_FLOW) == before);
  EXPECT_EQ(flow_changes_not_saved, 1);
}

TEST_F(SaveFlow, NothingToSaveTouchesNothing) {
  reopen_flow(EDITED);
  const flow_picture before = picture(EDITED);
  EXPECT_EQ(save(0), 0);
  EXPECT_TRUE(picture(EDITED) == before);
}

TEST_F(SaveFlow, SaveWritesTheLayer) {
  reopen_flow(EDITED);
  edit_cell(2, 3);
  std::string out;
  ASSERT_EQ(save(0, &out), 0) << out;
  raster_header h;
  init_raster_header(&h);
  std::string path = data_file(std::string(EDITED) + ".hdr");
  ASSERT_TRUE(read_raster_header(&path[0], &h));
  EXPECT_STREQ(h.data_file_pathname, data_file(std::string(EDITED) + ".dat").c_str());
  EXPECT_EQ(h.compressed, 1);
  EXPECT_EQ(h.maximum_data_value, FLOW_NON_CONTRIBUTING + FLOW_SOUTH);
  EXPECT_GE(h.last_modified_year, 2024);
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &h));
  ASSERT_TRUE(read_raster_file(2, &h));
  EXPECT_EQ(h.data[3], FLOW_NON_CONTRIBUTING + FLOW_SOUTH);
  EXPECT_EQ(h.data[4], FLOW_SOUTH);
  close_raster_file(&h);
  free_raster_header(&h);
  EXPECT_EQ(query_value("select status from " + schema() + ".product where layer = '" +
                        std::string(EDITED) + "'"),
            "1");
  EXPECT_EQ(flow_changes_not_saved + flow_edited, 0);
  EXPECT_STREQ(flow_header.data_file_pathname, flow_data_path);
  EXPECT_EQ(flow_header.compressed, 0);
  EXPECT_GE(flow_header.data_file_desc, 0);
}

TEST_F(SaveFlow, OptionOneRefusesALayerOtherBasinsWereMadeOn) {
  // Without the table of stored basin layers (an installed catalogue has
  // none), the check is refused in words, the layer as it was.  Before:
  // only the statement, code 512.
  {
    reopen_flow(EDITED);
    edit_cell(1, 9);
    const flow_picture before = picture(EDITED);
    std::string out;
    EXPECT_EQ(save(1, &out), 1) << out;
    EXPECT_NE(out.find("Flow direction layer " + std::string(EDITED) +
                       " can not be checked for other basin layers: the catalogue holds no table "
                       "basins (data_source, gis_layer) naming the flow layer each stored basin "
                       "layer was made on\nCreate that table, or save the layer without the check"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("select data_source"), std::string::npos) << out;
    EXPECT_TRUE(picture(EDITED) == before);
    fatal_error = 0;
  }
  exec("create table " + schema() + ".basins ( data_source character ( 64 ) , gis_layer " +
       "character ( 64 ) )");
  struct in_use_case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> rows;  // data source, basin layer
    bool basin_open;
    int32_t expected;
    const char *message;
  } cases[] = {
      {"no row", {}, true, 0, nullptr},
      {"rows of other flow layers", {{"other_flow", "far"}}, false, 0, nullptr},
      {"its own basin layer", {{EDITED, "mine"}}, true, 0, nullptr},
      {"another basin layer",
       {{EDITED, "mine"}, {EDITED, "theirs"}},
       true,
       2,
       "Open flow direction layer is in use by another basin layer"},
      {"no basin layer open",
       {{EDITED, "mine"}},
       false,
       3,
       "Open flow direction layer is in use by a basin layer"},
  };
  int n = 0;
  for (const in_use_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mine = "mine_" + std::to_string(n);
    exec("delete from " + schema() + ".basins");
    for (const auto &row : c.rows)
      exec("insert into " + schema() + ".basins values ( '" + row.first + "' , '" +
           (row.second == "mine" ? mine : row.second) + "' )");
    reopen_flow(EDITED);
    if (c.basin_open) open_stored(mine, three());
    edit_cell(1, n++);
    const flow_picture before = picture(EDITED);
    std::string out;
    EXPECT_EQ(save(1, &out), c.expected) << out;
    if (c.message != nullptr) {
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
      EXPECT_EQ(fatal_error, 1);
      EXPECT_TRUE(picture(EDITED) == before);
    } else {
      EXPECT_EQ(fatal_error, 0);
      EXPECT_FALSE(picture(EDITED) == before);
    }
    fatal_error = 0;
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
}

// A basin layer saved in place over a flow layer just saved under a new
// name: the catalogue row names the new flow layer as its header does, and
// the flow layer's save in place under a second basin layer is refused.
// Before, the row kept the old flow layer's name (until an archive and
// restore), and the new flow layer was saved over under the basin layer
// measured on it.
TEST_F(SaveFlow, ABasinLayerSavedOverANewFlowLayerIsNamedItsUser) {
  // The rows the check reads are the catalogue's basin layers
  exec("create view " + schema() + ".basins as select data_source , gis_layer from " + schema() +
       ".basin_vector");
  open_stored("mine", three());
  edit_cell(1, 1);
  group_file(204, "");
  basin_copy(saveas_flow_file, sizeof saveas_flow_file, "new_flow");
  basin_copy(saveas_flow_name, sizeof saveas_flow_name, "new_flow");
  {
    StdoutCapture capture;
    const Boolean saved = saveas_flow_layer();
    const std::string out = capture.stop();
    ASSERT_TRUE(saved) << out;
  }
  ASSERT_STREQ(open_flow_name, "new_flow");

  // The basin layer saved in place: its row and header name new_flow
  basin_changes_not_saved = 1;
  {
    StdoutCapture capture;
    const Boolean saved = save_basin_layer(list_);
    const std::string out = capture.stop();
    ASSERT_TRUE(saved) << out;
  }
  EXPECT_EQ(query_value("select trim ( data_source ) from " + schema() +
                        ".basin_vector where trim ( gis_layer ) = 'mine'"),
            "new_flow");
  vector_header stored;
  init_vector_header(&stored);
  std::string header = data_file("mine.hdr");
  ASSERT_TRUE(read_vector_header(&header[0], &stored));
  EXPECT_STREQ(stored.data_source, "new_flow");
  free_vector_header(&stored);

  // A second basin layer on new_flow, its codes edited: the save in place
  // is refused, new_flow as it was
  {
    StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
  open_stored("theirs", three());
  edit_cell(2, 2);
  // Every file of new_flow's directory
  const std::string directory = group_file(204, "");
  auto files = [&] {
    std::string text;
    for (const auto &entry : std::filesystem::directory_iterator(directory))
      text += entry.path().string() + "\n" + orven_test::read_file(entry.path().string());
    return text;
  };
  const std::string before = files();
  ASSERT_NE(before.find("new_flow.hdr"), std::string::npos) << before;
  std::string out;
  EXPECT_EQ(save(1, &out), 2) << out;
  EXPECT_NE(out.find("Open flow direction layer is in use by another basin layer"),
            std::string::npos)
      << out;
  EXPECT_EQ(files(), before);
  fatal_error = 0;
}

// A failure before the first rename leaves the old layer, its row valid;
// one after it leaves the switch recorded, and the next operation of the
// layer (here the session's next save) finishes it before it goes on.
TEST_F(SaveFlow, FailureLeavesTheOldLayerValid) {
  const struct failure_case {
    const char *step;
    bool left;  // the switch left to the next operation
  } cases[] = {{"staged", false},
               {"switch recorded", false},
               {"marked not valid", false},
               {"files swapped", true},
               {"marked valid", true}};
  int column = 0;
  for (const failure_case &c : cases) {
    SCOPED_TRACE(c.step);
    reopen_flow(EDITED);
    edit_cell(5, column++);
    const flow_picture before = picture(EDITED);
    step_hook = [&](const char *, const char *at) -> Boolean {
      if (strcmp(at, c.step) != 0) return True;
      return report_failure(-1, "Injected failure", "test", 0);
    };
    std::string out;
    EXPECT_EQ(save(0, &out), 1);
    EXPECT_EQ(before.status, "1");
    EXPECT_EQ(flow_changes_not_saved, 1);
    EXPECT_GE(flow_header.data_file_desc, 0);
    const std::string record = data_file(std::string(EDITED) + ".hdr.switch");
    if (c.left) {
      EXPECT_TRUE(orven_test::file_exists(record));
      EXPECT_NE(out.find("The save of flow direction GIS layer " + std::string(EDITED) +
                         " was stopped after its switch was recorded (" + record +
                         "): the next open or operation of the layer finishes it"),
                std::string::npos)
          << out;
    } else {
      EXPECT_TRUE(picture(EDITED) == before);
      EXPECT_FALSE(orven_test::file_exists(record));
    }
    step_hook = nullptr;
    EXPECT_EQ(save(0, &out), 0) << out;
    EXPECT_FALSE(picture(EDITED) == before);
    EXPECT_EQ(picture(EDITED).status, "1");
    EXPECT_FALSE(orven_test::file_exists(record));
  }
}

}  // namespace
