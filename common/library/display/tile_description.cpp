// A tiled product's description, as the viewer's product list shows it,
// read back into the pattern of its tile layer names:
//
//   Root [" [" Group "]"] [" (Scaled)"] [" (" Part ")"]
//   ". Target " YY "-" MM "-" DD " " HH "; Step " YY "-" MM "-" DD " " HH
//   [" minus " NNN xxxx | " plus " NNN xxxx] [" (Assim'd)"]
//
// becomes "^", the root (escaped), the group code in four digits, "S" when
// scaled, the level or time-step codes, the two times as YYMMDDHH, "M" or
// "P" and the hours, ".*", then "A" when assimilated and "P" for a
// time-step part.  Grammar failures report "Fatal programming error" with
// the step that failed.
#include "common_globals.h"
#include "common_catalogue.h"
#include "common_message.h"
#include "common_text.h"
#include "common_time.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "layer_lists_internal.h"
#include "text_helpers.h"
#include "tile_display_internal.h"

namespace {

static const char FUNCTION[] = "tile_disp_mgr";
const size_t NONE = std::string::npos;
const char SCALED[] = " (Scaled)";
const size_t SCALED_LENGTH = sizeof SCALED - 1;

// Where the parts of an edited description begin (NONE when absent).
struct marks {
  size_t S = NONE, P = NONE, E = NONE, T = NONE, U = NONE, M = NONE, L = NONE, D = NONE;
  size_t length = 0;  // the expected length
};

char at(const std::string &text, size_t k) {
  return k < text.size() ? text[k] : '\0';
}

bool begins(const std::string &text, size_t k, const char *with) {
  return k <= text.size() && text.compare(k, strlen(with), with) == 0;
}

// Steps 2 and 3: the bracketed group taken out of the name.
int32_t take_group(std::string *name, std::string *group, bool *bracketed) {
  *bracketed = false;
  group->clear();
  const size_t open = name->find(" [");
  if (open == NONE) return 0;
  // The list writes "]. Target" after a group with nothing between: the
  // group then ends at that "]" as it does at "] ".
  size_t close = name->find("] ", open + 2);
  size_t after = close != NONE ? close + 2 : NONE;
  if (close == NONE) {
    close = name->find("]. Target ", open + 2);
    after = close != NONE ? close + 1 : NONE;
  }
  if (close == NONE) return 2;
  *group = name->substr(open + 2, close - open - 2);
  if (group->empty() || group->size() > 255) return 3;
  // root, " [", group, "] ", rest becomes root, one blank, rest
  *name = name->substr(0, after == close + 2 ? open + 1 : open) + name->substr(after);
  *bracketed = true;
  return 0;
}

// Steps 3 to 6 and the length check of step 6.
int32_t locate(const std::string &name, marks *m) {
  // Step 3: where the scaled mark, the part and the two times begin
  m->S = name.find(SCALED);
  m->P = name.find(" (", m->S != NONE ? m->S + 2 : 0);
  m->E = m->P != NONE ? name.find(')', m->P) : NONE;
  m->T = name.find(". Target ");
  m->U = name.find("; Step ");
  m->M = name.find(" minus ");
  m->L = name.find(" plus ");
  m->D = name.find(" (Assim'd)");
  // Step 4: the order of the parts
  if (m->P != NONE && m->E == NONE) return 4;
  if (m->P != NONE && m->P == m->D) m->P = m->E = NONE;
  if (m->S != NONE && m->P != NONE && m->P != m->S + SCALED_LENGTH) return 5;
  if (m->T == NONE) return 6;
  if (m->P != NONE && m->T != m->E + 1) return 7;
  if (m->P == NONE && m->S != NONE && m->T != m->S + SCALED_LENGTH) return 8;
  if (m->P == NONE && m->S == NONE && m->T == 0) return 9;
  if (m->U == NONE) return 10;
  if (m->U != m->T + 20) return 11;
  // Step 5: the expected length from the parts present
  m->length = m->U + 18;
  if (m->M != NONE) {
    if (m->M != m->length) return 12;
    m->length += 14;
  }
  if (m->L != NONE) {
    if (m->L != m->length) return 13;
    m->length += 13;
  }
  if (m->M != NONE && m->L != NONE) return 14;
  if (m->D != NONE) {
    m->length += 10;
    if (m->M != NONE && m->D != m->U + 32) return 15;
    if (m->L != NONE && m->D != m->U + 31) return 16;
    if (m->M == NONE && m->L == NONE && m->D != m->U + 18) return 17;
  }
  // Step 6: the date punctuation and the length
  if (at(name, m->T + 11) != '-' || at(name, m->T + 14) != '-' || at(name, m->T + 17) != ' ' ||
      at(name, m->U + 9) != '-' || at(name, m->U + 12) != '-' || at(name, m->U + 15) != ' ')
    return 18;
  if (name.size() != m->length) return 19;
  return 0;
}

// A number of the description's text.
bool number(const std::string &name, size_t k, size_t width, uint32_t *value) {
  std::string digits = name.substr(k < name.size() ? k : name.size(), width);
  return orven_atoul(&digits[0], value) == ORVEN_NUMBER_VALID;
}

std::string two_digits(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%02ld", static_cast<long>(value));
  return text;
}

// A text that must be one of a table's; its index, or -1.
int find_text(const std::string &text, const char *const *table, int count) {
  for (int k = 0; k < count; ++k)
    if (table[k] != nullptr && text == table[k]) return k;
  return -1;
}

bool in(int32_t code, int32_t low, int32_t high) {
  return code >= low && code <= high;
}

// The product groups whose tiles carry a part, each with its own names: the
// precipitation estimate by its sensors, the soil depths, the precipitation
// phase and the snowpack and soil layers.
bool sensor_group(int32_t code) {
  return code == 1001;
}

bool soil_depth_group(int32_t code) {
  return code == 1015 || code == 1033;
}

bool precipitation_phase_group(int32_t code) {
  return code == 1025;
}

bool snowpack_group(int32_t code) {
  return in(code, 1034, 1036) || code == 1038 || in(code, 1040, 1042) || in(code, 1044, 1046) ||
         in(code, 1051, 1053);
}

// The level code after "lL" of a time-step part of group `code`, from the
// text after the time phrase.
int32_t level_code(const std::string &text, int32_t code, std::string *out) {
  if (sensor_group(code)) {
    static const char *const names[] = {" for Gauge Only)", " for RADAR Only)",
                                        " for Gauge Corrected)", " for Multisensor)"};
    int k = find_text(text, names, 4);
    if (k < 0) return 28;
    *out += two_digits(k);
    return 0;
  }
  if (in(code, 1002, 1007) || in(code, 1027, 1032)) {
    if (begins(text, 0, " for Surface")) {
      *out += "00";
      return 0;
    }
    if (begins(text, 0, " for Atm Level ")) {
      uint32_t level = 0;
      if (!number(text, 15, 2, &level)) return 30;
      if (level > 99) return 31;
      *out += two_digits(level);
      return 0;
    }
    if (text == ")") {
      *out += "__";
      return 0;
    }
    return 29;
  }
  if (soil_depth_group(code)) {
    static const char *const names[] = {" for Soil Surface)",      " for 5 cm Soil Depth)",
                                        " for 20 cm Soil Depth)",  " for 40 cm Soil Depth)",
                                        " for 160 cm Soil Depth)", " for 300 cm Soil Depth)"};
    int k = find_text(text, names, 6);
    if (k < 0) return 32;
    *out += two_digits(k);
    return 0;
  }
  if (precipitation_phase_group(code)) {
    static const char *const names[] = {" for Non-Snow)", " for Snow)"};
    int k = find_text(text, names, 2);
    if (k < 0) return 33;
    *out += two_digits(k);
    return 0;
  }
  if (snowpack_group(code)) {
    static const char *const names[] = {" for Snowpack Top Layer)", " for Snowpack 2nd Layer)",
                                        " for Snowpack 3rd Layer)", " for Soil Top Layer)",
                                        " for Soil 2nd Layer)"};
    int k = find_text(text, names, 5);
    if (k < 0) return 34;
    *out += two_digits(k);
    return 0;
  }
  if (code == 1037 || code == 1039 || code == 1043 || in(code, 1047, 1050)) {
    if (text != ")") return 35;
    *out += "00";
    return 0;
  }
  if (text != ")") return 36;
  *out += "__";
  return 0;
}

// A time-step part of a group outside 800 to 899: the layer code and then
// the time code.
int32_t time_step_codes(const std::string &part, const std::string &after_p, int32_t code,
                        std::string *out) {
  struct phrase {
    const char *text;  // after the four hour digits, or the whole phrase
    char time;
    size_t length;  // of the phrase with its leading " ("
  };
  static const phrase phrases[] = {{"-hour Total", 'T', 17},
                                   {"-hour Simple Average", 'A', 26},
                                   {"-hour Change", 'C', 18},
                                   {"-hour Minimum", 'N', 19},
                                   {"-hour Maximum", 'X', 19}};
  std::string time;
  size_t length = 0;
  if (begins(part, 0, "Instantaneous")) {
    time = "T0001";
    length = 15;
  } else {
    for (const phrase &p : phrases)
      if (begins(part, 4, p.text)) {
        time = std::string(1, p.time) + part.substr(0, 4);
        length = p.length;
      }
    if (time.empty()) return 27;
  }
  // The text after the time phrase, closing parenthesis included
  const std::string rest = after_p.substr(length < after_p.size() ? length : after_p.size());
  static const char *const bottoms[][2] = {{" for Snowpack Bottom Layer)", "bS__"},
                                           {" for Soil Bottom Layer)", "bD__"},
                                           {" for Bottom Layer)", "bA__"}};
  for (const auto &b : bottoms)
    if (rest == b[0]) {
      *out += b[1] + time;
      return 0;
    }
  static const char *const sums[][2] = {{" for Total of", "t"},
                                        {" for Simple Average of", "a"},
                                        {" for SWE Weighted Average of", "w"}};
  for (const auto &s : sums) {
    if (!begins(rest, 0, s[0])) continue;
    const std::string layers = rest.substr(strlen(s[0]));
    static const char *const kinds[][2] = {
        {" Snow Layers)", "S__"}, {" Soil Layers)", "D__"}, {" All Layers)", "A__"}};
    for (const auto &k : kinds)
      if (layers == k[0]) {
        *out += std::string(s[1]) + k[1] + time;
        return 0;
      }
    return 37;
  }
  std::string level = "lL";
  int32_t step = level_code(rest, code, &level);
  if (step != 0) return step;
  *out += level + time;
  return 0;
}

// A time-step part of a satellite group (800 to 899).
int32_t band_codes(const std::string &part, int32_t code, std::string *out) {
  static const char INSTANT[] = "Instantaneous for GOES Band ";
  static const char AVERAGE[] = "-hour Simple Average for GOES Band ";
  static const char CHANGE[] = "-hour Change for GOES Band ";
  if (begins(part, 0, INSTANT)) {
    *out += std::string("lL0") + at(part, strlen(INSTANT)) + "T0001";
    return 0;
  }
  if (code == 803 || code == 804) return 25;
  if (begins(part, 4, AVERAGE)) {
    *out += std::string("lL0") + at(part, 4 + strlen(AVERAGE)) + "A" + part.substr(0, 4);
    return 0;
  }
  if (begins(part, 4, CHANGE)) {
    *out += std::string("lL0") + at(part, 4 + strlen(CHANGE)) + "C" + part.substr(0, 4);
    return 0;
  }
  return 26;
}

// A level part: "L" and two digits.
int32_t level_part_codes(const std::string &part, int32_t code, std::string *out) {
  if (part.size() > 255) return 38;
  if (begins(part, 0, "Level ")) {
    uint32_t level = 0;
    if (!number(part, 6, part.size(), &level)) return 40;
    if (level > 99) return 41;
    *out += "L" + two_digits(level);
    return 0;
  }
  static const char *const coterminous[] = {"Coterminous", "West", "East"};
  static const char *const gauges[] = {"Gauge only", "RADAR only", "Gauge corrected",
                                       "Multisensor"};
  static const char *const soils[] = {"Surface",     "5 cm depth",   "20 cm depth",
                                      "40 cm depth", "160 cm depth", "300 cm depth"};
  static const char *const precipitation[] = {"Non-snow precip", "Snow precip"};
  static const char *const snowpack[] = {"Snowpack top layer", "Snowpack 2nd layer",
                                         "Snowpack 3rd layer", "Soil top layer", "Soil 2nd layer"};
  int k = -1;
  if (code == 803) k = find_text(part, coterminous, 3);
  if (sensor_group(code)) k = find_text(part, gauges, 4);
  if (soil_depth_group(code)) k = find_text(part, soils, 6);
  if (precipitation_phase_group(code)) k = find_text(part, precipitation, 2);
  if (snowpack_group(code)) k = find_text(part, snowpack, code == 1036 || code == 1040 ? 3 : 5);
  if (k < 0) return 39;
  *out += "L" + two_digits(k);
  return 0;
}

bool time_step_part(const std::string &part) {
  if (begins(part, 0, "Instantaneous")) return true;
  for (const char *p :
       {"-hour Total", "-hour Simple Average", "-hour Change", "-hour Minimum", "-hour Maximum"})
    if (begins(part, 4, p)) return true;
  return false;
}

// Step 11: YY, MM, DD and HH of a time at `k` (". Target " or "; Step "),
// the digits `offset` characters on; `step` is the first step number.
int32_t time_codes(const std::string &name, size_t k, size_t offset, int32_t step,
                   std::string *out) {
  uint32_t year = 0, month = 0, day = 0, hour = 0;
  if (!number(name, k + offset, 2, &year)) return step;
  if (!number(name, k + offset + 3, 2, &month)) return step + 1;
  if (!number(name, k + offset + 6, 2, &day)) return step + 2;
  if (!valid_date(static_cast<int16_t>(year), static_cast<int8_t>(month), static_cast<int8_t>(day)))
    return step + 3;
  if (!number(name, k + offset + 9, 2, &hour)) return step + 4;
  if (hour > 99 || !valid_time(static_cast<int8_t>(hour), 0, 0)) return step + 5;
  *out += two_digits(year) + two_digits(month) + two_digits(day) + two_digits(hour);
  return 0;
}

// Steps 7 and 8: the root and the length check.
int32_t root_of(const std::string &name, const marks &m, std::string *root) {
  const size_t end = m.S != NONE ? m.S : m.P != NONE ? m.P : m.T;
  *root = name.substr(0, end);
  size_t estimate = root->size() + 4 + (m.S != NONE ? 1 : 0) + (m.P != NONE ? 3 : 0) + 16 +
                    (m.M != NONE ? 4 : 0) + (m.L != NONE ? 4 : 0) + 8 + (m.D != NONE ? 1 : 0);
  return estimate > 64 ? 20 : 0;
}

// Steps 9 (the code appended) to 13.
int32_t build_pattern(const std::string &name, const marks &m, const std::string &root,
                      int32_t code, tile_description *out) {
  std::string pattern = "^" + escape_pattern(root);
  char digits[16];
  snprintf(digits, sizeof digits, "%04ld", static_cast<long>(code));
  pattern += digits;
  if (m.S != NONE) pattern += "S";
  // Step 10: the level or time-step part
  bool post_processed = false;
  if (m.P != NONE) {
    const std::string part = name.substr(m.P + 2, m.E - m.P - 2);
    int32_t step = 0;
    if (time_step_part(part)) {
      post_processed = true;
      step = in(code, 800, 899)
                 ? band_codes(part, code, &pattern)
                 : time_step_codes(part, name.substr(m.P, m.E + 1 - m.P), code, &pattern);
    } else {
      step = level_part_codes(part, code, &pattern);
    }
    if (step != 0) return step;
  }
  // Step 11: the target and step times
  int32_t step = time_codes(name, m.T, 9, 42, &pattern);
  if (step == 0) step = time_codes(name, m.U, 7, 48, &pattern);
  if (step != 0) return step;
  // Step 12: the hours minus or plus
  uint32_t hours = 0;
  if (m.M != NONE) {
    if (!number(name, m.M + 7, 3, &hours)) return 54;
    pattern += "M" + name.substr(m.M + 7, 3);
  }
  if (m.L != NONE) {
    if (!number(name, m.L + 6, 3, &hours)) return 54;
    pattern += "P" + name.substr(m.L + 6, 3);
  }
  // Step 13: the assimilated and post-processed marks
  pattern += ".*";
  out->assimilated = m.D != NONE;
  if (out->assimilated) pattern += "A";
  if (post_processed) pattern += "P";
  out->pattern = pattern;
  out->code = code;
  return 0;
}

Boolean fatal(int32_t step) {
  return report_failure(-1, "Fatal programming error", FUNCTION, step);
}

// Step 9: the code of the bracketed group, tried with the prefixes the
// product list takes off, or of the group selected in the list.
Boolean group_code(Widget widget, const std::string &group, bool bracketed, int32_t *code) {
  *code = -1;
  if (bracketed) {
    const char *const prefixes[] = {"Snow Model ", "MIRA ", "RUSK ", ""};
    for (int k = 0; k < 4 && *code == -1; ++k) {
      const std::string description = prefixes[k] + group;
      if (description.size() > 256) return fatal(21 + k);
      if (!get_description_info(description.c_str(), nullptr, nullptr, code)) return False;
    }
  } else {
    std::string item;
    if (widget == nullptr || !list_selected_item(widget, &item))
      return report_failure(-1, "KARVEL product group not selected", FUNCTION, 0);
    if (item.size() > 256) return report_failure(302, item.c_str(), FUNCTION, 2);
    if (item.empty())
      return report_failure(-1, "KARVEL product group description expected", FUNCTION, 0);
    if (!get_description_info(item.c_str(), nullptr, nullptr, code)) return False;
  }
  if (*code == -1) return report_failure(-1, "Product group description not found\n", FUNCTION, 0);
  return True;
}

}  // namespace

int32_t description_pattern(const std::string &description, int32_t code,
                            tile_description *parsed) {
  std::string name = trimmed_text(description), group, root;
  marks m;
  int32_t step = take_group(&name, &group, &parsed->bracketed);
  if (step == 0) step = locate(name, &m);
  if (step == 0) step = root_of(name, m, &root);
  if (step == 0) step = build_pattern(name, m, root, code, parsed);
  return step;
}

Boolean describe_tiles(Widget widget, char *name, std::string *kept, tile_description *parsed) {
  // Step 1: the name, trimmed and within its length
  if (name == nullptr) return fatal(1);
  left_justify(name);
  NULL_terminate(name);
  if (strlen(name) > 511) return report_failure(302, name, FUNCTION, 1);
  *kept = name;
  // Steps 2 to 8: the group, the parts and the root
  std::string edited = name, group, root;
  marks m;
  int32_t step = take_group(&edited, &group, &parsed->bracketed);
  snprintf(name, edited.size() + 1, "%s", edited.c_str());
  if (step == 0) step = locate(edited, &m);
  if (step == 0) step = root_of(edited, m, &root);
  if (step != 0) return fatal(step);
  // Step 9: the group's product code
  int32_t code = -1;
  if (!group_code(widget, group, parsed->bracketed, &code)) return False;
  // Steps 10 to 13: the pattern
  step = build_pattern(edited, m, root, code, parsed);
  if (step != 0) return fatal(step);
  return True;
}
