// Shared attribute tables: a table listed in protected_tables with 'n' is
// shared by several layers and dropped only when no layer names it any more;
// one listed with another flag is permanent; one not listed belongs to the
// layers whose group rows name it.
//
// A release counts the group rows that name the table, leaving out the rows
// of the layer that lets go when it is known (removal releases before it
// deletes its own rows): so the last user's release drops the table instead
// of leaving it unlisted and orphaned.  A catalogue table is never dropped,
// whatever a header names.
#include "common_external.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue_internal.h"
#include "pg_access.h"

namespace {

const char *const COLUMNS[] = {"attribute_table", "arc_attrib_table", "obj_attrib_table"};

// The last component of a possibly qualified table name.
const char *base_name(const char *table) {
  const char *dot = strrchr(table, '.');
  return dot ? dot + 1 : table;
}

// Whether the table is one of the catalogue's own: product,
// table_descriptions, protected_tables, archive_control or a group table.
Boolean is_catalogue_table(const char *table, bool *catalogue_table, const char *function) {
  static const char *const fixed[] = {"product", "table_descriptions", "protected_tables",
                                      "archive_control"};
  const char *name = base_name(table);
  *catalogue_table = false;
  for (const char *t : fixed)
    if (strcasecmp(name, t) == 0) *catalogue_table = true;
  if (*catalogue_table) return True;
  pg_params params;
  params.text(name);
  pg_result_ptr result;
  if (!pg_exec("select 1 from table_descriptions where lower ( tabname ) = lower ( $1 )", &params,
               &result))
    return catalogue::report_statement(506, "table_descriptions", function, 0);
  *catalogue_table = result && PQntuples(result.get()) > 0;
  return True;
}

// Counts, up to 2, the group rows of the kind's family that name the table,
// leaving out the releasing layer's rows when releasing_id is not -1.
Boolean count_users(unsigned char kind, const char *table, int32_t releasing_id, int *total) {
  static const char FUNCTION[] = "protect_table_01";
  const bool raster = kind == 0;
  const char *cursor = raster ? "loop199" : "loop299";
  *total = 0;
  if (!pg_exec(raster ? "declare loop199 cursor with hold for select tabname from "
                        "table_descriptions where type = 'r'"
                      : "declare loop299 cursor with hold for select tabname from "
                        "table_descriptions where type = 'v'",
               nullptr, nullptr)) {
    pg_report(510, cursor, FUNCTION, 0, 1);
    return False;
  }
  std::string close = std::string("close ") + cursor;
  pg_result_ptr names;
  if (!pg_exec((std::string("fetch all from ") + cursor).c_str(), nullptr, &names)) {
    catalogue::report_statement(507, "table_descriptions", FUNCTION, 0);
    pg_exec(close.c_str(), nullptr, nullptr);
    return False;
  }
  std::vector<std::string> tables;
  for (int i = 0; names && i < PQntuples(names.get()); ++i) {
    std::string name = catalogue::text_value(names.get(), i, 0);
    tables.push_back(name.substr(0, name.find_last_not_of(" \t") + 1));
  }
  names.reset();
  if (!pg_exec(close.c_str(), nullptr, nullptr)) {
    pg_report(511, cursor, FUNCTION, 0, 1);
    return False;
  }

  const char *column = COLUMNS[kind > 2 ? 2 : kind];
  for (const std::string &group : tables) {
    if (!pg_check_table_name(group.c_str(), 0, FUNCTION, 0)) return False;
    std::string sql = "select count ( * ) from ( select 1 from " + group + " where " + column +
                      " = ?" + (releasing_id != -1 ? " and product_id <> ?" : "") +
                      " limit 2 ) as subquery";
    if (!pg_prepare("sid5", sql.c_str())) {
      pg_report(512, sql.c_str(), FUNCTION, 0, 1);
      return False;
    }
    pg_params params;
    params.text(table);
    if (releasing_id != -1) params.int32(releasing_id);
    pg_result_ptr result;
    if (!pg_execute("sid5", &params, &result)) {
      catalogue::report_statement(507, group.c_str(), FUNCTION, 0);
      pg_release("sid5");
      return False;
    }
    pg_release("sid5");
    *total += atoi(catalogue::text_value(result.get(), 0, 0));
    if (*total > 1) break;
  }
  return True;
}

Boolean drop_table(const char *table) {
  // Gone already when a removal killed after its drop is run again.
  Boolean exists = False;
  if (!table_exists(table, &exists)) return False;
  if (!exists) return True;
  std::vector<char> name(table, table + strlen(table) + 1);
  return table_drop(name.data(), user_msg.parent);
}

}  // namespace

Boolean catalogue::table_users(const char *table, int *total) {
  *total = 0;
  for (unsigned char kind = 0; kind <= 2 && *total == 0; ++kind) {
    int found = 0;
    if (!count_users(kind, table, -1, &found)) return False;
    *total += found;
  }
  return True;
}

Boolean protect_table_02(char *table) {
  static const char FUNCTION[] = "protect_table_02";
  pg_params params;
  params.text(table);
  pg_result_ptr result;
  if (!pg_exec("select attribute_table from protected_tables where attribute_table = $1  limit 1",
               &params, &result))
    return catalogue::report_statement(506, "protected_tables", FUNCTION, 0);
  if (result && PQntuples(result.get()) > 0) return True;
  if (!pg_exec("insert into protected_tables values ( $1  , 'n' )", &params, nullptr))
    return catalogue::report_statement(514, "protected_tables", FUNCTION, 0);
  return True;
}

Boolean catalogue::release_table(unsigned char kind, char *table, int32_t releasing_id) {
  static const char FUNCTION[] = "protect_table_01";
  pg_params params;
  params.text(table);
  pg_result_ptr result;
  if (!pg_exec("select permanent from protected_tables where attribute_table = $1 ", &params,
               &result))
    return catalogue::report_statement(506, "protected_tables", FUNCTION, 0);
  const bool listed = result && PQntuples(result.get()) > 0;
  std::string permanent = listed ? catalogue::text_value(result.get(), 0, 0) : "";
  result.reset();

  // A header that names a catalogue table gets a note; the table stays.
  bool catalogue_table = false;
  if (!is_catalogue_table(table, &catalogue_table, FUNCTION)) return False;
  if (catalogue_table) {
    char text[256];
    snprintf(text, sizeof text, "Catalogue table %.64s named as an attribute table is kept", table);
    catalogue::report_note(text, FUNCTION, 0, 5, false);
    return True;
  }

  if (listed) {
    std::vector<char> flag(permanent.begin(), permanent.end());
    flag.push_back('\0');
    catalogue::trim(flag.data());
    if (strcasecmp(flag.data(), "n") != 0) return True;  // permanent
  }

  int total = 0;
  if (!count_users(kind, table, releasing_id, &total)) return False;
  if (total >= 2) return True;  // still shared
  if (listed &&
      !pg_exec("delete from protected_tables where attribute_table = $1 ", &params, nullptr))
    return catalogue::report_statement(515, "protected_tables", FUNCTION, 0);
  // An unlisted table used by one other layer is that layer's own now.
  if (total == 0) return drop_table(table);
  return True;
}

Boolean protect_table_01(unsigned char kind, char *table) {
  return catalogue::release_table(kind, table, -1);
}

Boolean catalogue::protect_header_tables(unsigned char option, unsigned char type,
                                         raster_header *r_header, vector_header *v_header,
                                         int32_t releasing_id) {
  static const char FUNCTION[] = "protect_table";
  const bool release = option == 0;
  if (type == 0 && r_header == nullptr)
    return catalogue::report_text("Null header pointer passed into function", FUNCTION, 1, false);
  if (type != 0 && v_header == nullptr)
    return catalogue::report_text("Null header pointer passed into function", FUNCTION, 2, false);

  struct entry {
    unsigned char kind;
    char *table;
    int32_t release_step, register_step;
  };
  std::vector<entry> tables;
  if (type == 0) {
    if (!r_header->thematic) return True;
    tables.push_back({0, r_header->attribute_table, 1, 4});
  } else {
    tables.push_back({1, v_header->arc_attribute_table, 2, 5});
    tables.push_back({2, v_header->object_attribute_table, 3, 6});
  }
  for (const entry &e : tables) {
    if (e.table == nullptr || strcmp(e.table, catalogue::NOT_APPLICABLE) == 0) continue;
    if (strlen(e.table) > 64) {
      pg_clear_error();
      report_failure_format(-1, FUNCTION, release ? e.release_step : e.register_step,
                            "Attribute table name %.64s... is too long (more than 64 characters)",
                            e.table);
      return False;
    }
    Boolean ok = release ? catalogue::release_table(e.kind, e.table, releasing_id)
                         : protect_table_02(e.table);
    if (!ok) return False;
  }
  return True;
}

Boolean protect_table(unsigned char option, unsigned char type, raster_header *r_header,
                      vector_header *v_header) {
  return catalogue::protect_header_tables(option, type, r_header, v_header, -1);
}
