// Line and area layers on the map viewer: the vector drawing order, the
// line attributes, the highlight of one area object, and the item loop that
// draws a layer's arcs or objects and hands each to the application's
// processing callback.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common_external.h"
#include "common_vector.h"
#include "xinternal.h"

namespace {

const char *err(int code) {
  return emsg[code].name;
}

const tSTRTABLE vector_keys[] = {
    {1, "LINECOLOR"}, {2, "LINESTYLE"}, {3, "LINEWIDTH"}, {0, nullptr}};
const tSTRTABLE line_styles[] = {
    {0, "LINESOLID"}, {1, "LINEONOFFDASH"}, {2, "LINEDOUBLEDASH"}, {0, nullptr}};

// With `viewer` false a window without a viewer passes, so such callers must test pViewer
// themselves. The layer number is not looked at here; xtest_xvector_layer does that.
tXWINDOW *checked_window(ADDR handle, const char *function, bool viewer) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, function, "1");
    return nullptr;
  }
  if (viewer && (window->pViewer == nullptr || window->pViewer->pVectorOrder == nullptr)) {
    xerror1(window, function, "2");
    return nullptr;
  }
  return window;
}

// Layer numbers start in slot 1 of an order and end at the first 0, so a 0 in slot 1 means that no
// layer is shown.
bool order_shows(const int *order) {
  return order != nullptr && order[1] != 0;
}

// The strokes of the loop go to the canvas pixmap and, on a display without
// read-write cells, to the scratch pixmap the backup is made from.
struct stroke_target {
  Display *display;
  Drawable pixmap;
  // Zero when no scratch pixmap was made; draw_stroke then skips it.
  Drawable scratch;
  GC gc;
  // Set by draw_stroke and cleared by the loop before each item, which tells an item that left
  // strokes from one clipped away entirely.
  bool drawn;
};

// Called by xpline_strokes for each batch of points, with the stroke_target as context. A single
// point needs XDrawPoint, since a polyline of one point has no segment to draw. The const_cast is
// there for Xlib's prototypes, which take a plain pointer but do not write through it.
void draw_stroke(void *context, const XPoint *points, int count) {
  stroke_target *target = static_cast<stroke_target *>(context);
  XPoint *p = const_cast<XPoint *>(points);
  for (Drawable d : {target->pixmap, target->scratch}) {
    if (d == 0) continue;
    if (count == 1)
      XDrawPoint(target->display, d, target->gc, p[0].x, p[0].y);
    else
      XDrawLines(target->display, d, target->gc, p, count, CoordModeOrigin);
  }
  target->drawn = true;
}

// The loop's callback: false (reported "??" by the loop) when processing
// needs one and none is registered.
bool call_processor(tXWINDOW *window, tGISLAYER *layer, ADDR item, int code) {
  // The callback's arguments are all of pointer type, so the code and the layer index travel as
  // integers cast to ADDR, and the callback has to cast them back.
  if (layer->xproccall == nullptr) return false;
  layer->xproccall(window->xid, item, reinterpret_cast<ADDR>(static_cast<intptr_t>(code)),
                   reinterpret_cast<ADDR>(static_cast<intptr_t>(layer->index)));
  return true;
}

// The pixels of the scratch pixmap equal to the layer's pixel, into the
// backup image.
void scratch_to_backup(tXWINDOW *window, Pixmap scratch, Pixel pixel) {
  tXCANVAS *canvas = window->pViewer->pcan;
  tMONITOR *mon = window->papp->pmon;
  if (canvas->backup == nullptr) return;
  // The pixmap lives in the X server, so it is fetched once as a client image and compared there
  // pixel by pixel. Pixels of another value are left alone, which keeps what the backup already
  // shows around the lines.
  XImage *image =
      XGetImage(mon->display, scratch, 0, 0, canvas->wdth, canvas->hght, AllPlanes, ZPixmap);
  if (image == nullptr) return;
  for (int x = 0; x < canvas->wdth; ++x)
    for (int y = 0; y < canvas->hght; ++y)
      if (XGetPixel(image, x, y) == pixel) XPutPixel(canvas->backup, x, y, pixel);
  XDestroyImage(image);
}

// Frees the canvas's outline and leaves it empty, with null arrays and a count of 0, so it can be
// called again at once. The arrays must come from malloc. `pixel` is recorded as the outline's
// colour for whatever is stored next.
void clear_outline(tXCANVAS *canvas, Pixel pixel) {
  free(canvas->ovly_pline);
  free(canvas->ovly_pairs);
  canvas->ovly_pline = nullptr;
  canvas->ovly_pairs = nullptr;
  canvas->ovly_number = 0;
  canvas->ovly_pixel = pixel;
}

}  // namespace

// The number of items between two refreshes, at least 1 because the loop uses it as a divisor. The
// limits belong to the lower step: 100 items give 1, 101 give 10, 1000 give 10, 1001 give 100, and
// 10001 or more give 200.
int32_t xvector_show_frequency(uint32_t items) {
  if (items <= 100) return 1;
  if (items <= 1000) return 10;
  if (items <= 10000) return 100;
  return 200;
}

int xtest_xvector_layer(tXWINDOW *window, const char *name, int32_t number) {
  return xtest_xlayer_kind(window, name, number, 'V');
}

char *xget_xvector_color(tXWINDOW *window, tGISLAYER *layer) {
  static const char FUNCTION[] = "xget_xvector_color";
  int32_t index = layer != nullptr && layer->v_att != nullptr ? layer->v_att->color_index : -1;
  return xlayer_color_label(window, layer, FUNCTION, 'V', index);
}

// --- the loop ---------------------------------------------------------------------------

int xinit_xvector_loop(tXWINDOW *window, tGISLAYER *layer) {
  static const char FUNCTION[] = "xinit_xvector_drawing";
  // Prepares the three records that xloop_xvector works on and returns 1, not 0, on success. A
  // successful call must be paired with xfree_xvector_loop before the next one, or the records of
  // the first are lost.
  if (!xcheck_xlayer_args(window, layer, FUNCTION)) return -1;
  tAPPLICA *app = window->papp;
  vector_arc_header *arc = static_cast<vector_arc_header *>(calloc(1, sizeof(vector_arc_header)));
  vector_object_header *object =
      static_cast<vector_object_header *>(calloc(1, sizeof(vector_object_header)));
  vector_header *header = static_cast<vector_header *>(calloc(1, sizeof(vector_header)));
  // One test serves all three allocations, because free accepts the null pointers of those that
  // failed.
  if (arc == nullptr || object == nullptr || header == nullptr) {
    free(arc);
    free(object);
    free(header);
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    return -1;
  }
  init_vector_header(header);
  if (layer->path_vector == nullptr || !read_vector_header(layer->path_vector, header)) {
    free(arc);
    free(object);
    free(header);
    return -1;
  }
  // Stored after everything has succeeded, so a failed start does not touch the application's
  // pointers.
  app->pa_hdr = arc;
  app->po_hdr = object;
  app->pv_hdr = header;
  return 1;
}

int xfree_xvector_loop(tXWINDOW *window, tGISLAYER *layer) {
  static const char FUNCTION[] = "xfree_xvector_drawing";
  if (!xcheck_xlayer_args(window, layer, FUNCTION)) return -1;
  tAPPLICA *app = window->papp;
  // The header's contents are released before the header itself. All three pointers are then
  // cleared, so the get_vector_ functions return null outside a loop.
  if (app->pv_hdr != nullptr) free_vector_header(static_cast<vector_header *>(app->pv_hdr));
  free(app->pa_hdr);
  free(app->po_hdr);
  free(app->pv_hdr);
  app->pa_hdr = app->po_hdr = app->pv_hdr = nullptr;
  return 0;
}

// Walks the layer's file once, drawing items, handing them to the callback, or both. It needs the
// records from xinit_xvector_loop and eLoopAction set by the caller. A layer outside the view
// gives 0 without its file being opened, and a user interrupt ends the walk early without counting
// as a failure.
int xloop_xvector(tXWINDOW *window, tGISLAYER *layer) {
  static const char FUNCTION[] = "xloop_xvector";
  // Step 1: a canvas and a layer.
  tXCANVAS *canvas = window != nullptr ? xget_xcanvas_structure(window, nullptr) : nullptr;
  if (canvas == nullptr || window->pViewer == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (layer == nullptr || layer->v_att == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  // Step 2: the loop's records and facts.
  tAPPLICA *app = window->papp;
  tMONITOR *mon = app->pmon;
  tXVIEWER *v = window->pViewer;
  vector_header *h = static_cast<vector_header *>(app->pv_hdr);
  vector_arc_header *arc = static_cast<vector_arc_header *>(app->pa_hdr);
  vector_object_header *object = static_cast<vector_object_header *>(app->po_hdr);
  if (h == nullptr || arc == nullptr || object == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  bool read_only = !mon->bStore;
  read_object_header(VECTOR_RECORD_INIT, 0, object, h);
  // eLoopAction is a set of bits: 1 draws, 2 processes, and 3 would do both. xdraw_xvector_layer
  // sets 1, process_vector_layer sets 2.
  bool drawing = (app->eLoopAction & 1) != 0;
  bool processing = (app->eLoopAction & 2) != 0;
  layer->bDraw = drawing ? True : False;
  const tNEWS univ = v->univ, view = v->view;
  // Step 3: a layer outside the view.
  if (xbox_outside_view(view, h->minimum_x_axis_coordinate, h->maximum_x_axis_coordinate,
                        h->minimum_y_axis_coordinate, h->maximum_y_axis_coordinate))
    return 0;
  // Step 4: the files; arcs or objects, not both.
  if (!open_vector_file(VECTOR_OPEN_READ, h)) return -1;
  bool arcs = h->arc_file && !h->object_file;
  // Exactly one of the two files may be open: arcs alone sets `arcs`, objects alone passes with
  // `arcs` false, and both or neither is refused.
  if (!arcs && !(h->object_file && !h->arc_file)) {
    xerror1(window, FUNCTION, "arc|obj?");
    close_vector_file(h);
    return -1;
  }
  char text[256];
  const char *description = h->description != nullptr ? h->description : "NULL description file";
  // Step 5: the first record and the count.
  Boolean rewound =
      arcs ? read_arc_header(INIT_ARC, 0, arc, h) : read_object_header(INIT_OBJ, 0, object, h);
  if (!rewound) {
    snprintf(text, sizeof text,
             arcs ? "Can't read arc vector file %.40s." : "Can't read object vector file %.40s.",
             description);
    xerror1(window, FUNCTION, text);
    close_vector_file(h);
    return -1;
  }
  uint32_t count = arcs ? h->number_of_arcs : h->number_of_objects;
  // Step 6: the point buffer of one batch.
  int most = mon->max_size > 4 ? mon->max_size - 2 : 2;
  std::vector<XPoint> buffer;
  try {
    // Two slots more than a batch holds. A max_size of 4096 gives batches of 4094 points in a
    // buffer of 4096; a max_size of 4 or less gives batches of 2 in a buffer of 4. A failed
    // allocation is reported like any other error instead of leaving as an exception.
    buffer.resize(static_cast<size_t>(most) + 2);
  } catch (const std::bad_alloc &) {
    xerror1(window, FUNCTION, strerror(ENOMEM));
    close_vector_file(h);
    return -1;
  }
  // From here on a failure sets this flag instead of returning, so that the scratch pixmap, the
  // object record and the file are released in one place below.
  bool failed = false;
  // Step 7: the processing start.
  if (processing && !call_processor(window, layer, layer->xprocdata, XVEC_CB_START)) failed = true;
  // Step 8: a scratch pixmap tells the layer's pixels apart on a display
  // without read-write cells.
  Pixmap scratch = 0;
  if (!failed && read_only && canvas->window != 0) {
    scratch = XCreatePixmap(mon->display, canvas->window, canvas->wdth, canvas->hght,
                            static_cast<unsigned>(mon->depth));
    // The background has to differ from the layer's pixel, or the comparison in scratch_to_backup
    // would take all of it for lines: pixel 0 gets a background of 1, any other pixel a background
    // of 0.
    XSetForeground(mon->display, mon->gc, layer->v_att->pixel == 0 ? 1 : 0);
    XFillRectangle(mon->display, scratch, mon->gc, 0, 0, canvas->wdth, canvas->hght);
  }
  // The fill above used the same graphics context, so the layer's colour has to be set after it.
  XSetForeground(mon->display, mon->gc, layer->v_att->pixel);
  // A process without a vector palette (without colours) draws with a
  // pixel no palette marked: marked here, or the next copy of the backup
  // over the rasters would take the outlines for background and drop them.
  if (app->nVectorColors == 0 && app->pixel_map != nullptr &&
      static_cast<int64_t>(layer->v_att->pixel) < xcolor_pixel_values(mon))
    app->pixel_map[layer->v_att->pixel] = True;
  // Step 9: the refresh box starts outside the map.
  int32_t frequency = xvector_show_frequency(count);
  layer->is_any_item_drawn = False;
  // The box starts inside out, so the first item sets all four sides. With a map from -10 to 10 in
  // x and 0 to 50 in y, lo is (11, 51) and hi is (-11, -1); an item spanning 2 to 3 and 4 to 5
  // turns them into (2, 4) and (3, 5).
  tDD lo = {univ.e + 1, univ.n + 1}, hi = {univ.w - 1, univ.s - 1};
  stroke_target target{mon->display, canvas->pixmap, scratch, mon->gc, false};
  // Step 10: every item.
  for (uint32_t item = 0; !failed && item < count && !app->bUserInterrupt; ++item) {
    if (item % static_cast<uint32_t>(frequency) == 0) {
      xshow_odometer(window, static_cast<int>(item), static_cast<int>(count));
      // Just the area touched since the last refresh is shown, and the box then starts anew. When
      // nothing was drawn, the box is kept and goes on growing.
      if (layer->is_any_item_drawn) {
        xshow_lines(window, lo, hi);
        layer->is_any_item_drawn = False;
        lo = {univ.e + 1, univ.n + 1};
        hi = {univ.w - 1, univ.s - 1};
      }
    }
    Boolean read =
        arcs ? read_arc_header(NEXT_ARC, 0, arc, h) : read_object_header(NEXT_OBJ, 0, object, h);
    if (!read) {
      snprintf(text, sizeof text,
               arcs ? "Can't read arc vector file %s." : "Can't read object vector file %.40s.",
               description);
      xerror1(window, FUNCTION, text);
      failed = true;
      break;
    }
    uint8_t status = arcs ? arc->status_flag : object->status_flag;
    double bx0 = arcs ? arc->minimum_x_axis_coordinate : object->minimum_x_axis_coordinate;
    double bx1 = arcs ? arc->maximum_x_axis_coordinate : object->maximum_x_axis_coordinate;
    double by0 = arcs ? arc->minimum_y_axis_coordinate : object->minimum_y_axis_coordinate;
    double by1 = arcs ? arc->maximum_y_axis_coordinate : object->maximum_y_axis_coordinate;
    // Deleted items and items out of view are passed over after their header alone, before their
    // vertices are read. This holds for processing too: the callback does not see them.
    if (status == VECTOR_DELETED || xbox_outside_view(view, bx0, bx1, by0, by1)) continue;
    // The box grows before the item is read and offered to the callback, so it can cover items
    // that are not drawn. That makes a refresh larger than needed, but never too small.
    if (bx1 > hi.x) hi.x = bx1;
    if (by1 > hi.y) hi.y = by1;
    if (bx0 < lo.x) lo.x = bx0;
    if (by0 < lo.y) lo.y = by0;
    uint32_t id = arcs ? arc->arc_identifier : object->object_identifier;
    if (!(arcs ? read_arc(arc, h) : read_object(object, h))) {
      snprintf(text, sizeof text,
               arcs ? "Unable to read arc %ld from file %s."
                    : "Unable to read object %ld from file %.40s.",
               static_cast<long>(item), description);
      xerror1(window, FUNCTION, text);
      failed = true;
      break;
    }
    // Set again for every item, because the callback may clear it through nodraw_item. Without
    // this, refusing one item would hide all that follow.
    layer->bDraw = drawing ? True : False;
    // With draw_process set, a plain drawing loop calls the callback for each item too, but
    // without the start and end calls, which belong to processing.
    if ((processing || layer->draw_process) &&
        !call_processor(window, layer, reinterpret_cast<ADDR>(static_cast<uintptr_t>(id)),
                        XVEC_CB_ITEM)) {
      failed = true;
      break;
    }
    if (!layer->bDraw) continue;
    const double *vertices = arcs ? h->arc_vertices : h->object_vertices;
    // For an object the first entry of its count array is used; a missing array counts as no
    // vertices.
    int n = arcs ? h->arc_number_of_vertices
                 : (h->object_number_of_vertices != nullptr ? h->object_number_of_vertices[0] : 0);
    target.drawn = false;
    // Clips the line to the view and passes it to draw_stroke in batches of at most `most` points.
    // The cast requires tDD to be laid out as two adjacent doubles, matching the x, y pairs of the
    // vertex array.
    if (xpline_strokes(v, n, reinterpret_cast<const tDD *>(vertices), most, buffer.data(),
                       draw_stroke, &target) < 0) {
      xerror1(window, FUNCTION, "bad clip return");
      failed = true;
      break;
    }
    if (target.drawn) layer->is_any_item_drawn = True;
  }
  // Step 12: the layer's pixels into the backup image.
  if (scratch != 0) {
    // After a failure the backup is left without this layer's pixels, while the pixmap is freed
    // either way.
    if (!failed) scratch_to_backup(window, scratch, layer->v_att->pixel);
    XFreePixmap(mon->display, scratch);
  }
  // Step 14: the processing end, the last refresh; step 13 on failure.
  if (!failed && processing && !call_processor(window, layer, layer->xprocdata, XVEC_CB_END))
    failed = true;
  if (failed) {
    // A processing loop without its callback ends here, the program and its
    // work stay.
    xerror1(window, FUNCTION, "??");
    // FREE_OBJ concerns the object record alone, so arc layers skip it. It comes before the file
    // is closed, as on the successful way out.
    if (!arcs) read_object_header(FREE_OBJ, 0, object, h);
    close_vector_file(h);
    return -1;
  }
  if (layer->bDraw && layer->is_any_item_drawn) xshow_lines(window, lo, hi);
  if (!arcs) read_object_header(FREE_OBJ, 0, object, h);
  return close_vector_file(h) ? 0 : -1;
}

int xdraw_xvector_layer(tXWINDOW *window, tGISLAYER *layer) {
  static const char FUNCTION[] = "xdraw_xvector_layer";
  if (!xcheck_xlayer_args(window, layer, FUNCTION)) return -1;
  // A graph window has no map to draw on, so this counts as done, not as an error.
  if (window->eUsage == XUSE_GRAPHS) return 0;
  if (window->eUsage == XUSE_VIEWER && window->pViewer == nullptr) {
    xerror1(window, FUNCTION, "5");
    return -1;
  }
  if (xinit_xvector_loop(window, layer) != 1) {
    show_ready_message(window->xid);
    return -1;
  }
  tAPPLICA *app = window->papp;
  // Drawing alone, without the start and end calls. The loop's records are freed whatever it
  // returns, and 0 tells only that it was started.
  app->eLoopAction = 1;
  XSetForeground(app->pmon->display, app->pmon->gc, layer->v_att->pixel);
  xloop_xvector(window, layer);
  xfree_xvector_loop(window, layer);
  return 0;
}

// --- public calls ----------------------------------------------------------------------

int erase_vector_layer(ADDR handle, int32_t number) {
  static const char FUNCTION[] = "erase_vector_layer";
  tXWINDOW *window = checked_window(handle, FUNCTION, true);
  if (window == nullptr || xtest_xvector_layer(window, FUNCTION, number) != 0) return -1;
  tXVIEWER *v = window->pViewer;
  // The order has two slots more than there are layers: slot 0, which holds no layer, and the
  // closing 0. The pixmap is not touched here; the flag asks for a later redraw of the vector
  // layers.
  if (xorder_remove(v->pVectorOrder, v->nVectors + 2, number)) {
    v->bRedrawVectors = True;
    xredraw_xlegend(window, 1);
  }
  return 0;
}

int draw_vector_layer(ADDR handle, int32_t number) {
  static const char FUNCTION[] = "draw_vector_layer";
  // Step 1: arguments.
  tXWINDOW *window = checked_window(handle, FUNCTION, true);
  if (window == nullptr || xtest_xvector_layer(window, FUNCTION, number) != 0) return -1;
  tXVIEWER *v = window->pViewer;
  // Step 2: on top of the order.
  int room = v->nVectors + 2;
  if (xorder_top(v->pVectorOrder, room) == number) return 0;
  // Removing the number first avoids a duplicate when the layer moves to the top. If it was in the
  // order, this also sets bRedrawVectors, so step 4 is skipped and the full redraw paints the
  // layers in their new order.
  erase_vector_layer(handle, number);
  if (!xorder_append(v->pVectorOrder, room, number)) {
    xerror1(window, FUNCTION, "Layer out of range");
    return -1;
  }
  // Step 3: the legend under the wait cursor.
  set_cursor_wait(handle);
  xredraw_xlegend(window, 1);
  // Step 4: this layer alone unless a full redraw is pending.
  if (!v->bRedrawVectors && v->pcan != nullptr && v->pcan->pixmap != 0) {
    // Point layers share the pixmap with the lines. The backup is therefore copied before the new
    // layer is drawn and before xbackup_pixmap runs, and the points are flagged to be drawn again
    // on top.
    if (v->nPiecons > 0 && order_shows(v->pPieconOrder)) {
      xcopy_backup(window);
      if (v->pcan->window != 0) xshow_xpixmap(window);
      v->bRedrawPiecons = True;
    }
    if (xdraw_xvector_layer(window, xget_xlayer(window->papp, number)) != 0) {
      // The wait cursor must be undone on this way out as well as at the end.
      set_cursor_ready(handle);
      return -2;
    }
    xbackup_pixmap(window);
    if (v->pcan->window != 0) xshow_xpixmap(window);
  }
  // Step 5: the ready cursor back.
  set_cursor_ready(handle);
  return 0;
}

int set_vector_attributes(ADDR handle, int32_t number, const char *key, const char *value) {
  static const char FUNCTION[] = "set_vector_attributes";
  tXWINDOW *window = checked_window(handle, FUNCTION, false);
  if (window == nullptr || xtest_xvector_layer(window, FUNCTION, number) != 0) return -1;
  tAPPLICA *app = window->papp;
  tGISLAYER *layer = xget_xlayer(app, number);
  tXVIEWER *v = window->pViewer;
  bool shown = v != nullptr && v->pVectorOrder != nullptr;
  // Found by scanning from slot 1 to the first 0 or the end of the order. A change of colour or
  // width asks for a redraw only when the layer is shown; without a viewer this stays false, so
  // `v` is not used.
  bool in_order = false;
  for (int i = 1; shown && i < v->nVectors + 2 && v->pVectorOrder[i] != 0; ++i)
    if (v->pVectorOrder[i] == number) in_order = true;
  // A null key gives 0, which is no case here, and ends in the default branch with its report.
  switch (key != nullptr ? table_lookup(vector_keys, key) : 0) {
    case 1: {
      int32_t index = value != nullptr ? str_to_long(value) : -1;
      if (index < 0 || index >= app->nVectorColors) {
        xerror1(window, FUNCTION, "color index out of range");
        return -1;
      }
      if (index == layer->v_att->color_index) return 0;
      layer->v_att->color_index = index;
      layer->v_att->pixel = app->pVectorColors[index].pixel;
      if (in_order) v->bRedrawVectors = True;
      return 0;
    }
    case 2: {
      // A missing or unknown style falls back to 0, which is LINESOLID.
      int style = value != nullptr ? table_lookup(line_styles, value) : 0;
      layer->v_att->line_style = style > 0 ? style : 0;
      return 0;
    }
    case 3: {
      int32_t width = value != nullptr ? str_to_long(value) : 0;
      // Widths are held to 0 to 10 without an error, and the comparison comes after that: asking
      // for 15 when the width is already 10 changes nothing and causes no redraw.
      width = width < 0 ? 0 : width > 10 ? 10 : width;
      if (static_cast<uint32_t>(width) == layer->v_att->line_width) return 0;
      layer->v_att->line_width = static_cast<uint32_t>(width);
      if (in_order) v->bRedrawVectors = True;
      return 0;
    }
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }
}

int set_vector_processor(ADDR handle, Boolean drawtoo, int32_t number, tXCB4 callback,
                         ADDR calldata) {
  static const char FUNCTION[] = "set_vector_processor";
  tXWINDOW *window = checked_window(handle, FUNCTION, false);
  if (window == nullptr || xtest_xvector_layer(window, FUNCTION, number) != 0) return -1;
  tGISLAYER *layer = xget_xlayer(window->papp, number);
  layer->xproccall = callback;
  layer->xprocdata = calldata;
  layer->draw_process = drawtoo;
  return 0;
}

// Meant to be called from the layer's callback, where it keeps the current item from being drawn.
// The loop sets bDraw again before the next item, so the effect does not last. A bad handle or
// number is ignored without a report.
void nodraw_item(ADDR handle, int32_t number) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  tGISLAYER *layer = window != nullptr ? xget_xlayer(window->papp, number) : nullptr;
  if (layer != nullptr) layer->bDraw = False;
}

// Hands the layer's items to its callback without drawing them. Bad arguments give -1 and a failed
// start gives 1; once the loop has been started the result is 0.
int process_vector_layer(ADDR handle, int32_t number) {
  static const char FUNCTION[] = "process_vector_layer";
  tXWINDOW *window = checked_window(handle, FUNCTION, false);
  if (window == nullptr || xtest_xvector_layer(window, FUNCTION, number) != 0) return -1;
  tGISLAYER *layer = xget_xlayer(window->papp, number);
  if (xinit_xvector_loop(window, layer) != 1) return 1;
  window->papp->eLoopAction = 2;
  show_wait_message(handle);
  xloop_xvector(window, layer);
  show_ready_message(handle);
  xfree_xvector_loop(window, layer);
  return 0;
}

int show_vector_object(ADDR handle, int32_t number, int32_t object_id) {
  static const char FUNCTION[] = "show_vector_object";
  vector_object_header object;
  memset(&object, 0, sizeof object);
  // Step 1: a canvas.
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  tXCANVAS *canvas = window != nullptr ? xget_xcanvas_structure(window, nullptr) : nullptr;
  if (canvas == nullptr || window->pViewer == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  // Step 2: none to show.
  if (number == 0 || object_id == 0) {
    clear_outline(canvas, 0);
    return 0;
  }
  // Step 3: a vector layer of the window.
  if (xtest_xvector_layer(window, FUNCTION, number) != 0) return -1;
  tGISLAYER *layer = xget_xlayer(window->papp, number);
  if (layer->path_vector == nullptr) return 0;
  // Step 4: the object's whole outline.
  vector_header h;
  // The object is read through a header and record of its own, not those in the application
  // record, so a loop in progress keeps its place.
  memset(&h, 0, sizeof h);
  init_vector_header(&h);
  read_object_header(VECTOR_RECORD_INIT, 0, &object, &h);
  bool good = read_vector_header(layer->path_vector, &h) && open_vector_file(VECTOR_OPEN_READ, &h);
  // Each step relies on the one before, and && stops at the first that fails. The layer must be an
  // object file, and the object must exist, not be deleted and have at least one ring.
  good = good && !h.arc_file && h.object_file && read_object_header(INIT_OBJ, 0, &object, &h) &&
         read_object_header(THIS_OBJ, static_cast<uint32_t>(object_id), &object, &h) &&
         object.status_flag != VECTOR_DELETED && read_objects(&object, &h, nullptr) &&
         h.number_shared_objects > 0;
  int32_t *pairs = nullptr;
  tDD *pline = nullptr;
  if (good) {
    // The rings lie one after the other in a single array, with their lengths kept beside it:
    // rings of 5, 4 and 4 vertices give pairs 5, 4, 4 and 13 points in pline.
    int64_t total = 0;
    for (int32_t i = 0; i < h.number_shared_objects; ++i) total += h.object_number_of_vertices[i];
    pairs = static_cast<int32_t *>(
        malloc(sizeof(int32_t) * static_cast<size_t>(h.number_shared_objects)));
    // At least one element is asked for, because malloc(0) may return null and would be taken for
    // a lack of memory.
    pline = static_cast<tDD *>(malloc(sizeof(tDD) * static_cast<size_t>(total > 0 ? total : 1)));
    good = pairs != nullptr && pline != nullptr;
    if (good) {
      // Copies are needed because the header's own arrays are released a few lines below, while
      // the canvas keeps the outline for later redraws.
      memcpy(pairs, h.object_number_of_vertices,
             sizeof(int32_t) * static_cast<size_t>(h.number_shared_objects));
      memcpy(pline, h.object_vertices, sizeof(tDD) * static_cast<size_t>(total));
    }
  }
  // Read before free_vector_header, after which the header's fields can no longer be relied on.
  int32_t rings = h.number_shared_objects;
  read_object_header(FREE_OBJ, 0, &object, &h);
  close_vector_file(&h);
  free_vector_header(&h);
  // Steps 5 and 6: the outline kept and drawn, or the old one cleared.
  if (!good) {
    free(pairs);
    free(pline);
    clear_outline(canvas, canvas->bg_pixel);
    return -1;
  }
  // The old arrays are freed before the new ones are stored. From here the canvas owns pairs and
  // pline, and the next clear_outline frees them.
  clear_outline(canvas, canvas->hi_pixel);
  canvas->ovly_number = rings;
  canvas->ovly_pairs = pairs;
  canvas->ovly_pline = pline;
  xredraw_xviewer(window, 0);
  return 0;
}

namespace {

// The running loop's records, reached through a viewer window's handle.
void *loop_record(ADDR handle, const char *name, void *tAPPLICA::*member) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, name, "1");
    return nullptr;
  }
  if (window->pViewer == nullptr) {
    xerror1(window, name, "2");
    return nullptr;
  }
  if (window->eUsage != XUSE_VIEWER) {
    xerror1(window, name, "3");
    return nullptr;
  }
  // The member pointer picks which of the three records is returned. It is null when no loop is
  // running, so callers must test the result.
  return window->papp->*member;
}

}  // namespace

// The record is lent by the running loop and is overwritten as the loop moves to the next arc; a
// callback that needs its values later has to copy them.
vector_arc_header *get_vector_arc_ptr(ADDR handle) {
  return static_cast<vector_arc_header *>(loop_record(handle, "gvap", &tAPPLICA::pa_hdr));
}

vector_object_header *get_vector_obj_ptr(ADDR handle) {
  return static_cast<vector_object_header *>(loop_record(handle, "gvop", &tAPPLICA::po_hdr));
}

vector_header *get_vector_header_ptr(ADDR handle) {
  return static_cast<vector_header *>(loop_record(handle, "gvhp", &tAPPLICA::pv_hdr));
}
