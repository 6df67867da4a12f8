// KARVEL_systems as a process on the places a layer operation reads and
// writes: a removal (and the removal of an archive) deletes only files under
// the data roots or beside the layer's header, a restore reads only the
// regular files of its archive in the form the archive wrote them, and a
// restore into data roots without their group directories makes them.
#include "catalogue_fixture.h"
#include "program_run.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string PROGRAM = KARVEL_SYSTEMS_PROGRAM;

typedef orven_test::program_outcome outcome;

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Every entry under a directory with its kind and size, links as links.
void snapshot(const std::string &directory, const std::string &prefix,
              std::map<std::string, std::string> *out) {
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (struct dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = directory + "/" + name;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) continue;
    (*out)[prefix + name] = S_ISDIR(status.st_mode)   ? std::string("directory")
                            : S_ISLNK(status.st_mode) ? std::string("link")
                                                      : std::to_string(status.st_size);
    if (S_ISDIR(status.st_mode)) snapshot(path, prefix + name + "/", out);
  }
  closedir(dir);
}

// The one entry of a directory ("" when it holds none or several).
std::string only_entry(const std::string &directory) {
  std::map<std::string, std::string> entries;
  snapshot(directory, "", &entries);
  std::vector<std::string> top;
  for (const auto &entry : entries)
    if (entry.first.find('/') == std::string::npos) top.push_back(entry.first);
  return top.size() == 1 ? top[0] : "";
}

class KarvelLayerPlaces : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("ORVEN_HOME", home_.path().c_str(), 1);
    mkdir(home_.file("color_tables").c_str(), 0775);
    setenv("ORVEN_ARCHIVE", archive_.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ORVEN_HOME");
    unsetenv("ORVEN_ARCHIVE");
    CatalogueTest::TearDown();
  }

  outcome run(const std::vector<std::string> &words) {
    return orven_test::run_program(PROGRAM, words, {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0"});
  }
  std::string count_layer(const std::string &layer) {
    return query_value("select count(*) from " + schema() + ".product where layer = '" + layer +
                       "'");
  }
  // Rewrites fields of a raster header in place.
  void edit_raster(const std::string &header, const std::function<void(raster_header *)> &edit) {
    ASSERT_TRUE(orven_test::edit_raster_header(header, edit)) << header;
  }
  static void set(char **field, const std::string &value) {
    free(*field);
    *field = strdup(value.c_str());
  }
  // A 5 x 7 raster of group 0 under the data root, shared: its archive
  // directory.
  std::string shared_raster(const std::string &layer) {
    const std::string header = data_file(layer + ".hdr");
    std::vector<double> cells;
    for (int i = 0; i < 35; ++i) cells.push_back(i * 3);
    EXPECT_TRUE(orven_test::write_test_raster(header, 5, 7, cells));
    EXPECT_GT(register_layer(0, layer, header), 0);
    outcome archived = run({"-share", layer});
    EXPECT_EQ(archived.status, 0) << archived.out;
    return archive_.path() + "/" + only_entry(archive_.path());
  }

  orven_test::ScratchDir home_, archive_, outside_;
};

// A header that names files outside every data root and beside some other
// directory: a removal, and the removal step of an archive, keep those
// files, name each in a note and still take the layer out of the catalogue.
TEST_F(KarvelLayerPlaces, RemovalKeepsFilesOutsideTheDataRoots) {
  struct removal {
    const char *option;
    const char *layer;
    bool vector;
  } removals[] = {{"-remove", "far", false},
                  {"-archive", "far_archived", false},
                  {"-remove", "far_points", true},
                  {"-archive", "far_points_archived", true}};
  for (const removal &r : removals) {
    SCOPED_TRACE(std::string(r.option) + " " + r.layer);
    const std::string layer = r.layer, header = data_file(layer + ".hdr");
    std::vector<std::string> outside;
    if (!r.vector) {
      ASSERT_TRUE(orven_test::write_test_raster(header, 5, 7));
      const std::string data = outside_.file(layer + ".dat"), theme = outside_.file(layer + ".thm");
      ASSERT_EQ(rename(data_file(layer + ".dat").c_str(), data.c_str()), 0);
      orven_test::write_file(theme, "1 forest\n");
      edit_raster(header, [&](raster_header *h) {
        set(&h->data_file_pathname, data);
        set(&h->theme_file, theme);
      });
      ASSERT_GT(register_layer(0, layer, header), 0);
      outside = {data, theme};
    } else {
      ASSERT_TRUE(orven_test::write_test_vector(header));
      const std::string strings = outside_.file(layer + ".str"),
                        projection = outside_.file(layer + ".prj");
      orven_test::write_file(strings, "strings\n");
      orven_test::write_file(projection, "GEOGCS[\"WGS 84\"]\n");
      vector_header v;
      init_vector_header(&v);
      ASSERT_TRUE(read_vector_header(header.c_str(), &v));
      set(&v.string_file_pathname, strings);
      set(&v.projection_file, projection);
      ASSERT_TRUE(write_vector_header(header.c_str(), &v));
      free_vector_header(&v);
      ASSERT_GT(register_layer(1, layer, header), 0);
      outside = {strings, projection};
    }
    outcome removed = run({r.option, layer});
    ASSERT_EQ(removed.status, 0) << removed.out;
    for (const std::string &file : outside) {
      EXPECT_TRUE(orven_test::file_exists(file)) << file;
      EXPECT_TRUE(
          has(removed.out, "\nFile " + file + " is outside the data roots and is not removed\n"))
          << removed.out;
    }
    EXPECT_TRUE(has(removed.out, layer + "\" ")) << removed.out;
    EXPECT_FALSE(orven_test::file_exists(header));
    EXPECT_EQ(count_layer(layer), "0");
  }
}

// A link, a directory or a fifo where an archive's file is expected refuses
// the restore naming that entry; nothing is registered and nothing is left
// in the data root.
TEST_F(KarvelLayerPlaces, RestoreRefusesWhatIsNotARegularFile) {
  const std::string directory = shared_raster("dem");
  // What a link may point at: a plain copy of the data and of the product.
  const std::string data_copy = outside_.file("dem.dat"), product_copy = outside_.file("product");
  ASSERT_EQ(system(("gzip -cd '" + directory + "/dem.dat.gz' > '" + data_copy + "'").c_str()), 0);
  ASSERT_EQ(system(("cp '" + directory + "/product' '" + product_copy + "'").c_str()), 0);
  struct refusal {
    const char *name;     // the entry replaced
    const char *removed;  // an entry taken away first ("" none)
    std::function<int(const std::string &)> make;
  } refusals[] = {
      {"dem.dat", "dem.dat.gz",
       [&](const std::string &at) { return symlink(data_copy.c_str(), at.c_str()); }},
      {"dem.dat.gz", "",
       [&](const std::string &at) {
         return symlink((directory + "/dem.hdr.gz").c_str(), at.c_str());
       }},
      {"product", "",
       [&](const std::string &at) { return symlink(product_copy.c_str(), at.c_str()); }},
      {"dem.hdr.gz", "", [](const std::string &at) { return mkdir(at.c_str(), 0775); }},
      {"dem.dat.gz", "", [](const std::string &at) { return mkfifo(at.c_str(), 0664); }},
  };
  int round = 0;
  for (const refusal &r : refusals) {
    SCOPED_TRACE(r.name + std::string(" round ") + std::to_string(round));
    const std::string copy = archive_.file("case" + std::to_string(round++));
    ASSERT_EQ(system(("cp -a '" + directory + "' '" + copy + "'").c_str()), 0);
    if (r.removed[0] != '\0') {
      ASSERT_EQ(unlink((copy + "/" + r.removed).c_str()), 0);
    }
    const std::string entry = copy + "/" + r.name;
    unlink(entry.c_str());
    ASSERT_EQ(r.make(entry), 0) << entry;
    std::map<std::string, std::string> root_before;
    snapshot(data_root(), "", &root_before);

    outcome restored = run({"-restore", copy, "back", "back", "NULL"});
    EXPECT_EQ(restored.status, 255) << restored.out;
    EXPECT_TRUE(has(restored.out, "Archived layer file \"" + entry + "\" is not a regular file"))
        << restored.out;
    EXPECT_EQ(count_layer("back"), "0");
    std::map<std::string, std::string> root_after;
    snapshot(data_root(), "", &root_after);
    // Group directories made for the layer may stay; no file does.
    for (const auto &file : root_after)
      if (file.second != "directory") {
        EXPECT_EQ(root_before.count(file.first), 1u) << "left in the data root: " << file.first;
      }
  }
  // The untouched archive still restores.
  outcome restored = run({"-restore", directory, "back", "back", "NULL"});
  EXPECT_EQ(restored.status, 0) << restored.out;
  EXPECT_EQ(count_layer("back"), "1");
}

// A stale or hand-placed plain file beside its ".gz" is never read: the
// restore takes the data and the table rows that the archive packed, and the
// archive directory holds afterwards exactly what it held.
TEST_F(KarvelLayerPlaces, RestoreReadsThePackedFormBesideAStalePlainFile) {
  const std::string header = data_file("landuse.hdr");
  std::vector<double> cells;
  for (int i = 0; i < 35; ++i) cells.push_back(i % 4);
  ASSERT_TRUE(orven_test::write_test_raster(header, 5, 7, cells));
  edit_raster(header, [](raster_header *h) {
    h->thematic = 1;
    set(&h->attribute_table, "landuse_themes");
  });
  exec("create table " + schema() + ".landuse_themes ( data_value integer , name text )");
  exec("insert into " + schema() +
       ".landuse_themes select n , 'class ' || n from generate_series ( 0 , 3 ) n");
  exec("create table " + schema() + ".stale_themes ( data_value integer , name text )");
  exec("insert into " + schema() +
       ".stale_themes select n , 'stale ' || n from generate_series ( 1 , 10 ) n");
  ASSERT_GT(register_layer(0, "landuse", header), 0);
  const std::string data = orven_test::read_file(data_file("landuse.dat"));
  outcome archived = run({"-archive", "landuse"});
  ASSERT_EQ(archived.status, 0) << archived.out;
  const std::string directory = archive_.path() + "/" + only_entry(archive_.path());
  ASSERT_EQ(count_layer("landuse"), "0");

  // Stale plain files beside the packed ones: ten other rows, other cells.
  outcome unloaded = run({"-table_unload", "stale_themes", directory + "/landuse_themes"});
  ASSERT_EQ(unloaded.status, 0) << unloaded.out;
  orven_test::write_file(directory + "/landuse.dat", std::string(data.size(), '\x7f'));
  std::map<std::string, std::string> before;
  snapshot(archive_.path(), "", &before);

  outcome restored = run({"-restore", directory, "NULL", "NULL", "NULL"});
  ASSERT_EQ(restored.status, 0) << restored.out;
  EXPECT_EQ(query_value("select string_agg ( name , ',' order by data_value ) from " + schema() +
                        ".landuse_themes"),
            "class 0,class 1,class 2,class 3");
  EXPECT_EQ(orven_test::read_file(data_root() + "/data/common/raster/landuse.dat"), data);
  std::map<std::string, std::string> after;
  snapshot(archive_.path(), "", &after);
  EXPECT_EQ(after, before);
}

// A restore into data roots that lack their group directories makes them
// with the root's permissions (and a copy into its group's missing
// directory does too); a directory that cannot be made is named and
// nothing is registered.
TEST_F(KarvelLayerPlaces, RestoreMakesMissingGroupDirectories) {
  ASSERT_EQ(chmod(data_root().c_str(), 0750), 0);
  const std::string header = data_file("basin_dem.hdr");
  ASSERT_TRUE(orven_test::write_test_raster(header, 5, 7));
  ASSERT_GT(register_layer(203, "basin_dem", header), 0);
  const std::string data = orven_test::read_file(data_file("basin_dem.dat"));
  outcome archived = run({"-archive", "basin_dem"});
  ASSERT_EQ(archived.status, 0) << archived.out;
  const std::string directory = archive_.path() + "/" + only_entry(archive_.path());
  ASSERT_FALSE(orven_test::file_exists(data_root() + "/data"));

  // A file where the first directory belongs: refused, named, nothing kept.
  orven_test::write_file(data_root() + "/data", "in the way\n");
  outcome refused = run({"-restore", directory, "NULL", "NULL", "NULL"});
  EXPECT_EQ(refused.status, 255) << refused.out;
  EXPECT_TRUE(has(refused.out, "Unable to make directory " + data_root() + "/data")) << refused.out;
  EXPECT_EQ(count_layer("basin_dem"), "0");
  ASSERT_EQ(unlink((data_root() + "/data").c_str()), 0);

  outcome restored = run({"-restore", directory, "NULL", "NULL", "NULL"});
  ASSERT_EQ(restored.status, 0) << restored.out;
  EXPECT_EQ(run({"-exists", "basin_dem"}).status, 0);
  const std::string group = data_root() + "/data/basin/raster/df_dem";
  EXPECT_EQ(orven_test::read_file(group + "/basin_dem.dat"), data);
  for (const std::string &made : {data_root() + "/data", data_root() + "/data/basin",
                                  data_root() + "/data/basin/raster", group}) {
    struct stat status;
    ASSERT_EQ(stat(made.c_str(), &status), 0) << made;
    EXPECT_EQ(status.st_mode & 07777, 0750u) << made;
  }

  // A copy into group 0, whose directory is missing too.
  ASSERT_TRUE(orven_test::write_test_raster(data_file("dem.hdr"), 5, 7));
  ASSERT_GT(register_layer(0, "dem", data_file("dem.hdr")), 0);
  outcome copied = run({"-copy", "dem", "dem_copy", "dem_copy", "NULL"});
  ASSERT_EQ(copied.status, 0) << copied.out;
  EXPECT_TRUE(orven_test::file_exists(data_root() + "/data/common/raster/dem_copy.dat"));
}

// A file that the header of another catalogued layer names (here a
// hand-edited header naming another layer's data or histogram file beside
// it, or another vector's string file) is kept by the removal, with a note;
// the other layer stays whole.
TEST_F(KarvelLayerPlaces, RemovalKeepsTheFilesOfAnotherLayer) {
  struct shared_case {
    const char *what;
    bool vector;
    const char *suffix;  // of the other layer's file that the edited header names
  } cases[] = {{"data file", false, ".dat"},
               {"histogram file", false, ".hst"},
               {"string file", true, ".str"}};
  for (const shared_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string owner = data_file("owner.hdr"), edited = data_file("edited.hdr");
    const std::string shared = data_file(std::string("owner") + c.suffix);
    if (!c.vector) {
      for (const std::string &header : {owner, edited})
        ASSERT_TRUE(orven_test::write_test_raster(header, 5, 7));
      orven_test::write_file(data_file("owner.hst"), "histogram\n");
      edit_raster(owner, [&](raster_header *h) {
        h->histogram = 1;
        set(&h->histogram_file, data_file("owner.hst"));
      });
      edit_raster(edited, [&](raster_header *h) {
        if (std::string(c.suffix) == ".dat") {
          set(&h->data_file_pathname, shared);
        } else {
          h->histogram = 1;
          set(&h->histogram_file, shared);
        }
      });
    } else {
      for (const std::string &header : {owner, edited}) {
        ASSERT_TRUE(orven_test::write_test_vector(header));
        orven_test::write_file(header.substr(0, header.size() - 4) + ".str", "strings\n");
        vector_header v;
        init_vector_header(&v);
        ASSERT_TRUE(read_vector_header(header.c_str(), &v));
        set(&v.string_file_pathname, shared);
        ASSERT_TRUE(write_vector_header(header.c_str(), &v));
        free_vector_header(&v);
      }
    }
    const std::string content = orven_test::read_file(shared);
    ASSERT_GT(register_layer(c.vector ? 1 : 0, "owner", owner), 0);
    ASSERT_GT(register_layer(c.vector ? 1 : 0, "edited", edited), 0);

    outcome removed = run({"-remove", "edited"});
    ASSERT_EQ(removed.status, 0) << removed.out;
    EXPECT_TRUE(
        has(removed.out, "File " + shared + " is named by GIS layer \"owner\" too and is kept"))
        << removed.out;
    EXPECT_EQ(orven_test::read_file(shared), content);
    EXPECT_FALSE(orven_test::file_exists(edited));
    EXPECT_EQ(count_layer("edited"), "0");
    EXPECT_EQ(run({"-exists", "owner"}).status, 0);

    // The last layer that names it takes it.
    outcome last = run({"-remove", "owner"});
    ASSERT_EQ(last.status, 0) << last.out;
    EXPECT_FALSE(orven_test::file_exists(shared));
    for (const char *suffix : {".dat", ".hst", ".str"})
      unlink(data_file(std::string("edited") + suffix).c_str());
  }
}

// Every operation that moves, rewrites or deletes a layer's files leaves
// the files of another catalogued layer alone: those its header names and
// its header itself.  Here the edited layer's header names a file of the
// owner layer beside it; a removal keeps that file with a note, a rename, a
// compression and an expansion refuse by name and change nothing, and where
// the operation does not touch that kind of file it goes ahead.
TEST_F(KarvelLayerPlaces, NoOperationTouchesTheFilesOfAnotherLayer) {
  enum field { data, compression, histogram, theme, arc };
  enum outcome_kind { kept, refused, done };
  struct shared_case {
    const char *operation;  // "-remove", "-rename", "-compress", "-uncompress"
    const char *suffix;     // of the owner's file that the edited header names
    field named_in;         // the edited header's field that names it
    bool compressed;        // both rasters compressed first
    outcome_kind expected;
  } cases[] = {
      {"-remove", ".dat", data, false, kept},
      {"-remove", ".cmp", compression, true, kept},
      {"-remove", ".arc", arc, false, kept},
      {"-remove", ".hst", histogram, false, kept},
      {"-remove", ".thm", theme, false, kept},
      {"-remove", ".hdr", histogram, false, kept},
      {"-remove", ".hdr", theme, false, kept},
      {"-rename", ".dat", data, false, refused},
      {"-rename", ".cmp", compression, true, refused},
      {"-rename", ".arc", arc, false, refused},
      {"-rename", ".hst", histogram, false, refused},
      {"-rename", ".hdr", histogram, false, refused},
      {"-rename", ".thm", theme, false, done},
      {"-compress", ".dat", data, false, refused},
      {"-compress", ".hdr", data, false, refused},
      {"-compress", ".hst", histogram, false, done},
      {"-uncompress", ".cmp", compression, true, refused},
      {"-uncompress", ".dat", data, true, refused},
      {"-uncompress", ".hdr", compression, true, refused},
      {"-uncompress", ".thm", theme, true, done},
  };
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "90", 1);
  group_file(0, "raster");  // the groups' directories, which a rename fills
  group_file(1, "vector");
  int number = 0;
  for (const shared_case &c : cases) {
    const std::string what = std::string(c.operation) + " " + c.suffix;
    SCOPED_TRACE(what);
    const bool vector = c.named_in == arc;
    const std::string n = std::to_string(++number);
    const std::string owner_layer = "owner" + n, edited_layer = "edited" + n;
    const std::string owner = data_file(owner_layer + ".hdr"),
                      edited = data_file(edited_layer + ".hdr");
    const std::string shared = data_file(owner_layer + c.suffix);
    const std::string theme_file = data_file(owner_layer + ".thm");
    orven_test::write_file(theme_file, "1 forest\n");
    orven_test::write_file(data_file(owner_layer + ".hst"), "histogram\n");
    if (vector) {
      for (const std::string &header : {owner, edited}) {
        ASSERT_TRUE(orven_test::write_test_vector(header));
        vector_header v;
        init_vector_header(&v);
        ASSERT_TRUE(read_vector_header(header.c_str(), &v));
        v.object_type = VECTOR_LINE;
        v.arc_file = 1;
        set(&v.arc_file_pathname, shared);
        set(&v.string_file_pathname, "Not applicable");
        ASSERT_TRUE(write_vector_header(header.c_str(), &v));
        free_vector_header(&v);
      }
      orven_test::write_file(shared, "arcs\n");
    } else {
      for (const std::string &header : {owner, edited}) {
        ASSERT_TRUE(orven_test::write_test_raster(header, 5, 7));
        if (c.compressed) {
          ASSERT_TRUE(orven_test::compress_raster_in_place(header)) << header;
        }
      }
      edit_raster(owner, [&](raster_header *h) {
        h->histogram = 1;
        set(&h->histogram_file, data_file(owner_layer + ".hst"));
        set(&h->theme_file, theme_file);
      });
      edit_raster(edited, [&](raster_header *h) {
        switch (c.named_in) {
          case data:
            set(&h->data_file_pathname, shared);
            break;
          case compression:
            set(&h->compression_file, shared);
            break;
          case histogram:
            h->histogram = 1;
            set(&h->histogram_file, shared);
            break;
          case theme:
          case arc:
            set(&h->theme_file, shared);
            break;
        }
      });
    }
    ASSERT_GT(register_layer(vector ? 1 : 0, owner_layer, owner), 0);
    ASSERT_GT(register_layer(vector ? 1 : 0, edited_layer, edited), 0);
    std::map<std::string, std::string> before, after, owners_before, owners_after;
    orven_test::file_contents_under(data_root(), &before);
    for (const auto &file : before)
      if (file.first.find("/" + owner_layer + ".") != std::string::npos) owners_before.insert(file);

    std::vector<std::string> words = {c.operation, edited_layer};
    if (std::string(c.operation) == "-rename")
      words.insert(words.end(), {"renamed" + n, "renamed" + n, "NULL"});
    const outcome result =
        orven_test::run_program(PROGRAM, words, {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0"});
    orven_test::file_contents_under(data_root(), &after);
    for (const auto &file : after)
      if (file.first.find("/" + owner_layer + ".") != std::string::npos) owners_after.insert(file);
    EXPECT_EQ(owners_after, owners_before) << result.out;
    EXPECT_EQ(run({"-exists", owner_layer}).status, 0);
    switch (c.expected) {
      case kept:
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_TRUE(has(result.out, std::string(c.suffix) == ".hdr"
                                        ? "File " + shared + " is the header of GIS layer \"" +
                                              owner_layer + "\" and is kept"
                                        : "File " + shared + " is named by GIS layer \"" +
                                              owner_layer + "\" too and is kept"))
            << result.out;
        EXPECT_EQ(count_layer(edited_layer), "0");
        EXPECT_FALSE(orven_test::file_exists(edited));
        break;
      case refused: {
        EXPECT_EQ(result.status, 255) << result.out;
        const std::string operation = c.operation;
        const std::string verb = operation == "-rename" ? "renamed" : operation.substr(1) + "ed";
        const std::string refusal = std::string(c.suffix) == ".hdr"
                                        ? "File " + shared + " is the header of GIS layer \"" +
                                              owner_layer + "\"; nothing is " + verb
                                        : "File " + shared + " is named by GIS layer \"" +
                                              owner_layer + "\" too; nothing is " + verb;
        EXPECT_TRUE(has(result.out, refusal)) << result.out;
        EXPECT_EQ(after, before);
        EXPECT_EQ(query_value("select status from " + schema() + ".product where layer = '" +
                              edited_layer + "'"),
                  "1");
        break;
      }
      case done:
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(
            run({"-exists", std::string(c.operation) == "-rename" ? "renamed" + n : edited_layer})
                .status,
            0);
        break;
    }
  }
  unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
}

// A file named through ".." is judged by the directory it resolves to: one
// that stays under the data root goes with its layer, without a note; one
// that leads out of it is kept and named.
TEST_F(KarvelLayerPlaces, RemovalJudgesAParentStepByWhereItLeads) {
  const std::string outside_name = outside_.path().substr(outside_.path().rfind('/') + 1);
  ASSERT_EQ(mkdir(data_file("sub").c_str(), 0775), 0);
  struct step_case {
    const char *what;
    std::string named;  // the theme file as the header names it
    std::string actual;
    bool removed;
  } cases[] = {
      {"inside", data_root() + "/sub/../inside.thm", data_file("inside.thm"), true},
      {"outside", data_root() + "/../" + outside_name + "/far.thm", outside_.file("far.thm"),
       false},
  };
  for (const step_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string header = data_file("stepped.hdr");
    ASSERT_TRUE(orven_test::write_test_raster(header, 5, 7));
    orven_test::write_file(c.actual, "1 forest\n");
    edit_raster(header, [&](raster_header *h) { set(&h->theme_file, c.named); });
    ASSERT_GT(register_layer(0, "stepped", header), 0);
    outcome removed = run({"-remove", "stepped"});
    ASSERT_EQ(removed.status, 0) << removed.out;
    EXPECT_EQ(orven_test::file_exists(c.actual), !c.removed);
    EXPECT_EQ(has(removed.out, "File " + c.named + " is outside the data roots and is not removed"),
              !c.removed)
        << removed.out;
    EXPECT_EQ(count_layer("stepped"), "0");
  }
}

// A TMPDIR that does not exist (or is no directory) is named by the restore,
// which cannot make its private directory there; nothing is registered.
TEST_F(KarvelLayerPlaces, RestoreNamesATmpdirItCannotUse) {
  const std::string directory = shared_raster("dem");
  ASSERT_EQ(run({"-remove", "dem"}).status, 0);
  orven_test::write_file(outside_.file("plain"), "x");
  struct tmpdir_case {
    const char *what;
    std::string tmpdir;
  } cases[] = {{"missing", outside_.file("missing")}, {"a file", outside_.file("plain")}};
  for (const tmpdir_case &c : cases) {
    SCOPED_TRACE(c.what);
    outcome refused =
        orven_test::run_program(PROGRAM, {"-restore", directory, "NULL", "NULL", "NULL"},
                                {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0", "TMPDIR=" + c.tmpdir});
    EXPECT_EQ(refused.status, 255) << refused.out;
    EXPECT_TRUE(has(refused.out, "Unable to make a private directory in TMPDIR " + c.tmpdir))
        << refused.out;
    EXPECT_FALSE(has(refused.out, "Unable to read file")) << refused.out;
    EXPECT_EQ(count_layer("dem"), "0");
  }
  outcome restored = run({"-restore", directory, "NULL", "NULL", "NULL"});
  EXPECT_EQ(restored.status, 0) << restored.out;
}

}  // namespace
