// The About window: a message dialog over the main window with the caller's
// lines and, as its symbol, an XPM image drawn by the toolkit's own reader
// ("#Transparent" takes the window's background).
#include <Xm/MessageB.h>
#include <Xm/Xm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "xinternal.h"
#include "common_motif.h"

namespace {

// The match is exact, letter case included. An entry with this name takes the caller's transparent
// pixel and skips the colour lookup.
const char kTransparent[] = "#Transparent";

std::string format_error(const char *line) {
  return std::string("Line ") + line + " of xpm file is in incorrect format.";
}

void xabout_dialog_cb0(Widget widget, XtPointer, XtPointer) {
  XtManageChild(widget);
}

// The client pointer is the main window, tested for being live before its application record is
// read. Unmanaging only hides the dialog, which stays ready for the next make_about_dialog.
void xabout_dialog_cb1(Widget widget, XtPointer client, XtPointer) {
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  if (xwindow_is_live(window)) xshow_xmsg(window, window->papp->pReadyMsg);
  XtUnmanageChild(widget);
}

}  // namespace

// Returns false with a text in error for a malformed line, but false with error empty when a pixel
// uses an undeclared key; xpm_to_pixmap reports the first case and stays silent on the second.
// Keys, names and rows are appended, so image must come in empty.
bool xpm_parse(const char *const *lines, xpm_image *image, std::string *error) {
  error->clear();
  if (lines == nullptr || lines[0] == nullptr) {
    *error = format_error("");
    return false;
  }
  int cpp = 0;
  if (sscanf(lines[0], "%d %d %d %d", &image->width, &image->height, &image->colors, &cpp) < 4 ||
      image->width < 0 || image->height < 0 || image->colors < 0) {
    *error = format_error(lines[0]);
    return false;
  }
  for (int c = 0; c < image->colors; ++c) {
    const char *line = lines[1 + c];
    if (line == nullptr) {
      *error = format_error("");
      return false;
    }
    std::istringstream words(line);
    std::vector<std::string> tokens;
    std::string token;
    while (words >> token) tokens.push_back(token);
    // The colour is taken from the fifth word, so an entry has the form ". s name c grey": key
    // '.', colour grey. An entry such as ". c grey" has three words and is refused.
    if (tokens.size() < 5 || tokens[0].empty()) {
      *error = format_error(line);
      return false;
    }
    image->keys += tokens[0][0];
    image->color_names.push_back(tokens[4]);
  }
  for (int row = 0; row < image->height; ++row) {
    const char *line = lines[1 + image->colors + row];
    // A row longer than the width is accepted and its excess cut off below; a shorter one is
    // refused.
    if (line == nullptr || static_cast<int>(strlen(line)) < image->width) {
      *error = format_error(line != nullptr ? line : "");
      return false;
    }
    image->rows.emplace_back(line, static_cast<size_t>(image->width));
  }
  // Every pixel must be a declared colour; otherwise no image, no report.
  for (const std::string &row : image->rows)
    for (char key : row)
      if (image->keys.find(key) == std::string::npos) return false;
  return true;
}

Pixmap xpm_to_pixmap(ADDR handle, Display *display, Screen *screen, Colormap colormap, GC gc,
                     int depth, const char *const *lines, Pixel transparent) {
  static const char FUNCTION[] = "xpm_to_pixmap";
  xpm_image image;
  std::string error;
  if (!xpm_parse(lines, &image, &error)) {
    if (!error.empty()) xerror2(handle, FUNCTION, error.c_str());
    return None;
  }
  // pixels[c], keys[c] and color_names[c] describe the same entry, because xpm_parse appends a key
  // and its name together.
  std::vector<Pixel> pixels(image.keys.size());
  for (size_t c = 0; c < image.keys.size(); ++c) {
    const std::string &name = image.color_names[c];
    if (name == kTransparent) {
      pixels[c] = transparent;
      continue;
    }
    XColor color;
    if (!XParseColor(display, colormap, name.c_str(), &color)) {
      std::string text = "Can not parse color " + name + " for\npixmap creation from xpm file.";
      xerror2(handle, FUNCTION, text.c_str());
      return None;
    }
    // XParseColor yields only the red, green and blue values; the pixel value to draw with comes
    // from the allocation.
    if (!XAllocColor(display, colormap, &color)) {
      xerror2(handle, FUNCTION, "Can't allocate colors");
      return None;
    }
    pixels[c] = color.pixel;
  }
  // The X server refuses a pixmap with a zero side, so an empty image ends as None.
  if (image.width == 0 || image.height == 0) return None;
  Pixmap pixmap =
      XCreatePixmap(display, RootWindowOfScreen(screen), static_cast<unsigned>(image.width),
                    static_cast<unsigned>(image.height), static_cast<unsigned>(depth));
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      // The search cannot fail, since xpm_parse has matched the pixels against the keys. A key
      // declared twice paints with its first colour.
      size_t c = image.keys.find(image.rows[static_cast<size_t>(y)][static_cast<size_t>(x)]);
      XSetForeground(display, gc, pixels[c]);
      XDrawPoint(display, pixmap, gc, x, y);
    }
  return pixmap;
}

Widget xmake_xabout_dialog(tXWINDOW *window, const char *const *lines, const char *const *image) {
  static const char FUNCTION[] = "xmake_xabout_dialog";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  tAPPLICA *app = window->papp;
  tMONITOR *mon = app->pmon;
  Pixmap symbol = None;
  if (image != nullptr) {
    Pixel background = 0;
    XtVaGetValues(app->toplevel, XmNbackground, &background, NULL);
    symbol = xpm_to_pixmap(window->xid, mon->display, mon->screen, mon->colormap, mon->gc,
                           mon->depth, image, background);
  }
  std::string text;
  // The lines are joined with nothing between them, so a line break has to be a newline inside the
  // caller's own text.
  for (const char *const *line = lines; line != nullptr && *line != nullptr; ++line) text += *line;
  char title[320];
  snprintf(title, sizeof title, "About %s", app->apptitle);
  XmString caption = latin1_compound_string(title, "MED");
  XmString ok = latin1_compound_string(" OK ", "MED");
  XmString message = XmStringCreateLtoR(const_cast<char *>(text.c_str()),
                                        const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
  Arg args[8];
  int n = 0;
  XtSetArg(args[n], XmNmessageAlignment, XmALIGNMENT_CENTER);
  ++n;
  XtSetArg(args[n], XmNdialogTitle, caption);
  ++n;
  XtSetArg(args[n], XmNokLabelString, ok);
  ++n;
  XtSetArg(args[n], XmNmessageString, message);
  ++n;
  if (symbol != None) {
    XtSetArg(args[n], XmNsymbolPixmap, symbol);
    ++n;
  }
  XtSetArg(args[n], XmNnoResize, True);
  ++n;
  // The dialog keeps its own copies of the compound strings, which is why they can be freed right
  // after creation.
  Widget dialog = XmCreateMessageDialog(window->bigform, const_cast<char *>("about"), args, n);
  XmStringFree(caption);
  XmStringFree(ok);
  XmStringFree(message);
  XtAddCallback(dialog, XmNfocusCallback, xabout_dialog_cb0, window);
  XtAddCallback(dialog, XmNokCallback, xabout_dialog_cb1, window);
  // A Motif message box is built with OK, Cancel and Help buttons; hiding two leaves OK as the way
  // to dismiss it.
  XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
  return dialog;
}

// The application holds a single dialog, built on the first successful call and merely shown again
// afterwards. Later calls must still pass non-NULL lines, but their text and image do not change
// the dialog.
int make_about_dialog(ADDR handle, const char *const *lines, const char *const *image) {
  static const char FUNCTION[] = "make_about_dialog";
  tXWINDOW *window = xget_xwindow_structure(handle, FUNCTION);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  tAPPLICA *app = window->papp;
  if (app == nullptr) {
    xerror1(window, FUNCTION, "5");
    return -1;
  }
  tXWINDOW *main = app->pwin;
  if (main == nullptr) {
    xerror1(window, FUNCTION, "6");
    return -1;
  }
  if (lines == nullptr) {
    xerror1(main, FUNCTION, "2");
    return -1;
  }
  if (app->pAbout == nullptr) {
    app->pAbout = static_cast<tXPABOUT *>(calloc(1, sizeof(tXPABOUT)));
    if (app->pAbout == nullptr) {
      xerror1(main, FUNCTION, emsg[XERR_NOMEM].name);
      return -1;
    }
  }
  if (app->pAbout->about_dialog == nullptr) {
    // The dialog needs the main form as its parent, so Xt is started here when the application has
    // not been made yet.
    if (main->bigform == nullptr && xinit_xapp(main, "F") == 0) return -1;
    app->pAbout->about_dialog = xmake_xabout_dialog(main, lines, image);
    if (app->pAbout->about_dialog == nullptr) {
      xerror1(main, FUNCTION, "can't make dialog");
      return -1;
    }
  }
  XtManageChild(app->pAbout->about_dialog);
  return 0;
}

int xfree_xabout_dialog(tXWINDOW *window) {
  if (!xwindow_is_live(window)) return 0;
  tAPPLICA *app = window->papp;
  if (app->pAbout == nullptr) return 0;
  Widget dialog = app->pAbout->about_dialog;
  if (dialog != nullptr && XtIsWidget(dialog)) {
    XtUnmanageChild(dialog);
    // XmCreateMessageDialog puts the box inside a dialog shell of its own; destroying that parent
    // removes both.
    XtDestroyWidget(XtParent(dialog));
  }
  free(app->pAbout);
  app->pAbout = nullptr;
  return 0;
}
