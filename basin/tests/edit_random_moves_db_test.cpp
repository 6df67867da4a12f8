// Pixel moves between the basins of a random flow tree through the edit
// dialog's real lists: after every move, made or refused, each basin's
// pixels must all join its discharge cell (through its own pixels and
// their eight neighbours) and lie inside its outline, and a refused move
// must leave the raster as it was.
#include "edit_dialog.h"

#include <Xm/List.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <random>

#include "delineate_internal.h"
#include "pg_access.h"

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

  // A new basin at (row, column); a refusal (an outlet already there, a
  // point on another basin's outlet) is fine, the engine must not stop.
  bool delineate_at(int32_t row, int32_t column) {
    const std::string name = "D" + std::to_string(++names_);
    basin_info record, ror;
    memset(&record, 0, sizeof record);
    basin_copy(record.name, sizeof record.name, name.c_str());
    basin_copy(record.ch5_id, sizeof record.ch5_id, name.c_str());
    basin_copy(record.type, sizeof record.type, "b");
    basin_copy(record.rfc, sizeof record.rfc, "ABRFC");
    basin_copy(record.cwa, sizeof record.cwa, "OUN");
    basin_copy(record.quenda_version, sizeof record.quenda_version, "test");
    basin_copy(record.flow_dir_layer, sizeof record.flow_dir_layer, basin_test::WORLD_FLOW);
    basin_copy(record.rivers_layer, sizeof record.rivers_layer, "rivers");
    basin_copy(record.adjustment, sizeof record.adjustment, "new");
    basin_copy(record.includes_nca, sizeof record.includes_nca, "n");
    memset(&ror, 0, sizeof ror);
    std::string out;
    const int result = quietly(
        [&] {
          return delineate_basin(0, 0, 0, grid_.x(column), grid_.y(row), 0, 0, 0, 1e300, &record,
                                 &ror);
        },
        &out);
    EXPECT_EQ(fatal_error, 0) << out;
    return result == 0;
  }

  std::vector<int32_t> pixels() {
    std::vector<int32_t> cells;
    raster_header *r = &basin_raster_header;
    for (int32_t row = 0; row < SIDE; ++row) {
      EXPECT_TRUE(read_raster_file(row, r));
      for (int32_t c = 0; c < SIDE; ++c)
        cells.push_back(r->data[c] == r->no_data_value ? 0 : static_cast<int32_t>(r->data[c]));
    }
    return cells;
  }

  // The first ring of every live outline, by basin.
  std::map<uint32_t, std::vector<double>> live_rings() {
    std::map<uint32_t, std::vector<double>> rings;
    vector_object_header o;
    memset(&o, 0, sizeof o);
    read_object_header(VECTOR_RECORD_INIT, 0, &o, &basin_header);
    EXPECT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, &o, &basin_header));
    for (uint32_t n = 0; n < basin_header.number_of_objects; ++n) {
      EXPECT_TRUE(read_object_header(VECTOR_RECORD_NEXT, 0, &o, &basin_header));
      if (o.status_flag == 2) continue;
      EXPECT_TRUE(read_object(&o, &basin_header));
      rings[o.object_identifier].assign(
          basin_header.object_vertices,
          basin_header.object_vertices + 2 * basin_header.object_number_of_vertices[0]);
    }
    read_object_header(VECTOR_RECORD_RELEASE, 0, &o, &basin_header);
    return rings;
  }

  // Whether the centre of cell (r, c) lies inside the ring (crossings of
  // the row's centre line to its east).
  bool inside(const std::vector<double> &ring, int32_t r, int32_t c) const {
    const double x = grid_.x(c), y = grid_.y(r);
    bool in = false;
    const size_t n = ring.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      const double xi = ring[2 * i], yi = ring[2 * i + 1];
      const double xj = ring[2 * j], yj = ring[2 * j + 1];
      if ((yi > y) != (yj > y) && x < xj + (y - yj) * (xi - xj) / (yi - yj)) in = !in;
    }
    return in;
  }

  // Every basin's pixels joined to its discharge cell and inside its
  // outline; the number of violations, each reported.
  int violations(const std::string &after) {
    SCOPED_TRACE(after);
    int found = 0;
    pg_result_ptr result;
    EXPECT_TRUE(
        pg_exec("select obj_identifier , pnt_lat_adjusted , pnt_lng_adjusted from quenda "
                "where obj_status_flag <> 2",
                nullptr, &result));
    const std::vector<int32_t> cells = pixels();
    const std::map<uint32_t, std::vector<double>> rings = live_rings();
    for (int i = 0; i < PQntuples(result.get()); ++i) {
      const int32_t id = atoi(PQgetvalue(result.get(), i, 0));
      const int32_t row =
          y_to_row(strtod(PQgetvalue(result.get(), i, 1), nullptr), &basin_raster_header);
      const int32_t column =
          x_to_column(strtod(PQgetvalue(result.get(), i, 2), nullptr), &basin_raster_header);
      std::vector<bool> reached(cells.size(), false);
      std::deque<size_t> work;
      if (std::abs(cells[at(row, column)]) == id) {
        reached[at(row, column)] = true;
        work.push_back(at(row, column));
      }
      while (!work.empty()) {
        const int32_t r = static_cast<int32_t>(work.front() / SIDE);
        const int32_t c = static_cast<int32_t>(work.front() % SIDE);
        work.pop_front();
        for (int32_t nr = r - 1; nr <= r + 1; ++nr)
          for (int32_t nc = c - 1; nc <= c + 1; ++nc) {
            if (nr < 0 || nr >= SIDE || nc < 0 || nc >= SIDE) continue;
            if (reached[at(nr, nc)] || std::abs(cells[at(nr, nc)]) != id) continue;
            reached[at(nr, nc)] = true;
            work.push_back(at(nr, nc));
          }
      }
      const auto ring_of = rings.find(static_cast<uint32_t>(id));
      if (ring_of == rings.end() || ring_of->second.empty()) {
        ADD_FAILURE() << "basin " << id << " has no live outline";
        ++found;
        continue;
      }
      for (int32_t r = 0; r < SIDE; ++r)
        for (int32_t c = 0; c < SIDE; ++c) {
          if (std::abs(cells[at(r, c)]) != id) continue;
          if (!reached[at(r, c)]) {
            ADD_FAILURE() << "pixel (" << r << "," << c << ") of basin " << id
                          << " does not join its discharge cell (" << row << "," << column << ")";
            ++found;
          }
          if (!inside(ring_of->second, r, c)) {
            ADD_FAILURE() << "pixel (" << r << "," << c << ") of basin " << id
                          << " lies outside its outline";
            ++found;
          }
        }
    }
    return found;
  }

  int names_ = 0;
};

TEST_F(RandomMoves, EveryBasinStaysWholeAndInsideItsOutline) {
  std::mt19937 random(3);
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

  int made = 0, refused = 0;
  for (int move = 0; move < 1000 && made + refused < 200; ++move) {
    // A triangle around a random cell, up to seven cells across
    const int32_t r = 2 + static_cast<int32_t>(random() % (SIDE - 4));
    const int32_t c = 2 + static_cast<int32_t>(random() % (SIDE - 4));
    std::vector<double> polygon;
    for (int k = 0; k < 3; ++k) {
      const double dx = (static_cast<double>(random() % 1000) / 1000 - 0.5) * 7;
      const double dy = (static_cast<double>(random() % 1000) / 1000 - 0.5) * 7;
      polygon.push_back(grid_.x(c) + dx * grid_.resolution);
      polygon.push_back(grid_.y(r) + dy * grid_.resolution);
    }
    polygon.push_back(polygon[0]);
    polygon.push_back(polygon[1]);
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
    const std::vector<int32_t> before = pixels();
    if (apply(&out)) {
      ++made;
    } else {
      ++refused;
      ASSERT_EQ(pixels(), before) << what << "\n" << out;
      edit_cleanup();
    }
    ASSERT_EQ(fatal_error, 0) << what << "\n" << out;
    ASSERT_EQ(violations(what), 0) << out;
  }
  // Both outcomes ran often
  EXPECT_GT(made, 50);
  EXPECT_GT(refused, 20);
}

}  // namespace
