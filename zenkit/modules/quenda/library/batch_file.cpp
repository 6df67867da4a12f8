// The batch delineation input file: header lines that set the separator,
// the coordinate bases and signs and the column of each field, and data
// records of discharge points.  Plain text functions, no display.
//
// A header line begins with "/": "/KEY = value", or a comment when the rest
// is empty or begins with "/" or a blank.  Every other non-empty line is a
// record of at most 15 separated columns.  Header lines take effect for the
// records after them; a batch starts from the defaults below.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quenda.h"

batch_reader_state rcc;

namespace {

// The defaults, applied as header lines in this order.
const char *const DEFAULT_HEADERS[] = {
    "FS      = '|'", "LATBASE = 60", "LONBASE = 60", "LATSIGN =  1", "LONSIGN = -1",
    "COMSID  = 2",   "SHEFID  = 3",  "CWAID   = 4",  "FCGID   = 5",  "TYPE    = 6",
    "LAT     = 7",   "LON     = 10", "DESCTXT = 13", "USERTXT = 15"};

enum key_kind {
  KEY_IGNORED,
  KEY_FS,
  KEY_LATBASE,
  KEY_LONBASE,
  KEY_LATSIGN,
  KEY_LONSIGN,
  KEY_COLUMN
};
struct header_key {
  const char *name;
  key_kind kind;
  int field;  // for column keys
};
// AREA and COLS are known and change nothing.
const header_key KEYS[] = {{"FS", KEY_FS, 0},
                           {"LATBASE", KEY_LATBASE, 0},
                           {"LONBASE", KEY_LONBASE, 0},
                           {"LATSIGN", KEY_LATSIGN, 0},
                           {"LONSIGN", KEY_LONSIGN, 0},
                           {"COMSID", KEY_COLUMN, BATCH_COMSID},
                           {"SHEFID", KEY_COLUMN, BATCH_SHEFID},
                           {"CWAID", KEY_COLUMN, BATCH_CWAID},
                           {"FCGID", KEY_COLUMN, BATCH_FCGID},
                           {"TYPE", KEY_COLUMN, BATCH_TYPE},
                           {"LAT", KEY_COLUMN, BATCH_LAT},
                           {"LON", KEY_COLUMN, BATCH_LON},
                           {"DESCTXT", KEY_COLUMN, BATCH_DESCTXT},
                           {"USERTXT", KEY_COLUMN, BATCH_USERTXT},
                           {"AREA", KEY_IGNORED, 0},
                           {"COLS", KEY_IGNORED, 0}};

std::string trimmed(const std::string &text) {
  const char *blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// The whole number at the start of a value; 0 when there is none.
long number_of(const std::string &value) {
  return strtol(value.c_str(), nullptr, 10);
}

// The number of a coordinate field; an empty field is 0.  False for a
// field that is not wholly a finite decimal number ("abc", "39N", "nan").
bool coordinate_of(const std::string &field, double *value) {
  *value = 0;
  if (field.empty()) return true;
  if (field.find_first_of("xX") != std::string::npos) return false;
  char *end = nullptr;
  const double number = strtod(field.c_str(), &end);
  if (end != field.c_str() + field.size() || !std::isfinite(number)) return false;
  *value = number;
  return true;
}

// "'c'" (after a backslash the character after it) or a character code.
void set_separator(batch_reader_state *r, const std::string &value) {
  if (!value.empty() && value[0] == '\'') {
    size_t at = value.size() > 2 && value[1] == '\\' ? 2 : 1;
    if (at < value.size()) r->fs = value[at];
    return;
  }
  char *end = nullptr;
  long code = strtol(value.c_str(), &end, 10);
  // A code that is no character (or no number) keeps the separator.
  if (end != value.c_str() && code > 0 && code < 256) r->fs = static_cast<char>(code);
}

void set_column(batch_reader_state *r, int field, long column) {
  int old = r->m2[field];
  if (old > 0 && r->f2[old] == field) r->f2[old] = 0;
  // A column beyond the record's fifteen leaves the field unread.
  if (column < 1 || column > BATCH_COLUMNS) {
    r->m2[field] = 0;
    return;
  }
  r->m2[field] = static_cast<int>(column);
  r->f2[column] = field;
}

// The first `size` characters of a field into a text of size + 1.
void take_text(char *target, size_t size, const std::string &field) {
  snprintf(target, size + 1, "%s", field.c_str());
}

// Degrees, and with base 60 the minutes and seconds of the next two
// columns.  The minutes and seconds take the sign of the degrees: "-105 30"
// is 105.5 degrees west or south, not 104.5.
// False, with the field named in r->bad_coordinate, when one of the
// columns read holds something other than a number.
bool coordinate_at(batch_reader_state *r, const std::string fields[], int column, int base,
                   const char *axis, double *coordinate) {
  const int last = base == 60 ? std::min(column + 2, static_cast<int>(BATCH_COLUMNS)) : column;
  double parts[3] = {0, 0, 0};
  for (int c = column; c <= last; ++c) {
    if (coordinate_of(fields[c], &parts[c - column])) continue;
    snprintf(r->bad_coordinate, sizeof r->bad_coordinate, "%s \"%.80s\"", axis, fields[c].c_str());
    return false;
  }
  const std::string &degrees_text = fields[column];
  double value = parts[0];
  if (base == 60) {
    double rest = parts[1] / 60.0 + parts[2] / 3600.0;
    bool negative = value < 0 || (!degrees_text.empty() && degrees_text[0] == '-');
    value = negative ? value - rest : value + rest;
  }
  *coordinate = value;
  return true;
}

}  // namespace

batch_line batch_line_kind(const char *line, size_t length) {
  if (line == nullptr) return BATCH_LINE_EMPTY;
  if (memchr(line, '\0', length) != nullptr) return BATCH_LINE_REFUSED;
  if (line[0] == '\0') return BATCH_LINE_EMPTY;
  return line[0] == '/' ? BATCH_LINE_HEADER : BATCH_LINE_RECORD;
}

const char *batch_file_not_text(const char *first_line, size_t length) {
  if (first_line == nullptr) return nullptr;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(first_line);
  if (length >= 2 &&
      ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
    return "it begins with a UTF-16 byte-order mark";
  if (memchr(first_line, '\0', length) != nullptr) return "its first line holds a NUL byte";
  return nullptr;
}

char *batch_next_line(int32_t file, uint32_t *length, long *line_number) {
  char *line = ReadWholeLine(file, length);
  if (line == nullptr) return nullptr;
  if (++*line_number > 1) return line;
  const uint32_t marks = byte_order_mark_length(line, *length);
  *length -= marks;
  return line + marks;
}

const char *batch_marked_header(const char *line, size_t length) {
  uint32_t marks = 0;
  const char *marked = line_mark_problem(line, length, &marks);
  if (marked == nullptr || line[marks] != '/') return nullptr;
  return strcmp(marked, "begins with a byte-order mark") == 0
             ? " begins with a byte-order mark before its header line"
             : " begins with part of a byte-order mark before its header line";
}

void batch_refuse(batch_refusals *refusals, long line_number, const char *text) {
  ++refusals->total;
  if (refusals->total > BATCH_REFUSALS_LISTED) return;
  refusals->listed.push_back("Line " + std::to_string(line_number) + text);
}

std::string batch_refusal_text(const char *file, const batch_refusals &refusals) {
  if (refusals.total == 0) return "";
  std::string text = std::string("Batch delineation file ") + file + ": " +
                     std::to_string(refusals.total) +
                     (refusals.total == 1 ? " line refused" : " lines refused");
  for (const std::string &line : refusals.listed) text += "\n" + line;
  const long more = refusals.total - static_cast<long>(refusals.listed.size());
  if (more > 0) text += "\n... and " + std::to_string(more) + " more";
  return text;
}

void batch_defaults(batch_reader_state *r) {
  memset(r->f2, 0, sizeof r->f2);
  memset(r->m2, 0, sizeof r->m2);
  for (const char *line : DEFAULT_HEADERS) batch_header(r, (std::string("/") + line).c_str());
}

void batch_header(batch_reader_state *r, const char *line) {
  if (line == nullptr || line[0] != '/') return;
  const char *rest = line + 1;
  if (rest[0] == '\0' || rest[0] == '/' || rest[0] == ' ') return;
  const char *equals = strchr(rest, '=');
  if (equals == nullptr) return;
  const std::string value = trimmed(equals + 1);
  for (const header_key &key : KEYS) {
    size_t length = strlen(key.name);
    if (strncmp(rest, key.name, length) != 0) continue;
    if (isalnum(static_cast<unsigned char>(rest[length]))) continue;
    switch (key.kind) {
      case KEY_FS:
        set_separator(r, value);
        break;
      case KEY_LATBASE:
        r->lat_base = static_cast<int>(number_of(value));
        break;
      case KEY_LONBASE:
        r->lon_base = static_cast<int>(number_of(value));
        break;
      case KEY_LATSIGN:
        r->lat_sign = static_cast<int>(number_of(value));
        break;
      case KEY_LONSIGN:
        r->lon_sign = static_cast<int>(number_of(value));
        break;
      case KEY_COLUMN:
        set_column(r, key.field, number_of(value));
        break;
      case KEY_IGNORED:
        break;
    }
    return;
  }
}

Boolean batch_record(batch_reader_state *r, const char *line, int32_t n, tBATCHIN *record) {
  // Step a: every field of the record starts empty, the type "f".  The
  // description and user attribute are reset too, so that a line ending
  // before their columns does not inherit another basin's texts.
  r->lat = r->lon = 0;
  r->shef_id[0] = r->coms_id[0] = r->cwa_id[0] = r->fcg_id[0] = '\0';
  r->desctxt[0] = r->usertxt[0] = '\0';
  r->bad_coordinate[0] = '\0';
  r->past_last_column = false;
  bool numbers = true;
  snprintf(r->type, sizeof r->type, "f");

  // Step b: the columns in order
  std::string fields[BATCH_COLUMNS + 1];
  int columns = 0;
  for (const char *p = line; columns < BATCH_COLUMNS;) {
    const char *end = strchr(p, r->fs);
    fields[++columns] = trimmed(end != nullptr ? std::string(p, end) : std::string(p));
    if (end == nullptr) break;
    p = end + 1;
    if (columns == BATCH_COLUMNS) r->past_last_column = true;
  }
  for (int column = 1; column <= columns; ++column) {
    const std::string &field = fields[column];
    switch (r->f2[column]) {
      case BATCH_SHEFID:
        take_text(r->shef_id, 8, field);
        break;
      case BATCH_COMSID:
        take_text(r->coms_id, 5, field);
        break;
      case BATCH_CWAID:
        take_text(r->cwa_id, 3, field);
        break;
      case BATCH_FCGID:
        take_text(r->fcg_id, 32, field);
        break;
      case BATCH_TYPE:
        take_text(r->type, 1, field);
        break;
      case BATCH_DESCTXT:
        take_text(r->desctxt, 80, field);
        break;
      case BATCH_USERTXT:
        take_text(r->usertxt, 40, field);
        break;
      case BATCH_LAT:
        if (numbers) numbers = coordinate_at(r, fields, column, r->lat_base, "latitude", &r->lat);
        break;
      case BATCH_LON:
        if (numbers) numbers = coordinate_at(r, fields, column, r->lon_base, "longitude", &r->lon);
        break;
      default:
        break;
    }
  }

  // Step c: the type, and the Coms ID made from the SHEF ID and the record
  // number when none is given (cut to its five characters past record 9999)
  switch (r->type[0]) {
    case '\0':
    case 'F':
    case 'f':
      snprintf(r->type, sizeof r->type, "f");
      break;
    case 'D':
    case 'd':
      snprintf(r->type, sizeof r->type, "d");
      break;
    default:
      r->type[0] = '\0';
      break;
  }
  if (r->shef_id[0] == '\0' || !numbers) r->type[0] = '\0';
  if (r->coms_id[0] == '\0' && r->shef_id[0] != '\0') {
    char made[32];
    snprintf(made, sizeof made, "%c%04ld", r->shef_id[0], static_cast<long>(n));
    take_text(r->coms_id, 5, made);
  }

  // Step d: the signs; a zero keeps none, as refusals print the point
  // ("-0.000000" for a longitude of 0 made west)
  if (r->lat_sign < 0) r->lat = -r->lat;
  if (r->lon_sign < 0) r->lon = -r->lon;
  if (r->lat == 0) r->lat = 0;
  if (r->lon == 0) r->lon = 0;

  // Step e: the record
  record->precision = 0;
  record->picked.x = record->snapped.x = r->lon;
  record->picked.y = record->snapped.y = r->lat;
  record->stream_id = 0;
  snprintf(record->shef_id, sizeof record->shef_id, "%s", r->shef_id);
  snprintf(record->coms_id, sizeof record->coms_id, "%s", r->coms_id);
  snprintf(record->cwa_id, sizeof record->cwa_id, "%s", r->cwa_id);
  snprintf(record->fcg_id, sizeof record->fcg_id, "%s", r->fcg_id);
  snprintf(record->type, sizeof record->type, "%s", r->type);
  snprintf(record->desctxt, sizeof record->desctxt, "%s", r->desctxt);
  snprintf(record->usertxt, sizeof record->usertxt, "%s", r->usertxt);
  return numbers ? True : False;
}

void batch_sort(tSORTPAIR *pairs, int32_t count) {
  if (pairs == nullptr || count < 2) return;
  std::stable_sort(pairs, pairs + count,
                   [](const tSORTPAIR &a, const tSORTPAIR &b) { return a.value.d > b.value.d; });
}
