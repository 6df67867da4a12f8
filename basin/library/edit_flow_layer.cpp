// edit_flow_layer: marks the flow-direction pixels under a drawn polygon as
// non-contributing (code + 10) or clears the mark, where no basin lies
// under the polygon; and the row pieces that every polygon edit shares (the
// polygon's intervals cut to a column range and to the RFC).
#include "delineate_internal.h"
#include "pg_access.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

static const char FUNCTION[] = "edit_flow_layer";

// Owns the prepared polygon of one grid and its last row's intervals, so
// that every path out releases them (polygon_intervals option 0).
struct prepared_polygon {
  int32_t vertices;
  double *coordinates;
  raster_header *grid;
  int32_t count = 0;
  int32_t *pairs = nullptr;
  bool prepared = false;

  prepared_polygon(int32_t v, double *c, raster_header *g) : vertices(v), coordinates(c), grid(g) {}
  ~prepared_polygon() { release(); }
  prepared_polygon(const prepared_polygon &) = delete;
  prepared_polygon &operator=(const prepared_polygon &) = delete;

  Boolean prepare() {
    if (!polygon_intervals(INTERVALS_PREPARE, vertices, coordinates, grid, 0, &count, &pairs))
      return False;
    prepared = true;
    return True;
  }
  Boolean row(int32_t r) {
    return polygon_intervals(INTERVALS_ROW, vertices, coordinates, grid, r, &count, &pairs);
  }
  void release() {
    if (prepared)
      polygon_intervals(INTERVALS_RELEASE, vertices, coordinates, grid, 0, &count, &pairs);
    prepared = false;
  }
};

// The rows of a grid that the polygon's latitudes span, cut to the grid.
void polygon_rows(raster_header *grid, double min_lat, double max_lat, int32_t *first,
                  int32_t *last) {
  *first = std::max(y_to_row(max_lat, grid), 0);
  *last = std::min(y_to_row(min_lat, grid), grid->number_of_rows - 1);
}

// A failure before any code is written leaves the engine usable.
Boolean fail(const char *text) {
  report_failure(-1, text, FUNCTION, 0);
  return False;
}

// The cells of the polygon that a marking would change (a code 0 to 8),
// over the polygon's rows and columns.
struct marked_cells {
  int32_t box[4] = {0, -1, 0, -1};  // first row, last row, first column, last column
  std::vector<uint8_t> cells;
  static bool at(const void *context, int32_t row, int32_t column) {
    const marked_cells &m = *static_cast<const marked_cells *>(context);
    const int64_t width = m.box[3] - m.box[2] + 1;
    return m.cells[static_cast<size_t>((row - m.box[0]) * width + (column - m.box[2]))] != 0;
  }
};

Boolean cells_to_mark(prepared_polygon &polygon, int32_t first_row, int32_t last_row,
                      double min_lon, double max_lon, marked_cells *m) {
  raster_header *f = &flow_header;
  m->box[0] = first_row;
  m->box[1] = last_row;
  m->box[2] = std::max(x_to_column(min_lon, f), 0);
  m->box[3] = std::min(x_to_column(max_lon, f), f->number_of_columns - 1);
  if (first_row > last_row || m->box[2] > m->box[3]) {
    m->box[1] = first_row - 1;
    return True;
  }
  const int64_t width = m->box[3] - m->box[2] + 1;
  try {
    m->cells.assign(static_cast<size_t>(width * (last_row - first_row + 1)), 0);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "flow direction raster map", FUNCTION, 0);
  }
  std::vector<std::pair<int32_t, int32_t>> pieces;
  for (int32_t row = first_row; row <= last_row; ++row) {
    if (!polygon.row(row) || !read_raster_file(row, f)) return False;
    edit_row_pieces(row, polygon.count, polygon.pairs, m->box[2], m->box[3], &pieces);
    uint8_t *line = &m->cells[static_cast<size_t>((row - first_row) * width)];
    for (const auto &piece : pieces)
      for (int32_t column = piece.first; column <= piece.second; ++column) {
        const double v = f->data[column];
        line[column - m->box[2]] = v != f->no_data_value && !invalid_flow(v) && v < 10;
      }
  }
  return True;
}

}  // namespace

void edit_row_pieces(int32_t row, int32_t count, const int32_t *pairs, int32_t first_column,
                     int32_t last_column, std::vector<std::pair<int32_t, int32_t>> *pieces) {
  pieces->clear();
  if (rfc_number_intervalss == nullptr || row < 0 || row >= flow_header.number_of_rows) return;
  const int32_t rfc_count = rfc_number_intervalss[row];
  const int32_t *rfc = rfc_intervalss[row];
  for (int32_t k = 0; k < count; ++k) {
    const int32_t start = std::max(pairs[2 * k], first_column);
    const int32_t stop = std::min(pairs[2 * k + 1], last_column);
    if (start > stop) continue;
    for (int32_t j = 0; j < rfc_count; ++j) {
      const int32_t a = std::max(start, rfc[2 * j]);
      const int32_t b = std::min(stop, rfc[2 * j + 1]);
      if (a <= b) pieces->push_back({a, b});
    }
  }
}

Boolean outlet_drains(double min_lon, double max_lon, double min_lat, double max_lat,
                      const char *function, std::vector<outlet_drain> *drains) {
  raster_header *f = &flow_header;
  drains->clear();
  const double dx = 1.5 * f->x_axis_resolution, dy = 1.5 * f->y_axis_resolution;
  pg_params box;
  box.float8(min_lat - dy);
  box.float8(max_lat + dy);
  box.float8(min_lon - dx);
  box.float8(max_lon + dx);
  pg_result_ptr result;
  if (!pg_exec(OUTLETS_IN_BOX, &box, &result)) {
    pg_copy_error();
    return report_failure_format(506, function, 0, "%s quenda", ORVEN_schema);
  }
  for (int k = 0; k < PQntuples(result.get()); ++k) {
    const int32_t row = y_to_row(strtod(PQgetvalue(result.get(), k, 1), nullptr), f);
    const int32_t column = x_to_column(strtod(PQgetvalue(result.get(), k, 2), nullptr), f);
    if (!inside_grid(f, row, column) || !read_raster_file(row, f)) continue;
    const double v = f->data[column];
    int32_t row_step = 0, column_step = 0;
    if (v == f->no_data_value || v < 1 || v > 8 ||
        !flow_step(static_cast<int>(v), &row_step, &column_step))
      continue;
    std::string name = PQgetvalue(result.get(), k, 0);
    const size_t first = name.find_first_not_of(" \t"), last = name.find_last_not_of(" \t");
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    drains->push_back({name, row + row_step, column + column_step});
  }
  return True;
}

Boolean refuse_outlet_drain(const outlet_drain &drain, const char *function) {
  pg_clear_error();
  const std::string text =
      "Basin " + drain.name + "'s\ndischarge point would be effected by the modification";
  return report_failure(-1, text.c_str(), function, 0);
}

Boolean refuse_reservoir_nca(const std::string &name, const char *function) {
  pg_clear_error();
  const std::string text =
      "Can not put non-contributing area\ninto rain-on-reservoir basin\n" + name;
  return report_failure(-1, text.c_str(), function, 0);
}

namespace {

// The edit itself, under the journal of edit_flow_layer.
int flow_edit(char option, int32_t vertices, double *coordinates) {
  // Step 2: the hint
  basin_hint("Editing flow direction GIS layer ...");

  // Step 3: the polygon
  if (vertices < 4) return fail("Insufficient number of vertices");
  if (coordinates == nullptr) return fail("Polygon coordinate memory has not been allocated");
  const int64_t last = 2 * static_cast<int64_t>(vertices - 1);
  if (coordinates[0] != coordinates[last] || coordinates[1] != coordinates[last + 1])
    return fail("Polygon is not closed");
  double min_lon, max_lon, min_lat, max_lat;
  if (!polygon_limits(vertices, coordinates, &min_lon, &max_lon, &min_lat, &max_lat))
    return fail("Insufficient number of vertices");

  std::vector<std::pair<int32_t, int32_t>> pieces;

  // Step 4: no basin pixel may lie under the polygon
  if (ok_to_close_basin) {
    raster_header *r = &basin_raster_header;
    int32_t first_row, last_row;
    polygon_rows(r, min_lat, max_lat, &first_row, &last_row);
    prepared_polygon polygon(vertices, coordinates, r);
    if (!polygon.prepare()) return 0;
    for (int32_t row = first_row; row <= last_row; ++row) {
      if (!polygon.row(row) || !read_raster_file(row, r)) return 0;
      edit_row_pieces(row, polygon.count, polygon.pairs, 0, r->number_of_columns - 1, &pieces);
      for (const auto &piece : pieces)
        for (int32_t column = piece.first; column <= piece.second; ++column)
          if (r->data[column] != r->no_data_value) return 2;
    }
  }

  // Step 5: the flow codes
  raster_header *f = &flow_header;
  int32_t first_row, last_row;
  polygon_rows(f, min_lat, max_lat, &first_row, &last_row);
  prepared_polygon polygon(vertices, coordinates, f);
  if (!polygon.prepare()) return 0;

  // No non-contributing cell inside a rain-on-reservoir basin's outline
  // (the no-basin cells its outline encloses): refused before any code is
  // written
  if (option == 1 && ok_to_close_basin) {
    marked_cells marked;
    std::string reservoir;
    if (!cells_to_mark(polygon, first_row, last_row, min_lon, max_lon, &marked) ||
        !reservoir_outline_holding(marked.box, marked_cells::at, &marked, FUNCTION, &reservoir))
      return 0;
    if (!reservoir.empty()) {
      refuse_reservoir_nca(reservoir, FUNCTION);
      return 0;
    }
  }

  // The cell just below a basin's discharge point stays contributing:
  // refused before any code is written, the engine still usable
  if (option == 1 && ok_to_close_basin) {
    std::vector<outlet_drain> drains;
    if (!outlet_drains(min_lon, max_lon, min_lat, max_lat, FUNCTION, &drains)) return 0;
    for (const outlet_drain &drain : drains) {
      if (drain.row < first_row || drain.row > last_row) continue;
      if (!polygon.row(drain.row)) return 0;
      edit_row_pieces(drain.row, polygon.count, polygon.pairs, 0, f->number_of_columns - 1,
                      &pieces);
      for (const auto &piece : pieces)
        if (drain.column >= piece.first && drain.column <= piece.second) {
          refuse_outlet_drain(drain, FUNCTION);
          return 0;
        }
    }
  }
  // The cells whose code changes, for the basins whose outlines hold them
  marked_cells changed;
  changed.box[0] = first_row;
  changed.box[1] = last_row;
  changed.box[2] = std::max(x_to_column(min_lon, f), 0);
  changed.box[3] = std::min(x_to_column(max_lon, f), f->number_of_columns - 1);
  if (first_row > last_row || changed.box[2] > changed.box[3]) changed.box[1] = first_row - 1;
  const int64_t changed_width = changed.box[3] - changed.box[2] + 1;
  try {
    if (changed.box[0] <= changed.box[1])
      changed.cells.assign(static_cast<size_t>(changed_width * (last_row - first_row + 1)), 0);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "flow direction raster map", FUNCTION, 0);
  }
  // From the first row written on, a failure puts back the codes written
  // (edit_flow_layer's journal)
  const double no_data = f->no_data_value;
  for (int32_t row = first_row; row <= last_row; ++row) {
    if (!polygon.row(row) || !read_raster_file(row, f)) return 0;
    edit_row_pieces(row, polygon.count, polygon.pairs, 0, f->number_of_columns - 1, &pieces);
    if (pieces.empty()) continue;
    int32_t first_changed = pieces.front().first, last_changed = pieces.front().second;
    for (const auto &piece : pieces) {
      first_changed = std::min(first_changed, piece.first);
      last_changed = std::max(last_changed, piece.second);
      for (int32_t column = piece.first; column <= piece.second; ++column) {
        double &v = f->data[column];
        if (v == no_data) continue;
        if (invalid_flow(v)) {
          fail("Invalid flow direction value encountered");
          return 0;
        }
        if (option == 1 && v < 10)
          v += 10;
        else if (option != 1 && v >= 10)
          v -= 10;
        else
          continue;
        flow_changes_not_saved = 1;
        flow_edited = 1;
        if (column >= changed.box[2] && column <= changed.box[3])
          changed.cells[static_cast<size_t>((row - first_row) * changed_width +
                                            (column - changed.box[2]))] = 1;
      }
    }
    edit_journal_keep_cells(f, row, first_changed, last_changed);
    if (!write_raster_file(row, f)) return 0;
  }

  // The basins whose outlines hold a changed code: their non-contributing
  // area follows the codes
  if (ok_to_close_basin && !adjust_outline_nca(changed.box, marked_cells::at, &changed,
                                               option == 1 ? 1 : -1, {}, FUNCTION))
    return 0;

  // Step 6: the polygon released
  polygon.release();
  basin_hint("Flow direction GIS layer edited ...");
  return 1;
}

}  // namespace

int edit_flow_layer(char option, int32_t vertices, double *coordinates) {
  // Step 1: the engine's state
  if (!basin_entry_checks(FUNCTION)) return 0;
  // A failure after the first code was written puts every code back
  basin_operation operation(FUNCTION);
  if (!operation.begin()) return 0;
  const int result = flow_edit(option, vertices, coordinates);
  if (!operation.end(result == 1)) return result == 2 ? 2 : 0;
  return result;
}
