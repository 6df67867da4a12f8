// Point layers: the points of a vector layer kept as rows of a table, the
// table and its x and y columns named in the layer's header.
//
// The three names come from a header file and are pasted into the statement,
// so each is checked as an SQL identifier first (the table optionally
// schema-qualified); values never travel in the statement text.
#include "common_message.h"
#include "common_database.h"
#include "common_vector.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pg_access.h"
#include "text_helpers.h"

namespace {

static const char FUNCTION[] = "read_points";
// The name after keyword: up to the next blank or the end, at most 64
// characters.  False when the keyword is missing.
bool field_name(const char *text, const char *keyword, std::string *name) {
  if (text == nullptr) return false;
  const char *at = strstr(text, keyword);
  if (at == nullptr) return false;
  at += strlen(keyword);
  size_t length = strcspn(at, " ");
  if (length > 64) length = 64;
  name->assign(at, length);
  return true;
}

void release_points(vector_header *header) {
  free(header->points);
  header->points = nullptr;
  header->number_of_points = 0;
}

}  // namespace

Boolean read_points(vector_header *header) {
  if (header == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  pg_clear_error();
  // Step 1: only a point layer
  if (header->object_type != VECTOR_POINT)
    return report_failure(-1, "Must be a point file to use this function", FUNCTION, 0);
  // Step 2: the coordinate field names and the table, checked as identifiers
  std::string x_name, y_name;
  if (!field_name(header->string_file_pathname, "x_axis_field ", &x_name))
    return report_failure(-1, "X-axis field name not in header", FUNCTION, 0);
  if (!field_name(header->string_file_pathname, "y_axis_field ", &y_name))
    return report_failure(-1, "Y-axis field name not header", FUNCTION, 0);
  const std::string table = trimmed_text(header->object_attribute_table);
  if (!pg_check_identifier(x_name.c_str(), False, FUNCTION, 0) ||
      !pg_check_identifier(y_name.c_str(), False, FUNCTION, 0) ||
      !pg_check_identifier(table.c_str(), True, FUNCTION, 0))
    return False;

  // Step 3: the station tables live in the operations schema.
  bool switched = false;
  if ((table == "station" || table == "allstation") && strcmp(current_schema, ORVEN_schema) == 0) {
    if (!set_search_path(1, user_msg.parent)) return False;
    switched = true;
  }
  // Step 4: the previous points released
  release_points(header);

  bool prepared = false, declared = false;
  auto fail = [&](int32_t code, const char *text) {
    pg_copy_error();
    report_failure(code, text, FUNCTION, 0);
    if (declared) pg_close("cid1");
    if (prepared) pg_release("sid1");
    if (switched) set_search_path(2, user_msg.parent);
    release_points(header);
    return False;
  };
  char schema_table[USER_MESSAGE_SIZE];
  snprintf(schema_table, sizeof schema_table, "%s %s", current_schema, table.c_str());

  // Step 5: the statement prepared
  const std::string statement = "select " + x_name + ", " + y_name + " from " + table;
  if (!pg_prepare("sid1", statement.c_str())) return fail(512, statement.c_str());
  prepared = true;
  // Step 6: the cursor declared
  if (!pg_declare("cid1", "sid1", nullptr)) return fail(510, schema_table);
  declared = true;
  // Step 7: every row fetched
  pg_result_ptr rows;
  if (!pg_exec("fetch all from cid1", nullptr, &rows) && !pg_no_data())
    return fail(507, schema_table);
  // Step 8: the coordinates kept as points
  int count = rows ? PQntuples(rows.get()) : 0;
  if (count > 0) {
    double *points = static_cast<double *>(malloc(sizeof(double) * 2 * static_cast<size_t>(count)));
    if (points == nullptr) return fail(300, "points coordinates array");
    for (int row = 0; row < count; ++row) {
      for (int column = 0; column < 2; ++column) {
        double value = SQL_NULL_FLOAT8;
        if (!PQgetisnull(rows.get(), row, column))
          value = strtod(PQgetvalue(rows.get(), row, column), nullptr);
        points[2 * row + column] = value;
      }
    }
    header->points = points;
    header->number_of_points = count;
  }
  // Step 9: the rows released
  rows.reset();
  // Step 10: the cursor closed and the statement released
  declared = false;
  if (!pg_close("cid1")) return fail(511, schema_table);
  prepared = false;
  pg_release("sid1");
  // Step 11: the search path back
  if (switched && !set_search_path(0, user_msg.parent)) {
    release_points(header);
    return False;
  }
  return True;
}
