// Calls of the frame into parts built later; each stays empty until its
// owner registers it.
#include "xinternal.h"

struct xhooks_tg xhooks = {};

// --- colours (xcolor.cpp): defaults at realisation, release at tear-down ---
namespace {
struct color_hooks {
  color_hooks() {
    xhooks.set_default_colors = xset_default_colors;
    xhooks.free_colors = xfree_xcolors;
  }
} color_hooks_registered;
}  // namespace
