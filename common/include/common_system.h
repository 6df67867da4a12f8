// Shell commands, files, shell tools, path and user checks.
#ifndef ORVEN_COMMON_SYSTEM_H
#define ORVEN_COMMON_SYSTEM_H

#include "common_include.h"

#endif
