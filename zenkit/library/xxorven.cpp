// Routing of the common runtime's reports: to standard output from start-up,
// to the main window's status line and error dialogs from its first focus.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_external.h"
#include "xinternal.h"

namespace {

const tSTRTABLE route_commands[] = {{1, "INIT"}, {2, "UPDT"}, {0, nullptr}};
const tSTRTABLE info_keys[] = {{1, "GRAYCOLORS"}, {0, nullptr}};

// The texts user_msg points at after routing; the module name is the
// application's title cut to 64 characters.
char function_buffer[ORVEN_NAME_SIZE];
char module_buffer[ORVEN_NAME_SIZE];
char text_buffer[ORVEN_NAME_SIZE];

}  // namespace

ADDR xinit_xorven_xface(tXWINDOW *pwin) {
  if (pwin == nullptr) {
    xerror1(nullptr, "xinit_xorven_xface", "1");
    return nullptr;
  }
  tXORVEN *record = static_cast<tXORVEN *>(calloc(1, sizeof(tXORVEN)));
  if (record == nullptr) {
    xerror1(pwin, "xinit_xorven_xface", emsg[XERR_NOMEM].name);
    return nullptr;
  }
  return record;
}

ADDR xset_xorven_xface(tXWINDOW *pwin, const char *arg, const char *) {
  if (pwin == nullptr) {
    xerror1(nullptr, "xset_xorven_xface", "1");
    return nullptr;
  }
  if (arg == nullptr) {
    xerror1(pwin, "xset_xorven_xface", "2");
    return nullptr;
  }
  int command = table_lookup(route_commands, arg);
  if (command == 0) return nullptr;
  tAPPLICA *app = pwin->papp;
  bool update = command == 2;
  const char *title = app != nullptr ? app->apptitle : nullptr;
  snprintf(function_buffer, sizeof function_buffer, "%s", "main");
  snprintf(module_buffer, sizeof module_buffer, "%s",
           title != nullptr && title[0] != '\0' ? title : "Module");
  snprintf(text_buffer, sizeof text_buffer, "%s", "Text");
  user_msg.destination = update ? UM_STATUS_LABEL : UM_STDOUT;
  user_msg.parent = update && app != nullptr ? app->bigform : nullptr;
  user_msg.status_label = update && pwin->pStatbar != nullptr ? pwin->pStatbar->msg_text : nullptr;
  user_msg.status_list = nullptr;
  user_msg.module = module_buffer;
  user_msg.function = function_buffer;
  user_msg.id = 1;
  user_msg.option = -1;
  user_msg.text = text_buffer;
  user_msg.esql_state[0] = '\0';
  user_msg.esql_text[0] = '\0';
  user_msg.status = 1;
  return nullptr;
}

tXORVEN *xget_pars(tXWINDOW *pwin) {
  if (pwin == nullptr || pwin->papp == nullptr) return nullptr;
  return static_cast<tXORVEN *>(pwin->papp->pGIS);
}

ADDR xfree_xorven_xface(tXWINDOW *pwin) {
  if (pwin == nullptr) {
    xerror1(nullptr, "xfree_xorven_xface", "1");
    return nullptr;
  }
  if (xhooks.free_colors != nullptr) xhooks.free_colors(pwin);
  free(xget_pars(pwin));
  if (pwin->papp != nullptr) pwin->papp->pGIS = nullptr;
  return nullptr;
}

ADDR xget_xorven_info(tXWINDOW *pwin, const char *arg) {
  if (pwin == nullptr) {
    xerror1(nullptr, "xget_xorven_info", "1");
    return nullptr;
  }
  if (arg == nullptr) {
    xerror1(pwin, "xget_xorven_info", "2");
    return nullptr;
  }
  if (table_lookup(info_keys, arg) != 1) return nullptr;
  tAPPLICA *app = pwin->papp;
  intptr_t count = app->nRasterColors != nullptr ? app->nRasterColors[0] : 0;
  return reinterpret_cast<ADDR>(count);
}
