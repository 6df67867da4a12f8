// Benchmark of get_GIS_layers_d on a tile group of 50,000 rows (runs of the
// four kinds, thousands of descriptions, some equal) into a real Motif list,
// against the same fill that looks for an equal item by searching the list
// for every row.  Both must leave the same items in the same order.  Run at
// 25,000 and 50,000 rows to show how the fill grows.
// Needs the database of ORVEN_DATABASE (libpq's variables) and an X display;
// works in a schema of its own and drops it.  Usage: tile_lists_bench [rows]
#include "common_external.h"

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/List.h>
#include <Xm/Xm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "layer_lists_internal.h"
#include "pg_access.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool run(const std::string &sql) {
  if (pg_exec(sql.c_str(), nullptr, nullptr)) return true;
  fprintf(stderr, "%s: %s\n", sql.c_str(), pg_message());
  return false;
}

std::vector<std::string> items_of(Widget list) {
  std::vector<std::string> texts;
  XmStringTable items = nullptr;
  int count = 0;
  XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, NULL);
  for (int k = 0; k < count; ++k) {
    char *text = nullptr;
    XmStringGetLtoR(items[k], const_cast<char *>("LIST"), &text);
    texts.push_back(text ? text : "");
    XtFree(text);
  }
  return texts;
}

// The group table refilled with `rows` tile rows: bases of four runs each,
// the kind by base, the bases coming round again after 12,000 of them.
bool fill_table(int rows) {
  if (!run("delete from rusk_atm")) return false;
  std::string values;
  const char *kinds[] = {"", "A", "P", "AP"};
  for (int i = 0; i < rows; ++i) {
    const int base = (i / 4) % 12000, run_number = i % 4 + 1;
    char name[80];
    snprintf(name, sizeof name, "atm1005L%02d24%02d%02d%02d2401%02d00R%03dC001%s", base % 6,
             1 + base / 1000 % 12, 1 + base / 40 % 25, base % 24, 1 + base % 28, run_number,
             kinds[base % 4]);
    values += std::string(values.empty() ? "" : ",") + "('raster tile', '', '" + name + "')";
    if (i % 5000 == 4999 || i == rows - 1) {
      if (!run("insert into rusk_atm (type, create_comment, gis_layer) values " + values))
        return false;
      values.clear();
    }
  }
  return true;
}

// The same fill, with the list searched for an equal item on every row.
bool reference_fill(Widget list) {
  pg_result_ptr rows;
  if (!pg_exec("select type, create_comment, gis_layer from rusk_atm", nullptr, &rows))
    return false;
  std::string previous;
  int32_t number = 0;
  int32_t *codes = nullptr;
  char *descriptions = nullptr;
  for (int k = 0; k < PQntuples(rows.get()); ++k) {
    std::string name = PQgetvalue(rows.get(), k, 2);
    const size_t n = name.size();
    size_t suffix = 8;
    if (n >= 2 && name.compare(n - 2, 2, "AP") == 0)
      suffix = 10;
    else if (name[n - 1] == 'A' || name[n - 1] == 'P')
      suffix = 9;
    if (n >= suffix) {
      std::string base = name.substr(0, n - suffix);
      if (base == previous) continue;
      previous = base;
    }
    char tiles[512];
    if (!get_GIS_layers_d_01(0, 1005, name.c_str(), tiles, &number, &codes, &descriptions))
      return false;
    XmString item = XmStringCreate(tiles, const_cast<char *>("LIST"));
    const bool present = XmListItemExists(list, item);
    XmStringFree(item);
    if (!present) list_add_sorted(list, tiles);
  }
  free(codes);
  free(descriptions);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const int largest = argc > 1 ? atoi(argv[1]) : 50000;
  user_msg.destination = UM_NOWHERE;  // the non-standard names' notes
  user_msg.module = "tile_lists_bench";
  XtAppContext context;
  Widget top = XtVaOpenApplication(&context, "TileListsBench", nullptr, 0, &argc, argv, nullptr,
                                   applicationShellWidgetClass, NULL);
  if (top == nullptr) return 1;

  const std::string schema = "tile_lists_bench_" + std::to_string(getpid());
  setenv("ORVEN_SCHEMA", schema.c_str(), 1);
  if (!pg_connect(getenv("ORVEN_DATABASE") ? getenv("ORVEN_DATABASE") : "orven")) return 1;
  if (!run("create schema " + schema)) return 1;
  pg_disconnect();
  if (!ORVEN_database(GO_OPEN, nullptr)) return 1;
  bool ok = run("create table table_descriptions ( tabname varchar(64), type char(1), code "
                "integer, description varchar(255) )") &&
            run("insert into table_descriptions values ('rusk_atm', 'r', 1005, 'Atmosphere')") &&
            run("create table rusk_atm ( type varchar(16), create_comment varchar(64), gis_layer "
                "varchar(64) )");
  displa.modeled = displa.assimilated = displa.post_processed_modeled =
      displa.post_processed_assimilated = 1;
  for (int rows : {largest / 2, largest}) {
    if (!ok || !fill_table(rows)) break;
    Widget fast = XmCreateList(top, const_cast<char *>("fast"), nullptr, 0);
    Widget slow = XmCreateList(top, const_cast<char *>("slow"), nullptr, 0);
    char filter[] = "All";
    auto start = std::chrono::steady_clock::now();
    ok = get_GIS_layers_d(1005, filter, fast);
    const double fast_seconds = seconds_since(start);
    start = std::chrono::steady_clock::now();
    ok = ok && reference_fill(slow);
    const double slow_seconds = seconds_since(start);
    const std::vector<std::string> a = items_of(fast), b = items_of(slow);
    printf("%d rows: %zu items; set %.3f s, list search %.3f s, ratio %.1f; same items: %s\n", rows,
           a.size(), fast_seconds, slow_seconds, slow_seconds / fast_seconds,
           a == b ? "yes" : "NO");
    ok = ok && a == b;
    XtDestroyWidget(fast);
    XtDestroyWidget(slow);
  }
  ORVEN_database(GO_CLOSE, nullptr);
  if (pg_connect(getenv("ORVEN_DATABASE") ? getenv("ORVEN_DATABASE") : "orven")) {
    run("drop schema " + schema + " cascade");
    pg_disconnect();
  }
  return ok ? 0 : 2;
}
