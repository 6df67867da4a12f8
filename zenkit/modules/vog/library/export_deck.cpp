// Export decks: a saved unit hydrograph resampled at a whole-hour interval
// and written as a small card deck (*.hyd) for a river forecast model - a
// header card (basin, area, ordinate count, unit system), a data-type card
// with the interval, and the ordinates seven to a card.  The same
// resampling gives the stepped export curve the hydrograph windows draw.
#include "hydrograph_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The dialog's choices: row k of tinterval_list gives kIntervalHours[k].
tXBUTTON tinterval_list[] = {
    {0, 0, "", nullptr, nullptr},         {1, 1, " 1 hour", nullptr, nullptr},
    {2, 0, " 2 hours", nullptr, nullptr}, {3, 0, " 3 hours", nullptr, nullptr},
    {4, 0, " 4 hours", nullptr, nullptr}, {5, 0, " 6 hours", nullptr, nullptr},
    {6, 0, " 8 hours", nullptr, nullptr}, {7, 0, "12 hours", nullptr, nullptr},
    {8, 0, "24 hours", nullptr, nullptr}, {0, 0, nullptr, nullptr, nullptr}};
tXBUTTON export_units_list[] = {{0, 0, "", nullptr, nullptr},
                                {1, 1, "Metric", nullptr, nullptr},
                                {2, 0, "English", nullptr, nullptr},
                                {0, 0, nullptr, nullptr, nullptr}};

int export_file_bullet, export_duration_bullet;

namespace {

const int kIntervalHours[] = {0, 1, 2, 3, 4, 6, 8, 12, 24};

// The value of evenly spaced ordinates (interval d) at time t, joined by
// straight lines; the last ordinate holds past its time.
double ordinate_at(const tDD *ordinates, int32_t count, double d, double t) {
  const double position = t / d;
  int64_t i = static_cast<int64_t>(std::floor(position + 1e-9));
  if (i >= count - 1) return ordinates[count - 1].y;
  if (i < 0) return ordinates[0].y;
  const double fraction = position - static_cast<double>(i);
  // On an ordinate (whole-hour steps of whole-hour ordinates) its own value.
  if (std::fabs(fraction) < 1e-9) return ordinates[i].y;
  return ordinates[i].y + fraction * (ordinates[i + 1].y - ordinates[i].y);
}

}  // namespace

// --- resampling --------------------------------------------------------------------------

int vog_make_export(const tDD *ordinates, int32_t number, tDD **series, int32_t *count,
                    int interval) {
  // The old series goes first: after a refusal the caller holds none.
  free(*series);
  *series = nullptr;
  *count = 0;
  // Step 2, tested before any division by the interval.
  if (interval < 1) return 2;
  if (ordinates == nullptr || number < 2) return 1;
  const double d = ordinates[1].x - ordinates[0].x;
  if (!(d > 0)) return 1;

  // Step 1: the steps that fit in the hydrograph's time.
  // (A whole number of steps computed in floating point may fall a hair
  // short of itself: one-minute ordinates over 24 hours.)
  const double span = (number - 1) * d / interval + 1e-9;
  if (!(span >= 1) || span > 1e8) return 1;
  const int32_t n = static_cast<int32_t>(span);
  const int32_t points = 2 * (n + 1);
  tDD *out = static_cast<tDD *>(calloc(static_cast<size_t>(points) + 2, sizeof(tDD)));
  if (out == nullptr) return -1;

  // Steps 3 and 4: each step's value, joined into a staircase.
  out[0] = {0, 0};
  for (int32_t k = 2; k <= points - 2; k += 2) {
    const double t = (k / 2) * static_cast<double>(interval);
    out[k] = {t, ordinate_at(ordinates, number, d, t)};
    out[k - 1] = {t, out[k - 2].y};
  }
  // Step 5: the last step drops to 0.
  const double end = (points / 2) * static_cast<double>(interval);
  out[points - 1] = {end, out[points - 2].y};
  out[points] = {end, 0};
  *series = out;
  *count = points;
  return 0;
}

// --- the deck ----------------------------------------------------------------------------

int vog_write_deck(FILE *out, const char *basin_name, double area_km2, Boolean english,
                   int interval, const tDD *series, int32_t count) {
  const char *name = basin_name != nullptr ? basin_name : "";
  const double area = english ? area_km2 / ZENKIT_SQ_KM_PER_SQ_MILE : area_km2;
  const double flow_factor = english ? ZENKIT_CFS_PER_CMS : 1.0;
  fprintf(out, "%-20.20s     %10.1f  %3d           %s     0.000\n", name, area,
          static_cast<int>(count / 2), english ? "ENGL" : "METR");
  fprintf(out, "  %-8.8s INFW   %2d  %-8.8s SQIN   %2d\n", name, interval, name, interval);
  int on_line = 0;
  for (int32_t k = 2; k <= count; k += 2) {
    fprintf(out, "%10.1f", series[k].y * flow_factor);
    if (++on_line == 7) {
      fputc('\n', out);
      on_line = 0;
    }
  }
  if (on_line != 0) fputc('\n', out);
  return ferror(out) ? -1 : 0;
}

// --- the Export Hydrograph dialog ----------------------------------------------------------

namespace {

const char FUNCTION[] = "export_dialog_cb";

int export_listbox;

// Steps 3 to 5: the hydrograph's ordinates resampled and its basin's area.
bool export_series(ADDR dialog, tVOG *record, double *area, char *basin, size_t basin_size) {
  vog_table_record_tg *row = vog_get_record(dialog, selected_hydrograph);
  if (row == nullptr) return false;
  const vog_table_record_tg found = *row;
  if (vog_readit(dialog, record, found.file_name) != 0) return false;

  // Step 4: the basin layer in the export slot, for the basin's own area.
  const int32_t layer = vog_layer(VOG_EXPORT_BASINS);
  basin_info_tg *info = layer != 0 && chg_layer(application, layer, found.layer_name, nullptr) == 0
                            ? init_basin_record(application, layer, found.basin_id)
                            : nullptr;
  if (info == nullptr || load_basin_record(application, layer, found.basin_id, info) != 0) {
    free_basin_record(info);
    xerror(dialog, FUNCTION, "Unable to access basins file");
    return false;
  }
  *area = info->local_area;
  vog_copy_text(basin, basin_size, found.basin_name[0] != '\0' ? found.basin_name : info->name);
  free_basin_record(info);

  // Step 5: the export curve at the chosen interval
  if (vog_make_export(record->flowpoly, record->polypairs, &record->exportpoly,
                      &record->exportpairs, interval_duration) != 0) {
    xerror(dialog, FUNCTION, "More data points needed. Select a smaller interval.");
    return false;
  }
  return true;
}

// Steps 6 and 7: the deck into a new file; nothing is left after a failure.
bool write_export(ADDR dialog, const char *path, const char *basin, double area,
                  const tVOG *record) {
  vog_new_file file;
  // A failure names the file, of which no part stays.
  auto failed = [&](const char *format, int error) {
    char text[512];
    const int length = snprintf(text, sizeof text, format, path);
    if (length >= 0 && static_cast<size_t>(length) < sizeof text)
      snprintf(text + length, sizeof text - static_cast<size_t>(length),
               "The hydrograph is not exported\n");
    vog_report_system(dialog, FUNCTION, text, error, sizeof text);
    return false;
  };
  if (!file.open(path)) return failed("Unable to create file\n%s\n", errno);
  if (vog_write_deck(file.stream(), basin, area, export_units == 0, interval_duration,
                     record->exportpoly, record->exportpairs) != 0)
    return failed("Unable to write to file\n%s\n", errno);
  if (!file.close()) return failed("Unable to close file\n%s\n", errno);
  if (!file.commit()) return failed("Unable to create file\n%s\n", errno);
  return true;
}

}  // namespace

int export_dialog(ADDR window) {
  ADDR dialog = init_dialog(window, "M", "Export Hydrograph");
  if (dialog == nullptr) return -1;
  add_label(dialog, "M", "Available Hydrographs");
  export_listbox = add_listbox(dialog, "S", export_files_call, nullptr);
  Widget *list = get_bullet_widget_ptr(dialog, export_listbox);
  if (list == nullptr || *list == nullptr) return -1;
  fill_listbox(dialog, export_listbox, vog_load_list(window, -1) == 1 ? vog_listpair : nullptr);
  add_label(dialog, "M", "File - Basin - Layer - Method");
  add_label(dialog, "M", "Storm Duration:");
  // As wide as the prompt it starts with; a duration ("999.99 hrs") fits too.
  export_duration_bullet = add_textbox(dialog, "-S", "<select a hydrograph>", 0);
  add_label(dialog, "M", "Output File  (*.hyd)");
  export_file_bullet = add_textbox(dialog, "", "", 50);
  bulletin(dialog, "NEXTCOL", nullptr);
  add_label(dialog, "M", "Time Interval");
  add_radiobox(dialog, "S", export_time_call, tinterval_list);
  add_label(dialog, "M", "System Units");
  add_radiobox(dialog, "S", export_units_call, export_units_list);
  vog_dialog_buttons(dialog, "Export", "Cancel", export_dialog_cb, True);
  return make_dialog(dialog);
}

int export_files_call(ADDR dialog, ADDR, ADDR, ADDR text) {
  char *name = vog_row_name(static_cast<const char *>(text));
  str_free(selected_hydrograph);
  selected_hydrograph = name;
  if (name == nullptr || name[0] == '\0') return 0;
  const vog_table_record_tg *row = vog_get_record(dialog, name);
  if (row == nullptr) return 0;
  char shown[64];
  snprintf(shown, sizeof shown, row->duration == 1 ? "%6.2f hr" : "%6.2f hrs", row->duration);
  char trimmed[64];
  vog_copy_text(trimmed, sizeof trimmed, shown);
  fill_textbox(dialog, export_duration_bullet, trimmed);
  return 0;
}

int export_time_call(ADDR, ADDR row, ADDR, ADDR) {
  const intptr_t k = reinterpret_cast<intptr_t>(row);
  if (k >= 1 && k <= 8) interval_duration = kIntervalHours[k];
  return 0;
}

int export_units_call(ADDR, ADDR row, ADDR, ADDR) {
  const intptr_t k = reinterpret_cast<intptr_t>(row);
  if (k == 1) export_units = 1;
  if (k == 2) export_units = 0;
  return 0;
}

int export_dialog_cb(ADDR dialog, ADDR data, ADDR, ADDR) {
  const char *what = static_cast<const char *>(data);
  if (what == nullptr || what[0] != '1') return 0;
  vog_wait_cursor wait(dialog);

  // Step 1: the file name and the hydrograph.
  char name[ORVEN_PATH_SIZE];
  vog_copy_text(name, sizeof name, get_textdata(dialog, export_file_bullet));
  if (name[0] == '\0') {
    xerror(dialog, FUNCTION, "A filename must be specified");
    return 0;
  }
  char base[ORVEN_PATH_SIZE], extension[ORVEN_PATH_SIZE];
  if (strchr(name, '/') != nullptr || split_filename(name, nullptr, base, extension) != 0) {
    xerror(dialog, FUNCTION, "Improper filename specified");
    return 0;
  }
  if (selected_hydrograph == nullptr || selected_hydrograph[0] == '\0') {
    xerror(dialog, FUNCTION, "A hydrograph must be selected");
    return 0;
  }

  // Step 2: a new file in the working directory.
  char path[ORVEN_PATH_SIZE];
  if (combine_filename(path, progpath != nullptr ? progpath : ".", name, "hyd") != 0) {
    xerror(dialog, FUNCTION, "Improper filename specified");
    return 0;
  }
  struct stat status;
  if (lstat(path, &status) == 0) {
    vog_report(dialog, FUNCTION, "The file already exists\n(%s)", path);
    return 0;
  }

  // Steps 3 to 7 on a record of their own.
  tVOG record{};
  double area = 0;
  char basin[ORVEN_NAME_SIZE] = "";
  if (export_series(dialog, &record, &area, basin, sizeof basin))
    write_export(dialog, path, basin, area, &record);
  for (tDD *curve : {record.flowpoly, record.restorepoly, record.masspoly, record.exportpoly})
    free(curve);
  return 0;
}
