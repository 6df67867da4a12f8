// The globals that each program defines exactly once, with every record and
// prototype (common_include.h): the umbrella of programs and tests.
#ifndef ORVEN_COMMON_EXTERNAL_H
#define ORVEN_COMMON_EXTERNAL_H

#include "common_include.h"
#include "common_globals.h"

// The archive status dialog's record (common_catalogue.h)
extern struct archive_ORVEN_status archive_ORVEN_stat;
// Shared dialog records (common_catalogue.h)
extern struct time_zone time_zon;
extern db_polygon db_poly;
extern struct graphic_window graphic_windo;
extern struct widget_window widget_windo;
// The viewer's query and cursor-position dialogs (common_display.h)
extern struct query_displayed query_disp;
extern struct cursor_position cursor_pos;
// The module frame's status window records and the Layer Status group
// (common_module.h)
extern struct karvel_status karvel_stat;
extern struct update_stats_status update_stats_stat;
extern struct layer_status layer_stat;

#endif
