// Coordinate text.
#ifndef ORVEN_COMMON_COORDINATES_H
#define ORVEN_COMMON_COORDINATES_H

#include "common_include.h"

#endif
