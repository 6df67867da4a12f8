// File names (splitting, joining and checking their parts) and the keyword
// table lookup.  Nothing here reports: every function answers 0 or a negative
// code and leaves its result buffers emptied or partly filled.
#include <cstring>

#include "cpublic.h"

namespace {

// A full file name and each of its parts fit in 256 characters (buffers of
// 257); a checked name or extension in 64.
const size_t kPathMax = 256;
const size_t kNameMax = 64;

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The shared rule of the qc_ checks: `extra` holds the characters allowed
// besides ASCII letters and digits.
int32_t qc_characters(const char *text, bool skip_dot, const char *extra) {
  if (text == nullptr) return -1;
  if (*text == '\0') return -2;
  if (strlen(text) > kNameMax) return -4;
  const char *p = text;
  if (skip_dot && *p == '.') p++;
  for (; *p != '\0'; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!is_ascii_alnum(c) && strchr(extra, c) == nullptr) return -3;
  }
  return 0;
}

// Copies `count` bytes of `from` into a wanted result buffer.
void put_part(char *buffer, const char *from, size_t count) {
  if (buffer == nullptr) return;
  memcpy(buffer, from, count);
  buffer[count] = '\0';
}

}  // namespace

int32_t qc_extension(const char *extension) {
  return qc_characters(extension, true, "_#");
}

int32_t qc_filename(const char *name) {
  return qc_characters(name, false, "_.");
}

int32_t qc_folder(const char *name) {
  return qc_characters(name, false, "_.");
}

// The result buffer (when given) holds 257 characters.  The checks run in
// their fixed order, so a refusal may come after part of the result was
// written.
int32_t combine_filename(char *result, const char *directory, const char *name,
                         const char *extension) {
  size_t ldir = directory ? strlen(directory) : 0;
  size_t lname = name ? strlen(name) : 0;
  size_t lext = extension ? strlen(extension) : 0;
  if (ldir > kPathMax || lname > kPathMax || lext > kPathMax) return -4;
  if (result != nullptr) result[0] = '\0';
  if (ldir + lname + lext + 2 > kPathMax) return -4;

  if (ldir > 0) {
    if (strchr(directory, ' ') != nullptr) return -1;
    if (result != nullptr) {
      strcpy(result, directory);
      if (directory[ldir - 1] != '/') strcat(result, "/");
    }
  }

  if (lname > 0) {
    if (qc_filename(name) != 0) return -2;
    if (result != nullptr) strcat(result, name);
  } else if (result != nullptr) {
    return -2;
  }

  if (lext == 0) return 0;
  if (qc_extension(extension) != 0) return -3;
  if (result != nullptr) {
    if (extension[0] != '.') strcat(result, ".");
    strcat(result, extension);
  }
  return 0;
}

// Each wanted buffer holds 257 characters.  The extension keeps its dot.
int32_t split_filename(const char *full_name, char *directory, char *name, char *extension) {
  if (directory != nullptr) directory[0] = '\0';
  if (name != nullptr) name[0] = '\0';
  if (extension != nullptr) extension[0] = '\0';
  if (full_name == nullptr) return -4;
  size_t length = strlen(full_name);
  if (length == 0) return -5;
  if (length > kPathMax) return -6;
  if (strchr(full_name, ' ') != nullptr) return -7;

  // The last slash or dot decides how the text splits.
  size_t mark = length;
  for (size_t i = length; i-- > 0;) {
    if (full_name[i] == '/' || full_name[i] == '.') {
      mark = i;
      break;
    }
  }
  if (mark == length) {  // neither: the whole text is the name, unchecked
    put_part(name, full_name, length);
    return 0;
  }

  if (full_name[mark] == '/') {
    if (name != nullptr && mark + 1 == length) return -3;
    put_part(name, full_name + mark + 1, length - mark - 1);
    put_part(directory, full_name, mark);
    return 0;
  }

  // A dot: extension from the dot to the end, name back to the last slash.
  if (extension != nullptr) {
    if (qc_extension(full_name + mark) != 0) return -3;
    put_part(extension, full_name + mark, length - mark);
  }
  size_t start = 0;
  bool has_slash = false;
  for (size_t i = mark; i-- > 0;) {
    if (full_name[i] == '/') {
      start = i + 1;
      has_slash = true;
      break;
    }
  }
  if (name != nullptr) {
    put_part(name, full_name + start, mark - start);
    if (name[0] == '\0' || qc_filename(name) != 0) return -3;
  }
  if (has_slash) put_part(directory, full_name, start - 1);
  return 0;
}

// Exact, case-sensitive lookup; 0 for an absent key, a NULL table or key.
int32_t table_lookup(const tSTRTABLE *table, const char *key) {
  if (table == nullptr || key == nullptr) return 0;
  for (const tSTRTABLE *row = table; row->name != nullptr; row++) {
    if (strcmp(row->name, key) == 0) return row->code;
  }
  return 0;
}
