// A save in place of a stored layer whose process stopped before it was
// done, finished or undone by the next operation on the layer.
//
// A save stages every new file beside the file it replaces (target +
// side_files::STAGED_SUFFIX), naming each target in the record's staged
// file before it makes the staged file, and then records its switch beside
// the layer's header (header + side_files::SWITCH_SUFFIX): the files it
// replaces and removes, and what tells whether the switch is to be
// finished.  A basin layer's save refills its attribute table in a
// transaction whose number it records before the commit: a record with
// that number beside a valid row was committed.  A flow direction layer's
// save has no table: its staged files are whole before its record is
// written, so a record of its names a switch that is always finished
// ("forward").  The next operation that takes the layer's lock, and the
// next open, finish such a switch (every staged file renamed over its
// target, the catalogue row valid with the new header's values) or undo it
// (the staged files removed, the row valid again over the old files), so
// that a process killed at any file call or catalogue update leaves the
// old layer or the new one, whole.  No operation clears or copies the
// files a record names before its save is finished or undone.
#ifndef ORVEN_LAYER_SAVE_SWITCH_H
#define ORVEN_LAYER_SAVE_SWITCH_H

#include <cstdint>
#include <string>
#include <vector>

#include "common_external.h"

namespace save_switch {

// The lines of a record that say how its switch ends: the catalogue group
// a forward record's row is in ("group <code>"), and the line of a record
// whose switch is always finished.
extern const char FORWARD_LINE[];

// A save's record as read back (its whole lines; a line a kill cut short
// says nothing): its attribute table and transaction (a basin layer's
// save), its catalogue group and whether it is a forward record (a save
// without a table), and the files it replaces and removes.
struct record {
  std::string table, transaction;
  int32_t group = 0;
  bool forward = false;
  std::vector<std::string> replaced, removed;
};
record parse_record(const std::string &text);

// Whether a record or the record's staged file stands beside `header`.
bool pending(const std::string &header);

// The files a save of the layer at `header` (a vector header of a basin
// layer, or a raster header) writes, as its headers name them, and the
// targets its record and the record's staged file name, each in the
// layer's own directory or under a data root.
std::vector<std::string> layer_targets(const std::string &header);

// The session lock that a save of the stored layer at header_path holds
// from its first staged file to its last rename, so that an open in another
// session never finishes or undoes a save that is still running.  *held is
// false when another session holds it; 0 after a 506 report.
Boolean try_lock(const char *header_path, bool *held, const char *function);
void unlock(const char *header_path);

// Finishes or undoes the save recorded beside the header of `layer`
// (header_path), the layer's lock held by the caller; *status is the
// catalogue row's status (-1 without a row) and becomes 1 once the switch
// is finished or undone.  Refuses (reported under `function`, 0), leaving
// every file and the row as they are, where the record cannot be read, the
// save still runs in another session, or a file it would put in place is
// not a staged file of this system or is another layer's: in words that
// begin with `kind` ("Basin GIS layer"; nullptr: what the record says) and
// the layer's name, and say what the caller's operation does not do
// (`refused`: "is not opened", "is not changed").  Staged files no record
// names are cleared (side_files) where `clear_strays`, or where a record or
// its staged file stood.
Boolean finish(const char *layer, const char *header_path, int32_t product_id, int16_t *status,
               const char *kind, const char *refused, bool clear_strays, const char *function);

// What an operation that has just taken the lock of `layer` (outermost in
// its process) does first: a save of the layer that stopped is finished or
// undone (finish), quietly when there is none.  0 after finish's report:
// the operation goes no further.
Boolean finish_at_lock(const char *layer, const char *function);

// While one is alive, finish_at_lock leaves the saves to the caller, which
// finishes them itself in its own words (an open).
struct finished_by_caller {
  finished_by_caller();
  ~finished_by_caller();
  finished_by_caller(const finished_by_caller &) = delete;
  finished_by_caller &operator=(const finished_by_caller &) = delete;
};

}  // namespace save_switch

#endif
