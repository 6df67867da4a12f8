// The map viewer's overlay refresh on a canvas of about 1,000 x 800 pixels:
// an outline of 200,000 vertices (a ragged ring round the map) kept as an
// overlay polyline, and xshow_xpixmap timed per refresh (the pixmap copied,
// the outline clipped and drawn again) at full extent and zoomed so that
// about 1% of the vertices lie in view.  Peer in the same run: the same
// points converted to pixels once and drawn by one plain XDrawLines after
// the same XCopyArea.  Goals: within 1.5 times the peer at full extent, the
// zoomed refresh no slower than the full one.  Runs on DISPLAY; figures are
// the best of several rounds.  Build it optimised (-DCMAKE_BUILD_TYPE=Release).
#include <X11/Intrinsic.h>
#include <X11/Xutil.h>
#include <Xm/Xm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common_external.h"
#include "xinternal.h"
#include "zenkit.h"

namespace {

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void pump(XtAppContext context, Display *display) {
  for (int i = 0; i < 30; ++i) {
    XSync(display, False);
    while (XtAppPending(context) & XtIMAll) XtAppProcessEvent(context, XtIMAll);
    usleep(10000);
  }
}

// Best of `rounds` runs of `work`, in milliseconds, each ended by XSync.
template <typename Work>
double best_of(int rounds, Display *display, Work work) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    XSync(display, False);
    best = std::min(best, since(start));
  }
  return best;
}

void set_request(ADDR app, double n, double e, double w, double s) {
  set_viewer_data(app, "N", str_double(n));
  set_viewer_data(app, "E", str_double(e));
  set_viewer_data(app, "W", str_double(w));
  set_viewer_data(app, "S", str_double(s));
  redraw_viewer(app, 1);
}

}  // namespace

int main() {
  char name[] = "zenkit_viewer_bench";
  char *argv[] = {name, nullptr};
  ADDR app = init_application(nullptr, "Viewer bench", 1, argv);
  if (app == nullptr) return 2;
  set_viewer_data(app, "LEGEND", "X");
  for (const char *key : {"MINX", "MAXX", "MINY", "MAXY"})
    set_viewer_data(app, key, key[1] == 'I' ? "-60" : "60");
  if (make_application(app) != 0 || xprepare_xloop(app) != 0) return 2;
  tXWINDOW *window = static_cast<tXWINDOW *>(app);
  XtAppContext context = window->papp->appcontext;
  tMONITOR *mon = window->papp->pmon;
  Display *display = mon->display;
  pump(context, display);
  XtCallCallbacks(window->bigform, XmNfocusCallback, nullptr);
  pump(context, display);
  tXCANVAS *canvas = window->pViewer->pcan;
  // About 1,000 x 800 pixels of canvas: the shell grown by what is missing.
  Widget shell = XtParent(window->bigform);
  for (int step = 0; step < 3; ++step) {
    Dimension width = 0, height = 0;
    XtVaGetValues(shell, XmNwidth, &width, XmNheight, &height, NULL);
    int dw = 1000 - canvas->wdth, dh = 800 - canvas->hght;
    if (dw == 0 && dh == 0) break;
    XtVaSetValues(shell, XmNwidth, width + dw, XmNheight, height + dh, NULL);
    pump(context, display);
  }
  if (canvas->pixmap == 0) return 3;

  // A ragged ring of radius 50 degrees round the centre of the map.
  const int count = 200000;
  std::vector<tDD> outline(count);
  for (int i = 0; i < count; ++i) {
    double a = 2 * M_PI * i / (count - 1);
    double r = 50 + 0.5 * std::sin(a * 997) + 0.2 * std::sin(a * 8191);
    outline[i] = {r * std::cos(a), r * std::sin(a)};
  }
  if (draw_pline(app, "H", count, outline.data()) != 0) return 4;

  tXVIEWER *v = window->pViewer;
  const int rounds = 15;
  printf("canvas %d x %d pixels, outline of %d vertices\n", canvas->wdth, canvas->hght, count);

  // Full extent: ours against one plain XDrawLines of points converted once.
  set_request(app, 60, 60, -60, -60);
  double full = best_of(rounds, display, [&] { xshow_xpixmap(window); });
  std::vector<XPoint> pixels(count);
  for (int i = 0; i < count; ++i) {
    pixels[i].x = static_cast<short>((outline[i].x - v->dOffCorner.x) * v->deg_to_pix.x);
    pixels[i].y = static_cast<short>((v->dOffCorner.y - outline[i].y) * v->deg_to_pix.y);
  }
  double peer = best_of(rounds, display, [&] {
    XCopyArea(display, canvas->pixmap, canvas->window, mon->gc, 0, 0, canvas->wdth, canvas->hght, 0,
              0);
    XSetForeground(display, mon->gc, canvas->hi_pixel);
    XDrawLines(display, canvas->window, mon->gc, pixels.data(), count, CoordModeOrigin);
    XSetForeground(display, mon->gc, canvas->bg_pixel);
  });

  // Zoomed onto the ring's east side, about 1% of its length in view.
  double side = 2 * M_PI * 50 * 0.01;
  set_request(app, side / 2, 50 + side / 2, 50 - side / 2, -side / 2);
  int in_view = 0;
  for (const tDD &p : outline) in_view += xclip_point(window, p.x, p.y) == 1;
  double zoomed = best_of(rounds, display, [&] { xshow_xpixmap(window); });

  printf(
      "full extent: xshow_xpixmap %.2f ms per refresh, plain XDrawLines %.2f ms, ratio %.2f "
      "(goal <= 1.5)\n",
      full, peer, full / peer);
  printf(
      "zoomed (%.2f%% of vertices in view): xshow_xpixmap %.2f ms, %.2f of the full refresh "
      "(goal <= 1.0)\n",
      100.0 * in_view / count, zoomed, zoomed / full);
  erase_pline(app);
  free_application(app);
  return 0;
}
