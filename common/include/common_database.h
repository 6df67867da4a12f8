// Database session and the generic table layer.
#ifndef ORVEN_COMMON_DATABASE_H
#define ORVEN_COMMON_DATABASE_H

#include "common_include.h"

#endif
