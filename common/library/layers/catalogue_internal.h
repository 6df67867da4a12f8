// Small helpers shared by the catalogue operations (registration, lookups,
// updates, shared attribute tables, removal): trimming, bounded copies and
// the reports of failed catalogue statements.
#ifndef ORVEN_CATALOGUE_INTERNAL_H
#define ORVEN_CATALOGUE_INTERNAL_H

#include <libpq-fe.h>

#include <cstddef>
#include <string>

#include "common_external.h"
#include "pg_access.h"
#include "text_helpers.h"

namespace catalogue {

extern const char NOT_APPLICABLE[];  // "Not applicable"

// Trims a text in place on both sides (blanks and tabs); NULL is left alone.
void trim(char *text);
// Copies a column value into an output buffer of `size` bytes, trimmed on
// both sides and cut to size - 1 characters.  A NULL output is skipped.
void copy_out(char *out, size_t size, const char *value);
// A text column of a result row ("" for NULL or a missing row).
const char *text_value(PGresult *result, int row, int column);
// An integer column of a result row: the null marker of its width for NULL.
int32_t int32_value(PGresult *result, int row, int column);
int16_t int16_value(PGresult *result, int row, int column);

// Reports a failed statement: the state and message are copied into the
// record, then code and "<schema> <what>" (what is "product" or a table name).
Boolean report_statement(int32_t code, const char *what, const char *function, int32_t step);
// "<schema> <what>" as used in the texts of statement failures.
std::string schema_text(const char *what);

// Reports a free-text error (-1) with the state and message of the last
// statement copied when with_state is set (else they are emptied).
Boolean report_text(const char *text, const char *function, int32_t step, bool with_state);

// Whether a header text names a file or table: not NULL, not empty and not
// "Not applicable" in any letter case.

// "%04d-%02d-%02d %02d:%02d:%02d" of the six parts.
std::string date_time_text(int year, int month, int day, int hour, int minute, int second);
// The local time now as the catalogue's date-time text "YYYY-MM-DD hh:mm:ss".
std::string local_time_text(void);

// Raises the record's log level for one note and puts it back after, so a
// later free-text error is not logged at the note's level.
void report_note(const char *text, const char *function, int32_t step, int32_t log_level,
                 bool with_state);

// While one made with `on` lives, a removal says nothing of a header that
// does not exist: the remains of a layer left not valid by a save that
// stopped, cleared for the next save to its name, lack what that save never
// wrote, and a note of it would come with the next save's success.
class quiet_missing_headers {
 public:
  explicit quiet_missing_headers(bool on);
  ~quiet_missing_headers();
  quiet_missing_headers(const quiet_missing_headers &) = delete;
  quiet_missing_headers &operator=(const quiet_missing_headers &) = delete;

 private:
  bool previous_;
};
// Whether a quiet_missing_headers made with `on` lives.
bool missing_headers_quiet(void);

// Writer locks: a layer of status 0 is being written by the session that
// registered it or set it to 0.  That session holds an advisory lock on the
// product identifier (keyed by the ORVEN schema too, so catalogues in other
// schemas of the same database never meet) until it sets status 1 or deletes
// the layer.  The lock is taken once per session however often status 0 is
// set; failures to take or release it are not reported (the catalogue rows
// stay the record of truth; the lock only tells whether a writer lives).
void hold_writer_lock(int32_t product_id);
void release_writer_lock(int32_t product_id);
// Whether another session holds the writer lock of a layer; *elsewhere is
// set.  0 (not reported) when the question itself failed.
Boolean writer_lock_elsewhere(int32_t product_id, bool *elsewhere);
// Sets the status of both rows of a layer (its group row and product) in one
// committed statement; 516 on product when it fails.
Boolean set_layer_status(const char *group, int32_t product_id, int16_t status,
                         const char *function);

// The releases of shared attribute tables with the releasing layer known:
// its own group rows are not counted as users of the table.
Boolean release_table(unsigned char kind, char *table, int32_t releasing_id);
Boolean protect_header_tables(unsigned char option, unsigned char type, raster_header *r_header,
                              vector_header *v_header, int32_t releasing_id);

// Whether a catalogued layer names the table as its raster, arc or object
// attribute table: *total is above 0 when one does.
Boolean table_users(const char *table, int *total);

// Runs work inside a transaction: the caller's when one is open, else one
// begun here and committed when work returns 1 (rolled back otherwise).  A
// failed begin or commit is reported with the code and text given.
template <typename Work>
Boolean in_transaction(Work work, const char *function, int32_t step);
bool transaction_open(void);
Boolean begin_transaction(void);
Boolean end_transaction(bool commit);

}  // namespace catalogue

template <typename Work>
Boolean catalogue::in_transaction(Work work, const char *function, int32_t step) {
  if (transaction_open()) return work();
  if (!begin_transaction()) {
    pg_copy_error();
    return report_failure(-1, "Unable to begin a transaction", function, step);
  }
  if (!work()) {
    end_transaction(false);
    return 0;
  }
  if (!end_transaction(true)) {
    pg_copy_error();
    return report_failure(-1, "Unable to commit a transaction", function, step);
  }
  return 1;
}

#endif
