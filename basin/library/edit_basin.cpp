// Hand edits of basins in two calls: fill_editlist checks a drawn polygon,
// fills the edit dialog's "Change From" and "To" lists with the basins under
// it and keeps a copy of the polygon; process_edit_basin applies the user's
// choice to that polygon.  edit_cleanup drops the polygon when the dialog is
// cancelled.  The item texts are the protocol between the two calls.
#include "delineate_internal.h"
#include "layer_lists_internal.h"
#include "pg_access.h"

#include <Xm/List.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// The edit in progress: its option (1 move pixels, 2 make non-contributing,
// 3 make contributing) and the stored polygon (x, y pairs, closed), owned
// here; null when none is stored.
int32_t ioption = 0;
int32_t ivertices = 0;
double *icoordinates = nullptr;

const char FILL_FUNCTION[] = "fill_edit_list";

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
    if (!object_intervals(1, 1, &vertices, coordinates, &basin_raster_header, 0, &count, &pairs))
      return False;
    prepared = true;
    return True;
  }
  Boolean row(int32_t r) {
    return object_intervals(2, 1, &vertices, coordinates, &basin_raster_header, r, &count, &pairs);
  }
  void release() {
    if (prepared)
      object_intervals(0, 1, &vertices, coordinates, &basin_raster_header, 0, &count, &pairs);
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
  // Step 1
  ioption = option;
  ivertices = vertices;

  bool warning = false;
  auto fail = [&](int32_t code, const char *text) {
    if (text != nullptr) report_failure(code, text, FILL_FUNCTION, 0);
    drop_polygon();
    if (!warning) fatal_error = 1;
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

  // Step 5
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

  // Step 7
  if (met.empty()) {
    warning = true;
    return fail(-1, "No basins were encountered");
  }
  if (no_data_seen) {
    list_insert(listbox1, NO_BASIN, 1);
    if (option == 1) list_insert(listbox2, NO_BASIN, 1);
  }
  if (option != 1) {
    list_insert(listbox2, option == 2 ? NON_CONTRIBUTING : CONTRIBUTING, 1);
    XmListSelectPos(listbox2, 1, False);
  }

  // Step 8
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
