// Start and stop of a module program: the shared records reset at start, the
// message routing between standard output, the window, mail and the system
// log, and the mail of the cached error messages at exit.
#include "common_external.h"

#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

static const char FUNCTION[] = "init_common_externals";
constexpr size_t FRAME_TEXT = 256;

// Static storage of the frame: the records keep pointers into it for the
// life of the process.
char module_name_buffer[FRAME_TEXT];
char caption_buffers[12][FRAME_TEXT];
char message_text[768];

// The captions, in the order they are built; the step number of each is
// its position from 2 (step 1 is the module name).
struct caption_entry {
  const char **place;
  const char *suffix;
};

const caption_entry CAPTIONS[] = {
    {&archive_ORVEN_stat.caption, " Archive GIS Layer Status"},
    {&coord_format.caption, " Coordinate Format"},
    {&cursor_pos.caption, " Cursor Position"},
    {&db_poly.caption, " Database Polygon"},
    {&displa.view_dialog_caption, " Geospatial Database Viewer"},
    {&graphic_windo.caption, " Graphic Window"},
    {&karvel_stat.caption, " KARVEL Operations Status"},
    {&query_disp.caption, " Query Displayed GIS Layers"},
    {&time_zon.caption, " Time Zone"},
    {&update_stats_stat.caption, " Update Table Statistics Status"},
    {&user_msg.caption, " Messages"},
    {&widget_windo.caption, " Widget Window"},
};

void trim(char *text) {
  if (text == nullptr) return;
  left_justify(text);
  NULL_terminate(text);
}

void reset_shared_records() {
  reset_display_record();

  archive_ORVEN_stat.bulletin_board = nullptr;
  archive_ORVEN_stat.parent = nullptr;
  archive_ORVEN_stat.code = -1;
  coord_format.bulletin_board = nullptr;
  coord_format.parent = nullptr;
  coord_format.dms = 0;
  free(db_poly.coordinates);
  free(db_poly.vertices);
  db_poly.bulletin_board = nullptr;
  db_poly.parent = nullptr;
  db_poly.coordinates = nullptr;
  db_poly.vertices = nullptr;
  db_poly.number_shared_objects = 0;
  db_poly.layer[0] = '\0';
  db_poly.object[0] = '\0';
  graphic_windo.bulletin_board = nullptr;
  graphic_windo.parent = nullptr;
  graphic_windo.drawn = 0;
  graphic_windo.first = 1;
  time_zon.bulletin_board = nullptr;
  time_zon.parent = nullptr;
  widget_windo.bulletin_board = nullptr;
  widget_windo.parent = nullptr;
  free(cursor_pos.coordinates);
  free(cursor_pos.screen_coordinates);
  cursor_pos.bulletin_board = nullptr;
  cursor_pos.parent = nullptr;
  cursor_pos.coordinates = nullptr;
  cursor_pos.screen_coordinates = nullptr;
  query_disp.bulletin_board = nullptr;
  query_disp.parent = nullptr;
  karvel_stat.bulletin_board = nullptr;
  karvel_stat.parent = nullptr;
  update_stats_stat.bulletin_board = nullptr;
  update_stats_stat.parent = nullptr;

  database[0] = '\0';
  current_schema[0] = '\0';
  ORVEN_schema[0] = '\0';
}

// Daylight saving now, unless ORVEN_DAYLIGHT_SAVINGS reads as the number 0.
Boolean set_daylight_savings() {
  const char *setting = getenv("ORVEN_DAYLIGHT_SAVINGS");
  if (setting != nullptr) {
    std::string copy = setting;
    uint32_t value = 1;
    if (orven_atoul(&copy[0], &value) == ORVEN_NUMBER_VALID && value == 0) {
      time_zon.daylight_savings = 0;
      return True;
    }
  }
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  int8_t flag = 0;
  if (!daylight_savings(static_cast<int16_t>(local.tm_year + 1900),
                        static_cast<int8_t>(local.tm_mon + 1), static_cast<int8_t>(local.tm_mday),
                        static_cast<int8_t>(local.tm_hour), static_cast<int8_t>(local.tm_min),
                        static_cast<int8_t>(local.tm_sec), &flag))
    return False;
  time_zon.daylight_savings = static_cast<unsigned char>(flag);
  return True;
}

// Hours west of UTC from ORVEN_TIME_ZONE; 6 when unset, unreadable or not an
// offset in use.
void set_time_zone() {
  double zone = 6.0;
  const char *setting = getenv("ORVEN_TIME_ZONE");
  if (setting != nullptr) {
    std::string copy = setting;
    double value = 0.0;
    if (orven_atod(&copy[0], &value) == ORVEN_NUMBER_VALID && valid_time_zone(-value)) zone = value;
  }
  time_zon.time_zone = zone;
  time_zon.difference = zone - time_zon.daylight_savings;
}

void reset_user_msg() {
  free(user_msg.error_cache);
  user_msg.error_cache = nullptr;
  user_msg.destination = UM_STDOUT;
  user_msg.top = nullptr;
  user_msg.parent = nullptr;
  user_msg.status_label = nullptr;
  user_msg.status_list = nullptr;
  user_msg.bulletin_board = nullptr;
  user_msg.debug = 0;
  user_msg.log_level = 3;
  user_msg.status = 1;
  user_msg.function = nullptr;
  user_msg.id = 0;
  user_msg.option = -1;
  message_text[0] = '\0';
  user_msg.text = message_text;
  user_msg.esql_state[0] = '\0';
  user_msg.esql_text[0] = '\0';
}

Boolean initialize(char *module_name, char *module_caption) {
  // Step 1: the names
  trim(module_name);
  trim(module_caption);
  // Step 2: the shared records
  reset_shared_records();
  // Steps 3 and 4: daylight saving and time zone
  if (!set_daylight_savings()) return False;
  set_time_zone();
  // Step 5: the message record
  reset_user_msg();
  // Step 6: the module name
  const char *name = module_name != nullptr ? module_name : "";
  if (strlen(name) > FRAME_TEXT - 1) return report_failure(302, name, FUNCTION, 0);
  snprintf(module_name_buffer, sizeof module_name_buffer, "%s", name);
  user_msg.module = module_name_buffer;
  // Step 7: the captions
  const char *caption = module_caption != nullptr ? module_caption : "";
  int32_t step = 1;
  for (size_t i = 0; i < sizeof CAPTIONS / sizeof CAPTIONS[0]; ++i) {
    const caption_entry &entry = CAPTIONS[i];
    const size_t caption_length = strlen(caption);
    const size_t suffix_length = strlen(entry.suffix);
    if (caption_length + suffix_length > FRAME_TEXT - 1) {
      user_msg.id = step;
      return report_failure(302, caption, FUNCTION, step);
    }
    // Copied by the lengths just checked: a caption kept from an earlier
    // start stays whole when this one is refused.
    memcpy(caption_buffers[i], caption, caption_length);
    memcpy(caption_buffers[i] + caption_length, entry.suffix, suffix_length + 1);
    *entry.place = caption_buffers[i];
    if (i + 1 < sizeof CAPTIONS / sizeof CAPTIONS[0]) step = static_cast<int32_t>(i) + 2;
  }
  return True;
}

// --- the mail of cached errors ---------------------------------------------------

// Starts `mail` with an argument vector and writes the body to its standard
// input; true when it ran and ended with status 0.  No shell reads the
// recipient, the subject or the body.
bool send_mail(const std::string &subject, const std::string &recipient, const std::string &body) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return false;
  }
  if (pid == 0) {
    dup2(pipe_ends[0], STDIN_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    const char *argv[] = {"mail", "-s", subject.c_str(), "--", recipient.c_str(), nullptr};
    execvp(argv[0], const_cast<char *const *>(argv));
    _exit(127);
  }
  close(pipe_ends[0]);
  // A mail program that stops reading must not end this process.
  struct sigaction ignore, saved;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &saved);
  bool written = true;
  size_t done = 0;
  while (done < body.size()) {
    ssize_t n = write(pipe_ends[1], body.data() + done, body.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  close(pipe_ends[1]);
  sigaction(SIGPIPE, &saved, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a failed mail step prints: the header, the module, the frame's name,
// the reason, the cache unchanged.
void print_mail_failure(const std::string &header, const char *reason) {
  std::string out = header;
  if (user_msg.module != nullptr && user_msg.module[0] != '\0') {
    out += user_msg.module;
    out += "\n";
  }
  out += "init_common_externals\n\n";
  out += reason;
  out += "\n\n";
  if (user_msg.error_cache != nullptr) out += user_msg.error_cache;
  out += "\n";
  fwrite(out.data(), 1, out.size(), stdout);
  fflush(stdout);
}

Boolean drop_cache(Boolean result) {
  free(user_msg.error_cache);
  user_msg.error_cache = nullptr;
  return result;
}

// A recipient handed to the mail program as an argument: never one that it
// could read as an option.
bool valid_recipient(const char *recipient) {
  return recipient[0] != '\0' && recipient[0] != '-';
}

Boolean terminate() {
  // Step 1: the arrays the records own
  free(cursor_pos.coordinates);
  cursor_pos.coordinates = nullptr;
  free(cursor_pos.screen_coordinates);
  cursor_pos.screen_coordinates = nullptr;
  free(db_poly.coordinates);
  db_poly.coordinates = nullptr;
  free(db_poly.vertices);
  db_poly.vertices = nullptr;
  // Step 2: nothing cached, nothing to mail
  if (user_msg.error_cache == nullptr) return True;

  // Step 3: the mail's header
  std::string header;
  char host[257];
  if (gethostname(host, sizeof host - 1) != 0) {
    print_mail_failure(header, "Unable to get hostname");
    return drop_cache(0);
  }
  host[sizeof host - 1] = '\0';
  struct passwd *user = getpwuid(geteuid());
  if (user == nullptr || user->pw_name == nullptr) {
    print_mail_failure(header, "Unable to get login name");
    return drop_cache(0);
  }
  char line[600];
  snprintf(line, sizeof line, "Host: %s  Login: %s  PID: %ld\n", host, user->pw_name,
           static_cast<long>(getpid()));
  header = line;
  if (user_msg.module != nullptr) header += std::string("Module: ") + user_msg.module + "\n";
  const std::string subject = user_msg.module != nullptr ? user_msg.module : "";
  const std::string body = header + user_msg.error_cache + "\n";

  // Step 4: the mail to ORVEN_MAIL
  const char *recipient = getenv("ORVEN_MAIL");
  if (recipient == nullptr) {
    print_mail_failure(header, "Environment variable ORVEN_MAIL not defined");
    return drop_cache(0);
  }
  if (!valid_recipient(recipient)) {
    print_mail_failure(header, "Invalid mail recipient in ORVEN_MAIL");
    return drop_cache(0);
  }
  if (!send_mail(subject, recipient, body)) {
    print_mail_failure(header, "Unable to email error messages 1");
    return drop_cache(0);
  }

  // Steps 5 and 6: the forward through the gateway
  const char *forward = getenv("ORVEN_MAIL_OUT_FWD");
  if (forward == nullptr) return drop_cache(1);
  const char *gateway = getenv("ORVEN_MAIL_OUT_GW");
  if (gateway == nullptr) {
    print_mail_failure(header, "Environment variable ORVEN_MAIL_OUT_GW not defined");
    return drop_cache(0);
  }
  if (!valid_recipient(gateway)) {
    print_mail_failure(header, "Invalid mail recipient in ORVEN_MAIL_OUT_GW");
    return drop_cache(0);
  }
  if (!send_mail(subject + " (forward to " + forward + ")", gateway, body)) {
    print_mail_failure(header, "Unable to email error messages 2");
    return drop_cache(0);
  }
  return drop_cache(1);
}

}  // namespace

Boolean init_common_externals(unsigned char option, char *module_name, char *module_caption) {
  if (option == GO_INITIALIZE) return initialize(module_name, module_caption);
  if (option == GO_TERMINATE) return terminate();
  return True;
}

void update_common_externals(unsigned char option, Widget parent, Widget status_label) {
  if (option == GO_OPEN) {
    archive_ORVEN_stat.parent = parent;
    coord_format.parent = parent;
    cursor_pos.parent = parent;
    db_poly.parent = parent;
    graphic_windo.parent = parent;
    karvel_stat.parent = parent;
    query_disp.parent = parent;
    time_zon.parent = parent;
    update_stats_stat.parent = parent;
    widget_windo.parent = parent;
    displa.parent_widget = parent;
    user_msg.parent = parent;
    user_msg.top = parent;
    user_msg.status_label = status_label;
    user_msg.destination = UM_STATUS_LABEL;
  } else if (option == GO_CLOSE) {
    user_msg.destination = UM_STDOUT;
  }
}

void module_focus_message(const char *message) {
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_STATUS_LABEL;
  report_failure(0, message != nullptr ? message : "", nullptr, 0);
  user_msg.destination = destination;
}

void set_message_destination(void) {
  if (isatty(STDOUT_FILENO)) {
    user_msg.destination = UM_STDOUT;
    return;
  }
  const char *facility = getenv("LUM_LOG_FACILITY");
  const char *mail = getenv("ORVEN_MAIL");
  if (facility != nullptr && facility[0] != '\0')
    user_msg.destination = UM_SYSLOG;
  else if (mail != nullptr && mail[0] != '\0')
    user_msg.destination = UM_MAIL;
  else
    user_msg.destination = UM_STDOUT;
}
