// The globals that each program defines exactly once (the tests define them in
// their support library).
#ifndef ORVEN_COMMON_EXTERNAL_H
#define ORVEN_COMMON_EXTERNAL_H

#include "common_include.h"

// One-byte operation selectors
extern unsigned char GO_OPEN, GO_CLOSE;
extern unsigned char GO_INITIALIZE, GO_COMPUTE, GO_TERMINATE;
extern unsigned char GO_YES, GO_NO, GO_ANY;
extern unsigned char GO_RASTER, GO_RASTER_SURFACE, GO_RASTER_THEMATIC;
extern unsigned char GO_VECTOR, GO_VECTOR_POINT, GO_VECTOR_ARC, GO_VECTOR_OBJECT;

extern struct user_message user_msg;
extern coordinate_format coord_format;
extern display displa;

// Open database and schemas: 64 characters and a terminator
extern char database[ORVEN_NAME_SIZE];
extern char current_schema[ORVEN_NAME_SIZE];
extern char ORVEN_schema[ORVEN_NAME_SIZE];
extern char KARVEL_schema[ORVEN_NAME_SIZE];

#endif
