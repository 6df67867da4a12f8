// The help window: a dialog with a read-only text pane over a list of topics
// read from a help file, where "/ONE " lines start topics; choosing a topic
// shows its lines.  One help window per application.
#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xinternal.h"
#include "common_motif.h"

namespace {

const char kMarker[] = "/ONE ";

// The lines of the file being listed that cannot be read as written, said
// once the window shows (make_help_dialog): the first three (the error box
// holds 255 characters) and how many.
std::vector<std::string> unread_lines;
long unread_total = 0;

void note_unread(long line_number, const char *problem) {
  if (++unread_total > 3) return;
  unread_lines.push_back("Line " + std::to_string(line_number) + " " + problem);
}

std::string trimmed(const char *line) {
  std::string text = line;
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

tXHELPER *help_of(tXWINDOW *window) {
  return xwindow_is_live(window) ? window->papp->pHelp : nullptr;
}

void close_file(tXHELPER *help) {
  if (help->hfile > 0) EndFiler(help->hfile);
  help->hfile = 0;
}

// The callbacks reach the record through the window, so a released record
// is never touched.
void xhelp_cb_select(Widget widget, XtPointer client, XtPointer) {
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  tXHELPER *help = help_of(window);
  if (help == nullptr) return;
  int position = XmListGetKbdItemPos(widget);
  if (position == help->selection) return;
  if (xload_xhelp_text(window, position) == 0) {
    help->selection = position;
    return;
  }
  // A topic that could not be read is not shown: the list goes back to the
  // topic the text pane still shows, or to none.
  if (help->selection > 0) {
    XmListSelectPos(widget, help->selection, False);
    XmListSetKbdItemPos(widget, help->selection);
  } else {
    XmListDeselectAllItems(widget);
  }
}

void xhelp_cb_ok(Widget, XtPointer client, XtPointer) {
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  tXHELPER *help = help_of(window);
  if (help == nullptr) return;
  close_file(help);
  xshow_xmsg(window->papp->pwin, window->papp->pReadyMsg);
}

void xhelp_cb_focus(Widget, XtPointer client, XtPointer) {
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  if (help_of(window) == nullptr) return;
  char text[64];
  snprintf(text, sizeof text, "%.20s Help", window->papp->apptitle);
  xshow_xmsg(window, text);
}

// However the dialog goes (the window manager's close included), its cursor
// zone goes with it: the next busy state would otherwise reach the freed
// widget.
void xhelp_cb_destroy(Widget widget, XtPointer client, XtPointer) {
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  if (xwindow_is_live(window)) xdel_xcursor_zone(window, widget);
  tXHELPER *help = help_of(window);
  if (help == nullptr) return;
  close_file(help);
  help->dialog = nullptr;
  help->is_filled = 0;
  help->selection = 0;
}

void xhelp_cb_delete(Widget widget, XtPointer, XtPointer) {
  XtDestroyWidget(widget);
}

// A failed request releases the record (and with it the dialog).
int refuse(tXWINDOW *window, const char *text) {
  static const char FUNCTION[] = "make_help_dialog";
  xerror1(window, FUNCTION, text);
  xfree_xhelp_dialog(window);
  return -1;
}

// A help file that cannot be opened or read, with the system's reason.
std::string unreadable(const char *file_name, int error) {
  return std::string("Unreadable help file\n") + file_name + "\n" + file_error_text(error);
}

}  // namespace

bool xhelp_topic_line(const char *line, std::string *title) {
  std::string text = trimmed(line);
  if (text.compare(0, strlen(kMarker), kMarker) != 0) return false;
  *title = trimmed(text.c_str() + strlen(kMarker));
  return true;
}

int xhelp_text_line(const char *line, std::string *shown) {
  if (strncmp(line, kMarker, strlen(kMarker)) == 0) return 1;
  if (line[0] == '/') return 2;
  const char *text = line;
  if (line[0] == '<') {
    const char *close = nullptr;
    for (int i = 0; i < 80 && line[i] != '\0'; ++i)
      if (line[i] == '>') {
        close = line + i;
        break;
      }
    if (close == nullptr || close[1] == '\0') return 3;
    text = close + 1;
  }
  std::string kept = text;
  size_t last = kept.find_last_not_of(' ');
  kept.resize(last == std::string::npos ? 0 : last + 1);
  *shown = kept + "\n";
  return 0;
}

int xinit_xhelp_dialog(tXWINDOW *window) {
  tAPPLICA *app = window->papp;
  if (app->pHelp != nullptr) return 0;
  tXHELPER *help = static_cast<tXHELPER *>(calloc(1, sizeof(tXHELPER)));
  if (help == nullptr) return -1;
  help->beg_chr = '<';
  help->command = '/';
  help->end_chr = '>';
  help->papp = app;
  app->pHelp = help;
  return 0;
}

int make_help_dialog(ADDR handle, char **messages, const char *file_name, const char *text) {
  static const char FUNCTION[] = "make_help_dialog";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (file_name == nullptr && messages == nullptr) return 0;
  if (xinit_xhelp_dialog(window) != 0) {
    xerror1(window, FUNCTION, emsg[XERR_NOMEM].name);
    return -1;
  }
  // The help window lives under the main window, whichever window asked:
  // a child window released with its help open would take the dialog along.
  window = window->papp->pwin;
  tXHELPER *help = window->papp->pHelp;
  if (help->dialog != nullptr) {
    bool same = file_name != nullptr && help->file_name != nullptr &&
                strcmp(file_name, help->file_name) == 0;
    if (!same) {
      help->is_filled = 0;
      help->selection = 0;
      close_file(help);
      // A file without topics shows nothing, not the previous file's text.
      XmTextSetString(help->text_box, const_cast<char *>(""));
    } else if (XtIsManaged(help->dialog)) {
      return 0;
    }
  }
  help->msg = messages;
  if (text != nullptr && text[0] != '\0') help->text = const_cast<char *>(text);
  if (file_name == nullptr) return 0;
  if (check_file(file_name) != 0) {
    std::string message = std::string("Missing help file\n") + file_name;
    return refuse(window, message.c_str());
  }
  str_free(help->file_name);
  help->file_name = str_new(file_name);
  close_file(help);
  help->hfile = BegFiler(file_name, "i");
  if (help->hfile <= 0) {
    help->hfile = 0;
    return refuse(window, emsg[XERR_NOMEM].name);
  }
  // The first query opens the file, at once: one that cannot be read would
  // show an empty list, and a fifo would hold the window until another
  // program wrote to it (twice).
  if (GetFileInfo(help->hfile, "FILESIZE") == nullptr)
    return refuse(window, unreadable(file_name, errno).c_str());
  if (help->dialog == nullptr && xmake_xhelp_dialog(window) != 0) return refuse(window, "xxx");
  // A read that fails ends the topics as the file's end would: the part
  // read is no list of the file's topics.
  const int loaded = xload_xhelp_list(window);
  const int32_t failure = read_error(help->hfile);
  if (failure > 0) return refuse(window, unreadable(file_name, failure).c_str());
  if (loaded != 0) return refuse(window, "can't load list");
  // Shown before its first topic is read: a topic that cannot be read is
  // refused over the window it was asked for, not under it.
  XtManageChild(help->dialog);
  const bool listed = help->selection == 0;
  if (help->selection == 0) XmListSelectPos(help->list_box, 1, True);
  // The topics that could be read are shown; the lines that could not are
  // named over the window, once, when its list was read.
  const std::string unread = xhelp_unread_text(file_name, unread_lines, unread_total);
  unread_lines.clear();
  unread_total = 0;
  if (listed && !unread.empty()) xerror_over(window, help->dialog, FUNCTION, unread.c_str());
  return 0;
}

int xmake_xhelp_dialog(tXWINDOW *window) {
  static const char FUNCTION[] = "xmake_xhelp_dialog";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  tAPPLICA *app = window->papp;
  tXHELPER *help = app->pHelp;
  Widget parent = window->widget1;
  char title[320];
  snprintf(title, sizeof title, "%s - Help", app->apptitle);
  XmString caption = latin1_compound_string(title, "MED");
  XmString ok = latin1_compound_string(" OK ", "MED");
  Arg args[4];
  int n = 0;
  XtSetArg(args[n], XmNdialogTitle, caption);
  ++n;
  XtSetArg(args[n], XmNokLabelString, ok);
  ++n;
  Widget dialog = XmCreateTemplateDialog(parent, const_cast<char *>("help"), args, n);
  XmStringFree(caption);
  XmStringFree(ok);
  help->dialog = dialog;
  XtAddCallback(dialog, XmNfocusCallback, xhelp_cb_focus, window);
  XtAddCallback(dialog, XmNokCallback, xhelp_cb_ok, window);
  XtAddCallback(dialog, XmNdestroyCallback, xhelp_cb_destroy, window);

  int height = (app->nHelpListRows + app->nHelpTextRows) * 19 + 40;
  Widget form = XtVaCreateManagedWidget("help_form", xmFormWidgetClass, dialog, XmNwidth, 650,
                                        XmNheight, height, NULL);
  Arg list_args[8];
  n = 0;
  XtSetArg(list_args[n], XmNvisibleItemCount, 4);
  ++n;
  XtSetArg(list_args[n], XmNselectionPolicy, XmBROWSE_SELECT);
  ++n;
  XtSetArg(list_args[n], XmNscrollBarDisplayPolicy, XmSTATIC);
  ++n;
  help->list_box = XmCreateScrolledList(form, const_cast<char *>("topics"), list_args, n);
  XtVaSetValues(XtParent(help->list_box), XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 2,
                XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 2, XmNrightAttachment,
                XmATTACH_FORM, XmNrightOffset, 2, NULL);
  XtAddCallback(help->list_box, XmNbrowseSelectionCallback, xhelp_cb_select, window);
  XtManageChild(help->list_box);

  Arg text_args[10];
  n = 0;
  XtSetArg(text_args[n], XmNeditMode, XmMULTI_LINE_EDIT);
  ++n;
  XtSetArg(text_args[n], XmNeditable, False);
  ++n;
  XtSetArg(text_args[n], XmNtraversalOn, False);
  ++n;
  XtSetArg(text_args[n], XmNwordWrap, True);
  ++n;
  XtSetArg(text_args[n], XmNscrollHorizontal, False);
  ++n;
  XtSetArg(text_args[n], XmNrows, 16);
  ++n;
  XtSetArg(text_args[n], XmNvalue, " ");
  ++n;
  help->text_box = XmCreateScrolledText(form, const_cast<char *>("text"), text_args, n);
  XtVaSetValues(XtParent(help->text_box), XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 2,
                XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 2, XmNrightAttachment,
                XmATTACH_FORM, XmNrightOffset, 2, XmNbottomAttachment, XmATTACH_WIDGET,
                XmNbottomWidget, XtParent(help->list_box), XmNbottomOffset, 20, NULL);
  XtManageChild(help->text_box);

  Widget shell = XtParent(dialog);
  XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, NULL);
  Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_PROTOCOLS"), False);
  Atom close = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_DELETE_WINDOW"), False);
  XmAddProtocolCallback(shell, protocols, close, xhelp_cb_delete, nullptr);
  xadd_xcursor_zone(window, dialog);
  return 0;
}

const char *xhelp_line_problem(const char *line, uint32_t length) {
  if (memchr(line, '\0', length) != nullptr) return "holds a NUL byte";
  const char *text = line + strspn(line, " ");
  uint32_t marks = 0;
  const char *marked = line_mark_problem(text, strlen(text), &marks);
  std::string title;
  if (marked != nullptr && xhelp_topic_line(text + marks, &title)) return marked;
  return nullptr;
}

std::string xhelp_unread_text(const char *file_name, const std::vector<std::string> &lines,
                              long total) {
  if (total == 0) return "";
  std::string text = std::string("Help file ") + file_name + ": " + std::to_string(total) +
                     (total == 1 ? " line" : " lines") + " not read as written";
  for (const std::string &line : lines) text += "\n" + line;
  const long more = total - static_cast<long>(lines.size());
  if (more > 0) text += "\n... and " + std::to_string(more) + " more";
  return text;
}

int xload_xhelp_list(tXWINDOW *window) {
  tXHELPER *help = help_of(window);
  if (help == nullptr) return -1;
  if (help->is_filled) return 0;
  unread_lines.clear();
  unread_total = 0;
  XmListDeleteAllItems(help->list_box);
  if (help->hpair > 0) {
    for (tSORTPAIR *pair = help->pair; pair != nullptr && pair->value.t != nullptr; ++pair)
      pair->value.t = str_free(pair->value.t);
    EndMemory(help->hpair);
  }
  help->pair = nullptr;
  help->hpair = BegMemory(static_cast<int32_t>(sizeof(tSORTPAIR)));
  if (help->hpair <= 0) return -1;
  int32_t count = 0;
  tSORTPAIR *pairs = static_cast<tSORTPAIR *>(GetMemory(help->hpair, 1));
  if (pairs == nullptr) return -1;
  help->pair = pairs;
  SetFileInfo(help->hfile, "POSITION", "TOP");
  std::string title;
  uint32_t length = 0;
  long line_number = 0;
  while (const char *line = ReadWholeLine(help->hfile, &length)) {
    // A file saved with UTF-8 byte-order marks: a marker on its first
    // line is a topic as without them.  The text pass starts after a
    // marker line and never reads the first line as text.
    if (++line_number == 1) {
      const uint32_t marks = byte_order_mark_length(line, length);
      line += marks;
      length -= marks;
    }
    // A line that cannot be read as written is named, not lost: a topic
    // behind a stray mark, a line cut at a NUL byte.
    if (const char *problem = xhelp_line_problem(line, length)) note_unread(line_number, problem);
    if (!xhelp_topic_line(line, &title)) continue;
    const char *where = GetFileInfo(help->hfile, "POSITION");
    pairs = static_cast<tSORTPAIR *>(GetMemory(help->hpair, count + 2));
    if (pairs == nullptr) return -1;
    help->pair = pairs;
    pairs[count].value.t = str_new(title.c_str());
    pairs[count].index.l = where != nullptr ? str_to_long(where) : 0;
    ++count;
    pairs[count].value.t = nullptr;
    pairs[count].index.l = 0;
    std::string shown = title.substr(0, 80);
    XmString item = XmStringCreate(const_cast<char *>(shown.c_str()), const_cast<char *>("LIST"));
    XmListAddItemUnselected(help->list_box, item, 0);
    XmStringFree(item);
  }
  pairs[count].value.t = nullptr;
  pairs[count].index.l = 0;
  help->is_filled = 1;
  return 0;
}

int xload_xhelp_text(tXWINDOW *window, int position) {
  static const char FUNCTION[] = "xload_xhelp_text";
  tXHELPER *help = help_of(window);
  if (help == nullptr) return -1;
  if (position == help->selection) return 0;
  int32_t topics = 0;
  while (help->pair != nullptr && help->pair[topics].value.t != nullptr) ++topics;
  if (position < 1 || position > topics) return -1;
  char where[32];
  snprintf(where, sizeof where, "%ld", static_cast<long>(help->pair[position - 1].index.l));
  if (help->hfile <= 0) {
    help->hfile = BegFiler(help->file_name, "i");
    if (help->hfile <= 0) help->hfile = 0;
  }
  if (help->hfile <= 0 || SetFileInfo(help->hfile, "POSITION", where) != 0) {
    xerror_over(window, help->dialog, FUNCTION, "can't set position");
    return -1;
  }
  std::string text, shown;
  while (const char *line = ReadWholeLine(help->hfile)) {
    int kind = xhelp_text_line(line, &shown);
    if (kind == 1) break;
    if (kind == 2) xhelp_command(window, line);
    if (kind == 0) text += shown;
  }
  // A topic cut by a failed read is not shown as if it were whole.
  const int32_t failure = read_error(help->hfile);
  if (failure > 0) {
    xerror_over(window, help->dialog, FUNCTION, unreadable(help->file_name, failure).c_str());
    return -1;
  }
  XmTextSetString(help->text_box, const_cast<char *>(text.c_str()));
  return 0;
}

int xhelp_command(tXWINDOW *window, const char *) {
  return help_of(window) != nullptr ? 0 : -1;
}

// The dialog goes with its record, its file closed: left alive, its
// callbacks would reach the released record.
int xfree_xhelp_dialog(tXWINDOW *window) {
  if (!xwindow_is_live(window)) return 0;
  tAPPLICA *app = window->papp;
  tXHELPER *help = app->pHelp;
  if (help == nullptr) return 0;
  close_file(help);
  app->pHelp = nullptr;
  if (help->dialog != nullptr) {
    xdel_xcursor_zone(window, help->dialog);
    XtDestroyWidget(XtParent(help->dialog));
  }
  if (help->pair != nullptr)
    for (tSORTPAIR *pair = help->pair; pair->value.t != nullptr; ++pair) str_free(pair->value.t);
  if (help->hpair > 0) EndMemory(help->hpair);
  str_free(help->file_name);
  free(help);
  return 0;
}

int free_help(ADDR handle) {
  xfree_xhelp_dialog(xget_xwindow_structure(handle, nullptr));
  return 0;
}
