// libFuzzer target: a file at a session lock file's name, read as a start
// and a session's end read it.  Whatever the bytes, the reading ends; a
// text judged a session's begins with that session's line and records
// only absolute directories and held replacements, one a line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static char path[64] = "";
  if (path[0] == '\0')
    snprintf(path, sizeof path, "/tmp/orven_fuzz_lock_%d", static_cast<int>(getpid()));
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const std::string tag = "0123456789abcdef01234567";
  std::vector<std::string> directories, held;
  const int how = scratch_lock_file_text(fd, tag, &directories, &held);
  close(fd);
  unlink(path);
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  if (how != 0 && (!directories.empty() || !held.empty())) abort();
  if (how == 0) {
    if (bytes.compare(0, tag.size() + 9, "session " + tag + "\n") != 0) abort();
    for (const std::string &directory : directories)
      if (directory.empty() || directory[0] != '/' || directory.find('\n') != std::string::npos)
        abort();
    for (const std::string &line : held)
      if (line.empty() || line.find('\n') != std::string::npos) abort();
  }
  if (how == 1 && bytes.compare(0, tag.size() + 9, "session " + tag + "\n") == 0) abort();
  return 0;
}
