// The journal of a layer rename: a small text file in the layer group's
// directory that records each change of a rename before it is made, so that
// a rename killed at any moment is undone (or, once every file is in its new
// place, completed) by the next operation that takes the layer's lock.
//
// Its lines, fields separated by tabs:
//   "ORVEN layer rename"                       the first line
//   begin  <product_id> <group> <status> <old layer> <new layer>
//   name   <old layer> <new layer>             the catalogue rows renamed
//   table  <column> <old table> <new table>    the attribute table renamed
//   vector_row <comment> <arc> <object> <string> <header>   old group row paths
//   raster_row <data file> <header>            old group row paths
//   copy   <copy>                              a header's copy about to be made
//   saved  <header> <copy>                     a header about to be rewritten in place
//   move   <from> <to>                         a file about to be moved
//   written <path>                             a new header about to be written
//   remove <path>                              an old header (or basin record) to go after commit
//   commit                                     every file is in its new place
// A journal without "commit" is undone from its last line back; one with it
// is completed (its "remove" files go and the layer is valid again).
#ifndef ORVEN_RENAME_JOURNAL_H
#define ORVEN_RENAME_JOURNAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "common_external.h"

namespace rename_journal {

// Where the journal of a layer of group `code` whose header is `header` is
// looked for: the group's directory when it exists (a rename that moves the
// files moves them there), then the header's own directory (where a rename
// that keeps the files, and so the header path, finds it too).  The first is
// where a rename writes it.
std::vector<std::string> places(int32_t code, int32_t product_id, const std::string &header);

class journal {
 public:
  // Starts the journal of a rename of product_id (a journal left under its
  // name is replaced), then marks the layer not valid in one committed
  // statement and holds its writer lock.  Nothing has changed when it fails.
  Boolean begin(int32_t code, int32_t product_id, const char *group, int16_t status,
                const std::string &header, const std::string &old_layer,
                const std::string &new_layer, const char *function);
  // Records one change before it is made (appended and synced).
  Boolean log(const std::vector<std::string> &line, const char *function);
  // Where a header rewritten in place is copied first.
  std::string saved_copy() const { return path_ + ".saved"; }
  // Every change made and flushed: the old files removed, the layer valid
  // (its status as before) and the journal removed.  An old file that
  // cannot be removed is reported and keeps the layer not valid with its
  // journal, for the next operation on the layer to complete.
  Boolean commit(const char *function);
  // Undoes every change recorded, in reverse, then marks the layer as it
  // was and removes the journal, each once what comes before it is flushed.
  // Quiet when that succeeds; when a step cannot be undone, the undo ends
  // there, the layer stays not valid with its journal kept for the next
  // operation on it, and the failure is reported in words (False).
  Boolean roll_back();
  // roll_back after a failure of the rename's own writes (its journal, a
  // flush) was told: an undo that leaves the layer as it was says so.
  Boolean roll_back_told();
  bool open() const { return !path_.empty(); }

 private:
  friend Boolean recover(const char *name, const char *function);
  // The layer's name in the catalogue as the changes made so far left it.
  std::string current_name() const;
  // Cuts the file back to the lines recorded (a "commit" whose append
  // failed may be in it); whether the file holds just those now.
  bool take_back_commit();
  std::string path_;
  std::vector<std::vector<std::string>> lines_;
  bool made_here_ = false;       // begun by this process, not found left by another
  bool journal_failed_ = false;  // a write of the journal, or a flush, failed and was told
};

// The files of a rename left pending on the layer product_id of group
// `code` (whose catalogue row names `header`): in *files every file its
// journal names (moved, written, saved, put back or to be removed), in
// *headers those that are the layer's header before or after the rename
// (wherever the steps made so far left it).  False when the layer has no
// journal begun for it.  Reads only; reports nothing.
bool pending_files(int32_t code, int32_t product_id, const std::string &header,
                   std::vector<std::string> *files, std::vector<std::string> *headers);

// Completes or undoes an interrupted rename of the layer that `name` names
// now, if there is one.  *old_layer and *new_layer are set to the names of
// the rename found ("" when none); with *found false the layer has none.
// The caller holds the lock of `name`; the recovery itself must run under
// the locks of both names of the rename (find, then recover).
Boolean find(const char *name, bool *found, std::string *old_layer, std::string *new_layer);
Boolean recover(const char *name, const char *function);

// The names of the last rename that a recovery of this process completed
// ("" when none): a retry of that very rename then has nothing left to do.
void last_completed(std::string *old_layer, std::string *new_layer);
// The names of the last rename that a recovery of this process undid (""
// when none): an operation that then finds no layer under the new name can
// say that the layer has its old one again.
void last_undone(std::string *old_layer, std::string *new_layer);

}  // namespace rename_journal

#endif
