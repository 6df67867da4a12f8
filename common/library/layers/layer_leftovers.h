// What a killed layer operation leaves behind, cleared by the next operation
// that holds the same layer's lock.
//
// Every file or directory that such an operation makes under a temporary
// name carries the tag of the lock it holds (the two halves of the lock's
// key and the hash of the database's name in hexadecimal), so that a later holder of that lock can
// tell its own leftovers from those of other layers and of live operations: while it holds the
// lock, no live process makes files with that tag.
#ifndef ORVEN_LAYER_LEFTOVERS_H
#define ORVEN_LAYER_LEFTOVERS_H

#include <cstdint>
#include <string>
#include <vector>

namespace layer_leftovers {

// The tag of a lock key and the catalogue's database: 24 hexadecimal
// digits, the key's two halves and the hash of the database's name, so
// that catalogues of one schema name in two databases that share a data
// directory never take each other's files for their own.  Files made
// before the database joined the tag carry the first 16 digits alone
// (legacy_tag); those go only where no session of any database of the
// cluster holds the lock they name.
std::string tag(int32_t kind, int32_t key, int32_t database);
std::string legacy_tag(const std::string &tag);

// The mark a registering writer (a copy, restore, Save As, rasterizing:
// every caller of insert_GIS_layer) leaves beside the header of the layer
// it registers, from before its rows are committed until just before they
// are marked valid: ".<header's name>.registering" in the header's
// directory, holding the layer's product id and the catalogue's database
// and schema, a line each.  It is the one proof the half-made cleaner acts
// on: a layer that a save in place, an archive, a removal or a rename set
// not valid has none, and is that writer's to finish or undo by its own
// record.
extern const char REGISTERING_SUFFIX[];
std::string registration_mark_path(const std::string &header);

// Writes the mark of `product_id` beside `header` (synced); false, quietly,
// when it cannot, or when a mark of a layer whose rows or writer are still
// there (or a file the system did not write) stands at its name: that
// layer is then not provably half-made if its writer dies, and is kept.
// A mark of this catalogue that names no layer and no live writer is
// replaced.
bool write_registration_mark(const std::string &header, int32_t product_id);

// Whether the mark beside `header` names `product_id` of this catalogue.
// The mark carries the catalogue's installation (its product table's
// identity, which a catalogue made again does not keep): a mark left
// before the catalogue was made again names no layer of the new one, even
// where the new one's identifiers restarted at the same numbers.
bool registration_marked(const std::string &header, int32_t product_id);

// Removes the mark beside `header` where it names `product_id` of this
// catalogue; anything else there stays.  Quiet; false (errno set) when
// the mark is there and cannot be removed.
bool remove_registration_mark(const std::string &header, int32_t product_id);

// remove_registration_mark, and where the mark cannot be removed a note
// (function, step 0) that names it, the layer and why.
void remove_registration_mark_told(const std::string &header, int32_t product_id, const char *layer,
                                   const char *function);

// The hidden name an archive run fills its directory under, below `root`:
// ".archive.<tag>.<pid>" (".archive.<pid>" without a tag).
std::string archive_work_directory(const std::string &root, const std::string &tag);

// The layer name as the first part of its archive directories' names.
std::string archive_directory_form(const char *layer);

// The names in `directory` that are `prefix` followed by `digits` digits
// (any number of at least one when `digits` is 0).
std::vector<std::string> names_with_digits(const std::string &directory, const std::string &prefix,
                                           size_t digits);

// The first line of an archive directory's "product" ("" when it is not a
// regular file or cannot be read).
std::string product_line_of(const std::string &directory);

// An archive run names its complete directory before it logs it (a logged
// archive always has its directory), so a run killed between the two leaves
// a named archive that is not logged, of a layer that is still valid.  The
// run marks the directory with this file, holding the layer's product id,
// until its log row (which marks the layer not valid in the same statement)
// is written.
extern const char UNLOGGED_MARK[];

// Settles the marked archive directories of `layer` below `root`, under the
// layer's lock: a directory whose mark names the layer's product id while
// the layer is valid was never logged and goes; any other (logged, or of an
// earlier registration of the name) only loses its mark.  `product_id` is
// -1 for a layer that is not catalogued.  Quiet.
void settle_unlogged_archives(const std::string &root, const char *layer, int32_t product_id,
                              bool valid);

// The temporary files of `tag` (this release's form only) in the
// directory of `path`, as paths.
std::vector<std::string> tagged_beside(const std::string &path, const std::string &tag);

// Removes the temporary files of `tag` in the directory of `path` (a file
// path; its directory is the part before the last slash).  Quiet.
void clear_beside(const std::string &path, const std::string &tag);

// The clearing done when the lock of `layer` is taken: the temporary files
// of `tag` beside the layer's header, in the scratch directory and the
// archive work directories of `tag` and the marked archives of the layer
// under the archive root; then a raster
// whose compression or expansion was stopped between its header and its
// data switch gets a header that says plain again (and a note).
void clear_after_lock(const char *layer, const std::string &tag);

// The half-made layers of the catalogue that their registering writers'
// marks prove so, cleared, and the layers not valid with their headers
// missing named (once for each take of the locks, so each is named once
// per operation); `layer` and `second` (nullptr for none), whose locks the
// caller holds, are left to its operation.
void clear_half_made_layers(const char *layer, const char *second);

}  // namespace layer_leftovers

#endif
