// Graph drawing and the canvas's overlay combine on a 1,280 x 1,024 canvas:
// draw_graphs of a 100,000-point curve with both axes against the same pixel
// points drawn by one plain XDrawLines into a pixmap and copied to the window
// (goal: within 1.5 times), and the combine loop over element buffers against
// the same loop done with XGetPixel/XPutPixel per pixel (goal: at least 5
// times faster, identical buffers).  Runs on DISPLAY and, when set, on
// ORVEN_TEST_DISPLAY8 (8-bit PseudoColor), each in a process of its own;
// figures are the best of several rounds.  Build it optimised
// (-DCMAKE_BUILD_TYPE=Release).
#include <X11/Intrinsic.h>
#include <X11/Xutil.h>
#include <Xm/Xm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

int menu_cb(ADDR, ADDR, ADDR, ADDR) {
  return 0;
}

int run(const char *display_name) {
  setenv("DISPLAY", display_name, 1);
  char name[] = "zenkit_graphs_bench";
  char *argv[] = {name, nullptr};
  ADDR app = init_application(nullptr, "Graphs bench", 1, argv);
  if (app == nullptr || make_application(app) != 0 || xprepare_xloop(app) != 0) return 2;
  tXWINDOW *main_window = static_cast<tXWINDOW *>(app);
  XtAppContext context = main_window->papp->appcontext;
  tMONITOR *mon = main_window->papp->pmon;
  Display *display = mon->display;
  pump(context, display);
  XtCallCallbacks(main_window->bigform, XmNfocusCallback, nullptr);

  static tXBUTTON menu[] = {{0, 0, "", nullptr, nullptr},
                            {1, 0, "File", nullptr, nullptr},
                            {0, 0, nullptr, nullptr, nullptr}};
  ADDR graphs = init_graphs(app, "W", "Graphs bench window");
  add_menubar(graphs, menu_cb, menu);
  if (make_graphs(graphs) != 0) return 3;
  pump(context, display);
  tXWINDOW *window = static_cast<tXWINDOW *>(graphs);
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  // The shell grown until the canvas is 1,280 x 1,024.
  Widget shell = XtParent(window->bigform);
  for (int attempt = 0; attempt < 3 && (canvas->wdth != 1280 || canvas->hght != 1024); ++attempt) {
    Dimension width = 0, height = 0;
    XtVaGetValues(shell, XmNwidth, &width, XmNheight, &height, NULL);
    XtVaSetValues(shell, XmNwidth, width + (1280 - canvas->wdth), XmNheight,
                  height + (1024 - canvas->hght), NULL);
    pump(context, display);
  }
  printf("display %s: depth %d, depth_pad %d, canvas %d x %d, max request %d points\n",
         display_name, mon->depth, mon->depth_pad, canvas->wdth, canvas->hght, mon->max_size);

  // --- draw_graphs against one plain XDrawLines -------------------------------------
  const int n = 100000, rounds = 20;
  std::vector<tDD> points(n);
  for (int i = 0; i < n; ++i) {
    double t = i * 48.0 / (n - 1);
    points[static_cast<size_t>(i)] = {t, 500 + 450 * std::sin(t * 0.9) * std::exp(-t / 40)};
  }
  set_graphs_data(graphs, "MINX", "0");
  set_graphs_data(graphs, "MAXX", "48");
  set_graphs_data(graphs, "MINY", "0");
  set_graphs_data(graphs, "MAXY", "1000");
  clear_graphs(graphs);
  draw_graphs(graphs, 0x40 | 0x02 | 0x08, n, points.data());  // warm-up: font, pages
  XSync(display, False);
  // The best of the rounds: the machine is shared, and both sides wait on
  // the X server.
  double ours = 1e300;
  std::chrono::steady_clock::time_point start;
  for (int r = 0; r < rounds; ++r) {
    start = std::chrono::steady_clock::now();
    draw_graphs(graphs, 0x40 | 0x02 | 0x08, n, points.data());
    XSync(display, False);
    ours = std::min(ours, since(start));
  }

  std::vector<XPoint> pixels(n);
  for (int i = 0; i < n; ++i)
    pixels[static_cast<size_t>(i)] = xgraphs_pixel(canvas, points[static_cast<size_t>(i)]);
  Pixmap pixmap = XCreatePixmap(display, canvas->window, canvas->wdth, canvas->hght,
                                static_cast<unsigned>(mon->depth));
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XSetForeground(display, gc, canvas->hi_pixel);
  XDrawLines(display, pixmap, gc, pixels.data(), n, CoordModeOrigin);
  XSync(display, False);
  double plain = 1e300;
  for (int r = 0; r < rounds; ++r) {
    start = std::chrono::steady_clock::now();
    XDrawLines(display, pixmap, gc, pixels.data(), n, CoordModeOrigin);
    XCopyArea(display, pixmap, canvas->window, gc, 0, 0, canvas->wdth, canvas->hght, 0, 0);
    XSync(display, False);
    plain = std::min(plain, since(start));
  }
  printf("  draw_graphs, 100,000 points and both axes: %.2f ms per call\n", ours);
  printf("  one XDrawLines of the same pixels and a copy: %.2f ms per call\n", plain);
  printf("  ratio %.2f (goal: at most 1.5)\n", ours / plain);

  // --- the combine: element buffers against XGetPixel/XPutPixel ---------------------
  size_t count = static_cast<size_t>(canvas->wdth) * canvas->hght;
  size_t bytes = count * static_cast<size_t>(mon->depth_pad / 8);
  Pixel raster = BlackPixel(display, mon->scrn);
  xcanvas_fill(canvas->image_array, count, mon->depth_pad, raster);
  xclear_xcanvas(window, "B");
  for (int i = 0; i < 64; ++i)
    XPutPixel(canvas->backup, (i * 97) % canvas->wdth, (i * 53) % canvas->hght, canvas->hi_pixel);
  size_t map_size = static_cast<size_t>(1) << mon->depth;
  Boolean *map = main_window->papp->pixel_map;
  map[canvas->hi_pixel] = 1;
  // Each round starts from the image copied into the combine (as
  // xcopy_backup does); the copy is the same for both and not timed.
  const int combine_rounds = 10;
  double buffer_loop = 1e300, per_pixel = 1e300;
  for (int r = 0; r < combine_rounds; ++r) {
    memcpy(canvas->combine_array, canvas->image_array, bytes);
    start = std::chrono::steady_clock::now();
    xcanvas_combine(canvas->backup, canvas->combine, map, map_size, canvas->bg_pixel);
    buffer_loop = std::min(buffer_loop, since(start));
  }
  std::vector<char> fast(canvas->combine_array, canvas->combine_array + bytes);
  for (int r = 0; r < combine_rounds; ++r) {
    memcpy(canvas->combine_array, canvas->image_array, bytes);
    start = std::chrono::steady_clock::now();
    for (int x = 0; x < canvas->wdth; ++x)
      for (int y = 0; y < canvas->hght; ++y) {
        unsigned long value = XGetPixel(canvas->backup, x, y);
        if (value < map_size && map[value]) XPutPixel(canvas->combine, x, y, value);
      }
    per_pixel = std::min(per_pixel, since(start));
  }
  bool same = memcmp(fast.data(), canvas->combine_array, bytes) == 0;
  map[canvas->hi_pixel] = 0;
  printf("  combine over element buffers: %.2f ms per call\n", buffer_loop);
  printf("  combine with XGetPixel/XPutPixel: %.2f ms per call\n", per_pixel);
  printf("  speed-up %.1f (goal: at least 5), buffers %s\n", per_pixel / buffer_loop,
         same ? "identical" : "DIFFERENT");
  fflush(stdout);
  XFreeGC(display, gc);
  XFreePixmap(display, pixmap);
  free_application(app);
  return same ? 0 : 1;
}

}  // namespace

int main() {
  std::vector<std::string> displays;
  if (const char *name = getenv("DISPLAY")) displays.push_back(name);
  if (const char *name = getenv("ORVEN_TEST_DISPLAY8")) displays.push_back(name);
  if (displays.empty()) {
    fprintf(stderr, "zenkit_graphs_bench: no DISPLAY\n");
    return 2;
  }
  int status = 0;
  for (const std::string &name : displays) {
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) _exit(run(name.c_str()));
    int result = 0;
    waitpid(child, &result, 0);
    if (!WIFEXITED(result) || WEXITSTATUS(result) != 0) status = 1;
  }
  return status;
}
