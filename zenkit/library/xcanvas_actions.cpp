// What the canvas's action codes and pointer motion do: a point pick that
// calls the application back, the vertical bar of a graph window, and in a
// map viewer zooming, panning, the zoom box and the polygon (their steps are
// the viewer's).  A pick disarms the canvas before the application is called,
// so the callback may arm it again.
#include <cstdint>
#include <cstdio>

#include "xinternal.h"

namespace {

const char *err(int code) {
  return emsg[code].name;
}

void trace_action(tXWINDOW *window, const char *name, int action) {
  if (window->papp != nullptr && window->papp->bPgmTrace) {
    printf("    . %s action = %d\n", name, action);
    fflush(stdout);
  }
}

ADDR code_arg(int code) {
  return reinterpret_cast<ADDR>(static_cast<intptr_t>(code));
}

// The callback of a pick, taken and cleared; the canvas gets its default
// cursor and is disarmed before the application hears of the pick.
tXCB4 take_callback(tXWINDOW *window, tXCANVAS *canvas, ADDR *data) {
  tXCB4 callback = canvas->user_call;
  *data = canvas->user_data;
  canvas->user_call = nullptr;
  canvas->user_data = nullptr;
  xset_xcanvas_data(window, "CURSOR", "");
  xset_xcanvas_data(window, "ACTION", "");
  return callback;
}

// A point pick given up: nothing is called, the ready text comes back.
void drop_pick(tXWINDOW *window, tXCANVAS *canvas) {
  ADDR data;
  take_callback(window, canvas, &data);
  xshow_xmsg(window, window->papp->pReadyMsg);
}

int step(int (*hook)(tXWINDOW *, int), tXWINDOW *window, int action) {
  return hook != nullptr ? hook(window, action) : 0;
}

bool handled(int action) {
  return action == XACT_END || action == XACT_ONE || action == XACT_TWO || action == XACT_CUT;
}

// The bar's line on the canvas window, in XOR with the highlight pixel: a
// second drawing at the same x erases it.
void xor_bar_line(tXWINDOW *window, tXCANVAS *canvas, int x) {
  tMONITOR *mon = window->papp->pmon;
  if (mon == nullptr || mon->display == nullptr || canvas->window == 0) return;
  GC gc = xband_gc(window, canvas->hi_pixel);
  if (gc != nullptr) XDrawLine(mon->display, canvas->window, gc, x, 0, x, canvas->hght);
}

// While a rubber band is on the canvas, menus ignore their selections: the
// status line says how to finish.
const char kBandHint[] = "Press Mouse button 2 when done";

}  // namespace

tDD xcanvas_value(const tXCANVAS *canvas) {
  tDD value;
  value.x = canvas->dCenter.x + canvas->pos_x * canvas->dPixToVal.x;
  value.y = canvas->dCenter.y - canvas->pos_y * canvas->dPixToVal.y;
  return value;
}

int user_action(ADDR handle, const char *action) {
  static const char FUNCTION[] = "user_action";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (xget_xcanvas_structure(window, nullptr) == nullptr) {
    xerror1(window, FUNCTION, "5");
    return -1;
  }
  if (window->papp->bPgmTrace) {
    printf("    . %s action = %s\n", FUNCTION, action != nullptr ? action : "");
    fflush(stdout);
  }
  int code;
  switch (action != nullptr ? action[0] : 0) {
    case '1':
    case 'O':
      code = XACT_ONE;
      break;
    case '2':
    case 'T':
      code = XACT_TWO;
      break;
    case 'E':
      code = XACT_END;
      break;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }
  return xuser_xaction(window, code);
}

int user_motion(ADDR handle, int x, int y) {
  static const char FUNCTION[] = "user_motion";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  return xuser_xmotion(window, "USER", x, y);
}

int xuser_xaction(tXWINDOW *window, int action) {
  static const char FUNCTION[] = "xuser_xaction";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  trace_action(window, FUNCTION, action);
  switch (window->eUsage) {
    case XUSE_BANNER:
      xerror1(window, FUNCTION, "B");
      return -1;
    case XUSE_DIALOG:
      xerror1(window, FUNCTION, "D");
      return -1;
    case XUSE_GRAPHS:
    case XUSE_VIEWER:
      break;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }
  if (xget_xcanvas_structure(window, nullptr) == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (window->eUsage == XUSE_GRAPHS)
    xgraphs_xaction(window, action);
  else
    xviewer_xaction(window, action);
  return 0;
}

// A graph's bar, as a map's bands, ends only through xend_xband: button 2,
// Return, Escape and the application's end here (armed or not), the wheel
// and the zoom keys at the canvas input, another arming, and the hiding or
// freeing of the window.  Its own pick arms it again and keeps it.
int xgraphs_xaction(tXWINDOW *window, int action) {
  static const char FUNCTION[] = "xgraphs_xaction";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  tXCANVAS *canvas = window->pGraphs != nullptr ? window->pGraphs->pcan : nullptr;
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  trace_action(window, FUNCTION, action);
  if (!handled(action)) return 0;
  if (action == XACT_CUT) window->papp->bUserInterrupt = True;
  switch (canvas->eAction) {
    case XCAN_USER:
      if (action == XACT_ONE) {
        if (canvas->user_call == nullptr) {
          xerror1(window, FUNCTION, "11");
          return -1;
        }
        ADDR data;
        tXCB4 callback = take_callback(window, canvas, &data);
        canvas->dValue = xcanvas_value(canvas);
        callback(window->xid, data, &canvas->dValue, code_arg(XACT_ONE));
      } else if (action != XACT_CUT) {
        if (xband_in_progress(window)) return xend_xband(window, action);
        drop_pick(window, canvas);
      }
      return 0;
    case XCAN_VBAR:
      if (action == XACT_ONE) {
        canvas->eMotion = XCAM_VBAR;
        return xdraw_xvbar(window, XACT_ONE) != 0 ? -1 : 0;
      }
      return xend_xband(window, action);
    default:
      // A bar left on the window by a pick that was not armed again still
      // holds the menus: the application's end takes it off.
      if (action != XACT_ONE && xband_in_progress(window)) return xend_xband(window, action);
      return 0;
  }
}

// Every input on a map viewer's canvas either belongs to the interaction
// in progress or ends it through xend_xband, so that no sequence of inputs
// leaves a rubber band, or the busy flag that makes the menus wait, behind
// it.  By drawing state, what the inputs do:
//
// | input                  | armed, nothing drawn    | zoom box or polygon drawn   |
// |------------------------|-------------------------|-----------------------------|
// | button 1, space        | the armed action        | a corner or a vertex        |
// | button 2, Return       | given up (a polygon not | box given up; polygon       |
// |                        | begun stays armed)      | finished                    |
// | Escape                 | given up                | given up                    |
// | button 3, releases     | nothing                 | nothing                     |
// | motion, arrow keys     | the read-out            | the band follows            |
// | wheel                  | zoom at the pointer,    | given up, then the zoom     |
// |                        | the arming dropped      |                             |
// | Control a/e/v/x        | another action armed    | given up, the other armed   |
// | Control f/i/o          | the map zoomed          | given up, the map zoomed    |
// |                        |                         | (nothing at the extent's    |
// |                        |                         | end: the band stays)        |
// | an application arming  | the other action armed  | given up, the other armed   |
// | a new request edge     | the map zoomed          | given up, the map zoomed    |
// | exposure, a redraw     | the map                 | the map, the band on it     |
// | resize                 | given up                | given up                    |
// | the legend exposed     | nothing                 | given up                    |
// | menu selection         | its command             | ignored (the busy flag)     |
//
// Giving up erases the band, clears the busy flag, disarms the canvas and
// shows the ready text; a zoom's own redraw then draws the new map.
int xviewer_xaction(tXWINDOW *window, int action) {
  static const char FUNCTION[] = "xviewer_xaction";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  tXVIEWER *viewer = window->pViewer;
  tXCANVAS *canvas = viewer != nullptr ? viewer->pcan : nullptr;
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  trace_action(window, FUNCTION, action);
  if (!handled(action)) return 0;
  if (action == XACT_CUT) window->papp->bUserInterrupt = True;
  switch (canvas->eAction) {
    case XCAN_PANIT:
    case XCAN_ZOOMIN:
    case XCAN_ZOOMOUT:
      if (action != XACT_ONE) return xend_xband(window, action);
      xset_xcanvas_data(window, "CURSOR", "");
      step(xhooks.zoomit, window, canvas->eAction);
      canvas->eAction = XCAN_NONE;
      return 0;
    case XCAN_ZOOMBOX:
      if (action != XACT_ONE) return xend_xband(window, action);
      if (canvas->eMotion == XCAM_NONE) {
        // The band is counted as drawn before its first step, which shows
        // a message: an exposure handled meanwhile that ends it (the
        // legend's) must find it, not be undone when the step returns.
        canvas->eMotion = XCAM_ZOOM;
        if (step(xhooks.mark_zoombox, window, XACT_BEG) == 0) return 0;
        canvas->eMotion = XCAM_NONE;
        return -1;
      }
      canvas->eMotion = XCAM_NONE;
      return step(xhooks.mark_zoombox, window, XACT_ONE) != 0 ? -1 : 0;
    case XCAN_POLYGON:
      switch (action) {
        case XACT_ONE:
          if (canvas->eMotion != XCAM_POLY) {
            canvas->eMotion = XCAM_POLY;  // before the step, as the zoom box's
            if (step(xhooks.mark_polygon, window, XACT_BEG) == 0) return 0;
            canvas->eMotion = XCAM_NONE;
            return -1;
          }
          if (step(xhooks.mark_polygon, window, XACT_ONE) != 0) {
            xend_xband(window, XACT_END);
            return -1;
          }
          return 0;
        case XACT_TWO: {
          if (canvas->eMotion != XCAM_POLY) return 0;
          int result = step(xhooks.mark_polygon, window, XACT_TWO);
          canvas->eAction = XCAN_NONE;
          canvas->eMotion = XCAM_NONE;
          return result != 0 ? -1 : 0;
        }
        default:  // XACT_END, XACT_CUT
          return xend_xband(window, action);
      }
    case XCAN_USER:
      if (action == XACT_ONE) {
        if (canvas->user_call == nullptr) {
          xerror1(window, FUNCTION, "11");
          return -1;
        }
        ADDR data;
        tXCB4 callback = take_callback(window, canvas, &data);
        callback(window->xid, data, &viewer->dPos, code_arg(XACT_ONE));
        return 0;
      }
      return xend_xband(window, action);
    default:
      // A band whose action went (it cannot, but it would hold the menus).
      if (canvas->eMotion != XCAM_NONE && action != XACT_ONE) return xend_xband(window, action);
      return 0;
  }
}

bool xband_in_progress(tXWINDOW *window) {
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) return false;
  if (window->eUsage == XUSE_GRAPHS)
    return canvas->eMotion == XCAM_VBAR || (canvas->zbox != nullptr && canvas->zbox->bDrawn);
  return canvas->eMotion == XCAM_POLY || canvas->eMotion == XCAM_ZOOM;
}

const char kMenusWaitHint[] = "Menus wait: button 2 ends the drawing, Escape gives it up";

void xrelease_xbusy(tXWINDOW *window) {
  tMONITOR *mon = window->papp->pmon;
  if (mon != nullptr) mon->bBusy = xother_xband(window) ? True : False;
}

int xend_xband(tXWINDOW *window, int action) {
  static const char FUNCTION[] = "xend_xband";
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  // Step 1: the band off the window by its own steps (a polygon's refresh
  // from the pixmap, a box or a bar drawn once more), with the code that
  // ends it.
  const int code = action == XACT_TWO || action == XACT_CUT ? action : XACT_END;
  if (window->eUsage == XUSE_GRAPHS) {
    if (xband_in_progress(window) || canvas->eAction == XCAN_VBAR) xdraw_xvbar(window, code);
  } else {
    if (canvas->eMotion == XCAM_POLY || canvas->eAction == XCAN_POLYGON)
      step(xhooks.mark_polygon, window, action == XACT_CUT ? XACT_CUT : XACT_END);
    if (canvas->eMotion == XCAM_ZOOM || canvas->eAction == XCAN_ZOOMBOX)
      step(xhooks.mark_zoombox, window, code);
  }
  // Step 2: nothing drawn, nothing armed, nothing waiting.
  canvas->eMotion = XCAM_NONE;
  canvas->eAction = XCAN_NONE;
  canvas->user_call = nullptr;
  canvas->user_data = nullptr;
  xrelease_xbusy(window);
  xset_xcanvas_data(window, "CURSOR", "");
  // Step 3: the status line no longer asks for the band's next click.
  xshow_xmsg(window, window->papp->pReadyMsg);
  return 0;
}

int xdraw_xvbar(tXWINDOW *window, int action) {
  static const char FUNCTION[] = "xdraw_xvbar";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, err(XERR_NOWIN));
    return -1;
  }
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tXDOODLER *bar = canvas->zbox;
  if (bar == nullptr) return 0;
  tAPPLICA *app = window->papp;
  if (app->bPgmTrace) {
    printf("    . %s\n", FUNCTION);
    fflush(stdout);
  }
  tMONITOR *mon = app->pmon;
  Display *display = mon != nullptr ? mon->display : nullptr;
  // The bar lives on the window only, drawn and erased in XOR; an exposure
  // puts it back (xredraw_xvbar).
  switch (action) {
    case XACT_ONE: {
      if (mon != nullptr) mon->bBusy = True;
      if (bar->bDrawn) xor_bar_line(window, canvas, bar->pos1.x);
      bar->pos1.x = canvas->pos_x;
      xor_bar_line(window, canvas, bar->pos1.x);
      if (display != nullptr) XFlush(display);
      bar->bDrawn = 1;
      xshow_xmsg(window, kBandHint);
      if (canvas->user_call != nullptr) {
        ADDR data;
        tXCB4 callback = take_callback(window, canvas, &data);
        canvas->dValue = xcanvas_value(canvas);
        callback(window->xid, data, &canvas->dValue, code_arg(action));
      }
      return 0;
    }
    case XACT_END:
    case XACT_TWO:
    case XACT_CUT:
      canvas->eAction = XCAN_NONE;
      if (bar->bDrawn) xor_bar_line(window, canvas, bar->pos1.x);
      if (display != nullptr) XFlush(display);
      xset_xcanvas_data(window, "CURSOR", "");
      bar->bDrawn = 0;
      xrelease_xbusy(window);
      bar->orig.x = bar->pos1.x = bar->pos2.x = canvas->pos_x;
      bar->orig.y = bar->pos1.y = bar->pos2.y = canvas->pos_y;
      bar->size.x = bar->size.y = 0;
      return 0;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }
}

int xredraw_xvbar(tXWINDOW *window) {
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr || window->eUsage != XUSE_GRAPHS || canvas->zbox == nullptr ||
      !canvas->zbox->bDrawn)
    return 0;
  xor_bar_line(window, canvas, canvas->zbox->pos1.x);
  return 0;
}

int xuser_xmotion(tXWINDOW *window, const char *source, int x, int y) {
  static const char FUNCTION[] = "xuser_xmotion";
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (x < 0 || y < 0 || x >= canvas->wdth || y >= canvas->hght) return -1;
  canvas->pos_x = static_cast<Position>(x);
  canvas->pos_y = static_cast<Position>(y);
  switch (canvas->eMotion) {
    case XCAM_POLY:
      if (xhooks.draw_polygon != nullptr) xhooks.draw_polygon(window);
      break;
    case XCAM_VBAR:
      // Only the keyboard moves the bar; the mouse leaves it where it is.
      if (source != nullptr && source[0] == 'K') xdraw_xvbar(window, XACT_ONE);
      break;
    case XCAM_ZOOM:
      if (xhooks.draw_zoombox != nullptr) xhooks.draw_zoombox(window);
      break;
    default:  // XCAM_LINE: the polyline digitiser is not built
      break;
  }
  if (window->eUsage == XUSE_VIEWER && xhooks.show_viewer_pos != nullptr)
    xhooks.show_viewer_pos(window);
  return 0;
}
