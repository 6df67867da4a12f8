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

constexpr char MAGIC[] = "ORVEN undo 0002\n";
// Journals of the earlier version, which carry a birth time in place of
// the mark and are proved by it.
constexpr char MAGIC_BIRTH[] = "ORVEN undo 0001\n";
constexpr size_t MAGIC_SIZE = 16;
constexpr size_t HEADER_SIZE = 64;
constexpr size_t MARK_SIZE = 16;
constexpr size_t CHUNK = 64 * 1024;

// Offsets of the header's fields.
constexpr size_t AT_DEVICE = 16, AT_INODE = 24, AT_MARK = 32, AT_BIRTH_SECONDS = 32,
                 AT_BIRTH_NANOSECONDS = 40, AT_SIZE = 48, AT_DATA_CRC = 56, AT_HEADER_CRC = 60;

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
  bool marked = true;  // 0002; false for a 0001 journal, proved by birth time
  identity id;
  unsigned char mark[MARK_SIZE] = {};
  uint64_t size = 0;  // of the old bytes
};

// A 0001 journal judged against the file: 1 the file's own (device, inode
// and a birth time both sides know), -1 another file's, 0 not known (no
// birth time: device and inode alone prove nothing, the next file made
// takes them).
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

// Test builds only: a write over a file stops the process as a kill would
// once this many bytes have gone to the file, the write that passes the
// count cut short there, so that a test can leave the file cut at any byte:
// the new bytes of a write (ORVEN_TEST_CUT_IN_PLACE_WRITE_AT) or the old
// bytes a put-back writes (ORVEN_TEST_CUT_PUT_BACK_AT).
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
bool proved_whole(int fd, recorded_journal *recorded) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  unsigned char header[HEADER_SIZE];
  if (!S_ISREG(status.st_mode) || static_cast<uint64_t>(status.st_size) < HEADER_SIZE) {
    errno = EUCLEAN;
    return false;
  }
  if (!read_all(fd, header, HEADER_SIZE, 0)) return false;
  errno = EUCLEAN;
  const bool marked = memcmp(header, MAGIC, MAGIC_SIZE) == 0;
  if ((!marked && memcmp(header, MAGIC_BIRTH, MAGIC_SIZE) != 0) ||
      crc_of(0, header, AT_HEADER_CRC) != get32(header + AT_HEADER_CRC))
    return false;
  recorded->marked = marked;
  recorded->id.device = get64(header + AT_DEVICE);
  recorded->id.inode = get64(header + AT_INODE);
  if (marked) {
    memcpy(recorded->mark, header + AT_MARK, MARK_SIZE);
  } else {
    recorded->id.birth_seconds = get64(header + AT_BIRTH_SECONDS);
    recorded->id.birth_nanoseconds = get64(header + AT_BIRTH_NANOSECONDS);
  }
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

// --- the file's mark --------------------------------------------------------

// The mark on a file: the write's random bytes and its journal's path.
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
// it is marked), or EUCLEAN for a mark that cannot be read or understood.
int read_mark(int fd, file_mark *m) {
  *m = file_mark();
  std::vector<char> value(4 * 1024 + 64);
  const ssize_t length = fgetxattr(fd, MARK_ATTRIBUTE, value.data(), value.size());
  if (length < 0) {
    // No mark, or a file system that holds none (so no write in place
    // was ever made there by this version).
    if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return 0;
    return EUCLEAN;
  }
  m->present = true;
  const std::string text(value.data(), static_cast<size_t>(length));
  if (text.size() < 2 * MARK_SIZE + 2 || text[2 * MARK_SIZE] != ' ' ||
      text[2 * MARK_SIZE + 1] != '/')
    return EUCLEAN;
  for (size_t i = 0; i < 2 * MARK_SIZE; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return EUCLEAN;
    m->mark[i / 2] = static_cast<unsigned char>((m->mark[i / 2] << 4) | digit);
  }
  m->journal = text.substr(2 * MARK_SIZE + 1);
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

// The journal at `path` opened for reading and locked, a live write waited
// for: 0, ENOENT when there is none, EAGAIN past the wait, else errno.
int lock_journal(const std::string &path, descriptor *fd) {
  for (int tries = 0;;) {
    fd->reset(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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
    if (lstat(path.c_str(), &named) != 0) return errno;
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
// them) with the write's mark, made under a temporary name beside `place`,
// flushed, locked and given its name; the directory flushed.  The locked
// journal in *journal_fd.
bool make_journal(const std::string &place, int file, const identity &id, const unsigned char *mark,
                  std::string *path, descriptor *journal_fd) {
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

  // Step 1: the old bytes, then the header once their sum is known
  std::vector<unsigned char> buffer(CHUNK);
  uint32_t crc = crc_of(0, nullptr, 0);
  for (uint64_t at = 0; at < id.size;) {
    const size_t length = static_cast<size_t>(id.size - at < CHUNK ? id.size - at : CHUNK);
    if (!read_all(file, buffer.data(), length, at)) return false;
    crc = crc_of(crc, buffer.data(), length);
    if (!write_all(fd, buffer.data(), length, HEADER_SIZE + at)) return false;
    at += length;
  }
  unsigned char header[HEADER_SIZE] = {};
  memcpy(header, MAGIC, MAGIC_SIZE);
  put64(header + AT_DEVICE, id.device);
  put64(header + AT_INODE, id.inode);
  memcpy(header + AT_MARK, mark, MARK_SIZE);
  put64(header + AT_SIZE, id.size);
  put32(header + AT_DATA_CRC, crc);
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

// A failure of a put-back as put_back tells it.
int refusal_of(int cause) {
  if (cause == EROFS) return EROFS;
  if (cause == EACCES || cause == EPERM) return EACCES;
  if (cause == EAGAIN) return EAGAIN;
  return EUCLEAN;
}

// Puts the proved journal open on `journal` (at `path`) back over the file
// at `place`, which must still be the file `file` names; then the file's
// mark goes (when `marked`), then the journal.  0, or put_back's code.
int restore(int journal, const recorded_journal &recorded, const std::string &path,
            const std::string &place, const identity &file, bool marked) {
  descriptor out(open(place.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (out.get() < 0) return refusal_of(errno);
  identity now;
  if (!identity_of(out.get(), &now)) return refusal_of(errno);
  if (now.device != file.device || now.inode != file.inode) return EUCLEAN;
  if (!write_bytes_over(journal, HEADER_SIZE, recorded.size, out.get(),
                        cut_at("ORVEN_TEST_CUT_PUT_BACK_AT")) ||
      !out.close_checked() || (marked && !unmark_place(place, file)) || !remove_journal(path))
    return refusal_of(errno);
  return 0;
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

// The file's dealt-with journal, or its refusal: the journal beside the
// name at `place` locked in `near` (or not there), the file open on `fd`
// with the identity `file`.
int judge(const std::string &place, const std::string &beside, int fd, const identity &file,
          descriptor *near, std::string *journal, bool *changed) {
  *changed = false;
  // Step 2: the file's mark, read under the lock of the journal beside
  file_mark m;
  if (read_mark(fd, &m) != 0) {
    *journal = beside;
    return EUCLEAN;
  }
  if (m.present) {
    *journal = m.journal;
    descriptor far;
    int journal_fd = near->get();
    if (m.journal != beside) {
      const int code = lock_journal(m.journal, &far);
      if (code == ENOENT) return ENODATA;
      if (code != 0) return refusal_of(code);
      // A write that ended while this waited has another mark, or none.
      file_mark again;
      if (read_mark(fd, &again) != 0 || !same_mark(m, again)) {
        *changed = true;
        return 0;
      }
      journal_fd = far.get();
    } else if (journal_fd < 0) {
      return ENODATA;
    }
    // Step 3: the marked journal proved the file's, and put back
    recorded_journal recorded;
    if (!proved_whole(journal_fd, &recorded)) return errno == EACCES ? EACCES : EUCLEAN;
    if (!recorded.marked || memcmp(recorded.mark, m.mark, MARK_SIZE) != 0 ||
        recorded.id.device != file.device || recorded.id.inode != file.inode)
      return EUCLEAN;
    const int code = restore(journal_fd, recorded, m.journal, place, file, true);
    if (code != 0) return code;
    journal->clear();
    if (m.journal == beside) return 0;
  }

  // Step 4: a journal beside the name that no mark of the file names
  if (near->get() < 0) return 0;
  *journal = beside;
  recorded_journal recorded;
  if (!proved_whole(near->get(), &recorded)) return errno == EACCES ? EACCES : EUCLEAN;
  if (!recorded.marked) {
    const int judged = judged_by_birth(recorded, file);
    if (judged == 0) return EUCLEAN;
    if (judged > 0) {
      const int code = restore(near->get(), recorded, beside, place, file, false);
      if (code == 0) journal->clear();
      return code;
    }
  }
  // Its write was into another file, which is gone (this one took its
  // inode), or never began or ended whole: either way it is not this
  // file's, whose bytes stay, and it refuses nothing.
  const std::string why = "Journal " + beside + " is not that of " + place +
                          ", which carries no mark of its write (the file it was written for is " +
                          "gone, or its write never began or ended whole), and ";
  if (unlink(beside.c_str()) == 0) {
    sync_directory(directory_of(beside));
    note(why + "is removed");
  } else {
    note(why + "cannot be removed (" + strerror(errno) + ")");
  }
  journal->clear();
  return 0;
}

}  // namespace

bool journal_name(const std::string &name) {
  const size_t prefix = strlen(NAME_PREFIX);
  if (name.size() <= prefix || name.compare(0, prefix, NAME_PREFIX) != 0) return false;
  return name.find_first_not_of("0123456789", prefix) == std::string::npos;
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
  descriptor own;
  int fd = open_file;
  if (fd < 0) {
    own.reset(open(place.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    fd = own.get();
    if (fd < 0) return 0;  // the open that follows says why
  }
  identity file;
  if (!identity_of(fd, &file) || !S_ISREG(file.mode)) return 0;
  const std::string beside = journal_path(place, file.inode);

  // A write that ends while this waits changes the mark: judged again.
  for (int round = 0; round < WAIT_TRIES; ++round) {
    // Step 1: the journal beside this name, and its lock: a live write is
    // waited for
    descriptor near;
    const int code = lock_journal(beside, &near);
    if (code != 0 && code != ENOENT) {
      *journal = beside;
      return refusal_of(code);
    }
    if (code == ENOENT) near.reset(-1);
    bool changed = false;
    const int judged = judge(place, beside, fd, file, &near, journal, &changed);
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
    case ENODATA:
      return "A write into it was stopped part way, and the journal that kept its former "
             "contents, " +
             journal +
             ", is gone (or set aside with \".kept\" added to its name): it is not read; put "
             "the file back from a copy or an archive, or remove it";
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
  // Written over itself it would be read while it is written.
  if (id.device == new_bytes.device && id.inode == new_bytes.inode) return result;

  // Step 1: a journal of an earlier write is dealt with first
  const int pending = put_back(place, out.get(), &result.journal);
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
  if (!make_journal(place, out.get(), id, mark, &result.journal, &journal)) {
    result.cause = errno;
    result.journal.clear();
    return result;
  }
  const std::string value = mark_value(mark, result.journal);
  if (fsetxattr(out.get(), MARK_ATTRIBUTE, value.data(), value.size(), 0) != 0) {
    // Nothing is written, and the file is not marked: the journal goes (one
    // that cannot is no mark's, and the next open clears it).
    result.cause = errno;
    if (remove_journal(result.journal)) result.journal.clear();
    return result;
  }

  // Step 3: the mark flushed, the new bytes over the file, flushed and
  // closed with a check; then the mark goes, and then the journal (one that
  // cannot be removed is no mark's any more, and the next open clears it)
  if (fsync(out.get()) == 0 &&
      write_bytes_over(in.get(), 0, new_bytes.size, out.get(),
                       cut_at("ORVEN_TEST_CUT_IN_PLACE_WRITE_AT")) &&
      out.close_checked() && unmark_place(place, id)) {
    remove_journal(result.journal);
    result.journal.clear();
    return result;
  }
  result.cause = errno;

  // Step 4: the write stopped part way: the old bytes back at once
  recorded_journal recorded;
  recorded.id = id;
  recorded.size = id.size;
  out.reset(-1);
  if (restore(journal.get(), recorded, result.journal, place, id, true) == 0) {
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
  if (code == ENODATA) {
    journal->clear();
    return 0;
  }
  // Step 2: a journal that cannot be put back outlives no file: its bytes
  // are kept aside under a name no open takes for a journal
  std::string aside = *journal + ".kept";
  for (int n = 2;
       renameat2(AT_FDCWD, journal->c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0; ++n) {
    if (errno != EEXIST || n > 99) return refusal_of(errno);
    aside = *journal + ".kept." + std::to_string(n);
  }
  sync_directory(directory_of(aside));
  note("The former contents of " + std::string(path) + ", which a write stopped part way kept in " +
       *journal + ", cannot be put back (" + refusal_text(code, *journal) +
       "); as the file goes, " + "they are kept in " + aside);
  journal->clear();
  return 0;
}

}  // namespace in_place_journal
