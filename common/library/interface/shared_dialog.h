// The frame that every shared dialog of the catalogue is built in: a
// bulletin board dialog of a fixed size, destroyed when the window manager
// closes it, and the one-line hint it shows on focus.
#ifndef ORVEN_SHARED_DIALOG_H
#define ORVEN_SHARED_DIALOG_H

#include <Xm/Xm.h>

#include <string>

#include "common_external.h"

// A bulletin board dialog over `parent` titled `caption`: not resizable by
// the user, grown to its content when a text needs more room, not unmanaged
// by its buttons, placed by the caller, destroyed on close.
Widget shared_dialog_board(Widget parent, const char *name, const char *caption, Dimension width,
                           Dimension height, Dimension margin_width, Dimension margin_height);
// A compound string of Latin-1 bytes with a font tag ("MED" or "LIST").
XmString shared_dialog_string(const char *text, const char *tag);
// A label at x, y showing `text` with the tag "MED".
Widget shared_dialog_label(Widget board, const char *name, const char *text, Position x,
                           Position y);
// Replaces a label's text ("MED").
void shared_dialog_set_label(Widget label, const char *text);
// Shows `text` as a note in the status line only, whatever the destination.
void shared_dialog_hint(const char *text);

// Breaks each line of `text` at blanks so that no line is wider than
// `limit` as `width` measures it; a word wider than the limit alone is cut
// where it must be.  Line breaks of the text stay.
std::string shared_dialog_wrap(const std::string &text, int limit,
                               int (*width)(const std::string &line, void *context), void *context);

#endif
