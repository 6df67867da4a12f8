// libFuzzer target: the journal of a write over a file in place, as the
// next open of that file reads it (in_place_journal::put_back).  The input's
// first byte chooses its form: its bytes as they stand, or a journal made
// whole and the file's own from the rest of the input (its old bytes, the
// file's present bytes its new ones), one byte then changed where the
// second byte says (the file then carries the journal's mark).  Whatever
// the bytes, the reading ends; the file takes the old bytes only from a
// journal that proves itself whole and its own, which then goes; a journal
// refused leaves the file and the journal byte for byte as they were, and
// one that no mark names is cleared.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "in_place_journal.h"

namespace {

const char CONTENT[] = "the file's own bytes\n";

void put(unsigned char *at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    at[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

std::string read_all(const std::string &path) {
  std::string text;
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) return "<none>";
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  fclose(file);
  return text;
}

bool write_all(const std::string &path, const void *bytes, size_t size) {
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool whole = size == 0 || fwrite(bytes, 1, size, file) == size;
  return fclose(file) == 0 && whole;
}

// The fuzzing's own directory, removed when the run ends.
std::string directory;
void remove_directory() {
  unlink((directory + "/file").c_str());
  rmdir(directory.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (directory.empty()) {
    char model[] = "/tmp/orven_fuzz_undo_XXXXXX";
    if (mkdtemp(model) == nullptr) abort();
    directory = model;
    atexit(remove_directory);
  }
  const std::string file = directory + "/file";
  unlink(file.c_str());
  if (!write_all(file, CONTENT, sizeof CONTENT - 1)) return 0;
  struct statx status;
  if (statx(AT_FDCWD, file.c_str(), 0, STATX_INO | STATX_BTIME, &status) != 0) return 0;
  const std::string journal =
      directory + "/" + in_place_journal::NAME_PREFIX + std::to_string(status.stx_ino);

  // Step 1: the journal, as given or made whole and the file's own (the
  // file then holds the new bytes of its write, whole)
  const bool forged = size >= 2 && (data[0] & 1) != 0;
  const bool changed = forged && (data[0] & 2) != 0;
  std::vector<unsigned char> bytes;
  std::string old_bytes;
  if (forged) {
    old_bytes.assign(reinterpret_cast<const char *>(data) + 2, size - 2);
    const uint64_t old_size = old_bytes.size(), new_size = sizeof CONTENT - 1;
    struct statx place;
    if (statx(AT_FDCWD, directory.c_str(), 0, STATX_INO, &place) != 0) return 0;
    bytes.assign(96, 0);
    memcpy(bytes.data(), "ORVEN undo 0003\n", 16);
    put(&bytes[16], (static_cast<uint64_t>(status.stx_dev_major) << 32) | status.stx_dev_minor, 8);
    put(&bytes[24], status.stx_ino, 8);
    // The write's mark, in the journal and on the file.
    std::string mark;
    for (int i = 0; i < 16; ++i) {
      bytes[32 + i] = static_cast<unsigned char>(0x30 + i);
      mark += "0123456789abcdef"[bytes[32 + i] >> 4];
      mark += "0123456789abcdef"[bytes[32 + i] & 15];
    }
    mark += " " + journal;
    if (setxattr(file.c_str(), in_place_journal::MARK_ATTRIBUTE, mark.data(), mark.size(), 0) != 0)
      return 0;
    put(&bytes[48], old_size, 8);
    put(&bytes[56], new_size, 8);
    put(&bytes[64], (static_cast<uint64_t>(place.stx_dev_major) << 32) | place.stx_dev_minor, 8);
    put(&bytes[72], place.stx_ino, 8);
    put(&bytes[80], 4096, 4);
    // The sums of every stretch: blocks of the larger size, cut at both.
    const uint64_t larger = old_size > new_size ? old_size : new_size;
    for (uint64_t at = 0; at < larger;) {
      uint64_t end = (at / 4096 + 1) * 4096;
      if (end > larger) end = larger;
      if (at < old_size && old_size < end) end = old_size;
      if (at < new_size && new_size < end) end = new_size;
      for (int side = 0; side < 2; ++side) {
        const uint64_t limit = side == 0 ? old_size : new_size;
        const unsigned char *from = side == 0
                                        ? reinterpret_cast<const unsigned char *>(old_bytes.data())
                                        : reinterpret_cast<const unsigned char *>(CONTENT);
        uint64_t sum = 0;
        if (end <= limit) {
          const uInt length = static_cast<uInt>(end - at);
          sum = (static_cast<uint64_t>(crc32(crc32(0, nullptr, 0), from + at, length)) << 32) |
                adler32(adler32(0, nullptr, 0), from + at, length);
        }
        bytes.resize(bytes.size() + 8);
        put(&bytes[bytes.size() - 8], sum, 8);
      }
      at = end;
    }
    bytes.insert(bytes.end(), old_bytes.begin(), old_bytes.end());
    put(&bytes[84], crc32(0, bytes.data() + 96, static_cast<uInt>(bytes.size() - 96)), 4);
    put(&bytes[92], crc32(0, bytes.data(), 92), 4);
    if (changed) bytes[data[1] % bytes.size()] ^= 0x5a;
  } else {
    bytes.assign(data, data + size);
  }
  if (!write_all(journal, bytes.data(), bytes.size())) return 0;

  // Step 2: the open's look at it
  std::string named;
  const int code = in_place_journal::put_back(file.c_str(), -1, &named);
  const std::string now = read_all(file);
  if (code == 0) {
    if (changed) abort();                             // a journal with a byte changed put back
    if (access(journal.c_str(), F_OK) == 0) abort();  // put back, yet left
    if (now != CONTENT && (!forged || now != old_bytes)) abort();
    if (forged && !changed && now != old_bytes) abort();
  } else {
    if (code != EUCLEAN && code != EAGAIN && code != EPROTO) abort();
    if (forged && !changed) abort();  // a whole journal of its own refused
    if (now != CONTENT) abort();
    if (read_all(journal) != std::string(bytes.begin(), bytes.end())) abort();
    if (named != journal) abort();
  }
  unlink(journal.c_str());
  removexattr(file.c_str(), in_place_journal::MARK_ATTRIBUTE);
  return 0;
}
