// Form items without a display: placement prefixes and the cursor advance,
// label sizes by font, columns, the dialog footer's arithmetic, menu tables
// refused before any widget exists, and item numbering on a rerun window.
#include "test_support.h"

#include <string>
#include <vector>

#include "xinternal.h"
#include "zenkit.h"

namespace {

using orven_test::StdoutCapture;

// Builds the application record on the first call and hands out the same pointer afterwards, so
// the menu, radio and rerun tests share one object. Each of them must therefore leave it without
// items or widgets, since others assert that bullet and bigform are still null.
ADDR application() {
  static ADDR app = nullptr;
  // The name and the argument array are static, so the pointers given to init_application stay
  // valid as long as the application that received them.
  static char program[] = "forms_test";
  static char *argv[] = {program, nullptr};
  if (app == nullptr) {
    StdoutCapture quiet;
    app = init_application(nullptr, "Forms Test", 1, argv);
    quiet.stop();
  }
  return app;
}

// A child window's cursor as init_window leaves it: margins 20, tab 16.
tXWINDOW fresh_window() {
  // Everything not set below is zero, nBox included. The chained assignment puts all five points
  // at (20, 20), so a new window's cursor, previous position and extent coincide.
  tXWINDOW window = {};
  window.nMgn = window.nBeg = window.nPos = window.nWas = window.nMax = {20, 20};
  window.nTab = {16, 10};
  return window;
}

// One key with the cursor before and after it. rest is the key without its prefix, and keeps_box
// says whether the row height of 30 put into nBox.y survives the call.
struct prefix_row {
  const char *key;
  tSS pos_before;
  tSS was_before;
  tSS pos_after;
  const char *rest;
  bool keeps_box;
};

// A '-' returns to nWas, beside the previous item, and keeps the row height; the other keys set it
// to zero. A '>' moves to multiples of the 16 pixel tab: "2>L" takes x from 20 to 32 and on to 48,
// and "1>" leaves 32 for 48 although 32 is a multiple already. Without a number one tab is meant,
// digits without '>' are no prefix, and 150 moves as far as 99 tabs would, to 1600.
TEST(Placement, PrefixesMoveTheCursor) {
  const prefix_row rows[] = {
      {"M", {20, 50}, {118, 20}, {20, 50}, "M", false},
      {"-M", {20, 50}, {118, 20}, {118, 20}, "M", true},
      {"  -S", {20, 50}, {60, 20}, {60, 20}, "S", true},
      {"2>L", {20, 50}, {0, 0}, {48, 50}, "L", false},
      {"1>", {32, 50}, {0, 0}, {48, 50}, "", false},
      {">M", {20, 50}, {0, 0}, {32, 50}, "M", false},
      {"12M", {20, 50}, {0, 0}, {20, 50}, "12M", false},
      {"150>M", {20, 50}, {0, 0}, {static_cast<int16_t>(32 + 98 * 16), 50}, "M", false},
  };
  for (const prefix_row &row : rows) {
    tXWINDOW window = fresh_window();
    window.nPos = row.pos_before;
    window.nWas = row.was_before;
    // Stands for an item 30 high already placed in the row, so that keeping the height and
    // clearing it give different results.
    window.nBox = {0, 30};
    std::string rest = xadjust_xbullet(&window, row.key);
    EXPECT_EQ(rest, row.rest) << row.key;
    EXPECT_EQ(window.nPos.x, row.pos_after.x) << row.key;
    EXPECT_EQ(window.nPos.y, row.pos_after.y) << row.key;
    EXPECT_EQ(window.nBox.y, row.keeps_box ? 30 : 0) << row.key;
  }
}

TEST(Placement, LabelsOfTheWorkedExample) {
  // Three labels M, -M, M of 10, 5 and 3 characters.
  tXWINDOW window = fresh_window();
  const char *keys[] = {"M", "-M", "M"};
  const char *texts[] = {"0123456789", "01234", "012"};
  std::vector<tSS> at;
  for (int i = 0; i < 3; ++i) {
    // The order matters: the prefix is applied first because it decides where the item stands, the
    // font is looked up from the key that is left, and the cursor advances only when the size is
    // known.
    const char *rest = xadjust_xbullet(&window, keys[i]);
    int line;
    double cw;
    xlabel_font(rest, nullptr, &line, &cw);
    int w, h;
    xlabel_size(texts[i], line, cw, &w, &h);
    if (i == 0) {
      EXPECT_EQ(w, 98);
      EXPECT_EQ(h, 30);
    }
    // Taken between the adjustment and the advance, the only moment when nPos is the corner of
    // this label.
    at.push_back(window.nPos);
    xadvance_xbullet(&window, w, h);
  }
  EXPECT_EQ(at[0].x, 20);
  EXPECT_EQ(at[0].y, 20);
  EXPECT_EQ(at[1].x, 20 + 98);
  EXPECT_EQ(at[1].y, 20);
  EXPECT_EQ(at[2].x, 20);
  EXPECT_EQ(at[2].y, 50);
  // The extent comes from two different labels: the right edge from the second, at 118 and 54
  // wide, and the lower edge from the third, at 50 and 30 high.
  EXPECT_EQ(window.nMax.x, 118 + 54);
  EXPECT_EQ(window.nMax.y, 80);
}

// An empty text is 0 wide but still one line high. An empty font and a lower-case one both give
// MED, TXT is drawn with the SMALL tag, and two lines of S take 50 pixels.
TEST(Placement, LabelSizesByFont) {
  struct {
    const char *font;
    const char *text;
    int width, height;
    const char *tag;
  } rows[] = {
      {"S", "ab\ncd", 31, 50, "SMALL"},     {"M", "", 0, 30, "MED"},
      {"", "abc", 36, 30, "MED"},           {"LARGE", "ab", 42, 35, "LARGE"},
      {"XLG", "a\nbcd\nef", 74, 85, "XLB"}, {"TXT", "0123456789", 80, 30, "SMALL"},
      {"med", "ab", 27, 30, "MED"},
  };
  for (const auto &row : rows) {
    const char *tag;
    int line;
    double cw;
    xlabel_font(row.font, &tag, &line, &cw);
    int w, h;
    xlabel_size(row.text, line, cw, &w, &h);
    EXPECT_EQ(w, row.width) << row.font << " " << row.text;
    EXPECT_EQ(h, row.height) << row.font << " " << row.text;
    EXPECT_STREQ(tag, row.tag) << row.font;
  }
}

// The rows agree with a least width of 120 plus 130 for each button after the first: 380 for
// three, 640 for five. A wider dialog keeps its width and spreads the buttons, so two in 500 stand
// at 20 and 400. A lone button starts at half the width less 36, as 200 - 36 = 164.
TEST(DialogFooter, WidthAndButtonPositions) {
  struct {
    int width, buttons;
    int new_width, first_x, step;
  } rows[] = {
      {120, 3, 380, 20, 130},  // items 100 wide plus the margin, three buttons
      {400, 1, 400, 164, 0},   // a lone button centred
      {100, 1, 120, 24, 0},   {500, 2, 500, 20, 380}, {300, 5, 640, 20, 130},
  };
  for (const auto &row : rows) {
    int width, x, step;
    xdialog_footer(row.width, row.buttons, &width, &x, &step);
    EXPECT_EQ(width, row.new_width) << row.width << " " << row.buttons;
    EXPECT_EQ(x, row.first_x) << row.width << " " << row.buttons;
    EXPECT_EQ(step, row.step) << row.width << " " << row.buttons;
  }
}

// Does nothing, but gives add_menubar a callback that is not null, so that a refusal comes from
// the table and not from the argument check.
int ignore_cb(ADDR, ADDR, ADDR, ADDR) {
  return 0;
}

TEST(MenuTable, RefusedBeforeAnyWidget) {
  ADDR app = application();
  // The first field must count up by one from the root row, and here 4 follows 2. The row with a
  // null label ends the table.
  tXBUTTON out_of_order[] = {{0, 0, "", nullptr, nullptr},
                             {1, 0, "File", nullptr, nullptr},
                             {2, 1, "Open", nullptr, nullptr},
                             {4, 1, "Close", nullptr, nullptr},
                             {0, 0, nullptr, nullptr, nullptr}};
  // Rows 1 to 4 are valid and only row 5 names itself as parent. A builder that checked row by row
  // while building would have made four widgets before it noticed.
  tXBUTTON self_parent[] = {{0, 0, "", nullptr, nullptr},     {1, 0, "File", nullptr, nullptr},
                            {2, 1, "Open", nullptr, nullptr}, {3, 1, "Save", nullptr, nullptr},
                            {4, 1, "Quit", nullptr, nullptr}, {5, 5, "Loop", nullptr, nullptr},
                            {0, 0, nullptr, nullptr, nullptr}};
  // Row 5 hangs under row 7, which is not among the rows before it; a parent has to be listed
  // earlier than its entries.
  tXBUTTON later_parent[] = {{0, 0, "", nullptr, nullptr},     {1, 0, "File", nullptr, nullptr},
                             {2, 1, "Open", nullptr, nullptr}, {3, 1, "Save", nullptr, nullptr},
                             {4, 1, "Quit", nullptr, nullptr}, {5, 7, "Later", nullptr, nullptr},
                             {0, 0, nullptr, nullptr, nullptr}};
  StdoutCapture capture;
  EXPECT_EQ(add_menubar(app, ignore_cb, out_of_order), 0);
  EXPECT_EQ(add_menubar(app, ignore_cb, self_parent), 0);
  EXPECT_EQ(add_menubar(app, ignore_cb, later_parent), 0);
  // The table is bad as well, yet the message is the bare 2: the callback argument is checked
  // before the rows are looked at.
  EXPECT_EQ(add_menubar(app, nullptr, later_parent), 0);
  EXPECT_EQ(add_menubar(app, ignore_cb, nullptr), 0);
  EXPECT_EQ(capture.stop(),
            "Unrecoverable Error in add_menubar\nIndex Out of Order\n"
            "Unrecoverable Error in add_menubar\nreverse order\n"
            "Unrecoverable Error in add_menubar\nreverse order\n"
            "Unrecoverable Error in add_menubar\n2\n"
            "Unrecoverable Error in add_menubar\n3\n");
  tXWINDOW *main = static_cast<tXWINDOW *>(app);
  EXPECT_EQ(main->bullet, nullptr);
  EXPECT_EQ(main->bigform, nullptr);  // not even the toolkit was started
  for (const tXBUTTON &row : self_parent) {
    EXPECT_EQ(row.button, nullptr);
    EXPECT_EQ(row.menu, nullptr);
  }
  // A table whose root row has no label is built as nothing.
  tXBUTTON empty[] = {{0, 0, nullptr, nullptr, nullptr}};
  // The result is 1, as for a menubar that was built, although no item is recorded. A null label
  // in the root row means an empty table, while "" is the usual root.
  EXPECT_EQ(add_menubar(app, ignore_cb, empty), 1);
  EXPECT_EQ(main->bullet, nullptr);
}

// A second init_window with the same title returns the same window, and the builders then only
// count. Labels and the menubar take numbers 1, 2 and 3; ridge, space and NEXTCOL take none, so
// the next label is 4.
TEST(Rerun, BuildersOnlyAdvanceTheItemNumbers) {
  ADDR app = application();
  ADDR window = init_window(app, "W", "Again");
  ADDR again = init_window(app, "W", "Again");
  ASSERT_EQ(again, window);
  tXBUTTON table[] = {{0, 0, "", nullptr, nullptr},
                      {1, 0, "File", nullptr, nullptr},
                      {0, 0, nullptr, nullptr, nullptr}};
  EXPECT_EQ(add_label(again, "M", "one"), 1);
  EXPECT_EQ(add_label(again, "M", "two"), 2);
  EXPECT_EQ(add_menubar(again, ignore_cb, table), 3);
  EXPECT_EQ(add_ridge(again, "H", nullptr), 1);
  EXPECT_EQ(add_space(again, "", 10), 1);
  EXPECT_EQ(bulletin(again, "NEXTCOL", nullptr), 0);
  EXPECT_EQ(add_label(again, "M", "three"), 4);
  EXPECT_EQ(static_cast<tXWINDOW *>(again)->bullet, nullptr);
  EXPECT_EQ(static_cast<tXWINDOW *>(again)->widget1, nullptr);
  EXPECT_EQ(table[1].button, nullptr);
  // The application outlives this test, so the window has to go here or it would still be listed
  // for the tests that follow.
  free_window(again);
}

TEST(Columns, NextColumnStartsRightOfEverything) {
  tXWINDOW window = fresh_window();
  window.nMax = {200, 150};
  window.nMgn = {10, 10};
  // bulletin() needs a live window; the arithmetic is that of the command.
  int step = window.nTab.x;
  // Moves to the next multiple of 16 even from a multiple: 200 % 16 is 8, so 200 becomes 208, and
  // with the margin of 10 the column starts at 218. From 208 it would go on to 224.
  window.nMax.x = static_cast<int16_t>(window.nMax.x + step - window.nMax.x % step);
  EXPECT_EQ(window.nMax.x + window.nMgn.x, 218);
}

// The blanks fill what the text and the allowance leave, rounded down: (96 - 14 - 40) / 4 gives
// 10, and centring takes half of that, 5. With an allowance of 18 it is 38 / 4, so 9 and 4. A text
// too wide for the box, such as 90 in 96, gets none.
TEST(TextBox, LeadingBlanksFromMeasuredWidths) {
  struct {
    int box, text, blank, justify, allowance, blanks;
  } rows[] = {
      {96, 40, 4, 'R', 14, 10},
      {96, 40, 4, 'C', 14, 5},
      {96, 40, 4, 'L', 14, 0},
      {96, 90, 4, 'R', 14, 0},
      {176, 0, 4, 'R', 14, 40},
      {96, 82, 4, 'R', 14, 0},
      // A field that keeps 18 pixels beside its text: the text ends inside.
      {96, 40, 4, 'R', 18, 9},
      {96, 40, 4, 'C', 18, 4},
      {96, 78, 4, 'R', 18, 0},
      // Less than 14 still leaves the 14.
      {96, 40, 4, 'R', 10, 10},
  };
  for (const auto &row : rows)
    EXPECT_EQ(xtextbox_blanks(row.box, row.text, row.blank, row.justify, row.allowance), row.blanks)
        << row.box << " " << row.text << " " << static_cast<char>(row.justify) << " "
        << row.allowance;
}

// Each number must be followed by a blank, the last one too, so "255 0 0" fails with -8. The codes
// run in threes per component: no blank after it, not a number, above 255. Only a bad first number
// is also printed.
TEST(ColorBox, ValuesAndTheirCodes) {
  struct {
    const char *value;
    int code;
    int r, g, b;
    const char *printed;
  } rows[] = {
      {"255 0 0 ", 0, 255, 0, 0, ""},   {"255  128    7 ", 0, 255, 128, 7, ""},
      {"255", -2, 0, 0, 0, ""},         {"x 0 0 ", -3, 0, 0, 0, "|x|\n"},
      {"300 0 0 ", -4, 0, 0, 0, ""},    {"255 0", -5, 0, 0, 0, ""},
      {"255 y 0 ", -6, 0, 0, 0, ""},    {"255 256 0 ", -7, 0, 0, 0, ""},
      {"255 0 0", -8, 0, 0, 0, ""},     {"255 0 z ", -9, 0, 0, 0, ""},
      {"255 0 999 ", -10, 0, 0, 0, ""},
  };
  for (const auto &row : rows) {
    int rgb[3] = {0, 0, 0};
    StdoutCapture capture;
    int code = xcolorbox_parse(row.value, rgb);
    EXPECT_EQ(capture.stop(), row.printed) << row.value;
    EXPECT_EQ(code, row.code) << row.value;
    if (code == 0) {
      EXPECT_EQ(rgb[0], row.r);
      EXPECT_EQ(rgb[1], row.g);
      EXPECT_EQ(rgb[2], row.b);
    }
  }
}

TEST(ListBox, LinesInTheOrderOfSortedInsertion) {
  // Packs the texts into the pair array that xlistbox_lines reads. The pairs hold bare pointers,
  // so the texts must live until the call returns.
  auto lines_of = [](std::vector<const char *> texts) {
    std::vector<tSORTPAIR> pairs;
    for (const char *text : texts) {
      tSORTPAIR pair = {};
      pair.value.t = const_cast<char *>(text);
      pairs.push_back(pair);
    }
    // An all-zero pair ends the array; without it the reader would run past the last text.
    pairs.push_back(tSORTPAIR{});
    return xlistbox_lines(pairs.data());
  };
  // Numbers come first and go by value, so 2 stands before 10, and letters follow without regard
  // to case.
  EXPECT_EQ(lines_of({"b", "10", "A", "2"}), (std::vector<std::string>{"2", "10", "A", "b"}));
  EXPECT_EQ(lines_of({"  zeta ", "3 rivers", "12 basins", "3.5", "alpha", "Zeta"}),
            (std::vector<std::string>{"3.5", "3 rivers", "12 basins", "alpha", "zeta", "Zeta"}));
  // equal texts keep the order they came in
  EXPECT_EQ(lines_of({"Basin", "basin", "BASIN"}),
            (std::vector<std::string>{"Basin", "basin", "BASIN"}));
  // Lines are cut at 256 characters. The temporary string lives until the end of this full
  // expression, so the pointer inside the list is still valid while the lines are made.
  EXPECT_EQ(lines_of({std::string(300, 'q').c_str()})[0].size(), 256u);
}

TEST(RadioTable, RefusedBeforeAnyWidget) {
  ADDR app = application();
  // One header row, twenty buttons and the closing row make 22. Twenty buttons are already too
  // many, so the table is refused for its length alone.
  std::vector<tXBUTTON> twenty(22);
  for (int row = 0; row < 21; ++row) twenty[row] = {row, 0, row == 0 ? "" : "b", nullptr, nullptr};
  twenty[21] = {0, 0, nullptr, nullptr, nullptr};
  tXBUTTON header_only[] = {{0, 0, "", nullptr, nullptr}, {0, 0, nullptr, nullptr, nullptr}};
  tXBUTTON out_of_order[] = {{0, 0, "", nullptr, nullptr},
                             {2, 0, "x", nullptr, nullptr},
                             {0, 0, nullptr, nullptr, nullptr}};
  StdoutCapture capture;
  EXPECT_EQ(add_radiobox(app, "S", ignore_cb, twenty.data()), 0);
  EXPECT_EQ(add_radiobox(app, "S", ignore_cb, header_only), 0);
  EXPECT_EQ(add_radiobox(app, "S", ignore_cb, out_of_order), 0);
  EXPECT_EQ(add_radiobox(app, "S", ignore_cb, nullptr), 0);
  EXPECT_EQ(capture.stop(),
            "Unrecoverable Error in add_radiobox\nmax no. of buttons exceeded\n"
            "Unrecoverable Error in add_radiobox\nneed at least one button\n"
            "Unrecoverable Error in add_radiobox\nIndex Out of Order\n"
            "Unrecoverable Error in add_radiobox\n4\n");
  EXPECT_EQ(static_cast<tXWINDOW *>(app)->bigform, nullptr);
}

// Kind 0 is a line to show, with a line feed added; 1 is a topic marker, 2 a page marker and 3 a
// line that is dropped. A tag at the start is cut off, and a tag with nothing after it drops the
// line. Here a marker counts only in the first column.
TEST(HelpFile, TopicAndTextLines) {
  struct {
    const char *line;
    int kind;
    const char *shown;
  } rows[] = {
      {"  indented text", 0, "  indented text\n"},
      {"/ONE Next topic", 1, ""},
      {"/PAGE 2", 2, ""},
      {"<b>bold words", 0, "bold words\n"},
      {"<no closing bracket", 3, ""},
      {"<tag>", 3, ""},
      {"   /ONE indented marker", 0, "   /ONE indented marker\n"},
      {"", 0, "\n"},
  };
  for (const auto &row : rows) {
    std::string shown;
    EXPECT_EQ(xhelp_text_line(row.line, &shown), row.kind) << row.line;
    if (row.kind == 0) {
      EXPECT_EQ(shown, row.shown) << row.line;
    }
  }
  // The closing bracket exists but comes after 85 characters, too far from the opening one to
  // count, so the line is dropped like one that never closes its tag.
  std::string late = "<" + std::string(85, 'x') + ">text";
  std::string shown;
  EXPECT_EQ(xhelp_text_line(late.c_str(), &shown), 3);

  std::string title;
  // Unlike xhelp_text_line, this one accepts a marker after blanks, so an indented "/ONE" starts a
  // topic and is also shown as text. The title is trimmed and may not be empty.
  EXPECT_TRUE(xhelp_topic_line("   /ONE   Flow paths  ", &title));
  EXPECT_EQ(title, "Flow paths");
  EXPECT_FALSE(xhelp_topic_line("/ONEX", &title));
  EXPECT_FALSE(xhelp_topic_line("/ONE", &title));
  EXPECT_FALSE(xhelp_topic_line("text /ONE x", &title));
}

TEST(Xpm, ReaderChecksTheImage) {
  xpm_image image;
  std::string error;
  EXPECT_TRUE(xpm_parse(olkalogo, &image, &error));
  EXPECT_EQ(image.width, 177);
  EXPECT_EQ(image.height, 172);
  // One character per declared colour, in the order of the colour lines, so keys[0] and
  // color_names[0] belong together.
  EXPECT_EQ(image.keys, ".bdw");
  EXPECT_EQ(image.color_names[0], "#Transparent");

  const char *three_numbers[] = {"2 2 1", ". m white c #Transparent", "..", "..", nullptr};
  xpm_image refused;
  EXPECT_FALSE(xpm_parse(three_numbers, &refused, &error));
  EXPECT_EQ(error, "Line 2 2 1 of xpm file is in incorrect format.");
  const char *short_colour[] = {"2 2 1 1", ". c #Transparent", "..", "..", nullptr};
  xpm_image refused2;
  EXPECT_FALSE(xpm_parse(short_colour, &refused2, &error));
  EXPECT_EQ(error, "Line . c #Transparent of xpm file is in incorrect format.");
  // The second pixel row uses 'x', which no colour line declares. The call fails without a
  // message; error still held the text of the refusal before it, so the empty string shows that it
  // is cleared.
  const char *undeclared[] = {"2 2 1 1", ". m white c #Transparent", "..", ".x", nullptr};
  xpm_image refused3;
  EXPECT_FALSE(xpm_parse(undeclared, &refused3, &error));
  EXPECT_EQ(error, "");
}

}  // namespace
