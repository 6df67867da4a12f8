// Row descriptor and column access on real tables.
#include "database_fixture.h"

#include <cstring>
#include <string>

using orven_test::SessionTest;

// Builds row descriptors from tables created in the session's schema, then writes single values
// into them and reads them back. A test creates a table and lets table_column_names fill columns_
// and count_ with GO_INITIALIZE. It then hands that descriptor to the lookup, put and get calls,
// which address a column by its zero-based position. Calls expected to fail run inside captured,
// so that their message can be searched. The fixture's descriptor is released in TearDown, ahead
// of the base class.
class RowDescriptorTest : public SessionTest {
 protected:
  struct sqlda *columns_ = nullptr;
  int32_t count_ = 0;
  void TearDown() override {
    // Also reached with columns_ still null, as after the refused calls, so the release must
    // accept an empty descriptor.
    table_column_names(GO_TERMINATE, nullptr, &columns_, &count_);
    SessionTest::TearDown();
  }
};

TEST_F(RowDescriptorTest, DescribesEveryHandledType) {
  exec("create table " + schema() +
       ".d ( c character(10), v character varying(64), s smallint, i integer, "
       "k serial, d integer default 7, f8 double precision, f4 real, ts timestamp, "
       "tx text, b boolean, vx character varying, gone integer )");
  // PostgreSQL keeps a dropped column in its catalogue, marked as dropped. A column query that
  // missed the mark would count 13 here instead of 12.
  exec("alter table " + schema() + ".d drop column gone");
  ASSERT_TRUE(table_column_names(GO_INITIALIZE, "d", &columns_, &count_));
  // Bounded character types report their declared length, while text and unbounded varying report
  // -1. Column k must come out as 6 and d as 2: both are integers with a default, and only the
  // serial one has its own type.
  struct expected {
    const char *name;
    int32_t type;
    int32_t length;
  } want[] = {{"c", 0, 10},   {"v", 0, 64},   {"s", 1, 2},  {"i", 2, 4},
              {"k", 6, 4},    {"d", 2, 4},    {"f8", 3, 8}, {"f4", 4, 4},
              {"ts", 10, 31}, {"tx", 12, -1}, {"b", 45, 2}, {"vx", 12, -1}};
  ASSERT_EQ(count_, 12);
  for (int32_t i = 0; i < count_; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_STREQ(columns_->sqlvar[i].sqlname, want[i].name);
    EXPECT_EQ(columns_->sqlvar[i].sqltype, want[i].type);
    EXPECT_EQ(columns_->sqlvar[i].sqllen, want[i].length);
  }
  int32_t length = 0;
  ASSERT_TRUE(table_column_length(0, columns_, &length));
  // One more than the sqllen of 10 checked above, for the terminator. The -1 of an unbounded
  // column, below, gets no such addition.
  EXPECT_EQ(length, 11);
  ASSERT_TRUE(table_column_length(9, columns_, &length));
  EXPECT_EQ(length, -1);

  int32_t index = -1;
  EXPECT_TRUE(table_column_check("f4", columns_, &index));
  EXPECT_EQ(index, 7);
  // The lookup is case sensitive, although the server itself folds unquoted names.
  EXPECT_FALSE(table_column_check("F4", columns_, &index));
  std::string out;
  EXPECT_FALSE(captured([&] { return table_column_index("nope", columns_, &index); }, &out));
  EXPECT_NE(out.find("Column name not found in structure"), std::string::npos);

  // Exactly enough for "f8" and its terminator; the same call told 2 bytes is refused below.
  char name[3];
  EXPECT_TRUE(table_column_name(6, columns_, 3, name));
  EXPECT_STREQ(name, "f8");
  EXPECT_FALSE(captured([&] { return table_column_name(6, columns_, 2, name); }, &out));
  EXPECT_NE(out.find("Not enough bytes 2/2 in column_name f8"), std::string::npos) << out;

  int32_t type = 0;
  // Starting both flags at 9 shows that the call writes each of them. Column 10 is the boolean,
  // which counts as character data.
  unsigned char character = 9, number = 9;
  ASSERT_TRUE(table_column_type(10, columns_, &type, &character, &number));
  EXPECT_EQ(character, GO_YES);
  EXPECT_EQ(number, GO_NO);
}

TEST_F(RowDescriptorTest, RefusesMissingLongAndUnhandled) {
  exec("create table " + schema() + ".n ( a numeric )");
  std::string out;
  // One character over the longest name accepted; this refusal is told apart by its option 302.
  std::string long_name(65, 'x');
  EXPECT_FALSE(captured(
      [&] { return table_column_names(GO_INITIALIZE, long_name.c_str(), &columns_, &count_); },
      &out));
  EXPECT_EQ(user_msg.option, 302);
  EXPECT_FALSE(captured(
      [&] { return table_column_names(GO_INITIALIZE, "absent", &columns_, &count_); }, &out));
  EXPECT_NE(out.find("Table absent not found in current open schema"), std::string::npos) << out;
  EXPECT_FALSE(
      captured([&] { return table_column_names(GO_INITIALIZE, "n", &columns_, &count_); }, &out));
  EXPECT_NE(out.find("PostgreSQL data type numeric in column a not handled yet. See Elsom"),
            std::string::npos)
      << out;
  // None of the three failures, not even the one that had already found its table, leaves a
  // descriptor or a count behind.
  EXPECT_EQ(columns_, nullptr);
  EXPECT_EQ(count_, 0);
}

TEST_F(RowDescriptorTest, ReadAndStoreValues) {
  exec("create table " + schema() +
       ".r ( c character(10), i integer, s smallint, f4 real, tx text, b boolean )");
  ASSERT_TRUE(table_column_names(GO_INITIALIZE, "r", &columns_, &count_));
  std::string out;
  // A padded word into 5 bytes gives the word; into 3 bytes it does not fit.
  ASSERT_TRUE(table_put_column_value(0, columns_, 11, "cat       ", 0));
  char text[16];
  double value = 0;
  unsigned char character = 0, number = 0;
  ASSERT_TRUE(table_column_value(0, columns_, 5, text, &value, &character, &number));
  EXPECT_STREQ(text, "cat");
  EXPECT_FALSE(captured(
      [&] { return table_column_value(0, columns_, 3, text, &value, &character, &number); }, &out));
  // The 11 is the column's full width with terminator, not the 4 bytes that "cat" needs.
  EXPECT_NE(out.find("Not enough bytes for column \"c\" in column_value_c (3/11)"),
            std::string::npos)
      << out;

  // Numbers truncate toward zero; a value the column cannot hold is refused.
  struct number_case {
    int32_t column;
    double in;
    double out;
  } numbers[] = {
      {1, 2.9, 2}, {1, -2.9, -2}, {2, 32767.5, 32767}, {3, 0.1, static_cast<float>(0.1)}};
  // The range applies to the truncated value: 32767.5 becomes 32767 and fits a smallint, while
  // 40000 does not. For the real column the expected value is 0.1 narrowed to float and widened
  // again, so the exact comparison holds.
  for (const auto &c : numbers) {
    ASSERT_TRUE(table_put_column_value(c.column, columns_, 0, nullptr, c.in));
    ASSERT_TRUE(table_column_value(c.column, columns_, 0, nullptr, &value, &character, &number));
    EXPECT_EQ(value, c.out);
  }
  EXPECT_FALSE(
      captured([&] { return table_put_column_value(2, columns_, 0, nullptr, 40000); }, &out));
  EXPECT_FALSE(
      captured([&] { return table_put_column_value(1, columns_, 0, nullptr, 3e9); }, &out));

  // The text's own length counts, not the byte count the caller claims.
  EXPECT_FALSE(captured(
      [&] { return table_put_column_value(0, columns_, 2, "far too long text", 0); }, &out));
  // The text has 17 characters, 18 with its terminator, against the 11 bytes of the column.
  EXPECT_NE(out.find("Too many bytes (18) in column_value_c (11)"), std::string::npos) << out;

  ASSERT_TRUE(table_put_column_value(4, columns_, 0, "any length at all", 0));
  // Storing into a text column replaces its sqllen of -1 by the bytes stored, here 17 characters
  // and the terminator.
  EXPECT_EQ(columns_->sqlvar[4].sqllen, 18);
  ASSERT_TRUE(table_put_column_value(5, columns_, 0, "true", 0));
  text[1] = 'x';
  // A character column accepts a null number pointer. The integer column further down refuses one,
  // because its value has nowhere else to go.
  ASSERT_TRUE(table_column_value(5, columns_, 16, text, nullptr, &character, &number));
  EXPECT_EQ(text[0], 't');
  EXPECT_EQ(text[1], 'x');  // one character, no terminator

  EXPECT_FALSE(captured(
      [&] { return table_column_value(9, columns_, 16, text, &value, &character, &number); },
      &out));
  EXPECT_NE(out.find("Invalid column index 9 (0-6)"), std::string::npos) << out;
  EXPECT_FALSE(captured(
      [&] { return table_column_value(1, columns_, 16, text, nullptr, &character, &number); },
      &out));
  EXPECT_NE(out.find("Column \"i\" type 2 is a numerical type. Null pointer passed in"),
            std::string::npos)
      << out;

  int32_t size = 0;
  ASSERT_TRUE(table_row_size("r", &size));
  // In column order: c with its terminator, i, s, f4, the -1 of the unbounded text, and b, which
  // makes 22. The size is asked for by table name, so the 18 bytes stored in columns_ do not
  // count.
  EXPECT_EQ(size, 11 + 4 + 2 + 4 - 1 + 2);
}

TEST_F(RowDescriptorTest, SecondInitializeReleasesTheFirst) {
  exec("create table " + schema() + ".a ( x integer )");
  exec("create table " + schema() + ".b ( y integer, z integer )");
  struct sqlda *first = nullptr;
  int32_t first_count = 0;
  ASSERT_TRUE(table_column_names(GO_INITIALIZE, "a", &first, &first_count));
  ASSERT_TRUE(table_column_names(GO_INITIALIZE, "b", &columns_, &count_));
  EXPECT_EQ(count_, 2);
  // By now first points at a descriptor the second initialize has released, so it must not be
  // read. The call clears the caller's pointer and count, and what it releases is the current
  // descriptor, the one columns_ still holds.
  ASSERT_TRUE(table_column_names(GO_TERMINATE, nullptr, &first, &first_count));
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(first_count, 0);
  columns_ = nullptr;  // released by the terminate above
}
