// Reading an archive directory: its regular files only, unpacked into a
// private directory or straight into a file of the caller.
#include "archive_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace archive {

namespace {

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

bool private_copies::take(archived_file *file, const std::string &name, std::string *path) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  if (directory_.empty()) {
    const char *tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/orven_archive_read.XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) return false;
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
