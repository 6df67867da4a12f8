// Banner windows: a plain window whose work form carries only form items,
// sized from its items when no size was given.
#include <cstdlib>

#include "xinternal.h"

// Builds an ordinary window through init_window and then tags its usage as BANNER. A null return
// means that one of the two steps failed.
ADDR init_banner(ADDR parent, const char *style, const char *title) {
  ADDR handle = init_window(parent, style, title);
  if (handle == nullptr) return nullptr;
  if (set_window_data(handle, "USAGE", "BANNER") != 0) return nullptr;
  return handle;
}

// Accepts a window already marked as a banner, or converts one whose usage is still XUSE_NONE. Any
// other usage is refused before make_window runs.
int make_banner(ADDR handle) {
  static const char FUNCTION[] = "make_banner";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (window->eUsage == XUSE_NONE) {
    // xinit_xbanner rejects a window without widget1, so the work form has to exist first. A
    // window without a parent gets it from xinit_xapp, a child from xinit_xwindow.
    if (window->widget1 == nullptr) {
      int made = window->parent == nullptr ? xinit_xapp(window, "B") : xinit_xwindow(window, "B");
      if (made == 0) return -1;
    }
    if (xinit_xbanner(window) != 1) return -1;
  } else if (window->eUsage != XUSE_BANNER) {
    xerror1(window, FUNCTION, emsg[XERR_REQST].name);
    return -1;
  }
  return make_window(handle);
}

// Returns 1 on success and 0 on failure, unlike the 0 and -1 of the other functions here. A
// repeated call keeps the existing record.
int xinit_xbanner(tXWINDOW *window) {
  static const char FUNCTION[] = "xinit_xbanner";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (window->widget1 == nullptr) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  if (window->eUsage != XUSE_NONE && window->eUsage != XUSE_BANNER) {
    xerror1(window, FUNCTION, "3");
    return 0;
  }
  if (window->pBanner == nullptr) {
    window->pBanner = static_cast<tXBANNER *>(calloc(1, sizeof(tXBANNER)));
    if (window->pBanner == nullptr) {
      xerror1(window, FUNCTION, emsg[XERR_NOMEM].name);
      return 0;
    }
  }
  window->eUsage = XUSE_BANNER;
  return 1;
}

int xmake_xbanner(tXWINDOW *window) {
  static const char FUNCTION[] = "xmake_xbanner";
  if (window == nullptr || window->pBanner == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (window->pBanner->bMade) return 0;
  xfinish_statbar(window, nullptr);
  if (window->wdth == 0) window->wdth = static_cast<uint16_t>(window->nMax.x + window->nMgn.x);
  // With nMax.y 100 and nMgn.y 10 the height becomes 125, or 153 when the status bar is shown.
  if (window->hght == 0) {
    int height = window->nMax.y + window->nMgn.y + 15;
    if (window->pStatbar->cShow == 'Y') height += 28;
    window->hght = static_cast<uint16_t>(height);
  }
  window->papp->bAppPartTwo = True;
  window->pBanner->bMade = True;
  return 0;
}

// Clearing the pointer makes a second call harmless, because free accepts null.
int xfree_xbanner(tXWINDOW *window) {
  if (window == nullptr) return -1;
  free(window->pBanner);
  window->pBanner = nullptr;
  return 0;
}
