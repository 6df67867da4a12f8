// Database session on the real server: opening from the environment with
// waiting and retry, the search path, transactions, locks, grants and serial
// sequences.
#include "database_fixture.h"
#include "paused_sleep.h"
#include "pg_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

using orven_test::SessionTest;
using orven_test::StdoutCapture;

namespace {

// The session's pauses between its attempts to connect: the first may have
// something happen during it (a server started).
using orven_test::during_pause;

// Environment of one open attempt; restored afterwards.
class EnvironmentGuard {
 public:
  explicit EnvironmentGuard(std::initializer_list<const char *> names) {
    for (const char *name : names) {
      const char *value = getenv(name);
      saved_.push_back({name, value != nullptr, value ? value : ""});
    }
  }
  ~EnvironmentGuard() {
    for (const auto &s : saved_) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
  }

 private:
  struct saved {
    const char *name;
    bool set;
    std::string value;
  };
  std::vector<saved> saved_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool running_as_root() {
  return geteuid() == 0;
}

// Runs a shell line, as the postgres user when the tests run as root (the
// server refuses to run as root).
int run_as_server_user(const std::string &line) {
  std::string command = running_as_root() ? "runuser -u postgres -- " + line : line;
  return system(command.c_str());
}

}  // namespace

class SessionOpenTest : public SessionTest {};

TEST_F(SessionOpenTest, OpenPinsSettingsAndShowsApplicationName) {
  EXPECT_STREQ(current_schema, schema().c_str());
  EXPECT_STREQ(ORVEN_schema, schema().c_str());
  EXPECT_STREQ(database, database_name().c_str());
  ASSERT_TRUE(ORVEN_database(GO_CLOSE, nullptr));
  EXPECT_STREQ(current_schema, "");
  EXPECT_STREQ(database, database_name().c_str());

  std::string module = "orven_app_" + std::to_string(getpid());
  user_msg.module = module.c_str();
  ASSERT_TRUE(ORVEN_database(GO_OPEN, nullptr));
  EXPECT_EQ(query_value("select count(*) from pg_stat_activity where application_name = '" +
                        module + "'"),
            "1");
  EXPECT_EQ(
      query_value("select setting from pg_settings where name = 'server_version_num'").substr(0, 2),
      "15");
  double version = 0;
  ASSERT_TRUE(database_version(&version));
  EXPECT_GE(version, 15.0);
  EXPECT_LT(version, 16.0);
}

TEST_F(SessionOpenTest, EmptyModuleSkipsApplicationName) {
  ASSERT_TRUE(ORVEN_database(GO_CLOSE, nullptr));
  user_msg.module = "";
  ASSERT_TRUE(ORVEN_database(GO_OPEN, nullptr));
  user_msg.module = "orven_test";
  // The session works and carries no application name of ours.
  Boolean exists = 1;
  ASSERT_TRUE(table_exists("nothing_here", &exists));
  EXPECT_FALSE(exists);
}

// Failures of the opening before and after the connection; after each the
// process holds no connection.
TEST_F(SessionOpenTest, OpeningFailuresReportAndLeaveTheProcessClosed) {
  ASSERT_TRUE(ORVEN_database(GO_CLOSE, nullptr));
  struct failure_case {
    const char *database;  // nullptr: unset
    const char *wait;      // nullptr: unset
    const char *schema;    // nullptr: unset
    int32_t code;
    int32_t step;
    const char *text;
  } cases[] = {
      {nullptr, nullptr, "public", 301, 1, "Environment variable ORVEN_DATABASE not defined"},
      {"d234567890123456789012345678901234567890123456789012345678901234X", nullptr, "public", 302,
       1, "too long"},
      {"@", "-1", "public", -1, 0, "Invalid ORVEN_DATABASE_WAIT_SECONDS encountered"},
      {"@", "3x", "public", -1, 0, "Invalid ORVEN_DATABASE_WAIT_SECONDS encountered"},
      // Exactly 64 characters pass the length check; no such database: 501 at once.
      {"d234567890123456789012345678901234567890123456789012345678901234", "5", "public", 501, 0,
       "Unable to open PostgreSQL schema"},
      {"@", nullptr, nullptr, 301, 3, "Environment variable ORVEN_SCHEMA not defined"},
      {"@", nullptr, "s23456789012345678901234567890123456789012345678901234567890123456", 302, 2,
       "too long"},
      {"@", nullptr, "\"unbalanced", 520, 0, "Unable to set PostgreSQL search path"},
  };
  EnvironmentGuard guard({"ORVEN_DATABASE", "ORVEN_DATABASE_WAIT_SECONDS", "ORVEN_SCHEMA"});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::string name = c.database && std::string(c.database) == "@"
                           ? database_name()
                           : (c.database ? c.database : "");
    if (c.database)
      setenv("ORVEN_DATABASE", name.c_str(), 1);
    else
      unsetenv("ORVEN_DATABASE");
    if (c.wait)
      setenv("ORVEN_DATABASE_WAIT_SECONDS", c.wait, 1);
    else
      unsetenv("ORVEN_DATABASE_WAIT_SECONDS");
    if (c.schema)
      setenv("ORVEN_SCHEMA", c.schema, 1);
    else
      unsetenv("ORVEN_SCHEMA");
    std::string out;
    EXPECT_FALSE(captured([] { return ORVEN_database(GO_OPEN, nullptr); }, &out));
    EXPECT_EQ(user_msg.option, c.code);
    EXPECT_EQ(user_msg.id, c.step);
    EXPECT_STREQ(user_msg.function, "ORVEN_database");
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    // No waiting for refusals that waiting cannot cure (each wait says so)
    EXPECT_EQ(out.find("Waiting"), std::string::npos);
    EXPECT_STREQ(current_schema, "");
    double version = 0;
    EXPECT_FALSE(captured([&] { return database_version(&version); }, &out));  // no connection
  }
  setenv("ORVEN_DATABASE", database_name().c_str(), 1);
  setenv("ORVEN_SCHEMA", schema().c_str(), 1);
  unsetenv("ORVEN_DATABASE_WAIT_SECONDS");
  EXPECT_TRUE(ORVEN_database(GO_OPEN, nullptr));
}

// With no server at the socket: one waiting report, one progress line per
// second, then the failure; without wait seconds no waiting at all.
TEST(SessionRetry, NoServerWaitsTheGivenSecondsThenFails) {
  orven_test::ScratchDir empty;
  EnvironmentGuard guard(
      {"PGHOST", "ORVEN_DATABASE", "ORVEN_DATABASE_WAIT_SECONDS", "ORVEN_SCHEMA"});
  orven_test::reset_user_msg();
  setenv("PGHOST", empty.path().c_str(), 1);
  setenv("ORVEN_DATABASE", "orven_nowhere", 1);
  setenv("ORVEN_SCHEMA", "public", 1);

  setenv("ORVEN_DATABASE_WAIT_SECONDS", " 3 ", 1);
  StdoutCapture capture;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ORVEN_database(GO_OPEN, nullptr));
  double elapsed = seconds_since(start);
  std::string out = capture.stop();
  // The seconds given and no more: a line for each of them, and none after
  EXPECT_GE(elapsed, 2.9);
  EXPECT_NE(out.find("Waiting for free database connection to orven_nowhere\n"), std::string::npos)
      << out;
  for (const char *line : {"(1/3 seconds)", "(2/3 seconds)", "(3/3 seconds)"})
    EXPECT_NE(
        out.find(std::string("Waiting for free database connection to orven_nowhere ") + line),
        std::string::npos)
        << out;
  EXPECT_EQ(out.find("(4/3 seconds)"), std::string::npos);
  EXPECT_NE(out.find("Could not get database connection to orven_nowhere.\n Make sure "
                     "ORVEN_DATABASE is defined correctly."),
            std::string::npos)
      << out;
  EXPECT_STREQ(user_msg.esql_state, "08001");

  unsetenv("ORVEN_DATABASE_WAIT_SECONDS");
  StdoutCapture second;
  EXPECT_FALSE(ORVEN_database(GO_OPEN, nullptr));
  out = second.stop();
  EXPECT_EQ(out.find("Waiting"), std::string::npos) << out;
  EXPECT_NE(out.find("Could not get database connection"), std::string::npos) << out;
}

// A server of its own that comes up after the first attempt has failed.
TEST(SessionRetry, ServerComingUpLateIsWaitedFor) {
  const char *pgbin = getenv("ORVEN_TEST_PGBIN");
  if (pgbin == nullptr) GTEST_SKIP() << "no PostgreSQL binaries configured";
  orven_test::ScratchDir dir;
  chmod(dir.path().c_str(), 0777);
  std::string data = dir.file("pg"), socket = dir.file("s");
  ASSERT_EQ(mkdir(socket.c_str(), 0777), 0);
  chmod(socket.c_str(), 0777);
  std::string bin = pgbin;
  ASSERT_EQ(run_as_server_user(bin + "/initdb -D " + data +
                               " -U postgres -A trust --no-sync -E UTF8 --locale=C.UTF-8 "
                               ">/dev/null 2>&1"),
            0);

  EnvironmentGuard guard(
      {"PGHOST", "PGUSER", "ORVEN_DATABASE", "ORVEN_DATABASE_WAIT_SECONDS", "ORVEN_SCHEMA"});
  setenv("PGHOST", socket.c_str(), 1);
  setenv("PGUSER", "postgres", 1);
  setenv("ORVEN_DATABASE", "postgres", 1);
  setenv("ORVEN_DATABASE_WAIT_SECONDS", "60", 1);
  setenv("ORVEN_SCHEMA", "public", 1);
  orven_test::reset_user_msg();

  std::string start_line = bin + "/pg_ctl -D " + data + " -l " + dir.file("log") +
                           " -o \"-c listen_addresses='' -k " + socket + "\" -w start >/dev/null";
  // Started once the first attempt has failed, in the pause after it
  int started = -1;
  during_pause = [&] { started = run_as_server_user(start_line); };
  StdoutCapture capture;
  Boolean opened = ORVEN_database(GO_OPEN, nullptr);
  std::string out = capture.stop();
  during_pause = nullptr;
  EXPECT_EQ(started, 0) << "the server did not start";
  EXPECT_TRUE(opened) << out;
  EXPECT_NE(out.find("Waiting for free database connection to postgres (1/60 seconds)"),
            std::string::npos)
      << out;
  if (opened) {
    Boolean exists = 0;
    EXPECT_TRUE(table_exists("pg_class", &exists));
    EXPECT_TRUE(exists);
    EXPECT_TRUE(ORVEN_database(GO_CLOSE, nullptr));
  }
  run_as_server_user(bin + "/pg_ctl -D " + data + " -m immediate -w stop >/dev/null 2>&1");
}

// --- search path ------------------------------------------------------------------

class SearchPathTest : public SessionTest {};

TEST_F(SearchPathTest, SwitchesBetweenCatalogueAndOperationsSchemas) {
  std::string operations = schema() + "_k";
  exec("create schema " + operations);
  exec("create table " + operations + ".watch_dog ( a integer )");
  exec("create table " + schema() + ".product ( a integer )");
  EnvironmentGuard guard({"KARVEL_SCHEMA"});
  setenv("KARVEL_SCHEMA", ("\t" + operations + " ").c_str(), 1);

  Boolean exists = 0;
  ASSERT_TRUE(set_search_path(1, nullptr));
  EXPECT_STREQ(current_schema, operations.c_str());
  EXPECT_STREQ(KARVEL_schema, operations.c_str());
  ASSERT_TRUE(table_exists("watch_dog", &exists));
  EXPECT_TRUE(exists);
  ASSERT_TRUE(table_exists("product", &exists));
  EXPECT_FALSE(exists);

  ASSERT_TRUE(set_search_path(0, nullptr));
  EXPECT_STREQ(current_schema, schema().c_str());
  ASSERT_TRUE(table_exists("product", &exists));
  EXPECT_TRUE(exists);

  // A failed switch reports and puts the catalogue schema back on the path.
  unsetenv("KARVEL_SCHEMA");
  std::string out;
  EXPECT_FALSE(captured([] { return set_search_path(1, nullptr); }, &out));
  EXPECT_EQ(user_msg.option, 301);
  EXPECT_NE(out.find("Environment variable KARVEL_SCHEMA not defined"), std::string::npos) << out;
  ASSERT_TRUE(table_exists("product", &exists));
  EXPECT_TRUE(exists);

  // Option 2 never reports.
  EXPECT_TRUE(captured([] { return set_search_path(2, nullptr); }, &out));
  EXPECT_EQ(out, "");
  exec("drop schema " + operations + " cascade");
}

// --- transactions, locks, grants ---------------------------------------------------

TEST_F(SessionOpenTest, TransactionsRollBackAndCommit) {
  exec("create table " + schema() + ".t ( a integer )");
  ASSERT_TRUE(database_begin_work());
  ASSERT_TRUE(database_lock_table(0, "t"));
  // The exclusive lock is visible to others until the rollback.
  EXPECT_EQ(
      query_value("select count(*) from pg_locks l join pg_class c on c.oid = l.relation "
                  "where c.relname = 't' and l.mode = 'ExclusiveLock' and c.relnamespace = '" +
                  schema() + "'::regnamespace"),
      "1");
  ASSERT_TRUE(database_rollback_work());
  ASSERT_TRUE(database_begin_work());
  ASSERT_TRUE(database_lock_table(1, "t"));
  ASSERT_TRUE(database_commit_work());
}

// A statement whose release the server refused inside an aborted transaction
// stays on the server; preparing the name again afterwards must still work.
TEST_F(SessionOpenTest, StatementReleasedInAnAbortedTransactionCanBePreparedAgain) {
  ASSERT_TRUE(database_begin_work());
  ASSERT_TRUE(pg_prepare("session_refused_release", "select 1"));
  EXPECT_FALSE(pg_exec("select 1 / 0", nullptr, nullptr));
  EXPECT_FALSE(pg_release("session_refused_release"));
  ASSERT_TRUE(database_rollback_work());
  EXPECT_FALSE(pg_is_prepared("session_refused_release"));

  ASSERT_TRUE(pg_prepare("session_refused_release", "select 2"));
  pg_result_ptr result;
  ASSERT_TRUE(pg_execute("session_refused_release", nullptr, &result));
  EXPECT_STREQ(PQgetvalue(result.get(), 0, 0), "2");
  EXPECT_TRUE(pg_release("session_refused_release"));
}

TEST_F(SessionOpenTest, RefusedNamesOfLocksGrantsAndOwnership) {
  struct name_case {
    const char *name;
    const char *text;
  };
  const name_case lock_cases[] = {{"", "Table not specified"},
                                  {"t; drop table x", "Invalid SQL identifier t; drop table x"},
                                  {"1t", "Invalid SQL identifier 1t"}};
  std::string out;
  for (const auto &c : lock_cases) {
    EXPECT_FALSE(captured([&] { return database_lock_table(0, c.name); }, &out));
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    // The text the name check composed is still readable after the call.
    ASSERT_NE(user_msg.text, nullptr);
    EXPECT_STREQ(user_msg.text, c.text);
    EXPECT_FALSE(captured([&] { return database_unlock_table(c.name); }, &out));
    if (c.name[0] != '\0') {
      EXPECT_STREQ(user_msg.text, c.text);
    }
  }
  const name_case grant_cases[] = {{"", "Empty string passed in as argument"},
                                   {"t to public; drop table x", "Invalid SQL identifier"}};
  for (const auto &c : grant_cases) {
    EXPECT_FALSE(captured([&] { return grant_public(c.name); }, &out));
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_FALSE(captured([&] { return alter_owner_to_group(c.name); }, &out));
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
  EXPECT_FALSE(captured([] { return grant_public(nullptr); }, &out));
  EXPECT_NE(out.find("NULL pointer passed in as argument"), std::string::npos) << out;
}

TEST_F(SessionOpenTest, GrantAndOwnershipOnRealTable) {
  exec("create table " + schema() + ".g ( a integer )");
  ASSERT_TRUE(grant_public("g"));
  EXPECT_EQ(query_value("select has_table_privilege('public', '" + schema() + ".g', 'select')"),
            "t");
  // The test user belongs to no role with CREATE on the schema: nothing to do.
  char role[128] = "x";
  ASSERT_TRUE(alter_owner_to_group_01(role));
  EXPECT_STREQ(role, "");
  EXPECT_TRUE(alter_owner_to_group("g"));
}

// --- serial sequences ---------------------------------------------------------------

TEST_F(SessionOpenTest, SerialSequenceNextAndSetValue) {
  exec("create table " + schema() + ".s ( id serial , n integer )");
  char sequence[256];
  ASSERT_TRUE(get_serial_sequence("s", "id", sequence));
  EXPECT_NE(std::string(sequence).find("s_id_seq"), std::string::npos);
  ASSERT_TRUE(get_serial_sequence("s", "n", sequence));
  EXPECT_STREQ(sequence, "");

  int32_t value = 0;
  ASSERT_TRUE(get_serial_value("s", "id", &value));
  EXPECT_EQ(value, 1);
  ASSERT_TRUE(set_serial_value("s", "id", 101));
  exec("insert into " + schema() + ".s ( n ) values ( 0 )");
  EXPECT_EQ(query_value("select max(id) from " + schema() + ".s"), "101");
  // 1 is a value like any other (the value-minus-one form could not set it).
  ASSERT_TRUE(set_serial_value("s", "id", 1));
  ASSERT_TRUE(get_serial_value("s", "id", &value));
  EXPECT_EQ(value, 1);

  std::string out;
  EXPECT_FALSE(captured([] { return set_serial_value("s", "n", 5); }, &out));
  EXPECT_NE(out.find("Unable to set next serial value of 5 for table s column \"n\""),
            std::string::npos)
      << out;
  EXPECT_FALSE(captured([&] { return get_serial_sequence(nullptr, "id", sequence); }, &out));
  EXPECT_EQ(user_msg.id, 1);
  EXPECT_NE(out.find("NULL argument passed into function"), std::string::npos) << out;
}
