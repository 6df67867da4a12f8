// What the configuration's option keys mean, the engine's temporary file
// names and the major-river look-up: plain functions without a display.
#include <dirent.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quenda.h"

namespace {

char first_upper(const char *value) {
  return value != nullptr ? static_cast<char>(toupper(static_cast<unsigned char>(value[0]))) : '\0';
}

}  // namespace

void read_quenda_settings(quenda_lookup lookup, void *context, quenda_settings *settings) {
  // MAJORLENGTH goes through orven_atol, whose result the program ignores:
  // the number at the start of the text stands, 0 when there is none.
  std::string length = lookup(context, "MAJORLENGTH", "150");
  int32_t km = 0;
  orven_atol(&length[0], &km);
  settings->major_length = km;
  settings->units = first_upper(lookup(context, "UNITS", "M")) == 'E' ? 'E' : 'M';
  const char *radix = lookup(context, "RADIX", "60");
  settings->dms = radix != nullptr && radix[0] == '1' ? False : True;
  settings->radix = settings->dms ? "60" : "10";
  settings->legend_shown = first_upper(lookup(context, "LEGEND", "HIDE")) == 'H' ? False : True;
  settings->rescale = first_upper(lookup(context, "RESCALE", "Yes")) == 'Y' ? True : False;
  settings->snap = first_upper(lookup(context, "SNAP", "Yes")) == 'Y' ? True : False;
  settings->move = first_upper(lookup(context, "MOVE", "Yes")) == 'Y' ? True : False;
}

Boolean is_temporary_name(const char *name) {
  // The shell pattern Tmp?????.tmp: five characters of any kind between.
  if (name == nullptr || strlen(name) != 12) return False;
  return strncmp(name, "Tmp", 3) == 0 && strcmp(name + 8, ".tmp") == 0 ? True : False;
}

Boolean directory_has_temporary_files(const char *directory) {
  DIR *dir = opendir(directory);
  if (dir == nullptr) return False;
  Boolean found = False;
  while (struct dirent *entry = readdir(dir)) {
    if (is_temporary_name(entry->d_name)) {
      found = True;
      break;
    }
  }
  closedir(dir);
  return found;
}

Boolean major_river_listed(int32_t id, const int32_t *list, int32_t count) {
  int32_t low = 0, high = count - 1;
  while (low <= high) {
    int32_t middle = low + (high - low) / 2;
    if (list[middle] == id) return True;
    if (list[middle] < id)
      low = middle + 1;
    else
      high = middle - 1;
  }
  return False;
}
