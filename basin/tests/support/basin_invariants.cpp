/*
 * Checks the basin raster, the basin outlines and the rows of quenda against each other, and
 * reports every disagreement as a test failure. The raster and the outline file must already be
 * open, since the readers work through the global headers basin_raster_header and basin_header.
 * One check floods the raster from each basin's outlet and tests its pixels against its ring; the
 * other follows the flow codes out of the outlet and compares the basin reached with the stored
 * link. Both work on one copy of the pixels taken at their start and return the number of faults,
 * so 0 means agreement.
 */
#include "basin_invariants.h"

#include <cstdlib>
#include <cstring>
#include <deque>

#include "delineate_internal.h"
#include "pg_access.h"

namespace basin_test {

namespace {

// Row-major index. The cast comes before the product so that a large grid doesn't overflow
// int32_t. Callers test on_grid first, because a negative column would land in the row above.
size_t at(const world_grid &grid, int32_t r, int32_t c) {
  return static_cast<size_t>(r) * grid.columns + c;
}

bool on_grid(const world_grid &grid, int32_t r, int32_t c) {
  return r >= 0 && r < grid.rows && c >= 0 && c < grid.columns;
}

}  // namespace

// The sign of a pixel survives the copy, as basin_entered depends on it; no data becomes 0,
// whatever value the raster uses for it.
std::vector<int32_t> basin_pixels(const world_grid &grid) {
  std::vector<int32_t> cells;
  raster_header *r = &basin_raster_header;
  for (int32_t row = 0; row < grid.rows; ++row) {
    EXPECT_TRUE(read_raster_file(row, r));
    for (int32_t c = 0; c < grid.columns; ++c)
      cells.push_back(r->data[c] == r->no_data_value ? 0 : static_cast<int32_t>(r->data[c]));
  }
  return cells;
}

// Walks the object headers in file order between an init and a release. Only the first vertex run
// of an object is kept, as x, y pairs, hence twice the vertex count. If two live objects share an
// identifier, the later one wins.
std::map<uint32_t, std::vector<double>> live_outline_rings() {
  std::map<uint32_t, std::vector<double>> rings;
  vector_object_header o;
  memset(&o, 0, sizeof o);
  read_object_header(VECTOR_RECORD_INIT, 0, &o, &basin_header);
  EXPECT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, &o, &basin_header));
  for (uint32_t n = 0; n < basin_header.number_of_objects; ++n) {
    EXPECT_TRUE(read_object_header(VECTOR_RECORD_NEXT, 0, &o, &basin_header));
    // Deleted objects are passed over before their vertices are read.
    if (o.status_flag == 2) continue;
    EXPECT_TRUE(read_object(&o, &basin_header));
    rings[o.object_identifier].assign(
        basin_header.object_vertices,
        basin_header.object_vertices + 2 * basin_header.object_number_of_vertices[0]);
  }
  read_object_header(VECTOR_RECORD_RELEASE, 0, &o, &basin_header);
  return rings;
}

// Even-odd test: each edge crossed to the right of the point flips the answer. For the square
// (0,0) (2,0) (2,2) (0,2) and the point (1,1), only the edge at x = 2 counts, so the point is in.
// An empty ring holds nothing.
bool ring_holds(const world_grid &grid, const std::vector<double> &ring, int32_t r, int32_t c) {
  const double x = grid.x(c), y = grid.y(r);
  bool in = false;
  const size_t n = ring.size() / 2;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = ring[2 * i], yi = ring[2 * i + 1];
    const double xj = ring[2 * j], yj = ring[2 * j + 1];
    // The first condition also keeps the division sound: it holds only when yi and yj differ, so
    // level edges never reach it.
    if ((yi > y) != (yj > y) && x < xj + (y - yj) * (xi - xj) / (yi - yj)) in = !in;
  }
  return in;
}

// The line must hold more than c codes, parted by single spaces. In "1 12 n", column 1 starts at
// index 2 and gives 12, while column 2 gives -1 for no data.
int flow_code_at(const std::vector<std::string> &flow, int32_t r, int32_t c) {
  const std::string &line = flow[r];
  size_t i = 0;
  for (int32_t k = 0; k < c; ++k) i = line.find(' ', i) + 1;
  if (line[i] == 'n') return -1;
  int code = 0;
  for (; i < line.size() && line[i] != ' '; ++i) code = 10 * code + (line[i] - '0');
  return code;
}

// Tells which basin water entering at (r, c) ends up in, or 0 for none. A negative pixel is
// followed downstream until a positive pixel of the same basin confirms the entry. Water that
// leaves the grid, meets no data, or comes back to from or partner on the way counts as entering
// nothing; reaching some third basin still returns the first one entered.
int32_t basin_entered(const world_grid &grid, const std::vector<int32_t> &cells,
                      const std::vector<std::string> &flow, int32_t r, int32_t c, int32_t from,
                      int32_t partner) {
  if (!on_grid(grid, r, c) || cells[at(grid, r, c)] == 0) return 0;
  const int32_t entered = std::abs(cells[at(grid, r, c)]);
  // Flow codes can form a loop of negative pixels; without this record the walk wouldn't end.
  std::vector<bool> met(cells.size(), false);
  while (cells[at(grid, r, c)] == -entered && !met[at(grid, r, c)]) {
    met[at(grid, r, c)] = true;
    const int code = flow_code_at(flow, r, c);
    int32_t dr = 0, dc = 0;
    // Only the last digit gives the step, so 12 moves as 2 does.
    if (code < 0 || !flow_step(code % 10, &dr, &dc)) break;
    if (!on_grid(grid, r + dr, c + dc) || cells[at(grid, r + dr, c + dc)] == 0) return 0;
    const int32_t owner = std::abs(cells[at(grid, r + dr, c + dc)]);
    if (owner != entered) {
      if (owner == from || (partner > 0 && owner == partner)) return 0;
      break;
    }
    r += dr;
    c += dc;
  }
  return entered;
}

// A pixel that is both cut off from the outlet and outside the ring counts twice.
int pixels_apart(const world_grid &grid, const std::string &after) {
  SCOPED_TRACE(after);
  int found = 0;
  pg_result_ptr result;
  EXPECT_TRUE(
      pg_exec("select obj_identifier , pnt_lat_adjusted , pnt_lng_adjusted , "
              "coalesce ( ror_basin_id , 0 ) from quenda where obj_status_flag <> 2",
              nullptr, &result));
  const std::vector<int32_t> cells = basin_pixels(grid);
  const std::map<uint32_t, std::vector<double>> rings = live_outline_rings();
  for (int i = 0; i < PQntuples(result.get()); ++i) {
    const int32_t id = atoi(PQgetvalue(result.get(), i, 0));
    // A rain-on-reservoir basin and its holder share one outlet: each
    // joins it through the pixels of both
    const int32_t partner = atoi(PQgetvalue(result.get(), i, 3));
    // The query turns a missing partner into 0. Without the test for partner > 0, that 0 would
    // match the no-data pixels and the flood would run across them.
    auto in_region = [&](int32_t value) {
      return std::abs(value) == id || (partner > 0 && std::abs(value) == partner);
    };
    const int32_t row =
        y_to_row(strtod(PQgetvalue(result.get(), i, 1), nullptr), &basin_raster_header);
    const int32_t column =
        x_to_column(strtod(PQgetvalue(result.get(), i, 2), nullptr), &basin_raster_header);
    std::vector<bool> reached(cells.size(), false);
    std::deque<size_t> work;
    // An outlet off the grid or outside the region leaves nothing reached, so every pixel of the
    // basin is then reported.
    if (on_grid(grid, row, column) && in_region(cells[at(grid, row, column)])) {
      reached[at(grid, row, column)] = true;
      work.push_back(at(grid, row, column));
    }
    while (!work.empty()) {
      const int32_t r = static_cast<int32_t>(work.front() / grid.columns);
      const int32_t c = static_cast<int32_t>(work.front() % grid.columns);
      work.pop_front();
      // All eight neighbours are tried, so pixels touching only at a corner are joined.
      for (int32_t nr = r - 1; nr <= r + 1; ++nr)
        for (int32_t nc = c - 1; nc <= c + 1; ++nc) {
          if (!on_grid(grid, nr, nc)) continue;
          const size_t k = at(grid, nr, nc);
          if (reached[k] || !in_region(cells[k])) continue;
          // Marked when queued, not when taken out, so that no pixel enters the queue twice.
          reached[k] = true;
          work.push_back(k);
        }
    }
    const auto ring_of = rings.find(static_cast<uint32_t>(id));
    if (ring_of == rings.end() || ring_of->second.empty()) {
      ADD_FAILURE() << "basin " << id << " has no live outline";
      ++found;
      continue;
    }
    int held = 0;
    for (int32_t r = 0; r < grid.rows; ++r)
      for (int32_t c = 0; c < grid.columns; ++c) {
        // The flood may cross the partner's pixels, but only the basin's own are judged here; the
        // partner is judged on its own row.
        if (std::abs(cells[at(grid, r, c)]) != id) continue;
        ++held;
        if (!reached[at(grid, r, c)]) {
          ADD_FAILURE() << "pixel (" << r << "," << c << ") of basin " << id
                        << " does not join its discharge cell (" << row << "," << column << ")";
          ++found;
        }
        if (!ring_holds(grid, ring_of->second, r, c)) {
          ADD_FAILURE() << "pixel (" << r << "," << c << ") of basin " << id
                        << " lies outside its outline";
          ++found;
        }
      }
    // A basin without a pixel has no area: every later edit of it fails
    if (held == 0) {
      ADD_FAILURE() << "basin " << id << " holds no pixel";
      ++found;
    }
  }
  return found;
}

// Compares down_basin_id with the basin that the outlet's water enters, where 0 stands for no
// link.
int links_off_rule(const world_grid &grid, const std::vector<std::string> &flow,
                   const std::string &after) {
  SCOPED_TRACE(after);
  int found = 0;
  pg_result_ptr result;
  EXPECT_TRUE(
      pg_exec("select obj_identifier , pnt_lat_adjusted , pnt_lng_adjusted , coalesce ( "
              "down_basin_id , 0 ) , coalesce ( ror_basin_id , 0 ) , point_type from quenda where "
              "obj_status_flag <> 2",
              nullptr, &result));
  const std::vector<int32_t> cells = basin_pixels(grid);
  // Filled in a pass of its own, since a row may link to a reservoir basin that comes later in the
  // result.
  std::map<int32_t, int32_t> holder;
  for (int i = 0; i < PQntuples(result.get()); ++i)
    if (PQgetvalue(result.get(), i, 5)[0] == 'r')
      holder[atoi(PQgetvalue(result.get(), i, 0))] = atoi(PQgetvalue(result.get(), i, 4));
  for (int i = 0; i < PQntuples(result.get()); ++i) {
    const int32_t id = atoi(PQgetvalue(result.get(), i, 0));
    const int32_t down = atoi(PQgetvalue(result.get(), i, 3));
    const int32_t partner = atoi(PQgetvalue(result.get(), i, 4));
    const bool reservoir = PQgetvalue(result.get(), i, 5)[0] == 'r';
    int32_t expected = 0;
    if (!reservoir && partner > 0) {
      expected = partner;
    } else {
      const int32_t row =
          y_to_row(strtod(PQgetvalue(result.get(), i, 1), nullptr), &basin_raster_header);
      const int32_t column =
          x_to_column(strtod(PQgetvalue(result.get(), i, 2), nullptr), &basin_raster_header);
      const int code = flow_code_at(flow, row, column);
      // Codes from 9 upwards at the outlet give no expectation, so the row is left unchecked.
      if (code >= 9) continue;
      int32_t dr = 0, dc = 0;
      if (!flow_step(code, &dr, &dc)) dr = dc = 0;
      // An outlet draining into its own basin has nowhere to link to; the
      // tests make such loops by writing flow codes past the engine, which
      // then has had no operation to set the link by
      const int32_t first = basin_entered(grid, cells, flow, row + dr, column + dc, 0, 0);
      if (first == id || (partner > 0 && first == partner)) continue;
      // The second walk knows the basin itself and its partner. If basin 3 drains onto a pixel of
      // -7 that leads back into 3, the walk above gave 7 but this one gives 0, so no link is
      // expected.
      if (dr != 0 || dc != 0)
        expected = basin_entered(grid, cells, flow, row + dr, column + dc, id, partner);
    }
    // Water that enters a reservoir basin is handed to the pair, whose
    // holder drains into it: the link may name either
    const auto pair = holder.find(expected);
    // With 7 expected and 4 as its holder, a link to 7 or to 4 passes.
    if (down != expected && (pair == holder.end() || down != pair->second)) {
      std::string around;
      for (int32_t r = 0; r < grid.rows; ++r) {
        for (int32_t c = 0; c < grid.columns; ++c)
          around += std::to_string(cells[at(grid, r, c)]) + "/" +
                    std::to_string(flow_code_at(flow, r, c)) + " ";
        around += "\n";
      }
      ADD_FAILURE() << "basin " << id << " links to " << down << " but drains into " << expected
                    << "; its outlet "
                    << y_to_row(strtod(PQgetvalue(result.get(), i, 1), nullptr),
                                &basin_raster_header)
                    << ","
                    << x_to_column(strtod(PQgetvalue(result.get(), i, 2), nullptr),
                                   &basin_raster_header)
                    << "; pixels/codes:\n"
                    << around;
      ++found;
    }
  }
  return found;
}

}  // namespace basin_test
