// Item texts of the query dialog's list.
#include "common_text.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "query_items.h"

namespace {

// A 4-byte real as the column or cell holds it: single precision when it
// has a single-precision value, the value itself beyond that range.
double as_single(double value) {
  // NaN, infinities and magnitudes above FLT_MAX skip the cast, which is undefined for finite
  // values out of float's range. Within range the value is rounded: 16777217 becomes 16777216.
  if (std::isfinite(value) && std::fabs(value) <= FLT_MAX) return static_cast<float>(value);
  return value;
}

}  // namespace

long whole_number(double value) {
  // The negated comparison is also true for NaN, which becomes 0. Both bounds lie just inside a
  // 64-bit long, because casting a double beyond its range is undefined.
  if (!(value > -9.2e18)) return std::isnan(value) ? 0 : static_cast<long>(-9.2e18);
  if (!(value < 9.2e18)) return static_cast<long>(9.2e18);
  return static_cast<long>(value);
}

std::string query_format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs its own copy, taken beforehand.
  va_copy(again, args);
  const int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // One extra byte holds the terminator; a failed measurement (negative length) leaves room for
  // that alone and yields an empty string.
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1);
  vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  return std::string(text.data());
}

std::string justified_after(const std::string &text, size_t prefix) {
  // Beyond this check rest holds at least one character, so left_justify gets a real one to start
  // from.
  if (prefix >= text.size()) return text;
  std::string rest = text.substr(prefix);
  left_justify(&rest[0]);
  return text.substr(0, prefix) + rest;
}

std::string raster_value_text(const raster_header &h, double value) {
  const char *units = h.data_units != nullptr ? h.data_units : "";
  std::string text;
  if (h.data_type == 1 && h.data_bytes_per_pixel != 8) {
    text = query_format("02) %14.6f %s", as_single(value), units);
  } else if (h.data_type != 1 && h.intercept == 0.0 && h.slope == 1.0) {
    // A slope of 0.5 fails the exact test above and falls to the last branch, so a value of 12.5
    // keeps its fraction.
    text = query_format("02) %ld %s", whole_number(value), units);
  } else {
    text = std::string("02) ") + orven_dtoa(value) + " " + units;
  }
  // 4 is the length of "02) ", which stays in place.
  return justified_after(text, 4);
}

std::string value_line_text(int32_t count, double value) {
  return justified_after(query_format("%02ld) Value: %32.16f", static_cast<long>(count), value),
                         11);
}

std::string column_item_text(int32_t count, const char *name, int32_t type, const char *text,
                             double value) {
  const std::string head = query_format("%02ld) %s: ", static_cast<long>(count), name);
  std::string item;
  switch (type) {
    case SQL_TYPE_CHAR:
    case SQL_TYPE_TIMESTAMP:
    case SQL_TYPE_TEXT:
    case SQL_TYPE_BOOLEAN:
      // A null text leaves the head alone, which justified_after returns unchanged.
      item = head + (text != nullptr ? text : "");
      break;
    case SQL_TYPE_SMALLINT:
      item = head + query_format("%d", static_cast<int>(whole_number(value)));
      break;
    case SQL_TYPE_INTEGER:
    case SQL_TYPE_SERIAL:
      item = head + query_format("%ld", whole_number(value));
      break;
    case SQL_TYPE_FLOAT8:
      item = head + orven_dtoa(value);
      break;
    case SQL_TYPE_FLOAT4:
      item = head + query_format("%14.6f", as_single(value));
      break;
    default:
      return query_format("%02ld) %s: This data type can not be listed", static_cast<long>(count),
                          name);
  }
  // The head is measured because its length varies with the name and count.
  return justified_after(item, head.size());
}

Boolean column_number(int32_t column, struct sqlda *row, double *value) {
  char text[320] = "";
  unsigned char character = 0, number = 0;
  // The caller receives just *value and the result; the text and the two flags are dropped on
  // return.
  return table_column_value(column, row, sizeof text, text, value, &character, &number);
}
