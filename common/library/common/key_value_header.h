// The "Key: value" text headers of raster and vector layers, read and
// composed by one engine driven by each header's key table.
//
// A header file holds one record per line: its key (which ends with its only
// colon), one blank and the value.  A reader takes each record at the first
// occurrence of its key anywhere in the file, so records may stand in any
// order, but a key quoted inside an earlier line makes the file invalid.  A
// value runs to the end of its line; a NUL byte ends the value it sits in
// (the text routines could see no further) without hiding the lines after
// it; a carriage return is an ordinary character of the value, so a line
// ended by CR LF keeps the CR.  Values lose their leading and trailing
// blanks and tabs.  A writer composes the records in table order and
// refuses a text that the reader would not take back as written.
#ifndef ORVEN_KEY_VALUE_HEADER_H
#define ORVEN_KEY_VALUE_HEADER_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The largest magnitude a header writes as a real: orven_dtoa keeps fifteen
// significant digits, so a larger value would not read back as written.
constexpr double KEY_VALUE_REAL_LIMIT = 999999999999999.0;

// One kind of header file: its keys by record number and the texts its
// reader reports with (code -1, the header's path in place of %s, `id` the
// record number; the file-level reports have `id` 0).
struct key_value_format {
  const char *const *keys;  // keys[1] .. keys[records]; keys[0] unused
  int records;
  bool (*optional)(int record);  // null when every record is required
  const char *function;          // user_msg.function of the reader's reports
  const char *no_memory;         // code 300 text when the file's text cannot be held
  const char *empty_file;
  const char *missing_record;
  const char *not_at_line_start;
  const char *missing_data;
  // The value conversions of key_value_reader: the code 300 text when a
  // value's copy cannot be held, and the texts (formats with the path,
  // which they may leave out) of a value neither yes nor no and of an
  // invalid date or time.  Each header passes its own.
  const char *no_memory_value = "header file record";
  const char *not_yes_or_no = "Yes or No expected in %s";
  const char *invalid_date = "Invalid date in %s";
  const char *invalid_time = "Invalid time in %s";
  // The largest year and other date or time part a record may hold (a
  // larger one is out of range, code 304), and whether an invalid date or
  // time names its last record rather than its first.
  uint32_t largest_year = UINT32_MAX;
  uint32_t largest_date_part = UINT32_MAX;
  bool names_last_part = false;
  // The refusals that say why a file is no header at all, each a format
  // with the path: a file that is no regular file (then its kind, "a
  // directory", "a fifo" ...), a text whose first record stands behind a
  // byte-order mark, a UTF-16 text (its records then not found), and a
  // header whose lines end in CR LF (its format version then misread).
  const char *not_regular = "Header file %s is %s, not a regular file";
  const char *byte_order_mark = "Header file %s begins with a byte-order mark";
  const char *utf16 = "Header file %s is UTF-16 text";
  const char *cr_lf = "Header file %s has CR LF line ends";
};

// Where a date and time read from six records goes: year, month, day,
// hour, minute and second fields of a header record.
struct key_value_date_time {
  uint16_t *year;
  uint8_t *month, *day, *hour, *minute, *second;
};

// The four dates a layer header holds (created, last modified, start and
// stop), by the field names the raster and vector records share.
template <typename Header>
struct key_value_header_dates {
  key_value_date_time created, modified, start, stop;
  explicit key_value_header_dates(Header *h)
      : created{&h->created_year, &h->created_month,  &h->created_day,
                &h->created_hour, &h->created_minute, &h->created_second},
        modified{&h->last_modified_year, &h->last_modified_month,  &h->last_modified_day,
                 &h->last_modified_hour, &h->last_modified_minute, &h->last_modified_second},
        start{&h->start_year, &h->start_month,  &h->start_day,
              &h->start_hour, &h->start_minute, &h->start_second},
        stop{&h->stop_year, &h->stop_month,  &h->stop_day,
             &h->stop_hour, &h->stop_minute, &h->stop_second} {}
};

// Where the first occurrence of each key begins in `size` bytes of `text`
// (NUL bytes included), std::string::npos when the key does not occur;
// indexed by record number.  One search per key, linear in the text.
std::vector<size_t> first_key_occurrences(const key_value_format &format, const char *text,
                                          size_t size);

// One read of a header file.  Each step reports its own failure through
// report_failure and returns false; the caller then only releases its
// record and returns failure.
class key_value_reader {
 public:
  key_value_reader(const key_value_format &format, const char *path)
      : format_(format), path_(path) {}
  ~key_value_reader();
  key_value_reader(const key_value_reader &) = delete;
  key_value_reader &operator=(const key_value_reader &) = delete;

  // Opens the file without waiting on it and takes the status of what was
  // opened: a missing file (code 117, or check_file_directory's report when
  // its directory is missing too), a failed status (111), a file that is no
  // regular file (a fifo would hold a reader for ever, a directory reads as
  // nothing: not_regular), a file that exists but does not open (101) and
  // an empty file fail.
  bool file_size(off_t *size);
  // The file as `descriptor` (open for reading, taken over and closed here)
  // holds it: file_size takes its status instead of opening the path, so a
  // caller that opened the file to know it reads it no second time.
  void adopt(int descriptor) { adopted_ = descriptor; }
  // The whole file of `size` bytes, read through the descriptor file_size
  // opened (a header replaced meanwhile by rename is not mixed with the one
  // measured), as one text framed by line feeds, so the first line begins a
  // line and the last one ends (codes 300, then 105, 106 and 102 with the
  // path).
  bool load(off_t size);
  // Every record located and its value taken: a required key not found, a
  // key that does not begin a line and a key with nothing after its colon
  // fail, each checked over all records in table order before the next.
  // A record missing from a text that begins with a UTF-16 byte-order mark
  // is reported as UTF-16 text (utf16), and a first record that does not
  // begin its line only because a UTF-8 byte-order mark stands before it
  // as that mark (byte_order_mark).
  bool locate();
  // The record's value ends in a carriage return, as every value of a file
  // with CR LF line ends does: then reported so (cr_lf, with the record
  // number) and true.  A caller whose check of the record fails asks here
  // first, so that its refusal names the cause.
  bool refused_for_cr_lf(int record);
  // Some located value holds a carriage return.
  bool holds_carriage_return() const;
  // The file's text holds a NUL byte somewhere: a value it stands in is
  // cut there, so that other ways of reading the line may take another
  // name from it.
  bool holds_nul() const { return text_.find('\0') != std::string::npos; }

  bool found(int record) const { return found_[record] != 0; }
  // The record's value, trimmed; "" when the record is absent.  Writable:
  // the number routines trim their text in place.
  char *value(int record) { return values_[record].data(); }

  // The record's value converted into a field; each reports with the
  // record number as its id and returns false.  A copy of the text (300).
  bool text(int record, char **field);
  // "yes" or "no" in any letter case as 1 or 0 (not_yes_or_no).
  bool yes_no(int record, unsigned char *field);
  // A whole number of at most `largest` (305 not a number, 304 beyond).
  bool whole(int record, uint32_t largest, uint32_t *field);
  // A signed whole number (307, 306).
  bool whole(int record, int32_t *field);
  // A real (309, 308).
  bool real(int record, double *field);
  // Six records from `first`: the date's three converted and checked
  // before the time's (invalid_date, invalid_time).
  bool date_time(int first, const key_value_date_time &fields);
  // The later date and time does not lie before the earlier one
  // (invalid_date or invalid_time with id `record`).
  bool in_order(const key_value_date_time &earlier, const key_value_date_time &later, int record);

 private:
  bool report(const char *format, int record);

  const key_value_format &format_;
  const char *path_;
  int descriptor_ = -1;
  int adopted_ = -1;
  std::string text_;
  std::vector<char> found_;
  std::vector<std::string> values_;
};

// The text of a header file, composed record by record in table order.
class key_value_composer {
 public:
  explicit key_value_composer(const key_value_format &format) : format_(format) {}

  // Appends the record: its key, one blank, `value` and a line feed.
  void record(int n, const char *value);
  void recordf(int n, const char *format, ...) __attribute__((format(printf, 3, 4)));
  const std::string &text() const { return text_; }

  // A record whose text the reader would not take back as written: the
  // record whose value holds a line break or another record's key
  // (`holder`), and the record the reader would then miss or misread
  // (`hidden`: the one whose key is held, or the one composed after the
  // line break, the holder itself when it is the last).  Both 0 when every
  // record reads back, also when a text holds the key of an earlier record
  // or of itself.
  struct refusal {
    int holder = 0;
    int hidden = 0;
  };
  refusal unreadable() const;

 private:
  const key_value_format &format_;
  std::string text_;
  // Where each record's line begins in text_, in composition order.
  std::vector<std::pair<int, size_t>> starts_;
  refusal line_break_;
};

#endif
