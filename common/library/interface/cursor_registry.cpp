// The registry of the program's open windows, whose cursors switch together
// between busy, normal and the map's pointing modes.
#include "common_globals.h"
#include "common_message.h"
#include "common_motif.h"

#include <Xm/Xm.h>
#include <X11/cursorfont.h>

#include <cstdlib>

namespace {

// ---------------------------------------------------------------------------
// Cursor registry: entry 0 the parent window, entry 1 the map drawing area,
// then every open dialog.  One registry per process.
// ---------------------------------------------------------------------------
Widget *registered = nullptr;
int32_t registered_count = 0;
int32_t registered_allocated = 0;

void release_registry() {
  free(registered);
  registered = nullptr;
  registered_count = 0;
  registered_allocated = 0;
}

Boolean cursor_failure(int32_t option, const char *text, int32_t id) {
  static const char FUNCTION[] = "manage_cursors";
  user_msg.option = option;
  user_msg.text = text;
  user_msg.function = FUNCTION;
  user_msg.id = id;
  user_message();
  release_registry();
  return False;
}

// Puts the glyph `shape` of the cursor font on the widget's window, or, with
// shape -1, takes the widget's own cursor away so it shows its parent's.
void set_cursor(Widget widget, int shape) {
  if (widget == nullptr || !XtIsRealized(widget)) return;
  Display *display = XtDisplay(widget);
  Window window = XtWindow(widget);
  if (shape < 0) {
    XUndefineCursor(display, window);
    return;
  }
  Cursor cursor = XCreateFontCursor(display, static_cast<unsigned int>(shape));
  XDefineCursor(display, window, cursor);
  // The window keeps the cursor; the handle is no longer needed.
  XFreeCursor(display, cursor);
}

constexpr int NO_CURSOR = -1;
constexpr int UNCHANGED = -2;

// The map's cursor for the viewer's pointing mode.
int region_cursor() {
  if (displa.query) return XC_target;
  switch (displa.region) {
    case 0:
      return NO_CURSOR;
    case 1:
      return XC_tcross;
    case 2:
    case 255:
      return XC_sizing;
    case 254:
      return XC_pencil;
    case 4:
      return XC_iron_cross;
    case 5:
      return XC_fleur;
    default:
      return UNCHANGED;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// manage_cursors
// ---------------------------------------------------------------------------
Boolean manage_cursors(unsigned char option, Widget dialog_widget) {
  switch (option) {
    case 0:
      release_registry();
      return True;

    case 1: {
      if (registered_count == 0 && dialog_widget != user_msg.parent)
        return cursor_failure(-1, "First dialog added must be the parent window", 0);
      if (registered_count == 1 && dialog_widget != displa.drawing_area)
        return cursor_failure(-1, "Second dialog added must be the parent window drawing area", 0);
      if (registered_count == registered_allocated) {
        int32_t step = registered_allocated == 0 ? 1 : 2;
        Widget *grown = static_cast<Widget *>(
            realloc(registered, sizeof(Widget) * static_cast<size_t>(registered_allocated + 1)));
        if (grown == nullptr) return cursor_failure(300, "dialog widgets array", step);
        registered = grown;
        ++registered_allocated;
      }
      registered[registered_count++] = dialog_widget;
      return True;
    }

    case 255:
      for (int32_t i = 0; i < registered_count; ++i) {
        if (registered[i] != dialog_widget) continue;
        if (i == 0) return cursor_failure(-1, "Can not subtract the parent window", 0);
        if (i == 1) return cursor_failure(-1, "Can not subtract the parent window drawing area", 0);
        memmove(registered + i, registered + i + 1,
                sizeof(Widget) * static_cast<size_t>(registered_count - i - 1));
        --registered_count;
        return True;
      }
      return True;

    case 2:
      for (int32_t i = 0; i < registered_count; ++i) set_cursor(registered[i], XC_watch);
      if (registered_count > 0) force_update(registered[0]);
      return True;

    case 3:
      for (int32_t i = 0; i < registered_count; ++i) {
        if (i != 1) {
          set_cursor(registered[i], NO_CURSOR);
          continue;
        }
        int shape = region_cursor();
        if (shape != UNCHANGED) set_cursor(registered[i], shape);
      }
      if (registered_count > 0) force_update(registered[0]);
      return True;

    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: {
      if (registered_count < 2) return True;
      static const int shapes[] = {XC_tcross, XC_pencil,     XC_target, XC_target,
                                   XC_sizing, XC_iron_cross, XC_fleur};
      int shape = shapes[option - 4];
      if (option == 6 && !displa.query) shape = NO_CURSOR;
      set_cursor(registered[1], shape);
      force_update(registered[1]);
      return True;
    }

    default:
      return True;
  }
}
