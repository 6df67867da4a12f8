// Small services of the map viewer: the line clipper that cuts a segment in
// map coordinates to the visible extent before anything draws it, the
// coordinate text of the corner labels and the position read-out, a display
// flush for use inside a callback, and the progress counter the vector
// drawing calls (it shows nothing).
#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>

#include <cmath>
#include <cstdio>

#include "xinternal.h"

namespace {

// Edges of an extent by letter.  A point is beyond the west edge when it
// lies west of it, beyond the east edge when at or east of it, beyond the
// south edge when at or south of it, beyond the north edge when north of
// it: the west and north edges belong to the extent.
bool beyond(const tNEWS &view, char edge, double x, double y) {
  switch (edge) {
    case 'W':
      return view.w > x;
    case 'E':
      return x >= view.e;
    case 'S':
      return view.s >= y;
    default:
      return y > view.n;
  }
}

char opposite(char edge) {
  switch (edge) {
    case 'W':
      return 'E';
    case 'E':
      return 'W';
    case 'S':
      return 'N';
    default:
      return 'S';
  }
}

// The segment's line meets an edge: on a vertical edge the y of the line
// at that x, on a horizontal edge the x at that y.  The line always runs
// through the original start (x1, y1).
void put_on(const tNEWS &view, char edge, double x1, double y1, double dx, double dy, double *X,
            double *Y) {
  switch (edge) {
    case 'W':
    case 'E':
      *X = edge == 'W' ? view.w : view.e;
      *Y = y1 + dy / dx * (*X - x1);
      return;
    default:
      *Y = edge == 'S' ? view.s : view.n;
      *X = x1 + dx / dy * (*Y - y1);
      return;
  }
}

bool inside(const tNEWS &view, double x, double y) {
  return view.w <= x && x < view.e && view.s < y && y <= view.n;
}

}  // namespace

int xclip_segment(const tNEWS &view, double x1, double y1, double x2, double y2, double *X1,
                  double *Y1, double *X2, double *Y2) {
  // Step 1: the outputs start as the inputs.
  *X1 = x1;
  *Y1 = y1;
  *X2 = x2;
  *Y2 = y2;
  // Step 2: trivial rejection, before any intersection.
  if ((x1 < view.w && x2 < view.w) || (x1 >= view.e && x2 >= view.e) ||
      (y1 <= view.s && y2 <= view.s) || (y1 > view.n && y2 > view.n))
    return 0;
  // Step 3: ends inside.
  bool begin = inside(view, x1, y1);
  bool endin = inside(view, x2, y2);
  if (begin && endin) return 3;
  // Step 4: the direction.  A flat segment is entered and left through the
  // west and east edges, a steep one through south and north; the other
  // pair is the fallback when the primary edge is met outside the extent.
  // Past the trivial rejection a flat segment has dx != 0 and a steep one
  // dy != 0, and a fallback only occurs where its divisor is not zero.
  double dx = x2 - x1, dy = y2 - y1;
  bool flat = std::fabs(dx) >= std::fabs(dy);
  char entry, entry_fallback;
  if (flat) {
    entry = dx >= 0 ? 'W' : 'E';
    entry_fallback = dy >= 0 ? 'S' : 'N';
  } else {
    entry = dy >= 0 ? 'S' : 'N';
    entry_fallback = dx >= 0 ? 'W' : 'E';
  }
  char exit = opposite(entry), exit_fallback = opposite(entry_fallback);
  // Step 6: the start onto its entry edge.
  if (!begin) {
    put_on(view, entry, x1, y1, dx, dy, X1, Y1);
    if (beyond(view, entry_fallback, *X1, *Y1))
      put_on(view, entry_fallback, x1, y1, dx, dy, X1, Y1);
    if (endin) return 2;
    if (beyond(view, opposite(entry_fallback), *X1, *Y1) || beyond(view, exit, *X1, *Y1)) return 0;
  }
  // The end onto its exit edge.
  put_on(view, exit, x1, y1, dx, dy, X2, Y2);
  if (beyond(view, exit_fallback, *X2, *Y2)) put_on(view, exit_fallback, x1, y1, dx, dy, X2, Y2);
  if (begin) return 1;
  if (beyond(view, opposite(exit_fallback), *X2, *Y2) || beyond(view, entry, *X2, *Y2)) return 0;
  return 4;
}

int xclip_line(tXWINDOW *window, double x1, double y1, double x2, double y2, double *X1, double *Y1,
               double *X2, double *Y2) {
  static const char FUNCTION[] = "xclip_line";
  const char *text = nullptr;
  if (window == nullptr)
    text = "1";
  else if (window->pViewer == nullptr)
    text = "2";
  else if (X1 == nullptr)
    text = "6";
  else if (X2 == nullptr)
    text = "7";
  else if (Y1 == nullptr)
    text = "8";
  else if (Y2 == nullptr)
    text = "9";
  if (text != nullptr) {
    xerror1(window, FUNCTION, text);
    return -1;
  }
  return xclip_segment(window->pViewer->view, x1, y1, x2, y2, X1, Y1, X2, Y2);
}

int xclip_point(tXWINDOW *window, double x, double y) {
  static const char FUNCTION[] = "clip_point";
  if (xviewer_checked(window, FUNCTION, "1", "2") == nullptr) return -1;
  return inside(window->pViewer->view, x, y) ? 1 : 0;
}

int xform_angle(tXWINDOW *window, char *buffer, double angle) {
  if (window == nullptr || window->papp == nullptr || buffer == nullptr) return -1;
  tAPPLICA *app = window->papp;
  // Step 1: within a half turn, without its sign (the caller writes the
  // hemisphere).
  if (angle < -180) angle = -180;
  if (angle > 180) angle = 180;
  angle = std::fabs(angle);
  if (app->radix == 10) {
    // Step 2: decimal degrees.
    snprintf(buffer, 32, app->fmt10, angle);
    return 0;
  }
  if (app->radix != 60) return -1;
  // Step 3: degrees, minutes and seconds; the seconds are rounded with 0.49
  // and carried into the minutes and degrees.
  int deg = static_cast<int>(angle);
  double rest = (angle - deg) * 60;
  int min = static_cast<int>(rest);
  int sec = static_cast<int>((rest - min) * 60 + 0.49);
  if (sec == 60) {
    sec = 0;
    ++min;
    if (min == 60) {
      min = 0;
      ++deg;
    }
  }
  snprintf(buffer, 32, app->fmt60, deg, min, sec, 0);
  return 0;
}

char *xform_latlon(tXWINDOW *window, double longitude, double latitude) {
  if (window == nullptr || window->papp == nullptr || window->papp->buff == nullptr) return nullptr;
  tAPPLICA *app = window->papp;
  if (latitude < -90) latitude = -90;
  if (latitude > 90) latitude = 90;
  if (longitude < -180) longitude = -180;
  if (longitude > 180) longitude = 180;
  char x_text[32] = "", y_text[32] = "";
  xform_angle(window, x_text, longitude);
  xform_angle(window, y_text, latitude);
  char x_letter = longitude < 0 ? 'W' : 'E';
  char y_letter = latitude < 0 ? 'S' : 'N';
  const char *spacer = app->spacer != nullptr ? app->spacer : "";
  if (app->xyorder == 'X')
    snprintf(app->buff, app->buffsize + 1, " %s %c%s%s %c ", x_text, x_letter, spacer, y_text,
             y_letter);
  else
    snprintf(app->buff, app->buffsize + 1, " %s %c%s%s %c ", y_text, y_letter, spacer, x_text,
             x_letter);
  return app->buff;
}

int flush_now(ADDR handle) {
  static const char FUNCTION[] = "flush_now";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (window->widget1 == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tAPPLICA *app = window->papp;
  Widget top = app->toplevel;
  Widget shell = top, top_shell = top;
  while (shell != nullptr && !XtIsShell(shell)) shell = XtParent(shell);
  while (top_shell != nullptr && !XtIsTopLevelShell(top_shell)) top_shell = XtParent(top_shell);
  if (shell == nullptr || top_shell == nullptr || !XtIsRealized(shell) || !XtIsRealized(top_shell))
    return 0;
  Display *display = XtDisplay(top);
  // Wait for the shell to be on the screen, unless the top-level shell is
  // readable and off the screen (iconified): then it never will be.
  XWindowAttributes attributes;
  while (XGetWindowAttributes(display, XtWindow(shell), &attributes) &&
         attributes.map_state != IsViewable) {
    XWindowAttributes top_attributes;
    if (XGetWindowAttributes(display, XtWindow(top_shell), &top_attributes) &&
        top_attributes.map_state != IsViewable)
      break;
    XEvent event;
    XtAppNextEvent(app->appcontext, &event);
    XtDispatchEvent(&event);
  }
  XmUpdateDisplay(top_shell);
  return 0;
}

int xinit_odometer(tXWINDOW *) {
  return 1;
}

int xfree_odometer(tXWINDOW *) {
  return 0;
}

int xshow_odometer(tXWINDOW *, int, int) {
  return 0;
}
