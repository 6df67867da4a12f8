// Helpers the basin layer's opener and closer share: releasing the working
// layers and their files.
#ifndef ORVEN_BASIN_LAYER_FILES_H
#define ORVEN_BASIN_LAYER_FILES_H

#include "basin_internal.h"

// Closes and releases basin_header and basin_raster_header and removes every
// working file whose path is set (emptying the paths).  Reports 104 under
// `function` for a file that stays; goes on with the rest.  1 when all went.
Boolean basin_release_working_layers(const char *function);

// Resets what a closed or failed basin layer leaves: number_basins,
// ok_to_close_basin and every basin path.
void basin_reset_layer_state(void);

// 117 when the file is missing, 111 for any other status failure.
Boolean basin_must_exist(const char *path, const char *function);

// The header dates of a new basin layer: 1996-01-01 01:01:01.
void basin_new_layer_dates(uint16_t *year, uint8_t *month, uint8_t *day, uint8_t *hour,
                           uint8_t *minute, uint8_t *second);

#endif
