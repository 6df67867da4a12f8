// Command options: the rest of the first argument word that begins with "-"
// and the option letters (exact case, prefix match); the value is written in
// the same word, so "-ccfg" gives "cfg" for option c.
#include <cstring>

#include "xinternal.h"

char *get_command(ADDR handle, const char *option, char *default_value) {
  static const char FUNCTION[] = "get_command";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  if (option == nullptr) {
    xerror1(window, FUNCTION, "2");
    return nullptr;
  }
  tAPPLICA *app = window->papp;
  if (app->argc < 2 || app->argv == nullptr) return default_value;
  size_t length = strlen(option);
  for (int32_t i = 1; i < app->argc && app->argv[i] != nullptr; ++i) {
    char *word = app->argv[i];
    if (word[0] == '-' && strncmp(word + 1, option, length) == 0) return word + 1 + length;
  }
  return default_value;
}
