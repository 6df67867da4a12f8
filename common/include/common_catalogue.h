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
// Whether a file that a layer header names may be removed or overwritten on
// the header's word.  True only when file_path has no ".." component and its
// directory, with symbolic links resolved, is the directory of header_path
// (the layer's header, or any file of the layer's own set) or lies at or under
// one of the data roots: ORVEN_COMMON_DATA, ORVEN_BASIN_DATA,
// ORVEN_FLOOD_DATA, ORVEN_RUSK_DATA, ORVEN_MIRA_DATA, ORVEN_SNOW_MODEL_DATA
// (unset, empty or unresolvable roots and a root that resolves to "/" grant
// nothing).  False for a NULL or empty file_path and when its directory does
// not exist; a NULL header_path leaves only the data roots.  Reports nothing:
// the caller decides whether a refused file is kept quietly or is an error.
bool layer_file_in_place(const char *header_path, const char *file_path);

// --- attribute_queries.cpp ---
// A theme of a thematic raster and a named feature of a vector layer, as the
// attribute-table queries hand them out.
typedef struct raster_themes_structure {
  int32_t data_value;          // the cell value of the theme
  char name[ORVEN_NAME_SIZE];  // up to 64 characters and a terminator
} raster_themes;

typedef struct vector_names_structure {
  int32_t id;  // arc or object identifier
  char name[ORVEN_NAME_SIZE];
} vector_names;

// Each list operation keeps its array itself: it stays valid until the next
// call of the same operation; option 0 releases it (count 0, no array).
Boolean get_raster_themes(unsigned char option, raster_header *header, int32_t *number_themes,
                          raster_themes **themes, Widget parent_widget);
Boolean get_raster_data_value(raster_header *header, char *name, int32_t *data_value,
                              Widget parent);
// option 1: named arcs; other non-zero: named objects; 0: release.
Boolean get_vector_names(unsigned char option, vector_header *header, int32_t *number_names,
                         vector_names **names, Widget parent_widget);
Boolean get_vector_id(unsigned char option, vector_header *header, char *name, int32_t *id,
                      Widget parent);

#endif
