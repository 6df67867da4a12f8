// The module frame: start and stop of a program built on the common library
// and Motif without the toolkit (shared state, message routing, the mail of
// cached errors at exit), and its command-line parser.
#ifndef ORVEN_COMMON_MODULE_H
#define ORVEN_COMMON_MODULE_H

#include "common_base.h"

// --- module_frame.cpp ---
// GO_INITIALIZE resets the shared records, the time zone and user_msg (to
// standard output, hints shown, the module name and captions of the module
// caption); both names are trimmed in place.  GO_TERMINATE frees the arrays
// of the shared records and mails the error cache (the names may be null
// then).  Any other option returns true.
Boolean init_common_externals(unsigned char option, char *module_name, char *module_caption);
// GO_OPEN: messages and dialogs go to the window; GO_CLOSE: back to
// standard output.
void update_common_externals(unsigned char option, Widget parent, Widget status_label);
// A one-line hint in the status label, whatever the message destination.
void module_focus_message(const char *message);
// The destination of an unattended run: standard output on a terminal, else
// the system log (LUM_LOG_FACILITY), else the mail cache (ORVEN_MAIL).
void set_message_destination(void);

// --- command_line.cpp ---
// One value of the argument vector per GO_COMPUTE call, named by the kind
// keyword ("email or stdout", "case optional", "string argument", ...).  loc
// (the next unread argument) and minimum_arguments (entries that must exist,
// the program name included) belong to the caller.  string_arg is the output
// of the string kinds and the word list of "case" and "case optional";
// string_arg_length is its buffer size.  Arguments read are trimmed in place.
Boolean command_line(unsigned char option, const char *compute_process, int32_t *minimum_arguments,
                     int argc, char **argv, int32_t *loc, double *double_arg, int32_t *long_arg,
                     uint32_t *unsigned_long_arg, unsigned char *char_arg, char *string_arg,
                     int32_t string_arg_length);

#endif
