// The header geometry check as a table of headers, options and messages.
#include <cstdlib>
#include <cstring>
#include <string>

#include "test_support.h"

namespace {

// The defaults describe a header that passes options 1 and 2, so each row of the case table
// changes only what it tests. Option 0 rejects these same defaults, because it wants a header that
// is not corrected.
struct Geometry {
  unsigned char corrected = 1;
  unsigned char projected = 0;
  const char *horizontal = "WGS84";
  unsigned char above = 1;
  const char *vertical = "NGVD29";
  const char *units = "Meters";
};

struct Case {
  const char *what;
  char option;
  char type;  // 0 raster, 1 vector, 2 raster header missing, 3 vector header missing
  Geometry g;
  const char *message;  // nullptr: passes
};

// Filled from a Geometry; the texts are borrowed, never freed.
void fill(raster_header *r, vector_header *v, const Geometry &g) {
  // Clearing both headers first leaves every field not set below at zero or null. The last three
  // assignments go to the raster header alone.
  memset(r, 0, sizeof *r);
  memset(v, 0, sizeof *v);
  r->geographically_corrected = v->geographically_corrected = g.corrected;
  r->projected = v->projected = g.projected;
  r->horizontal_datum = v->horizontal_datum = const_cast<char *>(g.horizontal);
  r->elevation_above_datum = g.above;
  r->vertical_datum = const_cast<char *>(g.vertical);
  r->data_units = const_cast<char *>(g.units);
}

// Takes a plain function pointer, which a lambda converts to only while it captures nothing.
Geometry with(void (*change)(Geometry *)) {
  Geometry g;
  change(&g);
  return g;
}

TEST(GeometryCheck, OptionsAndMessages) {
  const Case cases[] = {
      {"option 0 uncorrected raster", 0, 0, with([](Geometry *g) {
         // NAD27 and a projection would each fail option 1. The row passes, so option 0 looks at
         // neither.
         g->corrected = 0;
         g->horizontal = "NAD27";
         g->projected = 1;
       }),
       nullptr},
      {"option 0 corrected raster", 0, 0, Geometry(), "L has been geographically corrected"},
      {"option 0 corrected vector", 0, 1, Geometry(), "L has been geographically corrected"},
      {"option 0 raster header missing", 0, 2, Geometry(),
       "Correct header structure missing for L"},
      {"option 1 raster passes", 1, 0, Geometry(), nullptr},
      {"option 1 vector passes", 1, 1, Geometry(), nullptr},
      {"option 1 uncorrected", 1, 0, with([](Geometry *g) { g->corrected = 0; }),
       "L has not been geographically corrected"},
      {"option 1 projected", 1, 1, with([](Geometry *g) { g->projected = 1; }),
       "L has been projected"},
      {"option 1 nad83 lower case", 1, 0, with([](Geometry *g) { g->horizontal = "nad83"; }),
       nullptr},
      {"option 1 nad27", 1, 0, with([](Geometry *g) { g->horizontal = "NAD27"; }),
       "L is not on the WGS84 horizontal datum"},
      {"option 1 no datum", 1, 1, with([](Geometry *g) { g->horizontal = nullptr; }),
       "L is not on the WGS84 horizontal datum"},
      {"option 1 raster flag 0", 1, 0, with([](Geometry *g) {
         // With the flag at 0, option 1 accepts the unknown vertical datum "none". The same flag
         // fails under option 2, in the row "option 2 not above".
         g->above = 0;
         g->vertical = "none";
       }),
       nullptr},
      {"option 1 raster flag 2", 1, 0, with([](Geometry *g) { g->above = 2; }),
       "L elevations not above vertical datum"},
      {"option 1 vector header missing", 1, 3, Geometry(),
       "Correct header structure missing for L"},
      {"option 2 elevation passes", 2, 0, Geometry(), nullptr},
      {"option 2 wgs84 feet lower case", 2, 0, with([](Geometry *g) {
         // Names compare without regard to case, and WGS84 is accepted as a vertical datum
         // although the refusal text names only NGVD29.
         g->vertical = "wgs84";
         g->units = "feet";
       }),
       nullptr},
      {"option 2 not above", 2, 0, with([](Geometry *g) { g->above = 0; }),
       "L elevations not above vertical datum"},
      {"option 2 other vertical datum", 2, 0, with([](Geometry *g) { g->vertical = "NAVD88"; }),
       "L is not above the NGVD29 vertical datum"},
      {"option 2 units", 2, 0, with([](Geometry *g) { g->units = "Fathoms"; }),
       "L elevations are not in Feet or Meters"},
      {"option 2 no units", 2, 0, with([](Geometry *g) { g->units = nullptr; }),
       "L elevations are not in Feet or Meters"},
      {"option 2 vector as option 1", 2, 1, with([](Geometry *g) {
         // These two values reach only the raster header, which is handed over as well. Passing
         // shows that the vector type ignores it even under option 2.
         g->above = 0;
         g->units = nullptr;
       }),
       nullptr},
      {"option 2 datum before elevation", 2, 0, with([](Geometry *g) {
         // Two faults at once fix the order of the checks: the horizontal datum is reported, not
         // the elevation flag.
         g->horizontal = "NAD27";
         g->above = 0;
       }),
       "L is not on the WGS84 horizontal datum"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    raster_header r;
    vector_header v;
    fill(&r, &v, c.g);
    // The message is global state. Without a reset in each round, the text of an earlier row could
    // satisfy or confuse a later one.
    orven_test::reset_user_msg();
    user_msg.destination = UM_NOWHERE;
    user_msg.text = nullptr;
    // The header of the other kind is always given: only the selected one counts.
    raster_header *rp = c.type == 2 ? nullptr : &r;
    vector_header *vp = c.type == 3 ? nullptr : &v;
    // Types 2 and 3 fold back to 0 and 1, with the matching pointer null. For example, type 3
    // calls with type 1, a null vector header and a valid raster header.
    char type = (c.type == 1 || c.type == 3) ? 1 : 0;
    Boolean ok = geometry_check(c.option, type, rp, vp, "L");
    if (c.message == nullptr) {
      EXPECT_TRUE(ok) << (user_msg.text ? user_msg.text : "");
      continue;
    }
    EXPECT_FALSE(ok);
    ASSERT_NE(user_msg.text, nullptr);
    EXPECT_STREQ(user_msg.text, c.message);
    EXPECT_STREQ(user_msg.function, "geometry_check");
    // Every refused row must carry the same option and id, so only the text tells the refusals
    // apart.
    EXPECT_EQ(user_msg.option, -1);
    EXPECT_EQ(user_msg.id, 0);
  }
}

TEST(GeometryCheck, LongPathIsCutAndPercentIsData) {
  raster_header r;
  vector_header v;
  fill(&r, &v, Geometry());
  orven_test::reset_user_msg();
  user_msg.destination = UM_NOWHERE;
  // The prefix has 11 characters, so the path is 611 long and cannot fit the 511 characters
  // expected of the message. A formatter that took the path as its format would act on %s and %n.
  std::string path = "/data/%s%n/" + std::string(600, 'p');
  EXPECT_FALSE(geometry_check(0, 0, &r, nullptr, path.c_str()));
  ASSERT_NE(user_msg.text, nullptr);
  EXPECT_EQ(strlen(user_msg.text), 511u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // percent sequences must appear unchanged.
  EXPECT_EQ(std::string(user_msg.text).rfind("/data/%s%n/ppp", 0), 0u);
}

}  // namespace
