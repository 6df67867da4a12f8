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
#include <string>
#include <utility>
#include <vector>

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

  // Opens the file and takes the status of what was opened: a missing file
  // (code 117, or check_file_directory's report when its directory is
  // missing too), a failed status (111), a file that exists but does not
  // open (101) and an empty file fail.
  bool file_size(off_t *size);
  // The whole file of `size` bytes, read through the descriptor file_size
  // opened (a header replaced meanwhile by rename is not mixed with the one
  // measured), as one text framed by line feeds, so the first line begins a
  // line and the last one ends (codes 300, then 105, 106 and 102 with the
  // path).
  bool load(off_t size);
  // Every record located and its value taken: a required key not found, a
  // key that does not begin a line and a key with nothing after its colon
  // fail, each checked over all records in table order before the next.
  bool locate();

  bool found(int record) const { return found_[record] != 0; }
  // The record's value, trimmed; "" when the record is absent.  Writable:
  // the number routines trim their text in place.
  char *value(int record) { return values_[record].data(); }

 private:
  bool report(const char *format, int record);

  const key_value_format &format_;
  const char *path_;
  int descriptor_ = -1;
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
