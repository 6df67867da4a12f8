// Hand edits of basins in two calls: fill_editlist checks a drawn polygon,
// fills the edit dialog's "Change From" and "To" lists with the basins under
// it and keeps a copy of the polygon; process_edit_basin applies the user's
// choice to that polygon.  edit_cleanup drops the polygon when the dialog is
// cancelled.  The item texts are the protocol between the two calls.
#include "delineate_internal.h"
#include "layer_lists_internal.h"
#include "pg_access.h"

#include <Xm/List.h>
#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// The edit in progress: its option (1 move pixels, 2 make non-contributing,
// 3 make contributing) and the stored polygon (x, y pairs, closed), owned
// here; null when none is stored.
int32_t ioption = 0;
int32_t ivertices = 0;
double *icoordinates = nullptr;

static const char FILL_FUNCTION[] = "fill_edit_list";

const char NO_BASIN[] = "No Basin";
const char UNKNOWN_VALUE[] = "Unknown value";
const size_t UNKNOWN_VALUE_LENGTH = 13;
const char NON_CONTRIBUTING[] = "Non-Contributing Area";
const char CONTRIBUTING[] = "Contributing Area";

void drop_polygon() {
  free(icoordinates);
  icoordinates = nullptr;
}

// Inserts text at a fixed position (1 the top) without selecting it.
void list_insert(Widget list, const char *text, int position) {
  XmString item = XmStringCreate(const_cast<char *>(text), const_cast<char *>("LIST"));
  XmListAddItemUnselected(list, item, position);
  XmStringFree(item);
}

// The single ring of the drawn polygon prepared for object_intervals, its
// row intervals released on every path out.
struct prepared_ring {
  int32_t vertices;
  double *coordinates;
  int32_t count = 0;
  int32_t *pairs = nullptr;
  bool prepared = false;

  prepared_ring(int32_t v, double *c) : vertices(v), coordinates(c) {}
  ~prepared_ring() { release(); }
  prepared_ring(const prepared_ring &) = delete;
  prepared_ring &operator=(const prepared_ring &) = delete;

  Boolean prepare() {
    if (!object_intervals(INTERVALS_PREPARE, 1, &vertices, coordinates, &basin_raster_header, 0,
                          &count, &pairs))
      return False;
    prepared = true;
    return True;
  }
  Boolean row(int32_t r) {
    return object_intervals(INTERVALS_ROW, 1, &vertices, coordinates, &basin_raster_header, r,
                            &count, &pairs);
  }
  void release() {
    if (prepared)
      object_intervals(INTERVALS_RELEASE, 1, &vertices, coordinates, &basin_raster_header, 0,
                       &count, &pairs);
    prepared = false;
  }
};

// The list item of a basin number: "Basin <name>" for a row of quenda,
// "Unknown value <n>" without one.
Boolean basin_item(int32_t number, std::string *item) {
  pg_params params;
  params.int32(number);
  pg_result_ptr result;
  if (!pg_exec("select name from quenda where obj_identifier = $1 ", &params, &result)) {
    pg_copy_error();
    return report_failure_format(506, FILL_FUNCTION, 0, "%s quenda", ORVEN_schema);
  }
  if (PQntuples(result.get()) < 1) {
    *item = std::string(UNKNOWN_VALUE) + " " + std::to_string(number);
    return True;
  }
  std::string name = PQgetvalue(result.get(), 0, 0);
  size_t first = name.find_first_not_of(" \t");
  size_t last = name.find_last_not_of(" \t");
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  *item = "Basin " + name;
  return True;
}

}  // namespace

const double *edit_stored_polygon(int32_t *vertices, int32_t *option) {
  *vertices = ivertices;
  *option = ioption;
  return icoordinates;
}

Boolean fill_editlist(char option, Widget listbox1, Widget listbox2, int32_t vertices,
                      double *coordinates) {
  // Step 1: the call's option and polygon kept
  ioption = option;
  ivertices = vertices;

  // It reads and writes nothing of the layers: a failure leaves the
  // engine usable
  auto fail = [&](int32_t code, const char *text) {
    if (text != nullptr) report_failure(code, text, FILL_FUNCTION, 0);
    drop_polygon();
    return False;
  };

  // Step 2: the basin numbers met so far
  std::unordered_set<int32_t> met;
  try {
    met.reserve(256);
  } catch (const std::bad_alloc &) {
    return fail(300, "basin list");
  }

  // Step 3: the polygon
  if (vertices < 4) return fail(-1, "Too few polygon vertices");
  if (coordinates == nullptr) return fail(-1, "Polygon coordinate memory has not been allocated");
  const int64_t last = 2 * static_cast<int64_t>(vertices - 1);
  if (coordinates[0] != coordinates[last] || coordinates[1] != coordinates[last + 1])
    return fail(-1, "Polygon is not closed");
  double min_lon, max_lon, min_lat, max_lat;
  if (!polygon_limits(vertices, coordinates, &min_lon, &max_lon, &min_lat, &max_lat))
    return fail(-1, "Too few polygon vertices");

  // Step 4: the rows
  raster_header *r = &basin_raster_header;
  const int32_t first_row = std::max(y_to_row(max_lat, r), 0);
  const int32_t last_row = std::min(y_to_row(min_lat, r), r->number_of_rows - 1);

  // Step 5: the polygon's rings prepared
  prepared_ring ring(vertices, coordinates);
  if (!ring.prepare()) return fail(0, nullptr);

  // Step 6: the basins under the polygon, inside the RFC
  bool no_data_seen = false;
  std::vector<std::pair<int32_t, int32_t>> pieces;
  try {
    for (int32_t row = first_row; row <= last_row; ++row) {
      if (!ring.row(row) || !read_raster_file(row, r)) return fail(0, nullptr);
      edit_row_pieces(row, ring.count, ring.pairs, 0, r->number_of_columns - 1, &pieces);
      for (const auto &piece : pieces) {
        for (int32_t column = piece.first; column <= piece.second; ++column) {
          const double v = r->data[column];
          if (v == r->no_data_value) {
            no_data_seen = true;
            continue;
          }
          const int32_t number = std::abs(static_cast<int32_t>(v));
          if (!met.insert(number).second) continue;
          std::string item;
          if (!basin_item(number, &item)) return fail(0, nullptr);
          list_add_sorted(listbox1, item.c_str());
          if (option == 1 && item.compare(0, UNKNOWN_VALUE_LENGTH, UNKNOWN_VALUE) != 0)
            list_add_sorted(listbox2, item.c_str());
        }
      }
    }
  } catch (const std::bad_alloc &) {
    return fail(300, "basin list");
  }

  // Step 7: at least one basin under the polygon
  if (met.empty()) return fail(-1, "No basins were encountered");
  if (no_data_seen) {
    list_insert(listbox1, NO_BASIN, 1);
    if (option == 1) list_insert(listbox2, NO_BASIN, 1);
  }
  if (option != 1) {
    list_insert(listbox2, option == 2 ? NON_CONTRIBUTING : CONTRIBUTING, 1);
    XmListSelectPos(listbox2, 1, False);
  }

  // Step 8: the rings released
  ring.release();

  // Step 9: keep the polygon for the edit
  drop_polygon();
  const size_t doubles = 2 * static_cast<size_t>(vertices);
  icoordinates = static_cast<double *>(malloc(doubles * sizeof(double)));
  if (icoordinates == nullptr) return fail(300, "polygon vertices");
  memcpy(icoordinates, coordinates, doubles * sizeof(double));
  return True;
}

void edit_cleanup(void) {
  drop_polygon();
}

// ---------------------------------------------------------------------------
// process_edit_basin
// ---------------------------------------------------------------------------
namespace {

static const char EDIT_FUNCTION[] = "process_edit_basin";
const char PROGRAMMING_ERROR[] = "Serious programming error";
const char INVALID_FLOW[] = "Invalid flow direction value encountered";
const char NOT_SUPPORTED[] = "The data does not support your request";
const size_t LONGEST_ITEM = 70;

// Window values beside the basins' own: no basin inside the polygon, and a
// pixel reached by the split test.
const int16_t INSIDE_NO_BASIN = 32767;
const int16_t REACHED = 32766;

// A text of a list item as the edit uses it: trimmed on both sides.
std::string trimmed(const char *text) {
  std::string value = text == nullptr ? "" : text;
  size_t first = value.find_first_not_of(" \t");
  size_t last = value.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

std::vector<std::string> list_items(Widget list) {
  XmStringTable items = nullptr;
  int count = 0;
  XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, NULL);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    char *text = nullptr;
    if (!XmStringGetLtoR(items[i], const_cast<char *>("LIST"), &text)) text = nullptr;
    texts.push_back(trimmed(text));
    XtFree(text);
  }
  return texts;
}

std::vector<int> selected_positions(Widget list) {
  int *positions = nullptr;
  int count = 0;
  std::vector<int> result;
  if (XmListGetSelectedPos(list, &positions, &count) && positions != nullptr)
    result.assign(positions, positions + count);
  XtFree(reinterpret_cast<char *>(positions));
  return result;
}

bool is_no_basin(const std::string &text) {
  return text == NO_BASIN;
}
bool is_unknown(const std::string &text) {
  return text.compare(0, UNKNOWN_VALUE_LENGTH, UNKNOWN_VALUE) == 0;
}
// The basin name of a "Basin" item: its first five characters blanked and
// the rest trimmed.
std::string item_name(const std::string &text) {
  return text.size() <= 5 ? std::string() : trimmed(text.c_str() + 5);
}
// The name messages use: the basin name, or the item text of "No Basin" and
// "Unknown value" items.
std::string message_name(const std::string &text) {
  return is_no_basin(text) || is_unknown(text) ? text : item_name(text);
}

bool is_ror(const char *point_type) {
  return strcasecmp(point_type, "r") == 0;
}
bool is_ror_exact(const char *point_type) {
  return strcmp(point_type, "r") == 0;
}

// One selected "Change From" item, or the target, as the edit reads it.
struct edit_basin_row {
  std::string text;
  bool named = false;   // neither "No Basin" nor "Unknown value"
  int32_t id = 0;       // the no-data identifier for "No Basin"
  int32_t partner = 0;  // ror_basin_id
  char point_type[2] = "";
  double lat = 0, lng = 0;
  char includes_nca[2] = "";
  int16_t inside = 0;             // its inside marker in the window
  int32_t partner_elevation = 0;  // options 2 and 3: the partner's ror_elevation
};

// The state of one call, released on every path out.
struct edit_run {
  int32_t option;
  Widget from, to;
  int32_t no_data_id = 0;
  bool refused = false;              // a refusal: the polygon stays for the next apply
  basin_cell_box rebuilt;            // the boxes of the basins a flow-code edit rebuilt
  std::vector<outlet_drain> drains;  // option 2: cells below discharge points
  bool drains_read = false;

  std::vector<int16_t> window;
  std::vector<uint8_t> changed_codes;  // options 2 and 3: the codes changed, over the window
  int32_t first_column = 0, last_column = -1, first_row = 0, last_row = -1;
  int32_t columns = 0, rows = 0;

  vector_object_header object;
  bool object_ready = false;

  edit_basin_row target;
  bool target_is_basin = false;
  bool target_ror = false;
  int16_t target_marker = 0;
  int16_t reservoir_marker = 0;
  bool reservoir_set = false;

  ~edit_run() {
    if (object_ready) read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
    if (pg_is_prepared("sid1")) {
      pg_close("loop1");
      pg_release("sid1");
    }
    target_edit_basin = 0;
  }

  int64_t index(int32_t row, int32_t column) const {
    return static_cast<int64_t>(row - first_row) * columns + (column - first_column);
  }
  bool in_window(int32_t row, int32_t column) const {
    return row >= first_row && row <= last_row && column >= first_column && column <= last_column;
  }
  int16_t cell(int32_t row, int32_t column) const { return window[index(row, column)]; }
  static bool code_changed(const void *context, int32_t row, int32_t column) {
    const edit_run &run = *static_cast<const edit_run *>(context);
    return run.changed_codes[static_cast<size_t>(run.index(row, column))] != 0;
  }

  Boolean refuse(const std::string &text, int32_t id = 0) {
    refused = true;
    pg_clear_error();
    return report_failure(-1, text.c_str(), EDIT_FUNCTION, id);
  }
  // A failure found here; only the SQL codes carry a statement's state.
  Boolean fail(int32_t code, const std::string &text, int32_t id = 0) {
    if (code == -1 || code == 300) pg_clear_error();
    return report_failure(code, text.c_str(), EDIT_FUNCTION, id);
  }
  // The basin table does not hold what the list or the raster names: the
  // table's words, then what is missing or wrong.
  Boolean corrupted(const std::string &cause, int32_t id) {
    pg_clear_error();
    return basin_table_corrupted(EDIT_FUNCTION, id, cause);
  }
  Boolean bad_nca_flag(const edit_basin_row &row, int32_t id) {
    return corrupted("Basin " + item_name(row.text) + " has includes_nca \"" + row.includes_nca +
                         "\", neither y nor n",
                     id);
  }
  // An upstream basin whose outlet's codes no longer drain (changed while
  // the basin layer was closed): the edit, which links it again, is refused
  // in the words that name it.
  Boolean upstream_off_codes(int32_t id, int32_t step) {
    basin_info u;
    memset(&u, 0, sizeof u);
    if (!read_basin_record(static_cast<uint32_t>(id), &u)) return False;
    refused = true;
    return refuse_measure_again(u.name, EDIT_FUNCTION, step);
  }
  Boolean sql_fail(int32_t code, int32_t id) {
    pg_copy_error();
    return report_failure_format(code, EDIT_FUNCTION, id, "%s quenda", ORVEN_schema);
  }

  // Whether the cell or one of its eight neighbours inside the window
  // holds one of the values (with the cell itself when self is set).
  bool neighbour_holds(int32_t row, int32_t column, int16_t a, int16_t b, bool self) const {
    for (int32_t r = row - 1; r <= row + 1; ++r)
      for (int32_t c = column - 1; c <= column + 1; ++c) {
        if (!in_window(r, c) || (!self && r == row && c == column)) continue;
        const int16_t v = cell(r, c);
        if (v == a || v == b) return true;
      }
    return false;
  }

  // A flow value of the working flow raster, or false outside it.
  Boolean flow_value(int32_t row, int32_t column, double *value) {
    if (!inside_grid(&flow_header, row, column)) return False;
    if (!read_raster_file(row, &flow_header)) return False;
    *value = flow_header.data[column];
    return True;
  }

  Boolean read_by_name(const char *statement, const std::string &name, int32_t id,
                       pg_result_ptr *result) {
    pg_params params;
    params.text(name.c_str());
    if (!pg_exec(statement, &params, result)) return sql_fail(506, id);
    if (PQntuples(result->get()) < 1)
      return corrupted("Basin " + name + ", named in the list, has no row in the basin table", id);
    return True;
  }

  Boolean identify(const std::string &text, bool with_nca, int32_t id, edit_basin_row *row);
  Boolean make_window();
  Boolean mark_polygon();
  Boolean reservoir_precheck(const std::vector<int> &sources);
  Boolean check_source(const edit_basin_row &s);
  Boolean check_ror_into_nca(const edit_basin_row &s);
  Boolean split_test(const edit_basin_row &s, bool went_through_ror_check);
  Boolean joins_outlet(const edit_basin_row &b, const std::vector<int16_t> &moved,
                       const int16_t *required, bool *joined);
  Boolean widen_by_outline(int32_t id, int32_t box[4]);
  Boolean check_discharge_point(const edit_basin_row &s);
  Boolean check_upstream_points(const edit_basin_row &s);
  Boolean check_flow_data(const edit_basin_row &s);
  Boolean check_outer_ring(const edit_basin_row &s);
  Boolean check_outlet_drains(const edit_basin_row &s);
  Boolean check_own_reservoir(const edit_basin_row &s);
  Boolean check_reservoir_outlines(const edit_basin_row &s);
  Boolean check_holder_kept(const edit_basin_row &s);
  Boolean rebuild(int32_t option, const edit_basin_row &x, bool is_target);
  Boolean keep_given_up(const std::vector<withdrawn_run> &withdrawn, bool include_nca,
                        int32_t reservoir, bool *gave_back, std::vector<int32_t> *receivers);
  Boolean measure_receiver(int32_t id);
  Boolean move_pixels(edit_basin_row *s);
  Boolean change_flow_codes(const edit_basin_row &s);
  Boolean clear_work_marks();
};

// The row of a "Change From" item (step 7.1; with_nca: step 8's statement).
Boolean edit_run::identify(const std::string &text, bool with_nca, int32_t id,
                           edit_basin_row *row) {
  *row = edit_basin_row();
  row->text = text;
  if (text.empty()) return fail(-1, "Change from basin name is expected");
  if (text.size() > LONGEST_ITEM) return fail(-1, "Change from basin name is too long");
  if (is_unknown(text)) {
    std::string number = trimmed(text.c_str() + UNKNOWN_VALUE_LENGTH);
    int32_t value = 0;
    if (orven_atol(&number[0], &value) != 0) {
      pg_clear_error();
      return report_failure_format(-1, EDIT_FUNCTION, 0, "Unable to convert %s to integer",
                                   text.c_str());
    }
    // Without a row it has no point type (taken as an ordinary basin) and
    // is its own partner.
    row->id = value;
    row->partner = value;
  } else if (is_no_basin(text)) {
    row->id = row->partner = no_data_id;
  } else {
    pg_result_ptr result;
    const char *statement =
        with_nca ? "select obj_identifier , point_type , pnt_lat_adjusted , pnt_lng_adjusted , "
                   "ror_basin_id , includes_nca from quenda where name = $1 "
                 : "select obj_identifier , point_type , pnt_lat_adjusted , pnt_lng_adjusted , "
                   "ror_basin_id from quenda where name = $1 ";
    if (!read_by_name(statement, item_name(text), id, &result)) return False;
    PGresult *r = result.get();
    row->named = true;
    row->id = static_cast<int32_t>(strtol(PQgetvalue(r, 0, 0), nullptr, 10));
    basin_copy(row->point_type, sizeof row->point_type, trimmed(PQgetvalue(r, 0, 1)).c_str());
    row->lat = strtod(PQgetvalue(r, 0, 2), nullptr);
    row->lng = strtod(PQgetvalue(r, 0, 3), nullptr);
    row->partner =
        PQgetisnull(r, 0, 4) ? 0 : static_cast<int32_t>(strtol(PQgetvalue(r, 0, 4), nullptr, 10));
    if (with_nca)
      basin_copy(row->includes_nca, sizeof row->includes_nca, trimmed(PQgetvalue(r, 0, 5)).c_str());
  }
  row->inside = row->id == no_data_id ? INSIDE_NO_BASIN : static_cast<int16_t>(-row->id);
  return True;
}

// Step 3: the window over the polygon's box and a ring of one pixel, each
// pixel its basin's identifier (no data as itself).
Boolean edit_run::make_window() {
  raster_header *r = &basin_raster_header;
  double min_lon, max_lon, min_lat, max_lat;
  if (icoordinates == nullptr ||
      !polygon_limits(ivertices, icoordinates, &min_lon, &max_lon, &min_lat, &max_lat))
    return fail(-1, "Polygon coordinate memory has not been allocated");
  first_column = std::max(x_to_column(min_lon, r) - 1, 0);
  last_column = std::min(x_to_column(max_lon, r) + 1, r->number_of_columns - 1);
  first_row = std::max(y_to_row(max_lat, r) - 1, 0);
  last_row = std::min(y_to_row(min_lat, r) + 1, r->number_of_rows - 1);
  if (first_column > last_column || first_row > last_row)
    return fail(-1, "No basins were encountered");
  columns = last_column - first_column + 1;
  rows = last_row - first_row + 1;
  try {
    window.resize(static_cast<size_t>(rows) * columns);
  } catch (const std::bad_alloc &) {
    return fail(300, "basin map");
  }
  const int16_t no_data = static_cast<int16_t>(no_data_id);
  for (int32_t row = first_row; row <= last_row; ++row) {
    if (!read_raster_file(row, r)) return False;
    int16_t *out = &window[index(row, first_column)];
    for (int32_t column = first_column; column <= last_column; ++column) {
      const double v = r->data[column];
      *out++ =
          v == r->no_data_value ? no_data : static_cast<int16_t>(std::abs(static_cast<int32_t>(v)));
    }
  }
  return True;
}

// Step 5: the pixels inside the polygon (and the RFC) get their inside
// values.
Boolean edit_run::mark_polygon() {
  int32_t count = 0;
  int32_t *pairs = nullptr;
  raster_header *r = &basin_raster_header;
  if (!polygon_intervals(INTERVALS_PREPARE, ivertices, icoordinates, r, 0, &count, &pairs))
    return False;
  std::vector<std::pair<int32_t, int32_t>> pieces;
  const int16_t no_data = static_cast<int16_t>(no_data_id);
  Boolean ok = True;
  for (int32_t row = first_row; ok && row <= last_row; ++row) {
    if (!polygon_intervals(INTERVALS_ROW, ivertices, icoordinates, r, row, &count, &pairs)) {
      ok = False;
      break;
    }
    edit_row_pieces(row, count, pairs, first_column, last_column, &pieces);
    for (const auto &piece : pieces)
      for (int32_t column = piece.first; column <= piece.second; ++column) {
        int16_t &v = window[index(row, column)];
        v = v == no_data ? INSIDE_NO_BASIN : static_cast<int16_t>(-v);
      }
  }
  polygon_intervals(INTERVALS_RELEASE, ivertices, icoordinates, r, 0, &count, &pairs);
  return ok;
}

// Step 6: no non-contributing area beside a rain-on-reservoir basin.
Boolean edit_run::reservoir_precheck(const std::vector<int> &sources) {
  const std::vector<std::string> items = list_items(from);
  for (const std::string &item : items) {
    if (is_no_basin(item) || is_unknown(item)) continue;
    pg_result_ptr result;
    if (!read_by_name("select obj_identifier , point_type from quenda where name = $1 ",
                      item_name(item), 2, &result))
      return False;
    if (!is_ror_exact(trimmed(PQgetvalue(result.get(), 0, 1)).c_str())) continue;
    reservoir_marker = static_cast<int16_t>(strtol(PQgetvalue(result.get(), 0, 0), nullptr, 10));
    reservoir_set = true;
    for (int position : sources) {
      const std::string &text = items[position - 1];
      int16_t inside = INSIDE_NO_BASIN;
      if (!is_no_basin(text) && !is_unknown(text)) {
        pg_result_ptr source;
        if (!read_by_name("select obj_identifier from quenda where name = $1 ", item_name(text), 3,
                          &source))
          return False;
        inside = static_cast<int16_t>(-strtol(PQgetvalue(source.get(), 0, 0), nullptr, 10));
      }
      for (int32_t row = first_row + 1; row < last_row; ++row)
        for (int32_t column = first_column + 1; column < last_column; ++column)
          if (cell(row, column) == inside &&
              neighbour_holds(row, column, reservoir_marker,
                              static_cast<int16_t>(-reservoir_marker), true))
            return refuse("Can not put non-contributing area\ninto rain-on-reservoir basin\n" +
                          item_name(item));
    }
  }
  return True;
}

// Step 7.4: a rain-on-reservoir source must not take in non-contributing
// pixels.
Boolean edit_run::check_ror_into_nca(const edit_basin_row &s) {
  raster_header *f = &flow_header;
  for (int32_t row = first_row + 1; row < last_row; ++row) {
    if (!read_raster_file(row, f)) return False;
    for (int32_t column = first_column + 1; column < last_column; ++column) {
      const double v = f->data[column];
      if (v == f->no_data_value) continue;
      if (invalid_flow(v)) return fail(-1, INVALID_FLOW, 2);
      if (v > 8 && neighbour_holds(row, column, s.inside, s.inside, true))
        return refuse("Can not put rain-on-reservoir basin\n" + message_name(s.text) +
                      "\ninto non-contributing area");
    }
  }
  return True;
}

Boolean edit_run::split_test(const edit_basin_row &s, bool went_through_ror_check) {
  int16_t reference;
  if (option == 1)
    reference = went_through_ror_check ? s.inside : target_marker;
  else
    reference = reservoir_set ? reservoir_marker : 0;
  if (edit_split(window.data(), rows, columns, static_cast<int16_t>(s.id), reference))
    return refuse("Basin " + message_name(s.text) + "\nwould be split by the modification");
  return True;
}

// The cell box (first row, last row, first column, last column) widened by
// the extent of a basin's live outline and a ring of one cell.
Boolean edit_run::widen_by_outline(int32_t id, int32_t box[4]) {
  raster_header *r = &basin_raster_header;
  if (!read_object_header(VECTOR_RECORD_REWIND, 0, &object, &basin_header) ||
      !read_object_header(VECTOR_RECORD_FIND, static_cast<uint32_t>(id), &object, &basin_header))
    return False;
  box[0] = std::min(box[0], y_to_row(object.maximum_y_axis_coordinate, r) - 1);
  box[1] = std::max(box[1], y_to_row(object.minimum_y_axis_coordinate, r) + 1);
  box[2] = std::min(box[2], x_to_column(object.minimum_x_axis_coordinate, r) - 1);
  box[3] = std::max(box[3], x_to_column(object.maximum_x_axis_coordinate, r) + 1);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
  read_object_header(VECTOR_RECORD_INIT, 0, &object, &basin_header);
  return True;
}

// The rebuild traces a basin's outline from its discharge cell around the
// pixels joined to that cell (for a pair, around the pixels of both basins;
// a rain-on-reservoir basin's own outline around its pixels alone).  A
// pixel of the basin that does not join that cell once the move is made
// would stay in the basin outside its outline.  *joined: whether every
// pixel of b (with `required`, every pixel moved from the source of that
// inside marker) joins b's discharge cell once every source in `moved`
// (their inside markers) has given its pixels to the target.  The split
// test sees only the polygon's box and its ring; this looks at b's whole
// extent.
Boolean edit_run::joins_outlet(const edit_basin_row &b, const std::vector<int16_t> &moved,
                               const int16_t *required, bool *joined) {
  raster_header *r = &basin_raster_header;
  *joined = true;
  const int32_t discharge_row = y_to_row(b.lat, r);
  const int32_t discharge_column = x_to_column(b.lng, r);
  if (!inside_grid(r, discharge_row, discharge_column)) return True;
  const bool ror = is_ror(b.point_type);
  const int32_t partner = b.partner == no_data_id ? 0 : b.partner;

  // The extent: the window, the discharge cell and the outlines of the
  // basin and its partner
  int32_t box[4] = {std::min(first_row, discharge_row), std::max(last_row, discharge_row),
                    std::min(first_column, discharge_column),
                    std::max(last_column, discharge_column)};
  if (!widen_by_outline(b.id, box)) return False;
  if (partner != 0 && !widen_by_outline(partner, box)) return False;
  box[0] = std::max(box[0], 0);
  box[1] = std::min(box[1], r->number_of_rows - 1);
  box[2] = std::max(box[2], 0);
  box[3] = std::min(box[3], r->number_of_columns - 1);
  const int32_t map_rows = box[1] - box[0] + 1, map_columns = box[3] - box[2] + 1;

  // Each pixel as the move leaves it: 1 the basin, 2 its partner, 4 moved
  // from the required source.  In the delineation's kept block of cells:
  // the rebuild that follows needs it at least this large for the extent.
  const int32_t moved_to = target.id == no_data_id ? 0 : std::abs(target.id);
  cell_map<uint8_t> map;
  if (!map.allocate(static_cast<size_t>(map_rows) * map_columns)) return fail(300, "basin map");
  uint8_t *cell_class = map.data();
  for (int32_t row = box[0]; row <= box[1]; ++row) {
    if (!read_raster_columns(row, box[2], box[3], r)) return False;
    const bool window_row = row >= first_row && row <= last_row;
    for (int32_t column = box[2]; column <= box[3]; ++column) {
      const double v = r->data[column];
      int32_t id = v == r->no_data_value ? 0 : std::abs(static_cast<int32_t>(v));
      uint8_t bits = 0;
      if (window_row && column >= first_column && column <= last_column) {
        const int16_t w = cell(row, column);
        if ((w < 0 || w == INSIDE_NO_BASIN) &&
            std::find(moved.begin(), moved.end(), w) != moved.end()) {
          id = moved_to;
          if (required != nullptr && w == *required) bits = 4;
        }
      }
      *cell_class++ = id == 0 ? 0 : id == b.id ? bits | 1 : id == partner ? bits | 2 : 0;
    }
  }
  const int32_t start_row = discharge_row - box[0], start_column = discharge_column - box[2];
  const uint8_t pair = 1 | 2 | 4, own = 1 | 4;
  if (required != nullptr)
    *joined = edit_joined(map.data(), map_rows, map_columns, start_row, start_column,
                          ror ? own : pair, 4);
  else
    *joined =
        edit_joined(map.data(), map_rows, map_columns, start_row, start_column, pair, pair) &&
        (!ror || edit_joined(map.data(), map_rows, map_columns, start_row, start_column, own, own));
  return True;
}

// Step 7.6: the source's discharge point and the cell below it stay out of
// the polygon.
Boolean edit_run::check_discharge_point(const edit_basin_row &s) {
  raster_header *r = &basin_raster_header;
  const std::string message =
      "Basin " + message_name(s.text) + "'s\ndischarge point would be effected by the modification";
  const int32_t column = x_to_column(s.lng, r), row = y_to_row(s.lat, r);
  if (in_window(row, column) && cell(row, column) == s.inside) return refuse(message, 1);
  const int32_t flow_column = x_to_column(s.lng, &flow_header);
  const int32_t flow_row = y_to_row(s.lat, &flow_header);
  if (!inside_grid(&flow_header, flow_row, flow_column)) return fail(-1, PROGRAMMING_ERROR, 1);
  double v = 0;
  if (!flow_value(flow_row, flow_column, &v)) return False;
  // A code the outlet cannot drain from: the flow layer was edited while
  // the basin layer was closed, or the layer was opened over another flow
  // layer.  The basin cannot be built again there.
  const int32_t steps[] = {v == flow_header.no_data_value ? 2 : 0, invalid_flow(v) ? 3 : 0,
                           v == 0 ? 4 : 0, v == 10 ? 5 : 0, v > 8 ? 6 : 0};
  for (int32_t step : steps)
    if (step != 0) {
      refused = true;
      return refuse_measure_again(message_name(s.text).c_str(), EDIT_FUNCTION, step);
    }
  int32_t row_step = 0, column_step = 0;
  flow_step(static_cast<int>(v), &row_step, &column_step);
  if (in_window(row + row_step, column + column_step) &&
      cell(row + row_step, column + column_step) == s.inside)
    return refuse(message, 2);
  return True;
}

// Step 7.7: the cells into which the upstream basins' discharge points
// drain stay out of the polygon.
Boolean edit_run::check_upstream_points(const edit_basin_row &s) {
  const int32_t key = is_ror(s.point_type) ? s.partner : s.id;
  const char statement[] =
      "select obj_identifier, pnt_lat_adjusted, pnt_lng_adjusted from quenda where down_basin_id "
      "= ?";
  if (!pg_prepare("sid1", statement)) {
    pg_copy_error();
    return fail(512, statement);
  }
  pg_params params;
  params.int32(key);
  if (!pg_declare("loop1", "sid1", &params)) return sql_fail(510, 0);
  pg_result_ptr result;
  if (!pg_exec("fetch all from loop1", nullptr, &result)) return sql_fail(507, 0);
  struct upstream {
    int32_t id;
    double lat, lng;
  };
  std::vector<upstream> basins;
  for (int k = 0; k < PQntuples(result.get()); ++k)
    basins.push_back({static_cast<int32_t>(strtol(PQgetvalue(result.get(), k, 0), nullptr, 10)),
                      strtod(PQgetvalue(result.get(), k, 1), nullptr),
                      strtod(PQgetvalue(result.get(), k, 2), nullptr)});
  result.reset();
  if (!pg_close("loop1")) {
    pg_release("sid1");
    return sql_fail(511, 0);
  }
  pg_release("sid1");

  raster_header *r = &basin_raster_header;
  const std::string message = "Basin " + message_name(s.text) +
                              "'s\nupstream discharge point would be effected by the modification";
  const int16_t partner_inside =
      s.partner == no_data_id ? INSIDE_NO_BASIN : static_cast<int16_t>(-s.partner);
  for (const upstream &u : basins) {
    const int32_t column = x_to_column(u.lng, &flow_header), row = y_to_row(u.lat, &flow_header);
    double v = 0;
    if (!inside_grid(&flow_header, row, column)) return fail(-1, PROGRAMMING_ERROR, 7);
    if (!flow_value(row, column, &v)) return False;
    int32_t row_step = 0, column_step = 0;
    if (v < 1 || v > 8 || !flow_step(static_cast<int>(v), &row_step, &column_step))
      return upstream_off_codes(u.id, 8);
    const int32_t c_row = row + row_step, c_column = column + column_step;
    if (!inside_grid(r, c_row, c_column)) return fail(-1, PROGRAMMING_ERROR, 9);
    if (!in_window(c_row, c_column)) continue;
    if (!read_raster_file(c_row, r)) return False;
    const int32_t value = static_cast<int32_t>(r->data[c_column]);
    if (value == u.id) {
      // The point still lies inside u: one more step down.
      double w = 0;
      if (!inside_grid(&flow_header, c_row, c_column)) return fail(-1, PROGRAMMING_ERROR, 11);
      if (!flow_value(c_row, c_column, &w)) return False;
      if (w < 1 || w > 8 || !flow_step(static_cast<int>(w), &row_step, &column_step))
        return upstream_off_codes(u.id, 12);
      const int32_t d_row = c_row + row_step, d_column = c_column + column_step;
      if (!in_window(d_row, d_column)) continue;
      if (!read_raster_file(d_row, r)) return False;
      const int32_t beyond = static_cast<int32_t>(r->data[d_column]);
      // u's outlet drains back into u: its water never reaches the source
      if (std::abs(beyond) == u.id) return refuse("The data does not support your request", 14);
      if (beyond != s.id) return fail(-1, PROGRAMMING_ERROR, 14);
      if (cell(d_row, d_column) == s.inside) return refuse(message, 2);
    } else {
      const int32_t magnitude = std::abs(value);
      if (magnitude != s.id && magnitude != s.partner) return fail(-1, PROGRAMMING_ERROR, 10);
      const int16_t here = cell(c_row, c_column);
      // "No Basin" is the no-data identifier, as is an absent partner: the
      // two never match, or pixels that an upstream basin drains into could
      // leave the source.
      const bool partner_present = s.partner != no_data_id;
      const bool target_is_one =
          option == 1 && (target.id == s.id || (partner_present && target.id == s.partner));
      if ((here == s.inside || here == partner_inside) && !target_is_one) return refuse(message, 1);
    }
  }
  return True;
}

// Step 7 for one source item.
Boolean edit_run::check_source(const edit_basin_row &s) {
  const bool differ = option != 1 || s.id != target.id;
  const bool is_basin = s.id != no_data_id;
  // Step 7.2: no non-contributing area into a rain-on-reservoir basin
  if (option == 2 && s.named && is_ror_exact(s.point_type))
    return refuse("Can not put non-contributing area\ninto rain-on-reservoir basin\n" +
                  message_name(s.text));
  // Step 7.3: the source adjoins the target inside the window
  if (option == 1 && differ) {
    bool adjacent = false;
    for (int32_t row = first_row + 1; !adjacent && row < last_row; ++row)
      for (int32_t column = first_column + 1; !adjacent && column < last_column; ++column)
        if (cell(row, column) == s.inside &&
            neighbour_holds(row, column, target_marker, target_marker, false))
          adjacent = true;
    if (!adjacent)
      return refuse("Basin " + message_name(s.text) + " not adjacent\nto basin " +
                    message_name(target.text));
  }
  // Step 7.4: a rain-on-reservoir source takes in no non-contributing pixel
  const bool ror_source = s.named && is_ror(s.point_type);
  if (option == 1 && is_basin && ror_source && !check_ror_into_nca(s)) return False;
  // Step 7.5: the source stays in one piece
  if ((option == 1 || option == 2) && differ && is_basin &&
      (s.partner == no_data_id || ror_source) && !split_test(s, option == 1 && ror_source))
    return False;
  // Steps 7.6 and 7.7: discharge points stay with their basins
  if ((option == 1 || option == 2) && s.named) {
    if (!check_discharge_point(s) || !check_upstream_points(s)) return False;
  }
  if ((option == 2 || option == 3) && !check_flow_data(s)) return False;
  // No non-contributing cell where a discharge point drains, nor beside
  // the reservoir basin of a source rebuilt from its outlet
  if (option == 2 &&
      (!check_outlet_drains(s) || !check_own_reservoir(s) || !check_reservoir_outlines(s)))
    return False;
  // Pixels given to a basin stay out of the raster's outer ring
  if (option == 1 && differ && target_is_basin && !check_outer_ring(s)) return False;
  return True;
}

// The cell just below a basin's discharge point (of any basin, linked to a
// source or not, the source "No Basin" included) must keep its code: a
// non-contributing code there fails every later measure of that basin.
Boolean edit_run::check_outlet_drains(const edit_basin_row &s) {
  raster_header *r = &basin_raster_header;
  if (!drains_read) {
    const double half_x = r->x_axis_resolution / 2, half_y = r->y_axis_resolution / 2;
    if (!outlet_drains(column_to_x(first_column, r) - half_x, column_to_x(last_column, r) + half_x,
                       row_to_y(last_row, r) - half_y, row_to_y(first_row, r) + half_y,
                       EDIT_FUNCTION, &drains))
      return False;
    drains_read = true;
  }
  for (const outlet_drain &drain : drains)
    if (in_window(drain.row, drain.column) && cell(drain.row, drain.column) == s.inside) {
      refused = true;
      return refuse_outlet_drain(drain, EDIT_FUNCTION);
    }
  return True;
}

// A basin holding a rain-on-reservoir basin is labelled again from its
// outlet, and the labelling refuses non-contributing cells beside the
// reservoir basin: refused here, whether or not the reservoir basin lies
// under the polygon (the list's check sees only those that do).
Boolean edit_run::check_own_reservoir(const edit_basin_row &s) {
  if (!s.named || is_ror(s.point_type) || s.partner == 0 || s.partner == no_data_id) return True;
  const int16_t reservoir = static_cast<int16_t>(s.partner);
  bool touches = false;
  for (int32_t row = first_row; !touches && row <= last_row; ++row)
    for (int32_t column = first_column; !touches && column <= last_column; ++column)
      touches = cell(row, column) == s.inside &&
                neighbour_holds(row, column, reservoir, static_cast<int16_t>(-reservoir), true);
  if (!touches) return True;
  pg_params params;
  params.int32(s.partner);
  pg_result_ptr result;
  if (!pg_exec("select name from quenda where obj_identifier = $1 ", &params, &result))
    return sql_fail(506, 3);
  if (PQntuples(result.get()) < 1)
    return corrupted("The rain-on-reservoir basin " + std::to_string(s.partner) + " of basin " +
                         item_name(s.text) + " has no row in the basin table",
                     3);
  return refuse("Can not put non-contributing area\ninto rain-on-reservoir basin\n" +
                trimmed(PQgetvalue(result.get(), 0, 0)));
}

// A basin enclosed by a rain-on-reservoir basin lies inside that basin's
// outline, whose non-contributing area must stay none: refused with the
// words of the check above.
Boolean edit_run::check_reservoir_outlines(const edit_basin_row &s) {
  const int32_t box[4] = {first_row, last_row, first_column, last_column};
  struct inside_source {
    const edit_run *run;
    int16_t inside;
    static bool at(const void *context, int32_t row, int32_t column) {
      const inside_source &c = *static_cast<const inside_source *>(context);
      return c.run->cell(row, column) == c.inside;
    }
  } source{this, s.inside};
  std::string reservoir;
  if (!reservoir_outline_holding(box, inside_source::at, &source, EDIT_FUNCTION, &reservoir))
    return False;
  if (reservoir.empty()) return True;
  refused = true;
  return refuse_reservoir_nca(reservoir, EDIT_FUNCTION);
}

// A basin that holds a rain-on-reservoir basin has its outlet in the
// reservoir basin, so the discharge-point checks do not stop a move of the
// last pixels it has of its own; left without one it has no area, and its
// rebuild fails.  Refused before anything is written, as the delineation
// refuses a basin that would leave a holder empty.
Boolean edit_run::check_holder_kept(const edit_basin_row &s) {
  if (!s.named || is_ror(s.point_type) || s.partner == 0 || s.partner == no_data_id ||
      s.id == target.id)
    return True;
  // A pixel outside the polygon in the window
  const int16_t own = static_cast<int16_t>(s.id);
  for (int16_t v : window)
    if (v == own) return True;
  // Or one beyond the window, within the extent of its outline
  raster_header *r = &basin_raster_header;
  int32_t box[4] = {first_row, last_row, first_column, last_column};
  if (!widen_by_outline(s.id, box)) return False;
  box[0] = std::max(box[0], 0);
  box[1] = std::min(box[1], r->number_of_rows - 1);
  box[2] = std::max(box[2], 0);
  box[3] = std::min(box[3], r->number_of_columns - 1);
  for (int32_t row = box[0]; row <= box[1]; ++row) {
    if (!read_raster_columns(row, box[2], box[3], r)) return False;
    for (int32_t column = box[2]; column <= box[3]; ++column) {
      const double v = r->data[column];
      if (v != r->no_data_value && std::abs(static_cast<int32_t>(v)) == s.id &&
          !in_window(row, column))
        return True;
    }
  }
  return refuse("Rain-on-reservoir elevation exceeds basin elevation");
}

// No delineation lets a basin reach the two outermost rows or columns of
// the basin raster, and the rebuild of the target relies on it: its
// outline smoothing reads a ring of one cell around the basin's extent,
// which there can fall outside the raster.  Refused as the delineation
// refuses such a basin, before anything is written; only the window's
// cells in that ring are looked at.
Boolean edit_run::check_outer_ring(const edit_basin_row &s) {
  const int32_t raster_rows = basin_raster_header.number_of_rows;
  const int32_t raster_columns = basin_raster_header.number_of_columns;
  const int32_t west_end = std::min(last_column, 1);
  const int32_t east_start = std::max(first_column, raster_columns - 2);
  for (int32_t row = first_row; row <= last_row; ++row) {
    if (row < 2 || row >= raster_rows - 2) {
      for (int32_t column = first_column; column <= last_column; ++column)
        if (cell(row, column) == s.inside) return refuse(NOT_SUPPORTED);
      continue;
    }
    for (int32_t column = first_column; column <= west_end; ++column)
      if (cell(row, column) == s.inside) return refuse(NOT_SUPPORTED);
    for (int32_t column = east_start; column <= last_column; ++column)
      if (cell(row, column) == s.inside) return refuse(NOT_SUPPORTED);
  }
  return True;
}

// Options 2 and 3 change flow codes under the source's pixels: a pixel
// without a flow code has none to change.  Found here, before step 8
// writes the first row, the edit is refused with nothing written.
Boolean edit_run::check_flow_data(const edit_basin_row &s) {
  raster_header *f = &flow_header;
  for (int32_t row = first_row; row <= last_row; ++row) {
    bool held = false;
    for (int32_t column = first_column; !held && column <= last_column; ++column)
      held = cell(row, column) == s.inside;
    if (!held) continue;
    if (!read_raster_file(row, f)) return False;
    for (int32_t column = first_column; column <= last_column; ++column)
      if (cell(row, column) == s.inside && f->data[column] == f->no_data_value)
        return refuse(s.text + "\nholds pixels without flow directions", 19);
  }
  return True;
}

// Step 8, option 1: the source's pixels inside the polygon go to the
// target.  s->id becomes the no-data identifier when the last pixel moved
// lies outside the source's stored outline (the source is then not
// rebuilt).
Boolean edit_run::move_pixels(edit_basin_row *s) {
  raster_header *r = &basin_raster_header;
  bool wrote_negative = false;
  int32_t last_row_matched = -1, last_column_matched = -1;
  for (int32_t row = first_row; row <= last_row; ++row) {
    if (!read_raster_file(row, r)) return False;
    for (int32_t column = first_column; column <= last_column; ++column) {
      if (cell(row, column) != s->inside) continue;
      double &v = r->data[column];
      if (v == target.id) continue;
      last_row_matched = row;
      last_column_matched = column;
      if (target.id == no_data_id) {
        v = r->no_data_value;
      } else if (!target_ror) {
        v = -target.id;
        wrote_negative = true;
      } else {
        const bool negative = v != r->no_data_value && v < 0;
        v = negative ? -target.id : target.id;
        wrote_negative = wrote_negative || negative;
      }
    }
    shared_window_drop();
    edit_journal_keep_cells(r, row, first_column, last_column);
    if (!write_raster_file(row, r)) return False;
  }
  if (wrote_negative && -target.id < r->minimum_data_value) {
    r->minimum_data_value = -target.id;
    if (!write_raster_header(raster_header_path, r)) return False;
  }
  if (!s->named || last_row_matched < 0) return True;

  // The outline test on the last pixel moved
  if (!read_object_header(VECTOR_RECORD_REWIND, 0, &object, &basin_header) ||
      !read_object_header(VECTOR_RECORD_FIND, static_cast<uint32_t>(s->id), &object,
                          &basin_header) ||
      !read_object(&object, &basin_header))
    return False;
  int32_t count = 0;
  int32_t *pairs = nullptr;
  if (!object_intervals(INTERVALS_PREPARE, basin_header.number_shared_objects,
                        basin_header.object_number_of_vertices, basin_header.object_vertices, r,
                        last_row_matched, &count, &pairs))
    return False;
  Boolean ok = object_intervals(INTERVALS_ROW, basin_header.number_shared_objects,
                                basin_header.object_number_of_vertices,
                                basin_header.object_vertices, r, last_row_matched, &count, &pairs);
  bool inside = false;
  for (int32_t k = 0; ok && k < count; ++k)
    if (last_column_matched >= pairs[2 * k] && last_column_matched <= pairs[2 * k + 1])
      inside = true;
  object_intervals(INTERVALS_RELEASE, basin_header.number_shared_objects,
                   basin_header.object_number_of_vertices, basin_header.object_vertices, r, 0,
                   &count, &pairs);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
  read_object_header(VECTOR_RECORD_INIT, 0, &object, &basin_header);
  if (!ok) return False;
  if (!inside) s->id = no_data_id;
  return True;
}

// Step 8, options 2 and 3: the flow codes under the source's pixels.
Boolean edit_run::change_flow_codes(const edit_basin_row &s) {
  raster_header *f = &flow_header;
  if (changed_codes.empty()) {
    try {
      changed_codes.assign(window.size(), 0);
    } catch (const std::bad_alloc &) {
      return report_failure(300, "flow direction raster map", EDIT_FUNCTION, 0);
    }
  }
  for (int32_t row = first_row; row <= last_row; ++row) {
    if (!read_raster_file(row, f)) return False;
    for (int32_t column = first_column; column <= last_column; ++column) {
      if (cell(row, column) != s.inside) continue;
      double &v = f->data[column];
      if (v == f->no_data_value) return fail(-1, PROGRAMMING_ERROR, 19);
      if (invalid_flow(v)) return fail(-1, INVALID_FLOW, 2);
      if (option == 2 && v < 10)
        v += 10;
      else if (option == 3 && v >= 10)
        v -= 10;
      else
        continue;
      flow_edited = 1;
      flow_changes_not_saved = 1;
      changed_codes[static_cast<size_t>(index(row, column))] = 1;
    }
    edit_journal_keep_cells(f, row, first_column, last_column);
    if (!write_raster_file(row, f)) return False;
  }
  return True;
}

// Step 9: the work marker a rebuild can leave goes back to no data.
Boolean edit_run::clear_work_marks() {
  raster_header *r = &basin_raster_header;
  for (int32_t row = first_row; row <= last_row; ++row) {
    if (!read_raster_file(row, r)) return False;
    for (int32_t column = first_column; column <= last_column; ++column)
      if (r->data[column] == MARK_ROR_NEGATIVE) r->data[column] = r->no_data_value;
    shared_window_drop();
    edit_journal_keep_cells(r, row, first_column, last_column);
    if (!write_raster_file(row, r)) return False;
  }
  return True;
}

}  // namespace

bool edit_split(int16_t *window, int32_t rows, int32_t columns, int16_t s, int16_t reference) {
  const int64_t cells = static_cast<int64_t>(rows) * columns;
  auto touches = [&](int64_t i) {
    const int32_t row = static_cast<int32_t>(i / columns);
    const int32_t column = static_cast<int32_t>(i % columns);
    for (int32_t r = row - 1; r <= row + 1; ++r)
      for (int32_t c = column - 1; c <= column + 1; ++c) {
        if ((r == row && c == column) || r < 0 || r >= rows || c < 0 || c >= columns) continue;
        if (window[static_cast<int64_t>(r) * columns + c] == reference) return true;
      }
    return false;
  };
  // The seed: the first pixel of s beside the reference.
  int64_t seed = -1;
  for (int64_t i = 0; i < cells && seed < 0; ++i)
    if (window[i] == s && touches(i)) seed = i;
  if (seed < 0) return false;

  // The repeated passes of the flood reach the pixels of s connected to
  // the seed through their eight neighbours: one worklist, each pixel once.
  std::vector<int64_t> work;
  window[seed] = REACHED;
  work.push_back(seed);
  while (!work.empty()) {
    const int32_t row = static_cast<int32_t>(work.back() / columns);
    const int32_t column = static_cast<int32_t>(work.back() % columns);
    work.pop_back();
    for (int32_t r = row - 1; r <= row + 1; ++r)
      for (int32_t c = column - 1; c <= column + 1; ++c) {
        if (r < 0 || r >= rows || c < 0 || c >= columns) continue;
        const int64_t k = static_cast<int64_t>(r) * columns + c;
        if (window[k] != s) continue;
        window[k] = REACHED;
        work.push_back(k);
      }
  }
  bool split = false;
  for (int64_t i = 0; i < cells; ++i) {
    if (window[i] == s && !split && touches(i)) split = true;
    if (window[i] == REACHED) window[i] = s;
  }
  return split;
}

bool edit_joined(uint8_t *map, int32_t rows, int32_t columns, int32_t start_row,
                 int32_t start_column, uint8_t members, uint8_t required) {
  const uint8_t MARK = 0x80;
  const int64_t cells = static_cast<int64_t>(rows) * columns;
  int64_t count = 0;
  for (int64_t i = 0; i < cells; ++i)
    if ((map[i] & required) != 0) ++count;
  if (count == 0) return true;
  if (start_row < 0 || start_row >= rows || start_column < 0 || start_column >= columns)
    return false;
  auto open = [&](uint8_t v) { return (v & members) != 0 && (v & MARK) == 0; };

  // The flood by runs along the rows: a run reached marks the runs of the
  // rows above and below that touch it (corners included) for a visit.
  // Each cell is marked once and each run's neighbourhood scanned once, so
  // the work stays linear and the worklist holds runs, not cells.
  int64_t reached = 0;
  std::vector<std::pair<int32_t, int32_t>> work;
  work.emplace_back(start_row, start_column);
  while (!work.empty()) {
    const int32_t row = work.back().first, column = work.back().second;
    work.pop_back();
    uint8_t *line = map + static_cast<int64_t>(row) * columns;
    if (!open(line[column])) continue;
    int32_t left = column, right = column;
    while (left > 0 && open(line[left - 1])) --left;
    while (right < columns - 1 && open(line[right + 1])) ++right;
    for (int32_t c = left; c <= right; ++c) {
      if ((line[c] & required) != 0) ++reached;
      line[c] |= MARK;
    }
    for (int32_t next = row - 1; next <= row + 1; next += 2) {
      if (next < 0 || next >= rows) continue;
      const uint8_t *other = map + static_cast<int64_t>(next) * columns;
      bool in_run = false;
      for (int32_t c = std::max(left - 1, 0); c <= std::min(right + 1, columns - 1); ++c) {
        const bool here = open(other[c]);
        if (here && !in_run) work.emplace_back(next, c);
        in_run = here;
      }
    }
  }
  for (int64_t i = 0; i < cells; ++i) map[i] &= static_cast<uint8_t>(~MARK);
  return reached == count;
}

namespace {

// The basins other than the pair itself that drain into the pair lose
// that link in their rows (their outline records keep it until
// clear_stale_links); *unlinked lists them.
Boolean unlink_upstream(const std::vector<int32_t> &pair, std::vector<int32_t> *unlinked) {
  for (int32_t b : pair) {
    pg_params key;
    key.int32(b);
    key.int32(pair.front());
    key.int32(pair.back());
    pg_result_ptr result;
    if (!pg_exec("update quenda set down_basin_id = 0 where down_basin_id = $1 and "
                 "obj_identifier <> $2 and obj_identifier <> $3 returning obj_identifier ",
                 &key, &result)) {
      pg_copy_error();
      return report_failure_format(516, EDIT_FUNCTION, 24, "%s quenda", ORVEN_schema);
    }
    for (int k = 0; k < PQntuples(result.get()); ++k)
      unlinked->push_back(
          static_cast<int32_t>(strtol(PQgetvalue(result.get(), k, 0), nullptr, 10)));
  }
  return True;
}

// The unlinked basins that the rebuild did not link again drain into no
// basin: their outline records say so too.
Boolean clear_stale_links(const std::vector<int32_t> &unlinked) {
  if (unlinked.empty()) return True;
  vector_object_header record;
  read_object_header(VECTOR_RECORD_INIT, 0, &record, &basin_header);
  struct release {
    vector_object_header *o;
    ~release() { read_object_header(VECTOR_RECORD_RELEASE, 0, o, &basin_header); }
  } releaser{&record};
  for (int32_t u : unlinked) {
    pg_params key;
    key.int32(u);
    pg_result_ptr result;
    if (!pg_exec("select down_basin_id from quenda where obj_identifier = $1 ", &key, &result) ||
        PQntuples(result.get()) < 1) {
      pg_copy_error();
      return report_failure_format(506, EDIT_FUNCTION, 25, "%s quenda", ORVEN_schema);
    }
    const bool linked =
        !PQgetisnull(result.get(), 0, 0) && atoi(PQgetvalue(result.get(), 0, 0)) != 0;
    result.reset();
    if (!linked && !link_downstream(static_cast<uint32_t>(u), 0, &record, EDIT_FUNCTION, 26))
      return False;
  }
  return True;
}

// A flow-code edit's rebuild labels the basin again from its outlet, and
// the pixels it held that do not drain there (pixels given to it by hand,
// which drain into the basin they came from) are not labelled.  Each such
// pixel stays with the basin that held it, as its non-contributing pixel
// (-id, as a move by hand writes it), when it joins that basin's pixels
// (a reservoir basin's pixel its own alone; reservoir: the rebuilt pair's
// reservoir basin, 0 none), unless it is non-contributing:
// with the basin's non-contributing areas left out, a pixel whose water
// runs over the pixels given up into a non-contributing code (one the
// edit made so, or one changed while the layer was closed) leaves the
// basin, as a delineation leaves it out.  A pixel kept but joined to the
// basin only through pixels that left goes, by the link rule, to the
// plain basin its water enters over them.  withdrawn: the runs of pixels
// the rebuild's withdrawal set to no data.  *gave_back: some pixel went
// back, so the basin is to be measured again from its pixels; *receivers:
// the basins that took pixels by the link rule, to be measured again
// too.  Linear in the pixels withdrawn: each pixel given up is followed
// downstream once.
Boolean edit_run::keep_given_up(const std::vector<withdrawn_run> &withdrawn, bool include_nca,
                                int32_t reservoir, bool *gave_back,
                                std::vector<int32_t> *receivers) {
  raster_header *r = &basin_raster_header;
  raster_header *f = &flow_header;
  *gave_back = false;
  receivers->clear();
  struct given_up {
    int32_t row, column, id;
  };
  std::vector<given_up> cells;
  int32_t map_first_row = INT32_MAX, map_last_row = INT32_MIN;
  int32_t map_first_column = INT32_MAX, map_last_column = INT32_MIN;
  std::vector<withdrawn_run> runs(withdrawn);
  std::sort(runs.begin(), runs.end(), [](const withdrawn_run &a, const withdrawn_run &b) {
    return a.row != b.row ? a.row < b.row : a.first_column < b.first_column;
  });
  // Step 1: the pixels withdrawn that the rebuild left without a basin
  for (size_t k = 0; k < runs.size();) {
    const int32_t row = runs[k].row;
    int32_t from = runs[k].first_column, to = runs[k].last_column;
    size_t end = k;
    for (; end < runs.size() && runs[end].row == row; ++end) {
      from = std::min(from, runs[end].first_column);
      to = std::max(to, runs[end].last_column);
    }
    if (!read_raster_columns(row, from, to, r)) return False;
    for (; k < end; ++k)
      for (int32_t column = runs[k].first_column; column <= runs[k].last_column; ++column) {
        if (r->data[column] != r->no_data_value) continue;
        cells.push_back({row, column, std::abs(runs[k].value)});
        map_first_row = std::min(map_first_row, row);
        map_last_row = std::max(map_last_row, row);
        map_first_column = std::min(map_first_column, column);
        map_last_column = std::max(map_last_column, column);
      }
  }
  if (cells.empty()) return True;

  // Step 2: a map of their box and a ring of one cell: the pixels given
  // up, the codes, and the pixels of the basins they came from
  map_first_row = std::max(map_first_row - 1, 0);
  map_last_row = std::min(map_last_row + 1, r->number_of_rows - 1);
  map_first_column = std::max(map_first_column - 1, 0);
  map_last_column = std::min(map_last_column + 1, r->number_of_columns - 1);
  const int32_t width = map_last_column - map_first_column + 1;
  const int64_t size = static_cast<int64_t>(map_last_row - map_first_row + 1) * width;
  enum : uint8_t { NONE = 0, GIVEN_UP = 1, HOLDER = 2 };
  std::vector<uint8_t> kind, state;
  std::vector<int8_t> code;
  std::vector<int32_t> id_at;
  try {
    kind.assign(static_cast<size_t>(size), NONE);
    state.assign(static_cast<size_t>(size), 0);
    code.assign(static_cast<size_t>(size), -1);
    id_at.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "basin raster map", EDIT_FUNCTION, 0);
  }
  auto at = [&](int32_t row, int32_t column) {
    return static_cast<int64_t>(row - map_first_row) * width + (column - map_first_column);
  };
  std::unordered_set<int32_t> holders;
  for (const given_up &g : cells) {
    kind[static_cast<size_t>(at(g.row, g.column))] = GIVEN_UP;
    id_at[static_cast<size_t>(at(g.row, g.column))] = g.id;
    holders.insert(g.id);
  }
  for (int32_t row = map_first_row; row <= map_last_row; ++row) {
    if (!read_raster_columns(row, map_first_column, map_last_column, r)) return False;
    for (int32_t column = map_first_column; column <= map_last_column; ++column) {
      const double v = r->data[column];
      if (v == r->no_data_value) continue;
      const int32_t id = std::abs(static_cast<int32_t>(v));
      // A pixel given up reads no data: it keeps its holder here
      id_at[static_cast<size_t>(at(row, column))] = id;
      if (holders.count(id) != 0) kind[static_cast<size_t>(at(row, column))] = HOLDER;
    }
    if (!read_raster_columns(row, map_first_column, map_last_column, f)) return False;
    for (int32_t column = map_first_column; column <= map_last_column; ++column) {
      const double v = f->data[column];
      if (v != f->no_data_value && !invalid_flow(v))
        code[static_cast<size_t>(at(row, column))] = static_cast<int8_t>(v);
    }
  }

  // Step 3: left out are the pixels whose water runs over pixels given up
  // into a non-contributing code (only when the basin leaves its non-
  // contributing areas out).  Each walk stops at a pixel already decided
  // or one it met before.
  enum : uint8_t { UNKNOWN = 0, WALKING = 1, KEPT = 2, LEFT_OUT = 3 };
  const bool leaves_nca_out = !include_nca;
  std::vector<int64_t> walk;
  for (const given_up &g : cells) {
    int32_t row = g.row, column = g.column;
    uint8_t decided = KEPT;
    walk.clear();
    while (true) {
      const int64_t i = at(row, column);
      if (state[static_cast<size_t>(i)] == KEPT || state[static_cast<size_t>(i)] == LEFT_OUT) {
        decided = state[static_cast<size_t>(i)];
        break;
      }
      if (state[static_cast<size_t>(i)] == WALKING) break;  // the water runs in a circle
      if (leaves_nca_out && code[static_cast<size_t>(i)] >= 10) {
        decided = LEFT_OUT;
        walk.push_back(i);
        break;
      }
      state[static_cast<size_t>(i)] = WALKING;
      walk.push_back(i);
      int32_t dr = 0, dc = 0;
      const int c = code[static_cast<size_t>(i)];
      if (!flow_step(c > 10 ? c - 10 : c, &dr, &dc)) break;
      row += dr;
      column += dc;
      if (row < map_first_row || row > map_last_row || column < map_first_column ||
          column > map_last_column || kind[static_cast<size_t>(at(row, column))] != GIVEN_UP)
        break;
    }
    for (int64_t i : walk) state[static_cast<size_t>(i)] = decided;
  }

  // Step 4: of the pixels kept, those joined to their basin's pixels
  // (through kept pixels and the eight neighbours) go back.  A pair gives
  // up the pixels of both its basins, and the holder's outline is traced
  // round the two together, the reservoir basin's round its own pixels
  // alone: a holder's pixel joins through the pixels of either, a
  // reservoir basin's pixel only through its own (one joined only to the
  // holder's would lie outside the reservoir basin's outline).
  std::vector<int64_t> work;
  std::vector<uint8_t> joined(static_cast<size_t>(size), 0);
  auto joins_through = [&](int32_t id, int32_t through) {
    return id != reservoir || through == reservoir;
  };
  auto beside_holder = [&](int32_t row, int32_t column, int32_t id) {
    for (int32_t rr = std::max(row - 1, map_first_row); rr <= std::min(row + 1, map_last_row); ++rr)
      for (int32_t cc = std::max(column - 1, map_first_column);
           cc <= std::min(column + 1, map_last_column); ++cc) {
        const size_t k = static_cast<size_t>(at(rr, cc));
        if (kind[k] == HOLDER && joins_through(id, id_at[k])) return true;
      }
    return false;
  };
  for (const given_up &g : cells) {
    const int64_t i = at(g.row, g.column);
    if (state[static_cast<size_t>(i)] != KEPT || !beside_holder(g.row, g.column, g.id)) continue;
    joined[static_cast<size_t>(i)] = 1;
    work.push_back(i);
  }
  while (!work.empty()) {
    const size_t from = static_cast<size_t>(work.back());
    const int32_t row = map_first_row + static_cast<int32_t>(work.back() / width);
    const int32_t column = map_first_column + static_cast<int32_t>(work.back() % width);
    work.pop_back();
    for (int32_t rr = std::max(row - 1, map_first_row); rr <= std::min(row + 1, map_last_row); ++rr)
      for (int32_t cc = std::max(column - 1, map_first_column);
           cc <= std::min(column + 1, map_last_column); ++cc) {
        const size_t k = static_cast<size_t>(at(rr, cc));
        if (kind[k] != GIVEN_UP || state[k] != KEPT || joined[k] != 0 ||
            !joins_through(id_at[k], id_at[from]))
          continue;
        joined[k] = 1;
        work.push_back(static_cast<int64_t>(k));
      }
  }

  // Step 5: a pixel kept that is joined to its basin only through pixels
  // left out goes where its water goes, by the link rule: to the basin
  // whose pixel it enters over such pixels, when that is a plain basin
  // (a pixel entering none stays out).  The pixels on the way go with it,
  // so the basin receiving them holds them joined to its own.
  std::vector<int32_t> receiver(static_cast<size_t>(size), 0);
  std::vector<uint8_t> on_walk(static_cast<size_t>(size), 0);
  std::unordered_map<int32_t, bool> plain;
  for (const given_up &g : cells) {
    const int64_t start = at(g.row, g.column);
    if (state[static_cast<size_t>(start)] != KEPT || joined[static_cast<size_t>(start)] != 0 ||
        receiver[static_cast<size_t>(start)] != 0)
      continue;
    walk.clear();
    int32_t row = g.row, column = g.column, into = 0;
    while (true) {
      const size_t i = static_cast<size_t>(at(row, column));
      if (kind[i] != GIVEN_UP) {
        into = id_at[i];
        break;
      }
      if (receiver[i] != 0) {
        into = receiver[i];
        break;
      }
      if (state[i] != KEPT || joined[i] != 0 || on_walk[i] != 0) break;
      on_walk[i] = 1;
      walk.push_back(static_cast<int64_t>(i));
      int32_t dr = 0, dc = 0;
      const int c = code[i];
      if (!flow_step(c > 10 ? c - 10 : c, &dr, &dc)) break;
      row += dr;
      column += dc;
      if (row < map_first_row || row > map_last_row || column < map_first_column ||
          column > map_last_column)
        break;
    }
    if (into <= 0 || holders.count(into) != 0) into = -1;  // stays out
    if (into > 0 && plain.count(into) == 0) {
      pg_params key;
      key.int32(into);
      pg_result_ptr result;
      if (!pg_exec("select point_type , ror_basin_id from quenda where obj_identifier = $1 ", &key,
                   &result))
        return sql_fail(506, 0);
      plain[into] = PQntuples(result.get()) > 0 && trimmed(PQgetvalue(result.get(), 0, 0)) != "r" &&
                    strcasecmp(trimmed(PQgetvalue(result.get(), 0, 0)).c_str(), "r") != 0 &&
                    (PQgetisnull(result.get(), 0, 1) || atoi(PQgetvalue(result.get(), 0, 1)) == 0);
    }
    if (into > 0 && !plain[into]) into = -1;
    for (int64_t i : walk) {
      receiver[static_cast<size_t>(i)] = into;
      on_walk[static_cast<size_t>(i)] = 0;
    }
  }

  // Step 6: written back, row by row (the pixels are in row order)
  std::unordered_set<int32_t> written_ids;
  for (size_t k = 0; k < cells.size();) {
    const int32_t row = cells[k].row;
    size_t end = k;
    bool any = false;
    for (; end < cells.size() && cells[end].row == row; ++end)
      any = any || joined[static_cast<size_t>(at(row, cells[end].column))] != 0;
    for (size_t j = k; j < end; ++j)
      any = any || receiver[static_cast<size_t>(at(row, cells[j].column))] > 0;
    if (!any) {
      k = end;
      continue;
    }
    if (!read_raster_file(row, r)) return False;
    for (; k < end; ++k) {
      const size_t i = static_cast<size_t>(at(row, cells[k].column));
      const int32_t to = joined[i] != 0 ? cells[k].id : receiver[i];
      if (to <= 0) continue;
      r->data[cells[k].column] = -to;
      written_ids.insert(to);
      if (joined[i] != 0)
        *gave_back = true;
      else if (std::find(receivers->begin(), receivers->end(), to) == receivers->end())
        receivers->push_back(to);
    }
    shared_window_drop();
    edit_journal_keep_cells(r, row, map_first_column, map_last_column);
    if (!write_raster_file(row, r)) return False;
  }
  for (int32_t id : written_ids)
    if (!basin_range_covers(-static_cast<double>(id))) return False;
  return True;
}

// The rebuild of one basin concerned by the edit (with its rain-on-reservoir
// partner): taken out of the working layers and delineated again, then
// marked as edited (option 1) and its downstream totals summed again.  A
// flow-code edit whose rebuild the delineation refuses (reported there) is
// refused; the journal puts back what the edit and the rebuild wrote.
Boolean edit_run::rebuild(int32_t option, const edit_basin_row &x, bool is_target) {
  basin_info basin, reservoir;
  memset(&basin, 0, sizeof basin);
  memset(&reservoir, 0, sizeof reservoir);
  const char include_nca = strcasecmp(x.includes_nca, "y") == 0 ? 1 : 0;
  // A withdrawal with the pixels (a rebuild from the outlet) notes which
  // pixels it clears, to keep those the labelling does not take again
  std::vector<withdrawn_run> withdrawn;
  auto withdraw = [&withdrawn](unsigned char how, int32_t id) {
    if (how == 254) withdrawn_runs = &withdrawn;
    const Boolean done = delete_basin(how, static_cast<uint32_t>(id));
    withdrawn_runs = nullptr;
    return done;
  };
  std::vector<int32_t> listed;
  char delineation_option, ror_basin;
  int32_t ror_elevation = 0;
  uint32_t parent, ror_id;
  int32_t id;
  if (option == 1 && is_ror(x.point_type)) {
    if (!read_basin_record(static_cast<uint32_t>(x.id), &reservoir) ||
        !read_basin_record(static_cast<uint32_t>(x.partner), &basin) ||
        !delete_basin(255, static_cast<uint32_t>(x.partner)))
      return False;
    delineation_option = static_cast<char>(254);
    ror_basin = 1;
    ror_elevation = reservoir.ror_elevation;
    parent = static_cast<uint32_t>(x.partner);
    ror_id = static_cast<uint32_t>(x.id);
    listed = {x.partner, x.id};
    id = is_target ? 21 : 16;
  } else if (x.partner != 0) {
    if (!read_basin_record(static_cast<uint32_t>(x.id), &basin) ||
        !read_basin_record(static_cast<uint32_t>(x.partner), &reservoir) ||
        !withdraw(option == 1 ? 255 : 254, x.id))
      return False;
    delineation_option = static_cast<char>(option == 1 ? 254 : 244);
    ror_basin = 1;
    ror_elevation = option == 1 ? reservoir.ror_elevation : x.partner_elevation;
    parent = static_cast<uint32_t>(x.id);
    ror_id = static_cast<uint32_t>(x.partner);
    listed = {x.id, x.partner};
    id = option == 1 ? (is_target ? 22 : 17) : 20;
  } else {
    if (!read_basin_record(static_cast<uint32_t>(x.id), &basin) ||
        !withdraw(option == 1 ? 255 : 254, x.id))
      return False;
    delineation_option = static_cast<char>(option == 1 ? 255 : 245);
    ror_basin = 0;
    parent = static_cast<uint32_t>(x.id);
    ror_id = 0;
    listed = {x.id};
    id = option == 1 ? (is_target ? 23 : 18) : 20;
  }
  // A flow-code edit can cut off the cells that other basins drain into:
  // their links to the pair are dropped before the rebuild, which links
  // again every basin whose outlet drains into the rebuilt pixels (so the
  // totals it sums count only those), and the others drain into no basin
  std::vector<int32_t> unlinked;
  if (option != 1 && !unlink_upstream(listed, &unlinked)) return False;
  const int result = delineate_basin(delineation_option, ror_basin, include_nca, x.lng, x.lat,
                                     ror_elevation, parent, ror_id, 0, &basin, &reservoir);
  if (result > 1) {
    refused = true;
    return False;
  }
  // A failure of the rebuild (a file that cannot be written, say) was
  // reported by the delineation, which names it; only a refusal is left
  // to explain
  if (result == 1) return False;
  if (result != 0) return report_failure(-1, PROGRAMMING_ERROR, EDIT_FUNCTION, id);
  bool gave_back = false;
  std::vector<int32_t> receivers;
  if (option != 1) {
    rebuilt.first_row = std::min(rebuilt.first_row, delineation::min_basin_row);
    rebuilt.last_row = std::max(rebuilt.last_row, delineation::max_basin_row);
    rebuilt.first_column = std::min(rebuilt.first_column, delineation::min_basin_column);
    rebuilt.last_column = std::max(rebuilt.last_column, delineation::max_basin_column);
    const int32_t reservoir = is_ror(x.point_type) ? x.id : x.partner;
    if (!keep_given_up(withdrawn, include_nca != 0, reservoir, &gave_back, &receivers))
      return False;
    if (gave_back || !receivers.empty())
      for (const withdrawn_run &w : withdrawn) {
        rebuilt.first_row = std::min(rebuilt.first_row, w.row);
        rebuilt.last_row = std::max(rebuilt.last_row, w.row);
        rebuilt.first_column = std::min(rebuilt.first_column, w.first_column);
        rebuilt.last_column = std::max(rebuilt.last_column, w.last_column);
      }
  }
  if (!clear_stale_links(unlinked)) return False;
  for (int32_t b : listed) {
    if (option == 1 && !process_edit_basin_01(b)) return False;
    if (!process_edit_basin_02(b)) return False;
  }
  // Pixels kept that the labelling did not take: the pair is measured
  // again from the pixels it now holds, outline, areas and links with
  // them, and stays marked as edited by hand; so is each basin that
  // received pixels by the link rule
  if (gave_back && !rebuild(1, x, is_target)) return False;
  for (int32_t id : receivers)
    if (!measure_receiver(id)) return False;
  return True;
}

// A plain basin that took pixels a rebuild gave up, measured again from
// the pixels it holds.
Boolean edit_run::measure_receiver(int32_t id) {
  pg_params key;
  key.int32(id);
  pg_result_ptr result;
  if (!pg_exec("select obj_identifier , point_type , pnt_lat_adjusted , pnt_lng_adjusted , "
               "ror_basin_id , includes_nca from quenda where obj_identifier = $1 ",
               &key, &result))
    return sql_fail(506, 0);
  if (PQntuples(result.get()) < 1)
    return corrupted("Basin " + std::to_string(id) +
                         ", which receives the pixels, has no row in the basin table",
                     0);
  PGresult *q = result.get();
  edit_basin_row y;
  y.named = true;
  y.id = id;
  basin_copy(y.point_type, sizeof y.point_type, trimmed(PQgetvalue(q, 0, 1)).c_str());
  y.lat = strtod(PQgetvalue(q, 0, 2), nullptr);
  y.lng = strtod(PQgetvalue(q, 0, 3), nullptr);
  y.partner = 0;
  basin_copy(y.includes_nca, sizeof y.includes_nca, trimmed(PQgetvalue(q, 0, 5)).c_str());
  result.reset();
  return rebuild(1, y, false);
}

}  // namespace

Boolean process_edit_basin(Widget listbox1, Widget listbox2) {
  edit_run run;
  run.option = ioption;
  run.from = listbox1;
  run.to = listbox2;
  run.no_data_id = static_cast<int32_t>(basin_raster_header.no_data_value);
  pg_clear_error();

  // Every path out of a refusal or failure.  What step 8 wrote goes back
  // (flow codes above all: a failed edit leaves none of its codes for a
  // save of the flow layer; before step 8 there is nothing to put back),
  // and the engine goes on unless something could not be put back.  A
  // refusal keeps the polygon for the dialog to apply again; any other
  // failure, or a stopped engine, drops it.
  basin_operation operation(EDIT_FUNCTION);
  auto finish = [&](Boolean) -> Boolean {
    operation.end(False);
    if (!run.refused || fatal_error) drop_polygon();
    return False;
  };

  // Step 1: the object record
  read_object_header(VECTOR_RECORD_INIT, 0, &run.object, &basin_header);
  run.object_ready = true;

  // Step 2: the selections
  const std::vector<int> sources = selected_positions(listbox1);
  const std::vector<int> targets = selected_positions(listbox2);
  if (sources.empty()) return finish(run.refuse("Change from basin(s) not selected"));
  if (targets.empty())
    return finish(
        run.refuse(run.option == 1 ? "Change to basin not selected" : "Change to not selected"));
  if (run.option == 1 && sources.size() == 1 && targets.size() == 1 && sources[0] == targets[0]) {
    drop_polygon();
    return True;
  }

  // Step 3: the window of the polygon
  if (!run.make_window()) return finish(False);

  // Step 4: the target
  const std::vector<std::string> to_items = list_items(listbox2);
  const std::vector<std::string> from_items = list_items(listbox1);
  const std::string target_text =
      targets[0] <= static_cast<int>(to_items.size()) ? to_items[targets[0] - 1] : "";
  if (target_text.empty()) return finish(run.fail(-1, "Change to basin name is expected"));
  if (target_text.size() > LONGEST_ITEM)
    return finish(run.fail(-1, "Change to basin name is too long"));
  run.target.text = target_text;
  if (run.option == 1) {
    if (is_no_basin(target_text) || is_unknown(target_text)) {
      run.target.id = run.no_data_id;
      run.target_marker = INSIDE_NO_BASIN;
    } else {
      pg_result_ptr result;
      if (!run.read_by_name("select obj_identifier , point_type , pnt_lat_adjusted , "
                            "pnt_lng_adjusted , ror_basin_id , includes_nca from quenda where "
                            "name = $1 ",
                            item_name(target_text), 1, &result))
        return finish(False);
      PGresult *r = result.get();
      edit_basin_row &t = run.target;
      t.named = true;
      t.id = static_cast<int32_t>(strtol(PQgetvalue(r, 0, 0), nullptr, 10));
      basin_copy(t.point_type, sizeof t.point_type, trimmed(PQgetvalue(r, 0, 1)).c_str());
      t.lat = strtod(PQgetvalue(r, 0, 2), nullptr);
      t.lng = strtod(PQgetvalue(r, 0, 3), nullptr);
      t.partner =
          PQgetisnull(r, 0, 4) ? 0 : static_cast<int32_t>(strtol(PQgetvalue(r, 0, 4), nullptr, 10));
      basin_copy(t.includes_nca, sizeof t.includes_nca, trimmed(PQgetvalue(r, 0, 5)).c_str());
      run.target_is_basin = true;
      run.target_ror = is_ror(t.point_type);
      run.target_marker = static_cast<int16_t>(-t.id);
    }
  } else {
    // No target basin: no source identifier equals it.
    run.target.id = INT32_MIN;
  }

  // Step 5: the polygon's pixels marked
  if (!run.mark_polygon()) return finish(False);

  // Step 6: the rain-on-reservoir sources of a non-contributing edit
  if (run.option == 2 && !run.reservoir_precheck(sources)) return finish(False);

  // Step 7: every source passes every check before anything changes
  std::vector<edit_basin_row> checked;
  for (int position : sources) {
    edit_basin_row s;
    const std::string text =
        position <= static_cast<int>(from_items.size()) ? from_items[position - 1] : "";
    if (!run.identify(text, false, 4, &s) || !run.check_source(s)) return finish(False);
    checked.push_back(s);
  }
  // Last, once every source has given its pixels away, each rebuilt source
  // keeps only pixels that join its discharge cell, and the pixels each
  // source gives join the target's
  if (run.option == 1) {
    std::vector<int16_t> moved;
    for (const edit_basin_row &s : checked)
      if (s.id != run.target.id) moved.push_back(s.inside);
    for (const edit_basin_row &s : checked) {
      if (s.id == run.target.id) continue;
      if (!run.check_holder_kept(s)) return finish(False);
      bool joined = true;
      if (s.named && s.id != run.no_data_id) {
        if (!run.joins_outlet(s, moved, nullptr, &joined)) return finish(False);
        if (!joined)
          return finish(
              run.refuse("Basin " + message_name(s.text) + "\nwould be split by the modification"));
      }
      if (run.target_is_basin) {
        if (!run.joins_outlet(run.target, moved, &s.inside, &joined)) return finish(False);
        if (!joined)
          return finish(run.refuse("Basin " + message_name(s.text) + " not adjacent\nto basin " +
                                   message_name(run.target.text)));
      }
    }
  }

  // Step 8: the changes, source by source.  A rebuild can be refused (a
  // flow-code edit's basin grown into the raster's outer ring, a reservoir
  // basin with non-contributing cells or above the basin) or fail: what
  // the edit wrote before is kept to be put back.
  if (!operation.begin()) return finish(False);
  // A flow-code edit changes the codes under every source before it
  // rebuilds any: a source measured before another source's codes changed
  // under its outline would keep a stale non-contributing area.  The rows
  // the rebuilds write are measured on the final codes.
  measured_rows_watch measured;
  if (run.option != 1)
    for (int position : sources) {
      edit_basin_row s;
      if (!run.identify(from_items[position - 1], true, 5, &s) || !run.change_flow_codes(s))
        return finish(False);
    }
  for (int position : sources) {
    edit_basin_row s;
    if (!run.identify(from_items[position - 1], true, 5, &s)) return finish(False);
    if (run.option == 1) {
      if (!run.move_pixels(&s)) return finish(False);
      if (s.named && s.id != run.no_data_id) {
        if (strcasecmp(s.includes_nca, "y") != 0 && strcasecmp(s.includes_nca, "n") != 0)
          return finish(run.bad_nca_flag(s, 6));
        target_edit_basin = static_cast<uint32_t>(run.target_is_basin ? run.target.id : 0);
        if (!run.rebuild(1, s, false)) return finish(False);
      }
    } else {
      if (s.named && !is_ror_exact(s.point_type)) {
        if (strcasecmp(s.includes_nca, "y") != 0 && strcasecmp(s.includes_nca, "n") != 0)
          return finish(run.bad_nca_flag(s, 12));
        if (s.partner != 0) {
          pg_params params;
          params.int32(s.partner);
          pg_result_ptr result;
          if (!pg_exec("select ror_elevation from quenda where obj_identifier = $1 ", &params,
                       &result))
            return finish(run.sql_fail(506, 11));
          if (PQntuples(result.get()) < 1)
            return finish(run.corrupted("The rain-on-reservoir basin " + std::to_string(s.partner) +
                                            " of basin " + item_name(s.text) +
                                            " has no row in the basin table",
                                        13));
          s.partner_elevation =
              static_cast<int32_t>(strtol(PQgetvalue(result.get(), 0, 0), nullptr, 10));
        }
        if (!run.rebuild(run.option, s, false)) return finish(False);
      }
    }
  }

  // The basins whose outlines hold a changed code (the sources' enclosing
  // basins among them): their non-contributing area follows the codes
  if (run.option != 1 && !run.changed_codes.empty()) {
    const int32_t box[4] = {run.first_row, run.last_row, run.first_column, run.last_column};
    if (!adjust_outline_nca(box, edit_run::code_changed, &run, run.option == 2 ? 1 : -1,
                            measured.ids, EDIT_FUNCTION))
      return finish(False);
  }

  // Basins whose water runs over the rebuilt pixels (signs changed with
  // the codes) link where it now goes
  if (run.option != 1 && !run.rebuilt.empty()) {
    basin_cell_box &b = run.rebuilt;
    if (!relink_through(std::min(b.first_row, run.first_row), std::max(b.last_row, run.last_row),
                        std::min(b.first_column, run.first_column),
                        std::max(b.last_column, run.last_column), EDIT_FUNCTION))
      return finish(False);
  }

  // Step 9: the target
  if (run.option == 1) {
    target_edit_basin = 0;
    if (run.target_is_basin) {
      const char *nca = run.target.includes_nca;
      if (strcasecmp(nca, "y") != 0 && strcasecmp(nca, "n") != 0)
        return finish(run.bad_nca_flag(run.target, 16));
      if (!run.rebuild(1, run.target, true)) return finish(False);
    }
    if (!run.clear_work_marks()) return finish(False);
    // Basins whose water runs over non-contributing pixels into the cells
    // that changed hands link where it now goes
    if (!relink_through(run.first_row, run.last_row, run.first_column, run.last_column,
                        EDIT_FUNCTION))
      return finish(False);
  }

  // Step 10: the polygon dropped
  if (!operation.end(True)) {
    drop_polygon();
    return False;
  }
  drop_polygon();
  basin_hint("Basin(s) edited ...");
  return True;
}

Boolean process_edit_basin_01(int32_t identifier) {
  static const char FUNCTION[] = "process_edit_basin_01";
  vector_object_header object;
  read_object_header(VECTOR_RECORD_INIT, 0, &object, &basin_header);
  struct release {
    vector_object_header *o;
    ~release() { read_object_header(VECTOR_RECORD_RELEASE, 0, o, &basin_header); }
  } releaser{&object};

  // Step 1: the basin's object record
  if (!read_object_header(VECTOR_RECORD_REWIND, 0, &object, &basin_header) ||
      !read_object_header(VECTOR_RECORD_FIND, static_cast<uint32_t>(identifier), &object,
                          &basin_header))
    return False;

  // Step 2: the status byte of the record
  if (!write_object_status(object.header_offset, 1, FUNCTION)) return False;

  // Step 3: the basin's row marked edited
  pg_params params;
  params.int32(identifier);
  if (!pg_exec("update quenda set obj_status_flag = 1 where obj_identifier = $1 ", &params,
               nullptr)) {
    pg_copy_error();
    return report_failure_format(516, FUNCTION, 0, "%s quenda", ORVEN_schema);
  }
  return True;
}

Boolean process_edit_basin_02(int32_t identifier) {
  static const char FUNCTION[] = "process_edit_basin_02";
  auto sql_failure = [&](int32_t code, int32_t id) {
    pg_copy_error();
    return report_failure_format(code, FUNCTION, id, "%s quenda", ORVEN_schema);
  };
  auto integer = [](PGresult *r, int column) {
    return PQgetisnull(r, 0, column)
               ? 0
               : static_cast<int32_t>(strtol(PQgetvalue(r, 0, column), nullptr, 10));
  };
  const int32_t no_data_id = static_cast<int32_t>(basin_raster_header.no_data_value);

  // Step 1: the basin downstream of the edited one
  pg_params params;
  params.int32(identifier);
  pg_result_ptr result;
  if (!pg_exec("select down_basin_id from quenda where obj_identifier = $1 ", &params, &result) ||
      PQntuples(result.get()) < 1)
    return sql_failure(506, 1);
  int32_t left = identifier;
  int32_t d = integer(result.get(), 0);

  // A chain of down_basin_id that runs in a circle ends at the first basin
  // met twice, without a word: a circle the layer held before is no fault
  // of the operation, which goes on, and one the operation made is refused
  // by the checks before it keeps what it wrote (operation_results), which
  // name it once.
  std::unordered_set<int32_t> met = {identifier};
  while (d != no_data_id) {
    if (!met.insert(d).second) return True;
    // Step 2: each downstream basin's own area and the next one down
    params.clear();
    params.int32(d);
    if (!pg_exec("select down_basin_id , local_area from quenda where obj_identifier = $1 ",
                 &params, &result) ||
        PQntuples(result.get()) < 1)
      return sql_failure(506, 2);
    const int32_t next = integer(result.get(), 0);
    const double local_area = strtod(PQgetvalue(result.get(), 0, 1), nullptr);
    if (next == left) return True;

    // Step 3: the totals of the basins draining into d
    if (!(local_area > 0)) return report_failure(-1, PROGRAMMING_ERROR, FUNCTION, 1);
    const char statement[] = "select total_area from quenda where down_basin_id = ?";
    if (!pg_prepare("sid2", statement)) {
      pg_copy_error();
      return report_failure(512, statement, FUNCTION, 0);
    }
    struct statement_release {
      ~statement_release() {
        pg_close("loop2");
        pg_release("sid2");
      }
    } releaser;
    if (!pg_declare("loop2", "sid2", &params)) return sql_failure(510, 0);
    pg_result_ptr totals;
    if (!pg_exec("fetch all from loop2", nullptr, &totals)) return sql_failure(507, 0);
    double sum = local_area;
    for (int k = 0; k < PQntuples(totals.get()); ++k) {
      const double total = strtod(PQgetvalue(totals.get(), k, 0), nullptr);
      if (!(total > 0)) return report_failure(-1, PROGRAMMING_ERROR, FUNCTION, 2);
      sum += total;
    }
    totals.reset();
    if (!(sum > 0)) return report_failure(-1, PROGRAMMING_ERROR, FUNCTION, 3);
    if (!pg_close("loop2")) return sql_failure(511, 0);
    pg_release("sid2");

    // Step 4: its total area written
    pg_params update;
    update.float8(sum);
    update.int32(d);
    if (!pg_exec("update quenda set total_area = $1  where obj_identifier = $2 ", &update, nullptr))
      return sql_failure(516, 0);
    left = d;
    d = next;
  }
  return True;
}
