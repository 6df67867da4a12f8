// The frame and the hint of the shared dialogs.
#include "shared_dialog.h"
#include "common_motif.h"

#include <Xm/BulletinB.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>

#include <cstring>
#include <new>

Widget shared_dialog_board(Widget parent, const char *name, const char *caption, Dimension width,
                           Dimension height, Dimension margin_width, Dimension margin_height) {
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNwidth, width);
  ++n;
  XtSetArg(args[n], XmNheight, height);
  ++n;
  XtSetArg(args[n], XmNmarginWidth, margin_width);
  ++n;
  XtSetArg(args[n], XmNmarginHeight, margin_height);
  ++n;
  XtSetArg(args[n], XmNnoResize, True);
  ++n;
  // The size given is kept while the content fits; a text wider or taller
  // than the fonts of the Part's layout allow grows the board instead of
  // being cut.
  XtSetArg(args[n], XmNresizePolicy, XmRESIZE_GROW);
  ++n;
  XtSetArg(args[n], XmNautoUnmanage, False);
  ++n;
  XtSetArg(args[n], XmNdefaultPosition, False);
  ++n;
  Widget board = XmCreateBulletinBoardDialog(parent, const_cast<char *>(name), args, n);
  XtVaSetValues(XtParent(board), XmNdeleteResponse, XmDESTROY, NULL);
  if (caption != nullptr) XtVaSetValues(XtParent(board), XmNtitle, caption, NULL);
  return board;
}

XmString shared_dialog_string(const char *text, const char *tag) {
  // List items stay tagged "LIST": lists find and read them back by it.
  if (strcmp(tag, "LIST") == 0)
    return XmStringCreate(const_cast<char *>(text), const_cast<char *>(tag));
  return latin1_compound_string(text, tag);
}

Widget shared_dialog_label(Widget board, const char *name, const char *text, Position x,
                           Position y) {
  XmString string = shared_dialog_string(text, "MED");
  Widget label = XtVaCreateManagedWidget(name, xmLabelWidgetClass, board, XmNx, x, XmNy, y,
                                         XmNlabelString, string, NULL);
  XmStringFree(string);
  return label;
}

void shared_dialog_set_label(Widget label, const char *text) {
  XmString string = shared_dialog_string(text, "MED");
  XtVaSetValues(label, XmNlabelString, string, NULL);
  XmStringFree(string);
}

void shared_dialog_hint(const char *text) {
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_STATUS_LABEL;
  user_msg.option = 0;
  user_msg.text = text;
  user_msg.function = nullptr;
  user_msg.id = 0;
  user_message();
  user_msg.destination = destination;
}

std::string shared_dialog_wrap(const std::string &text, int limit,
                               int (*width)(const std::string &line, void *context),
                               void *context) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line;
    size_t at = start;
    while (at < end) {
      // The next word and the blanks before it.
      size_t word_start = text.find_first_not_of(' ', at);
      if (word_start == std::string::npos || word_start > end) word_start = end;
      size_t word_end = text.find(' ', word_start);
      if (word_end == std::string::npos || word_end > end) word_end = end;
      std::string piece = text.substr(at, word_end - at);
      if (line.empty() || width(line + piece, context) <= limit) {
        line += piece;
      } else {
        out += line + "\n";
        line = text.substr(word_start, word_end - word_start);
      }
      // A word wider than the whole line is cut where it must be.
      while (line.size() > 1 && width(line, context) > limit) {
        size_t fits = 1;
        while (fits + 1 < line.size() && width(line.substr(0, fits + 1), context) <= limit) ++fits;
        out += line.substr(0, fits) + "\n";
        line.erase(0, fits);
      }
      at = word_end;
    }
    out += line;
    if (end == text.size()) break;
    out += "\n";
    start = end + 1;
  }
  return out;
}

namespace {

struct measure_context {
  XmRenderTable table;
  const char *tag;
};

int rendered_width(const std::string &line, void *context) {
  measure_context *measure = static_cast<measure_context *>(context);
  XmString string = latin1_compound_string(line.c_str(), measure->tag);
  int width = XmStringWidth(measure->table, string);
  XmStringFree(string);
  return width;
}

// Room beside the text: the box's symbol and margins and a window manager's
// frame.
const int MESSAGE_BOX_ROOM = 160;

}  // namespace

XmString wrapped_message_string(Widget message_box, const char *text, const char *tag) {
  Widget label = XmMessageBoxGetChild(message_box, XmDIALOG_MESSAGE_LABEL);
  XmRenderTable table = nullptr;
  if (label != nullptr) XtVaGetValues(label, XmNrenderTable, &table, NULL);
  std::string shown = text != nullptr ? text : "";
  if (table != nullptr) {
    measure_context measure = {table, tag};
    int limit = WidthOfScreen(XtScreen(message_box)) - MESSAGE_BOX_ROOM;
    shown = shared_dialog_wrap(shown, limit, rendered_width, &measure);
  }
  return latin1_compound_string(shown.c_str(), tag);
}

namespace {

Widget shell_of(Widget w) {
  while (w != nullptr && !XtIsShell(w)) w = XtParent(w);
  return w;
}

// The program's top-level window that holds the keyboard, NULL when the
// keyboard is elsewhere.
Widget focused_shell(Widget any) {
  Display *display = XtDisplay(any);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot) return nullptr;
  return shell_of(XtWindowToWidget(display, focus));
}

// The box's shell and the window it stays above: when that window goes
// first, the box's shell no longer names it.
struct answered_link {
  Widget box_shell;
  Widget answered;
};

void answered_gone(Widget, XtPointer data, XtPointer);

void box_gone(Widget, XtPointer data, XtPointer) {
  answered_link *link = static_cast<answered_link *>(data);
  XtRemoveCallback(link->answered, XmNdestroyCallback, answered_gone, link);
  delete link;
}

void answered_gone(Widget, XtPointer data, XtPointer) {
  answered_link *link = static_cast<answered_link *>(data);
  XtRemoveCallback(link->box_shell, XmNdestroyCallback, box_gone, link);
  XtVaSetValues(link->box_shell, XmNtransientFor, NULL, NULL);
  delete link;
}

}  // namespace

void keep_above_answered_window(Widget message_box, Widget over) {
  if (message_box == nullptr) return;
  Widget box_shell = XtParent(message_box);
  if (box_shell == nullptr || !XtIsTransientShell(box_shell)) return;
  Widget answered = over != nullptr ? shell_of(over) : focused_shell(message_box);
  // Only a window the window manager manages (not a menu's pop-up).
  if (answered == nullptr || answered == box_shell || !XtIsWMShell(answered) ||
      !XtIsRealized(answered) || answered == shell_of(XtParent(box_shell)))
    return;
  answered_link *link = new (std::nothrow) answered_link{box_shell, answered};
  if (link == nullptr) return;
  XtVaSetValues(box_shell, XmNtransientFor, answered, NULL);
  XtAddCallback(box_shell, XmNdestroyCallback, box_gone, link);
  XtAddCallback(answered, XmNdestroyCallback, answered_gone, link);
}
