// The journal of a layer rename (see rename_journal.h).
//
// Why a file in the group's directory and not a catalogue table: it needs
// no change to the catalogue of an installation, it lies with the files it
// names, and it is found from the product identifier, which a rename never
// changes, whichever of the two names the catalogue rows carry when the
// rename was killed.
#include "rename_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive_internal.h"
#include "catalogue_internal.h"
#include "cpublic.h"
#include "layer_side_files.h"
#include "pg_access.h"

namespace rename_journal {

namespace {

const char FIRST_LINE[] = "ORVEN layer rename";

std::string completed_old, completed_new;
// The names of the last rename a recovery of this process undid.
std::string undone_old, undone_new;

// Runs work with every report of the library silenced.
template <typename Work>
auto quietly(Work work) -> decltype(work()) {
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  auto result = work();
  user_msg.destination = destination;
  return result;
}

std::string joined(const std::vector<std::string> &fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) text += (i == 0 ? "" : "\t") + fields[i];
  return text + "\n";
}

// Whether a text is a journal, or a beginning of one cut short by a kill:
// only such a file at a journal's name is the system's to remove.
bool journal_text(const std::string &text) {
  const std::string first = std::string(FIRST_LINE) + "\n";
  return text.compare(0, first.size(), first) == 0 || first.compare(0, text.size(), text) == 0;
}

// Appends text to the journal and syncs it; `create`: a new journal, made
// only where nothing but an old journal stands (side_files::create, which
// reports its own failure, and *why is "" where the name holds a file not
// the system's).  False with *why the system's reason; a new journal not
// written whole is removed, and *left true when it cannot be.
bool append(const std::string &path, const std::string &text, bool create, int32_t product_id,
            const char *function, std::string *why, bool *left) {
  *left = false;
  why->clear();
  int fd = create ? side_files::create(path, journal_text, product_id, function)
                  : open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_APPEND);
  if (fd < 0) {
    // side_files has told why the journal cannot be made.
    if (!create) *why = strerror(errno);
    return false;
  }
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            fdatasync(fd) == 0;
  int cause = errno;
  if (close(fd) != 0 && ok) ok = false, cause = errno;
  if (ok) return true;
  *why = strerror(cause);
  if (create && unlink(path.c_str()) != 0 && errno != ENOENT) *left = true;
  errno = cause;
  return false;
}

// What stands at a journal's name.
enum class reading { none, lines, unreadable };

// The lines of a journal, each split at its tabs.  A last line cut by a
// kill (no line feed) is left out: the change it announced was not begun.
// Only a regular file at the name is read, opened without waiting or
// following a link; anything else there (a fifo, a link) is kept and
// named, and is no journal.  A regular file that does not read whole (a
// disk error, a size no journal has), or a name that cannot be looked at,
// may be a journal: reading::unreadable, and *why says why.
reading read_lines(const std::string &path, std::vector<std::vector<std::string>> *lines,
                   std::string *why) {
  std::string text;
  switch (side_files::read(path, &text, why)) {
    case side_files::found::nothing:
      return reading::none;
    case side_files::found::other: {
      struct stat st;
      if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return reading::unreadable;
      side_files::kept(path, *why);
      return reading::none;
    }
    case side_files::found::text:
      break;
  }
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::vector<std::string> fields;
    const std::string line = text.substr(at, end - at);
    for (size_t start = 0;;) {
      size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    lines->push_back(fields);
  }
  return reading::lines;
}

bool is(const std::vector<std::string> &line, const char *kind, size_t fields) {
  return !line.empty() && line[0] == kind && line.size() == fields + 1;
}

// A journal that holds its first line and a whole "begin" line.
bool begun(const std::vector<std::vector<std::string>> &lines) {
  return lines.size() >= 2 && lines[0].size() == 1 && lines[0][0] == FIRST_LINE &&
         is(lines[1], "begin", 5) && pg_identifier(lines[1][2].c_str(), 0);
}

std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes a directory, so that the renames, creations and removals made in
// it are on the disk.
bool sync_directory(const std::string &directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

// Flushes the directories of every file the journal's lines name (the
// changes made or undone), each once; *failed names the first that fails.
bool sync_named_directories(const std::vector<std::vector<std::string>> &lines,
                            std::string *failed) {
  std::vector<std::string> done;
  for (const std::vector<std::string> &line : lines) {
    if (!is(line, "move", 2) && !is(line, "saved", 2) && !is(line, "written", 1) &&
        !is(line, "remove", 1) && !is(line, "copy", 1))
      continue;
    for (size_t i = 1; i < line.size(); ++i) {
      const std::string directory = directory_of(line[i]);
      bool seen = false;
      for (const std::string &d : done) seen = seen || d == directory;
      if (seen) continue;
      done.push_back(directory);
      if (!sync_directory(directory) && errno != ENOENT) {
        *failed = directory;
        return false;
      }
    }
  }
  return true;
}

// Whether the journal's lines record `copy` as the saved copy of a header
// (about to be made, or made): only then is a file there the rename's own.
bool records_copy(const std::vector<std::vector<std::string>> &lines, const std::string &copy) {
  for (const std::vector<std::string> &line : lines)
    if ((is(line, "copy", 1) && line[1] == copy) || (is(line, "saved", 2) && line[2] == copy))
      return true;
  return false;
}

// The journal and the saved copy of a header beside it, removed and the
// removal flushed: only once everything it records is done or undone, and
// flushed.  Those this process made for the rename it runs (`made_here`)
// go as they are; otherwise the journal only where it is the system's own
// (side_files::clear), and the copy only where the journal's `lines`
// record it: a file at that name that no journal records is a user's, and
// stays as it is, named.
bool remove_files(const std::string &path, int32_t product_id, bool made_here,
                  const std::vector<std::vector<std::string>> &lines) {
  const std::string copy = path + ".saved";
  if (made_here) {
    unlink(copy.c_str());
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  } else {
    struct stat st;
    if (records_copy(lines, copy))
      side_files::clear_named(copy, product_id);
    else if (lstat(copy.c_str(), &st) == 0 || errno != ENOENT)
      side_files::kept(copy, "no rename journal records it");
    if (!side_files::clear(path, journal_text, product_id)) return false;
  }
  return sync_directory(directory_of(path));
}

// One update of the group row of the layer, quiet.
bool update_group(const std::string &group, const std::string &set,
                  const std::vector<std::string> &values, int32_t product_id) {
  pg_params params;
  for (const std::string &value : values) params.text(value.c_str());
  params.int32(product_id);
  const std::string sql = "update " + group + " set " + set + " where product_id = $" +
                          std::to_string(values.size() + 1) + " ";
  return pg_exec(sql.c_str(), &params, nullptr);
}

}  // namespace

std::vector<std::string> places(int32_t code, int32_t product_id, const std::string &header) {
  std::string name =
      std::string(".orven_rename.") + ORVEN_schema + "." + std::to_string(product_id);
  std::vector<std::string> found;
  char path[ORVEN_PATH_SIZE] = "";
  if (quietly([&] { return file_path(code, &name[0], path); }) &&
      archive::exists(archive::directory_name(path)))
    found.push_back(path);
  const std::string beside = archive::directory_name(header) + "/" + name;
  if (!header.empty() && (found.empty() || found[0] != beside)) found.push_back(beside);
  return found;
}

Boolean journal::begin(int32_t code, int32_t product_id, const char *group, int16_t status,
                       const std::string &header, const std::string &old_layer,
                       const std::string &new_layer, const char *function) {
  const std::vector<std::string> candidates = places(code, product_id, header);
  if (candidates.empty())
    return report_failure_format(-1, function, 0, "GIS layer %s has no header path",
                                 old_layer.c_str());
  path_ = candidates[0];
  lines_ = {
      {FIRST_LINE},
      {"begin", std::to_string(product_id), group, std::to_string(status), old_layer, new_layer}};
  for (const std::string &name : {old_layer, new_layer})
    if (name.find_first_of("\t\n") != std::string::npos) {
      path_.clear();
      return report_failure_format(-1, function, 0, "Layer name %s cannot be recorded",
                                   name.c_str());
    }
  // No journal records a file at the copy's name now (any journal of the
  // layer was settled when its lock was taken): what stands there is not
  // the system's, and stays.
  struct stat st;
  if (lstat(saved_copy().c_str(), &st) == 0 || errno != ENOENT) {
    const std::string saved = saved_copy();
    side_files::kept(saved,
                     lstat(saved.c_str(), &st) == 0
                         ? "no rename journal records it"
                         : std::string("it cannot be looked at (") + file_error_text(errno) + ")");
    path_.clear();
    return report_failure_format(-1, function, 0,
                                 "File %s stands where this system writes a file of its own; it "
                                 "is kept and nothing is renamed: GIS layer %s is as it was",
                                 saved.c_str(), old_layer.c_str());
  }
  std::string why;
  bool left = false;
  if (!append(path_, joined(lines_[0]) + joined(lines_[1]), true, product_id, function, &why,
              &left)) {
    const std::string journal = path_;
    path_.clear();
    // A file not the system's at the name is told as kept, with nothing
    // written; a journal that cannot be made has its cause told above.
    if (why.empty() && user_msg.option != 103) return False;
    if (why.empty())
      return report_failure_format(-1, function, 0,
                                   "The rename of GIS layer %s to %s is not begun: its journal %s "
                                   "cannot be made. Nothing is changed: GIS layer %s is as it was",
                                   old_layer.c_str(), new_layer.c_str(), journal.c_str(),
                                   old_layer.c_str());
    const int cause = errno;
    const std::string kept =
        left ? "; its part-written journal is left, and the next operation on GIS layer " +
                   old_layer + " removes it"
             : "";
    errno = cause;
    return report_failure_format(-1, function, 0,
                                 "The rename of GIS layer %s to %s is not begun: its journal %s "
                                 "cannot be written (%s). Nothing is changed: GIS layer %s is as "
                                 "it was%s",
                                 old_layer.c_str(), new_layer.c_str(), journal.c_str(), why.c_str(),
                                 old_layer.c_str(), kept.c_str());
  }
  made_here_ = true;
  if (!catalogue::set_layer_status(group, product_id, 0, function)) {
    remove_files(path_, product_id, true, lines_);
    path_.clear();
    return False;
  }
  catalogue::hold_writer_lock(product_id);
  return True;
}

Boolean journal::log(const std::vector<std::string> &line, const char *function) {
  for (const std::string &field : line)
    if (field.find_first_of("\t\n") != std::string::npos)
      return report_failure_format(-1, function, 0, "Name %s cannot be recorded for the rename",
                                   field.c_str());
  std::string why;
  bool left = false;
  if (!append(path_, joined(line), false, -1, function, &why, &left)) {
    journal_failed_ = true;
    return report_failure_format(-1, function, 0,
                                 "Unable to write file %s, the journal of the rename of GIS layer "
                                 "%s to %s (%s): the rename stops there",
                                 path_.c_str(), lines_[1][4].c_str(), lines_[1][5].c_str(),
                                 why.c_str());
  }
  lines_.push_back(line);
  return True;
}

namespace {

// The end of a committed rename: the old headers go and the layer is valid
// again; the journal goes last, once that is flushed.  A file that cannot
// be removed keeps the layer not valid and the journal, for the next
// operation on the layer to complete.
Boolean finish(const std::string &path, const std::vector<std::vector<std::string>> &lines,
               bool made_here, const char *function) {
  const std::string old_layer = lines[1][4], new_layer = lines[1][5];
  auto left = [&](const char *what, const std::string &file) {
    return report_failure_format(
        -1, function, 0,
        "The rename of GIS layer %s to %s is done but for one step: %s %s (%s). GIS layer %s "
        "stays not valid; the next operation on it completes the rename",
        old_layer.c_str(), new_layer.c_str(), what, file.c_str(), strerror(errno),
        new_layer.c_str());
  };
  for (const std::vector<std::string> &line : lines)
    if (is(line, "remove", 1) && unlink(line[1].c_str()) != 0 && errno != ENOENT)
      return left("the old file cannot be removed:", line[1]);
  std::string failed;
  if (!sync_named_directories(lines, &failed)) return left("directory cannot be flushed:", failed);
  const int32_t product_id = atoi(lines[1][1].c_str());
  if (!catalogue::set_layer_status(lines[1][2].c_str(), product_id,
                                   static_cast<int16_t>(atoi(lines[1][3].c_str())), function))
    return False;
  catalogue::release_writer_lock(product_id);
  // The layer is whole and valid: a journal that cannot go now is dropped
  // by the next look at the layer (a valid layer's committed journal).
  remove_files(path, product_id, made_here, lines);
  return True;
}

// Undoes the changes recorded, from the last back, and marks the layer as
// it was.  Every undo step is one that can be made again: a step that
// fails ends the undo there, with the layer not valid and the journal kept
// (the changes before it still recorded), and *left says what is left.
// Once the layer is as it was and valid, a journal that cannot be removed
// is left for the next look at the layer, which undoes once more what is
// undone (nothing changes) and removes it: *kept then names it, and the
// undo is done.
bool undo(const std::string &path, const std::vector<std::vector<std::string>> &lines,
          bool made_here, std::string *left, std::string *kept) {
  const int32_t product_id = atoi(lines[1][1].c_str());
  const std::string group = lines[1][2];
  auto failed = [&](const std::string &what) {
    *left = what;
    return false;
  };
  auto catalogue_failed = [&](const char *what) {
    return failed(std::string("the catalogue cannot be changed back (") + what +
                  "): " + pg_message());
  };
  for (size_t i = lines.size(); i-- > 2;) {
    const std::vector<std::string> &line = lines[i];
    if (is(line, "written", 1) || is(line, "copy", 1)) {
      if (unlink(line[1].c_str()) != 0 && errno != ENOENT)
        return failed("file " + line[1] + " cannot be removed: " + strerror(errno));
    } else if (is(line, "move", 2)) {
      if (archive::exists(line[2]) && !archive::exists(line[1]) &&
          !orven_mv(line[2].c_str(), line[1].c_str()))
        return failed("file " + line[2] + " cannot be moved back to " + line[1] + ": " +
                      strerror(errno));
    } else if (is(line, "saved", 2)) {
      if (archive::regular_file(line[2]) && !orven_mv(line[2].c_str(), line[1].c_str()))
        return failed("file " + line[1] + " cannot be put back from its copy " + line[2] + ": " +
                      strerror(errno));
    } else if (is(line, "raster_row", 2)) {
      if (!update_group(group, "data_file_pathname = $1 , header_pathname = $2 ",
                        {line[1], line[2]}, product_id))
        return catalogue_failed("file names");
    } else if (is(line, "vector_row", 5)) {
      if (!update_group(group,
                        "modify_comment = $1 , arc_file_pathname = $2 , obj_file_pathname = $3 , "
                        "str_file_pathname = $4 , header_pathname = $5 ",
                        {line[1], line[2], line[3], line[4], line[5]}, product_id))
        return catalogue_failed("file names");
    } else if (is(line, "table", 3)) {
      if (line[1] != "arc_attrib_table" && line[1] != "obj_attrib_table") continue;
      Boolean renamed = 0, original = 0;
      if (!table_exists(line[3].c_str(), &renamed) || !table_exists(line[2].c_str(), &original))
        return catalogue_failed("attribute table");
      if (renamed && !original) {
        std::vector<char> from(line[3].begin(), line[3].end()), to(line[2].begin(), line[2].end());
        from.push_back('\0');
        to.push_back('\0');
        if (!table_rename(from.data(), to.data())) return catalogue_failed("attribute table");
      }
      if (!update_group(group, line[1] + " = $1 ", {line[2]}, product_id))
        return catalogue_failed("attribute table");
    } else if (is(line, "name", 2)) {
      pg_params params;
      params.text(line[1].c_str());
      params.int32(product_id);
      if (!pg_exec("update product set layer = $1  where product_id = $2 ", &params, nullptr) ||
          !update_group(group, "gis_layer = $1 ", {line[1]}, product_id))
        return catalogue_failed("layer name");
    }
  }
  // What was undone is on the disk before the layer is valid again and the
  // journal goes.
  std::string directory;
  if (!sync_named_directories(lines, &directory))
    return failed("directory " + directory + " cannot be flushed: " + strerror(errno));
  if (!catalogue::set_layer_status(group.c_str(), product_id,
                                   static_cast<int16_t>(atoi(lines[1][3].c_str())), "rename_layer"))
    return catalogue_failed("layer status");
  catalogue::release_writer_lock(product_id);
  // The cause is the one the removal gave: a journal kept by the guard (its
  // content, another layer naming it) leaves no errno of its own.
  const char *const said_before = user_msg.text;
  user_msg.text = nullptr;
  errno = 0;
  if (!remove_files(path, product_id, made_here, lines)) {
    const int cause = errno;
    std::string said = user_msg.text != nullptr ? user_msg.text : "";
    const std::string own = "File " + path + " is kept: ";
    if (said.compare(0, own.size(), own) == 0) said = said.substr(own.size());
    *kept = "journal " + path + " cannot be removed (" +
            (!said.empty() ? said
             : cause != 0  ? strerror(cause)
                           : "it is kept") +
            ")";
  } else {
    user_msg.text = said_before;
  }
  return true;
}

}  // namespace

Boolean journal::commit(const char *function) {
  // Every file in its new place is on the disk before the journal says so.
  std::string failed;
  if (!sync_named_directories(lines_, &failed)) {
    report_failure_format(118, function, 0,
                          "Unable to flush directory %s for the rename of GIS layer %s to %s",
                          failed.c_str(), lines_[1][4].c_str(), lines_[1][5].c_str());
    journal_failed_ = true;
    roll_back_told();
    return False;
  }
  if (!log({"commit"}, function)) {
    // The line may be in the file all the same (its write went through,
    // its flush did not), and the next operation would then complete the
    // rename: it is taken out again before anything is undone, or, when
    // the file cannot be changed, nothing is, and the journal as it stands
    // decides for the next operation.
    const int cause = errno;
    if (!take_back_commit()) {
      errno = cause;
      const std::string old_layer = lines_[1][4], new_layer = lines_[1][5], journal = path_;
      path_.clear();
      return report_failure_format(
          -1, function, 0,
          "The rename of GIS layer %s to %s is neither completed nor undone: its journal %s "
          "cannot be written (%s). GIS layer %s stays not valid; the next operation on it "
          "completes or undoes the rename",
          old_layer.c_str(), new_layer.c_str(), journal.c_str(), strerror(cause),
          current_name().c_str());
    }
    roll_back_told();
    return False;
  }
  const std::string path = path_;
  path_.clear();
  return finish(path, lines_, made_here_, function);
}

std::string journal::current_name() const {
  std::string named = lines_[1][4];
  for (const std::vector<std::string> &line : lines_)
    if (is(line, "name", 2)) named = line[2];
  return named;
}

bool journal::take_back_commit() {
  size_t size = 0;
  for (const std::vector<std::string> &line : lines_) size += joined(line).size();
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0 && fdatasync(fd) == 0;
  ok = close(fd) == 0 && ok;
  std::vector<std::vector<std::string>> on_disk;
  std::string why;
  return ok && read_lines(path_, &on_disk, &why) == reading::lines &&
         on_disk.size() == lines_.size();
}

Boolean journal::roll_back() {
  if (path_.empty()) return True;
  std::string left, kept;
  const bool undone = quietly([&] { return undo(path_, lines_, made_here_, &left, &kept); });
  const std::string old_layer = lines_[1][4], new_layer = lines_[1][5];
  path_.clear();
  if (undone && !kept.empty())
    report_failure_format(0, nullptr, 0,
                          "The rename of GIS layer %s to %s is undone: GIS layer %s is as it "
                          "was, but its %s; the next operation on GIS layer %s removes it",
                          old_layer.c_str(), new_layer.c_str(), old_layer.c_str(), kept.c_str(),
                          old_layer.c_str());
  if (undone) return True;
  // The layer is named as the catalogue names it now.
  const std::string named = current_name();
  return report_failure_format(
      -1, "rename_layer", 0,
      "The rename of GIS layer %s to %s cannot be undone: %s. GIS layer %s stays not valid, "
      "and its rename journal is kept; the next operation on it undoes the rename",
      old_layer.c_str(), new_layer.c_str(), left.c_str(), named.c_str());
}

Boolean journal::roll_back_told() {
  if (path_.empty() || !journal_failed_) return roll_back();
  const std::string old_layer = lines_[1][4], new_layer = lines_[1][5];
  const int8_t option = user_msg.option;
  const char *const text = user_msg.text;
  user_msg.text = nullptr;  // a report of the undo sets it
  if (!roll_back()) return False;
  if (user_msg.text != nullptr) return True;  // undone, and said what it left
  user_msg.text = text;
  user_msg.option = option;
  // After the failure told, what it left: the rename undone.
  report_failure_format(0, nullptr, 0,
                        "The rename of GIS layer %s to %s is undone: GIS layer %s is as it was",
                        old_layer.c_str(), new_layer.c_str(), old_layer.c_str());
  return True;
}

namespace {

// The journal of the layer that `name` names now: its path and lines, and
// the layer's status ("" path when there is none).  A journal cut before
// its "begin" line is of a rename killed before its first change, and one
// of a valid layer holding no change or a commit is of a rename whose
// work is done: those are removed here.  Any other journal of a valid
// layer is of an undo that did not finish: it is undone again.
// A journal that cannot be read is no proof that there is none: it holds
// its layer as it stands (its rows, its files, the journal itself), named,
// until it reads; False then, after the report.
Boolean journal_of(const char *name, std::string *path,
                   std::vector<std::vector<std::string>> *lines) {
  path->clear();
  int32_t product_id = -1;
  char table[ORVEN_NAME_SIZE] = "";
  int16_t status = 0;
  if (!get_layer_info(name, &product_id, nullptr, table, nullptr, nullptr, nullptr, &status))
    return False;
  if (product_id == -1) return True;
  int32_t code = -1;
  if (!get_table_info(table, nullptr, &code, nullptr)) return False;
  if (code == -1) return True;
  char header[ORVEN_PATH_SIZE] = "";
  std::string layer = name;
  if (!quietly([&] { return get_GIS_file_01(&layer[0], table, product_id, header); })) return False;
  std::string found;
  for (const std::string &place : places(code, product_id, header)) {
    std::string why;
    const reading got = found.empty() ? read_lines(place, lines, &why) : reading::none;
    if (got == reading::lines) found = place;
    if (got == reading::unreadable) {
      lines->clear();
      side_files::kept(place, why);
      return report_failure_format(
          -1, "rename_layer", 0,
          "GIS layer %s has a rename journal %s that cannot be read: the layer, its files and "
          "the journal stay as they are until it reads; the next operation on GIS layer %s then "
          "completes or undoes the rename",
          name, place.c_str(), name);
    }
  }
  if (found.empty()) return True;
  const bool done = lines->size() == 2 || (!lines->empty() && is(lines->back(), "commit", 0));
  if (!begun(*lines) || atoi((*lines)[1][1].c_str()) != product_id || (status == 1 && done)) {
    remove_files(found, product_id, false, *lines);
    lines->clear();
    return True;
  }
  *path = found;
  return True;
}

}  // namespace

bool pending_files(int32_t code, int32_t product_id, const std::string &header,
                   std::vector<std::string> *files, std::vector<std::string> *headers) {
  files->clear();
  headers->clear();
  std::vector<std::vector<std::string>> lines;
  bool found = false;
  for (const std::string &place : places(code, product_id, header)) {
    lines.clear();
    std::string why;
    if (read_lines(place, &lines, &why) == reading::lines && begun(lines) &&
        atoi(lines[1][1].c_str()) == product_id) {
      found = true;
      break;
    }
  }
  if (!found) return false;
  auto add = [](std::vector<std::string> *to, const std::string &path) {
    if (path.empty()) return;
    for (const std::string &known : *to)
      if (known == path) return;
    to->push_back(path);
  };
  add(headers, header);
  for (const std::vector<std::string> &line : lines) {
    if (is(line, "raster_row", 2)) add(headers, line[2]);
    if (is(line, "vector_row", 5)) add(headers, line[5]);
    if (is(line, "written", 1) || is(line, "remove", 1) || is(line, "copy", 1))
      add(headers, line[1]);
    if (is(line, "saved", 2)) {
      add(headers, line[1]);
      add(headers, line[2]);
    }
  }
  for (const std::vector<std::string> &line : lines) {
    if (is(line, "move", 2) || is(line, "saved", 2)) {
      add(files, line[1]);
      add(files, line[2]);
    }
    if (is(line, "written", 1) || is(line, "remove", 1) || is(line, "copy", 1)) add(files, line[1]);
  }
  // A header that moves (a netCDF file is its own data) is a header at
  // either name.
  for (const std::vector<std::string> &line : lines)
    if (is(line, "move", 2))
      for (size_t i = 0; i < headers->size(); ++i)
        if ((*headers)[i] == line[1] || (*headers)[i] == line[2]) {
          add(headers, line[1]);
          add(headers, line[2]);
        }
  return true;
}

Boolean find(const char *name, bool *found, std::string *old_layer, std::string *new_layer) {
  *found = false;
  old_layer->clear();
  new_layer->clear();
  std::string path;
  std::vector<std::vector<std::string>> lines;
  if (!journal_of(name, &path, &lines)) return False;
  if (path.empty()) return True;
  *found = true;
  *old_layer = lines[1][4];
  *new_layer = lines[1][5];
  return True;
}

Boolean recover(const char *name, const char *function) {
  std::string path;
  std::vector<std::vector<std::string>> lines;
  if (!journal_of(name, &path, &lines)) return False;
  if (path.empty()) return True;
  const std::string old_layer = lines[1][4], new_layer = lines[1][5];
  if (is(lines.back(), "commit", 0)) {
    report_failure_format(0, nullptr, 0, "Completing the interrupted rename of GIS layer %s to %s",
                          old_layer.c_str(), new_layer.c_str());
    if (!finish(path, lines, false, function)) return False;
    completed_old = old_layer;
    completed_new = new_layer;
    return True;
  }
  report_failure_format(0, nullptr, 0, "Undoing the interrupted rename of GIS layer %s to %s",
                        old_layer.c_str(), new_layer.c_str());
  journal undone;
  undone.path_ = path;
  undone.lines_ = lines;
  if (!undone.roll_back()) return False;
  undone_old = old_layer;
  undone_new = new_layer;
  return True;
}

void last_completed(std::string *old_layer, std::string *new_layer) {
  *old_layer = completed_old;
  *new_layer = completed_new;
}

void last_undone(std::string *old_layer, std::string *new_layer) {
  *old_layer = undone_old;
  *new_layer = undone_new;
}

}  // namespace rename_journal
