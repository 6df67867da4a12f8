// Table creation, bulk insert and the whole-table operations on the real
// server.
#include "database_fixture.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using orven_test::SessionTest;

// Drives table_create, table_insert_row and the whole-table calls against the server and checks
// the outcome by query. Creation goes in phases: GO_INITIALIZE allocates the column arrays and
// fills in the key columns, set_column adds the caller's own, and GO_COMPUTE makes the table.
// Inserting is phased too: fill writes one row, GO_COMPUTE queues it and sends a full batch, and
// GO_TERMINATE sends the rest. The fixture's members carry the creation arrays from phase to
// phase, and TearDown ends both sequences, even when a test stopped half way.
class TableCreateTest : public SessionTest {
 protected:
  int32_t number_ = 0;
  char *name_ = nullptr;
  signed char *type_ = nullptr;
  int32_t *length_ = nullptr;
  unsigned char *null_ = nullptr, *unique_ = nullptr;

  // Passes the same members in every phase, since a later phase works on the arrays that the
  // earlier one allocated and may reset them.
  Boolean create(unsigned char option, unsigned char data, unsigned char serial, char *table) {
    return table_create(option, data, serial, table, &number_, &name_, &type_, &length_, &null_,
                        &unique_, nullptr);
  }
  void set_column(int32_t i, const char *name, signed char type, int32_t length = 0,
                  unsigned char null = 1, unsigned char unique = 0) {
    // All names share one block with 65 bytes for each column, so column 4 starts at byte 260.
    // Longer names are cut to 64 characters and a terminator. The index is not checked: initialize
    // must have run with enough columns first.
    snprintf(name_ + 65 * i, 65, "%s", name);
    type_[i] = type;
    length_[i] = length;
    null_[i] = null;
    unique_[i] = unique;
  }
  void TearDown() override {
    create(GO_TERMINATE, 0, 0, nullptr);
    int32_t columns = 0;
    struct sqlda *row = nullptr;
    // Needs no table name: the call works on whatever insert is still open, and its result is
    // ignored because there may be none.
    table_insert_row(GO_TERMINATE, nullptr, 0, &columns, &row);
    SessionTest::TearDown();
  }
};

TEST_F(TableCreateTest, ThematicKeysAndCallerColumns) {
  // number_ goes in as the count of the caller's own columns and comes back as the total with
  // keys, here 0 in and 2 out.
  number_ = 0;
  ASSERT_TRUE(create(GO_INITIALIZE, GO_RASTER_THEMATIC, GO_NO, nullptr));
  ASSERT_EQ(number_, 2);
  // Has to be a writable array, because the surrounding blanks are trimmed in place.
  char table[] = "  theme  ";
  ASSERT_TRUE(create(GO_COMPUTE, GO_RASTER_THEMATIC, GO_NO, table));
  EXPECT_STREQ(table, "theme");
  EXPECT_EQ(
      query_value("select string_agg(column_name || ':' || data_type || ':' || is_nullable, ',' "
                  "order by ordinal_position) from information_schema.columns where "
                  "table_schema = '" +
                  schema() + "' and table_name = 'theme'"),
      "data_value:integer:NO,name:character:NO");
  EXPECT_EQ(query_value("select has_table_privilege('public', '" + schema() + ".theme', 'select')"),
            "t");

  number_ = 2;
  ASSERT_TRUE(create(GO_INITIALIZE, GO_VECTOR_POINT, GO_YES, nullptr));
  // Two caller columns plus four keys, so the caller's start at index 4.
  ASSERT_EQ(number_, 6);
  set_column(4, "  note ", SQL_TYPE_CHAR, 20);
  // The length stays 0, which is accepted for a timestamp but refused for SQL_TYPE_CHAR.
  set_column(5, "when_seen", SQL_TYPE_TIMESTAMP);
  char points[] = "points";
  ASSERT_TRUE(create(GO_COMPUTE, GO_VECTOR_POINT, GO_YES, points));
  char sequence[256];
  ASSERT_TRUE(get_serial_sequence("points", "obj_identifier", sequence));
  // A sequence exists only if obj_identifier was really created as a serial column.
  EXPECT_NE(sequence[0], '\0');
}

TEST_F(TableCreateTest, RefusedColumnLists) {
  std::string out;
  // GO_ANY brings no key columns, so with none from the caller the table would be empty;
  // initialize refuses and allocates nothing.
  number_ = 0;
  EXPECT_FALSE(captured([&] { return create(GO_INITIALIZE, GO_ANY, GO_NO, nullptr); }, &out));
  EXPECT_NE(out.find("Invalid number of columns"), std::string::npos);
  EXPECT_EQ(user_msg.id, 1);
  EXPECT_EQ(name_, nullptr);

  struct refused {
    const char *column;
    signed char type;
    int32_t length;
    const char *text;
  } cases[] = {{"   ", SQL_TYPE_INTEGER, 0, "Attribute table column name expected"},
               {"a", 5, 0, "Invalid attribute table column type. See Elsom"},
               {"a", SQL_TYPE_CHAR, 0, "Invalid attribute table column length"},
               {"a\" integer, b", SQL_TYPE_INTEGER, 0, "Invalid SQL identifier a\" integer, b"}};
  // Initialize accepts each of these, as the columns are still blank then; the faults show only at
  // compute. That failure resets number_ to 0, so it must be set again on every turn.
  for (const auto &c : cases) {
    number_ = 1;
    ASSERT_TRUE(create(GO_INITIALIZE, GO_ANY, GO_NO, nullptr));
    set_column(0, c.column, c.type, c.length);
    char table[] = "refused";
    EXPECT_FALSE(captured([&] { return create(GO_COMPUTE, GO_ANY, GO_NO, table); }, &out));
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_EQ(number_, 0);
  }

  // A point table whose "name" key was overwritten: step 4.
  number_ = 0;
  ASSERT_TRUE(create(GO_INITIALIZE, GO_VECTOR_POINT, GO_NO, nullptr));
  // Compute checks that the keys written by initialize are still in place, so callers may fill
  // only the columns after them.
  set_column(1, "label", SQL_TYPE_CHAR, 64, 0, 1);
  char table[] = "points";
  EXPECT_FALSE(captured([&] { return create(GO_COMPUTE, GO_VECTOR_POINT, GO_NO, table); }, &out));
  EXPECT_NE(out.find("Not initialized properly"), std::string::npos);
  EXPECT_EQ(user_msg.id, 4);

  number_ = 1;
  ASSERT_TRUE(create(GO_INITIALIZE, GO_ANY, GO_NO, nullptr));
  set_column(0, "a", SQL_TYPE_INTEGER);
  // The table name is first seen at compute, since initialize is given a null one, so that is
  // where it is refused.
  char bad[] = "x; drop table y";
  EXPECT_FALSE(captured([&] { return create(GO_COMPUTE, GO_ANY, GO_NO, bad); }, &out));
  EXPECT_NE(out.find("Invalid SQL identifier x; drop table y"), std::string::npos) << out;
}

// A creation whose grants fail leaves the table but, like every failed
// phase, has let go of its arrays.  A 64-character column name, which the
// server would cut to 63 (and then not find its sequence under the name
// given), is refused before the table is made.
TEST_F(TableCreateTest, FailedGrantsReleaseTheArrays) {
  number_ = 1;
  ASSERT_TRUE(create(GO_INITIALIZE, GO_ANY, GO_NO, nullptr));
  // 64 characters and the terminator just fill the 65-byte slot, so the name reaches the check
  // uncut.
  set_column(0, std::string(64, 'c').c_str(), SQL_TYPE_SERIAL);
  char table[] = "cut_serial";
  std::string out;
  EXPECT_FALSE(captured([&] { return create(GO_COMPUTE, GO_ANY, GO_NO, table); }, &out));
  EXPECT_NE(out.find("Invalid SQL identifier " + std::string(64, 'c')), std::string::npos) << out;
  EXPECT_EQ(query_value("select count(*) from pg_tables where schemaname = '" + schema() +
                        "' and tablename = 'cut_serial'"),
            "0");
  EXPECT_EQ(number_, 0);
  EXPECT_EQ(name_, nullptr);
  EXPECT_EQ(type_, nullptr);
  EXPECT_EQ(length_, nullptr);
  EXPECT_EQ(null_, nullptr);
  EXPECT_EQ(unique_, nullptr);
}

TEST_F(TableCreateTest, InsertRowsNeedAtLeastOneRow) {
  exec("create table " + schema() + ".one ( n integer )");
  struct sqlda *rows = nullptr;
  // Starts at 5 to show that a refused call sets the count to 0 rather than leaving it alone.
  int32_t columns = 5;
  std::string out;
  for (int32_t count : {0, -3}) {
    EXPECT_FALSE(captured(
        [&] { return table_insert_row_01(GO_INITIALIZE, "one", count, &rows, &columns); }, &out));
    EXPECT_NE(out.find("Invalid number of rows " + std::to_string(count)), std::string::npos)
        << out;
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(columns, 0);
  }
  // Mind the argument order: this function takes the rows before the column count,
  // table_insert_row the other way round.
  ASSERT_TRUE(table_insert_row_01(GO_INITIALIZE, "one", 2, &rows, &columns));
  EXPECT_EQ(columns, 1);
  EXPECT_TRUE(table_insert_row_01(GO_TERMINATE, "one", 2, &rows, &columns));
  EXPECT_EQ(rows, nullptr);
}

namespace {
// Fills one insert row: values by column order, "" or numbers.
void fill(struct sqlda *row, int32_t column, const char *text, double number) {
  // The byte count includes the terminator, so "abc" passes 4; with null text it is 0 and the
  // number is used. A failed assertion here returns only from fill, and the calling test carries
  // on.
  ASSERT_TRUE(table_put_column_value(column, row, text ? static_cast<int32_t>(strlen(text)) + 1 : 0,
                                     text, number));
}
}  // namespace

// A column given with capitals reaches the same column in the creation and
// in every statement that pastes its name (the server folds it).
TEST_F(TableCreateTest, ColumnsWithCapitalsAreTheColumnsOtherStatementsName) {
  number_ = 2;
  ASSERT_TRUE(create(GO_INITIALIZE, GO_VECTOR_POINT, GO_YES, nullptr));
  ASSERT_EQ(number_, 6);
  set_column(4, "Depth_M", SQL_TYPE_FLOAT8);
  set_column(5, "WhenSeen", SQL_TYPE_TIMESTAMP);
  char points[] = "capitals";
  ASSERT_TRUE(create(GO_COMPUTE, GO_VECTOR_POINT, GO_YES, points));
  // Inserts nothing because of "where false", but the server must still resolve both column names,
  // which is all that is tested.
  exec("insert into " + schema() + ".capitals (Depth_M, WhenSeen) select 2.5, null from " +
       schema() + ".capitals where false");
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".capitals where Depth_M > 0"), "0");
  int32_t columns = 0;
  struct sqlda *row = nullptr;
  ASSERT_TRUE(table_insert_row(GO_INITIALIZE, "capitals", 1, &columns, &row));
  // The four point keys and the two caller columns.
  EXPECT_EQ(columns, 6);
  ASSERT_TRUE(table_insert_row(GO_TERMINATE, "capitals", 1, &columns, &row));
}

TEST_F(TableCreateTest, BatchesOfTenAndSerialsNeverMoveBack) {
  exec("create table " + schema() +
       ".b ( id serial, n integer, t character(8), x double precision )");
  int32_t columns = 0;
  struct sqlda *row = nullptr;
  ASSERT_TRUE(table_insert_row(GO_INITIALIZE, "b", 10, &columns, &row));
  ASSERT_EQ(columns, 4);
  // Serial values 0, 7, 0, 3 and then zeros: the zeros draw from the sequence.
  int32_t serials[25] = {0, 7, 0, 3};
  for (int i = 0; i < 25; ++i) {
    fill(row, 0, nullptr, serials[i]);
    fill(row, 1, nullptr, i);
    // An empty text is stored as null, which happens for i = 0, 5, 10, 15 and 20: the five nulls
    // counted below.
    fill(row, 2, i % 5 == 0 ? "" : "abc", 0);
    fill(row, 3, nullptr, 0.1 * i);
    ASSERT_TRUE(table_insert_row(GO_COMPUTE, "b", 10, &columns, &row));
    // Integer division gives the rows in full batches: 0 up to the ninth row, 10 from the tenth,
    // 20 from the twentieth. The last five are sent by the terminate.
    int sent = (i + 1) / 10 * 10;
    EXPECT_EQ(query_value("select count(*) from " + schema() + ".b"), std::to_string(sent));
  }
  ASSERT_TRUE(table_insert_row(GO_TERMINATE, "b", 10, &columns, &row));
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".b"), "25");
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".b where t is null"), "5");
  // 0.1 * 3 in binary is not quite 0.3; seeing all its digits shows the double reached the table
  // without rounding.
  EXPECT_EQ(query_value("select x from " + schema() + ".b where n = 3"), "0.30000000000000004");
  // The zeros drew 1 .. 23, so the sequence goes on at 24 and not at 8.
  EXPECT_EQ(query_value("select max(id) from " + schema() + ".b"), "23");
  // Asking for nextval also uses up the 24, so the sequence stands there when the next insert
  // begins.
  EXPECT_EQ(query_value("select nextval(pg_get_serial_sequence('" + schema() + ".b', 'id'))"),
            "24");

  // Explicit values above what was drawn: the sequence moves up to them.
  ASSERT_TRUE(table_insert_row(GO_INITIALIZE, "b", 4, &columns, &row));
  fill(row, 0, nullptr, 500);
  fill(row, 1, nullptr, 1);
  fill(row, 2, "z", 0);
  fill(row, 3, nullptr, 0);
  // One row in a batch of four is only queued here; the terminate sends it and moves the sequence
  // to 500.
  ASSERT_TRUE(table_insert_row(GO_COMPUTE, "b", 4, &columns, &row));
  ASSERT_TRUE(table_insert_row(GO_TERMINATE, "b", 4, &columns, &row));
  EXPECT_EQ(query_value("select nextval(pg_get_serial_sequence('" + schema() + ".b', 'id'))"),
            "501");
}

TEST_F(TableCreateTest, FailedInsertReportsAndTerminateInsertsNothing) {
  exec("create table " + schema() + ".nn ( t character(4) not null )");
  int32_t columns = 0;
  struct sqlda *row = nullptr;
  ASSERT_TRUE(table_insert_row(GO_INITIALIZE, "nn", 2, &columns, &row));
  fill(row, 0, "", 0);
  // Succeeds although the empty text means null in a not null column: the batch holds two rows, so
  // nothing has been sent yet.
  ASSERT_TRUE(table_insert_row(GO_COMPUTE, "nn", 2, &columns, &row));
  fill(row, 0, "ok", 0);
  std::string out;
  // The second row fills the batch and sends it. The server refuses the statement as a whole, so
  // the valid "ok" row is lost with the null one.
  EXPECT_FALSE(
      captured([&] { return table_insert_row(GO_COMPUTE, "nn", 2, &columns, &row); }, &out));
  EXPECT_EQ(user_msg.option, 514);
  EXPECT_EQ(row, nullptr);
  // After the failure there is nothing left to send, and ending the insert still counts as
  // success.
  EXPECT_TRUE(table_insert_row(GO_TERMINATE, nullptr, 2, &columns, &row));
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".nn"), "0");
}

TEST_F(TableCreateTest, CopyClearDropRenameExists) {
  exec("create table " + schema() + ".src ( a integer, b text )");
  exec("create table " + schema() + ".dst ( a integer, b text )");
  exec("create table " + schema() + ".narrow ( a integer )");
  exec("create view " + schema() + ".v as select * from " + schema() + ".src");
  exec("insert into " + schema() + ".src values (1, 'x'), (2, null)");
  ASSERT_TRUE(table_copy_contents("src", "dst"));
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".dst"), "2");
  std::string out;
  // The server refuses the statement when it is prepared (512), before any
  // row is copied.
  EXPECT_FALSE(captured([] { return table_copy_contents("src", "narrow"); }, &out));
  EXPECT_EQ(user_msg.option, 512);
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".narrow"), "0");

  Boolean flag = 0;
  // A view counts as an existing table here.
  ASSERT_TRUE(table_exists("v", &flag));
  EXPECT_TRUE(flag);
  ASSERT_TRUE(table_exists("pg_temp_nothing", &flag));
  EXPECT_FALSE(flag);
  ASSERT_TRUE(table_not_empty("dst", &flag));
  EXPECT_TRUE(flag);
  ASSERT_TRUE(table_clear("dst"));
  ASSERT_TRUE(table_not_empty("dst", &flag));
  EXPECT_FALSE(flag);

  // Both names are writable arrays, and the blanks around the old one are trimmed before it is
  // looked up.
  char from[] = " dst ", to[] = "renamed";
  ASSERT_TRUE(table_rename(from, to));
  ASSERT_TRUE(table_exists("renamed", &flag));
  EXPECT_TRUE(flag);
  char drop[] = "renamed";
  ASSERT_TRUE(table_drop(drop, nullptr));
  ASSERT_TRUE(table_exists("renamed", &flag));
  EXPECT_FALSE(flag);

  // Each would change the meaning of a statement it was pasted into: a second command, a
  // condition, an expression. The check has to come before any SQL is sent, and the two rows still
  // in src at the end confirm that.
  const char *refused[] = {"src; drop table src", "src where 1=1", "a-b"};
  for (const char *name : refused) {
    EXPECT_FALSE(captured([&] { return table_clear(name); }, &out));
    EXPECT_NE(out.find("Invalid SQL identifier"), std::string::npos) << out;
    EXPECT_FALSE(captured([&] { return table_not_empty(name, &flag); }, &out));
    // table_drop takes a writable name, so the constant is copied first.
    char copy[64];
    snprintf(copy, sizeof copy, "%s", name);
    EXPECT_FALSE(captured([&] { return table_drop(copy, nullptr); }, &out));
  }
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".src"), "2");
}

// The server keeps 63 bytes of a name: a 64-character name would reach the
// table named by its first 63, so it is refused and that table stays.
TEST_F(TableCreateTest, NamesOverSixtyThreeBytesAreRefused) {
  const std::string kept(63, 'n');
  exec("create table " + schema() + "." + kept + " ( a integer )");
  Boolean flag = 0;
  ASSERT_TRUE(table_exists(kept.c_str(), &flag));
  EXPECT_TRUE(flag);
  // 64 characters, whose first 63 are exactly the name of the existing table.
  std::string longer = kept + "x", out;
  EXPECT_FALSE(captured([&] { return table_drop(&longer[0], nullptr); }, &out));
  EXPECT_NE(out.find("Invalid SQL identifier " + longer), std::string::npos) << out;
  EXPECT_FALSE(captured([&] { return table_clear(longer.c_str()); }, &out));
  ASSERT_TRUE(table_exists(kept.c_str(), &flag));
  EXPECT_TRUE(flag);
}

// Another connection holds a lock: the clear waits for it and then empties.
TEST_F(TableCreateTest, ClearWaitsForAnotherConnectionsLock) {
  exec("create table " + schema() + ".locked ( a integer )");
  exec("insert into " + schema() + ".locked values (1), (2)");
  exec("begin");
  // A share lock conflicts with the locks that both delete and truncate take, so the clear has to
  // wait whichever it uses. The lock lasts until the transaction opened above commits.
  exec("lock table " + schema() + ".locked in share mode");
  // The lock is let go once the clear is seen waiting for it (up to 30 s)
  bool waiting = false;
  // A second thread is needed because table_clear blocks this one until the lock is gone.
  std::thread releaser([this, &waiting] {
    const std::string waits = "select count(*) from pg_locks where not granted and relation = '" +
                              schema() + ".locked' :: regclass";
    // 3000 tries with 10 ms between them give the 30 s.
    for (int i = 0; i < 3000 && !waiting; ++i) {
      waiting = query_value(waits) != "0";
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Runs even when no waiter was seen; otherwise the clear could stay blocked for good and the
    // test would never end.
    exec("commit");
  });
  Boolean cleared = table_clear("locked");
  // The join must come before waiting is read, since the thread writes it without any other
  // synchronisation, and before this thread queries again on the connection the releaser was
  // using.
  releaser.join();
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(cleared);
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".locked"), "0");
}
