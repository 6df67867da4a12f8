// Vector header record and file: initialise, release, read and write.
//
// The header file is 60 "Key: value" lines, read and composed by the
// "Key: value" header engine.
#include "common_globals.h"
#include "common_text.h"
#include "common_message.h"
#include "common_system.h"
#include "common_time.h"
#include "common_coordinates.h"
#include "common_vector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <cstdint>

#include "key_value_header.h"
#include "replacement_file.h"
#include "vector_records_internal.h"

namespace {

// The reader compares record 1 with this text exactly and the writer puts it out as record 1, so
// changing it makes the reader refuse every header written before the change.
const char VECTOR_VERSION[] = "KARVEL ORV/EN vector file v1.0";
// Stands in for a null or empty text when a header is written, so each text record has a value
// after its key.
const char NOT_APPLICABLE[] = "Not applicable";
const char NO_MEMORY_TEXT[] = "vector file header file contents";

// The index is the record number used throughout the reader and writer, counted from 1, so slot 0
// is null and 60 records need 61 slots. KEYS[20] is "Object type:", the record that fill() reads
// and compose() writes as 20. Inserting a key shifts every later number in both.
const char *const KEYS[61] = {
    nullptr,
    "Format version:",
    "Data source:",
    "Created by module:",
    "Created by module comment:",
    "Created year:",
    "Created month:",
    "Created day:",
    "Created hour:",
    "Created minute:",
    "Created second:",
    "Last modified by module:",
    "Last modified by module comment:",
    "Last modified year:",
    "Last modified month:",
    "Last modified day:",
    "Last modified hour:",
    "Last modified minute:",
    "Last modified second:",
    "Description:",
    "Object type:",
    "Arc attribute file:",
    "Object attribute file:",
    "Product code:",
    "Arc file:",
    "Object file:",
    "Arc attribute table:",
    "Object attribute table:",
    "Arc file pathname:",
    "Object file pathname:",
    "String file pathname:",
    "Number of arcs:",
    "Number of objects:",
    "Next arc identifier:",
    "Next object identifier:",
    "Geographically corrected:",
    "Projected:",
    "Projection file:",
    "Horizontal datum:",
    "Horizontal precision:",
    "Minimum x-axis coordinate:",
    "Maximum x-axis coordinate:",
    "Minimum y-axis coordinate:",
    "Maximum y-axis coordinate:",
    "Start year:",
    "Start month:",
    "Start day:",
    "Start hour:",
    "Start minute:",
    "Start second:",
    "Stop year:",
    "Stop month:",
    "Stop day:",
    "Stop hour:",
    "Stop minute:",
    "Stop second:",
    "Layer color red:",
    "Layer color green:",
    "Layer color blue:",
    "Drawing attributes:",
    "Drawing attributes file:",
};

namespace header_reading {

// Kept in its own namespace because the writer has a FUNCTION of its own. FORMAT points at this
// one, so the name it carries is the reader's.
static const char FUNCTION[] = "read_vector_header";

}  // namespace header_reading

// One description shared by the reader and the writer, so both work from the same keys and the
// same 60 records. The values are matched to the members of key_value_format by position, so their
// order here has to follow that declaration.
const key_value_format FORMAT = {KEYS,
                                 60,
                                 nullptr,
                                 header_reading::FUNCTION,
                                 NO_MEMORY_TEXT,
                                 "Vector header file %s is empty, size 0",
                                 "Vector file header file %s is missing a record",
                                 "Invalid vector file header file format in %s",
                                 "Vector file header file is missing data",
                                 NO_MEMORY_TEXT,
                                 "Yes or No expected in %s",
                                 "Invalid date",
                                 "Invalid time",
                                 65535,
                                 255,
                                 true,
                                 "Vector header file %s is %s, not a regular file",
                                 "Vector header file %s begins with a byte-order mark; its first "
                                 "record must begin the file",
                                 "Vector header file %s is UTF-16 text; a vector header is ASCII "
                                 "text",
                                 "Vector header file %s has CR LF line ends; each of its lines "
                                 "must end in a line feed alone"};

// The index is the object_type held in the header: 1 point, 2 line, 3 area. Slot 0 is null and
// must not be passed on as text; the reader starts its search at 1, and the writer refuses a type
// outside 1 to 3 before indexing.
const char *const OBJECT_TYPES[4] = {nullptr, "point", "line", "area"};

// The 17 owned texts, in record order.
const size_t TEXT_FIELDS = 17;
// Hands out the addresses of the pointers, not the texts, so callers can null, free or trim every
// text in one loop. A text added to vector_header must be added here and counted in TEXT_FIELDS,
// or it is neither nulled by init_vector_header nor freed by free_vector_header. Entry 0 must stay
// format_version, which write_vector_header steps over.
void text_fields(vector_header *h, char **fields[TEXT_FIELDS]) {
  char **list[TEXT_FIELDS] = {&h->format_version,
                              &h->data_source,
                              &h->created_by_module,
                              &h->created_by_module_comment,
                              &h->last_modified_by_module,
                              &h->last_modified_by_module_comment,
                              &h->description,
                              &h->arc_attribute_file,
                              &h->object_attribute_file,
                              &h->arc_attribute_table,
                              &h->object_attribute_table,
                              &h->arc_file_pathname,
                              &h->object_file_pathname,
                              &h->string_file_pathname,
                              &h->projection_file,
                              &h->horizontal_datum,
                              &h->drawing_attributes_file};
  // The size is taken from the local array because fields is only a pointer here, and sizeof
  // fields would copy a single entry.
  memcpy(fields, list, sizeof list);
}

// Date and time checks on the stored widths; a year above the signed 16-bit
// range is no valid date.
bool date_ok(uint16_t year, uint8_t month, uint8_t day) {
  // The limits are tested before the casts, which would otherwise turn large values negative: a
  // month of 200 would reach valid_date as -56.
  if (year > INT16_MAX || month > INT8_MAX || day > INT8_MAX) return false;
  return valid_date(static_cast<int16_t>(year), static_cast<signed char>(month),
                    static_cast<signed char>(day));
}

// Same guard as date_ok: the fields are unsigned bytes, and an hour above 127 would turn negative
// when narrowed to signed char.
bool time_ok(uint8_t hour, uint8_t minute, uint8_t second) {
  if (hour > 127 || minute > 127 || second > 127) return false;
  return valid_time(static_cast<signed char>(hour), static_cast<signed char>(minute),
                    static_cast<signed char>(second));
}

// Passes the value as decimal degrees with the other parts zero. The reader and writer ask this
// only for corrected, unprojected layers, since projected coordinates are not degrees.
bool longitude_ok(double value) {
  return valid_longitude(VALID_COORDINATE_DEGREES, value, 0, 0, 0, 0.0);
}
bool latitude_ok(double value) {
  return valid_latitude(VALID_COORDINATE_DEGREES, value, 0, 0, 0, 0.0);
}

// Comparison of two date-times field by field: -1 when the second lies before
// the first on an earlier day, -2 when on the same day at an earlier time.
int order_of(uint16_t y1, uint8_t mo1, uint8_t d1, uint8_t h1, uint8_t mi1, uint8_t s1, uint16_t y2,
             uint8_t mo2, uint8_t d2, uint8_t h2, uint8_t mi2, uint8_t s2) {
  // The first field that differs decides, and a later field counts only when all before it are
  // equal. With 2001-05-10 08:00:00 first and 2001-05-09 23:00:00 second, the day settles it as -1
  // although the hour is later. Equal date-times give 0, so a file may be modified in the second
  // it was created.
  if (y2 != y1) return y2 < y1 ? -1 : 0;
  if (mo2 != mo1) return mo2 < mo1 ? -1 : 0;
  if (d2 != d1) return d2 < d1 ? -1 : 0;
  if (h2 != h1) return h2 < h1 ? -2 : 0;
  if (mi2 != mi1) return mi2 < mi1 ? -2 : 0;
  if (s2 != s1) return s2 < s1 ? -2 : 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------
namespace header_reading {

// Reads one header file into a record supplied by the caller. adopt(), when used, comes before
// run() or names(); either of those then loads the text, checks the version and converts records.
// The path and the record are only pointed at and must outlive the reader.
class vector_header_reader {
 public:
  vector_header_reader(const char *path, vector_header *h)
      : path_(path), h_(h), text_(FORMAT, path) {}

  // The format takes one %s, filled with the path. The report carries id_, the record converted
  // last, so a check must follow directly on the conversion it judges.
  Boolean fail_text(const char *format_with_path) {
    return report_failure_format(-1, FUNCTION, id_, format_with_path, path_);
  }
  // For messages without a path; the text is reported as it stands, under the record in id_.
  Boolean fail_plain(int32_t code, const char *text) {
    return report_failure(code, text, FUNCTION, id_);
  }

  // The engine's conversions, each noting its record for the reports here
  Boolean text(int record, char **field) {
    // Set before the conversion so that a later fail_text() or fail_plain() names this record: a
    // precision refused after real(39, ...) is reported under 39.
    id_ = record;
    return text_.text(record, field);
  }
  // Accepts the full 32-bit range; a caller with a narrower limit tests the value itself, as the
  // layer colours do.
  Boolean number(int record, uint32_t *value) {
    id_ = record;
    return text_.whole(record, UINT32_MAX, value);
  }
  Boolean real(int record, double *field) {
    id_ = record;
    return text_.real(record, field);
  }
  Boolean yes_no(int record, unsigned char *field) {
    id_ = record;
    return text_.yes_no(record, field);
  }
  // Converts six consecutive records, year to second, starting at first; id_ stays at the first of
  // them.
  Boolean date_time(int first, const key_value_date_time &fields) {
    id_ = first;
    return text_.date_time(first, fields);
  }

  Boolean run();
  Boolean names();
  // run() does not refuse a file for holding a NUL but leaves the decision to the caller of
  // read_vector_header_at, while names() refuses it outright.
  bool holds_nul() const { return text_.holds_nul(); }
  // The file open for reading on `descriptor` is read instead of opening
  // the path (taken over and closed).
  void adopt(int descriptor) { text_.adopt(descriptor); }

 private:
  // Value of a record, trimmed.
  const char *value_text(int record) { return text_.value(record); }
  Boolean load();
  Boolean version();
  Boolean fill();

  const char *path_;
  // Belongs to the caller, but a failed run() or names() frees its contents and resets it.
  vector_header *h_;
  // The record reported by the fail methods; 0 while the file as a whole is being loaded.
  int32_t id_ = 0;
  key_value_reader text_;
};

// Steps 1 to 8 are the engine's: the file's status, its whole text, then
// every record located and its value taken.
Boolean vector_header_reader::load() {
  id_ = 0;
  off_t size = 0;
  // The order is needed: the size bounds the load, and the records are located in the loaded text.
  // value_text() has values to give only after all three succeed.
  return text_.file_size(&size) && text_.load(size) && text_.locate();
}

// Step 9: the version rule
Boolean vector_header_reader::version() {
  if (strcmp(value_text(1), VECTOR_VERSION) != 0) {
    id_ = 1;
    // Asked first because CR LF line ends can be why the comparison failed. When it returns true,
    // the general version message is left out.
    if (text_.refused_for_cr_lf(1)) return False;
    return fail_text("Invalid vector file version in %s");
  }
  return True;
}

// Converts the records in number order straight into the header and stops at the first failure,
// which leaves the header partly filled. run() then releases it, so fill() has no clean-up of its
// own.
Boolean vector_header_reader::fill() {
  vector_header *h = h_;
  const key_value_header_dates<vector_header> dates(h);
  if (!text(1, &h->format_version) || !text(2, &h->data_source) ||
      !text(3, &h->created_by_module) || !text(4, &h->created_by_module_comment))
    return False;
  if (!date_time(5, dates.created)) return False;
  if (!text(11, &h->last_modified_by_module) || !text(12, &h->last_modified_by_module_comment))
    return False;
  // The order can be tested only after both date-times are converted. Record 18, the last of the
  // modified date-time, is also the number the writer reports for the same fault.
  if (!date_time(13, dates.modified) || !text_.in_order(dates.created, dates.modified, 18))
    return False;
  if (!text(19, &h->description)) return False;
  id_ = 20;
  // Zero marks "no match" for the test after the loop, so whatever type the record held before
  // cannot pass as read.
  h->object_type = 0;
  // Letter case is ignored, so "Area" and "AREA" both give 3, while the writer puts out lower
  // case.
  for (uint8_t type = 1; type <= 3; ++type)
    if (strcasecmp(value_text(20), OBJECT_TYPES[type]) == 0) h->object_type = type;
  if (h->object_type == 0) return fail_text("Invalid vector object type in %s");
  if (!text(21, &h->arc_attribute_file) || !text(22, &h->object_attribute_file) ||
      !number(23, &h->product_code))
    return False;
  if (!yes_no(24, &h->arc_file)) return False;
  // A point layer has neither an arc nor an object file; its points live in database records, and
  // open_vector_file opens nothing for it.
  if (h->arc_file && h->object_type == VECTOR_POINT)
    return fail_text("Points can only be defined as database records in %s");
  if (!yes_no(25, &h->object_file)) return False;
  if (h->object_file && h->object_type == VECTOR_POINT)
    return fail_text("Points can only be defined as database records in %s");
  // A line or area layer needs at least one of the two files; both may be present.
  if (h->object_type != VECTOR_POINT && !h->arc_file && !h->object_file)
    return fail_text("Vector file %s is missing data file");
  if (!text(26, &h->arc_attribute_table) || !text(27, &h->object_attribute_table) ||
      !text(28, &h->arc_file_pathname) || !text(29, &h->object_file_pathname) ||
      !text(30, &h->string_file_pathname) || !number(31, &h->number_of_arcs) ||
      !number(32, &h->number_of_objects))
    return False;
  if (!number(33, &h->next_arc_identifier)) return False;
  // The next identifier may equal the count but not fall below it: with 5 arcs, 5 passes and 4 is
  // refused. write_arc_header sets the count plus 1.
  if (h->next_arc_identifier < h->number_of_arcs)
    return fail_text("Invalid next arc identifier in %s");
  if (!number(34, &h->next_object_identifier)) return False;
  if (h->next_object_identifier < h->number_of_objects)
    return fail_text("Invalid next object identifier in %s");
  if (!yes_no(35, &h->geographically_corrected)) return False;
  // For an uncorrected layer records 36 to 43 are not converted and their header fields keep what
  // they held. Users of projected therefore have to test geographically_corrected first, as the
  // record checks of arcs and objects do.
  if (h->geographically_corrected) {
    if (!yes_no(36, &h->projected) || !text(37, &h->projection_file) ||
        !text(38, &h->horizontal_datum) || !real(39, &h->horizontal_precision))
      return False;
    // Written as a negated comparison so that a NaN is refused too; "less than 0" would let it
    // through.
    if (!(h->horizontal_precision >= 0.0))
      return fail_text("Invalid vector file horizontal precision in %s");
    const char *bad = "Invalid vector file coordinate in %s";
    if (!real(40, &h->minimum_x_axis_coordinate)) return False;
    // Only an unprojected layer is held to longitude and latitude ranges; with a projection, the
    // order of minimum and maximum is the only test made here.
    if (!h->projected && !longitude_ok(h->minimum_x_axis_coordinate)) return fail_text(bad);
    if (!real(41, &h->maximum_x_axis_coordinate)) return False;
    if (!h->projected && !longitude_ok(h->maximum_x_axis_coordinate)) return fail_text(bad);
    // Equal bounds pass, so a layer without width is accepted; the negated form also refuses a NaN
    // in either bound.
    if (!(h->minimum_x_axis_coordinate <= h->maximum_x_axis_coordinate)) return fail_text(bad);
    if (!real(42, &h->minimum_y_axis_coordinate)) return False;
    if (!h->projected && !latitude_ok(h->minimum_y_axis_coordinate)) return fail_text(bad);
    if (!real(43, &h->maximum_y_axis_coordinate)) return False;
    if (!h->projected && !latitude_ok(h->maximum_y_axis_coordinate)) return fail_text(bad);
    if (!(h->minimum_y_axis_coordinate <= h->maximum_y_axis_coordinate)) return fail_text(bad);
  }
  // Read for every layer, corrected or not. Record 55 is the last of the stop date-time.
  if (!date_time(44, dates.start) || !date_time(50, dates.stop) ||
      !text_.in_order(dates.start, dates.stop, 55))
    return False;
  const char *colour_text[3] = {"Layer color red must be between 0 and 255",
                                "Layer color green must be between 0 and 255",
                                "Layer color blue must be between 0 and 255"};
  uint8_t *colour[3] = {&h->layer_color_red, &h->layer_color_green, &h->layer_color_blue};
  for (int i = 0; i < 3; ++i) {
    // The number goes into 32 bits first so that the limit is tested on the value in the file;
    // narrowed at once, 300 would become 44 and pass as a colour.
    uint32_t value = 0;
    if (!number(56 + i, &value)) return False;
    if (value > 255) return fail_plain(-1, colour_text[i]);
    *colour[i] = static_cast<uint8_t>(value);
  }
  if (!yes_no(59, &h->drawing_attributes) || !text(60, &h->drawing_attributes_file)) return False;
  return True;
}

// A shorter reading for callers that need the attached file names and two module texts. Type,
// flags, dates, counts and coordinates are neither checked nor set, so a header filled this way is
// not fit for opening or searching the layer.
Boolean vector_header_reader::names() {
  vector_header *h = h_;
  // The tests on the content come after load() because they look at the loaded text. Unlike run(),
  // this refuses any carriage return or NUL.
  if (!load() || !version() || text_.holds_carriage_return() || text_.holds_nul()) {
    free_vector_header(h_);
    return False;
  }
  // Pairs a record number with the member that receives it; the numbers must agree with KEYS.
  static const struct {
    int record;
    char *vector_header::*field;
  } NAMED[] = {{3, &vector_header::created_by_module},
               {12, &vector_header::last_modified_by_module_comment},
               {21, &vector_header::arc_attribute_file},
               {22, &vector_header::object_attribute_file},
               {28, &vector_header::arc_file_pathname},
               {29, &vector_header::object_file_pathname},
               {30, &vector_header::string_file_pathname},
               {37, &vector_header::projection_file},
               {60, &vector_header::drawing_attributes_file}};
  for (const auto &named : NAMED)
    if (!text(named.record, &(h->*named.field))) {
      // Texts taken before the failure are already in the header and are freed with it, so the
      // caller gets all nine or none.
      free_vector_header(h_);
      return False;
    }
  return True;
}

// The three stages run in order and stop at the first that fails; each has reported its own
// failure by then. The release here covers whatever fill() had stored.
Boolean vector_header_reader::run() {
  if (!load() || !version() || !fill()) {
    free_vector_header(h_);
    return False;
  }
  return True;
}

}  // namespace header_reading

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------
namespace header_writing {

static const char FUNCTION[] = "write_vector_header";

// Builds the whole file text in memory from one header and checks each value as its record is
// added, so an invalid header is refused before any file is touched.
class vector_header_writer {
 public:
  explicit vector_header_writer(vector_header *h) : h_(h), text_(FORMAT) {}

  // Composes the file text, checking the record; false after a report.
  Boolean compose(std::string *out);

 private:
  Boolean readable();
  Boolean fail(const char *text, int32_t id) { return report_failure(-1, text, FUNCTION, id); }
  void line(int record, const char *value) { text_.record(record, value); }
  // The value is widened to unsigned long to match the %lu in every format passed in, whatever the
  // width of the header field.
  void number(int record, const char *format, unsigned long value) {
    text_.recordf(record, format, value);
  }
  // Puts the substitute text into the file only; the header keeps its null or empty pointer.
  void text(int record, const char *value) {
    line(record, value == nullptr || *value == '\0' ? NOT_APPLICABLE : value);
  }
  void date_time(int first, uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                 uint8_t second) {
    // Left-aligned and padded to a fixed width: month 5 becomes "5" and a space. The six records
    // follow one another from first.
    number(first, "%-4lu", year);
    number(first + 1, "%-2lu", month);
    number(first + 2, "%-2lu", day);
    number(first + 3, "%-2lu", hour);
    number(first + 4, "%-2lu", minute);
    number(first + 5, "%-2lu", second);
  }

  vector_header *h_;
  key_value_composer text_;
};

// Adds the records in ascending number and stops at the first invalid value. The id given to
// fail() equals the record number up to record 43, after which it runs 9 ahead.
Boolean vector_header_writer::compose(std::string *out) {
  vector_header *h = h_;
  // The version written is the constant; the header's own format_version is not used.
  line(1, VECTOR_VERSION);
  text(2, h->data_source);
  text(3, h->created_by_module);
  text(4, h->created_by_module_comment);
  // A fault in the date is reported under the year's record, 5, and one in the time under the
  // hour's, 8, whichever field is wrong.
  if (!date_ok(h->created_year, h->created_month, h->created_day)) return fail("Invalid date", 5);
  if (!time_ok(h->created_hour, h->created_minute, h->created_second))
    return fail("Invalid time", 8);
  date_time(5, h->created_year, h->created_month, h->created_day, h->created_hour,
            h->created_minute, h->created_second);
  text(11, h->last_modified_by_module);
  text(12, h->last_modified_by_module_comment);
  if (!date_ok(h->last_modified_year, h->last_modified_month, h->last_modified_day))
    return fail("Invalid date", 13);
  if (!time_ok(h->last_modified_hour, h->last_modified_minute, h->last_modified_second))
    return fail("Invalid time", 16);
  int order = order_of(h->created_year, h->created_month, h->created_day, h->created_hour,
                       h->created_minute, h->created_second, h->last_modified_year,
                       h->last_modified_month, h->last_modified_day, h->last_modified_hour,
                       h->last_modified_minute, h->last_modified_second);
  // order_of gives -1 for an earlier day and -2 for an earlier time on the same day, which picks
  // the message.
  if (order != 0) return fail(order == -1 ? "Invalid date" : "Invalid time", 18);
  date_time(13, h->last_modified_year, h->last_modified_month, h->last_modified_day,
            h->last_modified_hour, h->last_modified_minute, h->last_modified_second);
  text(19, h->description);
  // Must come before the look-up below, since 0 would fetch the null slot and 4 would read past
  // the table.
  if (h->object_type < 1 || h->object_type > 3) return fail("Invalid vector object type", 20);
  line(20, OBJECT_TYPES[h->object_type]);
  text(21, h->arc_attribute_file);
  text(22, h->object_attribute_file);
  number(23, "%-10lu", h->product_code);
  // The flag is a byte, and a value such as 2 is refused rather than written as "yes".
  if (h->arc_file > 1) return fail("1 or 0 expected", 24);
  if (h->arc_file && h->object_type == VECTOR_POINT)
    return fail("Points can only be defined as database records", 24);
  line(24, h->arc_file ? "yes" : "no");
  if (h->object_file > 1) return fail("1 or 0 expected", 25);
  if (h->object_file && h->object_type == VECTOR_POINT)
    return fail("Points can only be defined as database records", 25);
  if (h->object_type != VECTOR_POINT && !h->arc_file && !h->object_file)
    return fail("Vector file is missing data file", 25);
  line(25, h->object_file ? "yes" : "no");
  text(26, h->arc_attribute_table);
  text(27, h->object_attribute_table);
  text(28, h->arc_file_pathname);
  text(29, h->object_file_pathname);
  text(30, h->string_file_pathname);
  number(31, "%-10lu", h->number_of_arcs);
  number(32, "%-10lu", h->number_of_objects);
  number(33, "%-10lu", h->next_arc_identifier);
  number(34, "%-10lu", h->next_object_identifier);
  if (h->geographically_corrected > 1) return fail("1 or 0 expected", 35);
  line(35, h->geographically_corrected ? "yes" : "no");
  if (h->geographically_corrected) {
    if (h->projected > 1) return fail("1 or 0 expected", 36);
    line(36, h->projected ? "yes" : "no");
    text(37, h->projection_file);
    text(38, h->horizontal_datum);
    // Besides negatives and NaN, this refuses a precision above the engine's limit for reals.
    if (!(h->horizontal_precision >= 0.0 && h->horizontal_precision <= KEY_VALUE_REAL_LIMIT))
      return fail("Invalid vector file horizontal precision", 39);
    line(39, orven_dtoa(h->horizontal_precision));
    const char *bad = "Invalid vector file coordinate";
    bool projected = h->projected != 0;
    if (!projected && !longitude_ok(h->minimum_x_axis_coordinate)) return fail(bad, 40);
    line(40, orven_dtoa(h->minimum_x_axis_coordinate));
    if (!projected && !longitude_ok(h->maximum_x_axis_coordinate)) return fail(bad, 41);
    // Tested only once the maximum's own range has passed, and reported under the maximum's
    // record.
    if (!(h->minimum_x_axis_coordinate <= h->maximum_x_axis_coordinate)) return fail(bad, 41);
    line(41, orven_dtoa(h->maximum_x_axis_coordinate));
    if (!projected && !latitude_ok(h->minimum_y_axis_coordinate)) return fail(bad, 42);
    line(42, orven_dtoa(h->minimum_y_axis_coordinate));
    if (!projected && !latitude_ok(h->maximum_y_axis_coordinate)) return fail(bad, 43);
    if (!(h->minimum_y_axis_coordinate <= h->maximum_y_axis_coordinate)) return fail(bad, 43);
    line(43, orven_dtoa(h->maximum_y_axis_coordinate));
  } else {
    // All 60 records are written even for an uncorrected layer, as the reader has to locate each
    // one. The projection flag and the numbers get fixed values whatever the header holds, while
    // the two texts keep theirs.
    line(36, "no");
    text(37, h->projection_file);
    text(38, h->horizontal_datum);
    for (int record = 39; record <= 43; ++record) line(record, "0.0");
  }
  // From here on the step is the record's number plus 9.
  if (!date_ok(h->start_year, h->start_month, h->start_day)) return fail("Invalid date", 53);
  if (!time_ok(h->start_hour, h->start_minute, h->start_second)) return fail("Invalid time", 56);
  date_time(44, h->start_year, h->start_month, h->start_day, h->start_hour, h->start_minute,
            h->start_second);
  if (!date_ok(h->stop_year, h->stop_month, h->stop_day)) return fail("Invalid date", 59);
  if (!time_ok(h->stop_hour, h->stop_minute, h->stop_second)) return fail("Invalid time", 62);
  order = order_of(h->start_year, h->start_month, h->start_day, h->start_hour, h->start_minute,
                   h->start_second, h->stop_year, h->stop_month, h->stop_day, h->stop_hour,
                   h->stop_minute, h->stop_second);
  // Record 55 closes the stop date-time, so the step is 55 + 9 = 64.
  if (order != 0) return fail(order == -1 ? "Invalid date" : "Invalid time", 64);
  date_time(50, h->stop_year, h->stop_month, h->stop_day, h->stop_hour, h->stop_minute,
            h->stop_second);
  number(56, "%-3lu", h->layer_color_red);
  number(57, "%-3lu", h->layer_color_green);
  number(58, "%-3lu", h->layer_color_blue);
  // Record 59 plus 9 gives step 68.
  if (h->drawing_attributes > 1) return fail("1 or 0 expected", 68);
  line(59, h->drawing_attributes ? "yes" : "no");
  text(60, h->drawing_attributes_file);
  // Runs last because the test needs all the records in place. The caller's string is assigned
  // only after it passes, so a refused header leaves that string as it was.
  if (!readable()) return False;
  *out = text_.text();
  return True;
}

// The reader takes each record at the first occurrence of its name, so a
// text holding a line break or another record's name (legal where the file it
// came from had that record earlier) would make the written file unreadable
// or misread.  Such a header is refused instead of written, naming the
// record the reader would miss.
Boolean vector_header_writer::readable() {
  // The number of the first record the engine could not read back, or 0 when there is none; it
  // also indexes KEYS for the message.
  const int hidden = text_.unreadable().hidden;
  if (hidden == 0) return True;
  return report_failure_format(-1, FUNCTION, 0,
                               "Vector header record \"%s\" holds a line break or the name "
                               "of another record",
                               KEYS[hidden]);
}

}  // namespace header_writing

// No arrays and no read position; what the arrays held is not freed.
void forget_arrays(vector_header *header) {
  // Must not free anything, because init_vector_header calls this on a record whose pointers may
  // still be unset. vector_release_arrays frees first and then calls it.
  header->arc_vertices = nullptr;
  header->object_vertices = nullptr;
  header->string_vertices = nullptr;
  header->points = nullptr;
  header->object_number_of_vertices = nullptr;
  header->arc_number_of_vertices = 0;
  header->string_number_of_vertices = 0;
  header->number_of_points = 0;
  header->number_shared_objects = 0;
  // Number and offset together form the read cursor and must change together; both at zero means
  // the first record.
  header->next_arc_number = 0;
  header->next_object_number = 0;
  header->next_arc_offset = 0;
  header->next_object_offset = 0;
}

}  // namespace

// Also puts the read cursors back to the first record. The pointers are null afterwards, so a
// second call frees nothing. The header must not be null.
void vector_release_arrays(vector_header *header) {
  free(header->arc_vertices);
  free(header->object_vertices);
  free(header->string_vertices);
  free(header->points);
  free(header->object_number_of_vertices);
  forget_arrays(header);
}

// Has to run on a new header before it is first read into or freed, since both paths can free the
// text pointers. Counts, flags, dates and coordinates are left as they are.
void init_vector_header(vector_header *header) {
  if (header == nullptr) return;
  char **fields[TEXT_FIELDS];
  text_fields(header, fields);
  for (char **field : fields) *field = nullptr;
  // -1 means not open; 0 would not do, as it is a valid descriptor that close_vector_file would
  // close.
  header->arc_file_desc = -1;
  header->object_file_desc = -1;
  header->string_file_desc = -1;
  forget_arrays(header);
}

// Leaves the header as init_vector_header does, ready for another read or another free.
// Descriptors are set to -1 without being closed, so close_vector_file must come first on an open
// layer.
void free_vector_header(vector_header *header) {
  if (header == nullptr) return;
  char **fields[TEXT_FIELDS];
  text_fields(header, fields);
  for (char **field : fields) free(*field);
  vector_release_arrays(header);
  init_vector_header(header);
}

// The header must have been through init_vector_header, because any failure in the reading frees
// its texts and arrays. After a failure it is empty and may be used again.
Boolean read_vector_header(const char *pathname, vector_header *header) {
  static const char FUNCTION[] = "read_vector_header";
  user_msg.id = 0;
  if (pathname == nullptr || header == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  header_reading::vector_header_reader reader(pathname, header);
  return reader.run();
}

// The descriptor is taken over whatever the outcome and must not be closed by the caller; the
// pathname then serves for the reports. holds_nul may be null, and is set true only after a
// successful read.
bool read_vector_header_at(int descriptor, const char *pathname, vector_header *header,
                           bool *holds_nul) {
  if (holds_nul != nullptr) *holds_nul = false;
  if (pathname == nullptr || header == nullptr) {
    // No reader exists yet to take the descriptor over, so it is closed here to keep that promise.
    if (descriptor >= 0) close(descriptor);
    // One of the two pointers is null at this point, so the call only reports that and gives
    // false.
    return read_vector_header(pathname, header) != 0;
  }
  header_reading::vector_header_reader reader(pathname, header);
  reader.adopt(descriptor);
  if (!reader.run()) return false;
  if (holds_nul != nullptr) *holds_nul = reader.holds_nul();
  return true;
}

// Takes the descriptor over like read_vector_header_at, but expects a pathname and an initialised
// header without testing for null.
bool read_vector_header_names_at(int descriptor, const char *pathname, vector_header *header) {
  header_reading::vector_header_reader reader(pathname, header);
  reader.adopt(descriptor);
  return reader.names() != 0;
}

// The new file is composed whole in a temporary file beside the target,
// synced and renamed over it in one step, so the old header stays in place
// until the new one is complete.
Boolean write_vector_header(const char *pathname, vector_header *header) {
  static const char FUNCTION[] = "write_vector_header";
  user_msg.id = 1;
  if (pathname == nullptr || header == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);

  // Step 1: an existing non-empty target must be a vector header.
  struct stat status;
  // A missing target is the normal case of a new file; any other failure of stat stops the write.
  if (stat(pathname, &status) != 0) {
    if (errno != ENOENT) {
      return report_failure(111, pathname, FUNCTION, 1);
    }
  } else if (status.st_size > 0) {
    // Reading the old file in full keeps a mistyped path from overwriting a file of another kind.
    // The result goes into a scratch record, so the header being written is not disturbed.
    vector_header scratch;
    init_vector_header(&scratch);
    Boolean readable = read_vector_header(pathname, &scratch);
    // Needed after a successful read; after a failed one the record is already empty and this does
    // no harm.
    free_vector_header(&scratch);
    if (!readable) return False;
  }

  // Step 3: texts trimmed in place; null or blank ones are written as
  // "Not applicable" without changing the record's pointers.
  char **fields[TEXT_FIELDS];
  text_fields(header, fields);
  // Starts at 1 because entry 0 is format_version, which is not written.
  for (size_t i = 1; i < TEXT_FIELDS; ++i) {
    left_justify(*fields[i]);
    NULL_terminate(*fields[i]);
  }

  // Step 4: the whole text, checked record by record
  std::string contents;
  // The text grows in std::string, which throws when memory runs out; the exception is turned into
  // a report here. When compose() returns False it has already reported.
  try {
    header_writing::vector_header_writer writer(header);
    if (!writer.compose(&contents)) return False;
  } catch (const std::bad_alloc &) {
    return report_failure(300, NO_MEMORY_TEXT, FUNCTION, 1);
  }

  // Step 2: the temporary file beside the target
  char target[ORVEN_PATH_SIZE + 1];
  // Tested before the copy, which would otherwise cut the path short and name another file. A path
  // of exactly ORVEN_PATH_SIZE characters still fits with its terminator.
  if (strlen(pathname) >= sizeof target) {
    return report_failure(302, pathname, FUNCTION, 1);
  }
  snprintf(target, sizeof target, "%s", pathname);
  // Opened only after the text is complete, so a refused header does not get as far as a temporary
  // file.
  replacement_file out;
  if (!out.open(target, pathname, "vector header")) return False;

  // Step 5: one write from the start, then flushed to disk; a failure names
  // the header, which is left as it was, and the temporary file it met.
  if (lseek(out.descriptor(), 0, SEEK_SET) != 0) return out.failed("position", FUNCTION);
  // The bytes are synced before commit() renames, so the target's name does not pass to a file
  // whose contents are still unwritten.
  if (!out.write_synced(contents.data(), contents.size())) return out.failed("write", FUNCTION);
  // Step 6: close, then rename over the target
  return out.commit(target);
}
