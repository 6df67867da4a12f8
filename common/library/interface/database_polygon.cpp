// The database polygon dialog: the user picks an area layer of the catalogue
// and one of its named objects; the object's polygon, with all its rings, is
// loaded into db_poly for a processing module.
//
// db_poly owns its vertices and coordinates; every failure frees them and
// leaves the count at 0 (the names keep their last values).
#include "common_external.h"

#include <Xm/Label.h>
#include <Xm/List.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "layer_lists_internal.h"
#include "shared_dialog.h"

namespace {

struct dialog_state {
  Widget layer_list = nullptr;
  Widget object_list = nullptr;
  int layer_position = 1;  // list positions last chosen
  int object_position = 1;
  Widget message_parent = nullptr;  // in force when the dialog opened
} state;

void drop_polygon() {
  free(db_poly.vertices);
  free(db_poly.coordinates);
  db_poly.vertices = nullptr;
  db_poly.coordinates = nullptr;
  db_poly.number_shared_objects = 0;
}

// Error dialogs of the dialog's work appear over it.
struct message_parent_scope {
  Widget saved = user_msg.parent;
  message_parent_scope() {
    if (db_poly.bulletin_board != nullptr) user_msg.parent = db_poly.bulletin_board;
  }
  ~message_parent_scope() { user_msg.parent = saved; }
};

Widget create_list(Widget board, const char *name, Position x) {
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNwidth, 250);
  ++n;
  XtSetArg(args[n], XmNvisibleItemCount, 10);
  ++n;
  XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT);
  ++n;
  XtSetArg(args[n], XmNlistSizePolicy, XmCONSTANT);
  ++n;
  Widget list = XmCreateScrolledList(board, const_cast<char *>(name), args, n);
  XtVaSetValues(XtParent(list), XmNx, x, XmNy, 47, NULL);
  XtManageChild(list);
  return list;
}

// Opens a layer by name: its header read, its path in `path`.
Boolean open_header(char *layer, char *path, vector_header *header) {
  memset(header, 0, sizeof *header);
  init_vector_header(header);
  if (!get_GIS_file(layer, path)) return False;
  return read_vector_header(path, header);
}

}  // namespace

void database_polygon(void) {
  if (db_poly.bulletin_board != nullptr) return;
  // Step 1: the message parent kept and the first rows chosen
  state.message_parent = user_msg.parent;
  state.layer_position = state.object_position = 1;
  // Step 2: the dialog board and its callbacks
  Widget board = shared_dialog_board(db_poly.parent, "database_polygon bulletin board",
                                     db_poly.caption, 600, 280, 20, 20);
  XtAddCallback(board, XmNdestroyCallback, database_polygon_99, nullptr);
  XtAddCallback(board, XmNfocusCallback, database_polygon_97, nullptr);
  db_poly.bulletin_board = board;
  user_msg.parent = board;
  // Steps 3 and 4: the layer and feature lists with their labels
  shared_dialog_label(board, "database_polygon GIS Layer label", "GIS Layer", 20, 20);
  state.layer_list = create_list(board, "database_polygon GIS Layer list", 20);
  shared_dialog_label(board, "database_polygon Object label", "GIS Layer Feature", 315, 20);
  state.object_list = create_list(board, "database_polygon Object list", 315);
  XtAddCallback(state.layer_list, XmNbrowseSelectionCallback, database_polygon_01, nullptr);
  XtAddCallback(state.object_list, XmNbrowseSelectionCallback, database_polygon_02, nullptr);
  // Step 5: show the dialog, register it with the cursors, fill the layer list while busy
  XtManageChild(board);
  force_update(board);
  manage_cursors(1, board);
  manage_cursors(2, nullptr);
  bool ok = get_area_GIS_layers(state.layer_list);
  if (ok) XmListSelectPos(state.layer_list, 1, False);
  ok = ok && database_polygon_03();
  if (ok) XmListSelectPos(state.object_list, 1, False);
  ok = ok && database_polygon_04();
  manage_cursors(3, nullptr);
  // Step 6: the message parent back; a failed fill takes the dialog down
  user_msg.parent = state.message_parent;
  if (!ok) {
    drop_polygon();
    manage_cursors(255, board);
  }
}

void database_polygon_01(Widget, XtPointer, XtPointer) {
  message_parent_scope scope;
  int position = XmListGetKbdItemPos(state.layer_list);
  if (position == state.layer_position) {
    XmListSelectPos(state.layer_list, position, False);
    return;
  }
  manage_cursors(2, nullptr);
  state.layer_position = position;
  state.object_position = 1;
  if (database_polygon_03()) {
    XmListSelectPos(state.object_list, 1, False);
    database_polygon_04();
  } else {
    db_poly.number_shared_objects = 0;
  }
  manage_cursors(3, nullptr);
}

void database_polygon_02(Widget, XtPointer, XtPointer) {
  message_parent_scope scope;
  int position = XmListGetKbdItemPos(state.object_list);
  if (position == state.object_position) {
    XmListSelectPos(state.object_list, position, False);
    return;
  }
  manage_cursors(2, nullptr);
  state.object_position = position;
  database_polygon_04();
  manage_cursors(3, nullptr);
}

Boolean database_polygon_03(void) {
  static const char FUNCTION[] = "database_polygon_03";
  XmListDeleteAllItems(state.object_list);
  std::string name;
  if (!list_selected_item(state.layer_list, &name) || name.empty()) {
    drop_polygon();
    return report_failure(-1, "GIS layer name expected", FUNCTION, 0);
  }
  char layer[ORVEN_NAME_SIZE];
  snprintf(layer, sizeof layer, "%s", name.c_str());
  char path[ORVEN_PATH_SIZE] = "";
  vector_header header;
  int32_t count = 0;
  vector_names *names = nullptr;
  Boolean ok = open_header(layer, path, &header) &&
               get_vector_names(2, &header, &count, &names, user_msg.parent);
  for (int32_t k = 0; ok && k < count; ++k) list_add_sorted(state.object_list, names[k].name);
  get_vector_names(0, &header, &count, &names, user_msg.parent);
  free_vector_header(&header);
  if (!ok) drop_polygon();
  return ok;
}

Boolean database_polygon_04(void) {
  static const char FUNCTION[] = "database_polygon_04";
  std::string layer_name, object_name;
  if (!list_selected_item(state.layer_list, &layer_name) || layer_name.empty()) {
    drop_polygon();
    return report_failure(-1, "GIS layer name expected", FUNCTION, 0);
  }
  if (!list_selected_item(state.object_list, &object_name) || object_name.empty()) {
    drop_polygon();
    return report_failure(-1, "GIS layer object name expected", FUNCTION, 0);
  }
  char layer[ORVEN_NAME_SIZE], object[ORVEN_NAME_SIZE];
  snprintf(layer, sizeof layer, "%s", layer_name.c_str());
  snprintf(object, sizeof object, "%s", object_name.c_str());
  return database_polygon_05(layer, object);
}

Boolean database_polygon_05(char *layer, char *object) {
  static const char FUNCTION[] = "database_polygon_05";
  char path[ORVEN_PATH_SIZE] = "";
  vector_header header;
  vector_object_header record;
  read_object_header(VECTOR_RECORD_INIT, 0, &record, nullptr);
  bool opened = false;
  auto fail = [&](const char *text) {
    if (text != nullptr) report_failure(-1, text, FUNCTION, 0);
    read_object_header(VECTOR_RECORD_RELEASE, 0, &record, nullptr);
    if (opened) close_vector_file(&header);
    free_vector_header(&header);
    drop_polygon();
    return False;
  };
  // Step 1: the layer and the object named
  if (layer == nullptr || object == nullptr) {
    memset(&header, 0, sizeof header);
    init_vector_header(&header);
    return fail("NULL pointer passed in as argument");
  }
  if (!open_header(layer, path, &header)) return fail(nullptr);
  if (header.object_type != VECTOR_AREA) return fail("Selected GIS layer does not contain areas");
  // Step 2: the object's identifier and the layer's files opened
  int32_t id = 0;
  if (!get_vector_id(2, &header, object, &id, user_msg.parent)) return fail(nullptr);
  if (!open_vector_file(VECTOR_OPEN_READ, &header)) return fail(nullptr);
  opened = true;
  // Step 3: the object's record, which must not be deleted
  if (!read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, &header) ||
      !read_object_header(VECTOR_RECORD_FIND, static_cast<uint32_t>(id), &record, &header))
    return fail(nullptr);
  if (record.status_flag == VECTOR_DELETED)
    return fail("Selected object has been marked for deletion");
  if (!read_objects(&record, &header, nullptr)) return fail(nullptr);
  // Step 4: the vertices of every ring of the object
  const int32_t rings = header.number_shared_objects;
  int64_t total = 0;
  for (int32_t k = 0; k < rings; ++k) total += header.object_number_of_vertices[k];
  int32_t *vertices = static_cast<int32_t *>(malloc(sizeof(int32_t) * (rings > 0 ? rings : 1)));
  double *coordinates = static_cast<double *>(
      malloc(sizeof(double) * 2 * static_cast<size_t>(total > 0 ? total : 1)));
  if (vertices == nullptr || coordinates == nullptr) {
    free(vertices);
    free(coordinates);
    report_failure(300, "database polygon vertices array", FUNCTION, 0);
    return fail(nullptr);
  }
  memcpy(vertices, header.object_number_of_vertices, sizeof(int32_t) * static_cast<size_t>(rings));
  memcpy(coordinates, header.object_vertices, sizeof(double) * 2 * static_cast<size_t>(total));
  drop_polygon();
  db_poly.vertices = vertices;
  db_poly.coordinates = coordinates;
  db_poly.number_shared_objects = rings;
  // Step 5: the files closed and the polygon kept with its names
  read_object_header(VECTOR_RECORD_RELEASE, 0, &record, nullptr);
  close_vector_file(&header);
  free_vector_header(&header);
  snprintf(db_poly.layer, sizeof db_poly.layer, "%s", layer);
  snprintf(db_poly.object, sizeof db_poly.object, "%s", object);
  return True;
}

void database_polygon_97(Widget, XtPointer, XtPointer) {
  database_polygon_98();
}

void database_polygon_98(void) {
  shared_dialog_hint("Select both a GIS layer and a GIS layer feature from the list boxes ...");
}

void database_polygon_99(Widget widget, XtPointer, XtPointer) {
  manage_cursors(255, widget);
  state.layer_list = state.object_list = nullptr;
  db_poly.bulletin_board = nullptr;
}
