// KARVEL_systems as a process on a failing disk: each layer write (rename,
// copy, compress, uncompress, archive, share, restore) is run with the
// failing-writes shim preloaded, its n-th write, flush, close or rename
// under the data root failing with ENOSPC, EIO, EROFS from then on (a disk
// remounted read-only), or the process killed there, for every n the run
// makes.  After each, the layer is whole and readable under its old name
// or its new one (or is not valid with the work left recorded), no file
// lies at a new name that the catalogue does not hold, a rename's journal
// is there exactly while its layer is not valid; the same command run
// again on a sound disk then finishes the work, leaving no journal and no
// temporary file.  The faults that count links, removals and renames that
// never replace too cut a copy or a restore at each of those as well (a
// disk turned read-only there leaves its undo unable to remove what it put
// in place): what it leaves at the new layer's names is named by the
// header of the layer the catalogue keeps, its removal leaves nothing, and
// the source stays byte for byte.
//
// The cases are a table: a write is one row (how its layer is made, the
// command, what its result is), a fault kind one more entry of FAULTS.
#include "catalogue_fixture.h"
#include "program_run.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string PROGRAM = KARVEL_SYSTEMS_PROGRAM;

struct fault {
  const char *name;
  const char *error;  // FAILING_WRITES_ERROR
  bool onward;        // every call from the n-th on fails
  bool removals;      // links, unlinks and removes count (and fail) too
};
const fault FAULTS[] = {
    {"ENOSPC", "ENOSPC", false, false}, {"EIO", "EIO", false, false},
    {"EROFS", "EROFS", true, false},    {"kill", "KILL", false, false},
    {"EIOunlink", "EIO", false, true},  {"EROFSunlink", "EROFS", true, true},
};

// The size and cells of every raster of these tests: rows of one value
// each, so that a compressed form is smaller.
const int32_t ROWS = 40, COLUMNS = 50;
std::vector<double> cells() {
  std::vector<double> values;
  for (int32_t r = 0; r < ROWS; ++r)
    for (int32_t c = 0; c < COLUMNS; ++c) values.push_back(r / 3 % 7 + 1 + (c == r ? 10 : 0));
  return values;
}

// Whether the raster of this header reads whole with cells().
::testing::AssertionResult raster_whole(std::string header_path) {
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  if (!read_raster_header(&header_path[0], &h))
    return ::testing::AssertionFailure() << "header " << header_path << " unreadable";
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  const std::vector<double> expected = cells();
  if (h.number_of_rows != ROWS || h.number_of_columns != COLUMNS)
    result = ::testing::AssertionFailure() << header_path << " has another size";
  else if (!open_raster_file(RASTER_OPEN_READ, &h))
    result = ::testing::AssertionFailure() << "data of " << header_path << " do not open";
  for (int32_t r = 0; result && r < h.number_of_rows; ++r) {
    if (!read_raster_file(r, &h)) {
      result = ::testing::AssertionFailure() << header_path << " row " << r << " unreadable";
      break;
    }
    for (int32_t c = 0; c < h.number_of_columns; ++c)
      if (h.data[c] != expected[static_cast<size_t>(r) * COLUMNS + c]) {
        result = ::testing::AssertionFailure() << header_path << " cell " << r << ", " << c;
        break;
      }
  }
  close_raster_file(&h);
  free_raster_header(&h);
  return result;
}

class FailingDisk;

// One layer write: its layer made (disk sound), the command on it, and the
// names it writes.
struct write_case {
  const char *name;
  bool netcdf;      // the layer is a netCDF raster (else the own format)
  bool compressed;  // the layer is compressed before the command
  // The command for the layer `layer` whose result is named `result`.
  std::function<std::vector<std::string>(const std::string &layer, const std::string &result)>
      words;
  enum { RENAME, COPY, IN_PLACE, ARCHIVE, SHARE, RESTORE } kind;
};

// gtest names a case by its row, not by its bytes.
void PrintTo(const write_case &c, std::ostream *os) {
  *os << c.name;
}

const write_case CASES[] = {
    {"rename", false, false,
     [](const std::string &l, const std::string &r) {
       return std::vector<std::string>{"-rename", l, r, r, "NULL"};
     },
     write_case::RENAME},
    {"rename_compressed", false, true,
     [](const std::string &l, const std::string &r) {
       return std::vector<std::string>{"-rename", l, r, r, "NULL"};
     },
     write_case::RENAME},
    {"rename_netcdf", true, false,
     [](const std::string &l, const std::string &r) {
       return std::vector<std::string>{"-rename", l, r, r, "NULL"};
     },
     write_case::RENAME},
    {"copy", false, true,
     [](const std::string &l, const std::string &r) {
       return std::vector<std::string>{"-copy", l, r, r, "NULL"};
     },
     write_case::COPY},
    {"copy_netcdf", true, false,
     [](const std::string &l, const std::string &r) {
       return std::vector<std::string>{"-copy", l, r, r, "NULL"};
     },
     write_case::COPY},
    {"compress", false, false,
     [](const std::string &l, const std::string &) {
       return std::vector<std::string>{"-compress", l};
     },
     write_case::IN_PLACE},
    {"uncompress", false, true,
     [](const std::string &l, const std::string &) {
       return std::vector<std::string>{"-uncompress", l};
     },
     write_case::IN_PLACE},
    {"archive", false, true,
     [](const std::string &l, const std::string &) {
       return std::vector<std::string>{"-archive", l};
     },
     write_case::ARCHIVE},
    {"share", false, false,
     [](const std::string &l, const std::string &) {
       return std::vector<std::string>{"-share", l};
     },
     write_case::SHARE},
    // The layer is shared first; the command restores that directory as
    // the result layer, under the result's file name.
    {"restore", false, true,
     [](const std::string &l, const std::string &r) {
       return std::vector<std::string>{"-restore", l, r, r, "NULL"};
     },
     write_case::RESTORE},
};

class DiskFixture : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("ORVEN_HOME", home_.path().c_str(), 1);
    mkdir(home_.file("color_tables").c_str(), 0775);
    archive_ = data_file("archive");
    ASSERT_EQ(mkdir(archive_.c_str(), 0775), 0);
    setenv("ORVEN_ARCHIVE", archive_.c_str(), 1);
    report_ = home_.file("failures");
  }
  void TearDown() override {
    unsetenv("ORVEN_HOME");
    unsetenv("ORVEN_ARCHIVE");
    CatalogueTest::TearDown();
  }

  // The program's run; with a fault, the shim preloaded and armed at call n.
  orven_test::program_outcome run(const std::vector<std::string> &words, const fault *f = nullptr,
                                  long n = 0, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> env = {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0",
                                    "ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL=90"};
    env.insert(env.end(), extra.begin(), extra.end());
    if (f != nullptr) {
      unlink(report_.c_str());
      env.push_back(std::string("LD_PRELOAD=") + FAILING_WRITES_LIBRARY);
      // A sanitized program finds its runtime after the shim.
      env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
      env.push_back("FAILING_WRITES_DIRECTORY=" + data_root());
      env.push_back("FAILING_WRITES_AT=" + std::to_string(n));
      env.push_back(std::string("FAILING_WRITES_ERROR=") + f->error);
      env.push_back(std::string("FAILING_WRITES_ONWARD=") + (f->onward ? "1" : "0"));
      env.push_back("FAILING_WRITES_REPORT=" + report_);
      if (f->removals) {
        env.push_back("FAILING_WRITES_LINKS=1");
        env.push_back("FAILING_WRITES_UNLINKS=1");
      }
    }
    return orven_test::run_program(PROGRAM, words, env);
  }

  std::string value(const std::string &sql) { return query_value(sql); }
  // The status of a layer ("" when the catalogue has no such layer).
  std::string status(const std::string &layer) {
    return value("select status from " + schema() + ".product where layer = '" + layer + "'");
  }
  std::string header_of(const std::string &layer) {
    return value("select header_pathname from " + schema() + ".common_raster where gis_layer = '" +
                 layer + "'");
  }
  std::string group_directory() {
    const std::string any = group_file(0, "x");
    return any.substr(0, any.rfind('/'));
  }
  std::vector<std::string> journals() {
    std::vector<std::string> found;
    for (const std::string &name : orven_test::names_in(group_directory()))
      if (name.compare(0, 14, ".orven_rename.") == 0 && name.find(".saved") == std::string::npos)
        found.push_back(name);
    return found;
  }
  // Files of the group directory named after `stem` (stem.hdr, stem.nc, …).
  std::vector<std::string> files_of(const std::string &stem) {
    std::vector<std::string> found;
    for (const std::string &name : orven_test::names_in(group_directory()))
      if (name.compare(0, stem.size() + 1, stem + ".") == 0) found.push_back(name);
    return found;
  }
  // The names in the group directory of the header the catalogue gives
  // for `layer` and of the files it names; none when the catalogue has no
  // such layer or its header is not there.
  std::set<std::string> named_by_row(const std::string &layer) {
    std::set<std::string> named;
    const std::string header = header_of(layer);
    if (header.empty() || !orven_test::file_exists(header)) return named;
    auto base = [](const std::string &path) { return path.substr(path.rfind('/') + 1); };
    named.insert(base(header));
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    std::string path = header;
    if (read_raster_header(&path[0], &h))
      for (const char *file : {h.data_file_pathname, h.compression_file, h.histogram_file})
        if (file != nullptr && file[0] != '\0') named.insert(base(file));
    free_raster_header(&h);
    return named;
  }
  // The bytes of the files a run reads from: the layer's own, and for a
  // restore the archive directory's.
  std::map<std::string, std::string> source_bytes(const write_case &c, const std::string &layer,
                                                  const std::string &target) {
    std::map<std::string, std::string> bytes;
    for (const std::string &name : files_of(layer))
      bytes[name] = orven_test::read_file(group_directory() + "/" + name);
    if (c.kind == write_case::RESTORE)
      for (const std::string &name : orven_test::names_in(target))
        bytes[target + "/" + name] = orven_test::read_file(target + "/" + name);
    return bytes;
  }
  std::vector<std::string> temporaries() {
    std::vector<std::string> found;
    for (const std::string &name : orven_test::names_in(group_directory()))
      if (name.compare(0, 3, "Tmp") == 0) found.push_back(name);
    return found;
  }
  // Archive directories of a layer (hidden work directories apart).
  std::vector<std::string> archives_of(const std::string &layer) {
    std::vector<std::string> found;
    for (const std::string &name : orven_test::names_in(archive_))
      if (name.compare(0, layer.size() + 1, layer + ".") == 0) found.push_back(name);
    return found;
  }
  std::vector<std::string> hidden_archives() {
    std::vector<std::string> found;
    for (const std::string &name : orven_test::names_in(archive_))
      if (name[0] == '.') found.push_back(name);
    return found;
  }

  // A valid raster layer `layer` in group 0 under the file name `layer`.
  void make_layer(const std::string &layer, const write_case &c) {
    std::string header;
    if (c.netcdf) {
      header = group_file(0, layer + ".nc");
      ASSERT_TRUE(orven_test::write_test_netcdf_raster(header, ROWS, COLUMNS, cells()));
    } else {
      header = group_file(0, layer + ".hdr");
      ASSERT_TRUE(orven_test::write_test_raster(header, ROWS, COLUMNS, cells()));
    }
    ASSERT_GT(register_layer(0, layer, header), 0);
    if (c.compressed) {
      const orven_test::program_outcome made = run({"-compress", layer});
      ASSERT_EQ(made.status, 0) << made.out;
      ASSERT_TRUE(orven_test::file_exists(group_file(0, layer + ".cmp"))) << made.out;
    }
    ASSERT_TRUE(raster_whole(header));
  }

  // A layer is whole: valid, its header and data read back.
  ::testing::AssertionResult layer_whole(const std::string &layer) {
    if (status(layer) != "1") return ::testing::AssertionFailure() << layer << " is not valid";
    return raster_whole(header_of(layer));
  }

  // Right after a faulted run: each of the two names is a whole layer, or
  // a layer not valid whose work is recorded; nothing at a new name that
  // the catalogue does not hold; a journal only while its layer is not
  // valid.
  void check_after_fault(const write_case &c, const std::string &layer, const std::string &result,
                         const std::string &out) {
    SCOPED_TRACE(out);
    const std::string old_status = status(layer), new_status = status(result);
    const size_t journal_count = journals().size();
    for (const std::string &name : {layer, result}) {
      const std::string s = status(name);
      if (s == "1") {
        EXPECT_TRUE(layer_whole(name));
      }
    }
    switch (c.kind) {
      case write_case::RENAME:
        // One of the two names is the layer's.
        EXPECT_NE(old_status.empty(), new_status.empty());
        if (old_status == "1" || new_status == "1") {
          // A journal of a valid layer may only be one whose work is done
          // (the next look at the layer removes it): one that records no
          // change yet, a committed one beside the new name, or one undone
          // beside the old name (undoing it again changes nothing).
          for (const std::string &name : journals()) {
            const std::string text = orven_test::read_file(group_directory() + "/" + name);
            const bool committed =
                text.size() >= 7 && text.compare(text.size() - 7, 7, "commit\n") == 0;
            EXPECT_TRUE(std::count(text.begin(), text.end(), '\n') <= 2 ||
                        committed == (new_status == "1"))
                << text;
          }
          // Nor is a valid layer said to stay not valid.
          EXPECT_EQ(out.find("stays not valid"), std::string::npos);
        } else {
          EXPECT_EQ(journal_count, 1u) << "a layer not valid keeps the rename's journal";
        }
        // A file at the new name belongs to the layer while it is named so
        // or its rename is pending.
        if (!files_of(result).empty()) {
          EXPECT_TRUE(new_status == "1" || journal_count == 1);
        }
        break;
      case write_case::COPY:
        EXPECT_TRUE(layer_whole(layer));
        EXPECT_EQ(journal_count, 0u);
        if (new_status.empty()) {
          EXPECT_EQ(files_of(result), std::vector<std::string>{});
        }
        named_by_the_catalogue(result);
        break;
      case write_case::IN_PLACE:
      case write_case::SHARE:
        EXPECT_TRUE(layer_whole(layer));
        break;
      case write_case::ARCHIVE:
        // Valid and whole, or not valid with its archive logged.
        if (old_status == "0") {
          EXPECT_EQ(archives_of(layer).size(), 1u);
        } else if (old_status == "1") {
          EXPECT_EQ(archives_of(layer).size(), 0u);
        }
        break;
      case write_case::RESTORE:
        if (new_status.empty()) {
          EXPECT_EQ(files_of(result), std::vector<std::string>{});
        }
        named_by_the_catalogue(result);
        break;
    }
  }

  // Every file at the names of a new layer is the header the catalogue
  // gives for it or one that header names: its removal finds them all.
  void named_by_the_catalogue(const std::string &result) {
    const std::set<std::string> named = named_by_row(result);
    for (const std::string &file : files_of(result))
      EXPECT_EQ(named.count(file), 1u) << file << " lies at a new name that no catalogued header "
                                       << "names (status \"" << status(result) << "\")";
  }

  // After the command has run again on a sound disk: the work is done.
  void check_done(const write_case &c, const std::string &layer, const std::string &result) {
    switch (c.kind) {
      case write_case::RENAME:
        EXPECT_EQ(status(layer), "");
        EXPECT_TRUE(layer_whole(result));
        EXPECT_EQ(files_of(layer), std::vector<std::string>{});
        break;
      case write_case::COPY:
      case write_case::RESTORE:
        EXPECT_TRUE(layer_whole(layer));
        EXPECT_TRUE(layer_whole(result));
        break;
      case write_case::IN_PLACE:
        EXPECT_TRUE(layer_whole(layer));
        break;
      case write_case::ARCHIVE:
        EXPECT_EQ(status(layer), "");
        EXPECT_EQ(files_of(layer), std::vector<std::string>{});
        EXPECT_EQ(archives_of(layer).size(), 1u);
        break;
      case write_case::SHARE:
        EXPECT_TRUE(layer_whole(layer));
        EXPECT_GE(archives_of(layer).size(), 1u);
        break;
    }
    EXPECT_EQ(journals(), std::vector<std::string>{});
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    EXPECT_EQ(hidden_archives(), std::vector<std::string>{});
  }

  orven_test::ScratchDir home_;
  std::string archive_, report_;
};

class FailingDisk : public DiskFixture, public ::testing::WithParamInterface<write_case> {};

TEST_P(FailingDisk, EveryWriteLeavesTheOldLayerOrTheNewOneWhole) {
  const write_case &c = GetParam();
  std::string bystander;  // a layer of the same group, renamed while a rename is pending
  const bool new_layer = c.kind == write_case::COPY || c.kind == write_case::RESTORE;
  for (const fault &f : FAULTS) {
    // The cuts at links and removals are for the undos that take away a
    // new layer's files.
    if (f.removals && !new_layer) continue;
    SCOPED_TRACE(f.name);
    bool injected = true;
    long n = 1;
    for (; injected && n < 400; ++n) {
      SCOPED_TRACE("call " + std::to_string(n));
      const std::string stem = std::string(c.name).substr(0, 3) + "_" + f.name + std::to_string(n);
      std::string layer = "l" + stem, result = "r" + stem;
      for (char &ch : layer) ch = static_cast<char>(tolower(ch));
      for (char &ch : result) ch = static_cast<char>(tolower(ch));
      make_layer(layer, c);
      if (HasFatalFailure()) return;
      std::string target = layer;
      if (c.kind == write_case::RESTORE) {
        const orven_test::program_outcome shared = run({"-share", layer});
        ASSERT_EQ(shared.status, 0) << shared.out;
        const std::vector<std::string> made = archives_of(layer);
        ASSERT_EQ(made.size(), 1u);
        target = archive_ + "/" + made[0];
      }
      const std::vector<std::string> words = c.words(target, result);
      const std::map<std::string, std::string> source =
          new_layer ? source_bytes(c, layer, target) : std::map<std::string, std::string>();
      const orven_test::program_outcome faulted = run(words, &f, n);
      injected = !orven_test::read_file(report_).empty();
      if (!injected) {
        // Past the run's last write: it ran on a sound disk.
        EXPECT_EQ(faulted.status, 0) << faulted.out;
        check_done(c, layer, result);
        break;
      }
      check_after_fault(c, layer, result, faulted.out);
      if (new_layer) {
        EXPECT_EQ(source_bytes(c, layer, target), source) << "the source changed";
      }
      // A new layer kept not valid by an undo cut short goes whole with its
      // removal (the other faults leave it to the run again).
      if (new_layer && f.removals && !status(result).empty()) {
        const orven_test::program_outcome removed = run({"-remove", result});
        EXPECT_EQ(removed.status, 0) << removed.out;
        EXPECT_EQ(status(result), "");
        EXPECT_EQ(files_of(result), std::vector<std::string>{}) << removed.out;
      }
      // What the fault left stops no rename of another layer (its files
      // are checked against every other layer's header).
      if (c.kind == write_case::RENAME && !journals().empty()) {
        if (bystander.empty()) {
          bystander = "bystander0";
          make_layer(bystander, CASES[0]);
        }
        const std::string next = "bystander" + std::to_string(n);
        const orven_test::program_outcome moved = run({"-rename", bystander, next, next, "NULL"});
        EXPECT_EQ(moved.status, 0) << moved.out;
        if (moved.status == 0) bystander = next;
      }
      // The words of a failure name its cause, never a stale one.
      if (faulted.status != 0 && strcmp(f.error, "KILL") != 0) {
        EXPECT_EQ(faulted.out.find("\nSuccess\n"), std::string::npos) << faulted.out;
      }
      // The same command on a sound disk finishes the work; it may find it
      // done already (a run that failed, or was killed, after its last change).
      const orven_test::program_outcome again = run(words);
      if (again.status != 0) {
        SCOPED_TRACE("the run again: " + again.out);
        check_done(c, layer, result);
      } else {
        check_done(c, layer, result);
      }
      if (HasFailure()) {
        ADD_FAILURE() << c.name << " " << f.name << " at call " << n << ":\n"
                      << orven_test::read_file(report_) << faulted.out << "\nagain:\n"
                      << again.out;
        return;
      }
    }
    EXPECT_FALSE(injected) << "the run makes more calls than the table tries";
    EXPECT_GT(n, 2) << "the run wrote nothing under the data root";
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, FailingDisk, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<write_case> &info) {
                           return std::string(info.param.name);
                         });

// A netCDF layer renamed while its directory turns read-only from the
// header update's copy on (as a disk remounted read-only after an error):
// the failure names the cause, and what the undo could not put back keeps
// the layer not valid with its journal, whichever names its files have;
// a rename of another layer is not stopped by it.  With the disk writable
// again, the same rename finishes the work (and a removal of the renamed
// layer then leaves no file behind), or a removal under the name the
// catalogue gives abandons no file.
TEST_F(DiskFixture, RenameOnADiskTurnedReadOnlyIsFinishedWhenWritableAgain) {
  const fault read_only = FAULTS[2];
  ASSERT_STREQ(read_only.name, "EROFS");
  const write_case &netcdf = CASES[2];
  ASSERT_TRUE(netcdf.netcdf && netcdf.kind == write_case::RENAME);
  for (const bool removal : {false, true}) {
    SCOPED_TRACE(removal ? "a removal next" : "the rename again");
    const std::string stem = removal ? "pvrm" : "pvro";
    bool met = false;
    for (long n = 1; !met && n < 100; ++n) {
      SCOPED_TRACE("call " + std::to_string(n));
      const std::string layer = stem + std::to_string(n), result = layer + "_new";
      make_layer(layer, netcdf);
      if (HasFatalFailure()) return;
      const orven_test::program_outcome faulted =
          run({"-rename", layer, result, result, "NULL"}, &read_only, n);
      ASSERT_FALSE(orven_test::read_file(report_).empty()) << "no write met the header's copy";
      if (faulted.out.find("copy of NetCDF file") == std::string::npos) {
        // A step before the header update; the table above covers it.
        ASSERT_EQ(run({"-remove", status(layer).empty() ? result : layer}).status, 0);
        continue;
      }
      met = true;
      SCOPED_TRACE(faulted.out);
      EXPECT_NE(faulted.status, 0);
      EXPECT_NE(faulted.out.find("Read-only file system"), std::string::npos);
      // Not valid under one of its names, its journal kept, its file there.
      const std::string named = status(layer).empty() ? result : layer;
      EXPECT_EQ(status(named), "0");
      EXPECT_EQ(journals().size(), 1u);
      EXPECT_EQ(files_of(layer).size() + files_of(result).size(), 1u);
      EXPECT_NE(faulted.out.find("its rename journal is kept"), std::string::npos);
      // Another layer of the group is renamed meanwhile.
      const std::string other = stem + "other";
      make_layer(other, CASES[0]);
      const orven_test::program_outcome moved =
          run({"-rename", other, other + "2", other + "2", "NULL"});
      EXPECT_EQ(moved.status, 0) << moved.out;
      EXPECT_TRUE(layer_whole(other + "2"));
      if (removal) {
        // The rename is undone first; the removal then finds the layer
        // under its old name (removed when that is the name given).
        const orven_test::program_outcome removed = run({"-remove", named});
        EXPECT_EQ(removed.out.find("does not exist"), std::string::npos) << removed.out;
        EXPECT_EQ(status(result), "");
        EXPECT_EQ(files_of(result), std::vector<std::string>{});
        if (status(layer) == "1") {
          EXPECT_TRUE(layer_whole(layer));
        } else {
          EXPECT_EQ(status(layer), "");
          EXPECT_EQ(files_of(layer), std::vector<std::string>{});
        }
        EXPECT_EQ(journals(), std::vector<std::string>{});
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
        continue;
      }
      // Writable again: the rename is undone, then made.
      const orven_test::program_outcome again = run({"-rename", layer, result, result, "NULL"});
      EXPECT_EQ(again.status, 0) << again.out;
      EXPECT_EQ(again.out.find("does not exist"), std::string::npos) << again.out;
      EXPECT_EQ(status(layer), "");
      EXPECT_TRUE(layer_whole(result));
      EXPECT_EQ(journals(), std::vector<std::string>{});
      EXPECT_EQ(files_of(layer), std::vector<std::string>{});
      // Its removal takes its file.
      const orven_test::program_outcome removed = run({"-remove", result});
      EXPECT_EQ(removed.status, 0) << removed.out;
      EXPECT_EQ(files_of(result), std::vector<std::string>{});
      EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
    EXPECT_TRUE(met) << "no run met the read-only disk at the header update's copy";
  }
}

// A rename whose disk fails with EIO from one of its writes on leaves its
// layer not valid with its journal kept.  While that journal cannot be
// read (the disk gives EIO for it, or it is of a size no journal has) it
// is no proof that there is none: an operation on another layer names it
// and goes on, and the renamed layer stays catalogued with its files and
// its journal as they were; once the journal reads, the next operation on
// the layer undoes the rename.
TEST_F(DiskFixture, AJournalThatCannotBeReadHoldsItsLayer) {
  const fault failing = {"EIO onward", "EIO", true, false};
  const std::string oversize(2 << 20, 'x');  // no line end: no line of the journal
  struct unreadable_case {
    const char *name;
    bool oversized;  // else every open of the journal fails with EIO
  };
  for (const unreadable_case &how :
       {unreadable_case{"EIO", false}, unreadable_case{"oversized", true}}) {
    SCOPED_TRACE(how.name);
    const std::string stem = how.oversized ? "jbig" : "jeio";
    bool met = false;
    for (long n = 1; !met && n < 100; ++n) {
      SCOPED_TRACE("call " + std::to_string(n));
      const std::string layer = stem + std::to_string(n), result = layer + "_r";
      make_layer(layer, CASES[0]);
      if (HasFatalFailure()) return;
      const orven_test::program_outcome faulted =
          run({"-rename", layer, result, result, "NULL"}, &failing, n);
      ASSERT_FALSE(orven_test::read_file(report_).empty()) << "no write failed";
      const std::string named = status(layer).empty() ? result : layer;
      // The case that matters: the catalogue names a header not yet there,
      // as a writer's layer killed before its header would.
      if (status(named) != "0" || journals().size() != 1u ||
          orven_test::file_exists(header_of(named))) {
        // Recovered and removed, so that the next round's journal is the
        // only one.
        run({"-remove", named});
        ASSERT_EQ(journals(), std::vector<std::string>{});
        continue;
      }
      met = true;
      SCOPED_TRACE(faulted.out);
      const std::string journal = group_directory() + "/" + journals()[0];
      const std::string text = orven_test::read_file(journal);
      std::vector<std::string> files = files_of(layer), renamed = files_of(result);
      files.insert(files.end(), renamed.begin(), renamed.end());
      std::vector<std::string> extra;
      if (how.oversized) {
        orven_test::write_file(journal, text + oversize);
      } else {
        extra = {std::string("LD_PRELOAD=") + FAILING_WRITES_LIBRARY,
                 "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                 "FAILING_READS_PATH=" + journal};
      }
      const std::string other = stem + "other";
      make_layer(other, CASES[0]);
      const orven_test::program_outcome copied =
          run({"-copy", other, other + "_c", other + "_c", "NULL"}, nullptr, 0, extra);
      EXPECT_EQ(copied.status, 0) << copied.out;
      EXPECT_TRUE(layer_whole(other + "_c"));
      EXPECT_NE(copied.out.find("File " + journal + " is kept"), std::string::npos) << copied.out;
      EXPECT_EQ(copied.out.find("its catalogue rows are removed"), std::string::npos) << copied.out;
      EXPECT_EQ(status(named), "0");
      std::vector<std::string> now = files_of(layer);
      renamed = files_of(result);
      now.insert(now.end(), renamed.begin(), renamed.end());
      EXPECT_EQ(now, files);
      EXPECT_EQ(journals().size(), 1u);
      // An operation on the layer itself waits for the journal.
      const orven_test::program_outcome held = run({"-compress", named}, nullptr, 0, extra);
      EXPECT_NE(held.status, 0) << held.out;
      EXPECT_NE(held.out.find("cannot be read"), std::string::npos) << held.out;
      EXPECT_EQ(status(named), "0");
      EXPECT_EQ(journals().size(), 1u);
      // The journal reads again: the rename is undone, then made.
      if (how.oversized) orven_test::write_file(journal, text);
      const orven_test::program_outcome again = run({"-rename", layer, result, result, "NULL"});
      EXPECT_EQ(again.status, 0) << again.out;
      EXPECT_NE(again.out.find("Undoing the interrupted rename"), std::string::npos) << again.out;
      EXPECT_EQ(status(layer), "");
      EXPECT_TRUE(layer_whole(result));
      EXPECT_EQ(journals(), std::vector<std::string>{});
    }
    EXPECT_TRUE(met) << "no run left a journal with the header not yet at its name";
  }
}

// A copy of a large raster killed part way leaves a temporary of several
// megabytes beside its target; the next operation that holds the layer's
// lock clears it whatever its size, without reading it.
TEST_F(DiskFixture, AKilledCopysLargeTemporaryIsClearedByTheNextHolder) {
  const fault killed = FAULTS[3];
  ASSERT_STREQ(killed.name, "kill");
  const int32_t rows = 1000, columns = 1000;
  const std::string layer = "bigsrc", result = "bigcopy";
  const std::string header = group_file(0, layer + ".hdr");
  ASSERT_TRUE(orven_test::write_test_raster(header, rows, columns, {}, 0.01));
  ASSERT_GT(register_layer(0, layer, header), 0);
  const off_t several = 3 << 20;
  std::string left;
  for (long n = 1; left.empty() && n < 400; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    run({"-copy", layer, result, result, "NULL"}, &killed, n);
    if (orven_test::read_file(report_).empty()) break;  // the copy ran whole
    for (const std::string &name : temporaries()) {
      struct stat st;
      if (stat((group_directory() + "/" + name).c_str(), &st) == 0 && st.st_size >= several)
        left = name;
    }
    if (left.empty()) {
      // Cleared by the next holder too, but not yet large: a later kill.
      const orven_test::program_outcome cleared = run({"-compress", layer});
      ASSERT_EQ(cleared.status, 0) << cleared.out;
      ASSERT_EQ(run({"-uncompress", layer}).status, 0);
      if (!status(result).empty()) {
        ASSERT_EQ(run({"-remove", result}).status, 0);
      }
    }
  }
  ASSERT_FALSE(left.empty()) << "no kill left a temporary of several megabytes";
  const orven_test::program_outcome next = run({"-copy", layer, result, result, "NULL"});
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_EQ(next.out.find("is kept"), std::string::npos) << next.out;
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  EXPECT_EQ(status(result), "1");
}

// A file at the name a rename copies a header to is the rename's only
// where its journal records it: a user's own file there, small or large,
// stays byte for byte, named, and the rename is refused with the layer as
// it was.
TEST_F(DiskFixture, AUsersFileAtARenamesCopyNameStays) {
  for (const std::string &content : {std::string("my own notes\n"), std::string(2 << 20, 'u')}) {
    SCOPED_TRACE(std::to_string(content.size()) + " bytes");
    const std::string layer = "usr" + std::to_string(content.size()), result = layer + "_r";
    make_layer(layer, CASES[0]);
    if (HasFatalFailure()) return;
    const std::string id =
        value("select product_id from " + schema() + ".product where layer = '" + layer + "'");
    const std::string copy = group_directory() + "/.orven_rename." + schema() + "." + id + ".saved";
    orven_test::write_file(copy, content);
    const orven_test::program_outcome refused = run({"-rename", layer, result, result, "NULL"});
    EXPECT_NE(refused.status, 0) << refused.out;
    EXPECT_NE(refused.out.find("File " + copy + " is kept: no rename journal records it"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(orven_test::read_file(copy), content);
    EXPECT_TRUE(layer_whole(layer));
    EXPECT_EQ(status(result), "");
    EXPECT_EQ(journals(), std::vector<std::string>{});
    unlink(copy.c_str());
  }
}

// An archive or share whose compressor fails goes on with the files plain,
// as its steps say, and says so: each failure with the compressor's exit
// status and its own words, and the closing line with the files archived
// uncompressed; the directory restores whole.
TEST_F(DiskFixture, FilesThatCannotBeCompressedAreNamed) {
  const std::string bin = home_.file("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  orven_test::write_file(bin + "/pigz",
                         "#!/bin/sh\nfor last; do :; done\nprintf 'part' > \"$last.gz\"\n"
                         "echo \"pigz: write error on $last.gz: No space left on device\" >&2\n"
                         "exit 1\n");
  ASSERT_EQ(chmod((bin + "/pigz").c_str(), 0755), 0);
  const std::string path =
      std::string("PATH=") + bin + ":" + (getenv("PATH") ? getenv("PATH") : "");
  struct Case {
    const char *option;
    const char *closing;  // the closing line, before the files
    bool removed;
  };
  const Case cases[] = {{"-share", "shared", false}, {"-archive", "archived and removed", true}};
  write_case plain = CASES[0];
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option);
    const std::string layer = std::string("plain") + (c.removed ? "a" : "s");
    make_layer(layer, plain);
    const orven_test::program_outcome archived = run({c.option, layer}, nullptr, 0, {path});
    EXPECT_EQ(archived.status, 0) << archived.out;
    const std::string closing = "GIS layer \"" + layer + "\" " + c.closing +
                                "; archived uncompressed: " + layer + ".dat, " + layer + ".hdr";
    EXPECT_NE(archived.out.find(closing), std::string::npos) << archived.out;
    EXPECT_NE(archived.out.find("Unable to execute pigz -f \""), std::string::npos) << archived.out;
    EXPECT_NE(archived.out.find("pigz exited with status 1: pigz: write error on "),
              std::string::npos)
        << archived.out;
    EXPECT_EQ(archived.out.find("\nSuccess\n"), std::string::npos) << archived.out;
    const std::vector<std::string> made = archives_of(layer);
    ASSERT_EQ(made.size(), 1u);
    for (const std::string &name : orven_test::names_in(archive_ + "/" + made[0]))
      EXPECT_EQ(name.find(".gz"), std::string::npos) << name << " is a partial compressed file";
    EXPECT_EQ(status(layer), c.removed ? "" : "1");
    // The plain directory restores whole.
    const std::string restored = layer + "_back";
    const orven_test::program_outcome back =
        run({"-restore", archive_ + "/" + made[0], restored, restored, "NULL"});
    EXPECT_EQ(back.status, 0) << back.out;
    EXPECT_TRUE(layer_whole(restored));
  }
}

}  // namespace
