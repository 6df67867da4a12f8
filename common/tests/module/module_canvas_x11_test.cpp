// A module program's canvas and parameters dialogs on the test display: the
// drawing-area hooks with real events on a real drawing area (pairing, the
// arrow keys at the image's edge, the user polygon's growth, exposures, a
// resize without a raster), and a sample parameters page (widget names and
// arithmetic, the Layer Status group, the path box, list selection and the
// processing-region choices with their refusal).
#include "test_support.h"
#include "x_fixture.h"

#include <X11/keysym.h>
#include <Xm/BulletinB.h>
#include <Xm/DrawingA.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using orven_test::find_widget;
using orven_test::pump_events;
using orven_test::ScratchDir;
using orven_test::StdoutCapture;

// A label's text in the font tag of the builders' captions.
std::string caption_of(Widget label) {
  // XtVaGetValues hands out a copy of a label's compound string, which belongs to the caller. The
  // text is converted into a std::string first, so the copy can be freed before returning.
  XmString string = nullptr;
  XtVaGetValues(label, XmNlabelString, &string, NULL);
  std::string text = orven_test::compound_text(string, "MED");
  XmStringFree(string);
  return text;
}

std::string text_of(Widget text_box) {
  // Motif allocates the string it returns, and XtFree releases it once its characters are copied
  // into `text`. A null result reads as an empty text.
  char *value = XmTextFieldGetString(text_box);
  std::string text = value != nullptr ? value : "";
  XtFree(value);
  return text;
}

// Reports go to standard output while a test looks at them.
class ModuleCanvas : public orven_test::XTest {
 protected:
  // When the base set-up skips or fails, nothing here touches the program's globals. Otherwise the
  // message destination is saved before it is changed, for TearDown() to put back. The pairing of
  // input events is reset because it outlives a single call, and a test's first event has to act.
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    saved_destination_ = user_msg.destination;
    user_msg.destination = UM_STDOUT;
    user_msg.module = module_;
    reset_display_record();
    drawing_area_input_reset();
  }
  void TearDown() override {
    // The program's records are globals that outlive a test. Whatever points into this test's
    // widgets or holds its memory is let go here, before XTest::TearDown() ends the fixture.
    manage_cursors(0, nullptr);
    // The polygon arrays are freed first. The memset then leaves null pointers and a capacity of
    // 0, so the next test grows its polygon from nothing rather than writing to freed memory.
    free(cursor_pos.coordinates);
    free(cursor_pos.screen_coordinates);
    memset(&cursor_pos, 0, sizeof cursor_pos);
    memset(&graphic_windo, 0, sizeof graphic_windo);
    widget_windo.bulletin_board = widget_windo.parent = nullptr;
    db_poly.parent = nullptr;
    // XDestroyImage releases the pixel buffer along with the XImage structure, so displa.data is
    // only set to null afterwards and not freed itself.
    if (displa.image != nullptr) XDestroyImage(displa.image);
    displa.image = nullptr;
    displa.data = nullptr;
    if (displa.pixmap != 0) XFreePixmap(displa.parent_display, displa.pixmap);
    displa.pixmap = 0;
    // Looping over the addresses of the fields lets each plane be both freed and cleared. Planes a
    // test never allocated are null, which free() accepts.
    for (double **plane :
         {&displa.raw_data, &displa.raw_data_red, &displa.raw_data_green, &displa.raw_data_blue}) {
      free(*plane);
      *plane = nullptr;
    }
    reset_display_record();
    user_msg.parent = nullptr;
    user_msg.module = nullptr;
    user_msg.destination = saved_destination_;
    XTest::TearDown();
  }

  // The canvas as a module program with a map makes it: menu bar, status
  // frame and the drawing area between them.
  Widget canvas() {
    // The menu bar and the frame come first because add_drawing_area() takes both as arguments.
    // The form gets its size and the events are pumped before that call, so the neighbours are
    // already laid out.
    Widget bar = XmCreateMenuBar(form_, const_cast<char *>("bar"), nullptr, 0);
    XtVaSetValues(bar, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                  XmNtopAttachment, XmATTACH_FORM, NULL);
    XtManageChild(bar);
    Widget files = nullptr, pane = nullptr;
    add_pulldown_menu(bar, &files, &pane, "Files");
    add_menu_button(pane, nullptr, "Exit", nullptr, 0);
    Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, form_, XmNheight, 30,
                                           XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
                                           XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, NULL);
    XtVaSetValues(form_, XmNwidth, 300, XmNheight, 240, NULL);
    pump_events();
    add_drawing_area(GO_YES, form_, bar, frame, nullptr, nullptr, nullptr, nullptr);
    pump_events();
    // add_drawing_area() leaves the new widget in displa.drawing_area, and the helper picks it up
    // from there. XtWindow() below gives a usable drawable only once the widget is realized, hence
    // the pump just before.
    Widget area = displa.drawing_area;
    // The engine's view of it, as its set-up leaves it on a 24-bit display.
    displa.parent_display = XtDisplay(area);
    displa.drawable = XtWindow(area);
    displa.bits_per_pixel = 24;
    Dimension width = 0, height = 0;
    // XtVaGetValues stores a value in the resource's own type, so the size is read into Dimension
    // variables and then assigned to the record's fields.
    XtVaGetValues(area, XmNwidth, &width, XmNheight, &height, NULL);
    displa.width = width;
    displa.height = height;
    return area;
  }

  // Wraps an event in the structure Motif would pass to an input callback, with every other field
  // zero, and calls the handler directly. The handler's return value and the button it reports
  // both go back to the test.
  Boolean input(XEvent *event, unsigned char *button) {
    XmDrawingAreaCallbackStruct data;
    memset(&data, 0, sizeof data);
    data.reason = XmCR_INPUT;
    data.event = event;
    return drawing_area_input(&data, button);
  }

  // The event is filled in by hand and never travels through the server. Its position, window and
  // time stay 0, so a test that needs a position sets it in the cursor record instead.
  XEvent button_press(unsigned int button) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.type = ButtonPress;
    event.xbutton.button = button;
    event.xbutton.display = XtDisplay(form_);
    return event;
  }

  XEvent key_press(Widget area, KeySym symbol, int x, int y) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.type = KeyPress;
    event.xkey.display = XtDisplay(area);
    event.xkey.window = XtWindow(area);
    // Keycodes depend on the server's keyboard mapping, so the code is looked up from the symbol
    // on the display in use.
    event.xkey.keycode = XKeysymToKeycode(XtDisplay(area), symbol);
    event.xkey.x = x;
    event.xkey.y = y;
    return event;
  }

  // A stand-in for a region dialog over `owner`; its destruction clears
  // `place` as the dialog's own destroy callback does.
  Widget stand_in(Widget owner, Widget *place) {
    // A lambda without captures converts to a plain Xt callback, so the address to clear travels
    // as client data. `place` has to outlive the dialog; the tests pass fields of global records.
    Widget board = XmCreateBulletinBoardDialog(owner, const_cast<char *>("stand in"), nullptr, 0);
    XtAddCallback(
        board, XmNdestroyCallback,
        [](Widget, XtPointer data, XtPointer) { *static_cast<Widget *>(data) = nullptr; }, place);
    *place = board;
    return board;
  }

  // user_msg.module points at this array, not at a copy, so it is a member that lives until
  // TearDown() has cleared the pointer.
  char module_[16] = "module_sample";
  int8_t saved_destination_ = 0;
};

// Drives the input handler with hand-made events: first the pairing of presses, then the keys that
// replace the buttons, and last the arrow keys, whose effect is read back from the real pointer.
TEST_F(ModuleCanvas, InputIsTakenInPairsAndArrowsStayInTheImage) {
  Widget area = canvas();
  ASSERT_STREQ(XtName(area), "parent window drawing area");
  // 9 is not among the expected results, so a handler that left the button unset would fail the
  // first comparison.
  unsigned char button = 9;
  // Pairs: the first of each acts, the second gives 0 without a look.
  struct {
    unsigned int pressed;
    unsigned char expected;
  } presses[] = {{Button1, 1}, {Button1, 0}, {Button1, 1}, {Button2, 0},
                 {Button2, 2}, {Button3, 0}, {Button3, 0}, {Button1, 0}};
  // The eight presses form four pairs by order alone, whichever button is pressed. The fourth
  // press is Button2 but closes the pair opened by the third, so it gives 0; the fifth opens a new
  // pair and gives 2. The seventh also opens a pair, yet gives 0 because Button3 has no action.
  for (const auto &p : presses) {
    XEvent event = button_press(p.pressed);
    EXPECT_TRUE(input(&event, &button));
    EXPECT_EQ(button, p.expected);
  }
  // Space and Return stand for the two buttons.
  drawing_area_input_reset();
  // Each key is sent once, without its second event. The reset before each one keeps it from being
  // swallowed as the second half of a pair.
  XEvent space = key_press(area, XK_space, 3, 3);
  EXPECT_TRUE(input(&space, &button));
  EXPECT_EQ(button, 1);
  drawing_area_input_reset();
  XEvent enter = key_press(area, XK_Return, 3, 3);
  EXPECT_TRUE(input(&enter, &button));
  EXPECT_EQ(button, 2);

  // The right arrow moves the pointer a pixel, except at the last column.
  Display *display = XtDisplay(area);
  // The edges come from the display record, not from the widget. With 40 by 30 the last column is
  // 39 and the last row 29, so Right at x = 39 and Down at y = 29 leave the pointer where it is.
  displa.width = 40;
  displa.height = 30;
  struct {
    KeySym key;
    int x, y;
    int expected_x, expected_y;
  } moves[] = {{XK_Right, 20, 10, 21, 10}, {XK_Right, 39, 10, 39, 10}, {XK_Left, 0, 10, 0, 10},
               {XK_Down, 20, 29, 20, 29},  {XK_Up, 20, 10, 20, 9},     {XK_Down, 5, 5, 5, 6}};
  for (const auto &m : moves) {
    SCOPED_TRACE(m.x);
    // The window is held until the pointer has been read, so that nothing interferes in between.
    // The pointer is warped to the same position the event carries, and XSync makes the server
    // finish that move before the key is handled.
    orven_test::raise_and_hold(area);
    XWarpPointer(display, None, XtWindow(area), 0, 0, 0, 0, m.x, m.y);
    XSync(display, False);
    drawing_area_input_reset();
    XEvent key = key_press(area, m.key, m.x, m.y);
    EXPECT_TRUE(input(&key, &button));
    EXPECT_EQ(button, 0);
    XSync(display, False);
    Window root, child;
    int root_x, root_y, x = -1, y = -1;
    unsigned int mask;
    XQueryPointer(display, XtWindow(area), &root, &child, &root_x, &root_y, &x, &y, &mask);
    orven_test::release_server(display);
    XSync(display, False);
    EXPECT_EQ(x, m.expected_x);
    EXPECT_EQ(y, m.expected_y);
  }
}

// Adds 257 vertices, one more than the first capacity of 256, to see both arrays grow with their
// contents kept and the closing copy in place after each click. Return then ends the polygon.
TEST_F(ModuleCanvas, UserPolygonGrowsAndStaysClosed) {
  canvas();
  Widget owner = top_;
  stand_in(owner, &cursor_pos.bulletin_board);
  cursor_pos.parent = owner;
  // An open polygon, its owner and dialog, and region 254 together put the program in the state of
  // drawing a user polygon; without it the clicks would not be expected to add vertices.
  cursor_pos.polygon_open = 1;
  displa.region = 254;
  unsigned char button = 0;
  XEvent click = button_press(Button1);
  XEvent pass = button_press(Button1);
  for (int i = 0; i < 257; ++i) {
    cursor_pos.lon = -100.0 + i * 0.01;
    cursor_pos.lat = 40.0 + i * 0.02;
    cursor_pos.lastx = i;
    cursor_pos.lasty = 2 * i;
    // The first event stores the vertex and the second only completes the pair. For i = 2 the
    // vertex is (-99.98, 40.04) at screen (2, 4); the count becomes 3, and elements 6 and 7 hold
    // the first vertex again.
    ASSERT_TRUE(input(&click, &button));
    ASSERT_TRUE(input(&pass, &button));
    const int32_t n = cursor_pos.vertices;
    ASSERT_EQ(n, i + 1);
    // The closing copy of the first vertex follows the last one.
    ASSERT_EQ(cursor_pos.coordinates[2 * n], -100.0);
    ASSERT_EQ(cursor_pos.coordinates[2 * n + 1], 40.0);
    ASSERT_EQ(cursor_pos.screen_coordinates[2 * n], 0);
    ASSERT_EQ(cursor_pos.screen_coordinates[2 * n + 1], 0);
    // At 256 vertices the capacity is still 256 although the closing copy already sits at vertex
    // index 256. The arrays therefore need room for one pair beyond max_vertices.
    if (i == 255) {
      EXPECT_EQ(cursor_pos.max_vertices, 256);
    }
  }
  // The 257th vertex doubles the capacity. It takes the place at index 256 where the closing copy
  // was, and the copy moves on to index 257. The screen y stored there is 2 * 256 = 512.
  EXPECT_EQ(cursor_pos.max_vertices, 512);
  EXPECT_EQ(cursor_pos.coordinates[2 * 256], -100.0 + 256 * 0.01);
  EXPECT_EQ(cursor_pos.screen_coordinates[2 * 256 + 1], 512);
  EXPECT_EQ(cursor_pos.anchorx, 256);
  EXPECT_EQ(cursor_pos.firstx, 0);
  EXPECT_EQ(cursor_pos.erase, 1);
  // Return ends the polygon: the dialog goes, the closing vertex counts.
  Widget area = displa.drawing_area;
  // The clicks above came in complete pairs, so this key is the first of a new pair and acts
  // without a reset.
  XEvent enter = key_press(area, XK_Return, 1, 1);
  cursor_pos.lastx = 7;
  ASSERT_TRUE(input(&enter, &button));
  EXPECT_EQ(button, 2);
  pump_events();
  // The count goes from 257 to 259. One of the two added is the closing vertex, which until now
  // was stored after the last one but not counted.
  EXPECT_EQ(cursor_pos.vertices, 259);
  EXPECT_EQ(cursor_pos.polygon_open, 0);
  EXPECT_EQ(displa.region, 0);
  EXPECT_EQ(cursor_pos.bulletin_board, nullptr);
}

TEST_F(ModuleCanvas, ExposuresAndAResizeWithoutARaster) {
  Widget area = canvas();
  Display *display = XtDisplay(area);
  // What is read back from the window is ours: nothing covers it meanwhile.
  orven_test::raise_and_hold(area);
  ASSERT_TRUE(resize_drawing_area(0));  // not initialised: nothing
  EXPECT_EQ(displa.pixmap, 0u);
  // No raster shown: the canvas is cleared to the no-data grey.
  {
    // The message is built only if the assertion fails, so the captured reports appear just then.
    // The block ends the capture before the checks that follow.
    StdoutCapture capture;
    ASSERT_TRUE(resize_drawing_area(1)) << capture.stop();
  }
  ASSERT_NE(displa.pixmap, 0u);
  ASSERT_NE(displa.image, nullptr);
  // canvas() set 24 bits per pixel, and at that depth the colour planes are allocated while the
  // single plane raw_data stays null.
  ASSERT_NE(displa.raw_data_red, nullptr);
  EXPECT_EQ(displa.raw_data, nullptr);
  pump_events();
  // The grey is read from the window instead of being written as a number, so the later checks
  // only ask whether the window has changed.
  XImage *shown = XGetImage(display, XtWindow(area), 5, 5, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(shown, nullptr);
  const unsigned long grey = XGetPixel(shown, 0, 0);
  XDestroyImage(shown);

  // A red pixmap reaches the window only with the last exposure of a series.
  GC gc = XCreateGC(display, displa.pixmap, 0, nullptr);
  XSetForeground(display, gc, 0xff0000);
  XFillRectangle(display, displa.pixmap, gc, 0, 0, displa.width, displa.height);
  XFreeGC(display, gc);
  XmDrawingAreaCallbackStruct data;
  XEvent expose;
  memset(&expose, 0, sizeof expose);
  expose.type = Expose;
  data.event = &expose;
  data.reason = XmCR_EXPOSE;
  // Reads one pixel of the window after the server has carried out all requests. A failed read
  // gives 0, which cannot pass for the red being looked for.
  auto pixel = [&]() {
    XSync(display, False);
    XImage *image = XGetImage(display, XtWindow(area), 5, 5, 1, 1, AllPlanes, ZPixmap);
    unsigned long value = image != nullptr ? XGetPixel(image, 0, 0) : 0;
    if (image != nullptr) XDestroyImage(image);
    return value;
  };
  // A count of 2 means two more exposures follow, so nothing is copied yet. With a count of 0 the
  // copy still waits for the initialised flag: the call with 0 leaves the grey, and the one with 1
  // brings the red.
  expose.xexpose.count = 2;
  expose_drawing_area(1, &data);
  EXPECT_EQ(pixel(), grey);
  expose.xexpose.count = 0;
  expose_drawing_area(0, &data);  // not initialised
  EXPECT_EQ(pixel(), grey);
  expose_drawing_area(1, &data);
  EXPECT_EQ(pixel(), 0xff0000ul);
  orven_test::release_server(display);
  XSync(display, False);
}

TEST_F(ModuleCanvas, PointerReadOut) {
  Widget area = canvas();
  Widget coordinates = XtVaCreateManagedWidget("coordinates", xmLabelWidgetClass, form_, NULL);
  displa.min_lon = -100.0;
  // The record gives the image's west and north edges, while the read-out is for a pixel's centre.
  // For pixel (0, 0) that is -100 + 0.01 / 2 = -99.995 and 40 - 0.02 / 2 = 39.99.
  displa.max_lat = 40.0;
  displa.x_axis_resolution = 0.01;
  displa.y_axis_resolution = 0.02;
  XEvent motion;
  memset(&motion, 0, sizeof motion);
  motion.type = MotionNotify;
  motion.xmotion.window = XtWindow(area);
  motion.xmotion.x = 0;
  motion.xmotion.y = 0;
  move_cursor(&motion, coordinates);
  const std::string shown = orven_test::label_text(coordinates);
  EXPECT_EQ(shown, cursor_read_out(0, 0));
  // -99.995 and 39.99: approximate, with degree signs (Latin-1) and whole seconds.
  EXPECT_EQ(shown.find('~'), 0u) << shown;
  EXPECT_NE(shown.find('\xB0'), std::string::npos) << shown;
  EXPECT_NE(shown.find("99.995"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\xB0 W"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\xB0 N"), std::string::npos) << shown;
  // By the same rule pixel (100, 50) lies at -98.995 and 38.99, so its text has to differ.
  EXPECT_NE(cursor_read_out(100, 50), shown);
}

// --- a sample parameters dialog ----------------------------------------------------

TEST_F(ModuleCanvas, ParametersPageWidgets) {
  Widget page = nullptr;
  set_bulletin_board(top_, &page, "Sample", 2, 3, 480, 640, nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_STREQ(XtName(page), "set parameters bulletin board");
  char *title = nullptr;
  // The title belongs to the dialog shell, which is the board's parent. The pointer returned is
  // the shell's own string and must not be freed.
  XtVaGetValues(XtParent(page), XmNtitle, &title, NULL);
  EXPECT_STREQ(title, "Sample Parameters (Page 2 of 3)");

  Widget label = nullptr, text = nullptr, value_text = nullptr, bar = nullptr;
  set_label(page, &label, "Threshold", 20, 20, 0, 0);
  set_text_box(page, &text, "12.5", 150, 15, 100, 0, 1);
  set_scroll_bar(page, &value_text, &bar, 2, 2, nullptr, 1, "hour", 20, 60, 200, 1, 24, 5, 1,
                 nullptr, nullptr, nullptr);
  Widget header = nullptr, new_label = nullptr, layer_text = nullptr, new_button = nullptr;
  set_new_output(page, &new_button, &header, &new_label, &layer_text, 20, 140, 200, nullptr,
                 nullptr);
  Widget separator = nullptr;
  // A negative length asks for a vertical separator; -50 gives one 50 pixels high, as checked
  // below.
  set_separator(page, &separator, 10, 230, -50);
  Widget status_label = nullptr, status_box = nullptr, day_label = nullptr, day_text = nullptr,
         day_bar = nullptr;
  set_layer_status(page, &status_label, &status_box, &day_label, &day_text, &day_bar, 20, 260, 30,
                   nullptr, nullptr, nullptr, nullptr, nullptr);
  // Managing the board pops up its dialog, so it comes after all the widgets are made. Geometry is
  // read only after the pump.
  XtManageChild(page);
  pump_events();

  EXPECT_STREQ(XtName(label), "set parameters label");
  EXPECT_FALSE(XtIsSensitive(label));
  EXPECT_EQ(caption_of(label), "Threshold");
  EXPECT_EQ(text_of(text), "12.5");
  // Starts as True so that a query that stored nothing could not pass for a read-only box.
  Boolean editable = True;
  XtVaGetValues(text, XmNeditable, &editable, NULL);
  EXPECT_FALSE(editable);
  EXPECT_STREQ(XtName(value_text), "set parameters scroll bar text box");
  EXPECT_EQ(text_of(value_text), "2nd hour");
  int maximum = 0, slider = 0, value = 0;
  XtVaGetValues(bar, XmNmaximum, &maximum, XmNsliderSize, &slider, XmNvalue, &value, NULL);
  // Motif lets a scroll bar's value go no higher than maximum minus slider size. With 31 and 7 the
  // highest value is 24, the upper limit asked for.
  EXPECT_EQ(maximum, 31);
  EXPECT_EQ(slider, 7);
  EXPECT_EQ(value, 2);
  EXPECT_STREQ(XtName(header), "set parameters new output header text box");
  EXPECT_STREQ(XtName(layer_text), "set parameters new output layer text box");
  EXPECT_EQ(caption_of(new_label), "New Output GIS Layer Name");
  EXPECT_EQ(orven_test::geometry_of(header).x, 348);
  EXPECT_EQ(orven_test::geometry_of(layer_text).y, 177);
  unsigned char orientation = 0;
  XtVaGetValues(separator, XmNorientation, &orientation, NULL);
  EXPECT_EQ(orientation, XmVERTICAL);
  EXPECT_EQ(orven_test::geometry_of(separator).height, 50);

  // Layer Status: Permanent set, the days asleep until a fate with days.
  EXPECT_STREQ(XtName(status_box), "set parameterslayer status radio box");
  EXPECT_TRUE(XmToggleButtonGetState(layer_stat.permanent_button));
  EXPECT_FALSE(XmToggleButtonGetState(layer_stat.archive_button));
  EXPECT_EQ(text_of(day_text), "30 days");
  EXPECT_FALSE(XtIsSensitive(day_bar));
  // The sign of temp_flag carries the layer's fate and its size the days: 0 is permanent, 30
  // archives after 30 days, -45 deletes after 45. temp_days keeps the positive count, so switching
  // between the two fates does not lose it.
  int32_t temp_flag = 0;
  uint32_t temp_days = 30;
  set_archive(&temp_flag, temp_days, day_label, day_text, day_bar);
  EXPECT_EQ(temp_flag, 30);
  EXPECT_EQ(caption_of(day_label), "Archive After");
  EXPECT_TRUE(XtIsSensitive(day_bar));
  XmScrollBarCallbackStruct moved;
  memset(&moved, 0, sizeof moved);
  moved.value = 45;
  set_status(&moved, &temp_flag, &temp_days, day_text);
  EXPECT_EQ(temp_flag, 45);
  EXPECT_EQ(temp_days, 45u);
  EXPECT_EQ(text_of(day_text), "45 days");
  set_temporary(&temp_flag, temp_days, day_label, day_text, day_bar);
  EXPECT_EQ(temp_flag, -45);
  EXPECT_EQ(caption_of(day_label), "Delete After");
  moved.value = 7;
  // Moving the bar keeps the fate chosen before: the flag was -45, so a value of 7 gives -7 and
  // not 7.
  set_status(&moved, &temp_flag, &temp_days, day_text);
  EXPECT_EQ(temp_flag, -7);
  set_permanent(&temp_flag, day_label, day_text, day_bar);
  EXPECT_EQ(temp_flag, 0);
  EXPECT_FALSE(XtIsSensitive(day_text));

  // The new-output switch: the list and the output widgets take turns.
  Widget list = nullptr, list_label = nullptr;
  set_list_box(page, &list_label, nullptr, &list, "Layers", 5, 400, 20, 1, 150, 0, 1, nullptr,
               nullptr);
  unsigned char new_output = 1;
  set_sensitivity(&new_output, 0, new_label, header, layer_text, list_label, list, status_label,
                  status_box, day_label, day_text, day_bar);
  EXPECT_EQ(new_output, 0);
  EXPECT_FALSE(XtIsSensitive(header));
  EXPECT_TRUE(XtIsSensitive(list));
  EXPECT_FALSE(XtIsSensitive(status_box));
  set_sensitivity(&new_output, 1, new_label, header, layer_text, list_label, list, status_label,
                  status_box, day_label, day_text, day_bar);
  EXPECT_EQ(new_output, 1);
  EXPECT_TRUE(XtIsSensitive(header));
  EXPECT_FALSE(XtIsSensitive(list));
  EXPECT_TRUE(XtIsSensitive(day_bar));
  pump_events();
  orven_test::save_window_png(XtDisplay(page), XtWindow(XtParent(page)), "parameters_page");
}

TEST_F(ModuleCanvas, ListSelectionScrollsAndThePathBoxLists) {
  Widget page = nullptr;
  set_bulletin_board(top_, &page, "Sample", 1, 1, 500, 500, nullptr, nullptr, nullptr);
  Widget list = nullptr;
  set_list_box(page, nullptr, nullptr, &list, "", 10, 20, 20, 1, 200, 0, 1, nullptr, nullptr);
  for (int i = 1; i <= 40; ++i) {
    char name[16];
    snprintf(name, sizeof name, "item %02d", i);
    XmString item = XmStringCreate(name, const_cast<char *>("LIST"));
    // Position 0 appends at the end, so item n stands at position n. The list keeps its own copy
    // of the item, which is why the string is freed at once.
    XmListAddItem(list, item, 0);
    XmStringFree(item);
  }
  XtManageChild(page);
  pump_events();
  struct {
    const char *name;
    bool found;
    int top;
  } cases[] = {{"item 30", true, 21},
               {"item 03", true, 1},
               {"item 41", false, 1},
               {"", false, 1},
               {"item 40", true, 31}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts scrolled to the top. Ten rows are visible, so item 30 is brought in as the
    // bottom row with 30 - 10 + 1 = 21 on top, while item 03 is already in view and nothing
    // scrolls.
    XmListSetPos(list, 1);
    EXPECT_EQ(select_list_box_item(list, c.name, 1, 0) != 0, c.found);
    int top = 0;
    XtVaGetValues(list, XmNtopItemPosition, &top, NULL);
    EXPECT_EQ(top, c.top);
    int *positions = nullptr, count = 0;
    // With nothing selected, Motif reports no positions and the initial null and 0 remain, which
    // XtFree accepts. The count of 0 for "item 41" also shows that the selection left by "item 03"
    // is gone.
    XmListGetSelectedPos(list, &positions, &count);
    EXPECT_EQ(count, c.found ? 1 : 0);
    XtFree(reinterpret_cast<char *>(positions));
  }

  // The path box lists a directory typed with a slash after it.
  ScratchDir dir;
  orven_test::write_file(dir.file("a_file"), "");
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  Widget path_list = nullptr, path_text = nullptr;
  set_list_box(page, nullptr, &path_text, &path_list, "Directory", 8, 250, 20, 1, 200, 3, 1,
               nullptr, nullptr);
  pump_events();
  EXPECT_STREQ(XtName(path_text), "set parameters list box text box");
  auto items = [&]() { return orven_test::list_items(path_list); };
  auto has = [&](const std::string &item) {
    std::vector<std::string> all = items();
    return std::find(all.begin(), all.end(), item) != all.end();
  };
  // Setting the text runs the box's callbacks within the call, so the list can be checked without
  // pumping events. The slash at the end triggers the listing and is then dropped from the text.
  XmTextFieldSetString(path_text, const_cast<char *>((dir.path() + "/").c_str()));
  EXPECT_EQ(text_of(path_text), dir.path());
  EXPECT_TRUE(has("f a_file"));
  EXPECT_TRUE(has("d sub"));
  // A lone slash lists the root; an empty text does nothing.
  XmTextFieldSetString(path_text, const_cast<char *>("/"));
  EXPECT_TRUE(has("d usr"));
  const size_t root_items = items().size();
  XmTextFieldSetString(path_text, const_cast<char *>(""));
  EXPECT_EQ(items().size(), root_items);
  // A directory that is not there: said, the list kept.
  {
    StdoutCapture capture;
    XmTextFieldSetString(path_text, const_cast<char *>((dir.path() + "/nowhere/").c_str()));
    std::string out = capture.stop();
    EXPECT_NE(out.find("Directory not found"), std::string::npos) << out;
    EXPECT_NE(out.find("set_list_box_02"), std::string::npos) << out;
  }
  EXPECT_TRUE(has("d usr"));
  // Leaving the box shows the current directory again.
  XtCallCallbacks(path_text, XmNlosingFocusCallback, nullptr);
  EXPECT_EQ(text_of(path_text), "/");
}

// Two pages compete for the one cursor record and the one graphic window, which are global. The
// test checks that a page cannot take them from another, and that their owner can give them up.
TEST_F(ModuleCanvas, RegionChoicesAndTheirRefusal) {
  Widget page_a = nullptr, page_b = nullptr;
  set_bulletin_board(top_, &page_a, "Sample A", 1, 1, 300, 500, nullptr, nullptr, nullptr);
  set_bulletin_board(top_, &page_b, "Sample B", 1, 1, 300, 500, nullptr, nullptr, nullptr);
  Widget toggles_b[REGION_CHOICES] = {};
  Widget region_label = nullptr, region_box = nullptr;
  set_processing_region(page_b, &region_label, &region_box, toggles_b, 20, 20, nullptr, nullptr);
  XtManageChild(page_b);
  pump_events();
  EXPECT_STREQ(XtName(region_box), "set parameters region radio box");
  for (int i = 0; i < REGION_CHOICES; ++i)
    EXPECT_EQ(XmToggleButtonGetState(toggles_b[i]) != 0, i == REGION_FILE_LIMITS) << i;
  region_choice choice_b = {0, 1, 0, 0, 0};

  // A graphic window being drawn for page A refuses both picking choices of B.
  stand_in(page_a, &graphic_windo.bulletin_board);
  // The owner is recorded in `parent`. Together with the open flag and region 255 this marks page
  // A as busy drawing, which is what B's requests run into.
  graphic_windo.parent = page_a;
  graphic_windo.window_open = 1;
  displa.region = 255;
  for (int asked : {REGION_USER_POLYGON, REGION_GRAPHIC_WINDOW}) {
    SCOPED_TRACE(asked);
    // The toggle is switched on as a user's click would do it, so the refusal has something to
    // undo. The page was built without callbacks, hence the handler is called by hand below.
    XmToggleButtonSetState(toggles_b[asked], True, True);
    StdoutCapture capture;
    if (asked == REGION_USER_POLYGON)
      set_user_polygon(page_b, &choice_b, toggles_b);
    else
      set_graphic_window(page_b, &choice_b, toggles_b);
    std::string out = capture.stop();
    EXPECT_NE(out.find("Cursor position is busy"), std::string::npos) << out;
    // A refusal puts both the choice and the toggles back to file limits, and leaves page A's
    // window and the region untouched.
    EXPECT_EQ(choice_b.file_limits, 1);
    EXPECT_EQ(choice_b.user_polygon + choice_b.graphic_wind, 0);
    EXPECT_TRUE(XmToggleButtonGetState(toggles_b[REGION_FILE_LIMITS]));
    EXPECT_FALSE(XmToggleButtonGetState(toggles_b[asked]));
    EXPECT_EQ(displa.region, 255);
    EXPECT_NE(graphic_windo.bulletin_board, nullptr);
  }

  // File limits on page A closes A's graphic window and ends its drawing.
  region_choice choice_a = {0, 0, 1, 0, 0};
  // Unlike B, page A owns the open graphic window, so its change to file limits destroys the
  // dialog. The pump lets the destroy callback clear the field before it is checked.
  set_file_limits(page_a, &choice_a);
  pump_events();
  EXPECT_EQ(graphic_windo.bulletin_board, nullptr);
  EXPECT_EQ(graphic_windo.window_open, 0);
  EXPECT_EQ(displa.region, 0);
  EXPECT_EQ(choice_a.file_limits, 1);
  EXPECT_EQ(choice_a.graphic_wind, 0);

  // The widget window opens over B, and file limits closes it again.
  set_widget_window(page_b, &choice_b, nullptr);
  pump_events();
  EXPECT_NE(widget_windo.bulletin_board, nullptr);
  EXPECT_EQ(widget_windo.parent, page_b);
  EXPECT_EQ(choice_b.widget_wind, 1);
  EXPECT_EQ(choice_b.file_limits, 0);
  set_file_limits(page_b, &choice_b);
  pump_events();
  EXPECT_EQ(widget_windo.bulletin_board, nullptr);
  EXPECT_EQ(choice_b.file_limits, 1);
}

}  // namespace
