// A database test with the session of the table layer open on the test's
// own schema (ORVEN_DATABASE from the test run, ORVEN_SCHEMA the fixture's
// schema), and helpers to capture reports.
#ifndef ORVEN_DATABASE_FIXTURE_H
#define ORVEN_DATABASE_FIXTURE_H

// gtest first: the X headers behind common_external.h define None.
#include "test_support.h"

#include <cstdlib>
#include <string>

namespace orven_test {

class SessionTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    reset_user_msg();
    setenv("ORVEN_SCHEMA", schema().c_str(), 1);
    unsetenv("ORVEN_DATABASE_WAIT_SECONDS");
    ASSERT_TRUE(ORVEN_database(GO_OPEN, nullptr));
    opened_ = true;
  }
  void TearDown() override {
    if (opened_) {
      int32_t columns = 0, rows = 0;
      struct sqlda *row = nullptr;
      table_fetch_row(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                      nullptr, 0, &columns, &rows, &row);
      table_delete_rows(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                        nullptr, 0, &columns, &row);
      ORVEN_database(GO_CLOSE, nullptr);
    }
    DatabaseTest::TearDown();
  }

  // Runs a call with standard output captured; the report text lands in out.
  template <typename F>
  bool captured(F call, std::string *out) {
    StdoutCapture capture;
    bool ok = call();
    *out = capture.stop();
    return ok;
  }

  bool opened_ = false;
};

}  // namespace orven_test

#endif
