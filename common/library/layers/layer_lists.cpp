// Layer lists for selection widgets: the descriptions of the product groups
// that hold layers, and the names of a group's layers, each item inserted
// at its sorted position in a Motif list.
//
// Group tables come from table_descriptions rows and are pasted into
// statements, so each is checked as a table name first; filters travel as
// parameters.
#include "common_external.h"

#include <Xm/List.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "layer_lists_internal.h"
#include "pg_access.h"
#include "text_helpers.h"

namespace {

// Runs a cursor statement (declare, fetch, close) that is not prepared.
Boolean run(const std::string &sql, pg_result_ptr *result = nullptr) {
  return pg_exec(sql.c_str(), nullptr, result);
}

// Closes a cursor after a failure without a further message.
void close_quietly(const char *cursor) {
  std::string sql = std::string("close ") + cursor;
  pg_result_ptr ignored;
  pg_exec(sql.c_str(), nullptr, &ignored);
}

}  // namespace

void list_add_sorted(Widget list, const char *text) {
  std::string item = text;
  item.push_back('\0');
  int position = sorted_list_position(&item[0], list);
  XmString string = XmStringCreate(&item[0], const_cast<char *>("LIST"));
  XmListAddItem(list, string, position);
  XmStringFree(string);
}

Boolean list_selected_item(Widget list, std::string *text) {
  text->clear();
  int count = 0;
  XmStringTable selected = nullptr;
  XtVaGetValues(list, XmNselectedItemCount, &count, XmNselectedItems, &selected, NULL);
  if (count <= 0 || selected == nullptr) return False;
  char *value = nullptr;
  if (!XmStringGetLtoR(selected[0], const_cast<char *>("LIST"), &value) || value == nullptr)
    return True;
  *text = trimmed_text(value);
  XtFree(value);
  return True;
}

Boolean get_GIS_groups(int32_t option, Widget widget) {
  static const char FUNCTION[] = "get_GIS_groups";
  // Step 1: the statement over the group descriptions, its cursor declared
  const char *cursor = option == 0 ? "loop0" : option == 1 ? "loop1" : "loopa";
  std::string select = "select tabname , description from table_descriptions";
  if (option == 0) select += " where type = 'r'";
  if (option == 1) select += " where type = 'v'";
  char table_text[160];
  snprintf(table_text, sizeof table_text, "%s table_descriptions", ORVEN_schema);
  close_quietly(cursor);
  if (!run(std::string("declare ") + cursor + " cursor with hold for " + select)) {
    pg_report(510, table_text, FUNCTION, 0, 1);
    return False;
  }
  // Step 2: every row fetched
  pg_result_ptr rows;
  if (!run(std::string("fetch all from ") + cursor, &rows)) {
    pg_report(507, table_text, FUNCTION, 0, 1);
    close_quietly(cursor);
    return False;
  }
  // Step 3: each group whose table exists and holds rows is listed
  const int count = PQntuples(rows.get());
  for (int k = 0; k < count; ++k) {
    std::string table = trimmed_text(PQgetvalue(rows.get(), k, 0));
    std::string description = trimmed_text(PQgetvalue(rows.get(), k, 1));
    Boolean exists = False, not_empty = False;
    if (!table_exists(table.c_str(), &exists)) {
      close_quietly(cursor);
      return False;
    }
    if (!exists) continue;
    if (!table_not_empty(table.c_str(), &not_empty)) {
      close_quietly(cursor);
      return False;
    }
    if (!not_empty) continue;
    list_add_sorted(widget, description.c_str());
  }
  // Step 4: the cursor closed
  if (!run(std::string("close ") + cursor)) {
    pg_report(511, table_text, FUNCTION, 0, 1);
    return False;
  }
  return True;
}

Boolean get_GIS_group(Widget group_widget, Widget product_widget) {
  static const char FUNCTION[] = "get_GIS_group";
  int32_t code = -1;
  if (!group_code_of_selection(group_widget, FUNCTION, &code)) return False;
  XmListDeleteAllItems(product_widget);
  char filter[] = "All";
  return get_GIS_layers(code, filter, product_widget);
}

Boolean group_code_of_selection(Widget group_widget, const char *function, int32_t *code) {
  // Step 1: the selected group description
  std::string description;
  if (!list_selected_item(group_widget, &description))
    return report_failure(-1, "KARVEL product group not selected", function, 0);
  if (description.size() > 256) return report_failure(302, description.c_str(), function, 0);
  if (description.empty())
    return report_failure(-1, "KARVEL product group description expected", function, 0);
  // Step 2: its group code
  if (!get_description_info(description.c_str(), nullptr, nullptr, code)) return False;
  if (*code == -1)
    return report_failure(-1, "Product group table description not found", function, 0);
  return True;
}

bool list_filtering(char *filter) {
  if (filter == nullptr) return false;
  left_justify(filter);
  NULL_terminate(filter);
  return filter[0] != '\0' && strcasecmp(filter, "All") != 0 && strcasecmp(filter, "None") != 0;
}

Boolean get_GIS_layers(int32_t option, char *filter, Widget widget) {
  static const char FUNCTION[] = "get_GIS_layers";
  // Step 1: the filter
  const bool filtering = list_filtering(filter);
  if (filtering && strlen(filter) > 64)
    return report_failure(-1, "Filter name is too long (more than 64 characters)", FUNCTION, 0);
  // Steps 2 and 3: the group's table and the statement
  layer_list_query query;
  if (!layer_list_statement(option, filtering, filter, "layer", "gis_layer", FUNCTION, &query))
    return False;
  pg_result_ptr rows;
  if (!layer_list_fetch("sid24", "loop", query.statement.c_str(), &query.params, query.text,
                        FUNCTION, &rows))
    return False;
  // Step 4: the layers, duplicates added again
  const int count = PQntuples(rows.get());
  for (int k = 0; k < count; ++k)
    list_add_sorted(widget, trimmed_text(PQgetvalue(rows.get(), k, 0)).c_str());
  // Step 5: the cursor closed
  return layer_list_close("sid24", "loop", query.text, FUNCTION);
}

Boolean layer_list_statement(int32_t option, bool filtering, const char *filter,
                             const char *product_columns, const char *group_columns,
                             const char *function, layer_list_query *query) {
  char table[ORVEN_NAME_SIZE] = "";
  if (!get_group_code_info(option, table, nullptr, nullptr)) return False;
  if (table[0] == '\0')
    return report_failure_format(-1, function, 0,
                                 "Product group table description not found for code %ld",
                                 static_cast<long>(option));
  if (filtering) {
    query->statement = std::string("select ") + product_columns +
                       " from product where tabname = $1 and filter = $2";
    query->params.text(table);
    query->params.text(filter);
    snprintf(query->text, sizeof query->text, "%s product", ORVEN_schema);
  } else {
    if (!pg_check_table_name(table, False, function, 0)) return False;
    query->statement = std::string("select ") + group_columns + " from " + table;
    snprintf(query->text, sizeof query->text, "%s %s", ORVEN_schema, table);
  }
  return True;
}

Boolean layer_list_fetch(const char *name, const char *cursor, const char *statement,
                         const pg_params *params, const char *text, const char *function,
                         pg_result_ptr *rows) {
  if (!pg_prepare(name, statement)) {
    pg_report(512, statement, function, 0, 1);
    return False;
  }
  pg_close(cursor);
  int32_t code = 0;
  if (!pg_declare(cursor, name, params))
    code = 510;
  else if (!run(std::string("fetch all from ") + cursor, rows))
    code = 507;
  if (code == 0) return True;
  pg_report(code, text, function, 0, 1);
  return layer_list_abandon(name, cursor);
}

Boolean layer_list_close(const char *name, const char *cursor, const char *text,
                         const char *function) {
  if (!pg_close(cursor)) {
    pg_report(511, text, function, 0, 1);
    return layer_list_abandon(name, cursor);
  }
  pg_release(name);
  return True;
}

Boolean layer_list_abandon(const char *name, const char *cursor) {
  pg_close(cursor);
  pg_release(name);
  return False;
}

namespace {

// Hands `column` of each row of `table` where `where_column` = `value` to
// `take`, trimmed, through the table fetch (one open at a time); the fetch
// is released on every way out, an exception from `take` included.  False
// after a report.
Boolean each_column_value(const char *table, const char *where_column, const char *value,
                          const char *column, const std::function<void(std::string)> &take) {
  int32_t columns = 0, rows = 0;
  struct sqlda *row = nullptr;
  if (!table_fetch_row(GO_INITIALIZE, table, where_column, "=", value, 0, nullptr, nullptr, nullptr,
                       0, &columns, &rows, &row))
    return False;
  struct release_on_return {
    int32_t *columns, *rows;
    struct sqlda **row;
    ~release_on_return() {
      table_fetch_row(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                      nullptr, 0, columns, rows, row);
    }
  } release{&columns, &rows, &row};
  int32_t index = -1;
  if (!table_column_index(column, row, &index)) return False;
  const int32_t total = rows;
  for (int32_t k = 0; k < total; ++k) {
    if (!table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                         nullptr, 0, &columns, &rows, &row))
      return False;
    if (rows == 0) break;
    char text[ORVEN_PATH_SIZE] = "";
    unsigned char character = 0, number = 0;
    double ignored = 0;
    if (!table_column_value(index, row, ORVEN_NAME_SIZE, text, &ignored, &character, &number))
      return False;
    take(trimmed_text(text));
  }
  return True;
}

}  // namespace

Boolean get_area_GIS_layers(Widget widget) {
  static const char FUNCTION[] = "get_area_GIS_layers";
  // Step 1: the vector group tables (one fetch may be open at a time, so
  // they are all read before any of them is opened)
  std::vector<std::string> tables;
  try {
    if (!each_column_value("table_descriptions", "type", "v", "tabname",
                           [&](std::string table) { tables.push_back(std::move(table)); }))
      return False;
  } catch (const std::bad_alloc &) {
    return report_failure(300, "table name array", FUNCTION, 0);
  }

  // Step 2: the area layers of each group table that exists
  for (const std::string &table : tables) {
    if (!pg_check_table_name(table.c_str(), False, FUNCTION, 0)) return False;
    Boolean exists = False;
    if (!table_exists(table.c_str(), &exists)) return False;
    if (!exists) continue;
    if (!each_column_value(table.c_str(), "object_type", "area", "gis_layer",
                           [&](std::string layer) { list_add_sorted(widget, layer.c_str()); }))
      return False;
  }
  return True;
}
