// KARVEL_systems: the systems administration program.  With command-line
// options it is a batch tool that carries out every option given, in a fixed
// order, each on a database connection of its own, and ends with status 0,
// or 255 when an existence test finds nothing or a step fails.  Without
// options (or with "-ZENKIT" alone) it opens its window on one connection.
#include "KARVEL_systems.h"
#include "KARVEL_systems_dialogs.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Program-wide state, cleared by main before anything else.
char module_caption[129];
char module_name[15];
unsigned char ZENKIT = 0;

// What one run carries from step to step.
struct batch_run {
  char arguments[4][ORVEN_PATH_SIZE];
  unsigned char selected_case = 255;
  unsigned char return_value = 0;
  unsigned char close_database = 0;
  // The table and schema file of "-table_create", which the failure path
  // hands back to remove a schema file unpacked from ".gz".
  char table[ORVEN_NAME_SIZE] = "";
  char file[ORVEN_PATH_SIZE] = "";
  unsigned char remove_option = 0;
  std::string note;  // reported after the step's work
};

// Argument buffers: names of layers and tables take at most 63 characters,
// directories and file paths at most 256.
constexpr int32_t NAME_ARGUMENT = 64;
constexpr int32_t PATH_ARGUMENT = 257;

// One batch option: the words that select it, the size of each argument's
// buffer (terminator included; 0 ends the list), the arguments' names as
// the help gives them, whether its note is reported before the database is
// closed, and its work.  The work leaves its note in run->note (empty: none).
struct batch_option {
  const char *words;
  int32_t sizes[4];
  const char *arguments;
  bool note_before_close;
  Boolean (*work)(batch_run *run);
};

std::string format_note(const char *format, const char *first, const char *second = "") {
  char text[1024];
  snprintf(text, sizeof text, format, first, second);
  return text;
}

// Copies a text cut to the buffer; the parser has already refused a longer
// argument.
void copy_text(char *buffer, size_t size, const char *text) {
  size_t length = strnlen(text, size - 1);
  memcpy(buffer, text, length);
  buffer[length] = '\0';
}

void report_note(const std::string &note) {
  report_failure(0, note.c_str(), nullptr, 0);
}

// --- the work of the options ---------------------------------------------------

Boolean install(batch_run *run) {
  return KARVEL_systems_16(run->arguments[0]);
}

Boolean table_create_or_load(batch_run *run) {
  char *table = run->arguments[0];
  char *file = run->arguments[1];
  if (run->selected_case == 1) {
    if (!table_load(table, file)) return False;
    run->note = format_note("Data successfully loaded into table %s", table);
    return True;
  }
  Boolean exists = False;
  if (!table_exists(table, &exists)) return False;
  if (exists) {
    run->note = format_note("Table %s already exists", table);
    return True;
  }
  copy_text(run->table, sizeof run->table, table);
  copy_text(run->file, sizeof run->file, file);
  run->remove_option = 0;
  if (!table_create_from_schema(0, run->table, run->file, &run->remove_option) ||
      !table_create_from_schema(1, run->table, run->file, &run->remove_option))
    return False;
  run->note = format_note("Table %s created", run->table);
  return True;
}

Boolean table_schema_or_unload(batch_run *run) {
  const char *table = run->arguments[0];
  const char *file = run->arguments[1];
  if (run->selected_case == 0) {
    if (!table_schema(table, file)) return False;
    run->note = format_note("Schema file from table %s created", table);
  } else {
    if (!table_unload(table, file)) return False;
    run->note = format_note("Data successfully unloaded from table %s", table);
  }
  return True;
}

Boolean remove(batch_run *run) {
  if (!remove_layer(run->arguments[0])) return False;
  run->note = format_note("GIS layer \"%s\" removed", run->arguments[0]);
  return True;
}

Boolean compress_or_uncompress(batch_run *run) {
  const char *layer = run->arguments[0];
  unsigned char raster = 0;
  if (run->selected_case == 0) {
    if (!KARVEL_systems_08_05(layer, &raster)) return False;
    // A vector layer is never compressed: say so rather than claim it was.
    run->note = format_note(raster ? "GIS layer \"%s\" compressed"
                                   : "GIS layer \"%s\" is a vector layer: not compressed",
                            layer);
  } else {
    if (!KARVEL_systems_09_05(layer, &raster)) return False;
    run->note = format_note(raster ? "GIS layer \"%s\" uncompressed"
                                   : "GIS layer \"%s\" is a vector layer: not uncompressed",
                            layer);
  }
  return True;
}

// "NULL" in any mix of case stands for an empty table name.
void null_is_empty(char *text) {
  if (strcasecmp(text, "NULL") == 0) text[0] = '\0';
}

Boolean rename(batch_run *run) {
  null_is_empty(run->arguments[3]);
  if (!rename_layer(run->arguments[0], run->arguments[1], run->arguments[2], run->arguments[3]))
    return False;
  run->note =
      format_note("GIS layer \"%s\" renamed as \"%s\"", run->arguments[0], run->arguments[1]);
  return True;
}

Boolean copy(batch_run *run) {
  null_is_empty(run->arguments[3]);
  if (!copy_layer(run->arguments[0], run->arguments[1], run->arguments[2], run->arguments[3]))
    return False;
  run->note =
      format_note("GIS layer \"%s\" copied to \"%s\"", run->arguments[0], run->arguments[1]);
  return True;
}

// Every first part of "NULL" (the empty text too), in any case, stands for
// an empty argument; a longer word that begins with "NULL" does not.
void null_prefix_is_empty(char *text) {
  size_t length = strlen(text);
  if (length <= 4 && strncasecmp(text, "NULL", length) == 0) text[0] = '\0';
}

// The end of a closing line of an archive or share: the files it keeps
// uncompressed ("" when none).
std::string left_plain_words() {
  const std::string plain = archive_files_left_plain();
  return plain.empty() ? "" : "; archived uncompressed: " + plain;
}

Boolean archive_or_share(batch_run *run) {
  char *layer = run->arguments[0];
  const bool share = run->selected_case == 1;
  if (strcasecmp(layer, "All") == 0) return KARVEL_systems_17(share ? 1 : 0);
  if (share) {
    if (!archive_layer(GO_YES, layer, GO_YES, nullptr)) return False;
    run->note = format_note("GIS layer \"%s\" shared", layer) + left_plain_words();
    return True;
  }
  // Held from the archive through the removal: no other process changes the
  // layer between the two.  Trimmed first, as archive_layer trims it.
  left_justify(layer);
  NULL_terminate(layer);
  layer_change_lock lock;
  if (!lock.take("KARVEL_systems", layer) || !archive_layer(GO_YES, layer, GO_NO, nullptr) ||
      !remove_layer(layer))
    return False;
  run->note = format_note("GIS layer \"%s\" archived and removed", layer) + left_plain_words();
  return True;
}

Boolean restore(batch_run *run) {
  std::string directory = run->arguments[0];
  if (!directory.empty() && directory.back() == '/') directory.pop_back();
  std::string product = directory + "/product";
  for (int i = 1; i < 4; ++i) null_prefix_is_empty(run->arguments[i]);
  char *table = run->arguments[3];
  if (!restore_layer(&product[0], run->arguments[1], run->arguments[2], table, table, table))
    return False;
  run->note = format_note("Archived GIS layer in \"%s\" restored", product.c_str());
  return True;
}

Boolean layer_exists_test(batch_run *run) {
  int32_t code = -1;
  if (!get_layer_code(run->arguments[0], &code)) return False;
  if (code == -1) run->return_value = 255;
  return True;
}

Boolean table_exists_test(batch_run *run) {
  Boolean exists = False;
  if (!table_exists(run->arguments[0], &exists)) return False;
  if (!exists) run->return_value = 255;
  return True;
}

// The options from "-install" on, in the order in which they must appear.
const batch_option OPTIONS[] = {
    {"-install", {PATH_ARGUMENT, 0, 0, 0}, "<install_dir>", false, install},
    {"-table_create -table_load",
     {NAME_ARGUMENT, PATH_ARGUMENT, 0, 0},
     "<table> <file>",
     true,
     table_create_or_load},
    {"-table_schema -table_unload",
     {NAME_ARGUMENT, PATH_ARGUMENT, 0, 0},
     "<table> <file>",
     true,
     table_schema_or_unload},
    {"-remove", {NAME_ARGUMENT, 0, 0, 0}, "<remove_layer>", false, remove},
    {"-rename",
     {NAME_ARGUMENT, NAME_ARGUMENT, PATH_ARGUMENT, NAME_ARGUMENT},
     "<input_layer> <output_layer> <output_file> <table>",
     false,
     rename},
    {"-copy",
     {NAME_ARGUMENT, NAME_ARGUMENT, PATH_ARGUMENT, NAME_ARGUMENT},
     "<input_layer> <output_layer> <output_file> <table>",
     false,
     copy},
    {"-compress -uncompress",
     {NAME_ARGUMENT, 0, 0, 0},
     "<input_layer>",
     false,
     compress_or_uncompress},
    {"-archive -share", {NAME_ARGUMENT, 0, 0, 0}, "<input_layer>", true, archive_or_share},
    {"-restore",
     {PATH_ARGUMENT, PATH_ARGUMENT, NAME_ARGUMENT, NAME_ARGUMENT},
     "<input_dir> <output_file> <output_layer> <table>",
     false,
     restore},
    {"-exists", {NAME_ARGUMENT, 0, 0, 0}, "<exist_layer>", false, layer_exists_test},
    {"-table_exists", {NAME_ARGUMENT, 0, 0, 0}, "<table>", false, table_exists_test},
};

// --- the ends of a run -----------------------------------------------------------

// Who is at fault when a run fails: the words of its command line, which
// the help answers, or the work the words asked for (a layer not found or
// busy, an archive directory of the same second, a database that will not
// open), whose report says all there is: five pages of help after it would
// bury it.
enum failure_cause { WORDS_AT_FAULT, WORK_FAILED };

[[noreturn]] void failure_path(batch_run *run, failure_cause cause = WORDS_AT_FAULT) {
  table_create_from_schema(2, run->table, run->file, &run->remove_option);
  if (run->close_database) ORVEN_database(GO_CLOSE, user_msg.parent);
  init_common_externals(GO_TERMINATE, nullptr, nullptr);
  if (cause == WORDS_AT_FAULT) {
    fputs("Press enter to continue...\n", stdout);
    fflush(stdout);
    getchar();
    KARVEL_systems_92();
  }
  exit(255);
}

// Window mode: one connection for the life of the window; the program
// ends through Exit or the window manager's close.
[[noreturn]] void window_mode(int argc, char **argv, batch_run *run) {
  if (!ORVEN_database(GO_OPEN, user_msg.parent)) failure_path(run, WORK_FAILED);
  run->close_database = 1;
  Widget parent = nullptr, form = nullptr, menu_bar = nullptr, status_label = nullptr;
  Widget status_frame = nullptr, coord_label = nullptr;
  XtAppContext app = nullptr;
  module_parent(GO_NO, module_name, module_caption, &argc, argv, &parent, &form, &menu_bar,
                &status_label, &status_frame, &coord_label, &app, KARVEL_systems_97,
                KARVEL_systems_99);
  KARVEL_systems_parent = parent;
  KARVEL_systems_caption = module_caption;
  if (!KARVEL_systems_menus(menu_bar, ZENKIT)) failure_path(run, WORK_FAILED);
  XtRealizeWidget(parent);
  add_drawing_area(GO_NO, form, menu_bar, status_frame, nullptr, nullptr, nullptr, nullptr);
  add_canvas_label(module_caption, form, menu_bar);
  update_common_externals(GO_OPEN, parent, status_label);
  if (!manage_cursors(1, parent) || !manage_cursors(1, displa.drawing_area))
    failure_path(run, WORK_FAILED);
  XtAppMainLoop(app);
  if (!ORVEN_database(GO_CLOSE, user_msg.parent)) failure_path(run, WORK_FAILED);
  init_common_externals(GO_TERMINATE, nullptr, nullptr);
  exit(run->return_value);
}

// "case optional" for the word at loc; the word list is copied because the
// parser trims it in place.
Boolean ask_case(const char *words, int argc, char **argv, int32_t *minimum, int32_t *loc,
                 unsigned char *selected) {
  char list[128];
  snprintf(list, sizeof list, "%s", words);
  return command_line(GO_COMPUTE, "case optional", minimum, argc, argv, loc, nullptr, nullptr,
                      nullptr, selected, list, static_cast<int32_t>(sizeof list));
}

// One option at loc: its words, its arguments, a connection of its own, its
// work and its note.  False goes to the failure path, *cause saying whether
// the words or the work failed.
Boolean run_option(const batch_option &option, int argc, char **argv, int32_t *minimum,
                   int32_t *loc, batch_run *run, failure_cause *cause) {
  *cause = WORDS_AT_FAULT;
  static const char FUNCTION[] = "KARVEL_systems";
  if (!ask_case(option.words, argc, argv, minimum, loc, &run->selected_case)) return False;
  if (run->selected_case == 255) return True;
  int32_t count = 0;
  while (count < 4 && option.sizes[count] > 0) ++count;
  // The parser would only say "Invalid array index": name the option and
  // what it needs.
  const int32_t given = argc - *loc;
  if (given < count) {
    report_failure_format(-1, FUNCTION, 0, "Option \"%s\" needs %d argument%s: %s (%d given)",
                          argv[*loc - 1], static_cast<int>(count), count > 1 ? "s" : "",
                          option.arguments, static_cast<int>(given));
    return False;
  }
  *minimum += count;
  for (int32_t i = 0; i < count; ++i)
    if (!command_line(GO_COMPUTE, "string argument", minimum, argc, argv, loc, nullptr, nullptr,
                      nullptr, nullptr, run->arguments[i], option.sizes[i]))
      return False;
  *cause = WORK_FAILED;
  if (!ORVEN_database(GO_OPEN, user_msg.parent)) return False;
  run->close_database = 1;
  run->note.clear();
  if (!option.work(run)) return False;
  if (option.note_before_close && !run->note.empty()) report_note(run->note);
  if (!ORVEN_database(GO_CLOSE, user_msg.parent)) return False;
  run->close_database = 0;
  if (!option.note_before_close && !run->note.empty()) report_note(run->note);
  return True;
}

}  // namespace

int main(int argc, char **argv) {
  static const char FUNCTION[] = "KARVEL_systems";
  // Start 1: the program-wide state
  snprintf(module_caption, sizeof module_caption, "KARVEL Systems");
  snprintf(module_name, sizeof module_name, "KARVEL_systems");
  ZENKIT = 0;
  KARVEL_systems_clear_dialogs();
  static batch_run run;

  // Start 2: the shared state; a failure here ends the run without a word
  if (!init_common_externals(GO_INITIALIZE, module_name, module_caption)) return 255;

  // Start 3: help
  const bool help = argc > 1 && strcmp(argv[1], "-h") == 0;
  if (help) {
    KARVEL_systems_92();
    if (argc == 2) return 0;
  }

  // Start 4: no words at all is the window
  if (argc == 1) window_mode(argc, argv, &run);

  // Options 1: the length test, silently
  int32_t loc = 1;
  int32_t minimum = 0;
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  Boolean counted = command_line(GO_INITIALIZE, nullptr, &minimum, argc, argv, &loc, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, 0);
  user_msg.destination = destination;
  if (!counted) failure_path(&run);

  // Options 2: routing
  if (!command_line(GO_COMPUTE, "email or stdout", &minimum, argc, argv, &loc, nullptr, nullptr,
                    nullptr, nullptr, nullptr, 0))
    failure_path(&run);

  // Options 4: the window variant resets the shared state under its caption
  if (!ask_case("-ZENKIT", argc, argv, &minimum, &loc, &run.selected_case)) failure_path(&run);
  if (run.selected_case != 255) {
    ZENKIT = 1;
    init_common_externals(GO_TERMINATE, nullptr, nullptr);
    snprintf(module_caption, sizeof module_caption, "Database Administration");
    if (!init_common_externals(GO_INITIALIZE, module_name, module_caption))
      failure_path(&run, WORK_FAILED);
  }

  // Options 5-6: every option from "-install" on
  for (const batch_option &option : OPTIONS) {
    failure_cause cause = WORDS_AT_FAULT;
    if (!run_option(option, argc, argv, &minimum, &loc, &run, &cause)) failure_path(&run, cause);
  }

  // Options 7: the window, or the end of the run
  if (argc == 2 && ZENKIT) window_mode(argc, argv, &run);
  // A word that no step took would otherwise pass in silence, so that a
  // mistyped option looked like success; the help asked for is the one
  // exception.
  if (!help && loc < argc) {
    report_failure_format(-1, FUNCTION, 0,
                          "Command line word \"%s\" not recognised: it and every word after it "
                          "were ignored",
                          argv[loc]);
    run.return_value = 255;
  }
  init_common_externals(GO_TERMINATE, nullptr, nullptr);
  return run.return_value;
}
