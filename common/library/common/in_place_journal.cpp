// Writes over a file in place, journaled so that a kill at any byte is
// undone by the next open (the format and its rules: in_place_journal.h).
#include "in_place_journal.h"

#include "replacement_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace in_place_journal {

const char NAME_PREFIX[] = ".orven-undo.";

namespace {

constexpr char MAGIC[] = "ORVEN undo 0001\n";
constexpr size_t MAGIC_SIZE = 16;
constexpr size_t HEADER_SIZE = 64;
constexpr size_t CHUNK = 64 * 1024;

// Offsets of the header's fields.
constexpr size_t AT_DEVICE = 16, AT_INODE = 24, AT_BIRTH_SECONDS = 32, AT_BIRTH_NANOSECONDS = 40,
                 AT_SIZE = 48, AT_DATA_CRC = 56, AT_HEADER_CRC = 60;

// How long an open waits for a live write to finish before it refuses (10 s).
constexpr int WAIT_TRIES = 200;
constexpr long WAIT_STEP_NS = 50L * 1000 * 1000;

void put64(unsigned char *at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (56 - 8 * i));
}
void put32(unsigned char *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}
uint64_t get64(const unsigned char *at) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | at[i];
  return value;
}
uint32_t get32(const unsigned char *at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | at[i];
  return value;
}

uint32_t crc_of(uint32_t crc, const unsigned char *bytes, size_t length) {
  return static_cast<uint32_t>(crc32(crc, bytes, static_cast<uInt>(length)));
}

// What proves a file the journal's own.
struct identity {
  uint64_t device = 0, inode = 0;
  uint64_t birth_seconds = 0, birth_nanoseconds = 0;  // 0, 0: unknown
  uint64_t size = 0;
};

bool identity_of(int fd, identity *id) {
  struct statx status;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_SIZE | STATX_BTIME, &status) != 0)
    return false;
  id->device = (static_cast<uint64_t>(status.stx_dev_major) << 32) | status.stx_dev_minor;
  id->inode = status.stx_ino;
  id->size = status.stx_size;
  if ((status.stx_mask & STATX_BTIME) != 0) {
    id->birth_seconds = static_cast<uint64_t>(status.stx_btime.tv_sec);
    id->birth_nanoseconds = status.stx_btime.tv_nsec;
  }
  return true;
}

bool same_file(const identity &a, const identity &b) {
  return a.device == b.device && a.inode == b.inode && a.birth_seconds == b.birth_seconds &&
         a.birth_nanoseconds == b.birth_nanoseconds;
}

class descriptor {
 public:
  explicit descriptor(int fd = -1) : fd_(fd) {}
  ~descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  descriptor(const descriptor &) = delete;
  descriptor &operator=(const descriptor &) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Closes with a check; false with errno.
  bool close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string journal_path(const std::string &place, uint64_t inode) {
  return directory_of(place) + "/" + NAME_PREFIX + std::to_string(inode);
}

bool sync_directory(const std::string &directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  const int cause = errno;
  close(fd);
  errno = cause;
  return synced;
}

bool read_all(int fd, unsigned char *bytes, size_t length, uint64_t offset) {
  for (size_t done = 0; done < length;) {
    const ssize_t got = pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// Test builds only: the write of the new bytes over a file stops the
// process as a kill would once this many bytes have gone to the file
// (ORVEN_TEST_CUT_IN_PLACE_WRITE_AT), the write that passes the count cut
// short there, so that a test can leave the file cut at any byte.
long long cut_at() {
#ifdef ORVEN_TEST_HOOKS
  const char *text = getenv("ORVEN_TEST_CUT_IN_PLACE_WRITE_AT");
  if (text != nullptr && text[0] != '\0') return atoll(text);
#endif
  return -1;
}

bool write_all(int fd, const unsigned char *bytes, size_t length, uint64_t offset) {
  for (size_t done = 0; done < length;) {
    const ssize_t put = pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

// Copies `size` bytes from `in` at `from` over `out` from its start, cuts
// `out` to them and flushes it; false with errno.  `cut`: the test hook's
// byte count (-1 for none).
bool write_bytes_over(int in, uint64_t from, uint64_t size, int out, long long cut = -1) {
  std::vector<unsigned char> buffer(CHUNK);
  for (uint64_t at = 0; at < size;) {
    const size_t length = static_cast<size_t>(size - at < CHUNK ? size - at : CHUNK);
    if (!read_all(in, buffer.data(), length, from + at)) return false;
    if (cut >= 0 && at + length >= static_cast<uint64_t>(cut)) {
      const size_t part = static_cast<size_t>(static_cast<uint64_t>(cut) - at);
      if (part > 0 && !write_all(out, buffer.data(), part, at)) _exit(136);
      _exit(137);
    }
    if (!write_all(out, buffer.data(), length, at)) return false;
    at += length;
  }
  return ftruncate(out, static_cast<off_t>(size)) == 0 && fsync(out) == 0;
}

// The journal open on `fd` read and proved whole: its header in *recorded.
// False with errno EUCLEAN when it is not a whole journal.
bool proved_whole(int fd, identity *recorded) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  unsigned char header[HEADER_SIZE];
  errno = EUCLEAN;
  if (!S_ISREG(status.st_mode) || static_cast<uint64_t>(status.st_size) < HEADER_SIZE) {
    errno = EUCLEAN;
    return false;
  }
  if (!read_all(fd, header, HEADER_SIZE, 0)) return false;
  errno = EUCLEAN;
  if (memcmp(header, MAGIC, MAGIC_SIZE) != 0 ||
      crc_of(0, header, AT_HEADER_CRC) != get32(header + AT_HEADER_CRC))
    return false;
  recorded->device = get64(header + AT_DEVICE);
  recorded->inode = get64(header + AT_INODE);
  recorded->birth_seconds = get64(header + AT_BIRTH_SECONDS);
  recorded->birth_nanoseconds = get64(header + AT_BIRTH_NANOSECONDS);
  recorded->size = get64(header + AT_SIZE);
  if (static_cast<uint64_t>(status.st_size) - HEADER_SIZE != recorded->size) return false;
  std::vector<unsigned char> buffer(CHUNK);
  uint32_t crc = crc_of(0, nullptr, 0);
  for (uint64_t at = 0; at < recorded->size;) {
    const size_t length =
        static_cast<size_t>(recorded->size - at < CHUNK ? recorded->size - at : CHUNK);
    if (!read_all(fd, buffer.data(), length, HEADER_SIZE + at)) return false;
    crc = crc_of(crc, buffer.data(), length);
    at += length;
  }
  errno = EUCLEAN;
  return crc == get32(header + AT_DATA_CRC);
}

// The journal of the file open on `file` (its old bytes, `id.size` of
// them), made under a temporary name beside `place`, flushed, locked and given
// its name; the directory flushed.  The locked journal in *journal_fd.
bool make_journal(const std::string &place, int file, const identity &id, std::string *path,
                  descriptor *journal_fd) {
  *path = journal_path(place, id.inode);
  std::string temporary;
  char model[4096];
  snprintf(model, sizeof model, "%s", place.c_str());
  const int fd = private_temporary_descriptor(model, &temporary);
  if (fd < 0) return false;
  journal_fd->reset(fd);
  struct remover {
    std::string name;
    ~remover() {
      if (!name.empty()) unlink(name.c_str());
    }
  } left{temporary};

  // Step 1: the header, once the old bytes' sum is known
  std::vector<unsigned char> buffer(CHUNK);
  uint32_t crc = crc_of(0, nullptr, 0);
  for (uint64_t at = 0; at < id.size;) {
    const size_t length = static_cast<size_t>(id.size - at < CHUNK ? id.size - at : CHUNK);
    if (!read_all(file, buffer.data(), length, at)) return false;
    crc = crc_of(crc, buffer.data(), length);
    for (size_t done = 0; done < length;) {
      const ssize_t put = pwrite(fd, buffer.data() + done, length - done,
                                 static_cast<off_t>(HEADER_SIZE + at + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = ENOSPC;
        return false;
      }
      done += static_cast<size_t>(put);
    }
    at += length;
  }
  unsigned char header[HEADER_SIZE] = {};
  memcpy(header, MAGIC, MAGIC_SIZE);
  put64(header + AT_DEVICE, id.device);
  put64(header + AT_INODE, id.inode);
  put64(header + AT_BIRTH_SECONDS, id.birth_seconds);
  put64(header + AT_BIRTH_NANOSECONDS, id.birth_nanoseconds);
  put64(header + AT_SIZE, id.size);
  put32(header + AT_DATA_CRC, crc);
  put32(header + AT_HEADER_CRC, crc_of(0, header, AT_HEADER_CRC));
  if (pwrite(fd, header, HEADER_SIZE, 0) != static_cast<ssize_t>(HEADER_SIZE)) {
    if (errno == 0) errno = ENOSPC;
    return false;
  }

  // Step 2: flushed, closed with a check and locked (through a descriptor
  // that only reads, whose close loses nothing) before it has its name, so
  // that no open takes a live journal for a stopped one
  if (fsync(fd) != 0) return false;
  const int locked = open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (locked < 0) return false;
  const bool closed = journal_fd->close_checked();
  journal_fd->reset(locked);
  if (!closed || flock(locked, LOCK_EX) != 0) return false;

  // Step 3: its name (never over another journal), then its directory flushed
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path->c_str(), RENAME_NOREPLACE) != 0)
    return false;
  left.name.clear();
  if (!sync_directory(directory_of(place))) {
    const int cause = errno;
    unlink(path->c_str());
    errno = cause;
    return false;
  }
  return true;
}

// The journal, its bytes flushed over the file, goes; false with errno
// when it cannot (it then stays, and is put back again: the same bytes).
bool remove_journal(const std::string &path) {
  if (unlink(path.c_str()) != 0) return false;
  return sync_directory(directory_of(path));
}

// Puts the proved journal open on `journal` back over the file open on
// `file` for writing; false with errno.
bool apply(int journal, const identity &recorded, int file) {
  return write_bytes_over(journal, HEADER_SIZE, recorded.size, file);
}

}  // namespace

bool journal_name(const std::string &name) {
  const size_t prefix = strlen(NAME_PREFIX);
  if (name.size() <= prefix || name.compare(0, prefix, NAME_PREFIX) != 0) return false;
  return name.find_first_not_of("0123456789", prefix) == std::string::npos;
}

outcome write_over(const char *place, const char *source) {
  outcome result;
  descriptor in(open(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  descriptor out(open(place, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  identity id, new_bytes;
  if (in.get() < 0 || out.get() < 0 || !identity_of(out.get(), &id) ||
      !identity_of(in.get(), &new_bytes)) {
    result.cause = errno;
    return result;
  }

  // Step 1: the old bytes in their journal, before the first byte changes
  descriptor journal;
  if (!make_journal(place, out.get(), id, &result.journal, &journal)) {
    result.cause = errno;
    result.journal.clear();
    return result;
  }

  // Step 2: the new bytes over the file, flushed and closed with a check;
  // then the journal goes
  if (write_bytes_over(in.get(), 0, new_bytes.size, out.get(), cut_at()) && out.close_checked()) {
    if (!remove_journal(result.journal)) {
      // The new bytes are whole: a journal left puts the old ones back
      // at the next open, which is the file as it was.
      result.cause = errno;
      result.old_bytes_back = false;
      return result;
    }
    result.journal.clear();
    return result;
  }
  result.cause = errno;

  // Step 3: the write stopped part way: the old bytes back at once
  identity reopened;
  if (out.get() < 0) {
    out.reset(open(place, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (out.get() >= 0 && (!identity_of(out.get(), &reopened) || !same_file(id, reopened)))
      out.reset(-1);
  }
  if (out.get() >= 0 && apply(journal.get(), id, out.get()) && out.close_checked() &&
      remove_journal(result.journal)) {
    result.journal.clear();
    return result;
  }
  result.old_bytes_back = false;
  return result;
}

int put_back(const char *path, int open_file, std::string *journal) {
  journal->clear();
  if (path == nullptr) return 0;
  struct stat status;
  if (open_file >= 0 ? fstat(open_file, &status) != 0 : stat(path, &status) != 0) return 0;
  if (!S_ISREG(status.st_mode)) return 0;
  char *resolved = realpath(path, nullptr);
  if (resolved == nullptr) return 0;  // the open that follows says why
  const std::string place = resolved;
  free(resolved);
  *journal = journal_path(place, status.st_ino);

  for (int tries = 0;; ++tries) {
    // Step 1: a journal, and its lock: a live write is waited for
    descriptor fd(open(journal->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ENOENT) return 0;
      return EUCLEAN;
    }
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK || tries >= WAIT_TRIES)
        return errno == EWOULDBLOCK ? EAGAIN : EUCLEAN;
      const struct timespec step = {0, WAIT_STEP_NS};
      nanosleep(&step, nullptr);
      continue;
    }
    // The write it belonged to may have ended and removed it meanwhile.
    struct stat locked, named;
    if (fstat(fd.get(), &locked) != 0) return EUCLEAN;
    if (lstat(journal->c_str(), &named) != 0) {
      if (errno == ENOENT) return 0;
      return EUCLEAN;
    }
    if (named.st_ino != locked.st_ino || named.st_dev != locked.st_dev) continue;

    // Step 2: proved whole and the file's own
    identity recorded;
    if (!proved_whole(fd.get(), &recorded)) return EUCLEAN;
    descriptor file(open(place.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    identity current;
    if (file.get() < 0 || !identity_of(file.get(), &current) || !same_file(recorded, current))
      return EUCLEAN;

    // Step 3: the old bytes back, flushed, and only then the journal gone
    if (!apply(fd.get(), recorded, file.get()) || !file.close_checked() ||
        !remove_journal(*journal))
      return EUCLEAN;
    journal->clear();
    return 0;
  }
}

std::string refusal_text(int code, const std::string &journal) {
  if (code == EAGAIN)
    return "It is being written into by another process, which holds its journal " + journal;
  return "A write into it was stopped part way, and its former contents, kept in " + journal +
         ", cannot be put back: it is not read until they are";
}

bool ready_to_read(const char *path, int descriptor, std::string *why) {
  std::string journal;
  const int code = put_back(path, descriptor, &journal);
  if (code == 0) return true;
  *why = refusal_text(code, journal);
  return false;
}

}  // namespace in_place_journal
