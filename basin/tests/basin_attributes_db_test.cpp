// basin_attributes on an open stored basin layer: reading a row with the
// basins upstream and downstream of it into a real Motif list and text
// field, and writing an edited row back past the uniqueness and reserved
// text checks.
#include "save_world.h"

#include <Xm/List.h>
#include <Xm/TextF.h>

#include <cstring>
#include <functional>

#include "pg_access.h"
#include "x_fixture.h"

namespace {

using basin_test::SaveWorld;
using orven_test::StdoutCapture;

// Exercises basin_attributes against a real database table and real Motif widgets. SetUp opens a
// stored layer of four basins, adds a fifth and links them, so that one basin has live and deleted
// neighbours upstream and another has none. Tests go through call(), with option 1 to fill a
// basin_info from a row and option 0 to write it back, then check the result with SQL on quenda.
// The global basin_changes_not_saved is shared by all of them, so it has to be zeroed before a
// write whose effect on it is checked.
class BasinAttributes : public SaveWorld {
 protected:
  void SetUp() override {
    SaveWorld::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function; without this test
    // the code below would run with no world open.
    if (IsSkipped() || HasFatalFailure()) return;
    std::vector<basin_test::stored_basin> basins = three();
    basins.push_back({4, 0, 2, 2, 2, 3, grid_.y(2), grid_.x(3)});
    open_stored("attributed", basins);
    // Basin 5, a copy of 1 named "a5", and the links: 1, 2 (deleted) and 5
    // drain into 4; 4 drains into nothing
    engine_exec("create temp table extra as select * from quenda where obj_identifier = 1");
    // The copy gets its own identifier and names while still in the temporary table, so quenda
    // never holds two rows for basin 1.
    engine_exec("update extra set obj_identifier = 5, name = 'a5', ch5_id = 'C5'");
    engine_exec("insert into quenda select * from extra");
    engine_exec("drop table extra");
    engine_exec("update quenda set down_basin_id = 4 where obj_identifier in ( 1 , 2 , 5 )");
    engine_exec("update quenda set down_basin_id = NULL where obj_identifier = 4");
    Widget form = XtNameToWidget(top_, "form");
    text_ = XmCreateTextField(form, const_cast<char *>("down"), nullptr, 0);
    XtManageChild(text_);
    orven_test::pump_events();
    // Zeroed last, so that nothing done during the setup counts as a test's edit.
    basin_changes_not_saved = 0;
  }

  // Captures what basin_attributes prints, so a test can match messages or show them on failure.
  // With list and text left null, only the basin_info is filled or written.
  bool call(unsigned char option, int32_t id, basin_info *b, std::string *out = nullptr,
            Widget list = nullptr, Widget text = nullptr) {
    StdoutCapture capture;
    const bool ok = basin_attributes(option, id, b, top_, list, text);
    const std::string printed = capture.stop();
    if (out != nullptr) *out = printed;
    return ok;
  }

  // XmTextFieldGetString hands back an allocated copy, which is freed here once its text is in the
  // string; a null result reads as empty.
  std::string down_text() {
    char *value = XmTextFieldGetString(text_);
    std::string text = value != nullptr ? value : "";
    XtFree(value);
    return text;
  }

  Widget text_ = nullptr;
};

TEST_F(BasinAttributes, ReadsByTheMagnitudeOfTheIdentifier) {
  basin_info b;
  memset(&b, 0, sizeof b);
  std::string out;
  ASSERT_TRUE(call(1, -4, &b, &out)) << out;
  EXPECT_EQ(b.obj_id, 4);
  EXPECT_STREQ(b.name, "B4");
  EXPECT_STREQ(b.ch5_id, "C4");

  // Identifier 0 is refused silently: the call fails and prints nothing.
  EXPECT_FALSE(call(1, 0, &b, &out));
  EXPECT_EQ(out, "");
}

TEST_F(BasinAttributes, UpListAndDownText) {
  Widget before = user_msg.parent;
  basin_info b;
  std::string out;
  // Position 0 appends the item. It must be gone after the read, which shows that the list is
  // replaced and not added to.
  XmListAddItem(list_, XmStringCreate(const_cast<char *>("stale"), const_cast<char *>("LIST")), 0);
  ASSERT_TRUE(call(1, 4, &b, &out, list_, text_)) << out;
  // Live basins draining into 4, sorted without regard to case
  EXPECT_EQ(items(list_), (std::vector<std::string>{"a5", "B1"}));
  // Basin 4 has a NULL down_basin_id, and the field then shows a single blank, not an empty
  // string.
  EXPECT_EQ(down_text(), " ");
  EXPECT_EQ(user_msg.parent, before);

  // Nothing drains into basin 1, so this read must also clear the two names left by the previous
  // one.
  ASSERT_TRUE(call(1, 1, &b, &out, list_, text_)) << out;
  EXPECT_TRUE(items(list_).empty());
  EXPECT_EQ(down_text(), "B4");
}

TEST_F(BasinAttributes, WritesOnlyUniqueUnreservedNames) {
  const char not_unique[] = "The basin must have a unique name and COMS Handbook 5 ID";
  const char reserved[] = "The provided SHEF ID or COMS 5 ID is reserved by QUENDA";
  struct write_case {
    const char *what;
    std::function<void(basin_info *)> edit;
    bool ok;
    const char *message;  // null: none
  } cases[] = {
      {"unchanged", [](basin_info *) {}, true, nullptr},
      {"a new description", [](basin_info *b) { strcpy(b->description, "edited"); }, true, nullptr},
      {"another live basin's name", [](basin_info *b) { strcpy(b->name, "B4"); }, false,
       not_unique},
      {"another live basin's COMS identifier", [](basin_info *b) { strcpy(b->ch5_id, "C5"); },
       false, not_unique},
      {"the name No Basin", [](basin_info *b) { strcpy(b->name, "No Basin"); }, false, reserved},
      {"the name Non-Contributing Area",
       [](basin_info *b) { strcpy(b->name, "Non-Contributing Area"); }, false, reserved},
      {"the COMS identifier newrr", [](basin_info *b) { strcpy(b->ch5_id, "newrr"); }, false,
       reserved},
      {"no basin in other letters", [](basin_info *b) { strcpy(b->name, "no basin"); }, true,
       nullptr},
  };
  // The row is read afresh for each case, so an edit kept by an earlier one, such as the
  // description "edited", does no harm. The first case shows that a basin's own names don't count
  // as duplicates, and the last that reserved names are compared with regard to case.
  for (const write_case &c : cases) {
    SCOPED_TRACE(c.what);
    basin_info b;
    std::string out;
    ASSERT_TRUE(call(1, 1, &b, &out)) << out;
    // The whole row as one text, so a refused write that altered any column would show.
    const std::string row_before = engine_value(
        "select quenda :: text from quenda where "
        "obj_identifier = 1");
    basin_changes_not_saved = 0;
    c.edit(&b);
    EXPECT_EQ(call(0, 1, &b, &out), c.ok) << out;
    if (c.message != nullptr) {
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
      EXPECT_EQ(engine_value("select quenda :: text from quenda where obj_identifier = 1"),
                row_before);
      EXPECT_EQ(basin_changes_not_saved, 0);
    } else {
      // An accepted write counts as one change even when nothing was edited.
      EXPECT_EQ(basin_changes_not_saved, 1);
      basin_info again;
      ASSERT_TRUE(call(1, 1, &again, &out)) << out;
      EXPECT_STREQ(again.name, b.name);
      EXPECT_STREQ(again.description, b.description);
      EXPECT_EQ(again.mean_elevation, b.mean_elevation);
      EXPECT_EQ(again.downstream_basin_id, b.downstream_basin_id);
    }
  }
}

// The names of a deleted basin (2, still in quenda until a save) are free
// for a live one: its row leaves quenda with the update, in one transaction.
TEST_F(BasinAttributes, TakesTheNamesOfADeletedBasin) {
  struct take_case {
    const char *what;
    const char *name, *ch5_id;
  } cases[] = {
      {"its name", "B2", "C1"},
      {"its COMS identifier", "B1", "C2"},
      {"both", "B2", "C2"},
  };
  for (const take_case &c : cases) {
    SCOPED_TRACE(c.what);
    // The deleted basin 2 back as the fixture has it
    if (engine_value("select count ( * ) from quenda where obj_identifier = 2") == "0") {
      // From the second case on, the write before has removed basin 2, so it is put back from the
      // copy.
      engine_exec("insert into quenda select * from deleted");
    } else {
      // The first case finds basin 2 still in place and only keeps a copy of it.
      engine_exec("create temp table deleted as select * from quenda where obj_identifier = 2");
    }
    ASSERT_EQ(engine_value("select obj_status_flag from quenda where obj_identifier = 2"), "2");
    basin_info b;
    std::string out;
    ASSERT_TRUE(call(1, 1, &b, &out)) << out;
    strcpy(b.name, c.name);
    strcpy(b.ch5_id, c.ch5_id);
    basin_changes_not_saved = 0;
    EXPECT_TRUE(call(0, 1, &b, &out)) << out;
    EXPECT_EQ(basin_changes_not_saved, 1);
    EXPECT_EQ(engine_value("select trim ( name ) || ' ' || trim ( ch5_id ) from quenda where "
                           "obj_identifier = 1"),
              std::string(c.name) + " " + c.ch5_id);
    // One matching name is enough to remove the deleted row: in the first case only B2 clashes, as
    // C1 is basin 1's own.
    EXPECT_EQ(engine_value("select count ( * ) from quenda where obj_identifier = 2"), "0");
    // Back to the first names for the next case
    engine_exec("update quenda set name = 'B1', ch5_id = 'C1' where obj_identifier = 1");
  }
}

// An update that fails keeps the deleted basin's row: both go in one
// transaction.
TEST_F(BasinAttributes, AFailedUpdateKeepsTheDeletedBasin) {
  // The trigger fires on updates alone, so removing basin 2's row isn't blocked by it; only
  // undoing the whole transaction can bring that row back.
  engine_exec(
      "create function pg_temp.refuse ( ) returns trigger language plpgsql as $$ begin raise "
      "exception 'refused'; end $$");
  engine_exec(
      "create trigger refuse before update on quenda for each row execute function "
      "pg_temp.refuse ( )");
  basin_info b;
  std::string out;
  ASSERT_TRUE(call(1, 1, &b, &out)) << out;
  // B2 belongs to the deleted basin 2, so this write has to both remove that row and update basin
  // 1.
  strcpy(b.name, "B2");
  EXPECT_FALSE(call(0, 1, &b, &out));
  EXPECT_EQ(user_msg.option, 516);
  EXPECT_EQ(engine_value("select trim ( name ) from quenda where obj_identifier = 2"), "B2");
  EXPECT_EQ(engine_value("select trim ( name ) from quenda where obj_identifier = 1"), "B1");
  engine_exec("drop trigger refuse on quenda");
}

}  // namespace
