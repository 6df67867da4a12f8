// Internal to the snapping queries and their tests.
#ifndef ORVEN_SNAPPING_INTERNAL_H
#define ORVEN_SNAPPING_INTERNAL_H

#include "common_external.h"

// snap_to_line searching every record of the layer, as the index must agree
// with: the reference for tests and benchmarks.
Boolean snap_to_line_scan(vector_header *header, const char *path, double sx, double sy,
                          double min_x, double max_x, double min_y, double max_y, double *dx,
                          double *dy, char *arc, uint32_t *identifier, int32_t *segment,
                          char *where, double *ddistance);

// Bytes held by the kept segment index and the number of its segments.
size_t snap_index_bytes(size_t *segments);

// Drops the segment index kept for the layer (its files are being closed).
void snap_forget_index(const vector_header *header);

#endif
