// A removal hands the removed basin's pixels to a basin they join: in a
// world where the outlet's water runs over another basin's non-contributing
// pixels into a third basin, the pixels go to the basin whose pixels the
// water meets first, and every basin's pixels still join its outlet inside
// its outline, with every link the one the link rule gives.
#include "edit_world.h"

#include <cstdlib>

#include "basin_invariants.h"
#include "delineate_internal.h"

namespace {

using basin_test::EditWorld;
using basin_test::quietly;

// Ten by ten cells, the forecast centre over all but the outer ring.  Columns 2 and 3
// drain east and 5 and 6 west into column 4, which drains south; column 7
// drains south as far as row 5, then west into column 4; the outer columns
// and the first two rows drain out of the grid, the last two rows south.
const std::vector<std::string> FLOW = {
    "1 1 1 1 1 1 1 1 1 1", "1 1 1 1 1 1 1 1 1 1", "7 7 3 3 5 7 7 5 3 3", "7 7 3 3 5 7 7 5 3 3",
    "7 7 3 3 5 7 7 5 3 3", "7 7 3 3 5 7 7 5 3 3", "7 7 3 3 5 7 7 7 3 3", "7 7 3 3 5 7 7 7 3 3",
    "5 5 5 5 5 5 5 5 5 5", "5 5 5 5 5 5 5 5 5 5",
};

class RemovalHandOver : public EditWorld {
 protected:
  void SetUp() override {
    grid_ = {10, 10, -100.0, 40.0, 0.01};
    rfc_box_[0] = rfc_box_[1] = 1;
    rfc_box_[2] = rfc_box_[3] = 8;
    EditWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    set_flow(FLOW);
    open_new_basins();
  }

  // A new basin at (row, column); with a reservoir basin up to
  // `reservoir` when that is not 0.  Its identifier, 0 when refused.
  int32_t delineate(const char *name, int32_t row, int32_t column, bool include_nca,
                    int32_t reservoir = 0) {
    const std::string ror_name = std::string(name) + "R";
    basin_info record = basin_test::basin_record(name, name);
    basin_info ror = basin_test::basin_record(ror_name.c_str(), ror_name.c_str(), "r");
    std::string out;
    const int result = quietly(
        [&] {
          return delineate_basin(0, reservoir != 0 ? 1 : 0, include_nca ? 1 : 0, grid_.x(column),
                                 grid_.y(row), reservoir, 0, 0, 1e300, &record, &ror);
        },
        &out);
    EXPECT_EQ(result, 0) << name << ": " << out;
    return result == 0 ? atoi(engine_value(std::string("select obj_identifier from quenda where "
                                                       "rtrim ( name ) = '") +
                                           name + "'")
                                  .c_str())
                       : 0;
  }

  // Every invariant of the layer after `what`.
  void sound(const std::string &what) {
    EXPECT_EQ(basin_test::pixels_apart(grid_, what), 0);
    EXPECT_EQ(basin_test::links_off_rule(grid_, flow_rows(), what), 0);
  }

  int32_t pixel(int32_t r, int32_t c) {
    return basin_test::basin_pixels(grid_)[static_cast<size_t>(r) * grid_.columns + c];
  }
  int32_t partner_of(int32_t id) {
    return atoi(
        engine_value("select ror_basin_id from quenda where obj_identifier = " + std::to_string(id))
            .c_str());
  }
  int32_t link_of(int32_t id) {
    return atoi(engine_value("select down_basin_id from quenda where obj_identifier = " +
                             std::to_string(id))
                    .c_str());
  }
};

TEST_F(RemovalHandOver, PixelsGoToTheBasinWhoseNonContributingPixelsTheOutletDrainsInto) {
  // Cell (4,4) non-contributing first, with the basin layer empty
  std::vector<double> cell = box(4, 4, 4, 4);
  std::string out;
  ASSERT_EQ(
      quietly(
          [&] { return edit_flow_layer(1, static_cast<int32_t>(cell.size() / 2), cell.data()); },
          &out),
      1)
      << out;
  ASSERT_EQ(basin_test::flow_code_at(flow_rows(), 4, 4), 15);

  struct order {
    const char *what;
    bool nested;    // X delineated inside K rather than before it
    bool x_nca;     // X takes non-contributing areas
    int32_t x_ror;  // X's reservoir elevation, 0 none
  };
  const order orders[] = {
      {"X first", false, false, 0},
      {"X first, taking non-contributing areas", false, true, 0},
      {"X nested in K", true, false, 0},
      {"X a rain-on-reservoir pair", false, false, 276},  // (2,4) to (2,6) at or below
  };
  for (const order &o : orders) {
    SCOPED_TRACE(o.what);
    int32_t x = 0, k = 0;
    if (!o.nested) {
      x = delineate("X", 2, 4, o.x_nca, o.x_ror);
      sound("X");
    }
    k = delineate("K", 7, 4, true);
    sound("K");
    if (o.nested) {
      x = delineate("X", 2, 4, o.x_nca, o.x_ror);
      sound("X nested");
    }
    const int32_t m = delineate("M", 6, 4, false);
    sound("M");
    const int32_t b = delineate("B", 5, 4, false);
    sound("B");
    ASSERT_TRUE(x != 0 && k != 0 && m != 0 && b != 0);
    // X's outlet drains into (3,4), one of M's non-contributing pixels,
    // whose water runs on into B
    EXPECT_EQ(pixel(3, 4), -m);
    const int32_t outlet_basin = o.x_ror != 0 ? partner_of(x) : x;
    EXPECT_EQ(link_of(outlet_basin), m);

    ASSERT_TRUE(quietly([&] { return delete_basin(1, static_cast<uint32_t>(x)); }, &out)) << out;
    sound("the removal of X");
    for (int32_t c = 2; c <= 6; ++c) EXPECT_EQ(std::abs(pixel(2, c)), m) << "(2," << c << ")";

    // The next order starts on an empty layer again
    for (int32_t id : {b, m, k})
      ASSERT_TRUE(quietly([&] { return delete_basin(1, static_cast<uint32_t>(id)); }, &out)) << out;
    ASSERT_EQ(engine_value("select count(*) from quenda"), "0");
  }
}

}  // namespace
