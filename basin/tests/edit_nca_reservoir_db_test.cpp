// Non-contributing area edited over a basin that holds a rain-on-reservoir
// basin, through the editor and the "Edit NCA" dialog as the application
// runs them: polygons beside the reservoir basin, inside it, across its
// border, covering it and on two cells of the basin proper, each defined
// and then undefined.  After every edit, and after the layer is saved and
// opened again, each basin's pixels lie inside its outline and join its
// discharge cell, its local area is that of its pixels, its link is the
// link rule's and the raster's range holds every pixel.
#include "edit_dialog.h"

#include <cmath>
#include <cstdlib>
#include <map>

#include "basin_invariants.h"
#include "delineate_internal.h"
#include "pg_access.h"

namespace {

using basin_test::EditDialog;
using basin_test::quietly;

// H drains through its outlet (10,6) out of the south edge; on the world's
// DEM (300 - 10 row - column) its cells at or below 205 next to the outlet
// (row 10 and row 9 from column 5) form the reservoir basin R.  N, east of
// it, drains out at (10,11).
const std::vector<std::string> FLOW = {
    "1 1 1 1 1 1 1 1 1 1 1 1 1 1",  //
    "1 1 1 1 1 1 1 1 1 1 1 1 1 1",  //
    "7 7 7 5 5 5 5 5 5 5 5 5 3 3",  //
    "7 7 7 5 5 5 5 5 5 5 5 5 3 3",  //
    "7 7 7 5 5 5 5 5 5 5 5 5 3 3",  //
    "7 7 7 5 5 5 5 5 5 5 5 5 3 3",  //
    "7 7 7 5 5 5 5 5 5 5 5 5 3 3",  //
    "7 7 7 5 5 5 5 5 5 5 5 5 3 3",  //
    "7 7 7 5 5 5 5 5 5 5 5 5 3 3",  //
    "7 7 7 5 5 5 5 5 5 5 5 5 3 3",  //
    "7 7 7 3 3 3 5 7 7 7 3 5 3 3",  //
    "5 5 5 5 5 5 5 5 5 5 5 5 5 5",  //
    "5 5 5 5 5 5 5 5 5 5 5 5 5 5",  //
    "5 5 5 5 5 5 5 5 5 5 5 5 5 5",  //
};
const int32_t RESERVOIR_LEVEL = 205;

class EditNcaOverAReservoir : public EditDialog {
 protected:
  void SetUp() override {
    grid_ = {14, 14, -100.0, 40.0, 0.01};
    rfc_box_[0] = rfc_box_[1] = 1;
    rfc_box_[2] = rfc_box_[3] = 12;
    EditDialog::SetUp();
  }

  // A thin polygon whose inside holds the centres of two diagonal
  // neighbours (r0, c0) above (r1, c1) and no other cell's.
  std::vector<double> through(int32_t r0, int32_t c0, int32_t r1, int32_t c1) const {
    const double w = 0.3 * grid_.resolution;
    const double y0 = grid_.y(r0) + 0.2 * grid_.resolution;
    const double y1 = grid_.y(r1) - 0.2 * grid_.resolution;
    const double x0 = grid_.x(c0), x1 = grid_.x(c1);
    return {x0 - w, y0, x0 + w, y0, x1 + w, y1, x1 - w, y1, x0 - w, y0};
  }

  // A new layer: the pair H (with or without its non-contributing area)
  // and R, and N; then, by hand, H's cell (8,9) above the reservoir level
  // given to R, and N's (7,10) beside it given to R too.  The labelling of
  // H from its outlet takes (8,9) back and never reaches (7,10), which
  // drains into N: a pixel the rebuild gives up, R's only through (8,9).
  void new_world(bool include_nca) {
    if (ok_to_close_basin) {
      std::string out;
      ASSERT_TRUE(quietly([] { return close_basin_layer(0); }, &out)) << out;
    }
    open_new_basins();
    set_flow(FLOW);
    std::string out;
    basin_info h = basin_test::basin_record("H", "H"), r = basin_test::basin_record("R", "R", "r");
    ASSERT_EQ(quietly(
                  [&] {
                    return delineate_basin(0, 1, include_nca ? 1 : 0, grid_.x(6), grid_.y(10),
                                           RESERVOIR_LEVEL, 0, 0, 1e300, &h, &r);
                  },
                  &out),
              0)
        << out;
    basin_info n = basin_test::basin_record("N", "N"), unused = basin_test::basin_record("-", "-");
    ASSERT_EQ(quietly(
                  [&] {
                    return delineate_basin(0, 0, 0, grid_.x(11), grid_.y(10), 0, 0, 0, 1e300, &n,
                                           &unused);
                  },
                  &out),
              0)
        << out;
    move(through(8, 9, 9, 9), "Basin H", "Basin R");
    move(through(7, 10, 8, 9), "Basin N", "Basin R");
    ASSERT_EQ(std::abs(basin_pixels()[7 * 14 + 10]), id_of("R"));
  }

  void move(const std::vector<double> &polygon, const std::string &from, const std::string &to) {
    std::string out;
    ASSERT_TRUE(fill(1, polygon, &out)) << out;
    select(from_, {from});
    select(to_, {to});
    ASSERT_TRUE(apply(&out)) << out;
  }

  // The polygon through the editor, and through the dialog (every basin
  // listed chosen) when basins lie under it; whether the edit was made.
  bool edit_nca(bool define, std::vector<double> polygon, std::string *out) {
    std::vector<double> vertices = polygon;
    const int result = quietly(
        [&] {
          return edit_flow_layer(define ? 1 : 2, static_cast<int32_t>(vertices.size() / 2),
                                 vertices.data());
        },
        out);
    if (result != 2) return result == 1;
    if (!fill(define ? 2 : 3, polygon, out)) return false;
    std::vector<std::string> chosen;
    for (const std::string &item : texts(from_))
      if (item != "No Basin") chosen.push_back(item);
    select(from_, chosen);
    const bool made = apply(out);
    if (!made) edit_cleanup();  // the dialog cancelled after a refusal
    return made;
  }

  std::vector<int32_t> basin_pixels() { return basin_test::basin_pixels(grid_); }

  int32_t id_of(const std::string &name) {
    return atoi(
        engine_value("select obj_identifier from quenda where name = '" + name + "'").c_str());
  }

  // Everything a basin layer must hold, each fault reported.
  void sound(const std::string &after, const std::string &out) {
    SCOPED_TRACE(after);
    EXPECT_EQ(fatal_error, 0) << out;
    EXPECT_EQ(basin_test::pixels_apart(grid_, after), 0) << out;
    EXPECT_EQ(basin_test::links_off_rule(grid_, flow_rows(), after), 0) << out;
    const std::vector<int32_t> cells = basin_pixels();
    std::map<int32_t, double> area;
    for (int32_t r = 0; r < grid_.rows; ++r)
      for (int32_t c = 0; c < grid_.columns; ++c) {
        const int32_t v = cells[static_cast<size_t>(r) * grid_.columns + c];
        if (v == 0) continue;
        area[std::abs(v)] += pixel_area(grid_.y(r), grid_.resolution, grid_.resolution) / 1e6;
        EXPECT_GE(v, basin_raster_header.minimum_data_value) << "(" << r << "," << c << ")";
        EXPECT_LE(v, basin_raster_header.maximum_data_value) << "(" << r << "," << c << ")";
      }
    pg_result_ptr result;
    ASSERT_TRUE(pg_exec("select obj_identifier , local_area from quenda where obj_status_flag <> 2",
                        nullptr, &result));
    for (int i = 0; i < PQntuples(result.get()); ++i) {
      const int32_t id = atoi(PQgetvalue(result.get(), i, 0));
      EXPECT_NEAR(strtod(PQgetvalue(result.get(), i, 1), nullptr), area[id], 1e-9)
          << "local area of basin " << id;
    }
  }

  // The open layer saved under a new name and opened again, as the next
  // session opens it (its flow edits taken as saved).
  void save_and_reopen(const std::string &name) {
    group_file(301, "");
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
    flow_changes_not_saved = 0;
    basin_copy(saveas_basin_file, sizeof saveas_basin_file, name.c_str());
    basin_copy(saveas_basin_name, sizeof saveas_basin_name, name.c_str());
    basin_copy(saveas_basin_table, sizeof saveas_basin_table, (name + "_table").c_str());
    std::string out;
    ASSERT_TRUE(quietly([] { return saveas_basin_layer(); }, &out)) << out;
    unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
    ASSERT_TRUE(quietly([] { return close_basin_layer(0); }, &out)) << out;
    basin_copy(open_basin_name, sizeof open_basin_name, name.c_str());
    char *vheader = nullptr, *rheader = nullptr;
    ASSERT_EQ(quietly([&] { return open_basin_layer(2, &vheader, &rheader); }, &out), 0) << out;
  }
};

TEST_F(EditNcaOverAReservoir, EveryPixelStaysInsideItsBasinsOutline) {
  const struct {
    const char *what;
    std::vector<double> polygon;
  } polygons[] = {
      {"two cells of the basin proper", box(4, 4, 4, 5)},
      {"two cells of the basin proper beside the hand-given pixel", box(6, 8, 6, 9)},
      {"beside the reservoir basin", box(8, 5, 8, 6)},
      {"inside the reservoir basin", box(10, 4, 10, 5)},
      {"across the reservoir basin's border", box(8, 6, 9, 7)},
      {"covering the reservoir basin", box(9, 3, 10, 9)},
  };
  int made = 0, saved = 0;
  for (bool include_nca : {false, true})
    for (const auto &p : polygons) {
      const std::string what =
          std::string(p.what) + (include_nca ? ", area included" : ", area left out");
      SCOPED_TRACE(what);
      new_world(include_nca);
      ASSERT_FALSE(HasFatalFailure());
      sound("the world", "");
      for (bool define : {true, false}) {
        std::string out;
        if (edit_nca(define, p.polygon, &out)) ++made;
        sound(std::string(define ? "defined" : "undefined"), out);
        ASSERT_FALSE(HasFailure()) << out;
      }
      save_and_reopen("reopened" + std::to_string(saved++));
      ASSERT_FALSE(HasFatalFailure());
      sound("saved and opened again", "");
    }
  // The edits the table is for were made, not only refused
  EXPECT_GE(made, 12);
}

}  // namespace
