// The "Geospatial Database Viewer" form: one form dialog over the host's
// main window in seven sections (raster, vector and background layers,
// display region, display colours, composite images, or all of them), the
// protocol that opens, replaces, hides and shows it again, its layout, the
// initial rows of its lists and the sensitivity of its controls.
//
// A replaced form's destroy handling may run at once (outside an event
// dispatch) or after the current event: new_dialog counts the destructions
// pending, so that it never touches the new form's state.
#include "view_dialog_internal.h"

#include "layer_lists_internal.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>

#include <strings.h>

#include <cstring>

// Names of the vector layers on display, taken again from display_vector_layer at the start of
// each build. initial_vector_rows reads only the first number_of_vector_layers entries.
char *pointers_s3[DISPLAY_VECTOR_LAYERS];
// Indexed by plane_index(raster_mode): 1 to 3 are the colour planes, 4 is the single image. Entry
// 0 repeats the text of entry 4, so a mode outside 1 to 4 still gets the plain label.
const char *const view_raster_labels[5] = {"Raster GIS Layers", "Raster Red Plane GIS Layers",
                                           "Raster Green Plane GIS Layers",
                                           "Raster Blue Plane GIS Layers", "Raster GIS Layers"};
const char *const view_colors_labels[5] = {"Display Colors", "Display Red Plane Colors",
                                           "Display Green Plane Colors",
                                           "Display Blue Plane Colors", "Display Colors"};
// new_parent_s3 is the form being built. old_parent_s3 keeps the message parent from before the
// build, which build_guard puts back on every way out.
Widget new_parent_s3 = nullptr, old_parent_s3 = nullptr;
// Selected row of each group list, counted from 1 as Motif does. 0 means that no row matched or
// that the section has no such list.
int32_t raster_group_position_s3 = 0, vector_group_position_s3 = 0,
        background_group_position_s3 = 0;
// Widgets of the current form. An entry stays null when the section does not build that control,
// so code shared between sections must test for null, as view_sensitive and view_set_label do.
view_dialog_widgets view_s3;

namespace {

static const char FUNCTION[] = "view_dialog";
const char NOTHING[] = "Display nothing";
const char COMMON_RASTER[] = "Common Raster Layers";
const char COMMON_VECTOR[] = "Common Vector Layers";

// Form sizes by section (1 to 7).
const Dimension FORM_WIDTH[] = {0, 558, 558, 558, 330, 330, 558, 860};
// Width and height are both indexed by section, so the two tables must keep the same order. Entry
// 0 is a filler: view_dialog returns before building when the section is 0.
const Dimension FORM_HEIGHT[] = {0, 535, 535, 535, 495, 495, 535, 860};

const char *const HINTS[] = {"",
                             "Select both a GIS layer and a GIS layer feature from list boxes ...",
                             "Select both a GIS layer and a GIS layer feature from list boxes ...",
                             "Select both a GIS layer and a GIS layer feature from list boxes ...",
                             "Set Display Region parameters to change displayed region...",
                             "Set Display Colors parameters to change appearance of display ...",
                             "Set Composite Images parameters to display RGB composite ...",
                             "Set Geospatial Database Viewer parameters ..."};

const char *const REGION_TOGGLES[] = {"Center on cursor position", "Graphic window",
                                      "Reset to file limits", "Zoom in on cursor position",
                                      "Zoom out from cursor position"};
// Parallel to REGION_TOGGLES: build_region_column joins label k to callback k, so a change of
// order in one array has to be made in the other.
const XtCallbackProc REGION_CALLBACKS[] = {view_dialog_07, view_dialog_08, view_dialog_09,
                                           view_dialog_10, view_dialog_11};
const char *const ZOOM_TOGGLES[] = {"Zoom factor 4", "Zoom factor 9", "Zoom factor 16",
                                    "Zoom factor 25"};
const XtCallbackProc ZOOM_CALLBACKS[] = {view_dialog_12, view_dialog_13, view_dialog_14,
                                         view_dialog_15};
// Parallel to ZOOM_TOGGLES and ZOOM_CALLBACKS. The entry equal to displa.zoom_factor decides which
// toggle starts set: a factor of 9 sets k = 1, "Zoom factor 9".
const char ZOOM_FACTORS[] = {4, 9, 16, 25};
// The index in this table is the detail value itself: it is compared with the plane's detail and
// handed to view_dialog_16 as client data. Reordering the labels would change what stored values
// mean.
const char *const DETAIL_TOGGLES[] = {"Header", "Max Contrast", "Equalize Hist",
                                      "Max Contrast no 0s", "Equalize Hist no 0s"};
// kinds[] order: Modeled, Post-Processed Modeled, Assimilated, Post-Processed Assimilated
const char *const KIND_TOGGLES[] = {"Modeled", "Post-Processed Modeled", "Assimilated",
                                    "Post-Processed Assimilated"};

// ---------------------------------------------------------------------------
// Resources of one widget, with the form attachments as small calls.
// ---------------------------------------------------------------------------
struct resources {
  // Fixed room for 32 settings, and set() does not check it. The fullest set here is a scroll
  // bar's: three edges of three entries each, then eight from make_bar, 17 in all.
  Arg list[32];
  Cardinal n = 0;
  resources &set(const char *name, XtArgVal value) {
    // The increment stands on its own line because XtSetArg is a macro that may evaluate its first
    // argument more than once. With n++ inside the call, name and value could land in different
    // entries.
    XtSetArg(list[n], const_cast<char *>(name), value);
    ++n;
    return *this;
  }
};

// The values index the four name tables below, so LEFT, RIGHT, TOP, BOTTOM must stay in the order
// of those tables.
enum side { LEFT, RIGHT, TOP, BOTTOM };
const char *const ATTACHMENT[] = {XmNleftAttachment, XmNrightAttachment, XmNtopAttachment,
                                  XmNbottomAttachment};
const char *const OFFSET[] = {XmNleftOffset, XmNrightOffset, XmNtopOffset, XmNbottomOffset};
const char *const NEIGHBOUR[] = {XmNleftWidget, XmNrightWidget, XmNtopWidget, XmNbottomWidget};
const char *const POSITION[] = {XmNleftPosition, XmNrightPosition, XmNtopPosition,
                                XmNbottomPosition};

// An edge on the form.
void on_form(resources &r, side s, int offset) {
  r.set(ATTACHMENT[s], XmATTACH_FORM).set(OFFSET[s], offset);
}
// An edge `offset` away from a neighbour.
void on_widget(resources &r, side s, Widget w, int offset) {
  r.set(ATTACHMENT[s], XmATTACH_WIDGET)
      .set(NEIGHBOUR[s], reinterpret_cast<XtArgVal>(w))
      .set(OFFSET[s], offset);
}
// An edge at `position` per cent of the form.
void on_position(resources &r, side s, int position, int offset) {
  // The form keeps Motif's default fraction base of 100, which is what makes a position a
  // percentage. The offset is measured inward from that position: a right edge at 67 with offset
  // 20 ends 20 pixels left of the 67 per cent line.
  r.set(ATTACHMENT[s], XmATTACH_POSITION).set(POSITION[s], position).set(OFFSET[s], offset);
}
// An edge level with the same edge of a neighbour.
void with_widget(resources &r, side s, Widget w) {
  // Used to align a control with the one above it: with side LEFT, both left edges share the same
  // x position.
  r.set(ATTACHMENT[s], XmATTACH_OPPOSITE_WIDGET)
      .set(NEIGHBOUR[s], reinterpret_cast<XtArgVal>(w))
      .set(OFFSET[s], 0);
}

// Compound strings of the form: labels "MED", list rows "LIST".
XmString text_of(const char *text, const char *tag = "MED") {
  // The caller owns the result and must release it with XmStringFree. Rows are inserted, searched
  // and read back with the "LIST" tag, so that a search builds the same kind of string as the
  // insertion did.
  return XmStringCreate(const_cast<char *>(text), const_cast<char *>(tag));
}

Widget make_label(Widget form, const char *name, const char *text, resources &r,
                  const char *tag = "MED") {
  // The widget keeps its own copy of the label string, so the local one can be freed once the
  // widget exists. The label is added to the caller's r, which already holds the attachments; each
  // resources object therefore serves one widget.
  XmString s = text_of(text, tag);
  r.set(XmNlabelString, reinterpret_cast<XtArgVal>(s));
  Widget w = XmCreateLabel(form, const_cast<char *>(name), r.list, r.n);
  XmStringFree(s);
  XtManageChild(w);
  return w;
}

Widget make_toggle(Widget parent, const char *name, bool set, resources &r) {
  // The widget name doubles as the visible text, so renaming a toggle also changes what the user
  // reads.
  XmString s = text_of(name);
  r.set(XmNlabelString, reinterpret_cast<XtArgVal>(s)).set(XmNset, set ? XmSET : XmUNSET);
  Widget w = XmCreateToggleButton(parent, const_cast<char *>(name), r.list, r.n);
  XmStringFree(s);
  XtManageChild(w);
  return w;
}

Widget make_button(Widget form, const char *name, Dimension width, resources &r) {
  XmString s = text_of(name);
  r.set(XmNlabelString, reinterpret_cast<XtArgVal>(s)).set(XmNwidth, width);
  Widget w = XmCreatePushButton(form, const_cast<char *>(name), r.list, r.n);
  XmStringFree(s);
  XtManageChild(w);
  return w;
}

Widget make_separator(Widget form, const char *name, bool vertical, resources &r) {
  r.set(XmNseparatorType, XmSHADOW_ETCHED_OUT);
  if (vertical) r.set(XmNorientation, XmVERTICAL);
  Widget w = XmCreateSeparator(form, const_cast<char *>(name), r.list, r.n);
  XtManageChild(w);
  return w;
}

// A scrolled list; `place` holds the attachments of its scrolled window.
Widget make_list(Widget form, const char *name, unsigned char policy, resources &place,
                 int visible = 0, Dimension width = 0) {
  // Two sets of resources are needed. The list's own settings go in at creation, but the child of
  // the form is the scrolled window around the list, so the attachments in place are set on
  // XtParent(list). A visible count or width of 0 leaves Motif's default.
  resources r;
  r.set(XmNselectionPolicy, policy)
      .set(XmNlistSizePolicy, XmCONSTANT)
      .set(XmNscrollBarDisplayPolicy, XmSTATIC);
  if (visible > 0) r.set(XmNvisibleItemCount, visible);
  if (width > 0) r.set(XmNwidth, width);
  Widget list = XmCreateScrolledList(form, const_cast<char *>(name), r.list, r.n);
  XtSetValues(XtParent(list), place.list, place.n);
  XtManageChild(list);
  return list;
}

Widget make_radio_box(Widget form, const char *name, bool horizontal, resources &r) {
  if (horizontal) r.set(XmNorientation, XmHORIZONTAL);
  Widget w = XmCreateRadioBox(form, const_cast<char *>(name), r.list, r.n);
  XtManageChild(w);
  return w;
}

Widget make_bar(Widget form, const char *name, uint32_t value, bool max_on_left, resources &r) {
  // A scroll bar's value can reach maximum minus slider size, so 110 with a slider of 10 gives
  // exactly 0 to 100 per cent. Larger values are cut first: 130 starts at 100. With max_on_left
  // the zero end is on the right, as the "off top" bar wants it.
  r.set(XmNorientation, XmHORIZONTAL)
      .set(XmNminimum, 0)
      .set(XmNmaximum, 110)
      .set(XmNsliderSize, 10)
      .set(XmNincrement, 1)
      .set(XmNpageIncrement, 10)
      .set(XmNprocessingDirection, max_on_left ? XmMAX_ON_LEFT : XmMAX_ON_RIGHT)
      .set(XmNvalue, static_cast<XtArgVal>(value > 100 ? 100 : value));
  Widget w = XmCreateScrollBar(form, const_cast<char *>(name), r.list, r.n);
  XtManageChild(w);
  return w;
}

int plane_index(int mode) {
  // Maps a mode to an index into the label tables: 3 stays 3, while 0, 5 or a negative mode gives
  // 0.
  return mode >= 1 && mode <= 4 ? mode : 0;
}

// ---------------------------------------------------------------------------
// Layout, section by section (the module state's widgets are set here).
// ---------------------------------------------------------------------------
struct frame {
  Widget form;
  int section;
  Widget separator0, separator1;
  // Stays null until build_kind_toggles has run, and build_layer_column attaches product lists to
  // it, so the toggles must be built first in sections that have them.
  Widget modeled;  // "Modeled" toggle of the raster column, bottom of the lists in section 7
};

void build_frame(frame *f) {
  // The form is laid out from the bottom up: the Dismiss button hangs on the form, separator 0 on
  // the button, and the later columns on the separators. This has to run before any other build
  // step.
  resources dismiss;
  on_form(dismiss, RIGHT, 20);
  on_form(dismiss, BOTTOM, 20);
  Widget button = make_button(f->form, "Dismiss", 100, dismiss);
  XtAddCallback(button, XmNactivateCallback, view_dialog_23, nullptr);
  resources s0;
  on_form(s0, LEFT, 20);
  on_form(s0, RIGHT, 20);
  on_widget(s0, BOTTOM, button, 10);
  f->separator0 = make_separator(f->form, "view_dialog separator 0", false, s0);
  // In the one-topic sections separator1 stays null, so the other builders must test for section 7
  // before they attach to it.
  if (f->section != 7) return;
  resources s1;
  on_form(s1, LEFT, 20);
  on_form(s1, RIGHT, 20);
  on_position(s1, TOP, 50, 0);
  f->separator1 = make_separator(f->form, "view_dialog separator 1", false, s1);
  const char *names[] = {"view_dialog separator 2", "view_dialog separator 3"};
  const int positions[] = {33, 67};
  // The two vertical lines divide only the lower half, between separator 1 and separator 0. Their
  // 33 and 67 per cent are the same limits that column_edges and the colours and composite columns
  // use.
  for (int k = 0; k < 2; ++k) {
    resources v;
    on_widget(v, TOP, f->separator1, 0);
    on_widget(v, BOTTOM, f->separator0, 0);
    on_position(v, LEFT, positions[k], 0);
    make_separator(f->form, names[k], true, v);
  }
}

// Left and right edges of a layer column.
void column_edges(const frame &f, int column, resources &r, bool label) {
  // A single-topic form gives the column its full width, 20 pixels in from each side. A label gets
  // no right edge, here or in section 7, and so takes the width of its text.
  if (f.section != 7) {
    on_form(r, LEFT, 20);
    if (!label) on_form(r, RIGHT, 20);
    return;
  }
  // In section 7 a column runs from its own entry to the next one. Column 1 starts 10 pixels right
  // of 33 per cent and ends 10 pixels left of 67 per cent. Columns 0 and 2 use the form for their
  // outer edge.
  const int lefts[] = {0, 33, 67};
  if (column == 0)
    on_form(r, LEFT, 20);
  else
    on_position(r, LEFT, lefts[column], 10);
  if (label) return;
  if (column == 2)
    on_form(r, RIGHT, 30);
  else
    on_position(r, RIGHT, lefts[column + 1], 10);
}

void build_kind_toggles(frame *f) {
  // The toggles form a two by two block resting on this separator. The lower row is made first
  // because the upper row attaches to it, and the right-hand pair attaches to kinds[1]; the
  // creation order is therefore 1, 0, 3, 2 while the indexes keep the order of KIND_TOGGLES.
  Widget below = f->section == 7 ? f->separator1 : f->separator0;
  const unsigned char states[] = {displa.modeled, displa.post_processed_modeled, displa.assimilated,
                                  displa.post_processed_assimilated};
  resources ppm;
  on_form(ppm, LEFT, 30);
  on_widget(ppm, BOTTOM, below, 0);
  view_s3.kinds[1] = make_toggle(f->form, KIND_TOGGLES[1], states[1] != 0, ppm);
  resources m;
  on_form(m, LEFT, 30);
  on_widget(m, BOTTOM, view_s3.kinds[1], 0);
  view_s3.kinds[0] = make_toggle(f->form, KIND_TOGGLES[0], states[0] != 0, m);
  resources ppa;
  on_widget(ppa, LEFT, view_s3.kinds[1], 30);
  on_widget(ppa, BOTTOM, below, 0);
  view_s3.kinds[3] = make_toggle(f->form, KIND_TOGGLES[3], states[3] != 0, ppa);
  resources a;
  on_widget(a, LEFT, view_s3.kinds[1], 30);
  on_widget(a, BOTTOM, view_s3.kinds[3], 0);
  view_s3.kinds[2] = make_toggle(f->form, KIND_TOGGLES[2], states[2] != 0, a);
  for (Widget w : view_s3.kinds)
    XtAddCallback(w, XmNvalueChangedCallback, view_dialog_04_aa, nullptr);
  // The top left toggle marks the upper edge of the block, and the product lists end just above
  // it.
  f->modeled = view_s3.kinds[0];
}

// One layer column: label, group list and product list.  column 0 raster,
// 1 vector, 2 background.
void build_layer_column(frame *f, int column) {
  static const char *const labels[] = {nullptr, "Vector GIS Layers", "Background GIS Layers"};
  static const char *const label_names[] = {"view_dialog raster label", "view_dialog vector label",
                                            "view_dialog background label"};
  static const char *const group_names[] = {"view_dialog raster groups list",
                                            "view_dialog vector groups list",
                                            "view_dialog background groups list"};
  static const char *const product_names[] = {"view_dialog raster products list",
                                              "view_dialog vector products list",
                                              "view_dialog background products list"};
  static const XtCallbackProc group_callbacks[] = {view_dialog_01, view_dialog_02, view_dialog_03};
  resources l;
  column_edges(*f, column, l, true);
  on_form(l, TOP, 20);
  // The raster label depends on raster_mode, so adjust_raster_mode has to settle the mode before
  // this column is built.
  const char *text =
      column == 0 ? view_raster_labels[plane_index(displa.raster_mode)] : labels[column];
  Widget label = make_label(f->form, label_names[column], text, l);
  resources g;
  column_edges(*f, column, g, false);
  on_widget(g, TOP, label, 10);
  // The group list ends at a percentage of the form and the product list takes what is left.
  // Section 7 allows less, 21 instead of 35 per cent, because its lists have only the upper half.
  on_position(g, BOTTOM, f->section == 7 ? 21 : 35, 10);
  Widget groups = make_list(f->form, group_names[column], XmBROWSE_SELECT, g);
  XtAddCallback(groups, XmNbrowseSelectionCallback, group_callbacks[column], nullptr);
  resources p;
  column_edges(*f, column, p, false);
  // The neighbour must be a child of the form, hence the scrolled window around the group list and
  // not the list itself.
  on_widget(p, TOP, XtParent(groups), 20);
  if (column == 0 || f->section == 7)
    on_widget(p, BOTTOM, f->modeled, 5);
  else
    on_widget(p, BOTTOM, f->separator0, 10);
  // Several vector layers can be shown together, so only that list allows multiple selection.
  // Motif calls a different callback for each policy: a change of policy here needs the matching
  // callback name in the switch below.
  Widget products = make_list(f->form, product_names[column],
                              column == 1 ? XmMULTIPLE_SELECT : XmBROWSE_SELECT, p);
  switch (column) {
    case 0:
      view_s3.raster_label = label;
      view_s3.raster_groups = groups;
      view_s3.raster_products = products;
      XtAddCallback(products, XmNbrowseSelectionCallback, view_dialog_04, nullptr);
      break;
    case 1:
      view_s3.vector_groups = groups;
      view_s3.vector_products = products;
      XtAddCallback(products, XmNmultipleSelectionCallback, view_dialog_05, nullptr);
      break;
    default:
      view_s3.background_groups = groups;
      view_s3.background_products = products;
      XtAddCallback(products, XmNbrowseSelectionCallback, view_dialog_06, nullptr);
      break;
  }
}

void build_region_column(frame *f) {
  resources l;
  on_form(l, LEFT, 30);
  if (f->section == 7)
    on_widget(l, TOP, f->separator1, 10);
  else
    on_form(l, TOP, 20);
  Widget label = make_label(f->form, "view_dialog region label", "Display Region", l);
  resources rb;
  on_widget(rb, TOP, label, 20);
  with_widget(rb, LEFT, label);
  Widget region = make_radio_box(f->form, "view_dialog region radio box", false, rb);
  for (int k = 0; k < 5; ++k) {
    resources t;
    // These toggles start unset because they stand for actions rather than a stored state. The
    // disarm callback comes with the release of the button and does not depend on a change of
    // state, so the same action can be asked for again.
    view_s3.region_toggles[k] = make_toggle(region, REGION_TOGGLES[k], false, t);
    XtAddCallback(view_s3.region_toggles[k], XmNdisarmCallback, REGION_CALLBACKS[k], nullptr);
  }
  resources zb;
  on_widget(zb, TOP, region, 20);
  with_widget(zb, LEFT, region);
  Widget zoom = make_radio_box(f->form, "view_dialog zoom radio box", false, zb);
  for (int k = 0; k < 4; ++k) {
    resources t;
    // A factor that is not in ZOOM_FACTORS leaves all four toggles unset.
    view_s3.zoom_toggles[k] =
        make_toggle(zoom, ZOOM_TOGGLES[k], displa.zoom_factor == ZOOM_FACTORS[k], t);
    // In a radio box Motif reports a value change for the toggle going off as well as for the one
    // going on, so one click can run two of these callbacks.
    XtAddCallback(view_s3.zoom_toggles[k], XmNvalueChangedCallback, ZOOM_CALLBACKS[k], nullptr);
  }
}

// The plane selector: "R", "G", "B" (sections 5 and 6) or the four planes (7).
Widget build_plane_selector(frame *f, resources &r) {
  const bool all = f->section == 7;
  Widget box = make_radio_box(f->form, "view_dialog composite radio box", !all, r);
  static const char *const short_names[] = {"R", "G", "B"};
  static const char *const long_names[] = {"Red Plane", "Green Plane", "Blue Plane",
                                           "Single Plane"};
  const int count = all ? 4 : 3;
  for (int k = 0; k < count; ++k) {
    resources t;
    // Toggle k stands for raster mode k + 1, and the same number travels to view_dialog_21 as
    // client data. With only R, G and B present, mode 4 sets none of them.
    view_s3.plane_toggles[k] =
        make_toggle(box, all ? long_names[k] : short_names[k], displa.raster_mode == k + 1, t);
    XtAddCallback(view_s3.plane_toggles[k], XmNarmCallback, view_dialog_21,
                  reinterpret_cast<XtPointer>(static_cast<intptr_t>(k + 1)));
  }
  // Stays null in section 5 when the single image is shown, as no selector is built there.
  // view_sensitive skips it in that case.
  view_s3.plane_box = box;
  return box;
}

// A bar under its label, from the label's left edge to the column's right.
Widget build_bar(frame *f, const char *name, Widget label, uint32_t value, bool max_on_left) {
  resources r;
  on_widget(r, TOP, label, 0);
  with_widget(r, LEFT, label);
  // In section 7 the colours column is the middle one, so its bars must stop short of the vertical
  // line at 67 per cent. Elsewhere they reach to the edge of the form.
  if (f->section == 7)
    on_position(r, RIGHT, 67, 20);
  else
    on_form(r, RIGHT, 20);
  return make_bar(f->form, name, value, max_on_left, r);
}

void build_colors_column(frame *f) {
  // The starting values come from the plane of the current mode: mode 2 shows green's detail,
  // bright and dim. In section 7 the mode must already have been adjusted, or the column would
  // describe another plane.
  const view_plane plane = view_plane_of(displa.raster_mode);
  resources l;
  if (f->section == 7) {
    on_position(l, LEFT, 33, 20);
    on_widget(l, TOP, f->separator1, 10);
  } else {
    on_form(l, LEFT, 30);
    on_form(l, TOP, 20);
  }
  Widget label = make_label(f->form, "view_dialog colors label",
                            view_colors_labels[plane_index(displa.raster_mode)], l);
  view_s3.colors_label = label;
  resources db;
  on_widget(db, TOP, label, 5);
  with_widget(db, LEFT, label);
  view_s3.detail_box = make_radio_box(f->form, "view_dialog detail radio box", false, db);
  for (int k = 0; k < 5; ++k) {
    resources t;
    view_s3.detail_toggles[k] =
        make_toggle(view_s3.detail_box, DETAIL_TOGGLES[k], *plane.detail == k, t);
    XtAddCallback(view_s3.detail_toggles[k], XmNdisarmCallback, view_dialog_16,
                  reinterpret_cast<XtPointer>(static_cast<intptr_t>(k)));
  }
  // the bright label beside the detail box, the rest below it
  char text[64];
  // The label prints the stored number unchanged, while make_bar limits the slider to 100. The
  // buffer can be used again for the dim label because make_label copies the text.
  snprintf(text, sizeof text, "%ld%% off top", static_cast<long>(*plane.bright));
  resources bl;
  on_widget(bl, TOP, label, 10);
  on_widget(bl, LEFT, view_s3.detail_box, 5);
  view_s3.bright_label = make_label(f->form, "bright label", text, bl, "LIST");
  view_s3.bright_bar = build_bar(f, "bright scroll bar", view_s3.bright_label, *plane.bright, true);
  snprintf(text, sizeof text, "%ld%% off bottom", static_cast<long>(*plane.dim));
  resources dl;
  on_widget(dl, TOP, view_s3.bright_bar, 5);
  with_widget(dl, LEFT, view_s3.bright_label);
  view_s3.dim_label = make_label(f->form, "dim label", text, dl, "LIST");
  view_s3.dim_bar = build_bar(f, "dim scroll bar", view_s3.dim_label, *plane.dim, false);
  // Each bar has one callback for two events: drag follows the slider while it moves, value
  // changed covers the release and the clicks on arrows or trough.
  for (Widget bar : {view_s3.bright_bar, view_s3.dim_bar}) {
    XtCallbackProc callback = bar == view_s3.bright_bar ? view_dialog_16_01 : view_dialog_16_02;
    XtAddCallback(bar, XmNdragCallback, callback, nullptr);
    XtAddCallback(bar, XmNvalueChangedCallback, callback, nullptr);
  }
  resources lg;
  on_widget(lg, TOP, view_s3.detail_box, 5);
  with_widget(lg, LEFT, label);
  Widget legend = make_toggle(f->form, "Display Legend", displa.legend != 0, lg);
  XtAddCallback(legend, XmNvalueChangedCallback, view_dialog_17, nullptr);
  resources tb;
  on_widget(tb, TOP, legend, 0);
  with_widget(tb, LEFT, label);
  view_s3.tables_box = make_radio_box(f->form, "view_dialog tables radio box", false, tb);
  const char *const tables[] = {"Edit color table", "Select color table"};
  const XtCallbackProc table_callbacks[] = {view_dialog_18, view_dialog_19};
  for (int k = 0; k < 2; ++k) {
    resources t;
    // "Select color table" is the one that starts set, as k == 1 picks the second entry.
    view_s3.tables_toggles[k] = make_toggle(view_s3.tables_box, tables[k], k == 1, t);
    XtAddCallback(view_s3.tables_toggles[k], XmNvalueChangedCallback, table_callbacks[k], nullptr);
  }
  resources tl;
  on_widget(tl, TOP, view_s3.tables_box, 0);
  with_widget(tl, LEFT, label);
  view_s3.tables_label = make_label(f->form, "view_dialog color tables label", "Color Tables", tl);
  resources list;
  on_widget(list, TOP, view_s3.tables_label, 5);
  with_widget(list, LEFT, label);
  // The list shows a single row, so the current table is visible only if it is scrolled to the
  // top; fill_color_table_list does that with XmListSetPos.
  view_s3.tables_list =
      make_list(f->form, "view_dialog color_tables list", XmBROWSE_SELECT, list, 1, 205);
  XtAddCallback(view_s3.tables_list, XmNbrowseSelectionCallback, view_dialog_20, nullptr);
  // In section 5 the plane selector makes sense only while separate planes are shown. Section 7
  // gets its selector from build_composite_controls, so it must not be built here as well.
  if (f->section == 5 && displa.raster_mode >= 1 && displa.raster_mode <= 3) {
    resources pb;
    on_form(pb, LEFT, 30);
    on_form(pb, BOTTOM, 20);
    build_plane_selector(f, pb);
  }
}

void build_composite_controls(frame *f) {
  // The caller comes here for sections 6 and 7 only, so the other branch can rely on separator1
  // being there.
  if (f->section == 6) {
    resources pb;
    on_form(pb, LEFT, 30);
    on_form(pb, BOTTOM, 20);
    Widget box = build_plane_selector(f, pb);
    resources dc;
    on_widget(dc, LEFT, box, 20);
    on_form(dc, BOTTOM, 20);
    view_s3.composite_button = make_button(f->form, "DC", 40, dc);
  } else {
    resources l;
    on_position(l, LEFT, 67, 20);
    on_widget(l, TOP, f->separator1, 10);
    Widget label = make_label(f->form, "view_dialog composite label", "Composite Images", l);
    resources pb;
    on_widget(pb, TOP, label, 20);
    with_widget(pb, LEFT, label);
    Widget box = build_plane_selector(f, pb);
    resources dc;
    on_widget(dc, TOP, box, 10);
    with_widget(dc, LEFT, label);
    view_s3.composite_button = make_button(f->form, "Display Composite", 150, dc);
  }
  XtAddCallback(view_s3.composite_button, XmNactivateCallback, view_dialog_22, nullptr);
}

// ---------------------------------------------------------------------------
// Build steps
// ---------------------------------------------------------------------------

// Step 3: the raster mode of sections 1, 6 and 7 and the drawing its change needs.
Boolean adjust_raster_mode(int section) {
  // The order of the tests matters, since the 8 bit rule must win. In section 6 with mode 4, a 24
  // bit display goes to mode 1; an 8 bit display goes to 1 and back to 4, and
  // view_cross_raster_mode then sees no change and draws nothing.
  const int old_mode = displa.raster_mode;
  if (section == 1) displa.raster_mode = 4;
  if (section == 6 && displa.raster_mode == 4) displa.raster_mode = 1;
  if (displa.bits_per_pixel == 8) displa.raster_mode = 4;
  return view_cross_raster_mode(old_mode);
}

// The colour-table list of sections 5 and 7 from raster_layer's header.
Boolean fill_color_table_list(raster_header *header) {
  // With no single raster layer the list stays empty and the header keeps its initial state. That
  // counts as success; build_sensitivity then switches the table controls off.
  if (displa.raster_layer[0] == '\0') return True;
  if (!view_read_header(displa.raster_layer, header)) return False;
  bool has_default = false;
  view_fill_color_tables(view_s3.tables_list, header, &has_default);
  // The index counts rows in the list as filled by view_fill_color_tables, where "Gray scale" is
  // row 1. Passing False keeps the selection from running view_dialog_20 during the build.
  const int row = displa.color_table_list_index;
  XmListSelectPos(view_s3.tables_list, row, False);
  XmListSetPos(view_s3.tables_list, row);
  return True;
}

Boolean build_layout(frame *f, raster_header *header) {
  // The order below is a chain of needs: the frame gives the separators, the kind toggles give the
  // lower limit of the lists, and the raster mode must be settled before the labels and colour
  // values that depend on it. False ends the build at once.
  build_frame(f);
  const int s = f->section;
  if (s == 1 || s == 6 || s == 7) {
    build_kind_toggles(f);
    if (!adjust_raster_mode(s)) return False;
    build_layer_column(f, 0);
  }
  if (s == 2 || s == 7) build_layer_column(f, 1);
  if (s == 3 || s == 7) build_layer_column(f, 2);
  if (s == 4 || s == 7) build_region_column(f);
  if (s == 5 || s == 7) {
    build_colors_column(f);
    if (!fill_color_table_list(header)) return False;
  }
  if (s == 6 || s == 7) build_composite_controls(f);
  return True;
}

// D: a column's lists on the group of `layer` (a tiled product's group when
// tiles is not 0), or on the common group when no layer is shown: the group
// row selected and remembered, the product list filled with "Display
// nothing" at row 1.  Reports at `step` and the next.
Boolean open_on_group(const char *layer, int32_t tiles, int32_t common_code,
                      const char *common_description, int32_t step, Widget groups, Widget products,
                      int32_t *position, int32_t *code) {
  // The group list must already be filled, because the group is found by its description. For a
  // shown layer, view_layer_group replaces the common code and supplies the description to search
  // for.
  char description[ORVEN_PATH_SIZE] = "";
  *code = common_code;
  if (layer != nullptr && layer[0] != '\0') {
    if (!view_layer_group(layer, tiles, FUNCTION, step, code, description)) return False;
  } else {
    snprintf(description, sizeof description, "%s", common_description);
  }
  *position = view_list_row(groups, description);
  // A description that is not in the list leaves position 0 and no group selected, yet the
  // products are still loaded by code.
  if (*position > 0) view_list_select(groups, *position);
  char filter[] = "All";
  if (!get_GIS_layers_d(*code, filter, products)) return False;
  // Inserted after the layers are loaded so that it becomes row 1, and before any caller looks up
  // a layer, because it moves the other rows down by one.
  view_list_insert(products, NOTHING, 1);
  return True;
}

Boolean initial_raster_rows() {
  const view_plane p = view_plane_of(displa.raster_mode);
  int32_t code = 0;
  if (!open_on_group(p.shown, *p.tiles, 0, COMMON_RASTER, 1, view_s3.raster_groups,
                     view_s3.raster_products, &raster_group_position_s3, &code))
    return False;
  const bool shown = p.shown[0] != '\0';
  // Code 0 lies outside the tiled ranges, so with no layer shown the four kind toggles are
  // switched off.
  view_kinds_for_group(shown ? code : 0);
  // A tiled product is listed under its tiles_name and not under the name of the layer shown. With
  // nothing shown the row is 0 and no product is selected, unlike the vector and background lists,
  // which select "Display nothing".
  const int row =
      shown ? view_list_row(view_s3.raster_products, *p.tiles != 0 ? p.tiles_name : p.shown) : 0;
  if (row > 0) view_list_select(view_s3.raster_products, row);
  return True;
}

Boolean initial_vector_rows() {
  int32_t code = 1;
  const bool shown = displa.number_of_vector_layers > 0;
  // The list opens on the group of the first vector layer. Layers from other groups have no row in
  // it, so the loop below skips them.
  if (!open_on_group(shown ? pointers_s3[0] : nullptr, 0, 1, COMMON_VECTOR, 2,
                     view_s3.vector_groups, view_s3.vector_products, &vector_group_position_s3,
                     &code))
    return False;
  if (!shown) {
    view_list_select(view_s3.vector_products, 1);
    return True;
  }
  int first = 0;
  for (int k = 0; k < displa.number_of_vector_layers; ++k) {
    const int row = view_list_row(view_s3.vector_products, pointers_s3[k]);
    if (row <= 0) continue;
    XmListSelectPos(view_s3.vector_products, row, False);
    if (first == 0) first = row;
  }
  // The list scrolls once, after all rows are selected, to the first layer found in display order.
  // If the layers sit in rows 7 and 3, row 7 comes to the top.
  if (first > 0) XmListSetPos(view_s3.vector_products, first);
  return True;
}

Boolean initial_background_rows() {
  int32_t code = 0;
  if (!open_on_group(displa.background_layer, 0, 0, COMMON_RASTER, 3, view_s3.background_groups,
                     view_s3.background_products, &background_group_position_s3, &code))
    return False;
  const bool shown = displa.background_layer[0] != '\0';
  // Row 1 is "Display nothing", inserted by open_on_group. Background layers are chosen from the
  // raster groups, which is why the common raster description serves here too.
  const int row = shown ? view_list_row(view_s3.background_products, displa.background_layer) : 1;
  if (row > 0) view_list_select(view_s3.background_products, row);
  return True;
}

// E: what the section's controls allow at build time.
void build_sensitivity(int section, raster_header *header) {
  // Every step here only switches controls off, so no later test can undo an earlier one. Controls
  // that the section did not build are null and are skipped.
  const bool eight = displa.bits_per_pixel == 8;
  const bool single = displa.raster_mode == 4;
  if (section == 6 && displa.bits_per_pixel != 24) XtSetSensitive(view_s3.raster_label, False);
  if (eight) {
    if (section == 6) view_sensitive({view_s3.raster_groups, view_s3.raster_products}, false);
    view_colour_controls(false);
    view_sensitive({view_s3.plane_box, view_s3.composite_button}, false);
  }
  if (section == 5 || section == 7) {
    if (single) {
      if (displa.raster_layer[0] == '\0') {
        view_colour_controls(false);
        view_table_controls(false);
      } else if (header->thematic || displa.color_table_list_index != 1) {
        // Row 1 is "Gray scale". The stretch controls stay usable only for a layer that is not
        // thematic and is shown in gray; a thematic header or a table at, say, row 2 switches them
        // off.
        view_colour_controls(false);
      }
    } else {
      // With separate planes no colour table applies. If none of the three planes holds a layer,
      // there is nothing to stretch either, and section 5 also switches off its plane selector.
      view_table_controls(false);
      if (!view_composite_shown()) view_colour_controls(false);
      if (section == 5 && !view_composite_shown()) view_sensitive({view_s3.plane_box}, false);
    }
  }
  if ((section == 6 || section == 7) && single) view_sensitive({view_s3.composite_button}, false);
}

// The cleanup of a build, on success and on failure alike.
struct build_guard {
  raster_header header;
  bool registered = false;
  bool ok = false;
  // The header must be initialised before anything else, since view_read_header frees its old
  // contents before reading and the destructor frees it again even when no layer was read.
  build_guard() { init_raster_header(&header); }
  ~build_guard() {
    // Only a form that was registered and then failed is taken off the cursors' list. build_form
    // sets ok as its last step, so each early return counts as a failure.
    if (!ok && registered) manage_cursors(255, displa.view_dialog_bulletin_board);
    manage_cursors(3, nullptr);
    free_raster_header(&header);
    user_msg.parent = old_parent_s3;
  }
};

// B: builds section |view_dialog|.
void build_form() {
  // Step 1: the shown layers noted and the form's state cleared
  for (int k = 0; k < DISPLAY_VECTOR_LAYERS; ++k) pointers_s3[k] = display_vector_layer(k);
  old_parent_s3 = user_msg.parent;
  // When a form is replaced, view_dialog_99 leaves this state alone, so the old form's widgets
  // have to be forgotten here before new ones are stored.
  view_s3 = view_dialog_widgets{};
  raster_group_position_s3 = vector_group_position_s3 = background_group_position_s3 = 0;
  // Created after old_parent_s3 is saved, because its destructor writes that value back to
  // user_msg.parent.
  build_guard guard;
  // Step 2: the form of the section
  const int section = view_dialog_section();
  // The form has a fixed size, and autoUnmanage is off so that pressing a button inside it does
  // not close it; hiding is left to view_dialog_23.
  resources r;
  r.set(XmNwidth, FORM_WIDTH[section])
      .set(XmNheight, FORM_HEIGHT[section])
      .set(XmNmarginWidth, 20)
      .set(XmNmarginHeight, 20)
      .set(XmNnoResize, True)
      .set(XmNresizePolicy, XmRESIZE_NONE)
      .set(XmNautoUnmanage, False);
  Widget form = XmCreateFormDialog(displa.parent_widget,
                                   const_cast<char *>("view_dialog bulletin board"), r.list, r.n);
  // Closing the window from its frame destroys the form and leads to view_dialog_99, whereas
  // Dismiss only hides it. The setting belongs to the dialog shell, the parent of the form.
  XtVaSetValues(XtParent(form), XmNdeleteResponse, XmDESTROY, NULL);
  if (displa.view_dialog_caption != nullptr)
    XtVaSetValues(XtParent(form), XmNtitle, displa.view_dialog_caption, NULL);
  displa.view_dialog_bulletin_board = form;
  new_parent_s3 = form;
  // Messages raised during the build get the new form as their parent. The guard restores the
  // former one at the end, even after success.
  user_msg.parent = form;
  XtAddCallback(form, XmNdestroyCallback, view_dialog_99, nullptr);
  XtAddCallback(form, XmNfocusCallback, view_dialog_97, nullptr);
  // Step 3: the lists, labels and buttons of the section
  frame f{form, section, nullptr, nullptr, nullptr};
  // A failure here leaves before the form is managed or registered, so the guard has no
  // registration to undo.
  if (!build_layout(&f, &guard.header)) return;
  // Step 4: show the form and register it with the cursors
  XtManageChild(form);
  force_update(form);
  // registered is set only after this call succeeds, so that the guard does not remove a form that
  // was not accepted.
  if (!manage_cursors(1, form)) return;
  guard.registered = true;
  manage_cursors(2, nullptr);
  // Step 5: the group lists filled
  if (view_s3.raster_groups != nullptr && !get_GIS_groups(0, view_s3.raster_groups)) return;
  // A null list means that the section has no such column. The kind is 0 for raster and background
  // and 1 for vector. All groups must be loaded before step 6, which searches them by description.
  if (view_s3.background_groups != nullptr && !get_GIS_groups(0, view_s3.background_groups)) return;
  if (view_s3.vector_groups != nullptr && !get_GIS_groups(1, view_s3.vector_groups)) return;
  // Step 6: the rows of what is shown selected
  if (view_s3.raster_groups != nullptr && !initial_raster_rows()) return;
  if (view_s3.vector_groups != nullptr && !initial_vector_rows()) return;
  if (view_s3.background_groups != nullptr && !initial_background_rows()) return;
  // Comes after the layout because it needs the finished controls and the header that
  // fill_color_table_list read.
  build_sensitivity(section, &guard.header);
  // Step 7: the form is complete
  guard.ok = true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------
int view_dialog_section(void) {
  // The sign tells shown from hidden and the size is the section: 5 and -5 both give 5. Zero or
  // anything beyond 7 gives 0, which callers take as no section.
  const int s = displa.view_dialog < 0 ? -displa.view_dialog : displa.view_dialog;
  return s >= 1 && s <= 7 ? s : 0;
}

// The result points into displa, so writing through it changes the stored settings of that plane.
// It does not follow a later change of raster_mode and must be fetched again. Any mode other than
// 1 to 3 gives the single image.
view_plane view_plane_of(int mode) {
  switch (mode) {
    case 1:
      return {displa.default_raster_layer_red,
              displa.raster_layer_red,
              &displa.tiles_red,
              displa.tiles_name_red,
              &displa.detail_red,
              &displa.bright_red,
              &displa.dim_red};
    case 2:
      return {displa.default_raster_layer_green,
              displa.raster_layer_green,
              &displa.tiles_green,
              displa.tiles_name_green,
              &displa.detail_green,
              &displa.bright_green,
              &displa.dim_green};
    case 3:
      return {displa.default_raster_layer_blue,
              displa.raster_layer_blue,
              &displa.tiles_blue,
              displa.tiles_name_blue,
              &displa.detail_blue,
              &displa.bright_blue,
              &displa.dim_blue};
    default:
      return {displa.default_raster_layer,
              displa.raster_layer,
              &displa.tiles,
              displa.tiles_name,
              &displa.detail,
              &displa.bright,
              &displa.dim};
  }
}

bool view_composite_shown(void) {
  return displa.raster_layer_red[0] != '\0' || displa.raster_layer_green[0] != '\0' ||
         displa.raster_layer_blue[0] != '\0';
}

Boolean view_cross_raster_mode(int old_mode) {
  // displa.raster_mode must already hold the new mode. Only a move between the single image and
  // the planes matters: 1 to 3 does nothing, while 2 to 4 draws raster_layer if there is one.
  const bool was_single = old_mode == 4, single = displa.raster_mode == 4;
  if (was_single == single) return True;
  bool draw = false, erase = false;
  if (single) {
    draw = displa.raster_layer[0] != '\0';
    // The erase is needed when the new side has nothing to draw but the old side left a picture.
    // If both sides are empty, the window is left as it is.
    erase = !draw && view_composite_shown();
  } else {
    draw = view_composite_shown();
    erase = !draw && displa.raster_layer[0] != '\0';
  }
  if (draw) {
    // The raster is drawn first so that the vector layers come on top of it. -1 is the only result
    // treated as failure.
    if (raster_image(1) == -1) return False;
    if (displa.number_of_vector_layers > 0 && !vector_image(0)) return False;
  } else if (erase) {
    return raster_erase();
  }
  return True;
}

Boolean view_layer_group(const char *layer, int32_t tiles, const char *function, int32_t step,
                         int32_t *code, char *description) {
  // Emptied first, so that a description still empty after the lookup can be recognised as not
  // found.
  description[0] = '\0';
  // A nonzero tiles value is itself the group code, so the layer name is not needed. Otherwise the
  // path is from layer to table and from table to group.
  if (tiles != 0) {
    *code = tiles;
    if (!get_group_code_info(tiles, nullptr, nullptr, description)) return False;
    if (description[0] == '\0')
      return report_failure(-1, "Product group table description not found", function, step);
    return True;
  }
  char table[ORVEN_NAME_SIZE] = "";
  if (!get_layer_table(layer, table)) return False;
  if (table[0] == '\0')
    return report_failure_format(-1, function, step, "Layer \"%s\" not found", layer);
  if (!get_table_info(table, nullptr, code, description)) return False;
  // -1 from the table lookup means that no group belongs to the table. code has been overwritten
  // by then, so callers must not use it after False.
  if (*code == -1)
    return report_failure(-1, "Product group table description not found", function, step + 1);
  return True;
}

void view_list_insert(Widget list, const char *text, int position) {
  XmString item = text_of(text, "LIST");
  // Positions count from 1, and 0 would append at the end. The list copies the item, so the local
  // string is freed at once.
  XmListAddItemUnselected(list, item, position);
  XmStringFree(item);
}

int view_list_row(Widget list, const char *text) {
  // Rows count from 1, so 0 can stand for "no such row". A missing list, a null name and an empty
  // name give the same answer as a text that is not found.
  if (list == nullptr || text == nullptr || text[0] == '\0') return 0;
  XmString item = text_of(text, "LIST");
  int row = XmListItemPos(list, item);
  XmStringFree(item);
  return row;
}

std::string view_list_text(Widget list, int position) {
  int count = 0;
  XmStringTable items = nullptr;
  // items points to the list's own array, so it must not be freed or changed. The text made from
  // one item below is a new allocation, which XtFree releases after it has been copied.
  XtVaGetValues(list, XmNitemCount, &count, XmNitems, &items, NULL);
  if (position < 1 || position > count || items == nullptr) return "";
  char *value = nullptr;
  if (!XmStringGetLtoR(items[position - 1], const_cast<char *>("LIST"), &value) || value == nullptr)
    return "";
  std::string text = view_trimmed(value);
  XtFree(value);
  return text;
}

void view_list_select(Widget list, int position) {
  XmListSelectPos(list, position, False);
  int top = 0, visible = 0;
  XtVaGetValues(list, XmNtopItemPosition, &top, XmNvisibleItemCount, &visible, NULL);
  // Scrolls only when the row is out of sight. With top row 3 and 5 visible, rows 3 to 7 stay
  // where they are, while row 8 becomes the new top.
  if (position < top || position >= top + visible) XmListSetPos(list, position);
}

bool view_tiled_group(int32_t code) {
  // Both ends of each range belong to it: 800, 899, 1000 and 1099 are tiled, 900 and 0 are not.
  return (code >= 800 && code <= 899) || (code >= 1000 && code <= 1099);
}

void view_kinds_for_group(int32_t code) {
  for (Widget w : view_s3.kinds)
    if (w != nullptr) XtSetSensitive(w, view_tiled_group(code) ? True : False);
}

std::string view_trimmed(const char *text) {
  // Null is treated like an empty text. Blanks inside the text are kept: "  a b \n" becomes "a b",
  // and a text of blanks alone becomes empty.
  std::string s = text != nullptr ? text : "";
  const size_t first = s.find_first_not_of(" \t\n");
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of(" \t\n");
  return s.substr(first, last - first + 1);
}

Boolean view_read_header(const char *layer, raster_header *header) {
  char name[ORVEN_NAME_SIZE];
  char path[ORVEN_PATH_SIZE];
  snprintf(name, sizeof name, "%s", layer);
  // Freed before reading so that one header can serve several layers in turn. The caller must have
  // initialised it once. After a failure it holds no usable layer.
  free_raster_header(header);
  return get_GIS_file(name, path) && read_raster_header(path, header) ? True : False;
}

void view_fill_color_tables(Widget list, raster_header *header, bool *has_default) {
  *has_default = false;
  // Bounded by the count in the header and by the size of the descriptor table, so a count that is
  // too large cannot read past the table.
  for (int k = 1; k <= header->number_of_color_tables && k <= ORVEN_RASTER_COLOR_TABLES; ++k) {
    std::string text = view_trimmed(header->*raster_color_table_descriptors[k - 1]);
    // "Default" counts as the default table only in first place, in upper or lower case. It is
    // held back here to get a fixed row instead of a sorted one.
    if (k == 1 && strcasecmp(text.c_str(), "Default") == 0) {
      *has_default = true;
      continue;
    }
    list_add_sorted(list, text.c_str());
  }
  // The fixed rows go in after the sorted ones, which puts them on top: row 1 "Gray scale", row 2
  // "Default" if there is one, then the rest. Existing rows are not cleared, so the list should be
  // empty on entry.
  view_list_insert(list, "Gray scale", 1);
  if (*has_default) view_list_insert(list, "Default", 2);
}

void view_sensitive(std::initializer_list<Widget> widgets, bool sensitive) {
  // Null entries are allowed, which lets callers name controls that the current section may not
  // have.
  for (Widget w : widgets)
    if (w != nullptr) XtSetSensitive(w, sensitive ? True : False);
}

void view_colour_controls(bool sensitive) {
  view_sensitive({view_s3.bright_label, view_s3.bright_bar, view_s3.dim_label, view_s3.dim_bar,
                  view_s3.detail_box},
                 sensitive);
}

void view_table_controls(bool sensitive) {
  view_sensitive({view_s3.tables_box, view_s3.tables_label, view_s3.tables_list}, sensitive);
  // The scrolled window is set too, so that its scroll bars follow the list. The test comes first
  // because XtParent needs a real widget.
  if (view_s3.tables_list != nullptr) view_sensitive({XtParent(view_s3.tables_list)}, sensitive);
}

void view_detail_toggle(int detail) {
  for (int k = 0; k < 5; ++k)
    if (view_s3.detail_toggles[k] != nullptr)
      XmToggleButtonSetState(view_s3.detail_toggles[k], k == detail ? True : False, False);
}

void view_set_label(Widget label, const char *text, const char *tag) {
  if (label == nullptr) return;
  XmString s = text_of(text, tag);
  XtVaSetValues(label, XmNlabelString, s, NULL);
  XmStringFree(s);
}

void view_show_bars(uint32_t bright, uint32_t dim, const char *tag) {
  char text[64];
  // The texts repeat the formats of build_colors_column, so both places must change together. The
  // label shows the value as given and the bar stops at 100: 130 reads "130% off top" with the
  // slider at its end.
  snprintf(text, sizeof text, "%ld%% off top", static_cast<long>(bright));
  view_set_label(view_s3.bright_label, text, tag);
  snprintf(text, sizeof text, "%ld%% off bottom", static_cast<long>(dim));
  view_set_label(view_s3.dim_label, text, tag);
  if (view_s3.bright_bar != nullptr)
    XtVaSetValues(view_s3.bright_bar, XmNvalue, static_cast<int>(bright > 100 ? 100 : bright),
                  NULL);
  if (view_s3.dim_bar != nullptr)
    XtVaSetValues(view_s3.dim_bar, XmNvalue, static_cast<int>(dim > 100 ? 100 : dim), NULL);
}

// ---------------------------------------------------------------------------
// view_dialog and its own callbacks
// ---------------------------------------------------------------------------
void view_dialog(void) {
  // Step 1: a shown form stays
  if (displa.view_dialog > 0 && displa.new_dialog == 0) return;
  // Step 2: a new section replaces what exists
  bool replaced = false;
  // Opening section 5 while section 2 exists sets view_dialog to 5 and turns new_dialog from a
  // request into a count of one pending destruction. With no form yet, the other branch below just
  // takes the section and clears the request.
  if (displa.new_dialog != 0 && displa.view_dialog != 0) {
    Widget old = displa.view_dialog_bulletin_board;
    displa.view_dialog = displa.new_dialog;
    // Must be set before XtDestroyWidget, because view_dialog_99 may run inside that call. If it
    // found 0 there, it would clear view_dialog and the new section would be lost.
    displa.new_dialog = 1;
    replaced = true;
    if (old != nullptr) {
      // The old form is taken off the cursors' list here, since view_dialog_99 does not do so
      // while a replacement is pending.
      manage_cursors(255, old);
      XtDestroyWidget(old);
    } else {
      // Without a form there will be no destroy callback to count down, so the count is cleared by
      // hand.
      displa.new_dialog = 0;
    }
  } else if (displa.new_dialog != 0) {
    displa.view_dialog = displa.new_dialog;
    displa.new_dialog = 0;
  }
  // Step 3: a form hidden by Dismiss comes back as it was
  Widget form = displa.view_dialog_bulletin_board;
  // After a replacement the stored pointer may still be the old form, because view_dialog_99 does
  // not clear it in that case. The replaced flag keeps that form from being managed again;
  // build_form then overwrites the pointer.
  if (!replaced && form != nullptr && displa.new_dialog == 0) {
    XtManageChild(form);
    // Turns the hidden mark back into shown, for example -3 into 3.
    if (displa.view_dialog < 0) displa.view_dialog = static_cast<signed char>(-displa.view_dialog);
    // The cursor position and graphic window dialogs come back too, but only if they belong to
    // this form.
    if (cursor_pos.bulletin_board != nullptr && cursor_pos.parent == form)
      XtManageChild(cursor_pos.bulletin_board);
    if (graphic_windo.bulletin_board != nullptr && graphic_windo.parent == form)
      XtManageChild(graphic_windo.bulletin_board);
    return;
  }
  // Step 4: a new form for the section chosen
  if (view_dialog_section() == 0) return;
  build_form();
}

void view_dialog_23(Widget, XtPointer, XtPointer) {
  if (displa.view_dialog_bulletin_board != nullptr)
    XtUnmanageChild(displa.view_dialog_bulletin_board);
  // The negative sign remembers the section of the hidden form for the next view_dialog call.
  // Testing for a positive value keeps a repeated call from flipping it back to shown.
  if (displa.view_dialog > 0) displa.view_dialog = static_cast<signed char>(-displa.view_dialog);
}

void view_dialog_97(Widget, XtPointer, XtPointer) {
  view_dialog_98();
}

void view_dialog_98(void) {
  // The message destination is borrowed for the status label and then put back, so that showing a
  // hint on focus does not redirect later messages. The other fields are left as set here.
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_STATUS_LABEL;
  user_msg.function = nullptr;
  user_msg.id = 0;
  user_msg.option = 0;
  user_msg.text = HINTS[view_dialog_section()];
  user_message();
  user_msg.destination = destination;
}

void view_dialog_99(Widget widget, XtPointer, XtPointer) {
  displa.region = 0;
  // No replacement is pending, so the form was really closed. All state is cleared, and the next
  // request has to build a new form.
  if (displa.new_dialog == 0) {
    displa.view_dialog = 0;
    manage_cursors(255, widget);
    displa.view_dialog_bulletin_board = nullptr;
    view_s3 = view_dialog_widgets{};
  } else if (displa.new_dialog > 0) {
    // The destroyed form was replaced. The new form may already be built, so its pointer and
    // widgets are left alone and just the count goes down; at 0, the next destruction is treated
    // as a real close.
    --displa.new_dialog;
  }
}
