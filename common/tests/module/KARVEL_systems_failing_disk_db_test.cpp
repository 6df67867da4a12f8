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
#include "layer_leftovers.h"
#include "program_disk_fixture.h"
#include "program_run.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

class DiskFixture : public orven_test::ProgramDiskTest {
 protected:
  // The program's run; with a fault, the shim preloaded and armed at call n.
  // `watched`: the directory whose calls the shim counts ("" for the data root).
  orven_test::program_outcome run(const std::vector<std::string> &words, const fault *f = nullptr,
                                  long n = 0, const std::vector<std::string> &extra = {},
                                  const std::string &watched = "") {
    return orven_test::run_program(PROGRAM, words, environment(f, n, extra, watched));
  }
  // The environment of such a run.
  std::vector<std::string> environment(const fault *f, long n,
                                       const std::vector<std::string> &extra,
                                       const std::string &watched = "") {
    std::vector<std::string> env = {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0",
                                    "ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL=90"};
    env.insert(env.end(), extra.begin(), extra.end());
    if (f != nullptr) {
      const std::vector<std::string> shim =
          shim_environment(watched.empty() ? data_root() : watched, n, f->error);
      env.insert(env.end(), shim.begin(), shim.end());
      env.push_back(std::string("FAILING_WRITES_ONWARD=") + (f->onward ? "1" : "0"));
      if (f->removals) {
        env.push_back("FAILING_WRITES_LINKS=1");
        env.push_back("FAILING_WRITES_UNLINKS=1");
      }
    }
    return env;
  }

  std::string value(const std::string &sql) { return query_value(sql); }
  std::string header_of(const std::string &layer) {
    return value("select header_pathname from " + schema() + ".common_raster where gis_layer = '" +
                 layer + "'");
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
      // Said once, though the copy holds the locks of two names
      const std::string unread = "has a rename journal " + journal + " that cannot be read";
      const size_t said = copied.out.find(unread);
      EXPECT_NE(said, std::string::npos) << copied.out;
      EXPECT_EQ(copied.out.find(unread, said + 1), std::string::npos) << copied.out;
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

// Two catalogues of one schema name in two databases of the cluster share
// the data directory, each with a layer "big" of the one header.  A copy of
// "big" in the first is stopped with its temporary beside its target; the
// same copy in the second, which takes its own database's lock of "big",
// runs whole meanwhile and leaves the first's temporary alone (its tag
// names the other database); continued, the first copy is made too.
TEST_F(DiskFixture, TwoCataloguesOnOneDirectoryKeepEachOthersLiveTemporaries) {
  const std::string layer = "big";
  const std::string header = group_file(0, layer + ".hdr");
  ASSERT_TRUE(orven_test::write_test_raster(header, ROWS, COLUMNS, cells()));
  ASSERT_GT(register_layer(0, layer, header), 0);

  // The second catalogue: the same schema in a database of its own, the
  // layer's rows as the first has them
  const std::string second = "orven_second_" + std::to_string(static_cast<long>(getpid()));
  exec("drop database if exists " + second);
  exec("create database " + second);
  struct dropped {
    std::function<void()> drop;
    PGconn *conn = nullptr;
    ~dropped() {
      if (conn != nullptr) PQfinish(conn);
      drop();
    }
  } database{[this, second] { exec("drop database if exists " + second + " with ( force )"); }};
  database.conn = PQconnectdb(("dbname=" + second).c_str());
  ASSERT_EQ(PQstatus(database.conn), CONNECTION_OK) << PQerrorMessage(database.conn);
  auto there = [&](const std::string &sql, const std::string &value = "") {
    const char *values[] = {value.c_str()};
    PGresult *r = PQexecParams(database.conn, sql.c_str(), value.empty() ? 0 : 1, nullptr, values,
                               nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        << sql << ": " << PQerrorMessage(database.conn);
    std::string first = PQntuples(r) > 0 && PQnfields(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return first;
  };
  there("create schema " + schema());
  orven_test::create_catalogue(database.conn, schema());
  for (const char *table : {"product", "common_raster"})
    there("insert into " + schema() + "." + table +
              " select * from json_populate_record ( null :: " + schema() + "." + table +
              " , $1 :: json )",
          value("select row_to_json ( t ) :: text from " + schema() + "." + table +
                " t where product_id = ( select product_id from " + schema() +
                ".product where layer = '" + layer + "' )"));
  there("select setval ( pg_get_serial_sequence ( '" + schema() +
        ".product' , 'product_id' ) , 1000 )");
  ASSERT_FALSE(HasFailure());

  // The first copy stopped at the first write under the data root at which
  // it has a temporary there (a copy stopped earlier is let finish, then
  // removed)
  const fault stop = {"stop", "STOP", false, false};
  orven_test::running_program first;
  std::vector<std::string> live;
  for (long n = 1; live.empty(); ++n) {
    ASSERT_LT(n, 100) << "no write of the copy found its temporary there";
    first = orven_test::start_program(PROGRAM, {"-copy", layer, "copy_one", "copy_one", "NULL"},
                                      environment(&stop, n, {}));
    ASSERT_GT(first.pid, 0);
    int stopped = 0;
    ASSERT_EQ(waitpid(first.pid, &stopped, WUNTRACED), first.pid);
    ASSERT_TRUE(WIFSTOPPED(stopped)) << "the copy ended before write " << n;
    live = temporaries();
    if (!live.empty()) break;
    ASSERT_EQ(kill(first.pid, SIGCONT), 0);
    const orven_test::program_outcome whole = orven_test::finish_program(&first);
    ASSERT_EQ(whole.status, 0) << whole.out;
    ASSERT_EQ(run({"-remove", "copy_one"}).status, 0);
  }

  // The second catalogue's copy of its "big", whole
  const orven_test::program_outcome other =
      run({"-copy", layer, "copy_two", "copy_two", "NULL"}, nullptr, 0,
          {"ORVEN_DATABASE=" + second, "PGDATABASE=" + second});
  EXPECT_EQ(other.status, 0) << other.out;
  EXPECT_EQ(there("select status from " + schema() + ".product where layer = 'copy_two'"), "1");
  for (const std::string &name : live)
    EXPECT_TRUE(orven_test::file_exists(group_directory() + "/" + name)) << name << other.out;

  ASSERT_EQ(kill(first.pid, SIGCONT), 0);
  const orven_test::program_outcome one = orven_test::finish_program(&first);
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(status("copy_one"), "1");
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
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

// Every failure of a layer's writer names the layer, the file it met, the
// system's reason and what it left, and what it says is left is what the
// disk and the catalogue hold.  Each row is one writer met at every call in
// turn (the calls under `watched`); the runs whose words name the row's
// file are held to the row's words and to the state they describe.
TEST_F(DiskFixture, EveryFailureNamesItsLayerItsFileAndWhatItLeft) {
  struct words_case {
    const char *name;
    const write_case *made;  // how the layer is made, and the command on it
    fault f;
    bool archive_watched;  // the shim counts the calls under the archive root only
    const char *once;      // words that one run at least gives
    // The text that marks a run whose failure met the row's file.
    std::function<std::string(const std::string &layer)> marker;
    // Checks the words and the state after such a run.
    std::function<void(const std::string &layer, const std::string &result, const std::string &out)>
        check;
  };
  const fault no_space = FAULTS[0], read_only = FAULTS[2];
  ASSERT_STREQ(no_space.name, "ENOSPC");
  ASSERT_STREQ(read_only.name, "EROFS");
  // A rename whose journal cannot be written: both names, the journal, the
  // cause; the layer as it was, or not valid with its journal kept.
  auto journal_words = [this](const std::string &layer, const std::string &result,
                              const std::string &out) {
    EXPECT_NE(out.find("GIS layer " + layer + " to " + result), std::string::npos);
    if (status(layer) == "1") {
      EXPECT_TRUE(out.find("GIS layer " + layer + " is as it was") != std::string::npos ||
                  out.find("GIS layer " + layer + " to " + result + ", which is left as it was") !=
                      std::string::npos);
      EXPECT_TRUE(layer_whole(layer));
      EXPECT_EQ(status(result), "");
    } else {
      const std::string named = status(layer).empty() ? result : layer;
      EXPECT_EQ(status(named), "0");
      EXPECT_NE(out.find("GIS layer " + named + " stays not valid"), std::string::npos);
      // Its own journal is kept (earlier rows' layers keep theirs).
      const std::string id =
          value("select product_id from " + schema() + ".product where layer = '" + named + "'");
      EXPECT_TRUE(
          orven_test::file_exists(group_directory() + "/.orven_rename." + schema() + "." + id));
    }
  };
  auto copy_words = [this](const std::string &layer, const std::string &result,
                           const std::string &out) {
    EXPECT_TRUE(layer_whole(layer));
    EXPECT_NE(out.find("Unable to copy GIS layer " + layer + " to " + result + ": "),
              std::string::npos);
    EXPECT_NE(out.find(strerror(ENOSPC)), std::string::npos);
    if (!status(result).empty()) return;
    EXPECT_NE(
        out.find("GIS layer \"" + result + "\" is not made: every file the copy wrote is removed"),
        std::string::npos);
    EXPECT_EQ(files_of(result), std::vector<std::string>{});
    for (const char *suffix : {".hdr", ".nc", ".dat", ".cmp"})
      EXPECT_EQ(out.find(group_directory() + "/" + result + suffix + ", which is left as it was"),
                std::string::npos);
  };
  const std::string journal_marker = "/.orven_rename.";
  const words_case cases[] = {
      {"the journal of a rename on a full disk", &CASES[0], no_space, false, "is as it was",
       [&](const std::string &) { return journal_marker; },
       [&](const std::string &layer, const std::string &result, const std::string &out) {
         EXPECT_NE(out.find(strerror(ENOSPC)), std::string::npos);
         journal_words(layer, result, out);
       }},
      {"the journal of a rename on a disk turned read-only", &CASES[0], read_only, false,
       "stays not valid", [&](const std::string &) { return journal_marker; },
       [&](const std::string &layer, const std::string &result, const std::string &out) {
         EXPECT_NE(out.find(strerror(EROFS)), std::string::npos);
         journal_words(layer, result, out);
       }},
      // An archive's copy of a file: the layer, the file, the cause, the
      // layer as it was and the unfinished directory gone.
      {"the copy of an archive", &CASES[7], no_space, true, "directory",
       [&](const std::string &layer) { return "Unable to archive GIS layer \"" + layer + "\": "; },
       [&](const std::string &layer, const std::string &, const std::string &out) {
         EXPECT_NE(out.find(strerror(ENOSPC)), std::string::npos);
         EXPECT_NE(out.find(archive_ + "/."), std::string::npos) << "the file met";
         EXPECT_NE(out.find("GIS layer \"" + layer +
                            "\" is left as it was, and its unfinished archive directory " +
                            archive_ + "/."),
                   std::string::npos);
         EXPECT_NE(out.find(" is removed"), std::string::npos);
         EXPECT_TRUE(layer_whole(layer));
         EXPECT_EQ(hidden_archives(), std::vector<std::string>{});
         EXPECT_EQ(archives_of(layer), std::vector<std::string>{});
       }},
      // A copy whose file or header cannot be written (a netCDF raster's
      // header is written into its copied file): the layer and the cause;
      // the copied files are gone, and none is said to be left as it was.
      {"the header of a copy", &CASES[3], no_space, false, ", which is not made",
       [&](const std::string &) { return group_directory() + "/r"; }, copy_words},
      {"the header of a netCDF copy", &CASES[4], no_space, false,
       ", which the copy made and has removed",
       [&](const std::string &) { return group_directory() + "/r"; }, copy_words},
  };
  for (const words_case &c : cases) {
    SCOPED_TRACE(c.name);
    size_t met = 0;
    bool said = false;
    bool injected = true;
    for (long n = 1; injected && n < 400; ++n) {
      SCOPED_TRACE("call " + std::to_string(n));
      const std::string layer = "w" + std::to_string(&c - cases) + "n" + std::to_string(n),
                        result = "r" + layer;
      make_layer(layer, *c.made);
      if (HasFatalFailure()) return;
      const orven_test::program_outcome faulted =
          run(c.made->words(layer, result), &c.f, n, {}, c.archive_watched ? archive_ : "");
      injected = !orven_test::read_file(report_).empty();
      if (!injected || faulted.status == 0 ||
          faulted.out.find(c.marker(layer)) == std::string::npos)
        continue;
      ++met;
      said = said || faulted.out.find(c.once) != std::string::npos;
      SCOPED_TRACE(faulted.out);
      c.check(layer, result, faulted.out);
      if (HasFailure()) return;
    }
    EXPECT_GT(met, 0u) << "no run met the row's file";
    EXPECT_TRUE(said) << "no run said " << c.once;
  }
}

// A layer whose own header is a fifo: its rows go, and each file that the
// header would name is left in place and named, with why.
TEST_F(DiskFixture, ARemovalNamesTheFilesAHeaderThatIsNoFileLeaves) {
  make_layer("fifohdr", CASES[0]);
  if (HasFatalFailure()) return;
  const std::string header = header_of("fifohdr"), data = group_file(0, "fifohdr.dat");
  ASSERT_TRUE(orven_test::file_exists(data));
  const std::string cells = orven_test::read_file(data);
  ASSERT_EQ(unlink(header.c_str()), 0);
  ASSERT_EQ(mkfifo(header.c_str(), 0644), 0);
  const orven_test::program_outcome removed = run({"-remove", "fifohdr"});
  EXPECT_EQ(removed.status, 0) << removed.out;
  EXPECT_NE(removed.out.find("File " + data + " is left in place: header " + header +
                             " of GIS layer \"fifohdr\" is a fifo, not a regular file, so what "
                             "it names is not known"),
            std::string::npos)
      << removed.out;
  EXPECT_EQ(status("fifohdr"), "");
  EXPECT_EQ(orven_test::read_file(data), cells);
  struct stat st;
  ASSERT_EQ(lstat(header.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace

namespace {

// What a cleaner meets at one of its names: a file its killed writer left,
// larger than a file read whole (1 MiB); the same where it cannot be read
// (every open fails with EIO) or where what the cleaner judges it by
// cannot be; a user's file at that name.
enum class met { killed_writers, unreadable, users };
const char *const MET[] = {"a killed writer's file over 1 MiB", "what cannot be read",
                           "a user's file"};

}  // namespace

// Every cleaner of what a killed writer left, in one world: the unpacking
// of a table file, an interrupted compression's table, the files of a
// layer registered by a writer that ended before its header.  Each clears
// what is provably its killed writer's at any size, without reading it,
// and keeps byte for byte, with a note naming it, what it cannot judge or
// what is a user's; no operation fails for what it keeps.
TEST_F(DiskFixture, EachCleanerClearsWhatItsKilledWriterLeftAndKeepsWhatItCannotJudge) {
  const size_t large = (1 << 20) + 4096;
  const std::string users(large, 'u');
  const fault killed = FAULTS[3];
  const std::string eio_preload = std::string("LD_PRELOAD=") + FAILING_WRITES_LIBRARY;
  const std::string sanitized = "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0";
  auto failing_reads = [&](const std::string &path) {
    return std::vector<std::string>{eio_preload, sanitized, "FAILING_READS_PATH=" + path};
  };
  auto has = [](const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
  };
  auto size_of = [](const std::string &path) -> off_t {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  };

  // The unpacking's world: a table and its rows packed beside the plain
  // name, as an archive keeps them.
  const std::string tables = data_file("tables");
  ASSERT_EQ(mkdir(tables.c_str(), 0775), 0);
  exec("create table " + schema() + ".big ( n integer , t character(8) )");
  const std::string plain = tables + "/big.unl";
  {
    std::string rows;
    for (int i = 0; i < 150000; ++i) rows += std::to_string(i) + "|abcdefgh|\n";
    orven_test::write_file(tables + "/source", rows);
    ASSERT_EQ(system(("gzip -c " + tables + "/source > " + plain + ".gz").c_str()), 0);
    unlink((tables + "/source").c_str());
  }
  auto partials = [&]() {
    std::vector<std::string> found;
    for (const std::string &name : orven_test::names_in(tables))
      if (name.compare(0, 9, ".big.unl.") == 0) found.push_back(tables + "/" + name);
    return found;
  };
  auto loaded = [&](const orven_test::program_outcome &load) {
    EXPECT_EQ(load.status, 0) << load.out;
    EXPECT_EQ(value("select count ( * ) from " + schema() + ".big"), "150000");
    EXPECT_FALSE(orven_test::file_exists(plain)) << "the unpacked copy goes after the load";
  };
  // A load killed part way until its partial file is over 1 MiB: each run
  // clears the earlier killed runs' partial files first.
  auto killed_partial = [&]() -> std::string {
    for (long n = 1; n < 200; ++n) {
      run({"-table_load", "big", plain}, &killed, n);
      const std::vector<std::string> left = partials();
      EXPECT_LE(left.size(), 1u) << "a killed run's partial file outlived the next run";
      struct stat st;
      if (left.size() == 1 && stat(left[0].c_str(), &st) == 0 &&
          static_cast<size_t>(st.st_size) > large)
        return left[0];
    }
    ADD_FAILURE() << "no kill left a partial file over 1 MiB";
    return "";
  };

  // The compression's world: a raster whose table is over 1 MiB (one
  // offset per row and one more), its header saying compressed over the
  // plain data, as a compression killed between the two leaves it.
  const int32_t tall = 300000;
  auto interrupted_compression = [&](const std::string &layer) -> std::string {
    const std::string header = group_file(0, layer + ".hdr");
    EXPECT_TRUE(orven_test::write_test_raster(header, tall, 1, {}, 0.0001));
    EXPECT_GT(register_layer(0, layer, header), 0);
    const std::string table = header.substr(0, header.size() - 4) + ".cmp";
    EXPECT_TRUE(orven_test::edit_raster_header(header, [&](raster_header *h) {
      h->compressed = 1;
      free(h->compression_file);
      h->compression_file = strdup(table.c_str());
    }));
    orven_test::write_file(table, std::string(4 * (static_cast<size_t>(tall) + 1), '\0'));
    return header;
  };

  // The half-made layer's world: a layer registered, its header not yet
  // written (the row names it and the data file), the writer gone, its
  // data file over 1 MiB.
  auto half_made = [&](const std::string &layer, bool own_directory) -> std::string {
    std::string header = group_file(0, layer + ".hdr");
    if (own_directory) {
      EXPECT_EQ(mkdir(data_file(layer).c_str(), 0775), 0);
      header = data_file(layer + "/" + layer + ".hdr");
    }
    EXPECT_TRUE(orven_test::write_test_raster(header, tall, 1, {}, 0.0001));
    const int32_t id = register_layer(0, layer, header);
    EXPECT_GT(id, 0);
    exec("update " + schema() + ".common_raster set status = 0 where gis_layer = '" + layer + "'");
    exec("update " + schema() + ".product set status = 0 where layer = '" + layer + "'");
    // As its registering writer left it, its mark beside the header
    EXPECT_TRUE(layer_leftovers::write_registration_mark(header, id));
    EXPECT_EQ(unlink(header.c_str()), 0);
    return header;
  };
  const std::string bystander = "bystander";
  make_layer(bystander, CASES[0]);
  if (HasFatalFailure()) return;
  int other = 0;
  // An operation on another layer, which runs the half-made cleaner.
  auto elsewhere = [&](const std::vector<std::string> &extra = {}) {
    const std::string copy = "elsewhere" + std::to_string(++other);
    const orven_test::program_outcome copied =
        run({"-copy", bystander, copy, copy, "NULL"}, nullptr, 0, extra);
    EXPECT_EQ(copied.status, 0) << copied.out;
    return copied;
  };

  struct place {
    const char *what;
    std::function<void(met)> check;
  };
  const place places[] = {
      {"an unpacking's partial file",
       [&](met m) {
         std::string partial;
         std::vector<std::string> extra;
         if (m == met::users) {
           partial = tables + "/.big.unl.4242.part";
           orven_test::write_file(partial, users);
         } else {
           partial = killed_partial();
           if (partial.empty()) return;
           if (m == met::unreadable) extra = failing_reads(partial);
         }
         const off_t size = size_of(partial);
         exec("delete from " + schema() + ".big");
         const orven_test::program_outcome load =
             run({"-table_load", "big", plain}, nullptr, 0, extra);
         loaded(load);
         if (m == met::killed_writers) {
           EXPECT_EQ(partials(), std::vector<std::string>{}) << load.out;
           EXPECT_FALSE(has(load.out, " is kept")) << load.out;
           return;
         }
         EXPECT_EQ(partials(), std::vector<std::string>{partial});
         EXPECT_EQ(size_of(partial), size);
         if (m == met::users) {
           EXPECT_EQ(orven_test::read_file(partial), users);
         }
         EXPECT_TRUE(
             has(load.out, "File " + partial + " is kept: " +
                               (m == met::users ? "no writer of this system marked it its own"
                                                : "it cannot be read (Input/output error)")))
             << load.out;
         // Once it reads, a killed writer's goes; a user's stays.
         exec("delete from " + schema() + ".big");
         loaded(run({"-table_load", "big", plain}));
         EXPECT_EQ(partials().size(), m == met::users ? 1u : 0u);
         unlink(partial.c_str());
       }},
      {"an interrupted compression's table",
       [&](met m) {
         const std::string layer = std::string("cmp") + std::to_string(static_cast<int>(m));
         const std::string header = interrupted_compression(layer);
         const std::string table = header.substr(0, header.size() - 4) + ".cmp";
         if (m == met::users) orven_test::write_file(table, "my own table\n");
         const std::string bytes = orven_test::read_file(table);
         const std::string header_bytes = orven_test::read_file(header);
         const orven_test::program_outcome op =
             run({"-uncompress", layer}, nullptr, 0,
                 m == met::unreadable ? failing_reads(header) : std::vector<std::string>{});
         if (m == met::unreadable) {
           // The header that names it cannot be read: nothing is judged.
           EXPECT_EQ(orven_test::read_file(table), bytes);
           EXPECT_EQ(orven_test::read_file(header), header_bytes);
           EXPECT_FALSE(has(op.out, "was left by an interrupted compression")) << op.out;
           EXPECT_EQ(status(layer), "1");
           return;
         }
         EXPECT_TRUE(has(op.out, "was left by an interrupted compression")) << op.out;
         EXPECT_EQ(status(layer), "1");
         if (m == met::killed_writers) {
           EXPECT_FALSE(orven_test::file_exists(table)) << op.out;
           EXPECT_FALSE(has(op.out, " is kept")) << op.out;
         } else {
           EXPECT_EQ(orven_test::read_file(table), bytes);
           EXPECT_TRUE(
               has(op.out, "File " + table + " is kept: it is no compression table of its raster"))
               << op.out;
         }
       }},
      {"a half-made layer's files",
       [&](met m) {
         const std::string layer = std::string("half") + std::to_string(static_cast<int>(m));
         // Where it cannot be judged, the layer's directory is not there (a
         // disk not mounted): its header's absence proves nothing.
         const std::string header = half_made(layer, m == met::unreadable);
         const std::string stem = header.substr(0, header.size() - 4);
         const std::string data = stem + ".dat", history = stem + ".hst";
         const off_t size = size_of(data);
         EXPECT_GT(static_cast<size_t>(size), 1u << 20);
         if (m == met::users) orven_test::write_file(history, users);
         std::string moved;
         if (m == met::unreadable) {
           const std::string directory = header.substr(0, header.rfind('/'));
           moved = directory + ".away";
           EXPECT_EQ(rename(directory.c_str(), moved.c_str()), 0);
         }
         const orven_test::program_outcome op = elsewhere();
         const std::string removed = "GIS layer \"" + layer + "\" was left by a writer";
         if (m == met::unreadable) {
           EXPECT_FALSE(has(op.out, removed)) << op.out;
           EXPECT_EQ(status(layer), "0");
           const std::string directory = header.substr(0, header.rfind('/'));
           EXPECT_EQ(rename(moved.c_str(), directory.c_str()), 0);
           EXPECT_EQ(size_of(data), size);
           // Back, it is a killed writer's layer again.
           const orven_test::program_outcome again = elsewhere();
           EXPECT_TRUE(has(again.out, removed)) << again.out;
           EXPECT_FALSE(orven_test::file_exists(data));
           return;
         }
         EXPECT_TRUE(has(op.out, removed)) << op.out;
         EXPECT_EQ(status(layer), "");
         EXPECT_FALSE(orven_test::file_exists(data)) << op.out;
         if (m == met::users) {
           EXPECT_EQ(orven_test::read_file(history), users);
           EXPECT_TRUE(has(op.out, "File " + history + " is kept: GIS layer \"" + layer +
                                       "\" was registered without naming it"))
               << op.out;
           unlink(history.c_str());
         } else {
           EXPECT_FALSE(has(op.out, " is kept")) << op.out;
         }
       }},
  };
  for (const place &p : places)
    for (met m : {met::killed_writers, met::unreadable, met::users}) {
      SCOPED_TRACE(std::string(p.what) + ", " + MET[static_cast<int>(m)]);
      p.check(m);
      if (HasFatalFailure()) return;
    }
  EXPECT_TRUE(layer_whole(bystander));
}
