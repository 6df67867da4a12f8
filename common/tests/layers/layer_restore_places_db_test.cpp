// Where a restored layer goes: back into the sub-directory of its group
// directory that it was archived from when that still exists, else into the
// group directory; a sub-directory that would leave the group directory is
// refused.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue_fixture.h"

namespace {

using orven_test::file_exists;

std::string only_entry(const std::string &directory) {
  std::string found;
  if (DIR *dir = opendir(directory.c_str())) {
    while (struct dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.') found = directory + "/" + entry->d_name;
    closedir(dir);
  }
  return found;
}

class RestorePlaces : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    user_msg.destination = UM_NOWHERE;
    setenv("ORVEN_ARCHIVE", archive_.path().c_str(), 1);
    setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "0", 1);
  }
  void TearDown() override {
    unsetenv("ORVEN_ARCHIVE");
    CatalogueTest::TearDown();
  }
  std::string text() const { return user_msg.text ? user_msg.text : ""; }
  orven_test::ScratchDir archive_;
};

TEST_F(RestorePlaces, SubDirectoryKeptWhileItExists) {
  std::string group = group_file(0, "");
  group.pop_back();
  ASSERT_EQ(mkdir((group + "/north").c_str(), 0775), 0);
  std::string header = group + "/north/dem.hdr";
  ASSERT_TRUE(orven_test::write_test_raster(header, 2, 2));
  ASSERT_GT(register_layer(0, "dem", header, true, "f"), 0);
  char name[65] = "dem";
  ASSERT_TRUE(archive_layer(GO_YES, name, GO_YES, nullptr)) << text();
  std::string product = only_entry(archive_.path()) + "/product";
  ASSERT_TRUE(remove_layer(name)) << text();

  ASSERT_TRUE(restore_layer(&product[0], nullptr, nullptr, nullptr, nullptr, nullptr)) << text();
  EXPECT_TRUE(file_exists(header));
  EXPECT_TRUE(file_exists(group + "/north/dem.dat"));
  ASSERT_TRUE(remove_layer(name)) << text();

  // The sub-directory gone: the group directory itself.
  ASSERT_EQ(rmdir((group + "/north").c_str()), 0);
  ASSERT_TRUE(restore_layer(&product[0], nullptr, nullptr, nullptr, nullptr, nullptr)) << text();
  EXPECT_TRUE(file_exists(group + "/dem.hdr"));
  ASSERT_TRUE(remove_layer(name)) << text();

  // A recorded header path that climbs out of the group directory.
  std::string record = orven_test::read_file(product);
  std::string climbing = group + "/../../../outside/dem.hdr";
  size_t at = record.find(header);
  ASSERT_NE(at, std::string::npos);
  record.replace(at, header.size(), climbing);
  orven_test::write_file(product, record);
  EXPECT_FALSE(restore_layer(&product[0], nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(text(), "Invalid archived sub-directory ../../../outside");
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product"), "0");
  EXPECT_FALSE(file_exists(group + "/dem.hdr"));
}

}  // namespace
