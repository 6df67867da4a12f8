// The platform tools that the table dumps and loads and the file services
// start: each with an argument vector and "--" before its operands, so that a
// file, table or database name reaches the tool as itself.  Results are the
// tools' exit codes (orven_system_argv); none of these reports.
#include "common_system.h"

#include <unistd.h>

#include <string>

namespace {

// A name for pg_dump's pattern rules: folded to lower case as an unquoted
// name would be, then quoted so that no character of it is a wildcard or a
// separator ("" stands for a double quote inside quotes).
std::string pattern_name(const char *name) {
  std::string quoted = "\"";
  for (const char *p = name; *p; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// A database name as a connection-string value, so that a name holding "="
// or a URI prefix is read as a name and never as connection options.
std::string database_value(const char *name) {
  std::string value = "dbname='";
  for (const char *p = name; *p; ++p) {
    if (*p == '\'' || *p == '\\') value += '\\';
    value += *p;
  }
  value += '\'';
  return value;
}

}  // namespace

// "which %s 1>/dev/null 2>&1"
int32_t shell_tool_found(const char *program) {
  if (program == nullptr) return 1;
  const char *argv[] = {"which", "--", program, nullptr};
  return orven_system_argv(argv, nullptr, True);
}

// "gzip -cd \"%s\" > \"%s\"" (compressed file, plain file)
int32_t gzip_expand(const char *compressed_file, const char *plain_file) {
  if (compressed_file == nullptr || plain_file == nullptr) return 1;
  const char *argv[] = {"gzip", "-cd", "--", compressed_file, nullptr};
  const int32_t result = orven_system_argv(argv, plain_file, False);
  // What a failed expansion wrote is no plain file.
  if (result != 0) unlink(plain_file);
  return result;
}

// "touch \"%s\" -r \"%s\"" (plain file, reference file)
int32_t touch_reference(const char *plain_file, const char *reference_file) {
  if (plain_file == nullptr || reference_file == nullptr) return 1;
  const char *argv[] = {"touch", "-r", reference_file, "--", plain_file, nullptr};
  return orven_system_argv(argv, nullptr, False);
}

// "rm -fR \"%s\""
int32_t remove_tree(const char *path) {
  if (path == nullptr) return 1;
  const char *argv[] = {"rm", "-fR", "--", path, nullptr};
  return orven_system_argv(argv, nullptr, False);
}

// "pg_dump -s -t %s.%s --file=\"%s\" %s", or for clients before 8.2
// "pg_dump -s -n %s -t %s --file=\"%s\" %s" (schema, table, file, database).
int32_t pg_dump_table_schema(const char *schema, const char *table, const char *file_path,
                             const char *database_name, Boolean separate_schema,
                             std::string *reason) {
  if (schema == nullptr || table == nullptr || file_path == nullptr || database_name == nullptr)
    return 1;
  std::string file_option = std::string("--file=") + file_path;
  std::string database_option = "--dbname=" + database_value(database_name);
  if (separate_schema) {
    std::string schema_option = "--schema=" + pattern_name(schema);
    std::string table_option = "--table=" + pattern_name(table);
    const char *argv[] = {"pg_dump",
                          "-s",
                          schema_option.c_str(),
                          table_option.c_str(),
                          file_option.c_str(),
                          database_option.c_str(),
                          nullptr};
    return orven_system_argv_reason(argv, nullptr, reason);
  }
  std::string table_option = "--table=" + pattern_name(schema) + "." + pattern_name(table);
  const char *argv[] = {
      "pg_dump", "-s", table_option.c_str(), file_option.c_str(), database_option.c_str(), nullptr};
  return orven_system_argv_reason(argv, nullptr, reason);
}
