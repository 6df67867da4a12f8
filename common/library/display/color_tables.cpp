// The grey ramp of the 8-bit colour cells and the raster colour tables: the
// table file a raster header names, read with its checks, kept as ramp
// arrays for 16/24-bit drawing or shared out over the 8-bit cells at once.
//
// Table file: a first line beginning "KARVEL ORV/EN raster color table file
// v1.0", then one record a line: value_start value_stop red_start
// green_start blue_start red_stop green_stop blue_stop, blank-separated,
// intensities 0..65535, records ascending without overlap.
#include "common_globals.h"
#include "common_catalogue.h"
#include "common_display.h"
#include "common_message.h"
#include "common_raster.h"
#include "common_text.h"
#include "cpublic.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

static const char FUNCTION[] = "color_color_table";
const char TABLE_FILE_TAG[] = "KARVEL ORV/EN raster color table file v1.0";
constexpr size_t TABLE_FILE_TAG_SIZE = 42;
// Lines are read up to this many characters, the newline included
constexpr int LINE_BUFFER = 255;
// X colour intensities are 16-bit: 0 to MAXIMUM_INTENSITY.  A gap between
// records is drawn mid-grey.
constexpr int32_t MAXIMUM_INTENSITY = 65535;
constexpr int32_t GAP_INTENSITY = 32767;
constexpr int FIELDS = 8;
constexpr double MAXIMUM_VALUE = DBL_MAX / 2;

// Cuts the next blank-separated field off *cursor (leading blanks and tabs
// skipped); null when the line has no more.
char *next_field(char **cursor) {
  char *p = *cursor;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '\0') return nullptr;
  char *field = p;
  while (*p != '\0' && *p != ' ') ++p;
  if (*p == ' ') *p++ = '\0';
  *cursor = p;
  return field;
}

// A start or stop value: finite, and small enough that the widths taken
// from any two of them (stop - start, last stop - first start, which the
// 8-bit cells divide) stay finite.
bool within_value_range(double value) {
  return std::fabs(value) <= MAXIMUM_VALUE;
}

// One record line into e; the step of a failure tells the field (1 to 8).
Boolean parse_record(char *line, color_table_entry *e) {
  char *cursor = line;
  // Every field is set before a record is used; starting from zero keeps
  // that plain to the compiler too.
  double values[2] = {0.0, 0.0};
  int32_t intensities[6] = {0, 0, 0, 0, 0, 0};
  for (int k = 0; k < FIELDS; ++k) {
    char *field = next_field(&cursor);
    bool valid = field != nullptr;
    // The eighth field ends the line, as the map viewer's reader has it, so
    // that one file means the same to both.
    if (valid && k == FIELDS - 1 && (cursor[-1] == '\0' || *cursor != '\0')) valid = false;
    if (valid && k < 2) valid = orven_atod(field, &values[k]) == ORVEN_NUMBER_VALID;
    if (valid && k >= 2) valid = orven_atol(field, &intensities[k - 2]) == ORVEN_NUMBER_VALID;
    if (!valid) return report_failure(-1, "Invalid color table file", FUNCTION, k + 1);
  }
  e->start = values[0];
  e->stop = values[1];
  e->start_red = intensities[0];
  e->start_green = intensities[1];
  e->start_blue = intensities[2];
  e->stop_red = intensities[3];
  e->stop_green = intensities[4];
  e->stop_blue = intensities[5];
  return True;
}

// The record checks, in their order; previous is null for the first.
Boolean check_record(const color_table_entry &e, const color_table_entry *previous,
                     unsigned char thematic) {
  if (!within_value_range(e.start))
    return report_failure(-1, "Invalid color table value", FUNCTION, 1);
  if (!within_value_range(e.stop))
    return report_failure(-1, "Invalid color table value", FUNCTION, 2);
  if (thematic && (std::floor(e.start) != e.start || std::floor(e.stop) != e.stop))
    return report_failure(-1, "Invalid color table value", FUNCTION, 1);
  if (!(e.start < e.stop)) return report_failure(-1, "Invalid color table value", FUNCTION, 2);
  const int32_t intensity[6] = {e.start_red, e.start_green, e.start_blue,
                                e.stop_red,  e.stop_green,  e.stop_blue};
  for (int k = 0; k < 6; ++k)
    if (intensity[k] < 0)
      return report_failure(-1, "Invalid color table intensity", FUNCTION, k + 1);
  for (int k = 0; k < 6; ++k)
    if (intensity[k] > MAXIMUM_INTENSITY)
      return report_failure(-1, "Invalid color table intensity", FUNCTION, k + 7);
  if (previous != nullptr && previous->stop > e.start)
    return report_failure(-1, "Color table records out of order", FUNCTION, 0);
  return True;
}

}  // namespace

void release_color_table_arrays(void) {
  double **values[] = {&displa.start_value, &displa.stop_value, &displa.delta_value};
  for (double **v : values) {
    free(*v);
    *v = nullptr;
  }
  int32_t **colours[] = {&displa.start_red, &displa.start_green, &displa.start_blue,
                         &displa.delta_red, &displa.delta_green, &displa.delta_blue};
  for (int32_t **c : colours) {
    free(*c);
    *c = nullptr;
  }
}

namespace {

// The 16/24-bit ramp arrays of displa from the entries, intensities on 0..255.
Boolean keep_ramp_arrays(const std::vector<color_table_entry> &entries) {
  const size_t n = entries.size();
  double **values[] = {&displa.start_value, &displa.stop_value, &displa.delta_value};
  for (double **v : values) *v = static_cast<double *>(malloc(n * sizeof(double)));
  int32_t **colours[] = {&displa.start_red, &displa.start_green, &displa.start_blue,
                         &displa.delta_red, &displa.delta_green, &displa.delta_blue};
  for (int32_t **c : colours) *c = static_cast<int32_t *>(malloc(n * sizeof(int32_t)));
  bool held = true;
  for (double **v : values) held = held && *v != nullptr;
  for (int32_t **c : colours) held = held && *c != nullptr;
  if (!held) {
    release_color_table_arrays();
    return report_failure(300, "color table record", FUNCTION, 0);
  }
  for (size_t i = 0; i < n; ++i) {
    const color_table_entry &e = entries[i];
    displa.start_value[i] = e.start;
    displa.stop_value[i] = e.stop;
    displa.delta_value[i] = e.stop - e.start;
    displa.start_red[i] = e.start_red / 256;
    displa.start_green[i] = e.start_green / 256;
    displa.start_blue[i] = e.start_blue / 256;
    displa.delta_red[i] = e.stop_red / 256 - e.start_red / 256;
    displa.delta_green[i] = e.stop_green / 256 - e.start_green / 256;
    displa.delta_blue[i] = e.stop_blue / 256 - e.start_blue / 256;
  }
  displa.ct_count = static_cast<int32_t>(n);
  return True;
}

void store_cell(unsigned int cell, unsigned short red, unsigned short green, unsigned short blue) {
  if (displa.parent_display == nullptr || displa.colormap == 0) return;
  XColor colour;
  colour.pixel = displa.colors[cell];
  colour.red = red;
  colour.green = green;
  colour.blue = blue;
  colour.flags = DoRed | DoGreen | DoBlue;
  XStoreColor(displa.parent_display, displa.colormap, &colour);
}

// Header of the shown plane; path gets its table file's path.
Boolean table_path(raster_header *header, std::string *path) {
  char layer[ORVEN_NAME_SIZE];
  char header_path[ORVEN_PATH_SIZE];
  snprintf(layer, sizeof layer, "%s", displa.default_raster_layer);
  if (!get_GIS_file(layer, header_path)) return False;
  if (!read_raster_header(header_path, header)) return False;
  const int index = displa.color_table_header_index;
  if (index < 1 || index > ORVEN_RASTER_COLOR_TABLES)
    return report_failure(-1, "Invalid color table index", FUNCTION, 0);
  const char *file = header->*raster_color_table_files[index - 1];
  std::string text = file != nullptr ? file : "";
  size_t first = text.find_first_not_of(" \t");
  size_t last = text.find_last_not_of(" \t\n");
  text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  if (text.empty() || strcasecmp(text.c_str(), "Not applicable") == 0)
    return report_failure(-1, "Invalid color table file pathname", FUNCTION, 0);
  *path = text;
  return True;
}

// The warnings when the table does not cover the plane's data range.
void coverage_warnings(const std::vector<color_table_entry> &entries, const raster_header &header) {
  double minimum = displa.tiles != 0 ? displa.tiles_min_value : header.minimum_data_value;
  double maximum = displa.tiles != 0 ? displa.tiles_max_value : header.maximum_data_value;
  if (minimum != header.no_data_value && minimum < entries.front().start)
    report_failure(-1, "Color table incomplete", FUNCTION, 3);
  if (maximum != header.no_data_value && maximum > entries.back().stop)
    report_failure(-1, "Color table incomplete", FUNCTION, 4);
}

// The 8-bit image's pixels moved onto the cells of the table.
void remap_image(const std::vector<color_cell_range> &ranges, double no_data) {
  const size_t width = displa.width, count = width * displa.height;
  size_t cell = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i % width == 0) cell = 0;
    const double v = displa.raw_data[i];
    if (v == no_data) continue;
    cell = find_color_cell(ranges, v, cell);
    displa.data[i] = static_cast<unsigned char>(displa.colors[DISPLAY_RAMP_FIRST_CELL + cell]);
  }
  show_display_image();
}

}  // namespace

void bw_color_table(void) {
  if (displa.bits_per_pixel != 8 || displa.number_of_colors <= DISPLAY_RAMP_FIRST_CELL) return;
  const unsigned int cells = displa.number_of_colors - DISPLAY_RAMP_FIRST_CELL;
  const double dim = displa.dim, bright = displa.bright;
  // dim above bright keeps the ramp's own arithmetic: black up to bright,
  // a falling ramp wrapped to 16 bits between, white from dim
  const double lower = dim <= bright ? dim : bright, upper = dim <= bright ? bright : dim;
  double step = 0.0, base = 32767.0;
  if (dim != bright) {
    step = 65535.0 / (bright - dim);
    base = dim < bright ? 0.0 : 65535.0;
  }
  for (unsigned int c = 0; c < cells; ++c) {
    unsigned short grey;
    if (c < lower) {
      grey = 0;
    } else if (c > upper) {
      grey = 65535;
    } else {
      int64_t value =
          static_cast<int64_t>(std::trunc((c - dim) * step)) + static_cast<int64_t>(base);
      grey = static_cast<unsigned short>(value & 0xffff);
    }
    store_cell(DISPLAY_RAMP_FIRST_CELL + c, grey, grey, grey);
  }
  if (displa.parent_display != nullptr) XFlush(displa.parent_display);
}

Boolean read_color_table_file(const char *path, unsigned char thematic,
                              std::vector<color_table_entry> *entries) {
  entries->clear();
  struct stat status;
  if (stat(path, &status) != 0) return report_failure(111, path, FUNCTION, 0);
  // A fifo or a device is refused by name at once instead of holding the
  // window.
  const int fd = open_regular_file(path);
  FILE *file = fd >= 0 ? fdopen(fd, "r") : nullptr;
  if (file == nullptr) {
    const int error = errno;
    if (fd >= 0) close(fd);
    errno = error;
    return report_failure(101, path, FUNCTION, 0);
  }
  char line[LINE_BUFFER];
  bool first = true, ok = true;
  try {
    while (ok && fgets(line, sizeof line, file) != nullptr) {
      char *end = strchr(line, '\n');
      if (end == nullptr) {
        // longer than the buffer, or a last line without its newline
        ok = report_failure(-1, "Invalid color table file", FUNCTION, 9);
        break;
      }
      *end = '\0';
      if (first) {
        first = false;
        // A file saved with a UTF-8 byte-order mark: the tag follows it.
        const char *tag = line + byte_order_mark_length(line, strlen(line));
        if (strncmp(tag, TABLE_FILE_TAG, TABLE_FILE_TAG_SIZE) != 0)
          ok = report_failure(-1, "Invalid color table file", FUNCTION, 0);
        continue;
      }
      color_table_entry e{};
      ok = parse_record(line, &e) &&
           check_record(e, entries->empty() ? nullptr : &entries->back(), thematic);
      if (!ok) break;
      if (!entries->empty() && entries->back().stop < e.start) {
        color_table_entry gap = {entries->back().stop, e.start,       GAP_INTENSITY, GAP_INTENSITY,
                                 GAP_INTENSITY,        GAP_INTENSITY, GAP_INTENSITY, GAP_INTENSITY};
        entries->push_back(gap);
      }
      entries->push_back(e);
    }
  } catch (const std::bad_alloc &) {
    ok = report_failure(300, "color table record", FUNCTION, 0);
  }
  const bool read_error = ferror(file) != 0;
  if (fclose(file) != 0 && ok) ok = report_failure(102, path, FUNCTION, 0);
  if (ok && read_error) ok = report_failure(106, path, FUNCTION, 0);
  if (ok && entries->empty()) ok = report_failure(-1, "Invalid color table file", FUNCTION, 10);
  if (!ok) entries->clear();
  return ok ? True : False;
}

Boolean distribute_color_cells(const std::vector<color_table_entry> &entries, unsigned int cells,
                               unsigned char thematic, std::vector<color_cell_range> *ranges) {
  ranges->clear();
  auto stop_colour = [](const color_table_entry &e, double lo, double hi) {
    return color_cell_range{lo, hi, static_cast<unsigned short>(e.stop_red),
                            static_cast<unsigned short>(e.stop_green),
                            static_cast<unsigned short>(e.stop_blue)};
  };
  if (entries.size() > cells) {
    for (unsigned int k = 0; k < cells; ++k)
      ranges->push_back(stop_colour(entries[k], entries[k].start, entries[k].stop));
    return True;
  }
  const size_t count = entries.size();
  const double unit = cells == count ? 0.0
                                     : (entries.back().stop - entries.front().start) /
                                           (static_cast<double>(cells) - count);
  for (const color_table_entry &e : entries) {
    double range = e.stop - e.start - (thematic ? 1.0 : 0.0);
    int64_t k = unit > 0.0 ? static_cast<int64_t>(std::trunc(range / unit)) + 1 : 1;
    if (k < 1) k = 1;
    if (ranges->size() + static_cast<size_t>(k) > cells) {
      ranges->clear();
      return report_failure(-1, "Fatal programming error", FUNCTION, 0);
    }
    if (k == 1) {
      ranges->push_back(stop_colour(e, e.start, e.stop));
      continue;
    }
    const int32_t from[3] = {e.start_red, e.start_green, e.start_blue};
    const int32_t to[3] = {e.stop_red, e.stop_green, e.stop_blue};
    for (int64_t j = 0; j < k; ++j) {
      double lo = j == 0 ? e.start : ranges->back().hi;
      if (j == k - 1) {
        ranges->push_back(stop_colour(e, lo, e.stop));
        break;
      }
      unsigned short c[3];
      for (int m = 0; m < 3; ++m)
        c[m] = static_cast<unsigned short>(
            std::trunc(from[m] + static_cast<double>(j) * (to[m] - from[m]) / k + 0.5));
      ranges->push_back({lo, e.start + (j + 1) * range / k, c[0], c[1], c[2]});
    }
  }
  return True;
}

size_t find_color_cell(const std::vector<color_cell_range> &ranges, double v, size_t previous) {
  const size_t last = ranges.size() - 1;
  auto holds = [&](size_t k) {
    return ranges[k].lo <= v && (v < ranges[k].hi || (k == last && v == ranges[k].hi));
  };
  if (v < ranges.front().lo) return 0;
  if (v > ranges.back().hi) return last;
  if (previous <= last && holds(previous)) return previous;
  if (holds(0)) return 0;
  if (holds(last)) return last;
  // the cells are contiguous and ascending: the first whose hi exceeds v
  size_t low = 0, high = last;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (ranges[middle].hi > v)
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

Boolean color_color_table(void) {
  // Step 1: the previous table goes
  displa.ct_count = -1;
  release_color_table_arrays();
  raster_header header;
  init_raster_header(&header);
  struct header_guard {
    raster_header *h;
    ~header_guard() { free_raster_header(h); }
  } guard{&header};
  std::string path;
  std::vector<color_table_entry> entries;
  bool ok =
      table_path(&header, &path) && read_color_table_file(path.c_str(), header.thematic, &entries);
  if (!ok) {
    displa.ct_count = 0;
    return False;
  }
  coverage_warnings(entries, header);
  if (displa.bits_per_pixel != 8) {
    if (!keep_ramp_arrays(entries)) {
      displa.ct_count = 0;
      return False;
    }
    return True;
  }
  // 8-bit displays: the cells take the table and the image follows at once
  displa.ct_count = 0;
  if (displa.number_of_colors <= DISPLAY_RAMP_FIRST_CELL)
    return report_failure(-1, "Fatal programming error", FUNCTION, 0);
  std::vector<color_cell_range> ranges;
  if (!distribute_color_cells(entries, displa.number_of_colors - DISPLAY_RAMP_FIRST_CELL,
                              header.thematic, &ranges))
    return False;
  for (size_t k = 0; k < ranges.size(); ++k)
    store_cell(static_cast<unsigned int>(DISPLAY_RAMP_FIRST_CELL + k), ranges[k].red,
               ranges[k].green, ranges[k].blue);
  if (displa.raw_data != nullptr && displa.data != nullptr)
    remap_image(ranges, header.no_data_value);
  return True;
}

void color_table_rule::colours(double v, unsigned int levels, unsigned int out[3]) const {
  const int32_t e = entry;
  const int32_t *start[3] = {displa.start_red, displa.start_green, displa.start_blue};
  const int32_t *delta[3] = {displa.delta_red, displa.delta_green, displa.delta_blue};
  for (int c = 0; c < 3; ++c) {
    double x = (start[c][e] + delta[c][e] * (v - displa.start_value[e]) / displa.delta_value[e]) *
                   levels / 256.0 +
               0.5;
    out[c] = !(x >= 0.0) ? 0u : x > levels - 1 ? levels - 1 : static_cast<unsigned int>(x);
  }
}

void color_table_rule::begin(unsigned int levels) {
  entry = 0;
  last_value = displa.start_value[0];
  colours(last_value, levels, last);
}

void color_table_rule::find(double v) {
  const int32_t count = displa.ct_count;
  if (v < displa.start_value[entry]) {
    int32_t k = entry - 1;
    while (k >= 0 && !(displa.start_value[k] <= v && v < displa.stop_value[k])) --k;
    entry = k >= 0 ? k : 0;
  } else if (v >= displa.stop_value[entry]) {
    int32_t k = entry + 1;
    while (k < count && !(displa.start_value[k] <= v && v < displa.stop_value[k])) ++k;
    entry = k < count ? k : count - 1;
  }
}

const unsigned int *color_table_rule::levels_of(double v, unsigned int levels) {
  if (v != last_value) {
    find(v);
    colours(v, levels, last);
    last_value = v;
  }
  return last;
}
