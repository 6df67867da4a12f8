// Shell commands and files, shell tools, path, file and user checks.
#ifndef ORVEN_COMMON_SYSTEM_H
#define ORVEN_COMMON_SYSTEM_H

#include "common_base.h"

// --- shell_commands.cpp ---
// The runners report nothing.  orven_system returns the child's exit code
// (128 + the signal number for a child ended by a signal), 1 for a null
// command, -1 when the child cannot be created or waited for.
int32_t orven_system(const char *command);
// argv[0] is looked up on the search path; no shell reads the arguments.
// output_path (may be null) receives the child's standard output, created or
// truncated like a shell redirection; discard_output sends standard output
// and standard error to /dev/null.  Same results and signal forwarding as
// orven_system.
int32_t orven_system_argv(const char *const argv[], const char *output_path,
                          Boolean discard_output);
// status: the wait status, or -1 to -9 (see the source); true when the
// command ended within `wait` seconds or was stopped at the time-out (-9).
Boolean orven_system_dd(const char *command, int32_t wait, int32_t *status);
void orven_system_handler(int signal_number);
void orven_system_dd_handler(int signal_number);
Boolean check_file_directory(const char *file_path);
Boolean orven_cp(const char *file1, const char *file2);
Boolean orven_mv(const char *file1, const char *file2);
Boolean orven_zip(const char *input_file, const char *suffix);
// option 1 create and keep open, 4 create and close, 2 close, 0 target kept
// (option 3 replaces it), 3 move over the target, 255 remove the temporary.
// temporary_pathname has room for ORVEN_PATH_SIZE characters.
Boolean temporary_file(unsigned char option, char *pathname, char *temporary_pathname,
                       int *file_desc);
Boolean temporary_directory(unsigned char option, char *pathname, char *temporary_pathname);

// --- shell_tools.cpp ---
// Each starts its platform tool with an argument vector ("--" before the
// operands) through orven_system_argv and returns its exit code; none reports.
int32_t shell_tool_found(const char *program);  // 0 when `which` finds it
int32_t gzip_expand(const char *compressed_file, const char *plain_file);
int32_t touch_reference(const char *plain_file, const char *reference_file);
int32_t remove_tree(const char *path);
// Definition of one table into file_path.  separate_schema 1 selects the form
// of clients older than 8.2 (-n schema -t table).  Schema and table are
// folded to lower case and quoted, so they match exactly one table.
int32_t pg_dump_table_schema(const char *schema, const char *table, const char *file_path,
                             const char *database_name, Boolean separate_schema);

// --- path_checks.cpp ---
Boolean check_directory_path(char *directory_path);
Boolean check_file_stopped_growing(char *file, unsigned char *exists, int64_t *size);
Boolean file_get_contents(const char *file_path, char **contents);
Boolean is_primary(unsigned char *primary);
Boolean privileged_group(unsigned char current, int32_t number_groups, const char *const *groups,
                         Widget parent_widget);
Boolean privileged_user(int32_t number_users, const char *const *users, Widget parent_widget);

#endif
