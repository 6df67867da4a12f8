// Raster services above the row operations: grid edges and offsets between
// grids of related resolutions, working copies of a raster's files in the
// scratch directory, and the theme table of a thematic raster.
#include "scratch_copies.h"
#include "common_external.h"
#include "text_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// compute_offsets
// ---------------------------------------------------------------------------
// One axis: the target offset from the source's, or a report.
Boolean axis_offset(const char *axis, unsigned char orientation, double target_resolution,
                    double source_resolution, double source_offset, double *target_offset) {
  // The function name in the reports is that of compute_offsets, the caller, so both axes report
  // under one name. The id tells the cases apart: 1 and 2 for a resolution that valid_resolution
  // refuses, 3 and 0 for a ratio that is not whole.
  static const char FUNCTION[] = "compute_offsets";
  const double target_seconds = target_resolution * 3600.0;
  const double source_seconds = source_resolution * 3600.0;
  auto refuse = [&](const char *relation, int32_t id) {
    return report_failure_format(-1, FUNCTION, id,
                                 "The target %s-axis resolution (%5.2f sec) is not an even %s of "
                                 "the source %s-axis resolution (%5.2f sec)",
                                 axis, target_seconds, relation, axis, source_seconds);
  };
  // Step 1: both resolutions divide a degree
  if (!valid_resolution(orientation, target_resolution)) return refuse("multiple", 1);
  if (!valid_resolution(orientation, source_resolution)) return refuse("multiple", 2);
  // Step 2: the same resolution keeps the offset
  if (compare_doubles(target_resolution, source_resolution, -1.0)) {
    *target_offset = source_offset;
    return True;
  }
  // Step 3: cells of n source cells, centred on their middle source cell
  if (target_resolution > source_resolution) {
    const double ratio = target_resolution / source_resolution;
    // The ratio is compared with its nearest whole number within a tolerance, because a quotient
    // of fractions of a degree is rarely exact. With a 30 second target over a 10 second source n
    // is 3 and the offset moves by (3 - 1) / 2 = 1 source cell. With a 20 second target n is 2 and
    // it moves by half a source cell.
    const double n = std::floor(ratio + 0.5);
    if (!compare_doubles(ratio, n, -1.0)) return refuse("multiple", 3);
    *target_offset = source_offset + (n - 1.0) / 2.0 * source_resolution;
    return True;
  }
  // Step 4: the source resolution a whole multiple of the target's
  const double ratio = source_resolution / target_resolution;
  // Here the target is the finer grid and the source offset is divided by the ratio: a 30 second
  // source and a 10 second target give ratio 3 and a third of the offset.
  if (!compare_doubles(ratio, std::floor(ratio + 0.5), -1.0)) return refuse("division", 0);
  *target_offset = source_offset / ratio;
  return True;
}

// ---------------------------------------------------------------------------
// cache_raster_file
// ---------------------------------------------------------------------------

}  // namespace

// Snaps a coordinate to the grid lines at anchor + k * resolution by working in units of cells
// from the anchor, so the resolution must not be zero. With anchor 0 and resolution 1, 2.5 becomes
// 3 for the north and south options and 2 for the others; -2.5 becomes -2 and -3, since up means
// towards larger values on both sides of the anchor.
double round_edge(unsigned char option, double coordinate, double resolution, double anchor) {
  const double a = (coordinate - anchor) / resolution;
  // An exact half rounds up for options 0 and 1 and down for the others.
  const double k = option == ROUND_EDGE_NORTH || option == ROUND_EDGE_SOUTH ? std::floor(a + 0.5)
                                                                            : std::ceil(a - 0.5);
  return anchor + resolution * k;
}

// Runs axis_offset once per axis and collects the results in locals. The target header is written
// after both axes have succeeded, so a failure on y does not leave it with a new x offset and an
// old y offset.
Boolean compute_offsets(raster_header *target_header, raster_header *source_header) {
  static const char FUNCTION[] = "compute_offsets";
  if (target_header == nullptr || source_header == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  double x = 0, y = 0;
  if (!axis_offset("x", 0, target_header->x_axis_resolution, source_header->x_axis_resolution,
                   source_header->x_axis_offset, &x))
    return False;
  if (!axis_offset("y", 1, target_header->y_axis_resolution, source_header->y_axis_resolution,
                   source_header->y_axis_offset, &y))
    return False;
  target_header->x_axis_offset = x;
  target_header->y_axis_offset = y;
  return True;
}

Boolean cache_raster_file(unsigned char option, raster_header *header, unsigned char *remove_temp,
                          char **temp_data_name, char **temp_comp_name, char **temp_hist_name) {
  static const char FUNCTION[] = "cache_raster_file";
  struct timespec start;
  clock_gettime(CLOCK_REALTIME, &start);
  // Step 1: the pointers
  if (remove_temp == nullptr || header == nullptr)
    return report_failure(-1, "Passed in required pointer was NULL", FUNCTION, 0);

  // Each entry pairs a flag with the address of a pathname field in the header and the caller's
  // matching output. The data file is always flagged, while the other two depend on a header field
  // being exactly 1. As the entries point into the header itself, it has to stay valid for the
  // whole call.
  scratch_file files[3] = {
      {true, &header->data_file_pathname, temp_data_name, "data file pathname"},
      {header->compressed == 1, &header->compression_file, temp_comp_name,
       "compression file pathname"},
      {header->histogram == 1, &header->histogram_file, temp_hist_name, "histogram file pathname"}};
  return cache_scratch_files(option, files, remove_temp, start, FUNCTION);
}

// Creates and fills the table if it does not exist, otherwise checks that it holds the given
// pairs. built ends as 1 only when this call created the table and filled it completely; a table
// that was found and matched returns True with built at 0. With zero fields the call succeeds
// before the other pointers are checked and touches no table.
Boolean build_raster_table(char *table, int32_t number_fields, int32_t *data_values,
                           char *field_names, unsigned char *built) {
  static const char FUNCTION[] = "build_raster_table";
  if (built != nullptr) *built = 0;
  // Step 1: the fields and the pointers
  if (number_fields == 0) return True;
  if (number_fields < 0) return report_failure(-1, "Invalid number of fields", FUNCTION, 0);
  if (table == nullptr || data_values == nullptr || field_names == nullptr || built == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  // The names lie packed in slots of 65 bytes, so name 2 starts at byte 130. strnlen stops at 64,
  // which keeps a name without a terminator from running on into the next slot. The same trimming
  // is applied to the names read back from the table, so both sides of the comparison have one
  // form.
  auto name_of = [&](int32_t k) {
    return trimmed_text(std::string(field_names + 65 * static_cast<size_t>(k),
                                    strnlen(field_names + 65 * static_cast<size_t>(k), 64))
                            .c_str());
  };

  Boolean exists = False;
  if (!table_exists(table, &exists)) return False;

  // Step 2: a new table of the theme columns, filled in batches of ten
  if (!exists) {
    int32_t number = 0;
    char *names = nullptr;
    signed char *types = nullptr;
    int32_t *lengths = nullptr;
    unsigned char *nulls = nullptr, *uniques = nullptr;
    // Ends the table_create sequence that GO_INITIALIZE began. It has to run whether or not the
    // compute step succeeds, hence the two calls below.
    auto columns_done = [&]() {
      table_create(GO_TERMINATE, GO_RASTER_THEMATIC, GO_NO, table, &number, &names, &types,
                   &lengths, &nulls, &uniques, user_msg.parent);
    };
    if (!table_create(GO_INITIALIZE, GO_RASTER_THEMATIC, GO_NO, table, &number, &names, &types,
                      &lengths, &nulls, &uniques, user_msg.parent))
      return False;
    if (!table_create(GO_COMPUTE, GO_RASTER_THEMATIC, GO_NO, table, &number, &names, &types,
                      &lengths, &nulls, &uniques, user_msg.parent)) {
      columns_done();
      return False;
    }
    columns_done();
    *built = 1;
    int32_t columns = 0;
    struct sqlda *row = nullptr;
    // Undoes the creation after any failed insert: the insert sequence is ended first, then the
    // table is dropped and built cleared, so that a later call does not find a partly filled table
    // and reject it as invalid.
    auto fail = [&]() {
      table_insert_row(GO_TERMINATE, nullptr, 0, &columns, &row);
      table_drop(table, user_msg.parent);
      *built = 0;
      return False;
    };
    if (!table_insert_row(GO_INITIALIZE, table, 10, &columns, &row)) return fail();
    for (int32_t k = 0; k < number_fields; ++k) {
      const std::string name = name_of(k);
      // Column 0 takes the integer argument and column 1 the text. The text length includes the
      // terminator, so a name of 5 characters is passed as 6 and the longest possible name as 65.
      if (!table_put_column_value(0, row, 0, nullptr, data_values[k]) ||
          !table_put_column_value(1, row, static_cast<int32_t>(name.size()) + 1, name.c_str(), 0) ||
          !table_insert_row(GO_COMPUTE, table, 10, &columns, &row))
        return fail();
    }
    // Unlike the call in fail, this one passes the table and batch size, and its result counts: an
    // error at this last step drops the table just as a failed row does.
    if (!table_insert_row(GO_TERMINATE, table, 10, &columns, &row)) return fail();
    return True;
  }

  // Step 3: an existing table must hold exactly these pairs
  char invalid[ORVEN_PATH_SIZE];
  snprintf(invalid, sizeof invalid, "Table %s %s exists but contains invalid data", current_schema,
           table);
  struct sqlda *names = nullptr;
  int32_t count = 0;
  if (!table_column_names(GO_INITIALIZE, table, &names, &count)) return False;
  // The test on count comes first because it guards the access to the second column. Columns after
  // the second are not examined. The verdict is kept in a bool since the column description is
  // given back before it is used.
  bool layout = count > 1 && strcmp(names->sqlvar[0].sqlname, "data_value") == 0 &&
                (names->sqlvar[0].sqltype == SQL_TYPE_INTEGER ||
                 names->sqlvar[0].sqltype == SQL_TYPE_SMALLINT ||
                 names->sqlvar[0].sqltype == SQL_TYPE_SERIAL) &&
                strcmp(names->sqlvar[1].sqlname, "name") == 0 &&
                names->sqlvar[1].sqltype == SQL_TYPE_CHAR && names->sqlvar[1].sqllen + 1 == 65;
  table_column_names(GO_TERMINATE, nullptr, &names, &count);
  if (!layout) return report_failure(-1, invalid, FUNCTION, 0);

  // Each pair may match one row: the pairs not yet matched, by value and name.
  std::map<std::pair<int32_t, std::string>, int32_t> unmatched;
  try {
    // Duplicates are counted, not merged: two fields with the same value and name give a count of
    // 2 and need two rows. Building the names allocates too, so it also sits inside the try.
    for (int32_t k = 0; k < number_fields; ++k) ++unmatched[{data_values[k], name_of(k)}];
  } catch (const std::bad_alloc &) {
    return report_failure(300, "row check array", FUNCTION, 0);
  }
  int32_t columns = 0, rows = 0;
  struct sqlda *row = nullptr;
  auto release = [&]() {
    table_fetch_row(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                    0, &columns, &rows, &row);
  };
  if (!table_fetch_row(GO_INITIALIZE, table, "*", nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                       &columns, &rows, &row))
    return False;
  // Equal counts make the loop below sufficient. Every row must use up one pair, so when as many
  // rows as fields have matched, no pair can be left over and the map needs no final scan.
  if (rows != number_fields) {
    release();
    return report_failure(-1, invalid, FUNCTION, 0);
  }
  // The row count is saved because the address of rows is passed to each fetch, and the loop limit
  // must not depend on what a fetch stores there.
  const int32_t total = rows;
  for (int32_t n = 0; n < total; ++n) {
    if (!table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                         nullptr, 0, &columns, &rows, &row)) {
      release();
      return False;
    }
    char text[ORVEN_PATH_SIZE] = "";
    double value = 0, ignored = 0;
    unsigned char character = 0, number = 0;
    // Both calls share the text buffer. The number is taken from value after the first, and the
    // second leaves the name in text.
    if (!table_column_value(0, row, sizeof text, text, &value, &character, &number) ||
        !table_column_value(1, row, sizeof text, text, &ignored, &character, &number)) {
      release();
      return False;
    }
    const int32_t whole = static_cast<int32_t>(std::trunc(value));
    auto pair = unmatched.find({whole, trimmed_text(text)});
    // A used-up pair stays in the map with a count of 0, so both tests are needed: the first
    // catches an unknown pair, the second a row that repeats a pair more often than the fields do.
    if (pair == unmatched.end() || pair->second == 0) {
      release();
      return report_failure(-1, invalid, FUNCTION, 0);
    }
    --pair->second;
  }
  release();
  return True;
}

// ---------------------------------------------------------------------------
// copy_input_raster_file
// ---------------------------------------------------------------------------
namespace {

// The column intervals of one output row inside the polygons, clamped to
// the column range and, for a buffer, widened by two columns each side.
// found and count are the interval service's array and count, which it
// releases at the next row and at option 0.
Boolean row_intervals(int32_t number_polygons, int32_t *vertices, double *coordinates,
                      raster_header *output, int32_t row, int32_t first_column, int32_t last_column,
                      int32_t widen, int32_t **found, int32_t *count, std::vector<int32_t> *pairs) {
  pairs->clear();
  if (!object_intervals(INTERVALS_ROW, number_polygons, vertices, coordinates, output, row, count,
                        found))
    return False;
  // Clamping comes before widening. An interval wholly outside the range is dropped and cannot
  // return through its buffer, and the widened ends still fit the grid, because the caller has
  // kept the range two cells inside it: with 100 columns the range is at most 2 to 97, widened 0
  // to 99. Widened intervals may overlap, which merely copies the same input cells again.
  for (int32_t k = 0; k < *count; ++k) {
    int32_t start = std::max((*found)[2 * k], first_column);
    int32_t end = std::min((*found)[2 * k + 1], last_column);
    if (start > end) continue;
    pairs->push_back(start - widen);
    pairs->push_back(end + widen);
  }
  return True;
}

// Copies the cells of the intervals from an input row into an output row
// (columns mapped by coordinates); option 0 every input cell with data,
// other options only into output cells without data.
void copy_cells(const std::vector<int32_t> &pairs, unsigned char option, raster_header *input,
                const double *in, raster_header *output, double *out) {
  for (size_t k = 0; k < pairs.size(); k += 2) {
    int32_t column = pairs[k];
    // Only the first column of an interval is mapped through coordinates; after that both columns
    // advance together. This relies on the two grids having the same cell width.
    int32_t input_column = x_to_column(column_to_x(column, output), input);
    for (; column <= pairs[k + 1]; ++column, ++input_column) {
      // Columns beyond the input are skipped instead of ending the loop, since an interval that
      // starts left of the input can still enter it.
      if (input_column < 0 || input_column >= input->number_of_columns) continue;
      const double value = in[input_column];
      if (value == input->no_data_value) continue;
      if (option != 0 && out[column] != output->no_data_value) continue;
      out[column] = value;
    }
  }
}

}  // namespace

// Copies input cells inside the polygons into the output raster, row by row, with row_intervals
// choosing the columns and copy_cells moving the values. With a buffer, two more cells on every
// side are copied as well. The input raster is opened and closed here; the output raster is not,
// so it must already be readable and writable. Rows are written as the work goes on, so a failure
// can leave earlier rows changed.
Boolean copy_input_raster_file(int32_t number_polygons, int32_t *vertices, double *coordinates,
                               unsigned char option, unsigned char buffer,
                               raster_header *input_header, raster_header *output_header,
                               int32_t initial_column, int32_t last_column, int32_t initial_row,
                               int32_t last_row) {
  static const char FUNCTION[] = "copy_input_raster_file";
  if (input_header == nullptr || output_header == nullptr || output_header->data == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  raster_header *in_h = input_header, *out_h = output_header;
  const int32_t columns = out_h->number_of_columns, rows = out_h->number_of_rows;
  // Step 1: a buffer keeps the range two cells inside the grid
  const int32_t margin = buffer ? 2 : 0;
  initial_column = std::max(initial_column, margin);
  initial_row = std::max(initial_row, margin);
  last_column = std::min(last_column, columns - 1 - margin);
  last_row = std::min(last_row, rows - 1 - margin);
  // A range that is empty after clamping is a success with nothing to do, and it returns before
  // anything is prepared or opened.
  if (initial_column > last_column || initial_row > last_row) return True;

  // Rows of the window: output row r lives in slot r % 5 (a single slot
  // without a buffer), its input row beside it.
  const int32_t slots = buffer ? 5 : 1;
  std::vector<std::vector<double>> in_rows, out_rows;
  try {
    in_rows.assign(slots, std::vector<double>(static_cast<size_t>(in_h->number_of_columns)));
    out_rows.assign(slots, std::vector<double>(static_cast<size_t>(columns)));
  } catch (const std::bad_alloc &) {
    return report_failure(300, "input data", FUNCTION, 0);
  }

  // Step 2: the intervals of the polygons prepared
  int32_t count = 0;
  int32_t *pairs = nullptr;
  object_intervals(INTERVALS_TAKE, number_polygons, vertices, coordinates, out_h, 0, &count,
                   &pairs);
  if (!object_intervals(INTERVALS_PREPARE, number_polygons, vertices, coordinates, out_h, 0, &count,
                        &pairs))
    return False;
  // From here on the prepared intervals must be released on every way out: directly if the open
  // fails, later through finish.
  if (!open_raster_file(RASTER_OPEN_READ, in_h)) {
    object_intervals(INTERVALS_RELEASE, number_polygons, vertices, coordinates, out_h, 0, &count,
                     &pairs);
    return False;
  }
  // load and store point the headers' data at the local row buffers. finish puts the callers'
  // pointers back, otherwise the headers would refer to freed memory after the return.
  double *own_in = in_h->data, *own_out = out_h->data;
  auto finish = [&](Boolean result) {
    in_h->data = own_in;
    out_h->data = own_out;
    close_raster_file(in_h);
    object_intervals(INTERVALS_RELEASE, number_polygons, vertices, coordinates, out_h, 0, &count,
                     &pairs);
    return result;
  };

  // Step 3: input rows follow output rows by coordinates
  const int32_t first_out = initial_row - margin, last_out = last_row + margin;
  // Only the first row is mapped through coordinates, and load adds the distance from it. If
  // output row 10 lies on input row 4, output row 12 uses input row 6, which relies on equal cell
  // heights.
  const int32_t first_in = y_to_row(row_to_y(first_out, out_h), in_h);
  auto load = [&](int32_t r) {
    const int32_t slot = r % slots;
    out_h->data = out_rows[slot].data();
    // The existing output row is read first because whole rows are written back: cells outside the
    // intervals must keep their values, and options other than 0 need to see which cells are
    // empty.
    if (!read_raster_file(r, out_h)) return false;
    const int32_t input_row = first_in + (r - first_out);
    std::vector<double> &in = in_rows[slot];
    if (input_row < 0 || input_row >= in_h->number_of_rows) {
      // A row outside the input is filled with no data, which copy_cells skips. This also clears
      // what an earlier row left in the reused slot.
      std::fill(in.begin(), in.end(), in_h->no_data_value);  // nothing to copy there
      return true;
    }
    in_h->data = in.data();
    return read_raster_file(input_row, in_h) != 0;
  };
  auto store = [&](int32_t r) {
    out_h->data = out_rows[r % slots].data();
    return write_raster_file(r, out_h) != 0;
  };

  std::vector<int32_t> intervals;
  if (!buffer) {
    // Step 4: without a buffer, each row copied inside the polygons
    for (int32_t r = initial_row; r <= last_row; ++r) {
      if (!load(r)) return finish(False);
      if (!row_intervals(number_polygons, vertices, coordinates, out_h, r, initial_column,
                         last_column, 0, &pairs, &count, &intervals))
        return finish(False);
      copy_cells(intervals, option, in_h, in_rows[0].data(), out_h, out_rows[0].data());
      if (!store(r)) return finish(False);
    }
    return finish(True);
  }

  // Step 5: a window of five rows centred on the row whose intervals apply
  for (int32_t r = first_out; r < first_out + 4; ++r)
    if (!load(r)) return finish(False);
  // Rows up to centre + 1 are in the window when a pass begins. With initial_row 2, rows 0 to 3
  // are loaded beforehand, this pass adds row 4, and row 0 is then finished and stored. The next
  // pass loads row 5 into slot 0, the slot row 0 has just left.
  for (int32_t centre = initial_row; centre <= last_row; ++centre) {
    if (!load(centre + 2)) return finish(False);
    if (!row_intervals(number_polygons, vertices, coordinates, out_h, centre, initial_column,
                       last_column, 2, &pairs, &count, &intervals))
      return finish(False);
    // Applying the centre row's intervals to two rows above and below it gives the buffer its
    // vertical part; the widening by 2 gives the horizontal part.
    for (int32_t r = centre - 2; r <= centre + 2; ++r)
      copy_cells(intervals, option, in_h, in_rows[r % 5].data(), out_h, out_rows[r % 5].data());
    // No later centre reaches this row, so it is complete. It must be stored before the next pass,
    // whose load of centre + 3 reuses the same slot.
    if (!store(centre - 2)) return finish(False);
  }
  // The last pass stored row last_row - 2, so four rows remain in the window. With last_row 7,
  // last_out is 9 and rows 6 to 9 are written here.
  for (int32_t r = last_out - 3; r <= last_out; ++r)
    if (!store(r)) return finish(False);
  return finish(True);
}
