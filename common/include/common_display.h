// The viewer engine's drawing: the display record's set-up and release, the
// grey ramp and raster colour tables, contrast enhancement, raster drawing
// and vector overlays, all into the drawing area that displa describes.
//
// Pixel bytes (displa.data) by display depth: 8 bits one byte, the pixel of
// a colour cell; 16 bits two bytes, 5-bit levels packed r*2048 + g*64 + b,
// least significant byte first; 24 bits four bytes, blue, green, red and an
// unused byte.  Grey levels run 0..255 on 24-bit and 0..31 on 16-bit
// displays; the no-data grey is level 78 (24-bit), 10 (16-bit) or cell 0.
#ifndef ORVEN_COMMON_DISPLAY_H
#define ORVEN_COMMON_DISPLAY_H

#include "common_base.h"
#include "common_raster.h"
#include "common_database.h"

#include <string>
#include <vector>

// The 8-bit colour cells: 0 no data, 1 to 16 the vector layers, then the ramp
#define DISPLAY_RAMP_FIRST_CELL 17
#define DISPLAY_MINIMUM_CELLS 33
#define DISPLAY_VECTOR_LAYERS 16
// Grey of the no-data cell on 8-bit displays, of 65535
#define DISPLAY_NO_DATA_INTENSITY 20000
#define DISPLAY_NO_DATA_GREY_24 78
#define DISPLAY_NO_DATA_GREY_16 10
// Two reals of the drawing's scale are equal within this
#define DISPLAY_SCALE_EPSILON 1e-10

// --- display_record.cpp ---
// Sets every field of displa to the value a program starts with (empty
// names, the whole-world default region, an empty view, mode 4, zoom 4);
// frees nothing: callers release what set-up took first.
void reset_display_record(void);
// The name field of vector layer k (0 to 15) of displa, in drawing order.
char *display_vector_layer(int k);
// Levels of a colour on the display: 32 on 16-bit, 256 on 24-bit displays
unsigned int display_levels(void);
// Writes grey or colour levels into pixel `index` of displa.data at the
// display's depth (levels as display_levels gives them).
void put_display_grey(size_t index, unsigned int level);
// The same into the 2 or 4 bytes at `bytes`.
void encode_display_pixel(unsigned char *bytes, unsigned int red, unsigned int green,
                          unsigned int blue);
void put_display_rgb(size_t index, unsigned int red, unsigned int green, unsigned int blue);
// Puts the whole image into the pixmap and copies the pixmap to the window.
void show_display_image(void);
// Copies the whole pixmap to the window.
void show_display_pixmap(void);
// Puts display rows first..last of the image into the pixmap and the window.
void show_display_rows(int first, int last);
// The level of a value on a ramp from `minimum` with `step` data units a
// 256th, at `levels` levels: trunc((v - minimum)/step * levels/256 + 0.5),
// kept to 0..levels - 1.
unsigned int display_level(double value, double minimum, double step, unsigned int levels);

// The grey ramp of a single 16/24-bit plane over the header's range: 256
// steps from minimum; a flat range starts 127 below it with a step of 1.
void display_grey_ramp(double minimum, double maximum, double *start, double *step);
// The colour-table rule of a single 16/24-bit plane over displa's ramp
// arrays: the segment of a value, searched from the previous value's
// segment down or up (the first or last segment when none holds it), and
// the channel levels on that segment's ramp.
struct color_table_rule {
  int32_t entry = 0;
  double last_value = 0.0;
  unsigned int last[3] = {0, 0, 0};  // red, green, blue levels of last_value
  void colours(double v, unsigned int levels, unsigned int out[3]) const;
  // Starts at segment 0 with its start value remembered.
  void begin(unsigned int levels);
  void find(double v);
  // The levels of v (recomputed only when v differs from the last value).
  const unsigned int *levels_of(double v, unsigned int levels);
};

// --- display_setup.cpp ---
// GO_INITIALIZE binds the engine to displa.drawing_area (realised, with
// displa.parent_widget): colour model, environment defaults, start-up
// region, buffers, image, pixmap, colour cells, the first drawing and the
// position read-out in coord_label.  GO_TERMINATE releases all of it.  A
// failure is reported (messages to standard output meanwhile) and leaves
// nothing held.
Boolean initialize_view(unsigned char option, Widget coord_label);
// The value planes of the colour model (raw_data, or the red, green and blue
// planes), the pixel bytes, the image and the pixmap for displa's width and
// height, none of them held before; a failure is reported (300) for
// `function` and may leave some made.
Boolean make_view_buffers(const char *function);
// Clamps the requested region to the layers' extent (minimum x, maximum x,
// minimum y, maximum y) as start-up does; pure.
void fit_start_up_region(const double extent[4], double *min_lon, double *max_lon, double *min_lat,
                         double *max_lat);

// --- color_tables.cpp ---
// One entry of a raster colour table: start <= v < stop, intensities 0..65535.
struct color_table_entry {
  double start;
  double stop;
  int32_t start_red, start_green, start_blue;
  int32_t stop_red, stop_green, stop_blue;
};
// One 8-bit ramp cell: lo <= v < hi (the last cell takes hi too).
struct color_cell_range {
  double lo;
  double hi;
  unsigned short red, green, blue;
};
// Frees displa's ramp arrays of a loaded table and nulls them.
void release_color_table_arrays(void);
// Stores the grey ramp between displa.dim and displa.bright into cells 17
// up (8-bit displays; nothing on others).
void bw_color_table(void);
// Loads the colour table of displa.default_raster_layer's header numbered
// displa.color_table_header_index: ramp arrays in displa on 16/24-bit
// displays, cells and the image remapped at once on 8-bit displays.
// Failures reported (function "color_color_table").
Boolean color_color_table(void);
// Reads a colour-table file into entries (gap entries of grey 32767
// inserted); thematic rasters need whole-number bounds.  Reports failures.
Boolean read_color_table_file(const char *path, unsigned char thematic,
                              std::vector<color_table_entry> *entries);
// Shares `cells` ramp cells among the entries (first cell 17); reports a
// cell past the last ("Fatal programming error").
Boolean distribute_color_cells(const std::vector<color_table_entry> &entries, unsigned int cells,
                               unsigned char thematic, std::vector<color_cell_range> *ranges);
// The cell (index into ranges) of value v; `previous` is tried first.
size_t find_color_cell(const std::vector<color_cell_range> &ranges, double v, size_t previous);

// --- enhancement.cpp ---
// Re-colours the image from the value buffers by stretch or equalisation of
// each shown plane (detail, bright, dim); the range note is reported.
Boolean enhance_raster_image(void);
// Levels of one plane's values: detail 0, 1, 3 stretch, 2, 4 equalise,
// clipping bright and dim percent off [minimum, maximum] (taken from the
// values for detail 1 to 4).  A level of -1 marks no data.  note gets the
// range note ("" when the range is empty).  False when the histogram cannot
// be had.
Boolean enhance_levels(const double *values, size_t count, double no_data, char detail,
                       uint32_t bright, uint32_t dim, double minimum, double maximum,
                       unsigned int levels, std::vector<int> *out, std::string *note);

// --- raster_drawing.cpp ---
// Where a region of a raster goes on the drawing area.  In: the requested
// region (min/max lon/lat), the drawing area's size and the previous view.
// Out: the region snapped to cell edges, the first and last data column
// and row, the step n and replication q, pixel sizes, the drawn block
// (display columns d0..d1, rows e0..e1, Y by Z pixels) and the view.
struct raster_layout {
  double min_lon, max_lon, min_lat, max_lat;
  int32_t c1, c2, rF, rL;
  int32_t n;
  double q;
  double px, py;
  int32_t Y, Z;
  int32_t d0, d1, e0, e1;
  double vmin_lon, vmax_lon, vmin_lat, vmax_lat;
  Boolean subsampling;
  char result;  // 1 when the view differs from the previous one
};
// The data step n and replication q for r cells a screen pixel: r within
// 1e-10 of 1 draws a cell a pixel; above, the next whole step (a whole r
// within 1e-10 keeps it); below, q = 1/r, rounded when within 1e-10 of a
// whole number.
void display_step(double r, int32_t *n, double *q);
// Steps of the drawing that need no display: snapping (redraw -1 moves the
// edges in by half a cell first), scale, centring and view, and with `clip`
// the clipping to the raster's grid.  previous_view: min lon, max lon,
// min lat, max lat, x and y pixel sizes.
void layout_raster_region(char redraw, raster_header *reference, int width, int height,
                          const double previous_view[6], Boolean clip, raster_layout *layout);
// The grid a drawing is cut to: data columns west..east - 1 and rows
// north..south - 1, and the edges of that grid in degrees.
struct raster_clip {
  int32_t west, east, north, south;
  double west_edge, east_edge, north_edge, south_edge;
};
// A plain raster's own grid.
raster_clip plain_raster_clip(raster_header *reference);
// A tiled product's mosaic (extent: min lon, max lon, min lat, max lat) on
// the grid of one of its tiles.
raster_clip tiled_raster_clip(raster_header *reference, const double extent[4]);
// Step 6 of the layout on its own: the block cut to the grid.
void clip_raster_layout(const raster_clip &grid, raster_layout *layout);
// Draws displa's single raster or composite over the requested region:
// -1 failure (reported by the function that failed), 0 drawn with the view
// unchanged, 1 with the view changed.  redraw -1 keeps the region shown.
char raster_image(char redraw);
// Clears the image to the no-data colour and redraws the overlays.
Boolean raster_erase(void);

// --- vector_overlays.cpp ---
// A raster is on the screen: single mode with raster_layer set, or a
// composite plane shown.
bool raster_on_screen(void);
// Draws displa's vector layers (layers 0) or adds default_vector_layer
// (layers 1) over the image; failures reported by the layer functions.
Boolean vector_image(char layers);
// Clips segment (x1, y1)-(x2, y2) to the region (west, east, south, north,
// edges inside); False when nothing of it is drawn.
Boolean clip_segment(double west, double east, double south, double north, double *x1, double *y1,
                     double *x2, double *y2);

// ---------------------------------------------------------------------------
// Tiled products, the query dialog and the cursor-position record
// ---------------------------------------------------------------------------

// The cursor-position dialog's record (global cursor_pos).  The dialog opens
// with the function of the same name, so the record goes by its struct tag.
// The vertex arrays are malloc'd by the owner of a polygon and freed by the
// module frame at exit; pixel pairs have room for two pairs more than the
// map pairs.  drawn is signed (-1: redraw from map coordinates).
struct cursor_position {
  Widget parent;          // the owner of the dialog
  Widget bulletin_board;  // NULL while the dialog is closed
  const char *caption;
  char mode;                // 1 one point, otherwise a polygon
  int32_t vertices;         // vertices picked; negated to ask for erasure
  double *coordinates;      // (lon, lat) pairs, then a copy of the first
  int32_t max_vertices;     // capacity of the arrays, in vertices
  int *screen_coordinates;  // (x, y) pixel pairs, same layout
  double lon;               // map position under the pointer, degrees
  double lat;
  int firstx, firsty;    // the first vertex
  int anchorx, anchory;  // the last vertex
  int lastx, lasty;      // the pointer at the previous update
  int nextx, nexty;      // the pointer now
  signed char drawn;     // 1 lines on the screen, -1 redraw them, 0 none
  char erase;            // 2 rubber lines, 1 the closing line only, 0 nothing
  char polygon_open;     // 1 while a polygon is being drawn
};

// The query dialog's record (global query_disp); also named by its tag.
struct query_displayed {
  Widget parent;
  Widget bulletin_board;  // NULL while the dialog is closed
  const char *caption;
  double lon;  // the pointer over the drawing area, degrees
  double lat;
  int32_t column;  // the pointer's pixel in the drawing area
  int32_t row;
};

// Number of tile rows a plane can hold: tile numbers have three digits
#define TILE_BANDS 1000

// --- tile_display.cpp ---
// The tiled-product manager of the four raster planes (mode 1 red, 2 green,
// 3 blue, 4 single).  option -2 releases every plane, -1 closes plane
// `mode`, 0 opens the product one of whose tiles `layer` names, 1 the
// product the description `name` gives (group from the description or the
// list `widget`; `layer` gets its first tile, *pg_code its group code); any
// other option puts in *data the plane's row for latitude `lat`, a buffer
// the manager keeps until the plane is closed or opened again.  Failures
// are reported and leave every plane reset.
Boolean tile_disp_mgr(char option, Widget widget, char *name, char *layer, char mode, double lat,
                      int32_t *pg_code, double **data);

// --- query_dialog.cpp ---
// The query dialog over query_disp.parent (nothing when it is open; code
// 440 while the cursor-position or processing-region dialog is open).
void query_displayed(void);
// Pointer motion (query_disp.lon, lat stored): the live position labels.
void query_displayed_aa(void);
// A click: the list filled for query_disp's position (lon, lat, and the
// pixel column, row of the value buffers); nothing while displa.region is
// set.  Failures are reported over the dialog; the items so far stay.
void query_displayed_bb(void);
// Lists the columns of a fetched attribute row from *count on: option 0
// all but column 0, 1 all but "obj_identifier", 2 column 2 and 7 on.
Boolean query_displayed_bb_01(char option, struct sqlda *row, int32_t *count);
// One extent item: option 0, 1 minimum and maximum longitude, 2, 3 latitude.
void query_displayed_bb_02(char option, double value, int32_t *count);
// Dismiss button, focus callback, the hint, destroy callback.
void query_displayed_01(Widget widget, XtPointer client_data, XtPointer call_data);
void query_displayed_97(Widget widget, XtPointer client_data, XtPointer call_data);
void query_displayed_98(void);
void query_displayed_99(Widget widget, XtPointer client_data, XtPointer call_data);

// ---------------------------------------------------------------------------
// The viewer dialog ("Geospatial Database Viewer"): the form, its layer
// lists, colours, composite and zoom factor, region steps, and the
// cursor-position dialog.  Every callback points user_msg.parent at the form
// while it works and restores the parent the form was built under.
// ---------------------------------------------------------------------------

// --- view_dialog.cpp ---
// Opens section displa.new_dialog (1 to 7) of the form, replacing a form
// that exists; with new_dialog 0 shows a form hidden by Dismiss again.
void view_dialog(void);
// "Dismiss": hides the form (view_dialog negated); it keeps its state.
void view_dialog_23(Widget widget, XtPointer client_data, XtPointer call_data);
// Focus callback (_97) and the section's hint in the status line (_98).
void view_dialog_97(Widget widget, XtPointer client_data, XtPointer call_data);
void view_dialog_98(void);
// Destroy callback: region 0; the form's state cleared unless a
// replacement is pending (new_dialog then lowered by one).
void view_dialog_99(Widget widget, XtPointer client_data, XtPointer call_data);

// --- view_dialog_layers.cpp ---
// Group lists (raster, vector, background): refill the product list.
void view_dialog_01(Widget widget, XtPointer client_data, XtPointer call_data);
void view_dialog_02(Widget widget, XtPointer client_data, XtPointer call_data);
void view_dialog_03(Widget widget, XtPointer client_data, XtPointer call_data);
// Raster product list: choose, change or clear the layer of the plane in use.
void view_dialog_04(Widget widget, XtPointer client_data, XtPointer call_data);
// Product-kind toggles: store the four flags and refill the raster products.
void view_dialog_04_aa(Widget widget, XtPointer client_data, XtPointer call_data);
// Vector product list: add or remove one overlay, or all of them.
void view_dialog_05(Widget widget, XtPointer client_data, XtPointer call_data);
// Background product list: not implemented (reported).
void view_dialog_06(Widget widget, XtPointer client_data, XtPointer call_data);
// Offers a new layer (trimmed in place) to the open product list of its
// group, never above row 2; false after a reported failure.
Boolean view_dialog_96(char *layer);

// --- view_dialog_colors.cpp ---
// Zoom-factor toggles: zoom_factor 4, 9, 16, 25.
void view_dialog_12(Widget widget, XtPointer client_data, XtPointer call_data);
void view_dialog_13(Widget widget, XtPointer client_data, XtPointer call_data);
void view_dialog_14(Widget widget, XtPointer client_data, XtPointer call_data);
void view_dialog_15(Widget widget, XtPointer client_data, XtPointer call_data);
// Detail toggles (client data 0 to 4): the plane's detail, redrawn by enhancement.
void view_dialog_16(Widget widget, XtPointer client_data, XtPointer call_data);
// Bright and dim bars: the plane's value and its label only.
void view_dialog_16_01(Widget widget, XtPointer client_data, XtPointer call_data);
void view_dialog_16_02(Widget widget, XtPointer client_data, XtPointer call_data);
// "Display Legend", "Edit color table", "Select color table": not implemented.
void view_dialog_17(Widget widget, XtPointer client_data, XtPointer call_data);
void view_dialog_18(Widget widget, XtPointer client_data, XtPointer call_data);
void view_dialog_19(Widget widget, XtPointer client_data, XtPointer call_data);
// Colour-table list: recolours the single raster (grey ramp or a header table).
void view_dialog_20(Widget widget, XtPointer client_data, XtPointer call_data);
// Plane selector (client data 1 to 4): the plane being edited.
void view_dialog_21(Widget widget, XtPointer client_data, XtPointer call_data);
// "DC" / "Display Composite": draws the composite of the chosen planes.
void view_dialog_22(Widget widget, XtPointer client_data, XtPointer call_data);

// --- view_dialog_region.cpp ---
// A region in degrees.
struct view_region {
  double min_lon, max_lon, min_lat, max_lat;
};
// A pixel size r fitted to whole cells of width `cell`: the cell itself
// within 1e-10, else k cells (r above the cell) or 1/k cell, k = r/cell
// (or cell/r) rounded.
double view_fit_pixel_size(double r, double cell);
// The edges of the cell of h nearest to (x, y).
void view_cell_edges(double x, double y, raster_header *h, view_region *edges);
// Moves each edge of e outward onto the cell edge of h it lies in.
void view_snap_outward(raster_header *h, view_region *e);
// Shifts r into e without changing its size while it fits, else cuts it to e.
void view_keep_inside(const view_region &e, view_region *r);
// The region about (lon, lat) filling a width x height drawing area at rx,
// ry degrees a pixel: on whole cells of h from the west and north edges, or,
// without h (overlays only), exactly the area's proportions.
void view_region_about(raster_header *h, double lon, double lat, int width, int height, double rx,
                       double ry, view_region *r);
// Region toggles: "Center on cursor position", "Graphic window", "Reset to
// file limits", "Zoom in on cursor position", "Zoom out from cursor position".
// A picking dialog of another owner refuses them (code 440).
void view_dialog_07(Widget widget, XtPointer client_data, XtPointer call_data);
void view_dialog_08(Widget widget, XtPointer client_data, XtPointer call_data);
void view_dialog_09(Widget widget, XtPointer client_data, XtPointer call_data);
void view_dialog_10(Widget widget, XtPointer client_data, XtPointer call_data);
void view_dialog_11(Widget widget, XtPointer client_data, XtPointer call_data);
// The steps the drawing area's input hook calls: centre on the clicked point
// (option 0) or on the middle of the view (1); show the graphic window's
// rectangle (second press of region 2); zoom in and out about the point.
void view_dialog_07_aa(char option);
void view_dialog_08_aa(void);
void view_dialog_10_aa(void);
void view_dialog_11_aa(void);

// --- cursor_position.cpp ---
// Opens the cursor-position dialog over cursor_pos.parent (the opener sets
// parent, mode, lon, lat and displa.region first); does nothing while it is open.
void cursor_position(void);
// After pointer motion (lon, lat, nextx, nexty) or a new vertex: the labels
// of a changed coordinate and, for a polygon, its edges and the XOR rubber
// bands in the pixmap; a negated vertex count erases the polygon.
void cursor_position_aa(void);
// Focus callback (_97) and the hint in the status line (_98).
void cursor_position_97(Widget widget, XtPointer client_data, XtPointer call_data);
void cursor_position_98(void);
// Destroy callback: erases a drawn polygon, gives the map its idle cursor
// back, clears bulletin_board and parent (the vertex arrays stay).
void cursor_position_99(Widget widget, XtPointer client_data, XtPointer call_data);

#endif
