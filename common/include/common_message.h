// Message reporter, message list window and Motif utility services.
#ifndef ORVEN_COMMON_MESSAGE_H
#define ORVEN_COMMON_MESSAGE_H

#include "common_include.h"

// --- user_message.cpp ---
void user_message(void);
void user_message_99(Widget widget, XtPointer client_data, XtPointer call_data);
void force_update(Widget widget);

#endif
