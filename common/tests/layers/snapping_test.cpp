// Snapping positions onto the arcs and line objects of small layers, and the
// segment index against the plain scan.
#include "layer_fixture.h"

#include <cmath>
#include <random>

#include "snapping_internal.h"

namespace {

using orven_test::quietly;
using orven_test::ScratchDir;
using orven_test::VectorLayer;

struct Snap {
  Boolean ok = False;
  double dx = 1000, dy = 1000;  // left alone when nothing is found
  char arc = -1;
  uint32_t id = 99;
  int32_t segment = -1;
  char where = -1;
  double d = -1;
  std::string output;
};

struct Window {
  double min_x, max_x, min_y, max_y;
};

Snap snap(vector_header *h, double sx, double sy, Window w, bool scan = false) {
  Snap s;
  s.ok = quietly(
      [&] {
        return scan ? snap_to_line_scan(h, "layer", sx, sy, w.min_x, w.max_x, w.min_y, w.max_y,
                                        &s.dx, &s.dy, &s.arc, &s.id, &s.segment, &s.where, &s.d)
                    : snap_to_line(h, "layer", sx, sy, w.min_x, w.max_x, w.min_y, w.max_y, &s.dx,
                                   &s.dy, &s.arc, &s.id, &s.segment, &s.where, &s.d);
      },
      &s.output);
  return s;
}

const Window kWide{-180, 180, -90, 90};

class SnapTest : public ::testing::Test {
 protected:
  void SetUp() override { orven_test::reset_user_msg(); }
  ScratchDir dir_;
};

TEST_F(SnapTest, SnapsToSegmentsAndTheirEnds) {
  VectorLayer rivers(dir_, "rivers", VECTOR_LINE, true, false);
  rivers.put_arc(7, {-99, 31, -97, 31});                     // west to east
  rivers.put_arc(8, {-95, 34, -95, 32});                     // north to south
  rivers.put_arc(9, {-93, 30, -92, 31, -91, 30});            // two oblique segments
  rivers.put_arc(10, {-90, 35, -89.5, 35}, VECTOR_DELETED);  // never found

  struct Case {
    const char *what;
    double sx, sy;
    Window w;
    uint32_t id;
    int32_t segment;
    char where;
    double dx, dy;
  } cases[] = {
      {"above the middle", -98, 31.5, {-100, -96, 30, 32}, 7, 1, 3, -98, 31},
      {"beyond the east end", -96.5, 31.2, {-100, -96, 30, 32}, 7, 1, 2, -97, 31},
      {"before the west end", -99.5, 31, {-100, -96, 30, 32}, 7, 1, 1, -99, 31},
      {"beside a vertical segment", -94.8, 33, {-96, -94, 31, 35}, 8, 1, 3, -95, 33},
      {"north of a southward segment", -95, 34.5, {-96, -94, 31, 35}, 8, 1, 1, -95, 34},
      {"south of a southward segment", -95.1, 31.5, {-96, -94, 31, 35}, 8, 1, 2, -95, 32},
      {"foot on the second oblique", -91.5, 31, {-94, -90, 29, 32}, 9, 2, 3, -91.75, 30.75},
      {"the shared vertex", -92, 31.5, {-94, -90, 29, 32}, 9, 1, 2, -92, 31},
      {"a deleted arc is not there", -89.7, 35.01, {-90, -89, 34, 36}, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (bool scan : {false, true}) {
      Snap s = snap(&rivers.h, c.sx, c.sy, c.w, scan);
      ASSERT_TRUE(s.ok) << s.output;
      EXPECT_EQ(s.arc, 1);
      EXPECT_EQ(s.id, c.id);
      if (c.id == 0) {
        EXPECT_EQ(s.dx, 1000);  // untouched
        continue;
      }
      EXPECT_EQ(s.segment, c.segment);
      EXPECT_EQ(s.where, c.where);
      EXPECT_NEAR(s.dx, c.dx, 1e-9);
      EXPECT_NEAR(s.dy, c.dy, 1e-9);
      EXPECT_NEAR(s.d, distance(GC_DISTANCE_ELLIPSOIDAL, c.sx, c.sy, s.dx, s.dy), 1e-6);
    }
  }
}

TEST_F(SnapTest, WindowLimitsWhatIsFound) {
  VectorLayer rivers(dir_, "rivers", VECTOR_LINE, true, false);
  rivers.put_arc(1, {-99, 31, -97, 31});
  rivers.put_arc(2, {-99, 33, -97, 33});
  // A window without any arc: nothing, outputs left as they were.
  Snap none = snap(&rivers.h, -98, 32, {-90, -89, 30, 40});
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.id, 0u);
  EXPECT_EQ(none.dx, 1000);
  EXPECT_EQ(none.segment, -1);
  // Arc 1 crosses the window but its snapped position (-98, 31) lies south
  // of it: the farther arc 2 is found instead.
  Snap north = snap(&rivers.h, -98, 31.9, {-99, -97, 31.5, 34});
  EXPECT_EQ(north.id, 2u);
  EXPECT_NEAR(north.dy, 33, 1e-12);
  // Bounds are included.
  Snap edge = snap(&rivers.h, -98, 31.9, {-99, -97, 31, 31});
  EXPECT_EQ(edge.id, 1u);
}

TEST_F(SnapTest, EquallyNearArcsKeepTheFirstInFileOrder) {
  VectorLayer rivers(dir_, "rivers", VECTOR_LINE, true, false);
  rivers.put_arc(5, {-94, 35, -94, 37});
  rivers.put_arc(3, {-92, 35, -92, 37});
  rivers.put_arc(4, {-92, 35, -92, 37});  // the same line again
  for (bool scan : {false, true}) {
    EXPECT_EQ(snap(&rivers.h, -93, 36, kWide, scan).id, 5u);
    EXPECT_EQ(snap(&rivers.h, -92.5, 36, kWide, scan).id, 3u);
  }
}

TEST_F(SnapTest, LineObjectsWhenThereAreNoArcs) {
  VectorLayer roads(dir_, "roads", VECTOR_LINE, false, true);
  roads.put_object(VectorLayer::object(1, {{-99, 31, -97, 31}, {-97, 31, -97, 29}}));
  roads.put_object(VectorLayer::object(2, {{-99, 33, -97, 33}}));
  // An object that borrows the geometry of object 1 answers with 1.
  VectorLayer::Object borrowed = VectorLayer::object(3, {{-99, 35, -97, 35}});
  borrowed.shared = 1;
  roads.put_object(borrowed);
  // Only the first string of an object is searched.
  Snap s = snap(&roads.h, -96.5, 29.5, kWide);
  ASSERT_TRUE(s.ok) << s.output;
  EXPECT_EQ(s.arc, 0);
  EXPECT_EQ(s.id, 1u);
  EXPECT_EQ(s.where, 2);
  EXPECT_NEAR(s.dx, -97, 1e-12);
  EXPECT_NEAR(s.dy, 31, 1e-12);
  EXPECT_EQ(snap(&roads.h, -98, 33.2, kWide).id, 2u);
  EXPECT_EQ(snap(&roads.h, -98, 35.2, kWide).id, 1u);
}

TEST_F(SnapTest, LayersWithoutLinesAndBadInput) {
  VectorLayer areas(dir_, "areas", VECTOR_AREA, false, true);
  areas.put_object(VectorLayer::object(1, {orven_test::square_ring(-99, 31, 1)}));
  Snap s = snap(&areas.h, -98.5, 31.5, kWide);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.id, 0u);

  VectorLayer bounded(dir_, "bounded", VECTOR_AREA, true, false);
  bounded.put_arc(4, {-99, 31, -98, 31});
  EXPECT_EQ(snap(&bounded.h, -98.5, 31.1, kWide).id, 4u);

  // An invalid position is a warning: success, nothing found.
  struct {
    double sx, sy;
    const char *text;
  } warnings[] = {{200, 31, "Invalid snap longitude"}, {-98, 95, "Invalid snap latitude"}};
  for (const auto &w : warnings) {
    Snap bad = snap(&bounded.h, w.sx, w.sy, kWide);
    EXPECT_TRUE(bad.ok);
    EXPECT_EQ(bad.id, 0u);
    EXPECT_STREQ(user_msg.text, w.text);
    EXPECT_STREQ(user_msg.function, "snap_to_line");
  }

  bounded.h.object_type = VECTOR_POINT;
  Snap point = snap(&bounded.h, -98.5, 31.1, kWide);
  EXPECT_FALSE(point.ok);
  EXPECT_EQ(point.id, 0u);
  EXPECT_STREQ(user_msg.text, "Must not be a point file to use this function");
  bounded.h.object_type = VECTOR_AREA;

  // A layer that is not geographically corrected fails the header check.
  bounded.h.geographically_corrected = 0;
  Snap raw = snap(&bounded.h, -98.5, 31.1, kWide);
  EXPECT_FALSE(raw.ok);
  EXPECT_EQ(raw.id, 0u);
  EXPECT_STREQ(user_msg.function, "geometry_check");
}

// The index answers exactly as the scan, ties and windows included, and
// notices a layer that grew.
TEST_F(SnapTest, IndexAgreesWithTheScan) {
  VectorLayer rivers(dir_, "rivers", VECTOR_LINE, true, false);
  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> lon(-100, -90), lat(30, 40), step(-0.3, 0.3);
  uint32_t id = 1;
  for (int n = 0; n < 300; ++n) {
    std::vector<double> xy;
    // Every third arc on a lattice of quarter degrees, so equal distances happen.
    const bool lattice = n % 3 == 0;
    double x = lon(random), y = lat(random);
    if (lattice) {
      x = std::round(x * 4) / 4;
      y = std::round(y * 4) / 4;
    }
    int vertices = 2 + n % 9;
    for (int k = 0; k < vertices; ++k) {
      xy.push_back(x);
      xy.push_back(y);
      x += lattice ? 0.25 * (1 + k % 2) : step(random);
      y += lattice ? (k % 3 - 1) * 0.25 : step(random);
    }
    rivers.put_arc(id++, xy, n % 17 == 0 ? VECTOR_DELETED : 0);
    if (n % 50 == 0) rivers.put_arc(id++, xy);  // an exact twin
  }
  rivers.put_arc(id++, {-100, 30, -90, 40});  // one long arc across everything

  for (int q = 0; q < 400; ++q) {
    double sx = q % 5 == 0 ? std::round(lon(random) * 4) / 4 : lon(random) * 1.05;
    double sy = q % 5 == 0 ? std::round(lat(random) * 4) / 4 : lat(random);
    Window w = kWide;
    if (q % 2 == 1) {
      double half = 0.05 + (q % 7) * 0.2;
      w = {sx - half, sx + half * 0.5, sy - half * 0.7, sy + half};
    }
    Snap a = snap(&rivers.h, sx, sy, w), b = snap(&rivers.h, sx, sy, w, true);
    SCOPED_TRACE(q);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.segment, b.segment);
    EXPECT_EQ(a.where, b.where);
    EXPECT_EQ(a.dx, b.dx);
    EXPECT_EQ(a.dy, b.dy);
    EXPECT_EQ(a.d, b.d);
  }

  // A new arc right under the position is found at once.
  Snap before = snap(&rivers.h, -95.0001, 35.0001, kWide);
  rivers.put_arc(5000, {-95.001, 35, -94.999, 35});
  Snap after = snap(&rivers.h, -95.0001, 35.0001, kWide);
  EXPECT_NE(before.id, 5000u);
  EXPECT_EQ(after.id, 5000u);
}

}  // namespace
