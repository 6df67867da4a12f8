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
#include "layer_side_files.h"
#include "pg_access.h"

namespace rename_journal {

namespace {

const char FIRST_LINE[] = "ORVEN layer rename";

std::string completed_old, completed_new;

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
// only where nothing but an old journal stands (side_files::create).  0
// after a report (103 for a journal not made, 107 for one not written;
// a new journal not written whole is removed).
Boolean append(const std::string &path, const std::string &text, bool create, int32_t product_id,
               const char *function) {
  int fd = create ? side_files::create(path, journal_text, product_id, function)
                  : open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_APPEND);
  if (fd < 0) return create ? False : report_failure(103, path.c_str(), function, 0);
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            fdatasync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok) return True;
  if (create) unlink(path.c_str());
  return report_failure(107, path.c_str(), function, 0);
}

// The lines of a journal, each split at its tabs; false when there is no
// journal.  A last line cut by a kill (no line feed) is left out: the
// change it announced was not begun.
// Only a regular file at the name is read, opened without waiting or
// following a link; anything else there is kept and named, and is no
// journal.
bool read_lines(const std::string &path, std::vector<std::vector<std::string>> *lines) {
  std::string text, why;
  switch (side_files::read(path, &text, &why)) {
    case side_files::found::nothing:
      return false;
    case side_files::found::other:
      side_files::kept(path, why);
      return false;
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
  return true;
}

bool is(const std::vector<std::string> &line, const char *kind, size_t fields) {
  return !line.empty() && line[0] == kind && line.size() == fields + 1;
}

// A journal that holds its first line and a whole "begin" line.
bool begun(const std::vector<std::vector<std::string>> &lines) {
  return lines.size() >= 2 && lines[0].size() == 1 && lines[0][0] == FIRST_LINE &&
         is(lines[1], "begin", 5) && pg_identifier(lines[1][2].c_str(), 0);
}

// The journal and the saved copy of a header beside it: those this process
// made for the rename it runs (`made_here`), and otherwise each only where
// it is the system's own (side_files::clear).
void remove_files(const std::string &path, int32_t product_id, bool made_here) {
  if (made_here) {
    unlink((path + ".saved").c_str());
    unlink(path.c_str());
    return;
  }
  side_files::clear(path + ".saved", side_files::any_content, product_id);
  side_files::clear(path, journal_text, product_id);
}

// One update of the group row of the layer, quiet.
void update_group(const std::string &group, const std::string &set,
                  const std::vector<std::string> &values, int32_t product_id) {
  pg_params params;
  for (const std::string &value : values) params.text(value.c_str());
  params.int32(product_id);
  const std::string sql = "update " + group + " set " + set + " where product_id = $" +
                          std::to_string(values.size() + 1) + " ";
  pg_exec(sql.c_str(), &params, nullptr);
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
  if (!side_files::clear(saved_copy(), side_files::any_content, product_id)) {
    const std::string saved = saved_copy();
    path_.clear();
    return report_failure_format(-1, function, 0,
                                 "File %s stands where this system writes a file of its own; it "
                                 "is kept and nothing is renamed",
                                 saved.c_str());
  }
  if (!append(path_, joined(lines_[0]) + joined(lines_[1]), true, product_id, function)) {
    path_.clear();
    return False;
  }
  made_here_ = true;
  if (!catalogue::set_layer_status(group, product_id, 0, function)) {
    remove_files(path_, product_id, true);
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
  if (!append(path_, joined(line), false, -1, function)) return False;
  lines_.push_back(line);
  return True;
}

namespace {

// The end of a committed rename: the old headers go and the layer is valid
// again; the journal goes last.
Boolean finish(const std::string &path, const std::vector<std::vector<std::string>> &lines,
               bool made_here, const char *function) {
  Boolean ok = True;
  for (const std::vector<std::string> &line : lines)
    if (is(line, "remove", 1) && unlink(line[1].c_str()) != 0 && errno != ENOENT)
      ok = report_failure(104, line[1].c_str(), function, 0);
  const int32_t product_id = atoi(lines[1][1].c_str());
  if (!catalogue::set_layer_status(lines[1][2].c_str(), product_id,
                                   static_cast<int16_t>(atoi(lines[1][3].c_str())), function))
    return False;
  catalogue::release_writer_lock(product_id);
  remove_files(path, product_id, made_here);
  return ok;
}

void undo(const std::vector<std::vector<std::string>> &lines) {
  const int32_t product_id = atoi(lines[1][1].c_str());
  const std::string group = lines[1][2];
  for (size_t i = lines.size(); i-- > 2;) {
    const std::vector<std::string> &line = lines[i];
    if (is(line, "written", 1)) {
      unlink(line[1].c_str());
    } else if (is(line, "move", 2)) {
      if (archive::exists(line[2]) && !archive::exists(line[1]))
        orven_mv(line[2].c_str(), line[1].c_str());
    } else if (is(line, "saved", 2)) {
      if (archive::regular_file(line[2])) orven_mv(line[2].c_str(), line[1].c_str());
    } else if (is(line, "raster_row", 2)) {
      update_group(group, "data_file_pathname = $1 , header_pathname = $2 ", {line[1], line[2]},
                   product_id);
    } else if (is(line, "vector_row", 5)) {
      update_group(group,
                   "modify_comment = $1 , arc_file_pathname = $2 , obj_file_pathname = $3 , "
                   "str_file_pathname = $4 , header_pathname = $5 ",
                   {line[1], line[2], line[3], line[4], line[5]}, product_id);
    } else if (is(line, "table", 3)) {
      if (line[1] != "arc_attrib_table" && line[1] != "obj_attrib_table") continue;
      Boolean renamed = 0, original = 0;
      if (table_exists(line[3].c_str(), &renamed) && table_exists(line[2].c_str(), &original) &&
          renamed && !original) {
        std::vector<char> from(line[3].begin(), line[3].end()), to(line[2].begin(), line[2].end());
        from.push_back('\0');
        to.push_back('\0');
        table_rename(from.data(), to.data());
      }
      update_group(group, line[1] + " = $1 ", {line[2]}, product_id);
    } else if (is(line, "name", 2)) {
      pg_params params;
      params.text(line[1].c_str());
      params.int32(product_id);
      pg_exec("update product set layer = $1  where product_id = $2 ", &params, nullptr);
      update_group(group, "gis_layer = $1 ", {line[1]}, product_id);
    }
  }
  catalogue::set_layer_status(group.c_str(), product_id,
                              static_cast<int16_t>(atoi(lines[1][3].c_str())), "rename_layer");
  catalogue::release_writer_lock(product_id);
}

}  // namespace

Boolean journal::commit(const char *function) {
  if (!log({"commit"}, function)) {
    roll_back();
    return False;
  }
  const std::string path = path_;
  path_.clear();
  return finish(path, lines_, made_here_, function);
}

void journal::roll_back() {
  if (path_.empty()) return;
  quietly([&] {
    undo(lines_);
    return 0;
  });
  remove_files(path_, lines_.size() > 1 ? atoi(lines_[1][1].c_str()) : -1, made_here_);
  path_.clear();
}

namespace {

// The journal of the layer that `name` names now: its path and lines, and
// the layer's status ("" path when there is none).  A journal of a valid
// layer, or one cut before its "begin" line, is of a rename killed before
// its first change: it is removed here.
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
  for (const std::string &place : places(code, product_id, header))
    if (found.empty() && read_lines(place, lines)) found = place;
  if (found.empty()) return True;
  if (status == 1 || !begun(*lines) || atoi((*lines)[1][1].c_str()) != product_id) {
    remove_files(found, product_id, false);
    lines->clear();
    return True;
  }
  *path = found;
  return True;
}

}  // namespace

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
  undone.roll_back();
  return True;
}

void last_completed(std::string *old_layer, std::string *new_layer) {
  *old_layer = completed_old;
  *new_layer = completed_new;
}

}  // namespace rename_journal
