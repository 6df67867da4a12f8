// The hydrograph windows as one class: a method_window object per window,
// element `index` of vog_data its record (0 the reference window, 1 SCS,
// 2 classic time area, 3 distributed time area, 4 fully distributed).  The
// objects differ only in their prefix texts; whatever depends on the method
// is decided from the record's gui_method when an operation runs.  Each
// object keeps its own copies of the menu and dialog tables (the toolkit
// writes widgets and toggle states into them), and the prefix entries
// (scs_..., cta_..., dta_..., fdm_..., ref_...) hand their calls to it.
//
// Files: vog_windows.cpp (initialisation, opening, menu, units, close),
// vog_method_new.cpp (the New and Recalculate dialog and the generate step),
// vog_method_files.cpp (open and save), vog_method_velocity.cpp (velocity
// and K-factor dialogs), vog_method_curves.cpp (the curves' arithmetic),
// vog_method_entries.cpp (the prefix entries), and the query, details,
// options, drawing, adjustment and reference window files.
#ifndef ORVEN_VOG_METHOD_WINDOW_H
#define ORVEN_VOG_METHOD_WINDOW_H

#include <cstdint>

#include "vog.h"

// Rows of a method window's menubar (row 0 empty, row 17 ends the table).
enum {
  VOG_WMENU_FILE = 1,
  VOG_WMENU_NEW = 2,
  VOG_WMENU_OPEN = 3,
  VOG_WMENU_CLOSE = 4,
  VOG_WMENU_SAVE = 5,
  VOG_WMENU_SAVEAS = 6,
  VOG_WMENU_EXIT = 7,
  VOG_WMENU_EDIT = 8,
  VOG_WMENU_UNDO = 9,
  VOG_WMENU_ADJUST = 10,
  VOG_WMENU_RECALCULATE = 11,
  VOG_WMENU_QUERY = 12,
  VOG_WMENU_QUERY_HYDRO = 13,
  VOG_WMENU_VIEW = 14,
  VOG_WMENU_DETAIL = 15,
  VOG_WMENU_OPTIONS = 16,
  VOG_WMENU_ROWS = 18
};

// Rows of the reference window's menubar (row 0 empty, row 8 ends it).
enum {
  VOG_RMENU_FILE = 1,
  VOG_RMENU_EXIT = 2,
  VOG_RMENU_QUERY = 3,
  VOG_RMENU_QUERY_HYDRO = 4,
  VOG_RMENU_VIEW = 5,
  VOG_RMENU_DETAIL = 6,
  VOG_RMENU_OPTIONS = 7,
  VOG_RMENU_ROWS = 9
};

// Events that change a method window's menu (the menu's state by event).
enum vog_menu_event {
  VOG_EVENT_OPENED,        // the window opened
  VOG_EVENT_CLOSED,        // "Close"
  VOG_EVENT_GENERATED,     // a New generation succeeded
  VOG_EVENT_RECALCULATED,  // a recalculation succeeded
  VOG_EVENT_HYDRO_OPENED,  // a saved hydrograph opened
  VOG_EVENT_SAVED,         // "Save" succeeded
  VOG_EVENT_SAVED_AS,      // "SaveAs" succeeded
  VOG_EVENT_ADJUSTED,      // peak or base adjusted
  VOG_EVENT_COUNT
};

// The status texts of a method window.
extern const char MSG00[];  // "Select File > New... to Generate Hydrograph"
extern const char MSG01[];  // "Ready"
// The velocity dialogs' note on the K-factors' units.
extern const char NOTE01[];
// The status text while the graph is queried.
extern const char vog_query_hydro_message[];

// Metric to English factors of the displayed values, by the names the
// method windows' tests check them under.
constexpr double VOG_FEET_PER_METRE = ZENKIT_FEET_PER_METRE;
constexpr double VOG_SQMI_PER_SQKM = ZENKIT_SQ_MILES_PER_SQ_KM;
constexpr double VOG_CFS_PER_CMS = ZENKIT_CFS_PER_CMS;

// The toolkit callbacks among one window's entries.
struct method_callbacks {
  tXCB4 main_call, menu_call, new1_call, new2_call, new3_call, new4_call, new5_call, new_call,
      saveas_call, velocity_call, kfactors_call, qhydro_call, qhydro_dlg_cb, display_call,
      autoclear_call, display_export_cb, adjust_call;
};
// The callbacks of record `index`'s entries (vog_method_entries.cpp); the
// reference window has those of its own entries, none for the others.
const method_callbacks &vog_callbacks(int index);

class method_window {
 public:
  // index: the record's element of vog_data; prefix: "SCS", "Reference"...;
  // lower: the entries' prefix ("scs", "ref"), which names the reports.
  method_window(int index, const char *prefix, const char *lower);

  const int index;
  const char *const prefix;
  const char *const lower;
  tVOG *pdata;  // the record of the operation in progress

  // --- tables (the same content in every object) -------------------------
  tXBUTTON menu_list[VOG_WMENU_ROWS];
  tXBUTTON new1_list[4];  // SCS variant
  tXBUTTON new2_list[6];  // velocity method
  tXBUTTON new3_list[4];  // viewing toggles
  tXBUTTON new4_list[4];  // shape
  tXBUTTON new5_list[4];  // channel
  tXTRIBOX new6_list[7];  // parameters, rows 1 to 6
  tXTRIBOX saveas_list[2];
  tXTRIBOX velocity_list[10];
  tXTRIBOX kfactors_list[8];
  tXTRIBOX qhydro_list[4];
  tXTRIBOX details_list[8];  // six rows, seven in the reference window
  tXBUTTON editbox_list[3];
  tXBUTTON display_list[5];
  tXBUTTON autoclear_list[4];
  tXBUTTON interval_list[10];
  tXTRIBOX adjust_list[3];
  tXBUTTON ref_menu_list[VOG_RMENU_ROWS];

  // --- helpers -------------------------------------------------------------
  // The record carried by a window (pdata set to it), none without one.
  tVOG *record_of(ADDR window);
  // The record of a dialog's parent window (pdata set to it).
  tVOG *record_of_dialog(ADDR dialog);
  // The routine name "<lower>_<what>" of a report.
  const char *name(const char *what);
  // Makes a menubar row usable or not (nothing before the menubar exists).
  void menu_sensitive(int row, Boolean sensitive);
  Boolean menu_is_sensitive(int row);
  // The menu's states after an event.
  void menu_event(vog_menu_event event);
  // The window title: buff, with " (edited)" when asked.
  void show_title(Boolean edited);
  // This window's callbacks.
  const method_callbacks &calls() const { return vog_callbacks(index); }
  // The stepped export curve of the record's current ordinates at its
  // export interval.
  void make_export(tVOG *record);

  // --- the window (vog_windows.cpp) ----------------------------------------
  void init(ADDR addr, int method);
  ADDR main_window(ADDR addr, int method, int32_t basin, const char *rivers, const char *landcover);
  int main_call(ADDR window, const char *data);
  void exit_window(ADDR window);
  int menu_call(ADDR window, int item);
  void units(ADDR addr, int units);
  void save_config(ADDR addr);
  void close_hydrograph(ADDR window);

  // --- New and Recalculate (vog_method_new.cpp) ----------------------------
  void new_dialog(ADDR addr, int arg);
  int new1_call(ADDR dialog, int row);
  int new2_call(ADDR dialog, int row);
  int new3_call(ADDR dialog, int row, const char *state);
  int new4_call(ADDR dialog, int row);
  int new5_call(ADDR dialog, int row);
  int new_call(ADDR dialog, const char *data);
  void new_data(ADDR dialog);
  Boolean generate(ADDR window);

  // --- open and save (vog_method_files.cpp) --------------------------------
  void open_it(ADDR addr);
  int open_the_hydro(ADDR addr);
  void saveas_dialog(ADDR addr);
  int saveas_call(ADDR dialog, const char *data);
  void savefile(ADDR addr);

  // --- velocity and K-factor dialogs (vog_method_velocity.cpp) -------------
  void velocity_dialog(ADDR addr);
  int velocity_call(ADDR dialog, const char *data);
  void velocity_data(ADDR addr, int arg);
  void kfactors_dialog(ADDR addr);
  int kfactors_call(ADDR dialog, const char *data);
  void kfactors_data(ADDR addr, int arg);

  // --- query, details and options --------------------------------------------
  void qhydro_dialog(ADDR addr);
  int qhydro_call(ADDR window, ADDR data, ADDR point, ADDR code);
  void qhydro_data(ADDR addr, int arg);
  void qhydro_clear(ADDR addr);
  int qhydro_dlg_cb(ADDR dialog, const char *data);
  void details(ADDR addr);
  void details_data(ADDR addr, int arg);
  void details_clear(ADDR addr);
  void display(ADDR addr);
  int display_call(ADDR dialog, int item, const char *state);
  int autoclear_call(ADDR dialog, int item);
  int display_export_cb(ADDR dialog, int item);

  // --- graph drawing ----------------------------------------------------------
  // Draws the record's hydrograph (arg none) or erases it (arg "B...").
  void drawit(const char *arg);

  // --- peak and base adjustment ------------------------------------------------
  void adjust(ADDR addr);
  int adjust_call(ADDR dialog);
  void adjust_peak(ADDR addr, double value);
  void adjust_base(ADDR addr, double value);
  void restore(ADDR addr);

  // --- the reference window (object of index 0) ----------------------------
  void ref_init(ADDR addr, int method);
  ADDR ref_main(ADDR addr);
  int ref_open_the_hydro(ADDR addr);
  int ref_main_call(ADDR window, const char *data);
  void ref_exit(ADDR window);
  int ref_menu_call(ADDR window, int item);
};

// --- the curves' arithmetic (vog_method_curves.cpp), no display needed -----

// The factor that turns a running sum of flows (m3/s) at a time step of
// `step` hours into percent of one inch (0.0254 m) of runoff over `area`
// square kilometres.
double vog_mass_factor(double step, double area);
// The mass curve of n ordinates: the flows' times and their running sum
// (mass 0 = flow 0) times the factor of the first two ordinates' step.
// Nothing for fewer than two ordinates.
void vog_mass_curve(const tDD *flow, int32_t n, double area, tDD *mass);
// The channel percentage handed to the channel map: -1 for the rivers
// layer ('R'), else the channel accumulation in percent of the basin area,
// truncated toward zero and held to a signed byte.
int8_t vog_channel_percent(int chan_optn, double channaccum, double area);
// The export interval of a storm duration: whole hours, truncated.
int vog_export_interval(double duration);
// The number at the start of a text box's text into *value; a text without
// one (empty, none, letters first) leaves *value and gives False.
Boolean vog_box_number(const char *text, double *value);

// The generate step's computation on a record (steps 3 to 8): time map and
// ordinates from the hydrograph computation, results and curves into the
// record.  `parent` is the computation's message parent, `window` the one
// of the step's own reports (none prints them); *warnings receives the
// time-area methods' warning text (none when there is none).  True when
// the record holds the new hydrograph.
Boolean vog_generate_hydrograph(tVOG *record, Widget parent, ADDR window, const char **warnings);

// "Save" of a named hydrograph (vog_method_files.cpp): its row and file
// replaced at once by the window's hydrograph.  The new file is written
// beside the old one, the old row is deleted and the new one inserted in
// one transaction, and the file is renamed over the old one before the
// commit; any failure (reported) leaves row and file as they were.  0
// saved, 1 not.
int vog_replaceit(ADDR window, tVOG *record, const char *hydrograph_name);

// The objects: the reference window and the four method windows.
extern method_window vog_reference_window, vog_scs_window, vog_cta_window, vog_dta_window,
    vog_fdm_window;
// The object of record `index` (0 to 4), none outside.
method_window *vog_window_object(int index);

// --- prefix entries (vog_method_entries.cpp): the operations by name --------
// Callbacks (tXCB4) take the window or dialog first; the others as named.
#define VOG_ENTRY_PROTOTYPES(p)                                                                   \
  void p##_init(ADDR addr, int method);                                                           \
  ADDR p##_main(ADDR addr, int method, int32_t basin, const char *rivers, const char *landcover); \
  int p##_main_call(ADDR window, ADDR data, ADDR, ADDR);                                          \
  void p##_exit(ADDR window);                                                                     \
  int p##_menu_call(ADDR window, ADDR item, ADDR, ADDR);                                          \
  int p##_units(ADDR addr);                                                                       \
  void p##_units(ADDR addr, int units);                                                           \
  void p##_save_config(ADDR addr);                                                                \
  void p##_new_dialog(ADDR addr, int arg);                                                        \
  int p##_new1_call(ADDR dialog, ADDR item, ADDR client, ADDR state);                             \
  int p##_new2_call(ADDR dialog, ADDR item, ADDR client, ADDR state);                             \
  int p##_new3_call(ADDR dialog, ADDR item, ADDR client, ADDR state);                             \
  int p##_new4_call(ADDR dialog, ADDR item, ADDR client, ADDR state);                             \
  int p##_new5_call(ADDR dialog, ADDR item, ADDR client, ADDR state);                             \
  int p##_new_call(ADDR dialog, ADDR data, ADDR, ADDR);                                           \
  void p##_new_data(ADDR dialog);                                                                 \
  Boolean p##_generate(ADDR window);                                                              \
  void p##_open_it(ADDR addr);                                                                    \
  int p##_open_the_hydro(ADDR addr);                                                              \
  void p##_saveas_dialog(ADDR addr);                                                              \
  int p##_saveas_call(ADDR dialog, ADDR data, ADDR, ADDR);                                        \
  void p##_savefile(ADDR addr);                                                                   \
  void p##_velocity_dialog(ADDR addr);                                                            \
  int p##_velocity_call(ADDR dialog, ADDR data, ADDR, ADDR);                                      \
  void p##_velocity_data(ADDR addr, int arg);                                                     \
  void p##_kfactors_dialog(ADDR addr);                                                            \
  int p##_kfactors_call(ADDR dialog, ADDR data, ADDR, ADDR);                                      \
  void p##_kfactors_data(ADDR addr, int arg);                                                     \
  void p##_qhydro_dialog(ADDR addr);                                                              \
  int p##_qhydro_call(ADDR window, ADDR data, ADDR point, ADDR code);                             \
  void p##_qhydro_data(ADDR addr, int arg);                                                       \
  void p##_qhydro_clear(ADDR addr);                                                               \
  int p##_qhydro_dlg_cb(ADDR dialog, ADDR data, ADDR, ADDR);                                      \
  void p##_details(ADDR addr);                                                                    \
  void p##_details_data(ADDR addr, int arg);                                                      \
  void p##_details_clear(ADDR addr);                                                              \
  void p##_display(ADDR addr);                                                                    \
  int p##_display_call(ADDR dialog, ADDR item, ADDR client, ADDR state);                          \
  int p##_autoclear_call(ADDR dialog, ADDR item, ADDR client, ADDR state);                        \
  int p##_display_export_cb(ADDR dialog, ADDR item, ADDR client, ADDR state);                     \
  void p##_drawit(const char *arg);                                                               \
  void p##_adjust(ADDR addr);                                                                     \
  int p##_adjust_call(ADDR dialog, ADDR data, ADDR, ADDR);                                        \
  void p##_adjust_peak(ADDR addr, double value);                                                  \
  void p##_adjust_base(ADDR addr, double value);                                                  \
  void p##_restore(ADDR addr)

VOG_ENTRY_PROTOTYPES(scs);
VOG_ENTRY_PROTOTYPES(cta);
VOG_ENTRY_PROTOTYPES(dta);
VOG_ENTRY_PROTOTYPES(fdm);

// The reference window's entries.
void ref_init(ADDR addr, int method);
ADDR ref_main(ADDR addr);
int ref_open_the_hydro(ADDR addr);
int ref_main_call(ADDR window, ADDR data, ADDR, ADDR);
void ref_exit(ADDR window);
int ref_menu_call(ADDR window, ADDR item, ADDR, ADDR);
int ref_units(ADDR addr);
void ref_units(ADDR addr, int units);
void ref_qhydro_dialog(ADDR addr);
int ref_qhydro_call(ADDR window, ADDR data, ADDR point, ADDR code);
void ref_qhydro_data(ADDR addr, int arg);
void ref_qhydro_clear(ADDR addr);
int ref_qhydro_dlg_cb(ADDR dialog, ADDR data, ADDR, ADDR);
void ref_details(ADDR addr);
void ref_details_data(ADDR addr, int arg);
void ref_display(ADDR addr);
int ref_display_call(ADDR dialog, ADDR item, ADDR client, ADDR state);
int ref_autoclear_call(ADDR dialog, ADDR item, ADDR client, ADDR state);
int ref_display_export_cb(ADDR dialog, ADDR item, ADDR client, ADDR state);
void ref_drawit(const char *arg);

#endif
