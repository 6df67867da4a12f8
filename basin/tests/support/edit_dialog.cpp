/*
 * Drives basin edits through two real Motif lists: fill loads them from a polygon, select marks
 * items by their text and apply hands the lists to the engine. They belong in that order, since
 * apply works on the selections and on the polygon the engine keeps from the fill. The table,
 * object and status texts let a test compare the state before and after an edit.
 */
#include "edit_dialog.h"

#include <Xm/List.h>

#include <cstring>
#include <sstream>

#include "delineate_internal.h"

namespace basin_test {

void EditDialog::SetUp() {
  EditWorld::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  Widget form = XtParent(drawing_area_);
  from_ = XtVaCreateManagedWidget("change_from", xmListWidgetClass, form, XmNselectionPolicy,
                                  XmMULTIPLE_SELECT, NULL);
  to_ = XtVaCreateManagedWidget("change_to", xmListWidgetClass, form, XmNselectionPolicy,
                                XmSINGLE_SELECT, NULL);
}

void EditDialog::TearDown() {
  // The engine's edit state is dropped while the world below it is still up.
  edit_cleanup();
  EditWorld::TearDown();
}

Boolean EditDialog::fill(char option, std::vector<double> polygon, std::string *out) {
  XmListDeleteAllItems(from_);
  XmListDeleteAllItems(to_);
  return quietly(
      [&] {
        // The polygon is a flat list of x, y pairs, so 10 numbers are 5 vertices.
        return fill_editlist(option, from_, to_, static_cast<int32_t>(polygon.size() / 2),
                             polygon.data());
      },
      out);
}

void EditDialog::select(Widget list, const std::vector<std::string> &items) {
  const std::vector<std::string> all = texts(list);
  for (const std::string &item : items) {
    bool found = false;
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == item) {
        // List positions count from 1, and False keeps the selection callbacks from being called.
        XmListSelectPos(list, static_cast<int>(i + 1), False);
        found = true;
      }
    EXPECT_TRUE(found) << item;
  }
}

Boolean EditDialog::apply(std::string *out) {
  return quietly([&] { return process_edit_basin(from_, to_); }, out);
}

std::vector<std::string> EditDialog::texts(Widget list, bool selected) {
  XmStringTable items = nullptr;
  int count = 0;
  // The array belongs to the widget and is not freed here, unlike each text from XmStringGetLtoR.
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

bool EditDialog::polygon_stored() {
  int32_t vertices = 0, option = 0;
  return edit_stored_polygon(&vertices, &option) != nullptr;
}

std::string EditDialog::table() {
  // string_agg over no rows gives null, which engine_value returns as an empty string. The order
  // by keeps the text independent of the order in which rows are stored.
  return engine_value(
      "select string_agg ( quenda::text , '|' order by obj_identifier ) from quenda");
}

std::string EditDialog::objects() {
  std::ostringstream text;
  vector_object_header o;
  memset(&o, 0, sizeof o);
  read_object_header(VECTOR_RECORD_INIT, 0, &o, &basin_header);
  EXPECT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, &o, &basin_header));
  for (uint32_t n = 0; n < basin_header.number_of_objects; ++n) {
    EXPECT_TRUE(read_object_header(VECTOR_RECORD_NEXT, 0, &o, &basin_header));
    // The vertex count is that of the first string, so each object needs at least one. Coordinates
    // print with the stream's six significant digits: -99.123456 shows as -99.1235.
    text << o.object_identifier << " " << int(o.status_flag) << " " << o.minimum_x_axis_coordinate
         << " " << o.maximum_x_axis_coordinate << " " << o.minimum_y_axis_coordinate << " "
         << o.maximum_y_axis_coordinate << " " << o.number_of_string_vertices[0] << ";";
  }
  read_object_header(VECTOR_RECORD_RELEASE, 0, &o, &basin_header);
  return text.str();
}

std::string EditDialog::status(int id) {
  return engine_value("select obj_status_flag from quenda where obj_identifier = " +
                      std::to_string(id));
}

}  // namespace basin_test
