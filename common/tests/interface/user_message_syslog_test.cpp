// The system-log destination as syslog(3) delivers it: the datagram that
// arrives at /dev/log (inside a private mount namespace), with its priority,
// facility, identity, process id and line.
#include "syslog_capture.h"
#include "test_support.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Checks what the reporter sends to the system log. For each row, capture_syslog runs a function
// in a child process that fills user_msg, sets the facility variable and calls user_message; the
// parent then compares the received datagram with the row. A second test gives a facility that is
// refused and expects no datagram, only a complaint on standard output.
struct log_case {
  const char *facility_name;
  int facility;
  int32_t option;
  const char *text;
  const char *function;
  int32_t id;
  // With 0 the option decides the priority: 101 arrives as LOG_ERR, 620 as LOG_DEBUG and 0 as
  // LOG_INFO. With option -1, level 5 gives LOG_NOTICE and level 4 gives LOG_ERR.
  int32_t log_level;
  int priority;
  // The expected single line: priority name, then function and id, then the text. A missing
  // function or a zero id is left out, so "pick" with 0 gives "pick:" and no function with 3 gives
  // "3:". Newlines become spaces and percent signs stay literal.
  const char *line;
};

const log_case CASES[] = {
    {"LOG_LOCAL3", LOG_LOCAL3, 101, "/data/a.hdr", "read_header", 2, 0, LOG_ERR,
     "ERROR: read_header:2: Unable to open file /data/a.hdr: No such file or directory"},
    {"LOG_LOCAL0", LOG_LOCAL0, 620, "", nullptr, 0, 0, LOG_DEBUG,
     "DEBUG: : Copying input file to output file"},
    {"LOG_LOCAL7", LOG_LOCAL7, -1, "disk 90% full", nullptr, 0, 5, LOG_NOTICE,
     "NOTICE: : disk 90% full"},
    {"LOG_LOCAL7", LOG_LOCAL7, -1, "disk %s full", nullptr, 0, 4, LOG_ERR, "ERROR: : disk %s full"},
    {"LOG_LOCAL1", LOG_LOCAL1, 0, "Select a layer", "pick", 0, 0, LOG_INFO,
     "INFO: pick: Select a layer"},
    {"LOG_LOCAL1", LOG_LOCAL1, 0, "line one\nline two", nullptr, 3, 7, LOG_DEBUG,
     "DEBUG: 3: line one line two"},
    {"LOG_LOCAL5", LOG_LOCAL5, 506, "orven", "fetch", 1, 0, LOG_ERR,
     "ERROR: fetch:1: Unable to select from PostgreSQL schema hydro:orven table: "
     "PostgreSQL error code 42P01 : relation \"t\" does not exist"},
};

TEST(UserMessageSyslogTest, LinesArriveWithPriorityFacilityAndIdentity) {
  for (const log_case &c : CASES) {
    SCOPED_TRACE(c.line);
    orven_test::syslog_capture_result result = orven_test::capture_syslog([&c] {
      orven_test::reset_user_msg();
      strcpy(database, "hydro");
      setenv("LUM_LOG_FACILITY", c.facility_name, 1);
      user_msg.destination = UM_SYSLOG;
      user_msg.module = "orven_hydro";
      user_msg.option = c.option;
      user_msg.text = c.text;
      user_msg.function = c.function;
      user_msg.id = c.id;
      user_msg.log_level = c.log_level;
      strcpy(user_msg.esql_state, "42P01");
      strcpy(user_msg.esql_text, "relation \"t\"\ndoes not exist");
      // The child prints its own process id, which the parent later compares with the one in the
      // datagram.
      printf("%ld", static_cast<long>(getpid()));
      // Set last, because the calls above may change errno, and the row for option 101 ends with
      // its text.
      errno = ENOENT;
      user_message();
    });
    if (!result.ran) GTEST_SKIP() << "system log capture not possible here: " << result.reason;
    ASSERT_EQ(result.child_status, 0);
    // One report must give one datagram, even where the text holds a newline.
    ASSERT_EQ(result.lines.size(), 1u) << result.child_stdout;
    const orven_test::syslog_line &line = result.lines[0];
    ASSERT_FALSE(line.ident.empty()) << "not in syslog form: " << line.raw;
    EXPECT_EQ(line.message, c.line);
    EXPECT_EQ(line.priority, c.priority);
    EXPECT_EQ(line.facility, c.facility);
    EXPECT_EQ(line.ident, "orven_hydro");
    EXPECT_EQ(std::to_string(line.pid), result.child_stdout);  // the process id is logged
  }
}

TEST(UserMessageSyslogTest, NothingIsLoggedWithoutAValidFacility) {
  orven_test::syslog_capture_result result = orven_test::capture_syslog([] {
    orven_test::reset_user_msg();
    // A real syslog facility, but outside the accepted LOG_LOCAL0 to LOG_LOCAL7.
    setenv("LUM_LOG_FACILITY", "LOG_USER", 1);
    user_msg.destination = UM_SYSLOG;
    user_msg.option = -1;
    user_msg.text = "lost";
    user_message();
  });
  if (!result.ran) GTEST_SKIP() << "system log capture not possible here: " << result.reason;
  EXPECT_TRUE(result.lines.empty());
  EXPECT_EQ(result.child_stdout,
            "orven_test\nuser_message\nInvalid log facility from LUM_LOG_FACILITY environment\n"
            "Valid syslog facilities are LOG_LOCAL0-7\n\n");
}

}  // namespace
