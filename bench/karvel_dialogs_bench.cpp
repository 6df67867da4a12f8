// Benchmark of the administration program's layer dialogs and Operations
// Status window on a large catalogue: 20,000 layers in the common raster
// group and 50,000 watch_dog messages.  Figures: opening the remove dialog
// (groups and layers listed); the upkeep of the five other layer dialogs,
// all showing that group, after one removal; one Operations Status refresh.
// Peer, in the same run: the same rows fetched by psql, and put into a list
// by one XmListAddItems.  Goal: openings and refreshes within twice the
// peer, a removal's upkeep under 50 ms.
// Needs the database of ORVEN_DATABASE (libpq's variables) and an X display;
// works in schemas of its own and drops them.  Usage: karvel_dialogs_bench
// [layers] [messages]
// gtest first (through the catalogue fixture): the X headers define None.
#include "catalogue_fixture.h"

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/Xm.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KARVEL_systems_dialogs.h"
#include "KARVEL_systems_layer_dialogs.h"
#include "bench_support.h"
#include "pg_access.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return bench::seconds_since(start) * 1000;
}

bool run(const std::string &sql) {
  if (pg_exec(sql.c_str(), nullptr, nullptr)) return true;
  fprintf(stderr, "%s: %s\n", sql.c_str(), pg_message());
  return false;
}

void pump(XtAppContext context) {
  for (int round = 0; round < 20; ++round) {
    while (XtAppPending(context) & XtIMAll) XtAppProcessEvent(context, XtIMAll);
    usleep(5000);
  }
}

// The peer: psql fetches the rows of `sql` (the client's whole work,
// timed as a process), then one XmListAddItems puts them into a list.
double peer_ms(const std::string &sql, Widget list) {
  auto start = std::chrono::steady_clock::now();
  const std::string command = "psql -X -q -A -t -d \"$ORVEN_DATABASE\" -c \"" + sql +
                              "\" > /tmp/karvel_dialogs_bench." + std::to_string(getpid());
  if (system(command.c_str()) != 0) return -1;
  const double fetched = ms_since(start);
  FILE *file = fopen(("/tmp/karvel_dialogs_bench." + std::to_string(getpid())).c_str(), "r");
  std::vector<XmString> items;
  char line[512];
  while (file != nullptr && fgets(line, sizeof line, file) != nullptr)
    items.push_back(XmStringCreate(line, const_cast<char *>("LIST")));
  if (file != nullptr) fclose(file);
  unlink(("/tmp/karvel_dialogs_bench." + std::to_string(getpid())).c_str());
  start = std::chrono::steady_clock::now();
  XmListDeleteAllItems(list);
  XmListAddItems(list, items.data(), static_cast<int>(items.size()), 0);
  const double added = ms_since(start);
  for (XmString item : items) XmStringFree(item);
  return fetched + added;
}

}  // namespace

int main(int argc, char **argv) {
  const int layers = argc > 1 ? atoi(argv[1]) : 20000;
  const int messages = argc > 2 ? atoi(argv[2]) : 50000;
  if (getenv("ORVEN_DATABASE") == nullptr) {
    fprintf(stderr, "karvel_dialogs_bench: ORVEN_DATABASE is not set\n");
    return 1;
  }
  XtAppContext context;
  Widget top =
      XtVaOpenApplication(&context, "KarvelDialogsBench", nullptr, 0, &argc, argv, nullptr,
                          applicationShellWidgetClass, XmNwidth, 200, XmNheight, 100, NULL);
  if (top == nullptr) return 1;
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top, NULL);
  Widget status = XtVaCreateManagedWidget("status", xmLabelWidgetClass, form, NULL);
  Arg args[1];
  XtSetArg(args[0], XmNvisibleItemCount, 10);
  Widget peer_list = XmCreateScrolledList(form, const_cast<char *>("peer"), args, 1);
  XtManageChild(peer_list);
  XtRealizeWidget(top);
  pump(context);

  const std::string schema = "karvel_dialogs_bench_" + std::to_string(getpid());
  const std::string status_schema = schema + "_k";
  setenv("ORVEN_SCHEMA", schema.c_str(), 1);
  setenv("KARVEL_SCHEMA", status_schema.c_str(), 1);
  if (bench::psql("create schema " + schema + "; create schema " + status_schema) != 0) {
    fprintf(stderr, "karvel_dialogs_bench: cannot create the schemas\n");
    return 1;
  }
  PGconn *conn = PQconnectdb(("dbname=" + std::string(getenv("ORVEN_DATABASE"))).c_str());
  if (PQstatus(conn) != CONNECTION_OK) return 1;
  orven_test::create_catalogue(conn, schema);
  PQfinish(conn);
  user_msg.destination = UM_NOWHERE;
  user_msg.module = "karvel_dialogs_bench";
  int result = 1;
  if (ORVEN_database(GO_OPEN, nullptr) &&
      run("update table_descriptions set description = 'Common Raster Layers' where code = 0") &&
      run("insert into product ( product_id , type , tabname , layer , filter , status ) select "
          "i , 'raster' , 'common_raster' , 'layer ' || lpad ( i::text , 6 , '0' ) , 'bench' , 1 "
          "from generate_series ( 1 , " +
          std::to_string(layers) + " ) i") &&
      run("insert into common_raster ( product_id , gis_layer , status ) select product_id , "
          "layer , 1 from product") &&
      run("create table " + status_schema +
          ".watch_dog ( message varchar(256) , new_flag char(1) , tc_order integer , "
          "test_value integer , seen timestamp )") &&
      run("insert into " + status_schema +
          ".watch_dog select 'message ' || i , 'Y' , i % 10 , 0 , now ( ) from generate_series "
          "( 1 , " +
          std::to_string(messages) + " ) i")) {
    user_msg.top = top;
    user_msg.parent = form;
    user_msg.status_label = status;
    displa.drawing_area = peer_list;
    manage_cursors(0, nullptr);
    manage_cursors(1, form);
    manage_cursors(1, peer_list);
    KARVEL_systems_clear_dialogs();

    // Opening the remove dialog, against psql and one XmListAddItems.
    auto start = std::chrono::steady_clock::now();
    KARVEL_systems_05(nullptr, nullptr, nullptr);
    const double open_ms = ms_since(start);
    int listed = 0;
    XtVaGetValues(remove_layers, XmNitemCount, &listed, NULL);
    if (listed != layers) {
      fprintf(stderr, "karvel_dialogs_bench: the remove dialog lists %d layers: %s\n", listed,
              user_msg.text != nullptr ? user_msg.text : "");
      result = 1;
    }
    const double open_peer =
        peer_ms("select gis_layer from " + schema + ".common_raster", peer_list);
    printf(
        "open remove dialog (%d layers): %.1f ms; peer (psql + XmListAddItems) %.1f ms; "
        "ratio %.2f\n",
        layers, open_ms, open_peer, open_peer > 0 ? open_ms / open_peer : 0);

    // The other five dialogs on the group; one layer goes from the remove
    // dialog's list and the others follow.
    for (XtCallbackProc open : {KARVEL_systems_03, KARVEL_systems_07, KARVEL_systems_08,
                                KARVEL_systems_09, KARVEL_systems_10})
      open(nullptr, nullptr, nullptr);
    pump(context);
    for (int id = 0; id < LD_COUNT; ++id)
      layer_dialog_of(id).layer = layers - 1;  // near the end: most items move
    remove_layer_p = layers / 2;
    const std::string name = list_item_text(remove_layers, remove_layer_p);
    start = std::chrono::steady_clock::now();
    XmListDeletePos(remove_layers, remove_layer_p);
    layer_dialogs_removed(LD_REMOVE, name.c_str());
    const double upkeep_ms = ms_since(start);
    int kept = 0;
    XtVaGetValues(copy_layers, XmNitemCount, &kept, NULL);
    printf(
        "upkeep of five dialogs after one removal: %.1f ms (goal under 50 ms); %d items "
        "left in each\n",
        upkeep_ms, kept);

    // One Operations Status refresh of 50,000 messages.
    karvel_stat.parent = top;
    karvel_stat.caption = "KARVEL Systems KARVEL Operations Status";
    karvel_status();
    pump(context);
    start = std::chrono::steady_clock::now();
    karvel_status_00();
    const double refresh_ms = ms_since(start);
    const double refresh_peer = peer_ms("select message from " + status_schema +
                                            ".watch_dog where new_flag = 'Y' order by tc_order",
                                        peer_list);
    printf("Operations Status refresh (%d messages): %.1f ms; peer %.1f ms; ratio %.2f\n", messages,
           refresh_ms, refresh_peer, refresh_peer > 0 ? refresh_ms / refresh_peer : 0);
    result = 0;
  } else {
    fprintf(stderr, "karvel_dialogs_bench: setting up failed: %s\n",
            user_msg.text != nullptr ? user_msg.text : pg_message());
  }
  ORVEN_database(GO_CLOSE, nullptr);
  bench::psql("drop schema " + schema + " cascade; drop schema " + status_schema + " cascade");
  return result;
}
