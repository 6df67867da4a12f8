// Side files of a layer: read, removed and made only where they are the
// system's own.
#include "layer_side_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpublic.h"
#include "layer_files_held.h"
#include "pg_access.h"

namespace side_files {

// Only tells the user: the caller still decides what to return. It passes code 0 and no function
// name, where create's refusal passes -1 and the caller's function.
void kept(const std::string &path, const std::string &why) {
  report_failure_format(0, nullptr, 0, "File %s is kept: %s", path.c_str(), why.c_str());
}

namespace {

const char PART_SUFFIX[] = ".part";

// Whether another catalogued layer holds the file; *note is then the note
// of it kept, in the words a removal keeps any file another layer holds
// with.  A guard that cannot look holds it too.
bool held_elsewhere(const std::string &path, int32_t product_id, std::string *note) {
  std::vector<layer_files::use> uses = {{path.c_str()}};
  std::vector<layer_files::held> found;
  // The look runs with reports switched off and the setting put back straight after, because its
  // outcome reaches the user through *note, in words that name the file.
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  const Boolean looked = layer_files::held_by_other_layers(product_id, uses, &found, "side file");
  user_msg.destination = destination;
  pg_clear_error();
  if (!looked) {
    *note = "File " + path + " is kept: the other layers' headers could not be looked at";
    return true;
  }
  if (found.empty()) return false;
  // One holder is enough to keep the file, so the note names the first found and passes over the
  // rest.
  const layer_files::held &h = found.front();
  if (h.unread)
    *note = "File " + path + " is kept: header " + h.header_path + " of GIS layer \"" + h.layer +
            "\" cannot be read and may name it; mend or remove GIS layer \"" + h.layer + "\" first";
  else if (h.header)
    *note = "File " + path + " is the header of GIS layer \"" + h.layer + "\" and is kept";
  else
    *note = "File " + path + " is named by GIS layer \"" + h.layer + "\" too and is kept";
  return true;
}

}  // namespace

const char SWITCH_SUFFIX[] = ".switch";
// Appended to the full path, so a staged file lies in its target's directory and a plain rename
// puts it in place. The record is staged the same way, at header + ".switch.saving".
const char STAGED_SUFFIX[] = ".saving";

namespace {
const std::string SWITCH_FIRST_LINE = "ORVEN basin layer save\n";
}  // namespace

// The first line counts only with its line break. A text cut short inside it, or an empty one,
// compares unequal and is no record.
bool switch_text(const std::string &text) {
  return text.compare(0, SWITCH_FIRST_LINE.size(), SWITCH_FIRST_LINE) == 0;
}

// Looser than switch_text, for a file whose writer may have been killed: a beginning of the first
// line passes too, so "ORVEN bas" and an empty file do, while "ORVEN basic" does not.
bool switch_part_text(const std::string &text) {
  return switch_text(text) || SWITCH_FIRST_LINE.compare(0, text.size(), text) == 0;
}

// Each line a key, a blank and a value; the last line may be cut short.
bool codes_part_text(const std::string &text) {
  static const char *const KEYS[] = {"flow ", "basin "};
  size_t start = 0;
  for (const char *key : KEYS) {
    // The text may stop at a line's end: an empty file, or one with the "flow " line alone, is
    // still a part of this system's writing.
    if (start == text.size()) return true;
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    const std::string head(key);
    // A line shorter than its key must be a beginning of it ("ba" for "basin "); a longer one must
    // start with the whole key, and its value is not looked at.
    if (line.size() < head.size() ? head.compare(0, line.size(), line) != 0
                                  : line.compare(0, head.size(), head) != 0)
      return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
  // Anything after the second line makes the text foreign, and clear then keeps the file.
  return start == text.size();
}

// *text is emptied first and *why is set only with found::other. Each reason here begins with "it
// ", which save_switch::finish cuts off with substr(3) to fit its own sentence; keep that
// beginning in any new reason.
found read(const std::string &path, std::string *text, std::string *why) {
  text->clear();
  struct stat st;
  const int descriptor = open_regular_file_with(path.c_str(), O_RDONLY | O_NOFOLLOW, &st);
  if (descriptor < 0) {
    // Saved before the lstat calls below, which may overwrite errno. They tell a name that is free
    // from one that is taken but could not be opened; a link to nowhere counts as taken, since
    // lstat does not follow it.
    const int error = errno;
    struct stat here;
    if (lstat(path.c_str(), &here) != 0 && errno == ENOENT) return found::nothing;
    if (lstat(path.c_str(), &here) == 0 && !S_ISREG(here.st_mode))
      *why = std::string("it is ") + file_kind_text(here.st_mode) + ", not a file this system made";
    else
      *why = std::string("it cannot be read (") + file_error_text(error) + ")";
    return found::other;
  }
  if (st.st_size > static_cast<off_t>(LARGEST)) {
    close(descriptor);
    *why = "it is larger than a file this system makes there";
    return found::other;
  }
  char buffer[8192];
  ssize_t count = 0;
  // The size is tested again on each turn because the file may grow after it was opened: the text
  // passes LARGEST by at most one buffer before the loop stops, and is then refused. A read broken
  // off by a signal is tried again.
  while (text->size() <= LARGEST &&
         ((count = ::read(descriptor, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)))
    if (count > 0) text->append(buffer, static_cast<size_t>(count));
  close(descriptor);
  if (count < 0 || text->size() > LARGEST) {
    *why = "it cannot be read whole";
    return found::other;
  }
  return found::text;
}

// The last step of freeing a name whose file is judged the system's own:
// removed unless another catalogued layer holds it (then its words) or the
// removal fails (then kept, with the cause).
static bool remove_unless_held(const std::string &path, int32_t product_id) {
  std::string why;
  if (held_elsewhere(path, product_id, &why)) {
    report_failure_format(0, nullptr, 0, "%s", why.c_str());
    return false;
  }
  // A file that has gone in the meantime counts as removed: what the callers need is a free name.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    kept(path, std::string("it cannot be removed (") + file_error_text(errno) + ")");
    return false;
  }
  return true;
}

// True means the name is free, whether nothing stood there or the file was removed. False means
// the file stays and the user has been told why. The content is judged before the other layers'
// headers are looked at.
bool clear(const std::string &path, content_check ours, int32_t product_id) {
  std::string text, why;
  switch (read(path, &text, &why)) {
    case found::nothing:
      return true;
    case found::other:
      kept(path, why);
      return false;
    case found::text:
      break;
  }
  if (!ours(text)) {
    kept(path, "its content is not what this system writes there");
    return false;
  }
  return remove_unless_held(path, product_id);
}

// Takes no content check, so it is for names a save's record vouches for. The file is never read,
// and LARGEST, which would stop clear at a big staged raster, does not apply. A link or another
// special file is still kept.
bool clear_named(const std::string &path, int32_t product_id) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    kept(path, std::string("it cannot be looked at (") + file_error_text(errno) + ")");
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    kept(path,
         std::string("it is ") + file_kind_text(st.st_mode) + ", not a file this system made");
    return false;
  }
  return remove_unless_held(path, product_id);
}

namespace {
// The mark of a held partial file, and its value.
const char HELD_MARK[] = "user.orven.partial";
const char HELD_MARK_VALUE[] = "ORVEN partial file";
}  // namespace

// The descriptor returned carries the lock, so the writer must keep it open until release_held. On
// failure the result is -1 with errno telling the cause, and nothing is reported here.
int create_held(const std::string &path) {
  const int descriptor =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return -1;
  // Locked before it is marked: a marked file whose lock is free has no
  // writer left.
  if (flock(descriptor, LOCK_EX) != 0) {
    const int error = errno;
    unlink(path.c_str());
    close(descriptor);
    errno = error;
    return -1;
  }
  // The closing zero is left out, so the stored value is 18 bytes long, the length clear_held asks
  // for.
  fsetxattr(descriptor, HELD_MARK, HELD_MARK_VALUE, sizeof HELD_MARK_VALUE - 1, 0);
  return descriptor;
}

// The mark goes while the lock is still held. Closed first, the finished file would for a moment
// be marked and unlocked, which is how clear_held knows an abandoned one, and it could be removed.
int release_held(int descriptor) {
  fremovexattr(descriptor, HELD_MARK);
  return close(descriptor);
}

bool clear_held(const std::string &path, int32_t product_id) {
  // O_NONBLOCK keeps the open from waiting for a writer when a fifo stands at the name. Such an
  // open succeeds, so the file's kind is tested again on the descriptor below.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    const int error = errno;
    struct stat here;
    if (lstat(path.c_str(), &here) != 0 && errno == ENOENT) return true;
    if (lstat(path.c_str(), &here) == 0 && !S_ISREG(here.st_mode))
      kept(path,
           std::string("it is ") + file_kind_text(here.st_mode) + ", not a file this system made");
    else
      kept(path, std::string("it cannot be read (") + file_error_text(error) + ")");
    return false;
  }
  struct stat st;
  if (fstat(descriptor, &st) != 0) {
    const int error = errno;
    close(descriptor);
    kept(path, std::string("it cannot be read (") + file_error_text(error) + ")");
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    close(descriptor);
    kept(path,
         std::string("it is ") + file_kind_text(st.st_mode) + ", not a file this system made");
    return false;
  }
  // Does not wait: a lock held elsewhere fails at once with EWOULDBLOCK, and the file is left
  // without a note, since a partial file being written is nothing unusual.
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(descriptor);
    // A writer that lives is writing it
    if (error != EWOULDBLOCK)
      kept(path, std::string("its writer cannot be told (") + file_error_text(error) + ")");
    return false;
  }
  // One byte more than the 18 of the value, so that a mark 19 bytes long is read and refused by
  // its length instead of passing for the right one.
  char mark[sizeof HELD_MARK_VALUE] = "";
  const ssize_t length = fgetxattr(descriptor, HELD_MARK, mark, sizeof mark);
  const int error = errno;
  std::string why;
  if (length < 0 && error == ENODATA)
    why = "no writer of this system marked it its own";
  else if (length < 0)
    why = std::string("its writer's mark cannot be read (") + file_error_text(error) + ")";
  else if (static_cast<size_t>(length) != sizeof HELD_MARK_VALUE - 1 ||
           memcmp(mark, HELD_MARK_VALUE, sizeof HELD_MARK_VALUE - 1) != 0)
    why = "no writer of this system marked it its own";
  // The lock and the mark belong to the open file, but unlink works on the name. Device and inode
  // must agree, or a file renamed to this name since the open would be removed in its place.
  struct stat named;
  if (why.empty() &&
      (lstat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino))
    why = "another file took its name while it was looked at";
  // Removed under the lock taken: no writer of it can start again
  const bool cleared = why.empty() && remove_unless_held(path, product_id);
  close(descriptor);
  // With an empty reason and a false result, remove_unless_held has already told the user, so no
  // second note is given.
  if (!why.empty()) kept(path, why);
  return cleared;
}

// O_EXCL makes the open below fail if another file takes the name after clear freed it, so a file
// found there is never written over. Returns -1 once the failure is reported; otherwise the caller
// owns the descriptor.
int create(const std::string &path, content_check ours, int32_t product_id, const char *function) {
  if (!clear(path, ours, product_id)) {
    report_failure_format(-1, function, 0,
                          "File %s stands where this system writes a file of its own; it is kept "
                          "and nothing is written",
                          path.c_str());
    return -1;
  }
  const int descriptor =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
  if (descriptor < 0) report_failure(103, path.c_str(), function, 0);
  return descriptor;
}

// The process number keeps two processes writing beside the same path apart: process 4711 gets
// path + ".4711.part".
std::string part_name(const std::string &path) {
  return path + "." + std::to_string(static_cast<long>(getpid())) + PART_SUFFIX;
}

bool is_part_of(const std::string &name, const std::string &base) {
  const size_t suffix = strlen(PART_SUFFIX);
  // The shortest match has a dot, one digit and the suffix after the base: for base "x" that is
  // "x.7.part", 1 + 2 + 5 = 8 characters. The length test also keeps the indexing below within the
  // name.
  if (base.empty() || name.size() < base.size() + 2 + suffix ||
      name.compare(0, base.size(), base) != 0 || name[base.size()] != '.' ||
      name.compare(name.size() - suffix, suffix, PART_SUFFIX) != 0)
    return false;
  // For "x.42.part" and base "x" this takes 9 - 1 - 1 - 5 = 2 characters from position 2, "42".
  const std::string digits = name.substr(base.size() + 1, name.size() - base.size() - 1 - suffix);
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

void clear_parts(const std::string &path, content_check ours, int32_t product_id) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The names are gathered before any file is removed, so the directory does not change under
  // readdir. Whichever process made a part, clear judges it by its content.
  std::vector<std::string> names;
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (struct dirent *entry = readdir(dir))
    if (is_part_of(entry->d_name, base)) names.push_back(entry->d_name);
  closedir(dir);
  for (const std::string &name : names) clear(directory + "/" + name, ours, product_id);
}

namespace {}  // namespace

std::vector<std::string> recorded_targets(const std::string &record) {
  std::vector<std::string> targets;
  const std::string key = "replace ";
  // Both are read because a save killed before its record was renamed into place has its targets
  // only in the staged one. A target named in both comes back twice.
  for (const std::string &path : {record, record + STAGED_SUFFIX}) {
    std::string text, why;
    if (read(path, &text, &why) != found::text || !switch_text(text)) continue;
    // Whole lines only: a line a kill cut short names no file staged yet
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      if (text.compare(at, key.size(), key) == 0)
        targets.push_back(text.substr(at + key.size(), end - at - key.size()));
  }
  return targets;
}

void clear_basin_side_files(const std::string &header, const std::vector<std::string> &files,
                            int32_t product_id) {
  // An error other than "no such file" counts as there, so that the name goes on to the steps that
  // can report it.
  auto there = [](const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
  };
  const std::string record = header + SWITCH_SUFFIX;
  // A staged name alone proves nothing (a user may keep a file of his own
  // there): a staged file goes where the save's record names its target,
  // whatever its size, and stays, named, otherwise.
  const std::vector<std::string> targets = recorded_targets(record);
  auto staged_by_save = [&](const std::string &file) {
    for (const std::string &target : targets)
      if (target == file) return true;
    return false;
  };
  auto clear_staged = [&](const std::string &path, const std::string &file) {
    struct stat st;
    std::string held;
    if (staged_by_save(file))
      clear_named(path, product_id);
    else if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      kept(path,
           std::string("it is ") + file_kind_text(st.st_mode) + ", not a file this system made");
    else if (held_elsewhere(path, product_id, &held))
      report_failure_format(0, nullptr, 0, "%s", held.c_str());
    else
      kept(path, "no record of a save names it");
  };
  for (const std::string &file : files) {
    if (file.empty()) continue;
    const std::string staged = file + STAGED_SUFFIX;
    if (there(staged)) clear_staged(staged, file);
    // A save packing a staged raster writes its table beside a header name
    // of its own (staged + ".hdr")
    std::string packing = staged + ".hdr";
    // The look for the table's name is quiet, since a staged raster often has no such table. The
    // table is judged by the record's word on the file it was packed for, not by its own name.
    char *table = nullptr;
    const int8_t destination = user_msg.destination;
    user_msg.destination = UM_NOWHERE;
    const bool named = file_name(2, &packing[0], &table) && table != nullptr;
    user_msg.destination = destination;
    if (named && there(table)) clear_staged(table, file);
    free(table);
  }
  if (there(record)) clear(record, switch_text, product_id);
  // The record's staged file may be cut short, so the looser check applies to it, while the record
  // itself must have its whole first line.
  if (there(record + STAGED_SUFFIX)) clear(record + STAGED_SUFFIX, switch_part_text, product_id);
  // The record itself goes with the removal's own step for it
  clear_parts(header + BASIN_CODES_RECORD_SUFFIX, codes_part_text, product_id);
}

}  // namespace side_files
