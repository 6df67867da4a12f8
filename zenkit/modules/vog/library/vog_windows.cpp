// The hydrograph windows' objects and their life: initialisation from the
// configuration, opening a method window for the opened basin, its menubar
// and the menu's states by event, the display units, closing the hydrograph
// and the window.  Each window is a graph window that carries its record as
// user data; its close ends the method through vog_end.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vog_method_window.h"

// The prompt a new window's status bar carries from main_window on; menu_call replaces it with
// MSG01 once New has been chosen.
const char MSG00[] = "Select File > New... to Generate Hydrograph";
const char MSG01[] = "Ready";

namespace {

// --- the tables every object copies ------------------------------------------

const tXBUTTON menu_template[VOG_WMENU_ROWS] = {
    {0, 0, "", nullptr, nullptr},
    {VOG_WMENU_FILE, 0, "File", nullptr, nullptr},
    {VOG_WMENU_NEW, VOG_WMENU_FILE, "New...", nullptr, nullptr},
    {VOG_WMENU_OPEN, VOG_WMENU_FILE, "Open...", nullptr, nullptr},
    {VOG_WMENU_CLOSE, 0x1000 | VOG_WMENU_FILE, "Close", nullptr, nullptr},
    {VOG_WMENU_SAVE, 0x1000 | VOG_WMENU_FILE, "Save", nullptr, nullptr},
    {VOG_WMENU_SAVEAS, VOG_WMENU_FILE, "SaveAs...", nullptr, nullptr},
    {VOG_WMENU_EXIT, 0x1000 | VOG_WMENU_FILE, "Exit", nullptr, nullptr},
    {VOG_WMENU_EDIT, 0, "Edit", nullptr, nullptr},
    {VOG_WMENU_UNDO, VOG_WMENU_EDIT, "Undo Adjustments", nullptr, nullptr},
    {VOG_WMENU_ADJUST, 0x1000 | VOG_WMENU_EDIT, "Adjust Hydrograph...", nullptr, nullptr},
    {VOG_WMENU_RECALCULATE, 0x1000 | VOG_WMENU_EDIT, "Recalculate...", nullptr, nullptr},
    {VOG_WMENU_QUERY, 0, "Query", nullptr, nullptr},
    {VOG_WMENU_QUERY_HYDRO, VOG_WMENU_QUERY, "Query Hydrograph...", nullptr, nullptr},
    {VOG_WMENU_VIEW, 0, "View", nullptr, nullptr},
    {VOG_WMENU_DETAIL, VOG_WMENU_VIEW, "Detail...", nullptr, nullptr},
    {VOG_WMENU_OPTIONS, VOG_WMENU_VIEW, "Options...", nullptr, nullptr},
    {17, 0, nullptr, nullptr, nullptr}};

// The reference window's shorter menu, with row numbers of its own. menu_sensitive and menu_event
// index menu_list by the VOG_WMENU_ numbers, so they do not reach these rows.
const tXBUTTON ref_menu_template[VOG_RMENU_ROWS] = {
    {0, 0, "", nullptr, nullptr},
    {VOG_RMENU_FILE, 0, "File", nullptr, nullptr},
    {VOG_RMENU_EXIT, 0x1000 | VOG_RMENU_FILE, "Exit", nullptr, nullptr},
    {VOG_RMENU_QUERY, 0, "Query", nullptr, nullptr},
    {VOG_RMENU_QUERY_HYDRO, VOG_RMENU_QUERY, "Query Hydrograph...", nullptr, nullptr},
    {VOG_RMENU_VIEW, 0, "View", nullptr, nullptr},
    {VOG_RMENU_DETAIL, VOG_RMENU_VIEW, "Detail...", nullptr, nullptr},
    {VOG_RMENU_OPTIONS, VOG_RMENU_VIEW, "Options...", nullptr, nullptr},
    {8, 0, nullptr, nullptr, nullptr}};

// Row numbers equal array positions in these tables, and the row with null pointers closes the
// list. Row 1 carries the 1 here, in step with the sub_method of 1 that init gives method 1.
const tXBUTTON new1_template[4] = {{0, 0, "", nullptr, nullptr},
                                   {1, 1, "Regression SCS ", nullptr, nullptr},
                                   {2, 0, "Segmental SCS", nullptr, nullptr},
                                   {3, 0, nullptr, nullptr, nullptr}};
// Four velocity choices; the 1 on the first agrees with the vel_method of 1 set by init.
const tXBUTTON new2_template[6] = {{0, 0, "", nullptr, nullptr},
                                   {1, 1, "Constant Velocity", nullptr, nullptr},
                                   {2, 0, "Landcover based", nullptr, nullptr},
                                   {3, 0, "Flow Type based", nullptr, nullptr},
                                   {4, 0, "Accumulation based", nullptr, nullptr},
                                   {5, 0, nullptr, nullptr, nullptr}};
// Neither row carries a 1, unlike the choice tables around it.
const tXBUTTON new3_template[4] = {{0, 0, "", nullptr, nullptr},
                                   {1, 0, "View Velocity Parameters", nullptr, nullptr},
                                   {2, 0, "View Landcover K-factors", nullptr, nullptr},
                                   {3, 0, nullptr, nullptr, nullptr}};
const tXBUTTON new4_template[4] = {{0, 0, "", nullptr, nullptr},
                                   {1, 1, "Triangle", nullptr, nullptr},
                                   {2, 0, "Gamma Function", nullptr, nullptr},
                                   {3, 0, nullptr, nullptr, nullptr}};
// The 1 on Rivers goes with the chan_optn of 'R' that init stores, so a change of either default
// has to be made in both places.
const tXBUTTON new5_template[4] = {{0, 0, "", nullptr, nullptr},
                                   {1, 1, "Rivers", nullptr, nullptr},
                                   {2, 0, "Flow Accumulation", nullptr, nullptr},
                                   {3, 0, nullptr, nullptr, nullptr}};
const tXTRIBOX new6_template[7] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                                   {1, 25, "Duration", "-5>P]", {0}, nullptr, 0, 0, 0},
                                   {2, 25, "Coefficient", "-4>P]", {0}, nullptr, 0, 0, 0},
                                   {3, 25, "Curve Number", "-3>P]", {0}, nullptr, 0, 0, 0},
                                   {4, 25, "R Factor", "-5>P]", {0}, nullptr, 0, 0, 0},
                                   {5, 25, "Time Interval", "-2>P]", {0}, nullptr, 0, 0, 0},
                                   {6, 25, "Segments per Cell", "-P]", {0}, nullptr, 0, 0, 0}};
// Here and in the other entry tables without a closing row, the array ends with its last real row,
// so code that walks them cannot count on finding a null label after it.
const tXTRIBOX saveas_template[2] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                                     {1, 32, "Hydrograph Name", "-1>", {0}, nullptr, 0, 0, 0}};
// main_window stores a pointer to the object's copy of this table in the record, so code holding
// only the record can still reach the rows.
const tXTRIBOX velocity_template[10] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                                        {1, 9, "Velocity", "-3>P]", {0}, "m/s", 0, 0, 0},
                                        {2, 9, "Mean Velocity", "-1>P]", {0}, "m/s", 0, 0, 0},
                                        {3, 9, "Channel accum", "-1>P]", {0}, "sq km", 0, 0, 0},
                                        {4, 9, "Basin Area", "-2>P]", {0}, "sq km", 0, 0, 0},
                                        {5, 9, "Channel flow", "-2>P]", {0}, nullptr, 0, 0, 0},
                                        {6, 9, "Overland flow", "-2>P]", {0}, nullptr, 0, 0, 0},
                                        {7, 9, "Swale flow", "-3>P]", {0}, nullptr, 0, 0, 0},
                                        {8, 9, "Channel flow", "-2>P]", {0}, nullptr, 0, 0, 0},
                                        {9, 9, "Overland distance", "-P]", {0}, "ft", 0, 0, 0}};
// Seven land uses, the same count as no_of_uses in init and as the vel_lc values main_window
// copies; the three have to change together.
const tXTRIBOX kfactors_template[8] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                                       {1, 9, "Forested", "-4>P]", {0}, nullptr, 0, 0, 0},
                                       {2, 9, "Fallow", "-5>P]", {0}, nullptr, 0, 0, 0},
                                       {3, 9, "Pasture", "-5>P]", {0}, nullptr, 0, 0, 0},
                                       {4, 9, "Cultivated", "-3>P]", {0}, nullptr, 0, 0, 0},
                                       {5, 9, "Untilled", "-4>P]", {0}, nullptr, 0, 0, 0},
                                       {6, 9, "Grassed W/W", "-3>P]", {0}, nullptr, 0, 0, 0},
                                       {7, 9, "Paved", "-5>P]", {0}, nullptr, 0, 0, 0}};
const tXTRIBOX qhydro_template[4] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                                     {1, 0, "Mass Volume", "-2>P]", {0}, "%", 0, 0, 0},
                                     {2, 0, "Flow Rate", "-3>P]", {0}, "m3/s", 0, 0, 0},
                                     {3, 0, "Time", "-5>P]", {0}, "hr", 0, 0, 0}};
// Must keep the length of qhydro_template, because the constructor picks one of the two in a
// single conditional expression.
const tXTRIBOX ref_qhydro_template[4] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                                         {1, 0, "Mass Volume", "-3>P]", {0}, "%", 0, 0, 0},
                                         {2, 0, "Flow Rate", "-4>P]", {0}, "m3/s", 0, 0, 0},
                                         {3, 0, "Time", "-6>P]", {0}, "hr", 0, 0, 0}};
// Six real rows and a closing one, which brings the table to the eight entries of the reference
// table. With seven entries the constructor's choice between the two would not compile.
const tXTRIBOX details_template[8] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                                      {1, 0, "Time of Conc.", "-1>P]", {0}, "hr", 0, 0, 0},
                                      {2, 0, "Base Time", "-3>P]", {0}, "hr", 0, 0, 0},
                                      {3, 0, "Lag Time", "-3>P]", {0}, "hr", 0, 0, 0},
                                      {4, 0, "Peak Time", "-3>P]", {0}, "hr", 0, 0, 0},
                                      {5, 0, "Peak Flow", "-3>P]", {0}, "m3/s", 0, 0, 0},
                                      {6, 0, "Basin Area", "-2>P]", {0}, "sq km", 0, 0, 0},
                                      {7, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0}};
// Storm Duration comes first and moves every later row down by one: Peak Flow is row 6 here but
// row 5 in a method window. Code that fills either table has to know which window it serves.
const tXTRIBOX ref_details_template[8] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                                          {1, 0, "Storm Duration", "-P]", {0}, "hr", 0, 0, 0},
                                          {2, 0, "Time of Conc.", "-1>P]", {0}, "hr", 0, 0, 0},
                                          {3, 0, "Base Time", "-3>P]", {0}, "hr", 0, 0, 0},
                                          {4, 0, "Lag Time", "-3>P]", {0}, "hr", 0, 0, 0},
                                          {5, 0, "Peak Time", "-3>P]", {0}, "hr", 0, 0, 0},
                                          {6, 0, "Peak Flow", "-3>P]", {0}, "m3/s", 0, 0, 0},
                                          {7, 0, "Basin Area", "-2>P]", {0}, "sq km", 0, 0, 0}};
const tXBUTTON editbox_template[3] = {
    {0, 0, "", nullptr, nullptr}, {1, 0, "", nullptr, nullptr}, {2, 0, nullptr, nullptr, nullptr}};
// Flow Rate starts with the 1 and Mass Volume with 0, matching view_flow True and view_mass False
// in init.
const tXBUTTON display_template[5] = {{0, 0, "", nullptr, nullptr},
                                      {1, 1, "Flow Rate", nullptr, nullptr},
                                      {2, 0, "Mass Volume", nullptr, nullptr},
                                      {3, 0, "Exported Flow", nullptr, nullptr},
                                      {4, 0, nullptr, nullptr, nullptr}};
// The states given here last only until main_window runs, which sets both rows from the record's
// bAutoclear.
const tXBUTTON autoclear_template[4] = {{0, 0, "", nullptr, nullptr},
                                        {1, 1, "Auto Clear", nullptr, nullptr},
                                        {2, 0, "Superimpose", nullptr, nullptr},
                                        {3, 0, nullptr, nullptr, nullptr}};
// Row number and hours agree only up to row 4: row 5 stands for 6 hours, row 7 for 12 and row 8
// for 24. Convert through vog_interval_row and vog_export_intervals rather than using the row as
// an interval.
const tXBUTTON interval_template[10] = {
    {0, 0, "", nullptr, nullptr},         {1, 1, " 1 hour", nullptr, nullptr},
    {2, 0, " 2 hours", nullptr, nullptr}, {3, 0, " 3 hours", nullptr, nullptr},
    {4, 0, " 4 hours", nullptr, nullptr}, {5, 0, " 6 hours", nullptr, nullptr},
    {6, 0, " 8 hours", nullptr, nullptr}, {7, 0, "12 hours", nullptr, nullptr},
    {8, 0, "24 hours", nullptr, nullptr}, {9, 0, nullptr, nullptr, nullptr}};
const tXTRIBOX adjust_template[3] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                                     {1, 5, "Adjust Peak Time by", "-P", {0}, "hrs", 0, 0, 0},
                                     {2, 5, "Adjust Base Time by", "-P", {0}, "hrs", 0, 0, 0}};

// N is deduced from both arrays, so a table whose length differs from the member it fills is
// refused by the compiler instead of being copied short or read past its end.
template <typename T, size_t N>
void copy_table(T (&to)[N], const T (&from)[N]) {
  // Elements are copied one by one, but the label pointers inside them still point at the shared
  // literals; each object owns its rows, not the texts.
  std::copy(from, from + N, to);
}

// The menu's states by event: for each event the columns New and Open,
// Close, Save, SaveAs, the Query menu and item, the Edit menu with Adjust
// and Undo, and Recalculate; 'S' sensitive, 'I' insensitive, ' ' unchanged.
const char *const menu_states[VOG_EVENT_COUNT] = {
    /* OPENED       */ " IIIIII",
    /* CLOSED       */ "SIIIIII",
    /* GENERATED    */ " SSSSSI",
    /* RECALCULATED */ " SSSSS ",
    /* HYDRO_OPENED */ " S SSSS",
    /* SAVED        */ "      S",
    /* SAVED_AS     */ "  I   S",
    /* ADJUSTED     */ "  S    "};
// The rows of each column.
const int menu_columns[7][4] = {{VOG_WMENU_NEW, VOG_WMENU_OPEN, 0, 0},
                                {VOG_WMENU_CLOSE, 0, 0, 0},
                                {VOG_WMENU_SAVE, 0, 0, 0},
                                {VOG_WMENU_SAVEAS, 0, 0, 0},
                                {VOG_WMENU_QUERY, VOG_WMENU_QUERY_HYDRO, 0, 0},
                                {VOG_WMENU_EDIT, VOG_WMENU_ADJUST, VOG_WMENU_UNDO, 0},
                                {VOG_WMENU_RECALCULATE, 0, 0, 0}};

// Reads one configuration value as a number, with the default given as text so that it goes
// through the same conversion as a configured value. Key and default are copied into local
// writable buffers, which cut anything beyond 31 characters; longer keys need a larger buffer.
double config_number(ADDR window, const char *key, const char *default_value) {
  char name[32], fallback[32];
  snprintf(name, sizeof name, "%s", key);
  snprintf(fallback, sizeof fallback, "%s", default_value);
  return str_to_double(get_config(window, name, fallback));
}

}  // namespace

// These globals are built before main starts, and their constructors copy the tables above. Within
// one source file initialisation follows the order of definition, so the tables must stay ahead of
// the objects.
method_window vog_reference_window(VOG_REFERENCE, "Reference", "ref");
method_window vog_scs_window(1, "SCS", "scs");
method_window vog_cta_window(2, "CTA", "cta");
method_window vog_dta_window(3, "DTA", "dta");
method_window vog_fdm_window(4, "FDM", "fdm");

// Maps a method number to its window object and gives null for a number outside the table, so
// callers must test the result.
method_window *vog_window_object(int index) {
  // The position in this list has to equal the index each object was built with: position 3 holds
  // the DTA window, constructed with 3. main_window uses the same number to pick the record in
  // vog_data.
  static method_window *const objects[VOG_WINDOWS] = {
      &vog_reference_window, &vog_scs_window, &vog_cta_window, &vog_dta_window, &vog_fdm_window};
  return index >= 0 && index < VOG_WINDOWS ? objects[index] : nullptr;
}

// Gives the object its own copy of every table, since widgets and states are written into the rows
// at run time and must not be shared between windows. pdata stays null until init, main_window or
// record_of sets it.
method_window::method_window(int index_, const char *prefix_, const char *lower_)
    : index(index_), prefix(prefix_), lower(lower_), pdata(nullptr) {
  copy_table(menu_list, menu_template);
  copy_table(ref_menu_list, ref_menu_template);
  copy_table(new1_list, new1_template);
  copy_table(new2_list, new2_template);
  copy_table(new3_list, new3_template);
  copy_table(new4_list, new4_template);
  copy_table(new5_list, new5_template);
  copy_table(new6_list, new6_template);
  copy_table(saveas_list, saveas_template);
  copy_table(velocity_list, velocity_template);
  copy_table(kfactors_list, kfactors_template);
  // The conditional yields an array, not a pointer, only because both tables have the same type
  // and length; copy_table needs the array to deduce its size.
  copy_table(qhydro_list, index == VOG_REFERENCE ? ref_qhydro_template : qhydro_template);
  copy_table(details_list, index == VOG_REFERENCE ? ref_details_template : details_template);
  copy_table(editbox_list, editbox_template);
  copy_table(display_list, display_template);
  copy_table(autoclear_list, autoclear_template);
  copy_table(interval_list, interval_template);
  copy_table(adjust_list, adjust_template);
}

// --- helpers ------------------------------------------------------------------------

tVOG *method_window::record_of(ADDR window) {
  // Besides returning the record, this makes it the current one in pdata. Methods such as
  // close_hydrograph and show_title work on pdata, so an event handler calls this first. When the
  // window carries no record, pdata keeps its earlier value.
  if (window == nullptr) return nullptr;
  tVOG *record = static_cast<tVOG *>(get_window_info(window, "USERDATA"));
  if (record != nullptr) pdata = record;
  return record;
}

// Goes one step up from a dialog to its parent window, whose user data holds the record; pdata is
// updated on the way, as in record_of.
tVOG *method_window::record_of_dialog(ADDR dialog) {
  if (dialog == nullptr) return nullptr;
  return record_of(get_window_info(dialog, "PARENT"));
}

// Joins the object's lower-case name and the given word, so "init" on the SCS object gives
// "scs_init". The buffer is static and shared by all objects: the next call overwrites it, so copy
// the text if it must outlast that.
const char *method_window::name(const char *what) {
  static char text[64];
  snprintf(text, sizeof text, "%s_%s", lower, what);
  return text;
}

// The row serves as an index into menu_list, which works because every VOG_WMENU_ number equals
// its row's position.
void method_window::menu_sensitive(int row, Boolean sensitive) {
  // Row 0 is the empty leading entry and the last row the closing one; neither is a menu item.
  if (row <= 0 || row >= VOG_WMENU_ROWS - 1) return;
  // The button is null until the menubar has been built and again after exit_window, so a state
  // change at those times is simply skipped.
  if (menu_list[row].button != nullptr) XtSetSensitive(menu_list[row].button, sensitive);
}

// Answers False as well for a row out of range or without a widget, so False does not prove that
// the item exists and is greyed. XtIsSensitive also counts the ancestors: an item under an
// insensitive parent widget reads as insensitive.
Boolean method_window::menu_is_sensitive(int row) {
  if (row <= 0 || row >= VOG_WMENU_ROWS - 1 || menu_list[row].button == nullptr) return False;
  return XtIsSensitive(menu_list[row].button);
}

// Applies one row of menu_states, column by column. For VOG_EVENT_SAVED_AS the text is "  I   S":
// Save (column 2) is switched off, Recalculate (column 6) on, and the other five columns keep the
// state that earlier events left.
void method_window::menu_event(vog_menu_event event) {
  if (event < 0 || event >= VOG_EVENT_COUNT) return;
  const char *states = menu_states[event];
  for (int column = 0; column < 7; ++column) {
    // A blank leaves the state alone, which makes the result depend on the order of events, not on
    // the last one only.
    if (states[column] == ' ') continue;
    // Zeros pad the shorter columns and are skipped below; a column can hold up to four rows.
    for (int row : menu_columns[column])
      if (row != 0) menu_sensitive(row, states[column] == 'S' ? True : False);
  }
}

// buff holds the plain title. The edited form is composed in a local array and never written back,
// so calling with False restores the plain title and repeated calls do not pile up the suffix.
void method_window::show_title(Boolean edited) {
  if (pdata == nullptr || pdata->dialog == nullptr) return;
  if (!edited) {
    set_window_data(pdata->dialog, "TITLE", pdata->buff);
    return;
  }
  char title[300];
  snprintf(title, sizeof title, "%s (edited)", pdata->buff);
  set_window_data(pdata->dialog, "TITLE", title);
}

// --- initialisation --------------------------------------------------------------------

void method_window::init(ADDR addr, int method) {
  // Step 1: the arguments
  if (addr == nullptr) {
    xerror(addr, name("init"), "Null address");
    return;
  }
  // Only methods 1 to 4 are set up here; the reference window's object is refused because it has
  // no method number.
  if (method <= 0 || method > 4) {
    xerror(addr, name("init"), "Bad method");
    return;
  }
  // Step 2: start values
  vog_window_release(method);
  // The release just before replaces the whole record with a fresh one, so every start value has
  // to be set after it; anything assigned earlier would be lost.
  pdata = &vog_data[method];
  tVOG &record = *pdata;
  record.bInitialized = True;
  // Gives 86 to 89 for methods 1 to 4, a different value for each method.
  record.signature = method + 85;
  record.app = record.parent = addr;
  record.dialog = nullptr;
  record.prefix = prefix;
  record.gui_method = method;
  record.chan_optn = 'R';
  record.view_flow = True;
  record.view_mass = False;
  record.is_displayed = record.is_generated = False;
  // Only method 1 gets these two; for the others they stay as the fresh record has them.
  if (method == 1) {
    record.sub_method = 1;
    record.shape = 0;
  }
  record.vel_method = 1;
  record.duration = 1.0;
  record.no_of_uses = 7;
  for (int32_t &code : record.use_lc) code = 0;
  // Only a start value: main_window replaces it with half the basin area.
  record.channaccum = -1;
  // Step 3: the method's keys of the configuration
  if (method == 1) {
    // The defaults apply when the configuration lacks the key. Method 1 takes a coefficient and a
    // curve number, while the other methods take the R factor instead.
    record.coefficient = config_number(addr, "SCSCOEFFICIENT", "484.0");
    record.curvenumber = config_number(addr, "SCSCURVENUMBER", "70.0");
  } else {
    record.R_factor = config_number(addr, "VOGRFACTOR", "0.7");
  }
  if (method == 4) {
    // The key and its default are local arrays, as in config_number, but the value is converted to
    // an integer here.
    char key[] = "FDMSEGMENTS", segments[] = "10";
    record.segments = static_cast<int32_t>(str_to_long(get_config(addr, key, segments)));
    // The key is in minutes, the record in hours.
    record.time_interval_2 = config_number(addr, "FDMTIMEINTERVAL", "2.0") / 60;
  }
  // Read for all four methods, replacing the 1.0 set further up.
  record.duration = config_number(addr, "VOGDURATION", "1.00");
}

// --- opening ---------------------------------------------------------------------------

ADDR method_window::main_window(ADDR addr, int method, int32_t basin, const char *rivers,
                                const char *landcover) {
  // Step 1: the arguments
  const char *refusal = nullptr;
  // The tests run in order and the first that fails gives the message. Zero is refused as a basin
  // number even if the opened basin's number is also 0. A null landcover is accepted, unlike null
  // rivers.
  if (addr == nullptr)
    refusal = "Null address";
  else if (method < 1 || method > 4)
    refusal = "Bad method";
  else if (basin == 0 || basin != vog_opened_basin_id)
    refusal = "No basin";
  else if (rivers == nullptr)
    refusal = "No river";
  if (refusal != nullptr) {
    xerror(addr, name("main"), refusal);
    return nullptr;
  }
  // Step 2: the method's record, initialised
  pdata = &vog_data[method];
  tVOG &record = *pdata;
  // init must have run for this method, since it supplies the parent, prefix and parameters used
  // below; this method fills in only what depends on the basin.
  if (!record.bInitialized) {
    xerror(addr, name("main"), "Never Initialized");
    return nullptr;
  }
  // Step 3: the basin and its layers
  record.basin = basin;
  // The record owns its copies of the layer names. The old ones are freed first, because a window
  // can be opened again for another basin without a new init in between.
  str_free(record.rivers);
  record.rivers = str_new(rivers);
  str_free(record.landcover);
  record.landcover = landcover != nullptr ? str_new(landcover) : nullptr;
  if (record.gui_method < 1 || record.gui_method > 4) {
    printf("METHOD ERROR\n");
    fflush(stdout);
    return nullptr;
  }
  // Window methods count from 1 and vog_method from 0, so method 4 is stored as 3.
  record.vog_method = record.gui_method - 1;
  // Step 4: the application's current values
  record.bs_area = vog_basin_area;
  // Half the basin area becomes the channel threshold: a basin of 12 km2 gives 6.
  record.channaccum = vog_basin_area * 0.5;
  record.bAutoclear = vog_bAutoclear;
  record.overland = vog_overland;
  record.vel_constant = vog_vel_constant;
  record.vel_mean = vog_vel_mean;
  record.vel_flow_ol = vog_vel_flow_ol;
  record.vel_flow_sw = vog_vel_flow_sw;
  record.vel_flow_ch = vog_vel_flow_ch;
  record.vel_land_ch = vog_vel_land_ch;
  // The loop takes these velocities as they stand now; later changes to the application's values
  // do not reach the record until the window is opened again.
  for (int k = 0; k < 7; ++k) record.vel_lc[k] = vog_vel_lc[k];
  // Texts of an earlier hydrograph must not show up in the new window, so they are freed and their
  // pointers replaced by what str_free returns.
  for (char **text : {&record.bs_time_text, &record.pk_flow_text, &record.pk_mass_text})
    *text = str_free(*text);
  // The record borrows these tables from the window object and does not own them;
  // vog_window_release leaves them alone.
  record.velocity_list = velocity_list;
  record.kfactors_list = kfactors_list;
  // Step 5: dialogs still open from before show nothing (the clears work
  // on pdata's dialogs and do nothing when none is open)
  qhydro_clear(addr);
  details_clear(addr);

  // Step 6: the graph window
  snprintf(record.buff, sizeof record.buff, "%s hydrograph", record.prefix);
  ADDR graphs = init_graphs(addr, "W", record.buff);
  if (graphs == nullptr) return nullptr;
  // Step 7: size, record, menubar, status bar and graph
  set_window_data(graphs, "WDTH", str_double(vog_dialog_wdth));
  set_window_data(graphs, "HGHT", str_double(vog_dialog_hght));
  set_window_data(graphs, "RESIZE", "No");
  // This link is what record_of reads back in every callback. It points into vog_data, so the
  // record outlives the window and is not freed with it.
  set_window_data(graphs, "USERDATA", reinterpret_cast<const char *>(&record));
  const tXCB4 menu_call_entry = calls().menu_call, main_call_entry = calls().main_call;
  // The three calls report failure differently: 0 from add_menubar, a negative number from
  // add_statbar, anything but 0 from make_graphs. They run left to right and stop at the first
  // failure, after which the half-built window is freed.
  if (add_menubar(graphs, menu_call_entry, menu_list) == 0 || add_statbar(graphs) < 0 ||
      make_graphs(graphs) != 0) {
    free_window(graphs);
    return nullptr;
  }
  // Set only once the window is complete, so a failed build never becomes the record's dialog.
  record.dialog = graphs;
  set_statbar_data(graphs, "MESSAGE", MSG00);
  // Static, so that the texts still exist when the window system hands them to main_call, long
  // after this method has returned.
  static char start_data[] = "1", close_data[] = "2", focus_data[] = "4";
  set_window_call(graphs, "START", main_call_entry, start_data);
  set_window_call(graphs, "CLOSE", main_call_entry, close_data);
  set_window_call(graphs, "FOCUS", main_call_entry, focus_data);

  // Step 8: nothing to close, save, query or edit yet
  menu_event(VOG_EVENT_OPENED);
  // Exactly one of the two rows is on, so the Options dialog opens on the application's current
  // choice.
  autoclear_list[1].state = record.bAutoclear ? 1 : 0;
  autoclear_list[2].state = record.bAutoclear ? 0 : 1;
  return graphs;
}

// Receives the start, close and focus events of the window, told apart by the first character of
// data; only '2', the close, leads to an action.
int method_window::main_call(ADDR window, const char *data) {
  if (data != nullptr && data[0] == '2') exit_window(window);
  return 0;
}

void method_window::exit_window(ADDR window) {
  tVOG *record = record_of(window);
  if (record == nullptr) return;
  ADDR parent = record->parent;
  // Parent and method are taken into locals before the window goes, so the final vog_end does not
  // depend on the record's later state.
  const int method = record->gui_method;
  record->is_generated = record->is_displayed = False;
  // The widgets die here. The button pointers are cleared next, since menu_sensitive would
  // otherwise hand dead widgets to Xt.
  free_window(window);
  // The menubar's widgets went with the window.
  for (tXBUTTON &row : menu_list) row.button = row.menu = nullptr;
  vog_end(parent, method);
}

// --- the menubar ----------------------------------------------------------------------

void method_window::close_hydrograph(ADDR window) {
  // Works on pdata without a test, so the caller must have made the window's record current;
  // menu_call does so through record_of.
  tVOG &record = *pdata;
  // Step 1: the graphs cleared
  clear_graphs(window);
  record.is_displayed = record.is_generated = False;
  // Step 2: the hydrograph's texts freed
  for (char **text :
       {&record.opened_hydro, &record.bs_time_text, &record.pk_flow_text, &record.pk_mass_text})
    *text = str_free(*text);
  // Step 3: the menus told
  menu_event(VOG_EVENT_CLOSED);
  // Step 4: the title without a hydrograph
  snprintf(record.buff, sizeof record.buff, "%s hydrograph", record.prefix);
  // The title returns to the plain form that main_window gave it, which also drops any "(edited)"
  // mark.
  set_window_data(window, "TITLE", record.buff);
}

int method_window::menu_call(ADDR window, int item) {
  // Makes this window's record current before any action runs, because the methods called below
  // may rely on pdata.
  tVOG *record = record_of(window);
  if (record == nullptr || item > VOG_WMENU_OPTIONS) return 0;
  switch (item) {
    case VOG_WMENU_NEW:
      new_dialog(window, 0);
      set_statbar_data(window, "MESSAGE", MSG01);
      break;
    case VOG_WMENU_OPEN:
      open_it(window);
      break;
    case VOG_WMENU_CLOSE:
      close_hydrograph(window);
      break;
    case VOG_WMENU_SAVE:
      savefile(window);
      break;
    case VOG_WMENU_SAVEAS:
      saveas_dialog(window);
      break;
    case VOG_WMENU_EXIT:
      // As the window manager's close would.
      return main_call(window, "2");
    case VOG_WMENU_UNDO:
      // The erase comes before the restore, while the record still holds the adjusted curves that
      // are on screen; afterwards there would be nothing left to erase them by.
      if (record->is_displayed) drawit("B");
      restore(window);
      break;
    case VOG_WMENU_ADJUST:
      adjust(window);
      break;
    case VOG_WMENU_RECALCULATE:
      // The same dialog as New, told apart by the second argument: 1 here, 0 for New.
      new_dialog(window, 1);
      break;
    case VOG_WMENU_QUERY_HYDRO:
      qhydro_dialog(window);
      break;
    case VOG_WMENU_DETAIL:
      details(window);
      break;
    case VOG_WMENU_OPTIONS:
      display(window);
      break;
    default:
      break;
  }
  return 0;
}

// --- display units -----------------------------------------------------------------------

void method_window::units(ADDR addr, int units) {
  // addr is the window that asks (the main window's units option).
  tVOG *record = pdata;
  // Does nothing for an object without an open window, so it can be called on every window object
  // in turn.
  if (addr == nullptr || record == nullptr || record->dialog == nullptr) return;
  if (units != 'E' && units != 'M') return;
  velocity_data(record->dialog, 1);
  details_data(record->dialog, 1);
  qhydro_data(record->dialog, 1);
  // The texts are refreshed first; the graph is redrawn only when curves are on screen, so a
  // change of units does not bring up a hydrograph that was not shown.
  if (record->is_displayed) drawit(nullptr);
}

void method_window::save_config(ADDR) {
  printf("TO BE IMPLEMENTED\n");
  fflush(stdout);
}

// --- records ---------------------------------------------------------------------------

void vog_window_release(int index) {
  // Frees what the record at this index owns and leaves a fresh record. It does not close the
  // window, so the graph window has to be dealt with elsewhere.
  if (index < 0 || index >= VOG_WINDOWS) return;
  tVOG &record = vog_data[index];
  for (char **text : {&record.rivers, &record.landcover, &record.bs_time_text, &record.pk_flow_text,
                      &record.pk_mass_text, &record.opened_hydro_2b, &record.opened_hydro})
    str_free(*text);
  // The curves go back through free and the texts above through str_free, so whatever is stored in
  // these fields must come from the matching allocator.
  for (tDD *curve : {record.restorepoly, record.flowpoly, record.masspoly, record.exportpoly})
    free(curve);
  // Overwrites the pointers just freed, so that a second release of the same index does not free
  // them again.
  record = tVOG{};
}
