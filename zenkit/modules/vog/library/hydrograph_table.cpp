// The hydrograph table: one row per saved unit hydrograph in the shared
// database, named by TABLENAME.  The table is made by the first save; its
// rows feed the lists of the View, Remove, Export and Open dialogs.
//
// The table's name reaches every statement pasted in, so it passes the
// identifier check before any statement is made; every value travels as a
// parameter.
#include "hydrograph_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common_system.h"
#include "pg_access.h"

// The entry with the null name ends every loop over this table, and each index must equal its
// position: vog_create_table and vog_insert_record refuse to run otherwise. A new column also
// needs a larger kColumns and its own put in vog_insert_record. The size in entry 0 is the width
// widen_rfc_name brings older tables up to.
meta_table_structure_tg hydrograph_table[11] = {
    {0, "rfc_name", 0, 64, 0, 0},        {1, "basin_name", 0, 64, 0, 0},
    {2, "layer_name", 0, 64, 0, 0},      {3, "basin_id", 2, 4, 0, 0},
    {4, "hydrograph_name", 0, 64, 0, 1}, {5, "algorithm", 0, 64, 0, 0},
    {6, "velocity_method", 0, 64, 0, 0}, {7, "duration", 3, 8, 0, 0},
    {8, "edited", 0, 1, 0, 0},           {9, "file_name", 0, 255, 0, 1},
    {10, nullptr, 0, 0, 0, 0},
};

// The list of the last successful vog_load_list, owned here and ended by an entry whose value.t is
// null. The next successful load frees it, so a caller must not keep pointers into it across
// loads.
tSORTPAIR *vog_listpair;

namespace {

// Counts the described columns without the end entry, so hydrograph_table has one element more.
enum { kColumns = 10 };

// Statements longer than this were refused by the original statement
// buffers; the limit is kept so the same names fail the same way.
const size_t kStatementLimit = 253;

}  // namespace

// --- shared by the store's files ---------------------------------------------------

void vog_report(ADDR window, const char *function, const char *format, ...) {
  // vsnprintf cuts a longer message at 1023 characters, so long paths or server texts shorten the
  // report but cannot overrun the buffer.
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  xerror(window, function, text);
}

void vog_report_system(ADDR window, const char *function, const char *text, int error,
                       size_t limit) {
  std::string message(text);
  const char *system = file_error_text(error);
  // The system's text is added whole or not at all, never cut. With a limit of 512 and a
  // 26-character text, up to 485 characters of system text still fit, since 26 + 485 = 511 is
  // below the limit.
  if (message.size() + strlen(system) < limit) message += system;
  xerror(window, function, message.c_str());
}

Boolean vog_table_name_ok(ADDR window, const char *function) {
  // The null test comes first because TABLENAME may be unset; such a name is reported as an empty
  // one.
  if (vog_table_name != nullptr && pg_identifier(vog_table_name, True)) return True;
  vog_report(window, function, "Invalid SQL identifier %s",
             vog_table_name != nullptr ? vog_table_name : "");
  return False;
}

void vog_copy_text(char *target, size_t size, const char *source) {
  // The text is cut to size - 1 characters before it is trimmed, so leading blanks use up room in
  // the target. Source and target must not overlap.
  snprintf(target, size, "%s", source != nullptr ? source : "");
  full_trim(target);
}

// The hydrograph's name from a list row, which ends at the first blank or tab: "UH1 - Basin -
// Layer - SCS" gives "UH1". The result is a new string that the caller frees with str_free; a null
// row gives null and a blank row gives the empty text.
char *vog_row_name(const char *row_text) {
  if (row_text == nullptr) return nullptr;
  char copy[ORVEN_PATH_SIZE];
  vog_copy_text(copy, sizeof copy, row_text);
  copy[strcspn(copy, " \t")] = '\0';
  return str_new(copy);
}

// --- creating the table ------------------------------------------------------------

int vog_check_table(ADDR window, const char *table) {
  static const char FUNCTION[] = "vog_check_table";
  Boolean exists = False;
  if (table == nullptr || !pg_identifier(table, True)) {
    vog_report(window, FUNCTION, "Invalid SQL identifier %s", table != nullptr ? table : "");
    return -1;
  }
  if (!table_exists(table, &exists)) {
    vog_report(window, FUNCTION, "Database table %s\n", table);
    return -1;
  }
  // Three answers: 1 for a table that is there, 0 for one not made yet, and -1 when the question
  // itself failed and was reported. Callers must not take -1 for a missing table.
  return exists ? 1 : 0;
}

// Makes the table by the table layer's three calls: INITIALIZE supplies the column arrays, this
// routine fills them from hydrograph_table, COMPUTE creates the table and TERMINATE gives the
// arrays back. Returns 0 when all of it worked and -1 otherwise, also when only the last release
// failed.
int vog_create_table(ADDR window, const char *table) {
  static const char FUNCTION[] = "vog_create_table";
  // Step 1: the schema description.
  int count = 0;
  for (; hydrograph_table[count].name != nullptr; ++count) {
    // The arrays below are filled by position, so a description out of order is refused before the
    // table layer is called.
    if (hydrograph_table[count].index != count) {
      xerror(window, FUNCTION, "Incorrect Database Table 1");
      return -1;
    }
  }
  if (count != kColumns) {
    xerror(window, FUNCTION, "Incorrect Database Table 2");
    return -1;
  }
  char name[ORVEN_PATH_SIZE];
  vog_copy_text(name, sizeof name, table);

  // Step 2: the table's columns under the window
  Widget *part = get_window_widget_ptr(window, "B");
  Widget parent = part != nullptr ? *part : nullptr;
  int32_t number = kColumns;
  char *names = nullptr;
  signed char *types = nullptr;
  int32_t *lengths = nullptr;
  unsigned char *nulls = nullptr, *uniques = nullptr;
  // Captures by reference, so it hands back whatever INITIALIZE stored in the pointers. Every
  // return after a successful INITIALIZE has to go through it.
  auto release = [&]() {
    return table_create(GO_TERMINATE, GO_ANY, GO_NO, name, &number, &names, &types, &lengths,
                        &nulls, &uniques, parent);
  };
  if (!table_create(GO_INITIALIZE, GO_ANY, GO_NO, name, &number, &names, &types, &lengths, &nulls,
                    &uniques, parent)) {
    xerror(window, FUNCTION, "Error in table_create INITIALIZE");
    return -1;
  }
  // The layer gets the count by pointer and could change it. The loop below writes kColumns
  // entries into each array, so a smaller count would mean writing past their ends.
  if (number != kColumns) {
    xerror(window, FUNCTION, "number changed in table_create");
    release();
    return -1;
  }

  // Step 3: the columns.  The table layer's flag says whether a column may
  // hold NULL, the inverse of the description's not-null flag.
  for (int i = 0; i < kColumns; ++i) {
    const meta_table_structure_tg &column = hydrograph_table[i];
    // The names lie in one block of fixed slots, ORVEN_NAME_SIZE apart: basin_id, at i = 3, starts
    // at byte 3 * ORVEN_NAME_SIZE.
    snprintf(names + ORVEN_NAME_SIZE * i, ORVEN_NAME_SIZE, "%.64s", column.name);
    types[i] = static_cast<signed char>(column.type);
    lengths[i] = column.size;
    nulls[i] = column.not_null ? 0 : 1;
    uniques[i] = static_cast<unsigned char>(column.unique);
  }
  if (!table_create(GO_COMPUTE, GO_ANY, GO_NO, name, &number, &names, &types, &lengths, &nulls,
                    &uniques, parent)) {
    xerror(window, FUNCTION, "Error in table_create COMPUTE");
    release();
    return -1;
  }
  return release() ? 0 : -1;
}

// --- inserting a row ---------------------------------------------------------------

namespace {

// Step 3: an older table's rfc_name column is widened to the described size.
Boolean widen_rfc_name(ADDR window, const char *table) {
  static const char FUNCTION[] = "vog_insert_record";
  struct sqlda *columns = nullptr;
  int32_t count = 0;
  if (!table_column_names(GO_INITIALIZE, table, &columns, &count)) return False;
  int32_t index = 0, length = 0;
  // The length is read only when the column was found. The outcome is kept in ok so that the
  // column description is released on both paths before the routine returns.
  Boolean ok = table_column_index("rfc_name", columns, &index) &&
               table_column_length(index, columns, &length);
  table_column_names(GO_TERMINATE, nullptr, &columns, &count);
  if (!ok) return False;
  const int size = hydrograph_table[0].size;
  // The layer's length is one more than the characters the column holds. A length of 9 means 8
  // characters, below 64, so the column is altered; a length of 65 means 64 and nothing is done. A
  // wider column is never narrowed.
  if (length - 1 >= size) return True;
  char sql[512];
  // The table name cannot be a parameter here and is pasted in; vog_insert_record has already put
  // it through the identifier check.
  snprintf(sql, sizeof sql, "alter table only %s alter column %s type char(%d)", table, "rfc_name",
           size);
  if (!pg_exec(sql, nullptr, nullptr)) {
    vog_report(window, FUNCTION, "Unable to alter %s table. SQL error %s\n%s", table, pg_state(),
               pg_message());
    return False;
  }
  return True;
}

// Step 4: one text value, refused when longer than its column.
Boolean put_text(ADDR window, struct sqlda *row, const char *column, const char *value,
                 const char *refusal) {
  static const char FUNCTION[] = "vog_insert_record";
  int32_t index = 0, length = 0;
  if (!table_column_index(column, row, &index) || !table_column_length(index, row, &length))
    return False;
  const char *text = value != nullptr ? value : "";
  // The limit comes from the table as it stands in the database, not from hydrograph_table, so an
  // older table with a narrower column refuses accordingly. A length of 65 allows 64 characters.
  const int32_t size = length - 1;
  // The comparison is signed on purpose: should the length be 0, size is -1 and even an empty text
  // is refused, where an unsigned comparison would turn -1 into a huge limit.
  if (static_cast<int64_t>(strlen(text)) > size) {
    // Each refusal format must take the text as %s and then the limit as %d, in that order.
    vog_report(window, FUNCTION, refusal, text, static_cast<int>(size));
    return False;
  }
  return table_put_column_value(index, row, size + 1, text, 0);
}

// Serves both basin_id and duration. The value travels as a double, which holds every 32-bit
// integer exactly, so the basin's id loses nothing on the way.
Boolean put_number(struct sqlda *row, const char *column, double value) {
  int32_t index = 0;
  return table_column_index(column, row, &index) &&
         table_put_column_value(index, row, 0, nullptr, value);
}

}  // namespace

// Adds one row, first making the table or widening its rfc_name column. The checks and the table
// work come before the row is begun, so those failures have nothing to release; after INITIALIZE
// each path ends with TERMINATE. The int argument is ignored.
Boolean vog_insert_record(ADDR window, int, const char *hydrograph_name, const char *algorithm,
                          const char *velocity_method, double duration, Boolean edited,
                          const char *file_path) {
  static const char FUNCTION[] = "vog_insert_record";
  if (!vog_table_name_ok(window, FUNCTION)) return False;
  char table[ORVEN_NAME_SIZE];
  vog_copy_text(table, sizeof table, vog_table_name);

  // Step 1: the basin's name.
  char basin_name[ORVEN_NAME_SIZE] = "";
  // The name is looked up only with a window, a basin layer and an opened basin. Without one of
  // them, or when the lookup finds none, the row is saved with an empty basin name rather than
  // refused.
  if (window != nullptr && vog_basin_layer_index != 0 && vog_opened_basin_id != 0)
    if (const char *name = get_basin_name(window, vog_basin_layer_index, vog_opened_basin_id))
      snprintf(basin_name, sizeof basin_name, "%.64s", name);

  // Step 2: the column table in its order
  for (int i = 0; hydrograph_table[i].name != nullptr; ++i) {
    if (hydrograph_table[i].index != i) {
      xerror(window, FUNCTION, "Incorrect database table");
      return False;
    }
  }

  // Step 3: the table, made or widened.
  Boolean exists = False;
  if (!table_exists(table, &exists)) return False;
  if (!exists) {
    // A table just made already has the described sizes, so only one that existed before goes
    // through widen_rfc_name.
    if (vog_create_table(window, table) != 0) return False;
  } else if (!widen_rfc_name(window, table)) {
    return False;
  }

  // Steps 4 and 5: the row.
  int32_t columns = 0;
  struct sqlda *row = nullptr;
  if (!table_insert_row(GO_INITIALIZE, table, 1, &columns, &row)) return False;
  // The chain stops at the first value that does not fit, so the user sees one refusal and not a
  // series. Values are placed by column name, so the order here decides only which refusal comes
  // first.
  const Boolean put = put_text(window, row, "rfc_name", vog_rfc_name,
                               "RFC name \"%s\" longer than allowed length of %d.") &&
                      put_text(window, row, "basin_name", basin_name,
                               "Basin name \"%s\" longer than allowed length of %d.") &&
                      put_text(window, row, "layer_name", vog_opened_basin_layer,
                               "Layer name \"%s\" longer than allowed length of %d.") &&
                      put_number(row, "basin_id", vog_opened_basin_id) &&
                      put_text(window, row, "hydrograph_name", hydrograph_name,
                               "Hydrograph name \"%s\" longer than allowed length of %d.") &&
                      put_text(window, row, "algorithm", algorithm,
                               "Method name \"%s\" longer than allowed length of %d.") &&
                      put_text(window, row, "velocity_method", velocity_method,
                               "Velocity method \"%s\" longer than allowed length of %d.") &&
                      put_number(row, "duration", duration) &&
                      put_text(window, row, "edited", edited ? "y" : "n",
                               "Edited flag \"%s\" longer than allowed length of %d.") &&
                      put_text(window, row, "file_name", file_path,
                               "Pathname \"%s\" longer than allowed length of %d.");
  // COMPUTE runs only when every value was placed. On either failure the row is still terminated,
  // and that call's result is dropped because the answer is already False.
  if (!put || !table_insert_row(GO_COMPUTE, table, 1, &columns, &row)) {
    table_insert_row(GO_TERMINATE, nullptr, 1, &columns, &row);
    return False;
  }
  // The last result counts: a row that was computed but could not be finished is returned as a
  // failure.
  return table_insert_row(GO_TERMINATE, table, 1, &columns, &row);
}

// --- the lists -----------------------------------------------------------------------

namespace {

// A database failure: the text with the server's message when the whole
// stays under 512 characters.
void report_sql(ADDR window, const char *function, const std::string &text) {
  std::string message = text;
  const char *server = pg_message();
  if (message.size() + strlen(server) < 512) message += server;
  xerror(window, function, message.c_str());
}

// A format with a single %s may be used too: printf functions ignore arguments the format does not
// ask for, so the default for b does no harm. The text is cut at 1023 characters.
std::string format_text(const char *format, const char *a, const char *b = "") {
  char text[1024];
  snprintf(text, sizeof text, format, a, b);
  return text;
}

// The algorithms each method window lists.
bool method_keeps(int method, const char *algorithm) {
  switch (method) {
    case -1:
    case 0:
      // Both list all algorithms but differ in the query: -1 takes every hydrograph of the RFC,
      // while 0 takes only those of the opened layer and basin.
      return true;
    case 1:
      return strcmp(algorithm, VOG_SCS_REGRESSION) == 0 ||
             strcmp(algorithm, VOG_SCS_SEGMENTAL) == 0;
    case 2:
      return strcmp(algorithm, VOG_CTA_ALGORITHM) == 0;
    case 3:
      return strcmp(algorithm, VOG_DTA_ALGORITHM) == 0;
    case 4:
      return strcmp(algorithm, VOG_FDM_ALGORITHM) == 0;
    default:
      return false;
  }
}

// Walks to the first null value.t, so a list must be ended by one at every moment it could be
// freed, even half built. Null is accepted.
void free_pairs(tSORTPAIR *pairs) {
  if (pairs == nullptr) return;
  for (tSORTPAIR *pair = pairs; pair->value.t != nullptr; ++pair) str_free(pair->value.t);
  free(pairs);
}

// A field of a fetched row, trimmed.
std::string field(PGresult *result, int row, int column) {
  // Fixed-width char columns come back from PostgreSQL padded with blanks; without the trim, the
  // comparison with the algorithm names would fail and list rows would carry the padding.
  char text[ORVEN_PATH_SIZE];
  vog_copy_text(text, sizeof text, PQgetvalue(result, row, column));
  return text;
}

}  // namespace

// Returns 1 with a new list in vog_listpair, possibly an empty one; 0 after a database, memory or
// name failure; -1 for a method outside -1 to 4 or a table not made yet. On anything but 1 the
// earlier list stays as it was.
int vog_load_list(ADDR window, int method) {
  static const char FUNCTION[] = "vog_load_list";
  if (method < -1 || method > 4) return -1;
  if (!vog_table_name_ok(window, FUNCTION)) return 0;
  const int exists = vog_check_table(window, vog_table_name);
  if (exists < 0) return 0;
  // No report here: before the first save a missing table is the normal state.
  if (exists == 0) return -1;

  // Steps 1 and 2: the statement and its parameters.
  char rfc[ORVEN_NAME_SIZE], layer[ORVEN_NAME_SIZE];
  snprintf(rfc, sizeof rfc, "%.64s", vog_rfc_name != nullptr ? vog_rfc_name : "");
  snprintf(layer, sizeof layer, "%.64s",
           vog_opened_basin_layer != nullptr ? vog_opened_basin_layer : "");
  char sql[1024];
  pg_params params;
  // Parameters are added in the order of the question marks in the statement: the RFC first, then,
  // for a method window, the layer and the basin's id.
  params.text_exact(rfc, strlen(rfc));
  // The order of the selected columns is relied on in step 4: the algorithm is column 3 in the
  // first form and column 1 in the second.
  const char *format = method == -1 ? "select %s, %s, %s, %s from %s where %s = ? "
                                    : "select %s, %s from %s where %s = ? and %s = ? and %s = ? ";
  if (method == -1) {
    snprintf(sql, sizeof sql, format, "hydrograph_name", "basin_name", "layer_name", "algorithm",
             vog_table_name, "rfc_name");
  } else {
    snprintf(sql, sizeof sql, format, "hydrograph_name", "algorithm", vog_table_name, "rfc_name",
             "layer_name", "basin_id");
    params.text_exact(layer, strlen(layer));
    params.int32(vog_opened_basin_id);
  }
  // A statement of exactly 253 characters still passes. Only the table name varies in length, so
  // this refuses long names; the values are parameters and do not count.
  if (strlen(sql) > kStatementLimit) {
    xerror(window, FUNCTION, "statement overflow");
    return 0;
  }

  // Step 3: every row at once through a held cursor.
  auto close_all = []() {
    // The cursor goes before the statement it was declared on. Both names are fixed and used again
    // by the next call, so each return after the prepare has to give them up.
    pg_close("qcursor1");
    pg_release("qid1");
  };
  if (!pg_prepare("qid1", sql)) {
    report_sql(window, FUNCTION,
               format_text("Unable to prepare statement: Error %s\n\"%s\"\n", pg_state(), sql));
    pg_release("qid1");
    return 0;
  }
  if (!pg_declare("qcursor1", "qid1", &params)) {
    report_sql(window, FUNCTION,
               format_text("Unable to open database cursor: error %s\n", pg_state()));
    close_all();
    return 0;
  }
  pg_result_ptr result;
  if (!pg_exec("fetch all from qcursor1", nullptr, &result)) {
    report_sql(
        window, FUNCTION,
        format_text("Unable to fetch from table %s: error %s\n", vog_table_name, pg_state()));
    close_all();
    return 0;
  }

  // Step 4: the rows of the method, in a list that grows by ten.
  const int rows = result != nullptr ? PQntuples(result.get()) : 0;
  // The capacity leaves out the end entry: 9 rows fit in the 10 entries allocated, and calloc's
  // zeros already end the list.
  int32_t capacity = 9, count = 0;
  tSORTPAIR *pairs = static_cast<tSORTPAIR *>(calloc(capacity + 1, sizeof(tSORTPAIR)));
  auto no_memory = [&]() {
    // errno is saved first, since freeing the list and closing the cursor may change it before the
    // report is made.
    const int error = errno;
    free_pairs(pairs);
    close_all();
    vog_report_system(window, FUNCTION, "Unable to allocate memory\n", error, 512);
    return 0;
  };
  if (pairs == nullptr) return no_memory();
  for (int r = 0; r < rows; ++r) {
    const std::string name = field(result.get(), r, 0);
    const std::string algorithm = field(result.get(), r, method == -1 ? 3 : 1);
    if (!method_keeps(method, algorithm.c_str())) continue;
    std::string text = name;
    if (method == -1)
      text +=
          " - " + field(result.get(), r, 1) + " - " + field(result.get(), r, 2) + " - " + algorithm;
    if (count == capacity) {
      // At 9 rows this asks for 9 + 11 = 20 entries, which makes the new capacity 19 with one left
      // for the end. The result goes to a separate pointer because a failed realloc leaves the old
      // block valid, and no_memory still has to free it.
      tSORTPAIR *grown =
          static_cast<tSORTPAIR *>(realloc(pairs, (capacity + 11) * sizeof(tSORTPAIR)));
      if (grown == nullptr) return no_memory();
      pairs = grown;
      capacity += 10;
      // realloc leaves the added entries undefined. Going from 9 to 19 clears entries 9 to 19,
      // which are 11, so the list is ended again before the next row is added.
      memset(pairs + count, 0, (capacity + 1 - count) * sizeof(tSORTPAIR));
    }
    pairs[count].value.t = str_new(text.c_str());
    // The failed entry is null and so ends the list; free_pairs then frees just the texts stored
    // before it.
    if (pairs[count].value.t == nullptr) return no_memory();
    pairs[count].index.l = count;
    ++count;
  }

  // Step 5: the cursor closed, the list ended and kept.
  if (!pg_close("qcursor1")) {
    report_sql(window, FUNCTION,
               format_text("Unable to close database cursor: error %s\n", pg_state()));
    free_pairs(pairs);
    pg_release("qid1");
    return 0;
  }
  pg_release("qid1");
  pairs[count].value.t = nullptr;
  pairs[count].index.l = count;
  free_pairs(vog_listpair);
  vog_listpair = pairs;
  return 1;
}

int vog_free_list(ADDR, int) {
  free_pairs(vog_listpair);
  // Cleared so that a second call, or the next load, does not free the same list again.
  vog_listpair = nullptr;
  return 1;
}

// --- one row -------------------------------------------------------------------------

vog_table_record_tg *vog_get_record(ADDR window, const char *hydrograph_name) {
  static const char FUNCTION[] = "vog_load_record";
  // One record serves all calls: the pointer returned is valid until the next successful call
  // overwrites it, and the caller must not free it. Whoever needs a value for longer copies it, as
  // vog_removeit does with the path.
  static vog_table_record_tg record;
  if (hydrograph_name == nullptr || vog_table_name == nullptr) return nullptr;
  if (!vog_table_name_ok(window, FUNCTION)) return nullptr;

  // Step 1: the statement
  char sql[1024];
  // The values are read back by position in step 3, 0 for rfc_name up to 8 for file_name, so a
  // change to this list must be made there too.
  snprintf(sql, sizeof sql, "select %s, %s, %s, %s, %s, %s, %s, %s, %s from %s where %s = ? ",
           "rfc_name", "basin_name", "layer_name", "basin_id", "algorithm", "velocity_method",
           "duration", "edited", "file_name", vog_table_name, "hydrograph_name");
  if (strlen(sql) > kStatementLimit) {
    xerror(window, FUNCTION, "Statement overflow");
    return nullptr;
  }

  // Step 2: the hydrograph's row fetched
  char name[ORVEN_NAME_SIZE];
  // The name is cut to 64 characters and trimmed like the stored one, and this form, not the
  // caller's text, is what ends up in the record.
  snprintf(name, sizeof name, "%.64s", hydrograph_name);
  full_trim(name);
  if (!pg_prepare("qid2", sql)) {
    vog_report(window, FUNCTION, "Error %s preparing statement", pg_state());
    pg_release("qid2");
    return nullptr;
  }
  pg_params params;
  params.text_exact(name, strlen(name));
  pg_result_ptr result;
  const Boolean ran = pg_execute("qid2", &params, &result);
  pg_release("qid2");
  if (!ran) {
    vog_report(window, FUNCTION, "Error %s fetching record", pg_state());
    return nullptr;
  }
  // No row is reported as not found. Were there several, the first would be used.
  if (result == nullptr || PQntuples(result.get()) < 1) {
    vog_report(window, FUNCTION, "Hydrograph \"%s\" not found", name);
    return nullptr;
  }

  // Step 3: the row's values into the record
  PGresult *r = result.get();
  // Emptied only now, with a row at hand. PQgetvalue gives an empty string for a NULL column, so a
  // NULL text becomes empty and a NULL basin_id or duration becomes 0.
  record = vog_table_record_tg{};
  vog_copy_text(record.rfc_name, sizeof record.rfc_name, PQgetvalue(r, 0, 0));
  vog_copy_text(record.basin_name, sizeof record.basin_name, PQgetvalue(r, 0, 1));
  vog_copy_text(record.layer_name, sizeof record.layer_name, PQgetvalue(r, 0, 2));
  record.basin_id = static_cast<int32_t>(strtol(PQgetvalue(r, 0, 3), nullptr, 10));
  vog_copy_text(record.algorithm, sizeof record.algorithm, PQgetvalue(r, 0, 4));
  vog_copy_text(record.velocity_method, sizeof record.velocity_method, PQgetvalue(r, 0, 5));
  record.duration = strtod(PQgetvalue(r, 0, 6), nullptr);
  vog_copy_text(record.edited, sizeof record.edited, PQgetvalue(r, 0, 7));
  vog_copy_text(record.file_name, sizeof record.file_name, PQgetvalue(r, 0, 8));
  vog_copy_text(record.hydrograph_name, sizeof record.hydrograph_name, name);
  return &record;
}

// --- removing ------------------------------------------------------------------------

Boolean vog_delete_row(ADDR window, const char *hydrograph_name) {
  static const char FUNCTION[] = "vog_removeit";
  if (!vog_table_name_ok(window, FUNCTION)) return False;
  int32_t columns = 0;
  struct sqlda *row = nullptr;
  // Called on every path, even after a failed INITIALIZE, and its result matters only after the
  // delete.
  auto done = [&]() {
    return table_delete_rows(GO_TERMINATE, vog_table_name, nullptr, nullptr, nullptr, 0, nullptr,
                             nullptr, nullptr, 0, &columns, &row);
  };
  if (!table_delete_rows(GO_INITIALIZE, vog_table_name, "hydrograph_name", "=", hydrograph_name, 0,
                         nullptr, nullptr, nullptr, 0, &columns, &row)) {
    xerror(window, FUNCTION, "Error Intializing Table");
    done();
    return False;
  }
  if (!table_delete_rows(GO_COMPUTE, vog_table_name, "hydrograph_name", "=", hydrograph_name, 0,
                         nullptr, nullptr, nullptr, 0, &columns, &row)) {
    xerror(window, FUNCTION, "Error Deleting Table");
    done();
    return False;
  }
  // A failed cleanup makes the whole delete count as failed, which leads vog_removeit to roll its
  // transaction back and keep the file.
  if (!done()) {
    xerror(window, FUNCTION, "Error Cleaning up Table");
    return False;
  }
  return True;
}

// Returns 0 once the row is gone, even if its file had to stay, and 1 when the removal did not go
// through. The file goes last because an unlink cannot be rolled back: until the commit has
// succeeded the row may still need it.
int vog_removeit(ADDR window, const char *hydrograph_name) {
  static const char FUNCTION[] = "vog_removeit";
  if (hydrograph_name == nullptr || hydrograph_name[0] == '\0') return 1;
  char name[ORVEN_NAME_SIZE];
  vog_copy_text(name, sizeof name, hydrograph_name);

  // Step 1: the row, for its file.
  const vog_table_record_tg *found = vog_get_record(window, name);
  if (found == nullptr) return 1;
  char path[sizeof found->file_name];
  // The path is copied out because found points to vog_get_record's shared record.
  snprintf(path, sizeof path, "%s", found->file_name);

  // Step 2: the file, when it is the hydrograph's own: the row comes from a
  // shared table, so only a plain file named after the hydrograph goes.
  struct stat status;
  // lstat does not follow a symbolic link, so a link with the right name is not taken for a plain
  // file. The status is filled only when has_file is true, which is why own_file tests that first.
  const bool has_file = path[0] != '\0' && lstat(path, &status) == 0;
  const char *base = strrchr(path, '/');
  base = base != nullptr ? base + 1 : path;
  // For hydrograph "UH1" a path of "/data/UH1.vog" is its own file, while "/data/other.vog" is
  // left alone. The comparison is exact, including case.
  const std::string own = std::string(name) + ".vog";
  const bool own_file = has_file && S_ISREG(status.st_mode) && own == base;

  // Step 3: the row deleted in a transaction that holds the file's removal,
  // so that a kill between the commit and the unlink leaves the next start
  // to remove that very file.
  if (!own_file) {
    if (!vog_delete_row(window, name)) return 1;
    // A row without a path, or whose file is already missing, goes without a message; only a file
    // that exists and is kept is reported.
    if (has_file)
      vog_report(window, FUNCTION,
                 "The file of hydrograph \"%s\" was left in place:\n%s\nis not a plain file "
                 "named %s",
                 name, path, own.c_str());
    return 0;
  }
  if (!database_begin_work()) return 1;
  // Lives until the function returns, so the hold still covers the unlink in step 4, and on a
  // failure it ends only after the rollback.
  vog_held_save held;
  // The hold must be written before the row is deleted; if it cannot be, the delete is not tried.
  if (!held.hold_removal(window, FUNCTION, status, path) || !vog_delete_row(window, name)) {
    database_rollback_work();
    return 1;
  }
  vog_pause_at_removal(false);
  if (!database_commit_work()) return 1;
  vog_pause_at_removal(true);

  // Step 4: the file goes only while its name still holds the file the row
  // named: another one put there since is someone else's.
  struct stat now;
  if (lstat(path, &now) != 0) return 0;
  // Device and inode together identify a file whatever its name, so a file replaced since step 2
  // is noticed even though the path is the same.
  if (now.st_dev != status.st_dev || now.st_ino != status.st_ino || !S_ISREG(now.st_mode)) {
    vog_report(window, FUNCTION,
               "The file of hydrograph \"%s\" was left in place:\n%s\nis no longer the "
               "hydrograph's file",
               name, path);
    return 0;
  }
  // A failed unlink is reported but still ends in 0, since the row has been deleted for good.
  if (unlink(path) != 0) xerror(window, FUNCTION, "Was unable to delete file.");
  return 0;
}

// --- the Open dialog of a method window ----------------------------------------------

namespace {

tVOG *record_of(ADDR window) {
  return static_cast<tVOG *>(get_window_info(window, "USERDATA"));
}

}  // namespace

// Shows the Open dialog and returns 1 once it is up, 0 when it could not be made. The work goes on
// in the callbacks: vog_obtain_cb1 notes the selected name in opened_hydro_2b, and vog_obtain_cb3
// takes it over when Open is pressed.
int vog_obtain_record(ADDR window, const char *prefix) {
  static const char FUNCTION[] = "vog_obtain_record";
  // Step 1: the window's record, nothing opened yet
  tVOG *record = record_of(window);
  if (record == nullptr) return 0;
  const int method = record->gui_method;
  // A choice from an earlier dialog is dropped first, otherwise Open could accept it with nothing
  // selected in this one.
  record->opened_hydro_2b = str_free(record->opened_hydro_2b);
  // The method indexes vog_table_record and methods below, so it is checked before either is
  // touched.
  if (method < 0 || method > 4) {
    xerror(window, FUNCTION, "bad method");
    return 0;
  }
  char title[128];
  snprintf(title, sizeof title, "%s Open", prefix != nullptr ? prefix : "");
  ADDR dialog = init_dialog(window, "M", title);
  if (dialog == nullptr) return 0;
  record->open_dialog_id = dialog;

  // Step 2: the list of the method's hydrographs
  vog_table_record[method] = vog_table_record_tg{};
  const int list = add_listbox(dialog, "S", vog_obtain_cb1, nullptr);
  set_listbox_call(dialog, list, "2", vog_obtain_cb1);
  // When the load fails or there is no table yet, the dialog still opens but gets no list, and not
  // the earlier one that vog_listpair may still hold.
  fill_listbox(dialog, list, vog_load_list(window, method) == 1 ? vog_listpair : nullptr);
  set_dialog_data(dialog, "1", "Open");
  set_dialog_data(dialog, "2", "Cancel");
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_data(dialog, "KILL", "2");
  // Static because the callback receives a pointer into the array and reads it after this function
  // has returned.
  static const int methods[VOG_WINDOWS] = {0, 1, 2, 3, 4};
  set_dialog_call(dialog, "1", vog_obtain_cb3, const_cast<int *>(&methods[method]));
  make_dialog(dialog);
  return 1;
}

int vog_obtain_cb1(ADDR dialog, ADDR, ADDR, ADDR text) {
  tVOG *record = record_of(get_window_info(dialog, "PARENT"));
  if (record == nullptr) return 0;
  // The new name is made before the old one is freed, and a null row clears the selection, which
  // vog_obtain_cb3 then refuses.
  char *name = vog_row_name(static_cast<const char *>(text));
  str_free(record->opened_hydro_2b);
  record->opened_hydro_2b = name;
  return 0;
}

int vog_obtain_cb3(ADDR dialog, ADDR data, ADDR, ADDR) {
  static const char FUNCTION[] = "vog_obtain_cb3";
  // Fetched while the dialog still exists; after free_window below its parent could no longer be
  // asked for.
  ADDR window = get_window_info(dialog, "PARENT");
  tVOG *record = record_of(window);
  const int method = data != nullptr ? *static_cast<const int *>(data) : 0;
  if (record == nullptr) return 0;
  // Step 3: a hydrograph must be selected
  if (record->opened_hydro_2b == nullptr || record->opened_hydro_2b[0] == '\0') {
    xerror(dialog, FUNCTION, "You need to select a hydrograph");
    return 0;
  }
  free_window(dialog);
  record->open_dialog_id = nullptr;
  str_free(record->opened_hydro);
  // opened_hydro gets a copy of its own, since opened_hydro_2b is freed separately by the next
  // selection or dialog.
  record->opened_hydro = str_new(record->opened_hydro_2b);
  typedef int (*opener)(ADDR);
  // Indexed by method. Method 0 has no opener: its window only gets the name in opened_hydro.
  static const opener openers[VOG_WINDOWS] = {nullptr, scs_open_the_hydro, cta_open_the_hydro,
                                              dta_open_the_hydro, fdm_open_the_hydro};
  if (method >= 1 && method <= 4) return openers[method](window);
  return 0;
}

// --- saves held across a kill --------------------------------------------------------

vog_held_save::~vog_held_save() {
  // A guard whose hold was never made must not release anything.
  if (held_) scratch_session_release();
}

namespace {

// The transaction's id, or empty after a report.
std::string transaction_id(ADDR window, const char *function, const char *target) {
  pg_result_ptr result;
  // Has to run inside the open transaction: outside one, the statement would be a transaction of
  // its own and its id would say nothing about the save. As text, the id is the plain digits
  // held_record::parse expects.
  if (!pg_exec("select txid_current()::text", nullptr, &result) || result == nullptr ||
      PQntuples(result.get()) != 1) {
    vog_report(window, function,
               "Error %s reading the transaction's id\nHydrograph file %s is left as it was",
               pg_state(), target);
    return "";
  }
  return PQgetvalue(result.get(), 0, 0);
}

// The place by its absolute path, or empty after a report: the next start
// may run elsewhere.
std::string absolute_place(ADDR window, const char *function, const char *target) {
  const std::string place = target;
  // Only the directory is resolved, so a file that is itself a link keeps its own name. From
  // /home/data, "out/UH1.vog" becomes "/home/data/out/UH1.vog" and a bare "UH1.vog" resolves ".".
  // The slash stays in the directory part so that "/UH1.vog" resolves "/" and not an empty path.
  const size_t cut = place.rfind('/');
  char *directory =
      realpath(cut == std::string::npos ? "." : place.substr(0, cut + 1).c_str(), nullptr);
  if (directory == nullptr) {
    vog_report(window, function, "Unable to find the directory of\n%s\n%s\nwhich is left as it was",
               target, strerror(errno));
    return "";
  }
  const std::string absolute =
      std::string(directory) + "/" + (cut == std::string::npos ? place : place.substr(cut + 1));
  free(directory);
  return absolute;
}

}  // namespace

bool vog_held_save::hold(ADDR window, const char *function, const char *new_file,
                         const std::string &kept, const char *target) {
  struct stat st;
  const std::string transaction = transaction_id(window, function, target);
  if (transaction.empty()) return false;
  // Taken from the closed new file before it moves: a rename or link within the directory keeps
  // device and inode, so the next start can recognise the file at its final place.
  if (lstat(new_file, &st) != 0) {
    vog_report(window, function,
               "Unable to read file\n%s\n%s\nHydrograph file %s is left as it was", new_file,
               strerror(errno), target);
    return false;
  }
  // Only the last part of the second name is written, as kept_path looks for it in the target's
  // own directory. It must hold no blank, since the line is split at blanks; "-" stands for no
  // second name.
  const char *slash = strrchr(kept.c_str(), '/');
  const std::string keep = kept.empty() ? "-" : slash != nullptr ? slash + 1 : kept;
  const std::string absolute = absolute_place(window, function, target);
  if (absolute.empty()) return false;
  // Gives a line such as "7312 2049 131077 UH1.old /data/UH1.vog". The place comes last because,
  // unlike the other words, it may contain blanks.
  return hold_line(window, function,
                   transaction + " " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) +
                       " " + keep + " " + absolute,
                   target);
}

// Takes the caller's own stat instead of a fresh one, so the held line names the very file that
// was checked against the hydrograph's name.
bool vog_held_save::hold_removal(ADDR window, const char *function, const struct stat &file,
                                 const char *target) {
  const std::string transaction = transaction_id(window, function, target);
  if (transaction.empty()) return false;
  const std::string absolute = absolute_place(window, function, target);
  if (absolute.empty()) return false;
  return hold_line(window, function,
                   std::string(REMOVAL) + " " + transaction + " " + std::to_string(file.st_dev) +
                       " " + std::to_string(file.st_ino) + " " + absolute,
                   target);
}

bool vog_held_save::hold_line(ADDR window, const char *function, const std::string &record,
                              const char *target) {
  if (!scratch_session_hold(record.c_str())) {
    vog_report(window, function,
               "The session's lock file cannot hold the save of\n%s\nwhich is left as it was",
               target);
    return false;
  }
  // Set only after the line was accepted, so the destructor ends just a hold that exists.
  held_ = true;
  return true;
}

namespace {

// One held save: "<transaction> <device> <inode> <second name or -> <place>";
// one held removal: "remove <transaction> <device> <inode> <place>".
struct held_record {
  std::string transaction, keep, target;
  unsigned long long device = 0, inode = 0;
  bool removal = false;

  // Fills the fields from a held line and returns false for one that does not fit the form; such a
  // line is never acted on. Both kinds are brought to the same five parts, so one loop reads them.
  bool parse(const char *text) {
    std::string line = text;
    const std::string kind = std::string(vog_held_save::REMOVAL) + " ";
    removal = line.compare(0, kind.size(), kind) == 0;
    // A removal keeps no second name.
    if (removal) {
      line = line.substr(kind.size());
      // Finds the blank after the inode and puts " -" there: "7312 2049 131077 /data/UH1.vog"
      // becomes "7312 2049 131077 - /data/UH1.vog", the form of a save without a second name.
      const size_t third = line.find(' ', line.find(' ', line.find(' ') + 1) + 1);
      if (third == std::string::npos) return false;
      line.insert(third, " -");
    }
    size_t at = 0;
    std::string words[4];
    for (std::string &word : words) {
      const size_t end = line.find(' ', at);
      // Every word must be non-empty and followed by a blank, so a doubled blank or a line cut
      // short is refused. What remains after the fourth word is the place, blanks included.
      if (end == std::string::npos || end == at) return false;
      word = line.substr(at, end - at);
      at = end + 1;
    }
    transaction = words[0];
    keep = words[3];
    target = line.substr(at);
    char *end = nullptr;
    device = strtoull(words[1].c_str(), &end, 10);
    if (*end != '\0') return false;
    inode = strtoull(words[2].c_str(), &end, 10);
    // The id must be digits only because it is pasted into a statement. The place must be
    // absolute, and the second name without a slash so that it cannot lead out of the place's
    // directory.
    return *end == '\0' && !transaction.empty() &&
           transaction.find_first_not_of("0123456789") == std::string::npos && target.size() > 1 &&
           target[0] == '/' && keep.find('/') == std::string::npos;
  }
  // Whether the place holds the file the session put there; `absent` when
  // nothing stands there.
  bool place_is_new(bool *absent) const {
    struct stat st;
    *absent = false;
    if (lstat(target.c_str(), &st) != 0) {
      *absent = errno == ENOENT;
      return false;
    }
    // The name alone is not enough: someone may have saved another file there since the session
    // was killed.
    return st.st_dev == device && st.st_ino == inode;
  }
  // Keeps the slash of the directory, so "/data/UH1.vog" with "UH1.old" gives "/data/UH1.old".
  std::string kept_path() const { return target.substr(0, target.rfind('/') + 1) + keep; }
};

// Settles one held line: True when nothing is left to do for it, False when it must stay held for
// a later start. Each change to a file needs a definite "committed" or "aborted" from the server,
// and an unreadable line or a failed query changes nothing.
Boolean judge_held_save(const char *text, void *) {
  held_record held;
  if (!held.parse(text)) return False;
  // The transaction's own fate: "in progress" while the server has not yet
  // seen its client end; none once it is too old to tell.
  const std::string sql = "select txid_status(" + held.transaction + ")";
  pg_result_ptr result;
  if (!pg_exec(sql.c_str(), nullptr, &result) || result == nullptr ||
      PQntuples(result.get()) != 1 || PQgetisnull(result.get(), 0, 0))
    return False;
  const std::string status = PQgetvalue(result.get(), 0, 0);
  bool absent = false;
  struct stat st;
  if (held.removal) {
    // Committed, the row is gone: so goes its file, while its name still
    // holds that very plain file.  Rolled back, the row and file stay.
    if (status == "aborted") return True;
    // A transaction still in progress may yet go either way, so the file is not touched.
    if (status != "committed") return False;
    // A missing file means the session removed it before it was killed, and the line is settled.
    // Other errors say nothing about the file, so the line stays.
    if (lstat(held.target.c_str(), &st) != 0) return errno == ENOENT;
    // Another file under the name is not the hydrograph's; it is left there and the removal counts
    // as settled.
    if (st.st_dev != held.device || st.st_ino != held.inode || !S_ISREG(st.st_mode)) return True;
    return unlink(held.target.c_str()) == 0;
  }
  if (status == "committed") {
    // The new row and its file stand: the old file's second name goes.
    if (held.keep == "-") return True;
    const std::string kept = held.kept_path();
    if (lstat(kept.c_str(), &st) != 0) return errno == ENOENT;
    // Anything but a plain file under the second name is left in place and the line stays held.
    return S_ISREG(st.st_mode) && unlink(kept.c_str()) == 0;
  }
  if (status != "aborted") return False;
  // The old row stands: its file goes back where the new one was put.
  if (held.keep == "-") {
    // With no old file to put back, undoing the save only means removing the new one, and only
    // while the place still holds that very file.
    if (held.place_is_new(&absent)) return unlink(held.target.c_str()) == 0;
    return True;
  }
  const std::string kept = held.kept_path();
  // Without the second name there is nothing to put back, so the line is settled.
  if (lstat(kept.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return False;
  // The rename below would replace whatever stands at the place. It may go ahead only over the
  // session's own new file or onto an empty place; over any other file the line stays held.
  if (!held.place_is_new(&absent) && !absent) return False;
  // One rename both puts the old file back and takes away the new file and the second name, so a
  // kill here cannot leave the place empty.
  return rename(kept.c_str(), held.target.c_str()) == 0;
}

}  // namespace

void vog_settle_saves(void) {
  // Each judgment asks the server for a transaction's status, so the database has to be reachable
  // by now; without it the lines simply stay held. The null is the context argument, which
  // judge_held_save ignores.
  settle_gone_sessions(judge_held_save, nullptr);
}
