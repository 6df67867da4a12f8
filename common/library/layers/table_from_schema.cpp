// Table creation from a schema file (the pg_dump form, the basic form or a
// table description of an older SQL dialect) under a table name of the
// caller's choosing: phase 0 creates the bare table, phase 1 adds its
// NOT NULL and unique constraints and its indexes, phase 2 removes a schema
// file that phase 0 unpacked.
//
// A schema file is read, not executed: only the shapes described here are
// accepted (columns of the handled types with literal defaults, NOT NULL,
// unique and primary-key constraints, indexes on plain columns, the
// not-null alterations, and the session, ownership, grant and sequence
// lines that pg_dump writes, which are passed over), every name is checked
// and every statement is rebuilt for the caller's table.  Anything else is
// refused before anything is created or changed.
#include "common_text.h"
#include "common_database.h"
#include "pg_access.h"
#include "table_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char FUNCTION[] = "table_create_from_schema";

std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string &text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool starts_with(const std::string &text, const char *prefix) {
  return lower(text).compare(0, strlen(prefix), prefix) == 0;
}

// Words of a text: names and numbers, quoted texts and parenthesised groups
// each form one word; "::" casts stay with what they follow.
std::vector<std::string> words(const std::string &text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) break;
    size_t start = i;
    if (text[i] == '(') {
      int depth = 0;
      char quote = 0;
      for (; i < text.size(); ++i) {
        if (quote) {
          if (text[i] == quote) quote = 0;
        } else if (text[i] == '\'' || text[i] == '"') {
          quote = text[i];
        } else if (text[i] == '(') {
          ++depth;
        } else if (text[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
    } else {
      char quote = 0;
      for (; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
          if (c == quote) quote = 0;
          continue;
        }
        if (c == '\'' || c == '"') {
          quote = c;
        } else if (isspace(static_cast<unsigned char>(c)) || (c == '(' && i > start)) {
          break;
        }
      }
    }
    out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::string join(const std::vector<std::string> &items, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < items.size(); ++i) out += (out.empty() ? "" : " ") + items[i];
  return out;
}

// A name from the file: plain, or double-quoted as pg_dump writes reserved
// words; a schema prefix is dropped.
bool column_name(const std::string &word) {
  return pg_identifier(word.c_str(), 0) ||
         (word.size() > 2 && word.front() == '"' && word.back() == '"' &&
          word.find('"', 1) == word.size() - 1 && word.size() <= 66);
}

// What a name from the file names: the text inside its quotes, or a plain
// name as the server folds it.
std::string name_part(const std::string &name) {
  if (name.size() > 2 && name.front() == '"') return name.substr(1, name.size() - 2);
  return lower(name);
}

// A constraint name made of name parts, quoted when a quoted column name
// put something in it that a plain name cannot hold.  The server keeps 63
// bytes of a name: a longer one keeps its first 54 and a hash of the whole,
// so that two names alike in their first 63 bytes (a long schema name in
// front) stay two names.
std::string derived_name(std::string name) {
  const size_t kept = 63;
  if (name.size() > kept) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    char tail[16];
    snprintf(tail, sizeof tail, "_%08x", static_cast<unsigned>(hash));
    name = name.substr(0, kept - strlen(tail)) + tail;
  }
  bool plain = !name.empty() && !isdigit(static_cast<unsigned char>(name[0]));
  for (char c : name)
    if (!(islower(static_cast<unsigned char>(c)) || isdigit(static_cast<unsigned char>(c)) ||
          c == '_'))
      plain = false;
  return plain ? name : "\"" + name + "\"";
}

// "(a, b)" into its names as the statement writes them (and, when asked,
// the name parts); empty when anything else stands there.
std::string column_list(const std::string &group, std::vector<std::string> *parts = nullptr) {
  if (group.size() < 2 || group.front() != '(' || group.back() != ')') return "";
  std::string inner = group.substr(1, group.size() - 2), out;
  size_t start = 0;
  while (true) {
    size_t comma = inner.find(',', start);
    std::string name =
        trim(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!column_name(name)) return "";
    out += (out.empty() ? "" : ", ") + name;
    if (parts != nullptr) parts->push_back(name_part(name));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Column types the table layer handles, in their spellings of the three
// forms, and what they become.  An empty result refuses the type.
std::string column_type(const std::vector<std::string> &type, bool *serial) {
  std::string text = lower(join(type, 0, type.size()));
  std::string squeezed;
  for (char c : text)
    if (c != ' ') squeezed += c;
  *serial = false;
  auto length_of = [&](const std::string &prefix) -> std::string {
    if (squeezed.compare(0, prefix.size(), prefix) != 0) return "";
    std::string rest = squeezed.substr(prefix.size());
    if (rest.size() < 3 || rest.front() != '(' || rest.back() != ')') return "";
    std::string digits = rest.substr(1, rest.size() - 2);
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return "";
    return digits;
  };
  for (const char *prefix : {"charactervarying", "varchar"}) {
    std::string n = length_of(prefix);
    if (!n.empty()) return "character varying(" + n + ")";
  }
  for (const char *prefix : {"character", "char", "bpchar"}) {
    std::string n = length_of(prefix);
    if (!n.empty()) return "character(" + n + ")";
  }
  struct spelling {
    const char *from;
    const char *to;
  } spellings[] = {{"charactervarying", "character varying"},
                   {"varchar", "character varying"},
                   {"smallint", "smallint"},
                   {"int2", "smallint"},
                   {"integer", "integer"},
                   {"int", "integer"},
                   {"int4", "integer"},
                   {"serial", "serial"},
                   {"serial4", "serial"},
                   {"doubleprecision", "double precision"},
                   {"float8", "double precision"},
                   {"float", "double precision"},
                   {"real", "real"},
                   {"float4", "real"},
                   {"smallfloat", "real"},
                   {"timestampwithouttimezone", "timestamp without time zone"},
                   {"timestamp", "timestamp without time zone"},
                   {"text", "text"},
                   {"bool", "boolean"},
                   {"boolean", "boolean"}};
  for (const auto &s : spellings) {
    if (squeezed == s.from) {
      *serial = strcmp(s.to, "serial") == 0;
      return s.to;
    }
  }
  // The older dialect's datetime with its range qualifier ("year to second").
  if (type.size() >= 4 && lower(type[0]) == "datetime" && lower(type[type.size() - 2]) == "to")
    return "timestamp without time zone";
  return "";
}

// A type name after a "::" cast: words, an optional length or precision and
// an optional array mark, nothing that could close the column or add a clause.
// The first word may be schema-qualified ("public.mood"); a length follows its
// word directly ("character varying(20)", "numeric(10,2)"), and words may
// follow it ("timestamp(0) without time zone").  Read by hand, one pass, no
// backtracking.
bool name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool name_char(char c) {
  return name_start(c) || (c >= '0' && c <= '9');
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}

// The words " name name ..." from `at`, each after one space; false on a
// space that no name follows.
bool spaced_words(const std::string &text, size_t *at) {
  size_t i = *at;
  while (i < text.size() && text[i] == ' ') {
    if (i + 1 >= text.size() || !name_start(text[i + 1])) return false;
    for (i += 2; i < text.size() && name_char(text[i]);) ++i;
  }
  *at = i;
  return true;
}

bool cast_type(const std::string &text) {
  if (text.empty() || !name_start(text[0])) return false;
  size_t i = 1;
  while (i < text.size() && (name_char(text[i]) || text[i] == '.')) ++i;
  if (!spaced_words(text, &i)) return false;
  if (i < text.size() && text[i] == '(') {
    size_t digits = ++i;
    while (i < text.size() && digit(text[i])) ++i;
    if (i == digits) return false;
    if (i < text.size() && text[i] == ',') {
      digits = ++i;
      while (i < text.size() && digit(text[i])) ++i;
      if (i == digits) return false;
    }
    if (i >= text.size() || text[i] != ')') return false;
    ++i;
    if (!spaced_words(text, &i)) return false;
  }
  if (text.compare(i, std::string::npos, "[]") == 0) i += 2;
  return i == text.size();
}

// The sequence default pg_dump writes for a serial column,
// nextval('name'::regclass), with nothing before or after it: any case, one
// optional space before the parenthesis, a name of at least one character in
// which a quote is doubled.
bool nextval_call(const std::string &raw) {
  const std::string text = lower(trim(raw));
  size_t i = 0;
  if (text.compare(0, 7, "nextval") != 0) return false;
  i = 7;
  if (i < text.size() && text[i] == ' ') ++i;
  if (text.compare(i, 2, "('") != 0) return false;
  i += 2;
  const size_t name = i;
  while (i < text.size()) {
    if (text[i] != '\'') {
      ++i;
    } else if (i + 1 < text.size() && text[i + 1] == '\'') {
      i += 2;
    } else {
      break;
    }
  }
  if (i == name || i >= text.size()) return false;
  return text.compare(i, std::string::npos, "'::regclass)") == 0;
}

// Literal defaults only: numbers, quoted texts with an optional cast to a
// type name, true, false, null and the current time; the older dialect's
// "datetime (...) unit to unit" literal becomes a quoted text.  Anything
// after the literal is refused: the default is pasted into the statement.
std::string default_value(const std::string &raw, bool *valid) {
  std::string text = trim(raw);
  *valid = true;
  std::string low = lower(text);
  for (const char *word : {"true", "false", "null", "now()", "current_timestamp", "localtimestamp"})
    if (low == word) return text;
  std::string number = text;
  if (number.size() > 2 && number.front() == '(' && number.back() == ')')
    number = number.substr(1, number.size() - 2);
  if (!number.empty() && number.find_first_not_of("0123456789.eE+-") == std::string::npos &&
      number.find_first_of("0123456789") != std::string::npos) {
    char *end = nullptr;
    strtod(number.c_str(), &end);
    if (end != nullptr && *end == '\0') return text;
  }
  if (low.compare(0, 8, "datetime") == 0) {
    size_t open = text.find('('), close = text.find(')');
    if (open != std::string::npos && close != std::string::npos && close > open &&
        trim(text.substr(8, open - 8)).empty()) {
      std::string inside = trim(text.substr(open + 1, close - open - 1));
      if (inside.size() == 10) inside += " 00:00:00";
      if (inside.size() == 13) inside += ":00:00";
      if (inside.size() == 16) inside += ":00";
      if (inside.find_first_not_of("0123456789-: ") == std::string::npos) return "'" + inside + "'";
    }
  }
  // The literal ends at its closing quote; only a cast may follow it.
  if (!text.empty() && text.front() == '\'') {
    size_t i = 1;
    while (i < text.size()) {
      if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'')
        i += 2;
      else if (text[i] == '\'')
        break;
      else
        ++i;
    }
    if (i < text.size()) {
      std::string rest = text.substr(i + 1);
      if (rest.empty() || (rest.compare(0, 2, "::") == 0 && cast_type(rest.substr(2)))) return text;
    }
  }
  *valid = false;
  return "";
}

struct column_entry {
  std::string name, type, default_text;
  bool not_null = false, unique = false, primary = false, serial = false;
};

// What a schema file asks for, checked and ready for the caller's table.
struct schema_plan {
  std::vector<column_entry> columns;
  std::vector<std::string> later;  // phase 1 statements after the column constraints
  int32_t indexes = 0;
};

// One keyword (one or two words) at position i of words, any letter case.
bool keyword_at(const std::vector<std::string> &w, size_t i, const char *first,
                const char *second = nullptr) {
  if (i >= w.size() || lower(w[i]) != first) return false;
  return second == nullptr || (i + 1 < w.size() && lower(w[i + 1]) == second);
}

bool is_constraint_word(const std::vector<std::string> &w, size_t i) {
  return keyword_at(w, i, "not", "null") || keyword_at(w, i, "null") ||
         keyword_at(w, i, "unique") || keyword_at(w, i, "primary", "key") ||
         keyword_at(w, i, "constraint") || keyword_at(w, i, "default");
}

// A table-level constraint of the description: "unique (a, b)",
// "primary key (a)", with an optional "constraint name" in front.
bool table_constraint(const std::vector<std::string> &w, const std::string &table,
                      schema_plan *plan) {
  size_t i = 0;
  if (keyword_at(w, 0, "constraint")) i = 2;
  if (keyword_at(w, i, "unique") && i + 2 == w.size()) {
    std::vector<std::string> parts;
    std::string list = column_list(w[i + 1], &parts);
    if (list.empty()) return false;
    std::string name = lower(table);
    for (const std::string &part : parts) name += "_" + part;
    plan->later.push_back("alter table only " + table + " add constraint " +
                          derived_name(name + "_key") + " unique (" + list + ")");
    return true;
  }
  if (keyword_at(w, i, "primary", "key") && i + 3 == w.size()) {
    std::string list = column_list(w[i + 2]);
    if (list.empty()) return false;
    plan->later.push_back("alter table only " + table + " add constraint " + table +
                          "_pkey primary key (" + list + ")");
    return true;
  }
  return false;
}

// One column of the description.
bool column_definition(const std::string &text, const std::string &table, schema_plan *plan) {
  std::vector<std::string> w = words(text);
  if (w.size() < 2) return false;
  std::string first = lower(w[0]);
  if (first == "unique" || first == "primary" || first == "constraint")
    return table_constraint(w, table, plan);
  column_entry column;
  column.name = w[0];
  if (!column_name(column.name)) return false;
  // Whole words after the name: a column named unique_id or serial_no is a
  // name like any other.
  size_t i = 1;
  while (i < w.size() && !is_constraint_word(w, i)) ++i;
  column.type = column_type(std::vector<std::string>(w.begin() + 1, w.begin() + i), &column.serial);
  if (column.type.empty()) return false;
  while (i < w.size()) {
    if (keyword_at(w, i, "not", "null")) {
      column.not_null = true;
      i += 2;
    } else if (keyword_at(w, i, "null")) {
      i += 1;
    } else if (keyword_at(w, i, "unique")) {
      column.unique = true;
      i += 1;
    } else if (keyword_at(w, i, "primary", "key")) {
      column.primary = true;
      i += 2;
    } else if (keyword_at(w, i, "constraint")) {
      if (i + 1 >= w.size() || !column_name(w[i + 1])) return false;
      i += 2;
    } else if (keyword_at(w, i, "default")) {
      size_t end = i + 1;
      while (end < w.size() && !is_constraint_word(w, end)) ++end;
      std::string expression = join(w, i + 1, end);
      if (nextval_call(expression) && column.type == "integer") {
        column.serial = true;
        column.type = "serial";
      } else {
        bool valid = false;
        column.default_text = default_value(expression, &valid);
        if (!valid || expression.empty()) return false;
      }
      i = end;
    } else {
      return false;
    }
  }
  plan->columns.push_back(column);
  return true;
}

// The index options a statement may carry.
bool index_method(const std::string &word) {
  std::string m = lower(word);
  return m == "btree" || m == "hash";
}

// One statement after the description; false refuses it.
bool later_statement(const std::string &statement, const std::string &table, schema_plan *plan) {
  std::string text = trim(statement.substr(0, statement.find(';')));
  std::vector<std::string> w = words(text);
  std::string low = lower(text);
  if (starts_with(low, "create sequence") || starts_with(low, "alter sequence")) return true;
  if (keyword_at(w, 0, "alter", "table")) {
    size_t i = keyword_at(w, 2, "only") ? 3 : 2;  // the file's table name stands at i
    size_t j = i + 1;
    // ALTER TABLE ... ALTER COLUMN c SET DEFAULT nextval(...): a serial column.
    if (keyword_at(w, j, "alter")) {
      size_t c = keyword_at(w, j + 1, "column") ? j + 2 : j + 1;
      if (c >= w.size() || !column_name(w[c])) return false;
      if (keyword_at(w, c + 1, "set", "default") && nextval_call(join(w, c + 3, w.size()))) {
        for (auto &column : plan->columns)
          if (column.name == w[c] && column.type == "integer") {
            column.serial = true;
            column.type = "serial";
          }
        return true;
      }
      if (keyword_at(w, c + 1, "set", "not") && keyword_at(w, c + 3, "null") && c + 4 == w.size()) {
        plan->later.push_back("alter table only " + table + " alter " + w[c] + " set not null");
        return true;
      }
      return false;
    }
    if (keyword_at(w, j, "add", "constraint") && j + 2 < w.size() && column_name(w[j + 2]))
      return table_constraint(std::vector<std::string>(w.begin() + j + 3, w.end()), table, plan);
    return false;
  }
  if (keyword_at(w, 0, "create")) {
    size_t i = 1;
    bool unique = keyword_at(w, 1, "unique");
    if (unique) ++i;
    if (!keyword_at(w, i, "index")) return false;
    ++i;
    if (i < w.size() && lower(w[i]) != "on") ++i;  // the file's index name
    if (!keyword_at(w, i, "on")) return false;
    ++i;
    if (keyword_at(w, i, "only")) ++i;
    ++i;  // the file's table name
    std::string method = "btree", list;
    // Options before or after the column list (the older dialect writes
    // "using btree" after it).
    for (; i < w.size(); ++i) {
      if (keyword_at(w, i, "using") && i + 1 < w.size() && index_method(w[i + 1])) {
        method = lower(w[++i]);
      } else if (list.empty() && !w[i].empty() && w[i][0] == '(') {
        list = column_list(w[i]);
        if (list.empty()) return false;
      } else {
        return false;
      }
    }
    if (list.empty()) return false;
    ++plan->indexes;
    plan->later.push_back(std::string("create ") + (unique ? "unique " : "") + "index i_" + table +
                          "_" + std::to_string(plan->indexes) + " on " + table + " using " +
                          method + " (" + list + ")");
    return true;
  }
  return false;
}

// Lines after the description that pg_dump writes for the session, the
// owner and the rights: not statements of the table.
bool passed_over(const std::string &line) {
  std::string low = lower(line);
  if (line.empty() || line.compare(0, 2, "--") == 0) return true;
  if (starts_with(low, "set ") || starts_with(low, "revoke ") || starts_with(low, "grant "))
    return true;
  if (starts_with(low, "select pg_catalog.set_config(")) return true;
  if (starts_with(low, "\\restrict ") || starts_with(low, "\\unrestrict ")) return true;
  std::vector<std::string> w = words(line);
  for (size_t i = 0; i + 1 < w.size(); ++i)
    if (keyword_at(w, i, "owner", "to")) return true;
  return false;
}

// Reads and checks the whole file; *bad_line is the line of a refusal
// (0 with a report already made).
Boolean read_schema(FILE *file, const char *path, const std::string &table, schema_plan *plan,
                    long *bad_line) {
  enum { BEFORE, DESCRIPTION, AFTER } state = BEFORE;
  char buffer[256];
  long number = 0;
  int create_lines = 0;
  std::string pending;  // a statement being joined
  *bad_line = 0;
  auto next_line = [&](std::string *line) -> int {  // 1 line, 0 end, -1 bad
    if (fgets(buffer, sizeof buffer, file) == nullptr) return ferror(file) ? -2 : 0;
    ++number;
    char *feed = strchr(buffer, '\n');
    if (feed == nullptr) return -1;  // longer than 254 characters, or no line feed
    *feed = '\0';
    *line = trim(buffer);
    if (starts_with(*line, "create table") && ++create_lines > 1) return -1;
    return 1;
  };
  std::string line;
  int got;
  while ((got = next_line(&line)) == 1) {
    if (state == BEFORE) {
      if (create_lines == 1) state = DESCRIPTION;
      continue;
    }
    if (state == DESCRIPTION) {
      if (line == "(") continue;
      if (line[0] == ')') {
        state = AFTER;
        continue;
      }
      std::string entry = line;
      bool ends = false;
      if (entry.find(',') == std::string::npos) {
        std::string next;
        int more = next_line(&next);
        if (more == -2) {
          pg_report(106, path, FUNCTION, 0, 0);
          return False;
        }
        if (more != 1) {
          *bad_line = number;
          return False;
        }
        if (!next.empty() && next[0] == ')')
          ends = true;
        else
          entry += " " + next;
      }
      size_t comma = entry.rfind(',');
      if (comma != std::string::npos && trim(entry.substr(comma + 1)).empty()) entry.resize(comma);
      if (!column_definition(trim(entry), table, plan)) {
        *bad_line = number;
        return False;
      }
      if (ends) state = AFTER;
      continue;
    }
    // After the description: statements, joined until their ";".
    if (pending.empty() && passed_over(line)) continue;
    pending += (pending.empty() ? "" : " ") + line;
    if (line.find(';') == std::string::npos) continue;
    if (!later_statement(pending, table, plan)) {
      *bad_line = number;
      return False;
    }
    pending.clear();
  }
  if (got == -2) {
    pg_report(106, path, FUNCTION, 0, 0);
    return False;
  }
  if (got == -1 || create_lines != 1 || plan->columns.empty() || state != AFTER ||
      !pending.empty()) {
    *bad_line = number;
    return False;
  }
  return True;
}

Boolean remove_unpacked(const char *path, unsigned char *remove_option) {
  if (remove_option == nullptr || *remove_option == 0) return True;
  *remove_option = 0;
  if (unlink(path) != 0 && errno != ENOENT) {
    pg_report(104, path, FUNCTION, 0, 0);
    return False;
  }
  return True;
}

// Reads the schema file into a plan, reporting what is wrong with it.
Boolean plan_from_file(const char *path, const std::string &table, schema_plan *plan) {
  FILE *file = fopen(path, "r");
  if (file == nullptr) {
    pg_report(101, path, FUNCTION, 0, 0);
    return False;
  }
  long bad_line = 0;
  Boolean ok = read_schema(file, path, table, plan, &bad_line);
  if (fclose(file) != 0 && ok) {
    pg_report(102, path, FUNCTION, 0, 0);
    return False;
  }
  if (!ok && bad_line > 0) {
    char text[128];
    snprintf(text, sizeof text, "Invalid table schema file format on line %ld", bad_line);
    pg_report(-1, text, FUNCTION, 0, 0);
  }
  return ok;
}

// Runs one statement of a phase under its statement name.
Boolean run(const char *name, const std::string &sql, const char *failure_format,
            const std::string &table) {
  if (!pg_prepare(name, sql.c_str())) {
    pg_report(512, sql.c_str(), FUNCTION, 0, 1);
    return False;
  }
  if (!pg_execute(name, nullptr, nullptr)) {
    std::string text(sql.size() + 256, '\0');
    // The server's errors have no number of their own here: -400 is the
    // embedded-SQL code of a statement the server refused.
    snprintf(&text[0], text.size(), failure_format, table.c_str(), -400L, sql.c_str());
    pg_report(519, text.c_str(), FUNCTION, 0, 1);
    pg_release(name);
    return False;
  }
  pg_release(name);
  return True;
}

}  // namespace

Boolean table_create_from_schema(unsigned char option, char *table, const char *schema_path_name,
                                 unsigned char *remove_option) {
  if (schema_path_name == nullptr) {
    pg_report(-1, "NULL pointer passed in as argument", FUNCTION, 0, 0);
    return False;
  }
  // A name that long cannot have its ".gz" copy looked for either.
  if (strlen(schema_path_name) > 256) {
    pg_report(302, "Archived layer schema file name", FUNCTION, 0, 0);
    return False;
  }
  char path[ORVEN_PATH_SIZE];
  snprintf(path, sizeof path, "%s", schema_path_name);
  if (option == 2) return remove_unpacked(path, remove_option);
  if (option != 0 && option != 1) return True;

  // The caller's table name.
  auto fail = [&]() {
    remove_unpacked(path, remove_option);
    return False;
  };
  if (table == nullptr) {
    pg_report(-1, "GIS layer table name expected", FUNCTION, 0, 0);
    return fail();
  }
  left_justify(table);
  NULL_terminate(table);
  if (table[0] == '\0') {
    pg_report(-1, "GIS layer table name expected", FUNCTION, 0, 0);
    return fail();
  }
  if (strlen(table) > 18) {
    pg_report(302, "Table name", FUNCTION, 0, 0);
    return fail();
  }
  if (!pg_check_identifier(table, 0, FUNCTION, 0)) return fail();
  std::string name = table;

  if (option == 0) {
    // Steps 1 to 3: the schema file, unpacked from its ".gz" copy when only that is there
    const table_file_texts texts = {"Archived layer schema file name",
                                    "Unloaded table schema file does not exist",
                                    "Unloaded table schema file is empty"};
    bool unpacked = false;
    int64_t size = 0;
    Boolean found = table_file_find(path, texts, FUNCTION, &unpacked, &size);
    if (unpacked && remove_option != nullptr) *remove_option = 1;
    if (!found) return fail();
    Boolean exists = False;
    if (!table_exists(table, &exists)) return fail();
    if (exists) return True;
    // Steps 4 to 7: the whole file is read and checked before anything is created
    schema_plan plan;
    if (!plan_from_file(path, name, &plan)) return fail();
    // Step 8: the bare table: columns, types, defaults and serials
    std::string sql = "create table " + name + " (\n";
    for (size_t i = 0; i < plan.columns.size(); ++i) {
      const column_entry &c = plan.columns[i];
      sql += "    " + c.name + " " + c.type;
      if (!c.serial && !c.default_text.empty()) sql += " default " + c.default_text;
      sql += i + 1 < plan.columns.size() ? ",\n" : "\n";
    }
    sql += ")";
    if (!run("sid5", sql, "Unable to create PostgreSQL table %s error %ld with statement\n%s",
             name))
      return fail();
    for (const column_entry &c : plan.columns) {
      if (!c.serial) continue;
      char sequence[256];
      if (!get_serial_sequence(table, c.name.c_str(), sequence)) return fail();
      if (sequence[0] != '\0' && !grant_public(sequence)) return fail();
    }
    if (!grant_public(table) || !alter_owner_to_group(table)) return fail();
    return True;
  }

  // Phase 1: constraints of the columns, then the statements of the file.
  struct stat status;
  if (stat(path, &status) != 0) {
    pg_report(errno == ENOENT ? -1 : 111,
              errno == ENOENT ? "Unloaded table schema file does not exist" : path, FUNCTION, 0, 0);
    return fail();
  }
  schema_plan plan;
  if (!plan_from_file(path, name, &plan)) return fail();
  const char *modify = "Unable to modify PostgreSQL table %s error %ld with statement\n%s";
  for (const column_entry &c : plan.columns) {
    if ((c.not_null || c.primary) &&
        !run("sid100", "alter table only " + name + " alter " + c.name + " set not null", modify,
             name))
      return fail();
    if (c.unique && !run("sid101",
                         "alter table only " + name + " add constraint " +
                             derived_name(lower(current_schema) + "_" + lower(name) + "_" +
                                          name_part(c.name) + "_unique") +
                             " unique ( " + c.name + " )",
                         modify, name))
      return fail();
    if (c.primary && !run("sid101",
                          "alter table only " + name + " add constraint " + name +
                              "_pkey primary key ( " + c.name + " )",
                          modify, name))
      return fail();
  }
  for (const std::string &statement : plan.later)
    if (!run("sid103", statement, modify, name)) return fail();
  return remove_unpacked(path, remove_option);
}
