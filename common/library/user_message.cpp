// Message reporter: composes a numbered message from user_msg and sends it to
// the destination the record names.
#include "common_external.h"

#include <cstdio>

void user_message(void) {
  if (user_msg.destination == UM_NOWHERE) return;
  const char *module = user_msg.module ? user_msg.module : "";
  const char *text = user_msg.text ? user_msg.text : "";
  fputs("Module:    ", stdout);
  fputs(module, stdout);
  if (user_msg.function) printf("\nFunction:  %s", user_msg.function);
  if (user_msg.id > 0) printf("\nMessageID: %ld", static_cast<long>(user_msg.id));
  printf("\nCode %ld: ", static_cast<long>(user_msg.option));
  fputs(text, stdout);
  fputs("\n\n", stdout);
  fflush(stdout);
}

void user_message_99(Widget widget, XtPointer, XtPointer) { XtDestroyWidget(widget); }

void force_update(Widget) {}
