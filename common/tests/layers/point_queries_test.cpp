// Point-in-area, ring, raster-value, object-limit and arc-object queries on
// small layers written by the tests.
#include "layer_fixture.h"

namespace {

using orven_test::quietly;
using orven_test::ScratchDir;
using orven_test::square_ring;
using orven_test::VectorLayer;

class PointQueryTest : public ::testing::Test {
 protected:
  void SetUp() override { orven_test::reset_user_msg(); }
  ScratchDir dir_;
};

// Object 1: a 4-degree square with an island, whose ring is object 2 (a
// record of object 1's polygon set, so it borrows object 1's identifier);
// object 3 deleted over the island; object 4 borrows object 1's geometry;
// object 5 a triangle further east; object 6 a ring that does not close, far
// away, so reading it fails; object 7 the island as an area of its own.
class AreaLayer : public VectorLayer {
 public:
  explicit AreaLayer(const ScratchDir &dir) : VectorLayer(dir, "areas", VECTOR_AREA, false, true) {
    put_object(object(1, {square_ring(-99, 31, 4)}, {2}));
    Object island = object(2, {square_ring(-98, 32, 1)});
    island.shared = 1;
    put_object(island);
    Object deleted = object(3, {square_ring(-98.5, 31.5, 2)});
    deleted.status = VECTOR_DELETED;
    put_object(deleted);
    Object borrowing = object(4, {square_ring(-99, 31, 4)});
    borrowing.shared = 1;
    put_object(borrowing);
    put_object(object(5, {{-94, 31, -93, 31, -94, 32, -94, 31}}));
    put_object(object(6, {{-80, 20, -79, 20, -79, 21, -80, 21.5}}));
    put_object(object(7, {square_ring(-98, 32, 1)}));
  }
};

TEST_F(PointQueryTest, AreaUnderAPosition) {
  AreaLayer areas(dir_);
  struct {
    const char *what;
    double sx, sy;
    uint32_t id;
  } cases[] = {
      {"inside the outer ring", -96, 34, 1},
      {"inside the island: its own object", -97.5, 32.5, 7},
      {"on the west edge: the ring decides, as for a cell centre", -99, 34, 0},
      {"inside the triangle", -93.8, 31.2, 5},
      {"in no object", -90, 34, 0},
      {"inside the triangle's box, outside the triangle", -93.2, 31.9, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t id = 77;
    std::string out;
    ASSERT_TRUE(quietly([&] { return determine_area(&areas.h, "areas", c.sx, c.sy, &id); }, &out))
        << out;
    EXPECT_EQ(id, c.id);
  }
  // An invalid position is a warning; a position whose box holds the broken
  // object is a failure of the ring reader.
  uint32_t id = 77;
  EXPECT_TRUE(quietly([&] { return determine_area(&areas.h, "areas", -181, 34, &id); }));
  EXPECT_EQ(id, 0u);
  EXPECT_STREQ(user_msg.text, "Invalid snap longitude");
  id = 77;
  EXPECT_FALSE(quietly([&] { return determine_area(&areas.h, "areas", -79.5, 20.5, &id); }));
  EXPECT_EQ(id, 0u);

  areas.h.object_type = VECTOR_LINE;
  EXPECT_FALSE(quietly([&] { return determine_area(&areas.h, "areas", -96, 34, &id); }));
  EXPECT_STREQ(user_msg.text, "Must be an area file to use this function");
  EXPECT_STREQ(user_msg.function, "determine_area");
}

TEST_F(PointQueryTest, AreasOfManyPositionsStopWhenAllAreFound) {
  AreaLayer areas(dir_);
  // Found in objects 1, 7 and 5: the broken object 6 holds none of them in
  // its box and is never read.
  double sx[] = {-96, -97.5, -93.8, 200};
  double sy[] = {34, 32.5, 31.2, 34};
  uint32_t ids[4] = {9, 9, 9, 9};
  ASSERT_TRUE(quietly([&] { return determine_areas(&areas.h, "areas", 3, sx, sy, ids); }));
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[1], 7u);
  EXPECT_EQ(ids[2], 5u);
  // The invalid fourth position is passed over without a message.
  ASSERT_TRUE(quietly([&] { return determine_areas(&areas.h, "areas", 4, sx, sy, ids); }));
  EXPECT_EQ(ids[3], 0u);
  // A position in the broken object's box makes the scan read it and fail.
  double fx[] = {-96, -79.5}, fy[] = {34, 20.5};
  uint32_t failed[2] = {9, 9};
  EXPECT_FALSE(quietly([&] { return determine_areas(&areas.h, "areas", 2, fx, fy, failed); }));
  EXPECT_EQ(failed[0], 0u);
  EXPECT_EQ(failed[1], 0u);
}

TEST_F(PointQueryTest, PositionInsideRings) {
  // An outer square and an island, ring after ring.
  std::vector<double> outer = square_ring(0, 0, 10), island = square_ring(4, 4, 2);
  struct {
    double sx, sy;
    Boolean ok;
    char within;
    const char *text;
  } cases[] = {
      {1, 1, True, 1, nullptr},
      {5, 5, True, 0, nullptr},
      {11, 5, True, 0, nullptr},
      {9.999, 0.001, True, 1, nullptr},
      {181, 5, False, 0, "Invalid longitude"},
      {5, -91, False, 0, "Invalid latitude"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy);
    std::vector<double> verts = outer;
    verts.insert(verts.end(), island.begin(), island.end());
    int32_t counts[] = {5, 5};
    char within = 7;
    orven_test::reset_user_msg();
    EXPECT_EQ(
        quietly([&] { return determine_if_area(2, counts, verts.data(), c.sx, c.sy, &within); }),
        c.ok);
    EXPECT_EQ(within, c.within);
    if (c.text) {
      EXPECT_STREQ(user_msg.text, c.text);
    }
  }
  char within = 7;
  EXPECT_FALSE(quietly([&] { return determine_if_area(0, nullptr, nullptr, 1, 1, &within); }));
  EXPECT_EQ(within, 0);
}

TEST_F(PointQueryTest, RasterValueUnderAPosition) {
  raster_header r;
  init_raster_header(&r);
  r.data_file_pathname = orven_test::dup_text(dir_.file("grid.dat"));
  r.data_type = 1;
  r.data_bytes_per_pixel = 4;
  r.no_data_value = -99;
  r.number_of_columns = 7;
  r.number_of_rows = 5;
  r.geographically_corrected = 1;
  r.horizontal_datum = orven_test::dup_text("WGS84");
  r.benchmark_column = r.benchmark_row = 0;
  r.benchmark_x_axis_coordinate = -105.5;  // centre of the north-west cell
  r.benchmark_y_axis_coordinate = 40.5;
  r.x_axis_resolution = r.y_axis_resolution = 1;
  ASSERT_TRUE(quietly([&] { return open_raster_file(RASTER_OPEN_CREATE, &r); }));
  for (int row = 0; row < 5; ++row) {
    for (int c = 0; c < 7; ++c) r.data[c] = row * 10 + c;
    ASSERT_TRUE(write_raster_file(row, &r));
  }
  struct {
    double sx, sy;
    int32_t column, row;
    double value;
  } cases[] = {
      {-105.5, 40.5, 0, 0, 0},   {-99.6, 36.6, 6, 4, 46},
      {-102.4, 38.6, 3, 2, 23},  {-98.9, 38.5, 7, 2, -99},  // east of the grid: column outside
      {-103, 42.1, -5, -2, -99},  // north of the grid: the column is not looked at
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy);
    int32_t column = -5, row = -5;
    double value = 1234;
    ASSERT_TRUE(
        quietly([&] { return determine_raster(&r, "grid", c.sx, c.sy, &column, &row, &value); }));
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(value, c.value);
  }
  int32_t column = -5, row = -5;
  double value = 1234;
  EXPECT_TRUE(
      quietly([&] { return determine_raster(&r, "grid", 190, 38, &column, &row, &value); }));
  EXPECT_EQ(value, -99);
  EXPECT_STREQ(user_msg.text, "Invalid longitude");
  close_raster_file(&r);
  free_raster_header(&r);
}

TEST_F(PointQueryTest, ObjectLimitsTakeInRelatedObjectsAndKeepTheReadPosition) {
  VectorLayer areas(dir_, "related", VECTOR_AREA, false, true);
  areas.put_object(VectorLayer::object(1, {square_ring(0, 0, 1)}));
  areas.put_object(VectorLayer::object(2, {square_ring(0, 0, 10)}, {}, {3}, {4}));
  areas.put_object(VectorLayer::object(3, {square_ring(-5, 0, 1)}));
  areas.put_object(VectorLayer::object(4, {square_ring(0, 20, 1)}));
  VectorLayer::Object gone = VectorLayer::object(5, {square_ring(50, 50, 1)});
  gone.status = VECTOR_DELETED;
  areas.put_object(gone);
  // Seven related objects (one deleted, identifiers 0 passed over): the
  // temporary index is used.
  areas.put_object(VectorLayer::object(6, {square_ring(2, 2, 1)}, {1, 0, 5}, {3, 1}, {4, 1}));

  struct {
    uint32_t id;
    bool caller_index;
    double box[4];
  } cases[] = {
      {1, false, {0, 1, 0, 1}},   {2, false, {-5, 10, 0, 21}}, {2, true, {-5, 10, 0, 21}},
      {6, false, {-5, 3, 0, 21}}, {6, true, {-5, 3, 0, 21}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << (c.caller_index ? " with index" : ""));
    uint32_t *index = nullptr;
    if (c.caller_index) {
      ASSERT_TRUE(index_vector(VECTOR_INDEX_BUILD, &areas.h, &index, 0));
    }
    vector_object_header o;
    read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
    ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, &areas.h));
    ASSERT_TRUE(
        quietly([&] { return read_object_header(VECTOR_RECORD_FIND, c.id, &o, &areas.h); }));
    const uint32_t number = areas.h.next_object_number, offset = areas.h.next_object_offset;
    double box[4] = {};
    ASSERT_TRUE(quietly(
        [&] { return object_limits(&o, &areas.h, index, &box[0], &box[1], &box[2], &box[3]); }));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(box[k], c.box[k]) << k;
    EXPECT_EQ(areas.h.next_object_number, number);
    EXPECT_EQ(areas.h.next_object_offset, offset);
    read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
    if (index) index_vector(VECTOR_INDEX_FREE, &areas.h, &index, 0);
  }
  double w, e, s, n;
  EXPECT_FALSE(quietly([&] { return object_limits(nullptr, &areas.h, nullptr, &w, &e, &s, &n); }));
  EXPECT_STREQ(user_msg.text, "NULL pointer mistakenly passed into function");
  EXPECT_STREQ(user_msg.function, "object_limits");
}

TEST_F(PointQueryTest, LineObjectBuiltOnAnArc) {
  VectorLayer roads(dir_, "roads", VECTOR_LINE, true, true);
  roads.put_arc(1, {0, 0, 1, 0});
  roads.put_arc(2, {1, 0, 1, 1});
  roads.put_arc(3, {5, 5, 6, 6});
  // Arc file order gives the string offsets: 0, 32, 64.
  VectorLayer::Object first;
  first.id = 1;
  first.offsets = {0, 32};
  first.counts = {2, 2};
  const double box[4] = {0, 1, 0, 1};
  VectorLayer::Object deleted = first;
  deleted.id = 2;
  deleted.offsets = {64};
  deleted.counts = {2};
  deleted.status = VECTOR_DELETED;
  roads.put_object(deleted, box);
  roads.put_object(first, box);

  struct {
    uint32_t arc;
    Boolean ok;
    uint32_t object;
  } cases[] = {{1, True, 1}, {2, True, 1}, {3, True, 0}, {9, False, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arc);
    uint32_t object = 77;
    EXPECT_EQ(quietly([&] { return arc_object(&roads.h, c.arc, &object); }), c.ok);
    EXPECT_EQ(object, c.object);
  }
  EXPECT_STREQ(user_msg.text, "Arc identifier 9 was not encountered");

  roads.h.object_type = VECTOR_AREA;
  uint32_t object = 77;
  EXPECT_FALSE(quietly([&] { return arc_object(&roads.h, 1, &object); }));
  EXPECT_EQ(object, 0u);
  EXPECT_STREQ(user_msg.text, "Must be a line file to use this function");
}

}  // namespace
