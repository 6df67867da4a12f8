// Files the system keeps beside a layer's files under names of its own,
// named by no header field: a basin layer's save record (`.switch`) and
// staged files (`.saving`), its record of flow codes (`.codes`) and that
// record's partial file (`.codes.<pid>.part`), the temporary files of a
// layer operation (`Tmp…​.tmp`, with the `.cmp` and `.hdr` a compression
// writes beside one), and the like.
//
// A name of that form says nothing of what stands there: a hand-edited
// header may name a file of that name, a user may leave a fifo, a link or a
// file of his own there.  So every such name is touched in one way only:
// read as a regular file opened without waiting and without following a
// link; removed or written over only where what stands there is the
// system's own (a regular file whose content is of the kind the system
// writes there) and no other catalogued layer holds it (its header names
// it, or it is that header: layer_files::held_by_other_layers); otherwise
// kept, and a note names it and why (held by another layer: in the words
// a removal keeps any such file with, "File … is named by GIS layer "NAME"
// too and is kept").  Callers hold the catalogue's
// layer-files lock (layer_change_lock), so that what was judged holds until
// the change.
#ifndef ORVEN_LAYER_SIDE_FILES_H
#define ORVEN_LAYER_SIDE_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common_external.h"

namespace side_files {

// Whether a side file's content is of the kind the system writes at its
// name.  A file cut short by a kill holds a beginning of that content.
typedef bool (*content_check)(const std::string &text);

// What a basin layer's record of flow codes, or its partial file, may hold:
// its lines "flow <identity>" and "basin <identity>", or a beginning of
// them that a kill cut short.
bool codes_part_text(const std::string &text);

// A basin layer's save: the record of its switch beside the vector header
// (header + SWITCH_SUFFIX, written first to that name + STAGED_SUFFIX), and
// each new file staged beside the file it replaces (target +
// STAGED_SUFFIX).  Whether a text is a record (its first line as written),
// and whether it is what the record's staged file may hold (a beginning of
// a record, cut short by a kill).
extern const char SWITCH_SUFFIX[];
extern const char STAGED_SUFFIX[];
bool switch_text(const std::string &text);
bool switch_part_text(const std::string &text);

// The largest side file read.
const size_t LARGEST = 1 << 20;

// What stands at a side file's name.
enum class found { nothing, text, other };

// Reads the side file at `path` (at most LARGEST bytes) into *text when it
// is a regular file where the name itself leads (no link followed), opened
// without waiting on a fifo or a device.  found::other when something else
// stands there (*why then says what: "a fifo", "a symbolic link", "larger
// than a file of its kind", "unreadable").
found read(const std::string &path, std::string *text, std::string *why);

// The note of a side file kept: "File <path> is kept: <why>".
void kept(const std::string &path, const std::string &why);

// Frees the name: what stands there is removed when it is the system's own
// (read, `ours` true of its content, held by no catalogued layer other than
// `product_id`, -1 for none); otherwise it is kept with a note naming it and
// why.  True when nothing stands at the name afterwards.  Quiet about a
// name with nothing there.
bool clear(const std::string &path, content_check ours, int32_t product_id);

// Frees a name whose form alone proves what stands there the system's own:
// a temporary file carrying the tag of a lock the caller holds (no live
// process makes files with that tag then), or a staged file that a record
// of its writer names.  Such a file is not read, so that one of any size
// goes; it goes only as a regular file (no link followed) that no catalogued
// layer other than `product_id` holds, and otherwise it is kept with a note,
// as by clear.  True when nothing stands at the name afterwards.
bool clear_named(const std::string &path, int32_t product_id);

// A new side file for writing at `path`: the name freed first (clear), then
// created without following a link and only where nothing stands (O_EXCL).
// The descriptor; -1 after a report (`function`, step 0, code 103 when the
// creation itself fails) when the name holds what is not the system's own.
int create(const std::string &path, content_check ours, int32_t product_id, const char *function);

// The partial file a side file is written to first, by this process:
// `path` + "." + process id + ".part"; and whether a directory entry's name
// is such a partial file of the side file named `base` (its last
// component), of whatever process.
std::string part_name(const std::string &path);
bool is_part_of(const std::string &name, const std::string &base);
// Clears (clear) every partial file of the side file `path`, of whatever
// process: a killed writer's.
void clear_parts(const std::string &path, content_check ours, int32_t product_id);

// A partial file its writer holds while it writes it: created only where
// nothing stands (O_EXCL, no link followed), locked (flock) by the writer
// from before it is marked until its name is gone, and marked as a partial
// file of this system (an extended attribute, which no user's file and no
// copy of one by hand carries).  The descriptor, -1 with errno.  A file
// system that keeps no marks still gets its file, unmarked: a killed
// writer's is then kept and named, never taken for the system's.
int create_held(const std::string &path);
// The writer done with it (its name already gone or renamed): the mark
// taken off the file and the lock let go with the descriptor.  The result
// of close.
int release_held(int descriptor);
// Frees the name of a held partial file whose writer is gone: a regular
// file (no link followed) that no process holds, that carries the mark and
// that no catalogued layer other than `product_id` holds is removed at any
// size, without being read; a live writer's is left alone quietly; what
// cannot be judged (it cannot be opened or its mark read, it carries none)
// is kept with a note.  True when nothing stands at the name afterwards.
bool clear_held(const std::string &path, int32_t product_id);

// The files a basin layer's save says it staged, by the "replace <target>"
// lines of its record at `record` and of the record's staged file (which a
// save writes before each file it stages, so that a save killed before its
// record still names its staged files): only their staged copies are
// proved a save's.  A record that cannot be read names nothing.
std::vector<std::string> recorded_targets(const std::string &record);

// The side files of a basin layer that a save or a record of its codes may
// leave beside its files: the save's record and the record's staging beside
// the vector header `header`, the staged copies of `files` (the layer's
// files, its header among them, and the table a packing of a staged raster
// writes), the partial files of the record of flow codes; each cleared
// (clear) where it is the system's own: a staged copy (and its packing's
// table) only where the save's record names its target (clear_named),
// since nothing of its content can show it a save's.  For the removal of the layer,
// which leaves none behind it (the record itself is the removal's own
// step).
void clear_basin_side_files(const std::string &header, const std::vector<std::string> &files,
                            int32_t product_id);

}  // namespace side_files

#endif
