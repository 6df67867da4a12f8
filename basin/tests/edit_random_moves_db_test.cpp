// Pixel moves between the basins of a random flow tree through the edit
// dialog's real lists: after every move, made or refused, each basin's
// pixels must all join its discharge cell (through its own pixels and
// their eight neighbours) and lie inside its outline, and a refused move
// must leave the raster as it was.
#include "edit_dialog.h"

#include <Xm/List.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "basin_invariants.h"
#include "delineate_internal.h"
#include "pg_access.h"
#include "test_support.h"

namespace {

using basin_test::EditDialog;
using basin_test::quietly;

// The grid's side.  The flow tree covers rows and columns 2 to SIDE - 3,
// the RFC too; the ring around them is flat, the ring outside no data.
const int32_t SIDE = 22;

class RandomMoves : public EditDialog {
 protected:
  void SetUp() override {
    grid_ = {SIDE, SIDE, -100.0, 40.0, 0.01};
    rfc_box_[0] = rfc_box_[1] = 2;
    rfc_box_[2] = rfc_box_[3] = SIDE - 3;
    EditDialog::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_new_basins();
  }

  static size_t at(int32_t row, int32_t column) { return static_cast<size_t>(row) * SIDE + column; }
  static bool in_tree_area(int32_t row, int32_t column) {
    return row >= 2 && row <= SIDE - 3 && column >= 2 && column <= SIDE - 3;
  }

  // A uniform random spanning forest of the cells inside the frame (loop-
  // erased random walks over the eight neighbours), rooted at `roots`
  // cells on its edge that drain out into the flat ring around it; the
  // roots, in the order drawn, into *outlets.
  void draw_random_tree(std::mt19937 *random, int roots,
                        std::vector<std::pair<int32_t, int32_t>> *outlets) {
    std::vector<int> code(static_cast<size_t>(SIDE) * SIDE, -1);
    for (int32_t r = 1; r <= SIDE - 2; ++r)
      for (int32_t c = 1; c <= SIDE - 2; ++c) code[at(r, c)] = 0;
    std::vector<bool> in_tree(code.size(), false);
    auto outward = [](int32_t r, int32_t c) {
      return r == 2 ? 1 : r == SIDE - 3 ? 5 : c == 2 ? 7 : 3;
    };
    for (int k = 0; k < roots; ++k) {
      int32_t r, c;
      do {
        r = 2 + static_cast<int32_t>((*random)() % (SIDE - 4));
        c = 2 + static_cast<int32_t>((*random)() % (SIDE - 4));
        if ((*random)() % 2 == 0)
          r = (*random)() % 2 == 0 ? 2 : SIDE - 3;
        else
          c = (*random)() % 2 == 0 ? 2 : SIDE - 3;
      } while (in_tree[at(r, c)]);
      in_tree[at(r, c)] = true;
      code[at(r, c)] = outward(r, c);
      outlets->emplace_back(r, c);
    }
    std::vector<int> next(code.size(), 0);
    for (int32_t r0 = 2; r0 <= SIDE - 3; ++r0)
      for (int32_t c0 = 2; c0 <= SIDE - 3; ++c0) {
        int32_t r = r0, c = c0;
        while (!in_tree[at(r, c)]) {
          int move, dr = 0, dc = 0;
          do {
            move = 1 + static_cast<int>((*random)() % 8);
            flow_step(move, &dr, &dc);
          } while (!in_tree_area(r + dr, c + dc));
          next[at(r, c)] = move;
          r += dr;
          c += dc;
        }
        r = r0;
        c = c0;
        while (!in_tree[at(r, c)]) {
          in_tree[at(r, c)] = true;
          code[at(r, c)] = next[at(r, c)];
          int32_t dr = 0, dc = 0;
          flow_step(next[at(r, c)], &dr, &dc);
          r += dr;
          c += dc;
        }
      }
    std::vector<std::string> rows;
    for (int32_t r = 0; r < SIDE; ++r) {
      std::string line;
      for (int32_t c = 0; c < SIDE; ++c)
        line += (c ? " " : "") +
                (code[at(r, c)] < 0 ? std::string("n") : std::to_string(code[at(r, c)]));
      rows.push_back(line);
    }
    set_flow(rows);
  }

  // A new basin at (row, column), with a rain-on-reservoir basin up to
  // `reservoir` above the point's elevation when that is not negative; a
  // refusal (an outlet already there, a point on another basin's outlet, a
  // reservoir above the basin) is fine, the engine must not stop.
  // With `include_nca` the basin takes the non-contributing pixels that
  // drain to it; the engine's report into *out when given.
  bool delineate_at(int32_t row, int32_t column, int32_t reservoir = -1, bool include_nca = false,
                    std::string *report = nullptr) {
    const std::string name = "D" + std::to_string(++names_);
    const std::string ror_name = "R" + std::to_string(names_);
    basin_info record = basin_test::basin_record(name.c_str(), name.c_str());
    basin_info ror = basin_test::basin_record(ror_name.c_str(), ror_name.c_str(), "r");
    const int32_t elevation = 300 - 10 * row - column + reservoir;  // the world's DEM
    std::string out;
    const int result = quietly(
        [&] {
          return delineate_basin(0, reservoir >= 0 ? 1 : 0, include_nca ? 1 : 0, grid_.x(column),
                                 grid_.y(row), elevation, 0, 0, 1e300, &record, &ror);
        },
        &out);
    EXPECT_EQ(fatal_error, 0) << out;
    if (report != nullptr) *report = out;
    return result == 0;
  }

  // All that a refused operation must leave as it was: the basin raster's
  // cells and range, every outline record with its vertices, every row of
  // quenda (time stamps too), the flow codes, and the working files' bytes.
  struct layers {
    std::vector<int32_t> cells;
    double minimum = 0, maximum = 0;
    std::string outlines, rows;
    std::vector<std::string> flow;
    std::map<std::string, std::string> files;
  };
  layers snapshot() {
    layers l;
    l.cells = pixels();
    l.minimum = basin_raster_header.minimum_data_value;
    l.maximum = basin_raster_header.maximum_data_value;
    l.outlines = outline_records();
    l.rows = engine_value(
        "select string_agg ( quenda::text , E'\\n' order by obj_identifier ) "
        "from quenda");
    l.flow = flow_rows();
    for (const char *path :
         {basin_header_path, basin_object_path, basin_string_path, raster_header_path,
          raster_data_path, flow_header_path, flow_data_path})
      l.files[path] = orven_test::read_file(path);
    return l;
  }

  // Every object record of the working vector file, deleted ones too, as
  // text (their rings are compared as the string file's bytes).
  std::string outline_records() {
    std::ostringstream text;
    text.precision(17);
    vector_object_header o;
    memset(&o, 0, sizeof o);
    read_object_header(VECTOR_RECORD_INIT, 0, &o, &basin_header);
    EXPECT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, &o, &basin_header));
    text << basin_header.number_of_objects << " records\n";
    for (uint32_t n = 0; n < basin_header.number_of_objects; ++n) {
      EXPECT_TRUE(read_object_header(VECTOR_RECORD_NEXT, 0, &o, &basin_header));
      text << o.object_identifier << " status " << int(o.status_flag) << " x "
           << o.minimum_x_axis_coordinate << ".." << o.maximum_x_axis_coordinate << " y "
           << o.minimum_y_axis_coordinate << ".." << o.maximum_y_axis_coordinate << " vertices "
           << o.number_of_string_vertices[0] << "\n";
    }
    read_object_header(VECTOR_RECORD_RELEASE, 0, &o, &basin_header);
    return text.str();
  }

  // The first lines where two texts differ, for a report.
  static std::string first_difference(const std::string &before, const std::string &after) {
    std::istringstream a(before), b(after);
    std::string x, y, shown;
    for (int line = 1, found = 0; found < 3 && (a || b); ++line) {
      if (!std::getline(a, x)) x = "(none)";
      if (!std::getline(b, y)) y = "(none)";
      if (x == y) continue;
      shown += "  line " + std::to_string(line) + " before: " + x + "\n  line " +
               std::to_string(line) + " after:  " + y + "\n";
      ++found;
    }
    return shown;
  }

  // A refused operation left every layer as it was; each difference
  // reported.
  void unchanged(const layers &before, const std::string &what) {
    SCOPED_TRACE(what + ", refused");
    const layers after = snapshot();
    if (after.cells != before.cells) {
      std::string cells;
      for (size_t k = 0; k < after.cells.size(); ++k)
        if (after.cells[k] != before.cells[k])
          cells += " (" + std::to_string(k / SIDE) + "," + std::to_string(k % SIDE) + ") " +
                   std::to_string(before.cells[k]) + "->" + std::to_string(after.cells[k]);
      ADD_FAILURE() << "basin raster cells changed:" << cells;
    }
    if (after.minimum != before.minimum || after.maximum != before.maximum)
      ADD_FAILURE() << "basin raster range " << before.minimum << ".." << before.maximum
                    << " became " << after.minimum << ".." << after.maximum;
    if (after.outlines != before.outlines)
      ADD_FAILURE() << "outline records changed:\n"
                    << first_difference(before.outlines, after.outlines);
    if (after.rows != before.rows)
      ADD_FAILURE() << "rows of quenda changed:\n" << first_difference(before.rows, after.rows);
    for (int32_t r = 0; r < SIDE; ++r)
      if (after.flow[r] != before.flow[r])
        ADD_FAILURE() << "flow codes of row " << r << " changed: " << before.flow[r] << " -> "
                      << after.flow[r];
    for (const auto &[path, bytes] : before.files)
      if (after.files.at(path) != bytes) ADD_FAILURE() << "the bytes of " << path << " changed";
  }

  // Every basin's total area is its local area plus the totals of the
  // basins whose downstream link names it; the number of wrong totals,
  // each reported.
  int wrong_totals(const std::string &after) {
    SCOPED_TRACE(after);
    pg_result_ptr result;
    EXPECT_TRUE(
        pg_exec("select obj_identifier , coalesce ( down_basin_id , 0 ) , local_area , "
                "total_area from quenda where obj_status_flag <> 2",
                nullptr, &result));
    std::map<int32_t, double> local, total, upstream;
    for (int i = 0; i < PQntuples(result.get()); ++i) {
      const int32_t id = atoi(PQgetvalue(result.get(), i, 0));
      local[id] = strtod(PQgetvalue(result.get(), i, 2), nullptr);
      total[id] = strtod(PQgetvalue(result.get(), i, 3), nullptr);
    }
    for (int i = 0; i < PQntuples(result.get()); ++i) {
      const int32_t down = atoi(PQgetvalue(result.get(), i, 1));
      if (total.count(down) != 0) upstream[down] += strtod(PQgetvalue(result.get(), i, 3), nullptr);
    }
    int found = 0;
    for (const auto &[id, stored] : total) {
      const double expected = local[id] + upstream[id];
      if (std::fabs(stored - expected) > 1e-6 * std::max(1.0, expected)) {
        ADD_FAILURE() << "basin " << id << " stores total area " << stored << " km2 against "
                      << expected << " (local " << local[id] << " + upstream " << upstream[id]
                      << ")";
        ++found;
      }
    }
    return found;
  }

  // Every basin's local_nca is the area of the non-contributing flow codes
  // (10 to 18) whose cells lie inside its outline; the number of wrong
  // ones, each reported.
  int wrong_nca(const std::string &after) {
    SCOPED_TRACE(after);
    pg_result_ptr result;
    EXPECT_TRUE(pg_exec("select obj_identifier , local_nca from quenda where obj_status_flag <> 2",
                        nullptr, &result));
    const std::map<uint32_t, std::vector<double>> rings = live_rings();
    const std::vector<std::string> flow = flow_rows();
    std::vector<std::pair<int32_t, int32_t>> marked;
    for (int32_t r = 0; r < SIDE; ++r)
      for (int32_t c = 0; c < SIDE; ++c)
        if (flow_code(flow, r, c) >= 10) marked.emplace_back(r, c);
    int found = 0;
    for (int i = 0; i < PQntuples(result.get()); ++i) {
      const uint32_t id = static_cast<uint32_t>(atoi(PQgetvalue(result.get(), i, 0)));
      const double stored = strtod(PQgetvalue(result.get(), i, 1), nullptr);
      const auto ring = rings.find(id);
      if (ring == rings.end() || ring->second.empty()) continue;  // reported by violations
      double under = 0;
      std::string cells;
      for (const auto &[r, c] : marked)
        if (inside(ring->second, r, c)) {
          under += pixel_area(grid_.y(r), grid_.resolution, grid_.resolution) / 1e6;
          cells += " (" + std::to_string(r) + "," + std::to_string(c) + ")";
        }
      if (std::fabs(stored - under) > 1e-6) {
        ADD_FAILURE() << "basin " << id << " stores local_nca " << stored << " km2 against "
                      << under << " under its outline:" << cells;
        ++found;
      }
    }
    return found;
  }

  std::vector<int32_t> pixels() { return basin_test::basin_pixels(grid_); }
  // The first ring of every live outline, by basin.
  std::map<uint32_t, std::vector<double>> live_rings() { return basin_test::live_outline_rings(); }
  bool inside(const std::vector<double> &ring, int32_t r, int32_t c) const {
    return basin_test::ring_holds(grid_, ring, r, c);
  }

  // Every basin's pixels joined to its discharge cell and inside its
  // outline; the number of violations, each reported.
  int violations(const std::string &after) { return basin_test::pixels_apart(grid_, after); }

  // Every basin's downstream link is the one the link rule gives on the
  // layer as it stands; the number of wrong links, each reported.
  int wrong_links(const std::string &after) {
    return basin_test::links_off_rule(grid_, flow_rows(), after);
  }

  // The basins whose downstream links run in a circle, each circle
  // reported once; their number.
  int cycles(const std::string &after) {
    SCOPED_TRACE(after);
    std::map<int32_t, int32_t> down;
    for (const live_basin &b : live()) down[b.id] = b.down;
    std::set<int32_t> cleared;
    int found = 0;
    for (const auto &[start, link] : down) {
      std::vector<int32_t> walk;
      int32_t b = start;
      while (b != 0 && down.count(b) != 0 && cleared.count(b) == 0 &&
             std::find(walk.begin(), walk.end(), b) == walk.end()) {
        walk.push_back(b);
        b = down[b];
      }
      if (b != 0 && down.count(b) != 0 && cleared.count(b) == 0) {
        std::string circle;
        for (auto k = std::find(walk.begin(), walk.end(), b); k != walk.end(); ++k)
          circle += " " + std::to_string(*k);
        ADD_FAILURE() << "the downstream links of basins" << circle << " run in a circle";
        found += static_cast<int>(walk.end() - std::find(walk.begin(), walk.end(), b));
      }
      cleared.insert(walk.begin(), walk.end());
    }
    return found;
  }

  static int flow_code(const std::vector<std::string> &flow, int32_t row, int32_t column) {
    return basin_test::flow_code_at(flow, row, column);
  }

  // The basin raster header's range covers every basin pixel.
  void range_covers(const std::string &after) {
    const std::vector<int32_t> cells = pixels();
    for (int32_t v : cells) {
      if (v == 0) continue;
      if (v < basin_raster_header.minimum_data_value ||
          v > basin_raster_header.maximum_data_value) {
        ADD_FAILURE() << after << ": pixel " << v << " outside the header's range "
                      << basin_raster_header.minimum_data_value << ".."
                      << basin_raster_header.maximum_data_value;
        return;
      }
    }
  }

  // A triangle around (r, c), up to `across` cells across.
  std::vector<double> triangle(std::mt19937 *random, int32_t r, int32_t c, double across) {
    std::vector<double> polygon;
    for (int k = 0; k < 3; ++k) {
      const double dx = (static_cast<double>((*random)() % 1000) / 1000 - 0.5) * across;
      const double dy = (static_cast<double>((*random)() % 1000) / 1000 - 0.5) * across;
      polygon.push_back(grid_.x(c) + dx * grid_.resolution);
      polygon.push_back(grid_.y(r) + dy * grid_.resolution);
    }
    polygon.push_back(polygon[0]);
    polygon.push_back(polygon[1]);
    return polygon;
  }

  // A triangle that holds the centre of cell (r, c): its corners, one in
  // each third of a turn, up to `across` / 2 cells from it.
  std::vector<double> around(std::mt19937 *random, int32_t r, int32_t c, double across) {
    std::vector<double> polygon;
    const double start = static_cast<double>((*random)() % 360);
    for (int k = 0; k < 3; ++k) {
      const double angle =
          (start + 120 * k + static_cast<double>((*random)() % 50) - 25) * M_PI / 180;
      const double radius =
          0.6 + static_cast<double>((*random)() % 1000) / 1000 * (across / 2 - 0.6);
      polygon.push_back(grid_.x(c) + radius * std::cos(angle) * grid_.resolution);
      polygon.push_back(grid_.y(r) + radius * std::sin(angle) * grid_.resolution);
    }
    polygon.push_back(polygon[0]);
    polygon.push_back(polygon[1]);
    return polygon;
  }

  using cell = std::pair<int32_t, int32_t>;

  // A live basin's row: its outlet's cell, its downstream link, its
  // rain-on-reservoir partner and whether it is a reservoir basin.
  struct live_basin {
    int32_t id, down, partner;
    bool reservoir;
    cell outlet;
  };
  std::vector<live_basin> live() {
    pg_result_ptr result;
    EXPECT_TRUE(pg_exec(
        "select obj_identifier , coalesce ( down_basin_id , 0 ) , coalesce ( ror_basin_id , 0 ) "
        ", point_type , pnt_lat_adjusted , pnt_lng_adjusted from quenda where obj_status_flag "
        "<> 2 order by obj_identifier",
        nullptr, &result));
    std::vector<live_basin> basins;
    for (int i = 0; i < PQntuples(result.get()); ++i)
      basins.push_back(
          {atoi(PQgetvalue(result.get(), i, 0)),
           atoi(PQgetvalue(result.get(), i, 1)),
           atoi(PQgetvalue(result.get(), i, 2)),
           PQgetvalue(result.get(), i, 3)[0] == 'r',
           {y_to_row(strtod(PQgetvalue(result.get(), i, 4), nullptr), &basin_raster_header),
            x_to_column(strtod(PQgetvalue(result.get(), i, 5), nullptr), &basin_raster_header)}});
    return basins;
  }

  std::string name_of(int32_t id) {
    return engine_value("select rtrim ( name ) from quenda where obj_identifier = " +
                        std::to_string(id));
  }

  // The cell one step downstream of (r, c) over the code there, its non-
  // contributing mark set aside; (-1, -1) for none.
  static cell downstream(const std::vector<std::string> &flow, int32_t r, int32_t c) {
    const int code = flow_code(flow, r, c);
    int32_t dr = 0, dc = 0;
    if (code < 0 || code % 10 == 0 || code % 10 == 9 || !flow_step(code % 10, &dr, &dc))
      return {-1, -1};
    return {r + dr, c + dc};
  }

  // The highest elevation of the cells that drain to (r, c), itself too,
  // over every code (non-contributing ones too): a reservoir just below it
  // leaves the holder a few cells.
  int32_t highest_upstream(int32_t r0, int32_t c0) {
    const std::vector<std::string> flow = flow_rows();
    int32_t highest = dem_at(r0, c0);
    for (int32_t r = 2; r <= SIDE - 3; ++r)
      for (int32_t c = 2; c <= SIDE - 3; ++c) {
        cell p(r, c);
        for (int n = 0; n < SIDE * SIDE && p.first >= 0; ++n) {
          if (p == cell(r0, c0)) {
            highest = std::max(highest, dem_at(r, c));
            break;
          }
          p = downstream(flow, p.first, p.second);
        }
      }
    return highest;
  }
  static int32_t dem_at(int32_t r, int32_t c) { return 300 - 10 * r - c; }  // the world's DEM

  // Some cells that no other cell drains into made flat (code 0): no
  // delineation takes them, so they stay without basin inside and beside
  // the basins around them, where the non-contributing area editor may
  // mark them.
  void add_pits(std::mt19937 *random, int pits) {
    std::vector<std::string> flow = flow_rows();
    std::vector<int> drained(static_cast<size_t>(SIDE) * SIDE, 0);
    for (int32_t r = 2; r <= SIDE - 3; ++r)
      for (int32_t c = 2; c <= SIDE - 3; ++c) {
        const cell d = downstream(flow, r, c);
        if (d.first >= 0) ++drained[at(d.first, d.second)];
      }
    for (int made = 0, tries = 0; made < pits && tries < 1000; ++tries) {
      const int32_t r = 4 + static_cast<int32_t>((*random)() % (SIDE - 8));
      const int32_t c = 4 + static_cast<int32_t>((*random)() % (SIDE - 8));
      if (drained[at(r, c)] != 0 || flow_code(flow, r, c) == 0) continue;
      flow = basin_test::with_cells(flow, {{r, c, "0"}});
      ++made;
    }
    set_flow(flow);
  }

  // The eight cells around `centre` made to drain, round it, into the cell
  // south of it, and the centre given `code`: a reservoir basin there up to
  // the ring's highest cell encloses the centre, a no-basin pit (code 0)
  // or a basin of its own (code 5).  False, with the flow codes as they
  // were, when that would make the water loop.
  bool ring_around(const cell &centre, const char *code) {
    const std::vector<std::string> was = flow_rows();
    const int32_t r = centre.first, c = centre.second;
    std::vector<std::string> flow = basin_test::with_cells(was, {{r - 1, c - 1, "5"},
                                                                 {r, c - 1, "5"},
                                                                 {r + 1, c - 1, "3"},
                                                                 {r - 1, c, "7"},
                                                                 {r - 1, c + 1, "5"},
                                                                 {r, c + 1, "5"},
                                                                 {r + 1, c + 1, "7"},
                                                                 {r, c, code}});
    // The cell south of the centre must not drain back into the ring
    if (downstream(flow, r + 1, c).first == r)
      flow = basin_test::with_cells(flow, {{r + 1, c, "5"}});
    for (int32_t r0 = 2; r0 <= SIDE - 3; ++r0)
      for (int32_t c0 = 2; c0 <= SIDE - 3; ++c0) {
        cell p(r0, c0);
        int n = 0;
        for (; n <= SIDE * SIDE && p.first >= 2 && p.first <= SIDE - 3 && p.second >= 2 &&
               p.second <= SIDE - 3;
             ++n)
          p = downstream(flow, p.first, p.second);
        if (n > SIDE * SIDE) return false;
      }
    set_flow(flow);
    return true;
  }

  // Moves on the basins of a random tree drawn from `seed` through the
  // dialog's lists; after each, made or refused, every basin whole inside
  // its outline with the link the rule gives and its totals.
  void moves_keep_every_basin_whole(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::pair<int32_t, int32_t>> outlets;
    draw_random_tree(&random, 4, &outlets);
    // The basins of all roots but the last cover the tree but the last root's
    // part, which stays without basin; basins at random cells nest in them
    // or lie in that part on their own
    int basins = 0;
    for (size_t k = 0; k + 1 < outlets.size(); ++k)
      if (delineate_at(outlets[k].first, outlets[k].second)) ++basins;
    for (int k = 0; k < 20; ++k)
      if (delineate_at(2 + static_cast<int32_t>(random() % (SIDE - 4)),
                       2 + static_cast<int32_t>(random() % (SIDE - 4))))
        ++basins;
    ASSERT_EQ(fatal_error, 0);
    ASSERT_GT(basins, 15);
    ASSERT_EQ(violations("the delineations"), 0);
    ASSERT_EQ(wrong_links("the delineations"), 0);

    int made = 0, refused = 0;
    for (int move = 0; move < 1000 && made + refused < 200; ++move) {
      // A triangle around a random cell, up to seven cells across
      const int32_t r = 2 + static_cast<int32_t>(random() % (SIDE - 4));
      const int32_t c = 2 + static_cast<int32_t>(random() % (SIDE - 4));
      const std::vector<double> polygon = triangle(&random, r, c, 7);
      std::string out;
      if (!fill(1, polygon, &out)) {
        ASSERT_EQ(fatal_error, 0) << out;
        continue;
      }
      const std::vector<std::string> from = texts(from_), to = texts(to_);
      if (to.size() < 2) continue;
      // One source, now and then two; a target that is not the first source
      std::vector<std::string> sources = {from[random() % from.size()]};
      if (from.size() > 2 && random() % 4 == 0) {
        const std::string second = from[random() % from.size()];
        if (second != sources[0]) sources.push_back(second);
      }
      std::string target;
      do target = to[random() % to.size()];
      while (target == sources[0]);
      select(from_, sources);
      select(to_, {target});
      std::string what = "move " + std::to_string(move) + ": " + sources[0];
      if (sources.size() > 1) what += " and " + sources[1];
      what += " to " + target;
      const layers before = snapshot();
      if (apply(&out)) {
        ++made;
      } else {
        ++refused;
        unchanged(before, what);
        ASSERT_FALSE(HasFailure()) << out;
        edit_cleanup();
      }
      ASSERT_EQ(fatal_error, 0) << what << "\n" << out;
      ASSERT_EQ(violations(what), 0) << out;
      ASSERT_EQ(wrong_links(what), 0) << out;
      ASSERT_EQ(wrong_totals(what), 0) << out;
      ASSERT_EQ(wrong_nca(what), 0) << out;
    }
    // Both outcomes ran often
    EXPECT_GT(made, 50);
    EXPECT_GT(refused, 20);
  }

  int names_ = 0;
};

TEST_F(RandomMoves, EveryBasinStaysWholeAndInsideItsOutline) {
  moves_keep_every_basin_whole(3);
}

// A tree where a move hands the cell that a basin's non-contributing pixels
// drain into from no basin to another basin: the basin whose outlet drains
// over those pixels takes their basin as its link then (it drained into no
// basin while the water only passed through them).
TEST_F(RandomMoves, LinksFollowTheCellBeyondNonContributingPixels) {
  moves_keep_every_basin_whole(303);
}

// Deletions, rain-on-reservoir basins, non-contributing areas and flow-
// code edits mixed with new basins, near the grid's edge and the forecast
// centre's edge: after every operation, made or refused, every basin
// joins its outlet inside its outline, its downstream link follows the
// water, the header's range covers the pixels, and the engine stays
// usable.  Most operations aim at a live basin (a random pixel of it, its
// outlet's neighbourhood, or its pixels nearest the centre's edge), and
// deletions are drawn more often as basins grow many, so that each kind
// runs, made and refused, many times.
TEST_F(RandomMoves, DeletionsReservoirsAndFlowEditsKeepEveryBasinSound) {
  std::mt19937 random(11);
  std::vector<std::pair<int32_t, int32_t>> outlets;
  draw_random_tree(&random, 4, &outlets);
  for (size_t k = 0; k + 1 < outlets.size(); ++k) delineate_at(outlets[k].first, outlets[k].second);
  std::map<std::string, int> ran;
  auto check = [&](const std::string &what, const std::string &out) {
    ASSERT_EQ(fatal_error, 0) << what << "\n" << out;
    ASSERT_EQ(violations(what), 0) << out;
    ASSERT_EQ(wrong_links(what), 0) << out;
    ASSERT_EQ(wrong_totals(what), 0) << out;
    ASSERT_EQ(wrong_nca(what), 0) << out;
    range_covers(what);
    ASSERT_FALSE(HasFailure()) << out;
  };
  using cell = std::pair<int32_t, int32_t>;
  auto any_of = [&](const std::vector<cell> &cells) { return cells[random() % cells.size()]; };
  // A cell near an edge: of the grid's frame (rows and columns 2 and 3,
  // beside the flat ring) or anywhere inside
  auto near_edge = [&]() {
    const int32_t edge[] = {2, 3, SIDE - 4, SIDE - 3};
    int32_t r = 2 + static_cast<int32_t>(random() % (SIDE - 4));
    int32_t c = 2 + static_cast<int32_t>(random() % (SIDE - 4));
    if (random() % 3 != 0) (random() % 2 ? r : c) = edge[random() % 4];
    return cell(r, c);
  };
  // The live basins, with their outlets' cells: all of them, those that
  // are no reservoir basin, or those that neither are nor hold one
  enum { ALL, NO_RESERVOIR, NO_PAIR };
  auto live_basins = [&](int which) {
    pg_result_ptr result;
    const std::string sql =
        std::string(
            "select obj_identifier , pnt_lat_adjusted , pnt_lng_adjusted from quenda "
            "where obj_status_flag <> 2") +
        (which == ALL            ? ""
         : which == NO_RESERVOIR ? " and point_type <> 'r'"
                                 : " and point_type <> 'r' and coalesce ( ror_basin_id , 0 ) = 0") +
        " order by obj_identifier";
    EXPECT_TRUE(pg_exec(sql.c_str(), nullptr, &result));
    std::vector<std::pair<int, cell>> basins;
    for (int i = 0; i < PQntuples(result.get()); ++i)
      basins.push_back(
          {atoi(PQgetvalue(result.get(), i, 0)),
           {y_to_row(strtod(PQgetvalue(result.get(), i, 1), nullptr), &basin_raster_header),
            x_to_column(strtod(PQgetvalue(result.get(), i, 2), nullptr), &basin_raster_header)}});
    return basins;
  };
  auto live_basin = [&](int which) {
    const auto basins = live_basins(which);
    return basins.empty() ? 0 : basins[random() % basins.size()].first;
  };
  // How many cells drain through each cell (itself too), over the codes
  // that contribute, and the highest elevation of those in its basin
  auto elevation = [](int32_t r, int32_t c) { return 300 - 10 * r - c; };  // the world's DEM
  struct upstream_cells {
    std::vector<int> count, highest;
  };
  auto upstream = [&]() {
    const std::vector<std::string> rows = flow_rows();
    std::vector<int> code(static_cast<size_t>(SIDE) * SIDE);
    for (int32_t r = 0; r < SIDE; ++r)
      for (int32_t c = 0; c < SIDE; ++c) code[at(r, c)] = flow_code(rows, r, c);
    const std::vector<int32_t> cells = pixels();
    upstream_cells up{std::vector<int>(static_cast<size_t>(SIDE) * SIDE, 0),
                      std::vector<int>(static_cast<size_t>(SIDE) * SIDE, INT32_MIN)};
    for (int32_t r0 = 2; r0 <= SIDE - 3; ++r0)
      for (int32_t c0 = 2; c0 <= SIDE - 3; ++c0) {
        bool same_basin = true;
        for (int32_t r = r0, c = c0, n = 0; n < SIDE * SIDE && in_tree_area(r, c); ++n) {
          ++up.count[at(r, c)];
          same_basin = same_basin && cells[at(r, c)] == cells[at(r0, c0)];
          if (same_basin) up.highest[at(r, c)] = std::max(up.highest[at(r, c)], elevation(r0, c0));
          int32_t dr = 0, dc = 0;
          if (code[at(r, c)] < 1 || code[at(r, c)] > 8 || !flow_step(code[at(r, c)], &dr, &dc))
            break;
          r += dr;
          c += dc;
        }
      }
    return up;
  };
  // A cell of a random live basin: any of its pixels, one beside its
  // outlet, or one of those nearest the forecast centre's edge (two cells
  // inside the grid's); among the pixels that at least `least_upstream`
  // cells drain through, and with `rising` some of them higher than the
  // pixel; `outlet_gap` keeps the pixels that far from the outlet (1: not
  // the outlet itself).  (-1, -1) without such a pixel.
  auto in_live_basin = [&](int which, int least_upstream, bool rising = false,
                           int32_t outlet_gap = 0) {
    const auto basins = live_basins(which);
    // The basins from a random one on: the first with such pixels
    const std::vector<int32_t> cells = pixels();
    const upstream_cells up = upstream();
    const size_t first = basins.empty() ? 0 : random() % basins.size();
    std::vector<cell> pick;
    cell outlet(-1, -1);
    for (size_t k = 0; k < basins.size() && pick.empty(); ++k) {
      const auto &[id, its_outlet] = basins[(first + k) % basins.size()];
      outlet = its_outlet;
      for (int32_t r = 0; r < SIDE; ++r)
        for (int32_t c = 0; c < SIDE; ++c)
          if (std::abs(cells[at(r, c)]) == id && up.count[at(r, c)] >= least_upstream &&
              (!rising || up.highest[at(r, c)] > elevation(r, c)) &&
              std::max(std::abs(r - outlet.first), std::abs(c - outlet.second)) >= outlet_gap)
            pick.emplace_back(r, c);
    }
    if (pick.empty()) return cell(-1, -1);
    switch (random() % 4) {
      case 0: {  // beside the outlet
        std::vector<cell> near;
        for (const cell &p : pick)
          if (std::abs(p.first - outlet.first) <= 1 && std::abs(p.second - outlet.second) <= 1)
            near.push_back(p);
        if (!near.empty()) pick = near;
        break;
      }
      case 1: {  // nearest the centre's edge
        auto from_edge = [](const cell &p) {
          return std::min({p.first - 2, SIDE - 3 - p.first, p.second - 2, SIDE - 3 - p.second});
        };
        int32_t least = SIDE;
        for (const cell &p : pick) least = std::min(least, from_edge(p));
        std::vector<cell> edge;
        for (const cell &p : pick)
          if (from_edge(p) == least) edge.push_back(p);
        pick = edge;
        break;
      }
      default:
        break;
    }
    return any_of(pick);
  };
  // A non-contributing cell (flow code 10 or more) inside a basin or
  // outside every basin, when there is one
  auto non_contributing = [&](bool in_basin) {
    const std::vector<std::string> flow = flow_rows();
    const std::vector<int32_t> cells = pixels();
    std::vector<cell> found;
    for (int32_t r = 2; r <= SIDE - 3; ++r)
      for (int32_t c = 2; c <= SIDE - 3; ++c)
        if (flow_code(flow, r, c) >= 10 && (cells[at(r, c)] != 0) == in_basin)
          found.emplace_back(r, c);
    return found.empty() ? cell(-1, -1) : any_of(found);
  };
  // A cell outside every basin, when there is one
  auto outside_basins = [&]() {
    const std::vector<int32_t> cells = pixels();
    std::vector<cell> found;
    for (int32_t r = 2; r <= SIDE - 3; ++r)
      for (int32_t c = 2; c <= SIDE - 3; ++c)
        if (cells[at(r, c)] == 0) found.emplace_back(r, c);
    return found.empty() ? cell(-1, -1) : any_of(found);
  };
  auto at_text = [](const cell &p) {
    return "(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
  };
  auto live_reservoirs = [&]() {
    return atoi(engine_value("select count ( * ) from quenda where obj_status_flag <> 2 and "
                             "point_type = 'r'")
                    .c_str());
  };

  enum { PLAIN, RESERVOIR, DELETION, MARK, CLEAR, OPTION_2, OPTION_3 };
  for (int step = 0; step < 320; ++step) {
    // Deletions as often as new basins once there are many, never when
    // few are left
    const size_t live = live_basins(ALL).size();
    const int weights[] = {3, 3, live >= 10 ? 5 : live >= 5 ? 2 : 0, 2, 2, 4, 4};
    int total = 0;
    for (int weight : weights) total += weight;
    int draw = static_cast<int>(random() % static_cast<unsigned>(total)), kind = 0;
    while (draw >= weights[kind]) draw -= weights[kind++];
    std::string out, what;
    const layers before = snapshot();
    bool refused = false;
    switch (kind) {
      case PLAIN:
      case RESERVOIR: {  // a new basin, nested in a live one or near an edge
        const bool reservoir = kind == RESERVOIR;
        // A plain one now and then inside a rain-on-reservoir pair
        const int aim = !reservoir && random() % 3 == 0 ? ALL : NO_PAIR;
        cell p =
            random() % 4 != 0 ? in_live_basin(aim, reservoir ? 3 : 2, reservoir, 1) : near_edge();
        if (p.first < 0) p = near_edge();
        what = std::string(reservoir ? "reservoir " : "") + "delineation at " + at_text(p);
        // The reservoir's level below the highest cell above the point
        const int rise =
            reservoir ? upstream().highest[at(p.first, p.second)] - elevation(p.first, p.second)
                      : 0;
        const int32_t level = static_cast<int32_t>(random() % (rise > 0 ? rise : 25));
        const int reservoirs = live_reservoirs();
        // A plain basin inside a rain-on-reservoir pair, which may take
        // all its holder has
        const int32_t held = std::abs(pixels()[at(p.first, p.second)]);
        const bool in_pair = !reservoir && held != 0 &&
                             engine_value("select count ( * ) from quenda where obj_identifier = " +
                                          std::to_string(held) +
                                          " and ( point_type = 'r' or coalesce ( ror_basin_id , "
                                          "0 ) <> 0 )") == "1";
        const bool made = delineate_at(p.first, p.second, reservoir ? level : -1, false, &out);
        refused = !made;
        if (in_pair) ++ran[made ? "delineations in a pair made" : "delineations in a pair refused"];
        if (reservoir && made && live_reservoirs() > reservoirs)
          ++ran["reservoir delineations made"];
        else if (reservoir)
          ++ran["reservoir delineations refused or alone"];
        else
          ++ran[made ? "delineations made" : "delineations refused"];
        break;
      }
      case DELETION: {  // a deletion, now and then of a reservoir basin alone
        const int id = live_basin(random() % 4 == 0 ? ALL : NO_RESERVOIR);
        if (id == 0) continue;
        what = "deletion of " + std::to_string(id);
        ASSERT_TRUE(quietly([&] { return delete_basin(1, static_cast<uint32_t>(id)); }, &out))
            << what << "\n"
            << out;
        ++ran["deletions"];
        break;
      }
      default: {  // a non-contributing area marked or cleared
        const bool marking = kind == MARK || kind == OPTION_2;
        cell p(-1, -1);
        if (kind == MARK) p = random() % 3 != 0 ? outside_basins() : near_edge();
        if (kind == CLEAR) p = non_contributing(false);
        if (kind == OPTION_2) p = in_live_basin(NO_RESERVOIR, 1, false, random() % 3 ? 2 : 0);
        if (kind == OPTION_3)
          p = random() % 3 != 0 ? non_contributing(true) : in_live_basin(ALL, 1);
        if (p.first < 0) p = near_edge();
        const std::vector<double> polygon =
            around(&random, p.first, p.second, kind == OPTION_2 ? 3 : 4);
        const char option = marking ? 1 : 2;
        what = std::string(marking ? "marking" : "clearing") + " non-contributing area at " +
               at_text(p);
        std::vector<double> vertices = polygon;
        const int result = quietly(
            [&] {
              return edit_flow_layer(option, static_cast<int32_t>(vertices.size() / 2),
                                     vertices.data());
            },
            &out);
        if (result != 2) {
          refused = result == 0;
          ++ran[std::string("non-contributing areas ") + (result == 0 ? "refused"
                                                          : marking   ? "marked"
                                                                      : "cleared")];
          break;
        }
        // Basins lie under it: their flow codes through the edit lists
        const char list_option = marking ? 2 : 3;
        refused = true;
        if (!fill(list_option, polygon, &out)) break;
        std::vector<std::string> from = texts(from_);
        if (from.empty()) {
          edit_cleanup();
          break;
        }
        const std::string source = from[random() % from.size()];
        select(from_, {source});
        what += " with option " + std::to_string(list_option) + " on " + source;
        const std::string kind_name = "option " + std::to_string(list_option) + " edits ";
        refused = !apply(&out);
        ++ran[kind_name + (refused ? "refused" : "made")];
        if (refused) edit_cleanup();
        break;
      }
    }
    if (refused) unchanged(before, "step " + std::to_string(step) + ": " + what);
    check("step " + std::to_string(step) + ": " + what, out);
    if (HasFatalFailure()) return;
  }
  // Each kind of operation really ran, made and refused, many times (the
  // minimums a little under what this seed does)
  std::string counts;
  for (const auto &[kind, count] : ran) counts += kind + ": " + std::to_string(count) + "\n";
  const std::pair<const char *, int> least[] = {{"delineations made", 30},
                                                {"reservoir delineations made", 15},
                                                {"deletions", 40},
                                                {"delineations in a pair refused", 5},
                                                {"option 2 edits made", 10},
                                                {"option 2 edits refused", 10},
                                                {"option 3 edits made", 25},
                                                {"non-contributing areas marked", 20},
                                                {"non-contributing areas cleared", 35}};
  for (const auto &[kind, minimum] : least) EXPECT_GE(ran[kind], minimum) << kind << "\n" << counts;
}

// Rain-on-reservoir pairs where non-contributing areas, flow loops and hand
// edits meet them: delineations with the non-contributing area included,
// nested ones in holders and at loops of the flow codes, deletions of
// basins whose water enters a reservoir basin, non-contributing area
// marked beside and inside reservoir basins (by the editor and by option 2
// on the basins there), and moves that take all a holder has left.  After
// every operation, made or refused: no fatal error, a refusal leaves every
// layer as it was, each basin whole inside its outline and linked where its
// water goes, each total its local area plus the totals upstream, and each
// local_nca the non-contributing area under its outline.
TEST_F(RandomMoves, ReservoirsBesideNonContributingAreasKeepLayersAndSumsSound) {
  std::mt19937 random(29);
  std::vector<cell> outlets;
  draw_random_tree(&random, 4, &outlets);
  add_pits(&random, 12);
  // Two places where a reservoir basin will enclose a no-basin pit and a
  // basin of one cell
  std::vector<cell> rings;
  for (int tries = 0; rings.size() < 2 && tries < 50; ++tries) {
    const cell centre(5 + static_cast<int32_t>(random() % (SIDE - 11)),
                      5 + static_cast<int32_t>(random() % (SIDE - 11)));
    bool apart = true;
    for (const cell &other : rings)
      apart = apart && (std::abs(other.first - centre.first) > 3 ||
                        std::abs(other.second - centre.second) > 3);
    if (apart && ring_around(centre, rings.empty() ? "0" : "5")) rings.push_back(centre);
  }
  ASSERT_EQ(rings.size(), 2u);
  for (size_t k = 0; k + 1 < outlets.size(); ++k) delineate_at(outlets[k].first, outlets[k].second);
  delineate_at(rings[1].first, rings[1].second);
  std::map<std::string, int> ran;
  for (const cell &centre : rings)
    if (delineate_at(centre.first + 1, centre.second, 21)) ++ran["reservoir basins round a cell"];
  auto any_of = [&](const std::vector<cell> &cells) { return cells[random() % cells.size()]; };
  auto at_text = [](const cell &p) {
    return "(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
  };
  // The cells of the tree's area that hold a reservoir basin's pixel, lie
  // beside one, or lie inside a reservoir basin's outline
  enum { RESERVOIR_PIXEL = 1, BESIDE_RESERVOIR = 2, IN_RESERVOIR_OUTLINE = 4 };
  auto near_reservoirs = [&]() {
    const std::vector<int32_t> cells = pixels();
    const auto rings = live_rings();
    std::vector<int> mark(cells.size(), 0);
    for (const live_basin &b : live()) {
      if (!b.reservoir) continue;
      const auto ring = rings.find(static_cast<uint32_t>(b.id));
      for (int32_t r = 2; r <= SIDE - 3; ++r)
        for (int32_t c = 2; c <= SIDE - 3; ++c) {
          if (ring != rings.end() && inside(ring->second, r, c))
            mark[at(r, c)] |= IN_RESERVOIR_OUTLINE;
          if (std::abs(cells[at(r, c)]) != b.id) continue;
          mark[at(r, c)] |= RESERVOIR_PIXEL;
          for (int32_t nr = r - 1; nr <= r + 1; ++nr)
            for (int32_t nc = c - 1; nc <= c + 1; ++nc) mark[at(nr, nc)] |= BESIDE_RESERVOIR;
        }
    }
    return mark;
  };
  // Non-contributing area marked around p: by the editor where no basin
  // lies, otherwise by option 2 on the basin of `source` (or a random one
  // of the list); `kind` names the counts
  auto mark_nca = [&](const cell &p, int32_t source, const std::string &kind, std::string *what,
                      std::string *out, double across = 3) {
    const std::vector<double> polygon = around(&random, p.first, p.second, across);
    std::vector<double> vertices = polygon;
    *what = kind + " at " + at_text(p);
    const int result = quietly(
        [&] {
          return edit_flow_layer(1, static_cast<int32_t>(vertices.size() / 2), vertices.data());
        },
        out);
    ++ran[kind];
    if (result != 2) {
      ++ran[kind + (result == 0 ? " refused" : " marked")];
      return result == 0;
    }
    if (!fill(2, polygon, out)) return true;
    const std::vector<std::string> from = texts(from_);
    if (from.empty()) {
      edit_cleanup();
      return true;
    }
    std::string item = "Basin " + name_of(source);
    if (source == 0 || std::find(from.begin(), from.end(), item) == from.end())
      item = from[random() % from.size()];
    // Now and then with a second basin of the list, so that one may
    // enclose the other
    std::vector<std::string> items = {item};
    const std::string second = from[random() % from.size()];
    if (random() % 2 == 0 && second != item) items.push_back(second);
    select(from_, items);
    *what += " with option 2 on " + item + (items.size() > 1 ? " and " + second : "");
    if (items.size() > 1) ++ran["option 2 on two basins"];
    const bool made = apply(out);
    ++ran[kind + " with option 2 " + (made ? "made" : "refused")];
    if (!made) edit_cleanup();
    return !made;
  };

  // After every operation, made or refused
  auto check = [&](const std::string &after, const std::string &out, bool refused,
                   const layers &before) {
    EXPECT_EQ(fatal_error, 0) << after << "\n" << out;
    if (refused) unchanged(before, after);
    EXPECT_EQ(violations(after), 0) << out;
    EXPECT_EQ(wrong_links(after), 0) << out;
    EXPECT_EQ(wrong_totals(after), 0) << out;
    EXPECT_EQ(wrong_nca(after), 0) << out;
    range_covers(after);
  };
  // First the pit that the first reservoir basin encloses marked by the
  // editor, and the basin of one cell that the second encloses by option 2
  for (size_t k = 0; k < rings.size(); ++k) {
    std::string out, what;
    const layers before = snapshot();
    const int32_t source = std::abs(pixels()[at(rings[k].first, rings[k].second)]);
    const bool refused =
        mark_nca(rings[k], source,
                 k == 0 ? "non-contributing area inside a reservoir basin's outline"
                        : "option 2 on a basin inside a reservoir basin's outline",
                 &what, &out, 1.3);
    check("first, " + what, out, refused, before);
    ASSERT_FALSE(HasFailure()) << out;
  }

  enum {
    DELINEATION,
    IN_HOLDER,
    LOOP,
    INTO_RESERVOIR,
    DELETION,
    NCA_BESIDE,
    OPTION_2_BESIDE,
    EMPTY_HOLDER,
    MOVE,
    CLEAR,
    HOLE
  };
  const int weights[] = {5, 3, 2, 2, 1, 3, 3, 3, 2, 1, 1};
  for (int step = 0; step < 160; ++step) {
    int total = 0;
    for (int weight : weights) total += weight;
    int draw = static_cast<int>(random() % static_cast<unsigned>(total)), kind = 0;
    while (draw >= weights[kind]) draw -= weights[kind++];
    const std::vector<live_basin> basins = live();
    const std::vector<int32_t> cells = pixels();
    const std::vector<std::string> flow = flow_rows();
    std::map<int32_t, const live_basin *> by_id;
    for (const live_basin &b : basins) by_id[b.id] = &b;
    auto cells_of = [&](int32_t id) {
      std::vector<cell> found;
      for (int32_t r = 0; r < SIDE; ++r)
        for (int32_t c = 0; c < SIDE; ++c)
          if (std::abs(cells[at(r, c)]) == id) found.emplace_back(r, c);
      return found;
    };
    // A new basin at p: now and then with a reservoir basin (often one
    // that leaves its holder only the highest cells), now and then with
    // the non-contributing area included
    auto delineate = [&](const cell &p, const std::string &kind_name, std::string *what,
                         std::string *out) {
      const bool reservoir = random() % 2 == 0, nca = random() % 2 == 0;
      const int32_t rise = highest_upstream(p.first, p.second) - dem_at(p.first, p.second);
      const int32_t level = rise > 0 && random() % 3 == 0
                                ? rise - 1 - static_cast<int32_t>(random() % 3)
                                : static_cast<int32_t>(random() % (rise > 0 ? rise : 25));
      *what =
          kind_name +
          (reservoir ? " with a reservoir basin up to " + std::to_string(level) : std::string()) +
          (nca ? " with non-contributing area" : "") + " at " + at_text(p);
      const bool made =
          delineate_at(p.first, p.second, reservoir ? std::max(level, 0) : -1, nca, out);
      ++ran[kind_name];
      ++ran[kind_name + (made ? " made" : " refused")];
      if (nca) ++ran["delineations with non-contributing area"];
      return !made;
    };
    std::string out, what;
    layers before = snapshot();
    bool refused = false;
    switch (kind) {
      case DELINEATION: {  // in a live basin or anywhere in the tree's area
        std::vector<cell> aim;
        if (random() % 3 != 0)
          for (const live_basin &b : basins)
            for (const cell &p : cells_of(b.id))
              if (!b.reservoir && p != b.outlet) aim.push_back(p);
        if (aim.empty())
          aim.emplace_back(2 + static_cast<int32_t>(random() % (SIDE - 4)),
                           2 + static_cast<int32_t>(random() % (SIDE - 4)));
        refused = delineate(any_of(aim), "delineations", &what, &out);
        break;
      }
      case IN_HOLDER: {  // nested in the holder of a pair, often on the reservoir's shore
        std::vector<cell> aim, shore;
        for (const live_basin &b : basins)
          if (!b.reservoir && b.partner != 0)
            for (const cell &p : cells_of(b.id)) {
              aim.push_back(p);
              const cell d = downstream(flow, p.first, p.second);
              if (d.first >= 0 && std::abs(cells[at(d.first, d.second)]) == b.partner)
                shore.push_back(p);
            }
        if (!shore.empty() && random() % 2 == 0) aim = shore;
        if (aim.empty()) continue;
        refused = delineate(any_of(aim), "nested delineations in holders", &what, &out);
        break;
      }
      case LOOP: {  // a cell and the one it drains into made to drain into each other
        // Mostly an outlet and a pixel of its basin that drains into it
        // (a new basin there would take the outlet); else any two cells
        // of one basin or of none, so that the links stay where the water
        // goes
        std::vector<std::pair<cell, cell>> pairs;
        const bool at_outlet = random() % 3 != 0;
        for (int32_t r = 2; r <= SIDE - 3; ++r)
          for (int32_t c = 2; c <= SIDE - 3; ++c) {
            const cell d = downstream(flow, r, c);
            if (d.first < 2 || d.first > SIDE - 3 || d.second < 2 || d.second > SIDE - 3) continue;
            if (flow_code(flow, d.first, d.second) >= 10) continue;
            const int32_t here = std::abs(cells[at(r, c)]),
                          there = std::abs(cells[at(d.first, d.second)]);
            const auto pair_of = [&](int32_t id) {
              return by_id.count(id) != 0 && by_id[id]->partner != 0 ? by_id[id]->partner : -1;
            };
            if (here != there && pair_of(here) != there) continue;
            bool outlet = false;
            for (const live_basin &b : basins) outlet = outlet || b.outlet == d;
            if (outlet == at_outlet) pairs.emplace_back(cell(r, c), d);
          }
        if (pairs.empty()) continue;
        const auto [up, down] = pairs[random() % pairs.size()];
        int back = 1;
        for (; back <= 8; ++back) {
          int32_t dr = 0, dc = 0;
          flow_step(back, &dr, &dc);
          if (down.first + dr == up.first && down.second + dc == up.second) break;
        }
        set_flow(basin_test::with_cells(flow,
                                        {{down.first, down.second, std::to_string(back).c_str()}}));
        ++ran["flow loops"];
        before = snapshot();
        refused = delineate(up, "delineations at a loop", &what, &out);
        what = "a loop " + at_text(up) + " <-> " + at_text(down) + ", then " + what;
        break;
      }
      case INTO_RESERVOIR: {  // a basin whose water enters a reservoir basin
        std::vector<int32_t> aim;
        for (const live_basin &b : basins) {
          if (b.reservoir) continue;
          const cell d = downstream(flow, b.outlet.first, b.outlet.second);
          const int32_t there = d.first < 0 ? 0 : std::abs(cells[at(d.first, d.second)]);
          const bool enters =
              by_id.count(there) != 0 && by_id[there]->reservoir && there != b.partner;
          const bool linked =
              by_id.count(b.down) != 0 && by_id[b.down]->reservoir && b.down != b.partner;
          if (enters || linked) aim.push_back(b.id);
        }
        if (aim.empty()) continue;
        const int32_t id = aim[random() % aim.size()];
        what = "deletion of " + std::to_string(id) + ", draining into a reservoir basin";
        refused = !quietly([&] { return delete_basin(1, static_cast<uint32_t>(id)); }, &out);
        ++ran["deletions into reservoir basins"];
        break;
      }
      case DELETION: {
        if (basins.size() < 6) continue;
        const int32_t id = basins[random() % basins.size()].id;
        what = "deletion of " + std::to_string(id);
        refused = !quietly([&] { return delete_basin(1, static_cast<uint32_t>(id)); }, &out);
        ++ran["deletions"];
        break;
      }
      case NCA_BESIDE:
      case OPTION_2_BESIDE: {  // inside a reservoir basin's outline or beside it
        const std::vector<int> mark = near_reservoirs();
        std::vector<cell> inside_outline, beside;
        for (int32_t r = 2; r <= SIDE - 3; ++r)
          for (int32_t c = 2; c <= SIDE - 3; ++c) {
            if ((mark[at(r, c)] & RESERVOIR_PIXEL) != 0) continue;
            if ((kind == NCA_BESIDE) != (cells[at(r, c)] == 0)) continue;
            if ((mark[at(r, c)] & IN_RESERVOIR_OUTLINE) != 0)
              inside_outline.emplace_back(r, c);
            else if ((mark[at(r, c)] & BESIDE_RESERVOIR) != 0)
              beside.emplace_back(r, c);
          }
        const bool in = !inside_outline.empty() && (beside.empty() || random() % 2 == 0);
        if (!in && beside.empty()) continue;
        const cell p = any_of(in ? inside_outline : beside);
        refused = mark_nca(
            p, std::abs(cells[at(p.first, p.second)]),
            std::string(kind == NCA_BESIDE ? "non-contributing area" : "option 2 on a basin") +
                (in ? " inside a reservoir basin's outline" : " beside a reservoir basin"),
            &what, &out);
        break;
      }
      case EMPTY_HOLDER: {  // all a holder has left, to its reservoir basin or to no basin
        std::vector<int32_t> aim;
        for (const live_basin &b : basins) {
          if (b.reservoir || b.partner == 0) continue;
          const std::vector<cell> held = cells_of(b.id);
          int32_t r0 = SIDE, r1 = -1, c0 = SIDE, c1 = -1;
          for (const cell &p : held) {
            r0 = std::min(r0, p.first), r1 = std::max(r1, p.first);
            c0 = std::min(c0, p.second), c1 = std::max(c1, p.second);
          }
          if (!held.empty() && r1 - r0 < 5 && c1 - c0 < 5) aim.push_back(b.id);
        }
        if (aim.empty()) continue;
        const int32_t id = aim[random() % aim.size()];
        int32_t r0 = SIDE, r1 = -1, c0 = SIDE, c1 = -1;
        for (const cell &p : cells_of(id)) {
          r0 = std::min(r0, p.first), r1 = std::max(r1, p.first);
          c0 = std::min(c0, p.second), c1 = std::max(c1, p.second);
        }
        refused = true;
        what = "all of holder " + std::to_string(id) + " " + at_text({r0, c0}) + ".." +
               at_text({r1, c1});
        // With a ring of cells around them, where the targets lie
        if (!fill(1, box(r0 - 1, c0 - 1, r1 + 1, c1 + 1), &out)) break;
        const std::vector<std::string> to = texts(to_);
        std::vector<std::string> targets;
        for (const std::string &item :
             {"Basin " + name_of(by_id[id]->partner), std::string("No Basin")})
          if (std::find(to.begin(), to.end(), item) != to.end()) targets.push_back(item);
        if (targets.empty()) {
          edit_cleanup();
          break;
        }
        const std::string target = targets[random() % targets.size()];
        select(from_, {"Basin " + name_of(id)});
        select(to_, {target});
        what += " to " + target;
        refused = !apply(&out);
        ++ran["moves emptying a holder"];
        ++ran[std::string("moves emptying a holder ") + (refused ? "refused" : "made")];
        if (refused) edit_cleanup();
        break;
      }
      case MOVE: {  // pixels between any two basins, which marks them edited by hand
        const int32_t r = 2 + static_cast<int32_t>(random() % (SIDE - 4));
        const int32_t c = 2 + static_cast<int32_t>(random() % (SIDE - 4));
        refused = true;
        what = "a move at " + at_text({r, c});
        if (!fill(1, triangle(&random, r, c, 6), &out)) break;
        const std::vector<std::string> from = texts(from_), to = texts(to_);
        if (to.size() < 2) {
          edit_cleanup();
          break;
        }
        const std::string source = from[random() % from.size()];
        std::string target;
        do target = to[random() % to.size()];
        while (target == source);
        select(from_, {source});
        select(to_, {target});
        what += " of " + source + " to " + target;
        refused = !apply(&out);
        ++ran[std::string("moves ") + (refused ? "refused" : "made")];
        if (refused) edit_cleanup();
        break;
      }
      case HOLE: {  // non-contributing area on a cell without basin inside a basin's outline
        const auto outlines = live_rings();
        std::vector<cell> aim;
        for (int32_t r = 2; r <= SIDE - 3; ++r)
          for (int32_t c = 2; c <= SIDE - 3; ++c) {
            if (cells[at(r, c)] != 0 || flow_code(flow, r, c) >= 10) continue;
            for (const auto &[id, ring] : outlines)
              if (inside(ring, r, c)) {
                aim.emplace_back(r, c);
                break;
              }
          }
        if (aim.empty()) continue;
        refused =
            mark_nca(any_of(aim), 0, "non-contributing area inside a basin's outline", &what, &out);
        break;
      }
      default: {  // non-contributing area cleared where none of it lies in a basin
        std::vector<cell> aim;
        for (int32_t r = 2; r <= SIDE - 3; ++r)
          for (int32_t c = 2; c <= SIDE - 3; ++c)
            if (flow_code(flow, r, c) >= 10 && cells[at(r, c)] == 0) aim.emplace_back(r, c);
        if (aim.empty()) continue;
        const cell p = any_of(aim);
        std::vector<double> vertices = around(&random, p.first, p.second, 3);
        what = "clearing non-contributing area at " + at_text(p);
        refused = quietly(
                      [&] {
                        return edit_flow_layer(2, static_cast<int32_t>(vertices.size() / 2),
                                               vertices.data());
                      },
                      &out) != 1;
        ++ran["non-contributing areas cleared or not"];
        break;
      }
    }
    const std::string after = "step " + std::to_string(step) + ": " + what;
    check(after, out, refused, before);
    ASSERT_FALSE(HasFailure()) << out;
  }
  // Each kind of operation really ran (the minimums a little under what
  // this seed does)
  std::string counts;
  for (const auto &[kind, count] : ran) counts += kind + ": " + std::to_string(count) + "\n";
  const std::pair<const char *, int> least[] = {
      {"delineations with non-contributing area", 12},
      {"nested delineations in holders", 6},
      {"flow loops", 5},
      {"delineations at a loop", 5},
      {"deletions into reservoir basins", 2},
      {"non-contributing area beside a reservoir basin", 6},
      {"non-contributing area inside a reservoir basin's outline", 1},
      {"non-contributing area inside a basin's outline", 3},
      {"option 2 on a basin beside a reservoir basin", 3},
      {"option 2 on a basin inside a reservoir basin's outline", 1},
      {"option 2 on two basins", 1},
      {"moves emptying a holder", 8},
      {"reservoir basins round a cell", 2}};
  for (const auto &[kind, minimum] : least) EXPECT_GE(ran[kind], minimum) << kind << "\n" << counts;
}

// Basin layers opened over flow codes they were not measured on: the
// layer of a random tree stored, then closed and opened again after the
// codes under its outlines changed with no basin layer open (by the
// editor, and as another flow layer would have them), between operations
// on the open layer (non-contributing area by the editor and by options 2
// and 3, delineations, removals).  At every open and after every
// operation each basin's link, total and local_nca are those the rule
// gives on the layers as they stand (local_nca the non-contributing area
// under its outline, never negative), whatever the layer stored.
class ReopenedLayers : public RandomMoves {
 protected:
  // The open layer stored as "reopened" (its flow edits taken as saved).
  void store() {
    group_file(301, "");  // the directory of new basin layers, made
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
    flow_changes_not_saved = 0;
    basin_copy(saveas_basin_file, sizeof saveas_basin_file, "reopened");
    basin_copy(saveas_basin_name, sizeof saveas_basin_name, "reopened");
    basin_copy(saveas_basin_table, sizeof saveas_basin_table, "reopened_table");
    std::string out;
    ASSERT_TRUE(quietly([] { return saveas_basin_layer(); }, &out)) << out;
    unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
    basin_copy(open_basin_name, sizeof open_basin_name, "reopened");
  }
  void close_layer() {
    std::string out;
    ASSERT_TRUE(quietly([] { return close_basin_layer(0); }, &out)) << out;
  }
  void open_layer() {
    std::string out;
    char *vheader = nullptr, *rheader = nullptr;
    ASSERT_EQ(quietly([&] { return open_basin_layer(2, &vheader, &rheader); }, &out), 0) << out;
  }

  // What of every live row says that its outline or non-contributing area
  // was written (its time stamp, which a delineation writes, and its
  // local_nca), by basin; a row whose total alone changed was not.
  std::map<int32_t, std::string> rows_by_basin() {
    pg_result_ptr result;
    EXPECT_TRUE(
        pg_exec("select obj_identifier , timestamp::text || ' ' || local_nca::text from quenda "
                "where obj_status_flag <> 2",
                nullptr, &result));
    std::map<int32_t, std::string> rows;
    for (int i = 0; i < PQntuples(result.get()); ++i)
      rows[atoi(PQgetvalue(result.get(), i, 0))] = PQgetvalue(result.get(), i, 1);
    return rows;
  }

  // The basins an operation changed or measured (rows before and after,
  // codes before) whose local_nca is not the non-contributing area under
  // their outlines, or is negative; each reported.
  int wrong_nca_after(const std::string &after, const std::map<int32_t, std::string> &rows_before,
                      const std::vector<std::string> &flow_before) {
    SCOPED_TRACE(after);
    const std::map<int32_t, std::string> rows = rows_by_basin();
    const std::map<uint32_t, std::vector<double>> rings = live_rings();
    const std::vector<std::string> flow = flow_rows();
    int found = 0;
    for (const auto &[id, row] : rows) {
      const auto ring = rings.find(static_cast<uint32_t>(id));
      if (ring == rings.end()) continue;
      const auto was = rows_before.find(id);
      bool touched = was == rows_before.end() || was->second != row;
      double under = 0;
      for (int32_t r = 0; r < SIDE; ++r)
        for (int32_t c = 0; c < SIDE; ++c) {
          if (!inside(ring->second, r, c)) continue;
          const int code = flow_code(flow, r, c);
          if (code != flow_code(flow_before, r, c)) touched = true;
          if (code >= 10) under += pixel_area(grid_.y(r), grid_.resolution, grid_.resolution) / 1e6;
        }
      if (!touched) continue;
      const double stored = std::stod(engine_value(
          "select local_nca from quenda where obj_identifier = " + std::to_string(id)));
      if (std::fabs(stored - under) > 1e-6 || stored < 0) {
        ADD_FAILURE() << "basin " << id << " stores local_nca " << stored << " km2 against "
                      << under << " under its outline";
        ++found;
      }
    }
    return found;
  }

  // Codes of `count` random cells of the tree's area turned non-
  // contributing or back, written straight into the flow layer.
  void other_codes(std::mt19937 *random, int count) {
    std::vector<std::string> flow = flow_rows();
    for (int k = 0; k < count; ++k) {
      const int32_t r = 2 + static_cast<int32_t>((*random)() % (SIDE - 4));
      const int32_t c = 2 + static_cast<int32_t>((*random)() % (SIDE - 4));
      const int code = flow_code(flow, r, c);
      if (code < 0) continue;
      const std::string text = std::to_string(code >= 10 ? code - 10 : code + 10);
      flow = basin_test::with_cells(flow, {{r, c, text.c_str()}});
    }
    set_flow(flow);
    // As a flow layer saved since the basin layer was would have them
    if (orig_flow_path[0] == '\0' || utimensat(AT_FDCWD, orig_flow_path, nullptr, 0) != 0)
      flow_changes_not_saved = 1;
  }

  // Links, totals and local_nca of every basin by the rule on the layers
  // as they stand, and every basin whole; each fault reported.
  void sound(const std::string &after, const std::string &out) {
    EXPECT_EQ(fatal_error, 0) << after << "\n" << out;
    EXPECT_EQ(violations(after), 0) << out;
    EXPECT_EQ(wrong_links(after), 0) << out;
    EXPECT_EQ(wrong_totals(after), 0) << out;
    EXPECT_EQ(wrong_nca(after), 0) << out;
  }
};

TEST_F(ReopenedLayers, LocalNcaIsTheAreaUnderTheOutlineWhateverTheLayerStored) {
  std::mt19937 random(41);
  std::vector<cell> outlets;
  draw_random_tree(&random, 4, &outlets);
  add_pits(&random, 12);
  for (const cell &o : outlets) delineate_at(o.first, o.second);
  for (int k = 0; k < 8; ++k)
    delineate_at(3 + static_cast<int32_t>(random() % (SIDE - 6)),
                 3 + static_cast<int32_t>(random() % (SIDE - 6)), -1, random() % 2 == 0);
  store();
  ASSERT_FALSE(HasFatalFailure());
  std::map<std::string, int> ran;
  auto any_cell = [&] {
    return cell(2 + static_cast<int32_t>(random() % (SIDE - 4)),
                2 + static_cast<int32_t>(random() % (SIDE - 4)));
  };
  auto at_text = [](const cell &p) {
    return "(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
  };
  for (int step = 0; step < 60; ++step) {
    std::string what, out;
    // Between operations, now and then: the layer closed, the codes
    // changed without it, and the layer opened again
    if (random() % 3 == 0) {
      close_layer();
      if (random() % 2 == 0) {
        for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k) {
          const cell p = any_cell();
          std::vector<double> polygon = around(&random, p.first, p.second, 3);
          const char option = random() % 2 == 0 ? 1 : 0;
          ASSERT_EQ(quietly(
                        [&] {
                          return edit_flow_layer(option, static_cast<int32_t>(polygon.size() / 2),
                                                 polygon.data());
                        },
                        &out),
                    1)
              << out;
          ++ran["flow edits with no basin layer open"];
        }
      } else {
        other_codes(&random, 1 + static_cast<int>(random() % 6));
        ++ran["layers opened over other codes"];
      }
      open_layer();
      ASSERT_FALSE(HasFatalFailure());
      sound("step " + std::to_string(step) + ": the layer opened again", out);
      ASSERT_FALSE(HasFailure());
    }
    const std::map<int32_t, std::string> rows_before = rows_by_basin();
    const std::vector<std::string> flow_before = flow_rows();
    const cell p = any_cell();
    const int draw = static_cast<int>(random() % 8);
    if (draw < 2) {
      what = "delineation at " + at_text(p);
      delineate_at(p.first, p.second, -1, random() % 2 == 0, &out);
      ++ran["delineations"];
    } else if (draw == 2) {
      // A removal of the basin holding p, when one does
      const int32_t id = std::abs(pixels()[at(p.first, p.second)]);
      what = "removal of " + std::to_string(id);
      if (id != 0 && quietly([&] { return delete_basin(1, static_cast<uint32_t>(id)); }, &out))
        ++ran["removals"];
      EXPECT_EQ(out.find("Serious programming error"), std::string::npos) << what << "\n" << out;
    } else {
      // Non-contributing area marked or cleared around p: by the editor
      // where no basin lies, otherwise by option 2 or 3 on a basin there
      const char option = random() % 2 == 0 ? 1 : 0;
      const std::vector<double> polygon = around(&random, p.first, p.second, 3);
      std::vector<double> vertices = polygon;
      what = std::string(option == 1 ? "marked" : "cleared") + " at " + at_text(p);
      const int result = quietly(
          [&] {
            return edit_flow_layer(option, static_cast<int32_t>(vertices.size() / 2),
                                   vertices.data());
          },
          &out);
      EXPECT_NE(result, 0) << what << "\n" << out;
      if (result == 1) ++ran["flow edits"];
      if (result == 2 && fill(option == 1 ? 2 : 3, polygon, &out)) {
        const std::vector<std::string> from = texts(from_);
        if (!from.empty()) {
          const std::string item = from[random() % from.size()];
          select(from_, {item});
          what += " with option " + std::to_string(option == 1 ? 2 : 3) + " on " + item;
          if (apply(&out))
            ++ran["options 2 and 3"];
          else
            edit_cleanup();
        }
      }
    }
    const std::string after = "step " + std::to_string(step) + ": " + what;
    EXPECT_EQ(fatal_error, 0) << after << "\n" << out;
    EXPECT_EQ(wrong_nca_after(after, rows_before, flow_before), 0) << out;
    sound(after, out);
    ASSERT_FALSE(HasFailure()) << out;
  }
  std::string counts;
  for (const auto &[kind, count] : ran) counts += kind + ": " + std::to_string(count) + "\n";
  const std::pair<const char *, int> least[] = {{"flow edits with no basin layer open", 5},
                                                {"layers opened over other codes", 3},
                                                {"flow edits", 5},
                                                {"options 2 and 3", 5},
                                                {"removals", 3},
                                                {"delineations", 5}};
  for (const auto &[kind, minimum] : least) EXPECT_GE(ran[kind], minimum) << kind << "\n" << counts;
}

}  // namespace

namespace {

// The moves of the test below: "No Basin" cells given to a basin beside
// the basin it drains into, after random moves that left the basins edited
// by hand and cells without basin among them.
class NoBasinMoves : public RandomMoves {
 protected:
  // Checks after an operation, made or refused.
  void sound(const std::string &what, const std::string &out) {
    ASSERT_EQ(fatal_error, 0) << what << "\n" << out;
    ASSERT_EQ(violations(what), 0) << out;
    ASSERT_EQ(cycles(what), 0) << out;
    ASSERT_EQ(wrong_links(what), 0) << out;
    ASSERT_EQ(wrong_totals(what), 0) << out;
  }

  // An option-1 move through the lists; a refusal must leave the layers as
  // they were.  Whether it was made.
  bool move(const std::vector<std::string> &sources, const std::string &target,
            const std::string &what, std::string *out) {
    select(from_, sources);
    select(to_, {target});
    const layers before = snapshot();
    if (apply(out)) return true;
    unchanged(before, what);
    edit_cleanup();
    return false;
  }
};

// Option-1 moves of "No Basin" cells into a basin, beside the basin it
// drains into (first the cell that basin's outlet drains into), in worlds
// whose basins random moves edited by hand: after every operation no
// downstream links run in a circle, each names the basin its outlet's
// water enters, the totals follow the links and every basin stays whole.
TEST_F(NoBasinMoves, MovesFromNoBasinBesideTheDownstreamBasinKeepLinksTrue) {
  int beside = 0, made = 0;
  for (unsigned seed : {5u, 17u, 29u, 41u, 53u, 67u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (seed != 5u) {
      close_all();
      ASSERT_TRUE(open_required());
      user_msg.destination = UM_STDOUT;
      std::string out;
      ASSERT_TRUE(quietly([] { return open_flow_layer(1, basin_test::WORLD_FLOW, nullptr); }, &out))
          << out;
      open_new_basins();
      ASSERT_FALSE(HasFatalFailure());
    }
    std::mt19937 random(seed);
    std::vector<std::pair<int32_t, int32_t>> outlets;
    draw_random_tree(&random, 4, &outlets);
    // One root's basin: the basins at random cells nest in it or lie on
    // their own in the other roots' parts, draining into cells without basin
    delineate_at(outlets[0].first, outlets[0].second);
    for (int k = 0; k < 20; ++k)
      delineate_at(2 + static_cast<int32_t>(random() % (SIDE - 4)),
                   2 + static_cast<int32_t>(random() % (SIDE - 4)));
    ASSERT_EQ(fatal_error, 0);

    // Hand edits: random moves, some of them to "No Basin"
    for (int k = 0; k < 60; ++k) {
      const int32_t r = 2 + static_cast<int32_t>(random() % (SIDE - 4));
      const int32_t c = 2 + static_cast<int32_t>(random() % (SIDE - 4));
      std::string out;
      if (!fill(1, triangle(&random, r, c, 6), &out)) continue;
      const std::vector<std::string> from = texts(from_), to = texts(to_);
      if (to.size() < 2) continue;
      const std::string source = from[random() % from.size()];
      std::string target;
      do target = to[random() % to.size()];
      while (target == source);
      const std::string what = "hand edit " + std::to_string(k) + ": " + source + " to " + target;
      move({source}, target, what, &out);
      sound(what, out);
      if (HasFatalFailure()) return;
    }

    // "No Basin" cells beside the basin the target drains into: a basin X
    // drawn at a cell draining into the outlet of a basin D whose water
    // runs on into a cell without basin beside X; that cell is then given
    // to X (before, D and X came to drain into each other)
    for (int k = 0; k < 40; ++k) {
      const std::vector<std::string> flow = flow_rows();
      const std::vector<int32_t> cells = pixels();
      struct setting {
        live_basin d;
        cell c, u;
      };
      std::vector<setting> settings;
      for (const live_basin &d : live()) {
        if (d.reservoir || d.partner != 0) continue;
        const cell c = downstream(flow, d.outlet.first, d.outlet.second);
        if (c.first < 3 || c.first > SIDE - 4 || c.second < 3 || c.second > SIDE - 4 ||
            cells[at(c.first, c.second)] != 0)
          continue;
        for (int32_t r = d.outlet.first - 1; r <= d.outlet.first + 1; ++r)
          for (int32_t q = d.outlet.second - 1; q <= d.outlet.second + 1; ++q)
            if (cell(r, q) != c && downstream(flow, r, q) == d.outlet && cells[at(r, q)] == d.id &&
                std::abs(r - c.first) <= 1 && std::abs(q - c.second) <= 1)
              settings.push_back({d, c, cell(r, q)});
      }
      if (settings.empty()) break;
      const setting &s = settings[random() % settings.size()];
      std::string out;
      if (!delineate_at(s.u.first, s.u.second, -1, false, &out)) continue;
      const std::string x = "D" + std::to_string(names_);
      const std::string what = "No Basin at (" + std::to_string(s.c.first) + "," +
                               std::to_string(s.c.second) + ") to Basin " + x +
                               ", beside its downstream basin " + name_of(s.d.id);
      sound("delineation of " + x, out);
      if (HasFatalFailure()) return;
      if (!fill(1,
                box(std::min(s.c.first, s.u.first), std::min(s.c.second, s.u.second),
                    std::max(s.c.first, s.u.first), std::max(s.c.second, s.u.second)),
                &out))
        continue;
      ++beside;
      if (move({"No Basin"}, "Basin " + x, what, &out)) ++made;
      sound(what, out);
      if (HasFatalFailure()) return;
    }
  }
  // The settings met and the moves made (seven of seven when written)
  EXPECT_GE(beside, 6);
  EXPECT_GE(made, 5);
}

}  // namespace

// Pixels given by hand to the basin their basin drains into, then each
// operation that builds that basin again: the pixels no longer drain to
// the basin's outlet, so a rebuild that labels it from there does not reach
// them.  After each, every pixel that was in a basin is in one (unless the
// edit made it non-contributing and the basin leaves such areas out), the
// pixels given by hand stay with the basin they were given to, and every
// area and total is the one a fresh count of the pixels and links gives.
class HandGivenPixels : public ReopenedLayers {
 protected:
  // A new world of a random tree (seed), its roots' basins (taking in
  // their non-contributing areas when include_nca) and basins nested in
  // them.
  void new_world(unsigned seed, bool include_nca, bool first) {
    if (!first) {
      close_all();
      ASSERT_TRUE(open_required());
      user_msg.destination = UM_STDOUT;
      std::string out;
      ASSERT_TRUE(quietly([] { return open_flow_layer(1, basin_test::WORLD_FLOW, nullptr); }, &out))
          << out;
      open_new_basins();
      ASSERT_FALSE(HasFatalFailure());
    }
    random_.seed(seed);
    std::vector<cell> outlets;
    draw_random_tree(&random_, 4, &outlets);
    for (size_t k = 0; k + 1 < outlets.size(); ++k)
      delineate_at(outlets[k].first, outlets[k].second, -1, include_nca);
    for (int k = 0; k < 20; ++k)
      delineate_at(2 + static_cast<int32_t>(random_() % (SIDE - 4)),
                   2 + static_cast<int32_t>(random_() % (SIDE - 4)));
    ASSERT_EQ(fatal_error, 0);
  }

  // A made move of one pixel of a basin n, one that drains into another
  // pixel of n, to the basin e that n drains into; false when none is made.
  bool give_by_hand(int32_t *n, int32_t *e, cell *moved) {
    const std::vector<std::string> flow = flow_rows();
    for (const live_basin &b : live()) {
      if (b.reservoir || b.partner != 0 || b.down == 0) continue;
      bool plain_down = false;
      for (const live_basin &d : live())
        if (d.id == b.down) plain_down = !d.reservoir && d.partner == 0;
      if (!plain_down) continue;
      const std::vector<int32_t> cells = pixels();
      for (int32_t r = 2; r <= SIDE - 3; ++r)
        for (int32_t c = 2; c <= SIDE - 3; ++c) {
          if (std::abs(cells[at(r, c)]) != b.id || cell(r, c) == b.outlet) continue;
          const cell d = downstream(flow, r, c);
          if (d.first < 0 || std::abs(cells[at(d.first, d.second)]) != b.id) continue;
          // The polygon takes in a pixel of e beside it, for the lists
          cell beside(-1, -1);
          for (int32_t dr = -1; dr <= 1; ++dr)
            for (int32_t dc = -1; dc <= 1; ++dc)
              if (std::abs(cells[at(r + dr, c + dc)]) == b.down) beside = cell(r + dr, c + dc);
          if (beside.first < 0) continue;
          std::string out;
          if (!fill(1,
                    box(std::min(r, beside.first), std::min(c, beside.second),
                        std::max(r, beside.first), std::max(c, beside.second)),
                    &out))
            continue;
          select(from_, {"Basin " + name_of(b.id)});
          select(to_, {"Basin " + name_of(b.down)});
          if (!apply(&out)) {
            edit_cleanup();
            continue;
          }
          EXPECT_EQ(pixels()[at(r, c)], -b.down) << out;
          *n = b.id;
          *e = b.down;
          *moved = cell(r, c);
          return true;
        }
    }
    return false;
  }

  // A made edit of the codes under one contributing pixel of basin e, not
  // its outlet (option 2 non-contributing, 3 contributing again at `at`).
  bool edit_codes(char option, int32_t e, cell *where) {
    const std::vector<int32_t> cells = pixels();
    const cell outlet = [&] {
      for (const live_basin &b : live())
        if (b.id == e) return b.outlet;
      return cell(-1, -1);
    }();
    for (int32_t r = 2; r <= SIDE - 3; ++r)
      for (int32_t c = 2; c <= SIDE - 3; ++c) {
        if (option == 2 && (cells[at(r, c)] != e || cell(r, c) == outlet)) continue;
        if (option == 3 && cell(r, c) != *where) continue;
        std::string &out = last_out_;
        // Made contributing again over the pixel and those around it: it
        // may have left the basin
        const std::vector<double> polygon =
            option == 2 ? around(&random_, r, c, 1.5) : box(r - 1, c - 1, r + 1, c + 1);
        if (!fill(option, polygon, &out)) continue;
        // Undone over the same place, as the user would: the basin and
        // what has no basin there now
        std::vector<std::string> sources;
        for (const std::string &item : texts(from_))
          if (item == "Basin " + name_of(e) || (option == 3 && item == "No Basin"))
            sources.push_back(item);
        if (sources.empty()) continue;
        select(from_, sources);
        select(to_, {texts(to_).front()});
        if (!apply(&out)) {
          EXPECT_EQ(fatal_error, 0) << out;
          edit_cleanup();
          continue;
        }
        *where = cell(r, c);
        return true;
      }
    return false;
  }

  // Every basin's local area is the area of the pixels holding it, either
  // sign; the number of wrong ones, each reported.
  int wrong_areas(const std::string &after) {
    SCOPED_TRACE(after);
    const std::vector<int32_t> cells = pixels();
    std::map<int32_t, double> counted;
    for (int32_t r = 0; r < SIDE; ++r)
      for (int32_t c = 0; c < SIDE; ++c)
        if (cells[at(r, c)] != 0)
          counted[std::abs(cells[at(r, c)])] +=
              pixel_area(grid_.y(r), grid_.resolution, grid_.resolution) / 1e6;
    int found = 0;
    for (const live_basin &b : live()) {
      const double stored = std::stod(engine_value(
          "select local_area from quenda where obj_identifier = " + std::to_string(b.id)));
      if (std::fabs(stored - counted[b.id]) > 1e-9) {
        ADD_FAILURE() << "basin " << b.id << " stores local area " << stored << " km2 against "
                      << counted[b.id] << " of its pixels";
        ++found;
      }
    }
    return found;
  }

  // The pixels that held a basin before and hold none now, but for those
  // whose water runs into a non-contributing code (codes_before not empty:
  // after an edit that made codes so, in a basin that leaves such areas
  // out); each reported.
  int pixels_lost(const std::vector<int32_t> &before, const std::vector<std::string> &codes_before,
                  const std::string &after) {
    SCOPED_TRACE(after);
    const std::vector<int32_t> now = pixels();
    const std::vector<std::string> flow = flow_rows();
    int found = 0;
    for (int32_t r = 0; r < SIDE; ++r)
      for (int32_t c = 0; c < SIDE; ++c) {
        if (before[at(r, c)] == 0 || now[at(r, c)] != 0) continue;
        bool cut = false;
        cell p(r, c);
        for (int n = 0; !codes_before.empty() && !cut && p.first >= 0 && n < SIDE * SIDE; ++n) {
          cut = flow_code(flow, p.first, p.second) >= 10;
          p = downstream(flow, p.first, p.second);
        }
        if (cut) continue;
        ADD_FAILURE() << "pixel (" << r << "," << c << ") of basin " << before[at(r, c)]
                      << " is in no basin";
        ++found;
      }
    return found;
  }

  // The open layer stored under a name of its own and opened again, with
  // codes that nothing vouches for: the open measures every basin.
  void reopen(const std::string &name) {
    group_file(301, "");
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
    flow_changes_not_saved = 0;
    basin_copy(saveas_basin_file, sizeof saveas_basin_file, name.c_str());
    basin_copy(saveas_basin_name, sizeof saveas_basin_name, name.c_str());
    basin_copy(saveas_basin_table, sizeof saveas_basin_table, (name + "_table").c_str());
    std::string out;
    ASSERT_TRUE(quietly([] { return saveas_basin_layer(); }, &out)) << out;
    unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
    basin_copy(open_basin_name, sizeof open_basin_name, name.c_str());
    flow_changes_not_saved = 1;
    close_layer();
    open_layer();
  }

  bool takes_in_nca(int32_t id) {
    return engine_value("select includes_nca from quenda where obj_identifier = " +
                        std::to_string(id)) == "y";
  }

  std::mt19937 random_;
  std::string last_out_;  // the report of the last code edit tried
};

TEST_F(HandGivenPixels, StayInABasinThroughEveryRebuild) {
  enum rebuild { NON_CONTRIBUTING, CONTRIBUTING_AGAIN, MOVE, REMOVAL, NESTED, OPEN };
  struct row {
    const char *what;
    rebuild how;
    bool include_nca;  // the roots' basins take in their non-contributing areas
  };
  const row rows[] = {
      {"Edit NCA, non-contributing", NON_CONTRIBUTING, false},
      {"Edit NCA, non-contributing, areas taken in", NON_CONTRIBUTING, true},
      {"Edit NCA, non-contributing and back", CONTRIBUTING_AGAIN, false},
      {"Edit NCA, non-contributing and back, areas taken in", CONTRIBUTING_AGAIN, true},
      {"Modify Basin Boundary, another pixel", MOVE, false},
      {"a removal's hand-over", REMOVAL, false},
      {"a nested delineation", NESTED, false},
      {"the open's measure", OPEN, false},
  };
  bool first = true;
  int ran = 0;
  for (unsigned seed : {7u, 19u, 31u}) {
    for (const row &t : rows) {
      const std::string what = std::string(t.what) + ", seed " + std::to_string(seed);
      SCOPED_TRACE(what);
      new_world(seed, t.include_nca, first);
      first = false;
      ASSERT_FALSE(HasFatalFailure());
      int32_t n = 0, e = 0;
      cell moved;
      if (!give_by_hand(&n, &e, &moved)) continue;
      ASSERT_FALSE(HasFailure());
      std::vector<int32_t> before = pixels();
      std::vector<std::string> codes_before;
      const std::vector<std::string> flow_before = flow_rows();
      std::string out;
      cell where(-1, -1);
      switch (t.how) {
        case NON_CONTRIBUTING:
          if (!edit_codes(2, e, &where)) continue;
          if (!takes_in_nca(e)) codes_before = flow_before;
          break;
        case CONTRIBUTING_AGAIN:
          if (!edit_codes(2, e, &where)) continue;
          ASSERT_EQ(pixels_lost(before, takes_in_nca(e) ? codes_before : flow_before, what), 0);
          before = pixels();
          ASSERT_TRUE(edit_codes(3, e, &where))
              << last_out_ << testing::PrintToString(texts(from_));
          break;
        case MOVE: {
          int32_t n2 = 0, e2 = 0;
          cell moved2;
          if (!give_by_hand(&n2, &e2, &moved2) || moved2 == moved) continue;
          break;
        }
        case REMOVAL:
          ASSERT_TRUE(quietly([&] { return delete_basin(1, static_cast<uint32_t>(n)); }, &out))
              << out;
          break;
        case NESTED:
          for (int32_t r = 2; r <= SIDE - 3 && where.first < 0; ++r)
            for (int32_t c = 2; c <= SIDE - 3 && where.first < 0; ++c)
              if (before[at(r, c)] == e && delineate_at(r, c)) where = cell(r, c);
          if (where.first < 0) continue;
          break;
        case OPEN:
          reopen("reopened" + std::to_string(seed));
          ASSERT_FALSE(HasFatalFailure());
          break;
      }
      ++ran;
      ASSERT_EQ(fatal_error, 0) << out;
      EXPECT_EQ(pixels_lost(before, codes_before, what), 0);
      // Given by hand, the pixel stays with the basin it was given to
      if (t.how == REMOVAL)
        EXPECT_EQ(std::abs(pixels()[at(moved.first, moved.second)]), e);
      else if (t.how != NESTED)
        EXPECT_EQ(pixels()[at(moved.first, moved.second)], -e);
      else
        EXPECT_NE(pixels()[at(moved.first, moved.second)], 0);
      EXPECT_EQ(wrong_areas(what), 0);
      sound(what, out);
      if (HasFailure()) return;
    }
  }
  // Every rebuild of the table ran on a pixel given by hand
  EXPECT_GE(ran, 16);
}
