// Registration, status updates and deletion of catalogue rows on a fixture
// catalogue.
#include <libpq-fe.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue_fixture.h"
#include "failing_writes.h"
#include "layer_leftovers.h"
#include "pg_access.h"

namespace {

char *dup(const std::string &text) {
  return strdup(text.c_str());
}

class CatalogueRegistration : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    user_msg.destination = UM_NOWHERE;
    memset(&r_, 0, sizeof r_);
    memset(&v_, 0, sizeof v_);
    init_raster_header(&r_);
    init_vector_header(&v_);
    path_ = data_file("layer.hdr");
    ASSERT_TRUE(orven_test::write_test_raster(path_, 2, 3));
    ASSERT_TRUE(read_raster_header(&path_[0], &r_));
  }
  void TearDown() override {
    free_raster_header(&r_);
    free_vector_header(&v_);
    CatalogueTest::TearDown();
  }
  std::string text() const { return user_msg.text ? user_msg.text : ""; }
  std::string row(const std::string &table, const std::string &columns, const std::string &layer) {
    return query_value("select concat_ws ( '|' , " + columns + " ) from " + schema() + "." + table +
                       " where gis_layer = '" + layer + "'");
  }
  Boolean insert_raster(int32_t code, const char *filter, const char *layer, const char *type,
                        const char *data = nullptr) {
    filter_ = filter ? filter : "";
    layer_ = layer ? layer : "";
    header_ = path_;
    data_ = data ? data : r_.data_file_pathname;
    return insert_GIS_layer(code, filter ? &filter_[0] : nullptr, layer ? &layer_[0] : nullptr,
                            &header_[0], type, 0, &data_[0], nullptr, nullptr, nullptr, &r_,
                            nullptr);
  }

  raster_header r_;
  vector_header v_;
  std::string path_, filter_, layer_, header_, data_;
};

TEST_F(CatalogueRegistration, RasterRowFollowsTheValueRules) {
  free(r_.description);
  r_.description = dup(std::string(70, 'd'));
  free(r_.satellite_name);
  r_.satellite_name = dup("");
  free(r_.data_source);
  r_.data_source = dup("  padded source\t ");
  r_.minimum_data_value = 1.7976931348623157e308;
  r_.maximum_data_value = -1.7976931348623157e308;
  ASSERT_TRUE(insert_raster(0, "  dem  ", "  first layer ", "raster")) << text();
  // Callers' texts are trimmed in place.
  EXPECT_EQ(std::string(layer_.c_str()), "first layer");
  EXPECT_EQ(std::string(filter_.c_str()), "dem");
  EXPECT_STREQ(r_.data_source, "padded source");
  EXPECT_GT(r_.product_code, 0u);

  EXPECT_EQ(query_value("select concat_ws ( '|' , product_id , type , trim ( tabname ) , "
                        "filter , fate , status ) from " +
                        schema() + ".product"),
            std::to_string(r_.product_code) + "|raster|common_raster|dem|0|0");
  EXPECT_EQ(row("common_raster",
                "status , description , satellite_name , data_source , min_data_value , "
                "max_data_value , header_pathname , start_time , product_id",
                "first layer"),
            "0|" + std::string(60, 'd') + " ...|Not applicable|padded source|-9999|-9999|" + path_ +
                "|2024-01-01 00:00:00|" + std::to_string(r_.product_code));
}

TEST_F(CatalogueRegistration, TileVectorAndFilterRules) {
  // A tile layer in a raster group; a group without filter stores "Not applicable".
  ASSERT_TRUE(insert_raster(1099, " ", "tile 1", "raster tile")) << text();
  EXPECT_EQ(query_value("select filter from " + schema() + ".product where layer = 'tile 1'"),
            "Not applicable");
  EXPECT_EQ(row("sm_post_processed", "type", "tile 1"), "raster tile");

  // A group that needs a filter refuses a blank one (step 1).
  EXPECT_FALSE(insert_raster(0, " ", "no filter", "raster"));
  EXPECT_EQ(text(), "Filter name is expected");
  EXPECT_EQ(user_msg.id, 1);

  // A vector layer without arc and object paths.
  std::string vpath = data_file("points.hdr");
  ASSERT_TRUE(orven_test::write_test_vector(vpath, "stations"));
  ASSERT_TRUE(read_vector_header(vpath.c_str(), &v_));
  char layer[65] = "points", filter[65] = "f";
  ASSERT_TRUE(insert_GIS_layer(301, filter, layer, &vpath[0], "vector", 3, nullptr, nullptr,
                               nullptr, v_.string_file_pathname, nullptr, &v_))
      << text();
  EXPECT_EQ(row("basin_vector",
                "object_type , arc_file_pathname , obj_file_pathname , obj_attrib_table , "
                "arc_attrib_table",
                "points"),
            "point|Not applicable|Not applicable|stations|Not applicable");
  EXPECT_EQ(query_value("select fate from " + schema() + ".product where layer = 'points'"), "3");
}

TEST_F(CatalogueRegistration, RefusalsBeforeAndAfterTheProductRow) {
  ASSERT_TRUE(insert_raster(204, nullptr, "taken", "raster")) << text();  // stays status 0
  struct Case {
    const char *what;
    int32_t code;
    const char *layer;
    const char *type;
    int32_t option;
    const char *message;
  };
  const std::string long_type(17, 't');
  const Case cases[] = {
      {"no type", 204, "a", "", -1, "Data type is expected"},
      {"long type", 204, "a", long_type.c_str(), -1,
       "Data type is too long (more than 16 characters)"},
      {"bad type", 204, "a", "Raster", -1, "Invalid data type \"Raster\""},
      {"no layer", 204, nullptr, "raster", -1, "Layer name is expected"},
      {"blank layer", 204, "   ", "raster", -1, "Layer name is expected"},
      {"line feed", 204, "a\nb", "raster", -1, "End of line character encountered in layer a\nb"},
      {"name of a status 0 layer", 204, "taken", "raster", 429, "taken"},
      {"unknown group", 4242, "a", "raster", -1, "Invalid option"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(insert_raster(c.code, nullptr, c.layer, c.type));
    EXPECT_EQ(user_msg.option, c.option);
    EXPECT_EQ(text(), c.message);
    EXPECT_STREQ(user_msg.function, "insert_GIS_layer");
  }
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product"), "1");

  // A missing header of the group's kind: the product row goes again.
  char layer[65] = "vector without header", filter[2] = "";
  std::string header = path_;
  EXPECT_FALSE(insert_GIS_layer(301, filter, layer, &header[0], "vector", 0, nullptr, nullptr,
                                nullptr, nullptr, &r_, nullptr));
  EXPECT_EQ(text(), "Missing header structure required for layer vector without header");
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product"), "1");
}

TEST_F(CatalogueRegistration, FailedGroupInsertLeavesNoRow) {
  exec("create function " + schema() +
       ".refuse ( ) returns trigger language plpgsql as $$ begin raise exception 'refused by "
       "trigger'; end $$");
  exec("create trigger refuse before insert on " + schema() +
       ".uf_flow for each row execute function " + schema() + ".refuse ( )");
  r_.product_code = 77;
  EXPECT_FALSE(insert_raster(204, nullptr, "refused", "raster"));
  EXPECT_EQ(user_msg.option, 514);
  EXPECT_EQ(user_msg.id, 1);
  EXPECT_EQ(text(), schema() + " uf_flow");
  EXPECT_STREQ(user_msg.esql_state, "P0001");
  EXPECT_EQ(r_.product_code, 0u);
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product"), "0");
  // The name is free again.
  exec("drop trigger refuse on " + schema() + ".uf_flow");
  EXPECT_TRUE(insert_raster(204, nullptr, "refused", "raster")) << text();
}

TEST_F(CatalogueRegistration, UpdateZeroThenOne) {
  ASSERT_TRUE(insert_raster(204, nullptr, "flow", "raster")) << text();
  exec("update " + schema() + ".product set modify_time = '2000-01-01 00:00:00'");
  free(r_.last_modified_by_module);
  r_.last_modified_by_module = dup("QUENDA");
  r_.minimum_data_value = 1;
  r_.maximum_data_value = 128;
  ASSERT_TRUE(update_GIS_layer(0, 204, &r_, nullptr)) << text();
  EXPECT_EQ(row("uf_flow", "status , last_modify_module , min_data_value , max_data_value", "flow"),
            "0|QUENDA|1|128");
  ASSERT_TRUE(update_GIS_layer(1, 204, &r_, nullptr)) << text();
  EXPECT_EQ(row("uf_flow", "status", "flow"), "1");
  EXPECT_EQ(query_value("select status from " + schema() + ".product"), "1");
  EXPECT_EQ(query_value("select modify_time > '2020-01-01' from " + schema() + ".product"), "t");
  int32_t code = 0;
  ASSERT_TRUE(get_layer_code("flow", &code));
  EXPECT_EQ(code, static_cast<int32_t>(r_.product_code));

  // An identifier with no row.
  uint32_t kept = r_.product_code;
  r_.product_code = 0;
  EXPECT_FALSE(update_GIS_layer(1, 204, &r_, nullptr));
  EXPECT_EQ(text(), "Layer with product identifier 0 missing from " + schema() + " uf_flow table");
  EXPECT_EQ(user_msg.id, 1);
  r_.product_code = kept;
  EXPECT_FALSE(update_GIS_layer(1, 204, nullptr, &v_));
  EXPECT_EQ(text(), "Missing header structure required for layer");
}

TEST_F(CatalogueRegistration, UpdateChangesBothRowsOrNeither) {
  ASSERT_TRUE(insert_raster(204, nullptr, "flow", "raster")) << text();
  exec("create function " + schema() +
       ".refuse ( ) returns trigger language plpgsql as $$ begin raise exception 'no'; end $$");
  exec("create trigger refuse before update on " + schema() +
       ".product for each row execute function " + schema() + ".refuse ( )");
  EXPECT_FALSE(update_GIS_layer(1, 204, &r_, nullptr));
  EXPECT_EQ(user_msg.option, 516);
  EXPECT_EQ(user_msg.id, 3);
  EXPECT_EQ(text(), schema() + " product");
  // The group row's change was taken back with the failed product update.
  EXPECT_EQ(row("uf_flow", "status", "flow"), "0");
  // A later call works on a clean connection.
  exec("drop trigger refuse on " + schema() + ".product");
  EXPECT_TRUE(update_GIS_layer(1, 204, &r_, nullptr)) << text();
  EXPECT_EQ(row("uf_flow", "status", "flow"), "1");
}

// A failure on the product row puts the group row back: neither deletion
// leaves a product row without its group row or the other way round.
TEST_F(CatalogueRegistration, DeletionTakesBothRowsOrNeither) {
  ASSERT_TRUE(insert_raster(204, nullptr, "flow", "raster")) << text();
  const int32_t id = static_cast<int32_t>(r_.product_code);
  char name[65], table[65];
  struct Case {
    const char *call;
    Boolean (*run)(char *name, char *table, int32_t id);
  };
  const Case cases[] = {
      {"delete_GIS_layer_01",
       [](char *name, char *table, int32_t id) { return delete_GIS_layer_01(name, table, id); }},
      {"test_layer_records",
       [](char *name, char *table, int32_t) { return test_layer_records(0, name, table, 0); }},
  };
  exec("create function " + schema() +
       ".refuse ( ) returns trigger language plpgsql as $$ begin raise exception 'no'; end $$");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    exec("create trigger refuse before delete on " + schema() +
         ".product for each row execute function " + schema() + ".refuse ( )");
    strcpy(name, "flow");
    strcpy(table, "uf_flow");
    EXPECT_FALSE(c.run(name, table, id));
    EXPECT_EQ(user_msg.option, 515);
    EXPECT_EQ(text(), schema() + " product");
    EXPECT_EQ(row("uf_flow", "product_id", "flow"), std::to_string(id));
    EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product"), "1");
    exec("drop trigger refuse on " + schema() + ".product");

    // Inside a caller's transaction the caller decides: a rollback keeps both rows.
    ASSERT_TRUE(database_begin_work());
    ASSERT_TRUE(c.run(name, table, id)) << text();
    EXPECT_EQ(PQtransactionStatus(pg_connection()), PQTRANS_INTRANS);
    ASSERT_TRUE(database_rollback_work());
    EXPECT_EQ(row("uf_flow", "product_id", "flow"), std::to_string(id));
    EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product"), "1");
  }
  // A later deletion on the same connection takes both.
  strcpy(name, "flow");
  ASSERT_TRUE(delete_GIS_layer(name)) << text();
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".uf_flow"), "0");
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product"), "0");
}

TEST_F(CatalogueRegistration, DeleteRows) {
  ASSERT_TRUE(insert_raster(204, nullptr, "flow", "raster")) << text();
  ASSERT_TRUE(insert_raster(204, nullptr, "second", "raster")) << text();
  char name[65] = " flow ";
  ASSERT_TRUE(delete_GIS_layer(name)) << text();  // status 0 is found and deleted
  EXPECT_STREQ(name, "flow");
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".uf_flow"), "1");

  strcpy(name, "flow");
  EXPECT_FALSE(delete_GIS_layer(name));
  EXPECT_EQ(text(), "Layer flow not found");

  // A missing group row is a note at log level 5; the product row goes.
  exec("delete from " + schema() + ".uf_flow");
  user_msg.log_level = 3;
  strcpy(name, "second");
  orven_test::StdoutCapture capture;
  user_msg.destination = UM_STDOUT;
  ASSERT_TRUE(delete_GIS_layer(name)) << text();
  std::string out = capture.stop();
  EXPECT_NE(out.find("Layer second missing from " + schema() +
                     " uf_flow table.\nDeleting product record."),
            std::string::npos)
      << out;
  EXPECT_EQ(user_msg.log_level, 3);  // put back after the note
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product"), "0");

  struct Case {
    const char *layer;
    const char *table;
    const char *message;
  };
  user_msg.destination = UM_NOWHERE;
  const std::string long_layer(65, 'l');
  const Case cases[] = {
      {"", "uf_flow", "GIS layer name expected"},
      {long_layer.c_str(), "uf_flow", "GIS layer name too long (more than 64 characters)"},
      {"x", "", "Table name expected for x"},
      {"x", "a_table_of_nineteen", "Table name too long for x (more than 18 characters)"},
      {"x", "uf_flow;--", "Invalid SQL identifier uf_flow;--"},
      {"x", "uf_flow", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_FALSE(delete_GIS_layer_01(c.layer, c.table, 4242));
    if (c.message) {
      EXPECT_EQ(text(), c.message);
    } else {
      EXPECT_EQ(user_msg.option, 515);  // no product row is a failure
      EXPECT_EQ(text(), schema() + " product");
    }
  }
}

}  // namespace

namespace {

// The registering writer's mark beside the header: made with the rows, it
// names the layer and this catalogue until the layer is marked valid or
// its rows are deleted; a status change to not valid (a save in place)
// makes none.
TEST_F(CatalogueRegistration, TheRegistrationMarkLivesUntilTheLayerIsValid) {
  const std::string mark = layer_leftovers::registration_mark_path(path_);
  EXPECT_EQ(mark, data_file(".layer.hdr.registering"));
  ASSERT_TRUE(insert_raster(0, "dem", "marked", "raster")) << text();
  const int32_t id = static_cast<int32_t>(r_.product_code);
  const std::string installation =
      query_value("select to_regclass ( '" + schema() + ".product' )::oid");
  EXPECT_EQ(orven_test::read_file(mark), std::to_string(id) + "\n" + database_name() + "." +
                                             schema() + "\ncatalogue " + installation + "\n");
  EXPECT_TRUE(layer_leftovers::registration_marked(path_, id));
  EXPECT_FALSE(layer_leftovers::registration_marked(path_, id + 1));
  // The same id in another catalogue on the directory proves nothing here
  const std::string ours = orven_test::read_file(mark);
  for (const std::string &other :
       {database_name() + "_other." + schema(), database_name() + "." + schema() + "_other"}) {
    orven_test::write_file(mark, std::to_string(id) + "\n" + other + "\n");
    EXPECT_FALSE(layer_leftovers::registration_marked(path_, id)) << other;
  }
  // A mark written before the catalogue was made again (another
  // installation), or before marks carried the installation, proves no
  // layer of this one, whose identifiers may have restarted
  const std::string legacy = std::to_string(id) + "\n" + database_name() + "." + schema() + "\n";
  for (const std::string &older :
       {legacy, legacy + "catalogue " + std::to_string(atoll(installation.c_str()) + 1) + "\n"}) {
    orven_test::write_file(mark, older);
    EXPECT_FALSE(layer_leftovers::registration_marked(path_, id)) << older;
  }
  orven_test::write_file(mark, ours);
  ASSERT_TRUE(update_GIS_layer(1, 0, &r_, nullptr)) << text();
  EXPECT_FALSE(orven_test::file_exists(mark));
  ASSERT_TRUE(update_GIS_layer(0, 0, &r_, nullptr)) << text();
  EXPECT_FALSE(orven_test::file_exists(mark));

  // Deleted rows take their mark; a mark another live layer holds is kept
  // (that layer is then not provably half-made), a stale one replaced.
  free_raster_header(&r_);
  init_raster_header(&r_);
  ASSERT_TRUE(read_raster_header(&path_[0], &r_));
  ASSERT_TRUE(insert_raster(0, "dem", "second", "raster")) << text();
  const int32_t second = static_cast<int32_t>(r_.product_code);
  EXPECT_TRUE(layer_leftovers::registration_marked(path_, second));
  EXPECT_FALSE(layer_leftovers::write_registration_mark(path_, second + 100));
  EXPECT_TRUE(layer_leftovers::registration_marked(path_, second));
  char name[65] = "second";
  ASSERT_TRUE(delete_GIS_layer(name)) << text();
  EXPECT_FALSE(orven_test::file_exists(mark));
  // A stale mark is replaced: of this installation, of one before marks
  // carried it, and of an installation made again since, whatever its id
  const std::string stale[] = {
      std::to_string(second) + "\n" + database_name() + "." + schema() + "\ncatalogue " +
          installation + "\n",
      std::to_string(second) + "\n" + database_name() + "." + schema() + "\n",
      std::to_string(second + 1) + "\n" + database_name() + "." + schema() + "\ncatalogue " +
          std::to_string(atoll(installation.c_str()) + 1) + "\n"};
  for (const std::string &text_there : stale) {
    SCOPED_TRACE(text_there);
    orven_test::write_file(mark, text_there);
    EXPECT_TRUE(layer_leftovers::write_registration_mark(path_, second + 1));
    EXPECT_TRUE(layer_leftovers::registration_marked(path_, second + 1));
  }
  orven_test::write_file(mark, "a user's file\n");
  EXPECT_FALSE(layer_leftovers::write_registration_mark(path_, second + 2));
  EXPECT_EQ(orven_test::read_file(mark), "a user's file\n");
}

// A mark that cannot be removed (a disk turned read-only) is never left
// beside a valid layer unnamed: the layer is not marked valid and the
// refusal names the mark; the rows' deletion (a failed Save As takes its
// layer back so) names the mark it leaves, which then names no layer of
// this catalogue and is replaced by the next registration at that name.
TEST_F(CatalogueRegistration, AMarkThatCannotBeRemovedIsNamed) {
  const std::string mark = layer_leftovers::registration_mark_path(path_);
  ASSERT_TRUE(insert_raster(0, "dem", "stuck", "raster")) << text();
  const int32_t id = static_cast<int32_t>(r_.product_code);
  ASSERT_TRUE(orven_test::file_exists(mark));
  const std::string directory = path_.substr(0, path_.rfind('/'));
  failing_writes_arm(directory.c_str(), 1);
  failing_writes_fault(EROFS, 1);
  failing_writes_count_unlinks(1);
  const Boolean updated = update_GIS_layer(1, 0, &r_, nullptr);
  const std::string refused = text();
  char name[65] = "stuck";
  const Boolean deleted = delete_GIS_layer(name);
  const std::string noted = text();
  failing_writes_arm(nullptr, 0);
  EXPECT_FALSE(updated);
  EXPECT_NE(refused.find("Registration mark " + mark + " cannot be removed"), std::string::npos)
      << refused;
  EXPECT_TRUE(deleted) << noted;
  EXPECT_NE(noted.find("Registration mark " + mark + " of GIS layer \"stuck\" cannot be removed"),
            std::string::npos)
      << noted;
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product"), "0");
  EXPECT_TRUE(orven_test::file_exists(mark));
  EXPECT_TRUE(layer_leftovers::registration_marked(path_, id));
  // The next registration at the name replaces it
  free_raster_header(&r_);
  init_raster_header(&r_);
  ASSERT_TRUE(read_raster_header(&path_[0], &r_));
  ASSERT_TRUE(insert_raster(0, "dem", "again", "raster")) << text();
  EXPECT_TRUE(layer_leftovers::registration_marked(path_, static_cast<int32_t>(r_.product_code)));
  ASSERT_TRUE(update_GIS_layer(1, 0, &r_, nullptr)) << text();
  EXPECT_FALSE(orven_test::file_exists(mark));
}

// A registering writer killed at any call of its mark's making, on ext4
// with and without birth times and on tmpfs: the mark is at its name whole
// or not at all.  A mark cut short at its name would prove nothing stale
// and stand in the way of every later registration of that header.
TEST_F(CatalogueRegistration, AKilledMarkIsWholeOrAbsentOnEveryDisk) {
  struct disk_kind {
    const char *name;
    const char *make;  // mkfs arguments, nullptr for tmpfs
  } disks[] = {
      {"ext4 without birth times", "-I 128"},
      {"ext4 with birth times", "-I 256"},
      {"tmpfs", nullptr},
  };
  failing_writes_arm(nullptr, 0);  // the shared count, before any child
  int n_disk = 0;
  for (const disk_kind &kind : disks) {
    SCOPED_TRACE(kind.name);
    const std::string directory = data_file("disk" + std::to_string(++n_disk));
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    orven_test::MountedDisk disk;
    if (kind.make != nullptr)
      disk.mount_ext4(data_file("disk" + std::to_string(n_disk) + ".img"), 32, kind.make, directory,
                      kind.name);
    else
      disk.mount_tmpfs(16, directory);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string header = directory + "/layer.hdr";
    const std::string mark = layer_leftovers::registration_mark_path(header);
    const std::string whole =
        "42\n" + database_name() + "." + schema() + "\ncatalogue " +
        query_value("select to_regclass ( '" + schema() + ".product' )::oid") + "\n";
    long n = 1;
    for (;; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 50);
      unlink(mark.c_str());
      fflush(nullptr);
      const pid_t child = fork();
      if (child == 0) {
        failing_writes_arm(directory.c_str(), n);
        failing_writes_fault(0, 0);
        failing_writes_count_links(1);
        _exit(layer_leftovers::write_registration_mark(header, 42) ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      failing_writes_arm(nullptr, 0);
      struct stat st;
      if (lstat(mark.c_str(), &st) == 0) {
        EXPECT_EQ(orven_test::read_file(mark), whole);
      }
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(orven_test::read_file(mark), whole);
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    EXPECT_GT(n, 2) << "the kills did not reach the mark's writing";
    // What a killed writer leaves in the header's directory is nothing but
    // the mark: no half-written file under another name.
    for (const std::string &name : orven_test::names_in(directory))
      EXPECT_TRUE(name == ".layer.hdr.registering" || name == "lost+found") << name;
  }
}

}  // namespace
