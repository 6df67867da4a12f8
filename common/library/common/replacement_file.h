// A file that takes its target's place only once it is complete: it is
// written in a temporary file, synced, and moved over the target in one
// rename, so a failure at any point leaves the old target as it was.  Shared
// by the raster and vector header writers, the netCDF header update and the
// table dumps.
//
// The temporary file is made readable by its maker alone, whatever the
// target's mode, and takes the target's mode (and its owner and group where
// this process may give them) only when its contents are complete; a new
// target gets the mode new files get, 0664.  Its failures are reported in
// the target's words: what it holds, its name, that it is left as it was
// (or, for a target that did not exist, that it is not made),
// and then, in parentheses, the temporary file or the report met.
#ifndef ORVEN_REPLACEMENT_FILE_H
#define ORVEN_REPLACEMENT_FILE_H

#include "common_base.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

class replacement_file {
 public:
  replacement_file() = default;
  replacement_file(const replacement_file &) = delete;
  replacement_file &operator=(const replacement_file &) = delete;
  // Closes and removes a temporary file that was not committed, silently.
  ~replacement_file();

  // Makes and opens an empty temporary file in the directory of `place`
  // (the target's own path, or another file's in the directory to use),
  // which is trimmed in place.  `target` is the file it is to replace and
  // `kind` what that file holds ("raster header"), both for reports; the
  // target defaults to `place` and the kind to "file".  A failure is
  // reported.
  Boolean open(char *place, const char *target = nullptr, const char *kind = nullptr);
  // The open temporary file wrapped in a stdio stream, which the helper
  // then owns; null (nothing reported) when the stream cannot be made.
  FILE *stream();
  // Writes all `size` bytes at the current offset and flushes them to
  // disk; false (nothing reported) on a short write or a failed flush.
  bool write_synced(const void *data, size_t size);
  // Closes the stream made by stream(); false (nothing reported) when the
  // close fails, which leaves the temporary file for abandon() to remove.
  bool close_stream();
  // Gives the temporary file the target's mode, owner and group, closes it
  // and renames it over `target` (the one given to open when null).  A
  // failure is reported under the target given to open, and the temporary
  // file is then removed.
  Boolean commit(const char *target = nullptr);
  // Closes and removes the temporary file, silently: the report of the
  // failure that led here stays the one made.
  void discard();
  // Reports that `step` ("write") of the new file failed with errno, in the
  // target's words, then discards the temporary file.  Always False.
  Boolean failed(const char *step, const char *function);

  // Closes the temporary file's descriptor, keeping the file for commit,
  // discard or the destructor; false (nothing reported) when the close
  // fails.  For a file then used by its name.
  bool close_descriptor();
  // Closes the temporary file and leaves it where it is, no longer the
  // helper's to remove: a copy kept to put back.
  void keep();

  int descriptor() const { return descriptor_; }
  // The temporary file's name, "" when there is none.
  const char *temporary() const { return temporary_; }

 private:
  void abandon();
  Boolean report(const char *step, const char *detail, int cause, const char *function);

  char temporary_[ORVEN_PATH_SIZE] = "";
  std::string target_;
  std::string kind_ = "file";
  bool target_existed_ = true;
  int descriptor_ = -1;
  FILE *stream_ = nullptr;
};

// Makes an empty temporary file in the directory of `place` (trimmed in
// place), readable by its maker alone and named as temporary_file names its
// files, and closes it; its name in `name` (ORVEN_PATH_SIZE).  A failure is
// reported as temporary_file reports it.  For a copy of a file, which takes
// the file's mode (give_identity_of) once complete.
Boolean private_temporary_file(char *place, char *name);

// The same, quiet and kept open: the new file's descriptor (its name in
// *name), or -1 with errno.
int private_temporary_descriptor(char *place, std::string *name);

// Gives the open file `fd`, or the file at `path` (never followed through a
// link), the mode of `model`, and its owner and group where this process
// may give them; 0664, the mode of new files, when `model` does not exist.
// False with errno.
bool give_identity(int fd, const char *model);
bool give_identity_of(const char *path, const char *model);

// Runs `write`, a writer of `target`, with its report held.  A failure
// whose report names only a temporary file is reported again in the
// target's words: "Unable to <what> <target>, which is <left> (<what the
// held report met>)" and the system's reason below; any other report is
// made as it stood.
Boolean in_target_words(const char *what, const char *target, const char *left,
                        const std::function<Boolean()> &write);

// Runs `write`, an operation on a GIS layer: its notes made as they come,
// its failures held and told in one report.  A failure that met a
// temporary file is told in the layer's words: "Unable to <what> GIS layer
// <layer>, which is <left>", the first line of the first report that named
// one below it, then the system's reason, then what the other reports held
// said (what the operation's undoing could not take away).  Any other
// failure's reports are made as they were, in one report when several.
// `layer` is read once `write` is done.
Boolean in_layer_words(const char *what, const std::string &layer, const char *left,
                       const std::function<Boolean()> &write);

#endif
