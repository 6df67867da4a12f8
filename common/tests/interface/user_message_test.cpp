// The reporter at the destinations that need no display: standard output,
// the mail cache, nowhere, and its own failures.
#include "test_support.h"

#include <regex.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using orven_test::reset_user_msg;
using orven_test::StdoutCapture;

// Checks the text the reporter produces without a display. A test fills the global user_msg, then
// report() sets errno, calls user_message and returns the captured output, which is mostly
// compared whole, down to the closing blank line. Mail reports are instead gathered in
// user_msg.error_cache, and standard output then shows only failures. The fixture resets the
// record, the mail variables and the database name around each of its tests; the last test uses no
// fixture and covers the report_failure helpers, which keep their own copy of the text.
class UserMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_user_msg();
    // The mail test sets these variables for the whole process, so they are removed here to keep
    // one test from deciding another's result.
    unsetenv("ORVEN_MAIL");
    unsetenv("ORVEN_MAIL_OUT_FWD");
    unsetenv("ORVEN_MAIL_OUT_GW");
    strcpy(database, "hydro");
  }
  void TearDown() override {
    reset_user_msg();
    database[0] = '\0';
  }

  // Reports with errno set to `error` on entry and returns what was printed.
  static std::string report(int error = ENOENT) {
    StdoutCapture capture;
    // Set after the capture has started, since starting it may itself change errno.
    errno = error;
    user_message();
    return capture.stop();
  }
};

TEST_F(UserMessageTest, BlockFormOnStandardOutput) {
  user_msg.option = 101;
  user_msg.text = "/data/a.hdr";
  user_msg.function = "read_header";
  user_msg.id = 2;
  EXPECT_EQ(report(),
            "Module:    orven_test\n"
            "Function:  read_header\n"
            "MessageID: 2\n"
            "Unable to open file /data/a.hdr\n"
            "No such file or directory\n"
            "\n");
}

// The first newline in expected ends the Module line. Codes with a database error end in three
// newlines, the others in two.
struct code_case {
  int32_t option;
  const char *text;
  const char *expected;  // what follows the Module line
};

TEST_F(UserMessageTest, CodeTextsAndWhatTheyAdd) {
  // The code decides what is added to the text. 118 and 101 append the errno text, 117 and 440 do
  // not, and the 5xx rows append the database error. A null text counts as empty, and percent
  // signs in a text are printed as they stand.
  const code_case cases[] = {
      {-1, "free %d text %s", "\nfree %d text %s\n\n"},
      {118, "whole text", "\nwhole text\nNo such file or directory\n\n"},
      {101, nullptr, "\nUnable to open file \nNo such file or directory\n\n"},
      {117, "x", "\nFile x does not exist\n\n"},
      {300, "dialog widgets array",
       "\nUnable to allocate dialog widgets array memory\nNo such file or directory\n\n"},
      {309, "1.2.3", "\n1.2.3 is an invalid real\n\n"},
      {440, "", "\nCursor position is busy\n\n"},
      {506, "orven",
       "\nUnable to select from PostgreSQL schema hydro:orven table\n"
       "PostgreSQL error code 42P01\nrelation \"t\" does not exist\n\n\n"},
      {512, "select 1",
       "\nUnable to prepare SQL statement \"select 1\"\n"
       "PostgreSQL error code 42P01\nrelation \"t\" does not exist\n\n\n"},
      {519, "as %s is",
       "\nas %s is\nPostgreSQL error code 42P01\nrelation \"t\" does not exist\n\n\n"},
      {623, "", "\nOutput file data range computed\n\n"},
  };
  for (const code_case &c : cases) {
    SCOPED_TRACE(c.option);
    // The reset comes first in each round, so that no field is carried over from the previous row
    // and the database texts are filled in afterwards.
    reset_user_msg();
    strcpy(user_msg.esql_state, "42P01");
    strcpy(user_msg.esql_text, "relation \"t\" does not exist");
    user_msg.option = c.option;
    user_msg.text = c.text;
    EXPECT_EQ(report(), std::string("Module:    orven_test") + c.expected);
  }
}

TEST_F(UserMessageTest, NotesFollowTheStatusFlag) {
  // Option 0 and the 403 below are notes, printed only while status is nonzero.
  user_msg.option = 0;
  user_msg.text = "hint";
  user_msg.status = 0;
  EXPECT_EQ(report(), "");
  user_msg.status = 1;
  EXPECT_EQ(report(), "Module:    orven_test\nhint\n\n");
  user_msg.option = 403;
  // This note starts with an extra empty line before its Module line, unlike option 0.
  EXPECT_EQ(report(), "\nModule:    orven_test\nDecoding command line arguments\n\n");
  // An error is printed whatever the flag says.
  user_msg.status = 0;
  user_msg.option = 114;
  EXPECT_EQ(report(), "Module:    orven_test\nBlank is an invalid file pathname\n\n");
}

TEST_F(UserMessageTest, ReporterFailuresArePrinted) {
  user_msg.option = 439;
  // The reporter's own failures use a bare form without labels: module, function, then the reason.
  EXPECT_EQ(report(), "orven_test\nuser_message\nuser_msg.option = 439 not defined\n\n");

  user_msg.option = -1;
  user_msg.text = "x";
  user_msg.destination = 7;
  EXPECT_EQ(report(), "orven_test\nuser_message\nUser message destination not defined\n\n");

  // The status label needs a parent widget, which this test has not set, so the failure falls back
  // to standard output.
  user_msg.destination = UM_STATUS_LABEL;
  EXPECT_EQ(report(), "orven_test\nuser_message\nParent widget not defined\n\n");

  // With an empty module name the failure starts at the function line, as there is no module to
  // print.
  user_msg.module = "";
  user_msg.destination = UM_STDOUT;
  EXPECT_EQ(report(), "user_message\nModule name not defined\n\n");

  // Nowhere means nothing at all, not even the module check.
  user_msg.destination = UM_NOWHERE;
  EXPECT_EQ(report(), "");
}

TEST_F(UserMessageTest, LengthLimitCountsEveryPiece) {
  user_msg.option = -1;
  // "Module:    orven_test" is 21 characters, the text piece 1 + n, the
  // closing empty line 2: 4071 characters of text fill the 4095 exactly.
  std::string text(4071, 'a');
  user_msg.text = text.c_str();
  EXPECT_EQ(report(), "Module:    orven_test\n" + text + "\n\n");

  text.push_back('a');
  user_msg.text = text.c_str();
  // The number is the count of the piece that did not fit. Module and text take 21 + 4073 = 4094,
  // and the closing piece, the third, would make 4096.
  EXPECT_EQ(report(), "orven_test\nuser_message\n3\nUser message too long\n\n");

  std::string long_text(4090, 'b');
  user_msg.text = long_text.c_str();
  user_msg.function = "f";
  // Again 3, but now the third piece is the text, because the Function line is the second: 21 + 13
  // + 4091 = 4125 is over 4095.
  EXPECT_EQ(report(), "orven_test\nuser_message\n3\nUser message too long\n\n");

  // The database piece is reserved with 40 characters beyond its texts.
  reset_user_msg();
  user_msg.option = 508;
  std::string state(15, 'S');
  strcpy(user_msg.esql_state, state.c_str());
  std::string db_text(255, 'e');
  strcpy(user_msg.esql_text, db_text.c_str());
  // Module 21, Function line 12 + n, code text 25, database piece 15 + 255 + 40.
  std::string function(4095 - 21 - 12 - 25 - (15 + 255 + 40), 'f');
  user_msg.function = function.c_str();
  // The database piece fits exactly; only the closing empty line is refused.
  EXPECT_EQ(report(), "orven_test\nuser_message\n5\nUser message too long\n\n");
  function.push_back('f');
  user_msg.function = function.c_str();
  // One more character in the function name leaves 309 for the database piece, which reserves 310,
  // so the fourth piece is refused.
  EXPECT_EQ(report(), "orven_test\nuser_message\n4\nUser message too long\n\n");
  // Three characters fewer bring the four pieces to 4093, and the closing 2 then reach 4095
  // exactly.
  function.resize(function.size() - 3);
  user_msg.function = function.c_str();
  std::string output = report();
  EXPECT_EQ(output.find("Module:    orven_test\nFunction:  " + function +
                        "\nUnable to declare cursor\n"
                        "PostgreSQL error code " +
                        state + "\n" + db_text + "\n\n\n"),
            0u)
      << output;
}

TEST_F(UserMessageTest, MailCacheKeepsErrorsWithTheirTime) {
  user_msg.destination = UM_MAIL;
  user_msg.option = 117;
  user_msg.text = "a.dat";
  EXPECT_EQ(report(),
            "orven_test\nuser_message\nEnvironment variable ORVEN_MAIL not defined\n"
            "\nFile a.dat does not exist\n");
  // Without a mail address the message is printed after the complaint and nothing is cached.
  EXPECT_EQ(user_msg.error_cache, nullptr);

  setenv("ORVEN_MAIL", "ops@example.org", 1);
  user_msg.option = 404;  // a note is dropped
  EXPECT_EQ(report(), "");
  EXPECT_EQ(user_msg.error_cache, nullptr);

  user_msg.option = 117;
  user_msg.function = "first";
  // Success is silent: the entry goes to the cache only. The second report below must be appended
  // to it, with a blank line between them.
  EXPECT_EQ(report(), "");
  user_msg.option = 101;
  user_msg.function = "second";
  user_msg.id = 3;
  // The percent sign must reach the cache unchanged, as it does on standard output.
  user_msg.text = "50% done";
  EXPECT_EQ(report(), "");
  ASSERT_NE(user_msg.error_cache, nullptr);
  // The C library's matcher (GCC 12 to 14 warn falsely inside std::regex
  // when optimising with the sanitizers).
  regex_t expected;
  ASSERT_EQ(
      regcomp(&expected,
              "^Time: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\nFunction:  first\n"
              "File a\\.dat does not exist\n\n"
              "Time: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\nFunction:  second\n"
              "MessageID: 3\nUnable to open file 50% done\nNo such file or directory$",
              REG_EXTENDED | REG_NOSUB),
      0);
  EXPECT_EQ(regexec(&expected, user_msg.error_cache, 0, nullptr, 0), 0) << user_msg.error_cache;
  regfree(&expected);

  // Forwarding without a gateway is reported after the entry is cached.
  setenv("ORVEN_MAIL_OUT_FWD", "1", 1);
  user_msg.option = 114;
  user_msg.function = nullptr;
  user_msg.id = 0;
  EXPECT_EQ(report(),
            "orven_test\nuser_message\nEnvironment variable ORVEN_MAIL_OUT_GW not defined\n"
            "\nBlank is an invalid file pathname\n");
  std::string cache = user_msg.error_cache;
  // The entry ends with its message and no newline after it: one newline and 33 characters of text
  // make the 34.
  EXPECT_EQ(cache.substr(cache.size() - 34), "\nBlank is an invalid file pathname");
  setenv("ORVEN_MAIL_OUT_GW", "gw", 1);
  // With both forwarding variables set the same report gives no complaint.
  EXPECT_EQ(report(), "");
}

TEST_F(UserMessageTest, InvalidLogFacilityIsPrinted) {
  user_msg.destination = UM_SYSLOG;
  user_msg.option = -1;
  user_msg.text = "x";
  // The name must match exactly. Besides the unset variable, the list tries a number past 7, a
  // facility that is not local, lower case and a trailing space.
  const char *values[] = {nullptr, "LOG_LOCAL8", "LOG_USER", "log_local1", "LOG_LOCAL1 "};
  for (const char *value : values) {
    if (value == nullptr)
      unsetenv("LUM_LOG_FACILITY");
    else
      setenv("LUM_LOG_FACILITY", value, 1);
    EXPECT_EQ(report(),
              "orven_test\nuser_message\nInvalid log facility from LUM_LOG_FACILITY environment\n"
              "Valid syslog facilities are LOG_LOCAL0-7\n\n")
        << (value ? value : "unset");
  }
  // The fixture does not remove this variable, so the test does it itself.
  unsetenv("LUM_LOG_FACILITY");
}

}  // namespace

namespace {

TEST(ReportFailure, KeepsTextAndErrnoAndReturnsFalse) {
  orven_test::reset_user_msg();
  orven_test::StdoutCapture capture;
  {
    char transient[32];
    strcpy(transient, "/no/such/file");
    errno = ENOENT;
    EXPECT_FALSE(report_failure(101, transient, "opener", 3));
    // Overwrites the caller's buffer once the report is made. If only the pointer had been kept,
    // the text checked below would read as a row of x.
    memset(transient, 'x', sizeof transient - 1);
  }
  EXPECT_STREQ(user_msg.text, "/no/such/file");
  // The formatted result becomes the kept text, with "%%" reduced to one percent sign, and must
  // not be formatted a second time when printed.
  EXPECT_FALSE(report_failure_format(-1, "former", 0, "%s has %d%%", "grid", 5));
  EXPECT_STREQ(user_msg.text, "grid has 5%");
  // Source and destination are the same text here, so it must not be cleared or released before it
  // has been copied.
  EXPECT_FALSE(report_failure(-1, user_msg.text, "again", 0));  // its own kept text
  EXPECT_STREQ(user_msg.text, "grid has 5%");
  std::string out = capture.stop();
  // Searched for rather than compared whole, because the capture holds three reports. The errno
  // text shows that the value set before the call reached the reporter.
  EXPECT_NE(out.find("Unable to open file /no/such/file\n" + std::string(strerror(ENOENT))),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Function:  former\ngrid has 5%"), std::string::npos) << out;
}

}  // namespace
