// Work copies of a layer's data files in the scratch directory.
#include "scratch_copies.h"

#include "replacement_file.h"

#include "common_message.h"
#include "common_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

Boolean temporary_base(const char *beside, const char *function, int32_t id, char *base) {
  const char *scratch = getenv("ORVEN_SCRATCH_PATH");
  std::string value = scratch != nullptr ? scratch : "";
  size_t first = value.find_first_not_of(" \t");
  value = first == std::string::npos
              ? ""
              : value.substr(first, value.find_last_not_of(" \t") - first + 1);
  if (value.empty()) {
    snprintf(base, ORVEN_PATH_SIZE, "%s", beside);
    return True;
  }
  if (value.size() > 251) return report_failure(302, value.c_str(), function, id);
  snprintf(base, ORVEN_PATH_SIZE, "%s/work", value.c_str());
  return True;
}

Boolean cache_scratch_files(unsigned char option, scratch_file (&files)[3],
                            unsigned char *remove_temp, const struct timespec &start,
                            const char *function) {
  // Giving the copies back
  if (option == 0) {
    if (*remove_temp != 1) return True;
    for (scratch_file &file : files) {
      if (!file.wanted) continue;
      if (*file.field != nullptr) unlink(*file.field);
      if (file.caller != nullptr && *file.caller != nullptr) {
        free(*file.field);
        *file.field = *file.caller;
        *file.caller = nullptr;
      }
    }
    *remove_temp = 0;
    return True;
  }
  if (option != 1) return True;

  for (scratch_file &file : files)
    if (file.caller != nullptr) *file.caller = nullptr;
  *remove_temp = 0;
  for (scratch_file &file : files) {
    if (!file.wanted) continue;
    const char *name = *file.field ? *file.field : "";
    if (strlen(name) > 256) return report_failure(302, name, function, 0);
  }
  const char *scratch = getenv("ORVEN_SCRATCH_PATH");
  if (scratch == nullptr) return True;
  std::string directory = scratch;
  size_t first = directory.find_first_not_of(" \t");
  directory = first == std::string::npos
                  ? ""
                  : directory.substr(first, directory.find_last_not_of(" \t") - first + 1);
  if (directory.size() > 251) return report_failure(302, directory.c_str(), function, 0);
  char base[ORVEN_PATH_SIZE + 8];
  snprintf(base, sizeof base, "%s/work", directory.c_str());

  // The copies, named in the header in place of the layer's own files.
  char *own[3] = {nullptr, nullptr, nullptr};
  bool taken[3] = {false, false, false}, made[3] = {false, false, false};
  // A layer name may be null in a header filled by hand: whether the copy's
  // name went into the header is kept apart from the name it replaced.
  auto undo = [&]() {
    for (int k = 0; k < 3; ++k) {
      if (!files[k].wanted || !taken[k]) continue;
      if (made[k]) unlink(*files[k].field);
      free(*files[k].field);
      *files[k].field = own[k];
      if (files[k].caller != nullptr) *files[k].caller = nullptr;
    }
    return False;
  };
  for (int k = 0; k < 3; ++k) {
    scratch_file &file = files[k];
    if (!file.wanted) continue;
    char *copy = static_cast<char *>(calloc(ORVEN_PATH_SIZE, 1));
    if (copy == nullptr) {
      report_failure(300, file.what, function, 0);
      return undo();
    }
    own[k] = *file.field;
    *file.field = copy;
    taken[k] = true;
    if (file.caller != nullptr) *file.caller = own[k];
    // Readable by this user alone until the copy takes the file's mode.
    if (!private_temporary_file(base, copy)) return undo();
    made[k] = true;
  }
  struct timespec times[2] = {start, start};
  for (int k = 0; k < 3; ++k) {
    if (!files[k].wanted) continue;
    if (!orven_cp(own[k] ? own[k] : "", *files[k].field)) return undo();
    if (utimensat(AT_FDCWD, *files[k].field, times, 0) != 0) {
      report_failure_format(118, function, 0, "Unable to set modification time of %s\n",
                            *files[k].field);
      return undo();
    }
  }
  for (int k = 0; k < 3; ++k)
    if (files[k].wanted && files[k].caller == nullptr) free(own[k]);
  *remove_temp = 1;
  return True;
}
