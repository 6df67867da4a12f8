// The engine's process-wide state, its entry checks, progress hints, work
// directory and the columns of the temporary table quenda.
#include "basin_internal.h"
#include "cpublic.h"
#include "pg_access.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// The entry checks compare these flags with exactly 0 or 1, so they must hold nothing else: a 2 in
// ok_to_close_basin would pass both the check for an open layer (BO) and the one for a closed
// layer (BC).
unsigned char ok_to_close_required = 0;
unsigned char ok_to_close_flow = 0;
unsigned char ok_to_close_basin = 0;
unsigned char fatal_error = 0;
unsigned char basin_new = 0;
unsigned char basin_deleted = 0;
unsigned char flow_edited = 0;
unsigned char basin_changes_not_saved = 0;
unsigned char flow_changes_not_saved = 0;

int32_t number_basins = 0;
uint32_t target_edit_basin = 0;

// Check FD compares open_flow_name with orig_flow_name byte for byte; while the two are equal,
// save_flow_layer is refused.
char orig_flow_name[ORVEN_NAME_SIZE];
char open_flow_name[ORVEN_NAME_SIZE];
char open_basin_name[ORVEN_NAME_SIZE];
char saveas_basin_name[ORVEN_NAME_SIZE];
char saveas_basin_table[ORVEN_NAME_SIZE];
char saveas_flow_name[ORVEN_NAME_SIZE];

char orig_flow_path[ORVEN_PATH_SIZE];
char flow_header_path[ORVEN_PATH_SIZE];
char flow_data_path[ORVEN_PATH_SIZE];
char orig_basin_path[ORVEN_PATH_SIZE];
char orig_raster_path[ORVEN_PATH_SIZE];
char basin_header_path[ORVEN_PATH_SIZE];
char basin_object_path[ORVEN_PATH_SIZE];
char basin_string_path[ORVEN_PATH_SIZE];
char raster_header_path[ORVEN_PATH_SIZE];
char raster_data_path[ORVEN_PATH_SIZE];
char saveas_basin_file[ORVEN_PATH_SIZE];
char saveas_flow_file[ORVEN_PATH_SIZE];

raster_header dem_header;
raster_header accumulation_header;
raster_header slope_header;
raster_header aspect_header;
raster_header flow_header;
raster_header basin_raster_header;
vector_header basin_header;

double rfc_min_lon = 0, rfc_max_lon = 0, rfc_min_lat = 0, rfc_max_lat = 0;
int32_t rfc_shared_objects = 0;
int32_t *rfc_vertices = nullptr;
double *rfc_coordinates = nullptr;
int32_t **rfc_intervalss = nullptr;
int32_t *rfc_number_intervalss = nullptr;

namespace {

// The open-layer records start out as closed layers (descriptors -1), so
// that no closer mistakes a never-opened record for an open file.
struct initial_records {
  // Runs during static initialisation, before main. The records are defined above in the same
  // source file, so they exist by then, but a static object of another source file may run earlier
  // and must not count on them being set.
  initial_records() {
    // A raster record added above must join this list too. Left out, it would stay zero-filled,
    // and 0 is a valid descriptor number rather than the -1 of a closed layer.
    for (raster_header *h : {&dem_header, &accumulation_header, &slope_header, &aspect_header,
                             &flow_header, &basin_raster_header})
      init_raster_header(h);
    init_vector_header(&basin_header);
  }
} initial_records_instance;

// The entry checks: a key, the test that fails, and its message.
struct entry_key {
  const char *key;
  // Returns true when the entry is to be refused. A null pointer marks the key that
  // basin_entry_checks hands to caller_rows_kept instead, so it must be tested before it is
  // called.
  bool (*fails)(void);
  const char *message;
  // Words after the message for a check that a user meets (what is the
  // matter with the layer, and what to do), or none.
  std::string (*cause)(void) = nullptr;
};

// Builds its text only when the check has failed, because open_flow_name changes with the open
// layer and could not be put in the constant table.
std::string reference_layer_cause() {
  return std::string("Flow direction GIS layer ") + open_flow_name +
         " is the reference layer the configuration names (FLOWDIRECTION), which a save in "
         "place never writes over\nSave As keeps the edited flow directions under a new name";
}

// Order does not matter here, since keys are found by name; the order of checks comes from
// ENTRY_POINTS. The lambdas read the global flags at each call, so they see the state at the
// moment of entry.
const entry_key ENTRY_KEYS[] = {
    {"R", [] { return ok_to_close_required == 0; },
     "Programmer did not ensure required GIS layers opened"},
    {"F", [] { return fatal_error == 1; }, "Programmer did not ensure fatal error trapped"},
    {"BO", [] { return ok_to_close_basin == 0; },
     "Programmer did not ensure basin GIS layer opened"},
    {"BC", [] { return ok_to_close_basin == 1; },
     "Programmer did not ensure basin GIS layer closed"},
    {"FO", [] { return ok_to_close_flow == 0; },
     "Programmer did not ensure flow direction GIS layer opened"},
    {"FC", [] { return ok_to_close_flow == 1; },
     "Programmer did not ensure flow direction GIS layer closed"},
    {"BN", [] { return basin_new == 1; }, "Programmer did not ensure basin GIS layer not new"},
    {"FS", [] { return flow_changes_not_saved == 1; },
     "Programmer did not ensure flow direction GIS layer saved"},
    {"FD", [] { return strcmp(open_flow_name, orig_flow_name) == 0; },
     "Programmer did not ensure open and original flow direction GIS layers different",
     reference_layer_cause},
    // The rows of operations run inside callers' transactions still there:
    // caller_rows_kept asks and reports itself
    {"BK", nullptr, nullptr},
};

// Which checks each entry point makes, in order (blank-separated keys).
struct entry_point_checks {
  const char *entry_point;
  const char *keys;
};

// The order of keys decides which message appears when several checks would fail, as only the
// first failure is reported. BK stands last wherever it is used, so the plain flag tests are
// settled before caller_rows_kept is asked.
const entry_point_checks ENTRY_POINTS[] = {
    {"open_flow_layer", "R F FC"},    {"close_flow_layer", "R"},
    {"new_basin_layer", "R F BC FO"}, {"open_basin_layer", "R F BC FO"},
    {"close_basin_layer", "R"},       {"basin_attributes", "R F BO"},
    {"delete_basin", "R F BO"},       {"delineate_basin", "R F BO FO"},
    {"edit_flow_layer", "R F FO"},    {"pretty_basin", "R F BO BK"},
    {"zap_dead_basins", "R F BO BK"}, {"saveas_basin_layer", "R F BO FO FS BK"},
    {"saveas_flow_layer", "R F FO"},  {"save_basin_layer", "R F BO BN FO FS BK"},
    {"save_flow_layer", "R F FO FD"},
};

// The key is a piece of a longer list and is not ended by a null byte, hence the length. Comparing
// lengths first keeps F from matching FO: strncmp over one character alone would call them equal.
const entry_key *find_key(const char *key, size_t length) {
  for (const entry_key &k : ENTRY_KEYS)
    if (strlen(k.key) == length && strncmp(k.key, key, length) == 0) return &k;
  return nullptr;
}

}  // namespace

// Walks the entry point's key list from left to right and stops at the first check that fails. An
// entry point without a row in the table passes with no check, and a key that find_key does not
// know is skipped, so a misspelling in either table silently drops a check.
Boolean basin_entry_checks(const char *entry_point) {
  for (const entry_point_checks &e : ENTRY_POINTS) {
    if (strcmp(e.entry_point, entry_point) != 0) continue;
    const char *key = e.keys;
    while (*key != '\0') {
      size_t length = strcspn(key, " ");
      const entry_key *check = find_key(key, length);
      if (check != nullptr && check->fails == nullptr) {
        // caller_rows_kept makes its own report, so nothing is added here and a second message is
        // avoided.
        if (!caller_rows_kept(entry_point)) return False;
      } else if (check != nullptr && check->fails()) {
        // The failure is one of session state, not of the database, so SQL state and text left by
        // an earlier statement must not go out with it.
        user_msg.esql_state[0] = '\0';
        user_msg.esql_text[0] = '\0';
        if (check->cause != nullptr)
          return report_failure_format(-1, entry_point, 0, "%s\n%s", check->message,
                                       check->cause().c_str());
        return report_failure(-1, check->message, entry_point, 0);
      }
      // Moves to the next key: from "R F BO" with length 1 the pointer lands on the blank, and the
      // loop after it moves on to "F BO". At the end of the list it stays on the null byte, which
      // ends the outer loop.
      key += length;
      while (*key == ' ') ++key;
    }
    return True;
  }
  return True;
}

// Hints are dropped while the message module is QUENDA; basin_status_hint has no such test and
// reports under that module as well.
void basin_hint(const char *text) {
  if (user_msg.module != nullptr && strcmp(user_msg.module, "QUENDA") == 0) return;
  report_failure(0, text, nullptr, 0);
}

// The destination is shared by all messages, so it is changed for this one report and put back;
// otherwise later failures would go to the status label too.
void basin_status_hint(const char *text) {
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_STATUS_LABEL;
  report_failure(0, text, nullptr, 0);
  user_msg.destination = destination;
}

// Fills model with the path stem that basin_work_file makes its files from: the scratch directory
// plus "/work" when the setting is not blank, else the fallback. Both branches allow 256
// characters, so model must have room for 257 bytes with the final null.
Boolean basin_work_model_path(const char *fallback, char *model, const char *function) {
  // A blank setting is no scratch directory, as for every other working
  // file (not "/work" at the root of the file system).
  const char *scratch = getenv("ORVEN_SCRATCH_PATH");
  std::string value(scratch != nullptr ? scratch : "");
  // Trims blanks and tabs at both ends: for "  /tmp/a " first is 2 and last is 7, which leaves the
  // 6 characters "/tmp/a". A value of blanks only gives npos and becomes empty, so the fallback is
  // used.
  size_t first = value.find_first_not_of(" \t");
  size_t last = value.find_last_not_of(" \t");
  value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
  if (!value.empty()) {
    // 251 characters and the 5 of "/work" make 256, the same limit as for the fallback. A longer
    // setting is an error and does not fall back.
    if (value.size() > 251) return report_failure(302, value.c_str(), function, 0);
    value += "/work";
    memcpy(model, value.c_str(), value.size() + 1);
    return True;
  }
  if (fallback == nullptr || strlen(fallback) > 256)
    return report_failure(302, fallback ? fallback : "", function, 0);
  memcpy(model, fallback, strlen(fallback) + 1);
  return True;
}

// Makes a new working file from the model. The model is copied first, so the caller's text stays
// unchanged, and path starts out empty, so that a failure which writes no name leaves one that
// basin_remove_work_file ignores.
Boolean basin_work_file(const char *model, char *path) {
  char model_copy[ORVEN_PATH_SIZE];
  basin_copy(model_copy, sizeof model_copy, model);
  int descriptor = -1;
  path[0] = '\0';
  return temporary_file(4, model_copy, path, &descriptor);
}

Boolean basin_work_copy_failed(const char *kind, const char *name, const char *header,
                               const char *model, const char *function) {
  // The cause is the failed write's, which its own report leaves in errno
  const int cause = errno;
  const std::string work(model);
  // The directory shown is the model up to its last slash: "/tmp/a/work" gives "/tmp/a", and a
  // model without a slash gives ".", the current directory.
  const size_t slash = work.rfind('/');
  const std::string because = cause != 0 ? std::string(" (") + file_error_text(cause) + ")" : "";
  return report_failure_format(-1, function, 0,
                               "%s GIS layer %s (%s) is not opened: its working copy in %s cannot "
                               "be written%s; the layer's own files are left as they were",
                               kind, name, header,
                               slash == std::string::npos ? "." : work.substr(0, slash).c_str(),
                               because.c_str());
}

// A cause, when given, gets a line of its own between the two fixed sentences; an empty one leaves
// no blank line.
Boolean basin_table_corrupted(const char *function, int32_t step, const std::string &cause) {
  return report_failure_format(
      -1, function, step,
      "Basins temporary database table corrupted\n%s%sThe basin layer's saved files are as they "
      "were: close it without saving and open it again to work on from them",
      cause.c_str(), cause.empty() ? "" : "\n");
}

Boolean basin_layer_file_there(const char *kind, const char *layer, const char *path,
                               const char *function) {
  struct stat st;
  if (stat(path, &st) == 0) return True;
  // Only ENOENT means that the file is gone. Another error, such as a directory that may not be
  // searched, is reported as 111, so that the user is not told to restore a file that may still be
  // there. As stat follows links, a dangling link counts as gone.
  if (errno != ENOENT) return report_failure(111, path, function, 0);
  return report_failure_format(
      -1, function, 0,
      "File %s does not exist\n%s GIS layer %s is not opened: its file was moved or removed "
      "outside the system while the catalogue still holds the layer\nPut the file back at %s, "
      "or remove the layer with KARVEL_systems -remove %s",
      path, kind, layer, path, layer);
}

// Only words the refusal: the caller has already compared the paths. A null recorded name is
// printed as an empty one.
Boolean basin_data_path_refused(const char *kind, const char *layer, const char *header,
                                const char *recorded, const char *expected, const char *function) {
  return report_failure_format(
      -1, function, 0,
      "File %s is an invalid KARVEL raster file pathname\n%s GIS layer %s is not opened: its "
      "header %s names the data file %s, not the file %s beside it (a header moved from beside "
      "its data)\nPut the header back beside its data file, or register the layer again at its "
      "files' place",
      expected, kind, layer, header, recorded != nullptr ? recorded : "", expected);
}

Boolean basin_remove_work_file(char *path, const char *function) {
  if (path == nullptr || path[0] == '\0') return True;
  // A file that is already gone counts as removed. On another error the path is kept, so a later
  // call can try again; after success it is emptied, which makes a repeated call harmless.
  if (unlink(path) != 0 && errno != ENOENT) return report_failure(104, path, function, 0);
  path[0] = '\0';
  return True;
}

// Copies at most size - 1 bytes, always ends the text, and cuts a longer one without a report:
// "basin" into 4 bytes gives "bas". A null source gives an empty text. size must be at least 1,
// since size - 1 would wrap round at 0, and the two buffers must not overlap.
void basin_copy(char *target, size_t size, const char *source) {
  if (source == nullptr) source = "";
  size_t length = strnlen(source, size - 1);
  memcpy(target, source, length);
  target[length] = '\0';
}

// The caller owns the copy and releases it with free. Null comes back both for a null text and
// when memory runs out, so a caller that must tell them apart has to look at text.
char *basin_strdup(const char *text) {
  if (text == nullptr) return nullptr;
  return strdup(text);
}

// Replaces a heap text that the field owns; *field must be null or come from malloc or strdup. A
// null text clears the field. When memory runs out the old text stays in place and False is
// returned.
Boolean basin_set_text(char **field, const char *text) {
  char *copy = nullptr;
  if (text != nullptr) {
    copy = strdup(text);
    if (copy == nullptr) return False;
  }
  // Freed only after the copy is made, so text may point at the field's own old value or into it.
  free(*field);
  *field = copy;
  return True;
}

bool basin_text_is(const char *text, const char *expected) {
  return text != nullptr && strcasecmp(text, expected) == 0;
}

// Unlike basin_text_is, this comparison heeds case: "not applicable" counts as a real text.
bool basin_text_absent(const char *text) {
  return text == nullptr || text[0] == '\0' || strcmp(text, "Not applicable") == 0;
}

// The order here is the column order of both the created table and quenda_column_list, so position
// i means the same column in each. The 53 is repeated in the two loops below and must change with
// the rows: a missing row would leave null pointers that the loops append to a string.
const basin_column quenda_columns[53] = {
    {"obj_status_flag", "smallint not null"},
    {"obj_identifier", "serial unique"},
    {"name", "character ( 64 ) not null unique"},
    {"min_x_axis_coord", "double precision not null"},
    {"max_x_axis_coord", "double precision not null"},
    {"min_y_axis_coord", "double precision not null"},
    {"max_y_axis_coord", "double precision not null"},
    {"rfc", "character ( 5 ) not null"},
    {"huc", "character ( 16 )"},
    {"cwa", "character ( 3 )"},
    {"forecast_group", "character ( 32 )"},
    {"ch5_id", "character ( 5 ) not null unique"},
    {"point_type", "character ( 1 ) not null"},
    {"description", "character ( 80 )"},
    {"user_attribute", "character ( 40 )"},
    {"timestamp", "timestamp without time zone not null"},
    {"quenda_version", "character ( 64 ) not null"},
    {"fdir_layer", "character ( 64 ) not null"},
    {"x_resolution", "double precision not null"},
    {"y_resolution", "double precision not null"},
    {"rivers_layer", "character ( 64 ) not null"},
    {"rivers_precision", "double precision not null"},
    {"pnt_lat_user", "double precision not null"},
    {"pnt_lng_user", "double precision not null"},
    {"pnt_lat_adjusted", "double precision not null"},
    {"pnt_lng_adjusted", "double precision not null"},
    {"adjustment", "character ( 16 ) not null"},
    {"down_basin_id", "integer"},
    {"ror_basin_id", "integer"},
    {"ror_elevation", "integer"},
    {"includes_nca", "character ( 1 ) not null"},
    {"local_nca", "double precision not null"},
    {"local_area", "double precision not null"},
    {"total_area", "double precision not null"},
    {"stream_id", "integer not null"},
    {"boundary_flag", "character ( 1 ) not null"},
    {"number_zones", "integer not null"},
    {"zone_1_min_elev", "integer not null"},
    {"zone_2_min_elev", "integer not null"},
    {"zone_3_min_elev", "integer not null"},
    {"zone_4_min_elev", "integer not null"},
    {"zone_5_min_elev", "integer not null"},
    {"zone_6_min_elev", "integer not null"},
    {"discharge_elev", "double precision not null"},
    {"mean_elevation", "double precision not null"},
    {"minimum_elevation", "double precision not null"},
    {"maximum_elevation", "double precision not null"},
    {"mean_slope", "double precision not null"},
    {"minimum_slope", "double precision not null"},
    {"maximum_slope", "double precision not null"},
    {"mean_aspect", "double precision not null"},
    {"minimum_aspect", "double precision not null"},
    {"maximum_aspect", "double precision not null"},
};

// Gives "create temp table quenda (obj_status_flag smallint not null , obj_identifier serial
// unique , ..." in the table's order. Being temporary, the table is seen by its own database
// session only and goes when that session ends.
std::string quenda_create_statement(void) {
  std::string statement = "create temp table quenda (";
  for (size_t i = 0; i < 53; ++i) {
    if (i > 0) statement += " , ";
    statement += quenda_columns[i].name;
    statement += " ";
    statement += quenda_columns[i].definition;
  }
  return statement + " )";
}

// The box goes to the key alone (offset 0 keeps the planner from taking
// the exact edges to the latitude key instead, which reads the band).
#define OUTLETS_IN_KEY_BOX                                                                      \
  "select obj_identifier , name , pnt_lat_adjusted , pnt_lng_adjusted from quenda where "       \
  "obj_status_flag <> 2 and point ( pnt_lng_adjusted , pnt_lat_adjusted ) <@ box ( point ( $3 " \
  ", $1 ) , point ( $4 , $2 ) ) offset 0"
// In each of these queries $1 and $2 are the lower and upper latitude, $3 and $4 the lower and
// upper longitude, while point() takes longitude first. All four edges belong to the box here.
#define OUTLETS_ON_BOX_EDGES                                                                 \
  " ) o where pnt_lat_adjusted >= $1 and pnt_lat_adjusted <= $2 and pnt_lng_adjusted >= $3 " \
  "and pnt_lng_adjusted <= $4"
// The lower latitude and the upper longitude are left out, so an outlet on an edge shared by two
// neighbouring cells falls in just one. With latitudes 40 to 41 and longitudes -100 to -99, an
// outlet at 41, -100 is inside, while one at 40, -100 belongs to the cell below. With limit 1 and
// no ordering, which of several outlets is returned is not defined.
const char OUTLET_IN_CELL[] =
    "select name from ( " OUTLETS_IN_KEY_BOX
    " ) o where pnt_lat_adjusted > $1 and pnt_lat_adjusted <= $2 and pnt_lng_adjusted >= $3 and "
    "pnt_lng_adjusted < $4 limit 1";
// With closed edges, an outlet on the border between two adjoining boxes is returned for both,
// unlike in OUTLET_IN_CELL.
const char OUTLETS_IN_BOX[] =
    "select name , pnt_lat_adjusted , pnt_lng_adjusted from ( " OUTLETS_IN_KEY_BOX
        OUTLETS_ON_BOX_EDGES;
const char OUTLET_IDS_IN_BOX[] =
    "select obj_identifier , pnt_lat_adjusted , pnt_lng_adjusted from ( " OUTLETS_IN_KEY_BOX
        OUTLETS_ON_BOX_EDGES;

// The keys serve the look-ups an edit makes by downstream link, by outlet
// and among the basins edited by hand, each of which would otherwise read
// every row (and every dead version: a temporary table is never vacuumed),
// so that an edit's cost, and a delineation's, does not grow with the
// basins they do not touch.  Outlets are looked up in a box by the spatial
// key (see OUTLET_IN_CELL), and in a band of latitudes by the other.
Boolean create_quenda_table(void) {
  // The planner uses an expression key only for the same expression, so point ( pnt_lng_adjusted ,
  // pnt_lat_adjusted ) must stay as the outlet queries write it. Likewise the last key serves only
  // queries whose condition implies obj_status_flag = 1.
  static const char *const statements[] = {
      "create index quenda_down_basin_id on quenda ( down_basin_id )",
      "create index quenda_outlet on quenda ( pnt_lat_adjusted , pnt_lng_adjusted )",
      "create index quenda_outlet_box on quenda using gist ( point ( pnt_lng_adjusted , "
      "pnt_lat_adjusted ) )",
      "create index quenda_edited on quenda ( obj_identifier ) where obj_status_flag = 1",
  };
  bool made = pg_exec(quenda_create_statement().c_str(), nullptr, nullptr);
  // Once a statement fails, made stays false and the rest are not sent, so the error that
  // pg_copy_error takes up is the one of the statement that failed.
  for (const char *statement : statements) made = made && pg_exec(statement, nullptr, nullptr);
  if (!made) {
    pg_copy_error();
    return False;
  }
  // Reached only when the table and all its keys exist.
  operation_results_prepare();
  return True;
}

// The names alone, parted by " , " as in the create statement. Naming the columns ties each
// value's position to quenda_columns rather than to the column order of whatever table is read or
// filled.
std::string quenda_column_list(void) {
  std::string list;
  for (size_t i = 0; i < 53; ++i) {
    if (i > 0) list += " , ";
    list += quenda_columns[i].name;
  }
  return list;
}
