// Helpers of the layer archive and restore: archive directory files made
// without a shell, unpacked copies created exclusively, and the removal of
// exactly the directory a run made.
#ifndef ORVEN_ARCHIVE_INTERNAL_H
#define ORVEN_ARCHIVE_INTERNAL_H

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace archive {

// The part after the last slash ("" for a path ending in one), and the part
// before it ("" without a slash).
std::string base_name(const std::string &path);
std::string directory_name(const std::string &path);

// Expands the gzip file `compressed` into `plain`, which must not exist (an
// existing file or link there is refused) and appears whole or not at all,
// with mode 0664 and the modification time of `compressed`, as "gzip -cd"
// and "touch -r" would.  Data that is not gzip is refused.  Returns false
// with errno set; reports nothing.
bool expand(const std::string &compressed, const std::string &plain);

// A regular file exists at path (links are not followed).
bool regular_file(const std::string &path);
bool exists(const std::string &path);

// Removes the directory at path (never a link) with the files and links in
// it (never a sub-tree) when `ours` accepts the opened directory's status;
// quiet: what cannot be removed stays.
void remove_flat_directory(const std::string &path,
                           const std::function<bool(const struct stat &)> &ours);

// A directory made by this run: created with mode 0775 and remembered by
// device and inode, so that its removal takes exactly it (never a link or a
// directory put in its place) and the regular files in it.
struct run_directory {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  bool made = false;

  // Removes a directory (not a link) at path that a killed run of this
  // process number left, with the files in it; quiet.
  void clear_stale(const std::string &directory);
  // mkdir with mode 0775; false with errno set.
  bool make(const std::string &directory);
  // Removes the files in it and the directory itself; quiet.
  void remove();
  // Gives the directory its final name, which must not exist (an existing
  // directory there is never replaced); false with errno set.
  bool move_to(const std::string &final_path);
};

}  // namespace archive

#endif
