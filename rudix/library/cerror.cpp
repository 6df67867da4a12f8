// The library's own reports of errors, warnings and information.  A report
// goes to a Motif message dialog once the program has named a parent widget,
// otherwise to a console prompt or to standard error, and in addition to a
// log file when one has been named.  One process-wide state, tuned by string
// keys.
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cpublic.h"

namespace {

const size_t kTextMax = 256;  // the log path and the fallback text
const size_t kNameCut = 40;   // a report's function name
const size_t kTextCut = 80;   // a report's text

// Data of the module's dialog callback.
enum dialog_data { kErrorOk = 0, kInformOk = 1, kWarningOk = 2, kWarningCancel = 3 };

enum error_keys {
  ekLOG = 1,
  ekMESSAGELINE,
  ekNULLMESSAGE,
  ekPARENT,
  ekTALK,
  ekTOPLEVEL,
  ekTRACE,
  ekWAIT
};
const tSTRTABLE error_keys[] = {{ekLOG, "LOG"},
                                {ekMESSAGELINE, "MESSAGELINE"},
                                {ekNULLMESSAGE, "NULLMESSAGE"},
                                {ekPARENT, "PARENT"},
                                {ekTALK, "TALK"},
                                {ekTOPLEVEL, "TOPLEVEL"},
                                {ekTRACE, "TRACE"},
                                {ekWAIT, "WAIT"},
                                {0, nullptr}};

enum inform_cb_keys { icCLOSE = 1, icFOCUS = 2, icOK = 3 };
const tSTRTABLE inform_cb_keys[] = {
    {icCLOSE, "CLOSE"}, {icFOCUS, "FOCUS"}, {icOK, "OK"}, {0, nullptr}};

enum inform_keys { ikOK = 1, ikTITLE = 2 };
const tSTRTABLE inform_keys[] = {{ikOK, "OK"}, {ikTITLE, "TITLE"}, {0, nullptr}};

struct error_state {
  int32_t code;               // recorded, never read
  char defmsg[kTextMax + 1];  // fallback text of Error
  char *i_title;              // information dialog title (heap)
  char *i_label;              // information dialog OK label (heap)
  int32_t hlog;               // file handle of the log, 0 until the first write
  char log[kTextMax + 1];     // log file path
  int32_t talk;
  int32_t trace;
  int32_t wait;
  Widget toplevel;
  Widget permanent;
  Widget parent;
  Widget message;
  tCERRORCB error_beg, error_end, error_ok;
  tCERRORCB tell_beg, tell_end, tell_ok;
  tCERRORCB warn_beg, warn_end, warn_ok, warn_cancel;
  XtPointer error_beg_data, error_end_data, error_ok_data;
  XtPointer tell_beg_data, tell_end_data, tell_ok_data;
  XtPointer warn_beg_data, warn_end_data, warn_ok_data, warn_cancel_data;
};

// At the start values before any start, so that Message works at once.
error_state initial_state() {
  error_state state;
  memset(&state, 0, sizeof state);
  state.talk = 1;
  return state;
}
error_state cerr = initial_state();
bool isBegErrorCalled = false;

// A permanent parent once given decides that reports use dialogs, even after
// its widget is gone (the report is then dropped, as over any unusable
// parent).
bool permanent_given = false;

Widget error_dialog = nullptr;
Widget warning_dialog = nullptr;
Widget inform_dialog = nullptr;

// Widgets the module holds are forgotten when they are destroyed, so that a
// stale one is never touched.
void forget_widget(Widget widget, XtPointer, XtPointer) {
  if (cerr.toplevel == widget) cerr.toplevel = nullptr;
  if (cerr.permanent == widget) cerr.permanent = nullptr;
  if (cerr.parent == widget) cerr.parent = nullptr;
  if (cerr.message == widget) cerr.message = nullptr;
  if (error_dialog == widget) error_dialog = nullptr;
  if (warning_dialog == widget) warning_dialog = nullptr;
  if (inform_dialog == widget) inform_dialog = nullptr;
}

void watch_widget(Widget widget) {
  if (widget == nullptr) return;
  XtRemoveCallback(widget, XtNdestroyCallback, forget_widget, nullptr);
  XtAddCallback(widget, XtNdestroyCallback, forget_widget, nullptr);
}

void start_module() {
  if (isBegErrorCalled) {
    if (cerr.hlog > 0) EndFiler(cerr.hlog);
    str_free(cerr.i_title);
    str_free(cerr.i_label);
  }
  memset(&cerr, 0, sizeof cerr);
  cerr.i_title = str_new("INFORMATION");
  cerr.i_label = str_new("  OK  ");
  cerr.talk = 1;
  permanent_given = false;
  isBegErrorCalled = true;
}

void ensure_started() {
  if (!isBegErrorCalled) start_module();
}

bool usable(Widget widget) {
  return widget != nullptr && XtIsManaged(widget);
}

// The parent for a dialog: the current one, else the permanent one; NULL
// when neither is usable.
Widget dialog_parent() {
  if (usable(cerr.parent)) return cerr.parent;
  if (usable(cerr.permanent)) return cerr.permanent;
  return nullptr;
}

void stderr_report(const char *name, const char *text) {
  fprintf(stderr, "\n ERROR in %s\n       %s\n", name, text);
  fflush(stderr);
}

// Reads one character from standard input after flushing the prompt.
void wait_for_key() {
  fflush(stdout);
  getchar();
  printf("\n");
  fflush(stdout);
}

int dialog_callback(intptr_t data) {
  static const char FUNCTION[] = "ErrorCB";
  tCERRORCB callback = nullptr;
  XtPointer callback_data = nullptr;
  switch (data) {
    case kErrorOk:  // kept for later reports
      callback = cerr.error_ok;
      callback_data = cerr.error_ok_data;
      break;
    case kInformOk:  // the others run once per registration
      callback = cerr.tell_ok;
      callback_data = cerr.tell_ok_data;
      cerr.tell_ok = nullptr;
      break;
    case kWarningOk:
      callback = cerr.warn_ok;
      callback_data = cerr.warn_ok_data;
      cerr.warn_ok = nullptr;
      break;
    case kWarningCancel:
      callback = cerr.warn_cancel;
      callback_data = cerr.warn_cancel_data;
      cerr.warn_cancel = nullptr;
      break;
    default:
      stderr_report(FUNCTION, "");
      return 0;
  }
  return callback != nullptr ? callback(nullptr, callback_data, nullptr) : 0;
}

void dialog_xt_callback(Widget, XtPointer data, XtPointer) {
  dialog_callback(reinterpret_cast<intptr_t>(data));
}

XtPointer as_data(dialog_data data) {
  return reinterpret_cast<XtPointer>(static_cast<intptr_t>(data));
}

// Makes a message dialog of the given kind with its title and OK label made
// with the font-list tag "MED"; the Help button always goes, the Cancel
// button unless `keep_cancel`.
Widget make_dialog(Widget parent, const char *name, unsigned char type, const char *title,
                   const char *ok_label, bool keep_cancel) {
  XmString xm_title = XmStringCreate(const_cast<char *>(title), const_cast<char *>("MED"));
  XmString xm_ok = XmStringCreate(const_cast<char *>(ok_label), const_cast<char *>("MED"));
  Arg args[5];
  Cardinal n = 0;
  XtSetArg(args[n], XmNdialogType, type);
  n++;
  XtSetArg(args[n], XmNdialogTitle, xm_title);
  n++;
  XtSetArg(args[n], XmNokLabelString, xm_ok);
  n++;
  XtSetArg(args[n], XmNnoResize, True);
  n++;
  XtSetArg(args[n], XmNdeleteResponse, XmDESTROY);
  n++;
  // The generic creator forces the message type (no symbol): each kind has
  // its own creator.
  Widget (*create)(Widget, String, ArgList, Cardinal) = XmCreateMessageDialog;
  if (type == XmDIALOG_ERROR)
    create = XmCreateErrorDialog;
  else if (type == XmDIALOG_WARNING)
    create = XmCreateWarningDialog;
  else if (type == XmDIALOG_INFORMATION)
    create = XmCreateInformationDialog;
  Widget dialog = create(parent, const_cast<char *>(name), args, n);
  XmStringFree(xm_title);
  XmStringFree(xm_ok);
  if (!keep_cancel) XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
  watch_widget(dialog);
  return dialog;
}

void show_dialog(Widget dialog, const char *text) {
  XmString xm_text =
      XmStringCreateLtoR(const_cast<char *>(text), const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
  XtVaSetValues(dialog, XmNmessageString, xm_text, nullptr);
  XmStringFree(xm_text);
  XtManageChild(dialog);
}

int32_t error_dialog_route(const char *name, const char *text) {
  Widget parent = dialog_parent();
  if (parent == nullptr) return -1;
  if (error_dialog == nullptr) {
    error_dialog = make_dialog(parent, "error_dial", XmDIALOG_ERROR, "ERROR", "  OK  ", false);
    XtAddCallback(error_dialog, XmNokCallback, dialog_xt_callback, as_data(kErrorOk));
    XtAddCallback(error_dialog, XmNdestroyCallback, dialog_xt_callback, as_data(kErrorOk));
  }
  show_dialog(error_dialog, text);
  cerr.parent = cerr.permanent;
  if (cerr.trace) {
    if (*name) printf("Error in <%s>\n", name);
    if (*text) printf("----- -- |%s|\n", text);
    fflush(stdout);
  }
  return 0;
}

int32_t warning_dialog_route(const char *text) {
  if (warning_dialog == nullptr) {
    Widget parent = cerr.parent != nullptr ? cerr.parent : cerr.permanent;
    if (parent == nullptr) return -1;
    warning_dialog =
        make_dialog(parent, "warning_dial", XmDIALOG_WARNING, "WARNING", "  OK  ", true);
    XtAddCallback(warning_dialog, XmNokCallback, dialog_xt_callback, as_data(kWarningOk));
    XtAddCallback(warning_dialog, XmNcancelCallback, dialog_xt_callback, as_data(kWarningCancel));
    XtAddCallback(warning_dialog, XmNdestroyCallback, dialog_xt_callback, as_data(kWarningCancel));
  }
  show_dialog(warning_dialog, text);
  return 0;
}

int32_t inform_dialog_route(const char *text) {
  Widget parent = dialog_parent();
  if (parent == nullptr) return -1;
  if (inform_dialog == nullptr) {
    inform_dialog =
        make_dialog(parent, "inform_dial", XmDIALOG_INFORMATION, cerr.i_title ? cerr.i_title : "",
                    cerr.i_label ? cerr.i_label : "", false);
    XtAddCallback(inform_dialog, XmNokCallback, dialog_xt_callback, as_data(kInformOk));
    XtAddCallback(inform_dialog, XmNdestroyCallback, dialog_xt_callback, as_data(kInformOk));
  }
  show_dialog(inform_dialog, text);
  return 0;
}

// Appends the report to the log file.  When no handle can be made the
// failure is told on standard error and the report is not logged; the next
// report tries again.  A write that fails loses the lines silently.
int32_t log_route(const char *name, const char *text) {
  static const char FUNCTION[] = "ErrorLOG";
  if (cerr.log[0] == '\0') return 0;
  if (cerr.hlog <= 0) {
    cerr.hlog = BegFiler(cerr.log, "a");
    if (cerr.hlog <= 0) {
      cerr.hlog = 0;
      stderr_report(FUNCTION, "");
      return -1;
    }
  }
  RiteLine(cerr.hlog, "** error in");
  RiteLine(cerr.hlog, name);
  RiteLine(cerr.hlog, text);
  return 0;
}

// Copies a text cut to `cut` characters into a buffer of cut + 1.
void cut_copy(char *buffer, const char *text, size_t cut) {
  str_copy(buffer, text ? text : "", static_cast<int32_t>(cut));
}

void set_callback(tCERRORCB &slot, XtPointer &slot_data, tCERRORCB callback, XtPointer data) {
  slot = callback;
  slot_data = data;
}

}  // namespace

int32_t BegError(void) {
  start_module();
  return 1;
}

int32_t EndError(void) {
  if (isBegErrorCalled) {
    if (cerr.hlog > 0) EndFiler(cerr.hlog);
    cerr.hlog = 0;
    cerr.i_title = str_free(cerr.i_title);
    cerr.i_label = str_free(cerr.i_label);
  }
  isBegErrorCalled = false;
  return 0;
}

int32_t GetError(void) {
  ensure_started();
  return 0;
}

int32_t SetError(const char *key, const void *value) {
  ensure_started();
  const char *text = static_cast<const char *>(value);
  Widget widget = static_cast<Widget>(const_cast<void *>(value));
  switch (table_lookup(error_keys, key)) {
    case ekLOG:
      str_copy(cerr.log, text, kTextMax);
      break;
    case ekMESSAGELINE:
      cerr.message = widget;
      watch_widget(widget);
      break;
    case ekNULLMESSAGE:
      str_copy(cerr.defmsg, text, kTextMax);
      break;
    case ekPARENT:
      cerr.parent = widget;
      watch_widget(widget);
      if (!permanent_given && widget != nullptr) {
        cerr.permanent = widget;
        permanent_given = true;
      }
      break;
    case ekTALK:
      cerr.talk = text != nullptr && strcmp(text, "ON") == 0;
      break;
    case ekTOPLEVEL:
      cerr.toplevel = widget;
      watch_widget(widget);
      break;
    case ekTRACE:
      cerr.trace = text != nullptr && strcmp(text, "ON") == 0;
      break;
    case ekWAIT:
      cerr.wait = text != nullptr && strcmp(text, "ON") == 0;
      break;
    default:
      break;
  }
  return 0;
}

int32_t SetErrorCB(const char *key, tCERRORCB callback, XtPointer data) {
  ensure_started();
  if (key == nullptr) return 0;
  if (strcmp(key, "OK") == 0) {
    set_callback(cerr.error_ok, cerr.error_ok_data, callback, data);
  } else if (strcmp(key, "FOCUS") == 0) {
    set_callback(cerr.error_beg, cerr.error_beg_data, callback, data);
  } else if (strcmp(key, "CLOSE") == 0) {
    set_callback(cerr.error_end, cerr.error_end_data, callback, data);
  }
  return 0;
}

int32_t SetInform(const char *key, const char *value) {
  ensure_started();
  char **slot = nullptr;
  switch (table_lookup(inform_keys, key)) {
    case ikOK:
      slot = &cerr.i_label;
      break;
    case ikTITLE:
      slot = &cerr.i_title;
      break;
    default:
      return 0;
  }
  char *copy = str_new(value ? value : "");
  if (copy != nullptr) {
    str_free(*slot);
    *slot = copy;
  }
  return 0;
}

int32_t SetInformCB(const char *key, tCERRORCB callback, XtPointer data) {
  ensure_started();
  switch (table_lookup(inform_cb_keys, key)) {
    case icCLOSE:
      set_callback(cerr.tell_end, cerr.tell_end_data, callback, data);
      break;
    case icFOCUS:
      set_callback(cerr.tell_beg, cerr.tell_beg_data, callback, data);
      break;
    case icOK:
      set_callback(cerr.tell_ok, cerr.tell_ok_data, callback, data);
      break;
    default:
      break;
  }
  return 0;
}

int32_t SetWarningCB(const char *key, tCERRORCB callback, XtPointer data) {
  ensure_started();
  if (key == nullptr) return 0;
  if (strcmp(key, "OK") == 0) {
    set_callback(cerr.warn_ok, cerr.warn_ok_data, callback, data);
  } else if (strcmp(key, "CANCEL") == 0) {
    set_callback(cerr.warn_cancel, cerr.warn_cancel_data, callback, data);
  }
  return 0;
}

// Reports an error: a dialog once a parent was given, else the console
// prompt (WAIT on) or standard error; then the log.  Always 0.
int32_t Error(int32_t code, const char *name, const char *text) {
  ensure_started();
  char name_cut[kNameCut + 1];
  char text_cut[kTextCut + 1];
  cut_copy(name_cut, name, kNameCut);
  cut_copy(text_cut, text ? text : cerr.defmsg, kTextCut);
  cerr.code = code;

  if (permanent_given) {
    error_dialog_route(name_cut, text_cut);
  } else if (cerr.wait) {
    printf("\n ERROR in %s\n      msg %s\n Press <Enter> to continue. ", name_cut, text_cut);
    wait_for_key();
  } else {
    stderr_report(name_cut, text_cut);
  }
  log_route(name_cut, text_cut);
  return 0;
}

// Dialog 0 (or -1 when there is no widget to show it over), console 1
// whatever was typed.
int32_t Warning(int32_t code, const char *name, const char *text) {
  ensure_started();
  char name_cut[kNameCut + 1];
  char text_cut[kTextCut + 1];
  cut_copy(name_cut, name, kNameCut);
  cut_copy(text_cut, text, kTextCut);
  cerr.code = code;

  int32_t result;
  if (cerr.parent != nullptr || permanent_given) {
    result = warning_dialog_route(text_cut);
  } else {
    printf("\n %s\n Yes or No ? ", text_cut);
    wait_for_key();
    result = 1;
  }
  log_route(name_cut, text_cut);
  return result;
}

// Dialog 0 or -1, console 0.
int32_t Inform(int32_t code, const char *name, const char *text) {
  ensure_started();
  char name_cut[kNameCut + 1];
  char text_cut[kTextCut + 1];
  cut_copy(name_cut, name, kNameCut);
  cut_copy(text_cut, text, kTextCut);
  cerr.code = code;

  int32_t result;
  if (cerr.parent != nullptr || permanent_given) {
    result = inform_dialog_route(text_cut);
  } else {
    printf("\n %s\n Press any key ", text_cut);
    wait_for_key();
    if (cerr.tell_ok != nullptr) cerr.tell_ok(nullptr, cerr.tell_ok_data, nullptr);
    result = 0;
  }
  log_route(name_cut, text_cut);
  return result;
}

// Writes a one-line text into the message widget (a label, text or text
// field), or on standard output while there is none.
int32_t Message(int32_t code, const char *text) {
  static const char FUNCTION[] = "Message";
  if (!cerr.talk) return 0;
  if (text == nullptr) text = "";
  if (cerr.message == nullptr || !permanent_given) {
    printf("%s\n", text);
    fflush(stdout);
    return 0;
  }
  if (strlen(text) >= 250) {
    Error(code, FUNCTION, "message too long");
    return -1;
  }
  char line[252];
  snprintf(line, sizeof line, " %s", text);
  Widget widget = cerr.message;
  if (XmIsLabel(widget) || XmIsLabelGadget(widget)) {
    XmString label = XmStringCreate(line, const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(widget, XmNlabelString, label, nullptr);
    XmStringFree(label);
  } else if (XmIsTextField(widget)) {
    XmTextFieldSetString(widget, line);
  } else if (XmIsText(widget)) {
    XmTextSetString(widget, line);
  } else {
    return -1;
  }
  if (cerr.toplevel != nullptr) XmUpdateDisplay(cerr.toplevel);
  return 0;
}
