/*
 * Turns configuration text into a key-to-value map and rewrites such text with new values; both
 * count a line as a setting only when the toolkit's splitter finds a key and a value.
 */
#include "configuration_lines.h"

#include <sstream>

#include "xinternal.h"

namespace {

bool split(const std::string &line, std::string *key, std::string *value) {
  bool has_value = false;
  return xconfig_split_line(line.c_str(), key, value, &has_value) && has_value;
}

}  // namespace

std::map<std::string, std::string> configuration_keys(const std::string &text) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(text);
  std::string key, value;
  for (std::string line; std::getline(lines, line);)
    if (split(line, &key, &value)) keys[key] = value;
  return keys;
}

std::string edited_configuration(const std::string &configuration, const std::string &lines) {
  std::map<std::string, std::string> wanted = configuration_keys(lines);
  std::string edited, key, value;
  std::istringstream in(configuration);
  for (std::string line; std::getline(in, line);) {
    if (split(line, &key, &value) && wanted.count(key) != 0) {
      line = key + " = " + wanted[key];
      // Keys still in the map after this loop were not found, and only those are appended.
      wanted.erase(key);
    }
    // Restores the newline getline drops, so an appended key starts its own line.
    edited += line + "\n";
  }
  for (const auto &k : wanted) edited += k.first + " = " + k.second + "\n";
  return edited;
}
