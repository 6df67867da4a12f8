// The arithmetic of a hydrograph window's graph, Query, Details, Options and
// Adjust dialogs, kept apart from the widgets so that tables of cases reach
// it without a display.  Times are hours, flows m3/s, areas km2; the display
// units ('E' English, 'M' metric) only change what the texts show.
#ifndef ORVEN_VOG_WINDOW_TOOLS_H
#define ORVEN_VOG_WINDOW_TOOLS_H

#include <cstdint>
#include <string>
#include <vector>

#include "vog_method_window.h"

// The flow factor of the display units: cfs in English, m3/s otherwise.
double vog_flow_factor(int units);

// ---------------------------------------------------------------------------
// vog_query_values.cpp, vog_method_views.cpp: Query, Details and Options
// ---------------------------------------------------------------------------

// What a pick at a time on the graph gives.
enum vog_query_outcome {
  VOG_QUERY_VALUE = 0,    // flow and mass read
  VOG_QUERY_OUTSIDE = 1,  // before the first or after the last ordinate: no error
  VOG_QUERY_ERROR1 = 2,   // the first two ordinates are not in time order
  VOG_QUERY_ERROR2 = 3,   // the step puts the time outside the ordinates
  VOG_QUERY_ERROR3 = 4    // a time past the last ordinate by the step
};
// The text of an error outcome ("Data Error1" ...), none for the others.
const char *vog_query_error_text(vog_query_outcome outcome);
// Flow and mass at time t by linear interpolation between the ordinates
// around it (n points each; mass may be none, its value then 0).  A pick
// on the last ordinate reads that ordinate only.
vog_query_outcome vog_query_at(const tDD *flow, const tDD *mass, int32_t n, double t,
                               double *flow_out, double *mass_out);

// The texts of the Query rows (mass, flow, time), all empty without a
// hydrograph; the flow row's unit text.
struct vog_query_texts {
  std::string mass, flow, time;
};
vog_query_texts vog_query_row_texts(const tVOG &record, int units);
const char *vog_flow_unit(int units);
const char *vog_area_unit(int units);

// The texts of the Details rows: a method window's six (conc., base, lag,
// peak time, peak flow, area) or the reference window's seven (storm
// duration first).  A value not shown is an empty text.
std::vector<std::string> vog_details_row_texts(const tVOG &record, int units, bool reference);

// The "Edited?" mark of a window's Details: its table row and the live
// toggle of an open dialog.
void vog_edited_mark(method_window *window, Boolean edited);

// Export intervals of the Options rows 1 to 8 (hours), and the row of an
// interval (0 for one the rows do not hold).
extern const int vog_export_intervals[8];
int vog_interval_row(int interval);

// ---------------------------------------------------------------------------
// vog_graph.cpp: the graph drawing
// ---------------------------------------------------------------------------

// A curve as drawn: point 0 at the origin, every later point's value times
// factor.
std::vector<tDD> vog_drawing_copy(const tDD *curve, int32_t n, double factor);

// One call the drawing makes on the graph window, in order.
struct vog_draw_step {
  enum kind_t { CLEAR, SET, DRAW } kind = CLEAR;
  const char *key = nullptr;  // SET: "MAXX", "MINX", "MAXY" or "MINY"
  std::string value;          // SET: its text
  int bits = 0;               // DRAW: draw_graphs flags
  std::vector<tDD> points;    // DRAW: the points
};
// The calls that draw (erase false) or erase (erase true) the record's
// curves, with the record's axis texts and is_displayed brought up to date
// as the drawing leaves them.  Empty when the erase has nothing to do.
std::vector<vog_draw_step> vog_draw_plan(tVOG *record, bool erase, int units);
// Makes the calls on the graph window.
void vog_draw_run(ADDR graphs, std::vector<vog_draw_step> &steps);
// The window's drawing (method_window::drawit): none draws, a text starting with 'B' erases;
// nothing without a graph window.
void vog_drawit(tVOG *record, const char *arg);

// ---------------------------------------------------------------------------
// vog_adjust.cpp: peak and base adjustment
// ---------------------------------------------------------------------------

// Trapezoid volume with the step between the first two points.
double vog_curve_volume(const tDD *curve, int32_t n);

// An Adjust box's text: the hours it asks for (0 for no number) and the
// text written back ("+%d" / "%d" of the truncated hours, "+0" when empty).
struct vog_adjust_entry {
  double hours = 0;
  std::string shown;
};
vog_adjust_entry vog_adjust_parse(const char *text);

// What a peak move or base change did.
enum vog_adjust_outcome { VOG_ADJUST_REFUSED = 0, VOG_ADJUST_DONE = 1, VOG_ADJUST_NO_MEMORY = 2 };
// Moves the current peak of the record by s hours, keeping the volume
// (flowpoly, pk_time2, pk_flow2); refused beyond 0.9 x base or before one
// ordinate step.
vog_adjust_outcome vog_shift_peak(tVOG *record, double s);
// Changes the current base time by s hours: stretches the ordinates, keeps
// the volume and moves the peak back to its time (what that move did in
// peak_back).  time_interval2 becomes the stretched step.
vog_adjust_outcome vog_change_base(tVOG *record, double s, vog_adjust_outcome *peak_back);
// The adjusted mass curve of the current ordinates (masspoly, n points):
// percent of one inch of runoff over bs_area.
void vog_rebuild_mass(tVOG *record);
// Whether peak and base time are back at the generated ones while the peak
// flow is not: the adjustments cancelled out.
bool vog_adjustments_cancel(const tVOG &record);
// The generated curve and values back into the current ones (flow, mass,
// the six current values); the export curve is left to the caller.
void vog_restore_curves(tVOG *record);

#endif
