// The viewer engine's set-up on a realised drawing area and its release:
// colour model from the X visual, the start-up layers and region from the
// environment, value buffers, image, pixmap and colour cells, the first
// drawing and the position read-out.
#include "common_globals.h"
#include "common_catalogue.h"
#include "common_coordinates.h"
#include "common_display.h"
#include "common_message.h"
#include "common_raster.h"
#include "common_text.h"
#include "common_vector.h"

#include <X11/Xutil.h>
#include <Xm/Xm.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Brings the viewer up on a realised drawing area and takes it down again. initialize_view is the
// way in: it runs set_up, whose steps fill the shared record displa in a fixed order and stop at
// the first failure, after which release_view gives back whatever was obtained. The order matters
// because the colour model decides buffer sizes and cell allocation, and the layer headers decide
// the region before anything is drawn. make_view_buffers and fit_start_up_region are also open to
// other callers.
static const char FUNCTION[] = "initialize_view";
// Caps how many cells one request may write into displa.colors.
constexpr unsigned int MAXIMUM_CELLS = DISPLAY_COLOR_CELLS;

// Messages go to standard output while the view is set up.
struct destination_guard {
  // The caller's destination, put back by the destructor on each return of initialize_view, be it
  // release, a refused option, failure or success.
  int8_t saved;
  destination_guard() : saved(user_msg.destination) { user_msg.destination = UM_STDOUT; }
  ~destination_guard() { user_msg.destination = saved; }
};

// The start-up layers' headers, freed on every return.
struct start_up_headers {
  raster_header raster;
  vector_header vector;
  // Both headers are initialised before any file is read, because the destructor frees both even
  // when only one layer, or none, was loaded.
  start_up_headers() {
    init_raster_header(&raster);
    init_vector_header(&vector);
  }
  ~start_up_headers() {
    free_raster_header(&raster);
    free_vector_header(&vector);
  }
};

// Edits the text in place, so it needs a writable, terminated buffer; values from getenv are
// copied before they come here.
void trim(char *text) {
  left_justify(text);
  NULL_terminate(text);
}

// Releases what set-up holds: cells or the private colormap, colour-table
// arrays, image and pixel bytes, pixmap and value buffers.
void release_view() {
  // Works on a half-built view and can be run again, since each field is tested or may be null and
  // is cleared once released. Without a display the X calls are skipped but the memory is still
  // freed.
  Display *dpy = displa.parent_display;
  if (dpy != nullptr && displa.colormap != 0) {
    // Freeing a private colormap gives up its cells with it. The default colormap belongs to all
    // clients, so there only the cells taken by this view are returned.
    if (displa.private_colormap) {
      XFreeColormap(dpy, displa.colormap);
    } else if (displa.bits_per_pixel == 8 && displa.number_of_colors > 0) {
      XFreeColors(dpy, displa.colormap, displa.colors, static_cast<int>(displa.number_of_colors),
                  0);
    }
  }
  displa.colormap = 0;
  displa.private_colormap = 0;
  displa.number_of_colors = 0;
  release_color_table_arrays();
  displa.ct_count = 0;
  if (displa.image != nullptr) {
    XDestroyImage(displa.image);  // frees the pixel bytes too
    displa.data = nullptr;
  }
  displa.image = nullptr;
  // Reached with a live pointer only when the bytes were allocated but no image was made to own
  // them. After XDestroyImage the pointer is already null, which prevents a second free.
  free(displa.data);
  displa.data = nullptr;
  if (dpy != nullptr && displa.pixmap != 0) XFreePixmap(dpy, displa.pixmap);
  displa.pixmap = 0;
  double **buffers[] = {&displa.raw_data, &displa.raw_data_red, &displa.raw_data_green,
                        &displa.raw_data_blue};
  // Only raw_data or the three colour buffers are in use at one depth; free accepts the null
  // pointers of the others.
  for (double **b : buffers) {
    free(*b);
    *b = nullptr;
  }
}

// Steps 2 and 3: the colour model.  remembered gets the colormap size of
// the default class's visuals.
Boolean choose_colour_model(int *remembered) {
  Display *dpy = displa.parent_display;
  const int screen = DefaultScreen(dpy);
  Visual *visual = DefaultVisual(dpy, screen);
  if (visual->c_class == PseudoColor)
    displa.bits_per_pixel = 8;
  else if (visual->c_class == TrueColor)
    displa.bits_per_pixel = 24;
  else
    return report_failure(-1, "Unable to support this display device", FUNCTION, 0);
  int depth_count = 0;
  int *depths = XListDepths(dpy, screen, &depth_count);
  if (depths == nullptr) return report_failure(-1, "Unable to list screen depths", FUNCTION, 0);
  *remembered = 0;
  for (int k = 0; k < depth_count; ++k) {
    XVisualInfo pattern;
    pattern.screen = screen;
    pattern.depth = depths[k];
    int found = 0;
    // The mask makes Xlib compare screen and depth only, so the other members of pattern may stay
    // unset. The class is filtered in the loop below.
    XVisualInfo *list = XGetVisualInfo(dpy, VisualScreenMask | VisualDepthMask, &pattern, &found);
    for (int v = 0; v < found; ++v) {
      if (list[v].c_class != visual->c_class) continue;
      *remembered = list[v].colormap_size;
      // Starting from 8 or 24, the lowest depth found wins. TrueColor visuals of depth 24 and 32
      // leave 24, while a visual of depth 16 brings it down to 16.
      if (list[v].depth < displa.bits_per_pixel)
        displa.bits_per_pixel = static_cast<char>(list[v].depth);
    }
    if (list != nullptr) XFree(list);
  }
  XFree(depths);
  // Still 0 when no listed visual had the default visual's class, or when those that had it
  // reported an empty colormap.
  if (*remembered == 0) return report_failure(-1, "Unable to get visuals", FUNCTION, 0);
  return True;
}

// Step 4: the environment's start-up layers, region and enhancement.
void read_environment() {
  const struct {
    const char *variable;
    char *field;
  } names[] = {{"ORVEN_DEFAULT_RASTER_LAYER", displa.default_raster_layer},
               {"ORVEN_DEFAULT_VECTOR_LAYER", displa.default_vector_layer}};
  for (const auto &n : names) {
    const char *value = getenv(n.variable);
    // A name that is too long is ignored rather than cut, since a shortened name could match a
    // different layer. The field then keeps its earlier value.
    if (value == nullptr || strlen(value) > ORVEN_NAME_SIZE - 1) continue;
    snprintf(n.field, ORVEN_NAME_SIZE, "%s", value);
    trim(n.field);
  }
  const struct {
    const char *variable;
    double *field;
  } limits[] = {{"ORVEN_DEFAULT_MIN_LON", &displa.default_min_lon},
                {"ORVEN_DEFAULT_MAX_LON", &displa.default_max_lon},
                {"ORVEN_DEFAULT_MIN_LAT", &displa.default_min_lat},
                {"ORVEN_DEFAULT_MAX_LAT", &displa.default_max_lat}};
  for (const auto &l : limits) {
    const char *value = getenv(l.variable);
    if (value == nullptr) continue;
    // orven_atod takes a writable string, and the environment's own text must not be modified.
    // Ranges are not checked here; fit_start_up_region clamps the limits later.
    std::string copy = value;
    orven_atod(&copy[0], l.field);
  }
  const char *enhance = getenv("ORVEN_DEFAULT_ENHANCE");
  if (enhance != nullptr) {
    std::string copy = enhance;
    trim(&copy[0]);
    const struct {
      const char *name;
      char detail;
    } modes[] = {{"Stretch", 1}, {"Equalize", 2}, {"Stretchno0", 3}, {"Equalizeno0", 4}};
    // Case is ignored, and an unknown name leaves detail as it was. The comparison uses c_str()
    // because trim may move the terminator without changing the string's own length.
    for (const auto &m : modes)
      if (strcasecmp(copy.c_str(), m.name) == 0) displa.detail = m.detail;
  }
}

// Step 5: a default name of the wrong kind is dropped.
Boolean check_layer_kinds() {
  const struct {
    char *field;
    const char *kind;
  } checks[] = {{displa.default_raster_layer, "raster"}, {displa.default_vector_layer, "vector"}};
  for (const auto &c : checks) {
    if (c.field[0] == '\0') continue;
    char type[ORVEN_NAME_SIZE] = "";
    // A failed lookup ends the set-up, whereas a layer of the wrong kind only loses its name. If
    // that leaves both names empty, set_up reports that there is nothing to display.
    if (!get_layer_type(c.field, type)) return False;
    if (strcmp(type, c.kind) != 0) c.field[0] = '\0';
  }
  return True;
}

// Step 7: the start-up region within the layers' extent.
Boolean start_up_region(start_up_headers *h) {
  // The zeros are placeholders, not an extent. Without the first flag, a single layer from 10 to
  // 20 would yield 0 to 20.
  double extent[4] = {0, 0, 0, 0};
  bool first = true;
  // Widens the extent to the union of the layers: longitudes 10 to 20 and 15 to 30 give 10 to 30.
  auto add = [&](double x0, double x1, double y0, double y1) {
    if (first || x0 < extent[0]) extent[0] = x0;
    if (first || x1 > extent[1]) extent[1] = x1;
    if (first || y0 < extent[2]) extent[2] = y0;
    if (first || y1 > extent[3]) extent[3] = y1;
    first = false;
  };
  char path[ORVEN_PATH_SIZE];
  if (displa.default_raster_layer[0] != '\0') {
    if (!get_GIS_file(displa.default_raster_layer, path) || !read_raster_header(path, &h->raster))
      return False;
    add(h->raster.minimum_x_axis_coordinate, h->raster.maximum_x_axis_coordinate,
        h->raster.minimum_y_axis_coordinate, h->raster.maximum_y_axis_coordinate);
  }
  if (displa.default_vector_layer[0] != '\0') {
    if (!get_GIS_file(displa.default_vector_layer, path) || !read_vector_header(path, &h->vector))
      return False;
    add(h->vector.minimum_x_axis_coordinate, h->vector.maximum_x_axis_coordinate,
        h->vector.minimum_y_axis_coordinate, h->vector.maximum_y_axis_coordinate);
  }
  fit_start_up_region(extent, &displa.default_min_lon, &displa.default_max_lon,
                      &displa.default_min_lat, &displa.default_max_lat);
  return True;
}

// Allocates `count` read-write cells of map into colors.
bool take_cells(Colormap map, unsigned int count) {
  // The request is all or nothing: when the server refuses, no cells have been taken and there is
  // nothing to give back.
  if (count == 0 || count > MAXIMUM_CELLS) return false;
  return XAllocColorCells(displa.parent_display, map, False, nullptr, 0, displa.colors, count) != 0;
}

// The largest count from 256 down that map grants (0 when none).
unsigned int take_most_cells(Colormap map) {
  // Counts down because a refusal doesn't tell how many cells are free. The cells of the first
  // count that succeeds stay allocated, so the caller must keep or free them.
  for (unsigned int count = MAXIMUM_CELLS; count > 0; --count)
    if (take_cells(map, count)) return count;
  return 0;
}

// AllocNone leaves the new map's cells free for take_cells. Setting it on the host window lets the
// window manager install it for that window.
Colormap private_colormap() {
  Display *dpy = displa.parent_display;
  Colormap map =
      XCreateColormap(dpy, displa.parent_window, DefaultVisual(dpy, DefaultScreen(dpy)), AllocNone);
  XSetWindowColormap(dpy, displa.parent_window, map);
  // Recorded at once, so that release_view frees the map even if taking cells from it fails.
  displa.private_colormap = 1;
  displa.colormap = map;
  return map;
}

// Step 9: the 8-bit colour cells (ORVEN_NUMBER_COLORS).
Boolean take_colour_cells(int remembered) {
  Display *dpy = displa.parent_display;
  const Colormap shared = DefaultColormap(dpy, DefaultScreen(dpy));
  displa.colormap = shared;
  if (displa.bits_per_pixel != 8) return True;
  const char *setting = getenv("ORVEN_NUMBER_COLORS");
  uint32_t wanted = 0;
  // step picks the path and also serves as the failure code. An unset variable gives 5 and an
  // unreadable one 1, both asking for the minimum count; 0 gives 2, as many cells as possible; a
  // positive number gives 3.
  int32_t step = 5;
  bool valid = false;
  if (setting != nullptr) {
    std::string copy = setting;
    valid = orven_atoul(&copy[0], &wanted) == ORVEN_NUMBER_VALID;
    step = !valid ? 1 : wanted > 0 ? 3 : 2;
  }
  unsigned int granted = 0;
  if (step == 2) {
    granted = take_most_cells(shared);
    if (granted <= DISPLAY_MINIMUM_CELLS - 1) {
      // The shared cells go back first, because the next attempt overwrites displa.colors and
      // their numbers would be lost.
      if (granted > 0) XFreeColors(dpy, shared, displa.colors, static_cast<int>(granted), 0);
      granted = take_most_cells(private_colormap());
      if (granted <= DISPLAY_MINIMUM_CELLS - 1) {
        displa.number_of_colors = granted;
        return report_failure(-1, "Fewer than requested color cells are available", FUNCTION, 2);
      }
    }
  } else {
    unsigned int count = DISPLAY_MINIMUM_CELLS;
    if (step == 3) {
      // Compared as signed 64-bit numbers: the right side can be negative, and in unsigned
      // arithmetic it would wrap to a huge limit. Passing the test also keeps the sum below from
      // overflowing.
      if (static_cast<int64_t>(wanted) > static_cast<int64_t>(remembered) - DISPLAY_RAMP_FIRST_CELL)
        return report_failure(-1, "Fewer than requested color cells are available", FUNCTION, 3);
      count = wanted + DISPLAY_RAMP_FIRST_CELL;
    }
    // The shared map is tried first; a private one is made only if the full count is refused
    // there.
    if (take_cells(shared, count)) {
      granted = count;
    } else if (take_cells(private_colormap(), count)) {
      granted = count;
    } else {
      return report_failure(-1, "Fewer than requested color cells are available", FUNCTION,
                            step == 3 ? 4 : step);
    }
  }
  displa.number_of_colors = granted;
  // With 256 cells granted, bright becomes 238.
  displa.bright = displa.number_of_colors - 18;
  displa.dim = 0;
  XColor grey;
  // Cell 0 becomes the no-data grey, which the cursor dialog also uses as its line colour on 8-bit
  // displays. XStoreColor needs a writable cell, which XAllocColorCells provides.
  grey.pixel = displa.colors[0];
  grey.red = grey.green = grey.blue = DISPLAY_NO_DATA_INTENSITY;
  grey.flags = DoRed | DoGreen | DoBlue;
  XStoreColor(dpy, displa.colormap, &grey);
  return True;
}

// Step 10: the first drawing of the start-up layers.
Boolean first_drawing(const start_up_headers &h) {
  if (displa.default_raster_layer[0] != '\0') {
    const char *descriptor = h.raster.color_table_01_descriptor;
    if (h.raster.number_of_color_tables >= 1 && descriptor != nullptr) {
      std::string text = descriptor;
      // Blanks and tabs around the descriptor are dropped, so " Default " still matches. For text
      // made only of blanks find_first_not_of returns npos, which substr would reject with an
      // exception, hence the test on the next line.
      size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
      text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
      if (strcasecmp(text.c_str(), "Default") == 0) {
        // These settings have to be in place before raster_image runs. They replace any
        // enhancement taken from the environment.
        displa.color_table_header_index = 1;
        displa.color_table_list_index = 2;
        displa.detail = 0;
      }
    }
    // Only the top bit of the result counts as failure here; other bits are ignored.
    if (raster_image(1) & 0x80) return False;
  }
  if (displa.default_vector_layer[0] != '\0') {
    // raster_erase stands in for the raster drawing when there are only vectors, and it has to
    // come before them so as not to follow the drawing.
    if (displa.default_raster_layer[0] == '\0' && !raster_erase()) return False;
    if (!vector_image(1)) return False;
  }
  return True;
}

// Step 11: the position read-out at 0, 0.
void position_read_out(Widget coord_label) {
  // The label is optional; without one the view is still set up in full.
  if (coord_label == nullptr) return;
  char lon[32] = "", lat[32] = "";
  format_coordinate(COORDINATE_LONGITUDE, 1, 1, 0, 0.0, lon);
  format_coordinate(COORDINATE_LATITUDE, 1, 1, 0, 0.0, lat);
  std::string text = std::string(lon) + " " + lat;
  XmString string = XmStringCreate(const_cast<char *>(text.c_str()), const_cast<char *>("DEFAULT"));
  XtVaSetValues(coord_label, XmNlabelString, string, NULL);
  // The label widget keeps its own copy of the string, so this one must be freed here.
  XmStringFree(string);
}

Boolean set_up(Widget coord_label) {
  // Step 1: the drawing area and the host window
  Position x = 0, y = 0;
  // Xt writes each value through the pointer in the resource's own type, so these must be Position
  // and Dimension variables. They are copied into the record's fields afterwards.
  Dimension height = 0, width = 0;
  XtVaGetValues(displa.drawing_area, XmNx, &x, XmNy, &y, XmNheight, &height, XmNwidth, &width,
                NULL);
  displa.x_axis_origin = x;
  displa.y_axis_origin = y;
  displa.height = height;
  displa.width = width;
  // XtWindow gives a usable window only for a realised widget, which initialize_view has checked.
  displa.drawable = XtWindow(displa.drawing_area);
  displa.parent_display = XtDisplay(displa.parent_widget);
  displa.parent_window = XtWindow(displa.parent_widget);
  // Steps 2 and 3: the colour model
  int remembered = 0;
  if (!choose_colour_model(&remembered)) return False;
  // Steps 4 to 6: the start-up layers
  read_environment();
  if (!check_layer_kinds()) return False;
  // Tested after check_layer_kinds, since that may have emptied a name. From here on at least one
  // layer exists, so start_up_region always has an extent.
  if (displa.default_raster_layer[0] == '\0' && displa.default_vector_layer[0] == '\0')
    return report_failure(-1, "There is nothing to display", FUNCTION, 0);
  // Step 7: the start-up region
  start_up_headers headers;
  // headers lives until set_up returns because first_drawing still reads the raster's colour-table
  // descriptor from it.
  if (!start_up_region(&headers)) return False;
  // Steps 8 and 9: buffers and colours
  if (!make_view_buffers(FUNCTION) || !take_colour_cells(remembered)) return False;
  // Steps 10 and 11: the first drawing and the read-out
  if (!first_drawing(headers)) return False;
  position_read_out(coord_label);
  return True;
}

}  // namespace

// Step 8 of the set-up, and a resized canvas: value buffers, pixel bytes,
// image and pixmap.
Boolean make_view_buffers(const char *function) {
  // The record's pointers are overwritten without being freed, so earlier buffers, image and
  // pixmap must be released before a call. After a failure, what was already allocated stays in
  // the record for the caller to release.
  Display *dpy = displa.parent_display;
  const int screen = DefaultScreen(dpy);
  // The cast makes the product a size_t; 50000 by 50000 is 2.5 billion, too much for a 32-bit int.
  const size_t pixels = static_cast<size_t>(displa.height) * displa.width;
  const bool eight = displa.bits_per_pixel == 8;
  struct {
    double **buffer;
    const char *name;
  } buffers[] = {{&displa.raw_data, "raw data"},
                 {&displa.raw_data_blue, "raw data blue"},
                 {&displa.raw_data_green, "raw data green"},
                 {&displa.raw_data_red, "raw data red"}};
  for (auto &b : buffers) {
    // An 8-bit display passes only raw_data, and other depths pass only the three colour buffers,
    // because the entry is skipped when the two truth values differ.
    if (eight != (b.buffer == &displa.raw_data)) continue;
    *b.buffer = static_cast<double *>(malloc(pixels * sizeof(double)));
    if (*b.buffer == nullptr) return report_failure(300, b.name, function, 0);
  }
  // Must come from the malloc family, because XDestroyImage frees it later. Four bytes per pixel
  // also cover the 16-bit case, which uses two.
  displa.data = static_cast<unsigned char *>(calloc(pixels, eight ? 1 : 4));
  if (displa.data == nullptr) {
    if (eight) return report_failure(300, "8-bit image", function, 0);
    return report_failure_format(300, function, 0, "%d-bit image", displa.bits_per_pixel);
  }
  // The padding unit equals the pixel size, so rows follow each other without filler. The running
  // pixel index in put_display_rgb depends on that.
  const int pad = eight ? 8 : displa.bits_per_pixel == 16 ? 16 : 32;
  displa.image = XCreateImage(
      dpy, DefaultVisual(dpy, screen), static_cast<unsigned>(DefaultDepth(dpy, screen)), ZPixmap, 0,
      reinterpret_cast<char *>(displa.data), displa.width, displa.height, pad, 0);
  if (displa.image == nullptr) {
    if (eight) return report_failure(300, "8-bit image", function, 0);
    return report_failure_format(300, function, 0, "%d-bit image", displa.bits_per_pixel);
  }
  // the pixel bytes are written least significant first whatever the server
  displa.image->byte_order = LSBFirst;
  // Xlib chose the image's pixel access functions for the earlier byte order; this call selects
  // them again after the change.
  XInitImage(displa.image);
  // The depth has to match the image and the window, or the later copies fail with BadMatch. The
  // contents are undefined until rows are put into it.
  displa.pixmap = XCreatePixmap(dpy, displa.drawable, displa.width, displa.height,
                                static_cast<unsigned>(DefaultDepth(dpy, screen)));
  return True;
}

// Fits the requested region to the layers' extent, in an order that matters: clamp to the globe,
// replace an inverted region, repair one lying outside, then cut. For an extent of 10 to 30
// degrees east and a request of -180 to 0, the maximum becomes 30 and the minimum is cut to 10.
void fit_start_up_region(const double extent[4], double *min_lon, double *max_lon, double *min_lat,
                         double *max_lat) {
  auto clamp = [](double v, double low, double high) {
    return v < low ? low : v > high ? high : v;
  };
  *min_lon = clamp(*min_lon, -180.0, 180.0);
  *max_lon = clamp(*max_lon, -180.0, 180.0);
  *min_lat = clamp(*min_lat, -90.0, 90.0);
  *max_lat = clamp(*max_lat, -90.0, 90.0);
  // One inverted axis discards both: longitudes 50 to 20 also replace a valid latitude range.
  if (*min_lon > *max_lon || *min_lat > *max_lat) {
    *min_lon = extent[0];
    *max_lon = extent[1];
    *min_lat = extent[2];
    *max_lat = extent[3];
  }
  // Without these four tests a region beside the extent would come out inverted. A request of 40
  // to 50 against 10 to 30 would be cut to 40 to 30; here the minimum first becomes 10, and the
  // result is 10 to 30.
  if (*min_lon > extent[1]) *min_lon = extent[0];
  if (*max_lon < extent[0]) *max_lon = extent[1];
  if (*min_lat > extent[3]) *min_lat = extent[2];
  if (*max_lat < extent[2]) *max_lat = extent[3];
  // Only overlapping regions still need cutting: 15 to 50 against 10 to 30 becomes 15 to 30.
  if (*min_lon < extent[0]) *min_lon = extent[0];
  if (*max_lon > extent[1]) *max_lon = extent[1];
  if (*min_lat < extent[2]) *min_lat = extent[2];
  if (*max_lat > extent[3]) *max_lat = extent[3];
}

Boolean initialize_view(unsigned char option, Widget coord_label) {
  destination_guard guard;
  if (option == GO_TERMINATE) {
    // The view's resources go first, then tile_disp_mgr is called, and its result becomes the
    // result of the termination.
    release_view();
    return tile_disp_mgr(-2, nullptr, nullptr, nullptr, 0, 0.0, nullptr, nullptr);
  }
  if (option != GO_INITIALIZE) return report_failure(-1, "Invalid option encountered", FUNCTION, 0);
  // The null tests come first because XtIsRealized needs a real widget.
  if (displa.drawing_area == nullptr || displa.parent_widget == nullptr ||
      !XtIsRealized(displa.drawing_area) || !XtIsRealized(displa.parent_widget))
    return report_failure(-1, "Viewer display not initialized", FUNCTION, 0);
  // set_up may fail at any step, so the partial view is released here, in one place, rather than
  // in the steps themselves.
  if (!set_up(coord_label)) {
    release_view();
    return False;
  }
  return True;
}
