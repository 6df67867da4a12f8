// The configuration file: lines of KEY = value loaded into the application
// object as pairs in file order and looked up by exact key.  Failures are
// printed on standard output: the file is read before any window exists.
#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// The table being filled: its pairs counted once and its block grown by
// doubling, so that a long file loads in linear time.
struct pair_table {
  tAPPLICA *app;
  int32_t count;     // pairs before the end pair
  int32_t capacity;  // pairs the block holds, the end pair included
};

pair_table table_of(tAPPLICA *app) {
  pair_table table = {app, 0, 0};
  while (app->pConfig[table.count].arg != nullptr) ++table.count;
  table.capacity = table.count + 1;
  return table;
}

// Appends one pair before the end pair; false when out of memory.
bool append_pair(pair_table *table, const std::string &key, const std::string *value) {
  tAPPLICA *app = table->app;
  if (table->count + 2 > table->capacity) {
    const int64_t wanted = std::max<int64_t>(16, 2 * static_cast<int64_t>(table->capacity));
    if (wanted > INT32_MAX / static_cast<int64_t>(sizeof(tTT))) return false;
    tTT *pairs = static_cast<tTT *>(GetMemory(app->hConfig, static_cast<int32_t>(wanted)));
    if (pairs == nullptr) return false;
    app->pConfig = pairs;
    table->capacity = static_cast<int32_t>(wanted);
  }
  tTT *pairs = app->pConfig;
  const int32_t count = table->count;
  pairs[count].arg = str_new(key.c_str());
  pairs[count].val = value != nullptr ? str_new(value->c_str()) : nullptr;
  pairs[count + 1].arg = nullptr;
  pairs[count + 1].val = nullptr;
  // A pair whose key was made is freed with the table, whatever its value.
  if (pairs[count].arg != nullptr) table->count = count + 1;
  return pairs[count].arg != nullptr && (value == nullptr || pairs[count].val != nullptr);
}

enum read_result { READ_WHOLE, READ_NO_MEMORY, READ_UNREADABLE_LINE };

// Every line of the file appended as a pair.  A line that cannot be read as
// written refuses the file, *problem saying why and *line_number which
// line: a NUL byte (what follows it would be lost, and a value cut short,
// "DE" of "DE\0MO", would pass for the one written), or a key behind bytes
// of a byte-order mark that the file's start did not account for (part of
// one, or one on a later line), which would make the key's line a comment
// and leave its setting at the program's default without a word.
read_result read_pairs(tAPPLICA *app, int32_t file, long *line_number, const char **problem) {
  pair_table table = table_of(app);
  std::string key, value;
  bool has_value = false;
  uint32_t length = 0;
  *line_number = 0;
  *problem = nullptr;
  // Whole lines: a piece of a long line must not read as a setting.
  while (const char *line = ReadWholeLine(file, &length)) {
    ++*line_number;
    // A file saved with UTF-8 byte-order marks: its first key is the
    // user's, not one that begins with the marks.
    if (*line_number == 1) {
      const uint32_t mark = byte_order_mark_length(line, length);
      line += mark;
      length -= mark;
    }
    if (memchr(line, '\0', length) != nullptr) {
      *problem = "holds a NUL byte";
      return READ_UNREADABLE_LINE;
    }
    const char *text = line + strspn(line, " ");
    uint32_t marks = 0;
    const char *marked = line_mark_problem(text, strlen(text), &marks);
    if (marked != nullptr && ascii_letter(text[marks])) {
      *problem = marked;
      return READ_UNREADABLE_LINE;
    }
    if (!xconfig_split_line(line, &key, &value, &has_value)) continue;
    if (!append_pair(&table, key, has_value ? &value : nullptr)) return READ_NO_MEMORY;
  }
  return READ_WHOLE;
}

// A configuration file that exists but cannot be read as one, said with
// the system's reason as the other readers say it ("Is a directory",
// "Input/output error"); `reason` stands in where the system gave none.
void unreadable(const char *path, int error, const char *reason = nullptr) {
  printf("Unreadable configuration file\n%s\n%s Error %d in %s\n", path,
         error != 0 ? file_error_text(error) : reason, 1, "init_config");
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
  long line_number = 0;
  const char *problem = nullptr;
  return read_pairs(app, file, &line_number, &problem) == READ_WHOLE ? 0 : -1;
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
  int32_t file = BegFiler(path, "i");
  if (file <= 0) {
    printf("Memory Error %d in %s\n", 3, FUNCTION);
    fflush(stdout);
    free_pairs(app);
    return 0;
  }
  // The first query opens the file: NULL when it cannot be opened or is no
  // regular file.  Only a regular file that can be read whole is a
  // configuration: a directory or an unreadable file would otherwise load
  // as an empty one, and the program would run on with every default; a
  // fifo would hold the program until another one wrote to it.
  errno = 0;
  const char *size = GetFileInfo(file, "FILESIZE");
  if (size == nullptr) {
    const int error = errno != 0 ? errno : EIO;
    EndFiler(file);
    unreadable(path, error);
    free_pairs(app);
    return 0;
  }
  const long expected = atol(size);
  long line_number = 0;
  const char *problem = nullptr;
  const read_result read = read_pairs(app, file, &line_number, &problem);
  // A read error ends the lines early, as the end of the file would.
  const char *bytes = GetFileInfo(file, "BYTES");
  // A file that opens but fails on read (its size may say 0) is no
  // configuration either.
  const int32_t failure = read_error(file);
  const bool whole = bytes != nullptr && atol(bytes) >= expected && failure == 0;
  EndFiler(file);
  if (read == READ_UNREADABLE_LINE) {
    char message[400];
    snprintf(message, sizeof message, "Configuration file line %ld %s\n%s", line_number, problem,
             path);
    printf("%s Error %d in %s\n", message, 1, FUNCTION);
    fflush(stdout);
  } else if (read == READ_NO_MEMORY) {
    unreadable(path, ENOMEM);
  } else if (!whole) {
    // Without a failed read, the file ended short of the size it had when
    // it was opened: it was cut while it was read.
    unreadable(path, failure > 0 ? failure : 0, "It was cut short while it was read");
  }
  if (read != READ_WHOLE || !whole) {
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
