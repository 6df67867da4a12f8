// Filtered fetch, count and delete on the real server: value binding, NULL
// sentinels, refused names and relations.
#include "database_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using orven_test::SessionTest;

namespace {
// Builds the double with all 64 bits set, copying the bits with memcpy so that no pointer of the
// wrong type is read. As an IEEE number the pattern is a NaN, which equals nothing, itself
// included, so code cannot find this marker with a plain ==.
double all_ones_double() {
  uint64_t bits = ~0ULL;
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}
}  // namespace

// Holds the descriptor that the table calls share from one step to the next. GO_INITIALIZE
// describes the columns and counts the rows, each GO_COMPUTE brings the next row into row_, and
// GO_TERMINATE sets row_ back to null. number() and text() read row_, so they need a GO_COMPUTE
// before them.
class TableFetchTest : public SessionTest {
 protected:
  int32_t columns_ = 0, rows_ = 0;
  struct sqlda *row_ = nullptr;

  // Fetches with one condition (or none with "*"); returns the row count.
  int32_t fetch(const char *table, const char *column, const char *relate, const char *text,
                double number, const char *andor = nullptr, const char *relate2 = nullptr,
                const char *text2 = nullptr, double number2 = 0) {
    // EXPECT and not ASSERT, since ASSERT macros return without a value and compile only in void
    // functions. After a failure the test goes on with whatever rows_ then holds.
    EXPECT_TRUE(table_fetch_row(GO_INITIALIZE, table, column, relate, text, number, andor, relate2,
                                text2, number2, &columns_, &rows_, &row_));
    return rows_;
  }
  int32_t count(const char *table, const char *column, const char *relate, const char *text,
                double number, unsigned char option = 0) {
    // Starts at -1, which no count can be, so a call that leaves n untouched cannot pass for an
    // empty result.
    int32_t n = -1;
    EXPECT_TRUE(table_count_rows(option, table, column, relate, text, number, nullptr, nullptr,
                                 nullptr, 0, &n));
    return n;
  }
  // Columns are numbered from 0. No text buffer is given, hence the size 0 and the null pointer.
  double number(int32_t column) {
    double value = 0;
    unsigned char character, numeric;
    EXPECT_TRUE(table_column_value(column, row_, 0, nullptr, &value, &character, &numeric));
    return value;
  }
  std::string text(int32_t column) {
    char buffer[256] = "";
    double value;
    unsigned char character, numeric;
    EXPECT_TRUE(
        table_column_value(column, row_, sizeof buffer, buffer, &value, &character, &numeric));
    return buffer;
  }
};

// Each filter value has to reach the server in the type of its column. The two rows are chosen so
// that a value bound in another way would change the number of rows selected.
TEST_F(TableFetchTest, BindsValuesByColumnType) {
  exec("create table " + schema() +
       ".v ( s smallint, i integer, f4 real, f8 double precision, c character(6), b boolean, ts "
       "timestamp )");
  exec("insert into " + schema() +
       ".v values (2, 10, 0.1, 0.1::float8 + 0.2::float8, 'ab', true, '2024-05-06 07:08:09'), "
       "(-2, 20, 0.5, 1e-300, 'cd', false, null)");
  // The numbers show the conversions. For the smallint, 2.9 must be cut to 2 and -2.9 to -2, as
  // rounding to 3 or -3 would select nothing. For the real, 0.1 must be narrowed to four bytes,
  // because the stored value differs from the double 0.1. With "<>" the all-ones double would
  // select both rows if it went as a NaN; 0 rows shows that it went as NULL.
  struct filter_case {
    const char *column;
    const char *relate;
    const char *text;
    double number;
    int32_t rows;
  } cases[] = {
      {"s", "=", nullptr, 2.9, 1},
      {"s", "=", nullptr, -2.9, 1},
      {"f4", "=", nullptr, 0.1, 1},
      {"f8", "=", nullptr, 0.1 + 0.2, 1},  // every bit of the double reaches the server
      {"f8", "=", nullptr, 1e-300, 1},
      {"c", "like", "a%", 0, 1},
      {"c", "NOT LIKE", "a%", 0, 1},
      {"b", "=", "t", 0, 1},
      {"ts", "=", "2024-05-06 07:08:09", 0, 1},
      {"i", ">=", nullptr, 10, 2},
      // Null markers go as NULL and select nothing.
      {"c", "=", "", 0, 0},
      {"i", "=", nullptr, -2147483648.0, 0},
      {"s", "=", nullptr, -32768, 0},
      {"f8", "<>", nullptr, all_ones_double(), 0},
      {"*", "ignored", "ignored", 0, 2},
  };
  // Fetch and count get the same filter and must agree. Each fetch starts anew with GO_INITIALIZE,
  // with no GO_TERMINATE in between.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.relate);
    EXPECT_EQ(fetch("v", c.column, c.relate, c.text, c.number), c.rows);
    EXPECT_EQ(count("v", c.column, c.relate, c.text, c.number), c.rows);
  }
  // Two conditions, "or": the second still selects when the first is NULL.
  EXPECT_EQ(fetch("v", "i", "=", nullptr, -2147483648.0, "or", "=", nullptr, 20), 1);
  // The filter names one column, yet the whole row is described, and the column count is known
  // before any row is fetched.
  EXPECT_EQ(columns_, 7);
  // The later steps take null names and values, since GO_INITIALIZE has already fixed the query.
  ASSERT_TRUE(table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                              nullptr, 0, &columns_, &rows_, &row_));
  EXPECT_EQ(number(1), 20);
  EXPECT_EQ(text(5), "f");
  EXPECT_EQ(row_->sqlvar[6].sqlisnull, 1);
}

// A NULL is read as its type's sentinel and also flagged in sqlisnull. Only the flag tells it from
// a stored value that happens to equal the sentinel.
TEST_F(TableFetchTest, NullSentinelsRoundTrip) {
  exec("create table " + schema() +
       ".n ( s smallint, i integer, f4 real, f8 double precision, c character(4), b boolean, ts "
       "timestamp, tx text, k serial )");
  // The columns not named here have no default and become NULL. k is given by hand so that each
  // row can be fetched by its key.
  exec("insert into " + schema() + ".n ( s, k ) values ( null, 1 )");
  exec("insert into " + schema() +
       ".n values ( -32768, -2147483648, 1, 2, 'x', true, '2001-02-03 04:05:06', '', 2 )");
  ASSERT_EQ(fetch("n", "k", "=", nullptr, 1), 1);
  ASSERT_TRUE(table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                              nullptr, 0, &columns_, &rows_, &row_));
  EXPECT_EQ(number(0), -32768.0);
  EXPECT_EQ(number(1), -2147483648.0);
  EXPECT_EQ(number(2), static_cast<double>(-std::numeric_limits<float>::max()));
  EXPECT_EQ(number(3), -std::numeric_limits<double>::max());
  for (int c : {4, 5, 6, 7}) EXPECT_STREQ(row_->sqlvar[c].sqldata, "");
  // A NULL text has length 1, just as the empty text in the second row does, so the length cannot
  // tell the two apart.
  EXPECT_EQ(row_->sqlvar[7].sqllen, 1);
  // Stops before column 8, the key k, which is never NULL.
  for (int c = 0; c < 8; ++c) EXPECT_EQ(row_->sqlvar[c].sqlisnull, 1) << c;

  // Stored values equal to the sentinels read the same, without the flag.
  ASSERT_EQ(fetch("n", "k", "=", nullptr, 2), 1);
  ASSERT_TRUE(table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                              nullptr, 0, &columns_, &rows_, &row_));
  EXPECT_EQ(number(0), -32768.0);
  EXPECT_EQ(number(1), -2147483648.0);
  EXPECT_EQ(row_->sqlvar[0].sqlisnull, 0);
  EXPECT_EQ(row_->sqlvar[1].sqlisnull, 0);
  EXPECT_EQ(text(6), "2001-02-03 04:05:06");
  EXPECT_EQ(row_->sqlvar[7].sqlisnull, 0);  // an empty text is not NULL
  EXPECT_EQ(row_->sqlvar[7].sqllen, 1);
  // The server pads character(4) with blanks, and the fetch keeps them.
  EXPECT_EQ(text(4), "x   ");

  // Once exhausted, GO_COMPUTE keeps answering 0 rows.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                nullptr, 0, &columns_, &rows_, &row_));
    EXPECT_EQ(rows_, 0);
  }
  ASSERT_TRUE(table_fetch_row(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                              nullptr, 0, &columns_, &rows_, &row_));
  EXPECT_EQ(row_, nullptr);
  EXPECT_EQ(columns_, 0);

  // NULLs written by the bulk insert come back as NULLs.
  int32_t columns = 0;
  // A descriptor of its own, so the insert does not disturb row_.
  struct sqlda *insert = nullptr;
  ASSERT_TRUE(table_insert_row(GO_INITIALIZE, "n", 1, &columns, &insert));
  // Any column left at -1 is sent as NULL, whatever its data holds. Column 8 is left out of the
  // loop and gets the key 3 below.
  for (int c = 0; c < 8; ++c) insert->sqlvar[c].sqlisnull = -1;
  ASSERT_TRUE(table_put_column_value(8, insert, 0, nullptr, 3));
  ASSERT_TRUE(table_insert_row(GO_COMPUTE, "n", 1, &columns, &insert));
  ASSERT_TRUE(table_insert_row(GO_TERMINATE, "n", 1, &columns, &insert));
  // Asked of the server in SQL, since a fetch would show a sentinel for a NULL and a stored
  // sentinel alike.
  EXPECT_EQ(query_value("select count(*) from " + schema() +
                        ".n where k = 3 and s is null and i is null and f4 is null and f8 is null "
                        "and c is null and b is null and ts is null and tx is null"),
            "1");
}

// Names, relations and conjunctions become part of the SQL text and cannot be bound as values, so
// each must be refused before a statement is run. Fetch, sorted fetch, count and delete are all
// given the same bad input.
TEST_F(TableFetchTest, RefusesNamesRelationsAndMissingColumns) {
  exec("create table " + schema() + ".r ( a integer )");
  exec("insert into " + schema() + ".r values (1)");
  struct refused {
    const char *table;
    const char *column;
    const char *relate;
    const char *andor;
    const char *text;
  } cases[] = {
      {"r", "a", "= 1 or 1 = 1 --", nullptr, "Invalid SQL relation = 1 or 1 = 1 --"},
      {"r", "a", "=", "or 1 = 1 or", "Invalid SQL conjunction or 1 = 1 or"},
      {"r", "a = a or a", "=", nullptr, "Invalid SQL identifier a = a or a"},
      {"r; delete from r", "*", "=", nullptr, "Invalid SQL identifier r; delete from r"},
      {"r", "b", "=", nullptr, "Column \"b\" not found in table"},
  };
  std::string out;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(captured(
        [&] {
          return table_fetch_row(GO_INITIALIZE, c.table, c.column, c.relate, nullptr, 1, c.andor,
                                 "=", nullptr, 1, &columns_, &rows_, &row_);
        },
        &out));
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    // The report's text outlives the function that composed it.
    ASSERT_NE(user_msg.text, nullptr);
    // Position 0 means that the message begins with the expected text, while the printed output
    // need only contain it.
    EXPECT_EQ(std::string(user_msg.text).find(c.text), 0u) << user_msg.text;
    EXPECT_EQ(row_, nullptr);
    EXPECT_FALSE(captured(
        [&] {
          return table_fetch_row_sorted(GO_INITIALIZE, c.table, c.column, c.relate, nullptr, 1,
                                        c.andor, "=", nullptr, 1, "a", 0, 0, &columns_, &rows_,
                                        &row_);
        },
        &out));
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_EQ(std::string(user_msg.text).find(c.text), 0u) << user_msg.text;
    EXPECT_EQ(row_, nullptr);
    // Starts at 7 so that the 0 expected below proves the refused call cleared it.
    int32_t n = 7;
    EXPECT_FALSE(captured(
        [&] {
          return table_count_rows(0, c.table, c.column, c.relate, nullptr, 1, c.andor, "=", nullptr,
                                  1, &n);
        },
        &out));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(std::string(user_msg.text).find(c.text), 0u) << user_msg.text;
    EXPECT_FALSE(captured(
        [&] {
          return table_delete_rows(GO_INITIALIZE, c.table, c.column, c.relate, nullptr, 1, c.andor,
                                   "=", nullptr, 1, &columns_, &row_);
        },
        &out));
  }
  // The one row is still there, so neither the delete hidden in the table name nor the refused
  // delete calls took effect.
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".r"), "1");
}

TEST_F(TableFetchTest, EmptyResultAndRepeatedInitialize) {
  exec("create table " + schema() + ".e ( a integer, b text )");
  EXPECT_EQ(fetch("e", "*", nullptr, nullptr, 0), 0);
  EXPECT_EQ(columns_, 2);
  // The descriptor is made even when no row matches, so callers can read the columns of an empty
  // table.
  ASSERT_NE(row_, nullptr);
  ASSERT_TRUE(table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                              nullptr, 0, &columns_, &rows_, &row_));
  EXPECT_EQ(rows_, 0);
  exec("insert into " + schema() + ".e values (1, 'one'), (2, 'two')");
  // Initialized again without a GO_TERMINATE. The new query must see the rows just inserted and
  // not go on with the empty result.
  EXPECT_EQ(fetch("e", "a", "=", nullptr, 2), 1);  // the first result is gone
  ASSERT_TRUE(table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                              nullptr, 0, &columns_, &rows_, &row_));
  EXPECT_EQ(text(1), "two");
}

TEST_F(TableFetchTest, CountEstimateFallsBackToExactCount) {
  exec("create table " + schema() + ".c ( a integer )");
  exec("insert into " + schema() + ".c select generate_series(1, 30)");
  // Never analysed: no estimate, so the rows are counted.
  EXPECT_EQ(count("c", "*", nullptr, nullptr, 0, 1), 30);
  // Gives the server row statistics. With only 30 rows the whole table is sampled, so the estimate
  // can be compared exactly.
  exec("analyze " + schema() + ".c");
  EXPECT_EQ(count("c", "*", nullptr, nullptr, 0, 1), 30);
  // The values 1 to 10 are below 11. An estimate for the whole table would have answered 30.
  EXPECT_EQ(count("c", "a", "<", nullptr, 11, 1), 10);  // with a filter option 1 is ignored
  std::string out;
  int32_t n = 0;
  // The server folds an unquoted C to c and would find the table; the failure shows that the name
  // is looked up exactly as given.
  EXPECT_FALSE(captured(
      [&] {
        return table_count_rows(1, "C", "*", nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, &n);
      },
      &out));
  EXPECT_NE(out.find("Table " + schema() + " C not found"), std::string::npos) << out;
}

// GO_INITIALIZE only prepares the delete and describes the columns; each GO_COMPUTE runs it with
// the value passed then.
TEST_F(TableFetchTest, DeletePreparedOnceRunTwice) {
  exec("create table " + schema() + ".d ( a integer, t character(3) )");
  exec("insert into " + schema() + ".d values (1, 'x'), (2, 'y'), (3, 'z'), (4, null)");
  ASSERT_TRUE(table_delete_rows(GO_INITIALIZE, "d", "a", "=", nullptr, 0, nullptr, nullptr, nullptr,
                                0, &columns_, &row_));
  EXPECT_EQ(columns_, 2);
  // 1 and 3 delete a row each. 99 matches nothing and still succeeds, and the integer sentinel
  // goes as NULL, which equals no row.
  for (double value : {1.0, 3.0, 99.0, -2147483648.0})
    EXPECT_TRUE(table_delete_rows(GO_COMPUTE, "d", "a", "=", nullptr, value, nullptr, nullptr,
                                  nullptr, 0, &columns_, &row_));
  EXPECT_EQ(query_value("select string_agg(a::text, ',' order by a) from " + schema() + ".d"),
            "2,4");
  // The empty text is bound as NULL, and "= NULL" is true for no row, not even for row 4, whose t
  // is NULL. Both remaining rows stay.
  ASSERT_TRUE(table_delete_rows(GO_INITIALIZE, "d", "t", "=", "", 0, nullptr, nullptr, nullptr, 0,
                                &columns_, &row_));
  ASSERT_TRUE(table_delete_rows(GO_COMPUTE, "d", "t", "=", "", 0, nullptr, nullptr, nullptr, 0,
                                &columns_, &row_));
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".d"), "2");
  // "*" means no condition, so this deletes every row left.
  ASSERT_TRUE(table_delete_rows(GO_INITIALIZE, "d", "*", nullptr, nullptr, 0, nullptr, nullptr,
                                nullptr, 0, &columns_, &row_));
  ASSERT_TRUE(table_delete_rows(GO_COMPUTE, "d", "*", nullptr, nullptr, 0, nullptr, nullptr,
                                nullptr, 0, &columns_, &row_));
  ASSERT_TRUE(table_delete_rows(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                nullptr, nullptr, 0, &columns_, &row_));
  EXPECT_EQ(columns_, 0);
  EXPECT_EQ(row_, nullptr);
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".d"), "0");
}
