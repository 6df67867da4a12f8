// What the hydrograph store's files share among themselves: reports, the
// table name check, the row delete, and new files that never take the place
// of another.
#ifndef ORVEN_VOG_HYDROGRAPH_STORE_H
#define ORVEN_VOG_HYDROGRAPH_STORE_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "vog.h"

// A formatted error dialog under the routine's name.
void vog_report(ADDR window, const char *function, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// `text` followed by the system's text of `error` while the whole stays
// under `limit` characters.
void vog_report_system(ADDR window, const char *function, const char *text, int error,
                       size_t limit);
// Whether TABLENAME is a plain (or schema-qualified) SQL name; reported
// under the routine's name when it is not.
Boolean vog_table_name_ok(ADDR window, const char *function);
// The wait cursor on `window` for the life of the guard: every return of
// a store routine leaves the window ready again.
struct vog_wait_cursor {
  explicit vog_wait_cursor(ADDR handle) : window(handle) { set_cursor_wait(window); }
  ~vog_wait_cursor() { set_cursor_ready(window); }
  vog_wait_cursor(const vog_wait_cursor &) = delete;
  vog_wait_cursor &operator=(const vog_wait_cursor &) = delete;
  ADDR window;
};
// Copies and trims at both ends; none gives the empty text.
void vog_copy_text(char *target, size_t size, const char *source);
// Deletes the hydrograph's rows only; reported.
Boolean vog_delete_row(ADDR window, const char *hydrograph_name);

// The lines of a hydrograph file for the record; false when a write failed.
Boolean vog_write_hydrograph(FILE *out, const tVOG *record);
// Whether the record's current peak time, peak flow or base time differ
// from the generated ones.
Boolean vog_edited_form(const tVOG *record);

// A file that appears under its name only once it is whole and only when
// no file of that name exists: written to a temporary file beside it,
// synced, then linked to its name (which fails when the name is taken).
// Whatever is not committed is removed by the destructor.
class vog_new_file {
 public:
  vog_new_file() = default;
  vog_new_file(const vog_new_file &) = delete;
  vog_new_file &operator=(const vog_new_file &) = delete;
  ~vog_new_file();
  // The temporary file for `target`; false with errno set.
  bool open(const char *target);
  FILE *stream() { return stream_; }
  // Flushes, syncs and closes; false with errno set (the temporary stays
  // for the destructor).
  bool close();
  // The closed temporary file under the target's name; false with errno
  // set (EEXIST when another file took the name meanwhile).
  bool commit();
  // The temporary file's name, "" once committed.
  const std::string &temporary() const { return temporary_; }

 private:
  std::string target_, temporary_;
  FILE *stream_ = nullptr;
};

// A save's file put in place before its transaction commits: a kill
// between the two would leave the row and the file apart.  Held in the
// session's lock file from before the file moves until both are done or
// undone (the guard's end), with what the next start needs to judge: the
// transaction's id, the new file's device and inode, the second name the
// old file keeps beside it ("" for none) and the file's place.
class vog_held_save {
 public:
  vog_held_save() = default;
  vog_held_save(const vog_held_save &) = delete;
  vog_held_save &operator=(const vog_held_save &) = delete;
  ~vog_held_save();
  // Inside the open transaction, with the new file closed at `new_file`;
  // false after a report (the save is then to be undone).
  bool hold(ADDR window, const char *function, const char *new_file, const std::string &kept,
            const char *target);
  // Inside the open transaction that deletes the row of the plain file
  // `file` at `target`; false after a report.
  bool hold_removal(ADDR window, const char *function, const struct stat &file, const char *target);
  // The word that starts a held removal's line.
  static constexpr const char *REMOVAL = "remove";

 private:
  bool hold_line(ADDR window, const char *function, const std::string &record, const char *target);
  bool held_ = false;
};

// The saves that killed vog sessions held, judged by their transactions:
// committed, the old file's second name goes; rolled back, the old file
// is put back (a new name's file removed) where the place still holds the
// file the session put there.  What cannot be judged stays held.
void vog_settle_saves(void);

// Test builds only: the ORVEN_TEST_PAUSE_AT_COMMIT'th save of the process
// pauses with its file in place and its transaction open (`committed`
// false), or, given "<n> after", once committed and before its hold ends.
void vog_pause_at_commit(bool committed);
// The same for a removal, by ORVEN_TEST_PAUSE_AT_REMOVAL ("<n>[ after]").
void vog_pause_at_removal(bool committed);

#endif
