// Catalogue lookups: from a layer name to its product identifier, type,
// group table or header path, from a product identifier back to the name,
// and between the fields of table_descriptions.
//
// Lookups for use (get_layer_code, get_code_layer, get_layer_table,
// get_layer_type, get_layer_name, get_layer_group_code) see only valid
// layers (status 1); lookups for management (get_layer_info, get_code_info,
// get_GIS_file, get_GIS_file_01) see a layer whatever its status, so that a
// layer left not valid by an interrupted writer can still be repaired or
// removed.  Every member returns 1 when its statement ran, found or not.
#include "common_external.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue_internal.h"
#include "pg_access.h"

using catalogue::copy_out;
using catalogue::report_statement;
using catalogue::text_value;

namespace {

const char NULL_ARGUMENT[] = "NULL pointer passed in as argument";

// Output sizes of the texts handed out.
const size_t TYPE_SIZE = 17;
// Room for 18 characters and the terminator, the same limit get_GIS_file_01 sets on a table name.
const size_t PRODUCT_TABLE_SIZE = 19;
const size_t GROUP_TABLE_SIZE = ORVEN_NAME_SIZE;
// One letter and the terminator; registration compares it with "v" to tell vector groups from
// raster ones.
const size_t TABLE_TYPE_SIZE = 2;
// Room for 255 characters, in line with get_description_info, which refuses 256 or more.
const size_t DESCRIPTION_SIZE = 256;

// Runs a one-parameter lookup; *found tells whether a row came back.
Boolean lookup(const char *sql, const pg_params &params, pg_result_ptr *result, bool *found) {
  if (!pg_exec(sql, &params, result)) return False;
  *found = *result && PQntuples(result->get()) > 0;
  return True;
}

// The date-time double of a modify_time column; dtcvascii reports a text
// it refuses, and the lookup goes on.
void convert_time(const char *text, double *modify_time) {
  if (modify_time == nullptr) return;
  double value = 0.0;
  // The output is written after a successful conversion and not before, so a refused text leaves
  // the caller's value as it was.
  if (dtcvascii(text, &value)) *modify_time = value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookups on product
// ---------------------------------------------------------------------------

Boolean get_layer_info(const char *layer, int32_t *product_id, char *type, char *table,
                       char *filter, int16_t *fate, double *modify_time, int16_t *status) {
  static const char FUNCTION[] = "get_layer_info";
  if (layer == nullptr) return report_failure(-1, NULL_ARGUMENT, FUNCTION, 0);
  // Exactly 64 bytes still pass. A longer name is refused before any statement is sent.
  if (strlen(layer) > 64) {
    pg_report(302, layer, FUNCTION, 0, 0);
    return False;
  }
  pg_params params;
  params.text(layer);
  pg_result_ptr result;
  bool found = false;
  if (!lookup("select product_id , type , tabname , filter , fate , modify_time , status from "
              "product where layer = $1 ",
              params, &result, &found))
    return report_statement(506, "product", FUNCTION, 0);
  PGresult *r = result.get();
  if (!found) {
    // The identifier -1 marks a layer that was not found, since the return value is True either
    // way; get_GIS_file tests for it. On this path fate is not written.
    if (product_id) *product_id = -1;
    // copy_out skips a null output itself, so the text outputs need no test here, unlike the
    // numbers.
    copy_out(type, TYPE_SIZE, "");
    copy_out(table, PRODUCT_TABLE_SIZE, "");
    copy_out(filter, ORVEN_NAME_SIZE, "");
    if (modify_time) *modify_time = 0.0;
    if (status) *status = 0;
    return True;
  }
  // The column numbers follow the select list above, so a change to that list must be carried
  // through to each of these reads.
  if (product_id) *product_id = catalogue::int32_value(r, 0, 0);
  copy_out(type, TYPE_SIZE, text_value(r, 0, 1));
  copy_out(table, PRODUCT_TABLE_SIZE, text_value(r, 0, 2));
  copy_out(filter, ORVEN_NAME_SIZE, text_value(r, 0, 3));
  if (fate) *fate = catalogue::int16_value(r, 0, 4);
  if (status) *status = catalogue::int16_value(r, 0, 6);
  // The time comes last, when the other outputs are already set, and a text that cannot be
  // converted does not turn the lookup into a failure.
  convert_time(text_value(r, 0, 5), modify_time);
  return True;
}

// Finds a row by its identifier whatever its status. When there is none the four texts are
// emptied, while fate, modify_time and status keep what the caller put there, so an empty layer
// name is the sign of a miss.
Boolean get_code_info(int32_t product_id, char *layer, char *type, char *table, char *filter,
                      int16_t *fate, double *modify_time, int16_t *status) {
  static const char FUNCTION[] = "get_code_info";
  pg_params params;
  params.int32(product_id);
  pg_result_ptr result;
  bool found = false;
  if (!lookup("select layer , type , tabname , filter , fate , modify_time , status from product "
              "where product_id = $1 ",
              params, &result, &found))
    return report_statement(506, "product", FUNCTION, 0);
  PGresult *r = result.get();
  copy_out(layer, ORVEN_NAME_SIZE, found ? text_value(r, 0, 0) : "");
  copy_out(type, TYPE_SIZE, found ? text_value(r, 0, 1) : "");
  copy_out(table, PRODUCT_TABLE_SIZE, found ? text_value(r, 0, 2) : "");
  copy_out(filter, ORVEN_NAME_SIZE, found ? text_value(r, 0, 3) : "");
  if (!found) return True;
  if (fate) *fate = catalogue::int16_value(r, 0, 4);
  if (status) *status = catalogue::int16_value(r, 0, 6);
  convert_time(text_value(r, 0, 5), modify_time);
  return True;
}

// The code is set to -1 before the statement runs, so a failure and a miss both leave -1 and the
// return value tells them apart. A layer still at status 0 counts as a miss.
Boolean get_layer_code(const char *layer, int32_t *code) {
  static const char FUNCTION[] = "get_layer_code";
  if (layer == nullptr || code == nullptr) return report_failure(-1, NULL_ARGUMENT, FUNCTION, 0);
  *code = -1;
  pg_params params;
  params.text(layer);
  pg_result_ptr result;
  bool found = false;
  if (!lookup("select product_id from product where layer = $1  and status = 1", params, &result,
              &found))
    return report_statement(506, "product", FUNCTION, 0);
  if (found) *code = catalogue::int32_value(result.get(), 0, 0);
  return True;
}

Boolean get_code_layer(int32_t code, char *layer) {
  static const char FUNCTION[] = "get_code_layer";
  if (layer == nullptr) return report_failure(-1, NULL_ARGUMENT, FUNCTION, 0);
  // Emptied first, so the caller holds an empty name after a miss as well as after a failed
  // statement.
  layer[0] = '\0';
  pg_params params;
  params.int32(code);
  pg_result_ptr result;
  bool found = false;
  if (!lookup("select layer from product where product_id = $1  and status = 1", params, &result,
              &found))
    return report_statement(506, "product", FUNCTION, 0);
  if (found) copy_out(layer, ORVEN_NAME_SIZE, text_value(result.get(), 0, 0));
  return True;
}

namespace {

// One text of a valid layer's product row: get_layer_table, get_layer_type.
Boolean valid_layer_text(const char *function, const char *sql, const char *layer, char *out,
                         size_t size) {
  if (layer == nullptr || out == nullptr) return report_failure(-1, NULL_ARGUMENT, function, 0);
  out[0] = '\0';
  pg_params params;
  params.text(layer);
  pg_result_ptr result;
  bool found = false;
  if (!lookup(sql, params, &result, &found)) return report_statement(506, "product", function, 0);
  if (found) copy_out(out, size, text_value(result.get(), 0, 0));
  return True;
}

}  // namespace

// The caller's buffer must hold 19 bytes. An empty table after True means that no valid layer has
// the name, or that its column is empty.
Boolean get_layer_table(const char *layer, char *table) {
  return valid_layer_text("get_layer_table",
                          "select tabname from product where layer = $1  and status = 1", layer,
                          table, PRODUCT_TABLE_SIZE);
}

// The caller's buffer must hold 17 bytes, enough for the 16 characters registration accepts as a
// type.
Boolean get_layer_type(const char *layer, char *type) {
  return valid_layer_text("get_layer_type",
                          "select type from product where layer = $1  and status = 1", layer, type,
                          TYPE_SIZE);
}

// The pattern is a POSIX regular expression, matched with regard to letter case and anywhere in
// the name unless anchored. With layers dem_1 and dem_2, "^dem" gives dem_1, the first in the
// database's sort order. A pattern PostgreSQL cannot parse makes the statement fail and is
// reported as 506.
Boolean get_layer_name(const char *pattern, char *layer) {
  static const char FUNCTION[] = "get_layer_name";
  if (pattern == nullptr || layer == nullptr) return report_failure(-1, NULL_ARGUMENT, FUNCTION, 0);
  layer[0] = '\0';
  // The limit is wider than the 64 of a layer name because an expression can be longer than the
  // name it matches.
  if (strlen(pattern) >= 256) {
    pg_report(302, pattern, FUNCTION, 0, 0);
    return False;
  }
  pg_params params;
  params.text(pattern);
  pg_result_ptr result;
  bool found = false;
  if (!lookup("select layer from product where layer ~ $1  and status = 1 order by layer limit 1",
              params, &result, &found))
    return report_statement(506, "product", FUNCTION, 0);
  if (found) copy_out(layer, ORVEN_NAME_SIZE, text_value(result.get(), 0, 0));
  return True;
}

// ---------------------------------------------------------------------------
// Lookups on table_descriptions
// ---------------------------------------------------------------------------

Boolean get_table_info(const char *table, char *type, int32_t *code, char *description) {
  static const char FUNCTION[] = "get_table_info";
  if (table == nullptr) return report_failure(-1, NULL_ARGUMENT, FUNCTION, 0);
  if (strlen(table) > 64) {
    pg_report(302, table, FUNCTION, 0, 0);
    return False;
  }
  pg_params params;
  params.text(table);
  pg_result_ptr result;
  bool found = false;
  if (!lookup("select type , code , description from table_descriptions where tabname = $1 ",
              params, &result, &found))
    return report_statement(506, "table_descriptions", FUNCTION, 0);
  PGresult *r = result.get();
  copy_out(type, TABLE_TYPE_SIZE, found ? text_value(r, 0, 0) : "");
  if (code) *code = found ? catalogue::int32_value(r, 0, 1) : -1;
  copy_out(description, DESCRIPTION_SIZE, found ? text_value(r, 0, 2) : "");
  return True;
}

// Registration turns its option into a group table through this lookup and takes an empty table
// name as an invalid option. The table buffer must hold ORVEN_NAME_SIZE bytes, more than the
// outputs of the product lookups ask for.
Boolean get_group_code_info(int32_t code, char *table, char *type, char *description) {
  static const char FUNCTION[] = "get_group_code_info";
  pg_params params;
  params.int32(code);
  pg_result_ptr result;
  bool found = false;
  if (!lookup("select tabname , type , description from table_descriptions where code = $1 ",
              params, &result, &found))
    return report_statement(506, "table_descriptions", FUNCTION, 0);
  PGresult *r = result.get();
  copy_out(table, GROUP_TABLE_SIZE, found ? text_value(r, 0, 0) : "");
  copy_out(type, TABLE_TYPE_SIZE, found ? text_value(r, 0, 1) : "");
  copy_out(description, DESCRIPTION_SIZE, found ? text_value(r, 0, 2) : "");
  return True;
}

// The description is compared as a whole and with regard to letter case, not as a pattern. A miss
// gives code -1 and empty texts.
Boolean get_description_info(const char *description, char *table, char *type, int32_t *code) {
  static const char FUNCTION[] = "get_description_info";
  if (description == nullptr) return report_failure(-1, NULL_ARGUMENT, FUNCTION, 0);
  if (strlen(description) >= 256) {
    pg_report(302, description, FUNCTION, 0, 0);
    return False;
  }
  pg_params params;
  params.text(description);
  pg_result_ptr result;
  bool found = false;
  if (!lookup("select tabname , type , code from table_descriptions where description = $1 ",
              params, &result, &found))
    return report_statement(506, "table_descriptions", FUNCTION, 0);
  PGresult *r = result.get();
  copy_out(table, GROUP_TABLE_SIZE, found ? text_value(r, 0, 0) : "");
  copy_out(type, TABLE_TYPE_SIZE, found ? text_value(r, 0, 1) : "");
  if (code) *code = found ? catalogue::int32_value(r, 0, 2) : -1;
  return True;
}

// Works in two steps, from the layer to its group table and from the table to its code. Unlike the
// plain lookups it reports a miss in either step as a failure, and it writes *code at the very
// end, so a failed call leaves the caller's value alone.
Boolean get_layer_group_code(const char *layer, int32_t *code) {
  static const char FUNCTION[] = "get_layer_group_code";
  if (layer == nullptr || code == nullptr) return report_failure(-1, NULL_ARGUMENT, FUNCTION, 0);
  char table[PRODUCT_TABLE_SIZE];
  // A failure here has already been reported by the inner lookup, so it is passed on without a
  // second report.
  if (!get_layer_table(layer, table)) return False;
  if (table[0] == '\0') {
    // The statement itself succeeded, so the state and message are emptied and the report does not
    // carry those of an earlier error.
    pg_clear_error();
    return report_failure_format(-1, FUNCTION, 0, "Layer %s not found", layer);
  }
  // get_table_info also returns True for a table it does not find, so the code tells the two cases
  // apart.
  int32_t group = -1;
  if (!get_table_info(table, nullptr, &group, nullptr)) return False;
  if (group == -1) {
    pg_clear_error();
    return report_failure_format(
        -1, FUNCTION, 0, "Table %s not found in %s table_descriptions table", table, ORVEN_schema);
  }
  *code = group;
  return True;
}

// ---------------------------------------------------------------------------
// Header paths
// ---------------------------------------------------------------------------

Boolean get_GIS_file(char *layer, char *header_path) {
  static const char FUNCTION[] = "get_GIS_file";
  // Trimming comes before the null test, which is fine because trim ignores null; a name made of
  // blanks then counts as empty.
  catalogue::trim(layer);
  if (layer == nullptr || layer[0] == '\0' || header_path == nullptr) {
    pg_clear_error();
    return report_failure(-1, "GIS layer name is expected", FUNCTION, 0);
  }
  int32_t product_id = -1;
  char table[PRODUCT_TABLE_SIZE] = "";
  // This lookup ignores the status, so the path of a layer that is still being written can be
  // found too.
  if (!get_layer_info(layer, &product_id, nullptr, table, nullptr, nullptr, nullptr, nullptr))
    return False;
  if (product_id == -1) {
    pg_clear_error();
    return report_failure_format(-1, FUNCTION, 0, "GIS layer %s not found", layer);
  }
  // The path is built in a local buffer, so header_path stays untouched on each failure.
  char path[ORVEN_PATH_SIZE] = "";
  if (!get_GIS_file_01(layer, table, product_id, path)) return False;
  // An empty path means that the product row exists while its group row is missing or holds no
  // path, hence the advice in the message.
  if (path[0] == '\0') {
    pg_clear_error();
    return report_failure_format(-1, FUNCTION, 0,
                                 "Layer %s missing from %s %s table. Not inserted or removed "
                                 "properly. Layer should be removed from product table.",
                                 layer, ORVEN_schema, table);
  }
  // The copy includes the terminator. The path can fill ORVEN_PATH_SIZE bytes, so the caller's
  // buffer must be that large.
  memcpy(header_path, path, strlen(path) + 1);
  return True;
}

Boolean get_GIS_file_01(char *layer, char *table, int32_t product_id, char *header_path) {
  static const char FUNCTION[] = "get_GIS_file_01";
  // The refusals below come before any statement is run, so the state of an earlier one is cleared
  // first.
  pg_clear_error();
  if (layer == nullptr) return report_failure(-1, "Layer name is expected", FUNCTION, 0);
  catalogue::trim(layer);
  // Measured after trimming, so blanks around a name of 64 characters do not make it too long.
  if (strlen(layer) > 64)
    return report_failure(-1, "Layer name is too long (more than 64 characters)", FUNCTION, 0);
  if (layer[0] == '\0') return report_failure(-1, "Layer name is expected", FUNCTION, 0);
  if (table == nullptr)
    return report_failure_format(-1, FUNCTION, 0, "Table name is expected for %s", layer);
  catalogue::trim(table);
  if (strlen(table) > 18)
    return report_failure_format(-1, FUNCTION, 0,
                                 "Table name is too long for %s (more than 18 characters)", layer);
  if (table[0] == '\0')
    return report_failure_format(-1, FUNCTION, 0, "Table name is expected for %s", layer);
  if (header_path == nullptr) return report_failure(-1, NULL_ARGUMENT, FUNCTION, 0);
  // The group table is pasted into the statement: it must be a plain name.
  if (!pg_check_table_name(table, 0, FUNCTION, 0)) return False;

  // Prepared statements here use "?" for a parameter, unlike the $1 of the statements run
  // directly.
  std::string sql = std::string("select header_pathname from ") + table + " where product_id = ?";
  if (!pg_prepare("sid2", sql.c_str())) {
    pg_report(512, sql.c_str(), FUNCTION, 0, 1);
    return False;
  }
  pg_params params;
  params.int32(product_id);
  pg_result_ptr result;
  Boolean ran = pg_execute("sid2", &params, &result);
  if (!ran) {
    // The report goes out before the release, while the failed execute is still the last
    // statement.
    report_statement(507, table, FUNCTION, 0);
    pg_release("sid2");
    return False;
  }
  // The text is copied out of the result before the statement is released.
  std::string path = text_value(result.get(), 0, 0);
  pg_release("sid2");
  // With no matching row the path is empty and the return is still True; get_GIS_file turns that
  // case into an error.
  copy_out(header_path, ORVEN_PATH_SIZE, path.c_str());
  return True;
}
