// KARVEL_systems as a process on a catalogue with layers: the layer options
// on rasters and vectors written by the project's writers and registered in
// the test's own schema (the program inherits ORVEN_SCHEMA and the data
// roots of the fixture).
#include "archive_reading.h"
#include "catalogue_fixture.h"
#include "program_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

namespace {

const std::string PROGRAM = KARVEL_SYSTEMS_PROGRAM;

typedef orven_test::program_outcome outcome;
typedef orven_test::running_program running_program;

// What a layer-changing run says while another process holds the layer.
std::string waiting_note(const std::string &layer) {
  return orven_test::note_block("GIS layer \"" + layer +
                                "\" is being changed by another process: waiting until it is done");
}

// Cells of the rasters the concurrency tests change: runs long enough to
// compress, different in every row.
std::vector<double> striped_cells(int32_t rows, int32_t cols) {
  std::vector<double> cells(static_cast<size_t>(rows) * cols);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) cells[static_cast<size_t>(r) * cols + c] = r % 97 + c / 500;
  return cells;
}

// Whether the raster of this header reads whole with these cells, and its
// compression file is there exactly when its header says compressed.
::testing::AssertionResult raster_whole(std::string header_path, const std::vector<double> &cells) {
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  if (!read_raster_header(&header_path[0], &h))
    return ::testing::AssertionFailure() << "header " << header_path << " unreadable";
  const bool compressed = h.compressed != 0;
  const std::string table = header_path.substr(0, header_path.size() - 4) + ".cmp";
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  if (compressed != orven_test::file_exists(table))
    result = ::testing::AssertionFailure()
             << "header says compressed " << compressed << ", .cmp there " << !compressed;
  else if (!open_raster_file(RASTER_OPEN_READ, &h))
    result = ::testing::AssertionFailure() << "data of " << header_path << " do not open";
  for (int32_t r = 0; result && r < h.number_of_rows; ++r) {
    if (!read_raster_file(r, &h)) {
      result = ::testing::AssertionFailure() << "row " << r << " unreadable";
      break;
    }
    for (int32_t c = 0; c < h.number_of_columns; ++c)
      if (h.data[c] != cells[static_cast<size_t>(r) * h.number_of_columns + c]) {
        result = ::testing::AssertionFailure() << "cell " << r << ", " << c << " changed";
        break;
      }
  }
  close_raster_file(&h);
  free_raster_header(&h);
  return result;
}

// The one entry of a directory ("" when it holds none or several).
std::vector<std::string> visible_entries(const std::string &directory) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(directory.c_str())) {
    while (struct dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}
std::string only_entry(const std::string &directory) {
  const std::vector<std::string> names = visible_entries(directory);
  return names.size() == 1 ? names[0] : "";
}
using orven_test::note_block;

class KarvelLayers : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    raster_header_ = data_file("dem.hdr");
    ASSERT_TRUE(orven_test::write_test_raster(raster_header_, 20, 30));
    ASSERT_GT(register_layer(0, "dem", raster_header_), 0);
    setenv("ORVEN_HOME", home_.path().c_str(), 1);
    mkdir(home_.file("color_tables").c_str(), 0775);
    vector_header_ = data_file("points.hdr");
    ASSERT_TRUE(orven_test::write_test_vector(vector_header_));
    ASSERT_GT(register_layer(1, "points", vector_header_), 0);
  }

  outcome run(const std::vector<std::string> &words,
              const std::vector<std::string> &environment = {}) {
    running_program started = start(words, environment);
    return orven_test::finish_program(&started);
  }
  running_program start(const std::vector<std::string> &words,
                        const std::vector<std::string> &environment = {}) {
    std::vector<std::string> env = {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0",
                                    "ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL=90"};
    env.insert(env.end(), environment.begin(), environment.end());
    return orven_test::start_program(PROGRAM, words, env);
  }

  // A point layer of group 1 whose object attribute table holds two rows;
  // extra_columns are added to the table (and left NULL).
  void point_layer(const std::string &layer, const std::string &table,
                   const std::string &extra_columns = "") {
    const std::string header = data_file(layer + ".hdr");
    ASSERT_TRUE(orven_test::write_test_vector(header, table));
    exec("create table " + schema() + "." + table +
         " ( obj_identifier integer not null unique , name character(64) , x_axis_coord double "
         "precision , y_axis_coord double precision" +
         extra_columns + " )");
    exec("insert into " + schema() + "." + table +
         " ( obj_identifier , name , x_axis_coord , y_axis_coord ) values ( 1 , 'gauge a' , -105 "
         ", 40 ) , ( 2 , 'gauge b' , -104 , 39 )");
    ASSERT_GT(register_layer(1, layer, header), 0);
  }
  std::string rows(const std::string &table) {
    return query_value("select string_agg ( t::text , ';' order by t::text ) from " + schema() +
                       "." + table + " t");
  }

  // Runs the program with these words; the milliseconds it took.
  int timed_run(const std::vector<std::string> &words) {
    auto start = std::chrono::steady_clock::now();
    outcome result = run(words);
    EXPECT_EQ(result.status, 0) << result.out;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count());
  }

  // Runs the program with these words and kills it after delay_ms.
  void killed_run(const std::vector<std::string> &words, int delay_ms) {
    pid_t pid = fork();
    if (pid == 0) {
      int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, STDIN_FILENO);
      dup2(null_fd, STDOUT_FILENO);
      setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "0", 1);
      std::vector<char *> argv = {const_cast<char *>(PROGRAM.c_str())};
      for (const std::string &word : words) argv.push_back(const_cast<char *>(word.c_str()));
      argv.push_back(nullptr);
      execv(PROGRAM.c_str(), argv.data());
      _exit(126);
    }
    ASSERT_GT(pid, 0);
    usleep(static_cast<useconds_t>(delay_ms) * 1000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }

  // The temporary files ("Tmp…") in the directory of `path`, by name.
  std::string temporary_files(const std::string &path) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(path.substr(0, path.rfind('/')).c_str())) {
      while (struct dirent *entry = readdir(dir))
        if (strncmp(entry->d_name, "Tmp", 3) == 0) names.push_back(entry->d_name);
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string &name : names) joined += name + " ";
    return joined;
  }

  // The tag that the temporary files of a run holding the layer's lock
  // carry: the lock's two keys and the database's hash in hexadecimal.
  std::string lock_tag(const std::string &layer) {
    return query_value("select lpad ( to_hex ( hashtext ( 'ORVEN layer change " + schema() +
                       "' ) ) , 8 , '0' ) || lpad ( to_hex ( hashtext ( '" + layer +
                       "' ) ) , 8 , '0' ) || lpad ( to_hex ( hashtext ( "
                       "current_database ( ) ) ) , 8 , '0' )");
  }

  void TearDown() override {
    unsetenv("ORVEN_HOME");
    unsetenv("ORVEN_ARCHIVE");
    CatalogueTest::TearDown();
  }

  orven_test::ScratchDir home_;
  std::string raster_header_, vector_header_;
};

TEST_F(KarvelLayers, ExistenceTests) {
  ASSERT_GT(register_layer(0, "unfinished", raster_header_, false), 0);
  struct {
    std::vector<std::string> words;
    int status;
  } cases[] = {
      {{"-exists", "dem"}, 0},
      {{"-exists", "points"}, 0},
      {{"-exists", "missing"}, 255},
      {{"-exists", "unfinished"}, 255},  // not valid yet
      {{"-exists", "dem", "-table_exists", "product"}, 0},
      {{"-exists", "dem", "-table_exists", "missing"}, 255},
      {{"-exists", "missing", "-table_exists", "product"}, 255},
      {{"-exists", "dem' or '1' = '1"}, 255},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words[1]);
    outcome result = run(c.words);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(KarvelLayers, CompressAndUncompress) {
  const std::string data = orven_test::read_file(data_file("dem.dat"));
  const std::string header = orven_test::read_file(raster_header_);
  ASSERT_FALSE(data.empty());

  // A raster left as it is, header and data file: expanded when plain, or
  // compressed when its compressed form would be too big for the level.
  // The option says so once in its own words after the worker's note.
  struct left_case {
    const char *option, *done, *level;
  };
  const left_case left[] = {{"-uncompress", "uncompressed", "80"},
                            {"-compress", "compressed", "1"}};
  for (const left_case &c : left) {
    SCOPED_TRACE(c.option);
    outcome plain =
        run({c.option, "dem"}, {std::string("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL=") + c.level});
    ASSERT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(plain.out, note_block(std::string("GIS raster layer \"dem\" ") + c.done) +
                             note_block(std::string("GIS layer \"dem\" ") + c.done));
    EXPECT_EQ(orven_test::read_file(raster_header_), header);
    EXPECT_EQ(orven_test::read_file(data_file("dem.dat")), data);
    EXPECT_FALSE(orven_test::file_exists(data_file("dem.cmp")));
  }

  outcome compressed = run({"-compress", "dem"});
  ASSERT_EQ(compressed.status, 0) << compressed.out;
  EXPECT_EQ(compressed.out, note_block("GIS raster layer \"dem\" compressed") +
                                note_block("GIS layer \"dem\" compressed"));
  EXPECT_TRUE(orven_test::file_exists(data_file("dem.cmp")));
  EXPECT_NE(orven_test::read_file(raster_header_), header);

  outcome expanded = run({"-uncompress", "dem"});
  ASSERT_EQ(expanded.status, 0) << expanded.out;
  EXPECT_EQ(expanded.out, note_block("GIS raster layer \"dem\" uncompressed") +
                              note_block("GIS layer \"dem\" uncompressed"));
  EXPECT_EQ(orven_test::read_file(data_file("dem.dat")), data);

  // A vector layer is left alone, and each option's note says so.
  const std::string vector = orven_test::read_file(vector_header_);
  for (const char *option : {"compress", "uncompress"}) {
    SCOPED_TRACE(option);
    outcome on_vector = run({std::string("-") + option, "points"});
    EXPECT_EQ(on_vector.status, 0);
    EXPECT_EQ(
        on_vector.out,
        note_block(std::string("GIS layer \"points\" is a vector layer: not ") + option + "ed"));
    EXPECT_EQ(orven_test::read_file(vector_header_), vector);
  }

  outcome missing = run({"-compress", "missing"});
  EXPECT_EQ(missing.status, 255);
  EXPECT_NE(missing.out.find("Function:  KARVEL_systems_08_05\nLayer missing does not exist"),
            std::string::npos)
      << missing.out;
}

TEST_F(KarvelLayers, Remove) {
  outcome removed = run({"-remove", "dem"});
  ASSERT_EQ(removed.status, 0) << removed.out;
  EXPECT_NE(removed.out.find(note_block("GIS layer \"dem\" removed")), std::string::npos)
      << removed.out;
  EXPECT_FALSE(orven_test::file_exists(raster_header_));
  EXPECT_FALSE(orven_test::file_exists(data_file("dem.dat")));
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".product where layer = 'dem'"), "0");
  EXPECT_EQ(run({"-exists", "dem"}).status, 255);

  // A removal that fails ends the run; the options after it are not run.
  // Its reason is the last word: the words were right, so no help follows.
  outcome again = run({"-remove", "dem", "-exists", "points"});
  EXPECT_EQ(again.status, 255);
  EXPECT_EQ(again.out.find("Press enter to continue..."), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("KARVEL PROGRAM"), std::string::npos) << again.out;
  // "-remove" then "-install": the second is out of order and not taken.
  outcome order = run({"-remove", "points", "-install", "/tmp"});
  EXPECT_EQ(order.status, 255);
  EXPECT_NE(order.out.find("Command line word \"-install\" not recognised"), std::string::npos)
      << order.out;
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".product where layer = 'points'"),
            "0");
}

TEST_F(KarvelLayers, RenameAndCopy) {
  // An empty file name keeps the files; "null" as table name is none.
  outcome renamed = run({"-rename", "dem", "elevation", "", "null"});
  ASSERT_EQ(renamed.status, 0) << renamed.out;
  EXPECT_NE(renamed.out.find(note_block("GIS layer \"dem\" renamed as \"elevation\"")),
            std::string::npos)
      << renamed.out;
  EXPECT_EQ(run({"-exists", "dem"}).status, 255);
  EXPECT_EQ(run({"-exists", "elevation"}).status, 0);

  ASSERT_EQ(system(("mkdir -p '" + data_root() + "/data/common/raster'").c_str()), 0);
  outcome copied = run({"-copy", "elevation", "elevation2", "elevation2.hdr", "NULL"});
  ASSERT_EQ(copied.status, 0) << copied.out;
  EXPECT_NE(copied.out.find(note_block("GIS layer \"elevation\" copied to \"elevation2\"")),
            std::string::npos)
      << copied.out;
  EXPECT_EQ(run({"-exists", "elevation2"}).status, 0);

  // A name in use is refused; the run ends through the failure path.
  outcome taken = run({"-rename", "elevation", "points", "", "NULL"});
  EXPECT_EQ(taken.status, 255);
  EXPECT_NE(taken.out.find("GIS layer name \"points\" already in use"), std::string::npos)
      << taken.out;
}

// The runs of a user on a disk that keeps no birth time (ext4 with 128-byte
// inodes): a rename of a netCDF layer whose file has a second name (so its
// header update is written into the file) is killed in that write; the
// next run on the layer undoes the rename, its removal leaves no journal,
// and the layer copied into the directory next (where the files made next
// take the freed inodes) holds its own cells.
TEST_F(KarvelLayers, AKilledUpdateOfARemovedLayerNeverReachesTheNextLayer) {
  const std::string directory = group_file(0, "").substr(0, group_file(0, "").size() - 1);
  orven_test::MountedDisk disk;
  disk.mount_ext4(home_.file("disk.img"), 64, "-I 128", directory);
  if (IsSkipped() || HasFatalFailure()) return;
  auto journals = [&] {
    std::string found;
    for (const std::string &name : orven_test::names_in(directory))
      if (name.compare(0, 12, ".orven-undo.") == 0) found += name + " ";
    return found;
  };
  std::vector<double> big, small;
  for (int i = 0; i < 200 * 300; ++i) big.push_back(i % 9);
  for (int i = 0; i < 30 * 40; ++i) small.push_back(50 + i % 20);
  const std::string path = group_file(0, "big.nc");
  ASSERT_TRUE(orven_test::write_test_netcdf_raster(path, 200, 300, big));
  ASSERT_GT(register_layer(0, "big", path), 0);
  ASSERT_EQ(mkdir((directory + "/elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(link(path.c_str(), (directory + "/elsewhere/big.nc").c_str()), 0);
  const std::string next = group_file(0, "small.nc");
  ASSERT_TRUE(orven_test::write_test_netcdf_raster(next, 30, 40, small));
  ASSERT_GT(register_layer(0, "small", next), 0);

  // Step 1: the rename, killed in the write into the file
  outcome killed =
      run({"-rename", "big", "large", "large", "NULL"}, {"ORVEN_TEST_CUT_IN_PLACE_WRITE_AT=20000"});
  ASSERT_EQ(killed.status, 137) << killed.out;
  ASSERT_NE(journals(), "");
  ASSERT_EQ(unlink((directory + "/elsewhere/big.nc").c_str()), 0);

  // Step 2: the removal by the new name, whose run undoes the rename (and
  // finds the layer under its old name again), then by the old
  outcome undone = run({"-remove", "large"});
  EXPECT_NE(undone.out.find("Undoing the interrupted rename of GIS layer big to large"),
            std::string::npos)
      << undone.out;
  EXPECT_EQ(journals(), "") << undone.out;
  outcome removed = run({"-remove", "big"});
  ASSERT_EQ(removed.status, 0) << undone.out << removed.out;
  EXPECT_EQ(journals(), "") << removed.out;
  EXPECT_EQ(removed.out.find("Unable to read raster header"), std::string::npos) << removed.out;

  // Step 3: the next layer copied into the directory
  outcome copied = run({"-copy", "small", "small copy", "small_copy", "NULL"});
  ASSERT_EQ(copied.status, 0) << copied.out;
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  std::string copy = group_file(0, "small_copy.nc");
  ASSERT_TRUE(read_raster_header(&copy[0], &h));
  EXPECT_EQ(h.number_of_rows, 30);
  EXPECT_EQ(h.number_of_columns, 40);
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &h));
  std::vector<double> cells;
  for (int32_t r = 0; r < h.number_of_rows && read_raster_file(r, &h); ++r)
    cells.insert(cells.end(), h.data, h.data + h.number_of_columns);
  close_raster_file(&h);
  free_raster_header(&h);
  EXPECT_EQ(cells, small) << "the removed layer's cells are in the copy";
  EXPECT_EQ(journals(), "");
}

// Archive, then restore: the files come back byte for byte and the catalogue
// rows as they were.
TEST_F(KarvelLayers, ArchiveRestoreRoundTrip) {
  orven_test::ScratchDir archive;
  setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
  const std::string data = orven_test::read_file(data_file("dem.dat"));
  const std::string row = query_value(
      "select type || '|' || tabname || '|' || filter || '|' || "
      "status from " +
      schema() + ".product where layer = 'dem'");
  outcome archived = run({"-archive", "dem"});
  ASSERT_EQ(archived.status, 0) << archived.out;
  EXPECT_NE(archived.out.find(note_block("GIS layer \"dem\" archived and removed")),
            std::string::npos)
      << archived.out;
  EXPECT_EQ(run({"-exists", "dem"}).status, 255);
  EXPECT_FALSE(orven_test::file_exists(data_file("dem.dat")));
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".archive_control"), "1");

  ASSERT_EQ(system(("mkdir -p '" + data_root() + "/data/common/raster'").c_str()), 0);
  std::string listing = only_entry(archive.path());
  ASSERT_FALSE(listing.empty());
  const std::string directory = archive.path() + "/" + listing + "/";
  outcome restored = run({"-restore", directory, "n", "nUL", "null"});
  ASSERT_EQ(restored.status, 0) << restored.out;
  EXPECT_NE(restored.out.find(note_block("Archived GIS layer in \"" + archive.path() + "/" +
                                         listing + "/product\" restored")),
            std::string::npos)
      << restored.out;
  EXPECT_EQ(run({"-exists", "dem"}).status, 0);
  // Without a header name the layer comes back under its group's data
  // directory, its files byte for byte.
  EXPECT_EQ(orven_test::read_file(data_root() + "/data/common/raster/dem.dat"), data);
  EXPECT_EQ(query_value("select type || '|' || tabname || '|' || filter || '|' || status from " +
                        schema() + ".product where layer = 'dem'"),
            row);

  // Sharing keeps the layer.
  outcome shared = run({"-share", "points"});
  ASSERT_EQ(shared.status, 0) << shared.out;
  EXPECT_NE(shared.out.find(note_block("GIS layer \"points\" shared")), std::string::npos);
  EXPECT_EQ(run({"-exists", "points"}).status, 0);
  unsetenv("ORVEN_ARCHIVE");
}

// Two shares of one layer begun in the same second: the archive directory
// is named by that second, so one run makes it and the other is refused,
// saying what happened and what to do, without the help; the first
// directory stays whole.  Runs begun in two seconds both succeed.  The
// test build's start hook gives each run its second, so the pair shares one
// however long the machine takes to start them.
TEST_F(KarvelLayers, TwoSharesInOneSecondRefuseTheSecondInPlainWords) {
  const time_t second = time(nullptr);
  struct pair_case {
    const char *what;
    time_t other_start;
    bool refused;
  } cases[] = {
      {"begun in one second", second, true},
      {"begun in two seconds", second + 1, false},
  };
  for (const pair_case &c : cases) {
    SCOPED_TRACE(c.what);
    orven_test::ScratchDir archive;
    setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
    running_program first =
        start({"-share", "points"}, {"ORVEN_TEST_ARCHIVE_START=" + std::to_string(second)});
    running_program later =
        start({"-share", "points"}, {"ORVEN_TEST_ARCHIVE_START=" + std::to_string(c.other_start)});
    const outcome one = orven_test::finish_program(&first);
    const outcome other = orven_test::finish_program(&later);
    if (!c.refused) {
      EXPECT_EQ(one.status, 0) << one.out;
      EXPECT_EQ(other.status, 0) << other.out;
      // Each under its own second's name, both whole.
      const std::vector<std::string> names = visible_entries(archive.path());
      ASSERT_EQ(names.size(), 2u);
      for (const std::string &name : names)
        EXPECT_TRUE(orven_test::file_exists(archive.path() + "/" + name + "/product")) << name;
      continue;
    }
    ASSERT_EQ(one.status + other.status, 255) << one.out << "\n----\n" << other.out;
    const outcome &refused = one.status == 255 ? one : other;
    const std::string directory = only_entry(archive.path());
    ASSERT_FALSE(directory.empty());
    for (const std::string &said :
         {std::string("Destination archive directory already exists\n") + archive.path() + "/" +
              directory,
          std::string("Another archive or share of GIS layer \"points\" began in the same "
                      "second"),
          std::string("Run the command again a second later.")})
      EXPECT_NE(refused.out.find(said), std::string::npos) << said << "\n" << refused.out;
    EXPECT_EQ(refused.out.find("Press enter to continue..."), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("KARVEL PROGRAM"), std::string::npos) << refused.out;
    EXPECT_TRUE(orven_test::file_exists(archive.path() + "/" + directory + "/product"));
  }
  EXPECT_EQ(run({"-exists", "points"}).status, 0);
  unsetenv("ORVEN_ARCHIVE");
}

TEST_F(KarvelLayers, ArchiveAllReportsProgress) {
  orven_test::ScratchDir archive;
  setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
  ASSERT_TRUE(orven_test::write_test_raster(data_file("third.hdr"), 2, 2));
  ASSERT_GT(register_layer(0, "third", data_file("third.hdr")), 0);
  outcome shared = run({"-share", "ALL"});
  ASSERT_EQ(shared.status, 0) << shared.out;
  const char *expected[] = {
      "Looping through all layers in the database...", "Processing layer 1 of 3 (33% complete)",
      "Processing layer 2 of 3 (67% complete)", "Processing layer 3 of 3 (100% complete)",
      "Looping through all layers completed ..."};
  size_t at = 0;
  for (const char *line : expected) {
    size_t found = shared.out.find(note_block(line), at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << shared.out;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(run({"-exists", "third"}).status, 0);

  // Archive directories are named to the second: archiving into the root the
  // sharing just used could meet its directories when both fall in one second.
  orven_test::ScratchDir second_archive;
  setenv("ORVEN_ARCHIVE", second_archive.path().c_str(), 1);
  outcome archived = run({"-archive", "all"});
  ASSERT_EQ(archived.status, 0) << archived.out;
  EXPECT_NE(archived.out.find("GIS layer \"third\" removed and archived"), std::string::npos);
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".product"), "0");
  unsetenv("ORVEN_ARCHIVE");
}

// With more layers than percents a progress note appears only when the
// whole percent changes: with 200 layers 100 notes, at layers 1 (1%), 3
// (2%), 5 (3%) ... 199 (100%), none at layer 2 or 200.
TEST_F(KarvelLayers, ArchiveAllProgressOf200Layers) {
  orven_test::ScratchDir archive;
  setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
  for (int i = 0; i < 198; ++i) {
    std::string name = "layer" + std::to_string(i);
    ASSERT_TRUE(orven_test::write_test_vector(data_file(name + ".hdr")));
    ASSERT_GT(register_layer(1, name, data_file(name + ".hdr")), 0);
  }
  outcome shared = run({"-share", "All"});
  ASSERT_EQ(shared.status, 0) << shared.out.substr(0, 2000);
  size_t notes = 0;
  for (size_t at = shared.out.find("Processing layer "); at != std::string::npos;
       at = shared.out.find("Processing layer ", at + 1))
    ++notes;
  EXPECT_EQ(notes, 100u);
  for (const char *line :
       {"Processing layer 1 of 200 (1% complete)", "Processing layer 3 of 200 (2% complete)",
        "Processing layer 5 of 200 (3% complete)", "Processing layer 199 of 200 (100% complete)"})
    EXPECT_NE(shared.out.find(note_block(line)), std::string::npos) << line;
  EXPECT_EQ(shared.out.find("Processing layer 2 of 200"), std::string::npos);
  EXPECT_EQ(shared.out.find("Processing layer 200 of 200"), std::string::npos);
  unsetenv("ORVEN_ARCHIVE");
}

// Archiving every layer goes on after the layers with attribute tables.
TEST_F(KarvelLayers, ArchiveAllArchivesLayersWithTables) {
  orven_test::ScratchDir archive;
  setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
  point_layer("first", "first_table");
  point_layer("second", "second_table");
  outcome archived = run({"-archive", "All"});
  ASSERT_EQ(archived.status, 0) << archived.out;
  for (const char *layer : {"dem", "points", "first", "second"})
    EXPECT_NE(archived.out.find(
                  note_block(std::string("GIS layer \"") + layer + "\" removed and archived")),
              std::string::npos)
        << layer << "\n"
        << archived.out;
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".product"), "0");
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".archive_control"), "4");
  // Each layer has its directory, the tables' files in theirs.
  size_t directories = 0, table_files = 0;
  if (DIR *dir = opendir(archive.path().c_str())) {
    while (struct dirent *entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      ++directories;
      const std::string base = archive.path() + "/" + entry->d_name + "/";
      for (const char *table : {"first_table", "second_table"})
        if (orven_test::file_exists(base + table + ".gz") &&
            orven_test::file_exists(base + table + "_schema.gz"))
          ++table_files;
    }
    closedir(dir);
  }
  EXPECT_EQ(directories, 4u);
  EXPECT_EQ(table_files, 2u);
}

// A restore never clears or drops the attribute table of a live layer: it
// is refused with a message, and a new table name restores beside it.
TEST_F(KarvelLayers, RestoreNeverTouchesALiveLayersTable) {
  orven_test::ScratchDir archive;
  setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
  point_layer("gauges", "gauge_table");
  ASSERT_EQ(run({"-share", "gauges"}).status, 0);
  const std::string directory = archive.path() + "/" + only_entry(archive.path());
  exec("update " + schema() + ".gauge_table set name = 'edited' where obj_identifier = 2");
  exec("insert into " + schema() + ".gauge_table values ( 3 , 'added' , -103 , 38 )");
  const std::string edited = rows("gauge_table");
  group_file(1, "gauges2.hdr");  // the group's directory

  outcome refused = run({"-restore", directory, "gauges2", "gauges two", "NULL"});
  EXPECT_EQ(refused.status, 255);
  EXPECT_NE(refused.out.find("Attribute table gauge_table belongs to a catalogued GIS layer. "
                             "Restore the layer with another table name"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(rows("gauge_table"), edited);
  EXPECT_EQ(run({"-exists", "gauges two"}).status, 255);
  EXPECT_FALSE(orven_test::file_exists(group_file(1, "gauges2.hdr")));

  outcome restored = run({"-restore", directory, "gauges2", "gauges two", "gauges2_table"});
  ASSERT_EQ(restored.status, 0) << restored.out;
  EXPECT_EQ(rows("gauge_table"), edited);
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".gauges2_table"), "2");
  EXPECT_EQ(run({"-exists", "gauges two"}).status, 0);
}

// Copies keep naming the theme and projection files of their source:
// removing the original or a copy leaves them while another layer names
// them; the last removal takes them.
TEST_F(KarvelLayers, RemovalKeepsFilesAnotherLayerNames) {
  const std::string theme = data_file("dem.thm"), projection = data_file("dem.prj");
  orven_test::write_file(theme, "1 forest\n");
  orven_test::write_file(projection, "GEOGCS[\"WGS 84\"]\n");
  {
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    ASSERT_TRUE(read_raster_header(&raster_header_[0], &h));
    free(h.theme_file);
    h.theme_file = strdup(theme.c_str());
    free(h.projection_file);
    h.projection_file = strdup(projection.c_str());
    ASSERT_TRUE(write_raster_header(&raster_header_[0], &h));
    free_raster_header(&h);
  }
  group_file(0, "dem2.hdr");  // the group's directory
  ASSERT_EQ(run({"-copy", "dem", "dem2", "dem2", "NULL"}).status, 0);
  ASSERT_EQ(run({"-copy", "dem", "dem3", "dem3", "NULL"}).status, 0);
  struct {
    const char *layer;
    bool files_stay;
  } removals[] = {{"dem2", true}, {"dem", true}, {"dem3", false}};
  for (const auto &r : removals) {
    SCOPED_TRACE(r.layer);
    outcome removed = run({"-remove", r.layer});
    ASSERT_EQ(removed.status, 0) << removed.out;
    EXPECT_EQ(orven_test::file_exists(theme), r.files_stay);
    EXPECT_EQ(orven_test::file_exists(projection), r.files_stay);
  }
}

// Without a scratch directory a vector copy makes its temporary schema file
// beside the new layer and removes it; a scratch directory that is set but
// missing fails the copy with nothing left.
TEST_F(KarvelLayers, VectorCopyWithoutScratchDirectory) {
  const char *scratch = getenv("ORVEN_SCRATCH_PATH");
  const std::string saved = scratch ? scratch : "";
  unsetenv("ORVEN_SCRATCH_PATH");
  point_layer("gauges", "gauge_table");
  const std::string header = group_file(1, "gauges2.hdr");
  const std::string directory = header.substr(0, header.rfind('/'));

  outcome copied = run({"-copy", "gauges", "gauges two", "gauges2", "gauges2_table"});
  EXPECT_EQ(copied.status, 0) << copied.out;
  EXPECT_EQ(rows("gauges2_table"), rows("gauge_table"));
  EXPECT_EQ(run({"-exists", "gauges two"}).status, 0);
  EXPECT_EQ(only_entry(directory), "gauges2.hdr");  // no temporary file left

  outcome missing = run({"-copy", "gauges", "gauges three", "gauges3", "gauges3_table"},
                        {"ORVEN_SCRATCH_PATH=" + data_file("no such directory")});
  EXPECT_EQ(missing.status, 255) << missing.out;
  EXPECT_EQ(run({"-exists", "gauges three"}).status, 255);
  EXPECT_EQ(run({"-table_exists", "gauges3_table"}).status, 255);
  EXPECT_EQ(only_entry(directory), "gauges2.hdr");
  if (scratch != nullptr) setenv("ORVEN_SCRATCH_PATH", saved.c_str(), 1);
}

// A layer whose attribute table has columns named by keywords or with
// capitals is archived and restored with its rows.
TEST_F(KarvelLayers, ArchiveRestoreOfATableWithKeywordColumns) {
  orven_test::ScratchDir archive;
  setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
  point_layer("gauges", "gauge_table", " , \"order\" integer , \"from\" text , \"Name\" text");
  exec("update " + schema() +
       ".gauge_table set \"order\" = obj_identifier , \"from\" = 'x' , "
       "\"Name\" = 'N' || obj_identifier");
  const std::string before = rows("gauge_table");
  outcome archived = run({"-archive", "gauges"});
  ASSERT_EQ(archived.status, 0) << archived.out;
  group_file(1, "gauges.hdr");
  outcome restored =
      run({"-restore", archive.path() + "/" + only_entry(archive.path()), "NULL", "NULL", "NULL"});
  ASSERT_EQ(restored.status, 0) << restored.out;
  EXPECT_EQ(rows("gauge_table"), before);
}

// A removal whose data file is a directory (which it cannot delete) stops
// before its first change, naming the file, and leaves the layer valid and
// whole; once the directory is gone, the removal takes the rest.
TEST_F(KarvelLayers, RemovalStoppedHalfwayLeavesTheLayerNotValid) {
  const std::string data = data_file("dem.dat");
  ASSERT_EQ(unlink(data.c_str()), 0);
  ASSERT_EQ(mkdir(data.c_str(), 0775), 0);
  orven_test::write_file(data + "/inside", "x");
  outcome stopped = run({"-remove", "dem"});
  EXPECT_EQ(stopped.status, 255) << stopped.out;
  EXPECT_NE(stopped.out.find("File " + data +
                             " is a directory, not a regular file; nothing is "
                             "changed"),
            std::string::npos)
      << stopped.out;
  EXPECT_TRUE(orven_test::file_exists(raster_header_));
  EXPECT_TRUE(orven_test::file_exists(data + "/inside"));
  EXPECT_EQ(query_value("select status from " + schema() + ".product where layer = 'dem'"), "1");

  ASSERT_EQ(unlink((data + "/inside").c_str()), 0);
  ASSERT_EQ(rmdir(data.c_str()), 0);
  outcome again = run({"-remove", "dem"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".product where layer = 'dem'"), "0");
  EXPECT_FALSE(orven_test::file_exists(raster_header_));
}

// A compression stopped after its table went in place and before the
// packed data did leaves a header that says compressed over plain data
// (read as the plain raster); expanding it takes that table away with the
// switch, so no table is left that no header names.
TEST_F(KarvelLayers, ExpandingAnInterruptedCompressionTakesItsTable) {
  const std::vector<double> cells = striped_cells(200, 300);
  const std::string header = data_file("striped.hdr"), data = data_file("striped.dat");
  ASSERT_TRUE(orven_test::write_test_raster(header, 200, 300, cells, 0.01));
  ASSERT_GT(register_layer(0, "striped", header), 0);
  group_file(0, "copied.hdr");  // the group directory, where a copy goes
  const std::string plain = orven_test::read_file(data);
  outcome compressed = run({"-compress", "striped"});
  ASSERT_EQ(compressed.status, 0) << compressed.out;
  ASSERT_TRUE(orven_test::file_exists(data_file("striped.cmp")));
  orven_test::write_file(data, plain);  // the packed data never went in place

  outcome expanded = run({"-uncompress", "striped"});
  EXPECT_EQ(expanded.status, 0) << expanded.out;
  EXPECT_FALSE(orven_test::file_exists(data_file("striped.cmp")));
  EXPECT_TRUE(raster_whole(header, cells));
  EXPECT_EQ(orven_test::read_file(data), plain);
}

// A rename killed at any moment leaves the layer valid under one of its two
// names with its files whole, or not valid with a journal that the next run
// on the layer undoes or completes: the retry then finds the layer renamed
// (or renames it), its files moved whole and nothing left under the old
// names, and no journal.  A kill inside a header write leaves that write's
// temporary file "Tmp<pid><counter>.<tag>.tmp", which names no layer and stays
// until the next run on either name, which clears it; it is not counted
// while no run on the layer has followed the kill.
// The temporary file of a header write ("Tmp", digits, the lock's tag,
// ".tmp").
bool killed_write_leftover(const char *name) {
  const size_t length = strlen(name);
  if (length <= 7 || strncmp(name, "Tmp", 3) != 0 || strcmp(name + length - 4, ".tmp") != 0)
    return false;
  for (size_t i = 3; i < length - 4; ++i)
    if (!isxdigit(static_cast<unsigned char>(name[i])) && name[i] != '.') return false;
  return true;
}

TEST_F(KarvelLayers, KilledRenamesAreUndoneOrCompletedByTheNextRun) {
  const std::vector<double> cells = striped_cells(300, 400);
  const std::string first = group_file(0, "first.hdr"), second = group_file(0, "second.hdr");
  const std::string directory = first.substr(0, first.rfind('/'));
  ASSERT_TRUE(orven_test::write_test_raster(first, 300, 400, cells, 0.01));
  ASSERT_GT(register_layer(0, "first", first), 0);
  const std::string data = orven_test::read_file(group_file(0, "first.dat"));
  // A kill after the rename made the layer valid again, before it removed
  // its journal, leaves the journal to the next run on the layer.
  bool stale_journal_allowed = true;
  auto files = [&]() {
    std::vector<std::string> names;
    if (DIR *dir = opendir(directory.c_str())) {
      while (struct dirent *entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0 &&
            (!stale_journal_allowed || strncmp(entry->d_name, ".orven_rename.", 14) != 0) &&
            !killed_write_leftover(entry->d_name))
          names.push_back(entry->d_name);
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const int start_ms = timed_run({"-table_exists", "product"});
  const int whole_ms = timed_run({"-rename", "first", "second", "second", "NULL"});
  std::string from = "second", to = "first";
  for (int i = 0; i < 12; ++i) {
    const int delay_ms = start_ms + (whole_ms - start_ms) * (i % 6) / 5;
    SCOPED_TRACE("kill after " + std::to_string(delay_ms) + " ms of " + from + " to " + to);
    killed_run({"-rename", from, to, to, "NULL"}, delay_ms);
    for (const std::string &layer : {from, to}) {
      if (query_value("select status from " + schema() + ".product where layer = '" + layer +
                      "'") == "1") {
        EXPECT_TRUE(raster_whole(group_file(0, layer + ".hdr"), cells)) << layer;
      }
    }

    if (run({"-exists", to}).status != 0) {
      outcome retried = run({"-rename", from, to, to, "NULL"});
      EXPECT_EQ(retried.status, 0) << retried.out;
    }
    EXPECT_EQ(query_value("select count(*) from " + schema() + ".product where layer = '" + to +
                          "' and status = 1"),
              "1");
    EXPECT_EQ(query_value("select count(*) from " + schema() + ".product"), "3");
    EXPECT_TRUE(raster_whole(group_file(0, to + ".hdr"), cells));
    EXPECT_EQ(orven_test::read_file(group_file(0, to + ".dat")), data);
    EXPECT_EQ(files(), (std::vector<std::string>{to + ".dat", to + ".hdr"}));
    std::swap(from, to);
  }
  stale_journal_allowed = false;
  ASSERT_EQ(run({"-rename", from, to, to, "NULL"}).status, 0);
  EXPECT_EQ(files(), (std::vector<std::string>{to + ".dat", to + ".hdr"}));
  // The run on both names took what the kills left.
  if (DIR *dir = opendir(directory.c_str())) {
    while (struct dirent *entry = readdir(dir))
      EXPECT_FALSE(killed_write_leftover(entry->d_name)) << entry->d_name;
    closedir(dir);
  }
}

// A rename stopped while it renames the attribute table (here the table is
// held by another session, and the run is killed while it waits) leaves the
// layer not valid under its new name; the next run on the layer undoes the
// rename (table, rows, header as they were), then renames it whole.
TEST_F(KarvelLayers, RenameStoppedAtItsTableIsUndoneByTheNextRun) {
  point_layer("gauges", "gauge_table");
  const std::string header = data_file("gauges.hdr");
  const std::string edited = rows("gauge_table");
  // The rename killed while it waits on the attribute table
  auto stopped_at_table = [&](const std::string &from, const std::string &to,
                              const std::string &from_table, const std::string &to_table) {
    exec("begin");
    exec("lock table " + schema() + "." + from_table + " in access share mode");
    running_program stopped = start({"-rename", from, to, "", to_table});
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
      waiting = query_value("select count(*) from pg_locks where not granted and relation = '" +
                            schema() + "." + from_table + "' :: regclass") != "0";
      if (!waiting) usleep(20000);
    }
    ASSERT_TRUE(waiting);
    kill(stopped.pid, SIGKILL);
    orven_test::finish_program(&stopped);
    // Its session goes with it, the statement it waited on undone.
    query_value(
        "select pg_terminate_backend ( pid ) from pg_locks where not granted and relation "
        "= '" +
        schema() + "." + from_table + "' :: regclass");
    exec("rollback");
    // Not valid, under the new name already: neither name is a layer.
    EXPECT_EQ(run({"-exists", from}).status, 255);
    EXPECT_EQ(run({"-exists", to}).status, 255);
  };

  // A copy of the new name undoes the rename and says where the layer is
  stopped_at_table("gauges", "stations", "gauge_table", "station_table");
  if (HasFatalFailure()) return;
  const outcome copied = run({"-copy", "stations", "copied", "copied", "NULL"});
  EXPECT_EQ(copied.status, 255) << copied.out;
  EXPECT_NE(copied.out.find("Input GIS layer \"stations\" not found: the interrupted rename of "
                            "GIS layer gauges to stations is undone, and the layer is GIS layer "
                            "\"gauges\" again"),
            std::string::npos)
      << copied.out;
  EXPECT_EQ(run({"-exists", "gauges"}).status, 0);
  EXPECT_EQ(rows("gauge_table"), edited);

  // The rename retried undoes it, then renames
  stopped_at_table("gauges", "stations", "gauge_table", "station_table");
  if (HasFatalFailure()) return;
  outcome retried = run({"-rename", "gauges", "stations", "", "station_table"});
  ASSERT_EQ(retried.status, 0) << retried.out;
  EXPECT_NE(retried.out.find(
                note_block("Undoing the interrupted rename of GIS layer gauges to stations")),
            std::string::npos)
      << retried.out;
  EXPECT_EQ(run({"-exists", "stations"}).status, 0);
  EXPECT_EQ(rows("station_table"), edited);
  EXPECT_EQ(run({"-table_exists", "gauge_table"}).status, 255);
  const std::string after = orven_test::read_file(header);
  EXPECT_NE(after.find("station_table"), std::string::npos) << after;
  if (DIR *dir = opendir(data_root().c_str())) {
    while (struct dirent *entry = readdir(dir))
      EXPECT_NE(std::string(entry->d_name).find(".orven_rename"), 0u) << entry->d_name;
    closedir(dir);
  }

  // A journal the guard keeps (another layer's header names it) is said to
  // be kept for that cause, not for a system error left from before
  stopped_at_table("stations", "gauges", "station_table", "gauge_table");
  if (HasFatalFailure()) return;
  std::string journal;
  if (DIR *dir = opendir(data_root().c_str())) {
    while (struct dirent *entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.compare(0, 14, ".orven_rename.") == 0 && name.find(".saved") == std::string::npos)
        journal = data_file(name);
    }
    closedir(dir);
  }
  ASSERT_FALSE(journal.empty());
  const std::string holder = data_file("holder.hdr");
  ASSERT_TRUE(orven_test::write_test_raster(holder, 4, 5));
  ASSERT_TRUE(orven_test::edit_raster_header(holder, [&](raster_header *h) {
    free(h->projection_file);
    h->projection_file = strdup(journal.c_str());
  }));
  ASSERT_GT(register_layer(0, "holder", holder), 0);
  const outcome guarded = run({"-copy", "gauges", "copied_again", "copied_again", "NULL"});
  EXPECT_NE(guarded.out.find("The rename of GIS layer stations to gauges is undone: GIS layer "
                             "stations is as it was, but its journal " +
                             journal + " cannot be removed (File " + journal +
                             " is named by GIS layer \"holder\""),
            std::string::npos)
      << guarded.out;
  EXPECT_EQ(guarded.out.find("No such file or directory"), std::string::npos) << guarded.out;
  EXPECT_EQ(run({"-exists", "stations"}).status, 0);
}

// So does a vector removal whose projection file is a directory: it stops
// before its first change with the layer valid; run again once the
// directory is gone, the removal takes the rest, its attribute table too.
TEST_F(KarvelLayers, VectorRemovalStoppedHalfwayKeepsItsHeader) {
  point_layer("gauges", "gauge_table");
  const std::string header = data_file("gauges.hdr"), projection = data_file("gauges.prj");
  {
    vector_header h;
    memset(&h, 0, sizeof h);
    init_vector_header(&h);
    ASSERT_TRUE(read_vector_header(header.c_str(), &h));
    free(h.projection_file);
    h.projection_file = strdup(projection.c_str());
    ASSERT_TRUE(write_vector_header(header.c_str(), &h));
    free_vector_header(&h);
  }
  ASSERT_EQ(mkdir(projection.c_str(), 0775), 0);
  orven_test::write_file(projection + "/inside", "x");
  outcome stopped = run({"-remove", "gauges"});
  EXPECT_EQ(stopped.status, 255) << stopped.out;
  EXPECT_TRUE(orven_test::file_exists(header));
  EXPECT_TRUE(orven_test::file_exists(projection + "/inside"));
  EXPECT_EQ(query_value("select status from " + schema() + ".product where layer = 'gauges'"), "1");

  ASSERT_EQ(unlink((projection + "/inside").c_str()), 0);
  ASSERT_EQ(rmdir(projection.c_str()), 0);
  outcome again = run({"-remove", "gauges"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_FALSE(orven_test::file_exists(header));
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".product where layer = 'gauges'"),
            "0");
  EXPECT_EQ(run({"-table_exists", "gauge_table"}).status, 255);
}

// Archive runs killed at any moment leave no directory that looks like an
// archive without being one: every directory under its own name holds its
// "product" file, and each logged layer has its directory.
TEST_F(KarvelLayers, KilledArchiveRunsLeaveOnlyWholeDirectories) {
  orven_test::ScratchDir archive;
  for (int i = 0; i < 2; ++i) {
    std::string name = "layer" + std::to_string(i);
    ASSERT_TRUE(orven_test::write_test_raster(data_file(name + ".hdr"), 100, 250));
    ASSERT_GT(register_layer(0, name, data_file(name + ".hdr")), 0);
  }
  // Kills spread over the time a whole run takes.
  orven_test::ScratchDir timed;
  setenv("ORVEN_ARCHIVE", timed.path().c_str(), 1);
  const int whole_ms = timed_run({"-share", "All"});
  setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
  for (int i = 1; i <= 8; ++i) {
    const int delay_ms = whole_ms * i / 9;
    SCOPED_TRACE(delay_ms);
    killed_run({"-share", "All"}, delay_ms);
    if (DIR *dir = opendir(archive.path().c_str())) {
      while (struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        EXPECT_TRUE(orven_test::file_exists(archive.path() + "/" + entry->d_name + "/product"))
            << entry->d_name;
      }
      closedir(dir);
    }
  }
}

// A restore killed at any moment leaves nothing that its retry trips over:
// the retry restores the layer, its data file whole and every row of its
// table.
TEST_F(KarvelLayers, RetryAfterAKilledRestoreRestoresEverything) {
  orven_test::ScratchDir archive;
  setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
  const std::string header = data_file("landuse.hdr");
  ASSERT_TRUE(orven_test::write_test_raster(header, 100, 250));
  {
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    ASSERT_TRUE(read_raster_header(&const_cast<std::string &>(header)[0], &h));
    h.thematic = 1;
    free(h.attribute_table);
    h.attribute_table = strdup("landuse_themes");
    ASSERT_TRUE(write_raster_header(&const_cast<std::string &>(header)[0], &h));
    free_raster_header(&h);
  }
  exec("create table " + schema() + ".landuse_themes ( data_value integer , name text )");
  exec("insert into " + schema() +
       ".landuse_themes select n , 'class ' || n from generate_series ( 0 , 20000 ) n");
  ASSERT_GT(register_layer(0, "landuse", header), 0);
  const std::string data = orven_test::read_file(data_file("landuse.dat"));
  ASSERT_EQ(run({"-archive", "landuse"}).status, 0);
  const std::string directory = archive.path() + "/" + only_entry(archive.path());
  const std::string restored_data = group_file(0, "landuse.dat");

  // Kills spread over the time the restore's own work takes: after the
  // program's start and connection (a run that only asks the database),
  // before a whole restore ends.
  const int start_ms = timed_run({"-table_exists", "product"});
  const int whole_ms = timed_run({"-restore", directory, "NULL", "NULL", "NULL"});
  ASSERT_EQ(run({"-remove", "landuse"}).status, 0);
  for (int i = 0; i < 10; ++i) {
    const int delay_ms = start_ms + (whole_ms - start_ms) * i / 10;
    SCOPED_TRACE(delay_ms);
    killed_run({"-restore", directory, "NULL", "NULL", "NULL"}, delay_ms);
    if (run({"-exists", "landuse"}).status != 0) {
      outcome retried = run({"-restore", directory, "NULL", "NULL", "NULL"});
      ASSERT_EQ(retried.status, 0) << retried.out;
      // The retry cleared what the killed restore staged beside the layer.
      EXPECT_EQ(temporary_files(restored_data), "");
    }
    EXPECT_EQ(query_value("select count(*) from " + schema() + ".landuse_themes"), "20001");
    EXPECT_EQ(orven_test::read_file(restored_data), data);
    outcome removed = run({"-remove", "landuse"});
    ASSERT_EQ(removed.status, 0) << removed.out;
    EXPECT_EQ(temporary_files(restored_data), "");
  }
}

// Two runs that compress (or expand) one raster at the same time: the
// second waits for the first and then finds nothing to do; the raster reads
// whole after every round and no temporary file is left.
TEST_F(KarvelLayers, TwoRunsOnOneRasterAtOnceLeaveItWhole) {
  const int32_t rows = 1200, cols = 1500;
  const std::vector<double> cells = striped_cells(rows, cols);
  const std::string header = data_file("big.hdr");
  ASSERT_TRUE(orven_test::write_test_raster(header, rows, cols, cells, 0.01));
  ASSERT_GT(register_layer(0, "big", header), 0);
  for (int round = 0; round < 5; ++round) {
    for (const std::string option : {"-compress", "-uncompress"}) {
      SCOPED_TRACE(option + " round " + std::to_string(round));
      running_program first = start({option, "big"});
      running_program second = start({option, "big"});
      const outcome one = orven_test::finish_program(&first);
      const outcome other = orven_test::finish_program(&second);
      EXPECT_EQ(one.status, 0) << one.out;
      EXPECT_EQ(other.status, 0) << other.out;
      EXPECT_TRUE(raster_whole(header, cells));
      EXPECT_EQ(orven_test::file_exists(data_file("big.cmp")), option == "-compress");
    }
  }
  if (DIR *dir = opendir(data_root().c_str())) {
    while (struct dirent *entry = readdir(dir))
      EXPECT_EQ(strstr(entry->d_name, ".tmp"), nullptr) << entry->d_name;
    closedir(dir);
  }
}

// A run that finds its layer held by another session says so and waits;
// it then works on the layer as the holder left it.  The holder here is the
// test: through SQL on the lock's documented key, or through the library's
// own lock, under which it changes the layer before it lets go.
TEST_F(KarvelLayers, ABusyLayerIsWaitedFor) {
  orven_test::ScratchDir archive;
  setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
  group_file(0, "dem2.hdr");  // the group's directory
  struct busy_case {
    const char *what;
    std::vector<std::string> words;
    const char *held;
    bool through_sql;
    std::function<void()> meanwhile;  // done while the layer is held
    int status;
    const char *said;  // in the output at the end
  };
  char moved[] = "moved";
  const busy_case cases[] = {
      {"compression waits, then compresses",
       {"-compress", "dem"},
       "dem",
       true,
       [] {},
       0,
       "GIS layer \"dem\" compressed"},
      {"archive waits, then archives",
       {"-archive", "points"},
       "points",
       false,
       [] {},
       0,
       "GIS layer \"points\" archived and removed"},
      {"rename waits for a removal, then finds no layer",
       {"-rename", "dem", "elevation", "", "NULL"},
       "dem",
       false,
       [] {
         char dem[] = "dem";
         ASSERT_TRUE(remove_layer(dem));
       },
       255,
       "Input GIS layer \"dem\" not found"},
      {"copy waits for a rename, then finds no layer",
       {"-copy", "dem", "dem2", "dem2", "NULL"},
       "dem",
       false,
       [&moved] {
         char dem[] = "dem", none[] = "";
         ASSERT_TRUE(rename_layer(dem, moved, none, none));
       },
       255,
       "Input GIS layer \"dem\" not found"},
  };
  for (const busy_case &c : cases) {
    SCOPED_TRACE(c.what);
    if (run({"-exists", "dem"}).status != 0) {
      ASSERT_TRUE(orven_test::write_test_raster(raster_header_, 20, 30));
      ASSERT_GT(register_layer(0, "dem", raster_header_), 0);
    }
    const std::string before = orven_test::read_file(raster_header_);
    const std::string key =
        "hashtext ( 'ORVEN layer change " + schema() + "' ) , hashtext ( '" + c.held + "' )";
    layer_change_lock lock;
    if (c.through_sql)
      exec("select pg_advisory_lock ( " + key + " )");
    else
      ASSERT_TRUE(lock.take("test", c.held));
    running_program waiting = start(c.words);
    // A holder through the library holds the catalogue's layer-files lock
    // too, which the run meets first and names the holder of.
    const std::string note =
        c.through_sql ? waiting_note(c.held)
                      : ": GIS layer \"" + std::string(c.held) + "\" waits until it is done";
    EXPECT_TRUE(orven_test::wait_for_output(&waiting, note)) << waiting.read_so_far;
    EXPECT_EQ(orven_test::read_file(raster_header_), before);  // nothing done yet
    c.meanwhile();
    if (c.through_sql)
      exec("select pg_advisory_unlock ( " + key + " )");
    else
      lock.release();
    const outcome ended = orven_test::finish_program(&waiting);
    EXPECT_EQ(ended.status, c.status) << ended.out;
    EXPECT_NE(ended.out.find(c.said), std::string::npos) << ended.out;
  }
  // The copy and the rename that found no layer left nothing of theirs.
  EXPECT_EQ(run({"-exists", "elevation"}).status, 255);
  EXPECT_EQ(run({"-exists", "dem2"}).status, 255);
  EXPECT_FALSE(orven_test::file_exists(group_file(0, "dem2.hdr")));
  EXPECT_EQ(run({"-exists", "moved"}).status, 0);
}

// Pairs of runs that change one layer, started at the same time: whichever
// goes first, the other works on what it left, and afterwards every layer
// of the catalogue is valid and reads whole, and every header on disk
// belongs to a catalogued layer.
TEST_F(KarvelLayers, ConflictingRunsAtOnceLeaveAConsistentCatalogue) {
  orven_test::ScratchDir archive;
  setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
  const int32_t rows = 300, cols = 1200;
  const std::vector<double> cells = striped_cells(rows, cols);
  group_file(0, "x.hdr");  // the group's directory
  struct pair_case {
    const char *layer;
    std::vector<std::string> first, second;
  };
  const pair_case pairs[] = {
      {"a", {"-remove", "a"}, {"-rename", "a", "a_renamed", "a_renamed", "NULL"}},
      {"b", {"-copy", "b", "b_copy", "b_copy", "NULL"}, {"-remove", "b"}},
      {"c", {"-archive", "c"}, {"-compress", "c"}},
      {"d", {"-copy", "d", "d_copy", "d_copy", "NULL"}, {"-uncompress", "d"}},
  };
  for (const pair_case &p : pairs) {
    SCOPED_TRACE(p.layer);
    const std::string header = data_file(std::string(p.layer) + ".hdr");
    ASSERT_TRUE(orven_test::write_test_raster(header, rows, cols, cells, 0.01));
    ASSERT_GT(register_layer(0, p.layer, header), 0);
    if (p.layer[0] == 'd') {
      ASSERT_EQ(run({"-compress", "d"}).status, 0);
    }
    running_program first = start(p.first);
    running_program second = start(p.second);
    const outcome one = orven_test::finish_program(&first);
    const outcome other = orven_test::finish_program(&second);
    EXPECT_TRUE(one.status == 0 || other.status == 0) << one.out << other.out;
    EXPECT_TRUE(one.status == 0 || one.status == 255) << one.out;
    EXPECT_TRUE(other.status == 0 || other.status == 255) << other.out;
  }
  // Every row valid, and its raster whole.
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product where status <> 1"), "0");
  const std::string names =
      query_value("select string_agg ( layer , ' ' order by layer ) from " + schema() +
                  ".product where type = 'raster' and layer <> 'dem'");
  std::vector<std::string> headers;
  size_t at = 0;
  while (at < names.size()) {
    size_t end = names.find(' ', at);
    if (end == std::string::npos) end = names.size();
    std::string layer = names.substr(at, end - at);
    at = end + 1;
    char path[ORVEN_PATH_SIZE] = "";
    ASSERT_TRUE(get_GIS_file(&layer[0], path)) << layer;
    EXPECT_TRUE(raster_whole(path, cells)) << layer;
    headers.push_back(path);
  }
  // Every header of these layers on disk is one of theirs.
  const std::string listing = data_root() + "/listing";
  ASSERT_EQ(system(("find '" + data_root() +
                    "' \\( -name '[a-d].hdr' -o -name '[a-d]_*.hdr' \\) | sort > '" + listing + "'")
                       .c_str()),
            0);
  std::string expected;
  std::sort(headers.begin(), headers.end());
  for (const std::string &h : headers) expected += h + "\n";
  EXPECT_EQ(orven_test::read_file(listing), expected);
}

}  // namespace

// A compression stopped between its header and its data switch leaves a
// header that says compressed over the plain data (the table it names there
// or not yet); an expansion stopped after its plain data are in place leaves
// the same.  The next run on the layer makes the header say plain again and
// says so: a compression run again compresses, a copy finds every file.
TEST_F(KarvelLayers, CompressionStoppedAtItsHeaderIsRepairedByTheNextRun) {
  const std::vector<double> cells = striped_cells(300, 400);
  const std::string header = data_file("striped.hdr"), table = data_file("striped.cmp");
  const std::string data = data_file("striped.dat");
  ASSERT_TRUE(orven_test::write_test_raster(header, 300, 400, cells, 0.01));
  ASSERT_GT(register_layer(0, "striped", header), 0);
  group_file(0, "copied.hdr");  // the group directory, where a copy goes
  const std::string plain = orven_test::read_file(data);
  const std::string note = note_block(
      "GIS layer \"striped\" was left by an interrupted compression with a header saying "
      "compressed over plain data: its header says plain again");
  // The header of the compressed raster, and its table, from a whole run.
  ASSERT_EQ(run({"-compress", "striped"}).status, 0);
  const std::string compressed_header = orven_test::read_file(header);
  const std::string compressed_table = orven_test::read_file(table);
  ASSERT_NE(compressed_table, "");
  ASSERT_EQ(run({"-uncompress", "striped"}).status, 0);
  struct {
    const char *state;
    bool table_there;
    std::vector<std::string> next;
    bool compressed_after;
  } cases[] = {
      {"compression stopped before its table", false, {"-compress", "striped"}, true},
      {"compression stopped before its data", true, {"-compress", "striped"}, true},
      {"expansion stopped after its data", true, {"-uncompress", "striped"}, false},
      {"compression stopped before its table, then a copy",
       false,
       {"-copy", "striped", "copied", "copied", "NULL"},
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.state);
    orven_test::write_file(header, compressed_header);
    if (c.table_there) orven_test::write_file(table, compressed_table);
    EXPECT_EQ(orven_test::read_file(data), plain);
    outcome next = run(c.next);
    ASSERT_EQ(next.status, 0) << next.out;
    EXPECT_NE(next.out.find(note), std::string::npos) << next.out;
    EXPECT_TRUE(raster_whole(header, cells));
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    std::string path = header;
    ASSERT_TRUE(read_raster_header(&path[0], &h));
    EXPECT_EQ(h.compressed != 0, c.compressed_after);
    free_raster_header(&h);
    EXPECT_EQ(temporary_files(header), "");
    if (c.next[0] == "-copy") {
      EXPECT_TRUE(raster_whole(
          query_value("select g.header_pathname from " + schema() + ".common_raster g join " +
                      schema() + ".product p using ( product_id ) where p.layer = 'copied'"),
          cells));
      ASSERT_EQ(run({"-remove", "copied"}).status, 0);
    }
    if (c.compressed_after) {
      ASSERT_EQ(run({"-uncompress", "striped"}).status, 0);
    }
    EXPECT_EQ(orven_test::read_file(data), plain);
  }
  // A raster that is whole and compressed is not touched by a run on it.
  ASSERT_EQ(run({"-compress", "striped"}).status, 0);
  outcome again = run({"-compress", "striped"});
  EXPECT_EQ(again.out.find(note), std::string::npos) << again.out;
  EXPECT_EQ(orven_test::read_file(table), compressed_table);
}

// What killed runs left, told apart by the tag of their layer's lock: the
// next run on the layer takes its own leftovers (temporary files beside its
// header and in the scratch directory, archive work directories), and never
// those of another layer or untagged ones.
TEST_F(KarvelLayers, LeftoversOfKilledRunsGoWithTheNextRunOnTheirLayer) {
  orven_test::ScratchDir archive, scratch;
  setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
  const std::string mine = lock_tag("dem"), other = lock_tag("points");
  ASSERT_EQ(mine.size(), 24u);
  ASSERT_NE(mine, other);
  // Left by a release whose tags named no database: the lock they name is
  // held in no other database, so they are this catalogue's too.
  const std::string legacy = mine.substr(0, 16);
  const std::vector<std::string> own = {data_file("Tmp1234500000." + mine + ".tmp"),
                                        data_file("Tmp1234500007." + legacy + ".tmp"),
                                        archive.file(".archive." + legacy + ".12346"),
                                        scratch.file("Tmp1234500001." + mine + ".tmp"),
                                        data_file(".Tmp1234500006." + mine + ".tmp.12345.part"),
                                        archive.file(".archive." + mine + ".12345")};
  const std::vector<std::string> kept = {data_file("Tmp1234500002." + other + ".tmp"),
                                         data_file("Tmp1234500003.tmp"),
                                         scratch.file("Tmp1234500004." + other + ".tmp"),
                                         archive.file(".archive." + other + ".12345"),
                                         archive.file(".archive.12345"),
                                         data_file("Tmp1234500005." + mine + ".tmp.keep")};
  for (const std::vector<std::string> *list : {&own, &kept})
    for (const std::string &path : *list) {
      if (path.find("/.archive.") != std::string::npos) {
        ASSERT_EQ(mkdir(path.c_str(), 0775), 0);
        orven_test::write_file(path + "/dem.hdr", "x");
      } else {
        orven_test::write_file(path, "x");
      }
    }
  outcome next = run({"-compress", "dem"}, {"ORVEN_SCRATCH_PATH=" + scratch.path()});
  ASSERT_EQ(next.status, 0) << next.out;
  for (const std::string &path : own) EXPECT_FALSE(orven_test::file_exists(path)) << path;
  for (const std::string &path : kept) EXPECT_TRUE(orven_test::file_exists(path)) << path;
}

// Archives killed at any moment: the retry of the archive ends with the
// layer removed, exactly one more directory and one more row, and no work
// directory left; one killed after its row and before the removal is not
// archived a second time.
TEST_F(KarvelLayers, KilledArchivesAreFinishedByTheirRetry) {
  orven_test::ScratchDir archive;
  setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
  const std::string header = data_file("landuse.hdr");
  auto make_layer = [&]() {
    ASSERT_TRUE(orven_test::write_test_raster(header, 600, 800, striped_cells(600, 800), 0.01));
    ASSERT_GT(register_layer(0, "landuse", header), 0);
  };
  auto directories = [&]() {
    int count = 0, hidden = 0;
    if (DIR *dir = opendir(archive.path().c_str())) {
      while (struct dirent *entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        if (entry->d_name[0] == '.')
          ++hidden;
        else
          ++count;
      }
      closedir(dir);
    }
    return std::make_pair(count, hidden);
  };
  make_layer();
  const int start_ms = timed_run({"-table_exists", "product"});
  const int whole_ms = timed_run({"-archive", "landuse"});
  // The last kills come after the row: a removal that takes long (a large
  // table, a slow disk) is where a kill lands most.
  exec("create or replace function " + schema() +
       ".slow_removal ( ) returns trigger language plpgsql as $$ begin perform pg_sleep ( 1 ) ; "
       "return old ; end $$");
  exec("create trigger slow_removal before delete on " + schema() +
       ".product for each row execute function " + schema() + ".slow_removal ( )");
  for (int i = 0; i < 10; ++i) {
    make_layer();
    const auto before = directories();
    const std::string rows = query_value("select count(*) from " + schema() + ".archive_control");
    const int delay_ms =
        i < 7 ? start_ms + (whole_ms - start_ms) * i / 6 : whole_ms + 300 * (i - 6);
    SCOPED_TRACE(delay_ms);
    // Directories are named to the second.
    const time_t now = time(nullptr);
    while (time(nullptr) == now) usleep(20000);
    killed_run({"-archive", "landuse"}, delay_ms);
    if (query_value("select count(*) from " + schema() + ".product where layer = 'landuse'") !=
        "0") {
      const time_t later = time(nullptr);
      while (time(nullptr) == later) usleep(20000);
      outcome retried = run({"-archive", "landuse"});
      ASSERT_EQ(retried.status, 0) << retried.out;
    }
    EXPECT_EQ(query_value("select count(*) from " + schema() + ".product where layer = 'landuse'"),
              "0");
    EXPECT_EQ(directories(), std::make_pair(before.first + 1, 0));
    EXPECT_EQ(query_value("select count(*) from " + schema() + ".archive_control"),
              std::to_string(std::stoi(rows) + 1));
    EXPECT_EQ(temporary_files(header), "");
  }
}

// An archive killed after it named its directory and before it logged it
// leaves the directory marked with the layer's product id (a share makes
// the same directory, unmarked, for the fixture): the next run on the layer
// removes it while the layer is valid, and only takes the mark from a
// logged one or from one of an earlier registration of the name.
TEST_F(KarvelLayers, MarkedArchivesAreSettledByTheNextRunOnTheirLayer) {
  struct settle_case {
    const char *what;
    const char *command;
    bool earlier_registration, logged;
    bool marked_directory_kept;
    int directories_after, rows_after;
  };
  const settle_case cases[] = {
      {"unlogged, archived again", "-archive", false, false, false, 1, 1},
      {"unlogged, removed", "-remove", false, false, false, 0, 0},
      {"of an earlier registration", "-archive", true, false, true, 2, 1},
      {"logged, archive finished", "-archive", false, true, true, 1, 1},
  };
  const std::string header = data_file("landuse.hdr");
  for (const settle_case &c : cases) {
    SCOPED_TRACE(c.what);
    orven_test::ScratchDir archive;
    setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
    exec("delete from " + schema() + ".archive_control");
    ASSERT_TRUE(orven_test::write_test_raster(header, 60, 80, striped_cells(60, 80), 0.01));
    const int32_t id = register_layer(0, "landuse", header);
    ASSERT_GT(id, 0);
    ASSERT_EQ(run({"-share", "landuse"}).status, 0);
    const std::string name = only_entry(archive.path());
    ASSERT_EQ(name.size(), strlen("landuse.") + 14) << name;
    const std::string directory = archive.path() + "/" + name;
    const std::string mark = directory + "/.unlogged";
    orven_test::write_file(mark, std::to_string(c.earlier_registration ? id + 1000 : id) + "\n");
    if (c.logged) {
      // What the log statement does: the row of the run's minute, and the
      // layer not valid.
      const std::string stamp = name.substr(strlen("landuse."));
      exec("insert into " + schema() +
           ".archive_control ( archived_datetime , complete_datetime , layer_name , code ) "
           "select to_timestamp ( '" +
           stamp.substr(0, 12) + "' , 'YYYYMMDDHH24MI' ) , now ( ) , 'landuse' , code from " +
           schema() + ".table_descriptions where tabname = 'common_raster'");
      exec("update " + schema() +
           ".product set status = 0 where product_id = " + std::to_string(id));
      exec("update " + schema() +
           ".common_raster set status = 0 where product_id = " + std::to_string(id));
    }
    // Directories are named to the second.
    const time_t now = time(nullptr);
    while (time(nullptr) == now) usleep(20000);
    outcome next = run({c.command, "landuse"});
    ASSERT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(c.logged, next.out.find("is archived and logged already") != std::string::npos)
        << next.out;
    EXPECT_EQ(query_value("select count(*) from " + schema() + ".product where layer = 'landuse'"),
              "0");
    EXPECT_EQ(orven_test::file_exists(directory), c.marked_directory_kept);
    EXPECT_FALSE(orven_test::file_exists(mark));
    int named = 0;
    if (DIR *dir = opendir(archive.path().c_str())) {
      while (struct dirent *entry = readdir(dir)) named += entry->d_name[0] != '.';
      closedir(dir);
    }
    EXPECT_EQ(named, c.directories_after);
    EXPECT_EQ(query_value("select count(*) from " + schema() + ".archive_control"),
              std::to_string(c.rows_after));
  }
}

// A restore copies what it reads whole into a private directory under
// TMPDIR whose name carries the restore's pid and start time.  One killed
// (here while it waits for its layer, held by the test) leaves it, and the
// next restore removes it as soon as it makes its own; so it does with
// those of other readers that are gone (a pid no process has, a pid taken
// again by a later process, a pid no process has of a reader without a
// start time), and it keeps those of running ones (a restore waiting for
// its layer, the test process with or without a start time) and names it
// cannot judge (the earlier form without a pid).
TEST_F(KarvelLayers, AKilledRestoresDirectoryGoesWithTheNextRestore) {
  orven_test::ScratchDir archive, tmp;
  setenv("ORVEN_ARCHIVE", archive.path().c_str(), 1);
  ASSERT_EQ(run({"-archive", "dem"}).status, 0);
  const std::string directory = archive.path() + "/" + only_entry(archive.path());
  const std::vector<std::string> in_tmp = {"TMPDIR=" + tmp.path()};
  auto private_directories = [&]() {
    std::vector<std::string> names;
    if (DIR *dir = opendir(tmp.path().c_str())) {
      while (struct dirent *entry = readdir(dir))
        if (strncmp(entry->d_name, "orven_archive_read.", 19) == 0) names.push_back(entry->d_name);
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  auto key = [&](const std::string &layer) {
    return "hashtext ( 'ORVEN layer change " + schema() + "' ) , hashtext ( '" + layer + "' )";
  };
  auto owned_by = [](const std::vector<std::string> &names, pid_t pid) {
    const std::string start = "orven_archive_read." + std::to_string(pid) + ".";
    return names.size() == 1 && names[0].compare(0, start.size(), start) == 0;
  };

  // Killed while it waits, its directory made.
  exec("select pg_advisory_lock ( " + key("dem") + " )");
  running_program killed = start({"-restore", directory, "NULL", "NULL", "NULL"}, in_tmp);
  ASSERT_TRUE(orven_test::wait_for_output(&killed, waiting_note("dem"))) << killed.read_so_far;
  const std::vector<std::string> left = private_directories();
  ASSERT_TRUE(owned_by(left, killed.pid)) << ::testing::PrintToString(left);
  kill(killed.pid, SIGKILL);
  orven_test::finish_program(&killed);
  // Its session waits on until the lock is let go: ended here.
  query_value(
      "select pg_terminate_backend ( pid ) from pg_locks where locktype = 'advisory' and not "
      "granted and objsubid = 2 and ( classid , objid ) = ( select hashtext ( 'ORVEN layer "
      "change " +
      schema() + "' ) :: oid , hashtext ( 'dem' ) :: oid )");
  exec("select pg_advisory_unlock ( " + key("dem") + " )");
  EXPECT_EQ(private_directories(), left);

  // The next restore, waiting for another layer name, has removed it.
  exec("select pg_advisory_lock ( " + key("dem_live") + " )");
  running_program live = start({"-restore", directory, "dem_live", "dem_live", "NULL"}, in_tmp);
  ASSERT_TRUE(orven_test::wait_for_output(&live, waiting_note("dem_live"))) << live.read_so_far;
  const std::vector<std::string> running = private_directories();
  EXPECT_TRUE(owned_by(running, live.pid)) << ::testing::PrintToString(running);

  // Directories of other readers, judged by the restore that comes next.
  const std::string mine = archive::private_prefix(getpid());
  ASSERT_FALSE(mine.empty());
  const std::string started = mine.substr(mine.find('.', 19) + 1),
                    mark = started.substr(started.find('.') + 1);
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string gone_prefix = "orven_archive_read." + std::to_string(gone) + ".1." + mark;
  // The name a reader takes when the system gives no start time (a pid no
  // process has gives none) still carries its pid and machine.
  const std::string unknown_start =
      "orven_archive_read." + std::to_string(gone) + ".unknown." + mark;
  EXPECT_EQ(archive::private_prefix(gone), unknown_start);
  struct reader_case {
    const char *what;
    std::string name;
    bool directory, kept;
  };
  const reader_case readers[] = {
      {"of the test process, running", mine + "Aaaaa1", true, true},
      {"of a pid no process has", gone_prefix + "Bbbbb2", true, false},
      {"of a pid taken again",
       "orven_archive_read." + std::to_string(getpid()) + "." +
           std::to_string(std::stoull(started.substr(0, started.find('.'))) + 1) + "." + mark +
           "Ccccc3",
       true, false},
      {"of another machine",
       "orven_archive_read." + std::to_string(gone) + ".1." +
           (mark.substr(0, 8) == "00000000" ? "11111111" : "00000000") + ".Ddddd4",
       true, true},
      {"of the earlier form, without a pid", "orven_archive_read.Eeeee5", true, true},
      {"of a pid no process has, without a start time", unknown_start + "Ggggg7", true, false},
      {"of the test process, without a start time",
       "orven_archive_read." + std::to_string(getpid()) + ".unknown." + mark + "Hhhhh8", true,
       true},
      {"a file, not a directory", gone_prefix + "Fffff6", false, true},
  };
  for (const reader_case &r : readers) {
    const std::string path = tmp.file(r.name);
    if (r.directory) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << r.what;
      orven_test::write_file(path + "/product", "raster|common_raster|dem|test|/x/dem.hdr|\n");
    } else {
      orven_test::write_file(path, "x");
    }
  }
  outcome next = run({"-restore", directory, "NULL", "NULL", "NULL"}, in_tmp);
  ASSERT_EQ(next.status, 0) << next.out;
  EXPECT_EQ(run({"-exists", "dem"}).status, 0);
  for (const reader_case &r : readers)
    EXPECT_EQ(orven_test::file_exists(tmp.file(r.name)), r.kept) << r.what;
  EXPECT_TRUE(orven_test::file_exists(tmp.file(running[0]))) << "the waiting restore's";

  // The waiting restore ends and takes its own.
  exec("select pg_advisory_unlock ( " + key("dem_live") + " )");
  const outcome ended = orven_test::finish_program(&live);
  EXPECT_EQ(ended.status, 0) << ended.out;
  EXPECT_FALSE(orven_test::file_exists(tmp.file(running[0])));
  EXPECT_EQ(run({"-exists", "dem_live"}).status, 0);
}

// Both catalogue rows of a new layer are one transaction: a copy killed
// between its two registration statements (here the group row's insert
// waits for a lock the test holds) leaves neither row, and no one sees the
// product row meanwhile; the copy run again makes the layer.
TEST_F(KarvelLayers, ACopyKilledInItsRegistrationLeavesNoRow) {
  group_file(0, "dem2.hdr");  // the group's directory
  exec("create function " + schema() +
       ".held_insert ( ) returns trigger language plpgsql as $$ begin perform "
       "pg_advisory_xact_lock ( 7272 ) ; return new ; end $$");
  exec("create trigger held_insert before insert on " + schema() +
       ".common_raster for each row execute function " + schema() + ".held_insert ( )");
  auto rows_of = [&](const std::string &layer) {
    return query_value("select count(*) from " + schema() + ".product where layer = '" + layer +
                       "'") +
           query_value("select count(*) from " + schema() + ".common_raster where gis_layer = '" +
                       layer + "'");
  };
  const std::string waiting_insert =
      "select count(*) from pg_locks where locktype = 'advisory' and not granted and classid = 0 "
      "and objid = 7272 and objsubid = 1";
  exec("select pg_advisory_lock ( 7272 )");
  running_program copy = start({"-copy", "dem", "dem2", "dem2", "NULL"});
  bool waiting = false;
  for (int i = 0; i < 500 && !waiting; ++i) {
    waiting = query_value(waiting_insert) != "0";
    if (!waiting) usleep(20000);
  }
  ASSERT_TRUE(waiting);
  EXPECT_EQ(rows_of("dem2"), "00");
  kill(copy.pid, SIGKILL);
  orven_test::finish_program(&copy);
  query_value(
      "select pg_terminate_backend ( pid ) from pg_locks where locktype = 'advisory' and not "
      "granted and classid = 0 and objid = 7272 and objsubid = 1");
  exec("select pg_advisory_unlock ( 7272 )");
  for (int i = 0; i < 500 && query_value(waiting_insert) != "0"; ++i) usleep(20000);
  EXPECT_EQ(rows_of("dem2"), "00");
  EXPECT_EQ(run({"-exists", "dem2"}).status, 255);

  exec("drop trigger held_insert on " + schema() + ".common_raster");
  const outcome again = run({"-copy", "dem", "dem2", "dem2", "NULL"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(rows_of("dem2"), "11");
  EXPECT_EQ(run({"-exists", "dem2"}).status, 0);
}
