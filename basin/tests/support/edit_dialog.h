// The edit dialog's two lists on the small world: filled from a polygon,
// selected by text with XmListSelectPos, read back with XmStringGetLtoR.
#ifndef ORVEN_EDIT_DIALOG_H
#define ORVEN_EDIT_DIALOG_H

#include "edit_world.h"

#include <string>
#include <vector>

namespace basin_test {

class EditDialog : public EditWorld {
 protected:
  void SetUp() override;
  void TearDown() override;

  // fill_editlist on emptied lists; its report into *out.
  Boolean fill(char option, std::vector<double> polygon, std::string *out = nullptr);
  // Selects the items with these texts (the test fails on a missing one).
  void select(Widget list, const std::vector<std::string> &items);
  // process_edit_basin on the lists; its report into *out.
  Boolean apply(std::string *out = nullptr);
  // The texts of a list's items, or of its selected items.
  static std::vector<std::string> texts(Widget list, bool selected = false);

  // Whether the engine still holds a polygon for the next apply.
  static bool polygon_stored();
  // Every row of quenda, every object record of the working vector file,
  // and a basin's status flag, as text.
  std::string table();
  std::string objects();
  std::string status(int id);

  Widget from_ = nullptr;
  Widget to_ = nullptr;
};

}  // namespace basin_test

#endif
