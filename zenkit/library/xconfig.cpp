// The configuration file: lines of KEY = value loaded into the application
// object as pairs in file order and looked up by exact key.  Failures are
// printed on standard output: the file is read before any window exists.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xinternal.h"

namespace {

// Blanks here are spaces only: a tab before "=" stays part of the key.
std::string trim_blanks(const std::string &text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void free_pairs(tAPPLICA *app) {
  if (app->pConfig != nullptr)
    for (tTT *pair = app->pConfig; pair->arg != nullptr; ++pair) {
      str_free(pair->arg);
      str_free(pair->val);
    }
  if (app->hConfig > 0) EndMemory(app->hConfig);
  app->hConfig = 0;
  app->pConfig = nullptr;
}

// Appends one pair before the end pair; false when out of memory.
bool append_pair(tAPPLICA *app, const std::string &key, const std::string *value) {
  int32_t count = 0;
  while (app->pConfig[count].arg != nullptr) ++count;
  tTT *pairs = static_cast<tTT *>(GetMemory(app->hConfig, count + 2));
  if (pairs == nullptr) return false;
  app->pConfig = pairs;
  pairs[count].arg = str_new(key.c_str());
  pairs[count].val = value != nullptr ? str_new(value->c_str()) : nullptr;
  pairs[count + 1].arg = nullptr;
  pairs[count + 1].val = nullptr;
  return pairs[count].arg != nullptr && (value == nullptr || pairs[count].val != nullptr);
}

// A configuration file that exists but cannot be read as one.
void unreadable(const char *path) {
  printf("Unreadable configuration file\n%s Error %d in %s\n", path, 1, "init_config");
  fflush(stdout);
}

}  // namespace

bool xconfig_split_line(const char *line, std::string *key, std::string *value, bool *has_value) {
  std::string text = trim_blanks(line != nullptr ? line : "");
  if (text.empty() || !ascii_letter(text[0])) return false;
  size_t equals = text.find('=');
  *has_value = equals != std::string::npos;
  *key = trim_blanks(text.substr(0, equals));
  *value = *has_value ? trim_blanks(text.substr(equals + 1)) : "";
  return true;
}

int xread_xconfig(tXWINDOW *window, int32_t file) {
  static const char FUNCTION[] = "xread_xconfig";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (file <= 0) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tAPPLICA *app = window->papp;
  if (app->pConfig == nullptr) return -1;
  std::string key, value;
  bool has_value = false;
  // Whole lines: a piece of a long line must not read as a setting.
  while (const char *line = ReadWholeLine(file)) {
    if (!xconfig_split_line(line, &key, &value, &has_value)) continue;
    if (!append_pair(app, key, has_value ? &value : nullptr)) return -1;
  }
  return 0;
}

int init_config(ADDR handle, const char *path) {
  static const char FUNCTION[] = "init_config";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    printf("Error %d in %s\n", 1, FUNCTION);
    fflush(stdout);
    return 0;
  }
  tAPPLICA *app = window->papp;
  free_pairs(app);

  app->hConfig = BegMemory(static_cast<int32_t>(sizeof(tTT)));
  app->pConfig = app->hConfig > 0 ? static_cast<tTT *>(GetMemory(app->hConfig, 1)) : nullptr;
  if (app->pConfig == nullptr) {
    printf("Memory Error %d in %s\n", 2, FUNCTION);
    fflush(stdout);
    free_pairs(app);
    return 0;
  }
  app->pConfig[0].arg = nullptr;
  app->pConfig[0].val = nullptr;
  if (path == nullptr) return 1;

  char directory[257];
  if (split_filename(path, directory, nullptr, nullptr) != 0) {
    printf("Filename Error %d in %s\n", 1, FUNCTION);
    fflush(stdout);
    free_pairs(app);
    return 0;
  }
  str_free(app->Configpath);
  app->Configpath = str_new(directory);

  if (check_file(path) != 0) {
    char message[400];
    snprintf(message, sizeof message, "Missing configuration file\n%s", path);
    printf("%s Error %d in %s\n", message, 1, FUNCTION);
    fflush(stdout);
    free_pairs(app);
    return 0;
  }
  // Only a regular file that can be read whole is a configuration: a
  // directory or an unreadable file would otherwise load as an empty one,
  // and the program would run on with every default.
  struct stat status;
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) {
    unreadable(path);
    free_pairs(app);
    return 0;
  }
  int32_t file = BegFiler(path, "i");
  if (file <= 0) {
    printf("Memory Error %d in %s\n", 3, FUNCTION);
    fflush(stdout);
    free_pairs(app);
    return 0;
  }
  // The first query opens the file: NULL when it cannot be opened.
  const char *size = GetFileInfo(file, "FILESIZE");
  if (size == nullptr) {
    EndFiler(file);
    unreadable(path);
    free_pairs(app);
    return 0;
  }
  const long expected = atol(size);
  int read = xread_xconfig(window, file);
  // A read error ends the lines early, as the end of the file would.
  const char *bytes = GetFileInfo(file, "BYTES");
  const bool whole = bytes != nullptr && atol(bytes) >= expected;
  EndFiler(file);
  if (read != 0 || !whole) {
    if (read == 0) unreadable(path);
    free_pairs(app);
    return 0;
  }
  return 1;
}

char *get_config(ADDR handle, char *key, char *default_value) {
  static const char FUNCTION[] = "get_config";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    printf("Error %d in %s\n", 1, FUNCTION);
    fflush(stdout);
    return nullptr;
  }
  if (key == nullptr) return nullptr;
  full_trim(key);
  tAPPLICA *app = window->papp;
  if (app->pConfig == nullptr) return default_value;
  for (tTT *pair = app->pConfig; pair->arg != nullptr; ++pair)
    if (strcmp(pair->arg, key) == 0) return pair->val;
  return default_value;
}

int free_config(ADDR handle) {
  static const char FUNCTION[] = "free_config";
  tXWINDOW *window = xget_xwindow_structure(handle, FUNCTION);
  if (window == nullptr) return -1;
  free_pairs(window->papp);
  return 0;
}
