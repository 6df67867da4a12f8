// The unit hydrograph application started in the test process on the test
// display and the throwaway cluster with the synthetic basin world: its
// loop prepared, its first focus given, and helpers that choose menu items,
// click on the map and on dialog buttons, read titles and save screenshots.
#ifndef ORVEN_VOG_WINDOW_FIXTURE_H
#define ORVEN_VOG_WINDOW_FIXTURE_H

#include "vog_world.h"

#include <X11/IntrinsicP.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/Xm.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "hydrograph_external.h"
#include "vog.h"
#include "vog_method_window.h"
#include "xinternal.h"
#include "zenkit_x11_support.h"

namespace vog_test {

using orven_test::StdoutCapture;

inline tXWINDOW *record_of(ADDR window) {
  return static_cast<tXWINDOW *>(window);
}

// The first list under a widget.
inline Widget list_below(Widget widget) {
  if (widget == nullptr) return nullptr;
  if (XmIsList(widget)) return widget;
  if (XtIsComposite(widget)) {
    CompositeWidget composite = reinterpret_cast<CompositeWidget>(widget);
    for (Cardinal i = 0; i < composite->composite.num_children; ++i)
      if (Widget found = list_below(composite->composite.children[i])) return found;
  }
  for (Cardinal i = 0; i < widget->core.num_popups; ++i)
    if (Widget found = list_below(widget->core.popup_list[i])) return found;
  return nullptr;
}

// Clicks OK on every error dialog under a form.
inline void dismiss_errors(XtAppContext context, Widget form) {
  std::vector<Widget> boxes;
  for (Cardinal i = 0; i < form->core.num_popups; ++i) {
    CompositeWidget shell = reinterpret_cast<CompositeWidget>(form->core.popup_list[i]);
    for (Cardinal j = 0; j < shell->composite.num_children; ++j)
      if (XmIsMessageBox(shell->composite.children[j]))
        boxes.push_back(shell->composite.children[j]);
  }
  for (Widget box : boxes)
    if (orven_test::is_viewable(XtParent(box)))
      zenkit_test::click(context, XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON));
}

class VogWindowTest : public VogWorld {
 protected:
  void SetUp() override {
    VogWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (orven_test::x_display() == nullptr) GTEST_SKIP() << "no X display";
    make_world();
    if (HasFatalFailure()) return;
    orven_test::write_file(rfc_dir() + "/vog.hlp", "How to make a unit hydrograph.\n");
  }
  void TearDown() override {
    if (application != nullptr) {
      StdoutCapture quiet;
      vog_release();
      quiet.stop();
    }
    VogWorld::TearDown();
  }

  // vog's start-up in this process on `config`, its loop prepared and the
  // main window's first focus given; the output of the start in start_out_.
  void start(const std::string &config) {
    orven_test::write_file(rfc_dir() + "/karvel.vogw", config);
    setenv("ORVEN_HOME", data_root().c_str(), 1);
    setenv("QUENDA", data_root().c_str(), 1);
    char program[] = "vog", option[] = "-cvogw";
    char *argv[] = {program, option, nullptr};
    StdoutCapture capture;
    int status = vog_start(2, argv);
    std::string out = capture.stop();
    ASSERT_EQ(status, 0) << out;
    // Refusals also as console lines, which the tests read.
    set_xerror(application, "TRACEON");
    // The window manager may give the first focus at once, or the test does.
    StdoutCapture started;
    ASSERT_EQ(xprepare_xloop(application), 0);
    pump(400);
    XtCallCallbacks(window()->bigform, XmNfocusCallback, nullptr);
    pump(400);
    start_out_ = started.stop();
  }
  std::string world_with_basins() const {
    return world_config() + "BASINS = " + names_.basins + "\n";
  }

  tXWINDOW *window() { return record_of(application); }
  Display *display() { return window()->papp->pmon->display; }
  XtAppContext context() { return window()->papp->appcontext; }
  void pump(int milliseconds = 200) { zenkit_test::pump(context(), display(), milliseconds); }

  std::string title() {
    char *name = nullptr;
    XFetchName(display(), XtWindow(window()->papp->toplevel), &name);
    std::string text = name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
    return text;
  }
  // The menu rows that are usable, among the rows the Parts change.
  std::string usable_rows() {
    std::string rows;
    for (int row : {2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 21, 33, 41, 42})
      if (vog_menu_is_sensitive(row)) rows += std::to_string(row) + " ";
    return rows;
  }
  // A menu item chosen; what it printed (the refusals) comes back.
  std::string choose(int row) {
    StdoutCapture capture;
    menu_cb(application, reinterpret_cast<ADDR>(static_cast<intptr_t>(row)), nullptr, nullptr);
    pump();
    return capture.stop();
  }
  // A click on the map at the centre of raster cell (row, column).
  std::string click_cell(int32_t row, int32_t column) {
    tXVIEWER *viewer = window()->pViewer;
    Widget canvas = *get_viewer_widget_ptr(application, "C");
    tDD origin = xviewer_point(viewer, 0, 0), unit = xviewer_point(viewer, 1, 1);
    const double x = (cell_lon(column) - origin.x) / (unit.x - origin.x);
    const double y = (cell_lat(row) - origin.y) / (unit.y - origin.y);
    StdoutCapture capture;
    orven_test::click_at(canvas, static_cast<int>(std::lround(x)),
                         static_cast<int>(std::lround(y)));
    pump(300);
    return capture.stop();
  }
  void shot(Widget widget, const std::string &name) {
    pump(300);
    keep_png(zenkit_test::save_window_png(display(), XtWindow(widget), name));
  }

  void shot_main(const std::string &name) { shot(window()->papp->toplevel, name); }

  // --- the method windows ---

  // Method m's window opened from the Generate menu.
  ADDR open_method(int m) {
    std::string out = choose(VOG_MENU_SCS + m - 1);
    EXPECT_TRUE(method_in_use[m]) << out;
    ADDR w = method_dialog[m];
    if (w != nullptr) wait_viewable(XtParent(record_of(w)->bigform));
    return w;
  }

  void wait_viewable(Widget widget) {
    zenkit_test::pump_until(context(), display(), [&] { return orven_test::is_viewable(widget); });
  }
  Widget shell_of(ADDR w) { return XtParent(record_of(w)->bigform); }

  std::string window_title(ADDR w) {
    char *name = nullptr;
    XFetchName(display(), XtWindow(shell_of(w)), &name);
    std::string text = name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
    return text;
  }
  std::string status(ADDR w) { return orven_test::label_text(record_of(w)->pStatbar->msg_text); }

  // The usable rows of method m's menubar.
  std::string usable(int m) {
    std::string rows;
    for (int row = 1; row <= VOG_WMENU_OPTIONS; ++row)
      if (vog_window_object(m)->menu_is_sensitive(row)) rows += std::to_string(row) + " ";
    return rows;
  }
  // A menubar item of method m's window; what it printed comes back.
  std::string item(int m, int row) {
    StdoutCapture capture;
    vog_callbacks(m).menu_call(method_dialog[m], reinterpret_cast<ADDR>(static_cast<intptr_t>(row)),
                               nullptr, nullptr);
    pump();
    return capture.stop();
  }
  // A dialog's button clicked; what it printed comes back.
  std::string press(ADDR dialog, int button) {
    Widget widget = record_of(dialog)->pDialog->button[button];
    wait_viewable(widget);
    StdoutCapture capture;
    zenkit_test::click(context(), widget);
    pump(300);
    return capture.stop();
  }
  void toggle(Widget button) {
    wait_viewable(button);
    zenkit_test::click(context(), button);
    pump();
  }
  // The New (or Recalculate) dialog of method m, opened from its menu.
  ADDR new_dialog(int m, bool recalculate = false) {
    item(m, recalculate ? VOG_WMENU_RECALCULATE : VOG_WMENU_NEW);
    ADDR dialog = vog_data[m].new_dialog_id;
    if (dialog != nullptr) wait_viewable(XtParent(record_of(dialog)->bigform));
    return dialog;
  }
  std::string start_out_;
};

}  // namespace vog_test

#endif
