// Message reporter, message list window and Motif utility services.
#ifndef ORVEN_COMMON_MESSAGE_H
#define ORVEN_COMMON_MESSAGE_H

#include "common_include.h"

#endif
