// Attribute-table queries: the themes of a thematic raster and the named
// features of a vector layer, read from the layer's attribute table.
//
// The raster queries read the table through the generic table layer (the
// filtered fetch and the column accessors); the vector queries run their own
// statements.  Each list operation keeps its result array in a static of its
// own until its next call.
#include "common_text.h"
#include "common_message.h"
#include "common_database.h"
#include "common_catalogue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "pg_access.h"
#include "text_helpers.h"

namespace {

const char *const NOT_APPLICABLE = "Not applicable";

// Database failures carry the state and message of the last statement.
Boolean report_database(const char *function, int32_t option, const char *text) {
  pg_copy_error();
  return report_failure(option, text, function, 0);
}

// A table name that is missing, empty or "Not applicable" names no table.
bool names_table(const char *table) {
  return names_something(table, letter_case::exact);
}

// Copies a text into a 65-byte name field: trimmed of blanks and tabs and
// cut at 64 characters.
void copy_name(char *field, const char *text) {
  while (*text == ' ' || *text == '\t') text++;
  size_t length = strnlen(text, ORVEN_NAME_SIZE - 1);
  memcpy(field, text, length);
  field[length] = '\0';
  NULL_terminate(field);
}

// A number read from a column, truncated toward zero to a signed 32-bit
// value (NULL sentinels and values beyond the range are held at its ends).
int32_t truncate_value(double value) {
  if (std::isnan(value)) return 0;
  value = std::trunc(value);
  if (value < -2147483648.0) return INT32_MIN;
  if (value > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// ---------------------------------------------------------------------------
// Reading the themes of a raster's attribute table through the table layer
// ---------------------------------------------------------------------------

// Checks that the raster is thematic and has an attribute table.
Boolean check_thematic(const raster_header *header, const char *function) {
  if (!header->thematic) {
    return report_failure(-1, "This function only for thematic data", function, 0);
  }
  if (!names_table(header->attribute_table)) {
    return report_failure(-1, "This function requires thematic data attribute table", function, 0);
  }
  return True;
}

// One open fetch over every row of an attribute table, with the indexes of
// its data_value and name columns; closed when it goes out of scope.
struct theme_fetch {
  int32_t number_columns = 0;
  int32_t number_rows = 0;
  struct sqlda *row = nullptr;
  int32_t value_index = -1;
  int32_t name_index = -1;
  bool open = false;

  Boolean start(const char *table) {
    if (!table_fetch_row(GO_INITIALIZE, table, "*", nullptr, nullptr, 0.0, nullptr, nullptr,
                         nullptr, 0.0, &number_columns, &number_rows, &row))
      return False;
    open = true;
    return table_column_index("data_value", row, &value_index) &&
           table_column_index("name", row, &name_index);
  }

  // Moves to the next row and reads its theme; *more is false after the last.
  Boolean next(raster_themes *theme, bool *more) {
    int32_t left = number_rows;
    if (!table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0.0, nullptr, nullptr,
                         nullptr, 0.0, &number_columns, &left, &row))
      return False;
    *more = left != 0;
    if (!*more) return True;
    double value = 0.0;
    unsigned char character, number;
    if (!table_column_value(value_index, row, 0, nullptr, &value, &character, &number))
      return False;
    theme->data_value = truncate_value(value);
    // The name is read whole (a text column may be longer than a name) and
    // then cut to the 64 characters of the record.
    int32_t length = 0;
    if (!table_column_length(name_index, row, &length)) return False;
    std::string text(static_cast<size_t>(length > 0 ? length : 1) + 1, '\0');
    double unused = 0.0;
    if (!table_column_value(name_index, row, static_cast<int32_t>(text.size()), &text[0], &unused,
                            &character, &number))
      return False;
    copy_name(theme->name, text.c_str());
    return True;
  }

  ~theme_fetch() {
    if (open)
      table_fetch_row(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0.0, nullptr, nullptr,
                      nullptr, 0.0, &number_columns, &number_rows, &row);
  }
};

// The list that get_raster_themes hands out.
raster_themes *theme_list = nullptr;

void release_themes(int32_t *number_themes, raster_themes **themes) {
  free(theme_list);
  theme_list = nullptr;
  *number_themes = 0;
  *themes = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// get_raster_themes: option non-zero loads every theme of the raster's
// attribute table in table order; option 0 releases the list.
// ---------------------------------------------------------------------------
Boolean get_raster_themes(unsigned char option, raster_header *header, int32_t *number_themes,
                          raster_themes **themes, Widget parent_widget) {
  static const char FUNCTION[] = "get_raster_themes";
  pg_parent_scope parent(parent_widget);
  if (option == 0) {
    release_themes(number_themes, themes);
    return True;
  }
  if (!check_thematic(header, FUNCTION)) {
    release_themes(number_themes, themes);
    return False;
  }
  release_themes(number_themes, themes);

  theme_fetch fetch;
  if (!fetch.start(header->attribute_table)) return False;
  if (fetch.number_rows <= 0) return True;

  raster_themes *list = static_cast<raster_themes *>(
      calloc(static_cast<size_t>(fetch.number_rows), sizeof(raster_themes)));
  if (list == nullptr) {
    return report_failure(300, "array of raster themes structures", FUNCTION, 0);
  }
  int32_t count = 0;
  while (count < fetch.number_rows) {
    bool more = false;
    if (!fetch.next(&list[count], &more)) {
      free(list);
      return False;
    }
    if (!more) break;
    count++;
  }
  if (count == 0) {
    free(list);
    return True;
  }
  theme_list = list;
  *number_themes = count;
  *themes = list;
  return True;
}

// ---------------------------------------------------------------------------
// get_raster_data_value: the cell value of the first theme named `name`.
// ---------------------------------------------------------------------------
Boolean get_raster_data_value(raster_header *header, char *name, int32_t *data_value,
                              Widget parent) {
  static const char FUNCTION[] = "get_raster_data_value";
  pg_parent_scope scope(parent);
  if (!check_thematic(header, FUNCTION)) return False;
  if (name != nullptr) {
    left_justify(name);
    NULL_terminate(name);
  }
  const char *wanted = name ? name : "";

  theme_fetch fetch;
  if (!fetch.start(header->attribute_table)) return False;
  for (;;) {
    raster_themes theme;
    bool more = false;
    if (!fetch.next(&theme, &more)) return False;
    if (!more) break;
    if (strcmp(theme.name, wanted) == 0) {
      *data_value = theme.data_value;
      return True;
    }
  }
  return report_failure(-1, "Selected theme was not found in the GIS layer", FUNCTION, 0);
}

// ---------------------------------------------------------------------------
// Vector name queries
// ---------------------------------------------------------------------------
namespace {

// Checks the layer and names the attribute table of its arcs (option 1) or
// objects (other options).
Boolean vector_table(unsigned char option, const vector_header *header, const char *function,
                     const char **table) {
  if (option == 1) {
    if (header->object_type == 1) {
      return report_failure(-1, "Point data do not have arc attributes", function, 0);
    }
    if (!header->arc_file) {
      return report_failure(-1, "The selected GIS layer does not contain arcs", function, 0);
    }
    if (!names_table(header->arc_attribute_table)) {
      return report_failure(-1, "This function requires arc vector data attribute table", function,
                            0);
    }
    if (strlen(header->arc_attribute_table) > 64) {
      return report_failure(-1, "Arc attribute table name exceeds 64 characters", function, 0);
    }
    *table = header->arc_attribute_table;
  } else {
    if (!header->object_file) {
      return report_failure(-1, "The selected GIS layer does not contain objects", function, 0);
    }
    if (!names_table(header->object_attribute_table)) {
      return report_failure(-1, "This function requires object vector data attribute table",
                            function, 0);
    }
    if (strlen(header->object_attribute_table) > 64) {
      return report_failure(-1, "Object attribute table name exceeds 64 characters", function, 0);
    }
    *table = header->object_attribute_table;
  }
  // The table name is pasted into the statement: refuse anything but a name.
  return pg_check_identifier(*table, True, function, 0);
}

// The statement of a vector query: the identifier column, the table and the
// status test of arcs and of the objects of an area layer.
std::string vector_query(unsigned char option, const vector_header *header, const char *table,
                         bool by_name) {
  std::string sql;
  const bool arcs = option == 1;
  const bool status_test = arcs || header->object_type == 3;
  if (by_name) {
    sql = std::string("select ") + (arcs ? "arc_identifier" : "obj_identifier") + " from " + table;
    if (status_test)
      sql += std::string(" where ") + (arcs ? "arc_status_flag" : "obj_status_flag") +
             " != 2 and name = ? limit 1";
    else
      sql += " where name = ? limit 1";
  } else {
    sql = std::string("select ") + (arcs ? "arc_identifier" : "obj_identifier") + ", name from " +
          table;
    if (status_test)
      sql += std::string(" where ") + (arcs ? "arc_status_flag" : "obj_status_flag") + " != 2";
    sql += " order by name";
  }
  return sql;
}

vector_names *name_list = nullptr;

void release_names(int32_t *number_names, vector_names **names) {
  free(name_list);
  name_list = nullptr;
  *number_names = 0;
  *names = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// get_vector_names: option 1 the named arcs, other non-zero options the named
// objects, in the order of their names; option 0 releases the list.
// ---------------------------------------------------------------------------
Boolean get_vector_names(unsigned char option, vector_header *header, int32_t *number_names,
                         vector_names **names, Widget parent_widget) {
  static const char FUNCTION[] = "get_vector_names";
  pg_parent_scope parent(parent_widget);
  if (option == 0) {
    release_names(number_names, names);
    return True;
  }
  const char *table = nullptr;
  if (!vector_table(option, header, FUNCTION, &table)) {
    release_names(number_names, names);
    return False;
  }
  release_names(number_names, names);

  // --- Prepare, declare, fetch all ---
  std::string sql = vector_query(option, header, table, false);
  if (!pg_prepare("sid12", sql.c_str())) {
    return report_database(FUNCTION, 512, sql.c_str());
  }
  if (!pg_declare("cursor_id4", "sid12", nullptr)) {
    report_database(FUNCTION, 510, "cursor_id4");
    pg_release("sid12");
    return False;
  }
  pg_result_ptr result;
  if (!pg_exec("fetch all from cursor_id4", nullptr, &result)) {
    report_database(FUNCTION, 507, (std::string(ORVEN_schema) + " " + table).c_str());
    pg_close("cursor_id4");
    pg_release("sid12");
    return False;
  }

  // --- Copy the rows ---
  const int rows = result ? PQntuples(result.get()) : 0;
  vector_names *list = nullptr;
  if (rows > 0) {
    list = static_cast<vector_names *>(calloc(static_cast<size_t>(rows), sizeof(vector_names)));
    if (list == nullptr) {
      report_failure(300, "array of vector names structures", FUNCTION, 0);
      pg_close("cursor_id4");
      pg_release("sid12");
      return False;
    }
    for (int r = 0; r < rows; r++) {
      list[r].id = truncate_value(strtod(PQgetvalue(result.get(), r, 0), nullptr));
      copy_name(list[r].name, PQgetvalue(result.get(), r, 1));
    }
  }

  // --- Close and release ---
  if (!pg_close("cursor_id4")) {
    free(list);
    report_database(FUNCTION, 511, "cursor_id4");
    pg_release("sid12");
    return False;
  }
  pg_release("sid12");
  name_list = list;
  *number_names = rows;
  *names = list;
  return True;
}

// ---------------------------------------------------------------------------
// get_vector_id: the identifier of the arc (option 1) or object (other
// options) named `name` (trimmed in place; its first 64 characters).
// ---------------------------------------------------------------------------
Boolean get_vector_id(unsigned char option, vector_header *header, char *name, int32_t *id,
                      Widget parent) {
  static const char FUNCTION[] = "get_vector_id";
  pg_parent_scope scope(parent);
  const char *table = nullptr;
  if (!vector_table(option, header, FUNCTION, &table)) return False;
  if (name != nullptr) {
    left_justify(name);
    NULL_terminate(name);
  }
  std::string wanted(name ? name : "", name ? strnlen(name, 64) : 0);

  std::string sql = vector_query(option, header, table, true);
  if (!pg_prepare("sid13", sql.c_str())) {
    return report_database(FUNCTION, 512, sql.c_str());
  }
  pg_params params;
  params.text_exact(wanted.data(), wanted.size());
  pg_result_ptr result;
  Boolean ran = pg_execute("sid13", &params, &result);
  if (!ran) {
    report_database(FUNCTION, 506, (std::string(ORVEN_schema) + " " + table).c_str());
    pg_release("sid13");
    return False;
  }
  if (!result || PQntuples(result.get()) == 0) {
    pg_release("sid13");
    return report_failure_format(
        -1, FUNCTION, 0,
        "Selected vector \"%s\" was not found in the GIS layer (attribute table %s)",
        wanted.c_str(), table);
  }
  *id = truncate_value(strtod(PQgetvalue(result.get(), 0, 0), nullptr));
  pg_release("sid13");
  return True;
}
