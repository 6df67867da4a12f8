// Table schema and data files, table creation from a schema file, sorted
// fetch and row update, on the real server.
#include "database_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

using orven_test::ScratchDir;
using orven_test::SessionTest;

class TableFilesTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "0", 1);
  }
  std::string q(const std::string &table) { return schema() + "." + table; }

  // The source table: every handled type, two serials, unique and indexed
  // columns whose names hold keywords, a column named by a keyword and one
  // with a capital beside its small-letter twin, defaults and NULLs.
  void make_source() {
    exec("create table " + q("src") +
         " ( id serial, k serial, unique_id integer unique, serial_no integer not null default 5, "
         "owner character(10), name character(64) not null unique, x double precision default "
         "1.5, f real, ts timestamp, tx text, b boolean default true, v character varying(20), s "
         "smallint not null default -3, \"order\" integer, \"Name\" text, primary key (id) )");
    exec("create index on " + q("src") + " (owner)");
    exec("create index on " + q("src") + " (\"order\")");
    exec("insert into " + q("src") +
         " ( unique_id, serial_no, owner, name, x, f, ts, tx, b, v, s, \"order\", \"Name\" ) "
         "values "
         "(10, 1, 'own', 'first', -2.25, 0.5, '2001-02-03 04:05:06', 'some text', true, 'vv', 7, "
         "3, 'First'), "
         "(20, 2, null, 'second', 123456.789, -1.25, null, null, false, null, 8, 2, 'Second'), "
         "(30, 3, 'x', 'third', 0, 0, '1999-12-31 23:59:59', 'it''s', null, 'w', 9, 1, null)");
  }
  // Both tables hold the same rows (the serials included).
  void expect_same_rows(const std::string &a, const std::string &b) {
    for (auto pair : {std::make_pair(a, b), std::make_pair(b, a)})
      EXPECT_EQ(query_value("select count(*) from (select * from " + q(pair.first) +
                            " except all select * from " + q(pair.second) + ") d"),
                "0")
          << pair.first << " - " << pair.second;
  }
  std::string shape(const std::string &table) {
    return query_value(
        "select string_agg(column_name || ' ' || data_type || ' ' || is_nullable || ' ' || "
        "coalesce(regexp_replace(column_default, '" +
        schema() + "\\.|_seq''|' || '" + table +
        "', '', 'g'), '-'), ', ' order by ordinal_position) from information_schema.columns where "
        "table_schema = '" +
        schema() + "' and table_name = '" + table + "'");
  }
  std::string constraints(const std::string &table) {
    return query_value(
        "select count(*) filter (where contype = 'u') || ' unique, ' || count(*) "
        "filter (where contype = 'p') || ' primary' from pg_constraint where "
        "conrelid = '" +
        q(table) + "'::regclass");
  }
  std::string unique_indexes(const std::string &table) {
    return query_value("select count(*) from pg_index where indisunique and indrelid = '" +
                       q(table) + "'::regclass");
  }
  std::string index_count(const std::string &table) {
    return query_value("select count(*) from pg_indexes where schemaname = '" + schema() +
                       "' and tablename = '" + table + "'");
  }
};

// Dump, recreate under another name and reload, through both schema forms
// and a compressed data file: same rows, columns, defaults, constraints,
// indexes and serials; the source keeps its own constraints.
TEST_F(TableFilesTest, RoundTripThroughBothSchemaForms) {
  make_source();
  ScratchDir dir;
  std::string data = dir.file("src.dat");
  ASSERT_TRUE(table_unload("src", data.c_str()));
  std::string text = orven_test::read_file(data);
  EXPECT_NE(text.find("|first|"), std::string::npos) << text;
  EXPECT_NE(text.find("|first|                           -2.25|           0.5|"), std::string::npos)
      << text;
  ASSERT_EQ(system(("gzip -k " + data).c_str()), 0);

  struct form {
    const char *table;
    bool pg_dump;
    bool packed;
  } forms[] = {{"copy_dump", true, false}, {"copy_basic", false, true}};
  std::string source_constraints = constraints("src");
  for (const auto &form : forms) {
    SCOPED_TRACE(form.table);
    std::string schema_file = dir.file(std::string(form.table) + ".sql");
    std::string out;
    ASSERT_TRUE(captured(
        [&] {
          return form.pg_dump ? table_schema("src", schema_file.c_str())
                              : table_schema_01("src", schema_file.c_str());
        },
        &out))
        << out;
    EXPECT_EQ(out.find("differs"), std::string::npos) << out;  // this machine's pg_dump is used
    std::string load_path = data;
    if (form.packed) {
      ASSERT_EQ(system(("gzip " + schema_file).c_str()), 0);
      load_path = dir.file("packed.dat");
      ASSERT_EQ(system(("cp " + data + ".gz " + load_path + ".gz").c_str()), 0);
    }
    char table[32];
    snprintf(table, sizeof table, "%s", form.table);
    unsigned char remove = 0;
    ASSERT_TRUE(captured(
        [&] { return table_create_from_schema(0, table, schema_file.c_str(), &remove); }, &out))
        << out;
    EXPECT_EQ(remove, form.packed ? 1 : 0);
    EXPECT_EQ(index_count(form.table), "0");  // constraints and indexes come after the rows
    ASSERT_TRUE(captured([&] { return table_load(table, load_path.c_str()); }, &out)) << out;
    ASSERT_TRUE(captured(
        [&] { return table_create_from_schema(1, table, schema_file.c_str(), &remove); }, &out))
        << out;
    EXPECT_EQ(remove, 0);
    EXPECT_EQ(orven_test::file_exists(schema_file), !form.packed);
    if (form.packed) {
      EXPECT_FALSE(orven_test::file_exists(load_path));  // the unpacked data file is gone
      EXPECT_TRUE(orven_test::file_exists(load_path + ".gz"));
    }

    expect_same_rows("src", form.table);
    EXPECT_EQ(shape(form.table), shape("src"));
    // The pg_dump form keeps the constraints; the basic form carries them
    // as the unique indexes behind them.
    if (form.pg_dump) {
      EXPECT_EQ(constraints(form.table), source_constraints);
    }
    EXPECT_EQ(index_count(form.table), index_count("src"));
    EXPECT_EQ(unique_indexes(form.table), unique_indexes("src"));
    // Both serial columns have sequences of their own.
    for (const char *column : {"id", "k"})
      EXPECT_NE(
          query_value("select pg_get_serial_sequence('" + q(form.table) + "', '" + column + "')"),
          "");
    EXPECT_EQ(constraints("src"), source_constraints);
    EXPECT_EQ(query_value("select count(*) from pg_constraint where conrelid = '" + q("src") +
                          "'::regclass and conname like 'copy%'"),
              "0");
  }
}

TEST_F(TableFilesTest, FailedLoadLeavesTheTableAsItWas) {
  exec("create table " + q("t") + " ( a integer, c character(3) )");
  exec("insert into " + q("t") + " values (1, 'old'), (2, 'old')");
  ScratchDir dir;
  std::string out;
  // The third record's text does not fit its column.
  orven_test::write_file(dir.file("bad.dat"), "5|abc|\n6|def|\n7|toolong|\n");
  EXPECT_FALSE(captured([&] { return table_load("t", dir.file("bad.dat").c_str()); }, &out));
  EXPECT_NE(out.find("Too many bytes"), std::string::npos) << out;
  EXPECT_EQ(query_value("select string_agg(a::text, ',' order by a) from " + q("t")), "1,2");
  // A missing file is found out before the table is touched.
  EXPECT_FALSE(captured([&] { return table_load("t", dir.file("none.dat").c_str()); }, &out));
  EXPECT_NE(out.find("Unloaded table data file does not exist"), std::string::npos) << out;
  EXPECT_EQ(query_value("select count(*) from " + q("t")), "2");
  orven_test::write_file(dir.file("empty.dat"), "");
  EXPECT_FALSE(captured([&] { return table_load("t", dir.file("empty.dat").c_str()); }, &out));
  EXPECT_NE(out.find("Unloaded table data file is empty"), std::string::npos) << out;
  EXPECT_EQ(query_value("select count(*) from " + q("t")), "2");
}

TEST_F(TableFilesTest, LoadRecordRules) {
  exec("create table " + q("l") + " ( a double precision, c character(12), s smallint )");
  ScratchDir dir;
  // A line short of separators joins the next; numbers beyond a double are
  // held to the format's range; CR LF inside a value become blanks.
  orven_test::write_file(dir.file("l.dat"),
                         "1e400|big|1|\n"
                         "-1e400|neg|2|\n"
                         "1e-400|tiny|3|\n"
                         "4|split\n4|\n"
                         "5|cr\r\nlf|5|\n"
                         "|null|-32768|\n");
  std::string out;
  ASSERT_TRUE(captured([&] { return table_load("l", dir.file("l.dat").c_str()); }, &out)) << out;
  EXPECT_EQ(
      query_value("select string_agg(coalesce(a::text, 'N') || ':' || coalesce(c, 'N') || ':' "
                  "|| s, ' ' order by s) from " +
                  q("l")),
      "N:null:-32768 999999999999999:big:1 -999999999999999:neg:2 0:tiny:3 4:split:4 5:cr  lf:5");
}

// Unload and load give back every number bit for bit and every NULL as
// NULL: values needing seventeen digits, tiny and huge ones, subnormals,
// negative zero, infinities and NaN, the types' own NULL sentinels as
// values, and NULLs twice in a unique column.
TEST_F(TableFilesTest, NumbersAndNullsRoundTripExactly) {
  exec("create table " + q("e") +
       " ( n integer, x double precision, v real, i integer unique, s smallint )");
  const struct {
    const char *x, *v, *i, *s;
  } rows[] = {
      {"0.8666479768245958", "0.1", "1", "1"},
      {"0.1", "1.2345678", "2147483647", "32767"},
      {"1e-20", "1e-20", "-2147483648", "-32768"},
      {"-1e-20", "-3.4028235e38", "null", "null"},
      {"5e-324", "1e-45", "null", "0"},
      {"2.2250738585072014e-308", "1.1754944e-38", "-1", "-1"},
      {"1.7976931348623157e308", "3.4028235e38", "3", "3"},
      {"-1e300", "16777216", "4", "4"},
      {"1e20", "-1e20", "5", "5"},
      {"999999999999999.9", "999999.44", "6", "6"},
      {"'-0'", "'-0'", "7", "7"},
      {"123456.78901234567", "0.0000152587890625", "8", "8"},
      {"0.3333333333333333", "0.33333334", "9", "9"},
      {"9007199254740993", "-7.006492e-45", "10", "10"},
      {"-1.7976931348623157e308", "1e-40", "11", "11"},
      {"'Infinity'", "'-Infinity'", "12", "12"},
      {"'-Infinity'", "'Infinity'", "13", "13"},
      {"'NaN'", "'NaN'", "14", "14"},
      {"null", "null", "15", "15"},
      {"0", "0", "16", "16"},
  };
  std::string values;
  int n = 0;
  for (const auto &row : rows)
    values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(++n) + ", " + row.x +
              ", " + row.v + ", " + row.i + ", " + row.s + ")";
  exec("insert into " + q("e") + " values " + values);
  exec("create table " + q("e2") + " ( like " + q("e") + " including all )");
  exec("insert into " + q("e2") + " values (99, 1, 1, 1, 1)");  // replaced by the load

  ScratchDir dir;
  const std::string path = dir.file("e.dat");
  std::string out;
  ASSERT_TRUE(captured([&] { return table_unload("e", path.c_str()); }, &out)) << out;
  ASSERT_TRUE(captured([&] { return table_load("e2", path.c_str()); }, &out)) << out;
  // Each row's bytes as the server stores them, NULLs named
  auto bits = [&](const std::string &table) {
    return query_value(
        "select string_agg(n || ':' || coalesce(encode(float8send(x), 'hex'), 'N') || ':' || "
        "coalesce(encode(float4send(v), 'hex'), 'N') || ':' || coalesce(i::text, 'N') || ':' || "
        "coalesce(s::text, 'N'), ' ' order by n) from " +
        q(table));
  };
  EXPECT_EQ(bits("e2"), bits("e")) << orven_test::read_file(path);
  EXPECT_EQ(query_value("select count(*) from " + q("e2")), std::to_string(n));

  // The text is the shortest that reads back exactly, in the old widths;
  // NULLs are empty fields.
  const std::string text = orven_test::read_file(path);
  for (const char *field :
       {"|              0.8666479768245958|           0.1|1|1|",
        "|                           1e-20|", "|                          5e-324|",
        " 1.7976931348623157e+308|", "|                              -0|            -0|",
        "|                            -inf|", "\n19|||15|15|\n"})
    EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;

  // A file in the fixed-point form of earlier unloads, its NULLs written as
  // the types' sentinels, loads the values it shows.
  orven_test::write_file(path,
                         "1|              -2.250000000000000|      0.500000|3|4|\n"
                         "2|-999999999999999.000000000000000|-999999.000000|-2147483648|-32768|\n"
                         "3|               0.866647976824596|      0.000015|5|6|\n");
  ASSERT_TRUE(captured([&] { return table_load("e2", path.c_str()); }, &out)) << out;
  EXPECT_EQ(query_value("select string_agg(n || ':' || x || ':' || v || ':' || i || ':' || s, ' ' "
                        "order by n) from " +
                        q("e2")),
            "1:-2.25:0.5:3:4 2:-999999999999999:-999999:-2147483648:-32768 "
            "3:0.866647976824596:1.5e-05:5:6");
}

// Texts come back as they were unloaded, blanks included: a text of
// blanks alone (as a batch file leaves a huc) is no NULL, leading and
// trailing blanks stay, in a first column too, beside NULLs and empty
// varying texts of every character type.
TEST_F(TableFilesTest, BlankTextsRoundTripAsTheyWere) {
  exec("create table " + q("b") +
       " ( t text, n integer, c character(16), v character varying(12), d character(1), "
       "x double precision, ts timestamp, b boolean )");
  exec("insert into " + q("b") +
       " values ('   ', 1, ' ', '    ', ' ', 1.5, '2001-02-03 04:05:06.25', true), "
       "(' lead', 2, '  both  ', 'trail  ', 'y', -0.5, null, false), "
       "('x ', 3, null, null, null, null, '1999-12-31 23:59:59', null), "
       "(null, 4, repeat(' ', 16), ' ', '', 0, null, true), "
       "('  in  side  ', 5, 'full width text.', 'twelve chars', 'z', 2, null, null)");
  exec("create table " + q("b2") + " ( like " + q("b") + " including all )");
  exec("insert into " + q("b2") + " values ('replaced', 9)");
  ScratchDir dir;
  const std::string path = dir.file("b.dat");
  std::string out;
  ASSERT_TRUE(captured([&] { return table_unload("b", path.c_str()); }, &out)) << out;
  ASSERT_TRUE(captured([&] { return table_load("b2", path.c_str()); }, &out)) << out;
  // Every field, its NULLs named and its blanks counted
  auto fields = [&](const std::string &table) {
    return query_value(
        "select string_agg(n || ':' || coalesce('[' || t || ']', 'N') || ':' || coalesce('[' || "
        "c::text || ']' || octet_length(c), 'N') || ':' || coalesce('[' || v || ']', 'N') || ':' "
        "|| coalesce('[' || d::text || ']', 'N') || ':' || coalesce(x::text, 'N') || ':' || "
        "coalesce(ts::text, 'N') || ':' || coalesce(b::text, 'N'), ' ' order by n) from " +
        q(table));
  };
  EXPECT_EQ(fields("b2"), fields("b")) << orven_test::read_file(path);
  EXPECT_EQ(query_value("select count(*) from " + q("b2") + " where c = ''"), "2");
  expect_same_rows("b", "b2");
}

// Loads of thousands of rows, across several batches: texts holding COPY's
// own escapes arrive as written, serial fields of 0 draw their sequence,
// and a row the server refuses in a later batch leaves the old rows.
TEST_F(TableFilesTest, LargeLoadsKeepTextsSerialsAndTheOldRows) {
  exec("create table " + q("k") + " ( id serial, c text unique, v real )");
  exec("insert into " + q("k") + " ( c, v ) values ('old', 0)");
  ScratchDir dir;
  std::string rows = "0|back\\slash \\N \\t end|1.5|\n";
  for (int i = 1; i <= 4500; ++i)
    rows += "0|row " + std::to_string(i) + "|" + std::to_string(i) + "|\n";
  orven_test::write_file(dir.file("k.dat"), rows);
  std::string out;
  ASSERT_TRUE(captured([&] { return table_load("k", dir.file("k.dat").c_str()); }, &out)) << out;
  EXPECT_EQ(query_value("select count(*) || ' ' || count(distinct id) || ' ' || min(id) || ' ' || "
                        "max(id) || ' ' || sum(v)::bigint from " +
                        q("k")),
            "4501 4501 2 4502 10127252");
  EXPECT_EQ(query_value("select c from " + q("k") + " where v = 1.5"), "back\\slash \\N \\t end");
  EXPECT_EQ(query_value("select nextval(pg_get_serial_sequence('" + q("k") + "', 'id'))"), "4503");

  std::string refused = rows;
  refused += "0|row 17|1|\n";  // the unique text again, in the third batch
  orven_test::write_file(dir.file("r.dat"), refused);
  EXPECT_FALSE(captured([&] { return table_load("k", dir.file("r.dat").c_str()); }, &out));
  EXPECT_NE(out.find("duplicate key value"), std::string::npos) << out;
  EXPECT_EQ(query_value("select count(*) || ' ' || max(id) from " + q("k")), "4501 4502");
}

// A field that is not a number, a field missing or one too many refuses the
// whole load, naming the line; the rows the load would replace stay.
TEST_F(TableFilesTest, BadRecordsRefuseTheLoadAndKeepTheRows) {
  exec("create table " + q("g") + " ( a integer, c character(8), x double precision )");
  exec("insert into " + q("g") + " values (1, 'good', 1.5)");
  ScratchDir dir;
  const struct {
    const char *contents;
    const char *report;
  } cases[] = {
      {"2|ok|2.5|\nabc|bad|1|\n", "Invalid numerical value \"abc\" on line 2 column 1"},
      {"12abc|bad|1|\n", "Invalid numerical value \"12abc\" on line 1 column 1"},
      {"2|ok|2.5|\n3|bad|0.5x|\n", "Invalid numerical value \"0.5x\" on line 2 column 3"},
      {"2|ok|2.5|\n3|short|\n4|x|1|\n", "record on line 2 has 2 fields, not 3"},
      {"2|ok|2.5|extra|\n", "record on line 1 has 4 fields, not 3"},
      {"2|ok|2.5\n", "record on line 1 does not end in \"|\""},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.contents);
    orven_test::write_file(dir.file("g.dat"), k.contents);
    std::string out;
    EXPECT_FALSE(captured([&] { return table_load("g", dir.file("g.dat").c_str()); }, &out));
    EXPECT_NE(out.find(k.report), std::string::npos) << out;
    EXPECT_EQ(query_value("select string_agg(a || ':' || c || ':' || x, ' ') from " + q("g")),
              "1:good:1.5");
  }
}

TEST_F(TableFilesTest, UnloadRefusesValuesTheFormatCannotCarry) {
  exec("create table " + q("u") + " ( a integer, c text, x double precision )");
  exec("insert into " + q("u") + " values (1, 'fine', 1e20), (2, 'a|b', 0)");
  ScratchDir dir;
  std::string path = dir.file("u.dat");
  orven_test::write_file(path, "previous\n");
  std::string out;
  EXPECT_FALSE(captured([&] { return table_unload("u", path.c_str()); }, &out));
  EXPECT_NE(out.find("Column \"c\" of row 2 of table u holds a \"|\""), std::string::npos) << out;
  EXPECT_EQ(orven_test::read_file(path), "previous\n");
  exec("update " + q("u") + " set c = 'line\nbreak' where a = 2");
  EXPECT_FALSE(captured([&] { return table_unload("u", path.c_str()); }, &out));
  exec("delete from " + q("u") + " where a = 2");
  ASSERT_TRUE(captured([&] { return table_unload("u", path.c_str()); }, &out));
  EXPECT_EQ(orven_test::read_file(path), "1|fine|                           1e+20|\n");
}

// The unload reads COPY's text form: its escapes come back as the texts
// they stand for, its NULLs as empty fields, and a text is cut as the row
// descriptor cuts it.
TEST_F(TableFilesTest, UnloadWritesWhatAFetchWouldGive) {
  exec("create table " + q("w") +
       " ( a integer, s smallint, x double precision, v real, t text, b boolean, c varchar(3) )");
  exec("insert into " + q("w") +
       " values (null, null, null, null, 'back\\slash' || chr(9) || 'tab', true, 'ab'), "
       "(7, -3, 2.5, 0.25, null, null, null), (8, 4, -1, 1, ' x ', false, U&'\\00e9\\00e9')");
  ScratchDir dir;
  const std::string path = dir.file("w.dat");
  std::string out;
  ASSERT_TRUE(captured([&] { return table_unload("w", path.c_str()); }, &out)) << out;
  // Two-byte characters cut to the whole ones that fit three bytes, then
  // written as blanks
  EXPECT_EQ(orven_test::read_file(path),
            "||||back\\slash tab|t|ab|\n"
            "7|-3|                             2.5|          0.25||||\n"
            "8|4|                              -1|             1| x |f|  |\n");
}

// The texts COPY writes for special values and padded or long columns come
// out as a fetch's values would: NaN and infinities, a negative zero,
// values needing an exponent, padded characters and timestamps,
// unprintable bytes.
TEST_F(TableFilesTest, UnloadWritesSpecialValuesAsAFetchWould) {
  exec("create table " + q("z") +
       " ( x double precision, v real, c character(5), ts timestamp, t text, i integer )");
  exec("insert into " + q("z") +
       " values ('NaN', 'NaN', 'ab', '2020-02-29 23:59:59.5', 'bell' || chr(7) || U&'\\00e9', 0), "
       "('Infinity', '-Infinity', null, null, '', 2147483647), "
       "('-0', '-0', 'abcde', '1900-01-01', '\\\\N', -2147483647), "
       "(0.0000152587890625, 0.0000152587890625, ' a ', null, '  x\\y  ', 12), "
       "(1e15, 1e6, 'é', null, null, null), (-123456.78901234567, 999999.4, 'z', null, 'q', 1)");
  ScratchDir dir;
  const std::string path = dir.file("z.dat");
  std::string out;
  ASSERT_TRUE(captured([&] { return table_unload("z", path.c_str()); }, &out)) << out;
  // Numbers in their shortest exact text, NULLs empty; the bell and the
  // two bytes of each accented letter become blanks
  EXPECT_EQ(orven_test::read_file(path),
            "                             nan|           nan|ab|2020-02-29 23:59:59.5|bell   |0|\n"
            "                             inf|          -inf||||2147483647|\n"
            "                              -0|            -0|abcde|1900-01-01 00:00:00|\\\\N|"
            "-2147483647|\n"
            "               1.52587890625e-05| 1.5258789e-05| a||  x\\y  |12|\n"
            "                           1e+15|         1e+06|  ||||\n"
            "             -123456.78901234567|      999999.4|z||q|1|\n");
  EXPECT_EQ(out.find("written as"), std::string::npos) << out;  // nothing is clamped
}

TEST_F(TableFilesTest, FailedDumpKeepsThePreviousFile) {
  exec("create table " + q("n") + " ( a numeric )");
  ScratchDir dir;
  std::string path = dir.file("n.sql");
  orven_test::write_file(path, "good\n");
  std::string out;
  EXPECT_FALSE(captured([&] { return table_schema("absent", path.c_str()); }, &out));
  EXPECT_NE(out.find("Unable to dump missing Postgresql schema " + schema() + " absent table"),
            std::string::npos)
      << out;
  EXPECT_FALSE(captured([&] { return table_schema_01("n", path.c_str()); }, &out));
  EXPECT_NE(out.find("Column type numeric currently not supported"), std::string::npos) << out;
  EXPECT_EQ(orven_test::read_file(path), "good\n");
}

// A pg_dump whose version cannot be had stops the dump in its own words
// (its exit status and what it wrote, or the line it gave), the previous
// file kept and no scratch file of the version left beside it.
TEST_F(TableFilesTest, PgDumpVersionFailureGivesItsReason) {
  exec("create table " + q("v") + " ( a integer )");
  ScratchDir bin, dir;
  const std::string path = dir.file("v.sql");
  orven_test::write_file(path, "good\n");
  const std::string old_path = getenv("PATH") != nullptr ? getenv("PATH") : "";
  setenv("PATH", (bin.path() + ":" + old_path).c_str(), 1);
  struct Case {
    const char *script;
    const char *said;
  };
  const Case cases[] = {
      {"echo 'pg_dump: error: libpq is missing' >&2\nexit 3\n",
       "Unable to determine version of pg_dump\npg_dump exited with status 3: pg_dump: error: "
       "libpq is missing"},
      {"echo 'pg_dump from elsewhere 1.0'\n",
       "Unable to determine version of pg_dump\npg_dump --version printed \"pg_dump from "
       "elsewhere 1.0\""},
      {"printf ''\n",
       "Unable to determine version of pg_dump\npg_dump --version exited with status 0 but "
       "printed no whole line"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    const std::string tool = bin.file("pg_dump");
    orven_test::write_file(tool, std::string("#!/bin/sh\n") + c.script);
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    std::string out;
    EXPECT_FALSE(captured([&] { return table_schema("v", path.c_str()); }, &out));
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_EQ(orven_test::read_file(path), "good\n");
    std::vector<std::string> names;
    if (DIR *listing = opendir(dir.path().c_str())) {
      while (const struct dirent *entry = readdir(listing))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
      closedir(listing);
    }
    EXPECT_EQ(names, std::vector<std::string>{"v.sql"});
  }
  setenv("PATH", old_path.c_str(), 1);
}

TEST_F(TableFilesTest, SchemaFilesAreReadNotExecuted) {
  exec("create table " + q("victim") + " ( a integer )");
  ScratchDir dir;
  struct refused {
    const char *file;
    long line;
  } cases[] = {
      {"CREATE TABLE x (\n    a integer\n);\n\nDROP TABLE victim;\n", 5},
      {"CREATE TABLE x (\n    a integer default (select 1),\n    b integer\n);\n", 2},
      {"CREATE TABLE x (\n    a integer,\n    b numeric\n);\n", 4},
      {"CREATE TABLE x (\n    a integer\n);\nCREATE TABLE y (\n    a integer\n);\n", 4},
      {"CREATE TABLE x (\n    a integer\n);\nCREATE INDEX i ON x USING btree ((a + 1));\n", 4},
      {"CREATE TABLE x (\n    \"a\"\"b\" integer\n);\n", 3},
      // A default is one literal, an optional cast to a type name, and nothing after it.
      {"CREATE TABLE x (\n    a text DEFAULT 'x'::text) inherits (victim\n);\n", 3},
      {"CREATE TABLE x (\n    a text DEFAULT 'x'::text, b integer) inherits (victim\n);\n", 2},
      {"CREATE TABLE x (\n    a text DEFAULT 'x' || 'y',\n    b integer\n);\n", 2},
      {"CREATE TABLE x (\n    a integer DEFAULT nextval('s'::regclass) + 1\n);\n", 3},
      {"CREATE TABLE x (\n    a integer\n);\nALTER TABLE ONLY x ALTER COLUMN a SET DEFAULT "
       "nextval('s'::regclass) + 1;\n",
       4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = dir.file("s.sql");
    orven_test::write_file(path, c.file);
    char table[] = "made";
    unsigned char remove = 0;
    std::string out;
    EXPECT_FALSE(
        captured([&] { return table_create_from_schema(0, table, path.c_str(), &remove); }, &out));
    EXPECT_NE(out.find("Invalid table schema file format on line " + std::to_string(c.line)),
              std::string::npos)
        << out;
    Boolean exists = 1;
    ASSERT_TRUE(table_exists("made", &exists));
    EXPECT_FALSE(exists);
  }
  Boolean exists = 0;
  ASSERT_TRUE(table_exists("victim", &exists));
  EXPECT_TRUE(exists);
}

// pg_dump quotes column names that are keywords or not all small letters:
// the columns keep their names and the constraints built from them are
// named from the bare names.
TEST_F(TableFilesTest, QuotedColumnNamesFromPgDump) {
  ScratchDir dir;
  std::string path = dir.file("quoted.sql");
  orven_test::write_file(
      path,
      "CREATE TABLE public.x (\n"
      "    id integer NOT NULL,\n"
      "    \"order\" integer NOT NULL,\n"
      "    \"Mixed Case\" character varying(10) DEFAULT "
      "'a''b'::character varying UNIQUE,\n"
      "    \"Mixed Case Two\" integer UNIQUE,\n"
      "    stamp timestamp without time zone DEFAULT "
      "'2001-02-03 04:05:06'::timestamp without time zone\n"
      ");\n"
      "\n"
      "ALTER TABLE ONLY public.x\n"
      "    ADD CONSTRAINT x_order_key UNIQUE (\"order\");\n"
      "CREATE INDEX x_both_idx ON public.x USING btree (\"order\", \"Mixed Case\");\n");
  char table[] = "made";
  unsigned char remove = 0;
  std::string out;
  for (unsigned char phase : {0, 1})
    ASSERT_TRUE(captured(
        [&] { return table_create_from_schema(phase, table, path.c_str(), &remove); }, &out))
        << out;
  // The server keeps 63 bytes of a name: the two unique columns' names,
  // alike in their first 63 bytes behind the long schema name, are cut
  // with a hash each, so both constraints are made.
  const std::string mixed = schema() + "_made_Mixed Case";
  ASSERT_GT(mixed.size(), 54u);
  EXPECT_EQ(query_value("select string_agg(conname, ', ' order by conname) from pg_constraint "
                        "where conrelid = '" +
                        q("made") + "'::regclass and contype = 'u' and conname not like '" +
                        mixed.substr(0, 54) + "_________'"),
            "made_order_key");
  EXPECT_EQ(query_value("select count(*) from pg_constraint where conrelid = '" + q("made") +
                        "'::regclass and length(conname) = 63 and contype = 'u'"),
            "2");
  exec("insert into " + q("made") + " (id, \"order\") values (1, 2)");
  EXPECT_EQ(query_value("select \"Mixed Case\" || ' ' || stamp from " + q("made")),
            "a'b 2001-02-03 04:05:06");
  EXPECT_EQ(index_count("made"), "4");
}

TEST_F(TableFilesTest, OlderDialectAndNameChecks) {
  ScratchDir dir;
  std::string path = dir.file("old.sql");
  orven_test::write_file(path,
                         "{ older dialect }\n"
                         "create table basin\n"
                         "(\n"
                         "  id serial not null,\n"
                         "  area float,\n"
                         "  ratio smallfloat unique,\n"
                         "  seen datetime year to second not null\n"
                         ");\n"
                         "create index basin_ix on basin (area) using btree;\n");
  char table[] = "basin_copy";
  unsigned char remove = 0;
  std::string out;
  ASSERT_TRUE(
      captured([&] { return table_create_from_schema(0, table, path.c_str(), &remove); }, &out))
      << out;
  ASSERT_TRUE(
      captured([&] { return table_create_from_schema(1, table, path.c_str(), &remove); }, &out))
      << out;
  EXPECT_EQ(query_value("select string_agg(column_name || ' ' || data_type || ' ' || is_nullable, "
                        "', ' order by ordinal_position) from information_schema.columns where "
                        "table_schema = '" +
                        schema() + "' and table_name = 'basin_copy'"),
            "id integer NO, area double precision YES, ratio real YES, "
            "seen timestamp without time zone NO");
  EXPECT_NE(query_value("select pg_get_serial_sequence('" + q("basin_copy") + "', 'id')"), "");
  EXPECT_EQ(index_count("basin_copy"), "2");
  // Phase 0 again on the existing table changes nothing and succeeds.
  EXPECT_TRUE(table_create_from_schema(0, table, path.c_str(), &remove));

  char long_name[] = "a234567890123456789";
  EXPECT_FALSE(captured(
      [&] { return table_create_from_schema(0, long_name, path.c_str(), &remove); }, &out));
  EXPECT_NE(out.find("Table name too long"), std::string::npos) << out;
  char empty[] = "   ";
  EXPECT_FALSE(
      captured([&] { return table_create_from_schema(0, empty, path.c_str(), &remove); }, &out));
  EXPECT_NE(out.find("GIS layer table name expected"), std::string::npos) << out;

  // A schema path too long for its ".gz" copy is named as such, in every phase.
  std::string long_path = "/tmp/" + std::string(300, 'p') + ".sql";
  for (unsigned char option : {0, 1, 2}) {
    remove = 0;
    EXPECT_FALSE(captured(
        [&] { return table_create_from_schema(option, table, long_path.c_str(), &remove); }, &out));
    EXPECT_EQ(user_msg.option, 302);
    EXPECT_NE(out.find("Archived layer schema file name"), std::string::npos) << out;
  }
}

// --- sorted fetch and update ------------------------------------------------------------

TEST_F(TableFilesTest, SortedFetchInBatchesAcrossCommits) {
  exec("create table " + q("o") + " ( n integer, g smallint, c text )");
  exec("insert into " + q("o") + " select i, i % 2, 'r' || i from generate_series(25, 1, -1) i");
  int32_t columns = 0, rows = 0;
  struct sqlda *row = nullptr;
  ASSERT_TRUE(table_fetch_row_sorted(GO_INITIALIZE, "o", "*", nullptr, nullptr, 0, nullptr, nullptr,
                                     nullptr, 0, "n", 0, 10, &columns, &rows, &row));
  EXPECT_EQ(rows, 10);
  std::string counts, order;
  for (int i = 1; i <= 26; ++i) {
    ASSERT_TRUE(database_begin_work());
    ASSERT_TRUE(table_fetch_row_sorted(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                       nullptr, nullptr, 0, nullptr, 0, 10, &columns, &rows, &row));
    ASSERT_TRUE(database_commit_work());  // the cursor outlives the commits
    if (i == 11 || i == 21 || i == 26) counts += std::to_string(rows) + " ";
    if (rows == 0) break;
    double value = 0;
    unsigned char character, number;
    ASSERT_TRUE(table_column_value(0, row, 0, nullptr, &value, &character, &number));
    if (value != i) order += "wrong at " + std::to_string(i) + " ";
  }
  EXPECT_EQ(counts, "10 5 0 ");
  EXPECT_EQ(order, "");
  ASSERT_TRUE(table_fetch_row_sorted(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, nullptr, 0, nullptr, 0, 10, &columns, &rows, &row));
  EXPECT_EQ(row, nullptr);

  // Descending, filtered, all at once; a sort column must be a column.
  ASSERT_TRUE(table_fetch_row_sorted(GO_INITIALIZE, "o", "g", "=", nullptr, 1, nullptr, nullptr,
                                     nullptr, 0, "n", 1, 0, &columns, &rows, &row));
  EXPECT_EQ(rows, 13);
  ASSERT_TRUE(table_fetch_row_sorted(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, nullptr, 0, nullptr, 1, 0, &columns, &rows, &row));
  EXPECT_STREQ(row->sqlvar[2].sqldata, "r25");
  ASSERT_TRUE(table_fetch_row_sorted(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, nullptr, 0, nullptr, 0, 0, &columns, &rows, &row));
  std::string out;
  for (const char *sort : {"n; drop table o", "n desc", "missing", "(select 1)"}) {
    EXPECT_FALSE(captured(
        [&] {
          return table_fetch_row_sorted(GO_INITIALIZE, "o", "*", nullptr, nullptr, 0, nullptr,
                                        nullptr, nullptr, 0, sort, 0, 0, &columns, &rows, &row);
        },
        &out))
        << sort;
  }
  ASSERT_TRUE(table_fetch_row_sorted(GO_INITIALIZE, "o", "*", nullptr, nullptr, 0, nullptr, nullptr,
                                     nullptr, 0, "g, n", 0, 0, &columns, &rows, &row));
  ASSERT_TRUE(table_fetch_row_sorted(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, nullptr, 0, nullptr, 0, 0, &columns, &rows, &row));
  EXPECT_STREQ(row->sqlvar[2].sqldata, "r2");
  ASSERT_TRUE(table_fetch_row_sorted(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, nullptr, 0, nullptr, 0, 0, &columns, &rows, &row));
}

TEST_F(TableFilesTest, UpdateSetsValuesAndNulls) {
  exec("create table " + q("w") + " ( n integer, c character(8), f real )");
  exec("insert into " + q("w") + " values (1, 'a', 0.5), (2, 'b', 0.5), (3, 'c', 1.5)");
  int32_t columns = 0;
  struct sqlda *row = nullptr;
  ASSERT_TRUE(table_update_rows(GO_INITIALIZE, "w", "c", nullptr, 0, "f", "=", nullptr, 0, nullptr,
                                nullptr, nullptr, 0, &columns, &row));
  EXPECT_EQ(columns, 3);
  ASSERT_TRUE(table_update_rows(GO_COMPUTE, "w", "c", "half", 0, "f", "=", nullptr, 0.5, nullptr,
                                nullptr, nullptr, 0, &columns, &row));
  ASSERT_TRUE(table_update_rows(GO_COMPUTE, "w", "c", "", 0, "f", "=", nullptr, 1.5, nullptr,
                                nullptr, nullptr, 0, &columns, &row));
  EXPECT_EQ(query_value("select string_agg(coalesce(trim(c), 'N'), ',' order by n) from " + q("w")),
            "half,half,N");
  std::string out;
  EXPECT_FALSE(captured(
      [&] {
        return table_update_rows(GO_COMPUTE, "w", "c", "x", 0, "f", "=", nullptr, 9, nullptr,
                                 nullptr, nullptr, 0, &columns, &row);
      },
      &out));
  EXPECT_EQ(user_msg.option, 516);
  EXPECT_EQ(user_msg.id, 11);  // character column, one float4 condition
  EXPECT_EQ(row, nullptr);

  ASSERT_TRUE(table_update_rows(GO_INITIALIZE, "w", "n", nullptr, 0, "*", nullptr, nullptr, 0,
                                nullptr, nullptr, nullptr, 0, &columns, &row));
  ASSERT_TRUE(table_update_rows(GO_COMPUTE, "w", "n", nullptr, -2147483648.0, "*", nullptr, nullptr,
                                0, nullptr, nullptr, nullptr, 0, &columns, &row));
  ASSERT_TRUE(table_update_rows(GO_TERMINATE, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                nullptr, 0, nullptr, nullptr, nullptr, 0, &columns, &row));
  EXPECT_EQ(query_value("select count(*) from " + q("w") + " where n is null"), "3");
  EXPECT_FALSE(captured(
      [&] {
        return table_update_rows(GO_INITIALIZE, "w", "n = 1, c", nullptr, 0, "*", nullptr, nullptr,
                                 0, nullptr, nullptr, nullptr, 0, &columns, &row);
      },
      &out));
  EXPECT_NE(out.find("Invalid SQL identifier n = 1, c"), std::string::npos) << out;
}
