// One named column of a row fetched through the generic table layer, read
// as a number or as text.  The table layer reports a missing column or an
// unreadable value; a column of the other kind is refused quietly.
#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_database.h"
#include "common_external.h"
#include "common_text.h"
#include "xinternal.h"

namespace {

// The three steps both readers share: the column's index, its value length
// and its value (texts into a buffer of 255 characters).  False when a step
// failed.
struct column_value {
  int32_t length = 0;
  char text[256] = "";
  double number = 0;
  unsigned char character = 0;
  unsigned char numeric = 0;
};

bool read_column(struct sqlda *record, const char *fld, column_value *value) {
  if (record == nullptr || fld == nullptr) return false;
  int32_t index = 0;
  if (!table_column_index(fld, record, &index)) return false;
  if (!table_column_length(index, record, &value->length)) return false;
  return table_column_value(index, record, 255, value->text, &value->number, &value->character,
                            &value->numeric) != 0;
}

}  // namespace

int xload_xtable_double(struct sqlda *record, const char *fld, double *data) {
  column_value value;
  if (data == nullptr || !read_column(record, fld, &value)) return -1;
  if (value.character == GO_YES || value.numeric != GO_YES) return -1;
  *data = value.number;
  return 0;
}

int xload_xtable_string(struct sqlda *record, const char *fld, char *data, int size) {
  column_value value;
  if (data == nullptr || !read_column(record, fld, &value)) return -1;
  if (value.character != GO_YES) return -1;
  // A text column without a terminator in its buffer reports -1: its
  // length is what the buffer holds.
  int32_t length = value.length < 0 ? static_cast<int32_t>(strlen(value.text)) : value.length;
  if (length == 0 || size <= 0) return -1;
  int32_t count = std::min<int32_t>(size, length);
  count = std::min<int32_t>(count, static_cast<int32_t>(strnlen(value.text, sizeof value.text)));
  memcpy(data, value.text, static_cast<size_t>(count));
  data[count] = '\0';
  return 0;
}

namespace {

// A whole number truncated toward zero and held to [lowest, highest].
double held(const char *text, double lowest, double highest) {
  double value = std::trunc(strtod(text, nullptr));
  if (!std::isfinite(value)) return 0;
  return value < lowest ? lowest : value > highest ? highest : value;
}

}  // namespace

void xcopy_xrow(const PGresult *result, int row, const tXROWSLOT *slots, size_t count,
                void *record) {
  char *base = static_cast<char *>(record);
  int fields = PQnfields(result);
  for (size_t k = 0; k < count && static_cast<int>(k) < fields; ++k) {
    int column = static_cast<int>(k);
    if (PQgetisnull(result, row, column)) continue;
    const char *text = PQgetvalue(result, row, column);
    const tXROWSLOT &slot = slots[k];
    char *field = base + slot.offset;
    switch (slot.kind) {
      case XROW_SHORT: {
        int16_t value = static_cast<int16_t>(held(text, INT16_MIN, INT16_MAX));
        memcpy(field, &value, sizeof value);
        break;
      }
      case XROW_LONG: {
        int32_t value = static_cast<int32_t>(held(text, INT32_MIN, INT32_MAX));
        memcpy(field, &value, sizeof value);
        break;
      }
      case XROW_REAL:
      case XROW_WHOLE: {
        double value = strtod(text, nullptr);
        if (slot.kind == XROW_WHOLE) value = std::trunc(value);
        memcpy(field, &value, sizeof value);
        break;
      }
      default: {
        size_t keep = std::min(slot.keep, slot.size - 1);
        snprintf(field, keep + 1, "%s", text);
        if (slot.kind == XROW_TEXT) left_justify(field);
        if (slot.kind != XROW_TEXT_RAW) NULL_terminate(field);
        break;
      }
    }
  }
}
