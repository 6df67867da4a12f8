// Work copies of a layer's three data files in the scratch directory, shared
// by the raster and vector caches so both take and give back copies alike.
#ifndef ORVEN_SCRATCH_COPIES_H
#define ORVEN_SCRATCH_COPIES_H

#include "common_base.h"

#include <ctime>

// One file of the layer: whether it is copied, the header field naming it,
// the caller's place for the name the copy replaced (may be null) and the
// field's name in reports.
struct scratch_file {
  bool wanted;
  char **field;
  char **caller;
  const char *what;
};

// option 1: copy every wanted file into ORVEN_SCRATCH_PATH (nothing when it
// is unset), naming the copies in the header fields and handing the replaced
// names to the callers (or freeing them); *remove_temp becomes 1.  A failure
// takes back every copy and name.  option 0: remove the copies and put the
// callers' names back when *remove_temp is 1.  Other options do nothing.
// start is the modification time given to the copies.
Boolean cache_scratch_files(unsigned char option, scratch_file (&files)[3],
                            unsigned char *remove_temp, const struct timespec &start,
                            const char *function);

// The path temporary_file (option 4) is given for a temporary file: the
// value of ORVEN_SCRATCH_PATH, trimmed of blanks and tabs, followed by
// "/work", so that the file lands in the scratch directory itself; `beside`
// (a path in the directory that receives the work) when the variable is
// unset or blank.  A value over 251 characters is code 302 with it, reported
// from function and step id.  base holds ORVEN_PATH_SIZE bytes.
Boolean temporary_base(const char *beside, const char *function, int32_t id, char *base);

#endif
