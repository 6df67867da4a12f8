// A disk that fills up on demand (failing_writes.cpp): the writes, flushes,
// closes and renames of files under one directory, counted from the arming.
#ifndef ORVEN_FAILING_WRITES_H
#define ORVEN_FAILING_WRITES_H

#ifdef __cplusplus
extern "C" {
#endif

// From now on the n-th call on a file under `directory` fails with ENOSPC;
// n = 0 disarms.  Resets the counts and the kind of fault.
void failing_writes_arm(const char *directory, long n);
// After an arming: the failing call sets `error` instead of ENOSPC (EIO,
// EROFS), or, for error 0, the process that armed and the caller are
// killed at it; with `onward` every call from the n-th on fails, as on a
// disk that stays full or a file system remounted read-only.
void failing_writes_fault(int error, int onward);
// Watches a second directory too, until the next arming.
void failing_writes_also(const char *directory);
// From now on every open of the file `path` (a full path) fails with EIO,
// as FAILING_READS_PATH below; "" or null: none.
void failing_reads_path(const char *path);
// From now on every read of the extended attribute `name` (of any file)
// fails with EIO, as FAILING_ATTRIBUTE_READS below; "" or null: none.
void failing_attribute_reads(const char *name);
// After an arming: links made under the directory count as calls too (and
// fail as the others do), so that a test can cut a writer that puts its
// files in place by link(2) at each of those links; off again at the next
// arming.
void failing_writes_count_links(int on);
// After an arming: unlink(2), unlinkat(2) and remove(3) of files under the
// directory count too, and so does renameat2 (a disk turned read-only
// refuses it too), so that a test can cut an undo at each file it removes
// and a writer at each file it puts in place; off again at the next
// arming.
void failing_writes_count_unlinks(int on);
// Calls on files under the directory counted since the arming.
long failing_writes_seen(void);
// Calls made to fail since the arming (0 or 1).
long failing_writes_failed(void);

// Preloaded into a program (LD_PRELOAD), the shim arms itself from the
// program's environment and takes these settings out of it:
//   FAILING_WRITES_DIRECTORY  the directory watched
//   FAILING_WRITES_AT         n: the n-th call fails
//   FAILING_WRITES_ERROR      ENOSPC (default), EIO, EROFS, KILL (the
//                             process is killed by SIGKILL at that call)
//                             or STOP (the process stops itself by SIGSTOP
//                             at that call, which it makes once continued)
//   FAILING_WRITES_ONWARD     1: every call from the n-th on fails; with
//                             EROFS, from then on no file under the
//                             directory is created, opened for writing,
//                             removed, linked or made a directory either
//                             (a disk remounted read-only)
//   FAILING_WRITES_REPORT     a file that gets "<n> <call>" for each failure
//   FAILING_WRITES_TRACE      a file that gets "<n> <call>" for each call
//                             counted (armed past the last call, a sound
//                             run's list of calls)
//   FAILING_WRITES_SHORT_COPIES n: a copy_file_range there copies at most n
//                             bytes a call, as a kernel may, so that a
//                             large file's copy takes several calls
//   FAILING_WRITES_LINKS      1: links made under the directory count too
//   FAILING_WRITES_UNLINKS    1: unlink, unlinkat, remove and renameat2
//                             there count too
//   FAILING_ATTRIBUTE_READS   an extended attribute whose every read fails
//                             with EIO (armed whatever the other settings)
//   FAILING_READS_PATH        a file (full path) whose every open fails
//                             with EIO, as one on a bad stretch of disk
//                             (armed whatever the other settings)

#ifdef __cplusplus
}
#endif

#endif
