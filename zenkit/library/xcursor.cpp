// Pointer cursors: the cursor zones (widgets whose cursor the frame
// controls), named shapes from the X cursor font, and the busy state, in
// which every zone shows the watch until the work is done.
#include <X11/IntrinsicP.h>
#include <X11/cursorfont.h>

#include <cstdlib>
#include <cstring>

#include "xinternal.h"

// Several names may share one code, as CROSS and CROSSHAIR do. set_cursor_zone uses the code
// directly as a row number in xcursor_fonts, so a new shape needs a name here, a row at its code
// there, and a larger kShapeRows.
const tSTRTABLE xcursor_shapes[] = {
    {eARROW, "ARROW"},     {eTCROSS, "CROSS"}, {eTCROSS, "CROSSHAIR"}, {eHAND1, "HAND"},
    {eHAND1, "HAND1"},     {eHAND2, "HAND2"},  {ePENCIL, "PEN"},       {ePENCIL, "PENCIL"},
    {ePOINTER, "POINTER"}, {eTARGET, "PICK"},  {eTARGET, "TARGET"},    {eXCUR, "XCURSOR"},
    {eZOOM, "ZOOM"},       {0, nullptr},
};

namespace {

// Limit of the nesting count in xset_xcursor. A busy call made at the limit succeeds without being
// counted, so after 70 busy calls in a row 64 ready calls end the busy state.
const int kMaxDepth = 64;

// One shape and its cached cursor. The cursor field holds a usable cursor only while bMade is
// True; xmake_xcursor sets both and xfree_xcursors resets both.
struct cursor_font_row {
  int index;
  unsigned int font;
  Cursor cursor;
  Boolean bMade;
};

// Row n holds shape n; the end row's index is 0.  Cursors belong to the
// display of the application that made them and go with it.
cursor_font_row xcursor_fonts[] = {
    {0, 0, None, False},
    {1, XC_draft_small, None, False},
    {2, XC_tcross, None, False},
    {3, XC_hand1, None, False},
    {4, XC_hand2, None, False},
    {5, XC_pencil, None, False},
    {6, XC_center_ptr, None, False},
    {7, XC_target, None, False},
    {8, XC_X_cursor, None, False},
    {9, XC_sizing, None, False},
    {0, 0, None, False},
};
// The last usable row of xcursor_fonts, not counting the empty rows at either end. It bounds the
// codes xmake_xcursor accepts and the rows xfree_xcursors visits, so it must grow with the table.
const int kShapeRows = 9;

// Tells whether a zone's widget can be given X requests now. A free zone (null widget) fails the
// test, and so does an unrealized widget, which has no window yet.
bool live_managed(Widget widget) {
  return widget != nullptr && !widget->core.being_destroyed && XtIsRealized(widget) &&
         XtIsManaged(widget);
}

// Sends a request only if a cursor was set and the window exists, but clears the flag in either
// case. The window then shows its parent's cursor again.
void undefine(tXCZONE *zone) {
  if (zone->bDefined && zone->widget != nullptr && XtIsRealized(zone->widget))
    XUndefineCursor(XtDisplay(zone->widget), XtWindow(zone->widget));
  zone->bDefined = False;
}

// Searches from the newest zone back through the prev links. A null widget would match a free
// zone, so callers refuse null first.
tXCZONE *zone_of(tAPPLICA *app, Widget widget) {
  for (tXCZONE *zone = app->cursor_zone; zone != nullptr; zone = zone->prev)
    if (zone->widget == widget) return zone;
  return nullptr;
}

// Code 0 of set_cursor_zone: the zone's own cursor removed, which needs a
// live widget in a realised application.
int clear_zone_cursor(tXWINDOW *window, tXCZONE *zone, Widget widget) {
  static const char FUNCTION[] = "xset_xcursor_01";
  if (widget->core.being_destroyed) {
    xerror1(window, FUNCTION, "5");
    return -1;
  }
  if (!XtIsWidget(widget)) {
    xerror1(window, FUNCTION, "6");
    return -1;
  }
  if (!window->papp->bAppRealized || !XtIsRealized(widget)) {
    xerror1(window, FUNCTION, "7");
    return -1;
  }
  // Does nothing for a zone with no cursor defined, so clearing twice still succeeds.
  undefine(zone);
  XFlush(XtDisplay(widget));
  return 0;
}

}  // namespace

// Busy calls nest through cursor_dpth, and only the outermost pair touches the zones: in busy,
// busy, ready, ready, the first call sets the watch and the fourth removes it. The two between
// return 0 having only changed the count.
int xset_xcursor(tXWINDOW *window, int busy) {
  static const char FUNCTION[] = "xset_xcursor";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  tAPPLICA *app = window->papp;
  if (app == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  if (!app->bAppRealized) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  tMONITOR *mon = app->pmon;
  if (busy) {
    if (app->cursor_dpth >= kMaxDepth) return 0;
    if (app->cursor_dpth++ > 0) return 0;
    mon->bWait = True;
    for (tXCZONE *zone = app->cursor_zone; zone != nullptr; zone = zone->prev) {
      if (!live_managed(zone->widget)) continue;
      undefine(zone);
      XDefineCursor(XtDisplay(zone->widget), XtWindow(zone->widget), mon->wait_cursor);
      // Marks the watch as the zone's cursor so that the closing ready call removes it. A shape
      // the zone had before is not remembered.
      zone->bDefined = True;
    }
  } else {
    // A ready call without a matching busy call is accepted and leaves the count at 0, never
    // below.
    if (app->cursor_dpth == 0) return 0;
    if (--app->cursor_dpth > 0) return 0;
    mon->bWait = False;
    for (tXCZONE *zone = app->cursor_zone; zone != nullptr; zone = zone->prev)
      if (live_managed(zone->widget) && zone->bDefined) undefine(zone);
  }
  // Sends the buffered requests at once; otherwise the watch could stay unseen while the caller
  // works without returning to the event loop.
  XFlush(mon->display);
  return 0;
}

// The wait message is shown on nested calls too, since xset_xcursor returns 0 for them as well.
int set_cursor_wait(ADDR handle) {
  static const char FUNCTION[] = "set_cursor_wait";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, emsg[XERR_NOWIN].name);
    return -1;
  }
  if (xset_xcursor(window, 1) != 0) return -1;
  xshow_xmsg(window, window->papp->pWaitMsg);
  return 0;
}

int set_cursor_ready(ADDR handle) {
  static const char FUNCTION[] = "set_cursor_ready";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, emsg[XERR_NOWIN].name);
    return -1;
  }
  if (xset_xcursor(window, 0) != 0) return -1;
  xshow_xmsg(window, window->papp->pReadyMsg);
  return 0;
}

// A null shape gives code 0, and any code not above 0 leads to clear_zone_cursor. A positive code
// defines that shape, which requires that the widget already has a zone and is realized.
int set_cursor_zone(ADDR handle, const char *shape, Widget widget) {
  static const char FUNCTION[] = "set_cursor_zone";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (widget == nullptr) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  int code = shape != nullptr ? table_lookup(xcursor_shapes, shape) : 0;
  // Makes the cursor before the zone is looked up; if no zone is found, it stays cached for later
  // calls.
  if (code > 0 && xmake_xcursor(window, code) != 0) return -1;
  tXCZONE *zone = zone_of(window->papp, widget);
  if (zone == nullptr) {
    xerror1(window, FUNCTION, "can't find zone");
    return -1;
  }
  if (code > 0) {
    if (!XtIsRealized(widget)) {
      xerror1(window, FUNCTION, "7");
      return -1;
    }
    undefine(zone);
    XDefineCursor(XtDisplay(widget), XtWindow(widget), xcursor_fonts[code].cursor);
    zone->bDefined = True;
    XFlush(XtDisplay(widget));
    return 0;
  }
  return clear_zone_cursor(window, zone, widget);
}

// Leaves the widget with exactly one more zone at most: an existing zone is reset, else a freed
// one is reused, else a new one becomes the head of the list.
int xadd_xcursor_zone(tXWINDOW *window, Widget widget) {
  static const char FUNCTION[] = "xadd_xcursor_zone";
  if (window == nullptr || window->papp == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (widget == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tAPPLICA *app = window->papp;
  if (tXCZONE *zone = zone_of(app, widget)) {
    zone->bDefined = False;
    return 0;
  }
  // The first free zone from the head, never the final empty one.
  for (tXCZONE *zone = app->cursor_zone; zone != nullptr && zone->prev != nullptr;
       zone = zone->prev) {
    if (zone->widget == nullptr) {
      zone->widget = widget;
      zone->bDefined = False;
      return 0;
    }
  }
  tXCZONE *zone = static_cast<tXCZONE *>(calloc(1, sizeof(tXCZONE)));
  if (zone == nullptr) {
    xerror1(window, FUNCTION, emsg[XERR_NOMEM].name);
    return -1;
  }
  zone->widget = widget;
  // The new zone links back to the old head, so the oldest zone stays last, with a null prev.
  zone->prev = app->cursor_zone;
  app->cursor_zone = zone;
  return 0;
}

// Empties the zone but keeps it linked, so xadd_xcursor_zone can reuse it. No X request is made,
// and a widget without a zone counts as success.
int xdel_xcursor_zone(tXWINDOW *window, Widget widget) {
  static const char FUNCTION[] = "xdel_xcursor_zone";
  if (window == nullptr || window->papp == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (widget == nullptr) return 0;
  for (tXCZONE *zone = window->papp->cursor_zone; zone != nullptr; zone = zone->prev) {
    if (zone->widget == widget) {
      zone->widget = nullptr;
      zone->bDefined = False;
      break;
    }
  }
  return 0;
}

int add_cursor_zone(ADDR handle, Widget widget) {
  return xadd_xcursor_zone(xget_xwindow_structure(handle, nullptr), widget);
}

int del_cursor_zone(ADDR handle, Widget widget) {
  return xdel_xcursor_zone(xget_xwindow_structure(handle, nullptr), widget);
}

// Returns 1 on success and 0 on failure, unlike the 0 and -1 used elsewhere here. It must run
// before the first busy call, which uses wait_cursor.
int xinit_xcursors(tXWINDOW *window) {
  static const char FUNCTION[] = "xinit_xcursorx";
  if (window == nullptr || window->papp == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  // Codes index the table directly, so each row must hold its own number. Row 0 is skipped because
  // its index 0 would end the loop at once.
  for (int row = 1; xcursor_fonts[row].index != 0; ++row) {
    if (xcursor_fonts[row].index != row) {
      xerror1(window, FUNCTION, emsg[XERR_ORDER].name);
      return 0;
    }
  }
  tMONITOR *mon = window->papp->pmon;
  mon->wait_cursor = XCreateFontCursor(mon->display, XC_watch);
  return 1;
}

// Creates a shape's cursor on first use; later calls for the same code find bMade set and return
// 0.
int xmake_xcursor(tXWINDOW *window, int code) {
  static const char FUNCTION[] = "xmake_xcursor";
  if (window == nullptr || window->papp == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (code <= 0 || code > kShapeRows) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  cursor_font_row &row = xcursor_fonts[code];
  if (!row.bMade) {
    row.cursor = XCreateFontCursor(window->papp->pmon->display, row.font);
    row.bMade = True;
  }
  return 0;
}

// Needs the display still open if cursors are to be freed. Clearing each row lets xmake_xcursor
// create the shape anew and makes a second call free nothing twice.
int xfree_xcursors(tXWINDOW *window) {
  if (window == nullptr || window->papp == nullptr || window->papp->pmon == nullptr) return 0;
  Display *display = window->papp->pmon->display;
  for (int code = 1; code <= kShapeRows; ++code) {
    cursor_font_row &row = xcursor_fonts[code];
    if (row.bMade && display != nullptr) XFreeCursor(display, row.cursor);
    row.cursor = None;
    row.bMade = False;
  }
  if (display != nullptr && window->papp->pmon->wait_cursor != None)
    XFreeCursor(display, window->papp->pmon->wait_cursor);
  window->papp->pmon->wait_cursor = None;
  return 0;
}
