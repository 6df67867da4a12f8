// Error reports without a display: standard error, the console prompt, the
// log file and the one-line Message on standard output.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cpublic.h"
#include "test_support.h"

namespace {

using orven_test::read_file;

// Feeds standard input from a text for one test.
class StdinFeed {
 public:
  explicit StdinFeed(const std::string &text) {
    int fds[2];
    if (pipe(fds) != 0) return;
    if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE();
    close(fds[1]);
    saved_ = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    clearerr(stdin);
  }
  ~StdinFeed() {
    dup2(saved_, 0);
    close(saved_);
    clearerr(stdin);
  }
  // What is left unread on standard input.
  std::string rest() {
    std::string text;
    for (int c; (c = getchar()) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  int saved_ = -1;
};

class ErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { BegError(); }
  void TearDown() override {
    EndError();
    EndFiler(-1);
  }
  orven_test::ScratchDir dir_;
};

int ok_calls = 0;
int count_ok(Widget, XtPointer data, XtPointer) {
  ok_calls += *static_cast<int *>(data);
  return 5;
}

TEST_F(ErrorTest, StandardErrorGetsThreeLines) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(Error(12, "read_config", "Cannot open file"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n ERROR in read_config\n       Cannot open file\n");
}

TEST_F(ErrorTest, FallbackTextAndCuts) {
  std::string text100(100, 't');
  std::string name50(50, 'n');
  struct {
    const char *fallback;
    const char *name;
    const char *text;
    std::string expected;
  } cases[] = {
      {"Program Error.\nCall Ostrel", "f", nullptr,
       "\n ERROR in f\n       Program Error.\nCall Ostrel\n"},
      {nullptr, nullptr, nullptr, "\n ERROR in \n       \n"},
      {nullptr, name50.c_str(), text100.c_str(),
       "\n ERROR in " + name50.substr(0, 40) + "\n       " + text100.substr(0, 80) + "\n"},
      // a per-cent sign in a text is data
      {nullptr, "fmt", "100%s done %n", "\n ERROR in fmt\n       100%s done %n\n"},
  };
  for (const auto &c : cases) {
    BegError();
    if (c.fallback) SetError("NULLMESSAGE", c.fallback);
    testing::internal::CaptureStderr();
    Error(0, c.name, c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
}

TEST_F(ErrorTest, ConsoleWaitsForEnter) {
  SetError("WAIT", "ON");
  StdinFeed feed("\nrest");
  orven_test::StdoutCapture out;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Error(1, "check_tmp", "Missing ORVEN_BASIN_DATA"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(
      out.stop(),
      "\n ERROR in check_tmp\n      msg Missing ORVEN_BASIN_DATA\n Press <Enter> to continue. \n");
  EXPECT_EQ(feed.rest(), "rest");
}

TEST_F(ErrorTest, KeysAreExactAndValuesMustBeON) {
  // Lower-case keys and values other than "ON" change nothing or turn off.
  EXPECT_EQ(SetError("wait", "ON"), 0);
  EXPECT_EQ(SetError("UNKNOWN", "ON"), 0);
  testing::internal::CaptureStderr();
  Error(0, "a", "b");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n ERROR in a\n       b\n");
  SetError("WAIT", "on");
  testing::internal::CaptureStderr();
  Error(0, "a", "b");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n ERROR in a\n       b\n");
  EXPECT_EQ(SetError("trace", "ON"), 0);
  EXPECT_EQ(GetError(), 0);
}

TEST_F(ErrorTest, WarningAndInformOnConsole) {
  for (const char *answer : {"y", "n"}) {
    StdinFeed feed(answer);
    orven_test::StdoutCapture out;
    EXPECT_EQ(Warning(3, "save", "Overwrite the file?"), 1) << answer;
    EXPECT_EQ(out.stop(), "\n Overwrite the file?\n Yes or No ? \n");
  }

  int weight = 1;
  ok_calls = 0;
  EXPECT_EQ(SetInformCB("OK", count_ok, &weight), 0);
  for (int round = 0; round < 2; round++) {
    StdinFeed feed("x");
    orven_test::StdoutCapture out;
    EXPECT_EQ(Inform(0, "done", nullptr), 0);
    EXPECT_EQ(out.stop(), "\n \n Press any key \n");
  }
  // On the console the callback is kept: it ran at both reports.
  EXPECT_EQ(ok_calls, 2);
  EXPECT_EQ(SetInformCB("ok", nullptr, nullptr), 0);
}

TEST_F(ErrorTest, LogFileGetsEveryReport) {
  std::string log = dir_.file("errors.log");
  SetError("LOG", log.c_str());
  testing::internal::CaptureStderr();
  Error(0, "first", "one");
  Error(0, nullptr, nullptr);
  testing::internal::GetCapturedStderr();
  {
    StdinFeed feed("yx");
    orven_test::StdoutCapture out;
    Warning(0, "second", "two");
    Inform(0, "third", "three");
  }
  EXPECT_EQ(read_file(log),
            "** error in\nfirst\none\n** error in\n\n\n** error in\nsecond\ntwo\n"
            "** error in\nthird\nthree\n");
  // The handle is held until the module ends; a new start appends.
  EndError();
  testing::internal::CaptureStderr();
  SetError("LOG", log.c_str());
  Error(0, "fourth", "four");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(log).substr(read_file(log).size() - 24), "** error in\nfourth\nfour\n");
}

// A log for which no handle can be made is told on standard error and the
// process goes on; the report itself is not lost.
TEST_F(ErrorTest, UnusableLogDoesNotEndTheProcess) {
  SetError("LOG", "prn:");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Error(0, "step", "failed"), 0);
  EXPECT_EQ(Error(0, "again", "failed"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n ERROR in step\n       failed\n\n ERROR in ErrorLOG\n       \n"
            "\n ERROR in again\n       failed\n\n ERROR in ErrorLOG\n       \n");

  // A log path that cannot be written loses its lines silently.
  SetError("LOG", dir_.file("no/such/dir.log").c_str());
  testing::internal::CaptureStderr();
  Error(0, "x", "y");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n ERROR in x\n       y\n");
}

TEST_F(ErrorTest, MessageWithoutWidgetGoesToStandardOutput) {
  orven_test::StdoutCapture out;
  EXPECT_EQ(Message(0, "Loading layers"), 0);
  SetError("TALK", "OFF");
  EXPECT_EQ(Message(0, "not shown"), 0);
  SetError("TALK", "ON");
  EXPECT_EQ(Message(0, std::string(300, 'm').c_str()), 0);
  EXPECT_EQ(out.stop(), "Loading layers\n" + std::string(300, 'm') + "\n");
}

TEST(ErrorModule, EndAndRestart) {
  EXPECT_EQ(EndError(), 0);
  EXPECT_EQ(BegError(), 1);
  EXPECT_EQ(SetInform("TITLE", "NOTE"), 0);
  EXPECT_EQ(SetInform("OK", "Fine"), 0);
  EXPECT_EQ(SetInform("OTHER", "x"), 0);
  EXPECT_EQ(SetErrorCB("OK", count_ok, nullptr), 0);
  EXPECT_EQ(SetErrorCB("", count_ok, nullptr), 0);
  EXPECT_EQ(SetWarningCB("CANCEL", count_ok, nullptr), 0);
  EXPECT_EQ(BegError(), 1);  // a restart resets and releases
  EXPECT_EQ(EndError(), 0);
  EXPECT_EQ(EndError(), 0);
}

}  // namespace
