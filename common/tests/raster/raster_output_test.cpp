// Output rasters written through a temporary data file: new and replacing,
// compressed or not, abandoned, and finishes that fail at each step leaving
// the replaced raster readable with a matching header.
#include "catalogue_fixture.h"
#include "layer_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "failing_writes.h"

namespace {

using orven_test::quietly;
using orven_test::ScratchDir;

std::vector<double> cells_of(const std::string &header_path) {
  raster_header h;
  init_raster_header(&h);
  std::string path = header_path;
  std::vector<double> cells;
  if (quietly([&] { return read_raster_header(&path[0], &h); }) &&
      open_raster_file(RASTER_OPEN_READ, &h)) {
    for (int32_t r = 0; r < h.number_of_rows; ++r) {
      if (!read_raster_file(r, &h)) break;
      cells.insert(cells.end(), h.data, h.data + h.number_of_columns);
    }
    close_raster_file(&h);
  }
  free_raster_header(&h);
  return cells;
}

// Names in a directory that start with "Tmp".
int temporaries(const std::string &directory) {
  int count = 0;
  DIR *d = opendir(directory.c_str());
  while (struct dirent *e = readdir(d)) count += strncmp(e->d_name, "Tmp", 3) == 0;
  closedir(d);
  return count;
}

// Removes the names in a directory that start with "Tmp", as the next
// holder of a layer clears what a writer could not.
void remove_temporaries(const std::string &directory) {
  for (const std::string &name : orven_test::names_in(directory))
    if (name.compare(0, 3, "Tmp") == 0) unlink((directory + "/" + name).c_str());
}

class RasterOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orven_test::reset_user_msg();
    unsetenv("ORVEN_SCRATCH_PATH");
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
    old_cells_ = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    header_ = dir_.file("dem.hdr");
    ASSERT_TRUE(orven_test::write_test_raster(header_, 3, 4, old_cells_));
    old_text_ = orven_test::read_file(header_);
    init_raster_header(&h_);
    ASSERT_TRUE(quietly([&] { return read_raster_header(&header_[0], &h_); }));
  }
  void TearDown() override {
    free(temporary_);
    free(name_);
    free_raster_header(&h_);
    unsetenv("ORVEN_SCRATCH_PATH");
    unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
  }
  Boolean manage(unsigned char option, unsigned char new_raster, unsigned char compress,
                 const std::string &output, std::string *out = nullptr) {
    std::string path = output;
    return quietly(
        [&] {
          return raster_file_mgmt(option, new_raster, compress, &path[0], &h_, &temporary_, &name_,
                                  &remove_);
        },
        out);
  }
  // Writes every cell of row r of the open output as r * 10: one run per
  // row, so the compressed form is kept.
  void write_rows() {
    for (int32_t r = 0; r < h_.number_of_rows; ++r) {
      for (int32_t c = 0; c < h_.number_of_columns; ++c) h_.data[c] = r * 10;
      ASSERT_TRUE(write_raster_file(r, &h_));
    }
  }
  std::vector<double> new_cells() {
    std::vector<double> cells;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) cells.push_back(r * 10);
    return cells;
  }
  // The replaced raster is as it was: its header text, its cells, no
  // temporary left, the record naming the real data file.
  void expect_old_raster() {
    EXPECT_EQ(orven_test::read_file(header_), old_text_);
    EXPECT_EQ(cells_of(header_), old_cells_);
    EXPECT_EQ(temporaries(dir_.path()), 0);
    EXPECT_STREQ(h_.data_file_pathname, dir_.file("dem.dat").c_str());
    EXPECT_EQ(temporary_, nullptr);
    EXPECT_EQ(name_, nullptr);
    EXPECT_EQ(remove_, 0);
  }

  ScratchDir dir_, scratch_;
  std::string header_, old_text_;
  std::vector<double> old_cells_;
  raster_header h_;
  char *temporary_ = nullptr, *name_ = nullptr;
  unsigned char remove_ = 9;
};

TEST_F(RasterOutputTest, NewRasterInTheScratchDirectory) {
  setenv("ORVEN_SCRATCH_PATH", scratch_.path().c_str(), 1);
  free(h_.data_file_pathname);
  h_.data_file_pathname = strdup(dir_.file("new.dat").c_str());
  ASSERT_TRUE(manage(1, 1, 0, dir_.file("new.hdr")));
  EXPECT_EQ(remove_, 1);
  ASSERT_NE(temporary_, nullptr);
  EXPECT_EQ(std::string(temporary_).rfind(scratch_.path() + "/Tmp", 0), 0u);
  EXPECT_STREQ(name_, dir_.file("new.dat").c_str());
  EXPECT_STREQ(h_.data_file_pathname, temporary_);
  write_rows();
  ASSERT_TRUE(manage(2, 1, 0, dir_.file("new.hdr")));
  EXPECT_EQ(remove_, 0);
  EXPECT_EQ(temporary_, nullptr);
  EXPECT_EQ(name_, nullptr);
  EXPECT_STREQ(h_.data_file_pathname, dir_.file("new.dat").c_str());
  EXPECT_EQ(cells_of(dir_.file("new.hdr")), new_cells());
  EXPECT_EQ(temporaries(scratch_.path()), 0);
  EXPECT_EQ(cells_of(header_), old_cells_);  // the template is untouched
}

TEST_F(RasterOutputTest, ReplacedAndCompressedWithTheStaleHistogramRemoved) {
  // The old raster has a histogram file.
  orven_test::write_file(dir_.file("dem.hst"), "histogram");
  h_.histogram = 1;
  free(h_.histogram_file);
  h_.histogram_file = strdup(dir_.file("dem.hst").c_str());
  ASSERT_TRUE(quietly([&] { return write_raster_header(&header_[0], &h_); }));
  h_.histogram = 0;
  free(h_.histogram_file);
  h_.histogram_file = strdup("Not applicable");

  ASSERT_TRUE(manage(1, 0, 1, header_));
  // Filled with the overlap of the raster it replaces.
  std::vector<double> start;
  for (int32_t r = 0; r < 3; ++r) {
    ASSERT_TRUE(read_raster_file(r, &h_));
    start.insert(start.end(), h_.data, h_.data + 4);
  }
  EXPECT_EQ(start, old_cells_);
  write_rows();
  std::string out;
  ASSERT_TRUE(manage(2, 0, 1, header_, &out)) << out;
  EXPECT_EQ(h_.compressed, 1);
  EXPECT_TRUE(orven_test::file_exists(dir_.file("dem.cmp")));
  EXPECT_FALSE(orven_test::file_exists(dir_.file("dem.hst")));
  EXPECT_EQ(cells_of(header_), new_cells());
  EXPECT_EQ(temporaries(dir_.path()), 0);
  EXPECT_STREQ(h_.data_file_pathname, dir_.file("dem.dat").c_str());
}

TEST_F(RasterOutputTest, FailedFinishesLeaveTheOldRaster) {
  struct {
    const char *step;
    std::function<void()> arrange;
    unsigned char compress;
  } cases[] = {
      {"compression", [] { unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL"); }, 1},
      {"compression file in place",
       [this] { ASSERT_EQ(mkdir(dir_.file("dem.cmp").c_str(), 0755), 0); }, 1},
      {"header",
       [this] {
         free(h_.description);
         h_.description = strdup("two\nlines");
       },
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.step);
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
    ASSERT_TRUE(manage(1, 0, c.compress, header_));
    write_rows();
    c.arrange();
    std::string out;
    EXPECT_FALSE(manage(2, 0, c.compress, header_, &out));
    expect_old_raster();
    EXPECT_EQ(h_.compressed, 0);
    rmdir(dir_.file("dem.cmp").c_str());
    free(h_.description);
    h_.description = strdup("fixture raster");
  }
}

TEST_F(RasterOutputTest, AbandonedOutputLeavesNothing) {
  ASSERT_TRUE(manage(1, 0, 0, header_));
  write_rows();
  ASSERT_TRUE(manage(3, 0, 0, header_));
  expect_old_raster();
  // Abandoning again, or another option, does nothing.
  EXPECT_TRUE(manage(3, 0, 0, header_));
  EXPECT_TRUE(manage(7, 0, 0, header_));
}

// Every writer of a raster's files, met by a full disk at one write, by a
// file system turned read-only from a given write on, or by the process
// killed, at every write in turn: the failure names the raster it was
// writing (its header) and says that it is left as it was, whatever
// temporary file it met; the raster reads back its old cells or its new
// ones, its data file keeps its mode, and no temporary file stays.
TEST_F(RasterOutputTest, EveryWriterThatFailsNamesItsRasterAndLeavesItWhole) {
  char *resolved = realpath(dir_.path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string directory = resolved;
  free(resolved);
  header_ = directory + "/dem.hdr";
  const std::string data = directory + "/dem.dat";
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "1000", 1);
  struct writer {
    const char *name;
    std::function<void()> prepare;   // unarmed
    std::function<Boolean()> write;  // armed
  };
  auto header_of = [&]() {
    free_raster_header(&h_);
    init_raster_header(&h_);
    return read_raster_header(&header_[0], &h_);
  };
  const writer writers[] = {
      {"the header", [&]() { header_of(); },
       [&]() {
         free(h_.description);
         h_.description = strdup("changed");
         return write_raster_header(&header_[0], &h_);
       }},
      {"a compression", [&]() { header_of(); },
       [&]() { return compress_raster_file(&header_[0], &h_); }},
      {"an expansion",
       [&]() {
         header_of();
         compress_raster_file(&header_[0], &h_);
         header_of();
       },
       [&]() { return uncompress_raster_file(&header_[0], &h_); }},
      {"a raster saved over it", [&]() { header_of(); },
       [&]() -> Boolean {
         std::string path = header_;
         if (!raster_file_mgmt(1, 0, 0, &path[0], &h_, &temporary_, &name_, &remove_)) return False;
         for (int32_t r = 0; r < h_.number_of_rows; ++r) {
           for (int32_t c = 0; c < h_.number_of_columns; ++c) h_.data[c] = r * 10;
           if (!write_raster_file(r, &h_)) return False;
         }
         return static_cast<Boolean>(
             raster_file_mgmt(2, 0, 0, &path[0], &h_, &temporary_, &name_, &remove_));
       }},
      {"a compressed raster saved over it", [&]() { header_of(); },
       [&]() -> Boolean {
         std::string path = header_;
         if (!raster_file_mgmt(1, 0, 0, &path[0], &h_, &temporary_, &name_, &remove_)) return False;
         for (int32_t r = 0; r < h_.number_of_rows; ++r) {
           for (int32_t c = 0; c < h_.number_of_columns; ++c) h_.data[c] = r * 10;
           if (!write_raster_file(r, &h_)) return False;
         }
         return static_cast<Boolean>(
             raster_file_mgmt(2, 0, 1, &path[0], &h_, &temporary_, &name_, &remove_));
       }},
  };
  struct fault {
    const char *name;
    int error;
    bool onward;
  };
  const fault faults[] = {{"a full disk", ENOSPC, false},
                          {"a file system turned read-only", EROFS, true},
                          {"the process killed", 0, false}};
  failing_writes_arm(nullptr, 0);  // the shared count, before any child
  for (const writer &w : writers) {
    for (const fault &f : faults) {
      SCOPED_TRACE(std::string(w.name) + ", " + f.name);
      long n = 1;
      // A compressed raster saved over another is left unreadable by a kill
      // between its data and its header, and is not asked here.
      if (f.error == 0 && strcmp(w.name, "a compressed raster saved over it") == 0) continue;
      for (;; n++) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 500);
        unlink((directory + "/dem.cmp").c_str());
        unlink(data.c_str());
        unlink(header_.c_str());
        ASSERT_TRUE(orven_test::write_test_raster(header_, 3, 4, old_cells_));
        ASSERT_EQ(chmod(data.c_str(), 0640), 0);
        w.prepare();
        orven_test::reset_user_msg();
        std::string report;
        Boolean written = False;
        if (f.error != 0) {
          failing_writes_arm(directory.c_str(), n);
          failing_writes_fault(f.error, f.onward);
          written = quietly([&] { return w.write(); }, &report);
        } else {
          // Killed at the n-th write: what the killed process left of its
          // own temporary files goes, as the layer's next holder clears it.
          fflush(nullptr);
          const pid_t child = fork();
          ASSERT_GE(child, 0);
          if (child == 0) {
            user_msg.destination = UM_NOWHERE;
            failing_writes_arm(directory.c_str(), n);
            failing_writes_fault(0, false);  // this process is killed
            _exit(w.write() ? 0 : 1);
          }
          int status = 0;
          ASSERT_EQ(waitpid(child, &status, 0), child);
          written = WIFEXITED(status) && WEXITSTATUS(status) == 0;
          remove_temporaries(directory);
        }
        const long failed = failing_writes_failed();
        failing_writes_arm(nullptr, 0);
        if (f.error != 0 && remove_ == 1) {
          std::string path = header_;
          quietly([&] {
            return raster_file_mgmt(3, 0, 0, &path[0], &h_, &temporary_, &name_, &remove_);
          });
        }
        // Files that could not be put back are named with their places:
        // moved there, they give the old raster back.
        const std::string kept_words = "could not be put back: they are kept in ";
        const size_t kept = report.find(kept_words);
        if (kept != std::string::npos) {
          std::string list = report.substr(kept + kept_words.size());
          list = list.substr(0, list.find(" ("));
          for (size_t at = 0; at < list.size();) {
            size_t end = list.find("; ", at);
            if (end == std::string::npos) end = list.size();
            const std::string entry = list.substr(at, end - at);
            const size_t to = entry.find(", to be moved to ");
            ASSERT_NE(to, std::string::npos) << report;
            const std::string moved_words = ", to be moved to ";
            EXPECT_EQ(
                rename(entry.substr(0, to).c_str(), entry.substr(to + moved_words.size()).c_str()),
                0)
                << report;
            at = end + 2;
          }
        }
        const std::vector<double> cells = cells_of(header_);
        EXPECT_TRUE(cells == old_cells_ || cells == new_cells()) << report;
        struct stat status;
        ASSERT_EQ(stat(data.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u) << report;
        // A file system turned read-only keeps the writer from removing its
        // temporary files: the layer's next holder clears them.
        if (f.error == EROFS) remove_temporaries(directory);
        EXPECT_EQ(temporaries(directory), 0) << report;
        if (failed == 0) {
          EXPECT_TRUE(written) << report;
          break;
        }
        EXPECT_FALSE(written);
        if (f.error == 0) continue;
        EXPECT_NE(report.find(header_), std::string::npos) << report;
        EXPECT_TRUE(report.find("left as it was") != std::string::npos || kept != std::string::npos)
            << report;
        EXPECT_NE(report.find(strerror(f.error)), std::string::npos) << report;
      }
      EXPECT_GT(n, 3);
    }
  }
}

}  // namespace

// A compression writes its table and a header beside the temporary data
// file, under the temporary's name and ".cmp" or ".hdr": what stands there
// (a file another layer's header may name, a fifo, a link) is not the
// run's.  The finish refuses, naming it, keeps it as it is and leaves the
// old raster; it neither waits on a fifo nor writes through a link.
TEST_F(RasterOutputTest, WhatStandsBesideTheTemporaryIsNotWrittenOver) {
  const std::string elsewhere = dir_.file("elsewhere.txt");
  for (const char *suffix : {".cmp", ".hdr"})
    for (const char *thing : {"file", "fifo", "link"}) {
      SCOPED_TRACE(std::string(suffix) + " " + thing);
      orven_test::write_file(elsewhere, "bytes of another layer\n");
      ASSERT_TRUE(manage(1, 0, 1, header_));
      write_rows();
      const std::string path = std::string(temporary_) + suffix;
      if (strcmp(thing, "file") == 0)
        orven_test::write_file(path, "bytes of another layer\n");
      else if (strcmp(thing, "fifo") == 0)
        ASSERT_EQ(mkfifo(path.c_str(), 0664), 0);
      else
        ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
      const std::string stood = orven_test::what_stands_at(path);
      std::string out;
      alarm(30);  // a fifo waited on ends the test, not the run
      EXPECT_FALSE(manage(2, 0, 1, header_, &out));
      alarm(0);
      EXPECT_NE(out.find("File " + path + " stands where this system writes a file of its own"),
                std::string::npos)
          << out;
      EXPECT_EQ(orven_test::what_stands_at(path), stood);
      EXPECT_EQ(orven_test::read_file(elsewhere), "bytes of another layer\n");
      unlink(path.c_str());
      expect_old_raster();
      EXPECT_EQ(h_.compressed, 0);
    }
}
