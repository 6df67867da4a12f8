// Layer removal, ensure_no_layer and test_layer_records on a fixture
// catalogue with real layer files under a scratch data root.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "pg_access.h"
#include "syslog_capture.h"

namespace {

using orven_test::file_exists;

char *dup(const std::string &text) {
  return strdup(text.c_str());
}

class LayerRemoval : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    user_msg.destination = UM_NOWHERE;
  }
  std::string text() const { return user_msg.text ? user_msg.text : ""; }
  std::string count(const std::string &table) {
    return query_value("select count ( * ) from " + schema() + "." + table);
  }
  bool table_there(const std::string &name) {
    return query_value("select count ( * ) from pg_tables where schemaname = '" + schema() +
                       "' and tablename = '" + name + "'") == "1";
  }
  // A raster layer file set; thematic with `table` when table is given.
  std::string raster(const std::string &name, const std::string &table = "") {
    std::string path = data_file(name + ".hdr");
    EXPECT_TRUE(orven_test::write_test_raster(path, 3, 4));
    if (!table.empty()) {
      raster_header h;
      memset(&h, 0, sizeof h);
      init_raster_header(&h);
      EXPECT_TRUE(read_raster_header(&path[0], &h));
      h.thematic = 1;
      free(h.attribute_table);
      h.attribute_table = dup(table);
      EXPECT_TRUE(write_raster_header(&path[0], &h)) << text();
      free_raster_header(&h);
      exec("create table if not exists " + schema() + "." + table + " ( data_value integer )");
    }
    return path;
  }
  // A basin vector layer: a point header written by "QUENDA" naming its
  // companion raster.
  std::string basin(const std::string &name, const std::string &companion,
                    const std::string &table) {
    std::string path = data_file(name + ".hdr");
    EXPECT_TRUE(orven_test::write_test_vector(path, table));
    vector_header h;
    memset(&h, 0, sizeof h);
    init_vector_header(&h);
    EXPECT_TRUE(read_vector_header(path.c_str(), &h));
    free(h.created_by_module);
    h.created_by_module = dup("QUENDA");
    free(h.last_modified_by_module_comment);
    h.last_modified_by_module_comment = dup(companion);
    EXPECT_TRUE(write_vector_header(path.c_str(), &h));
    free_vector_header(&h);
    if (!table.empty())
      exec("create table if not exists " + schema() + "." + table + " ( id integer )");
    return path;
  }
  Boolean remove(const std::string &layer) {
    std::string name = layer;
    return remove_layer(&name[0]);
  }
};

TEST_F(LayerRemoval, RasterLayersPlainCompressedAndShared) {
  std::string plain = raster("plain", "plain_themes");
  std::string packed = raster("packed");
  {
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    ASSERT_TRUE(read_raster_header(&packed[0], &h));
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
    ASSERT_TRUE(compress_raster_file(&packed[0], &h)) << text();
    free_raster_header(&h);
  }
  ASSERT_TRUE(file_exists(data_file("packed.cmp")));
  ASSERT_GT(register_layer(0, "plain", plain), 0);
  ASSERT_GT(register_layer(204, "packed", packed, true, "", "raster tile"), 0);
  exec("update " + schema() + ".product set type = 'RaStEr TiLe' where layer = 'packed'");

  ASSERT_TRUE(remove("plain")) << text();
  EXPECT_FALSE(file_exists(plain));
  EXPECT_FALSE(file_exists(data_file("plain.dat")));
  EXPECT_FALSE(table_there("plain_themes"));  // unlisted and used by no other layer
  ASSERT_TRUE(remove("packed")) << text();    // a tile type in any case is a raster
  EXPECT_FALSE(file_exists(packed));
  EXPECT_FALSE(file_exists(data_file("packed.cmp")));
  EXPECT_FALSE(file_exists(data_file("packed.dat")));
  EXPECT_EQ(count("product"), "0");
  EXPECT_EQ(count("common_raster"), "0");
  EXPECT_EQ(count("uf_flow"), "0");

  // Two layers share a table: the first removal keeps it (its last user
  // owns it now), the second drops it.
  ASSERT_GT(register_layer(0, "one", raster("one", "shared_themes")), 0);
  ASSERT_GT(register_layer(0, "two", raster("two", "shared_themes")), 0);
  std::string shared = "shared_themes";
  ASSERT_TRUE(protect_table_02(&shared[0]));
  ASSERT_TRUE(remove("one")) << text();
  EXPECT_TRUE(table_there("shared_themes"));
  EXPECT_EQ(count("protected_tables"), "0");
  ASSERT_TRUE(remove("two")) << text();
  EXPECT_FALSE(table_there("shared_themes"));
}

TEST_F(LayerRemoval, ForgivingAboutHeaderFiles) {
  ASSERT_GT(register_layer(0, "missing", raster("missing")), 0);
  ASSERT_GT(register_layer(0, "empty", raster("empty")), 0);
  ASSERT_GT(register_layer(0, "garbled", raster("garbled")), 0);
  ASSERT_GT(register_layer(0, "no path", raster("no_path")), 0);
  unlink(data_file("missing.hdr").c_str());
  orven_test::write_file(data_file("empty.hdr"), "");
  orven_test::write_file(data_file("garbled.hdr"), "not a header\n");
  exec("update " + schema() +
       ".common_raster set header_pathname = null where gis_layer = 'no path'");

  // A header that cannot be read leaves in place the files it may name,
  // each named: its data file here.
  auto left_in_place = [&](const std::string &file, const std::string &header,
                           const std::string &layer) {
    return "File " + data_file(file) + " is left in place: header " + data_file(header) +
           " of GIS layer \"" + layer + "\" cannot be read, so what it names is not known";
  };
  ASSERT_TRUE(remove("missing")) << text();
  EXPECT_EQ(text(), left_in_place("missing.dat", "missing.hdr", "missing"));
  EXPECT_TRUE(file_exists(data_file("missing.dat")));
  // Beside the garbled header, which may name any file, the emptied one
  // goes too: a layer's own header is its own, whatever another header
  // may name.
  ASSERT_TRUE(remove("empty")) << text();
  EXPECT_EQ(text().find("is kept"), std::string::npos) << text();
  EXPECT_FALSE(file_exists(data_file("empty.hdr")));
  ASSERT_TRUE(remove("garbled")) << text();
  EXPECT_EQ(text(), left_in_place("garbled.dat", "garbled.hdr", "garbled"));
  EXPECT_FALSE(file_exists(data_file("garbled.hdr")));
  EXPECT_TRUE(file_exists(data_file("garbled.dat")));
  ASSERT_GT(register_layer(0, "emptied", raster("emptied")), 0);
  orven_test::write_file(data_file("emptied.hdr"), "");
  ASSERT_TRUE(remove("emptied")) << text();
  EXPECT_FALSE(file_exists(data_file("emptied.hdr")));
  EXPECT_TRUE(file_exists(data_file("emptied.dat")));  // files it might have named stay
  EXPECT_EQ(text(), left_in_place("emptied.dat", "emptied.hdr", "emptied"));
  ASSERT_TRUE(remove("no path")) << text();
  EXPECT_TRUE(file_exists(data_file("no_path.hdr")));
  EXPECT_EQ(count("product"), "0");
}

TEST_F(LayerRemoval, VectorLayers) {
  std::string points = data_file("points.hdr");
  ASSERT_TRUE(orven_test::write_test_vector(points, "point_table"));
  exec("create table " + schema() + ".point_table ( id integer )");
  ASSERT_GT(register_layer(1, "points", points), 0);

  // A vector header that cannot be read: nothing is deleted.
  orven_test::write_file(points + ".saved", orven_test::read_file(points));
  orven_test::write_file(points, "not a header\n");
  EXPECT_FALSE(remove("points"));
  EXPECT_TRUE(file_exists(points));
  EXPECT_EQ(count("product"), "1");
  ASSERT_EQ(rename((points + ".saved").c_str(), points.c_str()), 0);

  ASSERT_TRUE(remove("points")) << text();
  EXPECT_FALSE(file_exists(points));
  EXPECT_FALSE(table_there("point_table"));
  EXPECT_EQ(count("product"), "0");

  // A missing vector header.
  ASSERT_TRUE(orven_test::write_test_vector(points));
  ASSERT_GT(register_layer(1, "points", points), 0);
  unlink(points.c_str());
  ASSERT_TRUE(remove("points")) << text();
  EXPECT_EQ(text(), "Vector layer points header file " + points +
                        " does not exist. Removing layer anyways");
}

TEST_F(LayerRemoval, BasinLayerTakesItsCompanion) {
  std::string companion = raster("b1.raster");
  std::string vector = basin("b1", companion, "basin_attributes");
  ASSERT_GT(register_layer(301, "b1", vector), 0);
  ASSERT_TRUE(remove("b1")) << text();
  EXPECT_FALSE(file_exists(vector));
  EXPECT_FALSE(file_exists(companion));
  EXPECT_FALSE(file_exists(data_file("b1.raster.dat")));
  EXPECT_FALSE(table_there("basin_attributes"));

  // A companion header that cannot be read: the vector's files and rows
  // still go, with the hint of a raster's own header, and the companion's
  // unreadable header with them.
  companion = raster("b2.raster");
  vector = basin("b2", companion, "");
  ASSERT_GT(register_layer(301, "b2", vector), 0);
  orven_test::write_file(companion, "garbage\n");
  ASSERT_TRUE(remove("b2")) << text();
  EXPECT_FALSE(file_exists(vector));
  EXPECT_FALSE(file_exists(companion));
  EXPECT_EQ(count("product"), "0");

  // A companion outside the layer's directory and the data roots stays.
  orven_test::ScratchDir elsewhere;
  std::string outside = elsewhere.file("outside.hdr");
  ASSERT_TRUE(orven_test::write_test_raster(outside, 2, 2));
  vector = basin("b3", outside, "");
  ASSERT_GT(register_layer(301, "b3", vector), 0);
  ASSERT_TRUE(remove("b3")) << text();
  EXPECT_FALSE(file_exists(vector));
  EXPECT_TRUE(file_exists(outside));
  EXPECT_TRUE(file_exists(elsewhere.file("outside.dat")));
}

// The files a basin layer's saves and records leave beside its files under
// names of their own go with the layer when they are the system's; a fifo
// at such a name is kept, with a note naming it, and the removal goes on.
TEST_F(LayerRemoval, BasinLayerTakesTheSideFilesItsSavesLeft) {
  struct side_case {
    const char *suffix;  // after the header's path, or the companion's with `companion`
    bool companion;
    const char *ours;  // what the system leaves there
  } cases[] = {
      {".switch", false, "ORVEN basin layer save\ntable t\n"},
      {".switch.saving", false, "ORVEN basin la"},
      {".saving", false, "staged header"},
      {".saving", true, "staged raster header"},
      {".codes.4242.part", false, "flow 1:2\nbas"},
  };
  int n = 0;
  for (const side_case &c : cases)
    for (bool fifo : {false, true}) {
      const std::string name = "s" + std::to_string(++n);
      SCOPED_TRACE(std::string(c.suffix) + (c.companion ? " of the companion" : "") +
                   (fifo ? ", a fifo" : ""));
      const std::string companion = raster(name + ".raster");
      const std::string vector = basin(name, companion, "");
      ASSERT_GT(register_layer(301, name, vector), 0);
      const std::string side = (c.companion ? companion : vector) + c.suffix;
      if (fifo)
        ASSERT_EQ(mkfifo(side.c_str(), 0664), 0);
      else
        orven_test::write_file(side, c.ours);
      // A staged file is the save's where its record names its target.
      if (!fifo && strcmp(c.suffix, ".saving") == 0)
        orven_test::write_file(vector + ".switch", "ORVEN basin layer save\ntable t\nreplace " +
                                                       (c.companion ? companion : vector) + "\n");
      ASSERT_TRUE(remove(name)) << text();
      EXPECT_FALSE(file_exists(vector));
      EXPECT_FALSE(file_exists(companion));
      EXPECT_EQ(count("product"), "0");
      struct stat st;
      if (fifo) {
        ASSERT_EQ(lstat(side.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(text(), "File " + side + " is kept: it is a fifo, not a file this system made");
        unlink(side.c_str());
      } else {
        EXPECT_NE(lstat(side.c_str(), &st), 0) << text();
      }
    }
}

// A file at a name a save stages its files under is the save's only where
// the save's record names it; a user's own file there, of any size, stays
// byte for byte with a note naming it, and the layer goes.  One the record
// names goes whatever its size.
TEST_F(LayerRemoval, BasinLayerKeepsAUsersFileAtAStagedName) {
  enum class which { header, objects, companion, packing };
  struct staged_case {
    const char *what;
    which file;
  } cases[] = {
      {"staged header", which::header},
      {"staged object file", which::objects},
      {"staged companion header", which::companion},
      {"packing table of the staged companion", which::packing},
  };
  const std::string large(2 << 20, 'u');
  int n = 0;
  for (const staged_case &c : cases)
    for (const bool recorded : {false, true})
      for (const std::string &content : {std::string("my own notes\n"), large}) {
        const std::string name = "u" + std::to_string(++n);
        SCOPED_TRACE(std::string(c.what) + (recorded ? ", recorded" : ", a user's") + ", " +
                     std::to_string(content.size()) + " bytes");
        const std::string companion = raster(name + ".raster");
        const std::string vector = basin(name, companion, "");
        ASSERT_GT(register_layer(301, name, vector), 0);
        vector_header h;
        memset(&h, 0, sizeof h);
        init_vector_header(&h);
        ASSERT_TRUE(read_vector_header(vector.c_str(), &h));
        // The layer's own object file, which the staged one would replace.
        const std::string objects = data_file(name + ".obj");
        if (c.file == which::objects) {
          orven_test::write_file(objects, "objects\n");
          free(h.object_file_pathname);
          h.object_file_pathname = dup(objects);
          ASSERT_TRUE(write_vector_header(vector.c_str(), &h));
        }
        free_vector_header(&h);
        std::string target = vector, side = vector + ".saving";
        if (c.file == which::objects) target = objects, side = objects + ".saving";
        if (c.file == which::companion) target = companion, side = companion + ".saving";
        if (c.file == which::packing) {
          target = companion;
          side = companion + ".saving.cmp";
          std::string packing = companion + ".saving.hdr";
          char *table = nullptr;
          ASSERT_TRUE(file_name(2, &packing[0], &table) && table != nullptr);
          side = table;
          free(table);
        }
        ASSERT_FALSE(target.empty());
        orven_test::write_file(side, content);
        if (recorded)
          orven_test::write_file(vector + ".switch",
                                 "ORVEN basin layer save\ntable t\nreplace " + target + "\n");
        ASSERT_TRUE(remove(name)) << text();
        EXPECT_FALSE(file_exists(vector));
        EXPECT_EQ(count("product"), "0");
        if (recorded) {
          EXPECT_FALSE(file_exists(side)) << text();
        } else {
          EXPECT_EQ(orven_test::read_file(side), content);
          EXPECT_NE(text().find("File " + side + " is kept: no record of a save names it"),
                    std::string::npos)
              << text();
          unlink(side.c_str());
        }
      }
}

TEST_F(LayerRemoval, ArgumentLimits) {
  std::string name64(64, 'n'), name65(65, 'n');
  char type[] = "raster", table[] = "common_raster", long_table[] = "a_table_of_nineteen";
  char long_type[] = "raster raster ras";
  struct Case {
    char *layer;
    char *type;
    char *table;
  };
  const Case cases[] = {
      {nullptr, type, table},         {&name65[0], type, table},   {&name64[0], nullptr, table},
      {&name64[0], long_type, table}, {&name64[0], type, nullptr}, {&name64[0], type, long_table},
  };
  const std::vector<std::string> expected = {
      "GIS Layer name expected",
      "GIS Layer name too long (more than 64 characters)",
      "Type expected for " + name64,
      "Type too long for " + name64 + " (more than 16 characters)",
      "Table name expected for " + name64,
      "Table name too long for " + name64 + " (more than 18 characters)"};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_FALSE(remove_layer_01(cases[i].layer, cases[i].type, cases[i].table, 1));
    EXPECT_EQ(text(), expected[i]);
    EXPECT_STREQ(user_msg.function, "remove_layer");
  }
  // A name of exactly 64 characters passes the checks (and is removed).
  ASSERT_GT(register_layer(0, name64, raster("long")), 0);
  EXPECT_TRUE(remove(name64)) << text();
  EXPECT_FALSE(remove("absent"));
  EXPECT_EQ(text(), "GIS layer absent not found");
}

TEST_F(LayerRemoval, HintsAtTheirLogLevels) {
  ASSERT_GT(register_layer(0, "missing", raster("missing")), 0);
  ASSERT_GT(register_layer(0, "empty", raster("empty")), 0);
  unlink(data_file("missing.hdr").c_str());
  orven_test::write_file(data_file("empty.hdr"), "");
  std::string db = database_name(), search = schema();
  orven_test::syslog_capture_result result = orven_test::capture_syslog([&] {
    // The child speaks to the server over a connection of its own.
    if (!pg_connect(db.c_str())) {
      printf("no connection");
      return;
    }
    pg_params params;
    params.text(search.c_str());
    pg_exec("select set_config ( 'search_path' , $1 , false )", &params, nullptr);
    setenv("LUM_LOG_FACILITY", "LOG_LOCAL0", 1);
    user_msg.destination = UM_SYSLOG;
    user_msg.log_level = 3;
    std::string missing = "missing", empty = "empty";
    bool removed = remove_layer(&missing[0]) && remove_layer(&empty[0]);
    report_failure(-1, "a later error", "test", 0);
    printf("%s %d", removed ? "removed" : "failed", static_cast<int>(user_msg.log_level));
  });
  if (!result.ran) GTEST_SKIP() << "system log capture not possible here: " << result.reason;
  EXPECT_EQ(result.child_stdout, "removed 3");  // the level is put back after each hint
  std::vector<int> priorities;
  for (const auto &line : result.lines) {
    if (line.message.find("does not exist. Removing layer anyways.") != std::string::npos ||
        line.message.find("Empty raster header file") != std::string::npos ||
        line.message.find("a later error") != std::string::npos)
      priorities.push_back(line.priority);
  }
  EXPECT_EQ(priorities, (std::vector<int>{LOG_NOTICE, LOG_ERR, LOG_ERR}));
  EXPECT_EQ(count("product"), "0");
}

TEST_F(LayerRemoval, EnsureNoLayerAndWriterLocks) {
  char removed = 9;
  char name[65] = " nothing ";
  ASSERT_TRUE(ensure_no_layer(name, &removed));
  EXPECT_EQ(removed, 0);
  EXPECT_STREQ(name, "nothing");

  // A valid layer is removed with its files.
  std::string valid = raster("valid");
  ASSERT_GT(register_layer(0, "valid", valid), 0);
  strcpy(name, "valid");
  ASSERT_TRUE(ensure_no_layer(name, &removed)) << text();
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(file_exists(valid));

  // A layer of status 0 whose writer (another session) still holds its lock
  // is refused; once the writer has gone it is removed.
  int32_t id = register_layer(204, "written", raster("written"), true);
  ASSERT_GT(id, 0);
  exec("update " + schema() + ".product set status = 0");
  exec("select pg_advisory_lock ( hashtext ( '" + schema() + "' ) , " + std::to_string(id) + " )");
  strcpy(name, "written");
  EXPECT_FALSE(ensure_no_layer(name, &removed));
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(text(), "Layer written is being written by another process; it is not removed");
  EXPECT_TRUE(file_exists(data_file("written.hdr")));
  exec("select pg_advisory_unlock ( hashtext ( '" + schema() + "' ) , " + std::to_string(id) +
       " )");
  ASSERT_TRUE(ensure_no_layer(name, &removed)) << text();
  EXPECT_EQ(removed, 1);

  // A layer this session registered and has not finished is its own.
  ASSERT_GT(register_layer(204, "mine", raster("mine"), false), 0);
  strcpy(name, "mine");
  ASSERT_TRUE(ensure_no_layer(name, nullptr)) << text();
  EXPECT_EQ(count("product"), "0");

  // A header that does not exist: the remains of a layer left not valid
  // lack what its stopped save never wrote, and are cleared without a note
  // of it (before, the note came with the next Save As's success); a valid
  // layer's missing header is still noted.
  const struct {
    const char *name;
    bool valid;
    bool noted;
  } missing[] = {{"left_not_valid", false, false}, {"valid_missing", true, true}};
  for (const auto &c : missing) {
    SCOPED_TRACE(c.name);
    const std::string header = raster(c.name);
    ASSERT_GT(register_layer(204, c.name, header, c.valid), 0);
    ASSERT_EQ(unlink(header.c_str()), 0);
    // Its data goes too, or the note that it is left would come last.
    ASSERT_EQ(unlink(data_file(std::string(c.name) + ".dat").c_str()), 0);
    strcpy(name, c.name);
    ASSERT_TRUE(ensure_no_layer(name, &removed)) << text();
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(text() == "Raster layer " + std::string(c.name) + " header file " + header +
                            " does not exist. Removing layer anyways.",
              c.noted)
        << text();
    EXPECT_EQ(count("product"), "0");
  }
}

TEST_F(LayerRemoval, TestLayerRecords) {
  int32_t id = register_layer(204, "flow", raster("flow"));
  ASSERT_GT(id, 0);
  char name[65] = "flow", table[65] = "uf_flow";
  EXPECT_TRUE(test_layer_records(1, name, table, 0)) << text();
  EXPECT_TRUE(test_layer_records(1, name, nullptr, 204)) << text();

  struct Case {
    const char *layer;
    const char *table;
    int32_t code;
    const char *message;
  };
  const Case cases[] = {
      {"  ", "uf_flow", 0, "GIS layer name is expected"},
      {"flow", " ", 0, "Product group table name is expected"},
      {"flow", "no_such_table", 0, "Product group table name is expected"},
      {"flow", nullptr, 4242, "Valid group table code is expected"},
      {"other", "uf_flow", 0, "Product group record for layer other does not exist in %S.uf_flow"},
      {"flow", "df_dem", 0, "Product group record for layer flow does not exist in %S.df_dem"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    strcpy(name, c.layer);
    if (c.table) strcpy(table, c.table);
    EXPECT_FALSE(test_layer_records(1, name, c.table ? table : nullptr, c.code));
    std::string expected = c.message;
    size_t at = expected.find("%S");
    if (at != std::string::npos) expected.replace(at, 2, schema());
    EXPECT_EQ(text(), expected);
  }

  // A product row naming another group table.
  exec("update " + schema() + ".product set tabname = 'df_dem'");
  strcpy(name, "flow");
  strcpy(table, "uf_flow");
  EXPECT_FALSE(test_layer_records(1, name, table, 0));
  EXPECT_EQ(text(), "Fatal programming error encountered (here or elsewhere)");
  exec("update " + schema() + ".product set tabname = 'uf_flow'");
  exec("delete from " + schema() + ".uf_flow");
  EXPECT_FALSE(test_layer_records(1, name, table, 0));
  exec("insert into " + schema() + ".uf_flow ( product_id , gis_layer ) values ( " +
       std::to_string(id) + " , 'flow' )");

  // Clearing: both rows go with their notes; a name in neither table is fine.
  ASSERT_TRUE(test_layer_records(0, name, table, 0)) << text();
  EXPECT_EQ(text(), "Removing existing record for layer flow from " + schema() + ".product");
  EXPECT_EQ(count("product"), "0");
  EXPECT_EQ(count("uf_flow"), "0");
  user_msg.text = nullptr;
  strcpy(name, "none");
  ASSERT_TRUE(test_layer_records(0, name, table, 0));
  EXPECT_EQ(user_msg.text, nullptr);
}

}  // namespace
