// Batch Delineation...: a file of discharge points read into records,
// snapped to the river layer when snapping is on, ordered by the ground
// elevation at each point and delineated from the highest to the lowest,
// the map refreshed after each basin.
#include <Xm/FileSB.h>
#include <Xm/Xm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common_external.h"
#include "quenda.h"

namespace {

const char FUNCTION[] = "process_new_basins";

Widget batch_dialog = nullptr;

void status_message(const char *text) {
  set_statbar_data(application, "MESSAGE", text);
}

// The run's file and memory handles, given back however the batch ends.
struct batch_run {
  ~batch_run() {
    if (rcc.file > 0) EndFiler(rcc.file);
    if (rcc.pairs_memory > 0) EndMemory(rcc.pairs_memory);
    if (rcc.records_memory > 0) EndMemory(rcc.records_memory);
    rcc.file = rcc.pairs_memory = rcc.records_memory = 0;
  }
};

// The file opened at once by its first query: a file that cannot be read,
// or one that is no regular file (a fifo would hold the window until
// another program wrote to it), is reported by name instead of making an
// empty batch.
Boolean open_batch_file() {
  rcc.file = BegFiler(rcc.import_file, "i");
  if (rcc.file > 0 && GetFileInfo(rcc.file, "FILESIZE") != nullptr) return True;
  const int error = errno;
  if (rcc.file > 0) EndFiler(rcc.file);
  rcc.file = 0;
  errno = error;
  return report_failure(101, rcc.import_file, FUNCTION, 2);
}

// A read that failed is said as an open that failed is, by name with the
// system's reason: the lines read before it are a part of the file, and
// nothing is made of them.
Boolean read_failed(int32_t id) {
  const int32_t failure = read_error(rcc.file);
  if (failure == 0) return False;
  errno = failure > 0 ? failure : EIO;
  report_failure(106, rcc.import_file, FUNCTION, id);
  return True;
}

// Step 3: the data records of the file, a refused line among them.  Lines
// are read whole: a line longer than the filer's buffer is one record,
// never one per piece.  A file that is plainly no text (saved as UTF-16,
// say) is refused once as a whole instead of on every line.
Boolean count_records(int32_t *count) {
  *count = 0;
  uint32_t length = 0;
  long line_number = 0;
  for (char *line = batch_next_line(rcc.file, &length, &line_number); line != nullptr;
       line = batch_next_line(rcc.file, &length, &line_number)) {
    if (line_number == 1) {
      if (const char *why = batch_file_not_text(line, length))
        return report_failure_format(-1, FUNCTION, 3,
                                     "Batch delineation file %s is not plain text: %s",
                                     rcc.import_file, why);
    }
    const batch_line kind = batch_line_kind(line, length);
    if (kind == BATCH_LINE_RECORD || kind == BATCH_LINE_REFUSED) ++*count;
  }
  return read_failed(3) ? False : True;
}

// A record that cannot be delineated as read is refused and loses its
// type, so that the batch goes on with the next: a coordinate that is no
// number, or a point beyond the forecast centre's extents, which snapping
// would move to the nearest reach however far away.  A line that makes no
// record at all (no SHEF ID, or a type that is neither kind of point) is
// named too: a first line the reader did not take for a header (behind a
// second byte-order mark, say) leaves every record after it without its
// columns, and a batch that made nothing would otherwise end on "Ready".
// Whether a line holds nothing but blanks (a carriage return among them):
// an empty line, as far as a user can see.
bool blank_line(const char *line) {
  return line[strspn(line, " \t\r\f\v")] == '\0';
}

void refuse_unusable_record(long line_number, const char *line, tBATCHIN *record, Boolean numbers,
                            batch_refusals *refusals) {
  char text[256];
  if (!numbers) {
    snprintf(text, sizeof text, ": the %s is not a number", rcc.bad_coordinate);
    batch_refuse(refusals, line_number, text);
    record->type[0] = '\0';
    return;
  }
  if (rcc.past_last_column) {
    // Cut silently, the texts after the separator would land in the
    // columns after them, the user attribute among them
    snprintf(text, sizeof text, ": more than %d columns (a text that holds the separator '%c'?)",
             BATCH_COLUMNS, rcc.fs);
    batch_refuse(refusals, line_number, text);
    record->type[0] = '\0';
    return;
  }
  if (record->type[0] == '\0') {
    if (blank_line(line)) return;
    if (record->shef_id[0] == '\0' && rcc.m2[BATCH_SHEFID] > 0)
      snprintf(text, sizeof text, ": no SHEF ID in column %d", rcc.m2[BATCH_SHEFID]);
    else if (record->shef_id[0] == '\0')
      snprintf(text, sizeof text, ": no SHEF ID (no column is read for it)");
    else
      snprintf(text, sizeof text, ": the point type is neither \"f\" nor \"d\"");
    batch_refuse(refusals, line_number, text);
    return;
  }
  if (inside_rfc_extents(record->picked.x, record->picked.y)) return;
  text[0] = ':';
  text[1] = ' ';
  outside_rfc_text(text + 2, sizeof text - 2, record->picked.x, record->picked.y);
  batch_refuse(refusals, line_number, text);
  record->type[0] = '\0';
}

// Step 4: the file read again from its start into the records 1 to count,
// the refused lines gathered into *refusals.
Boolean read_records(int32_t count, tBATCHIN *records, batch_refusals *refusals) {
  EndFiler(rcc.file);
  if (!open_batch_file()) return False;
  int32_t n = 0;
  long line_number = 0;
  uint32_t length = 0;
  for (char *line = batch_next_line(rcc.file, &length, &line_number); line != nullptr && n < count;
       line = batch_next_line(rcc.file, &length, &line_number)) {
    const batch_line kind = batch_line_kind(line, length);
    switch (kind) {
      case BATCH_LINE_HEADER:
        batch_header(&rcc, line);
        break;
      case BATCH_LINE_RECORD:
      case BATCH_LINE_REFUSED: {
        ++n;
        char text[96];
        snprintf(text, sizeof text, "Reading basin data %ld of %ld", static_cast<long>(n),
                 static_cast<long>(count));
        status_message(text);
        tBATCHIN *record = &records[n];
        memset(record, 0, sizeof *record);
        if (kind == BATCH_LINE_REFUSED) {
          // No type: never snapped nor delineated.
          batch_refuse(refusals, line_number, " holds a NUL byte");
        } else if (const char *marked = batch_marked_header(line, length)) {
          batch_refuse(refusals, line_number, marked);
        } else {
          const Boolean numbers = batch_record(&rcc, line, n, record);
          refuse_unusable_record(line_number, line, record, numbers, refusals);
        }
        const char *position = GetFileInfo(rcc.file, "POSITION");
        record->position = position != nullptr ? static_cast<int32_t>(atol(position)) : 0;
        break;
      }
      case BATCH_LINE_EMPTY:
        break;
    }
  }
  return read_failed(4) ? False : True;
}

// Step 5: the river layer of the map, its files open for reading.
Boolean open_river_layer(vector_header *header, char *path) {
  char name[ORVEN_NAME_SIZE];
  snprintf(name, sizeof name, "%s",
           glays[QUENDA_ROW_RIVERS].layer != nullptr ? glays[QUENDA_ROW_RIVERS].layer : "");
  if (!get_GIS_file(name, path)) return False;
  if (!read_vector_header(path, header)) return False;
  return open_vector_file(VECTOR_OPEN_READ, header);
}

Boolean snap_records(int32_t count, tBATCHIN *records) {
  vector_header header;
  init_vector_header(&header);
  char path[ORVEN_PATH_SIZE] = "";
  if (!open_river_layer(&header, path)) {
    free_vector_header(&header);
    return False;
  }
  for (int32_t n = 1; n <= count; ++n) {
    char text[96];
    snprintf(text, sizeof text, "Snapping to river basin %ld of %ld...", static_cast<long>(n),
             static_cast<long>(count));
    status_message(text);
    tBATCHIN &record = records[n];
    if (record.type[0] == '\0') continue;
    double x = record.picked.x, y = record.picked.y, distance = 0;
    char arc = 1, where = 0;
    uint32_t id = 0;
    int32_t segment = 0;
    if (snap_to_line(&header, path, record.picked.x, record.picked.y, rfc_min_lon, rfc_max_lon,
                     rfc_min_lat, rfc_max_lat, &x, &y, &arc, &id, &segment, &where, &distance) &&
        id != 0) {
      record.snapped.x = x;
      record.snapped.y = y;
      record.stream_id = id;
    }
  }
  close_vector_file(&header);
  free_vector_header(&header);
  return True;
}

// Step 6: each record's ground elevation, the sort key.
void read_elevations(int32_t count, const tBATCHIN *records, tSORTPAIR *pairs) {
  status_message("Reading elevation data...");
  const int32_t elevation = glays[QUENDA_ROW_ELEVATION].idx;
  for (int32_t n = 1; n <= count; ++n) {
    char text[96];
    snprintf(text, sizeof text, "Reading elevation data %ld of %ld", static_cast<long>(n),
             static_cast<long>(count));
    status_message(text);
    const tBATCHIN &record = records[n];
    double value = 0;
    if (record.type[0] != '\0' && elevation != 0) {
      const char *cell =
          get_raster_value(application, elevation, record.snapped.x, record.snapped.y);
      if (cell != nullptr) value = strtod(cell, nullptr);
    }
    pairs[n].value.d = value;
    pairs[n].index.l = n;
  }
}

int batch_ok_cb(Widget dialog, XtPointer, XtPointer call_data) {
  static const char FUNCTION[] = "batch_delineate_dialog";
  auto *cbs = static_cast<XmFileSelectionBoxCallbackStruct *>(call_data);
  char *chosen =
      cbs != nullptr
          ? static_cast<char *>(XmStringUnparse(cbs->value, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT,
                                                nullptr, 0, XmOUTPUT_ALL))
          : nullptr;
  if (chosen == nullptr) {
    printf("Can't locate the string ");
    fflush(stdout);
    return 0;
  }
  snprintf(rcc.import_file, sizeof rcc.import_file, "%s", chosen);
  const bool too_long = strlen(chosen) >= sizeof rcc.import_file;
  XtFree(chosen);
  char directory[ORVEN_PATH_SIZE], name[ORVEN_PATH_SIZE], extension[ORVEN_PATH_SIZE];
  if (too_long || split_filename(rcc.import_file, directory, name, extension) < 0) {
    SetError("PARENT", dialog);
    Error(0, FUNCTION, "Please select a proper file");
    SetError("PARENT", nullptr);
    return 0;
  }
  // The box stays open across File - Close, which leaves it no basin layer
  // to delineate into: the engine's refusal would speak of a programmer.
  if (!ok_to_close_basin) {
    report_failure(
        -1, "No basin layer is open: open or make one (File - Open, File - New) for the batch.",
        FUNCTION, 0);
    return 0;
  }
  XtUnmanageChild(dialog);
  set_cursor_wait(application);
  process_new_basins();
  set_cursor_ready(application);
  return 0;
}

void ok_cb(Widget dialog, XtPointer data, XtPointer call_data) {
  batch_ok_cb(dialog, data, call_data);
}

void cancel_cb(Widget dialog, XtPointer, XtPointer) {
  XtUnmanageChild(dialog);
}

}  // namespace

void batch_delineate_dialog(void) {
  // The box would shrink to its children's width when it is shown again:
  // it keeps its width, given anew at every opening.
  const Dimension width = 450;
  if (batch_dialog == nullptr) {
    Arg args[4];
    int n = 0;
    XmString title = XmStringCreateLocalized(const_cast<char *>("Batch Delineation"));
    XtSetArg(args[n], XmNdialogTitle, title);
    ++n;
    XtSetArg(args[n], XmNwidth, width);
    ++n;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_GROW);
    ++n;
    batch_dialog = XmCreateFileSelectionDialog(parent, const_cast<char *>("batch_delineation"),
                                               args, static_cast<Cardinal>(n));
    XmStringFree(title);
    XtUnmanageChild(XmFileSelectionBoxGetChild(batch_dialog, XmDIALOG_HELP_BUTTON));
    XtAddCallback(batch_dialog, XmNokCallback, ok_cb, nullptr);
    XtAddCallback(batch_dialog, XmNcancelCallback, cancel_cb, nullptr);
    // Forgotten with the window it belongs to.
    XtAddCallback(
        batch_dialog, XmNdestroyCallback,
        [](Widget, XtPointer, XtPointer) { batch_dialog = nullptr; }, nullptr);
  }
  XtVaSetValues(batch_dialog, XmNwidth, width, NULL);
  XtManageChild(batch_dialog);
}

int process_new_basins(void) {
  batch_run run;
  // Step 1: the defaults
  batch_defaults(&rcc);
  // Step 2: the file and the memory handles
  if (!open_batch_file()) return -1;
  rcc.pairs_memory = BegMemory(sizeof(tSORTPAIR));
  if (rcc.pairs_memory <= 0) {
    rcc.pairs_memory = 0;
    report_failure(300, "batch sort", FUNCTION, 2);
    return -2;
  }
  rcc.records_memory = BegMemory(sizeof(tBATCHIN));
  if (rcc.records_memory <= 0) {
    rcc.records_memory = 0;
    report_failure(300, "batch record", FUNCTION, 2);
    return -3;
  }
  // Step 3: one pair and one record per data line, and one more
  int32_t count = 0;
  if (!count_records(&count)) return -1;
  auto *pairs = static_cast<tSORTPAIR *>(GetMemory(rcc.pairs_memory, count + 1));
  auto *records = static_cast<tBATCHIN *>(GetMemory(rcc.records_memory, count + 1));
  if (pairs == nullptr || records == nullptr) {
    report_failure(300, "batch delineation", FUNCTION, 3);
    return -4;
  }
  memset(pairs, 0, sizeof *pairs * static_cast<size_t>(count + 1));
  memset(records, 0, sizeof *records * static_cast<size_t>(count + 1));
  // Step 4: the records
  batch_refusals refusals;
  if (!read_records(count, records, &refusals)) return -1;
  const int result = process_basins_2(count, records, pairs);
  // The refused lines are said together once the batch is done, in one
  // report in file order: a file of many bad lines would otherwise stack a
  // dialog for each, and a dialog shown before the delineations would stay
  // half drawn while they run.
  if (refusals.total > 0)
    report_failure(-1, batch_refusal_text(rcc.import_file, refusals).c_str(), FUNCTION, 0);
  return result;
}

int process_basins_2(int32_t count, tBATCHIN *records, tSORTPAIR *pairs) {
  // Step 5: snapping; a river layer that cannot be read ends the batch
  // before any basin, as one delineation would end
  if (bSnap && count > 0 && !snap_records(count, records)) return -5;
  // Step 6: elevations
  read_elevations(count, records, pairs);
  // Step 7: highest first
  status_message("Sorting data...");
  batch_sort(pairs + 1, count);
  // Step 8: the basins in that order
  int result = 0;
  for (int32_t k = 1; k <= count; ++k) {
    tBATCHIN *record = &records[pairs[k].index.l];
    char text[128];
    snprintf(text, sizeof text, "Delineating basin %s %ld of %ld", record->shef_id,
             static_cast<long>(k), static_cast<long>(count));
    status_message(text);
    set_application_data(application, "WAIT", text);
    if (record->type[0] == '\0') continue;
    if (batch_delineate(record) != 0) {
      result = -6;
      break;
    }
    display_new_basins();
  }
  // Step 9: the wait message back
  set_application_data(application, "WAIT", "Please wait...");
  return result;
}

int batch_delineate(tBATCHIN *record) {
  static const char FUNCTION[] = "batch_delineate";
  const double ratio = bMove ? static_cast<double>(accum_ratio) : 1e300;
  basin_info basin, companion;
  memset(&basin, 0, sizeof basin);
  memset(&companion, 0, sizeof companion);
  snprintf(basin.adjustment, sizeof basin.adjustment, "%s",
           record->stream_id != 0 ? "new+snapped" : "new");
  snprintf(basin.attribute, sizeof basin.attribute, "%s", record->usertxt);
  snprintf(basin.boundary_flag, sizeof basin.boundary_flag, "X");
  snprintf(basin.ch5_id, sizeof basin.ch5_id, "%s", record->coms_id);
  snprintf(basin.description, sizeof basin.description, "%s", record->desctxt);
  snprintf(basin.flow_dir_layer, sizeof basin.flow_dir_layer, "%s", open_flow_name);
  snprintf(basin.cwa, sizeof basin.cwa, "%s", record->cwa_id);
  snprintf(basin.huc, sizeof basin.huc, " ");
  snprintf(basin.fcg, sizeof basin.fcg, "%s", record->fcg_id);
  snprintf(basin.quenda_version, sizeof basin.quenda_version, "%s", quenda_program_version);
  snprintf(basin.includes_nca, sizeof basin.includes_nca, "y");
  snprintf(basin.name, sizeof basin.name, "%s", record->shef_id);
  snprintf(basin.rfc, sizeof basin.rfc, "%.5s", rfcname);
  snprintf(basin.rivers_layer, sizeof basin.rivers_layer, "%s", river_layer);
  snprintf(basin.type, sizeof basin.type, "%s", record->type);
  basin.ror_elevation = 0;
  basin.outlet_lat_user = record->picked.y;
  basin.outlet_lng_user = record->picked.x;
  basin.outlet_lat_adj = record->snapped.y;
  basin.outlet_lng_adj = record->snapped.x;
  basin.rivers_precision = record->precision;
  basin.stream_id = static_cast<int32_t>(record->stream_id);
  close_edit_dialog();
  const int result = delineate_basin(0, 0, 0, record->snapped.x, record->snapped.y, 0, 0, 0, ratio,
                                     &basin, &companion);
  if (result == 1) {
    char text[64];
    snprintf(text, sizeof text, "*** Error in delineate_basin %d\n", result);
    Error(0, FUNCTION, text);
    return 2;
  }
  menu_changed();
  return 0;
}

void display_new_basins(void) {
  refresh_basins_layer(False);
}
