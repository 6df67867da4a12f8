// Catalogue updates and deletion: a layer's status and changed header fields
// (update_GIS_layer), the deletion of its two catalogue rows (files left
// alone), the check and clearing of one name's records, and ensure_no_layer,
// which clears a name before a layer of that name is written again.
#include "common_external.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue_internal.h"
#include "layer_leftovers.h"
#include "pg_access.h"

namespace {

const size_t TEXT_WIDTH = 64;

std::string rule_text(char *text) {
  std::string out(TEXT_WIDTH + 1, '\0');
  update_GIS_layer_01(&out[0], text, TEXT_WIDTH);
  out.resize(strlen(out.c_str()));
  return out;
}

std::string date_text(int year, int month, int day, int hour, int minute, int second) {
  char text[80];
  update_GIS_layer_02(year, month, day, hour, minute, second, text);
  return text;
}

// Runs a prepared statement that changes rows; *rows tells how many.
Boolean run_change(const char *statement, const pg_params &params, int *rows) {
  pg_result_ptr result;
  if (!pg_execute(statement, &params, &result)) return False;
  const char *count = result ? PQcmdTuples(result.get()) : "";
  *rows = (count != nullptr && *count != '\0') ? atoi(count) : 0;
  return True;
}

Boolean exec_change(const char *sql, const pg_params &params, int *rows) {
  pg_result_ptr result;
  if (!pg_exec(sql, &params, &result)) return False;
  const char *count = result ? PQcmdTuples(result.get()) : "";
  *rows = (count != nullptr && *count != '\0') ? atoi(count) : 0;
  return True;
}

}  // namespace

// ---------------------------------------------------------------------------
// update_GIS_layer
// ---------------------------------------------------------------------------

Boolean update_GIS_layer_01(char *database_text, char *header_text, size_t width) {
  return insert_GIS_layer_01(database_text, header_text, width);
}

Boolean update_GIS_layer_02(int year, int month, int day, int hour, int minute, int second,
                            char *text) {
  return insert_GIS_layer_02(year, month, day, hour, minute, second, text);
}

namespace {

// The header a layer's group row names ("" when it cannot be read).
std::string row_header(const char *table, int32_t product_id) {
  const std::string sql =
      std::string("select header_pathname from ") + table + " where product_id = $1 ";
  pg_params params;
  params.int32(product_id);
  pg_result_ptr result;
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;  // the statements that follow report a table that fails
  const bool read = pg_exec(sql.c_str(), &params, &result) && PQntuples(result.get()) == 1;
  user_msg.destination = destination;
  pg_clear_error();
  if (!read) return "";
  std::string header = catalogue::text_value(result.get(), 0, 0);
  header.resize(
      header.find_last_not_of(" \t") == std::string::npos ? 0 : header.find_last_not_of(" \t") + 1);
  return header;
}

// Removes the registration mark of the layer beside its header; 0 after a
// report naming the mark when it stays.
Boolean registration_mark_gone(const char *table, int32_t product_id, const char *function) {
  const std::string header = row_header(table, product_id);
  if (header.empty() || layer_leftovers::remove_registration_mark(header, product_id)) return True;
  const int cause = errno;
  pg_clear_error();
  return report_failure_format(-1, function, 0,
                               "Registration mark %s cannot be removed (%s); the layer of header "
                               "%s is not marked valid",
                               layer_leftovers::registration_mark_path(header).c_str(),
                               strerror(cause), header.c_str());
}

}  // namespace

Boolean update_GIS_layer(int16_t status, int32_t option, raster_header *r_header,
                         vector_header *v_header) {
  static const char FUNCTION[] = "update_GIS_layer";
  // Step 1: the modification time
  const std::string now = catalogue::local_time_text();
  pg_clear_error();

  // Step 2: the group table and its kind
  char table[ORVEN_NAME_SIZE] = "";
  char table_type[2] = "";
  if (!get_group_code_info(option, table, table_type, nullptr)) return False;
  if (table[0] == '\0') return report_failure(-1, "Invalid option", FUNCTION, 0);
  const bool vector = strcasecmp(table_type, "v") == 0;

  // Step 3: the header of that kind
  if (vector ? v_header == nullptr : r_header == nullptr)
    return report_failure(-1, "Missing header structure required for layer", FUNCTION, 0);
  if (!pg_check_table_name(table, 0, FUNCTION, 0)) return False;

  // Step 4: the group row's values
  pg_params params;
  params.int16(status);
  int32_t product_id;
  if (vector) {
    vector_header *h = v_header;
    product_id = static_cast<int32_t>(h->product_code);
    params.text(rule_text(h->last_modified_by_module).c_str());
    params.text(rule_text(h->last_modified_by_module_comment).c_str());
    params.float8(h->minimum_x_axis_coordinate);
    params.float8(h->maximum_x_axis_coordinate);
    params.float8(h->minimum_y_axis_coordinate);
    params.float8(h->maximum_y_axis_coordinate);
    params.text(date_text(h->start_year, h->start_month, h->start_day, h->start_hour,
                          h->start_minute, h->start_second)
                    .c_str());
    params.text(date_text(h->stop_year, h->stop_month, h->stop_day, h->stop_hour, h->stop_minute,
                          h->stop_second)
                    .c_str());
  } else {
    raster_header *h = r_header;
    product_id = static_cast<int32_t>(h->product_code);
    params.text(rule_text(h->last_modified_by_module).c_str());
    params.text(rule_text(h->last_modified_by_module_comment).c_str());
    const double largest = 1.7976931348623157e308;
    bool never = h->minimum_data_value == largest && h->maximum_data_value == -largest;
    params.float8(never ? h->no_data_value : h->minimum_data_value);
    params.float8(never ? h->no_data_value : h->maximum_data_value);
    params.float8(h->minimum_x_axis_coordinate);
    params.float8(h->maximum_x_axis_coordinate);
    params.float8(h->minimum_y_axis_coordinate);
    params.float8(h->maximum_y_axis_coordinate);
    params.text(date_text(h->start_year, h->start_month, h->start_day, h->start_hour,
                          h->start_minute, h->start_second)
                    .c_str());
    params.text(date_text(h->stop_year, h->stop_month, h->stop_day, h->stop_hour, h->stop_minute,
                          h->stop_second)
                    .c_str());
  }
  params.int32(product_id);

  // A registering writer's mark goes before its layer is marked valid: a
  // kill between the two leaves a layer not valid with no mark, which is
  // kept, never one valid with a mark that a later save in place would
  // seem to prove half-made.
  if (status == 1 && !registration_mark_gone(table, product_id, FUNCTION)) return False;

  std::string sql = std::string("update ") + table +
                    (vector ? " set status = ?, last_modify_module = ?, modify_comment = ?, "
                              "min_x_axis_coord = ?, max_x_axis_coord = ?, min_y_axis_coord = ?, "
                              "max_y_axis_coord = ?, start_time = ?, stop_time = ? where "
                              "product_id = ?"
                            : " set status = ?, last_modify_module = ?, modify_comment = ?, "
                              "min_data_value = ?, max_data_value = ?, min_x_axis_coord = ?, "
                              "max_x_axis_coord = ?, min_y_axis_coord = ?, max_y_axis_coord = ?, "
                              "start_time = ?, stop_time = ? where product_id = ?");
  const char *statement = vector ? "sid8" : "sid7";
  const int32_t step = vector ? 2 : 1;

  if (!pg_prepare(statement, sql.c_str())) {
    pg_report(512, sql.c_str(), FUNCTION, step, 1);
    return False;
  }
  // Both rows change together: a failure on product takes back the group
  // row's change, so the two statuses never differ.
  Boolean ok = catalogue::in_transaction(
      [&]() -> Boolean {
        int rows = 0;
        if (!run_change(statement, params, &rows))
          return catalogue::report_statement(516, table, FUNCTION, step);
        if (rows == 0) {
          pg_copy_error();
          return report_failure_format(-1, FUNCTION, step,
                                       "Layer with product identifier %ld missing from %s %s table",
                                       static_cast<long>(product_id), ORVEN_schema, table);
        }
        // Step 5: the product row
        pg_params product;
        product.int16(status);
        product.text(now.c_str());
        product.int32(product_id);
        if (!exec_change("update product set status = $1  , modify_time = $2  where product_id "
                         "= $3 ",
                         product, &rows))
          return catalogue::report_statement(516, "product", FUNCTION, 3);
        if (rows == 0) {
          pg_copy_error();
          return report_failure_format(-1, FUNCTION, 3,
                                       "Layer with product identifier %ld missing from %s %s table",
                                       static_cast<long>(product_id), ORVEN_schema, "product");
        }
        return True;
      },
      FUNCTION, 0);
  pg_release(statement);
  if (!ok) return False;
  if (status == 0)
    catalogue::hold_writer_lock(product_id);
  else
    catalogue::release_writer_lock(product_id);
  return True;
}

// ---------------------------------------------------------------------------
// Deletion of catalogue rows
// ---------------------------------------------------------------------------

Boolean delete_GIS_layer(char *layer) {
  static const char FUNCTION[] = "delete_GIS_layer";
  pg_clear_error();
  catalogue::trim(layer);
  if (layer == nullptr || layer[0] == '\0')
    return report_failure(-1, "Layer name is expected", FUNCTION, 0);
  int32_t product_id = -1;
  char table[ORVEN_NAME_SIZE] = "";
  if (!get_layer_info(layer, &product_id, nullptr, table, nullptr, nullptr, nullptr, nullptr))
    return False;
  if (product_id == -1) return report_failure_format(-1, FUNCTION, 0, "Layer %s not found", layer);
  return delete_GIS_layer_01(layer, table, product_id);
}

Boolean delete_GIS_layer_01(const char *layer, const char *table, int32_t product_code) {
  static const char FUNCTION[] = "delete_GIS_layer_01";
  pg_clear_error();
  // Step 1: arguments
  if (layer == nullptr || layer[0] == '\0')
    return report_failure(-1, "GIS layer name expected", FUNCTION, 0);
  if (strlen(layer) > 64)
    return report_failure(-1, "GIS layer name too long (more than 64 characters)", FUNCTION, 0);
  if (table == nullptr || table[0] == '\0')
    return report_failure_format(-1, FUNCTION, 0, "Table name expected for %s", layer);
  if (strlen(table) > 18)
    return report_failure_format(-1, FUNCTION, 0,
                                 "Table name too long for %s (more than 18 characters)", layer);
  if (!pg_check_table_name(table, 0, FUNCTION, 0)) return False;

  // Step 2: the group row's statement
  const std::string header = row_header(table, product_code);
  std::string sql = std::string("delete from ") + table + " where product_id = ?";
  if (!pg_prepare("sid1", sql.c_str())) {
    pg_report(512, sql.c_str(), FUNCTION, 0, 1);
    return False;
  }
  pg_params params;
  params.int32(product_code);
  // Both rows go together: a failure on product puts the group row back, so
  // the catalogue never keeps a product row without its group row.
  Boolean ok = catalogue::in_transaction(
      [&]() -> Boolean {
        // Step 3: the group row; a missing one is a note and the product row goes on
        int rows = 0;
        if (!run_change("sid1", params, &rows))
          return catalogue::report_statement(515, table, FUNCTION, 0);
        if (rows == 0) {
          char text[512];
          snprintf(text, sizeof text,
                   "Layer %s missing from %s %s table.\nDeleting product record.", layer,
                   ORVEN_schema, table);
          catalogue::report_note(text, FUNCTION, 0, 5, true);
        }
        // Step 4: the product row
        if (!exec_change("delete from product where product_id = $1 ", params, &rows))
          return catalogue::report_statement(515, "product", FUNCTION, 0);
        if (rows != 1) return catalogue::report_statement(515, "product", FUNCTION, 0);
        return True;
      },
      FUNCTION, 0);
  pg_release("sid1");
  if (!ok) return False;
  if (!header.empty())
    layer_leftovers::remove_registration_mark_told(header, product_code, layer, FUNCTION);
  catalogue::release_writer_lock(product_code);
  return True;
}

// ---------------------------------------------------------------------------
// ensure_no_layer
// ---------------------------------------------------------------------------

Boolean ensure_no_layer(char *layer_name, char *removed) {
  static const char FUNCTION[] = "ensure_no_layer";
  pg_clear_error();
  if (removed != nullptr) *removed = 0;
  catalogue::trim(layer_name);
  if (layer_name == nullptr || layer_name[0] == '\0')
    return report_failure(-1, "Layer name is expected", FUNCTION, 0);
  // Held from before the look-up to the last file removed, as any removal:
  // a layer another process is making or changing is found as it left it.
  layer_change_lock lock;
  if (!lock.take(FUNCTION, layer_name)) return False;
  int32_t product_id = -1;
  char type[17] = "", table[19] = "";
  int16_t status = 0;
  if (!get_layer_info(layer_name, &product_id, type, table, nullptr, nullptr, nullptr, &status))
    return False;
  if (product_id == -1) return True;
  // A layer of status 0 may be one that another process is writing right
  // now: only one whose writer has gone is removed.
  if (status != 1) {
    bool elsewhere = false;
    if (!catalogue::writer_lock_elsewhere(product_id, &elsewhere))
      return catalogue::report_statement(506, "product", FUNCTION, 0);
    if (elsewhere)
      return report_failure_format(-1, FUNCTION, 0,
                                   "Layer %s is being written by another process; it is not "
                                   "removed",
                                   layer_name);
  }
  // The remains of a layer left not valid lack the files its writer never
  // wrote: that is no news to the operation that clears them.
  catalogue::quiet_missing_headers quiet(status != 1);
  if (!remove_layer_01(layer_name, type, table, product_id)) return False;
  if (removed != nullptr) *removed = 1;
  return True;
}

// ---------------------------------------------------------------------------
// test_layer_records
// ---------------------------------------------------------------------------

Boolean test_layer_records(unsigned char option, char *layer_name, char *table_name, int32_t code) {
  static const char FUNCTION[] = "test_layer_records";
  pg_clear_error();
  // Step 1: layer name
  catalogue::trim(layer_name);
  if (layer_name == nullptr || layer_name[0] == '\0')
    return report_failure(-1, "GIS layer name is expected", FUNCTION, 0);
  if (strlen(layer_name) > 64) return report_failure(302, layer_name, FUNCTION, 0);

  // Step 2: the group table
  char table[ORVEN_NAME_SIZE] = "";
  if (table_name != nullptr) {
    catalogue::trim(table_name);
    if (table_name[0] == '\0')
      return report_failure(-1, "Product group table name is expected", FUNCTION, 0);
    if (strlen(table_name) > 64) return report_failure(302, table_name, FUNCTION, 0);
    if (!pg_check_table_name(table_name, 0, FUNCTION, 0)) return False;
    Boolean exists = False;
    if (!table_exists(table_name, &exists)) return False;
    if (!exists) return report_failure(-1, "Product group table name is expected", FUNCTION, 0);
    snprintf(table, sizeof table, "%s", table_name);
  } else {
    if (!get_group_code_info(code, table, nullptr, nullptr)) return False;
    if (table[0] == '\0')
      return report_failure(-1, "Valid group table code is expected", FUNCTION, 0);
    if (!pg_check_table_name(table, 0, FUNCTION, 0)) return False;
  }

  // Step 3: the group row
  const char *statement = option == 0 ? "sid201" : "sid202";
  std::string sql = std::string("select product_id from ") + table + " where gis_layer = ?";
  if (!pg_prepare(statement, sql.c_str())) {
    pg_report(512, sql.c_str(), FUNCTION, 0, 1);
    return False;
  }
  pg_params by_name;
  by_name.text(layer_name);
  pg_result_ptr group_row;
  if (!pg_execute(statement, &by_name, &group_row)) {
    catalogue::report_statement(506, table, FUNCTION, 0);
    pg_release(statement);
    return False;
  }
  pg_release(statement);
  const bool group_found = group_row && PQntuples(group_row.get()) > 0;
  const int32_t group_id = group_found ? catalogue::int32_value(group_row.get(), 0, 0) : -1;

  // Step 4: the product row agrees with it
  bool product_found = false;
  if (group_found) {
    pg_result_ptr product;
    if (!pg_exec("select product_id , tabname from product where layer = $1 ", &by_name, &product))
      return catalogue::report_statement(506, "product", FUNCTION, 0);
    product_found = product && PQntuples(product.get()) > 0;
    if (product_found) {
      char product_table[ORVEN_NAME_SIZE];
      catalogue::copy_out(product_table, sizeof product_table,
                          catalogue::text_value(product.get(), 0, 1));
      if (catalogue::int32_value(product.get(), 0, 0) != group_id ||
          strcmp(product_table, table) != 0)
        return report_failure(-1, "Fatal programming error encountered (here or elsewhere)",
                              FUNCTION, 0);
    }
  }

  // Step 5: check
  if (option != 0) {
    if (!group_found)
      return report_failure_format(-1, FUNCTION, 0,
                                   "Product group record for layer %s does not exist in %s.%s",
                                   layer_name, ORVEN_schema, table);
    if (!product_found)
      return report_failure_format(-1, FUNCTION, 0,
                                   "Product record for layer %s does not exist in %s.product",
                                   layer_name, ORVEN_schema);
    return True;
  }

  // Step 6: clear
  sql = std::string("delete from ") + table + " where gis_layer = ?";
  if (!pg_prepare("sid203", sql.c_str())) {
    pg_report(512, sql.c_str(), FUNCTION, 0, 1);
    return False;
  }
  // Both deletions go together, as in delete_GIS_layer_01; the notes follow
  // once both are done, so none tells of a row that a failure put back.
  int group_rows = 0, product_rows = 0;
  Boolean ok = catalogue::in_transaction(
      [&]() -> Boolean {
        if (!run_change("sid203", by_name, &group_rows))
          return catalogue::report_statement(515, table, FUNCTION, 0);
        if (!exec_change("delete from product where layer = $1 ", by_name, &product_rows))
          return catalogue::report_statement(515, "product", FUNCTION, 0);
        return True;
      },
      FUNCTION, 0);
  pg_release("sid203");
  if (!ok) return False;
  char text[512];
  if (group_rows > 0) {
    snprintf(text, sizeof text, "Removing existing record for layer %s from %s.%s", layer_name,
             ORVEN_schema, table);
    catalogue::report_note(text, FUNCTION, 0, 5, false);
  }
  if (product_rows > 0) {
    snprintf(text, sizeof text, "Removing existing record for layer %s from %s.product", layer_name,
             ORVEN_schema);
    catalogue::report_note(text, FUNCTION, 0, 5, false);
  }
  return True;
}
