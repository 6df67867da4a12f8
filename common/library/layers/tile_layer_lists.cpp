// Layer lists of tiled raster products: every run of a tiled product merged
// into one entry, shown as a readable description decoded from the tile
// layer's name.
//
// A tile layer name reads, left to right: a prefix, the 4-digit product
// code, an optional "S" (scaled), then either post-processing fields (names
// ending in "P") or an optional level "L" NN, the target and step times
// YYMMDDHH each, an optional hour offset "M"/"P" NNN, an optional run
// "R" NNN "C" NNN, an optional "A" (assimilated) and an optional final "P".
// A name that does not read so is listed under its own name.
#include "common_external.h"

#include <Xm/List.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "layer_lists_internal.h"
#include "pg_access.h"
#include "text_helpers.h"

namespace {

const char DECODE_FUNCTION[] = "get_GIS_layers_d_01";
constexpr size_t TILES_SIZE = 512;
constexpr size_t DESCRIPTION_SIZE = 256;

// ---------------------------------------------------------------------------
// Level names: table B (names with "L" NN) and the "l" column of table A
// ---------------------------------------------------------------------------
struct level_names {
  int32_t low, high;     // product codes
  const char *names[6];  // levels 0 to 5; null is non-standard
};

const level_names LEVEL_B[] = {
    {803, 803, {"Coterminous", "West", "East"}},
    {1001, 1001, {"Gauge only", "RADAR only", "Gauge corrected", "Multisensor"}},
    {1015,
     1015,
     {"Surface", "5 cm depth", "20 cm depth", "40 cm depth", "160 cm depth", "300 cm depth"}},
    {1033,
     1033,
     {"Surface", "5 cm depth", "20 cm depth", "40 cm depth", "160 cm depth", "300 cm depth"}},
    {1025, 1025, {"Non-snow precip", "Snow precip"}},
    {1034,
     1035,
     {"Snowpack top layer", "Snowpack 2nd layer", "Snowpack 3rd layer", "Soil top layer",
      "Soil 2nd layer"}},
    {1038,
     1038,
     {"Snowpack top layer", "Snowpack 2nd layer", "Snowpack 3rd layer", "Soil top layer",
      "Soil 2nd layer"}},
    {1041,
     1042,
     {"Snowpack top layer", "Snowpack 2nd layer", "Snowpack 3rd layer", "Soil top layer",
      "Soil 2nd layer"}},
    {1044,
     1046,
     {"Snowpack top layer", "Snowpack 2nd layer", "Snowpack 3rd layer", "Soil top layer",
      "Soil 2nd layer"}},
    {1051,
     1053,
     {"Snowpack top layer", "Snowpack 2nd layer", "Snowpack 3rd layer", "Soil top layer",
      "Soil 2nd layer"}},
    {1036, 1036, {"Snowpack top layer", "Snowpack 2nd layer", "Snowpack 3rd layer"}},
    {1040, 1040, {"Snowpack top layer", "Snowpack 2nd layer", "Snowpack 3rd layer"}},
};

const level_names LEVEL_A[] = {
    {1001, 1001, {" Gauge Only)", " RADAR Only)", " Gauge Corrected)", " Multisensor)"}},
    {1015,
     1015,
     {" Soil Surface)", " 5 cm Soil Depth)", " 20 cm Soil Depth)", " 40 cm Soil Depth)",
      " 160 cm Soil Depth)", " 300 cm Soil Depth)"}},
    {1033,
     1033,
     {" Soil Surface)", " 5 cm Soil Depth)", " 20 cm Soil Depth)", " 40 cm Soil Depth)",
      " 160 cm Soil Depth)", " 300 cm Soil Depth)"}},
    {1025, 1025, {" Non-Snow)", " Snow)"}},
    {1034,
     1036,
     {" Snowpack Top Layer)", " Snowpack 2nd Layer)", " Snowpack 3rd Layer)", " Soil Top Layer)",
      " Soil 2nd Layer)"}},
    {1038,
     1038,
     {" Snowpack Top Layer)", " Snowpack 2nd Layer)", " Snowpack 3rd Layer)", " Soil Top Layer)",
      " Soil 2nd Layer)"}},
    {1040,
     1042,
     {" Snowpack Top Layer)", " Snowpack 2nd Layer)", " Snowpack 3rd Layer)", " Soil Top Layer)",
      " Soil 2nd Layer)"}},
    {1044,
     1046,
     {" Snowpack Top Layer)", " Snowpack 2nd Layer)", " Snowpack 3rd Layer)", " Soil Top Layer)",
      " Soil 2nd Layer)"}},
    {1051,
     1053,
     {" Snowpack Top Layer)", " Snowpack 2nd Layer)", " Snowpack 3rd Layer)", " Soil Top Layer)",
      " Soil 2nd Layer)"}},
};

const level_names *find_levels(const level_names *table, size_t count, int32_t code) {
  for (size_t k = 0; k < count; ++k)
    if (code >= table[k].low && code <= table[k].high) return &table[k];
  return nullptr;
}

bool atmosphere_code(int32_t code) {
  return (code >= 1002 && code <= 1007) || (code >= 1027 && code <= 1032);
}

// ---------------------------------------------------------------------------
// The reader of one name
// ---------------------------------------------------------------------------
class name_reader {
 public:
  explicit name_reader(const std::string &name) : name_(name) {}

  bool at_end() const { return loc_ >= name_.size(); }
  size_t left() const { return loc_ < name_.size() ? name_.size() - loc_ : 0; }
  size_t position() const { return loc_; }
  void skip_to(size_t loc) { loc_ = loc; }

  // The next character when it is `c` (consumed), else false.
  bool take(char c) {
    if (at_end() || name_[loc_] != c) return false;
    ++loc_;
    return true;
  }
  // The next character, consumed; false at the end.
  bool take_any(char *c) {
    if (at_end()) return false;
    *c = name_[loc_++];
    return true;
  }
  // `width` digits as a whole number; the text kept in `text` when given.
  bool digits(size_t width, int32_t *value, std::string *text = nullptr) {
    if (left() < width) return false;
    int32_t v = 0;
    for (size_t k = 0; k < width; ++k) {
      char c = name_[loc_ + k];
      if (!isdigit(static_cast<unsigned char>(c))) return false;
      v = v * 10 + (c - '0');
    }
    if (text) *text = name_.substr(loc_, width);
    loc_ += width;
    *value = v;
    return true;
  }

 private:
  const std::string &name_;
  size_t loc_ = 0;
};

// Reads YY MM DD HH and appends them after `label`.
bool read_time(name_reader *r, const char *label, std::string *out) {
  int32_t yy, mm, dd, hh;
  std::string y, m, d, h;
  if (!r->digits(2, &yy, &y) || !r->digits(2, &mm, &m) || !r->digits(2, &dd, &d) ||
      !r->digits(2, &hh, &h))
    return false;
  if (!valid_date(static_cast<int16_t>(yy), static_cast<int8_t>(mm), static_cast<int8_t>(dd)) ||
      !valid_time(static_cast<int8_t>(hh), 0, 0))
    return false;
  *out += label + y + "-" + m + "-" + d + " " + h;
  return true;
}

// Removes the description from its last " for" on and closes it.
void cut(std::string *text) {
  size_t at = text->rfind(" for");
  if (at != std::string::npos) text->erase(at);
  *text += ")";
}

// Table A: the post-processing fields of a name ending in "P".
bool read_post_processing(name_reader *r, int32_t code, std::string *out) {
  char vertical, range, temporal;
  std::string level_text;
  int32_t level = -1, hours = 0;
  if (!r->take_any(&vertical) || !r->take_any(&range)) return false;
  bool no_level = false;
  if (r->left() >= 2 && r->take('_')) {
    if (!r->take('_')) return false;
    no_level = true;
  } else if (!r->digits(2, &level)) {
    return false;
  }
  if (!r->take_any(&temporal) || !r->digits(4, &hours)) return false;

  char text[64];
  if (code >= 800 && code <= 899) {
    // Satellite bands: the level is the band
    if (temporal == 'T' && hours == 1) {
      *out += " (Instantaneous for GOES Band ";
    } else {
      if (code == 803 || code == 804 || hours < 1 || hours > 9999) return false;
      if (temporal != 'A' && temporal != 'C') return false;
      snprintf(text, sizeof text, " (%04ld-hour", static_cast<long>(hours));
      *out += text;
      *out += temporal == 'A' ? " Simple Average for GOES Band " : " Change for GOES Band ";
    }
    if (no_level) return false;
    if (code == 801 ? (level < 1 || level > 5) : level != 1) return false;
    snprintf(text, sizeof text, "%ld)", static_cast<long>(level));
    *out += text;
    return true;
  }

  // Temporal part
  if (temporal == 'T' && hours == 1) {
    *out += " (Instantaneous for";
  } else {
    static const struct {
      char method;
      const char *text;
    } methods[] = {{'T', " Total for"},
                   {'A', " Simple Average for"},
                   {'C', " Change for"},
                   {'N', " Minimum for"},
                   {'X', " Maximum for"}};
    const char *method_text = nullptr;
    for (const auto &m : methods)
      if (m.method == temporal) method_text = m.text;
    if (method_text == nullptr || hours < 1 || hours > 9999) return false;
    snprintf(text, sizeof text, " (%04ld-hour", static_cast<long>(hours));
    *out += text;
    *out += method_text;
  }

  // Vertical part
  switch (vertical) {
    case 'l': {
      if (atmosphere_code(code)) {
        if (no_level) {
          cut(out);
        } else if (level == 0) {
          *out += " Surface)";
        } else {
          snprintf(text, sizeof text, " Atm Level %02ld)", static_cast<long>(level));
          *out += text;
        }
        return true;
      }
      const level_names *names = find_levels(LEVEL_A, sizeof LEVEL_A / sizeof LEVEL_A[0], code);
      if (names == nullptr) {
        // Any other code: no level or level 0 is cut; other levels are not known.
        if (!no_level && level != 0) return false;
        cut(out);
        return true;
      }
      if (no_level || level > 5 || names->names[level] == nullptr) return false;
      *out += names->names[level];
      return true;
    }
    case 'b':
      if (range == 'S')
        *out += " Snowpack Bottom Layer)";
      else if (range == 'D')
        *out += " Soil Bottom Layer)";
      else if (range == 'A')
        *out += " Bottom Layer)";
      else
        return false;
      return true;
    case 't':
    case 'a':
    case 'w':
      *out += vertical == 't'   ? " Total of"
              : vertical == 'a' ? " Simple Average of"
                                : " SWE Weighted Average of";
      if (range == 'S')
        *out += " Snow Layers)";
      else if (range == 'D')
        *out += " Soil Layers)";
      else if (range == 'A')
        *out += " All Layers)";
      else
        return false;
      return true;
    default:
      return false;
  }
}

// The group description of `code` for a name of group 1099, from the cache
// or the catalogue (then added to the cache).  0 after a report.
Boolean group_description(int32_t code, int32_t *number_descs, int32_t **codes, char **descriptions,
                          std::string *out) {
  for (int32_t k = 0; k < *number_descs; ++k) {
    if ((*codes)[k] == code) {
      *out = *descriptions + static_cast<size_t>(k) * DESCRIPTION_SIZE;
      return True;
    }
  }
  char description[DESCRIPTION_SIZE] = "";
  if (!get_group_code_info(code, nullptr, nullptr, description)) return False;
  if (description[0] == '\0')
    return report_failure_format(-1, DECODE_FUNCTION, 0,
                                 "Product group table description not found for code %ld",
                                 static_cast<long>(code));
  const size_t grown = static_cast<size_t>(*number_descs) + 1;
  int32_t *new_codes = static_cast<int32_t *>(realloc(*codes, sizeof(int32_t) * grown));
  if (new_codes == nullptr)
    return report_failure(300, "product group code array", DECODE_FUNCTION, 0);
  *codes = new_codes;
  char *new_descriptions = static_cast<char *>(realloc(*descriptions, DESCRIPTION_SIZE * grown));
  if (new_descriptions == nullptr)
    return report_failure(300, "table description array", DECODE_FUNCTION, 0);
  *descriptions = new_descriptions;
  snprintf(*descriptions + (grown - 1) * DESCRIPTION_SIZE, DESCRIPTION_SIZE, "%s", description);
  (*codes)[grown - 1] = code;
  *number_descs = static_cast<int32_t>(grown);
  *out = description;
  return True;
}

// Decodes a name into `out`.  False for a non-standard name, with *failed
// set when a lookup failed and reported.
bool decode(bool add, int32_t code, const std::string &name, int32_t *number_descs, int32_t **codes,
            char **descriptions, std::string *out, bool *failed) {
  name_reader r(name);
  // Step 1: the prefix ends at the first digit that is not the first
  // character and does not follow a "v".
  size_t first_digit = 0;
  for (size_t k = 1; k < name.size() && first_digit == 0; ++k)
    if (isdigit(static_cast<unsigned char>(name[k])) && name[k - 1] != 'v') first_digit = k;
  if (first_digit == 0 || first_digit > 22) return false;
  *out = name.substr(0, first_digit);
  r.skip_to(first_digit);

  // Step 2: the group description when asked for, without its leading model name
  if (add) {
    std::string description;
    if (!group_description(code, number_descs, codes, descriptions, &description)) {
      *failed = true;
      return false;
    }
    for (const char *lead : {"RUSK ", "MIRA ", "Snow Model "}) {
      if (description.compare(0, strlen(lead), lead) == 0) {
        description.erase(0, strlen(lead));
        break;
      }
    }
    *out += " [" + description + "]";
  }

  // Step 3: the product code
  int32_t product = 0;
  if (!r.digits(4, &product)) return false;
  if (code != 1099 && product != code) return false;
  // Step 4: scaled
  if (r.take('S')) *out += " (Scaled)";
  // Step 5: post-processing, or the level
  if (!name.empty() && name.back() == 'P') {
    if (!read_post_processing(&r, product, out)) return false;
  } else if (r.take('L')) {
    int32_t level = 0;
    std::string digits;
    if (!r.digits(2, &level, &digits)) return false;
    const level_names *names = find_levels(LEVEL_B, sizeof LEVEL_B / sizeof LEVEL_B[0], product);
    if (names == nullptr) {
      *out += " (Level " + digits + ")";
    } else {
      if (level > 5 || names->names[level] == nullptr) return false;
      *out += std::string(" (") + names->names[level] + ")";
    }
  }
  // Step 6: target and step times
  if (!read_time(&r, ". Target ", out) || !read_time(&r, "; Step ", out)) return false;
  if (r.at_end()) return false;
  // Step 7: hours minus or plus
  bool plus = false;
  if (r.take('M') || (plus = r.take('P'))) {
    int32_t hours = 0;
    std::string digits;
    if (!r.digits(3, &hours, &digits)) return false;
    *out += (plus ? " plus " : " minus ") + digits + " hrs";
  }
  // Step 8: the run, parsed but not shown
  if (r.left() > 2) {
    int32_t run = 0;
    if (!r.take('R') || !r.digits(3, &run) || !r.take('C') || !r.digits(3, &run)) return false;
  }
  // Step 9: assimilated
  if (r.take('A')) *out += " (Assim'd)";
  r.take('P');
  return r.at_end();
}

}  // namespace

Boolean get_GIS_layers_d_01(char add, int32_t code, const char *gis_layer, char *tiles,
                            int32_t *number_descs, int32_t **codes, char **descriptions) {
  if (tiles == nullptr || gis_layer == nullptr || number_descs == nullptr || codes == nullptr ||
      descriptions == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", DECODE_FUNCTION, 0);
  memset(tiles, 0, TILES_SIZE);
  const std::string name = gis_layer;
  std::string description;
  bool failed = false;
  if (!decode(add == 1, code, name, number_descs, codes, descriptions, &description, &failed)) {
    if (failed) return False;
    // A name that does not read is listed as it stands, with a note.
    snprintf(tiles, TILES_SIZE, "%s", gis_layer);
    report_failure_format(0, DECODE_FUNCTION, 0, "Non-standard raster tile layer \"%s\"",
                          gis_layer);
    return True;
  }
  snprintf(tiles, TILES_SIZE, "%s", description.c_str());
  return True;
}

namespace {

const char LAYERS_FUNCTION[] = "get_GIS_layers_d";

// One fill of a list: the items already in it (so an equal description is
// found without searching the list per row), the base name of the previous
// tile and the cache of group descriptions.
struct tile_fill {
  Widget list;
  std::unordered_set<std::string> items;
  std::string previous_base;
  int32_t number_descs = 0;
  int32_t *codes = nullptr;
  char *descriptions = nullptr;

  explicit tile_fill(Widget widget) : list(widget) {
    XmStringTable present = nullptr;
    int count = 0;
    XtVaGetValues(list, XmNitems, &present, XmNitemCount, &count, NULL);
    for (int k = 0; k < count; ++k) {
      char *text = nullptr;
      if (XmStringGetLtoR(present[k], const_cast<char *>("LIST"), &text) && text != nullptr) {
        items.insert(trimmed_text(text));
        XtFree(text);
      }
    }
  }
  ~tile_fill() {
    free(codes);
    free(descriptions);
  }
  tile_fill(const tile_fill &) = delete;
  tile_fill &operator=(const tile_fill &) = delete;

  void add(const std::string &text, bool again) {
    if (!again && items.count(text) != 0) return;
    std::string item = trimmed_text(text.c_str());
    items.insert(item);
    list_add_sorted(list, item.c_str());
  }
};

// The kind of a tile by the end of its name and the length of its suffix.
bool tile_listed(const std::string &name, size_t *suffix) {
  const size_t n = name.size();
  unsigned char flag;
  if (n >= 2 && name.compare(n - 2, 2, "AP") == 0) {
    flag = displa.post_processed_assimilated;
    *suffix = 10;
  } else if (n >= 1 && name[n - 1] == 'A') {
    flag = displa.assimilated;
    *suffix = 9;
  } else if (n >= 1 && name[n - 1] == 'P') {
    flag = displa.post_processed_modeled;
    *suffix = 9;
  } else {
    flag = displa.modeled;
    *suffix = 8;
  }
  return flag != 0;
}

// Whether a tile row is described: its kind is switched on and its base
// name differs from the previous tile's (which it then becomes).
bool tile_wanted(tile_fill *fill, const std::string &name) {
  size_t suffix = 0;
  if (!tile_listed(name, &suffix)) return false;
  if (name.size() >= suffix) {
    std::string base = name.substr(0, name.size() - suffix);
    if (base == fill->previous_base) return false;
    fill->previous_base = base;
  }
  return true;
}

// Adds the description of a tile unless an equal item is listed.  False
// after a failed description (reported).
Boolean add_tile(tile_fill *fill, bool add, int32_t code, const std::string &name) {
  char tiles[TILES_SIZE];
  if (!get_GIS_layers_d_01(add ? 1 : 0, code, name.c_str(), tiles, &fill->number_descs,
                           &fill->codes, &fill->descriptions))
    return False;
  fill->add(tiles, false);
  return True;
}

// The group code of a tile of group 1099: "Input product group " and a
// whole number at the start of its create_comment.
bool input_group(const std::string &comment, int32_t *code) {
  static const char lead[] = "Input product group ";
  if (comment.compare(0, sizeof lead - 1, lead) != 0) return false;
  const char *digits = comment.c_str() + sizeof lead - 1;
  if (!isdigit(static_cast<unsigned char>(*digits))) return false;
  char *end = nullptr;
  long value = strtol(digits, &end, 10);
  if (value > INT32_MAX) return false;
  *code = static_cast<int32_t>(value);
  return true;
}

}  // namespace

Boolean get_GIS_layers_d(int32_t option, char *filter, Widget widget) {
  const char *function = LAYERS_FUNCTION;
  // Step 1: descriptions of group 1099 carry their input group
  const bool add = option == 1099;
  // Step 2: the filter
  const bool filtering = list_filtering(filter);
  if (filtering && strlen(filter) > 64) return report_failure(302, "Filter name", function, 0);
  if (filtering && option > 799)
    return report_failure(-1, "Fatal programming error encountered", function, 0);
  // Steps 3 and 4: the group's table and the statement
  layer_list_query query;
  if (!layer_list_statement(option, filtering, filter, "type, layer",
                            "type, create_comment, gis_layer", function, &query))
    return False;
  pg_result_ptr rows;
  if (!layer_list_fetch("sid31", "loop7", query.statement.c_str(), &query.params, query.text,
                        function, &rows))
    return False;

  // Step 5: the layers, each run of a tiled product once
  tile_fill fill(widget);
  const int count = PQntuples(rows.get());
  const int layer_column = filtering ? 1 : 2;
  for (int k = 0; k < count; ++k) {
    std::string type = trimmed_text(PQgetvalue(rows.get(), k, 0));
    std::string name = trimmed_text(PQgetvalue(rows.get(), k, layer_column));
    if (type != "raster tile") {
      fill.add(name, true);
      continue;
    }
    if (!tile_wanted(&fill, name)) continue;
    int32_t code = option;
    if (add && !input_group(trimmed_text(PQgetvalue(rows.get(), k, 1)), &code)) {
      report_failure(-1, "Fatal programming error encountered", function, 0);
      return layer_list_abandon("sid31", "loop7");
    }
    if (!add_tile(&fill, add, code, name)) return layer_list_abandon("sid31", "loop7");
  }
  // Step 6: the cursor closed
  if (!layer_list_close("sid31", "loop7", query.text, function)) return False;

  // Step 7: tiles post-processed from this group
  if (!add) {
    Boolean exists = False;
    if (!table_exists("sm_post_processed", &exists)) return False;
    if (exists) {
      const char *post =
          "select type, gis_layer from sm_post_processed where create_comment = ? "
          "and type = 'raster tile'";
      char text[200];
      snprintf(text, sizeof text, "%s sm_post_processed", ORVEN_schema);
      char comment[64];
      snprintf(comment, sizeof comment, "Input product group %ld", static_cast<long>(option));
      pg_params post_params;
      post_params.text(comment);
      pg_result_ptr post_rows;
      if (!layer_list_fetch("sid32", "loop8", post, &post_params, text, function, &post_rows))
        return False;
      const int post_count = PQntuples(post_rows.get());
      for (int k = 0; k < post_count; ++k) {
        std::string name = trimmed_text(PQgetvalue(post_rows.get(), k, 1));
        if (tile_wanted(&fill, name) && !add_tile(&fill, false, option, name))
          return layer_list_abandon("sid32", "loop8");
      }
      if (!layer_list_close("sid32", "loop8", text, function)) return False;
    }
  }
  // Step 8: the cache goes with the fill
  return True;
}

Boolean get_GIS_group_d(Widget group_widget, Widget product_widget, int32_t *pg_code) {
  int32_t code = -1;
  if (!group_code_of_selection(group_widget, "get_GIS_group_d", &code)) return False;
  if (pg_code != nullptr) *pg_code = code;
  XmListDeleteAllItems(product_widget);
  char filter[] = "All";
  return get_GIS_layers_d(code, filter, product_widget);
}
