// Writes over a file in place, journaled so that a kill at any byte is
// undone by the next open (the format and its rules: in_place_journal.h).
#include "in_place_journal.h"

#include "common_globals.h"
#include "common_message.h"
#include "replacement_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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
const char MARK_ATTRIBUTE[] = "user.orven.undo";

namespace {

const char FUNCTION[] = "in_place_journal";

constexpr char MAGIC[] = "ORVEN undo 0003\n";
// Journals of earlier versions, which carry no sums: 0002 proved by the
// mark, 0001 by a birth time in place of the mark.
constexpr char MAGIC_MARKED[] = "ORVEN undo 0002\n";
constexpr char MAGIC_BIRTH[] = "ORVEN undo 0001\n";
constexpr size_t MAGIC_SIZE = 16;
constexpr size_t OLD_HEADER_SIZE = 64;
constexpr size_t HEADER_SIZE = 96;
constexpr size_t MARK_SIZE = 16;
constexpr size_t CHUNK = 64 * 1024;
// The stretch a sum covers: a page, the least a kill leaves written.
constexpr uint64_t BLOCK = 4096;
constexpr size_t SUM_SIZE = 16;

// Offsets of the header's fields (the earlier versions' where named so).
constexpr size_t AT_DEVICE = 16, AT_INODE = 24, AT_MARK = 32, AT_BIRTH_SECONDS = 32,
                 AT_BIRTH_NANOSECONDS = 40, AT_SIZE = 48, AT_OLD_DATA_CRC = 56,
                 AT_OLD_HEADER_CRC = 60, AT_NEW_SIZE = 56, AT_DIRECTORY_DEVICE = 64,
                 AT_DIRECTORY_INODE = 72, AT_BLOCK = 80, AT_BODY_CRC = 84, AT_HEADER_CRC = 92;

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

// The sum of a stretch of bytes.
uint64_t sum_of(const unsigned char *bytes, size_t length) {
  const uint64_t crc = crc_of(crc_of(0, nullptr, 0), bytes, length);
  const uint64_t adler = adler32(adler32(0, nullptr, 0), bytes, static_cast<uInt>(length));
  return (crc << 32) | adler;
}

// The stretches the sums cover: the blocks of the larger size, cut also at
// the old size and the new, so that no stretch lies across either.
std::vector<std::pair<uint64_t, uint64_t>> stretches(uint64_t old_size, uint64_t new_size) {
  const uint64_t larger = old_size > new_size ? old_size : new_size;
  std::vector<std::pair<uint64_t, uint64_t>> found;
  for (uint64_t at = 0; at < larger;) {
    uint64_t end = (at / BLOCK + 1) * BLOCK;
    if (end > larger) end = larger;
    if (at < old_size && old_size < end) end = old_size;
    if (at < new_size && new_size < end) end = new_size;
    found.emplace_back(at, end);
    at = end;
  }
  return found;
}

// How many stretches there are, without listing them (a journal's sizes
// are proved against its own size before any list is made).
uint64_t stretch_count(uint64_t old_size, uint64_t new_size) {
  const uint64_t larger = old_size > new_size ? old_size : new_size;
  uint64_t count = (larger + BLOCK - 1) / BLOCK;
  for (const uint64_t size : {old_size, new_size})
    if (size % BLOCK != 0 && size < larger) ++count;
  return count;
}

// A device and an inode, as statx gives them.
struct place_id {
  uint64_t device = 0, inode = 0;
  bool operator==(const place_id &other) const {
    return device == other.device && inode == other.inode;
  }
};

bool place_id_of(int fd, place_id *id) {
  struct statx status;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_INO, &status) != 0) return false;
  id->device = (static_cast<uint64_t>(status.stx_dev_major) << 32) | status.stx_dev_minor;
  id->inode = status.stx_ino;
  return true;
}

// A file as the journal sees it.
struct identity {
  uint64_t device = 0, inode = 0;
  uint64_t birth_seconds = 0, birth_nanoseconds = 0;  // 0, 0: unknown
  bool birth_known = false;
  uint64_t size = 0;
  uint32_t owner = 0, group = 0, mode = 0, links = 0;
};

bool identity_of(int fd, identity *id) {
  struct statx status;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) return false;
  id->device = (static_cast<uint64_t>(status.stx_dev_major) << 32) | status.stx_dev_minor;
  id->inode = status.stx_ino;
  id->size = status.stx_size;
  id->owner = status.stx_uid;
  id->group = status.stx_gid;
  id->mode = status.stx_mode;
  id->links = status.stx_nlink;
  id->birth_known = (status.stx_mask & STATX_BTIME) != 0;
  if (id->birth_known) {
    id->birth_seconds = static_cast<uint64_t>(status.stx_btime.tv_sec);
    id->birth_nanoseconds = status.stx_btime.tv_nsec;
  }
  return true;
}

// What a whole journal's header says.
struct recorded_journal {
  int version = 3;  // 3; 2 for a journal without sums; 1 for one proved by birth time
  identity id;
  unsigned char mark[MARK_SIZE] = {};
  uint64_t size = 0;      // of the old bytes
  uint64_t new_size = 0;  // of the new (version 3)
  place_id directory;     // the journal's own (version 3)
  uint64_t data_at = 0;   // where the old bytes begin
  uint64_t sums_at = 0;   // where the sums begin (version 3)
};

// A journal without sums judged against the file: 1 the file's own
// (device, inode and a birth time both sides know), -1 another file's, 0
// not known (no birth time: device and inode alone prove nothing, the next
// file made takes them).
int judged_by_birth(const recorded_journal &r, const identity &file) {
  if (r.id.device != file.device || r.id.inode != file.inode) return -1;
  const bool recorded_birth = r.id.birth_seconds != 0 || r.id.birth_nanoseconds != 0;
  if (!recorded_birth || !file.birth_known) return 0;
  return r.id.birth_seconds == file.birth_seconds &&
                 r.id.birth_nanoseconds == file.birth_nanoseconds
             ? 1
             : -1;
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

std::string base_name_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string journal_base_name(uint64_t inode) {
  return NAME_PREFIX + std::to_string(inode);
}

std::string joined(const std::string &directory, const std::string &name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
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

// Test builds only: a write over a file stops the process as a kill would
// once this many bytes are to go to the file, those of its pages that are
// whole by then written (a kill stops a write between pages), so that a
// test can leave the file cut anywhere: the new bytes of a write
// (ORVEN_TEST_CUT_IN_PLACE_WRITE_AT) or the old bytes a put-back writes
// (ORVEN_TEST_CUT_PUT_BACK_AT).
long long cut_at(const char *setting) {
#ifdef ORVEN_TEST_HOOKS
  const char *text = getenv(setting);
  if (text != nullptr && text[0] != '\0') return atoll(text);
#else
  (void)setting;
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

// Copies `size` bytes from `in` at `from` over `out` from its start, in
// order, cuts `out` to them and flushes it; false with errno.  `cut`: the
// test hook's byte count (-1 for none).
bool write_bytes_over(int in, uint64_t from, uint64_t size, int out, long long cut = -1) {
  std::vector<unsigned char> buffer(CHUNK);
  for (uint64_t at = 0; at < size;) {
    const size_t length = static_cast<size_t>(size - at < CHUNK ? size - at : CHUNK);
    if (!read_all(in, buffer.data(), length, from + at)) return false;
    if (cut >= 0 && at + length >= static_cast<uint64_t>(cut)) {
      const uint64_t page = static_cast<uint64_t>(cut) / BLOCK * BLOCK;
      const size_t part = static_cast<size_t>(page > at ? page - at : 0);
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
bool proved_whole(int fd, recorded_journal *recorded) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  unsigned char header[HEADER_SIZE] = {};
  if (!S_ISREG(status.st_mode) || static_cast<uint64_t>(status.st_size) < OLD_HEADER_SIZE) {
    errno = EUCLEAN;
    return false;
  }
  if (!read_all(fd, header, OLD_HEADER_SIZE, 0)) return false;
  errno = EUCLEAN;
  const uint64_t file_size = static_cast<uint64_t>(status.st_size);
  uint32_t wanted_crc = 0;
  if (memcmp(header, MAGIC, MAGIC_SIZE) == 0) {
    if (file_size < HEADER_SIZE) return false;
    if (!read_all(fd, header + OLD_HEADER_SIZE, HEADER_SIZE - OLD_HEADER_SIZE, OLD_HEADER_SIZE))
      return false;
    errno = EUCLEAN;
    if (crc_of(0, header, AT_HEADER_CRC) != get32(header + AT_HEADER_CRC) ||
        get32(header + AT_BLOCK) != BLOCK)
      return false;
    recorded->version = 3;
    recorded->new_size = get64(header + AT_NEW_SIZE);
    recorded->directory.device = get64(header + AT_DIRECTORY_DEVICE);
    recorded->directory.inode = get64(header + AT_DIRECTORY_INODE);
    wanted_crc = get32(header + AT_BODY_CRC);
  } else {
    const bool marked = memcmp(header, MAGIC_MARKED, MAGIC_SIZE) == 0;
    if ((!marked && memcmp(header, MAGIC_BIRTH, MAGIC_SIZE) != 0) ||
        crc_of(0, header, AT_OLD_HEADER_CRC) != get32(header + AT_OLD_HEADER_CRC))
      return false;
    recorded->version = marked ? 2 : 1;
    wanted_crc = get32(header + AT_OLD_DATA_CRC);
  }
  recorded->id.device = get64(header + AT_DEVICE);
  recorded->id.inode = get64(header + AT_INODE);
  if (recorded->version >= 2) {
    memcpy(recorded->mark, header + AT_MARK, MARK_SIZE);
  } else {
    recorded->id.birth_seconds = get64(header + AT_BIRTH_SECONDS);
    recorded->id.birth_nanoseconds = get64(header + AT_BIRTH_NANOSECONDS);
  }
  recorded->size = get64(header + AT_SIZE);
  // Sizes past any file's, whose sums no journal could hold.
  constexpr uint64_t LARGEST = uint64_t{1} << 50;
  if (recorded->size > LARGEST || recorded->new_size > LARGEST) return false;
  if (recorded->version == 3) {
    recorded->sums_at = HEADER_SIZE;
    recorded->data_at = HEADER_SIZE + SUM_SIZE * stretch_count(recorded->size, recorded->new_size);
  } else {
    recorded->data_at = OLD_HEADER_SIZE;
  }
  if (file_size < recorded->data_at || file_size - recorded->data_at != recorded->size)
    return false;
  // The sum of every byte after the header (version 3), or of the old bytes.
  const uint64_t summed_from = recorded->version == 3 ? HEADER_SIZE : OLD_HEADER_SIZE;
  std::vector<unsigned char> buffer(CHUNK);
  uint32_t crc = crc_of(0, nullptr, 0);
  for (uint64_t at = summed_from; at < file_size;) {
    const size_t length = static_cast<size_t>(file_size - at < CHUNK ? file_size - at : CHUNK);
    if (!read_all(fd, buffer.data(), length, at)) return false;
    crc = crc_of(crc, buffer.data(), length);
    at += length;
  }
  errno = EUCLEAN;
  return crc == wanted_crc;
}

// Whether the file open on `fd` holds a state the proved journal open on
// `journal` could leave: 1 it does, 0 it does not (the bytes are the
// user's), -1 with errno when it cannot be read.  Version 3: a size
// between the old and the new at the end of a stretch, and every stretch
// the old bytes or the new.  Earlier versions: the old bytes exactly.
int could_have_left(int fd, int journal, const recorded_journal &recorded) {
  struct stat status;
  if (fstat(fd, &status) != 0) return -1;
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  std::vector<unsigned char> present(CHUNK), kept(CHUNK);
  if (recorded.version < 3) {
    if (size != recorded.size) return 0;
    for (uint64_t at = 0; at < size;) {
      const size_t length = static_cast<size_t>(size - at < CHUNK ? size - at : CHUNK);
      if (!read_all(fd, present.data(), length, at) ||
          !read_all(journal, kept.data(), length, recorded.data_at + at))
        return -1;
      if (memcmp(present.data(), kept.data(), length) != 0) return 0;
      at += length;
    }
    return 1;
  }
  const uint64_t old_size = recorded.size, new_size = recorded.new_size;
  const uint64_t smaller = old_size < new_size ? old_size : new_size;
  const uint64_t larger = old_size < new_size ? new_size : old_size;
  if (size < smaller || size > larger) return 0;
  const std::vector<std::pair<uint64_t, uint64_t>> all = stretches(old_size, new_size);
  std::vector<unsigned char> sums(SUM_SIZE * all.size());
  if (!sums.empty() && !read_all(journal, sums.data(), sums.size(), recorded.sums_at)) return -1;
  for (size_t i = 0; i < all.size() && all[i].first < size; ++i) {
    const uint64_t from = all[i].first, to = all[i].second;
    if (to > size) return 0;  // a size no stretch ends at
    const size_t length = static_cast<size_t>(to - from);
    if (!read_all(fd, present.data(), length, from)) return -1;
    const uint64_t sum = sum_of(present.data(), length);
    const bool old_bytes = to <= old_size && sum == get64(&sums[SUM_SIZE * i]);
    const bool new_bytes = to <= new_size && sum == get64(&sums[SUM_SIZE * i + 8]);
    if (!old_bytes && !new_bytes) return 0;
  }
  return 1;
}

// --- the file's mark --------------------------------------------------------

// The mark on a file: the write's random bytes and its journal's path
// (absolute since this version; relative where an earlier one was given
// a relative path).
struct file_mark {
  bool present = false;
  unsigned char mark[MARK_SIZE] = {};
  std::string journal;
};

std::string mark_value(const unsigned char *mark, const std::string &journal) {
  static const char digits[] = "0123456789abcdef";
  std::string value;
  for (size_t i = 0; i < MARK_SIZE; ++i) {
    value += digits[mark[i] >> 4];
    value += digits[mark[i] & 15];
  }
  return value + " " + journal;
}

// Reads the mark of the file open on `fd`: 0 (*m->present says whether
// it is marked), EUCLEAN for a mark that cannot be understood, or the
// errno of a read that failed (EIO: the mark may be there).
int read_mark(int fd, file_mark *m) {
  *m = file_mark();
  std::vector<char> value(4 * 1024 + 64);
  const ssize_t length = fgetxattr(fd, MARK_ATTRIBUTE, value.data(), value.size());
  if (length < 0) {
    // No mark, or a file system that holds none (so no write in place
    // was ever made there).
    if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return 0;
    return errno == ERANGE ? EUCLEAN : errno;
  }
  m->present = true;
  const std::string text(value.data(), static_cast<size_t>(length));
  if (text.size() < 2 * MARK_SIZE + 2 || text[2 * MARK_SIZE] != ' ') return EUCLEAN;
  for (size_t i = 0; i < 2 * MARK_SIZE; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return EUCLEAN;
    m->mark[i / 2] = static_cast<unsigned char>((m->mark[i / 2] << 4) | digit);
  }
  m->journal = text.substr(2 * MARK_SIZE + 1);
  if (!journal_name(base_name_of(m->journal))) return EUCLEAN;
  return 0;
}

bool same_mark(const file_mark &a, const file_mark &b) {
  return a.present == b.present && a.journal == b.journal && memcmp(a.mark, b.mark, MARK_SIZE) == 0;
}

// The mark goes from the file at `place`, which must still be the file
// `file`, flushed; false with errno.
bool unmark_place(const std::string &place, const identity &file) {
  descriptor fd(open(place.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  identity now;
  if (fd.get() < 0 || !identity_of(fd.get(), &now)) return false;
  if (now.device != file.device || now.inode != file.inode) {
    errno = ESTALE;
    return false;
  }
  if (fremovexattr(fd.get(), MARK_ATTRIBUTE) != 0 && errno != ENODATA) return false;
  return fsync(fd.get()) == 0;
}

// --- journals ---------------------------------------------------------------

// A directory a journal may lie in, open, with the path that reached it
// (for words only).
struct journal_directory {
  std::string path;
  descriptor fd;
  place_id id;
};

bool open_directory(const std::string &path, journal_directory *d) {
  d->path = path;
  d->fd.reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return d->fd.get() >= 0 && place_id_of(d->fd.get(), &d->id);
}

// The journal `name` in the directory `d` opened for reading and locked, a
// live write waited for: 0, ENOENT when there is none, EAGAIN past the
// wait, else errno.
int lock_journal(const journal_directory &d, const std::string &name, descriptor *fd) {
  for (int tries = 0;;) {
    fd->reset(openat(d.fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd->get() < 0) return errno;
    if (flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return errno;
      if (++tries >= WAIT_TRIES) return EAGAIN;
      const struct timespec step = {0, WAIT_STEP_NS};
      nanosleep(&step, nullptr);
      continue;
    }
    // The write it belonged to may have ended and removed it meanwhile.
    struct stat locked, named;
    if (fstat(fd->get(), &locked) != 0) return errno;
    if (fstatat(d.fd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (named.st_ino == locked.st_ino && named.st_dev == locked.st_dev) return 0;
  }
}

// The journal open on `fd` takes the file's owner where this user may give
// it, else its group, and the file's read and write bits (its owner's kept
// for whoever owns it), so that whoever may write the file can put it back.
bool give_journal_identity(int fd, const identity &file) {
  const bool owner_given = fchown(fd, file.owner, file.group) == 0;
  const bool group_given = owner_given || fchown(fd, static_cast<uid_t>(-1), file.group) == 0;
  // Group bits only for the file's own group: another would be wider.
  const mode_t bits = (file.mode & (group_given ? 0666 : 0606)) | 0600;
  return fchmod(fd, bits) == 0;
}

// The journal of the file open on `file` (its old bytes, `id.size` of
// them; the new bytes are `new_size` of `source`'s) with the write's
// mark, made under a temporary name beside `place` (an absolute path with
// no link), flushed, locked and given its name; the directory flushed.
// The locked journal in *journal_fd, its header in *recorded.
bool make_journal(const std::string &place, int file, const identity &id, int source,
                  uint64_t new_size, const unsigned char *mark, std::string *path,
                  descriptor *journal_fd, recorded_journal *recorded) {
  journal_directory directory;
  if (!open_directory(directory_of(place), &directory)) return false;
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

  // Step 1: the sums of both, the old bytes, then the header once their
  // sum is known
  const std::vector<std::pair<uint64_t, uint64_t>> all = stretches(id.size, new_size);
  std::vector<unsigned char> sums(SUM_SIZE * all.size(), 0);
  recorded->version = 3;
  recorded->id = id;
  recorded->size = id.size;
  recorded->new_size = new_size;
  recorded->directory = directory.id;
  recorded->sums_at = HEADER_SIZE;
  recorded->data_at = HEADER_SIZE + sums.size();
  memcpy(recorded->mark, mark, MARK_SIZE);
  std::vector<unsigned char> buffer(CHUNK);
  for (int side = 0; side < 2; ++side) {
    const int in = side == 0 ? file : source;
    const uint64_t size = side == 0 ? id.size : new_size;
    for (size_t i = 0; i < all.size() && all[i].second <= size; ++i) {
      const size_t length = static_cast<size_t>(all[i].second - all[i].first);
      if (!read_all(in, buffer.data(), length, all[i].first)) return false;
      put64(&sums[SUM_SIZE * i + 8 * side], sum_of(buffer.data(), length));
    }
  }
  uint32_t crc = crc_of(crc_of(0, nullptr, 0), sums.data(), sums.size());
  if (!sums.empty() && !write_all(fd, sums.data(), sums.size(), HEADER_SIZE)) return false;
  for (uint64_t at = 0; at < id.size;) {
    const size_t length = static_cast<size_t>(id.size - at < CHUNK ? id.size - at : CHUNK);
    if (!read_all(file, buffer.data(), length, at)) return false;
    crc = crc_of(crc, buffer.data(), length);
    if (!write_all(fd, buffer.data(), length, recorded->data_at + at)) return false;
    at += length;
  }
  unsigned char header[HEADER_SIZE] = {};
  memcpy(header, MAGIC, MAGIC_SIZE);
  put64(header + AT_DEVICE, id.device);
  put64(header + AT_INODE, id.inode);
  memcpy(header + AT_MARK, mark, MARK_SIZE);
  put64(header + AT_SIZE, id.size);
  put64(header + AT_NEW_SIZE, new_size);
  put64(header + AT_DIRECTORY_DEVICE, directory.id.device);
  put64(header + AT_DIRECTORY_INODE, directory.id.inode);
  put32(header + AT_BLOCK, static_cast<uint32_t>(BLOCK));
  put32(header + AT_BODY_CRC, crc);
  put32(header + AT_HEADER_CRC, crc_of(0, header, AT_HEADER_CRC));
  if (!write_all(fd, header, HEADER_SIZE, 0)) return false;

  // Step 2: the file's owner or group and mode, flushed, closed with a
  // check and locked (through a descriptor that only reads, whose close
  // loses nothing) before it has its name, so that no open takes a live
  // journal for a stopped one
  if (!give_journal_identity(fd, id) || fsync(fd) != 0) return false;
  const int locked = open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (locked < 0) return false;
  const bool closed = journal_fd->close_checked();
  journal_fd->reset(locked);
  if (!closed || flock(locked, LOCK_EX) != 0) return false;

  // Step 3: its name (never over another journal: where one that could not
  // be removed holds the name, the next free one), then its directory
  // flushed
  std::string name = journal_base_name(id.inode);
  for (int n = 2; renameat2(AT_FDCWD, temporary.c_str(), directory.fd.get(), name.c_str(),
                            RENAME_NOREPLACE) != 0;
       ++n) {
    if (errno != EEXIST || n > 1000) return false;
    name = journal_base_name(id.inode) + "." + std::to_string(n);
  }
  left.name.clear();
  *path = joined(directory.path, name);
  if (fsync(directory.fd.get()) != 0) {
    const int cause = errno;
    unlinkat(directory.fd.get(), name.c_str(), 0);
    errno = cause;
    return false;
  }
  return true;
}

// A note, which leaves the caller's report and errno as they were.
void note(const std::string &text) {
  const int cause = errno;
  const int32_t option = user_msg.option, id = user_msg.id;
  const char *const shown = user_msg.text;
  const char *const function = user_msg.function;
  report_failure(0, text.c_str(), FUNCTION, 0);
  user_msg.option = option;
  user_msg.id = id;
  user_msg.text = shown;
  user_msg.function = function;
  errno = cause;
}

// Why a journal may not be removed, in words.
std::string removal_cause(int cause) {
  std::string why = strerror(cause);
  if (cause == EPERM || cause == EACCES)
    why +=
        ": in a directory with the sticky bit only the journal's owner or the directory's "
        "may remove it";
  return why;
}

// The journal `name` in `d`, its bytes flushed over the file or no longer
// wanted, goes.  One that cannot go is no mark's any more (the mark went
// first): a note names it, and the next write takes another name.
void remove_journal(const journal_directory &d, const std::string &name) {
  if (unlinkat(d.fd.get(), name.c_str(), 0) == 0) {
    fsync(d.fd.get());
    return;
  }
  note("Journal " + joined(d.path, name) +
       " is no longer needed (no file's mark names it) but cannot be removed (" +
       removal_cause(errno) + "); remove it by hand");
}

// A failure of a put-back as put_back tells it.
int refusal_of(int cause) {
  if (cause == EROFS) return EROFS;
  if (cause == EACCES || cause == EPERM) return EACCES;
  if (cause == EAGAIN) return EAGAIN;
  return EUCLEAN;
}

// Puts the proved journal open on `journal` (`name` in `d`) back over the
// file at `place`, which must still be the file `file` names; then the
// file's mark goes (when `marked`), then the journal.  0, or put_back's
// code.
int restore(int journal, const recorded_journal &recorded, const journal_directory &d,
            const std::string &name, const std::string &place, const identity &file, bool marked) {
  descriptor out(open(place.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (out.get() < 0) return refusal_of(errno);
  identity now;
  if (!identity_of(out.get(), &now)) return refusal_of(errno);
  if (now.device != file.device || now.inode != file.inode) return EUCLEAN;
  if (!write_bytes_over(journal, recorded.data_at, recorded.size, out.get(),
                        cut_at("ORVEN_TEST_CUT_PUT_BACK_AT")) ||
      !out.close_checked() || (marked && !unmark_place(place, file)))
    return refusal_of(errno);
  remove_journal(d, name);
  return 0;
}

// The journal `name` in `d` is set aside under its name with ".kept"
// added (".kept.<n>" where that is taken): the name of the place, or
// empty with errno.
std::string set_aside(const journal_directory &d, const std::string &name) {
  std::string aside = name + ".kept";
  for (int n = 2;
       renameat2(d.fd.get(), name.c_str(), d.fd.get(), aside.c_str(), RENAME_NOREPLACE) != 0; ++n) {
    if (errno != EEXIST || n > 100000) return std::string();
    aside = name + ".kept." + std::to_string(n);
  }
  fsync(d.fd.get());
  return joined(d.path, aside);
}

// Where a set-aside journal's old bytes begin, in words.
std::string old_bytes_words(const std::string &aside, const recorded_journal &recorded) {
  return "its bytes from byte " + std::to_string(recorded.data_at + 1) +
         " on are the file's former contents: tail -c +" + std::to_string(recorded.data_at + 1) +
         " '" + aside + "'";
}

// The marked journal, found and proved the file's, dealt with: put back
// over bytes its stopped write could have left; set aside, the file's
// bytes kept, over bytes it could not; an earlier version's (no sums)
// refused unless the file holds its old bytes already.
int settle_found(int journal, const recorded_journal &recorded, const journal_directory &d,
                 const std::string &name, const std::string &place, int fd, const identity &file) {
  const int judged = could_have_left(fd, journal, recorded);
  if (judged < 0) return refusal_of(errno);
  if (recorded.version < 3) {
    if (judged == 0) return EPROTO;
    // The old bytes stand already: nothing to put back.
    if (!unmark_place(place, file)) return refusal_of(errno);
    remove_journal(d, name);
    return 0;
  }
  if (judged > 0) return restore(journal, recorded, d, name, place, file, true);
  // The user's bytes: kept, and the journal with them, once (where it
  // cannot be set aside it stays under its name, which no mark names then)
  const std::string aside = set_aside(d, name);
  const int cause = errno;
  if (!unmark_place(place, file)) return refusal_of(errno);
  const std::string said =
      "A write into " + place +
      " was stopped part way, but the file now holds neither its former bytes nor its new "
      "ones (it was put back from a copy, or written by another program, since): its bytes are "
      "kept as they are, and the journal of its former contents ";
  if (!aside.empty()) {
    note(said + "is set aside as " + aside + " (" + old_bytes_words(aside, recorded) +
         "); remove it once the file is as wanted");
  } else {
    const std::string stays = joined(d.path, name);
    note(said + "stays as " + stays + ", since it cannot be set aside (" + removal_cause(cause) +
         "; " + old_bytes_words(stays, recorded) + "); remove it once the file is as wanted");
  }
  return 0;
}

// The file's dealt-with journal, or its refusal: the file at `place` open
// on `fd` with the identity `file`.
int judge(const std::string &place, int fd, const identity &file, std::string *journal,
          bool *changed) {
  *changed = false;
  journal_directory near;
  if (!open_directory(directory_of(place), &near)) return 0;  // the open that follows says why
  const std::string beside_name = journal_base_name(file.inode);
  const std::string beside = joined(near.path, beside_name);
  struct stat seen;
  const bool journal_beside =
      fstatat(near.fd.get(), beside_name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0;

  // Step 1: the file's mark
  file_mark m;
  const int read = read_mark(fd, &m);
  if (read != 0 && read != EUCLEAN) {
    // Whether a write stopped cannot be told; with no journal beside, no
    // write of this name stopped.
    if (!journal_beside) return 0;
    *journal = beside;
    return EIO;
  }
  if (read == EUCLEAN) {
    if (journal_beside) {
      *journal = beside;
      return EUCLEAN;
    }
    if (!unmark_place(place, file)) return refusal_of(errno);
    note("File " + place + " carries a mark (" + MARK_ATTRIBUTE +
         ") that is not understood and names no journal beside it: the mark is removed and the "
         "file's bytes are kept as they are");
    return 0;
  }

  // Step 2: the marked journal, beside the file and where the mark says;
  // each directory once, told by device and inode
  bool settled_one = false, settled_beside = false;
  if (m.present) {
    const std::string name = base_name_of(m.journal);
    journal_directory recorded_place;
    std::vector<journal_directory *> places = {&near};
    if (open_directory(directory_of(m.journal), &recorded_place) && !(recorded_place.id == near.id))
      places.push_back(&recorded_place);
    bool another_files = false;
    for (journal_directory *d : places) {
      descriptor locked;
      const int code = lock_journal(*d, name, &locked);
      if (code == ENOENT) continue;
      const std::string path = joined(d->path, name);
      if (code != 0) {
        *journal = path;
        return refusal_of(code);
      }
      // A write that ended while this waited has another mark, or none.
      file_mark again;
      if (read_mark(fd, &again) != 0 || !same_mark(m, again)) {
        *changed = true;
        return 0;
      }
      recorded_journal recorded;
      if (!proved_whole(locked.get(), &recorded)) {
        *journal = path;
        return errno == EACCES ? EACCES : EUCLEAN;
      }
      // Not a journal of this directory (a copy of one), or not the mark's.
      if (recorded.version < 2 || (recorded.version == 3 && !(recorded.directory == d->id)))
        continue;
      const bool own_inode = recorded.id.device == file.device && recorded.id.inode == file.inode;
      if (memcmp(recorded.mark, m.mark, MARK_SIZE) != 0) {
        // A journal of this very file under the mark's name with another
        // mark: no write leaves that, and neither proves the other.
        if (!own_inode) continue;
        *journal = path;
        return EUCLEAN;
      }
      if (!own_inode) {
        // The mark of another file, which this one carries as a copy of it
        // does: its journal is that file's.
        another_files = true;
        continue;
      }
      *journal = path;
      const int settled = settle_found(locked.get(), recorded, *d, name, place, fd, file);
      if (settled != 0) return settled;
      journal->clear();
      settled_one = true;
      settled_beside = d == &near && name == beside_name;
      break;
    }
    if (!settled_one) {
      // Step 3: a mark whose journal stands nowhere proves nothing
      if (!unmark_place(place, file)) {
        *journal = m.journal;
        return refusal_of(errno);
      }
      note("File " + place + " carries the mark of a write stopped part way, but " +
           (another_files ? "the journal it names, " + m.journal +
                                ", is that of another file (this one is a copy of it, made "
                                "with its attributes)"
                          : "no journal of it stands (" + m.journal + " is gone)") +
           ": the mark is removed and the file's bytes are kept as they are");
    }
  }

  // Step 4: a journal beside the name that no mark of the file names
  if (settled_beside) return 0;
  descriptor locked;
  const int code = lock_journal(near, beside_name, &locked);
  if (code == ENOENT) return 0;
  if (code != 0) {
    *journal = beside;
    return refusal_of(code);
  }
  *journal = beside;
  recorded_journal recorded;
  if (!proved_whole(locked.get(), &recorded)) return errno == EACCES ? EACCES : EUCLEAN;
  if (recorded.version == 1) {
    const int judged = judged_by_birth(recorded, file);
    if (judged >= 0) {
      const int same = could_have_left(fd, locked.get(), recorded);
      if (same < 0) return refusal_of(errno);
      if (same == 0) return EPROTO;
      remove_journal(near, beside_name);
      journal->clear();
      return 0;
    }
  }
  // Its write was into another file, which is gone (this one took its
  // inode), or it ended or was put back, or never began: either way it is
  // not this file's, whose bytes stay, and it refuses nothing.
  const std::string why = "Journal " + beside + " is not that of " + place +
                          ", which carries no mark of its write (the file it was written for is " +
                          "gone, or its write ended, was put back or never began), and ";
  if (unlinkat(near.fd.get(), beside_name.c_str(), 0) == 0) {
    fsync(near.fd.get());
    note(why + "is removed");
  } else {
    note(why + "cannot be removed (" + removal_cause(errno) + ")");
  }
  journal->clear();
  return 0;
}

// The absolute path, with no link, of the file at `path`; empty with
// errno when there is none.
std::string resolved_place(const char *path) {
  char *resolved = realpath(path, nullptr);
  if (resolved == nullptr) return std::string();
  const std::string place = resolved;
  free(resolved);
  return place;
}

}  // namespace

bool journal_name(const std::string &name) {
  const size_t prefix = strlen(NAME_PREFIX);
  if (name.size() <= prefix || name.compare(0, prefix, NAME_PREFIX) != 0) return false;
  // ".orven-undo.<inode>" or ".orven-undo.<inode>.<n>"
  const size_t dot = name.find('.', prefix);
  const std::string inode = name.substr(prefix, dot == std::string::npos ? dot : dot - prefix);
  if (inode.empty() || inode.find_first_not_of("0123456789") != std::string::npos) return false;
  if (dot == std::string::npos) return true;
  const std::string n = name.substr(dot + 1);
  return !n.empty() && n.find_first_not_of("0123456789") == std::string::npos;
}

int put_back(const char *path, int open_file, std::string *journal) {
  journal->clear();
  if (path == nullptr) return 0;
  struct stat status;
  if (open_file >= 0 ? fstat(open_file, &status) != 0 : stat(path, &status) != 0) return 0;
  if (!S_ISREG(status.st_mode)) return 0;
  const std::string place = resolved_place(path);
  if (place.empty()) return 0;  // the open that follows says why
  descriptor own;
  int fd = open_file;
  if (fd < 0) {
    own.reset(open(place.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    fd = own.get();
    if (fd < 0) return 0;  // the open that follows says why
  }
  identity file;
  if (!identity_of(fd, &file) || !S_ISREG(file.mode)) return 0;

  // A write that ends while this waits changes the mark: judged again.
  for (int round = 0; round < WAIT_TRIES; ++round) {
    bool changed = false;
    journal->clear();
    const int judged = judge(place, fd, file, journal, &changed);
    if (!changed) return judged;
  }
  return EAGAIN;
}

std::string refusal_text(int code, const std::string &journal) {
  const std::string stopped =
      "A write into it was stopped part way, and its former contents, kept in " + journal;
  switch (code) {
    case EAGAIN:
      return "It is being written into by another process, which holds its journal " + journal;
    case EACCES:
      return stopped +
             ", cannot be put back by this user (Permission denied): it is not read until they "
             "are; its owner, or a user who may read the journal and write the file and its "
             "directory, opens it to put them back";
    case EROFS:
      return stopped +
             ", cannot be put back while its disk is read-only (Read-only file system): it is "
             "not read until they are; mount the disk for writing and open it again";
    case EIO:
      return "Whether a write into it was stopped part way cannot be told: its mark (the "
             "extended attribute " +
             std::string(MARK_ATTRIBUTE) +
             ") cannot be read (Input/output error), and the journal " + journal +
             " stands beside it: it is not read until the mark can be; check the disk";
    case EPROTO:
      return stopped +
             " by an earlier version of the system, cannot tell whether the file's present "
             "bytes are that write's or were put back since: it is not read until one is "
             "chosen: to keep the file as it is, remove " +
             journal + "; to put its former contents back, tail -c +" +
             std::to_string(OLD_HEADER_SIZE + 1) + " '" + journal +
             "' into the file (which keeps its inode); then open it again";
    case ENODATA:
      return "A write into it was stopped part way, and the journal that kept its former "
             "contents, " +
             journal + ", is gone: it is not read; put the file back from a copy or an archive";
    default:
      return stopped +
             ", cannot be put back: it is not read until they are (the journal is not whole, or "
             "does not prove itself the file's; the removal of the file's layer keeps it aside)";
  }
}

bool ready_to_read(const char *path, int descriptor, std::string *why) {
  std::string journal;
  const int code = put_back(path, descriptor, &journal);
  if (code == 0) return true;
  *why = refusal_text(code, journal);
  return false;
}

outcome write_over(const char *given, const char *source) {
  outcome result;
  descriptor in(open(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  descriptor out(open(given, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  identity id, new_bytes;
  if (in.get() < 0 || out.get() < 0 || !identity_of(out.get(), &id) ||
      !identity_of(in.get(), &new_bytes)) {
    result.cause = errno;
    return result;
  }
  // Written over itself it would be read while it is written.
  if (id.device == new_bytes.device && id.inode == new_bytes.inode) return result;
  // The file's own place, whatever path reached it: the journal lies
  // beside it, and the mark names it from every other name of the file.
  const std::string place = resolved_place(given);
  identity at_place;
  {
    descriptor check(
        place.empty() ? -1 : open(place.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (check.get() < 0 || !identity_of(check.get(), &at_place)) {
      result.cause = errno;
      return result;
    }
    if (at_place.device != id.device || at_place.inode != id.inode) {
      result.cause = ESTALE;
      return result;
    }
  }

  // Step 1: a journal of an earlier write is dealt with first
  const int pending = put_back(place.c_str(), out.get(), &result.journal);
  if (pending != 0) {
    result.cause = pending;
    result.pending = true;
    return result;
  }
  if (!identity_of(out.get(), &id)) {
    result.cause = errno;
    return result;
  }

  // Step 2: the old bytes in their journal, then the mark on the file,
  // before the first byte changes
  unsigned char mark[MARK_SIZE];
  if (getrandom(mark, sizeof mark, 0) != static_cast<ssize_t>(sizeof mark)) {
    result.cause = errno;
    return result;
  }
  descriptor journal;
  recorded_journal recorded;
  if (!make_journal(place, out.get(), id, in.get(), new_bytes.size, mark, &result.journal, &journal,
                    &recorded)) {
    result.cause = errno;
    result.journal.clear();
    return result;
  }
  journal_directory directory;
  const std::string name = base_name_of(result.journal);
  if (!open_directory(directory_of(place), &directory)) {
    result.cause = errno;
    unlink(result.journal.c_str());
    result.journal.clear();
    return result;
  }
  const std::string value = mark_value(mark, result.journal);
  if (fsetxattr(out.get(), MARK_ATTRIBUTE, value.data(), value.size(), 0) != 0) {
    // Nothing is written, and the file is not marked: the journal goes (one
    // that cannot is no mark's, and the next open clears it).
    result.cause = errno;
    result.mark_not_set = true;
    remove_journal(directory, name);
    result.journal.clear();
    return result;
  }

  // Step 3: the mark flushed, the new bytes over the file, flushed and
  // closed with a check; then the mark goes, and then the journal (one that
  // cannot be removed is no mark's any more, and the next open clears it)
  if (fsync(out.get()) == 0 &&
      write_bytes_over(in.get(), 0, new_bytes.size, out.get(),
                       cut_at("ORVEN_TEST_CUT_IN_PLACE_WRITE_AT")) &&
      out.close_checked() && unmark_place(place, id)) {
    remove_journal(directory, name);
    result.journal.clear();
    return result;
  }
  result.cause = errno;

  // Step 4: the write stopped part way: the old bytes back at once
  out.reset(-1);
  if (restore(journal.get(), recorded, directory, name, place, id, true) == 0) {
    result.journal.clear();
    return result;
  }
  result.old_bytes_back = false;
  return result;
}

int settle_before_removal(const char *path, std::string *journal) {
  const int code = put_back(path, -1, journal);
  if (code == 0 || code == EAGAIN || code == EROFS) return code;
  // Its other names keep the file, whose mark finds the journal still.
  struct stat status;
  if (stat(path, &status) == 0 && status.st_nlink > 1) {
    journal->clear();
    return 0;
  }
  // Step 2: a journal that cannot be put back outlives no file: its bytes
  // are kept aside under a name no open takes for a journal
  if (journal->empty()) return code;
  journal_directory d;
  if (!open_directory(directory_of(*journal), &d)) return refusal_of(errno);
  const std::string aside = set_aside(d, base_name_of(*journal));
  if (aside.empty()) return refusal_of(errno);
  note("The former contents of " + std::string(path) + ", which a write stopped part way kept in " +
       *journal + ", cannot be put back (" + refusal_text(code, *journal) +
       "); as the file goes, " + "they are kept in " + aside +
       " (remove it once they are not wanted)");
  journal->clear();
  return 0;
}

}  // namespace in_place_journal
