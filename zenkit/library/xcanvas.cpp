// The drawing canvas of graph and viewer windows: a server-side pixmap of the
// window's size in which everything is drawn and from which the window is
// refreshed, and three client-side images of that size (the image that
// rasters are painted into, the backup of the drawn pixmap and the combine
// of the two).  Button and key presses become action codes, pointer motion
// goes to the motion handling, exposure and resizing to redraws.
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "xinternal.h"

namespace {

// Code 0 is left to the table's first and last entries, so a key that yields it ends in the
// default branch of set_canvas_data and changes nothing.
enum { CK_CURSOR = 1, CK_HGHT = 2, CK_TITLE = 3, CK_WDTH = 4 };

const tSTRTABLE canvas_keys[] = {
    {0, ""},           {CK_CURSOR, "CURSOR"}, {CK_HGHT, "HGHT"}, {CK_TITLE, "TITLE"},
    {CK_WDTH, "WDTH"}, {0, nullptr},
};

// The code indexes emsg without a range check, so pass only XERR_ constants, as the callers here
// do.
const char *err(int code) {
  return emsg[code].name;
}

// Either link may be absent: a null window and a window without an application both give null, and
// display_of passes that on. A display that is not null therefore proves that the monitor exists
// too.
tMONITOR *monitor_of(tXWINDOW *window) {
  return window != nullptr && window->papp != nullptr ? window->papp->pmon : nullptr;
}

Display *display_of(tXWINDOW *window) {
  tMONITOR *mon = monitor_of(window);
  return mon != nullptr ? mon->display : nullptr;
}

// Looks at the byte of a 16-bit 1 that lies at the lowest address: it is 1 where the low byte
// comes first and 0 where the high byte does.
bool host_is_lsb() {
  const uint16_t one = 1;
  unsigned char first;
  memcpy(&first, &one, 1);
  return first == 1;
}

// Whether an image's buffer holds its pixels as plain elements of `pad`
// bits in this machine's byte order, rows without gaps: then the buffer is
// worked on directly instead of pixel by pixel.
bool plain_elements(const XImage *image, int pad) {
  if (image == nullptr || image->data == nullptr || image->bits_per_pixel != pad) return false;
  // Rows can be padded. 101 pixels of 16 bits take 202 bytes, and if the rows are padded to 32
  // bits bytes_per_line is 204, so the buffer can't be treated as one run of elements.
  if (image->bytes_per_line != image->width * (pad / 8)) return false;
  // Single bytes have no byte order, so the comparison below matters only for 16 and 32 bits.
  if (pad == 8) return true;
  if (pad != 16 && pad != 32) return false;
  return (image->byte_order == LSBFirst) == host_is_lsb();
}

// Sets the whole image to one pixel value, in one run over the buffer where plain_elements allows
// it and through Xlib otherwise. A null image is skipped, so callers needn't check which images
// exist.
void fill_image(XImage *image, int pad, Pixel pixel) {
  if (image == nullptr) return;
  if (plain_elements(image, pad)) {
    xcanvas_fill(image->data, static_cast<size_t>(image->width) * image->height, pad, pixel);
    return;
  }
  // XPutPixel copes with row padding, foreign byte order and odd pixel sizes, at the cost of a
  // call per pixel.
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) XPutPixel(image, x, y, pixel);
}

// Blocks of 32 bytes that hold only `common` (the background, in practice
// most of a backup) are passed over whole when it is no overlay colour.
template <typename T>
void combine_elements(const XImage *backup, XImage *combine, const Boolean *map, size_t map_size,
                      Pixel common) {
  const T *from = reinterpret_cast<const T *>(backup->data);
  T *to = reinterpret_cast<T *>(combine->data);
  size_t count = static_cast<size_t>(backup->width) * backup->height;
  T value = static_cast<T>(common);
  // Skipping is right only if the background fits into T unchanged and is not flagged in the map.
  // A flagged background has to be copied like other overlay pixels, and a truncated one would
  // match the wrong pixels.
  bool skip = value == common && !(value < map_size && map[value]);
  // Repeats the background over 64 bits: an 8-bit value of 7 becomes eight bytes of 7, a 16-bit
  // value is repeated four times and a 32-bit value twice.
  uint64_t pattern = 0;
  for (size_t k = 0; k < sizeof pattern / sizeof(T); ++k)
    memcpy(reinterpret_cast<char *>(&pattern) + k * sizeof(T), &value, sizeof(T));
  // 32 bytes are 32, 16 or 8 elements, according to T, and correspond to the four 64-bit words
  // compared below.
  const size_t block = 32 / sizeof(T);
  size_t i = 0;
  while (i < count) {
    if (skip && i + block <= count) {
      uint64_t words[4];
      // Copied out rather than read through a uint64_t pointer, because the pixels are of another
      // type and need not be aligned for 64 bits.
      memcpy(words, from + i, sizeof words);
      // An XOR is zero only for equal words, so the OR of the four is zero only if the entire
      // block is background.
      if (((words[0] ^ pattern) | (words[1] ^ pattern) | (words[2] ^ pattern) |
           (words[3] ^ pattern)) == 0) {
        i += block;
        continue;
      }
    }
    // The last block may be short: with 100 one-byte pixels the fourth round starts at 96 and
    // stops at 100.
    size_t end = i + block < count ? i + block : count;
    for (; i < end; ++i) {
      T pixel = from[i];
      // The size test comes first, since it keeps the pixel from indexing beyond the map. Pixels
      // not flagged leave the combine as it was.
      if (pixel < map_size && map[pixel]) to[i] = pixel;
    }
  }
}

// An XImage for a buffer of wdth x hght elements of depth_pad bits.
XImage *make_image(tXWINDOW *window, tXCANVAS *canvas, char **array) {
  // Carries the name of the routine that calls make_image, so that messages point there.
  static const char FUNCTION[] = "xcreate_xcanvas_images";
  tMONITOR *mon = monitor_of(window);
  // Widened before multiplying, so the product is formed in size_t. 800 x 600 at a depth_pad of 32
  // needs 1,920,000 bytes. The monitor is used unchecked because xcreate_xcanvas_images has
  // already found its display.
  size_t bytes = static_cast<size_t>(canvas->wdth) * canvas->hght * (mon->depth_pad / 8);
  char *buffer = static_cast<char *>(malloc(bytes));
  if (buffer == nullptr) {
    xerror1(window, FUNCTION, strerror(errno != 0 ? errno : ENOMEM));
    return nullptr;
  }
  // depth_pad is also passed as the row padding, so that rows of such elements follow each other
  // without gaps, and the final 0 lets Xlib work out the bytes per line.
  XImage *image = XCreateImage(mon->display, mon->visual, static_cast<unsigned>(mon->depth),
                               ZPixmap, 0, buffer, canvas->wdth, canvas->hght, mon->depth_pad, 0);
  if (image == nullptr) {
    // Without an image nothing else owns the buffer yet, so it is freed here.
    free(buffer);
    xerror1(window, FUNCTION, strerror(ENOMEM));
    return nullptr;
  }
  *array = buffer;
  // From here on the image owns the buffer: XDestroyImage frees both. The pointer stored in the
  // canvas is a second reference for bulk copies and must not be freed by itself.
  return image;
}

// A zoom key or the wheel over a canvas without a map: the zooms are the
// map's, so nothing is zoomed and nothing reported, but as any input that
// is not a band's own it ends the bar shown (its busy flag would hold every
// menu).  An armed pick stays for the next click.
void not_for_graphs(tXWINDOW *window) {
  if (xband_in_progress(window)) xend_xband(window, XACT_END);
}

}  // namespace

// --- plain arithmetic ----------------------------------------------------------------

int xcanvas_pixels(double millimetres, int screen_mm, int screen_pixels) {
  // Converts a length in millimetres to pixels by the screen's proportions, rounding down: 100 mm
  // on a screen of 400 mm and 1600 pixels gives 400. A result of 0 means that there is no usable
  // size, and set_canvas_data then leaves the widget alone.
  if (screen_mm <= 0) return 0;
  // Written as a negation so that a NaN is also raised to 1.
  if (!(millimetres > 1)) millimetres = 1;
  // A length that reaches the screen's is cut to 25 mm less: 500 mm on the 400 mm screen becomes
  // 375 mm, or 1500 pixels. On a screen of 25 mm or less this leaves nothing positive, and the
  // result is 0.
  if (millimetres >= screen_mm) millimetres = screen_mm - 25;
  double pixels = screen_pixels * millimetres / screen_mm;
  return pixels > 0 ? static_cast<int>(pixels) : 0;
}

// Maps a pointer button to an action code. -1 stands for an unknown button, which xcan_input_cb
// reports as an error.
int xcanvas_button_action(unsigned int button) {
  switch (button) {
    case 1:
      return XACT_ONE;
    case 2:
      return XACT_TWO;
    case 3:
      return XACT_NONE;
    // The wheel counts as a first-button click because xcan_input_cb has by then armed a zoom at
    // the pointer, and this action carries it out.
    case 4:
    case 5:
      return XACT_ONE;
    default:
      return -1;
  }
}

// Sorts a key into an action, an arrow or a zoom letter. For other keys the result stays as
// constructed, and xcan_input_cb ignores a kind that is none of the three.
xcanvas_key xcanvas_key_action(KeySym symbol, unsigned int state) {
  xcanvas_key key;
  switch (symbol) {
    case XK_space:
      key.kind = xcanvas_key::ACTION;
      key.action = XACT_ONE;
      return key;
    case XK_Return:
      key.kind = xcanvas_key::ACTION;
      key.action = XACT_TWO;
      return key;
    case XK_Escape:
      key.kind = xcanvas_key::ACTION;
      key.action = XACT_END;
      return key;
    case XK_Left:
    case XK_Up:
    case XK_Right:
    case XK_Down:
      key.kind = xcanvas_key::ARROW;
      return key;
    case XK_a:
    case XK_e:
    case XK_f:
    case XK_i:
    case XK_o:
    case XK_v:
    case XK_x:
      // The state must be Control and nothing else; with a further modifier bit set the letter is
      // no zoom key.
      if (state == ControlMask) {
        key.kind = xcanvas_key::ZOOM;
        // The key symbols of these letters equal their character codes, so the cast gives the
        // letter that xcan_input_cb switches on.
        key.zoom = static_cast<char>(symbol);
      }
      return key;
    default:
      return key;
  }
}

// Moves a position one pixel in the arrow's direction and keeps it within 0 to width - 1 and 0 to
// height - 1. At an edge the position stays where it is.
void xcanvas_arrow(KeySym symbol, int width, int height, int *x, int *y) {
  // The upper limit is applied before the lower one, so an empty canvas ends at 0: with a width of
  // 0, x = 5 first becomes -1 and then 0.
  if (*x > width - 1) *x = width - 1;
  if (*y > height - 1) *y = height - 1;
  if (*x < 0) *x = 0;
  if (*y < 0) *y = 0;
  switch (symbol) {
    case XK_Left:
      if (*x > 0) --*x;
      break;
    case XK_Up:
      if (*y > 0) --*y;
      break;
    case XK_Right:
      if (*x < width - 1) ++*x;
      break;
    case XK_Down:
      if (*y < height - 1) ++*y;
      break;
    default:
      break;
  }
}

// The count is in elements, not bytes, and the buffer must be aligned for them. A pad other than 8
// or 16 is handled as 32 bits.
void xcanvas_fill(char *buffer, size_t count, int pad, Pixel pixel) {
  if (buffer == nullptr) return;
  if (pad == 8) {
    memset(buffer, static_cast<unsigned char>(pixel), count);
  } else if (pad == 16) {
    uint16_t value = static_cast<uint16_t>(pixel);
    uint16_t *to = reinterpret_cast<uint16_t *>(buffer);
    for (size_t i = 0; i < count; ++i) to[i] = value;
  } else {
    uint32_t value = static_cast<uint32_t>(pixel);
    uint32_t *to = reinterpret_cast<uint32_t *>(buffer);
    for (size_t i = 0; i < count; ++i) to[i] = value;
  }
}

// Lays the overlay pixels of the backup over the combine, where a pixel is overlay if the map
// flags its value. What the combine held elsewhere shows through, so it must be filled with the
// raster image beforehand, as xcopy_backup does.
void xcanvas_combine(XImage *backup, XImage *combine, const Boolean *map, size_t map_size,
                     Pixel common) {
  if (backup == nullptr || combine == nullptr || map == nullptr) return;
  // Images of unequal size have no matching pixels, so the combine is left untouched.
  if (backup->width != combine->width || backup->height != combine->height) return;
  int pad = backup->bits_per_pixel;
  // Both buffers must be plain and of the same element size to be walked with one index. A backup
  // fetched from the server may have padded rows and then takes the slower way below.
  if (combine->bits_per_pixel == pad && plain_elements(backup, pad) &&
      plain_elements(combine, pad)) {
    if (pad == 8)
      combine_elements<uint8_t>(backup, combine, map, map_size, common);
    else if (pad == 16)
      combine_elements<uint16_t>(backup, combine, map, map_size, common);
    else
      combine_elements<uint32_t>(backup, combine, map, map_size, common);
    return;
  }
  for (int x = 0; x < backup->width; ++x)
    for (int y = 0; y < backup->height; ++y) {
      unsigned long value = XGetPixel(backup, x, y);
      if (value < map_size && map[value]) XPutPixel(combine, x, y, value);
    }
}

// --- public calls --------------------------------------------------------------------

int set_canvas_call(ADDR handle, const char *key, tXCB4 callback, ADDR data) {
  static const char FUNCTION[] = "set_canvas_call";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  // Only graph and viewer windows have a canvas; for other windows the request is reported and
  // refused.
  if (window != nullptr && (window->eUsage == XUSE_GRAPHS || window->eUsage == XUSE_VIEWER))
    return xset_xcanvas_call(window, key, callback, data);
  xerror(handle, FUNCTION, err(XERR_REQST));
  return -1;
}

int set_canvas_data(ADDR handle, const char *key, const char *value) {
  static const char FUNCTION[] = "set_canvas_data";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  // The null name keeps the lookup silent, so that the failure is reported once, under this
  // routine's name.
  tXCANVAS *canvas = window != nullptr ? xget_xcanvas_structure(window, nullptr) : nullptr;
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tMONITOR *mon = monitor_of(window);
  switch (table_lookup(canvas_keys, key)) {
    case CK_CURSOR:
      if (canvas->widget == nullptr || !XtIsRealized(canvas->widget)) return 0;
      return set_cursor_zone(handle, value, canvas->widget) != 0 ? -1 : 0;
    case CK_HGHT:
    case CK_WDTH: {
      if (value == nullptr || canvas->widget == nullptr) return 0;
      // Both keys share this branch, so the key is looked up again to choose between the vertical
      // and the horizontal measures of the screen.
      bool height = table_lookup(canvas_keys, key) == CK_HGHT;
      int pixels = height ? xcanvas_pixels(str_to_double(value), mon->size_mm.y, mon->size_pix.y)
                          : xcanvas_pixels(str_to_double(value), mon->size_mm.x, mon->size_pix.x);
      if (pixels < 1) return 0;
      // A Dimension has 16 bits, so larger values are held at 65535 instead of wrapping round. The
      // images are not touched here; they follow a change of size through xcan_resize_cb.
      XtVaSetValues(canvas->widget, height ? XmNheight : XmNwidth,
                    static_cast<Dimension>(pixels > 65535 ? 65535 : pixels), NULL);
      return 0;
    }
    default:
      return 0;
  }
}

// --- internal routines ----------------------------------------------------------------

tXCANVAS *xget_xcanvas_structure(tXWINDOW *window, const char *name) {
  tXCANVAS *canvas = nullptr;
  if (window != nullptr) {
    if (window->eUsage == XUSE_GRAPHS && window->pGraphs != nullptr)
      canvas = window->pGraphs->pcan;
    else if (window->eUsage == XUSE_VIEWER && window->pViewer != nullptr)
      canvas = window->pViewer->pcan;
  }
  // Reports only if the caller gave its name; with a null name the caller deals with the null
  // result itself.
  if (canvas == nullptr && name != nullptr) xerror1(window, name, err(XERR_REQST));
  return canvas;
}

int xset_xcanvas_call(tXWINDOW *window, const char *key, tXCB4 callback, ADDR data) {
  static const char FUNCTION[] = "xset_xcanvas_call";
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  // Another interaction armed while a band is drawn (a zoom key, the
  // wheel, a dialog's pick) ends the band first: left, its busy flag would
  // hold the menus and its lines stay on the map.  A graph's bar is armed
  // again by its own pick, which keeps it.
  const bool own = window->eUsage == XUSE_GRAPHS && key != nullptr && key[0] == 'V';
  if (!own && xband_in_progress(window)) xend_xband(window, XACT_END);
  // Stored before the key is examined, so disarming with an empty key also replaces the callback
  // and its data.
  canvas->user_call = callback;
  canvas->user_data = data;
  if (key == nullptr || key[0] == '\0') {
    canvas->eAction = XCAN_NONE;
    return 0;
  }
  // Only the first letter of the key decides, so a longer word starting with that letter has the
  // same effect.
  switch (key[0]) {
    case 'B':
      canvas->eAction = XCAN_ZOOMBOX;
      return 0;
    case 'G':
      canvas->eAction = XCAN_POLYGON;
      return 0;
    case 'L':
      canvas->eAction = XCAN_POLYLINE;
      return 0;
    case 'U':
      canvas->eAction = XCAN_USER;
      return 0;
    case 'V':
      canvas->eAction = XCAN_VBAR;
      return 0;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }
}

int xset_xcanvas_data(tXWINDOW *window, const char *key, const char *value) {
  static const char FUNCTION[] = "xset_xcanvas_data";
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  switch (key[0]) {
    case 'A': {
      static const tSTRTABLE actions[] = {
          {XCAN_PANIT, "PANIT"},   {XCAN_POLYGON, "POLYGON"}, {XCAN_POLYLINE, "POLYLINE"},
          {XCAN_ZOOMIN, "ZOOMIN"}, {XCAN_ZOOMOUT, "ZOOMOUT"}, {XCAN_ZOOMBOX, "ZOOMBOX"},
          {XCAN_NONE, nullptr},
      };
      if (value == nullptr || value[0] == '\0') {
        canvas->eAction = XCAN_NONE;
        return 0;
      }
      // The band is ended while the old action is still recorded; the new one is set afterwards
      // and so isn't affected by the ending.
      if (xband_in_progress(window)) xend_xband(window, XACT_END);
      canvas->eAction = table_lookup(actions, value);
      return 0;
    }
    case 'C':
      // Before the drawing area is on the screen there is no cursor to set.
      if (canvas->widget == nullptr || !XtIsRealized(canvas->widget)) return 0;
      return set_cursor_zone(window->xid, value, canvas->widget) != 0 ? -1 : 0;
    default:
      return 0;
  }
}

int xmake_xcanvas(tXWINDOW *window) {
  static const char FUNCTION[] = "make_xcanvas";
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  // The frame is the parent of the drawing area and has to be built first.
  if (canvas->frame == nullptr) {
    xerror1(window, FUNCTION, "canvas frame");
    return -1;
  }
  tXPBULLET *bullet = xnew_xbullet(window, XOBJ_CANVAS);
  if (bullet == nullptr) return -1;
  canvas->bullet = bullet;
  // The widget has no X window before it is realized. canvas->window and the images are therefore
  // left to xprime_xcanvas.
  Widget area = XtVaCreateWidget("", xmDrawingAreaWidgetClass, canvas->frame, NULL);
  canvas->widget = area;
  bullet->widget2 = area;
  XtManageChild(area);
  // Each callback and handler gets the tXWINDOW itself as client data, which is why they test
  // xwindow_is_live before using it.
  XtAddCallback(area, XmNexposeCallback, xcan_expose_cb, window);
  XtAddCallback(area, XmNinputCallback, xcan_input_cb, window);
  XtAddCallback(area, XmNresizeCallback, xcan_resize_cb, window);
  // The drawing area has callbacks for exposure, input and resizing only, so focus changes and
  // pointer motion need event handlers.
  XtAddEventHandler(area, FocusChangeMask, False, xcan_focus_eh, window);
  XtAddEventHandler(area, PointerMotionMask, False, xcan_motion_eh, window);
  bullet->bReal = True;
  xadd_xcursor_zone(window, area);
  return 0;
}

// Takes the window and its current size from the realized widget and, on the first success, makes
// the images and shows the pixmap. It returns -1 as long as the widget is not realized.
int xprime_xcanvas(tXWINDOW *window) {
  if (window == nullptr) return -1;
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr || canvas->widget == nullptr || !XtIsRealized(canvas->widget)) return -1;
  canvas->window = XtWindow(canvas->widget);
  if (canvas->window == 0) return -1;
  Dimension width = 0, height = 0;
  XtVaGetValues(canvas->widget, XmNwidth, &width, XmNheight, &height, NULL);
  // The size has to be stored before the images are made, since xcreate_xcanvas_images reads it
  // and makes nothing for a zero width or height.
  canvas->wdth = width;
  canvas->hght = height;
  // With a pixmap present the call only refreshes window and size, which xcan_resize_cb relies on
  // to learn the new size.
  if (canvas->pixmap != 0) return 0;
  if (xcreate_xcanvas_images(window) != 0) return -1;
  // Success doesn't prove that a pixmap exists, as a canvas without a size also returns 0.
  if (canvas->pixmap != 0) xshow_xpixmap(window);
  if (window->eUsage == XUSE_VIEWER) {
    if (xhooks.viewer_map_size != nullptr) xhooks.viewer_map_size(window);
    if (xhooks.viewer_legend != nullptr) xhooks.viewer_legend(window);
    if (xhooks.viewer_corner_labels != nullptr) xhooks.viewer_corner_labels(window);
  }
  return 0;
}

int xcreate_xcanvas_images(tXWINDOW *window) {
  static const char FUNCTION[] = "xcreate_xcanvas_images";
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  Display *display = display_of(window);
  // Nothing to make before the canvas has a window and a size.
  if (canvas->window == 0 || display == nullptr || canvas->wdth == 0 || canvas->hght == 0) return 0;
  tMONITOR *mon = monitor_of(window);
  // Drawing goes to this pixmap and reaches the window by copying, so the pixmap has the monitor's
  // depth. Its contents are undefined when it is new, hence the clearing that follows.
  canvas->pixmap = XCreatePixmap(display, canvas->window, canvas->wdth, canvas->hght,
                                 static_cast<unsigned>(mon->depth));
  xclear_xcanvas(window, "Pixmap");
  canvas->image = make_image(window, canvas, &canvas->image_array);
  if (canvas->image == nullptr) {
    // Takes back whatever was made so far, so that a canvas has either its pixmap and all three
    // images or none of them.
    xdelete_xcanvas_images(window);
    return -1;
  }
  xclear_xcanvas(window, "Image");
  canvas->backup = make_image(window, canvas, &canvas->backup_array);
  if (canvas->backup != nullptr)
    canvas->combine = make_image(window, canvas, &canvas->combine_array);
  if (canvas->backup == nullptr || canvas->combine == nullptr) {
    xdelete_xcanvas_images(window);
    return -1;
  }
  // Fills the backup and the combine together, so it waits until both exist.
  xclear_xcanvas(window, "Backup");
  // The pixmap is copied to the window with this shared graphics context, and the copy must
  // replace pixels rather than mix with them.
  XSetFunction(display, mon->gc, GXcopy);
  return 0;
}

int xdelete_xcanvas_images(tXWINDOW *window) {
  static const char FUNCTION[] = "xdelete_xcanvas_images";
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  // Each buffer goes with its image.
  if (canvas->combine != nullptr) XDestroyImage(canvas->combine);
  if (canvas->backup != nullptr) XDestroyImage(canvas->backup);
  if (canvas->image != nullptr) XDestroyImage(canvas->image);
  Display *display = display_of(window);
  if (canvas->pixmap != 0 && display != nullptr) XFreePixmap(display, canvas->pixmap);
  // The pointers are cleared so that a second call finds nothing to free. A pixmap of 0 is what
  // the other routines test to see that there is nothing to draw in; window and size are kept for
  // making the images anew.
  canvas->combine = nullptr;
  canvas->combine_array = nullptr;
  canvas->backup = nullptr;
  canvas->backup_array = nullptr;
  canvas->image = nullptr;
  canvas->image_array = nullptr;
  canvas->pixmap = 0;
  return 0;
}

int xclear_xcanvas(tXWINDOW *window, const char *key) {
  static const char FUNCTION[] = "xclear_xcanvas";
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tMONITOR *mon = monitor_of(window);
  Display *display = display_of(window);
  // The first letter chooses the target, so "Pixmap" and "P" are the same. A missing pixmap or
  // window counts as success, since there is nothing to clear.
  switch (key[0]) {
    case 'B':
      fill_image(canvas->backup, mon->depth_pad, canvas->bg_pixel);
      fill_image(canvas->combine, mon->depth_pad, canvas->bg_pixel);
      return 0;
    case 'I':
      fill_image(canvas->image, mon->depth_pad, canvas->bg_pixel);
      return 0;
    case 'P':
      if (canvas->pixmap == 0 || display == nullptr) return 0;
      XSetForeground(display, mon->gc, canvas->bg_pixel);
      XFillRectangle(display, canvas->pixmap, mon->gc, 0, 0, canvas->wdth, canvas->hght);
      return 0;
    case 'W':
      if (canvas->window == 0 || display == nullptr) return 0;
      XSetForeground(display, mon->gc, canvas->bg_pixel);
      XFillRectangle(display, canvas->window, mon->gc, 0, 0, canvas->wdth, canvas->hght);
      // Sent at once because this clears what the user sees; the pixmap case leaves its requests
      // in Xlib's buffer.
      XFlush(display);
      return 0;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }
}

int xshow_xpixmap(tXWINDOW *window) {
  static const char FUNCTION[] = "xshow_xpixmap";
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  const char *text = nullptr;
  if (canvas == nullptr)
    text = "1";
  else if (canvas->pixmap == 0)
    text = "2";
  else if (canvas->window == 0)
    text = "3";
  if (text != nullptr) {
    xerror1(window, FUNCTION, text);
    return -1;
  }
  tMONITOR *mon = monitor_of(window);
  // The copy overwrites everything in the window that is not in the pixmap, so bands and lines
  // drawn straight on the window are put back after it.
  xcopy_map_area(window, 0, 0, canvas->wdth, canvas->hght);
  // A zoom box being drawn is put back as it was, for the pointer's next
  // move to erase.
  if (canvas->eMotion == XCAM_ZOOM && window->eUsage == XUSE_VIEWER) xredraw_xzoombox(window);
  // The copy wiped a bar that the canvas counts as drawn: put it back.
  xredraw_xvbar(window);
  XFlush(mon->display);
  // A polygon being marked gets its rubber lines back as they were, so that
  // the pointer's next move erases them as it would have (an exposure from
  // a menu closed over the map comes here mid-polygon); a finished one is
  // redrawn in its colour.
  const bool marking =
      canvas->eMotion == XCAM_POLY && canvas->poly != nullptr && canvas->poly->pline != nullptr;
  // An overlay line takes precedence over a finished polygon, so only one of the two is redrawn.
  if (canvas->ovly_pline != nullptr) {
    if (xhooks.redraw_pline != nullptr) xhooks.redraw_pline(window, "A");
  } else if (!marking && canvas->poly != nullptr && canvas->poly->pline != nullptr) {
    if (xhooks.redraw_pline != nullptr) xhooks.redraw_pline(window, "M");
  }
  if (marking) xredraw_xband(window);
  // Handles the exposures that are pending, so xcan_expose_cb may run from within this call.
  if (window->papp->toplevel != nullptr) XmUpdateDisplay(window->papp->toplevel);
  return 0;
}

// Refreshes one rectangle of the window from the same place in the pixmap. Nothing is flushed
// here, so a caller that needs the result at once has to do that, as xshow_xpixmap does.
void xcopy_map_area(tXWINDOW *window, int x, int y, unsigned width, unsigned height) {
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  tMONITOR *mon = monitor_of(window);
  if (canvas == nullptr || mon->display == nullptr || canvas->pixmap == 0 || canvas->window == 0)
    return;
  XCopyArea(mon->display, canvas->pixmap, canvas->window, mon->gc, x, y, width, height, x, y);
}

// Gives a context for rubber bands that draws by XOR, so drawing the same shape twice restores
// what was there: 5 XOR 3 is 6, and 6 XOR 3 is 5 again. An erasing call must therefore use the
// same pixel and geometry as the drawing one.
GC xband_gc(tXWINDOW *window, Pixel pixel) {
  tMONITOR *mon = monitor_of(window);
  if (mon == nullptr || mon->display == nullptr) return nullptr;
  // Made once on first use and shared by all windows of the monitor, so the colour is set anew in
  // every call. It suits drawables of the root window's depth.
  if (mon->band_gc == nullptr) {
    XGCValues values;
    values.function = GXxor;
    mon->band_gc = XCreateGC(mon->display, mon->rootwindow, GCFunction, &values);
  }
  XSetForeground(mon->display, mon->band_gc, pixel);
  return mon->band_gc;
}

int xbackup_pixmap(tXWINDOW *window) {
  static const char FUNCTION[] = "xbackup_pixmap";
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  tMONITOR *mon = monitor_of(window);
  // Overlay pixels are told by their colour cells, which only a display
  // with read-write cells has.
  if (!mon->bStore || canvas->pixmap == 0) return 0;
  // Fetches the pixmap from the server as a new image. The old backup is released only after this
  // has succeeded, so a failure leaves it usable.
  XImage *image =
      XGetImage(mon->display, canvas->pixmap, 0, 0, canvas->wdth, canvas->hght, AllPlanes, ZPixmap);
  if (image == nullptr) return -1;
  if (canvas->backup != nullptr) XDestroyImage(canvas->backup);
  canvas->backup = image;
  // The buffer now belongs to the new image, so the array pointer has to follow it; the old one
  // was freed with the old image.
  canvas->backup_array = image->data;
  return 0;
}

// Renews the raster part of the picture without redrawing the vectors: the image is copied to the
// combine, the overlay pixels of the backup are laid over it, and the result goes to the pixmap
// and then to the window.
int xcopy_backup(tXWINDOW *window) {
  static const char FUNCTION[] = "xcopy_backup";
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  bool viewer = window->eUsage == XUSE_VIEWER;
  // A viewer that redraws its vectors itself has no need of the saved overlay, so the routine
  // stops here.
  if (viewer && xhooks.viewer_redraws_vectors != nullptr && xhooks.viewer_redraws_vectors(window))
    return 0;
  if (canvas->image == nullptr || canvas->backup == nullptr || canvas->combine == nullptr ||
      canvas->pixmap == 0)
    return 0;
  tMONITOR *mon = monitor_of(window);
  tAPPLICA *app = window->papp;
  memcpy(canvas->combine_array, canvas->image_array,
         static_cast<size_t>(canvas->wdth) * canvas->hght * (mon->depth_pad / 8));
  // The map has one entry per pixel value, 256 at a depth of 8. From a depth of 32 the size is 0,
  // so no pixel counts as overlay and the combine stays equal to the image.
  size_t map_size = mon->depth < 32 ? static_cast<size_t>(1) << mon->depth : 0;
  xcanvas_combine(canvas->backup, canvas->combine, app->pixel_map, map_size, canvas->bg_pixel);
  XPutImage(mon->display, canvas->pixmap, mon->gc, canvas->combine, 0, 0, 0, 0, canvas->wdth,
            canvas->hght);
  xshow_xpixmap(window);
  if (viewer && xhooks.viewer_backup_copied != nullptr) xhooks.viewer_backup_copied(window);
  return 0;
}

// Prepares the pixmap for a new drawing: a viewer showing rasters gets its painted image as the
// ground, other canvases the background colour. The window isn't touched.
int xcopy_image(tXWINDOW *window) {
  static const char FUNCTION[] = "xcopy_image";
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (window->eUsage == XUSE_GRAPHS) return xclear_xcanvas(window, "P");
  if (window->eUsage != XUSE_VIEWER) return 0;
  if (xhooks.viewer_shows_rasters != nullptr && xhooks.viewer_shows_rasters(window) &&
      canvas->image != nullptr && canvas->pixmap != 0) {
    tMONITOR *mon = monitor_of(window);
    XPutImage(mon->display, canvas->pixmap, mon->gc, canvas->image, 0, 0, 0, 0, canvas->wdth,
              canvas->hght);
    return 0;
  }
  return xclear_xcanvas(window, "P");
}

int xredraw_xcanvas(tXWINDOW *window, int flags) {
  static const char FUNCTION[] = "xredraw_xcanvas";
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  // Before the canvas is realized and has its pixmap there is nothing to redraw, and that is no
  // error.
  if (canvas->widget == nullptr || !XtIsRealized(canvas->widget) || canvas->pixmap == 0) return 0;
  if (window->eUsage == XUSE_GRAPHS) {
    // For a graph the pixmap is kept and shown again, while the window and the backup go back to
    // the background. A viewer is redrawn by its hook instead.
    xclear_xcanvas(window, "W");
    xclear_xcanvas(window, "B");
    return xshow_xpixmap(window);
  }
  if (xhooks.redraw_geomap != nullptr) return xhooks.redraw_geomap(window, flags);
  return 0;
}

// --- callbacks and event handlers ----------------------------------------------------

void xcan_expose_cb(Widget, XtPointer client, XtPointer call) {
  static const char FUNCTION[] = "xcan_expose_cb";
  XmDrawingAreaCallbackStruct *data = static_cast<XmDrawingAreaCallbackStruct *>(call);
  // One exposure may arrive as several rectangles, with count telling how many follow. The whole
  // window is refreshed anyway, so only the last one, with a count of 0, is acted on.
  if (data != nullptr && data->event != nullptr && data->event->type == Expose &&
      data->event->xexpose.count != 0)
    return;
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  if (!xwindow_is_live(window)) return;
  tAPPLICA *app = window->papp;
  if (!app->bAppRealized) return;
  // Noted before the test of bAppLooped, so that an exposure during start-up is remembered
  // although nothing is drawn for it yet.
  window->bExposed1 = True;
  if (!app->bAppLooped) return;
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) return;
  // The first exposure in the running loop is where the images are made if they don't exist yet.
  if (canvas->pixmap == 0) {
    if (canvas->window == 0) {
      if (canvas->widget == nullptr) {
        xerror1(window, FUNCTION, "canvas widget");
        return;
      }
      canvas->window = XtWindow(canvas->widget);
      if (canvas->window == 0) {
        xerror1(window, FUNCTION, "canvas window");
        return;
      }
    }
    if (xprime_xcanvas(window) != 0) return;
  }
  if (window->eUsage == XUSE_GRAPHS) {
    if (canvas->pixmap != 0) xshow_xpixmap(window);
  } else if (xhooks.redraw_geomap != nullptr) {
    xhooks.redraw_geomap(window, 0);
  }
  // Comes after the canvas has been drawn, and is repeated on later exposures until bCalled1 is
  // set.
  if (!window->bCalled1) xcall_xuser(window);
}

void xcan_resize_cb(Widget widget, XtPointer client, XtPointer) {
  static const char FUNCTION[] = "xcan_resize_cb";
  if (widget == nullptr) {
    xerror1(nullptr, FUNCTION, "0");
    return;
  }
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  if (!xwindow_is_live(window)) {
    xerror1(nullptr, FUNCTION, "1");
    return;
  }
  // Size changes before the main loop are ignored, as xprime_xcanvas reads the size when it makes
  // the images.
  if (!window->papp->bAppLooped) return;
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "5");
    return;
  }
  if (canvas->window == 0) {
    canvas->window = XtIsRealized(widget) ? XtWindow(widget) : 0;
    if (canvas->window == 0) return;
  }
  // A rubber band drawn at the old size is cancelled with the action.
  if (canvas->eAction != XCAN_NONE || xband_in_progress(window)) xuser_xaction(window, XACT_END);
  // Reads the new size into the canvas. The images are then dropped and made again, because a
  // pixmap and the image buffers can't change their size.
  if (xprime_xcanvas(window) != 0) return;
  xdelete_xcanvas_images(window);
  if (xcreate_xcanvas_images(window) != 0 || canvas->pixmap == 0) return;
  // The new pixmap holds only the background, so the viewer is told to draw its contents again
  // afterwards.
  xshow_xpixmap(window);
  if (window->eUsage == XUSE_VIEWER && xhooks.redraw_viewer != nullptr)
    xhooks.redraw_viewer(window, 1);
}

void xcan_focus_eh(Widget, XtPointer client, XEvent *event, Boolean *) {
  static const char FUNCTION[] = "xcan_focus_eh";
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  if (!xwindow_is_live(window)) {
    xerror1(nullptr, FUNCTION, "2");
    return;
  }
  // The handler is registered for focus changes, so what isn't a FocusIn counts as the focus being
  // lost.
  window->bFocused1 = event != nullptr && event->type == FocusIn ? True : False;
}

void xcan_motion_eh(Widget, XtPointer client, XEvent *event, Boolean *) {
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  if (!xwindow_is_live(window) || event == nullptr || event->type != MotionNotify) return;
  // The position is passed on as coming from the mouse; arrow keys report theirs as "KEYBOARD"
  // from xcan_input_cb.
  xuser_xmotion(window, "MOUSE", event->xmotion.x, event->xmotion.y);
}

// Turns a button or key press into an action code and hands it to the graph or viewer code at the
// end. Zoom letters and arrows are dealt with on the way and return early, while the wheel first
// arms its zoom and then goes on to the end.
void xcan_input_cb(Widget, XtPointer client, XtPointer call) {
  static const char FUNCTION[] = "xcan_input_cb";
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  if (!xwindow_is_live(window)) return;
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  XmDrawingAreaCallbackStruct *data = static_cast<XmDrawingAreaCallbackStruct *>(call);
  if (canvas == nullptr || data == nullptr || data->event == nullptr) return;
  XEvent *event = data->event;
  int action;
  if (event->type == ButtonPress) {
    unsigned int button = event->xbutton.button;
    action = xcanvas_button_action(button);
    if (action < 0) {
      xerror1(window, FUNCTION, err(XERR_CASE));
      return;
    }
    // The wheel arms a zoom at the pointer, which the code then runs; the
    // arming ends a band being drawn (xset_xcanvas_call), whose pixels
    // the zoom would leave meaning nothing.  Only maps zoom: over a graph
    // the wheel is no click either.
    if (button == 4 || button == 5) {
      if (window->eUsage != XUSE_VIEWER) {
        not_for_graphs(window);
        return;
      }
      if (xhooks.zoom_on_cursor != nullptr)
        xhooks.zoom_on_cursor(window->xid, button == 4 ? "I" : "O");
    }
  } else if (event->type == KeyPress) {
    int x = event->xkey.x, y = event->xkey.y;
    // A key event can carry a pointer position outside the canvas, and such keys are ignored
    // because their position means nothing here.
    if (x < 0 || y < 0 || x >= canvas->wdth || y >= canvas->hght) return;
    char buffer[256];
    KeySym symbol = NoSymbol;
    XLookupString(&event->xkey, buffer, sizeof buffer, &symbol, nullptr);
    xcanvas_key key = xcanvas_key_action(symbol, event->xkey.state);
    switch (key.kind) {
      case xcanvas_key::ACTION:
        action = key.action;
        break;
      case xcanvas_key::ZOOM:
        if (window->eUsage != XUSE_VIEWER) {
          not_for_graphs(window);
          return;
        }
        switch (key.zoom) {
          case 'a':
            if (xhooks.zoom_on_cursor != nullptr) xhooks.zoom_on_cursor(window->xid, "P");
            break;
          case 'e':
            if (xhooks.zoom_to_box != nullptr) xhooks.zoom_to_box(window->xid);
            break;
          case 'f':
            if (xhooks.zoom_full != nullptr) xhooks.zoom_full(window->xid);
            break;
          case 'i':
            if (xhooks.zoom_at_center != nullptr) xhooks.zoom_at_center(window->xid, "I");
            break;
          case 'o':
            if (xhooks.zoom_at_center != nullptr) xhooks.zoom_at_center(window->xid, "O");
            break;
          case 'v':
            if (xhooks.zoom_on_cursor != nullptr) xhooks.zoom_on_cursor(window->xid, "I");
            break;
          case 'x':
            if (xhooks.zoom_on_cursor != nullptr) xhooks.zoom_on_cursor(window->xid, "O");
            break;
          default:
            break;
        }
        return;
      case xcanvas_key::ARROW: {
        // The bar moves from where it stands, not from the pointer.
        if (canvas->eMotion == XCAM_VBAR && canvas->zbox != nullptr) x = canvas->zbox->pos1.x;
        xcanvas_arrow(symbol, canvas->wdth, canvas->hght, &x, &y);
        Display *display = display_of(window);
        if (display != nullptr && canvas->window != 0)
          XWarpPointer(display, None, canvas->window, 0, 0, 0, 0, x, y);
        // Reported directly, so the motion handling learns the new position and its source even if
        // the pointer could not be moved.
        xuser_xmotion(window, "KEYBOARD", x, y);
        return;
      }
      default:
        return;
    }
  } else {
    // Releases also come through the input callback and are dropped here, so that a click or key
    // acts only once.
    return;
  }
  if (window->eUsage == XUSE_GRAPHS)
    xgraphs_xaction(window, action);
  else if (window->eUsage == XUSE_VIEWER)
    xviewer_xaction(window, action);
}
