// The hydrograph windows' operations by name: each prefix's entries hand
// their calls to that window's object.  The toolkit's callbacks carry a row
// number or a data text in their second argument and a toggle's state in
// their fourth.
#include <cstdint>

#include "vog_method_window.h"

namespace {

// The toolkit packs the number into the pointer itself, so the address is taken as an integer and
// never followed: an item of (ADDR)3 gives row 3, and a null item gives row 0. Nothing is
// range-checked here; the method that receives the row has to decide what an unknown one means.
int row_of(ADDR item) {
  // The cast goes through intptr_t because a pointer may be wider than int, and a direct
  // reinterpret_cast to a narrower integer does not compile. The second cast then drops the upper
  // bits, which is harmless for values as small as row numbers.
  return static_cast<int>(reinterpret_cast<intptr_t>(item));
}

// Views the argument as characters without copying, so the text belongs to whoever made the call
// and the receiving method must copy what it wants to keep. Null passes through as null:
// saveas_call, for one, tests for that before it looks at the first character. The same helper
// serves the second argument where it is text and the fourth where it is a toggle's state.
const char *text_of(ADDR data) {
  // A static_cast is enough because ADDR is an untyped pointer. Use this only where the argument
  // really is text: a packed row number such as 3 would become the address 3, and reading it would
  // crash.
  return static_cast<const char *>(data);
}

// Reads the global setting at each call, so the one-argument units entries follow whatever is in
// force at that moment, while the two-argument ones use the value their caller gives. The setting
// is narrowed to char on the way.
char units_now() {
  return static_cast<char>(vog_display_units);
}

}  // namespace

// The entries of one method window, `object` its method_window.
#define VOG_ENTRY_DEFINITIONS(p, object)                                                           \
  void p##_init(ADDR addr, int method) {                                                           \
    object.init(addr, method);                                                                     \
  }                                                                                                \
  ADDR p##_main(ADDR addr, int method, int32_t basin, const char *rivers, const char *landcover) { \
    return object.main_window(addr, method, basin, rivers, landcover);                             \
  }                                                                                                \
  int p##_main_call(ADDR window, ADDR data, ADDR, ADDR) {                                          \
    return object.main_call(window, text_of(data));                                                \
  }                                                                                                \
  void p##_exit(ADDR window) {                                                                     \
    object.exit_window(window);                                                                    \
  }                                                                                                \
  int p##_menu_call(ADDR window, ADDR item, ADDR, ADDR) {                                          \
    return object.menu_call(window, row_of(item));                                                 \
  }                                                                                                \
  int p##_units(ADDR addr) {                                                                       \
    object.units(addr, units_now());                                                               \
    return 0;                                                                                      \
  }                                                                                                \
  void p##_units(ADDR addr, int units) {                                                           \
    object.units(addr, units);                                                                     \
  }                                                                                                \
  void p##_save_config(ADDR addr) {                                                                \
    object.save_config(addr);                                                                      \
  }                                                                                                \
  void p##_new_dialog(ADDR addr, int arg) {                                                        \
    object.new_dialog(addr, arg);                                                                  \
  }                                                                                                \
  int p##_new1_call(ADDR dialog, ADDR item, ADDR, ADDR) {                                          \
    return object.new1_call(dialog, row_of(item));                                                 \
  }                                                                                                \
  int p##_new2_call(ADDR dialog, ADDR item, ADDR, ADDR) {                                          \
    return object.new2_call(dialog, row_of(item));                                                 \
  }                                                                                                \
  int p##_new3_call(ADDR dialog, ADDR item, ADDR, ADDR state) {                                    \
    return object.new3_call(dialog, row_of(item), text_of(state));                                 \
  }                                                                                                \
  int p##_new4_call(ADDR dialog, ADDR item, ADDR, ADDR) {                                          \
    return object.new4_call(dialog, row_of(item));                                                 \
  }                                                                                                \
  int p##_new5_call(ADDR dialog, ADDR item, ADDR, ADDR) {                                          \
    return object.new5_call(dialog, row_of(item));                                                 \
  }                                                                                                \
  int p##_new_call(ADDR dialog, ADDR data, ADDR, ADDR) {                                           \
    return object.new_call(dialog, text_of(data));                                                 \
  }                                                                                                \
  void p##_new_data(ADDR dialog) {                                                                 \
    object.new_data(dialog);                                                                       \
  }                                                                                                \
  Boolean p##_generate(ADDR window) {                                                              \
    return object.generate(window);                                                                \
  }                                                                                                \
  void p##_open_it(ADDR addr) {                                                                    \
    object.open_it(addr);                                                                          \
  }                                                                                                \
  int p##_open_the_hydro(ADDR addr) {                                                              \
    return object.open_the_hydro(addr);                                                            \
  }                                                                                                \
  void p##_saveas_dialog(ADDR addr) {                                                              \
    object.saveas_dialog(addr);                                                                    \
  }                                                                                                \
  int p##_saveas_call(ADDR dialog, ADDR data, ADDR, ADDR) {                                        \
    return object.saveas_call(dialog, text_of(data));                                              \
  }                                                                                                \
  void p##_savefile(ADDR addr) {                                                                   \
    object.savefile(addr);                                                                         \
  }                                                                                                \
  void p##_velocity_dialog(ADDR addr) {                                                            \
    object.velocity_dialog(addr);                                                                  \
  }                                                                                                \
  int p##_velocity_call(ADDR dialog, ADDR data, ADDR, ADDR) {                                      \
    return object.velocity_call(dialog, text_of(data));                                            \
  }                                                                                                \
  void p##_velocity_data(ADDR addr, int arg) {                                                     \
    object.velocity_data(addr, arg);                                                               \
  }                                                                                                \
  void p##_kfactors_dialog(ADDR addr) {                                                            \
    object.kfactors_dialog(addr);                                                                  \
  }                                                                                                \
  int p##_kfactors_call(ADDR dialog, ADDR data, ADDR, ADDR) {                                      \
    return object.kfactors_call(dialog, text_of(data));                                            \
  }                                                                                                \
  void p##_kfactors_data(ADDR addr, int arg) {                                                     \
    object.kfactors_data(addr, arg);                                                               \
  }                                                                                                \
  void p##_qhydro_dialog(ADDR addr) {                                                              \
    object.qhydro_dialog(addr);                                                                    \
  }                                                                                                \
  int p##_qhydro_call(ADDR window, ADDR data, ADDR point, ADDR code) {                             \
    return object.qhydro_call(window, data, point, code);                                          \
  }                                                                                                \
  void p##_qhydro_data(ADDR addr, int arg) {                                                       \
    object.qhydro_data(addr, arg);                                                                 \
  }                                                                                                \
  void p##_qhydro_clear(ADDR addr) {                                                               \
    object.qhydro_clear(addr);                                                                     \
  }                                                                                                \
  int p##_qhydro_dlg_cb(ADDR dialog, ADDR data, ADDR, ADDR) {                                      \
    return object.qhydro_dlg_cb(dialog, text_of(data));                                            \
  }                                                                                                \
  void p##_details(ADDR addr) {                                                                    \
    object.details(addr);                                                                          \
  }                                                                                                \
  void p##_details_data(ADDR addr, int arg) {                                                      \
    object.details_data(addr, arg);                                                                \
  }                                                                                                \
  void p##_details_clear(ADDR addr) {                                                              \
    object.details_clear(addr);                                                                    \
  }                                                                                                \
  void p##_display(ADDR addr) {                                                                    \
    object.display(addr);                                                                          \
  }                                                                                                \
  int p##_display_call(ADDR dialog, ADDR item, ADDR, ADDR state) {                                 \
    return object.display_call(dialog, row_of(item), text_of(state));                              \
  }                                                                                                \
  int p##_autoclear_call(ADDR dialog, ADDR item, ADDR, ADDR) {                                     \
    return object.autoclear_call(dialog, row_of(item));                                            \
  }                                                                                                \
  int p##_display_export_cb(ADDR dialog, ADDR item, ADDR, ADDR) {                                  \
    return object.display_export_cb(dialog, row_of(item));                                         \
  }                                                                                                \
  void p##_drawit(const char *arg) {                                                               \
    object.drawit(arg);                                                                            \
  }                                                                                                \
  void p##_adjust(ADDR addr) {                                                                     \
    object.adjust(addr);                                                                           \
  }                                                                                                \
  int p##_adjust_call(ADDR dialog, ADDR, ADDR, ADDR) {                                             \
    return object.adjust_call(dialog);                                                             \
  }                                                                                                \
  void p##_adjust_peak(ADDR addr, double value) {                                                  \
    object.adjust_peak(addr, value);                                                               \
  }                                                                                                \
  void p##_adjust_base(ADDR addr, double value) {                                                  \
    object.adjust_base(addr, value);                                                               \
  }                                                                                                \
  void p##_restore(ADDR addr) {                                                                    \
    object.restore(addr);                                                                          \
  }

// Each line stamps out one window's whole set of entries by pasting the prefix onto the names, so
// scs_menu_call(window, (ADDR)3, ...) ends in vog_scs_window.menu_call(window, 3). An entry added
// to or changed in the macro changes in all four sets at once; the reference window's entries are
// written by hand below and have to be changed separately. The expansions stand outside the
// unnamed namespace, so the functions can be called from other sources. No semicolon follows
// because each expansion ends with a function body.
VOG_ENTRY_DEFINITIONS(scs, vog_scs_window)
VOG_ENTRY_DEFINITIONS(cta, vog_cta_window)
VOG_ENTRY_DEFINITIONS(dta, vog_dta_window)
VOG_ENTRY_DEFINITIONS(fdm, vog_fdm_window)

const method_callbacks &vog_callbacks(int index) {
  // The row is the window's index: 0 reference, 1 scs, 2 cta, 3 dta, 4 fdm. Values are matched to
  // the members of method_callbacks by position alone, and the callbacks share one signature, so
  // two swapped names in a row would still compile and send events to the wrong method. The
  // reference row leaves ten slots null, namely the five numbered New callbacks, the New dialog's
  // own, SaveAs, velocity, K factors and adjust; code taking one of these for index 0 must expect
  // null. Being static, the table outlives the call, so the returned reference stays valid.
  static const method_callbacks callbacks[VOG_WINDOWS] = {
      {ref_main_call, ref_menu_call, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
       nullptr, nullptr, ref_qhydro_call, ref_qhydro_dlg_cb, ref_display_call, ref_autoclear_call,
       ref_display_export_cb, nullptr},
      {scs_main_call, scs_menu_call, scs_new1_call, scs_new2_call, scs_new3_call, scs_new4_call,
       scs_new5_call, scs_new_call, scs_saveas_call, scs_velocity_call, scs_kfactors_call,
       scs_qhydro_call, scs_qhydro_dlg_cb, scs_display_call, scs_autoclear_call,
       scs_display_export_cb, scs_adjust_call},
      {cta_main_call, cta_menu_call, cta_new1_call, cta_new2_call, cta_new3_call, cta_new4_call,
       cta_new5_call, cta_new_call, cta_saveas_call, cta_velocity_call, cta_kfactors_call,
       cta_qhydro_call, cta_qhydro_dlg_cb, cta_display_call, cta_autoclear_call,
       cta_display_export_cb, cta_adjust_call},
      {dta_main_call, dta_menu_call, dta_new1_call, dta_new2_call, dta_new3_call, dta_new4_call,
       dta_new5_call, dta_new_call, dta_saveas_call, dta_velocity_call, dta_kfactors_call,
       dta_qhydro_call, dta_qhydro_dlg_cb, dta_display_call, dta_autoclear_call,
       dta_display_export_cb, dta_adjust_call},
      {fdm_main_call, fdm_menu_call, fdm_new1_call, fdm_new2_call, fdm_new3_call, fdm_new4_call,
       fdm_new5_call, fdm_new_call, fdm_saveas_call, fdm_velocity_call, fdm_kfactors_call,
       fdm_qhydro_call, fdm_qhydro_dlg_cb, fdm_display_call, fdm_autoclear_call,
       fdm_display_export_cb, fdm_adjust_call}};
  // An index outside the table falls back to row 1, the scs window, so the reference returned
  // names a real row whatever is passed: -1 and VOG_WINDOWS both give the scs callbacks. Row 1 has
  // every slot filled, which row 0 has not. A wrong index therefore shows up as scs behaviour and
  // not as an error.
  return callbacks[index >= 0 && index < VOG_WINDOWS ? index : 1];
}

// --- the reference window ---------------------------------------------------------------

void ref_init(ADDR addr, int method) {
  // Six reference entries, for init, main, open_the_hydro, main_call, exit and menu_call, go to
  // methods with a ref_ prefix of their own. The remaining ones call the same method names as the
  // macro's entries do.
  vog_reference_window.ref_init(addr, method);
}
// Takes the parent alone, where the other windows' main entries also carry a method, basin, rivers
// and landcover. The method's ADDR is returned unchanged.
ADDR ref_main(ADDR addr) {
  return vog_reference_window.ref_main(addr);
}
// The result is handed back as it comes, so its meaning is set by the window's own method and not
// by this entry.
int ref_open_the_hydro(ADDR addr) {
  return vog_reference_window.ref_open_the_hydro(addr);
}
// The last two arguments are unnamed because the method has no use for them, but they must stay in
// the signature for the function to fit its slot in the table of vog_callbacks.
int ref_main_call(ADDR window, ADDR data, ADDR, ADDR) {
  return vog_reference_window.ref_main_call(window, text_of(data));
}
void ref_exit(ADDR window) {
  vog_reference_window.ref_exit(window);
}
// Here the second argument is a row and not text, so it goes through row_of, unlike that of
// ref_main_call, although both functions have the same signature.
int ref_menu_call(ADDR window, ADDR item, ADDR, ADDR) {
  return vog_reference_window.ref_menu_call(window, row_of(item));
}
// The two ref_units overloads are told apart by the number of arguments. This one returns an int
// as the macro's does.
int ref_units(ADDR addr) {
  vog_reference_window.units(addr, units_now());
  // A constant: units gives this entry nothing to report, so callers cannot read success or
  // failure from it.
  return 0;
}
// The caller's value is passed on as an int, without the narrowing to char that units_now makes,
// and the global setting is neither read nor changed here.
void ref_units(ADDR addr, int units) {
  vog_reference_window.units(addr, units);
}
void ref_qhydro_dialog(ADDR addr) {
  vog_reference_window.qhydro_dialog(addr);
}
// All four arguments go through as raw ADDRs, because qhydro_call takes them in that form and
// interprets them itself. Converting data with text_of or row_of here would settle its meaning too
// early.
int ref_qhydro_call(ADDR window, ADDR data, ADDR point, ADDR code) {
  return vog_reference_window.qhydro_call(window, data, point, code);
}
void ref_qhydro_data(ADDR addr, int arg) {
  vog_reference_window.qhydro_data(addr, arg);
}
void ref_qhydro_clear(ADDR addr) {
  vog_reference_window.qhydro_clear(addr);
}
// Answers the dialog, where ref_qhydro_call takes a window's events. The two sit side by side in
// the callback table with the same signature, so keep their order there.
int ref_qhydro_dlg_cb(ADDR dialog, ADDR data, ADDR, ADDR) {
  return vog_reference_window.qhydro_dlg_cb(dialog, text_of(data));
}
void ref_details(ADDR addr) {
  vog_reference_window.details(addr);
}
void ref_details_data(ADDR addr, int arg) {
  vog_reference_window.details_data(addr, arg);
}
void ref_display(ADDR addr) {
  vog_reference_window.display(addr);
}
// Both helpers are needed: the second argument is the packed row, the fourth the toggle's state as
// text. The third is ignored. A null state reaches display_call as null.
int ref_display_call(ADDR dialog, ADDR item, ADDR, ADDR state) {
  return vog_reference_window.display_call(dialog, row_of(item), text_of(state));
}
// Only the row is passed on; the toggle's state in the fourth argument is dropped, so
// autoclear_call has to work from the row alone.
int ref_autoclear_call(ADDR dialog, ADDR item, ADDR, ADDR) {
  return vog_reference_window.autoclear_call(dialog, row_of(item));
}
// As with autoclear, the method learns which row was chosen but not the state that came with it.
int ref_display_export_cb(ADDR dialog, ADDR item, ADDR, ADDR) {
  return vog_reference_window.display_export_cb(dialog, row_of(item));
}
// Takes no window address, since the object called already stands for its one window. The text is
// passed unchecked and null is an ordinary value: method_window::open_the_hydro calls its own
// drawit with "B" to erase the curves and with null to show them.
void ref_drawit(const char *arg) {
  vog_reference_window.drawit(arg);
}
