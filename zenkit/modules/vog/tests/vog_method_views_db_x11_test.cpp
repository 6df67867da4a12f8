// A method window's Query, Details, Options and Adjust dialogs and the
// reference window as a user meets them: vog started in this process on the
// synthetic basin world, basin 7 selected, a hydrograph generated in a method
// window, the dialogs opened from the window's menu, clicks by XTEST on the
// graph and the dialogs' buttons and toggles; the graph read back from the
// toolkit's graph record and its pixels, screenshots kept.
#include "vog_window_fixture.h"

#include <Xm/ToggleB.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "vog_method_window.h"
#include "vog_window_tools.h"

namespace {

using orven_test::StdoutCapture;

class VogMethodViewTest : public vog_test::VogWindowTest {
 protected:
  // vog started with basin 7 selected and the window of `method` open.
  void open_method(int method) {
    start(world_with_basins());
    if (HasFatalFailure()) return;
    choose(VOG_MENU_SELECT_MOUSE);
    click_cell(2, 2);
    ASSERT_EQ(vog_opened_basin_id, 7);
    std::string out = choose(VOG_MENU_SCS + method - 1);
    ASSERT_NE(method_dialog[method], nullptr) << out;
    object_ = vog_window_object(method);
    record_ = &vog_data[method];
    pump(300);
  }
  // The New dialog's Generate with the window's current parameters.
  std::string generate() {
    StdoutCapture capture;
    object_->new_dialog(record_->dialog, 0);
    pump();
    ADDR dialog = record_->new_dialog_id;
    EXPECT_NE(dialog, nullptr);
    if (dialog != nullptr) {
      static char data[] = "0";
      object_->new_call(dialog, data);
      hide_window(dialog);
    }
    pump(300);
    // The time-area methods' warnings come in a dialog over the window.
    vog_test::dismiss_errors(context(), vog_test::record_of(record_->dialog)->bigform);
    return capture.stop();
  }
  // A menubar item of the method window.
  std::string menu(int item) {
    StdoutCapture capture;
    object_->menu_call(record_->dialog, item);
    pump(300);
    return capture.stop();
  }
  // The text of a dialog's box (trimmed).
  std::string box(ADDR dialog, int item) {
    const char *text = get_textdata(dialog, item);
    return text != nullptr ? text : "(none)";
  }
  std::string label(ADDR dialog, int item) {
    Widget *widget = get_bullet_widget_ptr(dialog, item);
    if (widget == nullptr || *widget == nullptr) return "(none)";
    XmString string = nullptr;
    XtVaGetValues(*widget, XmNlabelString, &string, NULL);
    std::string out = orven_test::compound_text(string, "SMALL");
    XmStringFree(string);
    return out;
  }
  std::string window_title(ADDR window) {
    char *name = nullptr;
    XFetchName(display(), XtWindow(XtParent(vog_test::record_of(window)->bigform)), &name);
    std::string text = name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
    return text;
  }
  // Saves the record's hydrograph under `name`.
  void save_as(tVOG *record, const char *name) {
    StdoutCapture capture;
    ASSERT_EQ(vog_saveit(record->dialog, record, name), 0) << capture.stop();
  }
  // A saved hydrograph shown in the reference window, as the main window's
  // View Hydrograph does; the window.
  ADDR view(const char *name) {
    ADDR window = ref_main(application);
    if (window == nullptr) return nullptr;
    tVOG &reference = vog_data[VOG_REFERENCE];
    str_free(reference.opened_hydro);
    reference.opened_hydro = str_new(name);
    ref_open_the_hydro(window);
    pump(300);
    return window;
  }
  // A dialog moved to the right of the graph window, so that clicks on the
  // graph reach it (the window manager keeps a dialog above its window).
  void beside_graph(ADDR dialog) {
    Widget graph_shell = XtParent(vog_test::record_of(record_->dialog)->bigform);
    Widget shell = XtParent(vog_test::record_of(dialog)->bigform);
    Position x = 0, y = 0;
    Dimension width = 0;
    XtVaGetValues(graph_shell, XmNx, &x, XmNy, &y, XmNwidth, &width, NULL);
    const Position to = static_cast<Position>(x + width + 40);
    XtVaSetValues(shell, XmNx, to, XmNy, y, NULL);
    zenkit_test::pump_until(context(), display(), [&] {
      Position now = 0;
      XtVaGetValues(shell, XmNx, &now, NULL);
      return now >= to;
    });
  }
  tXGRAPHS *graphs() { return vog_test::record_of(record_->dialog)->pGraphs; }
  // Pixels of the graph's backing pixmap in the highlight colour (the
  // curves), over the whole canvas.
  int curve_pixels() {
    tXCANVAS *canvas = graphs()->pcan;
    XImage *image =
        XGetImage(display(), canvas->pixmap, 0, 0, canvas->wdth, canvas->hght, AllPlanes, ZPixmap);
    if (image == nullptr) return -1;
    int count = 0;
    for (int y = 0; y < canvas->hght; ++y)
      for (int x = 0; x < canvas->wdth; ++x)
        if (XGetPixel(image, x, y) == canvas->hi_pixel) ++count;
    XDestroyImage(image);
    return count;
  }
  // The query at time t as the graph's pick hands it over.
  std::string pick(double t) {
    StdoutCapture capture;
    object_->qhydro_call(record_->dialog, nullptr, &t, nullptr);
    pump(100);
    return capture.stop();
  }
  std::string query_boxes() {
    ADDR dialog = record_->qhydro_dialog_id;
    return box(dialog, object_->qhydro_list[1].n2) + "|" + box(dialog, object_->qhydro_list[2].n2) +
           "|" + box(dialog, object_->qhydro_list[3].n2);
  }
  std::string details_boxes() {
    ADDR dialog = record_->details_dialog_id;
    std::string out;
    for (int row = 1; row <= 7 && object_->details_list[row].t1 != nullptr; ++row)
      out += box(dialog, object_->details_list[row].n2) + "|";
    return out;
  }
  void shot_window(ADDR window, const std::string &name) {
    shot(XtParent(vog_test::record_of(window)->bigform), name);
  }

  method_window *object_ = nullptr;
  tVOG *record_ = nullptr;
};

TEST_F(VogMethodViewTest, QueryPicksReadOnBetweenAndPastTheOrdinates) {
  open_method(1);
  if (HasFatalFailure()) return;
  std::string out = generate();
  ASSERT_TRUE(record_->is_generated) << out;
  ASSERT_GE(record_->polypairs, 3);
  EXPECT_TRUE(object_->menu_is_sensitive(VOG_WMENU_QUERY_HYDRO));
  menu(VOG_WMENU_QUERY_HYDRO);
  ADDR dialog = record_->qhydro_dialog_id;
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(window_title(dialog), "SCS Query");
  EXPECT_EQ(label(dialog, object_->qhydro_list[2].n3), "m3/s");
  // Nothing picked yet: zeros of the record.
  EXPECT_EQ(query_boxes(), "0.00|0.0|0.00");

  const tDD *flow = record_->flowpoly, *mass = record_->masspoly;
  const int32_t n = record_->polypairs;
  char expected[128];
  // On an ordinate, halfway between two, on the last one.
  pick(flow[2].x);
  snprintf(expected, sizeof expected, "%.2f|%.1f|%.2f", mass[2].y, flow[2].y, flow[2].x);
  EXPECT_EQ(query_boxes(), expected);
  const double half = (flow[3].x + flow[4].x) / 2;
  pick(half);
  snprintf(expected, sizeof expected, "%.2f|%.1f|%.2f", (mass[3].y + mass[4].y) / 2,
           (flow[3].y + flow[4].y) / 2, half);
  EXPECT_EQ(query_boxes(), expected);
  pick(flow[n - 1].x);
  snprintf(expected, sizeof expected, "%.2f|%.1f|%.2f", mass[n - 1].y, flow[n - 1].y,
           flow[n - 1].x);
  EXPECT_EQ(query_boxes(), expected);
  EXPECT_DOUBLE_EQ(record_->que_flow, flow[n - 1].y);
  // Past the last: the boxes empty, the pick goes on.
  pick(flow[n - 1].x + 0.01);
  EXPECT_EQ(query_boxes(), "||");
  EXPECT_DOUBLE_EQ(record_->que_flow, flow[n - 1].y);

  // A click on the graph by XTEST at the peak's time reads the curve there.
  tXCANVAS *canvas = graphs()->pcan;
  const double t = record_->pk_time2;
  const int x = static_cast<int>(std::lround((t - canvas->dCenter.x) / canvas->dPixToVal.x));
  object_->qhydro_dialog(record_->dialog);
  pump();
  beside_graph(dialog);
  {
    StdoutCapture quiet;
    orven_test::click_at(canvas->widget, x, canvas->hght / 2);
    pump(300);
    quiet.stop();
  }
  EXPECT_NEAR(record_->que_time, t, 2 * canvas->dPixToVal.x);
  EXPECT_NE(box(dialog, object_->qhydro_list[2].n2), "");
  shot_window(dialog, "vog_method_query");
  shot_window(record_->dialog, "vog_method_query_graph");

  // English units: the flow in cfs, relabelled.
  vog_display_units = 'E';
  scs_units(application, 'E');
  pump();
  EXPECT_EQ(label(dialog, object_->qhydro_list[2].n3), "cfs");
  snprintf(expected, sizeof expected, "%.1f", record_->que_flow * VOG_CFS_PER_CMS);
  EXPECT_EQ(box(dialog, object_->qhydro_list[2].n2), expected);
  vog_display_units = 'M';

  // Close hides the dialog and ends the pick.
  zenkit_test::click(context(), vog_test::record_of(dialog)->pDialog->button[2]);
  EXPECT_FALSE(orven_test::is_viewable(XtParent(vog_test::record_of(dialog)->bigform)));
}

TEST_F(VogMethodViewTest, DetailsOfTheFullyDistributedMethodShowNoConcentrationOrLag) {
  open_method(4);
  if (HasFatalFailure()) return;
  // Details before any hydrograph: the basin area alone.
  menu(VOG_WMENU_DETAIL);
  ADDR dialog = record_->details_dialog_id;
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(window_title(dialog), "FDM Details");
  char area[32];
  snprintf(area, sizeof area, "%4.2f", vog_basin_area);
  EXPECT_EQ(details_boxes(), std::string("|||||") + area + "|");
  std::string out = generate();
  ASSERT_TRUE(record_->is_generated) << out;
  // Refreshed by the generation.
  char expected[160];
  snprintf(expected, sizeof expected, "|%4.2f||%4.2f|%5.1f|%4.2f|", record_->bs_time2,
           record_->pk_time2, record_->pk_flow2, record_->bs_area);
  std::string want = expected;
  // The boxes are read back trimmed.
  for (size_t at; (at = want.find(" ")) != std::string::npos;) want.erase(at, 1);
  EXPECT_EQ(details_boxes(), want);
  // The mark only shows.
  Widget *mark = get_button_widget_ptr(dialog, record_->edit_bullet, 1);
  ASSERT_NE(mark, nullptr);
  EXPECT_FALSE(XmToggleButtonGetState(*mark));
  EXPECT_FALSE(XtIsSensitive(*get_bullet_widget_ptr(dialog, record_->edit_bullet)));
  shot_window(dialog, "vog_method_fdm_details");

  // English units relabel the flow and the area.
  vog_display_units = 'E';
  fdm_units(application, 'E');
  pump();
  EXPECT_EQ(label(dialog, object_->details_list[5].n3), "cfs");
  EXPECT_EQ(label(dialog, object_->details_list[6].n3), "sq mi");
  snprintf(expected, sizeof expected, "%5.1f", record_->pk_flow2 * VOG_CFS_PER_CMS);
  want = expected;
  EXPECT_EQ(box(dialog, object_->details_list[5].n2), want.substr(want.find_first_not_of(' ')));
  snprintf(expected, sizeof expected, "%4.2f", record_->bs_area * VOG_SQMI_PER_SQKM);
  EXPECT_EQ(box(dialog, object_->details_list[6].n2), expected);
  // The flow axis follows in cfs.
  EXPECT_NEAR(graphs()->req.n, record_->pk_flow2 * VOG_CFS_PER_CMS, 1e-3);
  vog_display_units = 'M';
}

TEST_F(VogMethodViewTest, OptionsChooseTheCurvesTheRedisplayAndTheInterval) {
  open_method(2);
  if (HasFatalFailure()) return;
  std::string out = generate();
  ASSERT_TRUE(record_->is_generated) << out;
  const int flow_only = curve_pixels();
  EXPECT_GT(flow_only, 0);
  // The window superimposes (the application's choice), yet Options shows
  // "Auto Clear" when it is built.
  record_->bAutoclear = False;
  menu(VOG_WMENU_OPTIONS);
  ADDR dialog = nullptr;
  for (tXWINDOW *child = vog_test::record_of(record_->dialog)->child; child != nullptr;
       child = child->next)
    if (child->title != nullptr && std::string(child->title) == "CTA Options") dialog = child->xid;
  ASSERT_NE(dialog, nullptr);
  beside_graph(dialog);
  // The toolkit keeps each toggle's widget in its table row.
  auto flow_toggle = [&](int row) { return object_->display_list[row].button; };
  auto clear_toggle = [&](int row) { return object_->autoclear_list[row].button; };
  auto interval_toggle = [&](int row) { return object_->interval_list[row].button; };
  EXPECT_TRUE(XmToggleButtonGetState(flow_toggle(1)));
  EXPECT_FALSE(XmToggleButtonGetState(flow_toggle(2)));
  EXPECT_TRUE(XmToggleButtonGetState(clear_toggle(1)));
  EXPECT_FALSE(record_->bAutoclear);
  // The export interval is the storm duration's, unusable while the
  // exported flow is not shown.
  EXPECT_TRUE(XmToggleButtonGetState(interval_toggle(1)));
  EXPECT_FALSE(XtIsSensitive(*get_bullet_widget_ptr(dialog, record_->interval_bullet)));
  EXPECT_FALSE(XtIsSensitive(*get_bullet_widget_ptr(dialog, record_->name_bullet)));

  // Mass Volume on: drawn over the flow on its own axis.
  record_->bAutoclear = True;
  zenkit_test::click(context(), flow_toggle(2));
  EXPECT_TRUE(record_->view_mass);
  EXPECT_DOUBLE_EQ(graphs()->req.n, 100.0);
  EXPECT_GT(curve_pixels(), flow_only);
  // Exported Flow on: the interval is usable; 4 hours makes the steps again.
  zenkit_test::click(context(), flow_toggle(3));
  EXPECT_TRUE(record_->view_export);
  EXPECT_TRUE(XtIsSensitive(*get_bullet_widget_ptr(dialog, record_->interval_bullet)));
  ASSERT_NE(record_->exportpoly, nullptr);
  zenkit_test::click(context(), interval_toggle(4));
  EXPECT_EQ(record_->export_interval, 4);
  tDD *steps = nullptr;
  int32_t count = 0;
  ASSERT_EQ(vog_make_export(record_->flowpoly, record_->polypairs, &steps, &count, 4), 0);
  EXPECT_EQ(record_->exportpairs, count);
  free(steps);
  shot_window(record_->dialog, "vog_method_options_graph");
  shot_window(dialog, "vog_method_options");

  // Superimpose: a second generation is drawn on the first one's axes (the
  // generation erases the curves shown before it).
  zenkit_test::click(context(), clear_toggle(2));
  EXPECT_FALSE(record_->bAutoclear);
  zenkit_test::click(context(), flow_toggle(2));
  zenkit_test::click(context(), flow_toggle(3));
  EXPECT_FALSE(record_->view_export);
  EXPECT_FALSE(XtIsSensitive(*get_bullet_widget_ptr(dialog, record_->interval_bullet)));
  EXPECT_FALSE(XtIsSensitive(*get_bullet_widget_ptr(dialog, record_->name_bullet)));
  const std::string base_axis = record_->bs_time_text;
  const double time_axis = graphs()->req.e, flow_axis = graphs()->req.n;
  record_->duration = 3;
  out = generate();
  ASSERT_TRUE(record_->is_generated) << out;
  EXPECT_EQ(std::string(record_->bs_time_text), base_axis);
  EXPECT_NE(record_->bs_time2, std::stod(base_axis));
  EXPECT_EQ(graphs()->req.e, time_axis);
  EXPECT_EQ(graphs()->req.n, flow_axis);
  EXPECT_GT(curve_pixels(), 0);
  shot_window(record_->dialog, "vog_method_superimposed");
}

TEST_F(VogMethodViewTest, AdjustmentsMarkTheHydrographEditedAndUndoRestoresIt) {
  open_method(1);
  if (HasFatalFailure()) return;
  std::string out = generate();
  ASSERT_TRUE(record_->is_generated) << out;
  menu(VOG_WMENU_DETAIL);
  ADDR details = record_->details_dialog_id;
  ASSERT_NE(details, nullptr);
  hide_window(details);
  menu(VOG_WMENU_ADJUST);
  ADDR dialog = nullptr;
  for (tXWINDOW *child = vog_test::record_of(record_->dialog)->child; child != nullptr;
       child = child->next)
    if (child->title != nullptr && std::string(child->title) == "Adjust Hydrograph")
      dialog = child->xid;
  ASSERT_NE(dialog, nullptr);
  beside_graph(dialog);
  const tXTRIBOX *rows = object_->adjust_list;
  EXPECT_EQ(box(dialog, rows[1].n2), "+0");
  EXPECT_EQ(box(dialog, rows[2].n2), "+0");
  Widget apply = vog_test::record_of(dialog)->pDialog->button[1];
  const double peak = record_->pk_time, base = record_->bs_time;
  const double volume = vog_curve_volume(record_->flowpoly, record_->polypairs);

  // "1.7" hours on the peak, "abc" on the base: the peak moves 1.7 hours.
  fill_textbox(dialog, rows[1].n2, "1.7");
  fill_textbox(dialog, rows[2].n2, "abc");
  zenkit_test::click(context(), apply);
  EXPECT_EQ(box(dialog, rows[1].n2), "+1");
  EXPECT_EQ(box(dialog, rows[2].n2), "+0");
  EXPECT_NEAR(record_->pk_time2, peak + 1.7, 1e-12);
  EXPECT_NEAR(vog_curve_volume(record_->flowpoly, record_->polypairs), volume, 1e-9 * volume);
  EXPECT_EQ(window_title(record_->dialog), "SCS hydrograph - untitled (edited)");
  EXPECT_TRUE(XmToggleButtonGetState(*get_button_widget_ptr(details, record_->edit_bullet, 1)));
  char text[32];
  snprintf(text, sizeof text, "%4.2f", record_->pk_time2);
  EXPECT_EQ(box(details, object_->details_list[4].n2), text);
  shot_window(record_->dialog, "vog_method_adjusted");
  shot_window(dialog, "vog_method_adjust");

  // Undo: the generated curve, title and mark back.
  menu(VOG_WMENU_UNDO);
  EXPECT_EQ(record_->pk_time2, peak);
  for (int32_t i = 1; i < record_->polypairs; ++i)
    EXPECT_EQ(record_->flowpoly[i].y, record_->restorepoly[i].y) << i;
  EXPECT_EQ(window_title(record_->dialog), "SCS hydrograph - untitled");
  EXPECT_FALSE(XmToggleButtonGetState(*get_button_widget_ptr(details, record_->edit_bullet, 1)));

  // A move past 0.9 of the base changes nothing.
  fill_textbox(dialog, rows[1].n2, "+40");
  fill_textbox(dialog, rows[2].n2, "");
  zenkit_test::click(context(), apply);
  EXPECT_EQ(record_->pk_time2, peak);
  EXPECT_EQ(window_title(record_->dialog), "SCS hydrograph - untitled");

  // The base lengthened by one hour: the step stretched, the peak kept.
  fill_textbox(dialog, rows[1].n2, "+0");
  fill_textbox(dialog, rows[2].n2, "+1");
  zenkit_test::click(context(), apply);
  EXPECT_NEAR(record_->bs_time2, base + 1, 1e-12);
  EXPECT_NEAR(record_->pk_time2, peak, 1e-9);
  EXPECT_NEAR(record_->time_interval2, record_->time_interval * (1 + 1 / base), 1e-12);
  EXPECT_TRUE(object_->menu_is_sensitive(VOG_WMENU_SAVE));

  // Saved and read back, the edited hydrograph keeps its base time and volume.
  save_as(record_, "stretched");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(record_->hIsEdited);
  tVOG copy{};
  copy.bs_area = record_->bs_area;
  ASSERT_EQ(vog_readit(record_->dialog, &copy,
                       record_->table_record.file_name[0] != '\0'
                           ? record_->table_record.file_name
                           : (std::string(vog_datapath) + "/stretched.vog").c_str()),
            0);
  EXPECT_NEAR(copy.bs_time2, base + 1, 1e-6);
  EXPECT_NEAR(copy.flowpoly[copy.polypairs - 1].x, record_->flowpoly[record_->polypairs - 1].x,
              5e-4);  // the file keeps three decimals
  EXPECT_NEAR(vog_curve_volume(copy.flowpoly, copy.polypairs),
              vog_curve_volume(record_->flowpoly, record_->polypairs), 1e-4 * volume);
  for (tDD *curve : {copy.flowpoly, copy.restorepoly, copy.masspoly, copy.exportpoly}) free(curve);
  for (char *text_field : {copy.opened_hydro, copy.rivers, copy.landcover}) str_free(text_field);
}

TEST_F(VogMethodViewTest, TheReferenceWindowShowsASavedHydrographBesideTheMethods) {
  open_method(4);
  if (HasFatalFailure()) return;
  std::string out = generate();
  ASSERT_TRUE(record_->is_generated) << out;
  save_as(record_, "fdm_one");
  if (HasFatalFailure()) return;
  // The main window's View Hydrograph opens it in the reference window.
  tVOG &reference = vog_data[VOG_REFERENCE];
  ADDR window = view("fdm_one");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window_title(window),
            "Reference FDM hydrograph - " + names_.basins + ": Basin 7: fdm_one");
  EXPECT_TRUE(reference.is_generated);
  EXPECT_GT(vog_curve_volume(reference.flowpoly, reference.polypairs), 0);
  record_ = &reference;
  object_ = &vog_reference_window;
  EXPECT_GT(curve_pixels(), 0);
  // Details: the storm duration first, and the concentration and lag
  // times that a fully distributed window does not show.
  ref_menu_call(window, reinterpret_cast<ADDR>(static_cast<intptr_t>(VOG_RMENU_DETAIL)), nullptr,
                nullptr);
  pump();
  ADDR details = reference.details_dialog_id;
  ASSERT_NE(details, nullptr);
  beside_graph(details);
  EXPECT_EQ(window_title(details), "Reference Details");
  char expected[200];
  snprintf(expected, sizeof expected, "%4.2f|%4.2f|%4.2f|%4.2f|%4.2f|%5.1f|%4.2f|",
           reference.duration, reference.conc_time2, reference.bs_time2, reference.lg_time2,
           reference.pk_time2, reference.pk_flow2, reference.bs_area);
  std::string want = expected;
  for (size_t at; (at = want.find(" ")) != std::string::npos;) want.erase(at, 1);
  EXPECT_EQ(details_boxes(), want);
  EXPECT_NE(box(details, object_->details_list[2].n2), "");
  shot_window(window, "vog_reference");
  shot_window(details, "vog_reference_details");

  // Query picks on the reference curve.
  ref_menu_call(window, reinterpret_cast<ADDR>(static_cast<intptr_t>(VOG_RMENU_QUERY_HYDRO)),
                nullptr, nullptr);
  pump();
  ASSERT_NE(reference.qhydro_dialog_id, nullptr);
  beside_graph(reference.qhydro_dialog_id);
  EXPECT_EQ(window_title(reference.qhydro_dialog_id), "Reference Query");
  pick(reference.flowpoly[1].x);
  EXPECT_DOUBLE_EQ(reference.que_flow, reference.flowpoly[1].y);

  // Units: the reference window's dialogs relabel too.
  vog_display_units = 'E';
  ref_units(application, 'E');
  pump();
  EXPECT_EQ(label(details, object_->details_list[6].n3), "cfs");
  EXPECT_EQ(label(details, object_->details_list[7].n3), "sq mi");
  vog_display_units = 'M';

  // An edited hydrograph viewed next replaces the first in the same window,
  // its title and mark saying it is edited.
  tVOG *fdm = &vog_data[4];
  vog_fdm_window.adjust_peak(fdm->dialog, 0.5);
  ASSERT_NEAR(fdm->pk_time2, fdm->pk_time + 0.5, 1e-12);
  save_as(fdm, "fdm_edited");
  if (HasFatalFailure()) return;
  EXPECT_EQ(view("fdm_edited"), window);
  EXPECT_EQ(window_title(window),
            "Reference FDM hydrograph - " + names_.basins + ": Basin 7: fdm_edited (edited)");
  EXPECT_TRUE(reference.hIsEdited);
  EXPECT_NEAR(reference.pk_time2, fdm->pk_time2, 1e-3);
  EXPECT_TRUE(XmToggleButtonGetState(*get_button_widget_ptr(details, reference.edit_bullet, 1)));
  shot_window(window, "vog_reference_edited");

  // Exit closes it and forgets its dialogs; the record keeps the curves.
  ref_menu_call(window, reinterpret_cast<ADDR>(static_cast<intptr_t>(VOG_RMENU_EXIT)), nullptr,
                nullptr);
  pump();
  EXPECT_EQ(reference.dialog, nullptr);
  EXPECT_EQ(reference.details_dialog_id, nullptr);
  EXPECT_EQ(reference.qhydro_dialog_id, nullptr);
  EXPECT_NE(reference.flowpoly, nullptr);
}

// File - Remove Hydrograph of a hydrograph shown: every window that shows
// it stops naming it (its curves stay, untitled, for Save to save anew);
// a window that shows another keeps its title.  Before, the removed name
// stayed in the method window's title.
TEST_F(VogMethodViewTest, ARemovedHydrographLeavesTheTitlesOfItsWindows) {
  open_method(4);
  if (HasFatalFailure()) return;
  std::string out = generate();
  ASSERT_TRUE(record_->is_generated) << out;
  save_as(record_, "fdm_kept");
  if (HasFatalFailure()) return;
  ADDR reference = view("fdm_kept");
  ASSERT_NE(reference, nullptr);
  save_as(record_, "fdm_gone");
  if (HasFatalFailure()) return;
  ASSERT_EQ(window_title(record_->dialog), "FDM hydrograph - fdm_gone");

  StdoutCapture capture;
  remove_a_hydro(application);
  pump();
  ADDR remove = init_dialog(application, "M", "Remove Hydrograph");
  selected_hydrograph = str_free(selected_hydrograph);
  selected_hydrograph = str_new("fdm_gone");
  static char remove_button[] = "1";
  remove_a_hydro_cb(remove, remove_button, nullptr, nullptr);
  pump(300);
  out = capture.stop();
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  free_window(remove);
  pump();

  const struct {
    const char *name;
    ADDR window;
    std::string title;
  } cases[] = {
      {"the method window that showed it", record_->dialog, "FDM hydrograph - untitled"},
      {"the reference window showing another", reference,
       "Reference FDM hydrograph - " + names_.basins + ": Basin 7: fdm_kept"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window_title(c.window), c.title);
  }
  EXPECT_EQ(record_->opened_hydro, nullptr);
  // The reference window came later and covers it: raised for its picture.
  XRaiseWindow(display(), XtWindow(XtParent(vog_test::record_of(record_->dialog)->bigform)));
  pump(300);
  shot_window(record_->dialog, "vog_method_after_removal");
}

}  // namespace
