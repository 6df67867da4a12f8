// The application object: created with its main window, initialised on Xt,
// realised, run and torn down; its keys, queries and the main window's focus
// and close callbacks.
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_external.h"
#include "xinternal.h"

// The font tags every toolkit text picks its font by; LIST, FIXED and
// DEFAULT are the tags the shared services and the form items use.
const char *xapp_fallback_resources[] = {
    "*background: LightSkyBlue",
    "*foreground: DarkSlateGrey",
    "*fontList: -adobe-helvetica-medium-r-normal--14-*-75-75-*-*-iso8859-*,"
    "            -adobe-helvetica-medium-r-normal--14-*-75-75-*-*-iso8859-*=SMALL,"
    "            -adobe-helvetica-medium-r-normal--18-*-75-75-*-*-iso8859-*=MED,"
    "       -adobe-helvetica-medium-r-normal--25-180-100-100-p-130-iso8859-*=LARGE,"
    "            -adobe-helvetica-bold-r-normal--34-*-100-100-*-*-iso8859-*=XLB,"
    "            -adobe-helvetica-medium-r-normal--14-*-75-75-*-*-iso8859-1=DEFAULT,"
    "            -adobe-helvetica-medium-r-normal--14-*-75-75-*-*-iso8859-1=LIST,"
    "            -misc-fixed-medium-r-normal--13-*-75-75-c-*-iso8859-1=FIXED",
    nullptr,
};

namespace {

// The display lost under the program (its server gone, its connection
// closed): nothing more can be drawn or asked, and Xlib lets no handler
// return.  The program ends as any exit ends it, its session's working
// copies cleared before its lock file, without the windows' tear-down,
// which would call the server again.  A handler of the end that does
// call it comes back here, and the process then ends at once.
int xapp_display_lost(Display *display) {
  static bool ending = false;
  if (ending) _exit(1);
  ending = true;
  // Saved first, because the calls that follow may change errno.
  const int cause = errno;
  fprintf(stderr, "XIO:  fatal IO error %d (%s) on X server \"%s\": the program ends\n", cause,
          strerror(cause), display != nullptr ? DisplayString(display) : "");
  fflush(stderr);
  scratch_session_end();
  exit(1);
}

// Codes start at 1 because 0 ends the key table and is what set_application_data treats as an
// unknown key.
enum {
  AK_APPTYPE = 1,
  AK_COLORS = 2,
  AK_DATABASE = 3,
  AK_HGHT = 4,
  AK_LEDS = 5,
  AK_MENUBAR = 6,
  AK_NOCOLORS = 7,
  AK_ODOMETER = 8,
  AK_PLACES = 9,
  AK_RADIX = 10,
  AK_READY = 11,
  AK_RESIZE = 12,
  AK_SCHEMA = 13,
  AK_STATBAR = 14,
  AK_TRACE = 15,
  AK_TITLE = 16,
  AK_TYPE = 17,
  AK_UNITS = 18,
  AK_WAIT = 19,
  AK_WDTH = 20,
  AK_XYOREDER = 21
};

// A key listed here without a case of its own in set_application_data, such as HGHT or STATBAR, is
// passed on to set_window_data. A new key therefore needs a code and a row here, and a case only
// when the application handles it itself.
const tSTRTABLE application_keys[] = {
    {AK_APPTYPE, "APPTYPE"},   {AK_COLORS, "COLORS"},
    {AK_DATABASE, "DATABASE"}, {AK_HGHT, "HGHT"},
    {AK_LEDS, "LEDS"},         {AK_MENUBAR, "MENUBAR"},
    {AK_NOCOLORS, "NOCOLORS"}, {AK_ODOMETER, "ODOMETER"},
    {AK_PLACES, "PLACES"},     {AK_RADIX, "RADIX"},
    {AK_READY, "READY"},       {AK_RESIZE, "RESIZE"},
    {AK_SCHEMA, "SCHEMA"},     {AK_STATBAR, "STATBAR"},
    {AK_TRACE, "TRACE"},       {AK_TITLE, "TITLE"},
    {AK_TYPE, "TYPE"},         {AK_UNITS, "UNITS"},
    {AK_WAIT, "WAIT"},         {AK_WDTH, "WDTH"},
    {AK_XYOREDER, "XYOREDER"}, {0, nullptr},
};

// NONE carries 4 rather than XAPP_NONE, since 0 stands for a type that is not listed;
// set_application_data turns the 4 back into XAPP_NONE.
const tSTRTABLE application_types[] = {{4, "NONE"},
                                       {XAPP_PARENT, "PARENT"},
                                       {XAPP_CHILD, "CHILD"},
                                       {XAPP_ORPHAN, "ORPHAN"},
                                       {0, nullptr}};

// The numbers are the case labels of the query that reads the table and mean nothing outside it: 2
// is RADIX here, NAME in program_keys and PIXWDTH in monitor_keys.
const tSTRTABLE info_keys[] = {{1, "GRAYCOLORS"}, {2, "RADIX"},  {3, "UNITS"},
                               {4, "DATABASE"},   {5, "SCHEMA"}, {0, nullptr}};
const tSTRTABLE program_keys[] = {
    {1, "GRAYCOLORS"}, {2, "NAME"}, {3, "PATH"}, {4, "WORK"}, {0, nullptr}};
const tSTRTABLE monitor_keys[] = {
    {1, "PIXHGHT"}, {2, "PIXWDTH"}, {3, "SCRHGHT"}, {4, "SCRWDTH"}, {0, nullptr}};

const char *err(int code) {
  return emsg[code].name;
}

// Flushing after each text keeps the trace complete up to the last step even if the process dies.
void trace(tAPPLICA *app, const char *text) {
  if (app == nullptr || !app->bPgmTrace) return;
  fputs(text, stdout);
  fflush(stdout);
}

// Replaces a heap text by a copy of `value`; false when out of memory.
bool replace_text(char **text, const char *value) {
  // The copy is made before the old text is freed, so a failed allocation leaves the old text in
  // place and value may even point into it.
  char *copy = str_new(value != nullptr ? value : "");
  if (copy == nullptr) return false;
  str_free(*text);
  *text = copy;
  return true;
}

// Two names are the same when their first 64 characters are.
bool same_name(const char *a, const char *b) {
  return a != nullptr && b != nullptr && strncmp(a, b, 64) == 0;
}

// Declared ahead because xinit_xapp registers both callbacks before their definitions appear.
void xapplication_cbf(Widget widget, XtPointer client, XtPointer call);
void xapplication_cbx(Widget widget, XtPointer client, XtPointer call);

// Tear-down during init_application: xfree_xapp ends the process.
ADDR abandon(tXWINDOW *window) {
  xfree_xapp(window);
  return nullptr;
}

// Clamps the decimals to 1 to 9 and rebuilds the decimal format. The width is the decimals plus
// five, room for a sign, three digits and the point: 4 places give "%9.4f", which just fits
// -123.4567. NULL gives one place.
int set_places(tAPPLICA *app, const char *value) {
  int32_t places = value != nullptr ? str_to_long(value) : 0;
  if (places < 1) places = 1;
  if (places > 9) places = 9;
  char format[32];
  snprintf(format, sizeof format, "%%%d.%df", static_cast<int>(places + 5),
           static_cast<int>(places));
  // places is stored only after the format was replaced, so a failure leaves the number and the
  // format as they were.
  if (!replace_text(&app->fmt10, format)) return -1;
  app->places = places;
  return 0;
}

// The viewer window of the application, when there is one.
tXWINDOW *viewer_of(tXWINDOW *window) {
  // select_viewer is filled in by xprepare_xloop; before that, the given window itself counts if
  // it is a viewer.
  tXWINDOW *viewer = xget_xwindow_structure(window->papp->select_viewer, nullptr);
  if (viewer != nullptr) return viewer;
  return window->eUsage == XUSE_VIEWER ? window : nullptr;
}

}  // namespace

// --- creation --------------------------------------------------------------------------

ADDR init_application(ADDR parent, const char *title, int argc, char **argv) {
  static const char FUNCTION[] = "init_application";
  // Step 1: a modal child window of a given parent
  if (parent != nullptr) return init_window(parent, "M", title);

  // Steps 2 and 3: the object and its defaults
  tAPPLICA *app = static_cast<tAPPLICA *>(calloc(1, sizeof(tAPPLICA)));
  // From here until the window exists, failures are undone by hand and return NULL. Once window
  // and application are linked, abandon takes over, and it ends the process because there is no
  // top-level shell yet.
  if (app == nullptr) {
    xerror1(nullptr, FUNCTION, err(XERR_NOMEM));
    return nullptr;
  }
  app->apptitle = str_new(title != nullptr ? title : "");
  app->argc = argc;
  // The argument array is kept by reference and read again in xinit_xapp, so it must stay valid
  // until then.
  app->argv = argv;
  app->bInColor = True;
  app->buffsize = XAPP_BUFFER_CHARS;
  app->msgsize = 254;
  app->nHelpListRows = 4;
  app->nHelpTextRows = 25;
  app->nMaxWindows = 40;
  app->pReadyMsg = str_new("Ready");
  app->pWaitMsg = str_new("Please wait...");
  app->fmt10 = str_new("%6.4f");
  // degrees, minutes and seconds with the Latin-1 degree sign
  char fmt60[32];
  // The doubled percent signs survive this call, leaving a format with three integer fields: 12, 5
  // and 7 later print as 12°05'07".
  snprintf(fmt60, sizeof fmt60, "%%d%c%%02d%c%%02d%c", 176, 39, 34);
  app->fmt60 = str_new(fmt60);
  app->places = 4;
  app->spacer = str_new(", ");
  app->radix = 60;
  app->units = 'E';
  app->xyorder = 'Y';
  app->bg_def_red = app->bg_def_green = app->bg_def_blue = -1;
  app->hi_def_red = app->hi_def_green = app->hi_def_blue = -1;
  // One test covers all six texts, so the cleanup below may hand str_free a NULL for those that
  // were not made.
  if (app->apptitle == nullptr || app->pReadyMsg == nullptr || app->pWaitMsg == nullptr ||
      app->fmt10 == nullptr || app->fmt60 == nullptr || app->spacer == nullptr) {
    xerror1(nullptr, FUNCTION, err(XERR_NOMEM));
    str_free(app->apptitle);
    str_free(app->pReadyMsg);
    str_free(app->pWaitMsg);
    str_free(app->fmt10);
    str_free(app->fmt60);
    str_free(app->spacer);
    free(app);
    return nullptr;
  }

  // Steps 4 and 5: the main window
  tXWINDOW *window = xnew_xwindow(nullptr, "M", title);
  if (window == nullptr) {
    str_free(app->apptitle);
    str_free(app->pReadyMsg);
    str_free(app->pWaitMsg);
    str_free(app->fmt10);
    str_free(app->fmt60);
    str_free(app->spacer);
    free(app);
    return nullptr;
  }
  // The two records point at each other: functions taking a handle reach the application through
  // papp, and the application finds its main window through pwin.
  app->pwin = window;
  window->papp = app;
  window->cModal = '?';
  window->cResize = '?';
  window->cStyle = 'M';
  window->eUsage = XUSE_NONE;
  window->nBox = {0, 0};
  window->nBeg = window->nMax = window->nMgn = window->nPos = window->nWas = {20, 20};
  window->wdth = window->hght = 0;

  // Step 6: monitor, answer buffer, the final empty cursor zone
  app->pmon = static_cast<tMONITOR *>(calloc(1, sizeof(tMONITOR)));
  // One character more than the limit, for the terminator; answer writes its results here.
  app->buff = static_cast<char *>(calloc(XAPP_BUFFER_CHARS + 1, 1));
  app->cursor_zone = static_cast<tXCZONE *>(calloc(1, sizeof(tXCZONE)));
  if (app->pmon == nullptr || app->buff == nullptr || app->cursor_zone == nullptr) {
    xerror1(nullptr, FUNCTION, err(XERR_NOMEM));
    return abandon(window);
  }

  // Step 7: menubar and status-bar records
  if (xinit_more_structs(window) != 0) {
    xerror1(nullptr, FUNCTION, err(XERR_NOMEM));
    return abandon(window);
  }

  // Step 8: database and message interface; reports go to standard output
  app->pGIS = xinit_xorven_xface(window);
  if (app->pGIS == nullptr) {
    xerror1(nullptr, FUNCTION, err(XERR_NOMEM));
    return abandon(window);
  }
  xset_xorven_xface(window, "INIT", nullptr);

  // Step 9: program name and directory
  if (argc > 0 && argv != nullptr) {
    // Either text may stay NULL. xinit_xapp then uses a fixed name, and get_program_info answers
    // NULL.
    if (const char *name = get_program_name(argc, argv)) app->appname = str_new(name);
    if (const char *path = get_progpath(argc, argv)) app->apppath = str_new(path);
  }

  // Step 10: error module
  BegError();
  SetError("TRACE", "ON");
  // The handle given out belongs to the main window; there is no separate handle for the
  // application record.
  return window->xid;
}

// Starts Xt, opens the display and builds the main form, on the first call that needs them.
// Returns 1 for success and 0 for failure, unlike the public calls. After a failure past the
// creation of the shell, window and application have been freed, so a caller must return without
// touching them.
int xinit_xapp(tXWINDOW *window, const char *style) {
  static const char FUNCTION[] = "xinit_xapp";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  // An existing form marks the work as done, which makes repeated calls harmless. A child window
  // shares the display opened for the main window and takes the shorter path.
  if (window->bigform != nullptr) return 1;
  if (window->parent != nullptr) return xinit_xwindow(window, style);
  tAPPLICA *app = window->papp;

  // Steps 2 and 3: Xt sees only the program name
  trace(app, "--1-- XtAppInialize\n");
  // Installed before the display is opened, so that a connection lost at any later moment ends in
  // xapp_display_lost.
  XSetIOErrorHandler(xapp_display_lost);
  XtToolkitInitialize();
  app->appcontext = XtCreateApplicationContext();
  XtAppSetFallbackResources(app->appcontext, const_cast<char **>(xapp_fallback_resources));
  // A count of 1 keeps Xt from interpreting or removing the program's own options in argv.
  int xt_argc = 1;
  char fallback_name[] = "zenkit";
  char *fallback_argv[] = {fallback_name, nullptr};
  char **xt_argv = app->argc > 0 && app->argv != nullptr ? app->argv : fallback_argv;
  const char *name = app->appname != nullptr ? app->appname : fallback_name;
  Display *display =
      XtOpenDisplay(app->appcontext, nullptr, name, app->apptitle, nullptr, 0, &xt_argc, xt_argv);
  // Without a display there is no top-level shell, so free_application ends the process here with
  // status 1.
  if (display == nullptr) {
    xerror1(window, FUNCTION, "can't initialize application");
    free_application(window->xid);
    return 0;
  }
  // XmDO_NOTHING stops Motif from destroying the shell when the window manager asks to close it;
  // the protocol callback added at the end of this function decides instead.
  app->toplevel =
      XtVaAppCreateShell(name, app->apptitle, applicationShellWidgetClass, display,
                         XmNdeleteResponse, XmDO_NOTHING, XmNtitle, app->apptitle, NULL);

  // Step 4: display facts
  tMONITOR *mon = app->pmon;
  mon->display = display;
  mon->scrn = DefaultScreen(display);
  mon->screen = ScreenOfDisplay(display, mon->scrn);
  mon->rootwindow = RootWindow(display, mon->scrn);
  // XMaxRequestSize counts units of four bytes, and so does max_size; four units are held back.
  mon->max_size = static_cast<int32_t>(XMaxRequestSize(display)) - 4;
  mon->colormap = DefaultColormap(display, mon->scrn);
  mon->depth = DefaultDepth(display, mon->scrn);
  mon->gc = DefaultGC(display, mon->scrn);
  mon->visual = DefaultVisual(display, mon->scrn);
  mon->size_pix = {static_cast<int16_t>(WidthOfScreen(mon->screen)),
                   static_cast<int16_t>(HeightOfScreen(mon->screen))};
  mon->size_mm = {static_cast<int16_t>(WidthMMOfScreen(mon->screen)),
                  static_cast<int16_t>(HeightMMOfScreen(mon->screen))};
  int visual_class = mon->visual->c_class;
  // True for the visual classes whose colour cells a program may write; the static classes and
  // TrueColor have fixed cells.
  mon->bStore =
      visual_class == GrayScale || visual_class == PseudoColor || visual_class == DirectColor;
  // Rounds the depth up to 8, 16 or 32 bits: a depth of 24 gives 32.
  mon->depth_pad = mon->depth <= 8 ? 8 : mon->depth <= 16 ? 16 : 32;

  // Steps 5 to 7: screen size, pixel map, scales
  if (mon->size_pix.x == 0 || mon->size_pix.y == 0) {
    xerror1(window, FUNCTION, "Improper Screen size");
    free_application(window->xid);
    return 0;
  }
  // One flag byte for each possible pixel value: 256 at depth 8, and 16777216 at depth 24.
  app->pixel_map = static_cast<Boolean *>(calloc(static_cast<size_t>(1) << mon->depth, 1));
  if (app->pixel_map == nullptr) {
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    free_application(window->xid);
    return 0;
  }
  // A screen that reports no physical size leaves all four scales at zero, which avoids a division
  // by zero. Otherwise 1920 pixels over 480 mm give 4 pixels per mm and 0.25 mm per pixel.
  if (mon->size_mm.x > 0 && mon->size_mm.y > 0) {
    mon->mm_to_pix = {static_cast<double>(mon->size_pix.x) / mon->size_mm.x,
                      static_cast<double>(mon->size_pix.y) / mon->size_mm.y};
    mon->pix_to_mm = {1.0 / mon->mm_to_pix.x, 1.0 / mon->mm_to_pix.y};
  }

  // Step 8: the main form
  XmString title = XmStringCreateLocalized(app->apptitle);
  // 300 by 400 is a provisional size used while the window has none; make_application works out
  // the final default from the screen.
  Widget form = XtVaCreateWidget(
      "bigform", xmFormWidgetClass, app->toplevel, XmNdeleteResponse, XmDO_NOTHING, XmNdialogTitle,
      title, XmNheight, window->hght != 0 ? window->hght : 300, XmNwidth,
      window->wdth != 0 ? window->wdth : 400, XmNresizePolicy, XmRESIZE_NONE, NULL);
  XmStringFree(title);
  XtManageChild(form);
  // From this assignment on, a further xinit_xapp call returns 1 at once.
  window->bigform = form;
  app->bigform = form;

  // Steps 9 and 10: bars and work form, the spare error label
  if (xmake_more_widgets(window) != 0) {
    free_application(window->xid);
    return 0;
  }
  // Created without being managed, so it does not appear on the form.
  app->error_label = XtVaCreateWidget(" ", xmLabelWidgetClass, form, NULL);

  // Step 11: cursors
  if (xinit_xcursors(window) <= 0) {
    free_application(window->xid);
    return 0;
  }
  xadd_xcursor_zone(window, form);

  // Step 12: first focus and the window manager's close
  XtAddCallback(form, XmNfocusCallback, xapplication_cbf, window);
  // Closing by the window manager arrives as a WM_DELETE_WINDOW client message; this ties it to
  // xapplication_cbx with the main window as client data.
  Atom protocols = XmInternAtom(display, const_cast<char *>("WM_PROTOCOLS"), False);
  Atom close = XmInternAtom(display, const_cast<char *>("WM_DELETE_WINDOW"), False);
  XmAddProtocolCallback(app->toplevel, protocols, close, xapplication_cbx, window);
  return 1;
}

// Brings the main window from description to screen: Xt is started if needed, defaults are filled
// in, the window is built and the shell realised. A second call returns 0 without doing anything,
// and a child window goes to make_window.
int make_application(ADDR handle) {
  static const char FUNCTION[] = "make_application";
  tXWINDOW *window = xget_xwindow_structure(handle, FUNCTION);
  if (window == nullptr) return -1;
  if (window->parent != nullptr) return make_window(handle);
  tAPPLICA *app = window->papp;
  if (app->bAppRealized) return 0;
  if (window->bigform == nullptr && xinit_xapp(window, "F") == 0) return -1;
  // Defaults are settled before the window is built: a program that chose no type becomes an
  // orphan, and a window with no use yet becomes a banner.
  if (app->apptype == XAPP_NONE) app->apptype = XAPP_ORPHAN;
  if (window->eUsage == XUSE_NONE && xinit_xbanner(window) != 1) return -1;
  // A failure here is not fatal: the program goes on without colour, and the default colours below
  // are then skipped.
  if (xmake_xbg_color(window) != 0) app->bInColor = False;
  tMONITOR *mon = app->pmon;
  // Only a size still at zero is derived, and the division truncates: a screen of 1920 by 1080
  // gives 921 by 345.
  if (window->wdth == 0) window->wdth = static_cast<uint16_t>(mon->size_pix.x * 48 / 100);
  if (window->hght == 0) window->hght = static_cast<uint16_t>(mon->size_pix.y * 32 / 100);
  if (xmake_xwindow(window) != 0) return -1;

  app->bExposeCalled = True;
  if (app->bPgmTrace) {
    printf("--2-- XtRealizeWidget %d\n", static_cast<int>(window->eUsage));
    fflush(stdout);
  }
  // Set before the shell is realised, so that code run during realisation already finds the flag
  // up.
  app->bAppRealized = True;
  XtRealizeWidget(app->toplevel);

  switch (window->eUsage) {
    case XUSE_BANNER:
    case XUSE_DIALOG:
    case XUSE_GRAPHS:
    case XUSE_VIEWER:
      // The hook is used only for a program in colour that has no vector colours yet, and it may
      // be NULL. Colours chosen earlier are thus not replaced.
      if (app->bInColor && app->nVectorColors == 0 && xhooks.set_default_colors != nullptr &&
          xhooks.set_default_colors(window) != 0)
        return -1;
      return 0;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }
}

// Does everything application_loop needs short of entering the loop, and returns 0 when the loop
// may start. It succeeds once per application: bAppLooped makes a later call return -1.
int xprepare_xloop(ADDR handle) {
  static const char FUNCTION[] = "application_loop";
  tXWINDOW *window = xget_xwindow_structure(handle, FUNCTION);
  if (window == nullptr) return -1;
  tAPPLICA *app = window->papp;
  if (app == nullptr || app->bAppLooped) return -1;
  if (!app->bAppRealized && make_application(handle) != 0) return -1;
  switch (window->eUsage) {
    case XUSE_DIALOG:
      xerror1(window, FUNCTION, "D");
      return -1;
    case XUSE_GRAPHS:
      xerror1(window, FUNCTION, "G");
      return -1;
    case XUSE_VIEWER:
      if (xhooks.finish_viewer != nullptr && xhooks.finish_viewer(window) != 0) return -1;
      // From here viewer_of finds this window, so changes of RADIX and UNITS made through another
      // window reach it as well.
      app->select_viewer = window->xid;
      xcall_xuser(window);
      // A viewer also needs the ready message and the loop flag that follow, so it shares the
      // banner's steps.
      [[fallthrough]];
    case XUSE_BANNER:
      if (window->pStatbar->cShow == 'Y') xshow_xmsg(window, app->pReadyMsg);
      trace(app, "--3-- XtAppMainLoop\n");
      app->bAppLooped = True;
      return 0;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }
}

int application_loop(ADDR handle) {
  if (xprepare_xloop(handle) != 0) return -1;
  // The cast is sound because xprepare_xloop has accepted the handle, which is the address of the
  // window record.
  tXWINDOW *window = static_cast<tXWINDOW *>(handle);
  XtAppMainLoop(window->papp->appcontext);
  // Programs normally end from a callback through exit, so coming back from the loop is answered
  // with -1.
  return -1;
}

// --- the main window's callbacks --------------------------------------------------------

namespace {

void xapplication_cbf(Widget, XtPointer client, XtPointer) {
  static const char FUNCTION[] = "xapp_cbf";
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  if (!xwindow_is_live(window)) {
    xerror1(nullptr, FUNCTION, "2");
    return;
  }
  tAPPLICA *app = window->papp;
  // Focus changes before the main loop are ignored, so the first-time steps below wait until the
  // program is running.
  if (!app->bAppRealized || !app->bAppLooped) return;
  if (!app->bFocusCalled) {
    if (app->bPgmTrace) {
      printf("--5-- %s\n", FUNCTION);
      fflush(stdout);
    }
    // Marks the first focus, which xcall_appuser waits for before it runs a user callback. The
    // steps in this block therefore happen once, while xcall_xuser below runs at each later focus
    // too.
    app->bFocusCalled = True;
    SetError("NULLMESSAGE", "Program Error.\nCall Ostrel");
    xset_xorven_xface(window, "UPDT", nullptr);
    xshow_xmsg(window, app->pReadyMsg);
  }
  xcall_xuser(window);
}

void xapplication_cbx(Widget, XtPointer client, XtPointer) {
  static const char FUNCTION[] = "xapp_cbx";
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  if (!xwindow_is_live(window)) {
    xerror1(nullptr, FUNCTION, "1");
    exit(1);
  }
  tAPPLICA *app = window->papp;
  trace(app, "--6-- xapp_cbx\n");
  // A callback registered on the window replaces the default tear-down and must do its own
  // freeing. Its result is not used: the process ends with status 0 either way.
  if (window->cbx_call != nullptr) {
    window->cbx_call(window->xid, window->cbx_data, nullptr, nullptr);
  } else {
    if (app->bPgmTrace) {
      printf("    . %s => free_application\n", FUNCTION);
      fflush(stdout);
    }
    free_application(window->xid);
  }
  fflush(stdout);
  exit(0);
}

}  // namespace

// Runs the viewer's user callbacks: cb1 the first time all conditions hold, cb2 on each call after
// that. It returns 0 without calling anything for a window that is no viewer, before the first
// focus, or for a canvas not yet exposed.
int xcall_appuser(tXWINDOW *window) {
  if (!xwindow_is_live(window) || window->eUsage != XUSE_VIEWER) return 0;
  tAPPLICA *app = window->papp;
  if (!app->bFocusCalled) return 0;
  bool canvas = xget_xcanvas_structure(window, nullptr) != nullptr;
  if (canvas && !app->bExposeCalled) return 0;
  if (!app->bUserCalled) {
    if (canvas) xprime_xcanvas(window);
    // Set before cb1 runs, so that a call arriving while cb1 is still active goes to cb2 instead
    // of starting cb1 again.
    app->bUserCalled = True;
    if (window->cb1_call != nullptr) return window->cb1_call(window->xid, window->cb1_data, 0, 0);
    return 0;
  }
  if (window->cb2_call != nullptr) return window->cb2_call(window->xid, window->cb2_data, 0, 0);
  return 0;
}

// --- tear-down --------------------------------------------------------------------------

ADDR xfree_xapp(tXWINDOW *window) {
  // Step 1: nothing to tear down cleanly: the process ends
  if (!xwindow_is_live(window) || window->papp == nullptr || window->papp->toplevel == nullptr) {
    fflush(stdout);
    exit(1);
  }
  // Step 2: the application's records
  tAPPLICA *app = window->papp;
  // Both values are copied out because the application record is freed before the last steps use
  // them.
  Boolean traced = app->bPgmTrace;
  Widget toplevel = app->toplevel;

  // Step 3: child windows, newest first
  while (window->child != nullptr) xfree_xwindow(window->child);

  // Step 4: cursors and zones
  xfree_xcursors(window);
  for (tXCZONE *zone = app->cursor_zone; zone != nullptr;) {
    // The link is read before its zone is freed; the list runs from the newest zone back through
    // prev.
    tXCZONE *older = zone->prev;
    free(zone);
    zone = older;
  }
  app->cursor_zone = nullptr;
  app->cursor_dpth = 0;

  // Steps 5 and 6: help, about, configuration
  if (app->pHelp != nullptr) xfree_xhelp_dialog(window);
  if (app->pAbout != nullptr) xfree_xabout_dialog(window);
  if (app->hConfig > 0) free_config(window->xid);

  // Step 7: the main window's parts
  xfree_more_stuff(window);

  // Steps 8 and 9: colour cells and the layer table
  if (xhooks.free_colors != nullptr) xhooks.free_colors(window);
  if (app->nLayers > 0 && xhooks.free_layers != nullptr) xhooks.free_layers(window);

  // Step 10: database
  if (app->pDatabase != nullptr) xfree_xdatabase(window);
  app->pSchema = str_free(app->pSchema);

  // Steps 11 and 12: names, texts, records
  xfree_apptype(window);
  str_free(app->spacer);
  str_free(app->fmt10);
  str_free(app->fmt60);
  str_free(app->apptitle);
  str_free(app->Configpath);
  str_free(app->pReadyMsg);
  str_free(app->pWaitMsg);
  str_free(app->catextn);
  free(app->buff);
  // The band context is released while its display is still known, ahead of pmon. The default
  // context in mon->gc belongs to the display and must not be freed.
  if (app->pmon != nullptr && app->pmon->band_gc != nullptr && app->pmon->display != nullptr)
    XFreeGC(app->pmon->display, app->pmon->band_gc);
  free(app->pmon);
  free(app->pixel_map);
  free(app->pGIS);
  // The window record goes before the application record, because its tear-down can still reach
  // the application through papp.
  xfree_xwindow(window);
  free(app);

  // Steps 13 and 14: the top-level shell unmapped
  if (traced) {
    printf("--8-- XtUnmapWidget\n");
    fflush(stdout);
  }
  // The shell is unmapped, not destroyed. XFlush sends the request at once, as no event loop may
  // follow to do it.
  if (XtIsRealized(toplevel)) {
    XtUnmapWidget(toplevel);
    XFlush(XtDisplay(toplevel));
  }
  return nullptr;
}

ADDR free_application(ADDR handle) {
  // A handle that is not live becomes NULL, and xfree_xapp then ends the process with status 1;
  // EndError is reached only after a completed tear-down.
  xfree_xapp(static_cast<tXWINDOW *>(xwindow_is_live(handle) ? handle : nullptr));
  EndError();
  return nullptr;
}

// Ends with status 0, whereas xquit ends with 1. If there is no live window or no shell, the
// tear-down itself exits first, with status 1.
int exit_application(ADDR handle) {
  free_application(handle);
  fflush(stdout);
  exit(0);
}

void xquit(tXWINDOW *window) {
  if (window == nullptr) {
    printf("***** xquit error\n");
    fflush(stdout);
    exit(1);
  }
  free_application(window->xid);
  fflush(stdout);
  exit(1);
}

// --- keys --------------------------------------------------------------------------------

int set_application_data(ADDR handle, const char *key, const char *value) {
  static const char FUNCTION[] = "set_application_data";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tAPPLICA *app = window->papp;
  // The key is handled in two stages. The first switch covers keys that only touch the application
  // record or its database, so they can be set before a display is opened; the second starts Xt
  // first.
  int code = table_lookup(application_keys, key);

  // Keys that act at once, without Xt.
  switch (code) {
    case 0:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
    case AK_DATABASE:
      // NULL drops an existing connection and is no error when there is none. Naming the database
      // already in use keeps the connection as it is.
      if (value == nullptr) {
        if (app->pDatabase != nullptr) xinit_xdatabase(window, nullptr);
        return 0;
      }
      if (same_name(app->pDatabase, value)) return 0;
      return xinit_xdatabase(window, value) == 1 ? 0 : -1;
    case AK_NOCOLORS:
      // Colour can be refused only before the vector colours exist; afterwards the key fails and
      // nothing changes.
      if (app->nVectorColors > 0) {
        xerror1(window, FUNCTION, "Color already set");
        return -1;
      }
      app->bInColor = False;
      return 0;
    case AK_PLACES:
      return set_places(app, value);
    case AK_RADIX: {
      int32_t radix = value != nullptr ? str_to_long(value) : 0;
      // Values other than 10 and 60, NULL included, are ignored and still return 0.
      if (radix != 10 && radix != 60) return 0;
      bool changed = radix != app->radix;
      app->radix = radix;
      tXWINDOW *viewer = viewer_of(window);
      // The viewer is told only when the value really changed, so setting the same radix again
      // causes no extra work.
      if (changed && viewer != nullptr && xhooks.radix_changed != nullptr)
        xhooks.radix_changed(viewer);
      return 0;
    }
    case AK_SCHEMA:
      if (same_name(app->pSchema, value)) return 0;
      return xinit_xschema(window, value) == 1 ? 0 : -1;
    case AK_TRACE:
      // NULL and texts starting with N or n switch the trace off; any other text switches it on.
      if (value == nullptr || value[0] == 'N' || value[0] == 'n') {
        app->bPgmTrace = False;
      } else {
        app->bPgmTrace = True;
        printf("    . Set Program Trace On\n");
        fflush(stdout);
      }
      return 0;
    case AK_UNITS: {
      // The cast to unsigned char is needed because toupper is undefined for negative character
      // values. Only the first letter counts, so "metric" selects M.
      int letter = value != nullptr ? toupper(static_cast<unsigned char>(value[0])) : 0;
      if (letter != 'E' && letter != 'M') return 0;
      bool changed = letter != app->units;
      app->units = letter;
      tXWINDOW *viewer = viewer_of(window);
      if (changed && viewer != nullptr && xhooks.units_changed != nullptr)
        xhooks.units_changed(viewer);
      return 0;
    }
    case AK_XYOREDER:
      printf("***** %s To Be Implemented\n", FUNCTION);
      fflush(stdout);
      return 0;
    default:
      break;
  }

  // Every other key needs Xt.
  tXWINDOW *main = app->pwin;
  if (main->bigform == nullptr && xinit_xapp(main, "F") == 0) return -1;
  switch (code) {
    case AK_APPTYPE: {
      // A type can be chosen once. NONE leaves the application untyped, so make_application will
      // still turn it into an orphan.
      if (app->apptype != XAPP_NONE) {
        xerror1(window, FUNCTION, "Type already set");
        return -1;
      }
      int type = value != nullptr ? table_lookup(application_types, value) : 0;
      if (type == 0) {
        xerror1(window, FUNCTION, "Improper Type");
        return -1;
      }
      app->apptype = type == 4 ? XAPP_NONE : type;
      return 0;
    }
    case AK_READY:
    case AK_WAIT:
      // NULL stores an empty message. The old text stays if memory runs out.
      if (!replace_text(code == AK_READY ? &app->pReadyMsg : &app->pWaitMsg, value)) {
        xerror1(window, FUNCTION, err(XERR_NOMEM));
        return -1;
      }
      return set_statbar_data(main->xid, "SHOW", "Y");
    case AK_TITLE:
      XtVaSetValues(app->toplevel, XmNtitle, value != nullptr ? value : "", NULL);
      // Handles pending exposures at once instead of waiting for the main loop.
      XmUpdateDisplay(app->toplevel);
      return 0;
    default:
      // The caller's own handle is passed on, not the main window's, so these keys act on the
      // window they were given for.
      return set_window_data(handle, key, value) == 0 ? 0 : -1;
  }
}

// --- queries -----------------------------------------------------------------------------

namespace {

// Copies an answer into the object's buffer, cut to `most` characters.
char *answer(tAPPLICA *app, const char *text, size_t most) {
  if (text == nullptr) return nullptr;
  // The buffer is shared by the text queries, so an answer lasts until the next one and a caller
  // that needs it longer must copy it. most must not exceed XAPP_BUFFER_CHARS, the room allocated
  // in init_application.
  snprintf(app->buff, most + 1, "%s", text);
  return app->buff;
}

char *gray_colors(tAPPLICA *app) {
  char number[24];
  // Element 0 of nRasterColors as text, or "0" while that table does not exist.
  snprintf(number, sizeof number, "%ld",
           static_cast<long>(app->nRasterColors != nullptr ? app->nRasterColors[0] : 0));
  return answer(app, number, 254);
}

}  // namespace

ADDR get_application_info(ADDR handle, const char *key) {
  static const char FUNCTION[] = "get_application_info";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return nullptr;
  }
  tAPPLICA *app = window->papp;
  switch (table_lookup(info_keys, key)) {
    case 1:
      return gray_colors(app);
    case 2:
      // RADIX and UNITS return the number itself in the pointer, to be cast back and not
      // dereferenced: a radix of 60 comes back as the address 60. The other keys return text.
      return reinterpret_cast<ADDR>(static_cast<intptr_t>(app->radix));
    case 3:
      return reinterpret_cast<ADDR>(static_cast<intptr_t>(app->units));
    case 4:
      return answer(app, app->pDatabase, 254);
    case 5:
      return answer(app, app->pSchema, 254);
    default:
      return nullptr;
  }
}

char *get_program_info(ADDR handle, const char *key) {
  static const char FUNCTION[] = "get_program_info";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return nullptr;
  }
  tAPPLICA *app = window->papp;
  switch (table_lookup(program_keys, key)) {
    case 1:
      return gray_colors(app);
    case 2:
      return answer(app, app->appname, XAPP_BUFFER_CHARS);
    case 3:
      return answer(app, app->apppath, XAPP_BUFFER_CHARS);
    case 4:
      return answer(app, get_workdir(), XAPP_BUFFER_CHARS);
    default:
      return nullptr;
  }
}

double *get_monitor_info(ADDR handle, const char *key) {
  static const char FUNCTION[] = "get_monitor_info";
  // One static value serves all four keys, so a caller comparing two of them must copy the first
  // before asking for the second.
  static double value;
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return nullptr;
  }
  tMONITOR *mon = window->papp->pmon;
  switch (table_lookup(monitor_keys, key)) {
    case 1:
      // The PIX keys give the size of one pixel in millimetres, the SCR keys the size of the whole
      // screen in millimetres. The pixel size is 0 when the screen reported no physical size or
      // before xinit_xapp has run.
      value = mon->pix_to_mm.y;
      return &value;
    case 2:
      value = mon->pix_to_mm.x;
      return &value;
    case 3:
      value = mon->size_mm.y;
      return &value;
    case 4:
      value = mon->size_mm.x;
      return &value;
    default:
      return nullptr;
  }
}

ADDR get_application_context(ADDR handle) {
  static const char FUNCTION[] = "gac";
  tXWINDOW *window = xget_xwindow_structure(handle, FUNCTION);
  if (window == nullptr) return nullptr;
  // Returns the toolkit's application record, not the Xt context kept in its appcontext field. The
  // record stays owned by the toolkit and is gone after free_application.
  return window->papp;
}
