/*
 * Ties each supported pair of data type and byte width to its netCDF type, range and fill through
 * one constant table.
 */
#include "cell_types.h"

namespace raster_internal {

// Scaled fills are the highest value for unsigned and real types, the lowest for signed integers.
const cell_type CELL_TYPES[8] = {
    {0, 1, 0.0, 255.0, NC_UBYTE, 255.0},
    {0, 2, 0.0, 65535.0, NC_USHORT, 65535.0},
    {0, 4, 0.0, 4294967295.0, NC_UINT, 4294967295.0},
    {-1, 1, -128.0, 127.0, NC_BYTE, -128.0},
    {-1, 2, -32768.0, 32767.0, NC_SHORT, -32768.0},
    {-1, 4, -2147483648.0, 2147483647.0, NC_INT, -2147483648.0},
    {1, 4, -3.4028234663852886e+38, 3.4028234663852886e+38, NC_FLOAT, 3.4028234663852886e+38},
    {1, 8, -1.7976931348623157e+308, 1.7976931348623157e+308, NC_DOUBLE, 1.7976931348623157e+308},
};

const cell_type *find_cell_type(signed char data_type, unsigned char bytes) {
  // Width alone is ambiguous: 4 bytes matches NC_UINT, NC_INT or NC_FLOAT.
  for (const cell_type &type : CELL_TYPES)
    if (type.data_type == data_type && type.bytes == bytes) return &type;
  return nullptr;
}

}  // namespace raster_internal
