// Helpers of the layer archive and restore.
#include "archive_internal.h"

#include "archive_reading.h"
#include "cpublic.h"
#include "layer_side_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace archive {

std::string base_name(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directory_name(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool regular_file(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool expand(const std::string &compressed, const std::string &plain) {
  struct stat source;
  if (stat(compressed.c_str(), &source) != 0) return false;
  // Unpacked under a hidden name of this process beside the plain name and
  // renamed onto it (never over an existing file) when whole: a run that is
  // killed leaves no part of a file under the plain name for a later run to
  // take for the whole file.  Its writer holds and marks it
  // (side_files::create_held), so that a killed run's, of any process
  // number and any size, goes here and now, a running one's stays, and a
  // user's file at such a name is kept.
  const std::string dir = directory_name(plain);
  const std::string place = dir.empty() ? std::string(".") : dir;
  const std::string hidden = "." + base_name(plain);
  const std::string partial = (dir.empty() ? std::string() : dir + "/") + hidden + "." +
                              std::to_string(static_cast<long>(getpid())) + ".part";
  std::vector<std::string> left;
  if (DIR *listing = opendir(place.c_str())) {
    while (struct dirent *entry = readdir(listing))
      if (side_files::is_part_of(entry->d_name, hidden)) left.push_back(entry->d_name);
    closedir(listing);
  }
  for (const std::string &name : left) {
    const std::string path = (dir.empty() ? std::string() : dir + "/") + name;
    if (!side_files::clear_held(path, -1) && path == partial) {
      errno = EEXIST;
      return false;
    }
  }
  // A fifo at the packed name would hold the unpacking for ever.
  int in = open_regular_file(compressed.c_str());
  if (in < 0) return false;
  // Readable by this user alone until it is whole, then given the packed
  // file's mode: a copy is never readable by more than the file it copies.
  int out = side_files::create_held(partial);
  if (out < 0) {
    int saved = errno;
    close(in);
    errno = saved;
    return false;
  }
  bool ok = gunzip_into(in, out);
  int saved = errno;
  if (ok) {
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (fchmod(out, source.st_mode & 07777) != 0 || futimens(out, times) != 0)
      ok = false, saved = errno;
  }
  // Renamed while still held: a free lock never stands on a whole file
  // still under its partial name.
  if (ok && renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, plain.c_str(), RENAME_NOREPLACE) != 0)
    ok = false, saved = errno;
  if (!ok) unlink(partial.c_str());
  if (side_files::release_held(out) != 0 && ok) {
    ok = false, saved = errno;
    unlink(plain.c_str());
  }
  if (!ok) errno = saved;
  return ok;
}

bool run_directory::make(const std::string &directory) {
  path = directory;
  mode_t mask = umask(0);
  int result = mkdir(path.c_str(), 0775);
  umask(mask);
  if (result != 0) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  device = st.st_dev;
  inode = st.st_ino;
  made = true;
  return true;
}

void run_directory::clear_stale(const std::string &directory) {
  struct stat st;
  if (lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  path = directory;
  device = st.st_dev;
  inode = st.st_ino;
  made = true;
  remove();
}

bool run_directory::move_to(const std::string &final_path) {
  if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) != 0)
    return false;
  path = final_path;
  return true;
}

void remove_flat_directory(const std::string &path,
                           const std::function<bool(const struct stat &)> &ours) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !ours(st)) {
    close(fd);
    return;
  }
  DIR *dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  std::vector<std::string> names;
  while (struct dirent *entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  }
  // Only what a run puts there: files and links, never a sub-tree.
  for (const std::string &name : names) unlinkat(dirfd(dir), name.c_str(), 0);
  closedir(dir);
  rmdir(path.c_str());
}

void run_directory::remove() {
  if (!made) return;
  made = false;
  remove_flat_directory(
      path, [this](const struct stat &st) { return st.st_dev == device && st.st_ino == inode; });
}

}  // namespace archive
