// What a killed layer operation leaves behind, cleared by the next operation
// that holds the same layer's lock.
//
// Every file or directory that such an operation makes under a temporary
// name carries the tag of the lock it holds (the two halves of the lock's
// key in hexadecimal), so that a later holder of that lock can tell its own
// leftovers from those of other layers and of live operations: while it
// holds the lock, no live process makes files with that tag.
#ifndef ORVEN_LAYER_LEFTOVERS_H
#define ORVEN_LAYER_LEFTOVERS_H

#include <cstdint>
#include <string>

namespace layer_leftovers {

// The tag of a lock key: 16 hexadecimal digits.
std::string tag(int32_t kind, int32_t key);

// The hidden name an archive run fills its directory under, below `root`:
// ".archive.<tag>.<pid>" (".archive.<pid>" without a tag).
std::string archive_work_directory(const std::string &root, const std::string &tag);

// Removes the temporary files of `tag` in the directory of `path` (a file
// path; its directory is the part before the last slash).  Quiet.
void clear_beside(const std::string &path, const std::string &tag);

// The clearing done when the lock of `layer` is taken: the temporary files
// of `tag` beside the layer's header, in the scratch directory and the
// archive work directories of `tag` under the archive root; then a raster
// whose compression or expansion was stopped between its header and its
// data switch gets a header that says plain again (and a note).
void clear_after_lock(const char *layer, const std::string &tag);

}  // namespace layer_leftovers

#endif
