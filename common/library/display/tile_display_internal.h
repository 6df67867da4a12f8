// The parts of the tiled-product manager that need no display: tile names,
// the patterns of the catalogue scan and the reading of product
// descriptions.
#ifndef ORVEN_TILE_DISPLAY_INTERNAL_H
#define ORVEN_TILE_DISPLAY_INTERNAL_H

#include <cstdint>
#include <string>

#include "common_base.h"

// A text put into a POSIX regular expression so that it matches itself
// only: every character the expression language gives a meaning escaped.
std::string escape_pattern(const std::string &text);

struct tile_number {
  int32_t row = 0;
  int32_t column = 0;
};
// The tile row and column at the end of a tile name: 0 when read; -1 when
// the name is no tile of the request (an assimilated tile for another
// request, or no "C" at its place); otherwise the step of the failure
// (digits that do not convert, or no "R").
int32_t tile_numbers(const std::string &name, bool assimilated, tile_number *number);

// Where the three row digits of a tile name begin ("R" before them, "C"
// and the column digits after); -1 when the name is too short for them.
int64_t tile_row_digits(const char *name);

// Option 0: `layer`, trimmed in place, names one tile; *pattern its
// product's tiles and *assimilated whether it is assimilated.  0, or the
// step of a failure.
int32_t tile_name_pattern(char *layer, std::string *pattern, bool *assimilated);

// Copies a tile's `count` values into the row buffer of `pixels` values at
// `start`; values that fall outside the buffer are cut off.
void place_tile_row(const double *values, int32_t count, int64_t start, double *row,
                    int64_t pixels);

// A product description read back: the pattern of its tile names.
struct tile_description {
  std::string pattern;
  bool assimilated = false;
  bool bracketed = false;  // the group came in brackets
  int32_t code = -1;       // the product group's code
};

// Option 1: reads the description `name` (trimmed and edited in place) and
// the group from its brackets or from the list `widget`; kept gets the
// trimmed description.  Failures reported.
Boolean describe_tiles(Widget widget, char *name, std::string *kept, tile_description *parsed);

// The pattern of a description whose group code is known (tests and the
// benchmark): 0, or the step that fails.  The description is as the
// product list shows it; a bracketed group is skipped.
int32_t description_pattern(const std::string &description, int32_t code, tile_description *parsed);

#endif
