// The directory browser of the Motif dialogs: the place of a new item in a
// sorted list, and listings of a directory's files and subdirectories shown
// in a Motif list.
#include "common_globals.h"
#include "common_text.h"
#include "common_message.h"
#include "common_motif.h"

#include <Xm/Xm.h>
#include <Xm/List.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>

namespace {

// ---------------------------------------------------------------------------
// Sorted lists
// ---------------------------------------------------------------------------
struct sort_key {
  int rank;  // 0 number, 1 numbered text, 2 text
  double value;
  const char *rest;
};

sort_key key_of(const char *text) {
  sort_key key{2, 0.0, text};
  if (!isdigit(static_cast<unsigned char>(text[0]))) return key;
  size_t span = strspn(text, "0123456789. ");
  // The leading number stops at the first blank as well as at other text.
  size_t number_length = strspn(text, "0123456789.");
  char number[64];
  size_t copy = number_length < sizeof number - 1 ? number_length : sizeof number - 1;
  memcpy(number, text, copy);
  number[copy] = '\0';
  key.value = strtod(number, nullptr);
  key.rank = text[span] == '\0' ? 0 : 1;
  key.rest = text + span;
  return key;
}

// Order of two list texts: numbers, then numbered texts, then texts.
int compare_items(const char *a, const char *b) {
  sort_key ka = key_of(a), kb = key_of(b);
  if (ka.rank != kb.rank) return ka.rank < kb.rank ? -1 : 1;
  if (ka.rank == 2) return strcasecmp(a, b);
  if (ka.value != kb.value) return ka.value < kb.value ? -1 : 1;
  if (ka.rank == 0) return 0;
  return strcasecmp(ka.rest, kb.rest);
}

// ---------------------------------------------------------------------------
// Directory lists
// ---------------------------------------------------------------------------
constexpr size_t RECORD_SIZE = DIRECTORY_LIST_RECORD_SIZE;  // kind (2), name (256), terminator
constexpr size_t RECORDS_PER_BLOCK = 256;
constexpr size_t PATH_LIMIT = 256;

Boolean directory_failure(int32_t option, const char *text, int32_t id, DIR *directory, char **list,
                          int32_t *number) {
  static const char FUNCTION[] = "directory_list";
  // The reporter keeps its own copy of the text: a path built here is gone
  // once the failure returns.
  report_failure(option, text, FUNCTION, id);
  if (directory != nullptr) closedir(directory);
  free(*list);
  *list = nullptr;
  *number = 0;
  return False;
}

// `branch` joined with `name`: a branch that ends in "/" takes no second one.
bool join_path(const char *branch, const char *name, std::string *path) {
  *path = branch;
  if (path->empty() || path->back() != '/') *path += '/';
  *path += name;
  return path->size() <= PATH_LIMIT;
}

Boolean list_failure(Widget widget, int position, int32_t option, const char *text) {
  static const char FUNCTION[] = "list_directory";
  if (option != 0) report_failure(option, text, FUNCTION, 0);
  XmListDeselectPos(widget, position);
  return False;
}

// Replaces the items of `widget` with the records of `list`.
void fill_list(Widget widget, const char *list, int32_t number) {
  XmListDeleteAllItems(widget);
  for (int32_t i = 0; i < number; ++i) {
    XmString item =
        XmStringCreate(const_cast<char *>(list + i * RECORD_SIZE), const_cast<char *>("LIST"));
    XmListAddItemUnselected(widget, item, 0);
    XmStringFree(item);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// sorted_list_position
// ---------------------------------------------------------------------------
int sorted_list_compare(const char *a, const char *b) {
  return compare_items(a, b);
}

int32_t sorted_list_position(char *item, Widget widget) {
  left_justify(item);
  XmStringTable items = nullptr;
  int count = 0;
  XtVaGetValues(widget, XmNitems, &items, XmNitemCount, &count, NULL);
  if (count <= 0) return 0;

  // Bisection for the first item that comes after the new one.
  int low = 0, high = count;
  while (low < high) {
    int middle = low + (high - low) / 2;
    char *text = nullptr;
    if (!XmStringGetLtoR(items[middle], const_cast<char *>("LIST"), &text) || text == nullptr)
      break;
    const char *trimmed = text;
    while (*trimmed == ' ' || *trimmed == '\t') ++trimmed;
    int order = compare_items(trimmed, item);
    XtFree(text);
    if (order <= 0)
      low = middle + 1;
    else
      high = middle;
  }
  return low + 1;
}

// ---------------------------------------------------------------------------
// directory_list
// ---------------------------------------------------------------------------
int directory_list_01(const void *value1, const void *value2) {
  return strcmp(static_cast<const char *>(value1) + 2, static_cast<const char *>(value2) + 2);
}

Boolean directory_list(unsigned char option, const char *branch, char **list, int32_t *number) {
  static const char FUNCTION[] = "directory_list";
  if (option == 1) {
    if (list != nullptr) *list = nullptr;
    if (number != nullptr) *number = 0;
    return True;
  }
  if (option == 0) {
    if (list != nullptr) {
      free(*list);
      *list = nullptr;
    }
    if (number != nullptr) *number = 0;
    return True;
  }
  bool sorted = option >= 252;
  int kinds = sorted ? 256 - option : option;  // 2 files, 3 directories, 4 both
  if (kinds < 2 || kinds > 4) return True;
  const bool files = kinds == 2 || kinds == 4;
  const bool directories = kinds == 3 || kinds == 4;

  // Step 1: where the results go.
  if (list == nullptr || number == nullptr) {
    user_msg.option = -1;
    user_msg.text = "NULL pointer passed into input field";
    user_msg.function = FUNCTION;
    user_msg.id = 0;
    user_message();
    return False;
  }
  *list = nullptr;
  *number = 0;

  // Step 2: the block and the directory.
  size_t capacity = RECORDS_PER_BLOCK;
  *list = static_cast<char *>(malloc(capacity * RECORD_SIZE));
  if (*list == nullptr) return directory_failure(300, "directory list", 1, nullptr, list, number);
  DIR *directory = branch != nullptr ? opendir(branch) : nullptr;
  if (directory == nullptr) return directory_failure(110, branch, 0, nullptr, list, number);

  // Steps 3 to 6: one record per listed entry.
  std::string path;
  for (;;) {
    errno = 0;
    struct dirent *entry = readdir(directory);
    if (entry == nullptr) {
      // Step 7: a failed read is told from the end of the directory by errno.
      if (errno != 0) return directory_failure(115, branch, 0, directory, list, number);
      break;
    }
    const char *name = entry->d_name;
    if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0) continue;
    if (!join_path(branch, name, &path))
      return directory_failure(302, "file or directory name", 0, directory, list, number);

    struct stat status;
    bool is_file, is_directory;
    if (stat(path.c_str(), &status) == 0) {
      is_file = S_ISREG(status.st_mode);
      is_directory = S_ISDIR(status.st_mode);
    } else if (errno == EACCES || errno == ENOENT || errno == ETIMEDOUT || errno == ESTALE) {
      continue;
    } else if (errno == EOVERFLOW) {
      is_file = entry->d_type == DT_REG;
      is_directory = entry->d_type == DT_DIR;
    } else {
      std::string failed = path;
      return directory_failure(111, failed.c_str(), 0, directory, list, number);
    }
    const char *kind = nullptr;
    if (is_file && files) kind = "f ";
    if (is_directory && directories) kind = "d ";
    if (kind == nullptr) continue;

    if (static_cast<size_t>(*number) == capacity) {
      char *grown =
          static_cast<char *>(realloc(*list, (capacity + RECORDS_PER_BLOCK) * RECORD_SIZE));
      if (grown == nullptr)
        return directory_failure(300, "directory list", 2, directory, list, number);
      *list = grown;
      capacity += RECORDS_PER_BLOCK;
    }
    char *record = *list + static_cast<size_t>(*number) * RECORD_SIZE;
    memcpy(record, kind, 2);
    strncpy(record + 2, name, RECORD_SIZE - 3);
    record[RECORD_SIZE - 1] = '\0';
    ++*number;
  }
  if (closedir(directory) != 0) return directory_failure(116, branch, 0, nullptr, list, number);

  if (sorted && !ssort(*list, static_cast<size_t>(*number), RECORD_SIZE, directory_list_01))
    return directory_failure(300, "directory list", 3, nullptr, list, number);
  return True;
}

// ---------------------------------------------------------------------------
// Directory browser on a Motif list
// ---------------------------------------------------------------------------
Boolean update_directory(Widget widget, const char *branch) {
  XmListDeleteAllItems(widget);
  char *list = nullptr;
  int32_t number = 0;
  if (!directory_list(252, branch, &list, &number)) return False;
  fill_list(widget, list, number);
  directory_list(0, branch, &list, &number);
  return True;
}

Boolean list_directory(Widget widget, char *branch) {
  // Step 1: the item with the keyboard focus, when it is selected.
  int position = XmListGetKbdItemPos(widget);
  if (position <= 0 || !XmListPosSelected(widget, position)) return True;

  // Step 2: its name, without the kind letter.
  XmStringTable items = nullptr;
  int count = 0;
  XtVaGetValues(widget, XmNitems, &items, XmNitemCount, &count, NULL);
  char *text = nullptr;
  if (position > count ||
      !XmStringGetLtoR(items[position - 1], const_cast<char *>("LIST"), &text) || text == nullptr)
    return list_failure(widget, position, 310, "");
  std::string name;
  if (text[0] != '\0') {
    text[0] = ' ';
    left_justify(text);
    NULL_terminate(text);
    name = text;
  }
  XtFree(text);

  // Step 3: the directory itself.
  if (name == ".") {
    XmListDeselectPos(widget, position);
    return True;
  }

  std::string current = branch;
  if (current.size() > PATH_LIMIT)
    return list_failure(widget, position, 302, "file or directory name");
  // A trailing "/" names the same directory; the root keeps its own.
  while (current.size() > 1 && current.back() == '/') current.pop_back();
  std::string path;
  if (name == "..") {
    // Step 4: the parent directory.
    size_t slash = current.rfind('/');
    if (current.size() <= 1 || slash == std::string::npos) {
      XmListDeselectPos(widget, position);
      return True;
    }
    path = slash == 0 ? "/" : current.substr(0, slash);
  } else {
    // Step 5: a subdirectory.
    if (!join_path(current.c_str(), name.c_str(), &path))
      return list_failure(widget, position, 302, "file or directory name");
  }

  // Step 6: only a directory is followed.
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return list_failure(widget, position, 111, path.c_str());
  if (!S_ISDIR(status.st_mode)) return True;
  char *list = nullptr;
  int32_t number = 0;
  if (!directory_list(252, path.c_str(), &list, &number))
    return list_failure(widget, position, 0, "");
  fill_list(widget, list, number);
  directory_list(0, path.c_str(), &list, &number);
  memcpy(branch, path.c_str(), path.size() + 1);
  return True;
}
