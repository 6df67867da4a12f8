// Archive, remove and restore round trips on a fixture catalogue, and the
// failures of each step leaving catalogue, tables and files as before.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue_fixture.h"

namespace {

using orven_test::file_exists;
using orven_test::read_file;

// Header texts are released with free, so a replacement must come from the heap; a literal or the
// buffer of a std::string would not do.
char *dup(const std::string &text) {
  return strdup(text.c_str());
}

// Sorted, because readdir promises no order and the tests compare whole lists. Names starting with
// a dot are skipped, which also drops "." and "..". A directory that cannot be opened gives an
// empty list.
std::vector<std::string> list(const std::string &directory) {
  std::vector<std::string> names;
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (struct dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

class ArchiveRestore : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that method, so it has to be
    // asked for here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    user_msg.destination = UM_NOWHERE;
    setenv("ORVEN_ARCHIVE", archive_.path().c_str(), 1);
    setenv("ORVEN_HOME", home_.path().c_str(), 1);
    setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "0", 1);
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
    mkdir(home_.file("color_tables").c_str(), 0775);
  }
  void TearDown() override {
    unsetenv("ORVEN_ARCHIVE");
    unsetenv("ORVEN_HOME");
    CatalogueTest::TearDown();
  }
  // Turns a missing message into an empty string, so that it can be streamed or compared without a
  // null check.
  std::string text() const { return user_msg.text ? user_msg.text : ""; }
  // Joins all rows as text, sorted by that text. Two results are therefore equal when the tables
  // hold the same rows, whatever order they were inserted or stored in.
  std::string rows(const std::string &table) {
    return query_value("select string_agg ( t::text , ';' order by t::text ) from " + schema() +
                       "." + table + " t");
  }
  std::string count(const std::string &table) {
    return query_value("select count ( * ) from " + schema() + "." + table);
  }

  // A thematic, compressed raster (rows of one run each, so the packed form is
  // smaller than the plain one) with a histogram-free data file, one colour
  // table in ORVEN_HOME and an attribute table with rows.
  std::string thematic(const std::string &name, const std::string &table) {
    // The checks in this helper are EXPECT and not ASSERT, since a fatal assertion can only be
    // used in a function returning void. A failure here is recorded and the helper runs on.
    std::string path = group_file(0, name + ".hdr");
    EXPECT_TRUE(orven_test::write_test_raster(path, 3, 4, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    EXPECT_TRUE(read_raster_header(&path[0], &h));
    // The header is changed in memory after being read back, then written, and only then is the
    // raster compressed with that same header. Each text is freed before it is replaced, or the
    // old one would leak.
    h.thematic = 1;
    free(h.attribute_table);
    h.attribute_table = dup(table);
    h.number_of_color_tables = 1;
    free(h.color_table_01_descriptor);
    h.color_table_01_descriptor = dup("classes");
    free(h.color_table_01_file);
    // The colour table takes the raster's name, so each raster has its own file, such as
    // landuse.rgb, and that name turns up in the archive listing.
    h.color_table_01_file = dup(home_.file("color_tables/" + name + ".rgb"));
    orven_test::write_file(h.color_table_01_file, "1 255 0 0\n2 0 255 0\n");
    EXPECT_TRUE(write_raster_header(&path[0], &h)) << text();
    EXPECT_TRUE(compress_raster_file(&path[0], &h)) << text();
    free_raster_header(&h);
    exec("create table " + schema() + "." + table +
         " ( data_value integer primary key , name varchar(64) )");
    // The third name is stored as O'Brien $(x). The quote and the $(x) would come back changed if
    // the rows passed through SQL or a shell without quoting.
    exec("insert into " + schema() + "." + table +
         " values ( 1 , 'forest' ) , ( 2 , 'open water' ) , ( 3 , 'O''Brien $(x)' )");
    return path;
  }

  // Gives the path of the single archive directory. With none it records a failure and returns an
  // empty string; with several it records a failure and returns the first by name.
  std::string only_archive() {
    std::vector<std::string> names = list(archive_.path());
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? "" : archive_.file(names[0]);
  }

  // The test framework builds a new fixture object for each test, so these directories exist
  // before SetUp reads their paths and are not shared between tests.
  orven_test::ScratchDir archive_, home_;
};

TEST_F(ArchiveRestore, ThematicRasterRoundTrip) {
  std::string header = thematic("landuse", "landuse_themes");
  ASSERT_GT(register_layer(0, "Land use (2024)", header, true, "classes"), 0);
  const std::string compressed = read_file(group_file(0, "landuse.cmp"));
  const std::string themes = rows("landuse_themes");

  // The surrounding blanks are deliberate: archive_layer trims the name in place, which is why it
  // gets a writable array and why the array is checked afterwards.
  char name[65] = " Land use (2024) ";
  ASSERT_TRUE(archive_layer(GO_YES, name, GO_NO, nullptr)) << text();
  EXPECT_STREQ(name, "Land use (2024)");
  std::string directory = only_archive();
  // The directory name starts with the layer name, where the blank and both brackets have become
  // underscores, followed by a dot. "Land use (2024)" is 15 characters, so 16 take in the dot;
  // what follows it is not compared.
  EXPECT_EQ(directory.substr(directory.rfind('/') + 1, 16), "Land_use__2024_.");
  // Both the compressed and the plain data file are archived, and the attribute table gives two
  // files, rows and schema. Only the product file is not gzipped.
  EXPECT_EQ(list(directory),
            (std::vector<std::string>{"landuse.cmp.gz", "landuse.dat.gz", "landuse.hdr.gz",
                                      "landuse.rgb.gz", "landuse_themes.gz",
                                      "landuse_themes_schema.gz", "product"}));
  // Fields are separated by "|" and the record ends with one more "|" and a line end. A value
  // containing either would break the record, and ArchiveRefusals checks that such a name is
  // turned away.
  EXPECT_EQ(read_file(directory + "/product"),
            "raster|common_raster|Land use (2024)|classes|" + header + "|\n");
  // The archive time is logged without seconds: the comparison with 0 is a boolean, which joins
  // the text as "true".
  EXPECT_EQ(query_value("select layer_name || ':' || code || ':' || ( extract ( second from "
                        "archived_datetime ) = 0 ) from " +
                        schema() + ".archive_control"),
            "Land use (2024):0:true");
  const std::vector<std::string> archived = list(directory);

  ASSERT_TRUE(remove_layer(name)) << text();
  EXPECT_FALSE(file_exists(header));
  // Deleted by hand, so that finding the file after the restore proves that the restore wrote it.
  unlink(home_.file("color_tables/landuse.rgb").c_str());

  std::string product = directory + "/product";
  // Five null arguments keep the archived names, as the checks on the header path, layer name and
  // attribute table below confirm.
  ASSERT_TRUE(restore_layer(&product[0], nullptr, nullptr, nullptr, nullptr, nullptr)) << text();
  EXPECT_EQ(read_file(group_file(0, "landuse.cmp")), compressed);
  EXPECT_TRUE(file_exists(home_.file("color_tables/landuse.rgb")));
  EXPECT_EQ(rows("landuse_themes"), themes);
  EXPECT_EQ(list(directory), archived);  // the archive is unchanged
  int32_t code = -1;
  ASSERT_TRUE(get_layer_code("Land use (2024)", &code));
  EXPECT_GT(code, 0);
  EXPECT_EQ(query_value("select filter || ':' || status from " + schema() + ".product"),
            "classes:1");
  char path[ORVEN_PATH_SIZE];
  strcpy(name, "Land use (2024)");
  ASSERT_TRUE(get_GIS_file(name, path));
  EXPECT_EQ(path, header);
  raster_header back;
  memset(&back, 0, sizeof back);
  init_raster_header(&back);
  ASSERT_TRUE(read_raster_header(path, &back)) << text();
  // The restored header must carry the code that the catalogue now holds for the layer, so header
  // and catalogue agree.
  EXPECT_EQ(back.product_code, static_cast<uint32_t>(code));
  EXPECT_STREQ(back.attribute_table, "landuse_themes");
  free_raster_header(&back);
}

// The numbers of an attribute table come back from the archive bit for
// bit, its NULLs as NULLs: values needing seventeen digits, tiny and huge
// ones, NULLs in a unique column.
TEST_F(ArchiveRestore, AttributeNumbersComeBackExactly) {
  std::string header = thematic("exact", "exact_themes");
  const std::string table = schema() + ".exact_themes";
  // The table already has its three rows at this point, so the new columns start out NULL and the
  // updates fill only some of them. Rows 2 and 3 keep a NULL in u, which a unique column allows
  // more than once.
  exec("alter table " + table +
       " add column x double precision , add column v real , add column u integer unique");
  exec("update " + table + " set x = 0.8666479768245958 , v = 0.1 , u = 7 where data_value = 1");
  // 1e-40 lies below the smallest normal real, so it is held as a subnormal number with fewer
  // significant bits.
  exec("update " + table + " set x = 1e-20 , v = 1e-40 where data_value = 2");
  exec("update " + table + " set x = -1.7976931348623157e308 where data_value = 3");
  // Compares the binary form of the numbers in hex, so no decimal rounding can hide a difference.
  // The coalesce calls matter: joining text with a NULL gives NULL, and string_agg would then drop
  // the whole row without a trace.
  const std::string bits_sql =
      "select string_agg ( data_value || ':' || coalesce ( encode ( float8send ( x ) , 'hex' ) , "
      "'N' ) || ':' || coalesce ( encode ( float4send ( v ) , 'hex' ) , 'N' ) || ':' || "
      "coalesce ( u::text , 'N' ) , ' ' order by data_value ) from " +
      table;
  const std::string bits = query_value(bits_sql);
  // Pins the stored values before archiving, since the later comparison would also hold if both
  // sides were wrong. In row 1, for example, the real 0.1 is 3dcccccd and u is 7; in row 3 both v
  // and u show as N.
  ASSERT_EQ(bits,
            "1:3febbb9489b36608:3dcccccd:7 2:3bc79ca10c924223:000116c2:N "
            "3:ffefffffffffffff:N:N");
  ASSERT_GT(register_layer(0, "Exact", header, true, "classes"), 0);

  char name[65] = "Exact";
  ASSERT_TRUE(archive_layer(GO_YES, name, GO_NO, nullptr)) << text();
  ASSERT_TRUE(remove_layer(name)) << text();
  unlink(home_.file("color_tables/exact.rgb").c_str());
  std::string product = only_archive() + "/product";
  ASSERT_TRUE(restore_layer(&product[0], nullptr, nullptr, nullptr, nullptr, nullptr)) << text();
  EXPECT_EQ(query_value(bits_sql), bits);
}

TEST_F(ArchiveRestore, BasinLayerAndNewNames) {
  std::string raster_path = group_file(301, "b1.raster.hdr");
  ASSERT_TRUE(orven_test::write_test_raster(raster_path, 2, 2, {1, 1, 2, 2}));
  std::string vector_path = group_file(301, "b1.hdr");
  ASSERT_TRUE(orven_test::write_test_vector(vector_path, "b1_basins"));
  {
    // The inner block ends the life of this header, so that a second one of the same name can be
    // declared further down to read the restored file.
    vector_header v;
    memset(&v, 0, sizeof v);
    init_vector_header(&v);
    ASSERT_TRUE(read_vector_header(vector_path.c_str(), &v));
    free(v.created_by_module);
    v.created_by_module = dup("QUENDA");
    free(v.last_modified_by_module_comment);
    // The comment field holds the path of the basin raster. The restore has to rewrite it, or the
    // copy b2 would still point to the raster of b1; this is checked below.
    v.last_modified_by_module_comment = dup(raster_path);
    ASSERT_TRUE(write_vector_header(vector_path.c_str(), &v));
    free_vector_header(&v);
  }
  exec("create table " + schema() + ".b1_basins ( id integer , name text )");
  exec("insert into " + schema() + ".b1_basins values ( 1 , 'upper' ) , ( 2 , 'lower' )");
  // A leading dash, single quotes and $(x) would each change the meaning of a shell command or an
  // SQL statement built without quoting.
  ASSERT_GT(register_layer(301, "-b1 'quoted' $(x)", vector_path), 0);

  // A share logs nothing; the layer stays.
  char name[65] = "-b1 'quoted' $(x)";
  ASSERT_TRUE(archive_layer(GO_YES, name, GO_YES, nullptr)) << text();
  EXPECT_EQ(count("archive_control"), "0");
  std::string directory = only_archive();
  // The raster's header and data files are archived along with the vector header, though only the
  // vector was registered.
  EXPECT_EQ(list(directory),
            (std::vector<std::string>{"b1.hdr.gz", "b1.raster.dat.gz", "b1.raster.hdr.gz",
                                      "b1_basins.gz", "b1_basins_schema.gz", "product"}));
  // Restored under a new name, file name and table while the original stays.
  std::string product = directory + "/product";
  // The new file name is given without directory or extension: b2 becomes b2.hdr in the directory
  // of group 301, and the raster follows as b2.raster. The blank in the table name turns into an
  // underscore, giving b2_basins.
  char header_file[] = "b2", layer[] = "b2 copy", table[] = "b2 basins";
  ASSERT_TRUE(restore_layer(&product[0], header_file, layer, nullptr, table, nullptr)) << text();
  EXPECT_TRUE(file_exists(group_file(301, "b2.hdr")));
  EXPECT_TRUE(file_exists(group_file(301, "b2.raster.hdr")));
  EXPECT_EQ(read_file(group_file(301, "b2.raster.dat")),
            read_file(group_file(301, "b1.raster.dat")));
  EXPECT_EQ(rows("b2_basins"), rows("b1_basins"));
  vector_header v;
  memset(&v, 0, sizeof v);
  init_vector_header(&v);
  ASSERT_TRUE(read_vector_header(group_file(301, "b2.hdr").c_str(), &v));
  EXPECT_EQ(std::string(v.last_modified_by_module_comment), group_file(301, "b2.raster.hdr"));
  EXPECT_STREQ(v.object_attribute_table, "b2_basins");
  free_vector_header(&v);

  // Under the name of a valid layer: 429, nothing changed.
  char taken[] = "b2 copy";
  // The restore just above registered this name. The count of 2 stands for the original and that
  // one copy.
  EXPECT_FALSE(restore_layer(&product[0], header_file, taken, nullptr, table, nullptr));
  EXPECT_EQ(user_msg.option, 429);
  EXPECT_EQ(count("product"), "2");
}

TEST_F(ArchiveRestore, RefusalsLeaveEverythingAsBefore) {
  std::string header = thematic("landuse", "landuse_themes");
  ASSERT_GT(register_layer(0, "landuse", header, true, "classes"), 0);
  char name[65] = "landuse";
  ASSERT_TRUE(archive_layer(GO_YES, name, GO_NO, nullptr)) << text();
  std::string directory = only_archive();
  std::string product = directory + "/product";
  ASSERT_TRUE(remove_layer(name)) << text();
  const std::vector<std::string> archived = list(directory);

  // A directory where the data file goes: nothing restored, nothing left.
  ASSERT_EQ(mkdir(group_file(0, "landuse.cmp").c_str(), 0775), 0);
  EXPECT_FALSE(restore_layer(&product[0], nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(count("product"), "0");
  EXPECT_FALSE(file_exists(header));
  EXPECT_FALSE(file_exists(group_file(0, "landuse.dat")));
  // The obstacle has to go before the next attempt, which is meant to fail for a different reason.
  rmdir(group_file(0, "landuse.cmp").c_str());

  // A table of the new name exists already for a raster: it is used as is;
  // a trigger raising on registration takes everything back.
  exec("create function " + schema() +
       ".refuse ( ) returns trigger language plpgsql as $$ begin raise exception 'no'; end $$");
  // The trigger raises on each insert into common_raster, so the files and the table can be
  // restored but the layer cannot be registered.
  exec("create trigger refuse before insert on " + schema() +
       ".common_raster for each row execute function " + schema() + ".refuse ( )");
  EXPECT_FALSE(restore_layer(&product[0], nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(count("product"), "0");
  EXPECT_FALSE(file_exists(header));
  EXPECT_FALSE(file_exists(group_file(0, "landuse.cmp")));
  // Asks for the table in this test's own schema, so a table of the same name elsewhere does not
  // count. It must be gone again after the failed registration.
  EXPECT_EQ(query_value("select count ( * ) from pg_tables where tablename = 'landuse_themes' and "
                        "schemaname = '" +
                        schema() + "'"),
            "0");
  exec("drop trigger refuse on " + schema() + ".common_raster");
  EXPECT_EQ(list(directory), archived);

  // A product file of another name: reported, nothing restored.
  std::string other = directory + "/record";
  // The copy has the same content as the real product file, so its name is the only thing that can
  // cause the refusal.
  orven_test::write_file(other, read_file(product));
  EXPECT_FALSE(restore_layer(&other[0], nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(text(), "Product file " + other + " is not named product");

  // A compressed product file that is not named product: its copy goes.
  ASSERT_EQ(system(("gzip -k -- '" + other + "'").c_str()), 0);
  unlink(other.c_str());
  EXPECT_FALSE(restore_layer(&other[0], nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(file_exists(other));

  // Now it restores.
  EXPECT_TRUE(restore_layer(&product[0], nullptr, nullptr, nullptr, nullptr, nullptr)) << text();
}

TEST_F(ArchiveRestore, ArchiveRefusals) {
  std::string header = data_file("bar.hdr");
  ASSERT_TRUE(orven_test::write_test_raster(header, 2, 2));
  ASSERT_GT(register_layer(0, "bar|name", header, true, "f"), 0);
  char name[65] = "bar|name";
  // The refusal must come without leaving a started directory in the archive, hence the check for
  // an empty listing.
  EXPECT_FALSE(archive_layer(GO_YES, name, GO_NO, nullptr));
  EXPECT_TRUE(list(archive_.path()).empty());

  EXPECT_EQ(text(),
            "Layer bar|name has a \"|\" or a line end in its name, type, table, filter or header "
            "path");

  ASSERT_TRUE(orven_test::write_test_raster(data_file("plain.hdr"), 2, 2));
  ASSERT_GT(register_layer(0, "plain", data_file("plain.hdr"), true, "f"), 0);
  strcpy(name, "plain");
  // A layer that can be archived is used here, so the missing variable is the only reason to fail,
  // and it is told by option 301.
  unsetenv("ORVEN_ARCHIVE");
  EXPECT_FALSE(archive_layer(GO_YES, name, GO_NO, nullptr));
  EXPECT_EQ(user_msg.option, 301);
  // Sets the variable again, now with a trailing slash, so the next failure can come only from the
  // log row.
  setenv("ORVEN_ARCHIVE", (archive_.path() + "/").c_str(), 1);

  // A failed log row removes the finished directory.
  exec("create function " + schema() +
       ".refuse ( ) returns trigger language plpgsql as $$ begin raise exception 'no'; end $$");
  // With this trigger the archive is complete but cannot be logged. An archive without its row in
  // archive_control must not remain.
  exec("create trigger refuse before insert on " + schema() +
       ".archive_control for each row execute function " + schema() + ".refuse ( )");
  EXPECT_FALSE(archive_layer(GO_YES, name, GO_NO, nullptr));
  EXPECT_EQ(user_msg.option, 514);
  EXPECT_EQ(text(), schema() + " archive_control");
  EXPECT_TRUE(list(archive_.path()).empty());
}

// A line layer's arc and object tables belong to it while it lives: a
// restore that would reuse them is refused before anything is written, also
// when a later step would have failed (whose roll-back once dropped the arc
// table), and the edited rows stay.
TEST_F(ArchiveRestore, LiveLayersTablesAreNeverClearedOrDropped) {
  std::string header = group_file(1, "rivers.hdr");
  ASSERT_TRUE(orven_test::write_test_vector(header, "river_objects"));
  {
    vector_header v;
    memset(&v, 0, sizeof v);
    init_vector_header(&v);
    ASSERT_TRUE(read_vector_header(header.c_str(), &v));
    v.object_type = 2;
    v.arc_file = 1;
    free(v.arc_file_pathname);
    v.arc_file_pathname = dup(group_file(1, "rivers.arc"));
    // The arc and string files have to exist beside the header, because the layer is archived and
    // restored with them.
    orven_test::write_file(v.arc_file_pathname, std::string(16, '\2'));
    free(v.arc_attribute_table);
    v.arc_attribute_table = dup("river_arcs");
    free(v.string_file_pathname);
    v.string_file_pathname = dup(group_file(1, "rivers.str"));
    orven_test::write_file(v.string_file_pathname, std::string(16, '\1'));
    ASSERT_TRUE(write_vector_header(header.c_str(), &v)) << text();
    free_vector_header(&v);
  }
  for (const char *table : {"river_arcs", "river_objects"}) {
    exec("create table " + schema() + "." + table + " ( id integer , name text )");
    exec("insert into " + schema() + "." + table + " values ( 1 , 'main' ) , ( 2 , 'branch' )");
  }
  ASSERT_GT(register_layer(1, "rivers", header), 0);
  char name[65] = "rivers";
  // Archived as a share, so the layer stays in the catalogue and goes on owning both tables, which
  // the refusals below depend on.
  ASSERT_TRUE(archive_layer(GO_YES, name, GO_YES, nullptr)) << text();
  std::string product = only_archive() + "/product";
  // Edited after archiving, so the live rows differ from the archived ones. If a restore cleared
  // and reloaded a table, the comparisons below would show it.
  exec("update " + schema() + ".river_arcs set name = 'edited' where id = 2");
  exec("update " + schema() + ".river_objects set name = 'edited' where id = 1");
  const std::string arcs = rows("river_arcs"), objects = rows("river_objects");

  exec("create function " + schema() +
       ".refuse ( ) returns trigger language plpgsql as $$ begin raise exception 'no'; end $$");
  exec("create trigger refuse before insert on " + schema() +
       ".common_vector for each row execute function " + schema() + ".refuse ( )");
  // The first pass runs with the trigger in place, the second without it. Both must give the same
  // message, which shows that the tables are checked before registration is tried.
  for (bool registration_fails : {true, false}) {
    SCOPED_TRACE(registration_fails);
    if (!registration_fails) exec("drop trigger refuse on " + schema() + ".common_vector");
    // File and layer get new names, but the two table arguments are null, so the archived table
    // names apply and collide with those of the live layer.
    char header_file[] = "rivers2", layer[] = "rivers two";
    EXPECT_FALSE(restore_layer(&product[0], header_file, layer, nullptr, nullptr, nullptr));
    EXPECT_EQ(text(),
              "Attribute table river_objects belongs to a catalogued GIS layer. Restore the layer "
              "with another table name");
    EXPECT_EQ(rows("river_arcs"), arcs);
    EXPECT_EQ(rows("river_objects"), objects);
    // Only the live layer is in the catalogue, and none of the three files of the copy may exist.
    EXPECT_EQ(count("product"), "1");
    EXPECT_FALSE(file_exists(group_file(1, "rivers2.hdr")));
    EXPECT_FALSE(file_exists(group_file(1, "rivers2.str")));
    EXPECT_FALSE(file_exists(group_file(1, "rivers2.arc")));
  }

  // Under new table names it restores beside the live layer.
  char header_file[] = "rivers2", layer[] = "rivers two", object_table[] = "rivers2_objects",
       arc_table[] = "rivers2_arcs";
  // The last two arguments name the object table and the arc table. With both changed, nothing
  // belongs to the live layer any more.
  ASSERT_TRUE(restore_layer(&product[0], header_file, layer, nullptr, object_table, arc_table))
      << text();
  EXPECT_EQ(count("rivers2_arcs"), "2");
  // The edited rows are still there, so the archived rows went only into the new tables.
  EXPECT_EQ(rows("river_arcs"), arcs);
  EXPECT_EQ(rows("river_objects"), objects);
}

}  // namespace
