// The builders of module programs' "parameters" dialogs: pages laid out at
// fixed pixel positions, and the directory path box of a list.
#include "common_external.h"

#include <Xm/BulletinB.h>
#include <Xm/DialogS.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "shared_dialog.h"

namespace {

// Titles and scroll bar texts stay within this size, counting a terminating null, so at most 255
// characters are kept.
constexpr size_t TITLE_LIMIT = 256;
// A caption cut to 244 characters plus the 11 of " Parameters" makes 255, the longest title that
// fits TITLE_LIMIT with its null.
constexpr size_t CAPTION_CUT = 244;
constexpr int PATH_BOX_LENGTH = 256;

// Works in one direction: zero turns the widget insensitive, and another value leaves it as it is.
// It can't wake a widget that is already grey.
void grey(Widget widget, unsigned char sensitive) {
  if (widget != nullptr && sensitive == 0) XtSetSensitive(widget, False);
}

// Callers pass null for a widget they don't need to keep; the widget is still created and shown.
void set_out(Widget *place, Widget widget) {
  if (place != nullptr) *place = widget;
}

const char *text_or_empty(const char *text) {
  return text != nullptr ? text : "";
}

// The tag picks the font from the label's font list. A null caption gives an empty label instead
// of a failed string conversion.
Widget make_label(Widget board, const char *name, const char *caption, Position x, Position y,
                  const char *tag) {
  XmString string = shared_dialog_string(text_or_empty(caption), tag);
  Widget label =
      XtVaCreateManagedWidget(name, xmLabelWidgetClass, board, XmNx, x, XmNy, y, XmNlabelString,
                              string, XmNalignment, XmALIGNMENT_BEGINNING, NULL);
  // The label widget keeps its own copy of the compound string, so this one must be freed here or
  // it leaks with each label.
  XmStringFree(string);
  return label;
}

Widget make_text_box(Widget board, const char *name, const char *value, Position x, Position y,
                     Dimension width, bool editable) {
  Widget text = XtVaCreateManagedWidget(name, xmTextFieldWidgetClass, board, XmNx, x, XmNy, y,
                                        XmNwidth, width, NULL);
  // A read-only box also hides its cursor, so that it doesn't look as if it accepts typing. The
  // program can still change the text.
  if (!editable) XtVaSetValues(text, XmNeditable, False, XmNcursorPositionVisible, False, NULL);
  if (value != nullptr) XmTextFieldSetString(text, const_cast<char *>(value));
  return text;
}

// The radio box and row-column pairs.
void labelled_box(Widget board, Widget *label, Widget *box, const char *label_name,
                  const char *box_name, const char *caption, Position x1, Position x2, Position y,
                  unsigned char horizontal, unsigned char sensitive, bool exclusive) {
  Widget made_label = make_label(board, label_name, caption, x1, y, "MED");
  // Four slots are just enough: position, orientation and, for the non-exclusive box, the radio
  // behaviour. Another resource needs a larger array.
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNx, x2);
  ++n;
  // The box starts 5 pixels above its label, to allow for the margins around the first button.
  XtSetArg(args[n], XmNy, y - 5);
  ++n;
  XtSetArg(args[n], XmNorientation, horizontal ? XmHORIZONTAL : XmVERTICAL);
  ++n;
  Widget made_box;
  // XmCreateRadioBox turns on the one-of-many behaviour by itself; the plain row-column is told
  // explicitly that its toggles are independent.
  if (exclusive) {
    made_box = XmCreateRadioBox(board, const_cast<char *>(box_name), args, n);
  } else {
    XtSetArg(args[n], XmNradioBehavior, False);
    ++n;
    made_box = XmCreateRowColumn(board, const_cast<char *>(box_name), args, n);
  }
  // The XmCreate functions return unmanaged widgets, which stay invisible until this call.
  XtManageChild(made_box);
  grey(made_label, sensitive);
  // Greying the box is enough for its buttons too, including those added later, because Xt
  // children inherit insensitivity from their parent.
  grey(made_box, sensitive);
  set_out(label, made_label);
  set_out(box, made_box);
}

// Shared by radio boxes and row-columns: whether the toggles exclude one another depends on the
// box, not on the button.
void box_toggle(Widget box, Widget *button, const char *caption, unsigned char set,
                XtCallbackProc callback, XtPointer client_data) {
  XmString string = shared_dialog_string(text_or_empty(caption), "MED");
  Widget toggle = XtVaCreateManagedWidget(text_or_empty(caption), xmToggleButtonGadgetClass, box,
                                          XmNlabelString, string, XmNset, set ? True : False, NULL);
  XmStringFree(string);
  // The callback is added after the initial state is set, so building a page doesn't run it. In a
  // radio box, a user's choice runs it for the button going off as well as for the one going on.
  if (callback != nullptr) XtAddCallback(toggle, XmNvalueChangedCallback, callback, client_data);
  set_out(button, toggle);
}

// --- the path box ----------------------------------------------------------------

struct path_box_state {
  // The list refilled when a directory is entered. There is a single record, so the latest list
  // built with include 3 takes the place of an earlier one.
  Widget list = nullptr;
  Widget text_box = nullptr;
  // The last accepted directory, null-terminated. Entered paths are held without their closing
  // slash, except the root, which is held as "/".
  char directory[PATH_BOX_LENGTH + 1] = "";
  bool restoring = false;  // the box shows the directory again: no listing
} path_box;

static const char FUNCTION[] = "set_list_box_02";

// Strips spaces and tabs at both ends and keeps those inside: "  /data/my maps " becomes "/data/my
// maps". Text made up of blanks alone gives an empty string.
std::string trimmed_text(Widget text_box) {
  char *value = XmTextFieldGetString(text_box);
  std::string text = value != nullptr ? value : "";
  // XmTextFieldGetString hands over an allocated copy, which the caller must release with XtFree.
  XtFree(value);
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

void remember_directory(const std::string &directory) {
  // A path over 256 characters is truncated, with the null still in place. The text box is limited
  // to the same length when set_list_box builds it.
  snprintf(path_box.directory, sizeof path_box.directory, "%s", directory.c_str());
}

// Focus: the text as it stands is the current directory.
void path_box_focus(Widget widget, XtPointer, XtPointer) {
  // This is the text path_box_left puts back, unless path_box_changed accepts another directory in
  // the meantime.
  remember_directory(trimmed_text(widget));
}

// A text ending in "/" names a directory to list.
void path_box_changed(Widget widget, XtPointer, XtPointer) {
  // Setting the text from the program also raises a value-changed callback. A restored "/" ends in
  // a slash and would otherwise be taken as a new request to list the root.
  if (path_box.restoring) return;
  std::string text = trimmed_text(widget);
  // Nothing is looked up while a name is being typed: "/data" is left alone, and the slash in
  // "/data/" starts the check.
  if (text.empty() || text.back() != '/') return;
  text.pop_back();
  // The text without its slash; the change this makes ends at the test
  // above.
  XmTextFieldSetString(widget, const_cast<char *>(text.c_str()));
  // Compared without the slash, so entering the current directory again only tidies the text and
  // doesn't list it anew.
  if (text == path_box.directory) return;
  // The root is the one path that is empty once its slash is gone: "/" became "" and is turned
  // back here, while "/data/" simply became "/data".
  const std::string directory = text.empty() ? "/" : text;
  struct stat status;
  // stat follows symbolic links, so a link to a directory is accepted. From here on, each early
  // return leaves the remembered directory unchanged, and leaving the box brings it back.
  if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    report_failure(-1, "Directory not found", FUNCTION, 0);
    return;
  }
  // Opening the stream tests that the directory can be read, which stat alone doesn't show. No
  // entry is read here; update_directory is given the path, not the stream.
  DIR *stream = opendir(directory.c_str());
  if (stream == nullptr) {
    report_failure(118, "Unable to open directory stream", FUNCTION, 0);
    return;
  }
  // The stream has to be closed whatever follows, or each directory entered would hold on to a
  // file descriptor.
  if (closedir(stream) != 0) {
    report_failure(118, "Unable to close directory stream", FUNCTION, 0);
    return;
  }
  if (path_box.list != nullptr && !update_directory(path_box.list, directory.c_str()))
    report_failure(-1, "Unable to list directory", FUNCTION, 0);
  // Remembered last, after the checks, so that path_box_left shows the new directory and the
  // comparison above recognises it next time.
  remember_directory(directory);
}

// Leaving the box shows the current directory again.
void path_box_left(Widget widget, XtPointer, XtPointer) {
  // The flag must surround the call, because the value-changed callback runs inside
  // XmTextFieldSetString. Text typed without a closing slash is dropped here.
  path_box.restoring = true;
  XmTextFieldSetString(widget, path_box.directory);
  path_box.restoring = false;
}

void manage_if(Widget widget) {
  if (widget != nullptr) XtManageChild(widget);
}

}  // namespace

// The page part is added only for a numbered page of several, and only if the caption was not cut.
// Page 2 of 3 adds " (Page 2 of 3)", while a single page gets just "Parameters" after its caption.
std::string parameters_title(const char *caption, long page, long number_pages) {
  std::string title = text_or_empty(caption);
  const bool cut = title.size() > CAPTION_CUT;
  if (cut) title.resize(CAPTION_CUT);
  title += " Parameters";
  if (page > 0 && number_pages > 1 && !cut) {
    char part[64];
    snprintf(part, sizeof part, " (Page %ld of %ld)", page, number_pages);
    // The page part goes in whole or not at all. Its 14 characters for page 2 of 3 fit a
    // 230-character caption (230 + 11 + 14 = 255), but with 231 the sum is 256 and they are left
    // out.
    if (title.size() + strlen(part) < TITLE_LIMIT) title += part;
  }
  return title;
}

void set_bulletin_board(Widget parent, Widget *bulletin_board, const char *caption, long page,
                        long number_pages, Dimension height, Dimension width,
                        XtCallbackProc destroy_callback, XtCallbackProc focus_callback,
                        XtPointer client_data) {
  const std::string title = parameters_title(caption, page, number_pages);
  // This function takes height before width, while the call passes width first; keep the two
  // orders apart when changing either.
  Widget board = shared_dialog_board(parent, "set parameters bulletin board", title.c_str(), width,
                                     height, 20, 20);
  // With the default position on, Motif centres the dialog over its parent when it is shown.
  XtVaSetValues(board, XmNdefaultPosition, True, NULL);
  if (destroy_callback != nullptr)
    XtAddCallback(board, XmNdestroyCallback, destroy_callback, client_data);
  if (focus_callback != nullptr)
    XtAddCallback(board, XmNfocusCallback, focus_callback, client_data);
  set_out(bulletin_board, board);
}

// Shows a finished page. The result is that of manage_cursors, not a sign that the flags were set.
Boolean set_manage(Widget bulletin_board, long page, unsigned char *set, unsigned char *set_open) {
  // Page 1 alone becomes the parent of these dialogs and sets the flags; later pages leave both
  // untouched. The graphic window and cursor position get their parents when set_graphic_window or
  // set_user_polygon opens them.
  if (page == 1) {
    db_poly.parent = bulletin_board;
    widget_windo.parent = bulletin_board;
    user_msg.parent = bulletin_board;
    if (set != nullptr) *set = 1;
    if (set_open != nullptr) *set_open = 1;
  }
  // Managing a bulletin board whose parent is a dialog shell also pops up the shell.
  XtManageChild(bulletin_board);
  force_update(bulletin_board);
  return manage_cursors(1, bulletin_board);
}

// Shows a page that was built earlier, with its open dialogs. False means that no page exists and
// the caller has to build one; the open flag is cleared in that case.
Boolean set_allocated(Widget bulletin_board, unsigned char *set_open) {
  if (bulletin_board == nullptr) {
    if (set_open != nullptr) *set_open = 0;
    return False;
  }
  XtManageChild(bulletin_board);
  manage_if(db_poly.bulletin_board);
  manage_if(widget_windo.bulletin_board);
  // The picking dialogs may belong to another page, so they come up only with the page that owns
  // them. The two dialogs above are managed without this test.
  if (graphic_windo.parent == bulletin_board) manage_if(graphic_windo.bulletin_board);
  if (cursor_pos.parent == bulletin_board) manage_if(cursor_pos.bulletin_board);
  if (set_open != nullptr) *set_open = 1;
  return True;
}

void set_label(Widget bulletin_board, Widget *label, const char *caption, Position x, Position y,
               unsigned char size, unsigned char sensitive) {
  // Size 1 takes the default font of the font list, and other sizes take the "MED" font.
  Widget made = make_label(bulletin_board, "set parameters label", caption, x, y,
                           size == 1 ? XmFONTLIST_DEFAULT_TAG : "MED");
  grey(made, sensitive);
  set_out(label, made);
}

void set_text_box(Widget bulletin_board, Widget *text_box, const char *caption, Position x,
                  Position y, Dimension width, unsigned char editable, unsigned char sensitive) {
  // The caption is the initial content of the box, not a label beside it; null leaves the box
  // empty.
  Widget made =
      make_text_box(bulletin_board, "set parameters text box", caption, x, y, width, editable != 0);
  grey(made, sensitive);
  set_out(text_box, made);
}

void set_scrolled_text_box(Widget bulletin_board, Widget *text_box, const char *content, Position x,
                           Position y, Dimension width, short rows, unsigned char editable,
                           unsigned char word_wrap, unsigned char sensitive) {
  // At most six of the eight slots are filled, by the read-only case.
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNwidth, width);
  ++n;
  XtSetArg(args[n], XmNrows, rows);
  ++n;
  XtSetArg(args[n], XmNwordWrap, word_wrap ? True : False);
  ++n;
  if (editable) {
    XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT);
    ++n;
  } else {
    XtSetArg(args[n], XmNeditable, False);
    ++n;
    XtSetArg(args[n], XmNcursorPositionVisible, False);
    ++n;
  }
  // Word wrap and a horizontal scroll bar exclude each other: Motif ignores wrapping in a text
  // that scrolls sideways, so one is always the opposite of the other.
  XtSetArg(args[n], XmNscrollHorizontal, word_wrap ? False : True);
  ++n;
  Widget made = XmCreateScrolledText(
      bulletin_board, const_cast<char *>("set parameters scrolled text box"), args, n);
  // The text sits inside a scrolled window that Motif creates around it. That window is the child
  // of the board, so the position must be set on it and not on the text.
  XtVaSetValues(XtParent(made), XmNx, x, XmNy, y, NULL);
  if (content != nullptr) XmTextSetString(made, const_cast<char *>(content));
  XtManageChild(made);
  grey(made, sensitive);
  set_out(text_box, made);
}

void set_push_button(Widget bulletin_board, Widget *button, const char *caption, Position x,
                     Position y, Dimension width, XtCallbackProc callback, XtPointer client_data) {
  XmString string = shared_dialog_string(text_or_empty(caption), "MED");
  // The caption serves as both label and widget name, so X resources that match by name depend on
  // its wording.
  Widget made =
      XtVaCreateManagedWidget(text_or_empty(caption), xmPushButtonWidgetClass, bulletin_board, XmNx,
                              x, XmNy, y, XmNwidth, width, XmNlabelString, string, NULL);
  XmStringFree(string);
  if (callback != nullptr) XtAddCallback(made, XmNactivateCallback, callback, client_data);
  set_out(button, made);
}

void set_toggle_button(Widget bulletin_board, Widget *toggle, const char *caption, Position x,
                       Position y, unsigned char large, unsigned char set, unsigned char sensitive,
                       XtCallbackProc callback, XtPointer client_data) {
  XmString string = shared_dialog_string(text_or_empty(caption), "MED");
  // The large flag changes only the widget name, and with it the X resources that apply; the label
  // string and its font tag are the same either way.
  const char *name = large ? "set parameters toggle button" : text_or_empty(caption);
  Widget made =
      XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, bulletin_board, XmNx, x, XmNy, y,
                              XmNlabelString, string, XmNset, set ? True : False, NULL);
  XmStringFree(string);
  if (callback != nullptr) XtAddCallback(made, XmNvalueChangedCallback, callback, client_data);
  grey(made, sensitive);
  set_out(toggle, made);
}

void set_radio_box(Widget bulletin_board, Widget *label, Widget *radio_box, const char *caption,
                   Position x1, Position x2, Position y, unsigned char horizontal,
                   unsigned char sensitive) {
  // The final true makes the toggles exclusive; set_row_column passes false to the same helper.
  labelled_box(bulletin_board, label, radio_box, "set parameters radio box label",
               "set parameters radio box", caption, x1, x2, y, horizontal, sensitive, true);
}

void set_radio_box_button(Widget radio_box, Widget *button, const char *caption, unsigned char set,
                          XtCallbackProc callback, XtPointer client_data) {
  box_toggle(radio_box, button, caption, set, callback, client_data);
}

void set_row_column(Widget bulletin_board, Widget *label, Widget *row_column, const char *caption,
                    Position x1, Position x2, Position y, unsigned char horizontal,
                    unsigned char sensitive) {
  labelled_box(bulletin_board, label, row_column, "set parameters row column label",
               "set parameters row column", caption, x1, x2, y, horizontal, sensitive, false);
}

void set_row_column_button(Widget row_column, Widget *button, const char *caption,
                           unsigned char set, XtCallbackProc callback, XtPointer client_data) {
  box_toggle(row_column, button, caption, set, callback, client_data);
}

void set_separator(Widget bulletin_board, Widget *separator, Position x, Position y, int width) {
  const bool vertical = width < 0;
  const Dimension length = static_cast<Dimension>(vertical ? -width : width);
  Widget made = XtVaCreateManagedWidget(
      "set parameters separator", xmSeparatorWidgetClass, bulletin_board, XmNx, x, XmNy, y,
      XmNseparatorType, XmSHADOW_ETCHED_OUT, XmNorientation, vertical ? XmVERTICAL : XmHORIZONTAL,
      vertical ? XmNheight : XmNwidth, length, NULL);
  set_out(separator, made);
}

// Kind 0 prints the value divided by the denominator, kind 1 the bare integer, and higher kinds an
// ordinal. With value 25, format "%.1f", denominator 10 and unit "m", the result is "2.5 m".
std::string scroll_value_text(long value, unsigned char integer_kind, const char *format,
                              double denominator, const char *unit) {
  char text[TITLE_LIMIT];
  if (integer_kind == 0) {
    // The format must take exactly one double, since nothing else is passed. A null format gives
    // an empty number, and the unit may still follow.
    snprintf(text, sizeof text, text_or_empty(format), static_cast<double>(value) / denominator);
  } else {
    snprintf(text, sizeof text, "%ld", value);
  }
  std::string shown = text;
  // Zero and negative values get no ending, which also keeps the index value - 1 inside the table:
  // 2 reads entry 1 and becomes "2nd".
  if (integer_kind > 1 && value > 0) {
    static const char *const ORDINALS[] = {"st", "nd", "rd"};
    shown += value <= 3 ? ORDINALS[value - 1] : "th";
  }
  if (unit != nullptr && unit[0] != '\0') {
    if (unit[1] != ' ') shown += ' ';
    shown += unit;
  }
  // The number was already limited by its buffer, but the ending and the unit are added
  // afterwards, so the length is checked once more.
  if (shown.size() > TITLE_LIMIT - 1) shown.resize(TITLE_LIMIT - 1);
  return shown;
}

// A quarter of the range plus one, rounded to the nearest integer: 0 to 100 gives 104 / 4 = 26,
// and 1 to 10 gives 3.25, so 3. An empty range still gives 1, the smallest slider Motif accepts.
int scroll_slider_size(int minimum, int maximum) {
  return static_cast<int>((maximum - minimum + 4) / 4.0 + 0.5);
}

void set_scroll_bar(Widget bulletin_board, Widget *text_box, Widget *scroll_bar, long value,
                    unsigned char integer_kind, const char *format, double denominator,
                    const char *unit, Position x, Position y, Dimension width, int minimum,
                    int maximum, int page_increment, unsigned char sensitive,
                    XtCallbackProc drag_callback, XtCallbackProc change_callback,
                    XtPointer client_data) {
  const std::string shown = scroll_value_text(value, integer_kind, format, denominator, unit);
  Widget text = make_text_box(bulletin_board, "set parameters scroll bar text box", shown.c_str(),
                              x, y, width, false);
  grey(text, sensitive);
  const int slider = scroll_slider_size(minimum, maximum);
  // Motif limits the value to the maximum less the slider size, so the slider is added to the
  // maximum. For 0 to 100 the slider is 26 and the maximum 126, which lets the value reach 100.
  // The width guard avoids a zero or negative size.
  Widget bar = XtVaCreateManagedWidget(
      "set parameters scroll bar", xmScrollBarWidgetClass, bulletin_board, XmNx, x + 2, XmNy,
      y + 37, XmNwidth, width > 4 ? width - 4 : 1, XmNorientation, XmHORIZONTAL,
      XmNprocessingDirection, XmMAX_ON_RIGHT, XmNincrement, 1, XmNpageIncrement, page_increment,
      XmNminimum, minimum, XmNmaximum, maximum + slider, XmNsliderSize, slider, XmNvalue,
      static_cast<int>(value), NULL);
  // Neither callback is supplied here, and the text box doesn't follow the bar by itself: the
  // caller's callbacks have to write the new value into it.
  if (drag_callback != nullptr) XtAddCallback(bar, XmNdragCallback, drag_callback, client_data);
  if (change_callback != nullptr)
    XtAddCallback(bar, XmNvalueChangedCallback, change_callback, client_data);
  grey(bar, sensitive);
  set_out(text_box, text);
  set_out(scroll_bar, bar);
}

// Stacks an optional label, an optional text box and the list. Include 2 adds a read-only box and
// 3 an editable path box tied to the list; other values add no box.
void set_list_box(Widget bulletin_board, Widget *label, Widget *text_box, Widget *list,
                  const char *caption, int visible_items, Position x, Position y,
                  unsigned char selection_policy, Dimension width, unsigned char include,
                  unsigned char sensitive, XtCallbackProc callback, XtPointer client_data) {
  const bool labelled = caption != nullptr && caption[0] != '\0';
  Widget made_label = nullptr;
  if (labelled)
    made_label = make_label(bulletin_board, "set parameters list box label", caption, x, y, "MED");
  const Position below = static_cast<Position>(y + (labelled ? 25 : 0));
  Widget made_text = nullptr;
  if (include == 2 || include == 3) {
    // Four pixels wider than the list, which is indented by 2, so the box extends 2 pixels past it
    // on each side.
    made_text = make_text_box(bulletin_board, "set parameters list box text box", nullptr, x, below,
                              static_cast<Dimension>(width + 4), include == 3);
    // Matches the directory buffer, so a typed path can't outgrow what remember_directory stores.
    if (include == 3) XtVaSetValues(made_text, XmNmaxLength, PATH_BOX_LENGTH, NULL);
  }
  // With y at 100, a label and a text box put the box at 125 and the list at 160. With neither,
  // the list starts at 100.
  const Position list_y = static_cast<Position>(y + (labelled ? 35 : 0) + (include != 0 ? 25 : 0));
  // Policy and callback are chosen together, because a Motif list calls only the callback that
  // belongs to its policy. A callback added under another name would never run.
  unsigned char policy = XmEXTENDED_SELECT;
  const char *reason = XmNextendedSelectionCallback;
  if (selection_policy == 0) {
    policy = XmMULTIPLE_SELECT;
    reason = XmNmultipleSelectionCallback;
  } else if (selection_policy == 1) {
    policy = XmBROWSE_SELECT;
    reason = XmNbrowseSelectionCallback;
  }
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNwidth, width);
  ++n;
  XtSetArg(args[n], XmNvisibleItemCount, visible_items);
  ++n;
  XtSetArg(args[n], XmNselectionPolicy, policy);
  ++n;
  Widget made_list =
      XmCreateScrolledList(bulletin_board, const_cast<char *>("set parameters list box"), args, n);
  // As with the scrolled text, the surrounding scrolled window is what the board places.
  XtVaSetValues(XtParent(made_list), XmNx, x + 2, XmNy, list_y, NULL);
  XtManageChild(made_list);
  if (callback != nullptr) XtAddCallback(made_list, reason, callback, client_data);
  grey(made_list, sensitive);
  if (include == 3) {
    // The three callbacks receive only the text box, so they find the list through this shared
    // record. It has to be filled before the user can reach the box.
    path_box.list = made_list;
    path_box.text_box = made_text;
    XtAddCallback(made_text, XmNfocusCallback, path_box_focus, nullptr);
    XtAddCallback(made_text, XmNvalueChangedCallback, path_box_changed, nullptr);
    XtAddCallback(made_text, XmNlosingFocusCallback, path_box_left, nullptr);
  }
  set_out(label, made_label);
  set_out(text_box, made_text);
  set_out(list, made_list);
}

// False means that the name was empty or not in the list. The old selection may be gone even then,
// because deselecting comes first.
Boolean select_list_box_item(Widget list, const char *name, unsigned char deselect_all,
                             unsigned char notify) {
  if (deselect_all) XmListDeselectAllItems(list);
  if (name == nullptr || name[0] == '\0') return False;
  XmString item = shared_dialog_string(name, "LIST");
  // List positions count from 1, which leaves 0 free to mean that the item wasn't found.
  const int position = XmListItemPos(list, item);
  XmStringFree(item);
  if (position == 0) return False;
  XmListSelectPos(list, position, notify ? True : False);
  int visible = 0;
  XtVaGetValues(list, XmNvisibleItemCount, &visible, NULL);
  // Scrolls the selected item into view. With 8 visible rows in a list of 20, item 12 becomes the
  // bottom row, showing 5 to 12, while item 3 keeps the list at its top, showing 1 to 8.
  XmListSetBottomPos(list, position > visible ? position : visible);
  return True;
}

void set_new_output(Widget bulletin_board, Widget *button, Widget *header_text_box, Widget *label,
                    Widget *layer_text_box, Position x, Position y, Dimension width,
                    XtCallbackProc callback, XtPointer client_data) {
  XmString string = shared_dialog_string("New Output File Header File Name", "MED");
  // The button starts on. set_sensitivity flips a flag instead of reading the button, so that flag
  // must start nonzero to agree with it.
  Widget toggle = XtVaCreateManagedWidget("set parameters new output button",
                                          xmToggleButtonWidgetClass, bulletin_board, XmNx, x, XmNy,
                                          y, XmNlabelString, string, XmNset, True, NULL);
  XmStringFree(string);
  if (callback != nullptr) XtAddCallback(toggle, XmNvalueChangedCallback, callback, client_data);
  Widget header = make_text_box(bulletin_board, "set parameters new output header text box",
                                nullptr, x + 328, y - 3, width, true);
  // The second row lies 40 pixels below the first, and both boxes sit 3 pixels above the text they
  // belong to.
  Widget made_label = make_label(bulletin_board, "set parameters new output label",
                                 "New Output GIS Layer Name", x + 26, y + 40, "MED");
  Widget layer = make_text_box(bulletin_board, "set parameters new output layer text box", nullptr,
                               x + 328, y + 37, width, true);
  set_out(button, toggle);
  set_out(header_text_box, header);
  set_out(label, made_label);
  set_out(layer_text_box, layer);
}

void set_sensitivity(unsigned char *new_output, unsigned char temp_flag, Widget new_output_label,
                     Widget header_text_box, Widget layer_text_box, Widget list_label, Widget list,
                     Widget status_label, Widget status_radio_box, Widget day_label,
                     Widget day_text_box, Widget day_scroll_bar) {
  // Each call flips the flag, so call it once for each change of the button. From 1 it goes to 0:
  // the output widgets go grey and the input list wakes.
  const bool was_set = *new_output != 0;
  *new_output = was_set ? 0 : 1;
  const Boolean output_on = was_set ? False : True;
  // The label stands for its whole group: if it is null, the header and layer boxes are left alone
  // even when they are given.
  if (new_output_label != nullptr) {
    XtSetSensitive(new_output_label, output_on);
    if (header_text_box != nullptr) XtSetSensitive(header_text_box, output_on);
    if (layer_text_box != nullptr) XtSetSensitive(layer_text_box, output_on);
  }
  if (list_label != nullptr) {
    // The list works opposite to the new output: it can be used only while no new output is asked
    // for.
    XtSetSensitive(list_label, !output_on);
    if (list != nullptr) XtSetSensitive(list, !output_on);
  }
  // Without a status group there is nothing more to do, so the day widgets are not touched either.
  if (status_label == nullptr) return;
  XtSetSensitive(status_label, output_on);
  if (status_radio_box != nullptr) XtSetSensitive(status_radio_box, output_on);
  // Off: the day widgets sleep; on: they wake only for a fate with days.
  if (day_label == nullptr || (output_on && temp_flag == 0)) return;
  // Reached with output on only when temp_flag is nonzero. A zero, as set by set_permanent, keeps
  // the day widgets grey after the output is switched back on.
  XtSetSensitive(day_label, output_on);
  if (day_text_box != nullptr) XtSetSensitive(day_text_box, output_on);
  if (day_scroll_bar != nullptr) XtSetSensitive(day_scroll_bar, output_on);
}
