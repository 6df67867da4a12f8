// The cursor registry, sorted list positions and the directory browser on
// real widgets.
#include "test_support.h"
#include "x_fixture.h"

#include <X11/cursorfont.h>
#include <Xm/Xm.h>
#include <Xm/DrawingA.h>
#include <Xm/List.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using orven_test::StdoutCapture;
using Lines = std::vector<std::string>;
using Image = std::vector<unsigned long>;

// ---------------------------------------------------------------------------
// Cursor registry
// ---------------------------------------------------------------------------
class CursorRegistryX11Test : public orven_test::XTest {
 protected:
  // Places two drawing areas one above the other: map_ becomes the area named in displa, and
  // dialog_ plays the part of a further window. Nothing is registered here, because the tests
  // differ in what they add and in which order.
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped()) return;
    orven_test::reset_user_msg();
    // The registry outlives a test, so entries left from an earlier one could name destroyed
    // widgets and would take the place of the parent.
    manage_cursors(0, nullptr);
    map_ = XtVaCreateManagedWidget("map", xmDrawingAreaWidgetClass, form_, XmNwidth, 200, XmNheight,
                                   100, NULL);
    dialog_ = XtVaCreateManagedWidget("dialog", xmDrawingAreaWidgetClass, form_, XmNtopAttachment,
                                      XmATTACH_WIDGET, XmNtopWidget, map_, XmNwidth, 200, XmNheight,
                                      100, NULL);
    orven_test::pump_events();
    // These two globals tell the registry which widgets it must see first and second; dialog_
    // matches neither, which makes it the wrong choice in the order tests.
    user_msg.parent = form_;
    displa.drawing_area = map_;
  }
  void TearDown() override {
    // Emptied while the widgets still exist, so that no entry outlives its window when the base
    // class destroys the form.
    manage_cursors(0, nullptr);
    memset(&displa, 0, sizeof displa);
    orven_test::reset_user_msg();
    XTest::TearDown();
  }

  // Runs an operation and returns its result with what it printed.
  static std::pair<bool, std::string> run(unsigned char option, Widget widget) {
    // Reports go to standard output, so the capture has to begin before the call. Returning the
    // result and the text as a pair lets one comparison check both; an empty string means that
    // nothing was reported.
    StdoutCapture capture;
    bool result = manage_cursors(option, widget);
    return {result, capture.stop()};
  }

  // Builds the full report expected from manage_cursors: the module and function lines, a
  // MessageID line if id is above 0, then the text and an empty line. The callers here leave id at
  // 0, so their expected reports have no MessageID line.
  static std::string failure(const char *text, int32_t id = 0) {
    std::string out = "Module:    orven_test\nFunction:  manage_cursors\n";
    if (id > 0) out += "MessageID: " + std::to_string(id) + "\n";
    return out + text + "\n\n";
  }

  // Adds the three widgets in the order that the registry demands, and needs it to be empty. A
  // failed ASSERT leaves this helper but not the test that called it.
  void register_all() {
    ASSERT_TRUE(manage_cursors(1, form_));
    ASSERT_TRUE(manage_cursors(1, map_));
    ASSERT_TRUE(manage_cursors(1, dialog_));
  }

  Widget map_ = nullptr;
  Widget dialog_ = nullptr;
};

TEST_F(CursorRegistryX11Test, ParentAndDrawingAreaComeFirstAndStay) {
  EXPECT_EQ(run(1, dialog_),
            std::make_pair(false, failure("First dialog added must be the parent window")));
  // The failure left the registry empty: the parent can still come first.
  EXPECT_EQ(run(1, form_), std::make_pair(true, std::string()));
  EXPECT_EQ(
      run(1, dialog_),
      std::make_pair(false, failure("Second dialog added must be the parent window drawing area")));
  // ...and emptied it again.
  EXPECT_EQ(run(1, map_).first, false);

  // Each refused call below empties the registry, so it is filled again before the next case.
  register_all();
  EXPECT_EQ(run(255, map_),
            std::make_pair(false, failure("Can not subtract the parent window drawing area")));
  EXPECT_EQ(run(1, dialog_).first, false);  // emptied: the parent must come first again

  register_all();
  EXPECT_EQ(run(255, form_), std::make_pair(false, failure("Can not subtract the parent window")));

  register_all();
  EXPECT_EQ(run(255, dialog_), std::make_pair(true, std::string()));
  EXPECT_EQ(run(255, dialog_), std::make_pair(true, std::string()));  // not registered: ignored
  EXPECT_EQ(run(1, dialog_), std::make_pair(true, std::string()));
  // Option 77, used nowhere else in these tests, must return true without a report.
  EXPECT_EQ(run(77, dialog_), std::make_pair(true, std::string()));
}

TEST_F(CursorRegistryX11Test, CursorsFollowTheOptionsAndTheViewerMode) {
  // The plain image is the baseline for every comparison below. An empty result means that cursor
  // images cannot be read on this display.
  const Image plain = orven_test::font_cursor_image(-1);
  if (plain.empty()) GTEST_SKIP() << "no XFixes: cursor images cannot be read";
  const Image watch = orven_test::font_cursor_image(XC_watch);
  const Image pencil = orven_test::font_cursor_image(XC_pencil);
  const Image target = orven_test::font_cursor_image(XC_target);
  const Image fleur = orven_test::font_cursor_image(XC_fleur);
  // If both images were equal, the checks below would pass even when the cursor did not change.
  ASSERT_NE(plain, watch);
  ASSERT_EQ(orven_test::cursor_under(map_, plain), plain);

  // Option 5 with only the parent registered does nothing.
  ASSERT_TRUE(manage_cursors(1, form_));
  EXPECT_TRUE(manage_cursors(5, nullptr));
  EXPECT_EQ(orven_test::cursor_under(map_, plain), plain);

  ASSERT_TRUE(manage_cursors(1, map_));
  ASSERT_TRUE(manage_cursors(1, dialog_));
  // Option 2 gives the watch to the form, the map and the dialog alike.
  EXPECT_TRUE(manage_cursors(2, nullptr));
  EXPECT_EQ(orven_test::cursor_under(dialog_, watch), watch);
  EXPECT_EQ(orven_test::cursor_under(map_, watch), watch);
  EXPECT_EQ(orven_test::cursor_under(form_, watch), watch);

  // With region at 254, option 3 gives the map a pencil while the form and the dialog return to
  // the plain cursor.
  displa.region = 254;
  EXPECT_TRUE(manage_cursors(3, nullptr));
  EXPECT_EQ(orven_test::cursor_under(map_, pencil), pencil);
  EXPECT_EQ(orven_test::cursor_under(dialog_, plain), plain);
  EXPECT_EQ(orven_test::cursor_under(form_, plain), plain);

  // Region is still 254 here, so the target shows that query mode takes precedence over the region
  // mode.
  displa.query = 1;
  EXPECT_TRUE(manage_cursors(3, nullptr));
  EXPECT_EQ(orven_test::cursor_under(map_, target), target);
  EXPECT_TRUE(manage_cursors(10, nullptr));
  EXPECT_EQ(orven_test::cursor_under(map_, fleur), fleur);
  displa.query = 0;
  EXPECT_TRUE(manage_cursors(6, nullptr));  // target only in query mode
  // Region is still 254, yet option 6 brings the plain cursor and not the pencil that option 3
  // chose for the same region.
  EXPECT_EQ(orven_test::cursor_under(map_, plain), plain);
  displa.region = 99;  // unknown mode: the map keeps its cursor
  // The map was plain before this call and option 3 does not touch it in mode 99, so the pencil
  // seen below must come from option 5. With the map registered, option 5 now has an effect that
  // it lacked when the form stood alone.
  EXPECT_TRUE(manage_cursors(5, nullptr));
  EXPECT_TRUE(manage_cursors(3, nullptr));
  EXPECT_EQ(orven_test::cursor_under(map_, pencil), pencil);
  displa.region = 0;
  EXPECT_TRUE(manage_cursors(3, nullptr));
  EXPECT_EQ(orven_test::cursor_under(map_, plain), plain);
}

// ---------------------------------------------------------------------------
// sorted_list_position on a real list
// ---------------------------------------------------------------------------
class SortedListX11Test : public orven_test::XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped()) return;
    // XmCreateScrolledList returns the list itself, not the scrolled window around it, so list_
    // can go straight to the XmList calls.
    list_ = XmCreateScrolledList(form_, const_cast<char *>("sorted"), nullptr, 0);
    XtManageChild(list_);
  }
  // Replaces the items of the list. Position 0 appends, so the items keep the order given, and the
  // caller has to pass them already sorted. The list makes its own copy of an item, which is why
  // the string is freed at once.
  void fill(const Lines &items) {
    XmListDeleteAllItems(list_);
    for (const std::string &text : items) {
      XmString item = XmStringCreate(const_cast<char *>(text.c_str()), const_cast<char *>("LIST"));
      XmListAddItemUnselected(list_, item, 0);
      XmStringFree(item);
    }
  }
  // Works on a copy, because sorted_list_position rewrites the text it is given and a literal must
  // not be written to. The result counts from 1.
  int32_t position(const char *text) {
    std::string item = text;
    return sorted_list_position(&item[0], list_);
  }
  Widget list_ = nullptr;
};

TEST_F(SortedListX11Test, PositionsFollowNumbersThenNumberedTextsThenTexts) {
  // An equal item goes behind the one already there: "9" gives 3 in the list 2, 9, 11, abc. "10a"
  // begins with a number but is not one, so it follows 11 and precedes abc, at 4. "Abd" gives 5
  // because case is ignored; by character code it would come before abc.
  struct position_case {
    const char *item;
    int32_t expected;
  } cases[] = {
      {"10", 3},  {"9", 3},   {"Abd", 5}, {"abc", 5},  {"1", 1},
      {"10a", 4}, {"  2", 2}, {"zz", 5},  {"11.5", 4}, {"ABB", 4},
  };
  fill({"2", "9", "11", "abc"});
  for (const position_case &c : cases) EXPECT_EQ(position(c.item), c.expected) << c.item;

  // Numbered texts sit between the numbers and the texts, by value then rest.
  fill({"3", "20", "2 alpha x", "2 Beta", "10a", "  apple", "Zulu"});
  // "2 beta" equals "2 Beta" at position 4 apart from case, so it goes behind it, to 5. "2 Alpha"
  // is the shorter form of "2 alpha x" and goes in front of it, to 3.
  EXPECT_EQ(position("2 beta"), 5);
  EXPECT_EQ(position("2 Alpha"), 3);
  EXPECT_EQ(position("9z"), 5);  // numbered texts by value: 2, 2, 9, 10
  EXPECT_EQ(position("100"), 3);
  // The blanks in front of the listed "  apple" do not count either: "Apple" matches item 6 and
  // goes behind it.
  EXPECT_EQ(position("Apple"), 7);

  fill({});
  // Position 0 means the end of the list to Motif, so the result for an empty list can be passed
  // on to an add call as it is.
  EXPECT_EQ(position("anything"), 0);

  // The leading blanks move to the end of the caller's text.
  fill({"a"});
  std::string item = "  b";
  EXPECT_EQ(sorted_list_position(&item[0], list_), 2);
  // The text still has three characters, so the change fits into the caller's own buffer.
  EXPECT_EQ(item, "b  ");
}

// ---------------------------------------------------------------------------
// Directory lists
// ---------------------------------------------------------------------------
class DirectoryListTest : public orven_test::XTest {
 protected:
  // Fills a scratch directory with a subdirectory, two regular files, hidden entries, a dangling
  // link and a pipe. The listings expected below show that just the directories and regular files
  // with visible names, together with "." and "..", are to appear.
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped()) return;
    orven_test::reset_user_msg();
    const std::string &root = scratch_.path();
    mkdir((root + "/b_dir").c_str(), 0755);
    mkdir((root + "/b_dir/inner").c_str(), 0755);
    mkdir((root + "/.hidden_dir").c_str(), 0755);
    orven_test::write_file(root + "/c_file", "x");
    orven_test::write_file(root + "/a_file", "x");
    orven_test::write_file(root + "/.hidden", "x");
    orven_test::write_file(root + "/b_dir/inside", "x");
    // The target does not exist, so the status of this entry cannot be read. It must be passed
    // over quietly, unlike the link to itself in a later test, which ends the listing with a
    // report.
    symlink("/nonexistent/target", (root + "/dangling").c_str());
    // A pipe is neither a regular file nor a directory, so no listing may contain it.
    mkfifo((root + "/pipe").c_str(), 0644);
    list_ = XmCreateScrolledList(form_, const_cast<char *>("browser"), nullptr, 0);
    XtVaSetValues(list_, XmNselectionPolicy, XmBROWSE_SELECT, XmNvisibleItemCount, 8, NULL);
    XtManageChild(list_);
    orven_test::pump_events();
  }
  void TearDown() override {
    orven_test::reset_user_msg();
    XTest::TearDown();
  }

  // The block is an array of fixed-size records, each holding one terminated text; record i starts
  // i * DIRECTORY_LIST_RECORD_SIZE bytes in. The texts are copied, so the result does not depend
  // on the block being kept.
  static Lines records(const char *list, int32_t number) {
    Lines out;
    for (int32_t i = 0; i < number; ++i) out.push_back(list + i * DIRECTORY_LIST_RECORD_SIZE);
    return out;
  }

  // Selects the item that reads `text` as a user would and follows it.
  bool choose(const std::string &text, char *branch) {
    Lines items = orven_test::list_items(list_);
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] != text) continue;
      // Motif counts list positions from 1, the vector from 0.
      int position = static_cast<int>(i) + 1;
      XmListSetKbdItemPos(list_, position);
      // False selects the item without running the list's callbacks, so the direction of the walk
      // depends solely on the direct call that follows.
      XmListSelectPos(list_, position, False);
      return list_directory(list_, branch);
    }
    // A test may expect false from list_directory, so a missing item is recorded as a failure
    // here; the return value alone could not tell the two apart.
    ADD_FAILURE() << "no item " << text;
    return false;
  }

  orven_test::ScratchDir scratch_;
  Widget list_ = nullptr;
};

TEST_F(DirectoryListTest, OptionsChooseKindsAndOrder) {
  // Both start values are deliberately wrong, to show that option 1 sets them without using what
  // was there.
  char *list = reinterpret_cast<char *>(1);
  int32_t number = 7;
  ASSERT_TRUE(directory_list(1, nullptr, &list, &number));
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(number, 0);

  const std::string &root = scratch_.path();
  // Option 252 lists both kinds, sorted by name and not by record: "f a_file" comes before "d
  // b_dir" although d sorts before f.
  ASSERT_TRUE(directory_list(252, root.c_str(), &list, &number));
  EXPECT_EQ(records(list, number), (Lines{"d .", "d ..", "f a_file", "d b_dir", "f c_file"}));
  // Option 0 releases the block and sets the pointer to null. It needs no path, and it follows
  // each successful listing so that the next one starts without a block.
  ASSERT_TRUE(directory_list(0, nullptr, &list, &number));
  EXPECT_EQ(list, nullptr);

  // Option 254 lists files alone and 253 directories alone, the latter with "." and "..". The
  // slash at the end of this path must make no difference.
  ASSERT_TRUE(directory_list(254, (root + "/").c_str(), &list, &number));
  EXPECT_EQ(records(list, number), (Lines{"f a_file", "f c_file"}));
  directory_list(0, nullptr, &list, &number);
  ASSERT_TRUE(directory_list(253, root.c_str(), &list, &number));
  EXPECT_EQ(records(list, number), (Lines{"d .", "d ..", "d b_dir"}));
  directory_list(0, nullptr, &list, &number);

  // Unsorted: the same records in the directory's own order.
  ASSERT_TRUE(directory_list(4, root.c_str(), &list, &number));
  Lines unsorted = records(list, number);
  // The system promises no order for directory entries, so the records are sorted here before
  // comparing. The key skips the kind letter and the blank, two characters.
  std::sort(unsorted.begin(), unsorted.end(),
            [](const std::string &a, const std::string &b) { return a.substr(2) < b.substr(2); });
  EXPECT_EQ(unsorted, (Lines{"d .", "d ..", "f a_file", "d b_dir", "f c_file"}));
  directory_list(0, nullptr, &list, &number);
}

TEST_F(DirectoryListTest, ManyEntriesGrowTheBlock) {
  const std::string &root = scratch_.path();
  for (int i = 0; i < 600; ++i)
    orven_test::write_file(root + "/b_dir/n" + std::to_string(1000 + i), "");
  char *list = nullptr;
  int32_t number = 0;
  ASSERT_TRUE(directory_list(254, (root + "/b_dir").c_str(), &list, &number));
  // The 600 new files and "inside" make 601; the directory "inner" is left out by option 254. The
  // numbers run from 1000 to 1599 with equal width, so sorting by text is also sorting by number,
  // and n1599 ends up in record 600.
  ASSERT_EQ(number, 601);
  EXPECT_STREQ(list, "f inside");
  EXPECT_STREQ(list + 1 * DIRECTORY_LIST_RECORD_SIZE, "f n1000");
  EXPECT_STREQ(list + 600 * DIRECTORY_LIST_RECORD_SIZE, "f n1599");
  directory_list(0, nullptr, &list, &number);
}

TEST_F(DirectoryListTest, FailuresAreReportedAndReleaseTheBlock) {
  char *list = nullptr;
  int32_t number = 0;
  std::string missing = scratch_.file("missing");
  {
    StdoutCapture capture;
    // The report ends with the system's error text. Starting from 0 makes sure that this text
    // belongs to the failed open and not to an earlier call.
    errno = 0;
    EXPECT_FALSE(directory_list(252, missing.c_str(), &list, &number));
    EXPECT_EQ(capture.stop(),
              "Module:    orven_test\nFunction:  directory_list\n"
              "Unable to open directory " +
                  missing + "\nNo such file or directory\n\n");
  }
  // After a failure the caller holds no block, so there is nothing to release.
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(number, 0);
  {
    StdoutCapture capture;
    EXPECT_FALSE(directory_list(252, scratch_.path().c_str(), nullptr, &number));
    EXPECT_EQ(capture.stop(),
              "Module:    orven_test\nFunction:  directory_list\n"
              "NULL pointer passed into input field\n\n");
  }
  // A path over 256 characters.
  std::string deep = scratch_.path() + "/" + std::string(250 - scratch_.path().size(), 'd');
  // The directory's path has 251 characters: the scratch path, a slash, and a name that fills up
  // the rest of 250. Opening it still works, but "/long_name" adds 10 and makes 261, so the
  // failure comes while the entries are being read. The scratch path has to be shorter than 250
  // characters for this sum.
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  orven_test::write_file(deep + "/long_name", "");
  {
    StdoutCapture capture;
    EXPECT_FALSE(directory_list(252, deep.c_str(), &list, &number));
    EXPECT_EQ(capture.stop(),
              "Module:    orven_test\nFunction:  directory_list\n"
              "file or directory name too long\n\n");
  }
  EXPECT_EQ(list, nullptr);
}

// A path named in a report stays readable in user_msg.text after the call.
TEST_F(DirectoryListTest, ReportedPathsOutliveTheCall) {
  const std::string looped = scratch_.path() + "/with_loop_entry_named_at_length";
  ASSERT_EQ(mkdir(looped.c_str(), 0755), 0);
  // A link to itself cannot be resolved, so reading its status fails although the entry exists.
  ASSERT_EQ(symlink("self_loop", (looped + "/self_loop").c_str()), 0);
  char *list = nullptr;
  int32_t number = 0;
  {
    StdoutCapture capture;
    EXPECT_FALSE(directory_list(252, looped.c_str(), &list, &number));
    std::string out = capture.stop();
    EXPECT_NE(out.find("Unable to obtain file status on " + looped + "/self_loop\n"),
              std::string::npos)
        << out;
  }
  EXPECT_EQ(list, nullptr);
  ASSERT_NE(user_msg.text, nullptr);
  // The text is a pointer, so the path must lie in storage that lasts beyond directory_list.
  EXPECT_EQ(std::string(user_msg.text), looped + "/self_loop");
  EXPECT_EQ(user_msg.option, 111);

  // A listed directory that is gone when the user follows it.
  const std::string gone = scratch_.path() + "/gone_before_it_was_chosen";
  ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
  char branch[ORVEN_PATH_SIZE];
  snprintf(branch, sizeof branch, "%s", scratch_.path().c_str());
  ASSERT_TRUE(update_directory(list_, branch));
  // Removed after the list was filled, so the item can still be chosen.
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  {
    StdoutCapture capture;
    EXPECT_FALSE(choose("d gone_before_it_was_chosen", branch));
    capture.stop();
  }
  ASSERT_NE(user_msg.text, nullptr);
  EXPECT_EQ(std::string(user_msg.text), gone);
  EXPECT_EQ(std::string(user_msg.function), "list_directory");
  // A failed step must not change branch, so the next choice still starts from a directory that
  // exists.
  EXPECT_EQ(std::string(branch), scratch_.path());
}

TEST_F(DirectoryListTest, BrowsingFollowsDirectoriesOnly) {
  // The branch is both input and output: list_directory writes the new path into it, so it needs
  // the full path size.
  char branch[ORVEN_PATH_SIZE];
  snprintf(branch, sizeof branch, "%s", scratch_.path().c_str());
  ASSERT_TRUE(update_directory(list_, branch));
  EXPECT_EQ(orven_test::list_items(list_),
            (Lines{"d .", "d ..", "f a_file", "d b_dir", "f c_file"}));

  // A file and "." change nothing.
  EXPECT_TRUE(choose("f a_file", branch));
  EXPECT_EQ(std::string(branch), scratch_.path());
  EXPECT_TRUE(choose("d .", branch));
  EXPECT_EQ(std::string(branch), scratch_.path());
  EXPECT_EQ(orven_test::list_items(list_).size(), 5u);

  EXPECT_TRUE(choose("d b_dir", branch));
  EXPECT_EQ(std::string(branch), scratch_.path() + "/b_dir");
  EXPECT_EQ(orven_test::list_items(list_), (Lines{"d .", "d ..", "d inner", "f inside"}));

  // Going up cuts off the last part of the path; "/.." is not appended.
  EXPECT_TRUE(choose("d ..", branch));
  EXPECT_EQ(std::string(branch), scratch_.path());
  EXPECT_EQ(orven_test::list_items(list_).size(), 5u);

  // Nothing selected: nothing happens.
  XmListDeselectAllItems(list_);
  EXPECT_TRUE(list_directory(list_, branch));
  EXPECT_EQ(std::string(branch), scratch_.path());
}

TEST_F(DirectoryListTest, ParentOfTheTopStopsAtTheRoot) {
  // The third case ends in a slash. If that slash counted as a part of its own, the parent would
  // come out as "/tmp" and not "/".
  struct parent_case {
    const char *branch;
    const char *expected;
  } cases[] = {{"/tmp", "/"}, {"/", "/"}, {"/tmp/", "/"}};
  for (const parent_case &c : cases) {
    char branch[ORVEN_PATH_SIZE];
    snprintf(branch, sizeof branch, "%s", c.branch);
    ASSERT_TRUE(update_directory(list_, branch));
    EXPECT_TRUE(choose("d ..", branch));
    EXPECT_STREQ(branch, c.expected) << c.branch;
  }
}

}  // namespace

namespace {

// A middle-button press on a label starts a drag of its text, which Motif
// converts to compound text: a string whose font tag Motif took for a
// character set ("MED", "LARGE") failed with warnings on standard error.
class LabelDragTextX11Test : public orven_test::XTest {};

TEST_F(LabelDragTextX11Test, LabelTextsConvertToCompoundTextForADrag) {
  const char *texts[] = {"Number of Gray Scale Colors", "35\xb0 30\xb4 N\ntwo lines", ""};
  const char *tags[] = {"LARGE", "MED", "SMALL", "XLB", "DEFAULT", XmFONTLIST_DEFAULT_TAG};
  for (const char *tag : tags) {
    for (const char *text : texts) {
      // Names the tag and the text in a failure message, since the same checks run for every pair.
      SCOPED_TRACE(std::string(tag) + ": " + text);
      XmString string = latin1_compound_string(text, tag);
      // Motif writes its warnings to standard error. The capture encloses just the two
      // conversions, and it must be ended before the next pass starts a new one.
      testing::internal::CaptureStderr();
      char *converted = XmCvtXmStringToCT(string);
      // This result is not compared; the conversion is run for the warnings it might cause.
      char *utf8 = XmCvtXmStringToUTF8String(string);
      const std::string warnings = testing::internal::GetCapturedStderr();
      XtFree(utf8);
      EXPECT_EQ(warnings, "");
      // An empty text converts to nothing; any other goes over in Latin-1.
      if (text[0] != '\0') {
        EXPECT_NE(converted, nullptr);
        // The text with a line break is checked for being converted but not searched for, as the
        // break need not come out as the same byte.
        if (converted != nullptr && strchr(text, '\n') == nullptr) {
          EXPECT_NE(strstr(converted, text), nullptr) << converted;
        }
      }
      XtFree(converted);
      XmStringFree(string);
    }
  }
}

}  // namespace
