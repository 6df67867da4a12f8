// Message reporter: composes a numbered message from user_msg and sends it to
// the destination the record names (status label, message list, error dialog,
// standard output, mail cache or system log).
//
// The reporter never reports through itself: its own failures are printed on
// standard output, one item a line.  Every text it handles is data: nothing
// that comes from a caller ever reaches a format string.
#include "common_globals.h"
#include "common_message.h"
#include "common_motif.h"

#include <Xm/Xm.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <syslog.h>

#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cpublic.h"

namespace {

// Where failures are kept while an operation holds them (hold_error_reports).
std::vector<held_report> *error_holder = nullptr;

void dispatch(const std::string &block_text, const std::string &line_text, bool line_fits,
              bool is_error, int priority);

// One message holds at most this many characters in either form.
constexpr size_t MESSAGE_LIMIT = USER_MESSAGE_SIZE - 1;

// The database piece is reserved with this much room beyond its two texts.
constexpr size_t DATABASE_ROOM_BLOCK = 40;
constexpr size_t DATABASE_ROOM_LINE = 43;

enum message_class : char { ERROR_CLASS = 'E', NOTE_CLASS = 'N' };
enum message_adds : char { ADDS_NONE = ' ', ADDS_SYSTEM = 's', ADDS_DATABASE = 'p' };

struct message_code {
  int32_t code;
  const char *text;  // nullptr: the caller's text itself
  char kind;         // message_class
  char adds;         // message_adds
};

// The numbered messages.  In the database texts "%s:%s" takes the database
// name and the caller's text; elsewhere "%s" takes the caller's text.
const message_code MESSAGES[] = {
    {-1, nullptr, ERROR_CLASS, ADDS_NONE},
    {0, nullptr, NOTE_CLASS, ADDS_NONE},
    {100, "%s is an invalid file pathname", ERROR_CLASS, ADDS_NONE},
    {101, "Unable to open file %s", ERROR_CLASS, ADDS_SYSTEM},
    {102, "Unable to close file %s", ERROR_CLASS, ADDS_SYSTEM},
    {103, "Unable to create file %s", ERROR_CLASS, ADDS_SYSTEM},
    {104, "Unable to remove file %s", ERROR_CLASS, ADDS_SYSTEM},
    {105, "Unable to seek file %s", ERROR_CLASS, ADDS_SYSTEM},
    {106, "Unable to read file %s", ERROR_CLASS, ADDS_SYSTEM},
    {107, "Unable to write file %s", ERROR_CLASS, ADDS_SYSTEM},
    {108, "Unable to resize file %s", ERROR_CLASS, ADDS_SYSTEM},
    {109, "File %s already exists", ERROR_CLASS, ADDS_NONE},
    {110, "Unable to open directory %s", ERROR_CLASS, ADDS_SYSTEM},
    {111, "Unable to obtain file status on %s", ERROR_CLASS, ADDS_SYSTEM},
    {112, "Unable to rename file %s", ERROR_CLASS, ADDS_SYSTEM},
    {113, "Unexpected format for file %s", ERROR_CLASS, ADDS_NONE},
    {114, "Blank is an invalid file pathname", ERROR_CLASS, ADDS_NONE},
    {115, "Unable to read directory %s", ERROR_CLASS, ADDS_SYSTEM},
    {116, "Unable to close directory %s", ERROR_CLASS, ADDS_SYSTEM},
    {117, "File %s does not exist", ERROR_CLASS, ADDS_NONE},
    {118, nullptr, ERROR_CLASS, ADDS_SYSTEM},
    {200, "File %s geometry mismatch", ERROR_CLASS, ADDS_NONE},
    {201, "Invalid minimum longitude", ERROR_CLASS, ADDS_NONE},
    {202, "Invalid maximum longitude", ERROR_CLASS, ADDS_NONE},
    {203, "Invalid minimum latitude", ERROR_CLASS, ADDS_NONE},
    {204, "Invalid maximum latitude", ERROR_CLASS, ADDS_NONE},
    {205, "Invalid polygon", ERROR_CLASS, ADDS_NONE},
    {206, "The input data and the output region are mutually exclusive", ERROR_CLASS, ADDS_NONE},
    {207, "File %s has an invalid x-axis offset", ERROR_CLASS, ADDS_NONE},
    {208, "File %s has an invalid y-axis offset", ERROR_CLASS, ADDS_NONE},
    {209, "The input data are mutually exclusive", ERROR_CLASS, ADDS_NONE},
    {300, "Unable to allocate %s memory", ERROR_CLASS, ADDS_SYSTEM},
    {301, "Environment variable %s not defined", ERROR_CLASS, ADDS_NONE},
    {302, "%s too long", ERROR_CLASS, ADDS_NONE},
    {303, "Unable to execute %s", ERROR_CLASS, ADDS_SYSTEM},
    {304, "%s is an invalid unsigned integer", ERROR_CLASS, ADDS_SYSTEM},
    {305, "%s is an invalid unsigned integer", ERROR_CLASS, ADDS_NONE},
    {306, "%s is an invalid integer", ERROR_CLASS, ADDS_SYSTEM},
    {307, "%s is an invalid integer", ERROR_CLASS, ADDS_NONE},
    {308, "%s is an invalid real", ERROR_CLASS, ADDS_SYSTEM},
    {309, "%s is an invalid real", ERROR_CLASS, ADDS_NONE},
    {310, "Matching text segment not found", ERROR_CLASS, ADDS_NONE},
    {311, "Unable to get current working directory", ERROR_CLASS, ADDS_NONE},
    {400, "Invalid number of command line arguments", ERROR_CLASS, ADDS_NONE},
    {401, "Command line argument %s expected", ERROR_CLASS, ADDS_NONE},
    {402, "Command line arguments %s expected", ERROR_CLASS, ADDS_NONE},
    {403, "Decoding command line arguments", NOTE_CLASS, ADDS_NONE},
    {404, "Command line arguments decoded", NOTE_CLASS, ADDS_NONE},
    {405, "Parameters have not been set", ERROR_CLASS, ADDS_NONE},
    {406, "Assessing command line arguments", NOTE_CLASS, ADDS_NONE},
    {407, "Command line arguments assessed", NOTE_CLASS, ADDS_NONE},
    {408, "Assessing parameters", NOTE_CLASS, ADDS_NONE},
    {409, "Parameters assessed", NOTE_CLASS, ADDS_NONE},
    {410, "File %s data description mismatch", ERROR_CLASS, ADDS_NONE},
    {411, "File %s data not unsigned integer", ERROR_CLASS, ADDS_NONE},
    {412, "File %s data not signed integer", ERROR_CLASS, ADDS_NONE},
    {413, "File %s data not floating point", ERROR_CLASS, ADDS_NONE},
    {414, "File %s data not one byte per pixel", ERROR_CLASS, ADDS_NONE},
    {415, "File %s data not two bytes per pixel", ERROR_CLASS, ADDS_NONE},
    {416, "File %s data not four bytes per pixel", ERROR_CLASS, ADDS_NONE},
    {417, "File %s data not eight bytes per pixel", ERROR_CLASS, ADDS_NONE},
    {418, "File %s data is thematic", ERROR_CLASS, ADDS_NONE},
    {419, "File %s data is not thematic", ERROR_CLASS, ADDS_NONE},
    {420, "File %s no data value is invalid", ERROR_CLASS, ADDS_NONE},
    {421, "Command line arguments -n or -o expected", ERROR_CLASS, ADDS_NONE},
    {422, "File %s contains satellite data", ERROR_CLASS, ADDS_NONE},
    {423, "File %s is an invalid KARVEL raster file pathname", ERROR_CLASS, ADDS_NONE},
    {424, "Input GIS layer has not been selected", ERROR_CLASS, ADDS_NONE},
    {425, "Input GIS layer name expected", ERROR_CLASS, ADDS_NONE},
    {426, "New output header file name expected", ERROR_CLASS, ADDS_NONE},
    {427, "Output GIS layer name has not been selected", ERROR_CLASS, ADDS_NONE},
    {428, "Output GIS layer name expected", ERROR_CLASS, ADDS_NONE},
    {429, "Output GIS layer name %s in use", ERROR_CLASS, ADDS_NONE},
    {430, "File %s minimum data value is invalid", ERROR_CLASS, ADDS_NONE},
    {431, "File %s maximum data value is invalid", ERROR_CLASS, ADDS_NONE},
    {432, "File %s does not contain points", ERROR_CLASS, ADDS_NONE},
    {433, "File %s does not contain lines", ERROR_CLASS, ADDS_NONE},
    {434, "File %s does not contain areas", ERROR_CLASS, ADDS_NONE},
    {435, "The proposed output file contains only no data values", ERROR_CLASS, ADDS_NONE},
    {436, "File %s does not define arcs", ERROR_CLASS, ADDS_NONE},
    {437, "File %s does not define objects", ERROR_CLASS, ADDS_NONE},
    {438, "Processing region too short or too narrow", ERROR_CLASS, ADDS_NONE},
    {440, "Cursor position is busy", ERROR_CLASS, ADDS_NONE},
    {500, "Opening PostgreSQL schema %s:%s", NOTE_CLASS, ADDS_NONE},
    {501, "Unable to open PostgreSQL schema %s:%s", ERROR_CLASS, ADDS_DATABASE},
    {502, "PostgreSQL schema %s:%s opened", NOTE_CLASS, ADDS_NONE},
    {503, "Closing PostgreSQL schema %s:%s", NOTE_CLASS, ADDS_NONE},
    {504, "Unable to close PostgreSQL schema %s:%s", ERROR_CLASS, ADDS_DATABASE},
    {505, "PostgreSQL schema %s:%s closed", NOTE_CLASS, ADDS_NONE},
    {506, "Unable to select from PostgreSQL schema %s:%s table", ERROR_CLASS, ADDS_DATABASE},
    {507, "Unable to fetch from PostgreSQL schema %s:%s table", ERROR_CLASS, ADDS_DATABASE},
    {508, "Unable to declare cursor", ERROR_CLASS, ADDS_DATABASE},
    {509, "Unable to free cursor", ERROR_CLASS, ADDS_DATABASE},
    {510, "Unable to open cursor", ERROR_CLASS, ADDS_DATABASE},
    {511, "Unable to close cursor", ERROR_CLASS, ADDS_DATABASE},
    {512, "Unable to prepare SQL statement \"%s\"", ERROR_CLASS, ADDS_DATABASE},
    {513, "Unable to free SQL statement", ERROR_CLASS, ADDS_DATABASE},
    {514, "Unable to insert into PostgreSQL schema %s:%s table", ERROR_CLASS, ADDS_DATABASE},
    {515, "Unable to delete from PostgreSQL schema %s:%s table", ERROR_CLASS, ADDS_DATABASE},
    {516, "Unable to update PostgreSQL schema %s:%s table", ERROR_CLASS, ADDS_DATABASE},
    {517, "Updating PostgreSQL schema %s:%s", NOTE_CLASS, ADDS_NONE},
    {518, "PostgreSQL schema %s:%s updated", NOTE_CLASS, ADDS_NONE},
    {519, nullptr, ERROR_CLASS, ADDS_DATABASE},
    {520, "Unable to set PostgreSQL search path to %s:%s", ERROR_CLASS, ADDS_DATABASE},
    {600, "Initializing variables", NOTE_CLASS, ADDS_NONE},
    {601, "Variables initialized", NOTE_CLASS, ADDS_NONE},
    {602, "Computing output file limits", NOTE_CLASS, ADDS_NONE},
    {603, "Output file limits computed", NOTE_CLASS, ADDS_NONE},
    {604, "Building output file header", NOTE_CLASS, ADDS_NONE},
    {605, "Output file header built", NOTE_CLASS, ADDS_NONE},
    {606, "Building output file headers", NOTE_CLASS, ADDS_NONE},
    {607, "Output file headers built", NOTE_CLASS, ADDS_NONE},
    {608, "Constructing temporary output file", NOTE_CLASS, ADDS_NONE},
    {609, "Temporary output file constructed", NOTE_CLASS, ADDS_NONE},
    {610, "Constructing temporary output files", NOTE_CLASS, ADDS_NONE},
    {611, "Temporary output files constructed", NOTE_CLASS, ADDS_NONE},
    {612, "Computing output file processing region", NOTE_CLASS, ADDS_NONE},
    {613, "Output file processing region computed", NOTE_CLASS, ADDS_NONE},
    {614, "Managing existing and temporary output files", NOTE_CLASS, ADDS_NONE},
    {615, "Existing and temporary output files managed", NOTE_CLASS, ADDS_NONE},
    {616, "Freeing input and output file headers", NOTE_CLASS, ADDS_NONE},
    {617, "Input and output file headers freed", NOTE_CLASS, ADDS_NONE},
    {618, "Freeing output file headers", NOTE_CLASS, ADDS_NONE},
    {619, "Output file headers freed", NOTE_CLASS, ADDS_NONE},
    {620, "Copying input file to output file", NOTE_CLASS, ADDS_NONE},
    {621, "Input file copied to output file", NOTE_CLASS, ADDS_NONE},
    {622, "Computing output file data range", NOTE_CLASS, ADDS_NONE},
    {623, "Output file data range computed", NOTE_CLASS, ADDS_NONE},
};

const message_code *find_message(int32_t code) {
  for (const message_code &entry : MESSAGES)
    if (entry.code == code) return &entry;
  return nullptr;
}

// Names of the syslog priorities 0 to 7, heading a line at the system log.
const char *const PRIORITY_NAMES[] = {"EMERGENCY: ", "ALERT: ",  "CRITICAL: ", "ERROR: ",
                                      "WARNING: ",   "NOTICE: ", "INFO: ",     "DEBUG: "};

struct facility_name {
  const char *name;
  int facility;
};
const facility_name FACILITIES[] = {
    {"LOG_LOCAL0", LOG_LOCAL0}, {"LOG_LOCAL1", LOG_LOCAL1}, {"LOG_LOCAL2", LOG_LOCAL2},
    {"LOG_LOCAL3", LOG_LOCAL3}, {"LOG_LOCAL4", LOG_LOCAL4}, {"LOG_LOCAL5", LOG_LOCAL5},
    {"LOG_LOCAL6", LOG_LOCAL6}, {"LOG_LOCAL7", LOG_LOCAL7},
};

void print_text(const std::string &text) {
  fwrite(text.data(), 1, text.size(), stdout);
}

// The reporter's own failure: module, "user_message", the reason, then the
// message ended by a line end, or an empty line where no message follows.
void print_failure(const char *reason, const std::string *message) {
  std::string out = user_msg.module ? user_msg.module : "";
  out += "\nuser_message\n";
  out += reason;
  out += "\n";
  if (message != nullptr) {
    out += *message;
    out += "\n";
  } else {
    out += "\n";
  }
  print_text(out);
  fflush(stdout);
}

// Replaces each "%s" of a message text in turn with the given values; the
// values are inserted as they are, never read as formats.
std::string fill_text(const char *pattern, const char *first, const char *second) {
  std::string out;
  const char *values[2] = {first, second};
  int used = 0;
  for (const char *p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && used < 2) {
      out += values[used++];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Builds one form of the message, counting pieces over both forms and
// refusing any piece that would pass the length limit.
class message_form {
 public:
  explicit message_form(int32_t *piece_counter) : counter_(piece_counter) {}

  // Appends a piece; false (after printing the failure) when it does not fit.
  bool add(const std::string &piece) { return add_counted(piece, piece.size()); }

  // Appends a piece counted as `counted` characters against the limit.
  bool add_counted(const std::string &piece, size_t counted) {
    ++*counter_;
    if (counted_ + counted > MESSAGE_LIMIT) {
      std::string ordinal = std::to_string(*counter_);
      std::string out = user_msg.module ? user_msg.module : "";
      out += "\nuser_message\n" + ordinal + "\nUser message too long\n\n";
      print_text(out);
      fflush(stdout);
      return false;
    }
    counted_ += counted;
    text_ += piece;
    return true;
  }

  const std::string &text() const { return text_; }
  size_t size() const { return text_.size(); }

 private:
  int32_t *counter_;
  std::string text_;
  size_t counted_ = 0;
};

int message_priority(const message_code &code) {
  if (code.kind == ERROR_CLASS)
    return (code.code == -1 && user_msg.log_level == 5) ? LOG_NOTICE : LOG_ERR;
  if (code.code == 0) return user_msg.log_level == 7 ? LOG_DEBUG : LOG_INFO;
  return LOG_DEBUG;
}

// The code's text with the caller's text (and the database name) in place.
std::string code_text(const message_code &code, const char *text) {
  if (code.text == nullptr) return text;
  if (strstr(code.text, "%s:%s") != nullptr) return fill_text(code.text, database, text);
  return fill_text(code.text, text, "");
}

// Appends the error to the mail cache; false when the cache could not be made.
bool cache_error(const std::string &block) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char time_line[64];
  snprintf(time_line, sizeof time_line, "Time: %04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
           local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string entry;
  bool empty = user_msg.error_cache == nullptr || user_msg.error_cache[0] == '\0';
  if (!empty) entry = "\n\n";
  entry += time_line;
  entry += block;
  size_t old_size = empty ? 0 : strlen(user_msg.error_cache);
  char *grown = static_cast<char *>(realloc(user_msg.error_cache, old_size + entry.size() + 1));
  if (grown == nullptr) {
    free(user_msg.error_cache);
    user_msg.error_cache = nullptr;
    return false;
  }
  memcpy(grown + old_size, entry.c_str(), entry.size() + 1);
  user_msg.error_cache = grown;
  return true;
}

Widget show_error_dialog(const std::string &block) {
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNnoResize, True);
  ++n;
  XtSetArg(args[n], XmNdeleteResponse, XmDESTROY);
  ++n;
  Widget dialog =
      XmCreateErrorDialog(user_msg.parent, const_cast<char *>("user_message error"), args, n);
  // A long line would run off the screen: wrapped at blanks to fit it.
  XmString message = wrapped_message_string(dialog, block.c_str(), "DEFAULT");
  XtVaSetValues(dialog, XmNmessageString, message, NULL);
  XmStringFree(message);
  XtVaSetValues(XtParent(dialog), XmNtitle, "Error", XmNdeleteResponse, XmDESTROY, NULL);
  Widget cancel = XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON);
  Widget help = XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON);
  if (cancel != nullptr) XtUnmanageChild(cancel);
  if (help != nullptr) XtUnmanageChild(help);
  XtAddCallback(dialog, XmNokCallback, user_message_99, nullptr);
  XtAddCallback(dialog, XmNdestroyCallback, user_message_99, nullptr);
  // Over the window the user acted in, also when that is not the parent.
  keep_above_answered_window(dialog, nullptr);
  XtManageChild(dialog);
  return dialog;
}

// Shows the line in the status label; false after printing the failure.
bool show_in_label(const std::string &line) {
  if (user_msg.status_label == nullptr) {
    print_failure("Status label widget not defined", &line);
    return false;
  }
  if (!XmIsLabel(user_msg.status_label) && !XmIsLabelGadget(user_msg.status_label)) {
    print_failure("Invalid status label widget", &line);
    return false;
  }
  XmString label = latin1_compound_string(line.c_str(), "DEFAULT");
  XtVaSetValues(user_msg.status_label, XmNlabelString, label, NULL);
  XmStringFree(label);
  return true;
}

// Appends the line to the message list, keeping at most
// ORVEN_MAXIMUM_MESSAGES lines with the newest one in view.
bool show_in_list(const std::string &line) {
  if (user_msg.status_list == nullptr) {
    print_failure("Status list widget not defined", &line);
    return false;
  }
  if (!XmIsList(user_msg.status_list)) {
    print_failure("Invalid status list widget", &line);
    return false;
  }
  const char *setting = getenv("ORVEN_MAXIMUM_MESSAGES");
  if (setting == nullptr) {
    print_failure("Environment variable ORVEN_MAXIMUM_MESSAGES not defined", &line);
    return false;
  }
  long long maximum = strtoll(setting, nullptr, 10);
  if (maximum < 1) {
    print_failure("Invalid environment variable ORVEN_MAXIMUM_MESSAGES", &line);
    return false;
  }
  Widget list = user_msg.status_list;
  int count = 0;
  XtVaGetValues(list, XmNitemCount, &count, NULL);
  // Drop the oldest lines so that the new one keeps the list within bounds,
  // also when the bound was lowered while the list was full.
  if (count >= maximum) {
    int surplus = static_cast<int>(count - maximum + 1);
    XmListDeleteItemsPos(list, surplus, 1);
  }
  XmString item = XmStringCreate(const_cast<char *>(line.c_str()), const_cast<char *>("LIST"));
  XmListAddItemUnselected(list, item, 0);
  XmStringFree(item);
  int visible = 1;
  XtVaGetValues(list, XmNitemCount, &count, XmNvisibleItemCount, &visible, NULL);
  int top = count - visible + 1;
  if (top < 1) top = 1;
  XmListSetPos(list, top);
  return true;
}

void send_to_system_log(std::string line, int priority) {
  for (char &c : line)
    if (c == '\n') c = ' ';
  const char *name = getenv("LUM_LOG_FACILITY");
  const facility_name *chosen = nullptr;
  if (name != nullptr)
    for (const facility_name &entry : FACILITIES)
      if (strcmp(entry.name, name) == 0) chosen = &entry;
  if (chosen == nullptr) {
    print_failure(
        "Invalid log facility from LUM_LOG_FACILITY environment\n"
        "Valid syslog facilities are LOG_LOCAL0-7",
        nullptr);
    return;
  }
  openlog(user_msg.module, LOG_PID, chosen->facility);
  syslog(priority, "%s", line.c_str());
  closelog();
}

}  // namespace

void user_message(void) {
  // Step 1: the system error text of the failure being reported, before anything
  //    below can change errno (a file refused as no regular file has words of
  //    its own).
  const int cause = errno;
  const std::string system_error = file_error_text(cause);
  // The report leaves errno as it found it, on every path: callers tell the
  // cause again in their own words after it (a layer not opened, a file
  // kept), and a dialog's drawing and the log's socket would otherwise hand
  // them their own EAGAIN or ENOENT instead.
  struct errno_kept {
    int value;
    ~errno_kept() { errno = value; }
  } kept{cause};

  // Step 2: nowhere: nothing at all.
  const int destination = user_msg.destination;
  if (destination == UM_NOWHERE) return;

  // Step 3: the module heads every message and names the program at the log.
  if (user_msg.module == nullptr || user_msg.module[0] == '\0') {
    fputs("user_message\nModule name not defined\n\n", stdout);
    fflush(stdout);
    return;
  }

  // Step 4: block form.
  const char *text = user_msg.text ? user_msg.text : "";
  const bool has_function = user_msg.function != nullptr;
  const std::string function = has_function ? user_msg.function : "";
  const std::string step = std::to_string(user_msg.id);
  const std::string esql_state(user_msg.esql_state,
                               strnlen(user_msg.esql_state, sizeof user_msg.esql_state));
  const std::string esql_text(user_msg.esql_text,
                              strnlen(user_msg.esql_text, sizeof user_msg.esql_text));

  int32_t pieces = 0;
  message_form block(&pieces);
  if (destination != UM_MAIL && destination != UM_SYSLOG) {
    std::string module_line = "Module:    ";
    if (destination == UM_STDOUT && user_msg.option == 403) module_line = "\nModule:    ";
    if (!block.add(module_line + user_msg.module)) return;
  }
  if (has_function && !block.add("\nFunction:  " + function)) return;
  if (user_msg.id > 0 && !block.add("\nMessageID: " + step)) return;

  const message_code *code = find_message(user_msg.option);
  if (code == nullptr) {
    std::string reason = "user_msg.option = " + std::to_string(user_msg.option) + " not defined";
    print_failure(reason.c_str(), nullptr);
    return;
  }
  const std::string message_text = code_text(*code, text);
  if (!block.add("\n" + message_text)) return;
  if (code->adds == ADDS_SYSTEM && !block.add("\n" + system_error)) return;
  if (code->adds == ADDS_DATABASE &&
      !block.add_counted("\nPostgreSQL error code " + esql_state + "\n" + esql_text + "\n",
                         esql_state.size() + esql_text.size() + DATABASE_ROOM_BLOCK))
    return;
  const bool is_error = code->kind == ERROR_CLASS;

  auto one_line = [&](message_form *form, int level) {
    if (destination == UM_SYSLOG && !form->add(PRIORITY_NAMES[level])) return false;
    if (has_function && !form->add(function)) return false;
    if (user_msg.id > 0 && !form->add(has_function ? ":" + step : step)) return false;
    if (form->size() > 0 && !form->add(": ")) return false;
    if (!form->add(message_text)) return false;
    if (code->adds == ADDS_SYSTEM && !form->add(": " + system_error)) return false;
    if (code->adds == ADDS_DATABASE &&
        !form->add_counted(": PostgreSQL error code " + esql_state + " : " + esql_text,
                           esql_state.size() + esql_text.size() + DATABASE_ROOM_LINE))
      return false;
    return true;
  };
  // Printed, the block ends with an empty line.
  if (destination == UM_STDOUT && !block.add("\n\n")) return;
  // The one-line form, for the destinations that show it (counted with the
  // block only where it is made).
  const int priority = message_priority(*code);
  // A line too long is told as it is formed; the block still goes to the
  // destinations that show it (a dialog), and nothing goes where only the
  // line would.
  message_form line(&pieces);
  const bool line_fits =
      destination == UM_STDOUT || destination == UM_MAIL || one_line(&line, priority);

  // A failure of an operation that tells its failures in one report is
  // kept for it, as formed here, and goes nowhere yet.
  if (is_error && error_holder != nullptr) {
    held_report held;
    held.option = user_msg.option;
    held.text = text;
    held.function = function;
    held.id = user_msg.id;
    held.cause = cause;
    held.body = message_text;
    if (code->adds == ADDS_SYSTEM) held.body += "\n" + system_error;
    if (code->adds == ADDS_DATABASE)
      held.body += "\nPostgreSQL error code " + esql_state + "\n" + esql_text;
    held.block = block.text();
    held.line = line.text();
    held.line_fits = line_fits;
    held.error = true;
    held.priority = priority;
    error_holder->push_back(held);
    return;
  }
  dispatch(block.text(), line.text(), line_fits, is_error, priority);
}

namespace {

// Steps 5 to 10 of a report formed: its block and one-line forms at the
// destination.
void dispatch(const std::string &block_text, const std::string &line_text, bool line_fits,
              bool is_error, int priority) {
  const int destination = user_msg.destination;
  std::string block = block_text;
  Widget error_dialog = nullptr;
  switch (destination) {
    case UM_STDOUT:
      if (is_error || user_msg.status != 0) {
        print_text(block);
        fflush(stdout);
      }
      return;
    case UM_MAIL: {
      if (!is_error) return;
      if (getenv("ORVEN_MAIL") == nullptr) {
        print_failure("Environment variable ORVEN_MAIL not defined", &block);
        return;
      }
      if (!cache_error(block)) {
        print_failure("Unable to allocate system command memory", &block);
        return;
      }
      if (getenv("ORVEN_MAIL_OUT_FWD") != nullptr && getenv("ORVEN_MAIL_OUT_GW") == nullptr)
        print_failure("Environment variable ORVEN_MAIL_OUT_GW not defined", &block);
      return;
    }
    case UM_STATUS_LABEL:
    case UM_STATUS_LIST:
    case UM_LABEL_AND_LIST:
      if (is_error) {
        if (user_msg.parent == nullptr) {
          print_failure("Parent widget not defined", nullptr);
          return;
        }
        error_dialog = show_error_dialog(block);
      }
      break;
    case UM_SYSLOG:
      if (line_fits) send_to_system_log(line_text, priority);
      return;
    default:
      print_failure("User message destination not defined", nullptr);
      return;
  }

  // Steps 7 and 8: status label, message list (a line too long was told
  //     as it was formed, and goes to neither).
  if (line_fits) {
    if ((destination == UM_STATUS_LABEL || destination == UM_LABEL_AND_LIST) &&
        !show_in_label(line_text))
      return;
    if ((destination == UM_STATUS_LIST || destination == UM_LABEL_AND_LIST) &&
        !show_in_list(line_text))
      return;
  }

  // Step 10: draw what changed before the caller goes on: a new error dialog is
  //     waited for until its own shell is on the screen (a window manager
  //     maps it late; the main window's shell is long drawn).
  if (error_dialog != nullptr)
    force_update(error_dialog);
  else if (user_msg.top != nullptr)
    force_update(user_msg.top);
}

}  // namespace

// Error dialog OK button and destruction: the dialog goes with its shell.
void user_message_99(Widget widget, XtPointer, XtPointer) {
  Widget shell = widget;
  while (shell != nullptr && !XtIsShell(shell)) shell = XtParent(shell);
  XtDestroyWidget(shell != nullptr ? shell : widget);
}

void force_update(Widget widget) {
  if (widget == nullptr) return;
  // Step 1: the nearest shell (the dialog's) and the nearest top-level shell.
  Widget dialog_shell = widget;
  while (dialog_shell != nullptr && !XtIsShell(dialog_shell)) dialog_shell = XtParent(dialog_shell);
  Widget top_shell = dialog_shell;
  while (top_shell != nullptr && !XtIsTopLevelShell(top_shell)) top_shell = XtParent(top_shell);

  // Step 2: dispatch events until the dialog is on the screen, while the main
  //    window itself is (an iconified program would wait forever).
  if (dialog_shell != nullptr && top_shell != nullptr && XtIsRealized(dialog_shell) &&
      XtIsRealized(top_shell)) {
    Display *display = XtDisplay(top_shell);
    Window dialog_window = XtWindow(dialog_shell);
    Window top_window = XtWindow(top_shell);
    XtAppContext context = XtWidgetToApplicationContext(dialog_shell);
    XWindowAttributes attributes;
    while (XGetWindowAttributes(display, dialog_window, &attributes) &&
           attributes.map_state != IsViewable) {
      if (XGetWindowAttributes(display, top_window, &attributes) &&
          attributes.map_state != IsViewable)
        break;
      XEvent event;
      XtAppNextEvent(context, &event);
      XtDispatchEvent(&event);
    }
  }

  // Step 3: pending exposures of the main window.
  XmUpdateDisplay(top_shell != nullptr ? top_shell : widget);
}

namespace {
// Texts handed to report_failure live here until the next report.
char kept_text[USER_MESSAGE_SIZE];

Boolean report_kept(int32_t option, const char *function, int32_t id) {
  user_msg.option = option;
  user_msg.text = kept_text;
  user_msg.function = function;
  user_msg.id = id;
  user_message();
  return False;
}
}  // namespace

std::vector<held_report> *hold_error_reports(std::vector<held_report> *into) {
  std::vector<held_report> *const before = error_holder;
  error_holder = into;
  return before;
}

void report_held(const held_report &held) {
  // Read back as it was made: the caller's record as the report left it.
  static std::string function;
  function = held.function;
  size_t length = std::min(held.text.size(), sizeof kept_text - 1);
  memmove(kept_text, held.text.data(), length);
  kept_text[length] = '\0';
  user_msg.option = held.option;
  user_msg.text = kept_text;
  user_msg.function = function.empty() ? nullptr : function.c_str();
  user_msg.id = held.id;
  if (error_holder != nullptr) {
    error_holder->push_back(held);
  } else if (user_msg.destination != UM_NOWHERE) {
    dispatch(held.block, held.line, held.line_fits, held.error, held.priority);
  }
  errno = held.cause;
}

Boolean report_failure(int32_t option, const char *text, const char *function, int32_t id) {
  const int saved_errno = errno;
  if (text == nullptr) text = "";
  // memmove: the text may be the kept text of the previous report.
  size_t length = strnlen(text, sizeof kept_text - 1);
  memmove(kept_text, text, length);
  kept_text[length] = '\0';
  errno = saved_errno;
  return report_kept(option, function, id);
}

Boolean report_failure_format(int32_t option, const char *function, int32_t id, const char *format,
                              ...) {
  const int saved_errno = errno;
  char composed[USER_MESSAGE_SIZE];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(composed, sizeof composed, format, arguments);
  va_end(arguments);
  memcpy(kept_text, composed, sizeof kept_text);
  errno = saved_errno;
  return report_kept(option, function, id);
}
