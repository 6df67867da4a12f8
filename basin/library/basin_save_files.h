// Putting a saved layer's files in place as one change.
//
// A save writes each new file under a temporary name beside the file it
// replaces (so that the final step is a rename on one file system), and only
// when every new file is whole does it swap them all in.  The old files keep
// a second name until the save has finished, so that a later failure can put
// them back: a stored layer is then either wholly old or wholly new.
#ifndef ORVEN_BASIN_SAVE_FILES_H
#define ORVEN_BASIN_SAVE_FILES_H

#include "basin_internal.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A point between two steps of a save where the tests may stop the save
// (the hook reports its own failure and returns 0) or end the process.
// Empty outside the tests.
extern Boolean (*basin_save_step_hook)(const char *function, const char *step);
Boolean basin_save_step(const char *function, const char *step);

// The name a save stages a file's new content under, beside the file
// (target + ".saving"), and the record of a save's switch beside the
// layer's vector header (header + ".switch").  Fixed names, so that the
// next open finds what a killed save left (basin_finish_save).
std::string basin_staged_name(const std::string &target);
std::string basin_switch_name(const std::string &header_path);
// Whether a text is a save's record (its first line as written), and
// whether it is what the record's staged file may hold (a beginning of a
// record, cut short by a kill).  What else stands at those names is no
// save's and is kept (side_files).
bool basin_switch_text(const std::string &text);
bool basin_switch_part_text(const std::string &text);

class basin_file_swap {
 public:
  explicit basin_file_swap(const char *function) : function_(function) {}
  // Staged files take the fixed names of basin_staged_name, for a save
  // that records its switch at `record_path`: each is named in the
  // record's staged file before it is made, so that the next open can tell
  // a killed save's staged files from anyone else's.
  basin_file_swap(const char *function, const std::string &record_path)
      : function_(function), beside_(true), intent_path_(basin_staged_name(record_path)) {}
  // Undoes a swap that was not finished and removes staged files.
  ~basin_file_swap();
  basin_file_swap(const basin_file_swap &) = delete;
  basin_file_swap &operator=(const basin_file_swap &) = delete;

  // Reserves a temporary file beside `target` for its new content; *staged
  // receives its path (ORVEN_PATH_SIZE).  0 after temporary_file's report.
  Boolean stage(const char *target, char *staged);
  // Stages a copy of `source` for `target` (orven_cp, then flushed).
  Boolean stage_copy(const char *source, const char *target);
  // `target` is to go with the swap (a file the new layer no longer has);
  // nothing happens when it does not exist.
  void stage_removal(const char *target);
  // Forgets a staged entry of `target`, removing its staged file.
  void unstage(const char *target);

  // Every staged file renamed over its target, the old ones kept aside;
  // stops at the first failure (reported) and puts back what it swapped.
  Boolean swap();
  // Puts the old files back (after a later failure of the save).
  void undo();
  // Lets go of the old files: the new layer stays.
  void finish();

  // The switch of a save, whole or not at all across the files and the
  // attribute table: record() writes the list of staged files and removals
  // to `record_path` (synced, then renamed into place) with the attribute
  // table and, once the table's transaction is under way, its transaction
  // number; switch_in() renames every staged file over its target and
  // removes what goes, after the commit; forget_record() removes the
  // record.  A process killed between them leaves the record for
  // basin_finish_save.  record() writes over this swap's own record only:
  // one that stands there before is a save left to the next open, and is
  // kept (the save refused).  Each reports its failure.
  Boolean record(const char *record_path, const char *table, const char *transaction);
  // The record of a switch that is always finished (a save without a
  // table: every staged file is whole before it is written), of a layer of
  // catalogue group `group`: the next operation renames what is still
  // staged and marks the row valid with the new header's values
  // (save_switch).  Reported as record().
  Boolean record_forward(const char *record_path, int32_t group);
  Boolean switch_in();
  void forget_record();
  // After the commit a failed switch is left to the next open: the staged
  // files stay where they are.
  void leave_to_recovery();

  // New files of a new layer: each staged file takes its target's name
  // only when no file of that name exists (link, then the staged name
  // removed), in the order staged (a header first, so that every file at a
  // new name has a header naming it).  Stops at the first failure
  // (reported); remove_published takes them away again, the last first (a
  // header last), and stops at the first it cannot remove (a disk turned
  // read-only): false then, with its path in *kept and the error in
  // *cause, the files published before it still there and still taken
  // away by a later call.
  Boolean publish();
  bool remove_published(std::string *kept = nullptr, int *cause = nullptr);

 private:
  struct entry {
    std::string target;
    std::string staged;  // empty for a removal
    std::string kept;    // the old file's second name once swapped
    bool existed = false;
    bool done = false;
  };
  Boolean keep_aside(entry *e);
  const char *function_;
  bool beside_ = false;
  std::vector<entry> entries_;
  bool swapped_ = false;
  std::string record_path_;
  // The record's staged file while stage() writes the names into it.
  std::string intent_path_;
  bool intent_written_ = false;
  Boolean name_staged(const std::string &target);
  Boolean write_record(const char *record_path, const std::string &lines);
};

// The session lock that a save of the stored layer at header_path holds
// from its first staged file to its last rename, so that an open in another
// session never finishes or undoes a save that is still running.  *held is
// false when another session holds it; 0 after a 506 report.
// basin_save_unlock lets it go.
Boolean basin_save_lock(const char *header_path, bool *held, const char *function);
void basin_save_unlock(const char *header_path);

// Before a stored basin layer is opened: finishes a save that a killed
// process left after its commit (the staged files renamed into place),
// undoes one killed before it (staged files removed, the catalogue row
// valid again over the old files), and removes staged files no record
// names.  Refuses (reported, 0) a layer whose row is not valid when no
// recorded save explains it, or whose save is still under way in another
// session.  layer: the catalogue name; header_path: its vector header.
Boolean basin_finish_save(const char *layer, const char *header_path, const char *function);

// Before the flow direction layer `layer` (its raster header at
// header_path) is opened: a save of it that a killed process left is
// finished (save_switch::finish), in the open's words; 0 after its report.
// Nothing is done (no lock taken) where no record stands.
Boolean basin_finish_flow_save(const char *layer, const char *header_path, const char *function);

// Before a save of the stored basin layer at header_path: refused
// (reported under `function`, 0) while a record of an earlier save stands
// beside it, which only the next open of the layer finishes or undoes
// (basin_finish_save), in words that say so and that Save As keeps the
// work.  layer: the catalogue name.
Boolean basin_save_not_pending(const char *layer, const char *header_path, const char *function);

// Whether a name exists (a dangling link too), and an fsync of the
// directory that holds a path, so that renames in it last.
bool basin_path_exists(const char *path);
void basin_sync_directory_of(const std::string &path);

// fsync of a whole file by name; 0 after a 107 report.
Boolean basin_flush_file(const char *path, const char *function);

// Stages a raster's new files for the header `header_target` and data file
// `data_target`, the header's entry first: the data copied from
// `working_data`, compressed when small enough (the compression table
// staged for file_name(2) of header_target, or the stored table set to go
// when the raster is kept plain), and the header `h` written naming the
// targets.  h must be closed; its data file and compression fields are the
// working ones again afterwards (data file `working_data`, not
// compressed), on success and failure alike.
Boolean basin_stage_raster(basin_file_swap *files, raster_header *h, const char *working_data,
                           char *header_target, const char *data_target, const char *function);

// Puts h back on its working data file, not compressed; 0 after a 300
// report ("data file pathname", id `id`).
Boolean basin_raster_to_working(raster_header *h, const char *working_data, const char *function,
                                int32_t id);

// Puts the working names back into basin_header (comment
// raster_header_path, table "quenda", the working object and string files);
// 0 after a 300 report with the field's name and id `id`.
Boolean basin_working_names(const char *function, int32_t id);

// --- stored_layer_identity.cpp ---
// The stored layer a session writes back over, as it was when the session
// opened it, made it with Save As or last saved it: its catalogue product
// identifier and its header file's device and inode (`vector`: a vector
// header).  known is false when they could not be taken; such a layer is
// never written over.
struct basin_stored_layer {
  int32_t product_id = -1;
  dev_t device = 0;
  ino_t inode = 0;
  bool vector = false;
  bool known = false;
};
// The open basin layer's and the open flow-direction layer's.
extern basin_stored_layer basin_layer_opened;
extern basin_stored_layer flow_layer_opened;
// Takes the identity of catalogued layer `name` with its header at
// `header`; 0 after a failed catalogue look-up (reported).
Boolean basin_layer_identity_take(basin_stored_layer *layer, const char *name, const char *header,
                                  bool vector);
void basin_layer_identity_forget(basin_stored_layer *layer);

// Whether the stored layer a session saves in place is still the one it
// opened: the catalogue row named `layer` has the opened product
// identifier and the header at header_path is the opened file (or one
// that the layer's own operations put there, recording that identifier).
// Another layer at that name, or none, is refused with words that name the
// layer (`kind`: "Basin", "Flow direction"), say that it was removed by
// another program (or renamed, naming its new name) and that Save As keeps
// the work; nothing is touched, the working copies stay for Save As.  0
// after that report or a failed lookup.
Boolean basin_layer_still_stored(const char *kind, const basin_stored_layer &opened,
                                 const char *layer, const char *header_path, const char *function);

// The files a save of stored layer `product_id` writes over, renames onto
// or removes (`targets`; the side files staged beside them are judged as
// they are made, side_files): refused (reported under `function`, `undone` saying what is not
// done, 0) when another catalogued layer holds one, as its header or a
// file its header or companion raster header names.  The caller holds the
// layer's change lock from before this look to its last change.
// `own_header`, when given, is the layer's header, named beside the other
// layer's in a refusal that neither layer's files can settle.
Boolean basin_targets_unheld(int32_t product_id, const std::vector<std::string> &targets,
                             const char *undone, const char *function,
                             const char *own_header = nullptr);

// After deleted basins: zap_dead_basins (the working vector files left
// closed), the working raster's range recomputed, 435 under `function` when
// objects remain over no-data cells only, both range values 1 when none
// remains; basin_deleted cleared on success.
Boolean basin_deleted_range(const char *function);

// The local time's parts for the header dates.
struct basin_save_time {
  uint16_t year;
  uint8_t month, day, hour, minute, second;
};
basin_save_time basin_save_now(void);
// Last-modified, start and stop date-times of a header set to t.
void basin_stamp_vector(vector_header *h, const basin_save_time &t);
void basin_stamp_raster(raster_header *h, const basin_save_time &t);

// The texts a saved basin layer's vector header names: the comment (the
// basin raster's path), the flow-direction layer it was made from, its
// attribute table and its object and string files.  False after reporting
// 300 with the field's name from function, step 1.
bool basin_header_texts(vector_header *h, const char *comment, const char *table,
                        const char *object_path, const char *string_path, const char *function);

// --- flow_codes_record.cpp ---
// The identity of the stored flow files the open flow layer's codes come
// from: taken before an open reads them and confirmed after (nothing
// vouches for them when they changed meanwhile or just before), taken
// after a save writes them, forgotten when the layer closes.
void basin_flow_files_reading(void);
// A write this close before the identity was taken could be followed by
// another in the same tick of the file system's clock, which would leave
// the identity as it was: such an identity vouches for nothing.
constexpr int64_t BASIN_FLOW_RACY_NANOSECONDS = 100 * 1000 * 1000;
void basin_flow_files_read(void);
void basin_flow_files_written(void);
void basin_flow_files_forget(void);
// After a save of the basin layer whose stored header and raster header
// are given: the record of the flow files its basins were measured on,
// beside the header, when the session's codes are the stored ones (the
// record removed otherwise).  Never fails: a layer left without its record
// is measured at its next open.
void basin_codes_record(const char *header, const char *raster);
// Whether the stored basin layer's record vouches that its basins were
// measured on the codes the session holds (its own files as the record
// says, the flow files unchanged since the session read or wrote them, no
// flow edit unsaved).
bool basin_codes_vouched(const char *header, const char *raster);
// Whether the layer's record vouches for other flow files than those of
// the open flow layer (of the same name: one removed and made again, or
// saved since by another session), the basin files being the ones it
// records.
bool basin_codes_recorded_on_other_flow(const char *header, const char *raster);
// The identity of the stored basin layer's files ("" when a status cannot
// be read), taken by the open before it reads them.
std::string basin_stored_identity(const char *header, const char *raster);
// After an open measured the layer and found every row as stored: the
// record written, so that the next open takes the layer as it is, when
// the session's codes are the stored ones and the layer's files are still
// those the open read (`read`, their identity then).
void basin_codes_measured(const char *header, const char *raster, const std::string &read);

#endif
