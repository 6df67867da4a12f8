// Toolkit error reports: a console text before the application's window is
// realised, a modal "ERROR" dialog over the window afterwards, and the
// warning dialog with its user callback.
#include <Xm/MessageB.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstring>

#include "common_motif.h"
#include "xinternal.h"

const tSTRTABLE emsg[] = {
    {XERR_NONE, ""},
    {XERR_ARG, "Improper Argument"},
    {XERR_CASE, "Case Value Not in Range"},
    {XERR_INDEX, "Index Not in Range"},
    {XERR_NODB, "Missing Database Name"},
    {XERR_NOMEM, "Out of Memory"},
    {XERR_NOWIN, "Programmer Error"},
    {XERR_ORDER, "Index Out of Order"},
    {XERR_REQST, "Inconsistent Request"},
    {XERR_TYPE, "Address type"},
    {XERR_MSGS, nullptr},
};

namespace {

const tSTRTABLE trace_keys[] = {{1, "TRACEON"}, {2, "TRACEOFF"}, {0, nullptr}};

// Compound string made with the font-list tag "MED"; freed by its owner.
XmString med_string(const char *text) {
  return latin1_compound_string(text, "MED");
}

void empty_cb(Widget, XtPointer, XtPointer) {}

// A message dialog of the given kind under `parent`, kept above the window
// of `over` (NULL: the program's window that holds the keyboard), with the
// settings both reports share; the caller adds what differs and manages it.
Widget message_dialog(Widget parent, Widget over, bool warning, const char *title,
                      const char *text) {
  XmString ok = med_string("  OK  ");
  XmString caption = med_string(title);
  Arg args[8];
  int n = 0;
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL);
  ++n;
  XtSetArg(args[n], XmNdialogTitle, caption);
  ++n;
  XtSetArg(args[n], XmNokLabelString, ok);
  ++n;
  XtSetArg(args[n], XmNnoResize, True);
  ++n;
  XtSetArg(args[n], XmNdeleteResponse, XmDESTROY);
  ++n;
  Widget dialog = warning ? XmCreateWarningDialog(parent, const_cast<char *>(""), args, n)
                          : XmCreateErrorDialog(parent, const_cast<char *>(""), args, n);
  // A long text would run off the screen: wrapped at blanks to fit it.
  XmString message = wrapped_message_string(dialog, text, "MED");
  XtVaSetValues(dialog, XmNmessageString, message, NULL);
  XmStringFree(message);
  XmStringFree(ok);
  XmStringFree(caption);
  // Made under the window's form, the box would stay above that window
  // only: shown over a dialog the user works in, it would open behind it.
  keep_above_answered_window(dialog, over);
  return dialog;
}

// Warning dialog buttons: OK passes 1, Cancel and the dialog's end 2.
void call_warning(XtPointer client, intptr_t answer) {
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  if (!xwindow_is_live(window) || window->papp == nullptr) return;
  tAPPLICA *app = window->papp;
  if (app->xwarng_call == nullptr) return;
  app->xwarng_call(window->xid, reinterpret_cast<ADDR>(answer), app->xwarng_data, nullptr);
}

void warning_ok_cb(Widget, XtPointer client, XtPointer) {
  call_warning(client, 1);
}

void warning_cancel_cb(Widget, XtPointer client, XtPointer) {
  call_warning(client, 2);
}

}  // namespace

void xerror_console_text(const char *name, const char *text, char *buffer, size_t size) {
  if (text == nullptr) text = "";
  if (name != nullptr)
    snprintf(buffer, size, "Unrecoverable Error in %s\n%.50s\n", name, text);
  else
    snprintf(buffer, size, "Unrecoverable Error\n%.50s\n", text);
}

int xerror1(tXWINDOW *window, const char *name, const char *text) {
  return xerror_over(window, nullptr, name, text);
}

int xerror_over(tXWINDOW *window, Widget over, const char *name, const char *text) {
  if (text == nullptr) text = "";
  char console[400];
  xerror_console_text(name, text, console, sizeof console);
  if (!xwindow_is_live(window) || window->bigform == nullptr || window->papp == nullptr ||
      !window->papp->bAppRealized) {
    fputs(console, stdout);
    fflush(stdout);
    return 0;
  }
  if (window->papp->bErrTrace) {
    if (name != nullptr)
      printf("ERROR in %s - %s\n", name, text);
    else
      printf("ERROR - %s\n", text);
    fflush(stdout);
  }
  char message[256];
  snprintf(message, sizeof message, "%s", text);
  Widget dialog = message_dialog(window->bigform, over, false, "ERROR", message);
  XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
  XtAddCallback(dialog, XmNokCallback, empty_cb, nullptr);
  XtAddCallback(dialog, XmNdestroyCallback, empty_cb, nullptr);
  XtManageChild(dialog);
  return 0;
}

void xerror(ADDR handle, const char *name, const char *text) {
  xerror1(xget_xwindow_structure(handle, nullptr), name, text);
}

void xerror2(ADDR handle, const char *name, const char *text) {
  xerror(handle, name, text);
}

int set_xerror(ADDR handle, const char *key) {
  static const char FUNCTION[] = "set_xerror";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  switch (table_lookup(trace_keys, key)) {
    case 1:
      window->papp->bErrTrace = True;
      break;
    case 2:
      window->papp->bErrTrace = False;
      break;
    default:
      break;
  }
  return 0;
}

int set_xerror_call(ADDR handle, const char *, tXCB4 callback, ADDR data) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) return -1;
  window->papp->xerror_call = callback;
  window->papp->xerror_data = data;
  return 0;
}

int set_xwarning_call(ADDR handle, const char *, tXCB4 callback, ADDR data) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) return -1;
  window->papp->xwarng_call = callback;
  window->papp->xwarng_data = data;
  return 0;
}

int xwarning(ADDR handle, const char *name, const char *text) {
  if (name == nullptr) name = "";
  if (text == nullptr) text = "";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    printf("WARNING in %s - %s\n", name, text);
    fflush(stdout);
    return 0;
  }
  if (window->papp->bErrTrace) {
    printf("WARNING in %s - %s\n", name, text);
    fflush(stdout);
  }
  if (window->bigform == nullptr) return 0;
  Widget dialog = message_dialog(window->bigform, nullptr, true, "WARNING", text);
  XmString cancel = latin1_compound_string("Cancel", "MED");
  XtVaSetValues(dialog, XmNcancelLabelString, cancel, NULL);
  XmStringFree(cancel);
  XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
  XtAddCallback(dialog, XmNokCallback, warning_ok_cb, window);
  XtAddCallback(dialog, XmNcancelCallback, warning_cancel_cb, window);
  XtAddCallback(dialog, XmNdestroyCallback, warning_cancel_cb, window);
  XtManageChild(dialog);
  return 0;
}
