// Vector layer files and point layers.
#ifndef ORVEN_COMMON_VECTOR_H
#define ORVEN_COMMON_VECTOR_H

#include "common_include.h"

#endif
