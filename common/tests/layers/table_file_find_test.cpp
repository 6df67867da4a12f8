// Finding a table's schema or data file, or unpacking its ".gz" copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common_external.h"
#include "table_files.h"
#include "test_support.h"

namespace {

using orven_test::ScratchDir;
using orven_test::StdoutCapture;

const table_file_texts texts = {"Packed name", "No such file", "Empty file"};

class TableFileFind : public ::testing::Test {
 protected:
  void SetUp() override {
    orven_test::reset_user_msg();
    user_msg.destination = UM_STDOUT;
    setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "0", 1);
    plain_ = dir_.file("rows.unl");
    orven_test::write_file(dir_.file("source"), "1|one|\n2|two|\n");
    ASSERT_EQ(system(("gzip -c " + dir_.file("source") + " > " + plain_ + ".gz").c_str()), 0);
  }
  ScratchDir dir_;
  std::string plain_;
};

TEST_F(TableFileFind, UnpacksTheGzipCopyIntoANewFile) {
  bool unpacked = false;
  int64_t size = 0;
  ASSERT_TRUE(table_file_find(&plain_[0], texts, "table_load", &unpacked, &size));
  EXPECT_TRUE(unpacked);
  EXPECT_EQ(size, 14);
  EXPECT_EQ(orven_test::read_file(plain_), "1|one|\n2|two|\n");
}

// A dangling link under the plain name would have had the rows written
// wherever it points; a name that exists as anything is refused.
TEST_F(TableFileFind, RefusesAPlainNameThatIsADanglingLink) {
  ScratchDir elsewhere;
  const std::string victim = elsewhere.file("victim");
  ASSERT_EQ(symlink(victim.c_str(), plain_.c_str()), 0);
  bool unpacked = true;
  int64_t size = 0;
  StdoutCapture capture;
  EXPECT_FALSE(table_file_find(&plain_[0], texts, "table_load", &unpacked, &size));
  const std::string out = capture.stop();
  EXPECT_FALSE(unpacked);
  EXPECT_EQ(user_msg.option, 109);
  EXPECT_NE(out.find("already exists"), std::string::npos) << out;
  EXPECT_FALSE(orven_test::file_exists(victim));
  struct stat status;
  EXPECT_EQ(lstat(plain_.c_str(), &status), 0);  // the link itself is left alone
}

TEST_F(TableFileFind, AGzipCopyThatIsNotGzipIsRefusedAndLeavesNothing) {
  orven_test::write_file(plain_ + ".gz", "plain text, not packed\n");
  bool unpacked = false;
  int64_t size = 0;
  StdoutCapture capture;
  EXPECT_FALSE(table_file_find(&plain_[0], texts, "table_load", &unpacked, &size));
  capture.stop();
  EXPECT_EQ(user_msg.option, 303);
  EXPECT_FALSE(orven_test::file_exists(plain_));
}

}  // namespace
