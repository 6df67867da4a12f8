// Layer registration: the product row and the product-group row of a new
// layer, both not valid (status 0) until its writer has finished its files
// and calls update_GIS_layer with status 1.
//
// The product row is inserted first so that its identifier can go into the
// group row, and both rows are one transaction: a registration killed
// between the two statements leaves neither.  Inside a caller's transaction
// (a restore registers its layer in the one that loads its tables) the rows
// are part of that one, and a failure deletes the product row again.
#include "common_external.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue_internal.h"
#include "layer_leftovers.h"
#include "pg_access.h"

using catalogue::NOT_APPLICABLE;

namespace {

const char FUNCTION[] = "insert_GIS_layer";
const size_t TEXT_WIDTH = 64;
const size_t PATH_WIDTH = 256;

const char RASTER_INSERT[] =
    "insert into %s ( status, type, format_version, data_source, create_module, "
    "create_comment, last_modify_module, modify_comment, satellite_data, satellite_name, "
    "satellite_channel, satellite_calib, description, thematic, data_units, product_id, "
    "attribute_table, data_file_pathname, min_data_value, max_data_value, horiz_precision, "
    "vertical_precision, x_axis_resolution, y_axis_resolution, min_x_axis_coord, "
    "max_x_axis_coord, min_y_axis_coord, max_y_axis_coord, start_time, stop_time, gis_layer, "
    "header_pathname ) values  ( ?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,? )";
const char VECTOR_INSERT[] =
    "insert into %s ( status, type, format_version, data_source, create_module, "
    "create_comment, last_modify_module, modify_comment, description, object_type, product_id, "
    "arc_file, object_file, arc_attrib_table, obj_attrib_table, arc_file_pathname, "
    "obj_file_pathname, str_file_pathname, horiz_precision, min_x_axis_coord, max_x_axis_coord, "
    "min_y_axis_coord, max_y_axis_coord, start_time, stop_time, gis_layer, header_pathname ) "
    "values ( ?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,? )";

// The groups whose layers are told apart by a filter text.
bool needs_filter(int32_t code) {
  return code == 0 || code == 1 || code == 203 || code == 801;
}

Boolean fail(const char *text, int32_t step = 0) {
  return catalogue::report_text(text, FUNCTION, step, true);
}

// A header text under the value rules, at the given width.
std::string rule_text(char *text, size_t width) {
  std::string out(width + 1, '\0');
  insert_GIS_layer_01(&out[0], text, width);
  out.resize(strlen(out.c_str()));
  return out;
}

std::string date_text(int year, int month, int day, int hour, int minute, int second) {
  char text[80];
  insert_GIS_layer_02(year, month, day, hour, minute, second, text);
  return text;
}

const char *object_type_name(uint8_t type) {
  switch (type) {
    case 1:
      return "point";
    case 2:
      return "line";
    case 3:
      return "area";
    default:
      return "";
  }
}

// The data range as stored: a range never computed stores the no-data value.
void range_values(const raster_header *h, double *minimum, double *maximum) {
  const double largest = 1.7976931348623157e308;
  if (h->minimum_data_value == largest && h->maximum_data_value == -largest) {
    *minimum = h->no_data_value;
    *maximum = h->no_data_value;
  } else {
    *minimum = h->minimum_data_value;
    *maximum = h->maximum_data_value;
  }
}

void raster_values(pg_params *p, const char *type, int32_t id, char *layer, char *header_path,
                   char *data_path, raster_header *h) {
  p->int16(0);
  p->text(type);
  p->text(rule_text(h->format_version, TEXT_WIDTH).c_str());
  p->text(rule_text(h->data_source, TEXT_WIDTH).c_str());
  p->text(rule_text(h->created_by_module, TEXT_WIDTH).c_str());
  p->text(rule_text(h->created_by_module_comment, TEXT_WIDTH).c_str());
  p->text(rule_text(h->last_modified_by_module, TEXT_WIDTH).c_str());
  p->text(rule_text(h->last_modified_by_module_comment, TEXT_WIDTH).c_str());
  p->int16(h->satellite_data);
  p->text(rule_text(h->satellite_name, TEXT_WIDTH).c_str());
  p->int32(static_cast<int32_t>(h->satellite_channel));
  p->int16(h->satellite_data_calibrated);
  p->text(rule_text(h->description, TEXT_WIDTH).c_str());
  p->int16(h->thematic);
  p->text(rule_text(h->data_units, TEXT_WIDTH).c_str());
  p->int32(id);
  p->text(rule_text(h->attribute_table, TEXT_WIDTH).c_str());
  p->text(rule_text(data_path, PATH_WIDTH).c_str());
  double minimum, maximum;
  range_values(h, &minimum, &maximum);
  p->float8(minimum);
  p->float8(maximum);
  p->float8(h->horizontal_precision);
  p->float8(h->vertical_precision);
  p->float8(h->x_axis_resolution);
  p->float8(h->y_axis_resolution);
  p->float8(h->minimum_x_axis_coordinate);
  p->float8(h->maximum_x_axis_coordinate);
  p->float8(h->minimum_y_axis_coordinate);
  p->float8(h->maximum_y_axis_coordinate);
  p->text(date_text(h->start_year, h->start_month, h->start_day, h->start_hour, h->start_minute,
                    h->start_second)
              .c_str());
  p->text(date_text(h->stop_year, h->stop_month, h->stop_day, h->stop_hour, h->stop_minute,
                    h->stop_second)
              .c_str());
  p->text(layer);
  p->text(header_path);
}

void vector_values(pg_params *p, const char *type, int32_t id, char *layer, char *header_path,
                   char *arc_path, char *object_path, char *string_path, vector_header *h) {
  p->int16(0);
  p->text(type);
  p->text(rule_text(h->format_version, TEXT_WIDTH).c_str());
  p->text(rule_text(h->data_source, TEXT_WIDTH).c_str());
  p->text(rule_text(h->created_by_module, TEXT_WIDTH).c_str());
  p->text(rule_text(h->created_by_module_comment, TEXT_WIDTH).c_str());
  p->text(rule_text(h->last_modified_by_module, TEXT_WIDTH).c_str());
  p->text(rule_text(h->last_modified_by_module_comment, TEXT_WIDTH).c_str());
  p->text(rule_text(h->description, TEXT_WIDTH).c_str());
  p->text(object_type_name(h->object_type));
  p->int32(id);
  p->int16(h->arc_file);
  p->int16(h->object_file);
  p->text(rule_text(h->arc_attribute_table, TEXT_WIDTH).c_str());
  p->text(rule_text(h->object_attribute_table, TEXT_WIDTH).c_str());
  p->text(rule_text(arc_path, PATH_WIDTH).c_str());
  p->text(rule_text(object_path, PATH_WIDTH).c_str());
  p->text(rule_text(string_path, PATH_WIDTH).c_str());
  p->float8(h->horizontal_precision);
  p->float8(h->minimum_x_axis_coordinate);
  p->float8(h->maximum_x_axis_coordinate);
  p->float8(h->minimum_y_axis_coordinate);
  p->float8(h->maximum_y_axis_coordinate);
  p->text(date_text(h->start_year, h->start_month, h->start_day, h->start_hour, h->start_minute,
                    h->start_second)
              .c_str());
  p->text(date_text(h->stop_year, h->stop_month, h->stop_day, h->stop_hour, h->stop_minute,
                    h->stop_second)
              .c_str());
  p->text(layer);
  p->text(header_path);
}

// What a failure from the product row on takes back.
struct registration_undo {
  bool own_transaction = false;  // begun here: rolling it back takes both rows
  bool product_row = false;
  int32_t product_id = 0;
  const char *layer = nullptr;
  const char *table = nullptr;
  const char *filter = nullptr;
  uint32_t *product_code = nullptr;     // the header field set, when set
  const char *statement = nullptr;      // still prepared
  const char *marked_header = nullptr;  // the registration mark beside it written

  void run() {
    // The clean-up's own failure is not reported: the first report stands.
    if (own_transaction) pg_exec("rollback work", nullptr, nullptr);
    if (marked_header != nullptr)
      layer_leftovers::remove_registration_mark(marked_header, product_id);
    if (statement != nullptr) pg_release(statement);
    if (product_code != nullptr) *product_code = 0;
    if (product_row && !own_transaction) {
      pg_params params;
      params.text(layer);
      params.text(table);
      params.text(filter);
      params.int32(product_id);
      pg_exec(
          "delete from product where layer = $1  and tabname = $2  and filter = $3  and "
          "product_id = $4 ",
          &params, nullptr);
    }
    if (product_row) catalogue::release_writer_lock(product_id);
  }
};

}  // namespace

Boolean insert_GIS_layer_01(char *database_text, char *header_text, size_t width) {
  if (database_text == nullptr) return False;
  catalogue::trim(header_text);
  if (header_text == nullptr || header_text[0] == '\0') {
    snprintf(database_text, width + 1, "%s", NOT_APPLICABLE);
    return True;
  }
  size_t length = strlen(header_text);
  if (length <= width || width < 4) {
    memcpy(database_text, header_text, length < width ? length : width);
    database_text[length < width ? length : width] = '\0';
    return True;
  }
  memcpy(database_text, header_text, width - 4);
  memcpy(database_text + width - 4, " ...", 5);
  return True;
}

Boolean insert_GIS_layer_02(int year, int month, int day, int hour, int minute, int second,
                            char *text) {
  if (text == nullptr) return False;
  std::string value = catalogue::date_time_text(year, month, day, hour, minute, second);
  // 19 characters for every part within its range; a wider part is cut.
  snprintf(text, 20, "%s", value.c_str());
  return True;
}

Boolean insert_GIS_layer(int32_t option, char *filter, char *layer, char *pathname,
                         const char *type_code, int16_t temp_flag, char *datafilepathname,
                         char *arcfilepathname, char *objectfilepathname, char *stringfilepathname,
                         raster_header *r_header, vector_header *v_header) {
  // Step 1: the modification time
  const std::string now = catalogue::local_time_text();
  pg_clear_error();

  // Step 2: type
  if (type_code == nullptr || type_code[0] == '\0') return fail("Data type is expected");
  if (strlen(type_code) > 16) return fail("Data type is too long (more than 16 characters)");
  if (strcmp(type_code, "raster") != 0 && strcmp(type_code, "vector") != 0 &&
      strcmp(type_code, "raster tile") != 0) {
    return report_failure_format(-1, FUNCTION, 0, "Invalid data type \"%s\"", type_code);
  }

  // Step 3: layer name
  if (layer == nullptr) return fail("Layer name is expected");
  catalogue::trim(layer);
  if (strlen(layer) > 64) return fail("Layer name is too long (more than 64 characters)");
  if (layer[0] == '\0') return fail("Layer name is expected");
  if (strchr(layer, '\n') != nullptr)
    return report_failure_format(-1, FUNCTION, 0, "End of line character encountered in layer %s",
                                 layer);

  // Step 4: the name must be free, whatever the status of the layer holding it
  {
    pg_params params;
    params.text(layer);
    pg_result_ptr result;
    if (pg_exec("select product_id from product where layer = $1 ", &params, &result) && result &&
        PQntuples(result.get()) > 0) {
      pg_clear_error();
      return report_failure(429, layer, FUNCTION, 0);
    }
  }

  // Step 5: the group table and its layout
  char table[ORVEN_NAME_SIZE] = "";
  char table_type[2] = "";
  if (!get_group_code_info(option, table, table_type, nullptr)) return False;
  if (table[0] == '\0') return fail("Invalid option");
  const bool vector = strcasecmp(table_type, "v") == 0;
  if (!pg_check_table_name(table, 0, FUNCTION, 0)) return False;

  // Step 6: filter
  std::string stored_filter = NOT_APPLICABLE;
  if (needs_filter(option)) {
    if (filter == nullptr) return fail("Filter name is expected");
    if (strlen(filter) > 64) return fail("Filter name is too long (more than 64 characters)");
    catalogue::trim(filter);
    if (filter[0] == '\0') return fail("Filter name is expected", 1);
    stored_filter = filter;
  }

  // Step 7: the product row
  registration_undo undo;
  auto failed = [&undo](Boolean reported) {
    undo.run();
    return reported;
  };
  if (PQtransactionStatus(pg_connection()) == PQTRANS_IDLE) {
    if (!database_begin_work()) return False;
    undo.own_transaction = true;
  }
  int32_t product_id = 0;
  {
    pg_params params;
    params.text(type_code);
    params.text(table);
    params.text(layer);
    params.text(stored_filter.c_str());
    params.int16(temp_flag);
    params.text(now.c_str());
    params.int16(0);
    pg_result_ptr result;
    if (!pg_exec("insert into product ( type , tabname , layer , filter , fate , modify_time , "
                 "status ) values ( $1  , $2  , $3  , $4  , $5  , $6  , $7  ) returning "
                 "product_id",
                 &params, &result)) {
      if (strcmp(pg_state(), "23505") == 0) {
        pg_copy_error();
        return failed(report_failure_format(
            -1, FUNCTION, 0, "Layer %s already exists in %s product table", layer, ORVEN_schema));
      }
      return failed(catalogue::report_statement(514, "product", FUNCTION, 0));
    }
    product_id = catalogue::int32_value(result.get(), 0, 0);
  }
  catalogue::hold_writer_lock(product_id);
  undo.product_row = true;
  undo.product_id = product_id;
  undo.layer = layer;
  undo.table = table;
  undo.filter = stored_filter.c_str();

  // Step 8: header path
  if (pathname == nullptr) return failed(fail("Header file pathname is expected"));
  catalogue::trim(pathname);
  if (strlen(pathname) > 256)
    return failed(fail("Header file pathname is too long (more than 256 characters)"));
  if (pathname[0] == '\0') return failed(fail("Header file pathname is expected"));

  // Step 9: the header of the group's kind takes the new identifier
  if (vector ? v_header == nullptr : r_header == nullptr) {
    pg_clear_error();
    return failed(report_failure_format(-1, FUNCTION, 0,
                                        "Missing header structure required for layer %s", layer));
  }
  uint32_t *code_field = vector ? &v_header->product_code : &r_header->product_code;
  *code_field = static_cast<uint32_t>(product_id);
  undo.product_code = code_field;

  // Step 10: the group row's values and statement
  pg_params params;
  if (vector)
    vector_values(&params, type_code, product_id, layer, pathname, arcfilepathname,
                  objectfilepathname, stringfilepathname, v_header);
  else
    raster_values(&params, type_code, product_id, layer, pathname, datafilepathname, r_header);
  char sql[1024];
  snprintf(sql, sizeof sql, vector ? VECTOR_INSERT : RASTER_INSERT, table);
  const char *statement = vector ? "sid4" : "sid3";
  const int32_t step = vector ? 2 : 1;
  if (!pg_prepare(statement, sql)) {
    pg_report(512, sql, FUNCTION, step, 1);
    return failed(0);
  }
  undo.statement = statement;

  // Step 11: the group row
  if (!pg_execute(statement, &params, nullptr)) {
    if (strcmp(pg_state(), "23505") == 0) {
      pg_copy_error();
      return failed(report_failure_format(-1, FUNCTION, 0, "Layer %s already exists in %s %s table",
                                          layer, ORVEN_schema, table));
    }
    catalogue::report_statement(514, table, FUNCTION, step);
    return failed(0);
  }
  pg_release(statement);
  undo.statement = nullptr;

  // Step 12: the mark that tells the next operations this writer registered
  // the layer, before the rows are committed: a writer killed before its
  // layer is valid leaves it, and only then is its layer cleared as
  // half-made.  Without it (a disk that takes no file) a killed writer's
  // layer is kept and named instead.
  if (layer_leftovers::write_registration_mark(pathname, product_id)) undo.marked_header = pathname;
  if (undo.own_transaction) {
    if (!database_commit_work()) return failed(0);
    undo.own_transaction = false;
  }
  return True;
}
