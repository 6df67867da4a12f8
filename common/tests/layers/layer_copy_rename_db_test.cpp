// Layer copy and rename on a fixture catalogue with real files.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue_fixture.h"

namespace {

using orven_test::file_exists;
using orven_test::read_file;

char *dup(const std::string &text) {
  return strdup(text.c_str());
}

int entries(const std::string &directory) {
  int n = 0;
  if (DIR *dir = opendir(directory.c_str())) {
    while (struct dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

class CopyRename : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    user_msg.destination = UM_NOWHERE;
    setenv("ORVEN_SCRATCH_PATH", scratch_.path().c_str(), 1);
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
    setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "0", 1);
  }
  void TearDown() override {
    unsetenv("ORVEN_SCRATCH_PATH");
    CatalogueTest::TearDown();
  }
  std::string text() const { return user_msg.text ? user_msg.text : ""; }
  std::string value(const std::string &sql) { return query_value(sql); }
  std::string count(const std::string &table) {
    return query_value("select count ( * ) from " + schema() + "." + table);
  }
  bool table_there(const std::string &name) {
    return query_value("select count ( * ) from pg_tables where schemaname = '" + schema() +
                       "' and tablename = '" + name + "'") == "1";
  }
  // A thematic, compressed raster in group 0 with a theme file beside it.
  std::string thematic(const std::string &name, const std::string &table) {
    std::string path = group_file(0, name + ".hdr");
    EXPECT_TRUE(orven_test::write_test_raster(path, 10, 10, std::vector<double>(100, 2.0)));
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    EXPECT_TRUE(read_raster_header(&path[0], &h));
    h.thematic = 1;
    free(h.attribute_table);
    h.attribute_table = dup(table);
    free(h.theme_file);
    h.theme_file = dup(group_file(0, name + ".thm"));
    orven_test::write_file(h.theme_file, "themes\n");
    EXPECT_TRUE(write_raster_header(&path[0], &h));
    EXPECT_TRUE(compress_raster_file(&path[0], &h)) << text();
    EXPECT_TRUE(file_exists(group_file(0, name + ".cmp")));
    free_raster_header(&h);
    exec("create table if not exists " + schema() + "." + table +
         " ( data_value integer , name text )");
    exec("insert into " + schema() + "." + table + " values ( 1 , 'a' ) , ( 2 , 'b' )");
    return path;
  }
  std::string basin(const std::string &name, const std::string &table) {
    std::string raster_path = group_file(301, name + ".raster.hdr");
    EXPECT_TRUE(orven_test::write_test_raster(raster_path, 2, 2, {1, 1, 2, 2}));
    std::string path = group_file(301, name + ".hdr");
    EXPECT_TRUE(orven_test::write_test_vector(path, table));
    vector_header v;
    memset(&v, 0, sizeof v);
    init_vector_header(&v);
    EXPECT_TRUE(read_vector_header(path.c_str(), &v));
    free(v.created_by_module);
    v.created_by_module = dup("QUENDA");
    free(v.last_modified_by_module_comment);
    v.last_modified_by_module_comment = dup(raster_path);
    EXPECT_TRUE(write_vector_header(path.c_str(), &v));
    free_vector_header(&v);
    exec("create table " + schema() + "." + table + " ( id integer , name text )");
    exec("insert into " + schema() + "." + table + " values ( 1 , 'upper' )");
    return path;
  }

  orven_test::ScratchDir scratch_;
};

TEST_F(CopyRename, CopyOfAThematicRasterSharesItsTable) {
  std::string header = thematic("landuse", "themes");
  ASSERT_GT(register_layer(0, "landuse", header, true, "classes"), 0);
  char old_layer[65] = "landuse", new_layer[65] = " landuse copy ", file[65] = "land \"use\" 2";
  ASSERT_TRUE(copy_layer(old_layer, new_layer, file, nullptr)) << text();
  EXPECT_STREQ(file, "land__use__2");
  std::string copy = group_file(0, "land__use__2.hdr");
  EXPECT_TRUE(file_exists(copy));
  EXPECT_EQ(read_file(group_file(0, "land__use__2.cmp")), read_file(group_file(0, "landuse.cmp")));
  EXPECT_EQ(value("select filter || ':' || status from " + schema() +
                  ".product where layer = 'landuse copy'"),
            "classes:1");
  EXPECT_EQ(value("select permanent from " + schema() + ".protected_tables"), "n");
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  ASSERT_TRUE(read_raster_header(&copy[0], &h));
  EXPECT_STREQ(h.attribute_table, "themes");
  EXPECT_EQ(std::string(h.theme_file), group_file(0, "landuse.thm"));  // stays where it was
  free_raster_header(&h);

  // Removing one of the two leaves the table for the other.
  ASSERT_TRUE(remove_layer(old_layer)) << text();
  EXPECT_TRUE(table_there("themes"));
  strcpy(new_layer, "landuse copy");
  ASSERT_TRUE(remove_layer(new_layer)) << text();
  EXPECT_FALSE(table_there("themes"));
}

TEST_F(CopyRename, CopyOfABasinLayer) {
  ASSERT_GT(register_layer(301, "basins", basin("b1", "b1_table")), 0);
  char old_layer[65] = "basins", new_layer[65] = "basins two", file[65] = "b2",
       table[65] = "b1_table";
  EXPECT_FALSE(copy_layer(old_layer, new_layer, file, table));
  EXPECT_EQ(text(), "Unable to copy attribute table b1_table to itself");
  unsetenv("ORVEN_SCRATCH_PATH");
  strcpy(table, "b2 table");
  EXPECT_FALSE(copy_layer(old_layer, new_layer, file, table));
  EXPECT_EQ(user_msg.option, 114);
  EXPECT_FALSE(table_there("b2_table"));
  EXPECT_EQ(count("product"), "1");
  setenv("ORVEN_SCRATCH_PATH", scratch_.path().c_str(), 1);

  ASSERT_TRUE(copy_layer(old_layer, new_layer, file, table)) << text();
  EXPECT_TRUE(file_exists(group_file(301, "b2.hdr")));
  EXPECT_TRUE(file_exists(group_file(301, "b2.raster.hdr")));
  EXPECT_EQ(read_file(group_file(301, "b2.raster.dat")),
            read_file(group_file(301, "b1.raster.dat")));
  vector_header v;
  memset(&v, 0, sizeof v);
  init_vector_header(&v);
  ASSERT_TRUE(read_vector_header(group_file(301, "b2.hdr").c_str(), &v));
  EXPECT_EQ(std::string(v.last_modified_by_module_comment), group_file(301, "b2.raster.hdr"));
  EXPECT_STREQ(v.object_attribute_table, "b2_table");
  free_vector_header(&v);
  EXPECT_EQ(count("b2_table"), "1");
  EXPECT_EQ(entries(scratch_.path()), 0);  // the temporary schema file is gone
}

TEST_F(CopyRename, FailedCopyLeavesNothing) {
  ASSERT_GT(register_layer(301, "basins", basin("b1", "b1_table")), 0);
  exec("create function " + schema() +
       ".refuse ( ) returns trigger language plpgsql as $$ begin raise exception 'no'; end $$");
  exec("create trigger refuse before update on " + schema() +
       ".basin_vector for each row execute function " + schema() + ".refuse ( )");
  char old_layer[65] = "basins", new_layer[65] = "copy", file[65] = "b2", table[65] = "b2_table";
  EXPECT_FALSE(copy_layer(old_layer, new_layer, file, table));
  EXPECT_FALSE(table_there("b2_table"));
  EXPECT_FALSE(file_exists(group_file(301, "b2.hdr")));
  EXPECT_FALSE(file_exists(group_file(301, "b2.raster.hdr")));
  EXPECT_FALSE(file_exists(group_file(301, "b2.raster.dat")));
  EXPECT_EQ(count("product"), "1");
}

TEST_F(CopyRename, RenameNameAndFiles) {
  std::string header = thematic("landuse", "themes");
  int32_t id = register_layer(0, "landuse", header, true, "classes");
  ASSERT_GT(id, 0);
  char old_layer[65] = "landuse", new_layer[65] = "land cover", file[65] = "land cover";
  ASSERT_TRUE(rename_layer(old_layer, new_layer, file, nullptr)) << text();
  EXPECT_FALSE(file_exists(header));
  std::string moved = group_file(0, "land_cover.hdr");
  EXPECT_TRUE(file_exists(moved));
  EXPECT_TRUE(file_exists(group_file(0, "land_cover.cmp")));
  EXPECT_TRUE(file_exists(group_file(0, "land_cover.dat")));
  EXPECT_TRUE(file_exists(group_file(0, "landuse.thm")));
  EXPECT_EQ(value("select layer from " + schema() + ".product"), "land cover");
  EXPECT_EQ(value("select gis_layer || '|' || header_pathname || '|' || data_file_pathname from " +
                  schema() + ".common_raster"),
            "land cover|" + moved + "|" + group_file(0, "land_cover.dat"));

  // Nothing to change: the same name, no file, a table differing in case.
  strcpy(old_layer, "land cover");
  strcpy(new_layer, "land cover");
  char table[65] = "THEMES";
  ASSERT_TRUE(rename_layer(old_layer, new_layer, nullptr, table)) << text();
  EXPECT_TRUE(table_there("themes"));

  // A failing group update puts the name back.
  exec("create function " + schema() +
       ".refuse ( ) returns trigger language plpgsql as $$ begin raise exception 'no'; end $$");
  exec("create trigger refuse before update on " + schema() +
       ".common_raster for each row execute function " + schema() + ".refuse ( )");
  strcpy(new_layer, "third");
  EXPECT_FALSE(rename_layer(old_layer, new_layer, nullptr, nullptr));
  EXPECT_EQ(value("select layer from " + schema() + ".product"), "land cover");
}

TEST_F(CopyRename, RenameRefusesASharedTable) {
  ASSERT_GT(register_layer(301, "basins", basin("b1", "b1_table")), 0);
  char old_layer[65] = "basins", new_layer[65] = "basins", table[65] = "renamed";
  std::string shared = "b1_table";
  ASSERT_TRUE(protect_table_02(&shared[0]));
  EXPECT_FALSE(rename_layer(old_layer, new_layer, nullptr, table));
  EXPECT_EQ(text(), "Attribute table b1_table is shared with other layers; it is not renamed");
  EXPECT_TRUE(table_there("b1_table"));
  exec("delete from " + schema() + ".protected_tables");
  ASSERT_TRUE(rename_layer(old_layer, new_layer, nullptr, table)) << text();
  EXPECT_TRUE(table_there("renamed"));
  EXPECT_EQ(value("select obj_attrib_table from " + schema() + ".basin_vector"), "renamed");
}

}  // namespace
