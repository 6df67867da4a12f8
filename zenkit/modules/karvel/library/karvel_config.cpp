// The launcher's configuration writer: a fresh KEY = value file for the
// launcher and its children with the database, the grey colours, the
// current background and highlight, and fixed theme, vector and export
// settings.  The file takes the old one's place only once it is whole.
#include <cstdio>
#include <string>
#include <vector>

#include "common_external.h"
#include "common_system.h"
#include "karvel.h"

namespace {

// The fixed lines after the system colours, as the toolkit's reader and the
// children know them (blank lines empty).
const char *const FIXED_LINES[] = {"",
                                   "# Theme Colors :",
                                   "",
                                   "THEME01 = 20",
                                   "THEME02 = 20",
                                   "THEME03 = 10",
                                   "THEME04 = 20",
                                   "THEME05 = 20",
                                   "",
                                   "# Vector Colors :",
                                   "",
                                   "VCOLOR01 =   0   0   0 \"Black\"",
                                   "VCOLOR02 = 255 255 255 \"White\"",
                                   "VCOLOR03 =  85  85  85 \"Gray - dark\"",
                                   "VCOLOR04 = 170 170 170 \"Gray - light\"",
                                   "VCOLOR05 =   0   0 130 \"Blue - dark\"",
                                   "VCOLOR06 =  70 208 225 \"Blue - light\"",
                                   "VCOLOR07 =   0 100   0 \"Green - dark\"",
                                   "VCOLOR08 = 120 235   0 \"Green - light\"",
                                   "VCOLOR09 = 230 120   0 \"Orange\"",
                                   "VCOLOR10 = 225 225   0 \"Yellow\"",
                                   "VCOLOR11 = 235 165 177 \"Pink\"",
                                   "VCOLOR12 = 235   0   0 \"Red\"",
                                   "VCOLOR13 = 150  30 225 \"Purple\"",
                                   "VCOLOR14 = 165  50  30 \"Brown\"",
                                   "",
                                   "# for Export",
                                   "",
                                   "EXPORTHEIGHT     = 0.4",
                                   "EXPORTWIDTH      = 0.5",
                                   "FILTERBUFFER     = 0",
                                   "MAJORLENGTH      = 150",
                                   ""};

std::string format(const char *pattern, int a, int b, int c) {
  char line[64];
  snprintf(line, sizeof line, pattern, a, b, c);
  return line;
}

// Writes the lines into a new temporary file beside `target` and renames
// it over the target; any failed step leaves the target as it was.
Boolean replace_file(const char *target, const std::vector<std::string> &lines) {
  char place[ORVEN_PATH_SIZE];
  snprintf(place, sizeof place, "%s", target);
  char temporary[ORVEN_PATH_SIZE] = "";
  int descriptor = -1;
  if (!temporary_file(4, place, temporary, &descriptor)) return False;
  int32_t handle = BegFiler(temporary, "o");
  Boolean whole = handle > 0 ? True : False;
  for (size_t i = 0; whole && i < lines.size(); ++i)
    if (RiteLine(handle, lines[i].c_str()) != 0) whole = False;
  if (handle > 0 && EndFiler(handle) != 0) whole = False;
  snprintf(place, sizeof place, "%s", target);
  if (whole && temporary_file(3, place, temporary, &descriptor)) return True;
  temporary_file(255, nullptr, temporary, &descriptor);
  return False;
}

}  // namespace

std::vector<std::string> karvel_config_lines(const char *full_name, const char *database,
                                             int gray_colors, const int background[3],
                                             const int highlight[3]) {
  std::vector<std::string> lines = {
      std::string("# Configuration File ") + (full_name != nullptr ? full_name : ""),
      std::string("# Used by ") + karvel_program_name,
      "",
      std::string("DATABASE   = ") + (database != nullptr ? database : ""),
      "GRAYCOLORS = " + std::to_string(gray_colors),
      "",
      "# System Colors :",
      "",
      format("BGCOLOR = %3d %3d %3d", background[0], background[1], background[2]),
      format("HICOLOR = %3d %3d %3d", highlight[0], highlight[1], highlight[2])};
  for (const char *line : FIXED_LINES) lines.push_back(line);
  return lines;
}

int save_karvel_config(ADDR window) {
  // Step 1: the program's own directory and name, option c's extension
  const char *path = get_program_info(window, "PATH");
  std::string directory = path != nullptr ? path : "";
  const char *name = get_program_info(window, "NAME");
  std::string program = name != nullptr ? name : "";
  char full_name[ORVEN_PATH_SIZE] = "";
  if (combine_filename(full_name, directory.c_str(), program.c_str(), config_extn) != 0) return -1;
  // Step 2: the current colours
  int background[3] = {0, 0, 0}, highlight[3] = {0, 0, 0};
  get_color(window, "B", &background[0], &background[1], &background[2]);
  get_color(window, "H", &highlight[0], &highlight[1], &highlight[2]);
  // Step 3: the lines, in a file that replaces the old one only when whole
  std::vector<std::string> lines =
      karvel_config_lines(full_name, database_name, number_gray_colors, background, highlight);
  return replace_file(full_name, lines) ? 0 : -1;
}
