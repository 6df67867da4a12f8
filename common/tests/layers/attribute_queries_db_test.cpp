// Attribute-table queries against real attribute tables on the test cluster.
#include <netcdf.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using orven_test::StdoutCapture;

// Checks the queries that turn attribute tables into theme and name lists, and the theme
// attributes that a thematic netCDF raster takes from such a table. Each test creates its tables
// in the schema of the database fixture, points raster_ or vector_ at them by name and calls the
// product function over the connection opened in SetUp. Expected refusals go through failure(),
// which returns the report text and keeps the printed part in output_. VectorNames builds on this
// fixture with one arc and one object table.
class AttributeQueries : public orven_test::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    orven_test::reset_user_msg();
    // Has to precede the open, so that the product code works in the schema where the tests create
    // their tables.
    setenv("ORVEN_SCHEMA", schema().c_str(), 1);
    ASSERT_TRUE(ORVEN_database(GO_OPEN, nullptr)) << user_msg.text;
    open_ = true;
    // The headers start as all zeros, with null table names and no arc or object files. Only the
    // thematic flag is raised, since the theme queries refuse a layer without it.
    memset(&raster_, 0, sizeof raster_);
    raster_.thematic = 1;
    memset(&vector_, 0, sizeof vector_);
  }
  void TearDown() override {
    int32_t count = 0;
    raster_themes *themes = nullptr;
    vector_names *names = nullptr;
    if (open_) {
      // Option 0 ends with a count of 0 and a null list. It clears what the tests loaded, and does
      // so while the database is still open.
      get_raster_themes(0, &raster_, &count, &themes, nullptr);
      get_vector_names(0, &vector_, &count, &names, nullptr);
      ORVEN_database(GO_CLOSE, nullptr);
    }
    DatabaseTest::TearDown();
  }
  // The header only borrows the string, often a literal, so raster_ is not handed to
  // free_raster_header here.
  void table(const char *name) { raster_.attribute_table = const_cast<char *>(name); }

  // Runs a query expecting failure; gives the report text.
  template <typename Call>
  std::string failure(Call call) {
    // The capture surrounds the call alone. It is stopped before the text is returned, so later
    // test messages are printed normally.
    StdoutCapture capture;
    EXPECT_FALSE(call());
    output_ = capture.stop();
    return user_msg.text ? user_msg.text : "";
  }
  // What the last failure() call printed, for reports whose wording is not in user_msg.text.
  std::string output_;

  bool open_ = false;
  raster_header raster_;
  vector_header vector_;
};

TEST_F(AttributeQueries, ThemesComeFromTheAttributeTableInTableOrder) {
  exec("create table " + schema() +
       ".landuse ( data_value double precision, name text, colour integer )");
  // Each row tests one conversion: 3.9 and -3.9 lose their fraction towards zero and give 3 and
  // -3, blanks and the tab around Forest are trimmed, and a name of 70 characters is cut to 64.
  exec("insert into " + schema() +
       ".landuse values ( 3.9, '  Forest\t ', 1 ), ( -3.9, 'Open water', 2 ), "
       "( 12, '" +
       std::string(70, 'x') + "', 3 )");
  table("landuse");
  int32_t count = -1;
  raster_themes *themes = nullptr;
  // Not the address of a real widget, so a successful query may pass it along but not use it. The
  // check after the call shows that user_msg.parent is back at its former null.
  Widget parent = reinterpret_cast<Widget>(0x1234);
  user_msg.parent = nullptr;
  ASSERT_TRUE(get_raster_themes(1, &raster_, &count, &themes, parent)) << user_msg.text;
  EXPECT_EQ(user_msg.parent, nullptr);
  ASSERT_EQ(count, 3);
  ASSERT_NE(themes, nullptr);
  EXPECT_EQ(themes[0].data_value, 3);
  EXPECT_STREQ(themes[0].name, "Forest");
  EXPECT_EQ(themes[1].data_value, -3);
  EXPECT_STREQ(themes[1].name, "Open water");
  EXPECT_EQ(themes[2].data_value, 12);
  EXPECT_EQ(std::string(themes[2].name), std::string(64, 'x'));

  ASSERT_TRUE(get_raster_themes(0, &raster_, &count, &themes, parent));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(themes, nullptr);
}

TEST_F(AttributeQueries, EmptyTableGivesNoThemes) {
  exec("create table " + schema() + ".nothing ( data_value integer, name character(64) )");
  table("nothing");
  int32_t count = -1;
  // A made-up address that the query must overwrite with null; it must not be read or freed as an
  // earlier list.
  raster_themes *themes = reinterpret_cast<raster_themes *>(0x1);
  ASSERT_TRUE(get_raster_themes(1, &raster_, &count, &themes, nullptr)) << user_msg.text;
  EXPECT_EQ(count, 0);
  EXPECT_EQ(themes, nullptr);
}

TEST_F(AttributeQueries, ThemesRefuseLayersWithoutThemes) {
  int32_t count = 5;
  raster_themes *themes = nullptr;
  auto load = [&]() { return get_raster_themes(1, &raster_, &count, &themes, nullptr); };
  raster_.thematic = 0;
  table("landuse");
  // The table "landuse" does not exist in this test, so this text also shows that the thematic
  // flag is checked before the table is looked for.
  EXPECT_EQ(failure(load), "This function only for thematic data");
  EXPECT_STREQ(user_msg.function, "get_raster_themes");
  EXPECT_EQ(user_msg.id, 0);
  EXPECT_EQ(count, 0);
  raster_.thematic = 1;
  // A null name, an empty one and the words "Not applicable" all count as having no table.
  for (const char *name : {static_cast<const char *>(nullptr), "", "Not applicable"}) {
    table(name);
    EXPECT_EQ(failure(load), "This function requires thematic data attribute table");
  }
  // A table that does not exist is reported by the table layer.
  table("no_such_table");
  // Only the false return is checked here, together with the cleared outputs below; the wording is
  // left open.
  failure(load);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(themes, nullptr);
}

TEST_F(AttributeQueries, DataValueOfTheFirstThemeOfAName) {
  exec("create table " + schema() + ".soils ( name character(64), data_value integer )");
  // Clay occurs with 4 and with 5, and the first row wins. The name column also comes first here,
  // the reverse of the other tables.
  exec("insert into " + schema() + ".soils values ( 'Clay', 4 ), ( 'Sand', 9 ), ( 'Clay', 5 )");
  table("soils");
  int32_t value = 0;
  // A writable array, because the function trims the caller's name in place.
  char name[] = "  Clay ";
  ASSERT_TRUE(get_raster_data_value(&raster_, name, &value, nullptr)) << user_msg.text;
  EXPECT_EQ(value, 4);
  EXPECT_STREQ(name, "Clay");
  char missing[] = "Loam";
  EXPECT_EQ(failure([&]() { return get_raster_data_value(&raster_, missing, &value, nullptr); }),
            "Selected theme was not found in the GIS layer");
}

// ---------------------------------------------------------------------------
// A thematic netCDF raster carries the themes of its attribute table
// ---------------------------------------------------------------------------
// A new 2 x 2 one-byte thematic raster that is not georeferenced, made and
// completed through the raster operations.
void make_thematic_raster(raster_header *h, const std::string &path, const char *table) {
  memset(h, 0, sizeof *h);
  init_raster_header(h);
  h->created_year = h->last_modified_year = h->start_year = h->stop_year = 2022;
  h->created_month = h->last_modified_month = h->start_month = h->stop_month = 3;
  h->created_day = h->last_modified_day = h->start_day = h->stop_day = 4;
  h->created_hour = h->last_modified_hour = h->start_hour = h->stop_hour = 0;
  h->created_minute = h->last_modified_minute = h->start_minute = h->stop_minute = 0;
  h->created_second = h->last_modified_second = h->start_second = h->stop_second = 0;
  h->thematic = 1;
  // Allocated with strdup because this header, unlike the fixture's raster_, is later released by
  // free_raster_header.
  h->attribute_table = strdup(table);
  h->data_file_pathname = strdup(path.c_str());
  h->data_type = 0;
  h->data_bytes_per_pixel = 1;
  h->minimum_data_value = 1;
  h->maximum_data_value = 3;
  // Fits into the single byte of a pixel and lies outside the data range of 1 to 3.
  h->no_data_value = 255;
  h->number_of_columns = h->number_of_rows = 2;
  h->geographically_corrected = 0;
  h->x_axis_resolution = h->y_axis_resolution = 1;
  h->netcdf = 1;
  // The row buffer h->data is filled only after this call; the header setup above does not assign
  // it.
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_CREATE, h)) << user_msg.text;
  for (int32_t r = 0; r < 2; r++) {
    h->data[0] = 1, h->data[1] = 3;
    ASSERT_TRUE(write_raster_file(r, h)) << user_msg.text;
  }
  ASSERT_TRUE(close_raster_file(h)) << user_msg.text;
  // The header goes out after the data file has been closed. This step brings in the attribute
  // table, which must therefore exist before the helper is called.
  ASSERT_TRUE(write_raster_header(const_cast<char *>(path.c_str()), h)) << user_msg.text;
}

std::vector<double> flag_values(const std::string &path) {
  int id, var;
  size_t length = 0;
  std::vector<double> values;
  nc_open(path.c_str(), NC_NOWRITE, &id);
  nc_inq_varid(id, "Data", &var);
  // Keeps two cases apart: a missing attribute gives the single value -1, and an attribute of
  // length 0 gives an empty vector.
  if (nc_inq_attlen(id, var, "flag_values", &length) == NC_NOERR) {
    values.resize(length);
    if (length > 0) nc_get_att_double(id, var, "flag_values", values.data());
  } else {
    values.push_back(-1);  // absent
  }
  nc_close(id);
  return values;
}

TEST_F(AttributeQueries, ThematicNetcdfRasterCarriesItsThemes) {
  exec("create table " + schema() + ".covers ( data_value integer, name character(64) )");
  exec("insert into " + schema() + ".covers values ( 1, 'Forest' ), ( 3, 'Open water' )");
  exec("create table " + schema() + ".bare ( data_value integer, name character(64) )");
  orven_test::ScratchDir dir;
  std::string path = dir.file("cover.nc");
  raster_header h;
  make_thematic_raster(&h, path, "covers");
  // The values of the two theme rows, in table order; the theme attributes are in the file as soon
  // as the helper returns.
  EXPECT_EQ(flag_values(path), (std::vector<double>{1, 3}));
  free_raster_header(&h);

  ASSERT_TRUE(read_raster_header(const_cast<char *>(path.c_str()), &h)) << user_msg.text;
  EXPECT_EQ(h.thematic, 1);
  EXPECT_STREQ(h.attribute_table, "covers");
  int id, var;
  // nc_get_att_text adds no terminating null, so the buffer has to be zero beforehand for the
  // string comparison to work.
  char meanings[128] = {0};
  ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR);
  nc_inq_varid(id, "Data", &var);
  nc_get_att_text(id, var, "flag_meanings", meanings);
  nc_close(id);
  // The names are joined with a blank and keep their own blanks, so "Open water" cannot be told
  // from two names here.
  EXPECT_STREQ(meanings, "Forest Open water");

  // An attribute table without rows: no values, "Not applicable" meanings.
  free(h.attribute_table);
  h.attribute_table = strdup("bare");
  ASSERT_TRUE(write_raster_header(const_cast<char *>(path.c_str()), &h)) << user_msg.text;
  EXPECT_EQ(flag_values(path), std::vector<double>{});
  // Cleared again because the new text is shorter: 14 characters written over the earlier 17 would
  // read "Not applicableter".
  memset(meanings, 0, sizeof meanings);
  ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR);
  nc_inq_varid(id, "Data", &var);
  nc_get_att_text(id, var, "flag_meanings", meanings);
  nc_close(id);
  EXPECT_STREQ(meanings, "Not applicable");

  // Not thematic any more: the theme attributes go.
  h.thematic = 0;
  ASSERT_TRUE(write_raster_header(const_cast<char *>(path.c_str()), &h)) << user_msg.text;
  EXPECT_EQ(flag_values(path), std::vector<double>{-1});
  free_raster_header(&h);
  // Read back from the file: the header named "bare" when it was written, but a layer that is not
  // thematic comes back with "Not applicable".
  ASSERT_TRUE(read_raster_header(const_cast<char *>(path.c_str()), &h)) << user_msg.text;
  EXPECT_EQ(h.thematic, 0);
  EXPECT_STREQ(h.attribute_table, "Not applicable");
  free_raster_header(&h);
}

// ---------------------------------------------------------------------------
// Vector name queries
// ---------------------------------------------------------------------------
class VectorNames : public AttributeQueries {
 protected:
  void SetUp() override {
    AttributeQueries::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    exec("create table " + schema() +
         ".rivers ( arc_status_flag smallint, arc_identifier integer, "
         "name character(64) )");
    // A status flag of 2 marks a deleted feature, here Arkansas and, in the table below, Gone. The
    // rows are not in name order, so the sorting shows.
    exec("insert into " + schema() +
         ".rivers values ( 1, 1, 'Platte' ), ( 2, 2, 'Arkansas' ), "
         "( 1, 3, 'Cimarron' )");
    exec("create table " + schema() +
         ".basins ( obj_status_flag smallint, obj_identifier integer, "
         "name character(64) )");
    // The name of 64 letters fills the column completely, which tests the longest name a list
    // entry has to hold.
    exec("insert into " + schema() +
         ".basins values ( 1, 10, 'North' ), ( 2, 11, 'Gone' ), ( 1, 12, 'East' ), "
         "( 1, 13, '" +
         std::string(64, 'Z') + "' )");
    vector_.arc_file = 1;
    vector_.object_file = 1;
    vector_.arc_attribute_table = const_cast<char *>("rivers");
    vector_.object_attribute_table = const_cast<char *>("basins");
  }
  // Option 1 asks for the arcs and 2 for the objects. The entries are copied into a vector, so a
  // result does not depend on what later calls do with the list.
  std::vector<std::pair<int32_t, std::string>> names(unsigned char option) {
    int32_t count = 0;
    vector_names *list = nullptr;
    EXPECT_TRUE(get_vector_names(option, &vector_, &count, &list, nullptr)) << user_msg.text;
    std::vector<std::pair<int32_t, std::string>> result;
    for (int32_t i = 0; i < count; i++) result.emplace_back(list[i].id, list[i].name);
    return result;
  }
};

TEST_F(VectorNames, NamesSkipDeletedArcsAndAreaObjectsInNameOrder) {
  vector_.object_type = 3;
  typedef std::vector<std::pair<int32_t, std::string>> list;
  // The rows went in as Platte, Arkansas, Cimarron; dropping the deleted Arkansas and sorting by
  // name leaves 3 before 1.
  EXPECT_EQ(names(1), (list{{3, "Cimarron"}, {1, "Platte"}}));
  EXPECT_EQ(names(2), (list{{12, "East"}, {10, "North"}, {13, std::string(64, 'Z')}}));
  // Objects of a line layer keep the deleted ones.
  vector_.object_type = 2;
  EXPECT_EQ(names(2),
            (list{{12, "East"}, {11, "Gone"}, {10, "North"}, {13, std::string(64, 'Z')}}));
}

TEST_F(VectorNames, IdentifierOfANamedFeature) {
  vector_.object_type = 3;
  int32_t id = 0;
  char platte[] = "   Platte";
  ASSERT_TRUE(get_vector_id(1, &vector_, platte, &id, nullptr)) << user_msg.text;
  EXPECT_EQ(id, 1);
  EXPECT_STREQ(platte, "Platte");
  // A name longer than 64 characters is searched by its first 64.
  std::string long_name = std::string(64, 'Z') + "tail";
  // The 68 characters are cut to the 64 that basin 13 is named by. The address of the first
  // character is passed because the parameter is not const.
  ASSERT_TRUE(get_vector_id(2, &vector_, &long_name[0], &id, nullptr)) << user_msg.text;
  EXPECT_EQ(id, 13);
  // Deleted features are not found in an area layer.
  char gone[] = "Gone";
  EXPECT_EQ(failure([&]() { return get_vector_id(2, &vector_, gone, &id, nullptr); }),
            "Selected vector \"Gone\" was not found in the GIS layer (attribute table basins)");
  EXPECT_STREQ(user_msg.function, "get_vector_id");
  vector_.object_type = 2;
  ASSERT_TRUE(get_vector_id(2, &vector_, gone, &id, nullptr)) << user_msg.text;
  EXPECT_EQ(id, 11);
}

TEST_F(VectorNames, LayersWithoutTheFeatureOrTableAreRefused) {
  int32_t count = 0, id = 0;
  vector_names *list = nullptr;
  char name[] = "x";
  // The lambdas read vector_ at the time of the call, so one pair serves all the header changes
  // below.
  auto arcs = [&]() { return get_vector_names(1, &vector_, &count, &list, nullptr); };
  auto objects = [&]() { return get_vector_id(2, &vector_, name, &id, nullptr); };
  vector_.object_type = 1;
  EXPECT_EQ(failure(arcs), "Point data do not have arc attributes");
  vector_.object_type = 2;
  vector_.arc_file = 0;
  EXPECT_EQ(failure(arcs), "The selected GIS layer does not contain arcs");
  // Each condition is put right before the next one is broken; otherwise the earlier refusal would
  // hide the one being tested.
  vector_.arc_file = 1;
  vector_.arc_attribute_table = const_cast<char *>("Not applicable");
  EXPECT_EQ(failure(arcs), "This function requires arc vector data attribute table");
  // One character over the limit of 64.
  std::string long_table(65, 't');
  vector_.arc_attribute_table = &long_table[0];
  EXPECT_EQ(failure(arcs), "Arc attribute table name exceeds 64 characters");
  vector_.object_file = 0;
  EXPECT_EQ(failure(objects), "The selected GIS layer does not contain objects");
  vector_.object_file = 1;
  vector_.object_attribute_table = nullptr;
  EXPECT_EQ(failure(objects), "This function requires object vector data attribute table");
  // A table name that is not a plain name never reaches the statement.
  vector_.object_attribute_table = const_cast<char *>("basins; drop table rivers");
  // The returned text is ignored because the refusal is looked for in the printed output.
  failure(objects);
  EXPECT_NE(output_.find("Invalid SQL identifier basins; drop table rivers"), std::string::npos)
      << output_;
  // All three rows are still there, so the drop hidden in the table name was not run.
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".rivers"), "3");
}

}  // namespace
