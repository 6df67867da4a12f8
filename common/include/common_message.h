// Message reporter and message list window.
#ifndef ORVEN_COMMON_MESSAGE_H
#define ORVEN_COMMON_MESSAGE_H

#include "common_base.h"

#include <string>
#include <vector>

// --- user_message.cpp ---
// Reports the message that user_msg describes at its destination; never fails
// towards the caller.
void user_message(void);
// Error dialog OK button and destroy callback: destroys the dialog.
void user_message_99(Widget widget, XtPointer client_data, XtPointer call_data);
// Dispatches events until the dialog shell of `widget` is on the screen.
void force_update(Widget widget);
// The caller protocol in one call: sets option, text, function and step in
// user_msg and reports.  The text is copied into a buffer of the reporter's
// own, so user_msg.text stays readable after the caller has returned; errno
// is kept for the codes that add the system error text.  Returns False so a
// failing function can end with `return report_failure(...)`.
Boolean report_failure(int32_t option, const char *text, const char *function, int32_t id);
// The same with the text formatted first (cut at the message size).
Boolean report_failure_format(int32_t option, const char *function, int32_t id, const char *format,
                              ...) __attribute__((format(printf, 4, 5)));

// A failure reported while an operation holds its failures: what the
// report said and the forms it would have taken at its destination.
struct held_report {
  int32_t option = 0;
  std::string text;      // user_msg.text as given
  std::string function;  // "" for none
  int32_t id = 0;
  int cause = 0;          // errno at the report
  std::string body;       // the message with the system's or the database's words
  std::string block;      // the block form, as shown in a dialog or printed
  std::string line;       // the one-line form
  bool line_fits = true;  // false: the one-line form was too long (told then)
  bool error = true;
  int priority = 0;
};
// From now on error reports are kept in *into (nothing shown, printed or
// logged) until the holder given back is set again; notes go on as
// before.  nullptr holds nothing.  Returns the holder there was.
std::vector<held_report> *hold_error_reports(std::vector<held_report> *into);
// A held report made now as it was formed (kept again by a holder that is
// set), user_msg and errno as the report left them.
void report_held(const held_report &held);

// --- message_bulletin_board.cpp ---
// The message list window over user_msg.parent; opening it routes messages to
// the status label and the list (destination 2).
void message_bulletin_board(void);
// Clear button: empties the list but for one "All messages cleared" line.
void message_bulletin_board_01(Widget widget, XtPointer client_data, XtPointer call_data);
// Dismiss button: hides the window, which keeps collecting messages.
void message_bulletin_board_02(Widget widget, XtPointer client_data, XtPointer call_data);
// Focus callback: shows the window's hint (message_bulletin_board_98).
void message_bulletin_board_97(Widget widget, XtPointer client_data, XtPointer call_data);
// The window's hint, in the status label alone (user_msg.destination restored).
void message_bulletin_board_98(void);
// Destroy callback: unregisters the window's cursor and sends messages back to
// the status label alone (user_msg.bulletin_board and status_list cleared).
void message_bulletin_board_99(Widget widget, XtPointer client_data, XtPointer call_data);

#endif
