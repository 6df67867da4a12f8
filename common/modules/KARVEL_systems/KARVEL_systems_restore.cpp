// The restore dialog: browses the archive tree under ORVEN_ARCHIVE, reads
// the product file of a chosen archive, shows what the archive holds in
// editable boxes and brings the layer back into the catalogue under the
// names in the boxes.
//
// The archive is only read, and only its regular files: the product and
// header files are copied (unpacked when packed) in this process into a
// private directory of its own, as the restore itself reads them (never
// beside the archive, never through a shell, so no name in the tree can run
// a command), and the copies go on every way out.
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KARVEL_systems_layer_dialogs.h"
#include "KARVEL_systems_lists.h"
#include "archive_reading.h"
#include "pg_access.h"
#include "shared_dialog.h"
#include "text_helpers.h"

Widget restore_bb;
unsigned char restore_open;
Widget restore_text, restore_list;
char restore_branch[ORVEN_PATH_SIZE];
Widget restore_text1, restore_text2, restore_text3, restore_text4, restore_text5;
Widget restore_label1, restore_label2, restore_label3, restore_label4, restore_label5;
char restore_table[ORVEN_NAME_SIZE];
char restore_filter[ORVEN_NAME_SIZE];
char restore_header[ORVEN_PATH_SIZE];
// What the last product file read describes: 0 nothing, 1 raster, 2 raster
// with an attribute table, 255 vector, 254 with an arc attribute table, 253
// with an object attribute table, 252 with both.
unsigned char restore_selected;

namespace {

Widget *const texts[5] = {&restore_text1, &restore_text2, &restore_text3, &restore_text4,
                          &restore_text5};
Widget *const labels[5] = {&restore_label1, &restore_label2, &restore_label3, &restore_label4,
                           &restore_label5};

void show_box(int index, const char *text, bool sensitive) {
  if (*texts[index] == nullptr) return;
  XmTextFieldSetString(*texts[index], const_cast<char *>(text));
  XtSetSensitive(*texts[index], sensitive);
  XtSetSensitive(*labels[index], sensitive);
}

std::string box_text(int index) {
  if (*texts[index] == nullptr) return "";
  char *value = XmTextFieldGetString(*texts[index]);
  std::string text = trimmed_text(value);
  XtFree(value);
  return text;
}

// Clear: nothing selected, the five boxes empty and greyed out.
void clear_boxes() {
  restore_selected = 0;
  for (int i = 0; i < 5; ++i) show_box(i, "", false);
}

// A file of the archive read through a private copy (the archive's own
// form first: the product file plain, the header packed), never through a
// link or anything but a regular file.  *copy is the copy; *missing tells
// that neither form is there.  False after a report.
bool copy_entry(const std::string &directory, const std::string &name, bool packed_first,
                archive::private_copies *copies, std::string *copy, bool *missing,
                const char *function) {
  *missing = false;
  archive::archived_file source;
  switch (archive::open_archived(directory, name, packed_first, &source)) {
    case archive::archived_state::found:
      break;
    case archive::archived_state::missing:
      *missing = true;
      return true;
    case archive::archived_state::not_regular:
      return report_failure_format(
          -1, function, 0, "Archived layer file \"%s\" is not a regular file", source.path.c_str());
    case archive::archived_state::failed:
      return report_failure(111, source.path.c_str(), function, 0);
  }
  if (!source.compressed) {
    // A plain file may still be arriving: copied once it has stopped growing.
    std::vector<char> look(source.path.begin(), source.path.end());
    look.push_back('\0');
    unsigned char exists = 0;
    int64_t size = 0;
    if (!check_file_stopped_growing(look.data(), &exists, &size)) return false;
  }
  if (copies->take(&source, name, copy)) return true;
  if (copies->no_directory())
    return report_failure_format(118, function, 0, "Unable to make a private directory in %s",
                                 archive::private_copies::place().c_str());
  if (source.compressed)
    return report_failure(303, ("gzip -cd \"" + source.path + "\"").c_str(), function, 0);
  return report_failure(106, source.path.c_str(), function, 0);
}

// The type letter, a blank and the name, as update_directory lists it.
void select_entry(const char *name) {
  const std::string text = std::string("f ") + name;
  XmString item = XmStringCreate(const_cast<char *>(text.c_str()), const_cast<char *>("LIST"));
  const int position = XmListItemPos(restore_list, item);
  if (position > 0 && !XmListPosSelected(restore_list, position)) {
    XmListSelectPos(restore_list, position, False);
    XmListSetKbdItemPos(restore_list, position);
  }
  XmStringFree(item);
}

// The entry chosen: the product file it names, read into the boxes.
bool examine_entry(archive::private_copies *copies) {
  static const char FUNCTION[] = "KARVEL_systems_12_01";
  // Step 1: Follow a directory
  const std::string before = restore_branch;
  if (!list_directory(restore_list, restore_branch)) return false;
  if (before != restore_branch) XmTextFieldSetString(restore_text, restore_branch);

  // Steps 2 and 3: The file chosen, or the product file of the directory entered
  std::string name, path;
  int *selected = nullptr;
  int count = 0;
  if (XmListGetSelectedPos(restore_list, &selected, &count) && count > 0) {
    const std::string entry = list_item_text(restore_list, selected[0]);
    name = entry.empty() ? "" : trimmed_text(entry.substr(1));
    XtFree(reinterpret_cast<char *>(selected));
    path = std::string(restore_branch) + "/" + name;
    if (path.size() > ORVEN_PATH_SIZE - 1) return report_failure(302, restore_branch, FUNCTION, 0);
  } else {
    if (std::string(restore_branch).size() + 8 > ORVEN_PATH_SIZE - 1)
      return report_failure(302, restore_branch, FUNCTION, 0);
    for (const char *candidate : {"product", "product.gz"}) {
      const std::string file = std::string(restore_branch) + "/" + candidate;
      struct stat status;
      if (stat(file.c_str(), &status) != 0) {
        if (errno != ENOENT) return report_failure(111, file.c_str(), FUNCTION, 0);
        continue;
      }
      if (S_ISDIR(status.st_mode)) continue;
      name = candidate;
      path = file;
      select_entry(candidate);
      break;
    }
  }

  // Step 4: Nothing that is a product file
  if (name != "product" && name != "product.gz") {
    clear_boxes();
    return true;
  }
  const std::string directory = std::string(restore_branch) + "/";

  // Step 5: A private copy: the plain product file the archive writes, else
  // its packed form
  std::string product;
  bool missing = false;
  if (!copy_entry(restore_branch, "product", false, copies, &product, &missing, FUNCTION))
    return false;
  if (missing) return report_failure(-1, "Archived layer product file does not exist", FUNCTION, 0);

  // Step 6: Its size
  clear_boxes();
  std::vector<char> product_path(product.begin(), product.end());
  product_path.push_back('\0');
  unsigned char exists = 0;
  int64_t size = 0;
  if (!check_file_stopped_growing(product_path.data(), &exists, &size)) return false;
  if (!exists) return report_failure(-1, "Archived layer product file does not exist", FUNCTION, 0);
  if (size == 0) return report_failure(-1, "Archived layer product file is empty", FUNCTION, 0);
  if (size > 511)
    return report_failure(-1, "Archived layer product file is too large", FUNCTION, 0);

  // Step 7: Its first line
  FILE *file = fopen(product.c_str(), "r");
  if (file == nullptr) return report_failure(101, product.c_str(), FUNCTION, 0);
  char text[512] = "";
  const size_t length = fread(text, 1, sizeof text - 1, file);
  const bool read_failed = ferror(file) != 0;
  if (fclose(file) != 0) return report_failure(102, product.c_str(), FUNCTION, 0);
  if (read_failed) return report_failure(106, product.c_str(), FUNCTION, 0);

  // Step 8: The five fields
  product_file_fields fields;
  int32_t id = parse_product_file(text, length, &fields);
  if (id != 0)
    return report_failure(-1, "Invalid archived layer product file format", FUNCTION, id);
  restore_selected = product_file_kind(fields.type);
  snprintf(restore_table, sizeof restore_table, "%s", fields.table);
  show_box(1, fields.layer, true);
  snprintf(restore_filter, sizeof restore_filter, "%s", fields.filter);
  const char *slash = strrchr(fields.header, '/');
  snprintf(restore_header, sizeof restore_header, "%s",
           slash != nullptr ? slash + 1 : fields.header);

  // Step 9: The header's path and name
  std::string header = directory + restore_header;
  if (header.size() > ORVEN_PATH_SIZE - 1 - 3)
    return report_failure(-1, "Invalid archived layer product file format", FUNCTION, 13);
  std::string shown = restore_header;
  if (shown.size() >= 4 && shown.compare(shown.size() - 4, 4, ".hdr") == 0)
    shown.erase(shown.size() - 4);
  show_box(0, shown.c_str(), true);

  // Step 10: The header file, its packed form first, as a private copy
  if (!copy_entry(restore_branch, restore_header, true, copies, &header, &missing, FUNCTION))
    return false;
  if (missing) return report_failure(-1, "Archived layer header file does not exist", FUNCTION, 0);
  std::vector<char> header_path(header.begin(), header.end());
  header_path.push_back('\0');
  if (!check_file_stopped_growing(header_path.data(), &exists, &size)) return false;
  if (!exists) return report_failure(-1, "Archived layer header file does not exist", FUNCTION, 0);
  if (size == 0) return report_failure(-1, "Archived layer header file is empty", FUNCTION, 0);

  // Step 11: The attribute tables its header names
  if (restore_selected == 1) {
    raster_header r;
    init_raster_header(&r);
    if (!read_raster_header(header_path.data(), &r)) return false;
    if (r.thematic && names_something(r.attribute_table)) {
      restore_selected = 2;
      show_box(2, r.attribute_table, true);
    }
    free_raster_header(&r);
  } else {
    vector_header v;
    init_vector_header(&v);
    if (!read_vector_header(header_path.data(), &v)) return false;
    if (v.arc_file && names_something(v.arc_attribute_table)) {
      restore_selected = 254;
      show_box(3, v.arc_attribute_table, true);
    }
    if (v.object_file && names_something(v.object_attribute_table)) {
      restore_selected = restore_selected == 254 ? 252 : 253;
      show_box(4, v.object_attribute_table, true);
    }
    free_vector_header(&v);
  }

  // Step 12: The copies go
  std::string kept;
  copies->clear(&kept);
  if (!kept.empty()) return report_failure(104, kept.c_str(), FUNCTION, 0);
  return true;
}

}  // namespace

void KARVEL_systems_clear_restore(void) {
  restore_bb = restore_text = restore_list = nullptr;
  restore_open = 0;
  for (int i = 0; i < 5; ++i) *texts[i] = *labels[i] = nullptr;
  restore_branch[0] = restore_table[0] = restore_filter[0] = restore_header[0] = '\0';
  restore_selected = 0;
}

bool KARVEL_systems_restore_refresh(void) {
  if (restore_bb == nullptr) return true;
  return update_directory(restore_list, restore_branch);
}

void KARVEL_systems_12(Widget, XtPointer, XtPointer) {
  static const char FUNCTION[] = "KARVEL_systems_12";
  // Step 1: Shown: nothing; built: shown again
  if (restore_open) return;
  if (restore_bb != nullptr) {
    XtManageChild(restore_bb);
    restore_open = 1;
    return;
  }
  // Step 3: The archive root, before anything is built
  const char *value = getenv("ORVEN_ARCHIVE");
  if (value == nullptr) {
    report_failure(301, "ORVEN_ARCHIVE", FUNCTION, 0);
    return;
  }
  const std::string root = trimmed_text(value);
  if (root.size() > ORVEN_PATH_SIZE - 1) {
    report_failure(302, root.c_str(), FUNCTION, 0);
    return;
  }

  // Step 2: The dialog
  restore_selected = 0;
  const std::string title =
      std::string(KARVEL_systems_dialog_caption()) + " Restore Archived GIS Layer";
  Widget board = shared_dialog_board(user_msg.top, "restore form", title.c_str(), 480, 100, 20, 20);
  XtAddCallback(board, XmNdestroyCallback, KARVEL_systems_12_99, nullptr);
  XtAddCallback(board, XmNfocusCallback, KARVEL_systems_12_97, nullptr);
  Widget label = nullptr;
  set_label(board, &label, "Archived GIS Layer Files", 20, 20, 0, 1);
  XmFontList fixed = fixed_font_list(board);
  set_text_box(board, &restore_text, nullptr, 20, 45, 440, 1, 1);
  XtVaSetValues(restore_text, XmNmaxLength, ORVEN_PATH_SIZE - 1, NULL);
  XtAddCallback(restore_text, XmNactivateCallback, KARVEL_systems_12_09, nullptr);

  // Step 4: The branch
  snprintf(restore_branch, sizeof restore_branch, "%s", root.c_str());
  XmTextFieldSetString(restore_text, restore_branch);

  // Step 5: List, boxes, buttons
  restore_list =
      layer_dialog_list(board, "restore list", 22, 85, 436, 10, KARVEL_systems_12_01, nullptr);
  const char *const captions[5] = {"Header File Name", "GIS Layer Name",
                                   "Raster Attributes Table Name", "Arc Attributes Table Name",
                                   "Object Attributes Table Name"};
  Position y = 290;
  for (int i = 0; i < 5; ++i) {
    set_label(board, labels[i], captions[i], 20, static_cast<Position>(y + 5), 0, 1);
    set_text_box(board, texts[i], nullptr, 246, y, 214, 1, 1);
    if (fixed != nullptr) XtVaSetValues(*texts[i], XmNfontList, fixed, NULL);
    y = static_cast<Position>(y + 40);
  }
  if (fixed != nullptr) XmFontListFree(fixed);
  clear_boxes();
  Widget separator = nullptr;
  set_separator(board, &separator, 20, static_cast<Position>(y + 5), 440);
  Widget button = nullptr;
  set_push_button(board, &button, "Restore", 20, static_cast<Position>(y + 25), 100,
                  KARVEL_systems_12_02, nullptr);
  set_push_button(board, &button, "Dismiss", 360, static_cast<Position>(y + 25), 100,
                  KARVEL_systems_12_08, nullptr);
  XtVaSetValues(board, XmNheight, static_cast<Dimension>(y + 25 + 30 + 20), NULL);

  // Step 6: On the screen, listed
  restore_bb = board;
  restore_open = 1;
  user_msg.parent = board;
  XtManageChild(board);
  force_update(board);
  if (!manage_cursors(1, board)) return;
  watch_cursor watch;
  update_directory(restore_list, restore_branch);
}

void KARVEL_systems_12_01(Widget, XtPointer, XtPointer) {
  watch_cursor watch;
  archive::private_copies copies;
  if (!examine_entry(&copies)) {
    // The failure step: nothing counts as selected; the copies go with
    // `copies`, the headers were freed where they were read.
    restore_selected = 0;
  }
}

void KARVEL_systems_12_02(Widget, XtPointer, XtPointer) {
  static const char FUNCTION[] = "KARVEL_systems_12_02";
  watch_cursor watch;
  // Step 1: A product file read
  if (restore_selected == 0) {
    pg_copy_error();
    report_failure(-1, "Archived layer product file not selected", FUNCTION, 0);
    return;
  }
  // Steps 2 to 4: The names in the boxes
  std::string layer = box_text(1), header = box_text(0);
  std::string raster = box_text(2), arc = box_text(3), object = box_text(4);
  const char *error = nullptr;
  int32_t code = 302;
  if (layer.empty())
    code = 428, error = "";
  else if (layer.size() > ORVEN_NAME_SIZE - 1)
    error = "GIS layer name";
  else if (header.empty())
    code = 426, error = "";
  else if (raster.size() > 18 || object.size() > 18 || arc.size() > 18)
    error = "Table name";
  // Step 5: The product file of the directory
  std::string product = std::string(restore_branch) + "/product";
  if (error == nullptr && product.size() > ORVEN_PATH_SIZE - 1) error = "Product file path";
  if (error != nullptr) {
    pg_copy_error();
    report_failure(code, error, FUNCTION, 0);
    return;
  }
  // Step 6: The layer comes back
  std::vector<char> p(product.begin(), product.end()), h(header.begin(), header.end()),
      l(layer.begin(), layer.end()), r(raster.begin(), raster.end()),
      o(object.begin(), object.end()), a(arc.begin(), arc.end());
  for (std::vector<char> *v : {&p, &h, &l, &r, &o, &a}) v->push_back('\0');
  if (!restore_layer(p.data(), h.data(), l.data(), r.data(), o.data(), a.data())) return;
  // Step 7: Every layer dialog lists it
  if (!layer_dialogs_refill()) return;
  // Step 8: The note
  layer_dialog_note("Layer \"" + layer + "\" successfully restored.");
}

void KARVEL_systems_12_08(Widget, XtPointer, XtPointer) {
  if (restore_bb != nullptr) XtUnmanageChild(restore_bb);
  restore_open = 0;
}

void KARVEL_systems_12_09(Widget, XtPointer, XtPointer) {
  static const char FUNCTION[] = "KARVEL_systems_12_09";
  char *value = XmTextFieldGetString(restore_text);
  const std::string text = trimmed_text(value);
  XtFree(value);
  if (text.empty()) return;
  // A longer directory than the branch holds is refused, the branch kept.
  if (text.size() > ORVEN_PATH_SIZE - 1) {
    report_failure(302, text.c_str(), FUNCTION, 0);
    XmTextFieldSetString(restore_text, restore_branch);
    return;
  }
  snprintf(restore_branch, sizeof restore_branch, "%s", text.c_str());
  watch_cursor watch;
  update_directory(restore_list, restore_branch);
}

void KARVEL_systems_12_97(Widget, XtPointer, XtPointer) {
  if (restore_bb != nullptr) user_msg.parent = restore_bb;
  KARVEL_systems_12_98();
}

void KARVEL_systems_12_98(void) {
  module_focus_message("Select archived GIS layer product file, press Restore ...");
}

void KARVEL_systems_12_99(Widget widget, XtPointer, XtPointer) {
  manage_cursors(255, widget);
  if (user_msg.parent == widget) user_msg.parent = user_msg.top;
  KARVEL_systems_clear_restore();
}
