// Files replaced whole through a temporary file beside them.
#include "replacement_file.h"

#include "common_globals.h"
#include "common_message.h"
#include "common_system.h"
#include "common_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The name temporary_file gives its files ("Tmp", the first five characters
// of the process id in at least five digits, the counter in five, the
// owner's tag, ".tmp"), so that the leftovers of a killed process are found
// as every other temporary file is.
std::string temporary_name(const std::string &directory, long counter) {
  char pid_text[32];
  snprintf(pid_text, sizeof pid_text, "%05ld", static_cast<long>(getpid()));
  pid_text[5] = '\0';
  char counter_text[16];
  snprintf(counter_text, sizeof counter_text, "%05ld", counter);
  const std::string owner = temporary_file_owner();
  return directory + "Tmp" + pid_text + counter_text + (owner.empty() ? "" : "." + owner) + ".tmp";
}

}  // namespace

replacement_file::~replacement_file() {
  abandon();
}

// A new empty temporary file in the directory of `place`, readable by this
// process's user alone from its first byte (a wider file could be opened
// by another user while empty and read once written): its descriptor, or
// -1 with errno and, in *name, the name it met ("" when no name
// could be made).
static int create_private(char *place, std::string *name) {
  left_justify(place);
  NULL_terminate(place);
  name->clear();
  const size_t length = strlen(place);
  if (length == 0 || place[length - 1] == '/') {
    errno = EINVAL;
    return -1;
  }
  const char *slash = strrchr(place, '/');
  const std::string directory =
      slash != nullptr ? std::string(place, static_cast<size_t>(slash + 1 - place)) : "";
  const std::string owner = temporary_file_owner();
  if (length > ORVEN_PATH_SIZE - 1 ||
      directory.size() + (owner.empty() ? 0 : owner.size() + 1) >= 240) {
    errno = ENAMETOOLONG;
    return -1;
  }
  for (long counter = 0; counter <= 99999; ++counter) {
    *name = temporary_name(directory, counter);
    const int fd = ::open(name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST && errno != EISDIR) return -1;
  }
  errno = EEXIST;
  return -1;
}

Boolean private_temporary_file(char *place, char *name) {
  static const char FUNCTION[] = "temporary_file";
  if (place == nullptr || name == nullptr) return report_failure(114, "", FUNCTION, 0);
  std::string made;
  const int fd = create_private(place, &made);
  if (fd < 0) {
    if (errno == ENAMETOOLONG) return report_failure(302, place, FUNCTION, 0);
    if (made.empty()) return report_failure(114, "", FUNCTION, 0);
    return report_failure(103, made.c_str(), FUNCTION, 0);
  }
  if (close(fd) != 0) {
    // A file not closed cleanly is no use, and is nobody's to remove.
    const int cause = errno;
    unlink(made.c_str());
    errno = cause;
    return report_failure(102, made.c_str(), FUNCTION, 0);
  }
  memcpy(name, made.c_str(), made.size() + 1);
  return True;
}

int private_temporary_descriptor(char *place, std::string *name) {
  return create_private(place, name);
}

bool give_identity(int fd, const char *model) {
  struct stat target;
  if (stat(model, &target) != 0) {
    if (errno != ENOENT) return false;
    return fchmod(fd, 0664) == 0;
  }
  struct stat own;
  if (fstat(fd, &own) != 0) return false;
  // Another user's file keeps this user as the new file's owner, as every
  // file replaced by a rename did: a caller that must keep the owner
  // checks first.
  if ((own.st_uid != target.st_uid || own.st_gid != target.st_gid) &&
      fchown(fd, target.st_uid, target.st_gid) != 0 && errno != EPERM) {
    return false;
  }
  return fchmod(fd, target.st_mode & 07777) == 0;
}

bool give_identity_of(const char *path, const char *model) {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool given = give_identity(fd, model);
  const int cause = errno;
  close(fd);
  errno = cause;
  return given;
}

namespace {

// What a code of the file services did, for a report held and told again.
const char *code_step(int32_t option) {
  switch (option) {
    case 101:
      return "opening";
    case 102:
      return "closing";
    case 103:
      return "creating";
    case 104:
      return "removing";
    case 105:
      return "positioning in";
    case 106:
      return "reading";
    case 107:
      return "writing";
    case 112:
      return "moving";
    case 117:
      return "finding";
    default:
      return nullptr;
  }
}

}  // namespace

namespace {

// A report names a temporary file: "/Tmp" and, after it, ".tmp".
bool names_temporary(const std::string &text) {
  const size_t tmp = text.find("/Tmp");
  return tmp != std::string::npos && text.find(".tmp", tmp) != std::string::npos;
}

// Runs `write` with its report held; a failure whose report names a
// temporary file (and, for a file's writer, not its target) is told again
// through `tell`, with the held report's first line and its errno.
Boolean held_and_told(const std::function<Boolean()> &write,
                      const std::function<bool(const std::string &)> &keep,
                      const std::function<Boolean(const char *function, int32_t id,
                                                  const std::string &detail, int cause)> &tell) {
  const int8_t destination = user_msg.destination;
  const char *const previous = user_msg.text;
  user_msg.destination = UM_NOWHERE;
  user_msg.text = nullptr;  // a report sets it
  const Boolean done = write();
  const int cause = errno;
  user_msg.destination = destination;
  if (user_msg.text == nullptr) {
    // Nothing reported: nothing to tell again.
    user_msg.text = previous;
    errno = cause;
    return done;
  }
  if (done) return True;
  const std::string text = user_msg.text;
  const int32_t option = user_msg.option, id = user_msg.id;
  // The report keeps the function's name by its pointer, past this call.
  static std::string function;
  function = user_msg.function != nullptr ? user_msg.function : "";
  errno = cause;
  if (!names_temporary(text) || keep(text))
    return report_failure(option, text.c_str(), function.c_str(), id);
  std::string detail = text.substr(0, text.find('\n'));
  // A writer says of the file it met that it is left as it was; of a
  // temporary file the caller's undo removes, that is not so, and the
  // caller's own words say what is left.
  const std::string kept = ", which is left as it was";
  const size_t tmp = detail.find("/Tmp");
  const size_t end = tmp == std::string::npos ? tmp : detail.find(".tmp", tmp);
  if (end != std::string::npos && detail.compare(end + 4, kept.size(), kept) == 0)
    detail.erase(end + 4, kept.size());
  if (const char *step = code_step(option)) detail = std::string(step) + " " + detail;
  return tell(function.c_str(), id, detail, cause);
}

}  // namespace

Boolean in_target_words(const char *what, const char *target, const char *left,
                        const std::function<Boolean()> &write) {
  // A report that names the layer's own file is told as it was made.
  return held_and_told(
      write, [&](const std::string &text) { return text.find(target) != std::string::npos; },
      [&](const char *function, int32_t id, const std::string &detail, int cause) {
        return report_failure_format(-1, function, id, "Unable to %s %s, which is %s (%s)\n%s",
                                     what, target, left, detail.c_str(),
                                     cause != 0 ? strerror(cause) : "");
      });
}

Boolean in_layer_words(const char *what, const std::string &layer, const char *left,
                       const std::function<Boolean()> &write) {
  // Only failures are held (an operation on a layer may tell how it goes,
  // that it waits for another's lock, say, while it runs): its failure and
  // what its undoing met are told in one report.
  const char *const previous = user_msg.text;
  user_msg.text = nullptr;  // a report sets it
  std::vector<held_report> held;
  std::vector<held_report> *const outer = hold_error_reports(&held);
  const Boolean done = write();
  const int cause = errno;
  hold_error_reports(outer);
  if (held.empty()) {
    if (user_msg.text == nullptr) user_msg.text = previous;
    errno = cause;
    return done;
  }
  // The first failure that met a temporary file, of the file services or
  // told in words, the system's reason beside them or not (a refusal that
  // names a working copy is no write that failed), is told in the layer's
  // words with its cause.
  size_t first = held.size();
  for (size_t i = 0; !done && i < held.size() && first == held.size(); ++i)
    if (names_temporary(held[i].text) &&
        (code_step(held[i].option) != nullptr || held[i].option == -1 || held[i].option == 118))
      first = i;
  if (first == held.size() && (done || held.size() == 1)) {
    for (const held_report &report : held) report_held(report);
    errno = cause;
    return done;
  }
  std::string told;
  const held_report &head = first < held.size() ? held[first] : held.front();
  if (first < held.size()) {
    std::string detail = head.text.substr(0, head.text.find('\n'));
    if (const char *step = code_step(head.option)) detail = std::string(step) + " " + detail;
    told = "Unable to " + std::string(what) + " GIS layer " + layer + ", which is " + left + "\n" +
           detail + "\n" + (head.cause != 0 ? strerror(head.cause) : "");
  }
  // What the undoing met (a file it could not take away) after it.
  for (size_t i = 0; i < held.size(); ++i)
    if (i != first) told += (told.empty() ? "" : "\n") + held[i].body;
  static std::string function;
  function = head.function;
  errno = head.cause;
  report_failure(-1, told.c_str(), function.c_str(), head.id);
  errno = cause;
  return False;
}

Boolean replacement_file::open(char *place, const char *target, const char *kind) {
  static const char FUNCTION[] = "temporary_file";
  abandon();
  kind_ = kind != nullptr && *kind != '\0' ? kind : "file";
  if (place == nullptr) return report_failure(114, "", FUNCTION, 0);
  target_ = target != nullptr ? target : place;
  std::string made;
  const int fd = create_private(place, &made);
  if (fd < 0) {
    if (errno == ENAMETOOLONG) return report_failure(302, place, FUNCTION, 0);
    if (made.empty()) return report_failure(114, "", FUNCTION, 0);
    return report("make", made.c_str(), errno, FUNCTION);
  }
  if (target == nullptr) target_ = place;  // trimmed
  // A failure leaves an old target as it was, and makes no new one.
  struct stat status;
  target_existed_ = lstat(target_.c_str(), &status) == 0;
  memcpy(temporary_, made.c_str(), made.size() + 1);
  descriptor_ = fd;
  return True;
}

FILE *replacement_file::stream() {
  if (stream_ != nullptr || descriptor_ < 0) return stream_;
  stream_ = fdopen(descriptor_, "w");
  return stream_;
}

bool replacement_file::write_synced(const void *data, size_t size) {
  if (descriptor_ < 0) return false;
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t put = write(descriptor_, p, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    p += put;
    size -= static_cast<size_t>(put);
  }
  return fsync(descriptor_) == 0;
}

bool replacement_file::close_stream() {
  if (stream_ == nullptr) return true;
  FILE *s = stream_;
  stream_ = nullptr;
  descriptor_ = -1;  // fclose closes it
  return fclose(s) == 0;
}

Boolean replacement_file::commit(const char *target) {
  static const char FUNCTION[] = "temporary_file";
  // Reports keep the name given to open (a link to the file, say).
  std::string place = target != nullptr && *target != '\0' ? target : target_;
  if (temporary_[0] == '\0') {
    errno = ENOENT;
    return report("put in place", "no file was made", errno, FUNCTION);
  }
  // A stream closed already leaves the file to be opened again, never
  // through a link put in its place.
  int fd = stream_ != nullptr ? fileno(stream_) : descriptor_;
  int reopened = -1;
  if (fd < 0) fd = reopened = ::open(temporary_, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const bool identity = fd >= 0 && give_identity(fd, place.c_str());
  int cause = errno;
  if (reopened >= 0) close(reopened);
  if (!identity) {
    const std::string detail = temporary_;
    abandon();
    return report("put in place", detail.c_str(), cause, FUNCTION);
  }
  if (stream_ != nullptr && !close_stream()) {
    cause = errno;
    const std::string detail = temporary_;
    abandon();
    return report("write", detail.c_str(), cause, FUNCTION);
  }
  // The move's own report names the temporary file; it is held and given
  // after the target's words.
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  const bool moved = temporary_file(2, &place[0], temporary_, &descriptor_) &&
                     temporary_file(3, &place[0], temporary_, &descriptor_);
  cause = errno;
  user_msg.destination = destination;
  if (moved) {
    temporary_[0] = '\0';
    return True;
  }
  const std::string held = user_msg.text != nullptr ? user_msg.text : "";
  // The move may have taken the temporary file already (across file
  // systems it goes before the last rename); what is left goes silently.
  abandon();
  return report("put in place", held.c_str(), cause, FUNCTION);
}

void replacement_file::discard() {
  // Silently: the report of the failure that led here, and its errno, are
  // the caller's, and a temporary file that is removed loses nothing when
  // its close fails.
  abandon();
}

Boolean replacement_file::failed(const char *step, const char *function) {
  const int cause = errno;
  const std::string detail = temporary_;
  abandon();
  return report(step, detail.c_str(), cause, function);
}

Boolean replacement_file::report(const char *step, const char *detail, int cause,
                                 const char *function) {
  // A held report may end in its own line of reason; the parentheses take
  // its first line and the reason is given once, below.
  std::string first(detail != nullptr ? detail : "");
  const size_t line_end = first.find('\n');
  if (line_end != std::string::npos) first.resize(line_end);
  errno = cause;
  return report_failure_format(
      -1, function, 0, "Unable to %s the new %s for %s, which is %s (%s)\n%s", step, kind_.c_str(),
      target_.c_str(), target_existed_ ? "left as it was" : "not made", first.c_str(),
      cause != 0 ? strerror(cause) : "");
}

bool replacement_file::close_descriptor() {
  if (stream_ != nullptr) return close_stream();
  if (descriptor_ < 0) return true;
  const int fd = descriptor_;
  descriptor_ = -1;
  return close(fd) == 0;
}

void replacement_file::keep() {
  if (stream_ != nullptr) fclose(stream_);
  stream_ = nullptr;
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
  temporary_[0] = '\0';
}

void replacement_file::abandon() {
  const int saved = errno;
  if (stream_ != nullptr) fclose(stream_);
  stream_ = nullptr;
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
  if (temporary_[0] != '\0') unlink(temporary_);
  temporary_[0] = '\0';
  errno = saved;
}
