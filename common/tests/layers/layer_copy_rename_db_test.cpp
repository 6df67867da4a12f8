// Layer copy and rename on a fixture catalogue with real files.
#include <dirent.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "failing_writes.h"
#include "in_place_journal.h"
#include "program_run.h"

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
  // A basin layer: vector header name.hdr, its companion raster (by default
  // name.raster.hdr) and, with objects, object and string files beside it.
  std::string basin(const std::string &name, const std::string &table,
                    const std::string &raster = "", bool objects = false) {
    std::string raster_path = group_file(301, raster.empty() ? name + ".raster.hdr" : raster);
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
    if (objects) {
      v.object_type = VECTOR_AREA;
      v.object_file = 1;
      for (auto file : {std::make_pair(&v.object_file_pathname, ".obj"),
                        std::make_pair(&v.string_file_pathname, ".str")}) {
        free(*file.first);
        *file.first = dup(group_file(301, name + file.second));
        orven_test::write_file(*file.first, file.second);
      }
    }
    EXPECT_TRUE(write_vector_header(path.c_str(), &v)) << text();
    free_vector_header(&v);
    exec("create table " + schema() + "." + table + " ( id integer , name text )");
    exec("insert into " + schema() + "." + table + " values ( 1 , 'upper' )");
    return path;
  }

  // A 2 x 2 one-byte netCDF raster (cells 1 3 / 1 3) at path.
  void netcdf_raster(const std::string &path) {
    ASSERT_TRUE(orven_test::write_test_netcdf_raster(path, 2, 2, {1, 3, 1, 3}));
  }
  // The vector header at path: table, object and string paths and comment.
  std::string vector_fields(const std::string &path) {
    vector_header v;
    memset(&v, 0, sizeof v);
    init_vector_header(&v);
    if (!read_vector_header(path.c_str(), &v)) return "unreadable";
    std::string out = std::string(v.object_attribute_table) + "|" + v.object_file_pathname + "|" +
                      v.string_file_pathname + "|" + v.last_modified_by_module_comment;
    free_vector_header(&v);
    return out;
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
  // A scratch directory that is set but missing: nothing is made.
  setenv("ORVEN_SCRATCH_PATH", scratch_.file("missing").c_str(), 1);
  strcpy(table, "b2 table");
  EXPECT_FALSE(copy_layer(old_layer, new_layer, file, table));
  EXPECT_EQ(user_msg.option, 103);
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

// A failure after the vector header was rewritten in place puts that header
// back as it was: it names the files and table that are back in place, not
// the new ones the failed rename had given it.
TEST_F(CopyRename, FailedRenameRestoresTheVectorHeader) {
  struct Case {
    const char *layer;   // layer and file stem
    const char *raster;  // companion raster file name
    const char *file;    // new file name
    const char *table;   // new table name, or nullptr
  };
  const Case cases[] = {
      {"b1", "b1.raster.hdr", "b2", "b2_table"},  // table and every file
      {"c1", "grid.hdr", "c1", nullptr},          // the companion raster only
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.layer);
    const std::string stem = c.layer, table_name = stem + "_table";
    const std::string header = basin(stem, table_name, c.raster, true);
    ASSERT_GT(register_layer(301, stem, header), 0);
    const std::string object = group_file(301, stem + ".obj");
    const std::string before = vector_fields(header);
    const std::string row =
        "select concat_ws ( '|' , obj_attrib_table , obj_file_pathname , "
        "str_file_pathname , header_pathname , modify_comment ) from " +
        schema() + ".basin_vector where gis_layer = '" + stem + "'";
    const std::string stored = value(row);
    ASSERT_NE(stored.find(table_name + "|" + object), std::string::npos) << stored;
    ASSERT_EQ(before, table_name + "|" + object + "|" + group_file(301, stem + ".str") + "|" +
                          group_file(301, c.raster));
    // The companion's data file is gone: the raster's move fails after the
    // vector's files were moved and its header rewritten.
    std::string raster_data = group_file(301, c.raster);
    raster_data.replace(raster_data.size() - 4, 4, ".dat");
    ASSERT_EQ(unlink(raster_data.c_str()), 0);

    char old_layer[65], new_layer[65], file[65], table[65];
    strcpy(old_layer, c.layer);
    strcpy(new_layer, c.layer);
    strcpy(file, c.file);
    if (c.table) strcpy(table, c.table);
    EXPECT_FALSE(rename_layer(old_layer, new_layer, file, c.table ? table : nullptr));
    EXPECT_EQ(vector_fields(header), before);
    EXPECT_TRUE(file_exists(object));
    EXPECT_TRUE(file_exists(group_file(301, stem + ".str")));
    EXPECT_TRUE(file_exists(group_file(301, c.raster)));
    EXPECT_FALSE(file_exists(group_file(301, std::string(c.file) + ".raster.hdr")));
    EXPECT_TRUE(table_there(table_name));
    EXPECT_EQ(value(row), stored);
  }
}

// A netCDF raster's file is itself its header: a copy or rename takes it
// under the new name with ".nc" and the copy or renamed layer reads back.
TEST_F(CopyRename, CopyAndRenameOfANetcdfRaster) {
  const std::string path = group_file(0, "grid.nc");
  netcdf_raster(path);
  ASSERT_GT(register_layer(0, "grid", path), 0);

  struct Case {
    const char *what;
    const char *layer;  // new layer name
    const char *file;   // new file name
    bool copy;
  };
  const Case cases[] = {
      {"copy", "grid copy", "grid_copy", true},
      {"rename", "grid", "grid two", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    char old_layer[65] = "grid", new_layer[65], file[65];
    strcpy(new_layer, c.layer);
    strcpy(file, c.file);
    ASSERT_TRUE(c.copy ? copy_layer(old_layer, new_layer, file, nullptr)
                       : rename_layer(old_layer, new_layer, file, nullptr))
        << text();
    const std::string moved = group_file(0, std::string(file) + ".nc");
    EXPECT_FALSE(file_exists(group_file(0, std::string(file) + ".hdr")));
    EXPECT_EQ(file_exists(path), c.copy);
    EXPECT_EQ(value("select header_pathname || '|' || data_file_pathname from " + schema() +
                    ".common_raster where gis_layer = '" + c.layer + "'"),
              moved + "|" + moved);
    char found[ORVEN_PATH_SIZE];
    std::string lookup = c.layer;
    ASSERT_TRUE(get_GIS_file(&lookup[0], found)) << text();
    EXPECT_EQ(std::string(found), moved);
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    ASSERT_TRUE(read_raster_header(found, &h)) << text();
    EXPECT_EQ(h.netcdf, 1);
    EXPECT_EQ(std::string(h.data_file_pathname), moved);
    EXPECT_EQ(h.number_of_rows, 2);
    free_raster_header(&h);
  }
}

// A layer whose data file holds a killed write (a copy written into it in
// place, its second name elsewhere): its rename and its copy put the old
// bytes back before the file moves or is read, so the moved file and the
// copy hold the layer's cells, under every name, and no journal is left
// behind in the layer's directory.
TEST_F(CopyRename, RenameAndCopyPutBackAKilledWriteFirst) {
  struct move_case {
    const char *name;
    bool copy;
  };
  const std::vector<double> cells = {5, 6, 7, 8, 9, 10};
  const std::string directory = group_file(0, "").substr(0, group_file(0, "").size() - 1);
  for (const move_case c : {move_case{"rename", false}, move_case{"copy", true}}) {
    SCOPED_TRACE(c.name);
    const std::string stem = std::string("gauges ") + c.name;
    std::string layer_stem = stem;
    for (char &ch : layer_stem)
      if (ch == ' ') ch = '_';
    const std::string header = group_file(0, layer_stem + ".hdr");
    const std::string data = group_file(0, layer_stem + ".dat");
    ASSERT_TRUE(orven_test::write_test_raster(header, 2, 3, cells));
    ASSERT_GT(register_layer(0, stem, header), 0);
    const std::string before = read_file(data);
    const std::string second = scratch_.file(layer_stem + " second name.dat");
    ASSERT_EQ(link(data.c_str(), second.c_str()), 0);
    const std::string other = scratch_.file("other bytes");
    // Pages of it: a kill stops a write between pages.
    orven_test::write_file(other, std::string(3 * 4096, 'x'));
    ASSERT_FALSE(orven_test::runs_whole_unless_cut_at(
        4096, [&] { return orven_cp(other.c_str(), data.c_str()) == True; }));
    for (const std::string &name : orven_test::names_in(directory))
      if (name.compare(0, 3, "Tmp") == 0) unlink(group_file(0, name).c_str());
    ASSERT_TRUE(read_file(data) != before);

    char old_layer[65], new_layer[65], file[65];
    snprintf(old_layer, sizeof old_layer, "%s", stem.c_str());
    snprintf(new_layer, sizeof new_layer, "%s moved", stem.c_str());
    snprintf(file, sizeof file, "%s_moved", layer_stem.c_str());
    ASSERT_TRUE(c.copy ? copy_layer(old_layer, new_layer, file, nullptr)
                       : rename_layer(old_layer, new_layer, file, nullptr))
        << text();
    const std::string moved = group_file(0, std::string(file) + ".dat");
    EXPECT_TRUE(read_file(moved) == before) << "the torn bytes moved with the layer";
    EXPECT_TRUE(read_file(second) == before);
    if (c.copy) {
      EXPECT_TRUE(read_file(data) == before);
    }
    for (const std::string &name : orven_test::names_in(directory))
      EXPECT_FALSE(in_place_journal::journal_name(name)) << name << " is left behind";
    EXPECT_EQ(getxattr(moved.c_str(), in_place_journal::MARK_ATTRIBUTE, nullptr, 0), -1);
  }
}

// A killed update written into a netCDF layer's file (a second name made
// it keep its inode) on a disk that keeps no birth time (ext4 with 128-byte
// inodes), the second name then gone: the layer's removal puts the journal
// back before the file goes, or, where the file was deleted by hand first
// and its journal left, the next file that takes the inode does not take
// the journal for its own.  The new layer made there, and its copy, hold
// their own cells, and no journal stands.
TEST_F(CopyRename, ARemovedLayersJournalNeverReachesTheNextLayer) {
  const std::string directory = group_file(0, "").substr(0, group_file(0, "").size() - 1);
  orven_test::MountedDisk disk;
  disk.mount_ext4(scratch_.file("disk.img"), 64, "-I 128", directory);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string elsewhere = directory + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);

  struct removal_case {
    const char *name;
    bool deleted_by_hand;  // the file deleted, its journal left, before the removal
    bool spoiled;          // the journal cut short: it cannot be put back
  };
  std::vector<double> old_cells, new_cells;
  for (int i = 0; i < 200 * 300; ++i) old_cells.push_back(i % 7);
  for (int i = 0; i < 30 * 40; ++i) new_cells.push_back(100 + i % 50);
  auto cells_of = [&](const std::string &path) {
    std::vector<double> cells;
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    std::string header = path;
    if (read_raster_header(&header[0], &h) && open_raster_file(RASTER_OPEN_READ, &h)) {
      for (int32_t r = 0; r < h.number_of_rows && read_raster_file(r, &h); ++r)
        cells.insert(cells.end(), h.data, h.data + h.number_of_columns);
      close_raster_file(&h);
    }
    free_raster_header(&h);
    return cells;
  };
  auto journals = [&] {
    int found = 0;
    for (const std::string &name : orven_test::names_in(directory))
      found += in_place_journal::journal_name(name) ? 1 : 0;
    return found;
  };
  for (const removal_case &c : {removal_case{"the layer removed", false, false},
                                removal_case{"its file deleted by hand first", true, false},
                                removal_case{"a journal that cannot be put back", false, true}}) {
    SCOPED_TRACE(c.name);
    // Step 1: the layer, and an update written into its file, killed
    const std::string path = group_file(0, "big.nc"), second = elsewhere + "/big.nc";
    ASSERT_TRUE(orven_test::write_test_netcdf_raster(path, 200, 300, old_cells));
    ASSERT_GT(register_layer(0, "big", path), 0);
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    const bool whole = orven_test::runs_whole_unless_cut_at(20000, [&] {
      raster_header h;
      memset(&h, 0, sizeof h);
      init_raster_header(&h);
      std::string header = path;
      if (!read_raster_header(&header[0], &h)) return false;
      free(h.description);
      h.description = dup(std::string(3000, 'u'));
      return write_netcdf_header(&header[0], &h) == True;
    });
    ASSERT_FALSE(whole);
    ASSERT_EQ(journals(), 1);
    std::string journal;
    for (const std::string &name : orven_test::names_in(directory)) {
      if (name.compare(0, 3, "Tmp") == 0) unlink((directory + "/" + name).c_str());
      if (in_place_journal::journal_name(name)) journal = directory + "/" + name;
    }
    ASSERT_EQ(unlink(second.c_str()), 0);
    if (c.deleted_by_hand) {
      ASSERT_EQ(unlink(path.c_str()), 0);
    }
    if (c.spoiled) {
      ASSERT_EQ(truncate(journal.c_str(), 100), 0);
    }

    // Step 2: the removal, and the next layer in the directory
    char layer[65] = "big";
    ASSERT_TRUE(remove_layer(layer)) << text();
    EXPECT_EQ(journals(), c.deleted_by_hand ? 1 : 0);
    // Kept aside, under a name no open takes for a journal.
    EXPECT_EQ(file_exists(journal + ".kept"), c.spoiled);
    unlink((journal + ".kept").c_str());
    const std::string next = group_file(0, "small.nc");
    ASSERT_TRUE(orven_test::write_test_netcdf_raster(next, 30, 40, new_cells));
    ASSERT_GT(register_layer(0, "small", next), 0);
    char old_layer[65] = "small", new_layer[65] = "small copy", file[65] = "small_copy";
    ASSERT_TRUE(copy_layer(old_layer, new_layer, file, nullptr)) << text();
    EXPECT_EQ(cells_of(next), new_cells) << "the removed layer's cells are in the next layer";
    EXPECT_EQ(cells_of(group_file(0, "small_copy.nc")), new_cells);
    EXPECT_EQ(journals(), 0) << "a journal outlives its file";
    for (const char *gone : {"small", "small copy"}) {
      char name[65];
      strcpy(name, gone);
      ASSERT_TRUE(remove_layer(name)) << text();
    }
  }
}

// A rename met by a full disk at each of its writes in turn: undone, it
// says so in the layer's words, and names the file it met by the name the
// file has again (a netCDF raster's header update among them), never a new
// name that the undo took away; no file is left at a new name.
TEST_F(CopyRename, FailedRenameNamesTheLayerLeftAsItWas) {
  struct layer_case {
    const char *kind;
    const char *layer, *file;  // the layer and its file stem
    bool netcdf;
  };
  const layer_case layers[] = {
      {"a netCDF raster", "wet", "wet", true},
      {"a raster", "dry", "dry", false},
  };
  for (const layer_case &c : layers) {
    SCOPED_TRACE(c.kind);
    const std::string path = group_file(0, std::string(c.file) + (c.netcdf ? ".nc" : ".hdr"));
    if (c.netcdf) {
      netcdf_raster(path);
    } else {
      ASSERT_TRUE(orven_test::write_test_raster(path, 3, 3, std::vector<double>(9, 4.0)));
    }
    ASSERT_GT(register_layer(0, c.layer, path), 0);
    char *resolved = realpath(path.c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    std::string directory = resolved;
    free(resolved);
    directory.resize(directory.rfind('/'));
    const std::string new_layer = std::string(c.layer) + "_new";
    const std::string new_stem = std::string(c.file) + "_moved";
    int undone = 0, named_again = 0;
    long n = 1;
    for (;; n++) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 200);
      orven_test::reset_user_msg();
      user_msg.destination = UM_NOWHERE;
      char old_name[65], new_name[65], file[65];
      snprintf(old_name, sizeof old_name, "%s", c.layer);
      snprintf(new_name, sizeof new_name, "%s", new_layer.c_str());
      snprintf(file, sizeof file, "%s", new_stem.c_str());
      failing_writes_arm(directory.c_str(), n);
      const Boolean renamed = rename_layer(old_name, new_name, file, nullptr);
      const long failed = failing_writes_failed();
      failing_writes_arm(nullptr, 0);
      if (failed == 0) {
        ASSERT_TRUE(renamed) << text();
        break;
      }
      ASSERT_FALSE(renamed);
      const std::string report = text();
      EXPECT_EQ(value("select count ( * ) from " + schema() + ".common_raster where gis_layer = '" +
                      c.layer + "' and status = 1"),
                "1")
          << report;
      EXPECT_TRUE(file_exists(path)) << report;
      for (const char *suffix : {".nc", ".hdr", ".dat"})
        EXPECT_FALSE(file_exists(group_file(0, new_stem + suffix))) << suffix << "\n" << report;
      const std::string words = "Unable to rename GIS layer " + std::string(c.layer) + " to " +
                                new_layer + ", which is left as it was: ";
      if (report.compare(0, words.size(), words) != 0) continue;
      undone++;
      // No file is said to be left as it was under a name the undo took
      // away: a moved file is named where it is again, and a new header
      // is not made.
      for (const char *suffix : {".nc", ".hdr", ".dat"})
        EXPECT_EQ(report.find(new_stem + suffix + ", which is left as it was"), std::string::npos)
            << report;
      // The reason the system gave, or the netCDF library's.
      EXPECT_NE(report.find('\n'), std::string::npos) << report;
      if (report.find("NetCDF file " + path + ", which is left as it was") != std::string::npos)
        named_again++;
      raster_header h;
      memset(&h, 0, sizeof h);
      init_raster_header(&h);
      std::string header = path;
      EXPECT_TRUE(read_raster_header(&header[0], &h)) << text();
      free_raster_header(&h);
    }
    EXPECT_GT(undone, 0) << "no write of the moves and headers failed";
    // A netCDF raster's failed header update names its file by its old name.
    EXPECT_EQ(named_again > 0, c.netcdf);
    EXPECT_TRUE(file_exists(group_file(0, new_stem + (c.netcdf ? ".nc" : ".hdr"))));
  }
}

// A copy of a basin layer (vector header, object and string files, the
// companion raster's header and data) whose disk fails at each of its
// writes, flushes, renames, links and removals in turn, read-only from
// there on or with EIO once, on its own or with the catalogue refusing the
// copy's last step (so that the cut falls in the undo's removals too).
// Its undo removes the data before the headers that name them and stops
// at the first file it cannot remove: every file
// left at the new names is named by the catalogued header of the new
// layer, kept not valid, directly or through its companion, and the
// removal of that layer by KARVEL_systems leaves nothing; the source layer
// stays byte for byte.  Before, the undo went on past a file it could not
// remove and took the headers that named it.
TEST_F(CopyRename, ACopyCutAnywhereLeavesOnlyFilesACataloguedHeaderNames) {
  ASSERT_GT(register_layer(301, "basins", basin("b1", "b1_table", "", true)), 0);
  const std::string source_header = group_file(301, "b1.hdr");
  std::string directory = source_header.substr(0, source_header.rfind('/'));
  char *resolved = realpath(directory.c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  directory = resolved;
  free(resolved);
  auto files_of = [&](const std::string &stem) {
    std::map<std::string, std::string> found;
    if (DIR *dir = opendir(directory.c_str())) {
      while (struct dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, stem.size() + 1, stem + ".") == 0)
          found[name] = read_file(directory + "/" + name);
      }
      closedir(dir);
    }
    return found;
  };
  // The names of the header the catalogue gives for a layer and of the
  // files it and its companion raster name.
  auto named_by_row = [&](const std::string &layer) {
    std::set<std::string> named;
    const std::string header = value("select header_pathname from " + schema() +
                                     ".basin_vector where gis_layer = '" + layer + "'");
    if (header.empty() || !file_exists(header)) return named;
    auto base = [](const char *path) {
      const std::string text = path;
      return text.substr(text.rfind('/') + 1);
    };
    named.insert(base(header.c_str()));
    vector_header v;
    memset(&v, 0, sizeof v);
    init_vector_header(&v);
    if (read_vector_header(header.c_str(), &v)) {
      for (const char *file : {v.object_file_pathname, v.string_file_pathname})
        if (file != nullptr && file[0] != '\0') named.insert(base(file));
      std::string companion = v.last_modified_by_module_comment;
      raster_header r;
      memset(&r, 0, sizeof r);
      init_raster_header(&r);
      if (file_exists(companion) && read_raster_header(&companion[0], &r)) {
        named.insert(base(companion.c_str()));
        for (const char *file : {r.data_file_pathname, r.compression_file})
          if (file != nullptr && file[0] != '\0') named.insert(base(file));
      }
      free_raster_header(&r);
    }
    free_vector_header(&v);
    return named;
  };
  const std::map<std::string, std::string> source = files_of("b1");
  ASSERT_EQ(source.size(), 5u);
  const struct {
    const char *what;
    int error;
    int onward;
    bool refused;  // the catalogue refuses the copy's last step
  } faults[] = {{"read-only from there on", EROFS, 1, false},
                {"EIO once", EIO, 0, false},
                {"read-only from there on, the copy refused", EROFS, 1, true},
                {"EIO once, the copy refused", EIO, 0, true}};
  int round = 0;
  for (const auto &fault : faults) {
    if (fault.refused) {
      exec("create function " + schema() +
           ".refuse ( ) returns trigger language plpgsql as $$ begin raise exception 'no'; end $$");
      // Only the step that makes the copy valid: its removal marks it not
      // valid first.
      exec("create trigger refuse before update on " + schema() +
           ".basin_vector for each row when ( new.status = 1 ) execute function " + schema() +
           ".refuse ( )");
    }
    int kept = 0;
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(fault.what) + " at call " + std::to_string(n));
      ASSERT_LT(n, 200);
      const std::string layer = "copy_" + std::to_string(++round),
                        stem = "c" + std::to_string(round);
      orven_test::reset_user_msg();
      user_msg.destination = UM_NOWHERE;
      char old_name[65] = "basins", new_name[65], file[65], table[65];
      snprintf(new_name, sizeof new_name, "%s", layer.c_str());
      snprintf(file, sizeof file, "%s", stem.c_str());
      snprintf(table, sizeof table, "%s_t", stem.c_str());
      failing_writes_arm(directory.c_str(), n);
      failing_writes_fault(fault.error, fault.onward);
      failing_writes_count_links(1);
      failing_writes_count_unlinks(1);
      const Boolean copied = copy_layer(old_name, new_name, file, table);
      const long failed = failing_writes_failed();
      failing_writes_arm(nullptr, 0);
      const std::string report = text();
      EXPECT_EQ(files_of("b1"), source) << "the source changed\n" << report;
      if (failed == 0) {
        ASSERT_EQ(copied, !fault.refused) << report;
        if (fault.refused) {
          // The undo on a sound disk: nothing left at all
          EXPECT_EQ(files_of(stem), (std::map<std::string, std::string>{}));
          EXPECT_EQ(value("select count ( * ) from " + schema() + ".product where layer = '" +
                          layer + "'"),
                    "0");
        }
        break;
      }
      if (copied) continue;
      const std::string state =
          value("select status from " + schema() + ".product where layer = '" + layer + "'");
      const std::set<std::string> named = named_by_row(layer);
      for (const auto &left : files_of(stem))
        EXPECT_EQ(named.count(left.first), 1u)
            << left.first << " lies at a new name that no catalogued header names\n"
            << report;
      if (state.empty()) continue;
      EXPECT_EQ(state, "0") << report;
      ++kept;
      const orven_test::program_outcome removed =
          orven_test::run_program(KARVEL_SYSTEMS_PROGRAM, {"-remove", layer});
      EXPECT_EQ(removed.status, 0) << removed.out;
      EXPECT_EQ(
          value("select count ( * ) from " + schema() + ".product where layer = '" + layer + "'"),
          "0");
      EXPECT_EQ(files_of(stem), (std::map<std::string, std::string>{})) << removed.out;
    }
    // A disk that failed at the undo's removals kept a layer not valid
    if (fault.onward || fault.refused) {
      EXPECT_GT(kept, 0) << fault.what;
    }
    if (fault.refused) exec("drop function " + schema() + ".refuse ( ) cascade");
  }
}

}  // namespace
