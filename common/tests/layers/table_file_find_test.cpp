// Finding a table's schema or data file, or unpacking its ".gz" copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// The loader's reading of a data file, with no database: records joined
// over lines, numbers read as a load reads them, and every refusal a load
// makes of the file itself.
TEST(TableLoadRead, ReadsAndRefusesAsTheLoaderDoes) {
  orven_test::reset_user_msg();
  user_msg.destination = UM_STDOUT;
  setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "0", 1);
  ScratchDir dir;
  const std::string path = dir.file("rows.unl");
  const std::vector<int32_t> types = {SQL_TYPE_FLOAT8, SQL_TYPE_CHAR, SQL_TYPE_SMALLINT};
  const std::vector<bool> characters = {false, true, false};
  struct read_case {
    const char *what;
    std::string text;
    bool read;
    long records;
    const char *report;  // a part of the refusal's text
  };
  const read_case cases[] = {
      {"numbers beyond the type, NULL, a record over two lines and a CR LF inside a text",
       "1e400|big|1|\n-1e400|neg|2|\n1e-400|tiny|3|\n4|split\n4|\n5|cr\r\nlf|5|\n|null|-32768|\n",
       true, 6, ""},
      {"a last record short of its fields", "1|a|2|\n   \n7|\n", false, 0,
       "ends with the file before its 3 fields"},
      {"a text where a number is due", "abc|x|1|\n", false, 0, "Invalid numerical value \"abc\""},
      {"a NUL byte", std::string("1|a\0b|2|\n", 9), false, 0, "holds a NUL byte"},
      {"one field too many", "1|a|2|3|\n", false, 0, "has 4 fields, not 3"},
      {"no separator at the end", "1|a|2\n", false, 0, "does not end in \"|\""},
  };
  for (const read_case &c : cases) {
    orven_test::write_file(path, c.text);
    long records = -1;
    StdoutCapture capture;
    const Boolean read = table_load_read("rows", path.c_str(), types, characters, &records);
    const std::string out = capture.stop();
    EXPECT_EQ(read != 0, c.read) << c.what << "\n" << out;
    if (c.read) {
      EXPECT_EQ(records, c.records) << c.what;
    }
    EXPECT_NE(out.find(c.report), std::string::npos) << c.what << "\n" << out;
  }
}
