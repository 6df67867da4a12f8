// Internal to the table layer: the files beside a table (schema and data
// files) that the loader and the schema reader share.
#ifndef ORVEN_TABLE_FILES_H
#define ORVEN_TABLE_FILES_H

#include "common_base.h"

#include <vector>

// What a caller of table_file_find reports in its own words.
struct table_file_texts {
  const char *name;     // 302: the packed name would be too long
  const char *missing;  // -1: neither the file nor its ".gz" copy
  const char *empty;    // -1: the file has no bytes
};

// Finds the file at path once it has stopped growing, or unpacks its ".gz"
// copy into path; *unpacked tells the caller to remove path again (also when
// this fails after unpacking).  Reports from function (step 0) with texts,
// 303 with the command when unpacking fails and 111 with the path when the
// unpacked file cannot be examined.  *size is the file's size.
Boolean table_file_find(char *path, const table_file_texts &texts, const char *function,
                        bool *unpacked, int64_t *size);

// The next table_insert_row GO_INITIALIZE sends its batches with COPY's
// protocol instead of a prepared insert: the same rows, NULLs, serials,
// reports and results, in far fewer round trips for large batches.  The
// batches feed one COPY, which the server reads while the next batch is
// made: its rows are kept when GO_TERMINATE ends it, none if it fails.
void table_insert_row_copy(void);

// What table_load makes of a data file, with no database: the file found
// (unpacked), its records joined, blanked, split and their numbers read for
// columns of these SQL_TYPE_ codes (characters: the character columns)
// just as a load does, with the same reports; *records the rows a load
// would insert.  The loader's reading checked on its own (its fuzz target).
Boolean table_load_read(const char *table, const char *data_path_name,
                        const std::vector<int32_t> &types, const std::vector<bool> &characters,
                        long *records);

#endif
