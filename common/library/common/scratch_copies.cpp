// Work copies of a layer's data files in the scratch directory.
#include "scratch_copies.h"

#include "replacement_file.h"

#include "common_message.h"
#include "common_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

namespace {

const char SESSION_PREFIX[] = ".orven_session.";
const char SESSION_SUFFIX[] = ".lock";

// The scratch directory, trimmed of blanks and tabs ("" when unset).
std::string scratch_directory() {
  const char *scratch = getenv("ORVEN_SCRATCH_PATH");
  std::string value = scratch != nullptr ? scratch : "";
  const size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
  return value.size() > 251 ? "" : value;
}

// The tag a session lock file's name carries ("" when it is no such name):
// "s" and sixteen hexadecimal digits.
std::string session_of(const std::string &name) {
  const size_t prefix = strlen(SESSION_PREFIX), suffix = strlen(SESSION_SUFFIX);
  if (name.size() != prefix + 17 + suffix || name.compare(0, prefix, SESSION_PREFIX) != 0 ||
      name.compare(name.size() - suffix, suffix, SESSION_SUFFIX) != 0 || name[prefix] != 's')
    return "";
  const std::string tag = name.substr(prefix, 17);
  if (tag.find_first_not_of("0123456789abcdef", 1) != std::string::npos) return "";
  return tag;
}

std::vector<std::string> names_in(const std::string &directory) {
  std::vector<std::string> names;
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (struct dirent *entry = readdir(dir)) names.push_back(entry->d_name);
  closedir(dir);
  return names;
}

// The tag of a session that a temporary file's name carries ("" when it
// carries none of a session's form): "Tmp", ten characters, ".", the tag,
// ".tmp".
std::string tag_of_temporary(const std::string &name) {
  const size_t start = 14, length = 17;
  if (name.size() != start + length + 4) return "";
  const std::string tag = name.substr(start, length);
  if (tag[0] != 's' || tag.find_first_not_of("0123456789abcdef", 1) != std::string::npos ||
      !temporary_file_of_owner(name.c_str(), tag.c_str()))
    return "";
  return tag;
}

// Removes, in `directory` (whose entries are `names`), the temporary files
// of the session `tag`, each only where it is a regular file: its name and
// the session's free lock prove it the gone session's, so it is not read
// and goes at any size; a fifo or a link at such a name is no file a
// session made and stays.  False when a file of the session could not be
// removed, so that its lock file is kept for a later start to judge again.
bool clear_session_files(const std::string &directory, const std::vector<std::string> &names,
                         const std::string &tag) {
  bool cleared = true;
  for (const std::string &file : names) {
    if (!temporary_file_of_owner(file.c_str(), tag.c_str())) continue;
    const std::string path = directory + "/" + file;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) cleared = false;
      continue;
    }
    if (S_ISREG(st.st_mode) && unlink(path.c_str()) != 0 && errno != ENOENT) cleared = false;
  }
  return cleared;
}

// The entries of `directory`; false when it exists and cannot be listed.
bool list_directory(const std::string &directory, std::vector<std::string> *names) {
  names->clear();
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return errno == ENOENT || errno == ENOTDIR;
  errno = 0;
  while (struct dirent *entry = readdir(dir)) names->push_back(entry->d_name);
  const bool listed = errno == 0;
  closedir(dir);
  return listed;
}

// The largest lock file read: a session records a few directories.
const off_t LARGEST_LOCK = 1 << 20;

// The first line of every lock file a session writes, "session <tag>",
// on disk before the session makes any file: what tells a lock file this
// system wrote from anything else at such a name (a user's empty file).
const char SESSION_LINE[] = "session ";

// A line of a lock file that holds a replacement not yet judged.
const char HELD[] = "held ";

// How a lock file reads: whole, a session's; not written by a session (it
// does not begin with the line of the session its name carries); or not
// read whole, or holding a line no session writes.
enum class lock_text { whole, foreign, unreadable };

// The directories outside the scratch directory that the lock file of the
// session `tag` (open at `fd`) records, one absolute path a line, and the
// replacements it holds (`held`, each line without its word); both empty
// unless it reads whole.  One that does not leaves what the session made
// for a later start to judge; one not a session's, all of it.
lock_text recorded_lines(int fd, const std::string &tag, std::vector<std::string> *directories,
                         std::vector<std::string> *held) {
  directories->clear();
  held->clear();
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size > LARGEST_LOCK) return lock_text::unreadable;
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (ssize_t count; (count = pread(fd, buffer, sizeof buffer, offset)) != 0;) {
    if (count < 0) {
      if (errno == EINTR) continue;
      return lock_text::unreadable;
    }
    text.append(buffer, static_cast<size_t>(count));
    offset += count;
    if (offset > LARGEST_LOCK) return lock_text::unreadable;
  }
  const std::string first = SESSION_LINE + tag + "\n";
  if (text.compare(0, first.size(), first) != 0) return lock_text::foreign;
  // Nothing of a lock file that holds what no session writes is trusted.
  std::vector<std::string> found, holds;
  const size_t word = strlen(HELD);
  for (size_t at = first.size(); at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return lock_text::unreadable;
    if (text[at] == '/')
      found.push_back(text.substr(at, end - at));
    else if (text.compare(at, word, HELD) == 0 && end > at + word)
      holds.push_back(text.substr(at + word, end - at - word));
    else
      return lock_text::unreadable;
    at = end + 1;
  }
  *directories = found;
  *held = holds;
  return lock_text::whole;
}

bool recorded_directories(int fd, const std::string &tag, std::vector<std::string> *directories) {
  std::vector<std::string> held;
  return recorded_lines(fd, tag, directories, &held) == lock_text::whole && held.empty();
}

// The lock file of the session `tag` in the scratch directory, opened and
// locked: the session is gone.  -1 when it is live, absent, or cannot be
// opened or judged.
int lock_gone_session(const std::string &directory, const std::string &tag) {
  const std::string lock = directory + "/" + SESSION_PREFIX + tag + SESSION_SUFFIX;
  const int fd = open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // Locked: its process lives (or one it started without a new program).
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string &session_tag() {
  static std::string *tag = new std::string;  // still there for the exit handler
  return *tag;
}

std::string &session_lock() {
  static std::string *lock = new std::string;  // still there for the exit handler
  return *lock;
}

pid_t &session_process() {
  static pid_t process = 0;
  return process;
}

// The session's lock file, held open (and so locked) for the process's life.
int &session_descriptor() {
  static int descriptor = -1;
  return descriptor;
}

std::vector<std::string> &session_directories() {
  static std::vector<std::string> directories;
  return directories;
}

// The lock file's size before this session's held line, -1 when none.
off_t &session_held_at() {
  static off_t at = -1;
  return at;
}

// Clears the files of the session `tag`, whose lock file is open at `fd`
// and locked here, in the scratch directory `directory` (whose entries are
// `names`) and in each directory its lock file records; true when every
// one is gone, so that the lock file, the session's only witness, may go
// after them.  One that holds a replacement not yet judged keeps them all;
// one not read whole keeps those outside the scratch directory; one that
// no session wrote (*foreign then true) keeps everything.
bool clear_session(const std::string &directory, const std::vector<std::string> &names,
                   const std::string &tag, int fd, bool *foreign) {
  std::vector<std::string> recorded, held, entries;
  const lock_text text = recorded_lines(fd, tag, &recorded, &held);
  *foreign = text == lock_text::foreign;
  if (*foreign || (text == lock_text::whole && !held.empty())) return false;
  bool cleared = clear_session_files(directory, names, tag) && text == lock_text::whole;
  for (const std::string &elsewhere : recorded) {
    if (!list_directory(elsewhere, &entries))
      cleared = false;
    else if (!clear_session_files(elsewhere, entries, tag))
      cleared = false;
  }
  return cleared;
}

// The sessions other than this one that the temporary files among `names`
// are tagged with, each once, in the order their first files come.
std::vector<std::string> other_sessions_of_temporaries(const std::vector<std::string> &names) {
  std::vector<std::string> tags;
  for (const std::string &name : names) {
    const std::string tag = tag_of_temporary(name);
    if (tag.empty() || tag == session_tag()) continue;
    bool seen = false;
    for (const std::string &other : tags) seen = seen || other == tag;
    if (!seen) tags.push_back(tag);
  }
  return tags;
}

// Names, once a start, the sessions whose files in `directory` (entries
// `names`) stay because no lock file of theirs is found: nothing but a lock
// file that no process holds proves a session gone (a user may have
// removed a live one's), so they are left for the user.  The lock file is
// looked for before the files are counted: a start that clears a session
// removes its files before its lock file, so what is counted after the
// lock file was found missing was left without one.
void name_unproved_sessions(const std::string &directory, const std::vector<std::string> &names) {
  const std::string scratch = scratch_directory();
  for (const std::string &tag : other_sessions_of_temporaries(names)) {
    struct stat st;
    const std::string lock = scratch + "/" + SESSION_PREFIX + tag + SESSION_SUFFIX;
    if (lstat(lock.c_str(), &st) == 0 || errno != ENOENT) continue;
    int count = 0;
    for (const std::string &file : names)
      if (temporary_file_of_owner(file.c_str(), tag.c_str()) &&
          lstat((directory + "/" + file).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ++count;
    if (count > 0)
      report_failure_format(0, "clear_gone_sessions", 0,
                            "%d file(s) of session %s are kept in %s: no lock file %s is found "
                            "to prove that session gone; remove them by hand once no program of "
                            "that session runs",
                            count, tag.c_str(), directory.c_str(), lock.c_str());
  }
}

// Locked and given its session's line `first`, on disk, before any file of
// the session is made.  Made whole before it has its name where the file
// system can (an unnamed file in `directory`, linked at `lock` once
// written), so that a start killed meanwhile leaves nothing at the name;
// elsewhere made at its name first, and a start killed before the line is
// in it leaves an empty file there, which no start takes for a session's.
// The descriptor, or -1: *taken when the name is taken, else *why.
int made_lock_file(const std::string &directory, const std::string &lock, const std::string &first,
                   bool *taken, const char **why) {
  *taken = false;
  *why = nullptr;
  for (const bool unnamed : {true, false}) {
    const int fd =
        unnamed ? open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)
                : open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && unnamed) continue;
    if (fd < 0) {
      *taken = errno == EEXIST;
      if (!*taken) *why = strerror(errno);
      return -1;
    }
    const char *failed = nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) failed = strerror(errno);
    if (failed == nullptr) {
      const ssize_t written = pwrite(fd, first.data(), first.size(), 0);
      if (written != static_cast<ssize_t>(first.size()))
        failed = written < 0 ? strerror(errno) : "a short write";
      else if (fdatasync(fd) != 0)
        failed = strerror(errno);
    }
    if (failed == nullptr && unnamed) {
      char self[64];
      snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
      if (linkat(AT_FDCWD, self, AT_FDCWD, lock.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
      *taken = errno == EEXIST;
      close(fd);
      if (*taken) return -1;
      continue;  // no way to name it (no /proc, say): made at its name
    }
    if (failed == nullptr) return fd;
    if (!unnamed) unlink(lock.c_str());
    close(fd);
    *why = failed;
    return -1;
  }
  return -1;
}

}  // namespace

int scratch_lock_file_text(int fd, const std::string &tag, std::vector<std::string> *directories,
                           std::vector<std::string> *held) {
  return static_cast<int>(recorded_lines(fd, tag, directories, held));
}

const char *scratch_session_tag(void) {
  return session_tag().c_str();
}

void clear_gone_sessions(void) {
  const std::string directory = scratch_directory();
  if (directory.empty()) return;
  const std::vector<std::string> names = names_in(directory);
  for (const std::string &name : names) {
    const std::string tag = session_of(name);
    if (tag.empty() || tag == session_tag()) continue;
    const int fd = lock_gone_session(directory, tag);
    if (fd < 0) continue;
    // Gone: no process of that session makes files with its tag any more,
    // here or in the directories its lock file records.
    bool foreign = false;
    if (clear_session(directory, names, tag, fd, &foreign))
      unlink((directory + "/" + name).c_str());
    else if (foreign)
      report_failure_format(0, "clear_gone_sessions", 0,
                            "The file %s/%s is kept: it is no lock file that a session wrote, "
                            "and the files tagged %s stay with it",
                            directory.c_str(), name.c_str(), tag.c_str());
    close(fd);
  }
  name_unproved_sessions(directory, names_in(directory));
}

void clear_gone_sessions_in(const char *directory) {
  const std::string scratch = scratch_directory();
  if (scratch.empty() || directory == nullptr || directory[0] == '\0') return;
  std::vector<std::string> names;
  if (!list_directory(directory, &names)) return;
  for (const std::string &tag : other_sessions_of_temporaries(names)) {
    // Without its lock file, or with one held, the session is not proved
    // gone: its files stay.
    const int fd = lock_gone_session(scratch, tag);
    if (fd < 0) continue;
    // A lock file that holds a replacement, or cannot be read to say it
    // holds none, or that no session wrote, keeps the session's files.
    std::vector<std::string> recorded;
    if (recorded_directories(fd, tag, &recorded)) clear_session_files(directory, names, tag);
    close(fd);
  }
  name_unproved_sessions(directory, names_in(directory));
}

Boolean scratch_session_directory(const char *directory) {
  static const char FUNCTION[] = "scratch_session_directory";
  if (session_tag().empty() || session_descriptor() < 0 || directory == nullptr) return True;
  char *real = realpath(directory[0] != '\0' ? directory : ".", nullptr);
  if (real == nullptr) {
    report_failure_format(0, FUNCTION, 0,
                          "Directory %s cannot be found (%s): what this session leaves there if "
                          "it is killed is cleared only by a start that looks there",
                          directory, strerror(errno));
    return False;
  }
  const std::string path = real;
  free(real);
  for (const std::string &known : session_directories())
    if (known == path) return True;
  // The line goes in whole, before any file of the session is made there;
  // a part of one is taken back.
  const std::string line = path + "\n";
  const int fd = session_descriptor();
  struct stat st;
  const char *why = path.find('\n') != std::string::npos ? "its name holds a line end" : nullptr;
  if (why == nullptr && fstat(fd, &st) != 0) why = strerror(errno);
  if (why == nullptr) {
    const ssize_t written = pwrite(fd, line.data(), line.size(), st.st_size);
    if (written != static_cast<ssize_t>(line.size())) {
      why = written < 0 ? strerror(errno) : "a short write";
      if (ftruncate(fd, st.st_size) != 0) why = strerror(errno);
    }
  }
  if (why != nullptr) {
    report_failure_format(0, FUNCTION, 0,
                          "The session's lock file %s cannot record directory %s (%s): what this "
                          "session leaves there if it is killed is cleared only by a start that "
                          "looks there",
                          session_lock().c_str(), path.c_str(), why);
    return False;
  }
  session_directories().push_back(path);
  return True;
}

void settle_gone_sessions(Boolean (*judge)(const char *record, void *data), void *data) {
  const std::string directory = scratch_directory();
  if (directory.empty() || judge == nullptr) return;
  for (const std::string &name : names_in(directory)) {
    const std::string tag = session_of(name);
    if (tag.empty() || tag == session_tag()) continue;
    const int fd = lock_gone_session(directory, tag);
    if (fd < 0) continue;
    std::vector<std::string> recorded, held;
    bool settled = recorded_lines(fd, tag, &recorded, &held) == lock_text::whole && !held.empty();
    for (const std::string &record : held)
      if (settled && !judge(record.c_str(), data)) settled = false;
    if (settled) {
      // The lock file again as it stood before its first held line: its
      // session's line and the directories alone, for the cleaner.  It is
      // open read-only, so it is written through a descriptor of its own,
      // under the lock held here; written over before it is cut short, so
      // that it never stands without its session's line.
      std::string text = SESSION_LINE + tag + "\n";
      for (const std::string &line : recorded) text += line + "\n";
      const std::string lock = directory + "/" + name;
      const int out = open(lock.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      if (out >= 0) {
        if (pwrite(out, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
            ftruncate(out, static_cast<off_t>(text.size())) != 0)
          report_failure_format(0, "settle_gone_sessions", 0,
                                "The lock file %s cannot be rewritten (%s): the session's "
                                "files stay for a later start",
                                lock.c_str(), strerror(errno));
        close(out);
      }
    }
    close(fd);
  }
}

Boolean scratch_session_hold(const char *record) {
  static const char FUNCTION[] = "scratch_session_hold";
  if (session_tag().empty() || session_descriptor() < 0) return True;
  const std::string line = std::string(HELD) + (record != nullptr ? record : "") + "\n";
  const int fd = session_descriptor();
  struct stat st;
  const char *why = line.find('\n') != line.size() - 1 ? "it holds a line end" : nullptr;
  if (why == nullptr && session_held_at() >= 0) why = "it holds another";
  if (why == nullptr && fstat(fd, &st) != 0) why = strerror(errno);
  if (why == nullptr) {
    // On disk before the replacement it guards begins.
    const ssize_t written = pwrite(fd, line.data(), line.size(), st.st_size);
    if (written != static_cast<ssize_t>(line.size()))
      why = written < 0 ? strerror(errno) : "a short write";
    else if (fdatasync(fd) != 0)
      why = strerror(errno);
    if (why != nullptr && ftruncate(fd, st.st_size) != 0) why = strerror(errno);
  }
  if (why != nullptr) {
    report_failure_format(0, FUNCTION, 0, "The session's lock file %s cannot hold %s (%s)",
                          session_lock().c_str(), record != nullptr ? record : "", why);
    return False;
  }
  session_held_at() = st.st_size;
  return True;
}

void scratch_session_release(void) {
  if (session_held_at() < 0 || session_descriptor() < 0) return;
  // A release that fails leaves the line for the next start to judge.
  if (ftruncate(session_descriptor(), session_held_at()) == 0) session_held_at() = -1;
}

Boolean scratch_session_start(void) {
  static const char FUNCTION[] = "scratch_session_start";
  if (!session_tag().empty()) return True;
  const std::string directory = scratch_directory();
  if (directory.empty()) return True;
  clear_gone_sessions();
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    char tag[24];
    snprintf(tag, sizeof tag, "s%08x%08x", static_cast<unsigned>(getpid()),
             static_cast<unsigned>(now.tv_nsec) ^ (static_cast<unsigned>(now.tv_sec) << 8) ^
                 (attempt * 0x9e3779b9u));
    const std::string lock = directory + "/" + SESSION_PREFIX + tag + SESSION_SUFFIX;
    bool taken = false;
    const char *why = nullptr;
    const int fd =
        made_lock_file(directory, lock, SESSION_LINE + std::string(tag) + "\n", &taken, &why);
    if (taken) continue;
    if (fd < 0) {
      report_failure_format(0, FUNCTION, 0,
                            "The session's lock file %s cannot be made (%s): its working "
                            "copies are not cleared if it is killed",
                            lock.c_str(), why);
      return False;
    }
    // Held open, and so locked, until the process ends; every end through
    // exit clears the session's files and then the lock file
    // (scratch_session_end); a process it forked leaves both.
    session_tag() = tag;
    session_lock() = lock;
    session_process() = getpid();
    session_descriptor() = fd;
    temporary_file_owner(tag);
    atexit(scratch_session_end);
    return True;
  }
  report_failure_format(0, FUNCTION, 0,
                        "No lock file name is free for the session in %s: its working "
                        "copies are not cleared if it is killed",
                        directory.c_str());
  return False;
}

void scratch_session_end(void) {
  const int fd = session_descriptor();
  if (fd < 0 || getpid() != session_process()) return;
  session_descriptor() = -1;
  const std::string &lock = session_lock();
  const std::string directory = lock.substr(0, lock.rfind('/'));
  // The lock file goes only after every file of the session: one that stays
  // (a replacement held, a file that cannot be removed) keeps it, unlocked
  // once the process is gone, for the next start to judge.
  std::vector<std::string> names;
  bool foreign = false;
  if (list_directory(directory, &names) &&
      clear_session(directory, names, session_tag(), fd, &foreign))
    unlink(lock.c_str());
  close(fd);
}
