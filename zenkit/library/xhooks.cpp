// Calls of the frame into parts built later; each stays empty until its
// owner registers it.
#include "xinternal.h"

struct xhooks_tg xhooks = {};
