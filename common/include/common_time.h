// Date and time.
#ifndef ORVEN_COMMON_TIME_H
#define ORVEN_COMMON_TIME_H

#include "common_include.h"

#endif
