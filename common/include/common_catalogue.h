// Layer file names, data roots and attribute-table queries.
#ifndef ORVEN_COMMON_CATALOGUE_H
#define ORVEN_COMMON_CATALOGUE_H

#include "common_include.h"

// --- layer_file_names.cpp ---
// option -1 / -2: complete the header name in place with ".hdr" / ".nc"
// (buffer of 257 bytes); 0: check ".hdr"; 1 to 7: a new string (free) with
// the suffix of the derived file (.dat .cmp .hst .arc .obj .str .nc).
Boolean file_name(signed char option, char *header_name, char **filename);
// Full path of a new file of product group `code` under its data root; the
// name is trimmed in place and must be one path component.
Boolean file_path(int32_t code, char *name, char *path);
// Subdirectory of a product group, at most 256 characters.
Boolean file_path_01(int32_t code, char *subdirectory);

#endif
