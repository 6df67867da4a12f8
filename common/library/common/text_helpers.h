// Text helpers that every source group uses: one trim and one test for the
// word the header and catalogue writers put where there is nothing.
#ifndef ORVEN_TEXT_HELPERS_H
#define ORVEN_TEXT_HELPERS_H

#include <strings.h>

#include <string>

// A text without its leading and trailing blanks and tabs; none gives "".
inline std::string trimmed_text(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
inline std::string trimmed_text(const char *text) {
  return trimmed_text(std::string(text != nullptr ? text : ""));
}

// How a reader matches "Not applicable": the catalogue and the layer file
// sets accept any letter case; raster output names and attribute table
// names have always been matched exactly.
enum class letter_case { exact, any };

// Whether a text names something: not missing, not empty and not "Not
// applicable".
inline bool names_something(const char *text, letter_case match = letter_case::any) {
  if (text == nullptr || *text == '\0') return false;
  return match == letter_case::any ? strcasecmp(text, "Not applicable") != 0
                                   : std::string(text) != "Not applicable";
}

#endif
