// The "Key: value" header engine shared by the raster and vector headers.
#include "key_value_header.h"

#include "in_place_journal.h"

#include "common_message.h"
#include "common_system.h"
#include "common_text.h"
#include "common_time.h"
#include "text_helpers.h"
#include "cpublic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <exception>
#include <cstdint>

// Gives the offset of the first place each key's text stands, indexed by record number, with npos
// for a key that is absent. The match may lie in the middle of a line or inside another record's
// value; locate and unreadable judge that from the offset. Both use this one search, so the
// composer tests its text by the same rule the reader will apply.
std::vector<size_t> first_key_occurrences(const key_value_format &format, const char *text,
                                          size_t size) {
  // Records are numbered from 1, so slot 0 stays unused at npos.
  std::vector<size_t> at(static_cast<size_t>(format.records) + 1, std::string::npos);
  for (int n = 1; n <= format.records; ++n) {
    const char *key = format.keys[n];
    // memmem, not strstr: a NUL byte must not hide the lines after it.
    const void *found = memmem(text, size, key, strlen(key));
    if (found != nullptr) at[n] = static_cast<size_t>(static_cast<const char *>(found) - text);
  }
  return at;
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

bool key_value_reader::report(const char *format, int record) {
  // The message is a format that takes the path as its argument. The reader's methods return this
  // result directly as their own failure.
  return report_failure_format(-1, format_.function, record, format, path_);
}

// Covers a reader given up before load took the descriptor, or before file_size took the adopted
// one. The two fields never hold the same descriptor, because file_size clears one as it fills the
// other.
key_value_reader::~key_value_reader() {
  if (descriptor_ >= 0) close(descriptor_);
  if (adopted_ >= 0) close(adopted_);
}

// The first step: it leaves descriptor_ open for load, and load needs the size found here. locate
// then works on the loaded text, and the value conversions on what locate stored.
bool key_value_reader::file_size(off_t *size) {
  if (descriptor_ >= 0) close(descriptor_);
  struct stat status;
  if (adopted_ >= 0) {
    descriptor_ = adopted_;
    adopted_ = -1;
    if (regular_file_status(descriptor_, &status) != 0) {
      // close may change errno, so it is kept for the test and put back for the shared failure
      // branch below.
      const int error = errno;
      close(descriptor_);
      descriptor_ = -1;
      if (error != EISDIR && error != FILE_NOT_REGULAR)
        return report_failure(111, path_, format_.function, 0);
      errno = error;
    }
  } else {
    // status is filled here too, since the refusal of a file that is not regular names its kind
    // from st_mode.
    descriptor_ = open_regular_file_with(path_, O_RDONLY, &status);
  }
  if (descriptor_ < 0) {
    if (errno == EISDIR || errno == FILE_NOT_REGULAR)
      return report_failure_format(-1, format_.function, 0, format_.not_regular, path_,
                                   file_kind_text(status.st_mode));
    // The reports a status taken by name would give, then the open's own.
    const int open_error = errno;
    if (stat(path_, &status) != 0) {
      if (errno != ENOENT) return report_failure(111, path_, format_.function, 0);
      if (check_file_directory(path_)) return report_failure(117, path_, format_.function, 0);
      return false;
    }
    // An empty file that could not be opened is reported as empty, not as a failed open.
    if (status.st_size == 0) return report(format_.empty_file, 0);
    errno = open_error;
    return report_failure(101, path_, format_.function, 0);
  }
  // A write into the header stopped part way is undone before it is read.
  std::string why;
  if (!in_place_journal::ready_to_read(path_, descriptor_, &why)) {
    close(descriptor_);
    descriptor_ = -1;
    return report_failure_format(-1, format_.function, 0, "Header file %s is not read\n%s", path_,
                                 why.c_str());
  }
  // The size is taken again because putting a journal back can change the file's length; the
  // status from the open may be stale.
  if (fstat(descriptor_, &status) != 0) return report_failure(111, path_, format_.function, 0);
  if (status.st_size == 0) return report(format_.empty_file, 0);
  *size = status.st_size;
  return true;
}

// Reads exactly the given number of bytes, so a file that has grown since file_size is cut at that
// size, and one that has shrunk fails.
bool key_value_reader::load(off_t size) {
  const size_t bytes = static_cast<size_t>(size);
  try {
    // One line feed is kept before the file's bytes and one after. A file of 10 bytes gives a text
    // of 12, with the file at 1 to 10 and line feeds at 0 and 11.
    text_.assign(bytes + 2, '\n');
  } catch (const std::exception &) {
    return report_failure(300, format_.no_memory, format_.function, 0);
  }
  const int descriptor = descriptor_;
  // The local variable owns the descriptor from here, and every path below closes it once; the
  // destructor must not close it again.
  descriptor_ = -1;
  if (descriptor < 0) return report_failure(101, path_, format_.function, 0);
  // An adopted descriptor may stand at any offset, so reading starts from an explicit position.
  if (lseek(descriptor, 0, SEEK_SET) != 0) {
    close(descriptor);
    return report_failure(105, path_, format_.function, 0);
  }
  size_t done = 0;
  while (done < bytes) {
    const ssize_t got = read(descriptor, &text_[1 + done], bytes - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {  // an error, or the file was cut short in place
      close(descriptor);
      return report_failure(106, path_, format_.function, 0);
    }
    done += static_cast<size_t>(got);
  }
  if (close(descriptor) != 0) return report_failure(102, path_, format_.function, 0);
  return true;
}

// Runs in separate passes: missing records, then keys not at a line start, then values. A missing
// record is therefore reported before a misplaced one, whatever their numbers, and within a pass
// the lowest record number is reported.
bool key_value_reader::locate() {
  const int records = format_.records;
  std::vector<size_t> at;
  try {
    at = first_key_occurrences(format_, text_.data(), text_.size());
    found_.assign(static_cast<size_t>(records) + 1, 0);
    values_.assign(static_cast<size_t>(records) + 1, std::string());
  } catch (const std::exception &) {
    return report_failure(300, format_.no_memory, format_.function, 0);
  }
  for (int n = 1; n <= records; ++n) found_[n] = at[n] != std::string::npos;

  // The file's text begins at 1, behind the framing's line feed.
  const bool utf16 = text_.compare(1, 2, "\xff\xfe") == 0 || text_.compare(1, 2, "\xfe\xff") == 0;
  for (int n = 1; n <= records; ++n) {
    const bool optional = format_.optional != nullptr && format_.optional(n);
    // In UTF-16 each ASCII letter is paired with a zero byte, so no plain key matches. The byte
    // order mark found above turns the misleading "missing" report into one about the encoding.
    if (!found_[n] && !optional) return report(utf16 ? format_.utf16 : format_.missing_record, n);
  }
  // The leading line feed of the framing lets the file's first line qualify.
  static const char MARK[] = "\xef\xbb\xbf";
  for (int n = 1; n <= records; ++n) {
    // Only the first occurrence counts: a key quoted inside an earlier value is refused even if
    // its proper line follows. A UTF-8 byte order mark fills positions 1 to 3, so a first-line key
    // behind it stands at 4.
    if (found_[n] && text_[at[n] - 1] != '\n')
      return report(at[n] == 4 && text_.compare(1, 3, MARK) == 0 ? format_.byte_order_mark
                                                                 : format_.not_at_line_start,
                    n);
  }
  for (int n = 1; n <= records; ++n) {
    if (!found_[n]) continue;
    // With "Rows: 5" as the first line, the key "Rows:" is at 1, begin is 6 and end is 8, so " 5"
    // goes to trimmed_text.
    const size_t begin = at[n] + strlen(format_.keys[n]);
    // The trailing line feed of the framing ends a last line without one.
    const size_t end = text_.find('\n', begin);
    // Only a line that ends right after its key counts as missing data; one holding just blanks
    // passes here and is left to the conversions.
    if (end == begin) return report(format_.missing_data, n);
    const char *value = text_.data() + begin;
    // A value ends at its first NUL byte, as the C string functions used on it later would see it;
    // the rest of the line is dropped.
    const void *nul = memchr(value, '\0', end - begin);
    const size_t length =
        nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - value) : end - begin;
    try {
      values_[n] = trimmed_text(std::string(value, length));
    } catch (const std::exception &) {
      return report_failure(300, format_.no_memory, format_.function, n);
    }
  }
  return true;
}

// Returns true when the record is refused, the reverse of the conversions, and has then already
// reported it. Only a carriage return at the very end of the value counts.
bool key_value_reader::refused_for_cr_lf(int record) {
  const std::string &value = values_[record];
  if (value.empty() || value.back() != '\r') return false;
  report(format_.cr_lf, record);
  return true;
}

bool key_value_reader::holds_carriage_return() const {
  for (size_t n = 1; n < values_.size(); ++n)
    if (found_[n] && values_[n].find('\r') != std::string::npos) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Value conversions
// ---------------------------------------------------------------------------

bool key_value_reader::text(int record, char **field) {
  *field = strdup(value(record));
  // The copy comes from strdup and belongs to the caller, who releases it with free.
  if (*field == nullptr)
    return report_failure(300, format_.no_memory_value, format_.function, record);
  return true;
}

// Letter case is ignored, and the field is left untouched when the value is neither word.
bool key_value_reader::yes_no(int record, unsigned char *field) {
  if (strcasecmp(value(record), "yes") == 0) {
    *field = 1;
  } else if (strcasecmp(value(record), "no") == 0) {
    *field = 0;
  } else {
    return report(format_.not_yes_or_no, record);
  }
  return true;
}

// Two limits apply: the range of the type, found by the conversion, and the caller's own largest.
// Both give report 304. The second is tested after the conversion, so a refused number may already
// stand in *field.
bool key_value_reader::whole(int record, uint32_t largest, uint32_t *field) {
  const unsigned char result = orven_atoul(value(record), field);
  if (result == ORVEN_NUMBER_INVALID)
    return report_failure(305, value(record), format_.function, record);
  if (result == ORVEN_NUMBER_RANGE || *field > largest)
    return report_failure(304, value(record), format_.function, record);
  return true;
}

bool key_value_reader::whole(int record, int32_t *field) {
  const unsigned char result = orven_atol(value(record), field);
  if (result == ORVEN_NUMBER_VALID) return true;
  return report_failure(result == ORVEN_NUMBER_RANGE ? 306 : 307, value(record), format_.function,
                        record);
}

bool key_value_reader::real(int record, double *field) {
  const unsigned char result = orven_atod(value(record), field);
  if (result == ORVEN_NUMBER_VALID) return true;
  return report_failure(result == ORVEN_NUMBER_RANGE ? 308 : 309, value(record), format_.function,
                        record);
}

// Reads six records in a row from first: year, month, day, hour, minute, second. The caller's
// fields are written only after both checks pass, so a refusal leaves them as they were. With
// first at 10, a bad date names record 12 or 10 and a bad time 15 or 13, depending on
// names_last_part.
bool key_value_reader::date_time(int first, const key_value_date_time &fields) {
  uint32_t parts[6];
  for (int i = 0; i < 3; ++i)
    if (!whole(first + i, i == 0 ? format_.largest_year : format_.largest_date_part, &parts[i]))
      return false;
  // Parts beyond the widths of the checks' fields can be no valid date or time.
  if (parts[0] > INT16_MAX || parts[1] > INT8_MAX || parts[2] > INT8_MAX ||
      !valid_date(static_cast<short>(parts[0]), static_cast<signed char>(parts[1]),
                  static_cast<signed char>(parts[2])))
    return report(format_.invalid_date, format_.names_last_part ? first + 2 : first);
  for (int i = 3; i < 6; ++i)
    if (!whole(first + i, format_.largest_date_part, &parts[i])) return false;
  // Without these limits the casts could fold a wrong number into a valid one: 268 would become 12
  // and pass as an hour.
  if (parts[3] > 127 || parts[4] > 127 || parts[5] > 127 ||
      !valid_time(static_cast<signed char>(parts[3]), static_cast<signed char>(parts[4]),
                  static_cast<signed char>(parts[5])))
    return report(format_.invalid_time, format_.names_last_part ? first + 5 : first + 3);
  *fields.year = static_cast<uint16_t>(parts[0]);
  *fields.month = static_cast<uint8_t>(parts[1]);
  *fields.day = static_cast<uint8_t>(parts[2]);
  *fields.hour = static_cast<uint8_t>(parts[3]);
  *fields.minute = static_cast<uint8_t>(parts[4]);
  *fields.second = static_cast<uint8_t>(parts[5]);
  return true;
}

// Equal moments are accepted. Each date becomes one number that sorts by time, so 9 March 2021 is
// 20210309. Both sets of fields must have passed date_time first, as nothing is checked here.
bool key_value_reader::in_order(const key_value_date_time &earlier,
                                const key_value_date_time &later, int record) {
  // Valid months, days and times have fewer than three digits.
  const long date0 = (*earlier.year * 100L + *earlier.month) * 100L + *earlier.day;
  const long date1 = (*later.year * 100L + *later.month) * 100L + *later.day;
  if (date1 < date0) return report(format_.invalid_date, record);
  const long time0 = (*earlier.hour * 100L + *earlier.minute) * 100L + *earlier.second;
  const long time1 = (*later.hour * 100L + *later.minute) * 100L + *later.second;
  // Times are compared only within one day: 23:59:00 followed by 00:01:00 on the next date is in
  // order, though 235900 is larger than 100.
  if (date1 == date0 && time1 < time0) return report(format_.invalid_time, record);
  return true;
}

// ---------------------------------------------------------------------------
// Composer
// ---------------------------------------------------------------------------

void key_value_composer::record(int n, const char *value) {
  // This must come before the next test, or the record with the line feed would be noted as hidden
  // by itself. If record 3 holds a line feed and record 4 follows, holder is 3 and hidden is 4;
  // later records change neither.
  if (line_break_.holder != 0 && line_break_.hidden == 0) line_break_.hidden = n;
  if (line_break_.holder == 0 && strchr(value, '\n') != nullptr) line_break_.holder = n;
  // The offset is taken before the key is appended, so it is where the key search should find this
  // record. Composed text has no framing line feed, so the first record starts at 0.
  starts_.emplace_back(n, text_.size());
  text_ += format_.keys[n];
  text_ += ' ';
  text_ += value;
  text_ += '\n';
}

// Formats twice, first to measure and then to write, so a value of any length fits. The first
// vsnprintf uses up its argument list, hence the copy.
void key_value_composer::recordf(int n, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  // A formatting error gives a negative length and so an empty value.
  std::string value(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  vsnprintf(&value[0], value.size() + 1, format, again);
  va_end(again);
  record(n, value.c_str());
}

// Tells whether the reader would find each record where it was composed. A holder of 0 means it
// would; otherwise holder is the record whose line causes the trouble and hidden the one that
// would be misread.
key_value_composer::refusal key_value_composer::unreadable() const {
  if (line_break_.holder != 0) {
    refusal result = line_break_;
    // A line feed in the last composed record has no later record to hide, so that record is named
    // as both.
    if (result.hidden == 0) result.hidden = result.holder;
    return result;
  }
  // Without line breaks the reader finds each record where it was composed
  // unless an earlier line holds its key (or holds the key of a record that
  // was not composed at all).
  std::vector<size_t> expected(static_cast<size_t>(format_.records) + 1, std::string::npos);
  // Records that were not composed keep npos, so finding their key anywhere is a mismatch too.
  for (const auto &start : starts_) expected[start.first] = start.second;
  const std::vector<size_t> at = first_key_occurrences(format_, text_.data(), text_.size());
  for (int n = 1; n <= format_.records; ++n) {
    // If record 1 is "Title: see Rows: 5" and record 2 has the key "Rows:", record 2 begins at 19
    // but its key is first found at 11. The result is holder 1, hidden 2.
    if (at[n] == expected[n]) continue;
    // The line that holds the occurrence: the last one that begins at or
    // before it (lines were composed in order, so starts_ is sorted).
    const auto line = std::upper_bound(starts_.begin(), starts_.end(), at[n],
                                       [](size_t position, const std::pair<int, size_t> &start) {
                                         // The strict comparison makes a line that begins exactly
                                         // at the position count as the holder, as when one key is
                                         // the start of another.
                                         return position < start.second;
                                       });
    refusal result;
    // Stepping back is valid: a mismatch means some text was composed, and its first line begins
    // at 0, so the bound lies past at least one entry.
    result.holder = std::prev(line)->first;
    result.hidden = n;
    return result;
  }
  return refusal();
}
