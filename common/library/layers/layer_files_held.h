// The files of a layer that another catalogued layer holds too: a file that
// another layer's header (or a basin layer's companion raster header) names,
// or that is such a header itself, whatever its name and wherever that
// header lies.  Every operation that moves, writes, renames onto or deletes
// a file asks here, for all of them at once, before its first change: a
// removal keeps such a file with a note; a rename, a compression and an
// expansion refuse by name before they change anything.
//
// The guard fails closed: a file is changed only when no other layer's
// header may name it.  A header that reads names what it reads, each name
// taken as the layer's own reads open it: a full path holds the file it
// leads to, and a name that another reading may take otherwise (a control
// character such as the carriage return of a CR LF line end, a NUL byte in
// the text, a name longer than the layer's reads hold, a relative name,
// which opens against whatever directory its reader works in) may name
// any file.  A basin layer's
// companion raster header is read as strictly as a layer's own header,
// and fails closed in every state in which that one does.  A text
// header that the reader refuses for a value (a row count that is no
// number) still holds every file it names, its file-name records read as
// the reader reads them, but only where the reader reads every line: all
// records located, the format version taken, no carriage return.  Any
// other header the reader refuses may name any file, as one that cannot be
// read at all may (missing, not openable, not a regular file, larger than
// a header, emptied, cut short, binary, CR LF or UTF-16 text, a byte-order
// mark, a key in another letter case, a netCDF file that does not open):
// it holds every file the operation would change, so that a removal keeps
// them and the others refuse, until that layer is mended or removed (its
// own removal asks nothing of itself).  A layer whose header does not read
// because a rename of it is pending (killed, or its undo stopped by the
// disk) holds the files its rename journal names and what those of its
// headers that read name, so that it stops no operation on other files
// until its next operation finishes or undoes the rename.  Every file
// an operation changes is a regular file where its name leads; any other
// kind stops the operation by name before its first change.
#ifndef ORVEN_LAYER_FILES_HELD_H
#define ORVEN_LAYER_FILES_HELD_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common_external.h"

namespace layer_files {

// A file that an operation would move, write, rename onto or delete, as
// the operation names it (NULL, empty and "Not applicable" name nothing,
// and a file that is not there is nobody's).
struct use {
  const char *path;
};

// A file of `uses` that another layer holds.
struct held {
  size_t index;             // into the uses
  std::string layer;        // the layer that holds it
  bool header;              // the file is that layer's header
  bool unread = false;      // that layer's header cannot be read: it may name the file
  std::string header_path;  // that layer's header, for the report of an unread or unproven one
  // Held through a basin layer's companion line that nothing proves: the
  // companion raster header it names carries no owner's mark (a layer
  // saved before marks were written), so either layer may have made it.
  bool unproven = false;
  // The holder's own name of a header it holds (its header, a basin
  // layer's companion raster header), where known.
  std::string owner_path;
};

// The owner's mark of a basin layer's companion raster header, written in
// its "Last modified by module comment:" (which the companion has no other
// use for) whenever the system writes the companion: the basin layer's
// product identifier.  A basin layer whose companion line ("Last modified
// by module comment:" of its vector header) names a companion marked for
// another catalogued basin layer that names it too holds nothing through
// it: what one layer's header says changes nothing another layer can do,
// except where the file proves it.
std::string companion_mark(int32_t product_id);
// The product identifier a companion's comment marks, -1 for none (an
// older companion, or a comment that is no mark).
int64_t companion_marked_product(const char *comment);

// The files of `uses` that catalogued layers other than `product_id` hold,
// whatever their names and wherever those layers' headers lie, in *found
// in the order of `uses`.  Every other layer's header is read once; nothing
// is read when none of the files is there.  A header that cannot be read at
// all holds every file of `uses` not yet found held (`unread`).  0 after a
// report (function, step 0) when the catalogue cannot be read, or when a
// file of `uses` is there but is not a regular file where its name leads
// (a directory, a device, a fifo, a socket): nothing may have been changed
// yet.  Its callers hold the catalogue's layer-files lock (layer_change_lock)
// from before this look until their last change of a file, so that what it
// saw holds.
Boolean held_by_other_layers(int32_t product_id, const std::vector<use> &uses,
                             std::vector<held> *found, const char *function);

// The refusal of an operation (`undone` says what is not done: "renamed",
// "compressed", "uncompressed") when a file of `uses` is held: reported
// (function, step 0) naming the file and the layer, 0.  1 when none is.
// A file held through a companion line nothing proves is refused naming
// that layer's header and `own_header` (the header of the layer the
// operation is for, when given), either of which may be the one to mend.
Boolean refuse_held(const std::vector<use> &uses, const std::vector<held> &found,
                    const char *undone, const char *function, const char *own_header = nullptr);

// 1 when `path` is not there or is a regular file where it leads (links
// followed); otherwise reported (function, step 0) naming the file and its
// kind, with `undone` ("copied", "renamed", "removed" ...), 0.
Boolean regular_or_absent(const char *path, const char *undone, const char *function);

// A raster header, a vector header and a basin layer's companion raster
// header, initialised and freed with the scope: what removal and the guard
// read a layer's headers into.
struct layer_headers {
  raster_header r;
  vector_header v;
  raster_header companion;
  layer_headers();
  ~layer_headers();
  layer_headers(const layer_headers &) = delete;
  layer_headers &operator=(const layer_headers &) = delete;
};

}  // namespace layer_files

#endif
