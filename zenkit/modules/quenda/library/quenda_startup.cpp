// quenda's start-up: the application and its map window from the
// launcher's configuration, the layer table, the menubar, the help files,
// the engine's required layers and the first view.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common_external.h"
#include "common_message.h"
#include "gbasin.h"
#include "quenda.h"
#include "common_system.h"

namespace {

const char FUNCTION[] = "quenda";

// get_config takes writable texts; the value stays the toolkit's.
const char *config(const char *key, const char *default_value) {
  char name[64];
  snprintf(name, sizeof name, "%s", key);
  return get_config(application, name, const_cast<char *>(default_value));
}

const char *config_lookup(void *, const char *key, const char *default_value) {
  return config(key, default_value);
}

void copy_name(char *target, const char *value) {
  snprintf(target, ORVEN_NAME_SIZE, "%s", value != nullptr ? value : "");
}

// A start-up failure that leaves the program running without basin layers,
// shown over the main window once it is up: a user started from the
// launcher sees no standard output.
void report_over_window(const std::string &text) {
  user_msg.parent = parent;
  user_msg.status_label = lstatus;
  user_msg.destination = UM_STATUS_LABEL;
  if (user_msg.module == nullptr || user_msg.module[0] == '\0') user_msg.module = "QUENDA";
  report_failure(-1, text.c_str(), FUNCTION, 5);
}

// The required keys found missing, named one to a line.
void report_missing_keys(const std::string &keys) {
  std::string text;
  size_t start = 0;
  while (start < keys.size()) {
    size_t end = keys.find(' ', start);
    if (end == std::string::npos) end = keys.size();
    text += "Configuration key " + keys.substr(start, end - start) + " is missing\n";
    start = end + 1;
  }
  text += keys.find(' ') == std::string::npos
              ? "Basin layers cannot be made or opened without it."
              : "Basin layers cannot be made or opened without them.";
  report_over_window(text);
}

// A Yes/No radio table (rows 1 and 2) set to `yes`.
void set_radio(tXBUTTON *table, Boolean yes) {
  table[1].state = yes ? 1 : 0;
  table[2].state = yes ? 0 : 1;
}

struct startup_state {
  char *program = nullptr;
  char *work = nullptr;
  char *directory = nullptr;
  std::string schema;
  Boolean keys_complete = True;  // RFC and RIVERS given
  std::string missing_keys;      // those not given, blank-separated
  std::string layer_words;       // the configured layers not loaded, one a line
};

// Steps 8 and 9 told in the window: each configured layer that did not
// load (a misspelt name in FLOWDIRECTION, say) with its key and the
// loader's own words, and a missing FLOWDIRECTION, which nothing else
// notices before Open.  The words went to standard output alone, which a
// user started from the launcher never sees.
std::string unloaded_layers(const std::vector<held_report> &held) {
  std::string words;
  for (int row = 0; glays[row].label != nullptr; ++row) {
    const tXLAYER &l = glays[row];
    if (l.code == nullptr || l.code[0] == '\0') continue;
    const bool named = l.layer != nullptr && l.layer[0] != '\0';
    if (!named && row == QUENDA_ROW_REF_FLOW) {
      words += std::string("Configuration key ") + l.code +
               " is missing: no flow direction layer is named for basins to be made on\n";
      continue;
    }
    if (!named || l.idx != 0) continue;
    std::string why = "it cannot be loaded";
    for (const held_report &h : held)
      if (h.body.find(l.layer) != std::string::npos) {
        why = h.body;
        break;
      }
    while (!why.empty() && why.back() == '\n') why.pop_back();
    words += std::string("Configuration key ") + l.code + " names " + l.layer + ": " + why + "\n";
  }
  return words;
}

// Step 2: the command line
void read_command(startup_state *s) {
  s->program = str_new(get_program_info(application, "NAME"));
  s->work = str_new(get_program_info(application, "WORK"));
  colors_extn = str_new(get_command(application, "a", nullptr));
  char cfg[] = "cfg";
  config_extn = str_new(get_command(application, "c", cfg));
}

// Step 3: the configuration file
void load_configuration(startup_state *s) {
  s->directory = str_new(s->work);
  if (const char *missing = find_path(&s->directory, "karvel", config_extn)) {
    printf("%s", missing);
    fflush(stdout);
    quit(2);
    return;
  }
  config_file = static_cast<char *>(calloc(ORVEN_PATH_SIZE, 1));
  if (config_file == nullptr ||
      combine_filename(config_file, s->directory, "karvel", config_extn) != 0 ||
      !init_config(application, config_file))
    quit(3);
}

// Step 4: the colours
void read_colors() {
  if (colors_extn != nullptr) {
    if (read_color_info(application, colors_extn) != 0) quit(4);
  } else if (read_color_config(application) != 0) {
    quit(5);
  }
}

// A universe that is not one (MINX not below MAXX, MINY not below MAXY,
// an axis narrower than the map shows, or a key that is no finite number,
// which the viewer refuses and runs on without) would show a strip of no
// width: the start is refused, naming the keys, before the first window.
void refuse_empty_universe() {
  const char *refusal =
      universe_refusal(application, config("MAXX", "-66.0"), config("MAXY", "55.0"),
                       config("MINX", "-125.0"), config("MINY", "24.0"));
  if (refusal[0] == '\0') return;
  printf("%s", refusal);
  fflush(stdout);
  quit(13);
}

// Step 5: the keys from DATABASE to MOVE, in this order.
void read_keys(startup_state *s) {
  copy_name(database, config("DATABASE", "orven"));
  if (set_application_data(application, "DATABASE", database) != 0) quit(11);
  const char *schema = config("SCHEMA", nullptr);
  if (schema != nullptr) set_application_data(application, "SCHEMA", schema);
  s->schema = schema != nullptr ? schema : "";
  for (const char *key : {"RFC", "RIVERS"}) {
    const char *value = config(key, nullptr);
    copy_name(strcmp(key, "RFC") == 0 ? rfcname : river_layer, value);
    if (value == nullptr || value[0] == '\0') {
      if (!s->missing_keys.empty()) s->missing_keys += ' ';
      s->missing_keys += key;
      s->keys_complete = False;
    }
  }
  set_application_data(application, "HGHT", config("QUENDAHEIGHT", "0.7"));
  set_application_data(application, "WDTH", config("QUENDAWIDTH", "0.7"));
  set_viewer(application, "ZOOMFACTOR", "ZOOMFACTOR", "2.0");

  quenda_settings settings;
  read_quenda_settings(config_lookup, nullptr, &settings);
  major_length = settings.major_length;
  set_application_data(application, "UNITS", settings.units == 'E' ? "E" : "M");
  set_radio(opts_units_list, settings.units == 'E' ? True : False);
  set_application_data(application, "RADIX", settings.radix);
  coord_format.dms = settings.dms ? 1 : 0;
  set_radio(opts_format_list, settings.dms ? False : True);
  refuse_empty_universe();
  set_viewer(application, "MAXX", "MAXX", "-66.0");
  set_viewer(application, "MAXY", "MAXY", "55.0");
  set_viewer(application, "MINX", "MINX", "-125.0");
  set_viewer(application, "MINY", "MINY", "24.0");
  // The legend goes to the right before it is shown or hidden.
  set_viewer_data(application, "LEGEND", "RIGHT");
  set_viewer(application, "LEGEND", "LEGEND", "HIDE");
  set_radio(opts_legend_list, settings.legend_shown);
  bRescaleGray = settings.rescale;
  set_radio(opts_rescale_list, settings.rescale);
  if (settings.rescale) set_viewer_data(application, "RESCALE", "Y");
  bSnap = settings.snap;
  set_radio(opts_delineate_snap, settings.snap);
  bMove = settings.move;
  set_radio(opts_delineate_move, settings.move);
}

// Step 6: the configured layer names
void read_layer_names() {
  orig_flow_name[0] = '\0';
  for (int row = 0; glays[row].label != nullptr; ++row) {
    if (glays[row].code == nullptr || glays[row].code[0] == '\0') continue;
    str_free(glays[row].layer);
    glays[row].layer = str_new(config(glays[row].code, nullptr));
  }
}

// Step 7: without a Major Rivers layer, the river layer filtered by the
// major-river list stands for it.  Whether the filter is registered once the
// table is loaded.
Boolean substitute_major_rivers() {
  tXLAYER &major = glays[QUENDA_ROW_MAJOR_RIVERS];
  const tXLAYER &rivers = glays[QUENDA_ROW_RIVERS];
  if (major.layer != nullptr || rivers.layer == nullptr) return False;
  major.layer = str_new(rivers.layer);
  major_river_att_table = str_free(major_river_att_table);
  char name[ORVEN_NAME_SIZE];
  copy_name(name, rivers.layer);
  char path[ORVEN_PATH_SIZE] = "";
  if (!get_GIS_file(name, path)) {
    quit(8);
    return False;
  }
  vector_header header;
  init_vector_header(&header);
  Boolean read = read_vector_header(path, &header);
  if (read) major_river_att_table = str_new(header.arc_attribute_table);
  free_vector_header(&header);
  return read;
}

double no_data_of(int row) {
  return glays[row].idx != 0 ? get_layer_double(application, glays[row].idx, "DATA") : 0;
}

// Step 11: each help file's full name; a missing one greys its item.
void find_help_files(startup_state *s) {
  struct help {
    const char *key;
    const char *default_name;
    char **full_name;
    int item;
  } helps[] = {{"QUENDAHELP", "quenda.hlp", &english_help, eH_HELP},
               {"SPANISHQUENDAHELP", "quenda.hlp.e", &spanish_help, eH_HELPE}};
  for (const help &h : helps) {
    str_free(s->directory);
    s->directory = str_new(s->work);
    const char *value = config(h.key, h.default_name);
    char name[ORVEN_PATH_SIZE] = "", extension[ORVEN_PATH_SIZE] = "";
    Boolean found = False;
    if (value != nullptr && split_filename(value, nullptr, name, extension) >= 0)
      found = find_path(&s->directory, name, extension) == nullptr ? True : False;
    char full[ORVEN_PATH_SIZE] = "";
    combine_filename(full, found ? s->directory : s->work, name, extension);
    str_free(*h.full_name);
    *h.full_name = str_new(full);
    if (!found) menu_help_missing(h.item);
  }
}

// Step 12: the window's calls, realised
void realise_window() {
  static char start[] = "1", focus[] = "f", close[] = "X";
  set_window_call(application, "CLOSE", maincb, close);
  set_window_call(application, "FOCUS", maincb, focus);
  set_window_call(application, "START", maincb, start);
  if (make_application(application) != 0) quit(7);
  Widget *top = get_window_widget_ptr(application, "T");
  Widget *drawing = get_viewer_widget_ptr(application, "C");
  Widget *status = get_window_widget_ptr(application, "S");
  parent = top != nullptr ? *top : nullptr;
  canvas = drawing != nullptr ? *drawing : nullptr;
  lstatus = status != nullptr ? *status : nullptr;
  user_msg.top = parent;
}

// Step 13: the layers the configuration requires, opened
void open_required(startup_state *s) {
  Boolean opened = False;
  std::string reason;
  if (s->keys_complete) {
    // The engine takes writable texts.
    int rows[] = {QUENDA_ROW_RFCS,         QUENDA_ROW_ELEVATION, QUENDA_ROW_REF_FLOW,
                  QUENDA_ROW_ACCUMULATION, QUENDA_ROW_SLOPE,     QUENDA_ROW_ASPECT};
    char names[6][ORVEN_NAME_SIZE];
    for (int i = 0; i < 6; ++i) copy_name(names[i], glays[rows[i]].layer);
    char schema[ORVEN_NAME_SIZE];
    copy_name(schema, s->schema.c_str());
    opened = open_required_layers(rfcname, names[0], names[1], names[2], names[3], names[4],
                                  names[5], database, schema, parent, canvas, lstatus);
    // The engine's own words name the layer it could not open (a misspelt
    // name, say); they went to standard output, which a user started from
    // the launcher never sees.  Words of their own (code -1) are whole; a
    // coded report's text is only its argument, so it is left to the terminal.
    if (!opened && user_msg.option == -1 && user_msg.text != nullptr) reason = user_msg.text;
  }
  if (!opened) menu_required_failed();
  if (!s->keys_complete)
    report_missing_keys(s->missing_keys);
  else if (!opened)
    report_over_window(
        std::string("The required GIS layers (RFCS, ELEVATION, FLOWDIRECTION, ACCUMULATION, "
                    "SLOPE and ASPECT) could not be opened\n") +
        (reason.empty() ? "" : reason + "\n") + s->layer_words +
        "Basin layers cannot be made or opened without them.");
  if (opened && !s->layer_words.empty())
    report_over_window(s->layer_words + "Correct the configuration file " +
                       (config_file != nullptr ? config_file : "") +
                       "; quenda runs on without these layers.");
  basin_changes_not_saved = 0;
  flow_changes_not_saved = 0;
}

// NORTH, EAST, WEST and SOUTH as a box; a key without a value takes its
// default.
tNEWS configured_view() {
  auto edge = [](const char *key, const char *default_value) {
    const char *value = config(key, default_value);
    return str_to_double(value != nullptr ? value : default_value);
  };
  return {edge("NORTH", "54.0"), edge("EAST", "-66.0"), edge("WEST", "-125.0"),
          edge("SOUTH", "24.0")};
}

// Step 14: the forecast centre's area, else the configured view, else the
// universe.  A centre whose box the map cannot open on (a point, a line, an
// inverted box, or one outside a universe set around a grid of the user's
// own) counts as one that cannot be zoomed to, and so does a configured
// view of that kind: either would be one point on the map.  A centre that
// is not found leaves the view as the viewer set it.
void first_view() {
  const tNEWS configured = configured_view();
  const tXLAYER &rfcs = glays[QUENDA_ROW_RFCS];
  const char *path = rfcs.idx != 0 ? get_layer_data(application, rfcs.idx, "V") : nullptr;
  vector_header header;
  init_vector_header(&header);
  if (path == nullptr || !read_vector_header(path, &header)) {
    free_vector_header(&header);
    zoom_first_view(application, 0, 0, &configured);
    return;
  }
  char name[ORVEN_NAME_SIZE];
  copy_name(name, rfcname);
  int32_t id = 0;
  Widget *board = get_window_widget_ptr(application, "B");
  if (get_vector_id(0, &header, name, &id, board != nullptr ? *board : nullptr) && id != 0)
    zoom_first_view(application, rfcs.idx, id, &configured);
  free_vector_header(&header);
}

}  // namespace

void set_viewer(ADDR window, const char *viewer_key, const char *config_key,
                const char *default_value) {
  const char *value = config(config_key, default_value);
  if (value != nullptr) set_viewer_data(window, viewer_key, value);
}

void quenda_start(int argc, char **argv) {
  startup_state s;
  // Step 1: the application and its window
  coord_format.dms = 1;
  open_basin_table[0] = open_basin_name[0] = open_flow_name[0] = open_flow_name_2b[0] = '\0';
  static char title[] = "QUENDA";
  application = init_application(nullptr, title, argc, argv);
  if (application == nullptr) quit(1);
  // The working copies of this session carry its tag; those of a session
  // killed before are cleared here.
  scratch_session_start();
  // Steps 2 to 5: options, configuration, colours, keys
  read_command(&s);
  load_configuration(&s);
  read_colors();
  read_keys(&s);
  // Steps 6 to 9: the layer table
  read_layer_names();
  Boolean filter_majors = substitute_major_rivers();
  {
    std::vector<held_report> held;
    std::vector<held_report> *const outer = hold_error_reports(&held);
    add_layers(application, glays);
    hold_error_reports(outer);
    for (const held_report &h : held) report_held(h);  // on the terminal as before
    s.layer_words = unloaded_layers(held);
  }
  if (filter_majors && glays[QUENDA_ROW_MAJOR_RIVERS].idx != 0)
    set_vector_processor(application, True, glays[QUENDA_ROW_MAJOR_RIVERS].idx, check_major,
                         nullptr);
  str_free(open_basin_name_2b);
  open_basin_name_2b = str_new(config("BASINS", nullptr));
  aspect_no_data_value = no_data_of(QUENDA_ROW_ASPECT);
  dem_no_data_value = no_data_of(QUENDA_ROW_ELEVATION);
  flowacc_no_data_value = no_data_of(QUENDA_ROW_ACCUMULATION);
  slope_no_data_value = no_data_of(QUENDA_ROW_SLOPE);
  // Step 10: the menubar
  if (add_menubar(application, menucb, menulist) == 0) quit(6);
  // Steps 11 to 14: help files, the window, the engine, the first view
  find_help_files(&s);
  realise_window();
  open_required(&s);
  first_view();
  // Step 15: the configuration is gone from here on
  free_config(application);
  str_free(s.program);
  str_free(s.work);
  str_free(s.directory);
}

void quenda_loop(void) {
  application_loop(application);
}
