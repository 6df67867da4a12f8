// Shared records and constants of the ORVEN libraries and programs, and
// every topic header: the umbrella that programs and tests include.  Library
// sources include the narrower topic headers they use.
#ifndef ORVEN_COMMON_INCLUDE_H
#define ORVEN_COMMON_INCLUDE_H

#include "common_base.h"

// ---------------------------------------------------------------------------
// Topic headers: records and prototypes of each library family
// ---------------------------------------------------------------------------
// Each topic header includes what it builds on, so any order compiles.
#include "common_text.h"
#include "common_message.h"
#include "common_motif.h"
#include "common_system.h"
#include "common_time.h"
#include "common_coordinates.h"
#include "common_database.h"
#include "common_raster.h"
#include "common_vector.h"
#include "common_catalogue.h"
#include "common_geometry.h"
#include "common_module.h"
#include "common_display.h"

#endif
