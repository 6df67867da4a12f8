// The module frame: start and stop of a program built on the common library
// and Motif without the toolkit (shared state, message routing, the mail of
// cached errors at exit), and its command-line parser.
#ifndef ORVEN_COMMON_MODULE_H
#define ORVEN_COMMON_MODULE_H

#include "common_base.h"

#include <string>

// --- module_frame.cpp ---
// GO_INITIALIZE resets the shared records, the time zone and user_msg (to
// standard output, hints shown, the module name and captions of the module
// caption); both names are trimmed in place.  GO_TERMINATE frees the arrays
// of the shared records and mails the error cache (the names may be null
// then).  Any other option returns true.
Boolean init_common_externals(unsigned char option, char *module_name, char *module_caption);
// GO_OPEN: messages and dialogs go to the window; GO_CLOSE: back to
// standard output.
void update_common_externals(unsigned char option, Widget parent, Widget status_label);
// A one-line hint in the status label, whatever the message destination.
void module_focus_message(const char *message);
// The destination of an unattended run: standard output on a terminal, else
// the system log (LUM_LOG_FACILITY), else the mail cache (ORVEN_MAIL).
void set_message_destination(void);

// --- command_line.cpp ---
// One value of the argument vector per GO_COMPUTE call, named by the kind
// keyword ("email or stdout", "case optional", "string argument", ...).  loc
// (the next unread argument) and minimum_arguments (entries that must exist,
// the program name included) belong to the caller.  string_arg is the output
// of the string kinds and the word list of "case" and "case optional";
// string_arg_length is its buffer size.  Arguments read are trimmed in place.
Boolean command_line(unsigned char option, const char *compute_process, int32_t *minimum_arguments,
                     int argc, char **argv, int32_t *loc, double *double_arg, int32_t *long_arg,
                     uint32_t *unsigned_long_arg, unsigned char *char_arg, char *string_arg,
                     int32_t string_arg_length);

// --- module_parent.cpp ---
// The top-level shell of a module program (application class module_name,
// the frame's fallback resources and font tags LIST, MED, LARGE) with the
// form "parent window form" titled module_caption and the menu bar.
// from_module GO_YES: 850 x 850 with a status line and the coordinate
// read-out; GO_NO: 950 x 135, not resizable, a status line only
// (*coord_label null); other values: shell, form and menu bar only.  The
// focus callback goes on the form, the destroy callback on the window
// manager's close.  Both names are trimmed in place.
void module_parent(unsigned char from_module, char *module_name, char *module_caption, int *argc,
                   char **argv, Widget *parent, Widget *form, Widget *menu_bar,
                   Widget *status_label, Widget *status_frame, Widget *coord_label,
                   XtAppContext *app, XtCallbackProc focus_callback,
                   XtCallbackProc destroy_callback);
// Greys out menu_button when $ORVEN_HOME/bin/subdirectory/module does not
// exist.  False after a report (301 ORVEN_HOME unset, 302 path over 256
// characters, naming the description cut to 511); the button then keeps its
// state.
Boolean verify_module(const char *module, const char *subdirectory, const char *description,
                      Widget menu_button);

// --- menu_builders.cpp ---
// Every widget made here is managed at once.  A pulldown menu: the cascade
// button named by label in menu_bar and its pane "parent window " + label +
// "menu" (label cut to 236 characters).
void add_pulldown_menu(Widget menu_bar, Widget *pulldown_menu_button, Widget *pulldown_menu_menu,
                       const char *label);
// The same inside a menu pane (a submenu).
void add_cascade_menu(Widget menu, Widget *cascade_menu_button, Widget *cascade_menu_menu,
                      const char *label);
// A submenu whose pane is a child of its cascade button and can be torn off.
void add_tearoff_menu(Widget menu, Widget *tearoff_menu_button, Widget *tearoff_menu_menu,
                      const char *label);
// A menu item: a cascade button named by label, callback with callback_data
// on activation.
void add_menu_button(Widget menu, Widget *menu_button, const char *label, XtCallbackProc callback,
                     long callback_data);
// A separator named "separator".
void add_separator(Widget menu);
// "parent window canvas label" with text in the font tag LARGE, 20 pixels
// from the form's left and below the menu bar.
void add_canvas_label(const char *text, Widget form, Widget menu_bar);
// "parent window drawing area" into displa.drawing_area.  GO_YES: it fills
// the form between the menu bar and the status frame, with the three
// callbacks and the pointer-motion handler (each may be null); GO_NO: a bare
// area; other values: nothing.
void add_drawing_area(unsigned char from_module, Widget form, Widget menu_bar, Widget status_frame,
                      XtCallbackProc expose_callback, XtCallbackProc input_callback,
                      XtCallbackProc resize_callback, XtEventHandler motion_handler);
// The name of the pane add_pulldown_menu makes for label.
std::string pulldown_pane_name(const char *label);

// --- drawing_area_hooks.cpp ---
// The map canvas's hooks for a module program's own callbacks.  The input
// callback's data (an XmDrawingAreaCallbackStruct): only the first call of
// each pair acts; *button 1 (button 1 or Space), 2 (button 2 or Return) or 0
// (arrow keys warp the pointer one pixel inside the image); a click feeds
// the query dialog and then, by displa.region, the graphic window, the user
// polygon (region 254) or the viewer's centre and zoom steps.  False after a
// report (300) when the polygon's arrays cannot grow.
Boolean drawing_area_input(XtPointer call_data, unsigned char *button);
// Copies the pixmap to the canvas on the last expose event of a series.
void expose_drawing_area(unsigned char initialized, XtPointer call_data);
// The pointer's position in coord_label and in the open cursor-position,
// graphic-window and query dialogs.
void move_cursor(XEvent *event, Widget coord_label);
// The canvas's new size: image, pixmap and raw planes made again, the shown
// raster and overlays redrawn (or the canvas cleared).  False after a report.
Boolean resize_drawing_area(unsigned char initialized);
// Reset of the pairing of drawing_area_input (for a program's new canvas).
void drawing_area_input_reset(void);
// The coordinate read-out of move_cursor for pixel (x, y) of the view.
std::string cursor_read_out(int x, int y);

// --- dialog_builders.cpp ---
// The builders of "parameters" dialogs: each makes its widgets in the
// bulletin board at (x, y), manages them and returns them; captions in the
// font tag MED; "sensitive" 0 greys what it makes.
//
// The title of a parameters page: caption (cut to 244) + " Parameters" and,
// for page > 0 of more than one when the caption was not cut and the title
// stays under 256 characters, " (Page %ld of %ld)".
std::string parameters_title(const char *caption, long page, long number_pages);
// A bulletin-board dialog "set parameters bulletin board" over parent titled
// parameters_title, height x width, not resizable, destroyed on close, with
// the destroy and focus callbacks; not managed.
void set_bulletin_board(Widget parent, Widget *bulletin_board, const char *caption, long page,
                        long number_pages, Dimension height, Dimension width,
                        XtCallbackProc destroy_callback, XtCallbackProc focus_callback,
                        XtPointer client_data);
// Shows a page: page 1 becomes the parent of the database-polygon and
// widget-window dialogs and of messages, *set and *set_open become 1; the
// page is managed, drawn and added to the cursor registry (the result).
Boolean set_manage(Widget bulletin_board, long page, unsigned char *set, unsigned char *set_open);
// Shows an existing page again with its open region dialogs; a null page
// clears *set_open and gives false.
Boolean set_allocated(Widget bulletin_board, unsigned char *set_open);
// "set parameters label"; size 1 takes the default font tag, others MED.
void set_label(Widget bulletin_board, Widget *label, const char *caption, Position x, Position y,
               unsigned char size, unsigned char sensitive);
// "set parameters text box" of width, caption as value when given.
void set_text_box(Widget bulletin_board, Widget *text_box, const char *caption, Position x,
                  Position y, Dimension width, unsigned char editable, unsigned char sensitive);
// "set parameters scrolled text box" of width and rows.
void set_scrolled_text_box(Widget bulletin_board, Widget *text_box, const char *content, Position x,
                           Position y, Dimension width, short rows, unsigned char editable,
                           unsigned char word_wrap, unsigned char sensitive);
// A push button named by its caption.
void set_push_button(Widget bulletin_board, Widget *button, const char *caption, Position x,
                     Position y, Dimension width, XtCallbackProc callback, XtPointer client_data);
// A toggle: large, "set parameters toggle button" labelled caption;
// otherwise named by the caption.  The callback (may be null) on change.
void set_toggle_button(Widget bulletin_board, Widget *toggle, const char *caption, Position x,
                       Position y, unsigned char large, unsigned char set, unsigned char sensitive,
                       XtCallbackProc callback, XtPointer client_data);
// Label "set parameters radio box label" at (x1, y) and radio box "set
// parameters radio box" at (x2, y - 5).
void set_radio_box(Widget bulletin_board, Widget *label, Widget *radio_box, const char *caption,
                   Position x1, Position x2, Position y, unsigned char horizontal,
                   unsigned char sensitive);
// A toggle gadget named by its caption in a radio box or row column.
void set_radio_box_button(Widget radio_box, Widget *button, const char *caption, unsigned char set,
                          XtCallbackProc callback, XtPointer client_data);
// As the radio pair, the toggles not exclusive ("set parameters row column").
void set_row_column(Widget bulletin_board, Widget *label, Widget *row_column, const char *caption,
                    Position x1, Position x2, Position y, unsigned char horizontal,
                    unsigned char sensitive);
void set_row_column_button(Widget row_column, Widget *button, const char *caption,
                           unsigned char set, XtCallbackProc callback, XtPointer client_data);
// "set parameters separator": width < 0 a vertical one of height -width.
void set_separator(Widget bulletin_board, Widget *separator, Position x, Position y, int width);
// The value text of set_scroll_bar: kind 0 format filled with value /
// denominator, 1 "%ld", others "%ld" with "st", "nd", "rd", "th"; the unit
// follows directly when its second character is a blank, after one blank
// otherwise; under 256 characters.
std::string scroll_value_text(long value, unsigned char integer_kind, const char *format,
                              double denominator, const char *unit);
// The slider of a scroll bar from minimum to maximum: (max - min + 4) / 4 +
// 0.5, fraction dropped; the bar's maximum is maximum + that.
int scroll_slider_size(int minimum, int maximum);
// Value text box "set parameters scroll bar text box" and scroll bar "set
// parameters scroll bar" below it; callbacks may be null.
void set_scroll_bar(Widget bulletin_board, Widget *text_box, Widget *scroll_bar, long value,
                    unsigned char integer_kind, const char *format, double denominator,
                    const char *unit, Position x, Position y, Dimension width, int minimum,
                    int maximum, int page_increment, unsigned char sensitive,
                    XtCallbackProc drag_callback, XtCallbackProc change_callback,
                    XtPointer client_data);
// A list "set parameters list box" with a label when caption is not empty
// and, for include 2, a read-only text box or, for 3, a directory path box
// "set parameters list box text box" above it.  Selection policy 0
// multiple, 1 browse, others extended; the callback (may be null) on
// selection.
void set_list_box(Widget bulletin_board, Widget *label, Widget *text_box, Widget *list,
                  const char *caption, int visible_items, Position x, Position y,
                  unsigned char selection_policy, Dimension width, unsigned char include,
                  unsigned char sensitive, XtCallbackProc callback, XtPointer client_data);
// Selects the item equal to name (optionally deselecting all first and
// calling the selection callback) and scrolls it into view; false when
// name is empty or not in the list.
Boolean select_list_box_item(Widget list, const char *name, unsigned char deselect_all,
                             unsigned char notify);
// The new-output group: toggle, header text box, label, layer text box.
void set_new_output(Widget bulletin_board, Widget *button, Widget *header_text_box, Widget *label,
                    Widget *layer_text_box, Position x, Position y, Dimension width,
                    XtCallbackProc callback, XtPointer client_data);
// Flips *new_output and greys the new-output widgets, the list and the layer
// status widgets to match; temp_flag non-zero (fate not permanent) wakes the
// day widgets.  A group whose first widget is null is skipped.
void set_sensitivity(unsigned char *new_output, unsigned char temp_flag, Widget new_output_label,
                     Widget header_text_box, Widget layer_text_box, Widget list_label, Widget list,
                     Widget status_label, Widget status_radio_box, Widget day_label,
                     Widget day_text_box, Widget day_scroll_bar);

// --- dialog_groups.cpp ---
// The toggles of the last Layer Status group built (global layer_stat).
struct layer_status {
  Widget archive_button;
  Widget permanent_button;
  Widget temporary_button;
};
// The Layer Status group at (x, y): "Archive", "Permanent" (set),
// "Temporary" and the day count (1 to 365) greyed.  Each callback may be
// null; the scroll callback is for both drag and change.
void set_layer_status(Widget bulletin_board, Widget *label, Widget *radio_box, Widget *day_label,
                      Widget *day_text_box, Widget *day_scroll_bar, Position x, Position y,
                      long default_days, XtCallbackProc archive_callback,
                      XtCallbackProc permanent_callback, XtCallbackProc temporary_callback,
                      XtCallbackProc scroll_callback, XtPointer client_data);
// For the caller's callbacks: the layer fate (temp_flag: +days archive, 0
// permanent, -days delete) and the day widgets.
void set_archive(int32_t *temp_flag, uint32_t temp_days, Widget day_label, Widget day_text_box,
                 Widget day_scroll_bar);
void set_permanent(int32_t *temp_flag, Widget day_label, Widget day_text_box,
                   Widget day_scroll_bar);
void set_temporary(int32_t *temp_flag, uint32_t temp_days, Widget day_label, Widget day_text_box,
                   Widget day_scroll_bar);
// The scroll bar's callback data: the new day count, the sign kept.
void set_status(XtPointer call_data, int32_t *temp_flag, uint32_t *temp_days, Widget day_text_box);
// The region choice of a parameters dialog: exactly one is 1.
struct region_choice {
  unsigned char database_poly;
  unsigned char file_limits;
  unsigned char graphic_wind;
  unsigned char user_polygon;
  unsigned char widget_wind;
};
// The toggles of set_processing_region, in their order.
enum {
  REGION_DATABASE_POLYGON,
  REGION_FILE_LIMITS,
  REGION_GRAPHIC_WINDOW,
  REGION_USER_POLYGON,
  REGION_WIDGET_WINDOW,
  REGION_CHOICES
};
// The Processing Region group at (x, y), "File Limits" set; callbacks[i]
// (may be null) on the change of toggle i; toggles (may be null) receives
// the five toggles.
void set_processing_region(Widget bulletin_board, Widget *label, Widget *radio_box,
                           Widget toggles[REGION_CHOICES], Position x, Position y,
                           const XtCallbackProc callbacks[REGION_CHOICES], XtPointer client_data);
// The region callbacks for page: close the other region dialogs of the
// page, open the chosen one, leave only the choice set.  The graphic window
// and user polygon refuse (440, toggles put back) while the cursor-position
// or graphic-window dialog is open over another page.  input_list (may be
// null) refreshes an open widget window from the layer selected in it.
void set_database_polygon(Widget page, struct region_choice *choice);
void set_file_limits(Widget page, struct region_choice *choice);
void set_widget_window(Widget page, struct region_choice *choice, Widget input_list);
void set_graphic_window(Widget page, struct region_choice *choice, Widget toggles[REGION_CHOICES]);
void set_user_polygon(Widget page, struct region_choice *choice, Widget toggles[REGION_CHOICES]);

// --- status_records.cpp (the windows are the status windows') ---
// The Operations Status window (global karvel_stat) and the Update Table
// Statistics Status window (global update_stats_stat): null bulletin_board
// while closed.
struct karvel_status {
  Widget bulletin_board;
  const char *caption;
  Widget parent;
};
struct update_stats_status {
  Widget bulletin_board;
  const char *caption;
  Widget parent;
};

#endif
