// Small text services: heap copies, number formatting and reading, case
// conversion, trimming of blanks, the joined text of a list of lines, the
// paged printing of a list and the byte-order mark before a file's text.
// Only list_to_text reports a failure.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpublic.h"

namespace {

// Memory handle of the one joined text of list_to_text; 0 when none is held.
int32_t joined_handle = 0;

}  // namespace

char *str_new(const char *text) {
  if (text == nullptr) return nullptr;
  size_t length = strlen(text);
  char *copy = static_cast<char *>(malloc(length + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, text, length + 1);
  return copy;
}

char *str_free(char *text) {
  free(text);
  return nullptr;
}

// The target holds len + 1 characters; the rest of the first len positions
// is filled with terminators.
char *str_copy(char *target, const char *source, int32_t len) {
  if (target == nullptr) return nullptr;
  size_t n = len > 0 ? static_cast<size_t>(len) : 0;
  if (source == nullptr) {
    memset(target, 0, n + 1);
    return target;
  }
  strncpy(target, source, n);
  target[n] = '\0';
  return target;
}

char *str_to_lower(char *text) {
  if (text == nullptr) return nullptr;
  for (char *p = text; *p != '\0'; p++)
    *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  return text;
}

char *str_to_upper(char *text) {
  if (text == nullptr) return nullptr;
  for (char *p = text; *p != '\0'; p++)
    *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  return text;
}

char *str_double(double value) {
  static char buffer[256];
  // "%f" of a huge value needs more than 256 characters: the tail is cut.
  snprintf(buffer, sizeof buffer, "%f", value);
  return buffer;
}

char *str_long(int32_t value) {
  static char buffer[256];
  snprintf(buffer, sizeof buffer, "%" PRId32, value);
  return buffer;
}

char *long_to_str(int32_t value) {
  static char buffer[32];
  snprintf(buffer, sizeof buffer, "%" PRId32, value);
  return buffer;
}

// Reads the number at the start of the text; leading white space is skipped
// and the rest ignored.  A text without a number gives 0.
double str_to_double(const char *text) {
  if (text == nullptr) return 0.0;
  return strtod(text, nullptr);
}

// As str_to_double; values beyond 32 bits are held at the nearest limit.
int32_t str_to_long(const char *text) {
  if (text == nullptr) return 0;
  long value = strtol(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// 'x' gives the code of x, '\x' the code of x (no escape is interpreted),
// anything else the number read from it, cut to its low 8 bits.
int32_t str_to_ascii(char *text) {
  if (text == nullptr) return 0;
  full_trim(text);
  if (text[0] == '\0') return 0;
  if (text[0] == '\'') {
    const char *p = text + 1;
    if (*p == '\\') p++;
    return static_cast<unsigned char>(*p);
  }
  return static_cast<int32_t>(static_cast<uint32_t>(str_to_long(text)) & 0xFFu);
}

// Code 1 joins the texts of a NULL-ended list end to end into one memory
// block that the module keeps; code 2 releases it.  Only one joined text
// exists at a time.
char *list_to_text(int32_t code, const char *const *list) {
  if (code == 2) {
    if (joined_handle == 0 || EndMemory(joined_handle) != 0) Error(0, nullptr, nullptr);
    joined_handle = 0;
    return nullptr;
  }
  if (code != 1 || joined_handle != 0) {
    Error(0, nullptr, nullptr);
    return nullptr;
  }

  joined_handle = BegMemory(1);
  if (joined_handle <= 0) {
    joined_handle = 0;
    return nullptr;
  }
  char *text = static_cast<char *>(GetMemory(joined_handle, 2));
  if (text == nullptr) return nullptr;
  text[0] = '\0';
  size_t recorded = 0;
  size_t total = 0;
  for (const char *const *line = list; line != nullptr && *line != nullptr; line++) {
    size_t length = strlen(*line);
    size_t start = total;
    total += length;
    if (total >= recorded) {
      recorded = total;
      if (total + 2 > INT32_MAX) return nullptr;
      text = static_cast<char *>(GetMemory(joined_handle, static_cast<int32_t>(total + 2)));
      if (text == nullptr) return nullptr;
    }
    memcpy(text + start, *line, length + 1);
  }
  return text;
}

// Removes leading and trailing blanks (the space character only).
int32_t full_trim(char *text) {
  if (text == nullptr) return 0;
  size_t start = 0;
  while (text[start] == ' ') start++;
  size_t length = strlen(text + start);
  while (length > 0 && text[start + length - 1] == ' ') length--;
  memmove(text, text + start, length);
  text[length] = '\0';
  return static_cast<int32_t>(length);
}

// Removes trailing blanks (the space character only).
int32_t trim(char *text) {
  if (text == nullptr) return 0;
  size_t length = strlen(text);
  while (length > 0 && text[length - 1] == ' ') length--;
  text[length] = '\0';
  return static_cast<int32_t>(length);
}

char *trim2(char *text) {
  trim(text);
  return text;
}

char *trim3(char *text) {
  full_trim(text);
  return text;
}

int32_t delete_character(char *text, char character) {
  if (text == nullptr) return 0;
  char *out = text;
  for (const char *in = text; *in != '\0'; in++) {
    if (*in != character) *out++ = *in;
  }
  *out = '\0';
  return 0;
}

int32_t replace_character(char *text, char character1, char character2) {
  if (text == nullptr) return 0;
  for (char *p = text; *p != '\0'; p++) {
    if (*p == character1) *p = character2;
  }
  return 0;
}

// Prints the texts ten to a page; after each full page waits for a character
// on standard input.
int32_t message_out(const char *const *list) {
  if (list == nullptr) return 0;
  int count = 0;
  for (const char *const *line = list; *line != nullptr; line++) {
    printf("%s", *line);
    if (++count == 10) {
      count = 0;
      printf("<enter Enter to continue>");
      fflush(stdout);
      getchar();
      printf("\n");
    }
  }
  fflush(stdout);
  return 0;
}

namespace {
bool is_mark_byte(char c) {
  return c == '\xEF' || c == '\xBB' || c == '\xBF';
}
}  // namespace

uint32_t byte_order_mark_length(const char *text, uint64_t length) {
  static const char MARK[] = "\xEF\xBB\xBF";
  if (text == nullptr) return 0;
  uint64_t at = 0;
  while (length - at >= 3 && memcmp(text + at, MARK, 3) == 0 && at < UINT32_MAX - 3) at += 3;
  return static_cast<uint32_t>(at);
}

const char *line_mark_problem(const char *line, uint64_t length, uint32_t *skip) {
  *skip = 0;
  if (line == nullptr) return nullptr;
  uint64_t run = 0;
  while (run < length && run < UINT32_MAX && is_mark_byte(line[run])) ++run;
  if (run == 0) return nullptr;
  *skip = static_cast<uint32_t>(run);
  return byte_order_mark_length(line, run) == run ? "begins with a byte-order mark"
                                                  : "begins with part of a byte-order mark";
}

int32_t ltd_lookup(void) {
  return 0;
}
