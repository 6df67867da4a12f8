// Where a program lives and where its files are: the program's name and
// directory from its first argument word and PATH, the working directory, a
// copy of an environment variable, and the search for a configuration or
// help file in the given directory, under ORVEN_HOME's bin/RFC and in QUENDA.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpublic.h"

namespace {

const size_t kBufferSize = 257;  // 256 characters and the terminator

const char kDiskError[] = "Disk I/O error\n";
const char kMissingHome[] = "Missing environment variable ORVEN_HOME\n";
const char kLongHome[] = "Environment variable ORVEN_HOME too long\n";
const char kMissingQuenda[] = "Missing environment variable QUENDA\n";
const char kLongQuenda[] = "Environment variable QUENDA too long\n";
const char kNotFound[] = "File not found\n";

enum class lookup_result { found, missing, failed };

lookup_result look_up(const std::string &path) {
  int32_t status = check_file(path.c_str());
  if (status == 0) return lookup_result::found;
  return status == ENOENT ? lookup_result::missing : lookup_result::failed;
}

// Replaces the caller's directory text by a heap copy of `found`.
void take_directory(char **directory, const char *found) {
  char *copy = str_new(found);
  if (found != nullptr && copy == nullptr) return;  // no memory: keep the old text
  str_free(*directory);
  *directory = copy;
}

// Copies a text into a result buffer of kBufferSize; NULL when it does not fit.
char *put_result(char *buffer, const std::string &text) {
  if (text.size() >= kBufferSize) return nullptr;
  memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

// The working directory, or false when it does not fit in a result buffer.
bool working_directory(std::string &cwd) {
  char buffer[kBufferSize];
  if (getcwd(buffer, sizeof buffer) == nullptr) return false;
  cwd = buffer;
  return true;
}

// The program's directory from its first argument word, into `buffer`.
char *program_directory(char *buffer, int argc, char **argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return nullptr;
  char directory[kBufferSize];
  char name[kBufferSize];
  char extension[kBufferSize];
  if (split_filename(argv[0], directory, name, extension) != 0) return nullptr;

  std::string cwd;
  if (directory[0] == '/') return put_result(buffer, directory);
  if (directory[0] != '\0') {
    if (!working_directory(cwd)) return nullptr;
    if (strcmp(directory, ".") == 0) return put_result(buffer, cwd);
    if (strncmp(directory, "./", 2) == 0) return put_result(buffer, cwd + "/" + (directory + 2));
    return put_result(buffer, cwd + "/" + directory);
  }

  // Started through the search path: the first absolute entry that holds
  // the program; a relative entry ends the search.
  const char *path = getenv("PATH");
  if (path == nullptr) return put_result(buffer, "");
  std::string entries = path;
  size_t start = 0;
  for (;;) {
    size_t colon = entries.find(':', start);
    std::string entry =
        entries.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (entry == ".") {
      if (!working_directory(cwd)) return nullptr;
      return put_result(buffer, cwd);
    }
    if (entry.empty() || entry[0] != '/') return nullptr;
    if (entry.size() > 255) entry.resize(255);
    std::string candidate = entry + "/";
    if (look_up(candidate + name + extension) == lookup_result::found)
      return put_result(buffer, candidate);
    if (colon == std::string::npos) return nullptr;
    start = colon + 1;
  }
}

}  // namespace

// NULL when the file was found: *directory then holds a new heap text naming
// the directory where it was, and the old text is freed.  Otherwise one of the
// constant texts above, *directory unchanged.
const char *find_path(char **directory, const char *file, const char *extension) {
  if (directory == nullptr || file == nullptr) return kNotFound;
  const char *ext = extension ? extension : "";
  if (*ext == '.') ext++;
  // The dot before the extension is left out when there is no extension, as
  // combine_filename does in the first place.
  std::string tail = std::string(file) + (*ext ? "." : "") + ext;
  size_t lengths = strlen(file) + strlen(ext);

  // First place: the given directory (the working directory when none).
  char full[kBufferSize];
  if (combine_filename(full, *directory, file, ext) == 0) {
    lookup_result where = look_up(full);
    if (where == lookup_result::failed) return kDiskError;
    if (where == lookup_result::found) {
      take_directory(directory, *directory);
      return nullptr;
    }
  }

  // Second place: the installation root's bin/RFC.
  const char *home = getenv("ORVEN_HOME");
  if (home == nullptr) return kMissingHome;
  if (strlen(home) + lengths + 10 >= 256) return kLongHome;
  std::string home_dir = std::string(home) + "/bin/RFC/";
  lookup_result where = look_up(home_dir + tail);
  if (where == lookup_result::failed) return kDiskError;
  if (where == lookup_result::found) {
    take_directory(directory, home_dir.c_str());
    return nullptr;
  }

  // Third place: QUENDA.
  const char *quenda = getenv("QUENDA");
  if (quenda == nullptr) return kMissingQuenda;
  if (strlen(quenda) + lengths >= 256) return kLongQuenda;
  std::string quenda_dir = quenda;
  if (quenda_dir.empty() || quenda_dir.back() != '/') quenda_dir += "/";
  where = look_up(quenda_dir + tail);
  if (where == lookup_result::failed) return kDiskError;
  if (where == lookup_result::found) {
    take_directory(directory, quenda_dir.c_str());
    return nullptr;
  }
  return kNotFound;
}

char *get_progpath(int argc, char **argv) {
  static char buffer[kBufferSize];
  return program_directory(buffer, argc, argv);
}

char *get_progdir(int argc, char **argv) {
  static char buffer[kBufferSize];
  return program_directory(buffer, argc, argv);
}

char *get_program_name(int argc, char **argv) {
  static char buffer[kBufferSize];
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return nullptr;
  if (split_filename(argv[0], nullptr, buffer, nullptr) != 0) return nullptr;
  return buffer;
}

char *get_workdir(void) {
  static char buffer[kBufferSize];
  if (getcwd(buffer, sizeof buffer) == nullptr) return nullptr;
  return buffer;
}

// The copy lives in a memory block of its own that the caller keeps.
char *get_envtdir(const char *variable) {
  if (variable == nullptr) return nullptr;
  const char *value = getenv(variable);
  if (value == nullptr) return nullptr;
  size_t length = strlen(value);
  if (length + 1 > INT32_MAX) return nullptr;
  int32_t handle = BegMemory(1);
  if (handle <= 0) return nullptr;
  char *copy = static_cast<char *>(GetMemory(handle, static_cast<int32_t>(length + 1)));
  if (copy == nullptr) {
    EndMemory(handle);
    return nullptr;
  }
  memcpy(copy, value, length + 1);
  return copy;
}

char *get_homedir(void) {
  return nullptr;
}

char *get_userid(void) {
  return nullptr;
}

int32_t get_version(void) {
  return 0;
}
