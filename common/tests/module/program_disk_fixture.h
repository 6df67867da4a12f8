// A catalogue test that runs KARVEL_systems over its data root, with the
// failing-writes shim preloaded where a case asks for a fault: a home of
// its own (its colour tables there), an archive root under the data root,
// and the file the shim reports its faults in.
#ifndef ORVEN_PROGRAM_DISK_FIXTURE_H
#define ORVEN_PROGRAM_DISK_FIXTURE_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue_fixture.h"

namespace orven_test {

class ProgramDiskTest : public CatalogueTest {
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

  // What preloads the shim into the program and arms it at the n-th call
  // under `directory` with `error` (ENOSPC, EIO, EROFS, KILL or STOP).  The
  // report is emptied first, so that what it holds is this run's.
  std::vector<std::string> shim_environment(const std::string &directory, long n,
                                            const std::string &error) {
    unlink(report_.c_str());
    return {std::string("LD_PRELOAD=") + FAILING_WRITES_LIBRARY,
            // A sanitized program finds its runtime after the shim.
            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
            "FAILING_WRITES_DIRECTORY=" + directory, "FAILING_WRITES_AT=" + std::to_string(n),
            "FAILING_WRITES_ERROR=" + error, "FAILING_WRITES_REPORT=" + report_};
  }

  // The status of a layer ("" when the catalogue has no such layer).
  std::string status(const std::string &layer) {
    return query_value("select status from " + schema() + ".product where layer = '" + layer + "'");
  }
  std::string group_directory() {
    const std::string any = group_file(0, "x");
    return any.substr(0, any.rfind('/'));
  }

  // Archive directories of a layer (hidden work directories apart).
  std::vector<std::string> archives_of(const std::string &layer) {
    std::vector<std::string> found;
    for (const std::string &name : names_in(archive_))
      if (name.compare(0, layer.size() + 1, layer + ".") == 0) found.push_back(name);
    return found;
  }

  ScratchDir home_;
  std::string archive_, report_;
};

}  // namespace orven_test

#endif
