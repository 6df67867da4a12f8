// Geodesy, raster grid geometry, sun and satellite view geometry.
#ifndef ORVEN_COMMON_GEOMETRY_H
#define ORVEN_COMMON_GEOMETRY_H

#include "common_include.h"

#endif
