// Raster layer files, compression, grid limits and netCDF rasters.
#ifndef ORVEN_COMMON_RASTER_H
#define ORVEN_COMMON_RASTER_H

#include "common_include.h"

#endif
