// Hand edits of basins in two calls: fill_editlist checks a drawn polygon,
// fills the edit dialog's "Change From" and "To" lists with the basins under
// it and keeps a copy of the polygon for the edit that applies the user's
// choice (with the split test, the marking of edited basins and the totals
// downstream here).  edit_cleanup drops the polygon when the dialog is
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

// ---------------------------------------------------------------------------
// Steps of the edit
// ---------------------------------------------------------------------------
namespace {

const char PROGRAMMING_ERROR[] = "Serious programming error";

// The window value of a pixel reached by the split test.
const int16_t REACHED = 32766;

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

Boolean process_edit_basin_01(int32_t identifier) {
  static const char FUNCTION[] = "process_edit_basin_01";
  vector_object_header object;
  read_object_header(255, 0, &object, &basin_header);
  struct release {
    vector_object_header *o;
    ~release() { read_object_header(3, 0, o, &basin_header); }
  } releaser{&object};

  // Step 1
  if (!read_object_header(0, 0, &object, &basin_header) ||
      !read_object_header(2, static_cast<uint32_t>(identifier), &object, &basin_header))
    return False;

  // Step 2: the status byte of the record
  if (!write_object_status(object.header_offset, 1, FUNCTION)) return False;

  // Step 3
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

  // Step 1
  pg_params params;
  params.int32(identifier);
  pg_result_ptr result;
  if (!pg_exec("select down_basin_id from quenda where obj_identifier = $1 ", &params, &result) ||
      PQntuples(result.get()) < 1)
    return sql_failure(506, 1);
  int32_t left = identifier;
  int32_t d = integer(result.get(), 0);

  // A chain of down_basin_id that runs in a circle ends at the first basin
  // met twice.
  std::unordered_set<int32_t> met = {identifier};
  while (d != no_data_id) {
    if (!met.insert(d).second) {
      pg_clear_error();
      report_failure_format(
          -1, FUNCTION, 0,
          "Basin with id %" PRId32 " is incorrectly marked as downstream of itself", d);
      return True;
    }
    // Step 2
    params.clear();
    params.int32(d);
    if (!pg_exec("select down_basin_id , local_area from quenda where obj_identifier = $1 ",
                 &params, &result) ||
        PQntuples(result.get()) < 1)
      return sql_failure(506, 2);
    const int32_t next = integer(result.get(), 0);
    const double local_area = strtod(PQgetvalue(result.get(), 0, 1), nullptr);
    if (next == left) {
      pg_clear_error();
      report_failure_format(
          -1, FUNCTION, 0,
          "Basin with id %" PRId32 " is incorrectly marked as downstream of itself", d);
      return True;
    }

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

    // Step 4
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
