// Shell commands and files, shell tools, path, file and user checks.
#ifndef ORVEN_COMMON_SYSTEM_H
#define ORVEN_COMMON_SYSTEM_H

#include "common_base.h"

#include <string>
#include <vector>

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
// The same, with the child's standard error captured: on a non-zero result
// *reason (may be null) says why in one line, the tool's own words last, as
// "pigz exited with status 1: pigz: write error on x.gz: No space left on
// device", "… was ended by signal 9 (Killed)" or "… could not be started:
// No such file or directory"; "" on success.
int32_t orven_system_argv_reason(const char *const argv[], const char *output_path,
                                 std::string *reason);
// Reports (code -1, function, step 0) "Unable to execute <command>" and on
// its next line the reason orven_system_argv_reason gave; returns False.
Boolean report_tool_failure(const char *function, const char *command, const std::string &reason);
// Starts argv[0], looked up on the search path, with the argument vector
// argv (no shell reads it) in a session of its own, and returns without
// waiting: a grandchild runs the program, so no zombie is left whatever the
// caller does with SIGCHLD.  Standard input comes from /dev/null; output and
// error stay the caller's.  False when the program cannot be executed
// (missing, not executable, no process left): *error (may be null) then holds
// the system's reason, e.g. "No such file or directory", and errno its
// number, for a report that adds the system's text.  A program that
// starts and then fails reports for itself.
bool start_detached(const std::vector<std::string> &argv, std::string *error);
// status: the wait status, or -1 to -9 (see the source); true when the
// command ended within `wait` seconds or was stopped at the time-out (-9).
Boolean orven_system_dd(const char *command, int32_t wait, int32_t *status);
// Handler of SIGTERM, SIGHUP and SIGINT while orven_system or
// orven_system_argv waits: SIGHUP to the child, then the signal ends the
// program by its default action.
void orven_system_handler(int signal_number);
// orven_system_dd's: SIGHUP to the child's process group, the caller's
// handlers put back, the signal raised again.
void orven_system_dd_handler(int signal_number);
// The file services below report their failures.
// Whether the directory that would hold file_path exists (the current one for
// a bare name); a missing directory is reported.
Boolean check_file_directory(const char *file_path);
// Copies a file or a directory tree (as cp -fR, mode and times kept) and
// checks the copy's size; a symbolic link at file2 is refused; a target that is
// the source itself (the same path, another spelling or a second name of
// the file) is left alone.  A file is copied in this process into a temporary
// file beside the target, flushed and renamed over it, so that a failure
// (a full disk, say, reported with its own reason) leaves the target as it
// was, or absent, and no part of a copy; a target that other names share
// (hard links) or that belongs to someone else is written in place, as cp
// does, so that it keeps its identity, journaled beside it
// (in_place_journal.h): a write stopped part way is undone at once or by the
// file's next open.  A tree is copied by cp; a failed
// copy of a tree to a new name removes what cp made.
Boolean orven_cp(const char *file1, const char *file2);
// Moves file1 over file2: a rename, or across file systems a flushed copy that
// takes file2's place before file1 goes (a directory only when empty).  A
// failure leaves file1; one that cannot remove file1 leaves both, and says so.
Boolean orven_mv(const char *file1, const char *file2);
// Compresses input_file in place with pigz or gzip -f: the file becomes
// input_file and suffix (".gz" when suffix is null or empty).  A failure
// reports the tool's exit status and error output, removes a partial
// compressed file and leaves input_file as it was.
Boolean orven_zip(const char *input_file, const char *suffix);
// The temporary files that temporary_file makes from now on carry this
// owner's tag ("Tmp<pid><counter>.<tag>.tmp"; letters and digits only), so
// that whoever holds what the tag stands for can clear what a killed process
// left; NULL or "" makes untagged names again.  The second form gives the
// tag in force ("" for none).
void temporary_file_owner(const char *tag);
const char *temporary_file_owner(void);
// Whether the base name `name` is a temporary file of the owner `tag`.
bool temporary_file_of_owner(const char *name, const char *tag);
// The working copies a program keeps in ORVEN_SCRATCH_PATH for as long as
// it runs (the copies of the layers it has open, its work files) carry the
// tag of its session, and the session holds a lock file of that tag there,
// ".orven_session.<tag>.lock", locked (flock) while the process lives, its
// first line "session <tag>".  So the next start of any program can tell
// the copies of a session whose process is gone, killed or crashed, from
// those of a live one: a lock file it can lock belongs to a gone session,
// whose copies go with it.  The lock file stays until its session's files
// are gone: the flock, not the file, says the session lives.
//
// Clears the gone sessions' copies, then starts this process's session and
// makes its tag the owner of the temporary files made from now on (a layer
// operation's lock sets its own and gives this one back).  Once per process;
// nothing without a scratch directory.  False, after a note, when the
// session cannot be started: the copies then carry no tag, as before.
Boolean scratch_session_start(void);

// The tag of this process's session ("" before it starts).
const char *scratch_session_tag(void);

// The end of this process's session, at every exit (the start registers it
// with atexit) and before the end of a program whose display is lost:
// clears the session's files, in the scratch directory and in the
// directories its lock file records, and then its lock file.  A lock file
// that holds a replacement, or a file that cannot be removed, stays with
// the session's files for the next start, as a killed session's do.
// Once; nothing in a process that the session forked.
void scratch_session_end(void);

// How the lock file of the session `tag`, open at `fd`, reads: 0 whole and
// a session's (*directories the absolute paths it records, *held the
// replacements it holds), 1 not written by a session (it does not begin
// with that session's line), 2 not read whole or holding a line no session
// writes (both lists empty unless 0).  Only reads.
int scratch_lock_file_text(int fd, const std::string &tag, std::vector<std::string> *directories,
                           std::vector<std::string> *held);

// Clears, in the scratch directory, the copies of every session whose
// process is gone (its lock file not locked by anyone), and their lock
// files.  A copy goes only as a regular file; a session still live is not
// touched.  The files a gone session made in the directories its lock file
// records (scratch_session_directory) go with them; a lock file that cannot
// be read whole, or a file there that cannot be removed, keeps the lock file
// for the next start to judge again.  A file at a lock file's name that no
// session wrote (without its session's line: a user's empty file) is kept
// with every file tagged like it, and named; so are files tagged with a
// session of which no lock file is found, since nothing proves it gone.
void clear_gone_sessions(void);

// A session that makes its tagged temporary files outside the scratch
// directory (beside the file they become) records each such directory, by
// its absolute path, in its lock file before it makes the first there, so
// that whichever start finds the session gone clears them there too.  True
// when recorded, already recorded, or without a session; False after a note
// when the lock file cannot take the line: the files are then cleared only
// by a start that looks in that directory (clear_gone_sessions_in).
Boolean scratch_session_directory(const char *directory);

// Clears, in `directory`, the temporary files of every session whose lock
// file in the scratch directory is free: a program's start, for the
// directories it writes into.  A file goes only as a regular file; one of a
// live session, or of a session whose lock file is absent or cannot be
// opened, stays, since nothing proves its writer gone.  The lock files stay
// for clear_gone_sessions.
void clear_gone_sessions_in(const char *directory);

// A session about to replace a file in two steps that a kill may part
// (the file in place, then the database's commit) first writes `record`,
// one line that names what to judge, as a held line of its lock file, on
// disk; True when written or without a session, False after a note.  One
// at a time, the last line of the lock file: scratch_session_release takes
// it back once both steps are done or undone.  A gone session whose lock
// file holds such a line keeps every file of its session, and its lock
// file, from the cleaners until settle_gone_sessions judges it.
Boolean scratch_session_hold(const char *record);
void scratch_session_release(void);

// For each gone session whose lock file holds records, calls `judge` on
// each (with `data`), which settles it (True: the file put back or let
// stand) or cannot (False: the database unreachable, the file not the one
// recorded); once all are settled the lock file drops them and the
// cleaners take the session's files as they take any gone session's.
void settle_gone_sessions(Boolean (*judge)(const char *record, void *data), void *data);
// option 1 create and keep open, 4 create and close, 2 close, 0 target kept
// (option 3 replaces it), 3 move over the target, 255 remove the temporary.
// temporary_pathname has room for ORVEN_PATH_SIZE characters.
Boolean temporary_file(unsigned char option, char *pathname, char *temporary_pathname,
                       int *file_desc);
// Copies every byte from the descriptor `in`, from its offset, to `out`:
// inside the kernel where it can (as cp does), otherwise by reads and
// writes.  Reports nothing: false with errno set, and *reading true when
// the read failed, false when the write did.
bool copy_descriptor_bytes(int in, int out, bool *reading);
// Option 0 removes the tree at temporary_pathname (nothing for an empty name);
// any other makes a new directory under pathname (trimmed in place) and
// writes its path into temporary_pathname (ORVEN_PATH_SIZE); the caller
// removes it with option 0.
Boolean temporary_directory(unsigned char option, char *pathname, char *temporary_pathname);

// --- shell_tools.cpp ---
// Each starts its platform tool with an argument vector ("--" before the
// operands) through orven_system_argv and returns its exit code; none reports.
int32_t shell_tool_found(const char *program);  // 0 when `which` finds it
// plain_file (created or truncated) receives the expanded contents; it is
// removed when the expansion fails.
int32_t gzip_expand(const char *compressed_file, const char *plain_file);
// plain_file takes the access and modification times of reference_file.
int32_t touch_reference(const char *plain_file, const char *reference_file);
// rm -fR: path and everything under it; 0 also when nothing was there.
int32_t remove_tree(const char *path);
// Definition of one table into file_path.  separate_schema 1 selects the form
// of clients older than 8.2 (-n schema -t table).  Schema and table are
// folded to lower case and quoted, so they match exactly one table.
// *reason (may be null) says why a run failed (orven_system_argv_reason).
int32_t pg_dump_table_schema(const char *schema, const char *table, const char *file_path,
                             const char *database_name, Boolean separate_schema,
                             std::string *reason = nullptr);

// --- path_checks.cpp ---
// Each reports its failures.
// Trims directory_path in place and cuts a trailing "/"; refuses a relative
// path and one whose only "/" comes first ("/data" as the root; "/data/"
// passes).  Nothing is looked up on disk.
Boolean check_directory_path(char *directory_path);
// Waits until two looks ORVEN_FILE_SIZE_PAUSE_SECONDS apart see one size, for
// as long as the file grows: *exists 1 and that *size; a missing file gives
// *exists 0 at once.  file is trimmed in place.
Boolean check_file_stopped_growing(char *file, unsigned char *exists, int64_t *size);
// The whole file, terminated, in *contents ("" for a missing file); the caller
// frees *contents whatever the result, since a failed read leaves its buffer.
Boolean file_get_contents(const char *file_path, char **contents);
// *primary 1 when $ORVEN_HOME/data/common/PRIMARY exists (the primary
// installation), else 0; ORVEN_HOME must be set and pass check_directory_path.
Boolean is_primary(unsigned char *primary);
// True when the effective group is one of groups or, with current 0, the user
// is a member of one; otherwise reported over parent_widget, as is each named
// group the system does not know.
Boolean privileged_group(unsigned char current, int32_t number_groups, const char *const *groups,
                         Widget parent_widget);
// True when the effective user's login is one of users; otherwise reported
// over parent_widget.
Boolean privileged_user(int32_t number_users, const char *const *users, Widget parent_widget);

// --- large_page_memory.cpp ---
// Memory for whole grids and cell maps, in the system's large pages where it
// has them (a grid in small pages can spend longer faulting them in than on
// its work).  Grids smaller than a few large pages gain nothing from them.
constexpr size_t LARGE_PAGE_BYTES = size_t(2) << 20;
constexpr size_t LARGE_GRID_BYTES = 4 * LARGE_PAGE_BYTES;
// A block of `bytes` released with free(), its bytes undefined; from
// LARGE_GRID_BYTES on, aligned to a large page and in large pages.  Null
// when memory runs out.
void *allocate_large_pages(size_t bytes);
// A block of pages of its own, zeroed, that goes back to the system with
// unmap_large_pages (the same size given); in large pages where the block
// holds one.  Null when memory runs out.
void *map_large_pages(size_t bytes);
void unmap_large_pages(void *block, size_t bytes);

#endif
