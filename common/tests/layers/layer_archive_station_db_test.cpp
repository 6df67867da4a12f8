// Archive and restore of a point layer on "station", which lives in the
// KARVEL schema, and the older layout of archive_control.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue_fixture.h"

namespace {

// Archives, removes and restores a point layer whose attribute table sits in a second schema,
// checking at each stage the rows of that table and the catalogue. The fixture builds both schemas
// and points the library at scratch directories through environment variables. The single test
// registers the layer, archives it, and passes the one entry found in the archive directory to two
// restores, the first made to fail and the second expected to succeed.
std::string only_entry(const std::string &directory) {
  std::string found;
  if (DIR *dir = opendir(directory.c_str())) {
    while (struct dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.') found = directory + "/" + entry->d_name;
    closedir(dir);
  }
  return found;
}

class ArchiveStation : public orven_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // A skip or fatal failure in the base SetUp does not end this function by itself. Returning
    // here also leaves karvel_ empty, which tells TearDown that there is no second schema to drop.
    if (IsSkipped() || HasFatalFailure()) return;
    user_msg.destination = UM_NOWHERE;
    // The catalogue in the test's schema, archive_control in the older layout.
    orven_test::create_catalogue(conn_, schema(), true);
    karvel_ = schema() + "_k";
    // Clears what a run that never reached TearDown may have left under the same name.
    exec("drop schema if exists " + karvel_ + " cascade");
    exec("create schema " + karvel_);
    exec("create table " + karvel_ + ".station ( id integer primary key , name text )");
    exec("insert into " + karvel_ + ".station values ( 1 , 'Upper Ford' ) , ( 2 , 'Mill' )");
    setenv("KARVEL_SCHEMA", karvel_.c_str(), 1);
    setenv("ORVEN_COMMON_DATA", data_.path().c_str(), 1);
    setenv("ORVEN_ARCHIVE", archive_.path().c_str(), 1);
    setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "0", 1);
  }
  void TearDown() override {
    if (!karvel_.empty()) exec("drop schema if exists " + karvel_ + " cascade");
    unsetenv("KARVEL_SCHEMA");
    unsetenv("ORVEN_COMMON_DATA");
    unsetenv("ORVEN_ARCHIVE");
    SessionTest::TearDown();
  }
  std::string text() const { return user_msg.text ? user_msg.text : ""; }

  std::string karvel_;
  orven_test::ScratchDir data_, archive_;
};

TEST_F(ArchiveStation, StationRoundTripThroughTheKarvelSchema) {
  std::string directory = data_.path() + "/data";
  // Parents come first because mkdir makes one level at a time; the empty part makes the data
  // directory itself.
  for (const char *part : {"", "/common", "/common/vector"})
    mkdir((directory + part).c_str(), 0775);
  std::string header = directory + "/common/vector/stations.hdr";
  ASSERT_TRUE(orven_test::write_test_vector(header, "station"));
  {
    vector_header v;
    memset(&v, 0, sizeof v);
    init_vector_header(&v);
    ASSERT_TRUE(read_vector_header(header.c_str(), &v));
    char layer[65] = "stations", filter[65] = "gauges";
    std::string path = header;
    ASSERT_TRUE(insert_GIS_layer(1, filter, layer, &path[0], "vector", 0, nullptr, nullptr, nullptr,
                                 v.string_file_pathname, nullptr, &v))
        << text();
    ASSERT_TRUE(write_vector_header(header.c_str(), &v));
    ASSERT_TRUE(update_GIS_layer(1, 1, nullptr, &v)) << text();
    free_vector_header(&v);
  }
  // The 'y' marks station as permanent, which is why its two rows outlive remove_layer below.
  exec("insert into " + schema() + ".protected_tables values ( 'station' , 'y' )");

  char name[65] = "stations";
  ASSERT_TRUE(archive_layer(GO_YES, name, GO_NO, nullptr)) << text();
  EXPECT_STREQ(current_schema, ORVEN_schema);
  EXPECT_EQ(query_value("select layer_name || ':' || code from " + schema() + ".archive_control"),
            "stations:1");
  std::string archive = only_entry(archive_.path());
  // An empty result would turn the product path into "/product", so the test stops here.
  ASSERT_FALSE(archive.empty());

  // Removal keeps the permanent table; restore reloads it in place.
  ASSERT_TRUE(remove_layer(name)) << text();
  EXPECT_EQ(query_value("select count ( * ) from " + karvel_ + ".station"), "2");
  // Makes the table differ from the archive, so the two outcomes can be told apart: "Upper Ford"
  // alone after a restore that was undone, "Upper Ford,Mill" after one that reloaded the archived
  // rows.
  exec("delete from " + karvel_ + ".station where id = 2");
  std::string product = archive + "/product";

  // A restore that fails after reloading the reused table puts its old rows back.
  exec("create function " + schema() +
       ".refuse ( ) returns trigger language plpgsql as $$ begin raise exception 'no'; end $$");
  exec("create trigger refuse before insert on " + schema() +
       ".common_vector for each row execute function " + schema() + ".refuse ( )");
  EXPECT_FALSE(restore_layer(&product[0], nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(
      query_value("select string_agg ( name , ',' order by id ) from " + karvel_ + ".station"),
      "Upper Ford");
  // The failed restore must also leave current_schema on the ORVEN schema, not on the one that
  // holds station.
  EXPECT_STREQ(current_schema, ORVEN_schema);
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product"), "0");
  // With the trigger in place the second restore would be refused as well.
  exec("drop trigger refuse on " + schema() + ".common_vector");

  ASSERT_TRUE(restore_layer(&product[0], nullptr, nullptr, nullptr, nullptr, nullptr)) << text();
  EXPECT_EQ(
      query_value("select string_agg ( name , ',' order by id ) from " + karvel_ + ".station"),
      "Upper Ford,Mill");
  EXPECT_STREQ(current_schema, ORVEN_schema);
  // Starts below zero so that the check passes only if get_layer_code stored a code.
  int32_t code = -1;
  ASSERT_TRUE(get_layer_code("stations", &code));
  EXPECT_GT(code, 0);
}

}  // namespace
