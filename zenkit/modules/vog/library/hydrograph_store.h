// What the hydrograph store's files share among themselves: reports, the
// table name check, the row delete, and new files that never take the place
// of another.
#ifndef ORVEN_VOG_HYDROGRAPH_STORE_H
#define ORVEN_VOG_HYDROGRAPH_STORE_H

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

 private:
  std::string target_, temporary_;
  FILE *stream_ = nullptr;
};

#endif
