// Reading an archive directory: its regular files only, unpacked into a
// private directory or straight into a file of the caller.
#include "archive_reading.h"

#include "archive_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace archive {

namespace {

const char PRIVATE_NAME[] = "orven_archive_read.";
// The start part of the name when the system gives no start time.
const char NO_START[] = "unknown";

// TMPDIR when it is an absolute path, else /tmp.
std::string private_parent() {
  const char *tmp = getenv("TMPDIR");
  return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

// Field 22 of /proc/<pid>/stat, the start time of the process in clock
// ticks after boot ("" when it cannot be read).
std::string start_time(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(static_cast<long>(pid)) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[4096];
  ssize_t got;
  do got = read(fd, buffer, sizeof buffer);
  while (got < 0 && errno == EINTR);
  close(fd);
  if (got <= 0) return "";
  const std::string text(buffer, static_cast<size_t>(got));
  // The command name (field 2) stands in parentheses and may itself hold
  // blanks and parentheses: the fields after it follow the last ')'.
  size_t at = text.rfind(')');
  if (at == std::string::npos) return "";
  for (int field = 2; field < 22; ++field) {
    at = text.find(' ', at + 1);
    if (at == std::string::npos) return "";
  }
  const size_t end = text.find_first_of(" \n", at + 1);
  const std::string value =
      text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return "";
  return value;
}

// Eight hexadecimal digits for the host name and the process table (pid
// namespace) of this process: a pid means something only there, so
// directories that other machines or containers made in a shared TMPDIR are
// never judged by it.
std::string machine_mark() {
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  char space[128] = "";
  const ssize_t length = readlink("/proc/self/ns/pid", space, sizeof space - 1);
  if (length > 0) space[length] = '\0';
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char *text : {static_cast<const char *>(host), "\n", static_cast<const char *>(space)})
    for (const char *c = text; *c != '\0'; ++c) {
      hash ^= static_cast<unsigned char>(*c);
      hash *= 16777619u;
    }
  char mark[16];
  snprintf(mark, sizeof mark, "%08" PRIx32, hash);
  return mark;
}

// Whether the reader that made a private directory is gone: no process has
// its pid, or the one that has it started at another time.  A process that
// cannot be looked at counts as running, and so does any process with the
// pid of a reader whose start time is not known.
bool reader_gone(pid_t pid, const std::string &started) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  if (started == NO_START) return false;
  const std::string now = start_time(pid);
  return !now.empty() && now != started;
}

// Removes a private directory that a killed reader of this user left: the
// files in it, then the directory.  A link or another user's directory in
// its place is left alone.
void remove_left_directory(const std::string &path) {
  remove_flat_directory(path, [](const struct stat &status) { return status.st_uid == geteuid(); });
}

// Removes, in `parent`, the private directories of this machine's readers
// that are gone.  Quiet: what cannot be removed stays for the next reader.
void clear_gone_readers(const std::string &parent, const std::string &mark) {
  std::vector<std::string> gone;
  DIR *dir = opendir(parent.c_str());
  if (dir == nullptr) return;
  const size_t prefix = strlen(PRIVATE_NAME);
  while (struct dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix, PRIVATE_NAME) != 0) continue;
    // <pid>.<start>.<machine>.<six letters or digits>, the start "unknown"
    // when the reader's system gave none
    std::vector<std::string> parts;
    for (size_t at = prefix;;) {
      const size_t dot = name.find('.', at);
      parts.push_back(name.substr(at, dot == std::string::npos ? dot : dot - at));
      if (dot == std::string::npos) break;
      at = dot + 1;
    }
    if (parts.size() != 4 || parts[2] != mark || parts[3].size() != 6 || parts[0].empty() ||
        parts[0].size() > 9 || parts[0].find_first_not_of("0123456789") != std::string::npos ||
        parts[1].empty() ||
        (parts[1] != NO_START && parts[1].find_first_not_of("0123456789") != std::string::npos))
      continue;
    const pid_t pid = static_cast<pid_t>(atol(parts[0].c_str()));
    if (pid > 0 && reader_gone(pid, parts[1])) gone.push_back(parent + "/" + name);
  }
  closedir(dir);
  for (const std::string &path : gone) remove_left_directory(path);
}

bool write_all(int out, const char *data, size_t length) {
  for (size_t done = 0; done < length;) {
    ssize_t written = write(out, data + done, length - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

bool plain_into(int in, int out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write_all(out, buffer.data(), static_cast<size_t>(n))) return false;
  }
}

// Opens one entry: looked at first without following it (a device or fifo
// is never opened), then opened without following a link and examined again
// on the descriptor, so that nothing swapped in between is read.
archived_state open_entry(const std::string &path, bool compressed, archived_file *file) {
  file->path = path;
  file->compressed = compressed;
  struct stat status;
  if (lstat(path.c_str(), &status) != 0)
    return errno == ENOENT ? archived_state::missing : archived_state::failed;
  if (!S_ISREG(status.st_mode)) return archived_state::not_regular;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? archived_state::not_regular : archived_state::failed;
  if (fstat(fd, &status) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return archived_state::failed;
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return archived_state::not_regular;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file->descriptor = fd;
  file->size = static_cast<int64_t>(status.st_size);
  return archived_state::found;
}

}  // namespace

bool gunzip_into(int in, int out) {
  gzFile packed = gzdopen(in, "rb");
  if (packed == nullptr) {
    close(in);
    errno = ENOMEM;
    return false;
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  int saved = 0;
  for (;;) {
    int n = gzread(packed, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0 || (n > 0 && gzdirect(packed))) {  // a read error, or not gzip data
      ok = false;
      saved = EIO;
      break;
    }
    if (n == 0) break;
    if (!write_all(out, buffer.data(), static_cast<size_t>(n))) {
      ok = false;
      saved = errno;
      break;
    }
  }
  if (gzclose(packed) != Z_OK && ok) {
    ok = false;
    saved = EIO;
  }
  if (!ok) errno = saved;
  return ok;
}

archived_file::~archived_file() {
  if (descriptor >= 0) close(descriptor);
}

archived_state open_archived(const std::string &directory, const std::string &name,
                             bool packed_first, archived_file *file) {
  if (file->descriptor >= 0) close(file->descriptor);
  file->descriptor = -1;
  file->size = 0;
  const std::string plain = directory + "/" + name;
  const std::string packed = plain + ".gz";
  archived_state state = open_entry(packed_first ? packed : plain, packed_first, file);
  if (state != archived_state::missing) return state;
  return open_entry(packed_first ? plain : packed, !packed_first, file);
}

bool copy_archived(archived_file *file, const std::string &target) {
  if (file->descriptor < 0) {
    errno = EBADF;
    return false;
  }
  int out = open(target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (out < 0) return false;
  bool ok = lseek(file->descriptor, 0, SEEK_SET) == 0;
  if (ok && file->compressed) {
    int in = dup(file->descriptor);
    ok = in >= 0 && gunzip_into(in, out);
    struct stat source;
    if (ok && fstat(file->descriptor, &source) == 0) {
      struct timespec times[2] = {source.st_atim, source.st_mtim};
      ok = futimens(out, times) == 0;
    }
  } else if (ok) {
    ok = plain_into(file->descriptor, out);
  }
  int saved = errno;
  if (ok && fsync(out) != 0) ok = false, saved = errno;
  if (close(out) != 0 && ok) ok = false, saved = errno;
  if (!ok) errno = saved;
  return ok;
}

std::string private_prefix(pid_t pid) {
  const std::string started = start_time(pid);
  return PRIVATE_NAME + std::to_string(static_cast<long>(pid)) + "." +
         (started.empty() ? NO_START : started) + "." + machine_mark() + ".";
}

std::string private_copies::place() {
  const char *tmp = getenv("TMPDIR");
  return tmp != nullptr && tmp[0] == '/' ? std::string("TMPDIR ") + tmp : std::string("/tmp");
}

bool private_copies::take(archived_file *file, const std::string &name, std::string *path) {
  no_directory_ = false;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  if (directory_.empty()) {
    const std::string parent = private_parent();
    const std::string prefix = private_prefix(getpid());
    clear_gone_readers(parent, machine_mark());
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
      no_directory_ = true;
      return false;
    }
    directory_ = pattern;
  }
  const std::string copy = directory_ + "/" + name;
  // A name taken again (two tables archived under one name) is copied anew.
  for (size_t i = 0; i < files_.size(); ++i)
    if (files_[i] == copy) {
      unlink(copy.c_str());
      files_.erase(files_.begin() + static_cast<long>(i));
      break;
    }
  int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  files_.push_back(copy);
  if (!copy_archived(file, copy)) return false;
  *path = copy;
  return true;
}

void private_copies::clear(std::string *failed) {
  if (failed != nullptr) failed->clear();
  for (const std::string &file : files_)
    if (unlink(file.c_str()) != 0 && errno != ENOENT && failed != nullptr && failed->empty())
      *failed = file;
  files_.clear();
  if (!directory_.empty()) rmdir(directory_.c_str());
  directory_.clear();
}

}  // namespace archive
