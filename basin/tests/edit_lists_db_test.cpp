// The edit dialog's lists filled from a drawn polygon on the small world,
// in real Motif lists: the items, their positions and selection, the
// refusals and the polygon kept for the edit.
#include "edit_world.h"

#include <Xm/List.h>

#include <cstring>

#include "delineate_internal.h"

namespace {

using basin_test::EditWorld;
using basin_test::quietly;

std::vector<std::string> with_rows(std::vector<std::string> rows, int32_t first,
                                   const std::vector<std::string> &middle) {
  for (size_t i = 0; i < middle.size(); ++i) rows[first + i] = middle[i];
  return rows;
}

const std::vector<std::string> EMPTY(12, ". . . . . . . . . . . . . .");

class EditLists : public EditWorld {
 protected:
  void SetUp() override {
    EditWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Widget form = XtParent(drawing_area_);
    from_ = XtVaCreateManagedWidget("change_from", xmListWidgetClass, form, XmNselectionPolicy,
                                    XmMULTIPLE_SELECT, NULL);
    to_ = XtVaCreateManagedWidget("change_to", xmListWidgetClass, form, XmNselectionPolicy,
                                  XmSINGLE_SELECT, NULL);
  }
  void TearDown() override {
    edit_cleanup();
    EditWorld::TearDown();
  }

  Boolean fill(char option, std::vector<double> polygon, std::string *out = nullptr) {
    XmListDeleteAllItems(from_);
    XmListDeleteAllItems(to_);
    return quietly(
        [&] {
          return fill_editlist(option, from_, to_, static_cast<int32_t>(polygon.size() / 2),
                               polygon.data());
        },
        out);
  }

  // The texts of a list's items (tag "LIST") and of its selected items.
  static std::vector<std::string> texts(Widget list, bool selected = false) {
    XmStringTable items = nullptr;
    int count = 0;
    XtVaGetValues(list, selected ? XmNselectedItems : XmNitems, &items,
                  selected ? XmNselectedItemCount : XmNitemCount, &count, NULL);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) {
      char *text = nullptr;
      EXPECT_TRUE(XmStringGetLtoR(items[i], const_cast<char *>("LIST"), &text));
      result.push_back(text ? text : "");
      XtFree(text);
    }
    return result;
  }

  const double *stored(int32_t *vertices = nullptr) {
    int32_t v = 0, option = 0;
    const double *polygon = edit_stored_polygon(&v, &option);
    if (vertices != nullptr) *vertices = v;
    return polygon;
  }

  Widget from_ = nullptr;
  Widget to_ = nullptr;
};

// Basins 1 and 2 with rows (named B1, B2), 7 without; a non-contributing
// pixel of 2; no data in the polygon's first column.
const std::vector<std::string> THREE_BASINS = with_rows(EMPTY, 2,
                                                        {
                                                            ". . . 1 1 2 2 . . . . . . .",
                                                            ". . . 1 1 -2 2 . . . . . . .",
                                                            ". . . 7 7 7 2 . . . . . . .",
                                                        });

TEST_F(EditLists, ItemsOfTheThreeEdits) {
  open_basins(
      {{1, 0, 2, 3, 3, 4, grid_.y(3), grid_.x(4)}, {2, 0, 2, 5, 3, 6, grid_.y(3), grid_.x(6)}});
  set_basins(THREE_BASINS);
  const std::vector<std::string> from = {"No Basin", "Basin B1", "Basin B2", "Unknown value 7"};
  struct edit_case {
    char option;
    std::vector<std::string> to;
    std::vector<std::string> selected;
  } cases[] = {
      {1, {"No Basin", "Basin B1", "Basin B2"}, {}},
      {2, {"Non-Contributing Area"}, {"Non-Contributing Area"}},
      {3, {"Contributing Area"}, {"Contributing Area"}},
  };
  for (const edit_case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.option));
    std::string out;
    ASSERT_TRUE(fill(c.option, box(1, 2, 5, 6), &out)) << out;
    EXPECT_EQ(texts(from_), from);
    EXPECT_EQ(texts(from_, true), std::vector<std::string>{});
    EXPECT_EQ(texts(to_), c.to);
    EXPECT_EQ(texts(to_, true), c.selected);
    EXPECT_EQ(fatal_error, 0);
  }
  // Equal items stand at equal positions in both lists
  ASSERT_TRUE(fill(1, box(1, 2, 5, 6)));
  for (int position = 1; position <= 3; ++position) {
    XmListSelectPos(from_, position, False);
    XmListSelectPos(to_, position, False);
    EXPECT_EQ(texts(from_, true).back(), texts(to_, true)[0]);
  }
}

TEST_F(EditLists, BasinsOutsideTheRfcOrThePolygonAreIgnored) {
  open_basins(
      {{1, 0, 2, 3, 3, 4, grid_.y(3), grid_.x(4)}, {2, 0, 2, 5, 3, 6, grid_.y(3), grid_.x(6)}});
  // 3 in row 0 and 4 in column 11 lie outside the RFC, 5 outside the polygon
  set_basins(with_rows(EMPTY, 0,
                       {
                           ". . . . . 3 . . . . . . . .",
                           ". . . . . 1 1 . . . . 4 . .",
                           ". . . . . 1 1 . . . . 4 5 .",
                       }));
  std::string out;
  ASSERT_TRUE(fill(1, box(0, 5, 2, 11), &out)) << out;
  EXPECT_EQ(texts(from_), (std::vector<std::string>{"No Basin", "Basin B1"}));
  EXPECT_EQ(texts(to_), (std::vector<std::string>{"No Basin", "Basin B1"}));
  // Without no data in the polygon there is no "No Basin"
  ASSERT_TRUE(fill(1, box(1, 5, 2, 6), &out)) << out;
  EXPECT_EQ(texts(from_), (std::vector<std::string>{"Basin B1"}));
}

TEST_F(EditLists, RefusedPolygons) {
  open_new_basins();
  set_basins(THREE_BASINS);
  std::vector<double> triangle = {-99.95, 39.95, -99.9, 39.95, -99.95, 39.9};
  std::vector<double> open_ring = box(2, 2, 3, 3);
  open_ring[open_ring.size() - 2] += 0.001;
  struct refusal {
    const char *name;
    int32_t vertices;
    double *coordinates;
    const char *message;
    unsigned char fatal;
  } cases[] = {
      // Nothing is written: the engine stays usable (before, these set
      // fatal_error and every later operation, a save included, refused)
      {"three vertices", 3, triangle.data(), "Too few polygon vertices", 0},
      {"no coordinates", 5, nullptr, "Polygon coordinate memory has not been allocated", 0},
      {"not closed", 5, open_ring.data(), "Polygon is not closed", 0},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    ASSERT_TRUE(fill(1, box(2, 3, 3, 4), &out)) << out;
    ASSERT_NE(stored(), nullptr);
    XmListDeleteAllItems(from_);
    XmListDeleteAllItems(to_);
    EXPECT_FALSE(
        quietly([&] { return fill_editlist(1, from_, to_, c.vertices, c.coordinates); }, &out));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_STREQ(user_msg.function, "fill_edit_list");
    EXPECT_EQ(fatal_error, c.fatal);
    EXPECT_EQ(stored(), nullptr);
    EXPECT_EQ(texts(from_).size(), 0u);
    fatal_error = 0;
  }

  // Only no data under the polygon: a warning, fatal_error stays clear
  std::string out;
  ASSERT_TRUE(fill(1, box(2, 3, 3, 4), &out)) << out;
  EXPECT_FALSE(fill(1, box(7, 7, 9, 9), &out));
  EXPECT_NE(out.find("No basins were encountered"), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(stored(), nullptr);
}

TEST_F(EditLists, TheSecondPolygonReplacesTheFirst) {
  open_new_basins();
  set_basins(THREE_BASINS);
  ASSERT_TRUE(fill(1, box(2, 3, 3, 4)));
  std::vector<double> second = {-99.97, 39.97, -99.93, 39.97, -99.93, 39.95,
                                -99.95, 39.93, -99.97, 39.93, -99.97, 39.97};
  ASSERT_TRUE(fill(2, second));
  int32_t vertices = 0, option = 0;
  const double *polygon = edit_stored_polygon(&vertices, &option);
  ASSERT_NE(polygon, nullptr);
  EXPECT_EQ(vertices, 6);
  EXPECT_EQ(option, 2);
  for (size_t i = 0; i < second.size(); ++i) EXPECT_NEAR(polygon[i], second[i], 2e-6) << i;
  edit_cleanup();
  EXPECT_EQ(stored(), nullptr);
}

// A wider world whose RFC covers rows and columns 1 to 18 of a 20 x 20
// grid: 324 basins under one polygon.
class ManyBasins : public EditLists {
 protected:
  void SetUp() override {
    grid_ = basin_test::world_grid{20, 20, -100.0, 40.0, 0.01};
    rfc_box_[2] = rfc_box_[3] = 18;
    EditLists::SetUp();
  }
};

TEST_F(ManyBasins, MoreThan256AreAllListed) {
  open_basins({{1, 0, 5, 5, 5, 5, grid_.y(5), grid_.x(5)}});
  for (int32_t r = 0; r < grid_.rows; ++r) {
    for (int32_t c = 0; c < grid_.columns; ++c) basin_raster_header.data[c] = r * 20 + c + 1;
    ASSERT_TRUE(write_raster_file(r, &basin_raster_header));
  }
  // Cell (1,1) holds 22; the stored basin 1 is renamed to it
  engine_exec(
      "update quenda set obj_identifier = 22, name = 'Twenty-two' where obj_identifier = 1");
  std::string out;
  ASSERT_TRUE(fill(1, box(0, 0, 19, 19), &out)) << out;
  std::vector<std::string> from = texts(from_);
  ASSERT_EQ(from.size(), 324u);
  EXPECT_EQ(from[0], "Basin Twenty-two");
  // Numbers after "Unknown value" sort as text
  EXPECT_EQ(from[1], "Unknown value 102");  // 100 and 101 lie outside the RFC
  EXPECT_EQ(texts(to_), std::vector<std::string>{"Basin Twenty-two"});
  std::vector<bool> seen(401, false);
  for (size_t i = 1; i < from.size(); ++i) {
    int32_t number = std::stoi(from[i].substr(14));
    ASSERT_GE(number, 1);
    ASSERT_LE(number, 400);
    EXPECT_FALSE(seen[number]) << number;
    seen[number] = true;
    const int32_t row = (number - 1) / 20, column = (number - 1) % 20;
    EXPECT_TRUE(row >= 1 && row <= 18 && column >= 1 && column <= 18) << number;
  }
}

}  // namespace
