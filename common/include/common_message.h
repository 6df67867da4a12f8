// Message reporter and message list window.
#ifndef ORVEN_COMMON_MESSAGE_H
#define ORVEN_COMMON_MESSAGE_H

#include "common_base.h"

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
