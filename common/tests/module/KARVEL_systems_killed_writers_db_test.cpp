// KARVEL_systems as a process, killed at each step of a writer that sets a
// layer not valid or registers one (copy, restore, archive, removal), on a
// layer of several megabytes: the failing-writes shim counts the run's
// calls under the data root on a sound run first, and the writer is then
// killed before each step it takes there (the first call of each kind of
// call in a row, and the middle of a long row of them, where a kill lands
// inside the data).  The user then moves the killed layer's header aside,
// and an operation on another layer runs the half-made cleaner.  What the
// killed writer's record does not prove half-made stays byte for byte and
// row for row, and the run names the layer kept where it is not valid; a
// layer that a copy or restore registered and left with its mark is
// cleared whole.  With the header back, the writer's own retry finishes
// the work and leaves no temporary, mark, journal or work directory.
#include "layer_leftovers.h"
#include "program_disk_fixture.h"
#include "program_run.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string PROGRAM = KARVEL_SYSTEMS_PROGRAM;

// The killed layers: 1,100 rows of 1,000 four-byte cells (4.4 MB of data),
// a different value in every row.
const int32_t ROWS = 1100, COLUMNS = 1000;
std::vector<double> cells() {
  std::vector<double> values(static_cast<size_t>(ROWS) * COLUMNS);
  for (int32_t r = 0; r < ROWS; ++r)
    for (int32_t c = 0; c < COLUMNS; ++c)
      values[static_cast<size_t>(r) * COLUMNS + c] = r % 251 + c / 100;
  return values;
}

// The writers, each a family of the table: what its command is and what
// its record is.
struct writer_case {
  const char *name;
  enum { COPY, RESTORE, ARCHIVE, REMOVAL } kind;
};

void PrintTo(const writer_case &c, std::ostream *os) {
  *os << c.name;
}

const writer_case WRITERS[] = {
    {"copy", writer_case::COPY},
    {"restore", writer_case::RESTORE},
    {"archive", writer_case::ARCHIVE},
    {"removal", writer_case::REMOVAL},
};

// At most this many kills per writer: the step boundaries first.
const size_t MOST_KILLS = 24;

class KilledWriters : public orven_test::ProgramDiskTest,
                      public ::testing::WithParamInterface<writer_case> {
 protected:
  void SetUp() override {
    ProgramDiskTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    trace_ = home_.file("trace");
    const std::string small = group_file(0, "bystander.hdr");
    ASSERT_TRUE(orven_test::write_test_raster(small, 20, 30));
    ASSERT_GT(register_layer(0, "bystander", small), 0);
  }

  // A sound run, or with `kill_at` > 0 one killed before its kill_at-th call
  // under the data root; with `trace`, a sound run whose calls the shim
  // lists in trace_.
  orven_test::program_outcome run(const std::vector<std::string> &words, long kill_at = 0,
                                  bool trace = false) {
    std::vector<std::string> env = {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0",
                                    "ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL=90"};
    if (kill_at > 0 || trace) {
      unlink(trace_.c_str());
      const std::vector<std::string> shim =
          shim_environment(data_root(), trace ? 1000000000L : kill_at, "KILL");
      env.insert(env.end(), shim.begin(), shim.end());
      env.push_back("FAILING_WRITES_LINKS=1");
      env.push_back("FAILING_WRITES_UNLINKS=1");
      env.push_back("FAILING_WRITES_SHORT_COPIES=" + std::to_string(1 << 20));
      if (trace) env.push_back("FAILING_WRITES_TRACE=" + trace_);
    }
    orven_test::program_outcome outcome = orven_test::run_program(PROGRAM, words, env);
    if (kill_at > 0) wait_for_the_killed_session();
    return outcome;
  }

  // A killed program's server session ends once the server sees its
  // connection closed; until then it holds the locks the cleaner asks
  // about.  Waits until no other session holds a lock of this catalogue.
  void wait_for_the_killed_session() {
    const std::string s = schema();
    const std::string held =
        "select count ( * ) from pg_locks where locktype = 'advisory' and pid <> "
        "pg_backend_pid ( ) and database = ( select oid from pg_database where datname = "
        "current_database ( ) ) and classid in ( hashtext ( 'ORVEN layer change " +
        s + "' ) :: oid , hashtext ( 'ORVEN layer files " + s +
        "' ) :: oid , hashtext ( 'ORVEN layer files holder " + s + "' ) :: oid , hashtext ( '" + s +
        "' ) :: oid )";
    bool free = false;
    for (int i = 0; i < 3000 && !(free = query_value(held) == "0"); ++i) usleep(10000);
    ASSERT_TRUE(free) << "a killed run's session holds its locks on";
  }

  std::string header_of(const std::string &layer) {
    return query_value("select header_pathname from " + schema() +
                       ".common_raster where gis_layer = '" + layer + "'");
  }
  // Both catalogue rows of a layer as text ("" when there are none).
  std::string rows_of(const std::string &layer) {
    return query_value("select p::text from " + schema() + ".product p where layer = '" + layer +
                       "'") +
           "|" +
           query_value("select g::text from " + schema() + ".common_raster g where gis_layer = '" +
                       layer + "'");
  }

  // The bytes of every file under the data root (the group directory and
  // the archive root, one level of directories down) but the bystander's
  // copies: what a run on another layer must leave as it is.
  std::map<std::string, std::string> files() {
    std::map<std::string, std::string> bytes;
    for (const std::string &directory : {group_directory(), archive_}) {
      for (const std::string &name : orven_test::names_in(directory)) {
        if (name.compare(0, 9, "elsewhere") == 0) continue;
        const std::string path = directory + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
          if (path == archive_) continue;
          for (const std::string &inner : orven_test::names_in(path))
            bytes[path + "/" + inner] = orven_test::read_file(path + "/" + inner);
          bytes[path + "/"] = "directory";
        } else {
          bytes[path] = orven_test::read_file(path);
        }
      }
    }
    return bytes;
  }
  // The names that a finished writer leaves nowhere: temporaries,
  // registration marks, rename journals, archive work directories and
  // unlogged marks.
  std::vector<std::string> leftovers() {
    std::vector<std::string> found;
    for (const std::string &name : orven_test::names_in(group_directory()))
      if (name.compare(0, 3, "Tmp") == 0 || name.find(".registering") != std::string::npos ||
          name.compare(0, 14, ".orven_rename.") == 0 || name.find(".part") != std::string::npos)
        found.push_back(name);
    for (const std::string &name : orven_test::names_in(archive_)) {
      if (name[0] == '.') found.push_back(name);
      if (orven_test::file_exists(archive_ + "/" + name + "/.unlogged"))
        found.push_back(name + "/.unlogged");
    }
    return found;
  }

  // A valid layer of ROWS x COLUMNS cells in group 0 under the file name
  // `layer`.
  void make_layer(const std::string &layer) {
    const std::string header = group_file(0, layer + ".hdr");
    ASSERT_TRUE(orven_test::write_test_raster(header, ROWS, COLUMNS, cells_, 0.01));
    ASSERT_GT(register_layer(0, layer, header), 0);
  }
  // Whether the layer is valid with the source's data, byte for byte.
  ::testing::AssertionResult whole(const std::string &layer) {
    if (status(layer) != "1") return ::testing::AssertionFailure() << layer << " is not valid";
    std::string header = header_of(layer);
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    if (!read_raster_header(&header[0], &h))
      return ::testing::AssertionFailure() << "header " << header << " unreadable";
    const std::string data = h.data_file_pathname != nullptr ? h.data_file_pathname : "";
    const bool compressed = h.compressed != 0;
    free_raster_header(&h);
    if (compressed) return ::testing::AssertionFailure() << layer << " is compressed";
    if (orven_test::read_file(data) != source_data_)
      return ::testing::AssertionFailure() << "the data of " << layer << " differ";
    return ::testing::AssertionSuccess();
  }

  // The calls to be killed at, from a sound run's trace: the first call of
  // each row of calls of one kind and the middle of each long row, thinned
  // evenly to MOST_KILLS, the first and the last always in.
  std::vector<long> kill_points() {
    std::vector<std::pair<long, std::string>> calls;
    std::istringstream lines(orven_test::read_file(trace_));
    long n = 0;
    std::string call;
    while (lines >> n >> call) calls.push_back({n, call});
    std::vector<long> points;
    for (size_t i = 0; i < calls.size();) {
      size_t end = i;
      while (end < calls.size() && calls[end].second == calls[i].second) ++end;
      points.push_back(calls[i].first);
      if (end - i >= 3) points.push_back(calls[i + (end - i) / 2].first);
      i = end;
    }
    if (!calls.empty() && points.back() != calls.back().first) points.push_back(calls.back().first);
    if (points.size() <= MOST_KILLS) return points;
    std::vector<long> thinned;
    for (size_t k = 0; k < MOST_KILLS; ++k)
      thinned.push_back(points[k * (points.size() - 1) / (MOST_KILLS - 1)]);
    return thinned;
  }

  // The command of the writer on the layer `layer`.
  std::vector<std::string> words(const writer_case &c, const std::string &layer) {
    switch (c.kind) {
      case writer_case::COPY:
        return {"-copy", "source", layer, layer, "NULL"};
      case writer_case::RESTORE:
        return {"-restore", shared_, layer, layer, "NULL"};
      case writer_case::ARCHIVE:
        return {"-archive", layer};
      case writer_case::REMOVAL:
        return {"-remove", layer};
    }
    return {};
  }
  bool registers(const writer_case &c) {
    return c.kind == writer_case::COPY || c.kind == writer_case::RESTORE;
  }

  std::string trace_, shared_, source_data_;
  std::vector<double> cells_ = cells();
  int bystander_runs_ = 0;
};

TEST_P(KilledWriters, AKillAtAnyStepWithTheHeaderAsideLosesNothingTheWriterDidNotProveHalfMade) {
  const writer_case &c = GetParam();
  // The source of a copy, and the shared directory a restore reads.
  make_layer("source");
  if (HasFatalFailure()) return;
  source_data_ = orven_test::read_file(group_file(0, "source.dat"));
  ASSERT_GT(source_data_.size(), 4u << 20);
  if (c.kind == writer_case::RESTORE) {
    const orven_test::program_outcome shared = run({"-share", "source"});
    ASSERT_EQ(shared.status, 0) << shared.out;
    const std::vector<std::string> made = archives_of("source");
    ASSERT_EQ(made.size(), 1u);
    shared_ = archive_ + "/" + made[0];
  }

  // A sound run lists the calls of the writer.
  if (!registers(c)) make_layer("traced");
  if (HasFatalFailure()) return;
  const orven_test::program_outcome traced = run(words(c, "traced"), 0, true);
  ASSERT_EQ(traced.status, 0) << traced.out;
  const std::vector<long> points = kill_points();
  ASSERT_GE(points.size(), 2u) << orven_test::read_file(trace_);

  int proved = 0, kept = 0;
  for (const long n : points) {
    const std::string layer = "killed" + std::to_string(n);
    SCOPED_TRACE(layer + ": killed at call " + std::to_string(n));
    if (!registers(c)) make_layer(layer);
    if (HasFatalFailure()) return;
    const orven_test::program_outcome killed = run(words(c, layer), n);
    if (HasFatalFailure()) return;
    ASSERT_NE(orven_test::read_file(report_), "") << "no kill at call " << n << ": " << killed.out;

    // Step 1: the header moved aside where the layer still has one.
    const std::string state = status(layer), header = header_of(layer);
    const std::string aside = header + ".aside";
    const bool moved = !header.empty() && orven_test::file_exists(header);
    if (moved) {
      ASSERT_EQ(rename(header.c_str(), aside.c_str()), 0);
    }
    const std::string row_text = rows_of(layer);
    const bool marked =
        !header.empty() && orven_test::file_exists(layer_leftovers::registration_mark_path(header));
    const std::map<std::string, std::string> before = files();

    // Step 2: an operation on another layer, which runs the cleaner.
    const std::string copy = "elsewhere" + std::to_string(++bystander_runs_);
    const orven_test::program_outcome other = run({"-copy", "bystander", copy, copy, "NULL"});
    ASSERT_EQ(other.status, 0) << other.out;
    const std::string named = "GIS layer \"" + layer + "\"";
    const std::string cleared = named +
                                " was left by a writer that ended before it wrote its "
                                "header " +
                                header + ": its catalogue rows are removed";
    if (state == "0" && marked) {
      // Step 3a: registered, not marked valid, its mark there: half-made.
      ++proved;
      EXPECT_TRUE(registers(c)) << "only a registering writer leaves its mark";
      EXPECT_NE(other.out.find(cleared), std::string::npos) << other.out;
      EXPECT_EQ(rows_of(layer), "|");
      for (const std::string &name : orven_test::names_in(group_directory()))
        if (name.compare(0, layer.size() + 1, layer + ".") == 0) {
          EXPECT_EQ(group_directory() + "/" + name, aside) << "left of the half-made layer";
        }
      EXPECT_EQ(leftovers(), std::vector<std::string>{}) << other.out;
      // What the user moved aside is not the writer's: it stays.
      if (moved) {
        EXPECT_TRUE(orven_test::file_exists(aside));
        unlink(aside.c_str());
      }
    } else {
      // Step 3b: anything else is left as the writer left it, and a layer
      // not valid whose header is missing is named kept.
      EXPECT_EQ(other.out.find(cleared), std::string::npos) << other.out;
      EXPECT_EQ(rows_of(layer), row_text);
      EXPECT_EQ(files(), before) << other.out;
      if (state == "0") {
        ++kept;
        // No save's record is beside it: the words say so.
        EXPECT_NE(other.out.find(named + " is not valid and its header " + header +
                                 " is missing, and no record of a writer that registered it is "
                                 "found: its rows and files are kept"),
                  std::string::npos)
            << other.out;
      } else {
        EXPECT_EQ(other.out.find(named), std::string::npos) << other.out;
      }
      if (moved) {
        ASSERT_EQ(rename(aside.c_str(), header.c_str()), 0);
      }
    }

    // Step 4: the writer's own retry finishes the work.
    const std::string after_kill = status(layer);
    const orven_test::program_outcome again = run(words(c, layer));
    switch (c.kind) {
      case writer_case::COPY:
      case writer_case::RESTORE:
        // A layer made whole before the kill is there already.
        if (after_kill != "1") {
          EXPECT_EQ(again.status, 0) << again.out;
        }
        EXPECT_TRUE(whole(layer)) << again.out;
        EXPECT_EQ(orven_test::read_file(group_file(0, "source.dat")), source_data_);
        break;
      case writer_case::ARCHIVE:
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(status(layer), "");
        EXPECT_EQ(archives_of(layer).size(), 1u) << again.out;
        EXPECT_EQ(query_value("select count(*) from " + schema() +
                              ".archive_control where layer_name = '" + layer + "'"),
                  "1");
        break;
      case writer_case::REMOVAL:
        if (!after_kill.empty()) {
          EXPECT_EQ(again.status, 0) << again.out;
        }
        EXPECT_EQ(status(layer), "");
        break;
    }
    if (c.kind == writer_case::ARCHIVE || c.kind == writer_case::REMOVAL) {
      for (const std::string &name : orven_test::names_in(group_directory())) {
        EXPECT_NE(name.compare(0, layer.size() + 1, layer + "."), 0) << name << ": " << again.out;
      }
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << again.out;
    if (HasFailure()) {
      ADD_FAILURE() << c.name << " killed at call " << n << ":\n"
                    << killed.out << "\nthe other layer's run:\n"
                    << other.out << "\nagain:\n"
                    << again.out;
      return;
    }
  }
  // The table reached the states the writer's records tell apart.
  if (registers(c)) {
    EXPECT_GT(proved, 0) << "no kill left a half-made layer";
  } else {
    EXPECT_GT(kept, 0) << "no kill left the layer not valid";
  }
}

// A writer killed at steps of its run, and another layer's header (the
// bystander's) moved aside before the writer's own retry: that header may
// name any file, so the retry either finishes or leaves the layer as the
// kill left it, never rows gone with files kept (files of no layer, which
// a later restore or copy to the name would find "already there" for
// ever).  With the header back, the retry brings the layer to one state:
// a copy or restore whole, an archive logged once with the layer gone, a
// removal gone with its files.
TEST_P(KilledWriters, AnotherHeaderAsideNeverLeavesFilesOfNoLayer) {
  const writer_case &c = GetParam();
  make_layer("source");
  if (HasFatalFailure()) return;
  source_data_ = orven_test::read_file(group_file(0, "source.dat"));
  if (c.kind == writer_case::RESTORE) {
    const orven_test::program_outcome shared = run({"-share", "source"});
    ASSERT_EQ(shared.status, 0) << shared.out;
    const std::vector<std::string> made = archives_of("source");
    ASSERT_EQ(made.size(), 1u);
    shared_ = archive_ + "/" + made[0];
  }
  if (!registers(c)) make_layer("traced");
  if (HasFatalFailure()) return;
  const orven_test::program_outcome traced = run(words(c, "traced"), 0, true);
  ASSERT_EQ(traced.status, 0) << traced.out;
  std::vector<long> points = kill_points();
  ASSERT_GE(points.size(), 2u);
  // The first, a middle and the last step are enough here
  points = {points.front(), points[points.size() / 2], points.back()};
  const std::string bystander = group_file(0, "bystander.hdr"),
                    aside = group_file(0, "bystander.hdr.aside");
  int kept_whole = 0;
  for (const long n : points) {
    const std::string layer = "aside" + std::to_string(n);
    SCOPED_TRACE(layer + ": killed at call " + std::to_string(n));
    if (!registers(c)) make_layer(layer);
    if (HasFatalFailure()) return;
    const orven_test::program_outcome killed = run(words(c, layer), n);
    if (HasFatalFailure()) return;
    ASSERT_NE(orven_test::read_file(report_), "") << "no kill at call " << n << ": " << killed.out;
    ASSERT_EQ(rename(bystander.c_str(), aside.c_str()), 0);
    const std::string header = header_of(layer);
    const orven_test::program_outcome retried = run(words(c, layer));
    if (retried.out.find("; nothing is removed: mend or remove GIS layer \"bystander\" first") !=
        std::string::npos)
      ++kept_whole;
    // Rows gone means every file of the layer gone
    if (status(layer).empty() && c.kind != writer_case::COPY && c.kind != writer_case::RESTORE) {
      for (const std::string &name : orven_test::names_in(group_directory())) {
        EXPECT_NE(name.compare(0, layer.size() + 1, layer + "."), 0)
            << name << " is of no layer: " << retried.out;
      }
    }
    ASSERT_EQ(rename(aside.c_str(), bystander.c_str()), 0);
    const orven_test::program_outcome again = run(words(c, layer));
    switch (c.kind) {
      case writer_case::COPY:
      case writer_case::RESTORE:
        EXPECT_TRUE(whole(layer)) << retried.out << "\n" << again.out;
        break;
      case writer_case::ARCHIVE:
      case writer_case::REMOVAL:
        EXPECT_EQ(status(layer), "") << retried.out << "\n" << again.out;
        for (const std::string &name : orven_test::names_in(group_directory())) {
          EXPECT_NE(name.compare(0, layer.size() + 1, layer + "."), 0)
              << name << ": " << retried.out << "\n"
              << again.out;
        }
        if (c.kind == writer_case::ARCHIVE) {
          EXPECT_EQ(query_value("select count(*) from " + schema() +
                                ".archive_control where layer_name = '" + layer + "'"),
                    "1");
        }
        break;
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << again.out;
    if (HasFailure()) {
      ADD_FAILURE() << c.name << " killed at call " << n << ":\n"
                    << killed.out << "\nretried with the header aside:\n"
                    << retried.out << "\nagain:\n"
                    << again.out;
      return;
    }
  }
  // The table reached a retry that the header aside kept whole
  EXPECT_GT(kept_whole, 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, KilledWriters, ::testing::ValuesIn(WRITERS),
                         [](const ::testing::TestParamInfo<writer_case> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
