// What the system log receives, captured for real: the body runs in a child
// process whose private mount namespace puts a datagram socket of the test's
// own at /dev/log, so syslog(3) delivers its lines there instead of to the
// machine's log.  Nothing stays behind: the namespace ends with the child and
// the socket file is removed.  Needs the right to make a mount namespace
// (root in CI); without it the capture says why and tests skip.
#ifndef ORVEN_TEST_SYSLOG_CAPTURE_H
#define ORVEN_TEST_SYSLOG_CAPTURE_H

#include <functional>
#include <string>
#include <vector>

namespace orven_test {

// One datagram as syslog(3) sent it: "<PRI>Mmm dd hh:mm:ss ident[pid]: message".
struct syslog_line {
  std::string raw;
  int facility = -1;  // LOG_LOCAL0 .. as the facility code (LOG_FAC of PRI, shifted back)
  int priority = -1;  // LOG_ERR, LOG_DEBUG, ...
  std::string ident;
  long pid = 0;
  std::string message;
};

struct syslog_capture_result {
  bool ran = false;          // false: capture not possible here (see reason)
  std::string reason;        // why it could not run
  int child_status = -1;     // exit status of the child
  std::string child_stdout;  // what the body printed on standard output
  std::vector<syslog_line> lines;
};

// Runs `body` in a forked child with /dev/log captured; returns what the log
// received and what the body printed.
syslog_capture_result capture_syslog(const std::function<void()> &body);

// Splits one datagram into its parts; false when it is not in syslog(3) form.
bool parse_syslog_line(const std::string &raw, syslog_line *line);

}  // namespace orven_test

#endif
