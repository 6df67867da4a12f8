// The cell types of a raster, once for every part that handles cells: the
// header checks, the data files and netCDF.
#ifndef ORVEN_CELL_TYPES_H
#define ORVEN_CELL_TYPES_H

#include <netcdf.h>

namespace raster_internal {

struct cell_type {
  signed char data_type;  // 0 unsigned integer, -1 signed integer, 1 real
  unsigned char bytes;
  double lowest, highest;  // the range of a stored number
  nc_type netcdf;          // the netCDF type that stores it
  double scaled_fill;      // the netCDF fill of a scaled raster: the no-data code
};

// In the order the row operations number their steps by: 1, 2 and 4-byte
// unsigned, 1, 2 and 4-byte signed, 4 and 8-byte real.
extern const cell_type CELL_TYPES[8];

// The entry of a header's data type and bytes per pixel; nullptr for none.
const cell_type *find_cell_type(signed char data_type, unsigned char bytes);

}  // namespace raster_internal

#endif
