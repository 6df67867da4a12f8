// The command-line parser: every kind, its consumption of arguments, the
// counters it leaves and its reports.
#include "test_support.h"

#include <string>
#include <vector>

namespace {

using orven_test::StdoutCapture;

// One row of the parser table: what goes into a single command_line call and the state expected
// afterwards. The rows build their own argument vector, so they need no order among themselves.
struct parse_case {
  const char *name;
  const char *kind;
  std::vector<std::string> words;  // after the program name
  const char *word_list;           // string_arg before the call ("" none)
  // Starting value of the unsigned output. The archive rows set 7, but the loop doesn't compare it
  // afterwards; the Values test checks what archive writes there.
  uint32_t unsigned_before;
  // The limit counts the terminating null: with 64, a word of 63 characters passes and one of 64
  // is refused as too long.
  int32_t string_size;
  bool result;
  // The index of the next argument to read. The loop starts it at 1, past the program name, so 1
  // here means that nothing was consumed.
  int32_t loc_after;
  // The count starts at 0 and is separate from loc: a plain string argument moves loc to 2 yet
  // leaves this at 0.
  int32_t minimum_after;
  std::string report;  // part of what is printed ("" nothing)
};

// Routing kinds write to the global user_msg, so it is reset before each test; otherwise one
// test's destination or status would carry over into the next.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { orven_test::reset_user_msg(); }
};

TEST_F(CommandLine, KindsConsumeAndCount) {
  // A failure may leave the counters half advanced. For DMS with 45, -30, 0 the degrees are
  // consumed, so loc is 2, while minimum already stands at 3 for the whole group.
  const parse_case cases[] = {
      {"optional word found",
       "case optional",
       {"-table_load"},
       "-table_create -table_load",
       0,
       64,
       true,
       2,
       1,
       ""},
      {"a prefix is no word",
       "case optional",
       {"-table_c"},
       "-table_create -table_load",
       0,
       64,
       true,
       1,
       0,
       ""},
      {"optional word absent", "case optional", {}, "-install", 0, 64, true, 1, 0, ""},
      {"case without match",
       "case",
       {"-x"},
       "-a -b",
       0,
       64,
       false,
       1,
       0,
       "Command line arguments -a -b expected"},
      {"case missing", "case", {}, "-a -b", 0, 64, false, 1, 0, "Invalid array index"},
      {"routing other word", "email or stdout", {"-remove"}, "", 0, 64, true, 1, 0, ""},
      {"63 characters pass", "string argument", {std::string(63, 'a')}, "", 0, 64, true, 2, 0, ""},
      {"64 characters refused",
       "string argument",
       {std::string(64, 'a')},
       "",
       0,
       64,
       false,
       1,
       0,
       std::string(64, 'a') + " too long"},
      {"string missing", "string argument", {}, "", 0, 64, false, 1, 0, "Invalid array index"},
      {"long not a number",
       "long argument",
       {"12x"},
       "",
       0,
       64,
       false,
       1,
       0,
       "12x is an invalid integer"},
      {"unsigned negative",
       "unsigned long argument",
       {"-3"},
       "",
       0,
       64,
       false,
       1,
       0,
       "-3 is an invalid unsigned integer"},
      {"double", "double argument", {"2.5"}, "", 0, 64, true, 2, 0, ""},
      {"new", "new or old", {"-n"}, "", 0, 64, true, 2, 1, ""},
      {"old", "new or old", {"-o"}, "", 0, 64, true, 2, 0, ""},
      {"neither new nor old",
       "new or old auto",
       {"-x"},
       "",
       0,
       64,
       false,
       1,
       0,
       "Command line arguments -n or -o expected"},
      {"archive temporary", "archive", {"-t", "30"}, "", 7, 64, true, 3, 2, ""},
      {"archive permanent", "archive", {"-p", "30"}, "", 7, 64, true, 2, 1, ""},
      {"archive other", "archive", {"-x"}, "", 7, 64, true, 1, 0, ""},
      {"dms", "processing region DMS", {"45", "30", "0"}, "", 0, 64, true, 4, 3, ""},
      {"dms negative minutes",
       "processing region DMS",
       {"45", "-30", "0"},
       "",
       0,
       64,
       false,
       2,
       3,
       "-30 is an invalid unsigned integer"},
      {"unknown kind", "no such kind", {"x"}, "", 0, 64, false, 1, 0, "Programmer error"},
  };
  for (const parse_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> storage = {"program"};
    storage.insert(storage.end(), c.words.begin(), c.words.end());
    std::vector<char *> argv;
    // The pointers refer into storage, so storage must not grow or be changed after this loop, or
    // argv would dangle.
    for (std::string &word : storage) argv.push_back(&word[0]);
    // The closing null is not counted: argc comes from storage, so one word gives argc 2 and three
    // entries in argv.
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    int32_t loc = 1, minimum = 0, long_arg = 0;
    uint32_t unsigned_arg = c.unsigned_before;
    double double_arg = 0.0;
    unsigned char char_arg = 77;
    char string_arg[128];
    // string_arg is both input and output: the case kinds read their word list from it, the string
    // kind writes its result there. It must therefore be filled afresh before the call.
    snprintf(string_arg, sizeof string_arg, "%s", c.word_list);
    StdoutCapture capture;
    Boolean ok = command_line(GO_COMPUTE, c.kind, &minimum, argc, argv.data(), &loc, &double_arg,
                              &long_arg, &unsigned_arg, &char_arg, string_arg, c.string_size);
    // Capture ends before the first expectation, so that failure messages of the test framework
    // don't land in the text being compared.
    std::string out = capture.stop();
    EXPECT_EQ(ok != 0, c.result);
    EXPECT_EQ(loc, c.loc_after);
    EXPECT_EQ(minimum, c.minimum_after);
    if (!c.report.empty())
      EXPECT_NE(out.find(c.report), std::string::npos) << out;
    else
      EXPECT_EQ(out, "");
  }
}

// The values each kind leaves in its output places.
TEST_F(CommandLine, Values) {
  // Writable arrays, since argv takes char pointers. The four calls below share one loc and must
  // keep this order: it goes 1, 2, 3, 5 and ends at 8.
  char w0[] = "p", w1[] = "-table_load", w2[] = "  name\t", w3[] = "-t", w4[] = "30";
  char w5[] = "45", w6[] = "30", w7[] = "0";
  char *argv[] = {w0, w1, w2, w3, w4, w5, w6, w7, nullptr};
  int32_t loc = 1, minimum = 0, long_arg = 0;
  uint32_t unsigned_arg = 5;
  double double_arg = 0.0;
  unsigned char choice = 0;
  char words[] = " -table_create -table_load ";
  ASSERT_TRUE(command_line(GO_COMPUTE, "case optional", &minimum, 8, argv, &loc, nullptr, nullptr,
                           nullptr, &choice, words, sizeof words));
  // The choice is the zero-based position in the word list, so -table_load, the second word, gives
  // 1. The blanks around the list don't count as words.
  EXPECT_EQ(choice, 1);
  char name[64];
  ASSERT_TRUE(command_line(GO_COMPUTE, "string argument", &minimum, 8, argv, &loc, nullptr, nullptr,
                           nullptr, nullptr, name, sizeof name));
  // The blanks and the tab around the argument are stripped.
  EXPECT_STREQ(name, "name");
  ASSERT_TRUE(command_line(GO_COMPUTE, "archive", &minimum, 8, argv, &loc, nullptr, &long_arg,
                           &unsigned_arg, nullptr, nullptr, 0));
  // With -t the number 30 comes back twice: negated in the signed output, and as it stands in the
  // unsigned one, replacing the earlier 5.
  EXPECT_EQ(long_arg, -30);
  EXPECT_EQ(unsigned_arg, 30u);
  ASSERT_TRUE(command_line(GO_COMPUTE, "processing region DMS", &minimum, 8, argv, &loc,
                           &double_arg, nullptr, nullptr, nullptr, nullptr, 0));
  // 45 degrees, 30 minutes and 0 seconds: 45 + 30/60 + 0/3600 = 45.5.
  EXPECT_DOUBLE_EQ(double_arg, 45.5);
  EXPECT_EQ(loc, 8);
}

TEST_F(CommandLine, RoutingAndCounts) {
  char w0[] = "p", w1[] = "-e", w2[] = "x";
  char *argv[] = {w0, w1, w2, nullptr};
  int32_t loc = 1, minimum = 0;
  ASSERT_TRUE(command_line(GO_COMPUTE, "email or stdout", &minimum, 3, argv, &loc, nullptr, nullptr,
                           nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(user_msg.destination, UM_MAIL);
  EXPECT_EQ(user_msg.status, 0);
  EXPECT_EQ(loc, 2);
  orven_test::reset_user_msg();
  char q[] = "-q";
  argv[1] = q;
  // The first call moved loc past the option, so both counters go back to their start for the
  // replaced argv[1] to be read.
  loc = 1;
  minimum = 0;
  ASSERT_TRUE(command_line(GO_COMPUTE, "email or stdout", &minimum, 3, argv, &loc, nullptr, nullptr,
                           nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(user_msg.destination, UM_STDOUT);
  EXPECT_EQ(user_msg.status, 0);
  orven_test::reset_user_msg();

  // Initialisation tests the length only; termination wants every word used.
  minimum = 4;
  // One capture spans the three calls below, so the searches at the end show that each text was
  // printed, not by which call.
  StdoutCapture capture;
  EXPECT_FALSE(command_line(GO_INITIALIZE, nullptr, &minimum, 3, argv, &loc, nullptr, nullptr,
                            nullptr, nullptr, nullptr, 0));
  // Here argc is given as 5 although argv still holds three words: the outcome is to rest on the
  // counts, 5 against 3 failing and 5 against 5 passing.
  minimum = 3;
  EXPECT_TRUE(command_line(GO_TERMINATE, nullptr, &minimum, 5, argv, &loc, nullptr, nullptr,
                           nullptr, nullptr, nullptr, 0) == 0);
  minimum = 5;
  EXPECT_TRUE(command_line(GO_TERMINATE, nullptr, &minimum, 5, argv, &loc, nullptr, nullptr,
                           nullptr, nullptr, nullptr, 0));
  std::string out = capture.stop();
  EXPECT_NE(out.find("Invalid number of command line options, 3 of 4 expected"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Invalid number of command line options, 5 of 3 expected"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Command line arguments decoded"), std::string::npos) << out;
}

}  // namespace
