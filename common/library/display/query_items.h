// The item texts of the query dialog's list, made without a display so
// that they are tested by tables.  Numbers are listed as they are, in the
// widths the list has always used, however large.
#ifndef ORVEN_QUERY_ITEMS_H
#define ORVEN_QUERY_ITEMS_H

#include <string>

#include "common_base.h"
#include "common_database.h"
#include "common_raster.h"

// A value truncated toward zero, held to the range of long.
long whole_number(double value);
// printf into a string of any length.
std::string query_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The text after `prefix` characters moved left over its leading blanks
// (which go to its end, as left_justify does).
std::string justified_after(const std::string &text, size_t prefix);
// "02) " and a non-thematic raster's value with its units, by the header's
// data type: 8-byte reals and scaled integers 15 significant digits, other
// reals 14 wide with 6 decimals as single precision, plain integers whole.
std::string raster_value_text(const raster_header &header, double value);
// "NN) Value: " and the value 32 wide with 16 decimals, left-justified.
std::string value_line_text(int32_t count, double value);
// One attribute column "NN) name: value" by its type code.
std::string column_item_text(int32_t count, const char *name, int32_t type, const char *text,
                             double value);
// A number column of a fetched row.
Boolean column_number(int32_t column, struct sqlda *row, double *value);

#endif
