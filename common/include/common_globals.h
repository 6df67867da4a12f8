// The globals that each program defines exactly once (tests, benchmarks and
// fuzz targets take them from the orven_globals library).
#ifndef ORVEN_COMMON_GLOBALS_H
#define ORVEN_COMMON_GLOBALS_H

#include "common_base.h"

// One-byte operation selectors
extern unsigned char GO_OPEN, GO_CLOSE;
extern unsigned char GO_INITIALIZE, GO_COMPUTE, GO_TERMINATE;
extern unsigned char GO_YES, GO_NO, GO_ANY;
extern unsigned char GO_RASTER, GO_RASTER_SURFACE, GO_RASTER_THEMATIC;
extern unsigned char GO_VECTOR, GO_VECTOR_POINT, GO_VECTOR_ARC, GO_VECTOR_OBJECT;

extern struct user_message user_msg;
extern struct coordinate_format coord_format;
extern display displa;

// Open database and schemas: 64 characters and a terminator
extern char database[ORVEN_NAME_SIZE];
extern char current_schema[ORVEN_NAME_SIZE];
extern char ORVEN_schema[ORVEN_NAME_SIZE];
extern char KARVEL_schema[ORVEN_NAME_SIZE];

// Geodesy constants: pi as 3.141592654 and the WGS84 semi-axes, with the
// values derived from them (geodesy.cpp reads them)
extern double GC_PI, GC_WGS84_SEMI_MAJOR, GC_WGS84_SEMI_MINOR, GC_CRUDE_M_PER_DEGREE, GC_M_PER_FOOT;
extern double GDC_DEG_TO_RAD, GDC_RAD_TO_DEG, GDC_ECCENTRICITY, GDC_FLATTENING, GDC_ELLIPSOIDAL;
extern double GDC_GREAT_CIRCLE, GDC_LAT_ARC_TO_LEN, GDC_LON_ARC_TO_LEN;

#endif
