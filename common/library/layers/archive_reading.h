// Reading an archive directory: the restore and the restore dialog take an
// archive's files only through these, so that the archive is only read and
// nothing in it but its own regular files reaches a layer.
//
// A file is opened without following links and must be a regular file; a
// link, a directory, a device or a fifo in its place is refused by name.
// What is unpacked for reading goes into a private directory of the process,
// never beside the archive's files.  Nothing here reports: callers put the
// outcome in their own words.
#ifndef ORVEN_ARCHIVE_READING_H
#define ORVEN_ARCHIVE_READING_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace archive {

// One file of an archive directory open for reading.
struct archived_file {
  int descriptor = -1;
  bool compressed = false;  // the ".gz" form: read through gunzip
  std::string path;         // the entry opened (or refused)
  int64_t size = 0;         // bytes of the entry itself
  archived_file() = default;
  archived_file(const archived_file &) = delete;
  archived_file &operator=(const archived_file &) = delete;
  ~archived_file();
};

enum class archived_state {
  found,        // *file is open
  missing,      // neither form is there
  not_regular,  // file->path is there but is not a regular file
  failed        // file->path could not be opened or examined; errno set
};

// Opens `name` of `directory` in the form the archive writes it: its ".gz"
// when that is there and otherwise the plain file, or for packed_first false
// (the "product" file, which an archive leaves plain) the plain file first.
// A stale or hand-placed plain copy beside a ".gz" is thereby never read.
archived_state open_archived(const std::string &directory, const std::string &name,
                             bool packed_first, archived_file *file);

// Writes the contents of an open archived file (unpacked when compressed)
// into the existing file `target`, opened without following links and
// truncated first, and syncs it; an unpacked file takes the modification time
// of its ".gz".  Data that is not gzip in a ".gz" is refused.  False with
// errno set.
bool copy_archived(archived_file *file, const std::string &target);

// The gzip data of the descriptor `in` (taken over: closed on every way out)
// written whole into the descriptor `out`; data that is not gzip is refused.
// False with errno set.
bool gunzip_into(int in, int out);

// The name that the private directories of process `pid` begin with, in
// the directory that holds them: "orven_archive_read.<pid>.<start>.<machine>."
// with the process's start time (clock ticks after boot, as the system
// gives it, or "unknown" when it gives none) and a mark of the machine and
// its process table.  A process that is gone, or a pid taken again by a
// process that started at another time, tells a killed reader's directory
// from a running one's; without a start time only a pid that no process
// has does.
std::string private_prefix(pid_t pid);

// A private directory (mode 0700 under TMPDIR, else /tmp) for the copies of
// an archive's files that a reader needs as files of their own; the copies
// and the directory go when the object does, or earlier through clear().
// Its name carries private_prefix() of this process; making it first
// removes the directories of readers of this machine and user that are
// gone (killed before they could remove theirs), never one of a running
// reader.  The earlier name "orven_archive_read.<six letters or digits>"
// carries no pid and is never removed.
class private_copies {
 public:
  private_copies() = default;
  private_copies(const private_copies &) = delete;
  private_copies &operator=(const private_copies &) = delete;
  ~private_copies() { clear(); }
  // Copies an open archived file into the directory as `name` (one path
  // component); *path is the copy.  False with errno set; then
  // no_directory() tells whether the private directory itself could not be
  // made.
  bool take(archived_file *file, const std::string &name, std::string *path);
  // Removes the copies and the directory; the first copy that cannot be
  // removed is named in *failed (empty when all went).
  void clear(std::string *failed = nullptr);
  // Whether the last take failed for want of the private directory.
  bool no_directory() const { return no_directory_; }
  // Where the private directory goes, in words for a message: "TMPDIR
  // <path>", or "/tmp" when TMPDIR is unset or not an absolute path.
  static std::string place();

 private:
  std::string directory_;
  std::vector<std::string> files_;
  bool no_directory_ = false;
};

}  // namespace archive

#endif
