// Layer file names, data roots and attribute-table queries.
#ifndef ORVEN_COMMON_CATALOGUE_H
#define ORVEN_COMMON_CATALOGUE_H

#include "common_include.h"

#endif
