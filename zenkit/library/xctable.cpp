// Raster colour-table files and the value ranges and colours of colour
// cells: a file divides a raster's data values into contiguous classes with
// a colour at each end; load_color_table turns it, or a grey ramp, into the
// ranges and colours of a set of cells, over the header's data range, a
// supplied range, or the values seen in a window of the map (a stretch).
//
// The file: a first line beginning with the 42-character magic text, then
// one record a line of eight numbers separated by a blank (more blanks and
// tabs before a field are skipped): start, stop, red, green and blue at the
// start, red, green and blue at the stop (0-65535); the eighth is followed
// directly by the line's line feed.
#include <Xm/Xm.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common_external.h"
#include "xinternal.h"

namespace {

const char FUNCTION[] = "load_color_table";
const char MAGIC[] = "KARVEL ORV/EN raster color table file v1.0";
const size_t MAGIC_SIZE = 42;
static_assert(sizeof MAGIC - 1 == MAGIC_SIZE, "the magic text is 42 characters");
const char INVALID_FILE[] = "Invalid color table file";
const char INVALID_NUMBER[] = "Invalid color table number";

// One record line: 0, or the step that names the failed field (field k from
// 0: 2 + 3k unreadable, 3 + 3k a colour outside 0-65535, 4 + 3k no blank
// after it; 25 anything but the line feed after the eighth).
int parse_record(const char *line, size_t length, bool line_feed, xctable_record *record) {
  double *fields[8] = {&record->start, &record->stop, &record->red0,   &record->green0,
                       &record->blue0, &record->red1, &record->green1, &record->blue1};
  size_t position = 0;
  for (int k = 0; k < 8; ++k) {
    while (position < length && (line[position] == ' ' || line[position] == '\t')) ++position;
    size_t end;
    if (k < 7) {
      const void *blank = memchr(line + position, ' ', length - position);
      if (blank == nullptr) return 4 + 3 * k;
      end = static_cast<size_t>(static_cast<const char *>(blank) - line);
    } else {
      end = length;
      if (!line_feed) return 25;
      if (end > position && (line[end - 1] == ' ' || line[end - 1] == '\t')) return 25;
    }
    // A NUL byte ends the engine's reading of a line: inside a field it is
    // refused as the blank or the line end the field lacks.
    if (memchr(line + position, '\0', end - position) != nullptr) return k < 7 ? 4 + 3 * k : 25;
    std::string word(line + position, end - position);
    if (word.empty() || orven_atod(&word[0], fields[k]) != ORVEN_NUMBER_VALID) return 2 + 3 * k;
    // Starts and stops as the engine's reader takes them: finite and within
    // half the largest double, so that no class width overflows.
    if (k < 2 && !(std::fabs(*fields[k]) <= DBL_MAX / 2)) return 2 + 3 * k;
    if (k >= 2 && !(*fields[k] >= 0 && *fields[k] <= 65535)) return 3 + 3 * k;
    position = end + 1;
  }
  return 0;
}

xctable_cell cell_of(double start, double stop, double red, double green, double blue) {
  xctable_cell cell;
  cell.start = start;
  cell.stop = stop;
  cell.red = static_cast<unsigned short>(red);
  cell.green = static_cast<unsigned short>(green);
  cell.blue = static_cast<unsigned short>(blue);
  return cell;
}

}  // namespace

int xparse_xctable_text(const std::string &text, std::vector<xctable_record> *records) {
  records->clear();
  // A file saved with a UTF-8 byte-order mark: the magic follows it.
  const size_t start = byte_order_mark_length(text.data(), text.size());
  size_t first_end = text.find('\n', start);
  if (text.compare(start, MAGIC_SIZE, MAGIC) != 0 ||
      (first_end != std::string::npos && first_end < start + MAGIC_SIZE))
    return 1;
  if (first_end == std::string::npos) return 0;
  for (size_t position = first_end + 1; position < text.size();) {
    size_t end = text.find('\n', position);
    bool line_feed = end != std::string::npos;
    if (!line_feed) end = text.size();
    xctable_record record;
    int step = parse_record(text.data() + position, end - position, line_feed, &record);
    if (step != 0) return step;
    records->push_back(record);
    position = end + 1;
  }
  return 0;
}

int xsort_xctable(std::vector<xctable_record> *records) {
  // Records of equal starts keep their order.
  std::stable_sort(
      records->begin(), records->end(),
      [](const xctable_record &a, const xctable_record &b) { return a.start < b.start; });
  for (size_t r = 0; r < records->size(); ++r) {
    const xctable_record &record = (*records)[r];
    if (!(record.start <= record.stop)) return 31;
    if (r > 0 && record.start != (*records)[r - 1].stop) return 32;
  }
  return 0;
}

std::vector<xctable_cell> xgray_ramp_cells(int32_t count, double minimum, double maximum) {
  std::vector<xctable_cell> cells;
  double gray_step = 65535.0 / (count - 1);
  double width = (maximum - minimum) / count;
  for (int32_t i = 0; i < count; ++i) {
    double start, stop;
    if (width != 0) {
      start = i == 0 ? -DBL_MAX : cells.back().stop;
      stop = i == count - 1 ? DBL_MAX : minimum + (i + 1) * width;
    } else if (i < count / 2) {
      // A single value: the cells below the middle end at it, the rest
      // begin at it.
      start = -DBL_MAX;
      stop = minimum;
    } else if (i == count / 2) {
      start = maximum;
      stop = DBL_MAX;
    } else {
      start = minimum;
      stop = DBL_MAX;
    }
    double gray = std::min(i * gray_step, 65535.0);
    cells.push_back(cell_of(start, stop, gray, gray, gray));
  }
  return cells;
}

int xexact_xctable_cells(const std::vector<xctable_record> &records, int32_t count, double minimum,
                         double maximum, std::vector<xctable_cell> *cells) {
  cells->clear();
  // Step 6: the file must fit the data
  if (records.empty() || static_cast<int64_t>(records.size()) > count) return 1;
  const xctable_record &first = records.front();
  const xctable_record &last = records.back();
  if (!(first.start <= minimum)) return 2;
  if (!(first.start <= maximum)) return 3;
  if (!(minimum < last.stop)) return 4;
  if (!(maximum < last.stop)) return 5;
  for (const xctable_record &record : records) {
    if (record.red0 != record.red1) return 6;
    if (record.green0 != record.green1) return 7;
    if (record.blue0 != record.blue1) return 8;
  }
  for (size_t r = 0; r < records.size(); ++r) {
    const xctable_record &record = records[r];
    double start = r == 0 ? -DBL_MAX : record.start;
    double stop = r == records.size() - 1 && r != 0 ? DBL_MAX : record.stop;
    cells->push_back(cell_of(start, stop, record.red0, record.green0, record.blue0));
  }
  return 0;
}

int xspread_xctable_cells(const std::vector<xctable_record> &records, int32_t count, double minimum,
                          double maximum, std::vector<xctable_cell> *cells) {
  cells->clear();
  // The records holding the data's minimum and maximum.
  int64_t s = -1, e = -1;
  for (size_t r = 0; r < records.size(); ++r) {
    if (s < 0 && records[r].start <= minimum && minimum < records[r].stop)
      s = static_cast<int64_t>(r);
    if (e < 0 && records[r].start <= maximum && maximum < records[r].stop)
      e = static_cast<int64_t>(r);
  }
  if (s < 0 || e < 0 || e < s) return -1;
  int64_t m = e - s + 1;
  int64_t n = count;
  if (m == n) {
    for (int64_t i = 0; i < n; ++i) {
      const xctable_record &record = records[static_cast<size_t>(s + i)];
      cells->push_back(cell_of(i == 0 ? -DBL_MAX : record.start, i == n - 1 ? DBL_MAX : record.stop,
                               record.red1, record.green1, record.blue1));
    }
    return 0;
  }
  if (m > n) {
    // Groups of g records within s to e; the last group ends at e.
    int64_t g = (m + n - 1) / n;
    int64_t used = (m + g - 1) / g;
    for (int64_t i = 0; i < used; ++i) {
      int64_t from = s + i * g;
      int64_t to = i == used - 1 ? e : std::min(from + g - 1, e);
      const xctable_record &last = records[static_cast<size_t>(to)];
      cells->push_back(cell_of(i == 0 ? -DBL_MAX : records[static_cast<size_t>(from)].start,
                               i == used - 1 ? DBL_MAX : last.stop, last.red1, last.green1,
                               last.blue1));
    }
    return 0;
  }
  // Fewer records than cells: the whole table spread over the cells by the
  // records' value spans, up to the last cell.
  double total = records.back().stop - records.front().start;
  for (const xctable_record &record : records) {
    if (static_cast<int64_t>(cells->size()) >= n) break;
    double span = record.stop - record.start;
    double share = total > 0 ? n * span / total : 0;
    int64_t k = share >= 1 ? static_cast<int64_t>(std::min(share, static_cast<double>(n))) : 0;
    if (k > 1) {
      double width = span / k;
      double steps[3] = {(record.red1 - record.red0 + 1) / k,
                         (record.green1 - record.green0 + 1) / k,
                         (record.blue1 - record.blue0 + 1) / k};
      for (int64_t j = 1; j <= k && static_cast<int64_t>(cells->size()) < n; ++j) {
        int64_t index = static_cast<int64_t>(cells->size());
        double start = index == 0 ? -DBL_MAX : cells->back().stop;
        double stop = index == n - 1 ? DBL_MAX : j == k ? record.stop : record.start + j * width;
        if (j == k)
          cells->push_back(cell_of(start, stop, record.red1, record.green1, record.blue1));
        else
          cells->push_back(cell_of(start, stop, record.red0 + j * steps[0],
                                   record.green0 + j * steps[1], record.blue0 + j * steps[2]));
      }
    } else {
      int64_t index = static_cast<int64_t>(cells->size());
      cells->push_back(cell_of(index == 0 ? -DBL_MAX : record.start,
                               index == n - 1 ? DBL_MAX : record.stop, record.red1, record.green1,
                               record.blue1));
    }
  }
  return 0;
}

Boolean xstretch_xrange(raster_header *header, double west, double east, double south, double north,
                        int32_t step, double *minimum, double *maximum) {
  *minimum = header->minimum_data_value;
  *maximum = header->maximum_data_value;
  int64_t columns = header->number_of_columns, rows = header->number_of_rows;
  int64_t first_column = x_to_column(west, header), last_column = x_to_column(east, header);
  int64_t first_row = y_to_row(north, header), last_row = y_to_row(south, header);
  bool whole =
      first_column <= 0 && last_column >= columns - 1 && first_row <= 0 && last_row >= rows - 1;
  bool outside =
      last_column < 0 || first_column > columns - 1 || last_row < 0 || first_row > rows - 1;
  if (whole || outside) return True;

  // The window clamped to the raster, every step-th row and column of it.
  first_column = std::max<int64_t>(first_column, 0);
  last_column = std::min(last_column, columns - 1);
  first_row = std::max<int64_t>(first_row, 0);
  last_row = std::min(last_row, rows - 1);
  if (!open_raster_file(RASTER_OPEN_READ, header)) return False;
  double low = DBL_MAX, high = -DBL_MAX;
  const double no_data = header->no_data_value;
  for (int64_t row = first_row; row <= last_row; row += step) {
    if (!read_raster_file(static_cast<int32_t>(row), header)) {
      close_raster_file(header);
      return False;
    }
    const double *data = header->data;
    for (int64_t column = first_column; column <= last_column; column += step) {
      double value = data[column];
      if (value == no_data) continue;
      if (value < low) low = value;
      if (value > high) high = value;
    }
  }
  if (!close_raster_file(header)) return False;
  if (low != DBL_MAX) *minimum = low;
  if (high != -DBL_MAX) *maximum = high;
  return True;
}

namespace {

// The whole text of a colour-table file, read once: its status (code 111),
// a buffer of its size (300), the open (101), the read (106) and the close
// (102), each reported with the file name and the system's reason.  The
// file is read to its end, not to the size its status gives: a file whose
// size says 0 may still fail on read (a part of the file is no table).
Boolean read_table_file(const char *name, std::string *text) {
  struct stat status;
  if (name == nullptr || stat(name, &status) != 0)
    return report_failure(111, name != nullptr ? name : "", FUNCTION, 0);
  // A fifo or a device is refused by name at once instead of holding the
  // window.
  int fd = open_regular_file(name);
  if (fd < 0) return report_failure(101, name, FUNCTION, 1);
  size_t done = 0;
  try {
    text->assign(static_cast<size_t>(status.st_size) + 1, '\0');
    for (;;) {
      if (done == text->size()) text->resize(text->size() * 2);
      ssize_t got = read(fd, &(*text)[done], text->size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        text->clear();
        return report_failure(106, name, FUNCTION, 1);
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
  } catch (const std::bad_alloc &) {
    close(fd);
    text->clear();
    return report_failure(300, "color table file", FUNCTION, 1);
  }
  text->resize(done);
  if (close(fd) != 0) return report_failure(102, name, FUNCTION, 1);
  return True;
}

// Step 2's argument checks: nullptr, or the text with its step.
const char *argument_fault(const xctable_request &request, const raster_header *header, double step,
                           int32_t *id) {
  *id = 0;
  int table = request.selected_color_table;
  if (request.number_pixels < 3) return "Must have at least 3 pixels";
  if (header->thematic && table == 0)
    return "Thematic data may not use black and white color table";
  *id = 1;
  // A header names at most 16 files, whatever its count says.
  if (table > header->number_of_color_tables || table > ORVEN_RASTER_COLOR_TABLES)
    return INVALID_NUMBER;
  *id = 2;
  if (table < 0) return INVALID_NUMBER;
  *id = 3;
  if (table > 1 && request.exact_colors) return INVALID_NUMBER;
  *id = 0;
  if (request.exact_colors && request.maximize_contrast && table != 0)
    return "Cannot maximize contrast AND have exact colors UNLESS B&W";
  if (request.exact_colors && request.range_supplied)
    return "Cannot supply data range AND have exact colors";
  if (request.maximize_contrast && !request.exact_colors)
    return "Use supply data range instead of maximize contrast";
  if (!request.maximize_contrast) return nullptr;
  const char *text = "Invalid argument for maximize_contrast";
  bool faults[7] = {!valid_longitude(0, request.min_lon, 0, 0, 0, 0),
                    !valid_longitude(0, request.max_lon, 0, 0, 0, 0),
                    !valid_latitude(0, request.min_lat, 0, 0, 0, 0),
                    !valid_latitude(0, request.max_lat, 0, 0, 0, 0),
                    request.min_lon > request.max_lon,
                    request.min_lat > request.max_lat,
                    !(step >= 1)};
  for (int k = 0; k < 7; ++k) {
    if (faults[k]) {
      *id = k + 1;
      return text;
    }
  }
  return nullptr;
}

// Steps 8-9: ranges into the cells, colours by the store mode.
void fill_cells(const std::vector<xctable_cell> &cells, const xctable_request &request,
                xcolor_table *pixels, Display *display, Colormap colormap, XColor **cache) {
  for (size_t i = 0; i < cells.size(); ++i) {
    pixels[i].start = cells[i].start;
    pixels[i].stop = cells[i].stop;
    if (request.store_colors == 0 || display == nullptr) continue;
    XColor color = xrgb_xcolor(cells[i].red, cells[i].green, cells[i].blue,
                               static_cast<Pixel>(pixels[i].pixel));
    if (request.store_colors == 1) {
      XStoreColor(display, colormap, &color);
    } else {
      xalloc_xcolor(2, display, colormap, request.bit_depth, &color, cache);
      pixels[i].pixel = static_cast<int32_t>(color.pixel);
    }
  }
}

// Steps 5-7 for a table file: its records, checked and turned into cells.
Boolean table_cells(const char *name, const xctable_request &request, const raster_header *header,
                    std::vector<xctable_cell> *cells) {
  std::string text;
  if (!read_table_file(name, &text)) return False;
  std::vector<xctable_record> records;
  int step = 0;
  try {
    step = xparse_xctable_text(text, &records);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "color table", FUNCTION, 2);
  }
  if (step == 0) step = xsort_xctable(&records);
  if (step != 0) return report_failure(-1, INVALID_FILE, FUNCTION, step);
  if (request.exact_colors) {
    step = xexact_xctable_cells(records, request.number_pixels, header->minimum_data_value,
                                header->maximum_data_value, cells);
    if (step != 0)
      return report_failure(-1, "Color table and data do not match exactly", FUNCTION, step);
    return True;
  }
  if (xspread_xctable_cells(records, request.number_pixels, header->minimum_data_value,
                            header->maximum_data_value, cells) != 0)
    return report_failure(-1, "Color table does not match data", FUNCTION, 0);
  return True;
}

}  // namespace

Boolean xload_xcolor_table(const xctable_request &request, int32_t *number_pixels_used,
                           xcolor_table *pixels, raster_header *header, double *min_value,
                           double *max_value, Display *parent_display, Widget parent_widget) {
  // Step 1: the step, the colormap, the message parent for the call
  Widget previous = user_msg.parent;
  user_msg.parent = parent_widget;
  double step = std::ceil(request.increment);
  Colormap colormap = 0;
  if (parent_display != nullptr)
    colormap = DefaultColormap(parent_display, DefaultScreen(parent_display));
  XColor *cache = nullptr;
  xalloc_xcolor(1, parent_display, colormap, request.bit_depth, nullptr, &cache);
  auto finish = [&](Boolean result) {
    xalloc_xcolor(0, parent_display, colormap, request.bit_depth, nullptr, &cache);
    user_msg.parent = previous;
    return result;
  };

  // Step 2: the arguments
  int32_t id = 0;
  if (const char *fault = argument_fault(request, header, step, &id))
    return finish(report_failure(-1, fault, FUNCTION, id));

  // Step 3: the data range
  double minimum = header->minimum_data_value, maximum = header->maximum_data_value;
  if (request.maximize_contrast) {
    int32_t sampling = step > INT32_MAX ? INT32_MAX : static_cast<int32_t>(step);
    if (!xstretch_xrange(header, request.min_lon, request.max_lon, request.min_lat, request.max_lat,
                         sampling, &minimum, &maximum))
      return finish(False);
  } else if (request.range_supplied) {
    minimum = request.dimmest;
    maximum = request.brightest;
  }
  if (min_value != nullptr) *min_value = minimum;
  if (max_value != nullptr) *max_value = maximum;

  // Steps 4-7: the cells' ranges and colours
  std::vector<xctable_cell> cells;
  if (request.selected_color_table == 0) {
    cells = xgray_ramp_cells(request.number_pixels, minimum, maximum);
  } else {
    char *const raster_header::*field = raster_color_table_files[request.selected_color_table - 1];
    if (!table_cells(header->*field, request, header, &cells)) return finish(False);
  }

  // Steps 8-9: the pixels filled from the cells, and their count
  fill_cells(cells, request, pixels, parent_display, colormap, &cache);
  if (number_pixels_used != nullptr) *number_pixels_used = static_cast<int32_t>(cells.size());
  return finish(True);
}

Boolean load_color_table(unsigned char store_colors, unsigned char bit_depth, int32_t number_pixels,
                         int32_t *number_pixels_used, xcolor_table *pixels, raster_header *header,
                         signed char selected_color_table, unsigned char maximize_contrast,
                         double min_lon, double max_lon, double min_lat, double max_lat,
                         double increment, double *min_value, double *max_value,
                         unsigned char range_supplied, double dimmest, double brightest,
                         unsigned char exact_colors, Display *parent_display,
                         Widget parent_widget) {
  xctable_request request;
  request.store_colors = store_colors;
  request.bit_depth = bit_depth;
  request.number_pixels = number_pixels;
  request.selected_color_table = selected_color_table;
  request.maximize_contrast = maximize_contrast;
  request.min_lon = min_lon;
  request.max_lon = max_lon;
  request.min_lat = min_lat;
  request.max_lat = max_lat;
  request.increment = increment;
  request.range_supplied = range_supplied;
  request.dimmest = dimmest;
  request.brightest = brightest;
  request.exact_colors = exact_colors;
  return xload_xcolor_table(request, number_pixels_used, pixels, header, min_value, max_value,
                            parent_display, parent_widget);
}
