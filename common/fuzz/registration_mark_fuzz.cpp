// libFuzzer target: a file at a registration mark's name, read as the
// half-made cleaner and a registering writer read it.  Whatever the bytes,
// the reading ends; the file proves a layer half-made only when it is that
// layer's mark of this catalogue to the byte, and a writer never replaces a
// file that nothing proves stale (here no catalogue is open, so nothing can).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common_globals.h"
#include "layer_leftovers.h"

namespace {

std::string file_bytes(const std::string &path) {
  std::string bytes;
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[512];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  fclose(file);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string directory;
  if (directory.empty()) {
    directory = "/tmp/orven_fuzz_mark_" + std::to_string(getpid());
    mkdir(directory.c_str(), 0700);
    snprintf(ORVEN_schema, sizeof ORVEN_schema, "%s", "hydro");
  }
  const std::string header = directory + "/layer.hdr";
  const std::string mark = layer_leftovers::registration_mark_path(header);
  if (mark != directory + "/.layer.hdr" + layer_leftovers::REGISTERING_SUFFIX) abort();
  FILE *file = fopen(mark.c_str(), "wb");
  if (file == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
  const std::string bytes(reinterpret_cast<const char *>(data), size);

  // The id the bytes' first line names, where it is one, and two that it is
  // not: only the one whose mark the bytes are, to the byte, is proved.
  int32_t named = 0;
  const size_t end = bytes.find('\n');
  if (end != std::string::npos && end > 0 && end <= 10 &&
      bytes.find_first_not_of("0123456789") == end) {
    const long long id = atoll(bytes.substr(0, end).c_str());
    if (id <= INT32_MAX) named = static_cast<int32_t>(id);
  }
  const int32_t other = named == INT32_MAX ? 0 : named + 1;
  for (const int32_t id : {named, other, INT32_MAX}) {
    const bool proved = layer_leftovers::registration_marked(header, id);
    // No catalogue is open: a mark of this one names no database.
    const bool is_mark = bytes == std::to_string(id) + "\n." + ORVEN_schema + "\n";
    if (proved != is_mark) abort();
  }

  // A writer that finds the file keeps it as it is; a remover takes it only
  // where it is the mark it names.
  if (layer_leftovers::write_registration_mark(header, named)) abort();
  if (file_bytes(mark) != bytes) abort();
  layer_leftovers::remove_registration_mark(header, other);
  struct stat st;
  if (lstat(mark.c_str(), &st) != 0) abort();
  const bool was_named = layer_leftovers::registration_marked(header, named);
  layer_leftovers::remove_registration_mark(header, named);
  if ((lstat(mark.c_str(), &st) == 0) == was_named) abort();
  unlink(mark.c_str());
  return 0;
}
