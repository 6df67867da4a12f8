// Hydrograph files: a saved unit hydrograph is the text file
// DATAPATH/<name>.vog, one "key value" item a line, with the edited and the
// computed ordinates side by side, and a row of the hydrograph table that
// names the file.  Saving writes both or neither; reading fills a window's
// record from a file.
#include "hydrograph_store.h"

#include "vog_method_window.h"

#include "common_system.h"
#include "replacement_file.h"

#include <X11/Intrinsic.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

tSTRTABLE vog_io_table[33] = {
    {0, ""},
    {1, "ORVEN hydrograph file version 1"},
    {2, "Time interval:"},
    {3, "Edited Time interval:"},
    {4, "Computed Peak time:"},
    {5, "Computed Peak amount:"},
    {6, "Edited Peak time:"},
    {7, "Edited Peak amount:"},
    {8, "Computed Base time:"},
    {9, "Edited Base time:"},
    {10, "Computed Conc time:"},
    {11, "Edited Conc time:"},
    {12, "Computed Lag time:"},
    {13, "Edited Lag time:"},
    {14, "Basin Area:"},
    {15, "Number of coordinates:"},
    {16, "%12.6f %12.6f"},
    {17, "Algorithm:"},
    {18, "Velocity Method:"},
    {19, "Duration:"},
    {20, "Shape:"},
    {21, "Coefficient:"},
    {22, "Curve Number:"},
    {23, "R-factor:"},
    {24, "Distribution Time Interval:"},
    {25, "Cell Sub-divisions:"},
    {26, "Constant Velocity:"},
    {27, "Overland flow:"},
    {28, "Swale flow:"},
    {29, "Channel flow:"},
    {30, "Mean Velocity:"},
    {31, "Channel K-factor:"},
    {0, nullptr},
};

tSTRTABLE vog_io_value[4] = {{0, ""}, {1, "Triangle"}, {2, "Gamma Function"}, {0, nullptr}};

namespace {

// Rows of vog_io_table.
enum {
  IO_HEADER = 1,
  IO_INTERVAL,
  IO_EDITED_INTERVAL,
  IO_PEAK_TIME,
  IO_PEAK_AMOUNT,
  IO_EDITED_PEAK_TIME,
  IO_EDITED_PEAK_AMOUNT,
  IO_BASE_TIME,
  IO_EDITED_BASE_TIME,
  IO_CONC_TIME,
  IO_EDITED_CONC_TIME,
  IO_LAG_TIME,
  IO_EDITED_LAG_TIME,
  IO_AREA,
  IO_COUNT,
  IO_COORDINATES,
  IO_ALGORITHM,
  IO_VELOCITY_METHOD,
  IO_DURATION,
  IO_SHAPE,
  IO_COEFFICIENT,
  IO_CURVE_NUMBER,
  IO_R_FACTOR,
  IO_DISTRIBUTION,
  IO_SEGMENTS,
  IO_CONSTANT,
  IO_OVERLAND,
  IO_SWALE,
  IO_CHANNEL,
  IO_MEAN,
  IO_CHANNEL_K
};

const char *key(int row) {
  return vog_io_table[row].name;
}

// The mass curve's factor (vog_mass_factor); 0 for a basin without area.
double mass_percent_factor(double hours, double area) {
  if (area <= 0) return 0;
  return vog_mass_factor(hours, area);
}

bool io_table_in_order() {
  for (int row = 0; vog_io_table[row].name != nullptr; ++row)
    if (vog_io_table[row].code != row) return false;
  return true;
}

}  // namespace

// --- new files ------------------------------------------------------------------------

vog_new_file::~vog_new_file() {
  if (stream_ != nullptr) fclose(stream_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

bool vog_new_file::open(const char *target) {
  target_ = target;
  const size_t slash = target_.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
  // Named as the session's working files are, and its directory in the
  // session's record first, so that a killed vog's file is cleared by the
  // next start: no name of a user's file is taken.
  scratch_session_directory(directory.c_str());
  std::vector<char> place(target_.begin(), target_.end());
  place.push_back('\0');
  std::string name;
  const int descriptor = private_temporary_descriptor(place.data(), &name);
  if (descriptor < 0) return false;
  temporary_ = name;
  // New files are readable by the group and others, as the shared table's
  // other users expect.
  fchmod(descriptor, 0664);
  stream_ = fdopen(descriptor, "w");
  if (stream_ == nullptr) {
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return false;
  }
  return true;
}

namespace {

// Test builds only: a pause with the new file written and not yet in
// place, so that a test can end the program while its temporary stands.
// "display": until the display is lost, a round trip each time the
// connection has something to read, so that its end comes to the handler
// of a lost display here.
void pause_before_close() {
#ifdef ORVEN_TEST_HOOKS
  const char *seconds = getenv("ORVEN_TEST_PAUSE_IN_NEW_FILE");
  Display *display = user_msg.top != nullptr ? XtDisplay(user_msg.top) : nullptr;
  if (seconds != nullptr && strcmp(seconds, "display") == 0 && display != nullptr) {
    printf("New file: pausing until the display is lost\n");
    fflush(stdout);
    for (;;) {
      struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
      if (poll(&connection, 1, -1) < 0 && errno != EINTR) return;
      XSync(display, False);
    }
  }
  if (seconds != nullptr && atoi(seconds) > 0) {
    printf("New file: pausing %d s\n", atoi(seconds));
    fflush(stdout);
    sleep(static_cast<unsigned>(atoi(seconds)));
  }
#endif
}

// A test build's pause of the `*count`-th step (the setting's number)
// before or after its commit ("N after"), so that a test can kill vog there.
void pause_at(const char *setting, const char *step, int *count, bool committed) {
#ifdef ORVEN_TEST_HOOKS
  if (!committed) ++*count;
  const char *which = getenv(setting);
  if (which == nullptr || atoi(which) != *count) return;
  const bool after = strstr(which, "after") != nullptr;
  if (after != committed) return;
  printf("%s: pausing %s the commit\n", step, committed ? "after" : "before");
  fflush(stdout);
  sleep(600);
#else
  (void)setting;
  (void)step;
  (void)count;
  (void)committed;
#endif
}

}  // namespace

void vog_pause_at_commit(bool committed) {
  static int saves = 0;
  pause_at("ORVEN_TEST_PAUSE_AT_COMMIT", "Save", &saves, committed);
}

void vog_pause_at_removal(bool committed) {
  static int removals = 0;
  pause_at("ORVEN_TEST_PAUSE_AT_REMOVAL", "Remove", &removals, committed);
}

bool vog_new_file::close() {
  if (stream_ == nullptr) return true;
  pause_before_close();
  bool ok = fflush(stream_) == 0 && fsync(fileno(stream_)) == 0;
  int error = errno;
  if (fclose(stream_) != 0 && ok) {
    ok = false;
    error = errno;
  }
  stream_ = nullptr;
  errno = error;
  return ok;
}

bool vog_new_file::commit() {
  if (!close()) return false;
  // A link never replaces a file that took the name meanwhile.
  if (link(temporary_.c_str(), target_.c_str()) != 0) return false;
  unlink(temporary_.c_str());
  temporary_.clear();
  return true;
}

// --- names ------------------------------------------------------------------------------

const char *vog_algorithm_name(const tVOG *record) {
  switch (record->gui_method) {
    case 4:
      return VOG_FDM_ALGORITHM;
    case 3:
      return VOG_DTA_ALGORITHM;
    case 2:
      return VOG_CTA_ALGORITHM;
    default:
      if (record->sub_method == 1) return VOG_SCS_REGRESSION;
      if (record->sub_method == 2) return VOG_SCS_SEGMENTAL;
      return VOG_BAD_ALGORITHM;
  }
}

const char *vog_velocity_name(const tVOG *record) {
  if (record->gui_method == 1 && record->sub_method == 1) return "none";
  switch (record->vel_method) {
    case 1:
      return VOG_CON_VELOCITY;
    case 2:
      return VOG_LAN_VELOCITY;
    case 3:
      return VOG_FLO_VELOCITY;
    case 4:
      return VOG_ACC_VELOCITY;
    default:
      return VOG_BAD_VELOCITY;
  }
}

namespace {

Boolean edited_form(const tVOG *record) {
  return record->pk_time2 != record->pk_time || record->pk_flow2 != record->pk_flow ||
         record->bs_time2 != record->bs_time;
}

// --- saving ------------------------------------------------------------------------------

// Step 6: the lines of the file; false when a write failed.
bool write_lines(FILE *out, const tVOG *r) {
  auto item = [&](int row, double value) { fprintf(out, "%s %12.6f\n", key(row), value); };
  fprintf(out, "%s\n", key(IO_HEADER));
  item(IO_INTERVAL, r->restorepoly[1].x - r->restorepoly[0].x);
  item(IO_EDITED_INTERVAL, r->time_interval2);
  item(IO_PEAK_TIME, r->pk_time);
  item(IO_PEAK_AMOUNT, r->pk_flow);
  item(IO_EDITED_PEAK_TIME, r->pk_time2);
  item(IO_EDITED_PEAK_AMOUNT, r->pk_flow2);
  item(IO_BASE_TIME, r->bs_time);
  item(IO_EDITED_BASE_TIME, r->bs_time2);
  item(IO_CONC_TIME, r->conc_time);
  item(IO_EDITED_CONC_TIME, r->conc_time2);
  item(IO_LAG_TIME, r->lg_time);
  item(IO_EDITED_LAG_TIME, r->lg_time2);
  fprintf(out, "%s %12.2f\n", key(IO_AREA), r->bs_area);
  fprintf(out, "%s %d\n", key(IO_COUNT), static_cast<int>(r->polypairs));
  for (int32_t i = 0; i < r->polypairs; ++i)
    fprintf(out, "%12.6f %12.6f\n", r->flowpoly[i].y, r->restorepoly[i].y);
  fprintf(out, "%s %s\n", key(IO_ALGORITHM), vog_algorithm_name(r));
  fprintf(out, "%s %s\n", key(IO_VELOCITY_METHOD), vog_velocity_name(r));
  fprintf(out, "%s %6.0f hours\n", key(IO_DURATION), r->duration);
  switch (r->gui_method) {
    case 1:
      fprintf(out, "%s %s\n", key(IO_SHAPE), vog_io_value[r->shape == 0 ? 1 : 2].name);
      item(IO_COEFFICIENT, r->coefficient);
      item(IO_CURVE_NUMBER, r->curvenumber);
      break;
    case 2:
    case 3:
      item(IO_R_FACTOR, r->R_factor);
      break;
    case 4:
      item(IO_R_FACTOR, r->R_factor);
      item(IO_DISTRIBUTION, r->time_interval_2);
      fprintf(out, "%s %12d\n", key(IO_SEGMENTS), static_cast<int>(r->segments));
      break;
    default:
      break;
  }
  if (!(r->gui_method == 1 && r->sub_method == 1)) {
    switch (r->vel_method) {
      case 1:
        item(IO_CONSTANT, r->vel_constant);
        break;
      case 2:
        item(IO_CHANNEL_K, r->vel_land_ch);
        break;
      case 3:
        item(IO_OVERLAND, r->vel_flow_ol);
        item(IO_SWALE, r->vel_flow_sw);
        item(IO_CHANNEL, r->vel_flow_ch);
        break;
      case 4:
        item(IO_MEAN, r->vel_mean);
        break;
      default:
        break;
    }
  }
  fprintf(out, "End\n");
  return ferror(out) == 0;
}

// Steps 5 to 7: the file written whole beside its place, then the row in a
// transaction, the file in place and the commit, so that no row stands
// without its file: a failure is reported and undoes both, and a kill
// between the file's move and the commit is judged by the next start.
bool save_row_and_file(ADDR window, const tVOG *record, const char *name, const char *path) {
  static const char FUNCTION[] = "vog_saveit";
  vog_new_file file;
  bool open_work = false;
  // A failure names the file and the hydrograph, which is not saved: no
  // row and no part of the file stays.
  auto failed = [&](const char *format, int error) {
    char text[512];
    const int length = snprintf(text, sizeof text, format, path);
    if (length >= 0 && static_cast<size_t>(length) < sizeof text)
      snprintf(text + length, sizeof text - static_cast<size_t>(length),
               "Hydrograph %s is not saved\n", name);
    vog_report_system(window, FUNCTION, text, error, sizeof text);
    if (open_work) database_rollback_work();
    return false;
  };
  if (!file.open(path)) return failed("Unable to create file\n%s\n", errno);
  if (!write_lines(file.stream(), record)) return failed("Unable to write to file\n%s\n", errno);
  if (!file.close()) return failed("Unable to close file\n%s\n", errno);

  if (!database_begin_work()) return false;
  open_work = true;
  if (!vog_insert_record(window, record->gui_method, name, vog_algorithm_name(record),
                         vog_velocity_name(record), record->duration, record->hIsEdited, path)) {
    database_rollback_work();
    return false;
  }
  vog_held_save held;
  if (!held.hold(window, FUNCTION, file.temporary().c_str(), "", path)) {
    database_rollback_work();
    return false;
  }
  if (!file.commit()) return failed("Unable to create file\n%s\n", errno);
  vog_pause_at_commit(false);
  if (!database_commit_work()) {
    // The row is not saved: neither is its file.
    unlink(path);
    return false;
  }
  vog_pause_at_commit(true);
  return true;
}

}  // namespace

namespace {

// What the user must change in a refused hydrograph name, as a line of its own.
const char *name_fault(const char *name) {
  if (strpbrk(name, " \t") != nullptr) return "\nThe name contains blanks.";
  if (strchr(name, '/') != nullptr) return "\nThe name contains a slash.";
  return "";
}

}  // namespace

int vog_saveit(ADDR window, tVOG *record, const char *name) {
  static const char FUNCTION[] = "vog_saveit";
  vog_wait_cursor wait(window);

  // Step 1: the name and the key table.
  if (name == nullptr) {
    xerror(window, FUNCTION, "NULL string specified");
    return 1;
  }
  char trimmed[ORVEN_PATH_SIZE];
  vog_copy_text(trimmed, sizeof trimmed, name);
  if (trimmed[0] == '\0') {
    xerror(window, FUNCTION, "No name specified");
    return 1;
  }
  if (!io_table_in_order()) {
    xerror(window, FUNCTION, "Bad internal parameter");
    return 1;
  }
  if (record == nullptr || record->polypairs < 2 || record->flowpoly == nullptr ||
      record->restorepoly == nullptr) {
    xerror(window, FUNCTION, "Not enough points in hydrograph");
    return 1;
  }

  // Step 2: the path, which must be free.
  char path[ORVEN_PATH_SIZE];
  if (strchr(trimmed, '/') != nullptr ||
      combine_filename(path, vog_datapath != nullptr ? vog_datapath : ".", trimmed, "vog") != 0) {
    vog_report(window, FUNCTION, "\"%s\" cannot name a hydrograph file in\n%s%s", trimmed,
               vog_datapath != nullptr ? vog_datapath : ".", name_fault(trimmed));
    return 1;
  }
  struct stat status;
  if (lstat(path, &status) == 0) {
    vog_report(window, FUNCTION, "The file already exists\n(%s)", path);
    return 1;
  }

  // Steps 3 to 7: the names, the edited flag, the row and the file.
  record->hIsEdited = edited_form(record);
  if (!save_row_and_file(window, record, trimmed, path)) return 1;

  // Step 8: the window shows the saved name; the lists follow.
  char *opened = str_new(trimmed);
  str_free(record->opened_hydro);
  record->opened_hydro = opened;
  if (record->dialog != nullptr) {
    // Room for the longest of each part: the prefix (three letters), the name
    // (at most a path) and the edited mark.
    char title[8 + sizeof " hydrograph - " + ORVEN_PATH_SIZE + sizeof " (edited)"];
    snprintf(title, sizeof title, "%s hydrograph - %s%s", record->prefix ? record->prefix : "",
             trimmed, record->hIsEdited ? " (edited)" : "");
    set_window_data(record->dialog, "TITLE", title);
  }
  if (vog_load_list(window, -1) == 1) vog_refresh_view_list();
  return 0;
}

// --- reading ------------------------------------------------------------------------------

namespace {

// The lines of a hydrograph file, each trimmed, with one line of look-ahead
// for the items that older files lack.
class hydrograph_reader {
 public:
  // Every failure of the reader is reported under its caller's name.
  static constexpr char FUNCTION[] = "vog_readit";

  hydrograph_reader(ADDR window, const char *path) : window_(window), path_(path) {}
  ~hydrograph_reader() {
    if (in_ != nullptr) fclose(in_);
    free(buffer_);
  }

  // Opened without waiting: a fifo or a device is refused by name as a
  // file that cannot be opened, instead of holding the window.
  bool open() {
    const int fd = open_regular_file(path_);
    in_ = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (in_ == nullptr) {
      const int error = errno;
      if (fd >= 0) ::close(fd);
      errno = error;
      char text[512];
      snprintf(text, sizeof text, "Unable to open file\n%s\n", path_);
      vog_report_system(window_, FUNCTION, text, errno, 512);
      return false;
    }
    struct stat status;
    size_ = fstat(fileno(in_), &status) == 0 ? static_cast<int64_t>(status.st_size) : 0;
    return true;
  }
  int64_t size() const { return size_; }

  // The next line into line_; false after a report at its end.
  bool next() {
    if (held_) {
      held_ = false;
      return true;
    }
    errno = 0;
    ssize_t got = getline(&buffer_, &capacity_, in_);
    if (got < 0) {
      char text[512];
      snprintf(text, sizeof text, "Unable to read file\n%s\n", path_);
      if (ferror(in_))
        vog_report_system(window_, FUNCTION, text, errno, 512);
      else
        xerror(window_, FUNCTION, text);
      return false;
    }
    line_.assign(buffer_, static_cast<size_t>(got));
    // A file saved with a UTF-8 byte-order mark (an editor's) reads as
    // without it.
    if (first_) line_.erase(0, byte_order_mark_length(line_.data(), line_.size()));
    first_ = false;
    while (!line_.empty() && (line_.back() == '\n' || line_.back() == '\r')) line_.pop_back();
    too_long_ = line_.size() > 254;
    char trimmed[ORVEN_PATH_SIZE];
    vog_copy_text(trimmed, sizeof trimmed, line_.substr(0, 255).c_str());
    line_ = trimmed;
    return true;
  }
  // Keeps the line for the next item.
  void hold() { held_ = true; }
  // The header line: its text alone.
  bool begins(int row) const {
    return !too_long_ && line_.compare(0, strlen(key(row)), key(row)) == 0;
  }
  bool is(int row) const {
    const size_t length = strlen(key(row));
    return !too_long_ && line_.compare(0, length, key(row)) == 0 && line_.size() >= length + 2;
  }
  // The value of an item that must be key `row`; false after a report.
  bool value(int row, int step, std::string *text) {
    if (!next()) return false;
    if (!is(row)) return bad(step);
    *text = line_.substr(strlen(key(row)) + 1);
    char trimmed[ORVEN_PATH_SIZE];
    vog_copy_text(trimmed, sizeof trimmed, text->c_str());
    *text = trimmed;
    return true;
  }
  bool number(int row, int step, double *value_out) {
    std::string text;
    if (!value(row, step, &text)) return false;
    double value = 0;
    if (orven_atod(&text[0], &value) != 0 || !std::isfinite(value)) return bad(step);
    *value_out = value;
    return true;
  }
  bool whole(int row, int step, int32_t *value_out) {
    std::string text;
    if (!value(row, step, &text)) return false;
    if (orven_atol(&text[0], value_out) != 0) return bad(step);
    return true;
  }
  // A time or amount: never negative; an edited one of exactly 0 takes the
  // computed one.
  bool time(int row, int step, double *field, const double *computed = nullptr) {
    double value = 0;
    if (!number(row, step, &value)) return false;
    if (value < 0) return bad(step);
    *field = computed != nullptr && value == 0 ? *computed : value;
    return true;
  }
  // A coordinate line: the edited then the computed ordinate.
  bool pair(int step, double *first, double *second) {
    if (!next()) return false;
    if (too_long_) return bad(step);
    const char *text = line_.c_str();
    char *end = nullptr;
    *first = strtod(text, &end);
    if (end == text || (*end != ' ' && *end != '\t')) return bad(step);
    text = end;
    *second = strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(*first) || !std::isfinite(*second))
      return bad(step);
    return true;
  }
  bool bad(int step) {
    vog_report(window_, FUNCTION, "Bad contents (%d) in file\n%s", step, path_);
    return false;
  }
  bool close() {
    FILE *in = in_;
    in_ = nullptr;
    if (fclose(in) == 0) return true;
    char text[512];
    snprintf(text, sizeof text, "Unable to close file\n%s\n", path_);
    vog_report_system(window_, FUNCTION, text, errno, 512);
    return false;
  }

 private:
  ADDR window_;
  const char *path_;
  FILE *in_ = nullptr;
  int64_t size_ = 0;
  char *buffer_ = nullptr;
  size_t capacity_ = 0;
  std::string line_;
  bool held_ = false, too_long_ = false, first_ = true;
};

void release_curves(tVOG *r) {
  for (tDD **curve : {&r->flowpoly, &r->restorepoly, &r->masspoly}) {
    free(*curve);
    *curve = nullptr;
  }
  r->polypairs = 0;
}

// Steps 2 and 3: intervals, peaks, base, concentration and lag times, area.
bool read_times(hydrograph_reader &in, tVOG *r) {
  if (!in.time(IO_INTERVAL, 2, &r->time_interval)) return false;
  if (!in.next()) return false;
  in.hold();
  if (in.is(IO_EDITED_INTERVAL)) {
    if (!in.time(IO_EDITED_INTERVAL, 3, &r->time_interval2)) return false;
  } else {
    r->time_interval2 = r->time_interval;
  }
  if (!in.time(IO_PEAK_TIME, 4, &r->pk_time) || !in.time(IO_PEAK_AMOUNT, 5, &r->pk_flow) ||
      !in.time(IO_EDITED_PEAK_TIME, 6, &r->pk_time2, &r->pk_time) ||
      !in.time(IO_EDITED_PEAK_AMOUNT, 7, &r->pk_flow2, &r->pk_flow) ||
      !in.time(IO_BASE_TIME, 8, &r->bs_time))
    return false;
  if (!in.next()) return false;
  in.hold();
  if (!in.is(IO_EDITED_BASE_TIME)) {
    r->bs_time2 = r->bs_time;
    return true;
  }
  // The file's own step numbers: the edited base and the computed
  // concentration time share 9.
  return in.time(IO_EDITED_BASE_TIME, 9, &r->bs_time2, &r->bs_time) &&
         in.time(IO_CONC_TIME, 9, &r->conc_time) &&
         in.time(IO_EDITED_CONC_TIME, 10, &r->conc_time2, &r->conc_time) &&
         in.time(IO_LAG_TIME, 11, &r->lg_time) &&
         in.time(IO_EDITED_LAG_TIME, 12, &r->lg_time2, &r->lg_time) &&
         in.time(IO_AREA, 13, &r->bs_area);
}

// Steps 4 to 6: the ordinates and the mass curve.
bool read_curves(ADDR window, hydrograph_reader &in, tVOG *r) {
  static const char FUNCTION[] = "vog_readit";
  int32_t count = 0;
  if (!in.whole(IO_COUNT, 14, &count)) return false;
  if (count < 1) return in.bad(14);
  if (count < 2) {
    xerror(window, FUNCTION, "Not enough points in file");
    return false;
  }
  // Each coordinate line takes four bytes at least ("0 0" and its end):
  // a count the file cannot hold is refused before anything is allocated.
  if (static_cast<int64_t>(count) * 4 > in.size()) return in.bad(14);
  release_curves(r);
  for (tDD **curve : {&r->flowpoly, &r->restorepoly, &r->masspoly}) {
    *curve = static_cast<tDD *>(calloc(static_cast<size_t>(count), sizeof(tDD)));
    if (*curve == nullptr) {
      const int error = errno;
      release_curves(r);
      vog_report_system(window, FUNCTION, "Unable to allocate memory\n", error, 512);
      return false;
    }
  }
  r->polypairs = count;
  double mass = 0;
  for (int32_t i = 0; i < count; ++i) {
    double edited = 0, computed = 0;
    if (!in.pair(14, &edited, &computed)) return false;
    r->flowpoly[i] = {i * r->time_interval2, edited};
    r->restorepoly[i] = {i * r->time_interval, computed};
    mass += edited;
    r->masspoly[i] = {r->flowpoly[i].x, mass};
  }
  const double factor = mass_percent_factor(r->time_interval2, r->bs_area);
  for (int32_t i = 1; i < count; ++i) r->masspoly[i].y *= factor;
  return true;
}

// Step 7: the algorithm and velocity method names.
bool read_names(hydrograph_reader &in, tVOG *r) {
  std::string text;
  if (!in.value(IO_ALGORITHM, 15, &text)) return false;
  if (text == VOG_SCS_REGRESSION) {
    r->vog_method = 0, r->sub_method = 1;
  } else if (text == VOG_SCS_SEGMENTAL) {
    r->vog_method = 0, r->sub_method = 2;
  } else if (text == VOG_CTA_ALGORITHM) {
    r->vog_method = 1;
  } else if (text == VOG_DTA_ALGORITHM) {
    r->vog_method = 2;
  } else if (text == VOG_FDM_ALGORITHM) {
    r->vog_method = 3;
  }
  if (!in.value(IO_VELOCITY_METHOD, 16, &text)) return false;
  static const char *const velocities[] = {VOG_CON_VELOCITY, VOG_LAN_VELOCITY, VOG_FLO_VELOCITY,
                                           VOG_ACC_VELOCITY};
  if (text == "none") r->sub_method = 1;
  for (int k = 0; k < 4; ++k)
    if (text == velocities[k]) r->vel_method = k + 1;
  return in.value(IO_DURATION, 17, &text);
}

// Step 8: the method's parameters, then the velocity method's.
bool read_parameters(hydrograph_reader &in, tVOG *r) {
  std::string text;
  switch (r->vog_method) {
    case 0:
      if (!in.value(IO_SHAPE, 18, &text)) return false;
      if (text == vog_io_value[1].name)
        r->shape = 0;
      else if (text == vog_io_value[2].name)
        r->shape = 1;
      else
        return in.bad(18);
      if (!in.number(IO_COEFFICIENT, 19, &r->coefficient) ||
          !in.number(IO_CURVE_NUMBER, 20, &r->curvenumber))
        return false;
      break;
    case 1:
    case 2:
      if (!in.number(IO_R_FACTOR, 21, &r->R_factor)) return false;
      break;
    case 3:
      if (!in.number(IO_R_FACTOR, 22, &r->R_factor) ||
          !in.number(IO_DISTRIBUTION, 23, &r->time_interval_2) ||
          !in.whole(IO_SEGMENTS, 24, &r->segments))
        return false;
      break;
    default:
      break;
  }
  if (r->vog_method == 0 && r->sub_method == 1) return true;
  switch (r->vel_method) {
    case 1:
      return in.number(IO_CONSTANT, 25, &r->vel_constant);
    case 2:
      return in.number(IO_CHANNEL_K, 26, &r->vel_land_ch);
    case 3:
      return in.number(IO_OVERLAND, 27, &r->vel_flow_ol) &&
             in.number(IO_SWALE, 28, &r->vel_flow_sw) && in.number(IO_CHANNEL, 29, &r->vel_flow_ch);
    case 4:
      return in.number(IO_MEAN, 30, &r->vel_mean);
    default:
      return true;
  }
}

}  // namespace

int vog_readit(ADDR window, tVOG *record, const char *path) {
  static const char FUNCTION[] = "vog_readit";
  if (record == nullptr || path == nullptr) {
    xerror(window, FUNCTION, "NULL string specified");
    return -1;
  }
  // Step 1: the file and its header line
  hydrograph_reader in(window, path);
  if (!in.open()) return -1;
  if (!in.next()) return -1;
  if (!in.begins(IO_HEADER)) {
    in.bad(1);
    return -1;
  }
  // Steps 2 to 8: times, curves, names and parameters
  if (!read_times(in, record) || !read_curves(window, in, record) || !read_names(in, record) ||
      !read_parameters(in, record))
    return -1;
  // Step 9: the file closed, the record marked edited or not
  if (!in.close()) return -1;
  record->hIsEdited = edited_form(record);
  return 0;
}

// --- the method windows' replacing save ------------------------------------------------

Boolean vog_write_hydrograph(FILE *out, const tVOG *record) {
  return write_lines(out, record) ? True : False;
}

Boolean vog_edited_form(const tVOG *record) {
  return edited_form(record);
}
