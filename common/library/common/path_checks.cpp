// Path, file and user checks: full directory paths, files that another
// process may still be writing, whole-file reads, the primary installation
// and the privilege of the current user or group.  Failures are reported with
// the function's own name and step 0.
#include "common_globals.h"
#include "common_text.h"
#include "common_message.h"
#include "common_system.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Puts user_msg.parent back on every return of the privilege checks.
struct parent_scope {
  Widget saved;
  // The member initializer runs before the body, so saved takes the old parent before the new one
  // replaces it.
  explicit parent_scope(Widget parent) : saved(user_msg.parent) { user_msg.parent = parent; }
  ~parent_scope() { user_msg.parent = saved; }
};

}  // namespace

// Edits the caller's buffer in place, so the buffer must be writable and the caller goes on with
// the normalized path. A path passes only if it begins with a slash and has another slash later
// on.
Boolean check_directory_path(char *directory_path) {
  static const char FUNCTION[] = "check_directory_path";
  if (directory_path == nullptr)
    return report_failure(-1, "NULL pointer used as input argument", FUNCTION, 0);
  left_justify(directory_path);
  NULL_terminate(directory_path);
  if (strlen(directory_path) > ORVEN_PATH_SIZE - 1)
    return report_failure(302, directory_path, FUNCTION, 0);
  const char *last = strrchr(directory_path, '/');
  if (last == nullptr) {
    return report_failure_format(-1, FUNCTION, 0, "%s subdirectory of current directory",
                                 directory_path);
  }
  // The last slash is also the first character, so "/" is refused here, and so is a name directly
  // below the root such as "/data".
  if (last == directory_path) {
    return report_failure_format(-1, FUNCTION, 0, "%s disk root directory", directory_path);
  }
  if (directory_path[0] != '/') {
    return report_failure_format(-1, FUNCTION, 0, "%s not a full pathname", directory_path);
  }
  // One trailing slash is dropped so that callers can append "/name": "/data/gis/" becomes
  // "/data/gis".
  size_t length = strlen(directory_path);
  if (directory_path[length - 1] == '/') directory_path[length - 1] = '\0';
  return True;
}

// Looks at the file's size again and again, sleeping between looks, until two successive looks
// agree. On failure it returns with *exists and *size untouched; a file that does not exist is a
// success with both set to 0.
Boolean check_file_stopped_growing(char *file, unsigned char *exists, int64_t *size) {
  static const char FUNCTION[] = "check_file_stopped_growing";
  if (file == nullptr || exists == nullptr || size == nullptr)
    return report_failure(-1, "NULL pointer used as input argument", FUNCTION, 0);
  left_justify(file);
  NULL_terminate(file);
  if (strlen(file) > ORVEN_PATH_SIZE - 1) return report_failure(302, file, FUNCTION, 0);
  const char *name = "ORVEN_FILE_SIZE_PAUSE_SECONDS";
  const char *value = getenv(name);
  if (value == nullptr) return report_failure(301, name, FUNCTION, 0);
  // The number routine takes writable text, so it works on a copy and the process environment
  // stays as it is.
  std::string text(value);
  uint32_t pause = 0;
  switch (orven_atoul(&text[0], &pause)) {
    case ORVEN_NUMBER_VALID:
      break;
    case ORVEN_NUMBER_RANGE:
      return report_failure(306, value, FUNCTION, 0);
    default:
      return report_failure(307, value, FUNCTION, 0);
  }

  bool looked = false;
  int64_t previous = 0;
  // No limit on the number of looks: a file that keeps changing keeps the caller here. Sizes of
  // 100, 250 and 250 return 250 at the third look, after two pauses.
  for (;;) {
    struct stat status;
    if (stat(file, &status) != 0) {
      // Only ENOENT counts as absence, also when the file vanishes between two looks; every other
      // stat error is reported.
      if (errno != ENOENT) return report_failure(111, file, FUNCTION, 0);
      *exists = 0;
      *size = 0;
      return True;
    }
    int64_t current = static_cast<int64_t>(status.st_size);
    // The first look has nothing to compare with; without the flag an empty file would match the
    // initial 0 at once.
    if (looked && current == previous) {
      *exists = 1;
      *size = current;
      return True;
    }
    looked = true;
    previous = current;
    sleep(pause);
  }
}

// Reads with one read-only descriptor until the size seen at the start is in
// (or the file ends early); a file that grows meanwhile is cut at that size.
Boolean file_get_contents(const char *file_path, char **contents) {
  // The caller frees *contents, also after a False return: once the buffer is allocated, later
  // failures leave it there. Before that it is null.
  static const char FUNCTION[] = "file_get_contents";
  if (contents == nullptr)
    return report_failure(-1, "NULL pointer used as input variable", FUNCTION, 0);
  *contents = nullptr;
  if (file_path == nullptr)
    return report_failure(-1, "NULL pointer used as input variable", FUNCTION, 0);
  if (strlen(file_path) > ORVEN_PATH_SIZE - 1) return report_failure(302, file_path, FUNCTION, 0);

  struct stat status;
  size_t size = 0;
  // A missing file keeps size 0 and so gives the same result as an empty one: an empty string and
  // True.
  if (stat(file_path, &status) == 0) {
    size = static_cast<size_t>(status.st_size);
  } else if (errno != ENOENT) {
    return report_failure(111, file_path, FUNCTION, 0);
  }
  // The extra byte holds the terminator, so even a size of 0 gives a valid string.
  char *buffer = static_cast<char *>(calloc(size + 1, 1));
  if (buffer == nullptr) return report_failure(300, "file contents buffer", FUNCTION, 0);
  *contents = buffer;
  if (size == 0) return True;

  int fd = open(file_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return report_failure(101, file_path, FUNCTION, 0);
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, buffer + done, size - done);
    // A signal interrupted the read before any byte came; the same request is made again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // close may change errno, and the report should carry the reason of the failed read.
      int saved = errno;
      close(fd);
      errno = saved;
      return report_failure(106, file_path, FUNCTION, 0);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  buffer[done] = '\0';
  if (close(fd) != 0) return report_failure(102, file_path, FUNCTION, 0);
  return True;
}

// The installation is primary when the marker file exists below ORVEN_HOME. Its absence is a
// success with *primary 0, so callers must tell a False return from a 0 answer.
Boolean is_primary(unsigned char *primary) {
  static const char FUNCTION[] = "is_primary";
  if (primary == nullptr) return report_failure(-1, "Unable to use NULL argument", FUNCTION, 0);
  *primary = 0;
  const char *value = getenv("ORVEN_HOME");
  if (value == nullptr)
    return report_failure(-1, "Environment variable ORVEN_HOME not defined", FUNCTION, 0);
  std::string home(value);
  left_justify(&home[0]);
  NULL_terminate(&home[0]);
  // The edits above work on the characters and leave the string's own size unchanged; this brings
  // it back in line before it is measured.
  home.resize(strlen(home.c_str()));
  if (home.size() > 236) return report_failure(302, home.c_str(), FUNCTION, 0);
  char directory[ORVEN_PATH_SIZE];
  snprintf(directory, sizeof directory, "%s", home.c_str());
  // The check has already reported its failure under its own name. It also takes off a trailing
  // slash, so "/opt/orven/" and "/opt/orven" lead to the same marker path.
  if (!check_directory_path(directory)) return False;
  std::string marker = std::string(directory) + "/data/common/PRIMARY";
  struct stat status;
  if (stat(marker.c_str(), &status) == 0) {
    *primary = 1;
    return True;
  }
  if (errno == ENOENT) return True;
  return report_failure(111, marker.c_str(), FUNCTION, 0);
}

// Succeeds at once when the effective group is one of the named groups. Otherwise mere membership
// is enough if current is 0; if it is not, a member is told which group to change to.
Boolean privileged_group(unsigned char current, int32_t number_groups, const char *const *groups,
                         Widget parent_widget) {
  static const char FUNCTION[] = "privileged_group";
  parent_scope parent(parent_widget);

  // Step 1: the effective user
  errno = 0;
  struct passwd *user = getpwuid(geteuid());
  if (user == nullptr)
    return report_failure(errno ? 118 : -1, "Unable to get system user information", FUNCTION, 0);
  // Copied because getpwuid returns storage that later calls may overwrite.
  std::string login(user->pw_name);
  gid_t group_id = getegid();

  // Step 2: the named groups by id; the ones that exist are kept for step 3.
  struct found_group {
    std::string name;
    std::vector<std::string> members;
  };
  std::vector<found_group> found;
  for (int32_t i = 0; groups != nullptr && i < number_groups; ++i) {
    if (groups[i] == nullptr) continue;
    // getgrnam returns null both for an unknown group and for an error; only an errno cleared
    // beforehand tells them apart (-1 or 118 in the report).
    errno = 0;
    struct group *entry = getgrnam(groups[i]);
    if (entry == nullptr) {
      report_failure_format(errno ? 118 : -1, FUNCTION, 0,
                            "Unable to get system group information for group \"%.64s\"",
                            groups[i]);
      // An unknown group is reported but does not end the check, so True may still follow such a
      // report.
      continue;
    }
    if (entry->gr_gid == group_id) return True;
    // The next getgrnam may overwrite this entry, so the name and members are copied for step 3.
    found_group item;
    item.name = entry->gr_name;
    for (char **member = entry->gr_mem; member && *member; ++member)
      item.members.push_back(*member);
    found.push_back(item);
  }

  // Step 3: membership
  for (const found_group &item : found) {
    for (const std::string &member : item.members) {
      if (member != login) continue;
      // The first group in list order that has the user as a member decides, and is the one named
      // in the refusal below.
      if (current == 0) return True;
      return report_failure_format(-1, FUNCTION, 0,
                                   "The user's current group is not privileged to this "
                                   "operation. Change current group to \"%.64s\".",
                                   item.name.c_str());
    }
  }

  // Step 4: nobody privileged
  return report_failure(-1, "The current user's groups are not privileged to this operation",
                        FUNCTION, 0);
}

// Compares the effective user's login name exactly, letter case included; null entries are
// skipped, and a null or empty list refuses everyone.
Boolean privileged_user(int32_t number_users, const char *const *users, Widget parent_widget) {
  static const char FUNCTION[] = "privileged_user";
  parent_scope parent(parent_widget);
  struct passwd *user = getpwuid(geteuid());
  if (user == nullptr) return report_failure(-1, "Unable to get login", FUNCTION, 0);
  for (int32_t i = 0; users != nullptr && i < number_users; ++i) {
    if (users[i] != nullptr && strcmp(users[i], user->pw_name) == 0) return True;
  }
  return report_failure(-1, "The current user is not privileged to this operation", FUNCTION, 0);
}
