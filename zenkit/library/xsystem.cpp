// The program's name, directory and working directory, and the copies the
// application keeps of them.
#include <cstdio>

#include "xinternal.h"

namespace {

// Text of up to 256 characters fits. A longer one is refused with null rather than cut, since a
// shortened path would name something else.
char *copy_answer(char *buffer, const char *text) {
  if (text == nullptr) return nullptr;
  if (snprintf(buffer, 257, "%s", text) >= 257) return nullptr;
  return buffer;
}

bool has_arguments(tXWINDOW *window) {
  return window != nullptr && window->papp != nullptr && window->papp->argc > 0 &&
         window->papp->argv != nullptr;
}

}  // namespace

// The answer lies in a static buffer that the next call overwrites, whichever window asks; callers
// that keep it must copy it, as xinit_apptype does.
char *xget_progname(tXWINDOW *window) {
  static char buffer[257];
  if (!has_arguments(window)) return nullptr;
  return copy_answer(buffer, get_program_name(window->papp->argc, window->papp->argv));
}

char *xget_progpath(tXWINDOW *window) {
  static char buffer[257];
  if (!has_arguments(window)) return nullptr;
  return copy_answer(buffer, get_progpath(window->papp->argc, window->papp->argv));
}

char *xget_workdir(tXWINDOW *window) {
  static char buffer[257];
  if (window == nullptr) return nullptr;
  return copy_answer(buffer, get_workdir());
}

int xfree_apptype(tXWINDOW *window) {
  if (window == nullptr || window->papp == nullptr) return -1;
  window->papp->appname = str_free(window->papp->appname);
  window->papp->apppath = str_free(window->papp->apppath);
  return 0;
}

// The old name and path are released before new ones are stored, so a repeated call does not leak
// them. A failed lookup skips its assignment. Returns 1 on success and 0 without an application.
int xinit_apptype(tXWINDOW *window) {
  if (window == nullptr || window->papp == nullptr) return 0;
  tAPPLICA *app = window->papp;
  xfree_apptype(window);
  if (const char *name = xget_progname(window)) app->appname = str_new(name);
  if (const char *path = xget_progpath(window)) app->apppath = str_new(path);
  // Only the presence of the "a" argument makes this a child application; its value replaces
  // catextn. Otherwise catextn keeps its earlier value.
  char *extension = get_command(window->xid, "a", nullptr);
  if (extension != nullptr) {
    app->apptype = XAPP_CHILD;
    str_free(app->catextn);
    app->catextn = str_new(extension);
  } else {
    app->apptype = XAPP_NONE;
  }
  return 1;
}
