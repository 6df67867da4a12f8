// The frame without a display: configuration file and command line, the
// console form of error reports, window keys' arithmetic, application keys
// that act without Xt, and the window tree with its handle checks.
#include "test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "xinternal.h"
#include "zenkit.h"

namespace {

using orven_test::ScratchDir;
using orven_test::StdoutCapture;
using orven_test::write_file;

// One application per test program: it has no display, so it cannot be torn
// down (the tear-down ends a process without a top-level shell).
ADDR application(std::vector<std::string> words = {}) {
  static ADDR app = nullptr;
  static std::vector<std::string> kept;
  static std::vector<char *> argv;
  if (app == nullptr) {
    kept = {"/opt/orven/bin/frame_prog", "-ccfg", "-cxyz", "-colours", "-a"};
    for (std::string &word : kept) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    StdoutCapture quiet;
    app = init_application(nullptr, "Frame Test", static_cast<int>(kept.size()), argv.data());
    quiet.stop();
  }
  return app;
}

tAPPLICA *app_record() {
  return static_cast<tXWINDOW *>(application())->papp;
}

// --- configuration file ----------------------------------------------------------

struct split_row {
  const char *line;
  bool pair;
  const char *key;
  const char *value;  // nullptr: a key line without "="
};

TEST(ConfigLine, SplitsByTheFileRules) {
  const split_row rows[] = {
      {"# comment", false, "", ""},
      {"", false, "", ""},
      {"     ", false, "", ""},
      {"  DATABASE = orven  ", true, "DATABASE", "orven"},
      {"DATABASE=other", true, "DATABASE", "other"},
      {"RIVERS", true, "RIVERS", nullptr},
      {"TITLE = a = b", true, "TITLE", "a = b"},
      {"9KEY = x", false, "", ""},
      {"_KEY = x", false, "", ""},
      {"!KEY = x", false, "", ""},
      {"NAME = \"quoted\"", true, "NAME", "\"quoted\""},
      {"KEY\t= tab", true, "KEY\t", "tab"},
      {"TWO WORDS = v", true, "TWO WORDS", "v"},
      {"EMPTY =", true, "EMPTY", ""},
  };
  for (const split_row &row : rows) {
    std::string key, value;
    bool has_value = false;
    bool pair = xconfig_split_line(row.line, &key, &value, &has_value);
    ASSERT_EQ(pair, row.pair) << "|" << row.line << "|";
    if (!pair) continue;
    EXPECT_EQ(key, row.key) << row.line;
    EXPECT_EQ(has_value, row.value != nullptr) << row.line;
    if (row.value != nullptr) {
      EXPECT_EQ(value, row.value) << row.line;
    }
  }
}

TEST(Config, LoadsPairsInFileOrderFirstWins) {
  ScratchDir dir;
  write_file(dir.file("prog.cfg"),
             "# comment\n\n  DATABASE = orven  \nDATABASE=other\nRIVERS\nTITLE = a = b\n"
             "9KEY = x\n_KEY = x\nDatabase = lower\nNAME = \"q\"\r\n");
  ADDR app = application();
  ASSERT_EQ(init_config(app, dir.file("prog.cfg").c_str()), 1);
  char fallback[] = "default";
  struct {
    const char *key;
    const char *expected;  // nullptr: NULL
  } rows[] = {
      {"DATABASE", "orven"}, {" DATABASE ", "orven"}, {"RIVERS", nullptr},
      {"TITLE", "a = b"},    {"9KEY", "default"},     {"_KEY", "default"},
      {"Database", "lower"}, {"NAME", "\"q\""},       {"MISSING", "default"},
  };
  for (const auto &row : rows) {
    std::string key = row.key;
    char *value = get_config(app, &key[0], fallback);
    if (row.expected == nullptr) {
      EXPECT_EQ(value, nullptr) << row.key;
    } else {
      ASSERT_NE(value, nullptr) << row.key;
      EXPECT_STREQ(value, row.expected) << row.key;
    }
  }
  EXPECT_EQ(get_config(app, nullptr, fallback), nullptr);
  EXPECT_STREQ(app_record()->Configpath, dir.path().c_str());

  // Released: every lookup gives its default.
  EXPECT_EQ(free_config(app), 0);
  char key[] = "DATABASE";
  EXPECT_EQ(get_config(app, key, fallback), fallback);
}

TEST(Config, NoPathGivesAnEmptyTableAndFailuresArePrinted) {
  ADDR app = application();
  ASSERT_EQ(init_config(app, nullptr), 1);
  char key[] = "DATABASE", fallback[] = "d";
  EXPECT_EQ(get_config(app, key, fallback), fallback);

  ScratchDir dir;
  std::string missing = dir.file("absent.cfg");
  StdoutCapture capture;
  EXPECT_EQ(init_config(app, missing.c_str()), 0);
  EXPECT_EQ(init_config(nullptr, missing.c_str()), 0);
  EXPECT_EQ(get_config(nullptr, key, fallback), nullptr);
  std::string out = capture.stop();
  EXPECT_EQ(out, "Missing configuration file\n" + missing +
                     " Error 1 in init_config\nError 1 in init_config\nError 1 in get_config\n");
  EXPECT_EQ(get_config(app, key, fallback), fallback);
}

// Only a regular file read whole is a configuration: a directory, a fifo,
// a file that fails on read or one that cannot be opened leaves no table (the programs then end
// with their terminal error 3), a fifo at once rather than when another
// program writes to it; a setting after a line longer than the filer's
// buffer is read, and nothing of that line's tail becomes a setting.
TEST(Config, DirectoriesFifosAndUnreadableFilesAreRefusedLongLinesReadWhole) {
  ScratchDir dir;
  ADDR app = application();
  char key[] = "THEME", fallback[] = "d";
  std::string folder = dir.file("karvel.cfg");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string fifo = dir.file("karvel.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string locked = dir.file("locked.cfg");
  write_file(locked, "THEME = 3\n");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  const bool root = geteuid() == 0;  // root reads a file of mode 0
  // A file that opens but fails on read: the process's own memory.
  std::string memory = dir.file("memory.cfg");
  ASSERT_EQ(symlink("/proc/self/mem", memory.c_str()), 0);
  // Each with the system's reason, as the other readers say it.
  std::vector<std::pair<std::string, std::string>> refused = {
      {folder, "Is a directory"}, {fifo, "Not a regular file"}, {memory, "Input/output error"}};
  if (!root) refused.push_back({locked, "Permission denied"});
  StdoutCapture capture;
  std::string expected;
  alarm(60);  // a wait on the fifo fails the test
  for (const auto &r : refused) {
    const std::string &path = r.first;
    EXPECT_EQ(init_config(app, path.c_str()), 0) << path;
    EXPECT_EQ(get_config(app, key, fallback), fallback) << path;
    expected +=
        "Unreadable configuration file\n" + path + "\n" + r.second + " Error 1 in init_config\n";
  }
  alarm(0);
  EXPECT_EQ(capture.stop(), expected);

  write_file(dir.file("long.cfg"),
             "ONE = 1\nNOTE = " + std::string(3991, 'n') + " THEME = 9\nTWO = 2\n");
  ASSERT_EQ(init_config(app, dir.file("long.cfg").c_str()), 1);
  char one[] = "ONE", two[] = "TWO", note[] = "NOTE";
  EXPECT_STREQ(get_config(app, one, nullptr), "1");
  EXPECT_STREQ(get_config(app, two, nullptr), "2");
  EXPECT_EQ(get_config(app, key, fallback), fallback) << "a piece of a line became a setting";
  ASSERT_NE(get_config(app, note, nullptr), nullptr);
  EXPECT_EQ(std::string(get_config(app, note, nullptr)), std::string(3991, 'n') + " THEME = 9");
  free_config(app);
}

// A configuration file as editors on other systems save it loads as the
// user wrote it, or is refused naming the line it cannot read; it never
// loses a key without a word (DATABASE, the first, would leave the program
// on the default database).  Every line-end form (line feed, carriage
// return and line feed, carriage return alone, mixed, none after the last
// line) with every start (no byte-order mark, one, two, half of one), a
// mark before a later key, and an overlong line.
TEST(Config, EveryFormOfAFileLoadsWholeOrNamesTheLineItCannotRead) {
  using namespace std::string_literals;
  ScratchDir dir;
  ADDR app = application();
  const std::vector<std::string> lines = {"DATABASE = orven", "# a note", "RFC = DEMO",
                                          "THEME = 3"};
  struct line_end {
    const char *name;
    std::string text;  // between lines; "mixed" cycles through the three
  } ends[] = {{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}, {"mixed", ""}};
  struct start {
    const char *name;
    std::string mark;
    const char *refusal;  // of line 1; nullptr: loads
  } starts[] = {{"no mark", "", nullptr},
                {"one mark", "\xEF\xBB\xBF", nullptr},
                {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF", nullptr},
                {"half a mark", "\xEF\xBB", "begins with part of a byte-order mark"}};
  const std::string path = dir.file("forms.cfg");
  char database[] = "DATABASE", rfc[] = "RFC", theme[] = "THEME", fallback[] = "d";
  for (const line_end &e : ends)
    for (const start &s : starts)
      for (bool last_end : {true, false}) {
        SCOPED_TRACE(std::string(e.name) + ", " + s.name + (last_end ? "" : ", none at the end"));
        const char *mixed[] = {"\n", "\r\n", "\r"};
        std::string text = s.mark;
        for (size_t k = 0; k < lines.size(); ++k) {
          text += lines[k];
          if (k + 1 < lines.size() || last_end) text += e.text.empty() ? mixed[k % 3] : e.text;
        }
        write_file(path, text);
        StdoutCapture capture;
        const int loaded = init_config(app, path.c_str());
        const std::string said = capture.stop();
        if (s.refusal == nullptr) {
          ASSERT_EQ(loaded, 1) << said;
          EXPECT_EQ(said, "");
          EXPECT_STREQ(get_config(app, database, fallback), "orven");
          EXPECT_STREQ(get_config(app, rfc, fallback), "DEMO");
          EXPECT_STREQ(get_config(app, theme, fallback), "3");
          int32_t pairs = 0;
          for (tTT *pair = app_record()->pConfig; pair->arg != nullptr; ++pair) ++pairs;
          EXPECT_EQ(pairs, 3);
        } else {
          EXPECT_EQ(loaded, 0);
          EXPECT_EQ(said, "Configuration file line 1 " + std::string(s.refusal) + "\n" + path +
                              " Error 1 in init_config\n");
          EXPECT_EQ(get_config(app, database, fallback), fallback);
        }
      }

  // Later lines: a mark or part of one before a key names that line; before
  // a comment it is the comment's text; a line of 100,000 characters is one
  // value.
  struct {
    std::string contents;
    const char *refusal;  // nullptr: loads, THEME = 3
    long line;
  } later[] = {
      {"DATABASE = orven\n\xEF\xBB\xBFTHEME = 3\n"s, "begins with a byte-order mark", 2},
      {"DATABASE = orven\r\n\r\n  \xBB\xBFTHEME = 3\r\n"s, "begins with part of a byte-order mark",
       3},
      {"\xEF\xBB\xBF\xEF\xBB"
       "DATABASE = orven\nTHEME = 3\n"s,
       "begins with part of a byte-order mark", 1},
      {"DATABASE = orven\r# \xEF\xBB a note\r\xEF\xBB\r\xBF!\rTHEME = 3"s, nullptr, 0},
      {"DATABASE = orven\rNOTE = " + std::string(100000, 'n') + "\rTHEME = 3\r", nullptr, 0},
  };
  for (const auto &c : later) {
    SCOPED_TRACE(c.contents.substr(0, 60));
    write_file(path, c.contents);
    StdoutCapture capture;
    const int loaded = init_config(app, path.c_str());
    const std::string said = capture.stop();
    if (c.refusal == nullptr) {
      EXPECT_EQ(loaded, 1) << said;
      EXPECT_STREQ(get_config(app, database, fallback), "orven");
      EXPECT_STREQ(get_config(app, theme, fallback), "3");
    } else {
      EXPECT_EQ(loaded, 0);
      EXPECT_EQ(said, "Configuration file line " + std::to_string(c.line) + " " + c.refusal + "\n" +
                          path + " Error 1 in init_config\n");
    }
  }
  free_config(app);
}

// A line holding a NUL byte refuses the file, naming the line: read as
// text, the line would end at the byte ("RFC = DE\0MO" as RFC "DE").
TEST(Config, LinesHoldingANulByteRefuseTheFile) {
  using namespace std::string_literals;
  ScratchDir dir;
  ADDR app = application();
  struct {
    std::string contents;
    long line;
  } cases[] = {
      {"DATABASE = orven\nRFC = DE\0MO\nTHEME = 3\n"s, 2},
      {"\0RFC = DEMO\n"s, 1},
      {"# note\n\nRFC = DEMO\nTHEME = 3\0\n"s, 4},
      {"RFC = DEMO\nNOTE = " + std::string(5000, 'n') + "\0tail"s, 2},
  };
  const std::string path = dir.file("nul.cfg");
  char key[] = "RFC";
  for (const auto &c : cases) {
    write_file(path, c.contents);
    StdoutCapture capture;
    EXPECT_EQ(init_config(app, path.c_str()), 0) << c.line;
    EXPECT_EQ(capture.stop(), "Configuration file line " + std::to_string(c.line) +
                                  " holds a NUL byte\n" + path + " Error 1 in init_config\n");
    EXPECT_EQ(get_config(app, key, nullptr), nullptr) << c.line;
  }
}

// Pairs are appended in linear time: a file of 200,000 settings loads in a
// fraction of a second (counting the pairs again for every line took
// minutes), each setting found.  Processor time, so that a busy machine
// does not fail the test; the bound is generous for the sanitizer build.
TEST(Config, LongFilesLoadInLinearTime) {
  ScratchDir dir;
  ADDR app = application();
  const int lines = 200000;
  std::string text;
  text.reserve(static_cast<size_t>(lines) * 24);
  for (int i = 0; i < lines; ++i)
    text += "KEY" + std::to_string(i) + " = value " + std::to_string(i) + "\n";
  const std::string path = dir.file("long.cfg");
  write_file(path, text);
  const std::clock_t start = std::clock();
  ASSERT_EQ(init_config(app, path.c_str()), 1);
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  EXPECT_LT(seconds, 2.0) << "200,000 lines";
  int32_t pairs = 0;
  for (tTT *pair = app_record()->pConfig; pair->arg != nullptr; ++pair) ++pairs;
  EXPECT_EQ(pairs, lines);
  for (int i : {0, 1, lines / 2, lines - 1}) {
    std::string key = "KEY" + std::to_string(i);
    ASSERT_NE(get_config(app, &key[0], nullptr), nullptr) << key;
    EXPECT_EQ(std::string(get_config(app, &key[0], nullptr)), "value " + std::to_string(i));
  }
  free_config(app);
}

TEST(Config, ReplacingATableDropsTheOldPairs) {
  ScratchDir dir;
  write_file(dir.file("a.cfg"), "ONE = 1\n");
  write_file(dir.file("b.cfg"), "TWO = 2\n");
  ADDR app = application();
  ASSERT_EQ(init_config(app, dir.file("a.cfg").c_str()), 1);
  ASSERT_EQ(init_config(app, dir.file("b.cfg").c_str()), 1);
  char one[] = "ONE", two[] = "TWO";
  EXPECT_EQ(get_config(app, one, nullptr), nullptr);
  EXPECT_STREQ(get_config(app, two, nullptr), "2");
  free_config(app);
}

// --- command line ----------------------------------------------------------------------

TEST(Command, FirstWordWithTheOptionWins) {
  ADDR app = application();
  char fallback[] = "cfg-default";
  EXPECT_STREQ(get_command(app, "c", fallback), "cfg");
  EXPECT_STREQ(get_command(app, "co", fallback), "lours");
  EXPECT_STREQ(get_command(app, "a", fallback), "");
  EXPECT_EQ(get_command(app, "z", fallback), fallback);
  EXPECT_EQ(get_command(app, "C", fallback), fallback);  // exact case

  StdoutCapture capture;
  EXPECT_EQ(get_command(app, nullptr, fallback), nullptr);
  EXPECT_EQ(get_command(nullptr, "c", fallback), nullptr);
  EXPECT_EQ(capture.stop(),
            "Unrecoverable Error in get_command\n2\nUnrecoverable Error in get_command\n1\n");
}

TEST(Command, ProgramWithoutArgumentsGetsEveryDefault) {
  tAPPLICA *app = app_record();
  int32_t saved = app->argc;
  app->argc = 1;
  char fallback[] = "cfg";
  EXPECT_EQ(get_command(application(), "c", fallback), fallback);
  app->argc = saved;
}

TEST(ProgramInfo, NamePathAndWork) {
  ADDR app = application();
  EXPECT_STREQ(get_program_info(app, "NAME"), "frame_prog");
  EXPECT_STREQ(get_program_info(app, "PATH"), "/opt/orven/bin");
  EXPECT_STREQ(get_program_info(app, "WORK"), get_workdir());
  EXPECT_STREQ(get_program_info(app, "GRAYCOLORS"), "0");
  EXPECT_EQ(get_program_info(app, "name"), nullptr);
}

// --- error reports ------------------------------------------------------------------

TEST(ErrorReport, ConsoleTextBeforeRealisation) {
  std::string eighty(80, 'x');
  struct {
    const char *name;
    std::string text;
    std::string expected;
  } rows[] = {
      {"init_application", "Out of Memory",
       "Unrecoverable Error in init_application\nOut of Memory\n"},
      {nullptr, "Out of Memory", "Unrecoverable Error\nOut of Memory\n"},
      {"f", eighty, "Unrecoverable Error in f\n" + std::string(50, 'x') + "\n"},
      {"f", "100% sure %s", "Unrecoverable Error in f\n100% sure %s\n"},
  };
  for (const auto &row : rows) {
    StdoutCapture capture;
    xerror1(static_cast<tXWINDOW *>(application()), row.name, row.text.c_str());
    EXPECT_EQ(capture.stop(), row.expected);
  }
}

TEST(ErrorReport, TraceSwitchKeysAreExact) {
  ADDR app = application();
  EXPECT_EQ(set_xerror(app, "TRACEON"), 0);
  EXPECT_TRUE(app_record()->bErrTrace);
  EXPECT_EQ(set_xerror(app, "traceoff"), 0);
  EXPECT_TRUE(app_record()->bErrTrace);
  EXPECT_EQ(set_xerror(app, "TRACEOFF"), 0);
  EXPECT_FALSE(app_record()->bErrTrace);
  StdoutCapture capture;
  EXPECT_EQ(set_xerror(app, nullptr), -1);
  EXPECT_EQ(capture.stop(), "Unrecoverable Error in set_xerror\n2\n");
}

// --- keys ----------------------------------------------------------------------------

TEST(WindowKeys, SizeFractionsAndLedClamp) {
  struct {
    const char *value;
    int32_t expected;
  } sizes[] = {{"1.5", 1013}, {"0", 10},      {nullptr, 1013}, {"0.5", 512},
               {"0.01", 10},  {"0.99", 1013}, {"-2", 10},      {"abc", 10}};
  for (const auto &row : sizes)
    EXPECT_EQ(xwindow_size_fraction(row.value, 1024), row.expected)
        << (row.value ? row.value : "(null)");
  EXPECT_EQ(xclamp_leds(12), 9);
  EXPECT_EQ(xclamp_leds(-3), 0);
  EXPECT_EQ(xclamp_leds(4), 4);
}

TEST(ApplicationKeys, ActWithoutXt) {
  ADDR app = application();
  tAPPLICA *record = app_record();
  // PLACES: clamped to 1-9, the format rebuilt
  struct {
    const char *value;
    int32_t places;
    const char *format;
  } places[] = {{"12", 9, "%14.9f"}, {"0", 1, "%6.1f"}, {"4", 4, "%9.4f"}, {"-5", 1, "%6.1f"}};
  for (const auto &row : places) {
    EXPECT_EQ(set_application_data(app, "PLACES", row.value), 0);
    EXPECT_EQ(record->places, row.places) << row.value;
    EXPECT_STREQ(record->fmt10, row.format) << row.value;
  }
  // RADIX: 10 or 60, anything else keeps it
  EXPECT_EQ(reinterpret_cast<intptr_t>(get_application_info(app, "RADIX")), 60);
  EXPECT_EQ(set_application_data(app, "RADIX", "30"), 0);
  EXPECT_EQ(record->radix, 60);
  EXPECT_EQ(set_application_data(app, "RADIX", "10"), 0);
  EXPECT_EQ(reinterpret_cast<intptr_t>(get_application_info(app, "RADIX")), 10);
  set_application_data(app, "RADIX", "60");
  // UNITS: first letter E or M in any case
  EXPECT_EQ(set_application_data(app, "UNITS", "metric"), 0);
  EXPECT_EQ(reinterpret_cast<intptr_t>(get_application_info(app, "UNITS")), 'M');
  EXPECT_EQ(set_application_data(app, "UNITS", "x"), 0);
  EXPECT_EQ(record->units, 'M');
  EXPECT_EQ(set_application_data(app, "UNITS", "english"), 0);
  EXPECT_EQ(record->units, 'E');
  // TRACE
  StdoutCapture capture;
  EXPECT_EQ(set_application_data(app, "TRACE", "yes"), 0);
  EXPECT_TRUE(record->bPgmTrace);
  EXPECT_EQ(set_application_data(app, "TRACE", "no"), 0);
  EXPECT_FALSE(record->bPgmTrace);
  set_application_data(app, "TRACE", "Y");
  EXPECT_EQ(set_application_data(app, "TRACE", nullptr), 0);
  EXPECT_FALSE(record->bPgmTrace);
  EXPECT_EQ(set_application_data(app, "XYOREDER", "X"), 0);
  EXPECT_EQ(set_application_data(app, "places", "3"), -1);
  EXPECT_EQ(set_application_data(app, nullptr, "3"), -1);
  EXPECT_EQ(capture.stop(),
            "    . Set Program Trace On\n    . Set Program Trace On\n"
            "***** set_application_data To Be Implemented\n"
            "Unrecoverable Error in set_application_data\nCase Value Not in Range\n"
            "Unrecoverable Error in set_application_data\n2\n");
}

TEST(ApplicationDefaults, AsCreated) {
  tAPPLICA *record = app_record();
  EXPECT_STREQ(record->pReadyMsg, "Ready");
  EXPECT_STREQ(record->pWaitMsg, "Please wait...");
  EXPECT_STREQ(record->fmt60, "%d\xb0%02d'%02d\"");
  EXPECT_STREQ(record->spacer, ", ");
  EXPECT_EQ(record->nMaxWindows, 40);
  EXPECT_EQ(record->msgsize, 254u);
  EXPECT_EQ(record->xyorder, 'Y');
  EXPECT_TRUE(record->bInColor);
  tXWINDOW *main = record->pwin;
  EXPECT_EQ(main->aa_wind, XOBJ_WINDOW);
  EXPECT_EQ(main->xid, main);
  EXPECT_EQ(main->cStyle, 'M');
  EXPECT_EQ(main->nMgn.x, 20);
  EXPECT_EQ(main->pStatbar->pMessage0[0], ' ');
  EXPECT_EQ(get_window_info(application(), "L"), reinterpret_cast<ADDR>(1));
  EXPECT_EQ(get_window_info(application(), "P"), nullptr);
}

// --- windows ------------------------------------------------------------------------------

// Frees what a test made under the main window.
struct WindowsTest : ::testing::Test {
  void TearDown() override {
    tXWINDOW *main = app_record()->pwin;
    while (main->child != nullptr) free_window(main->child->xid);
  }
};

TEST_F(WindowsTest, ReuseByParentTitleAndExactStyle) {
  ADDR app = application();
  ADDR first = init_window(app, "W", "Options");
  ASSERT_NE(first, nullptr);
  tXWINDOW *record = static_cast<tXWINDOW *>(first);
  EXPECT_EQ(record->cModal, 'N');
  record->bulletid = 7;
  EXPECT_EQ(init_window(app, "W", "Options"), first);
  EXPECT_TRUE(record->bRerun);
  EXPECT_EQ(record->bulletid, 0);
  ADDR lower = init_window(app, "w", "Options");
  EXPECT_NE(lower, first);
  EXPECT_EQ(static_cast<tXWINDOW *>(lower)->cModal, 'N');
  ADDR modal = init_window(app, "m", "Options");
  EXPECT_EQ(static_cast<tXWINDOW *>(modal)->cModal, 'Y');
  EXPECT_EQ(init_window(app, nullptr, "Options"), first);  // missing style means W
  EXPECT_NE(init_window(app, "W", "Other"), first);
  EXPECT_EQ(app_record()->nWindows, 4);

  // Nesting level and parent
  ADDR inner = init_window(modal, "M", "Inner");
  EXPECT_EQ(get_window_info(inner, "L"), reinterpret_cast<ADDR>(3));
  EXPECT_EQ(get_window_info(inner, "p"), modal);
  EXPECT_EQ(set_window_data(inner, "USERDATA", "payload"), 0);
  EXPECT_STREQ(static_cast<char *>(get_window_info(inner, "U")), "payload");
}

TEST_F(WindowsTest, RefusalsAreReported) {
  ADDR app = application();
  StdoutCapture capture;
  EXPECT_EQ(init_window(nullptr, "W", "T"), nullptr);
  EXPECT_EQ(init_window(app, "W", nullptr), nullptr);
  EXPECT_EQ(init_window(app, "X", "T"), nullptr);
  EXPECT_EQ(set_window_call(app, "Z", nullptr, nullptr), -1);
  EXPECT_EQ(set_window_call(app, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(get_window_widget_ptr(app, "Q"), nullptr);
  EXPECT_EQ(capture.stop(),
            "Unrecoverable Error in init_window\n1\n"
            "Unrecoverable Error in init_window\n3\n"
            "Unrecoverable Error in init_window\n2\n"
            "Unrecoverable Error in set_window_call\nCase Value Not in Range\n"
            "Unrecoverable Error in set_window_call\n2\n"
            "Unrecoverable Error in get_window_widget_ptr\nCase Value Not in Range\n");
}

// The zooms that need the map viewer refuse a handle that is no window
// ("1") and a window without a map (each its own step), under their own
// names, before they read anything.
TEST_F(WindowsTest, ZoomsWithoutAMapViewerAreRefused) {
  ADDR plain = init_window(application(), "W", "No map");
  ASSERT_NE(plain, nullptr);
  const tNEWS view = {40.1, -98.9, -99.1, 39.9};
  const struct {
    const char *name;
    const char *no_viewer;
    int (*zoom)(ADDR, const tNEWS *);
  } zooms[] = {
      {"zoom_full", "3", [](ADDR handle, const tNEWS *) { return zoom_full(handle); }},
      {"zoom_first_view", "v",
       [](ADDR handle, const tNEWS *fallback) { return zoom_first_view(handle, 0, 0, fallback); }},
      {"zoom_to_object", "v",
       [](ADDR handle, const tNEWS *) { return zoom_to_object(handle, 1, 1); }},
  };
  for (const auto &z : zooms) {
    SCOPED_TRACE(z.name);
    StdoutCapture capture;
    EXPECT_EQ(z.zoom(nullptr, &view), -1);
    EXPECT_EQ(z.zoom(plain, &view), -1);
    EXPECT_EQ(capture.stop(), std::string("Unrecoverable Error in ") + z.name + "\n1\n" +
                                  "Unrecoverable Error in " + z.name + "\n" + z.no_viewer + "\n");
  }
}

TEST_F(WindowsTest, FortyFirstChildIsRefused) {
  ADDR app = application();
  for (int i = 0; i < 40; ++i)
    ASSERT_NE(init_window(app, "W", ("Window " + std::to_string(i)).c_str()), nullptr) << i;
  StdoutCapture capture;
  EXPECT_EQ(init_window(app, "W", "One too many"), nullptr);
  EXPECT_EQ(capture.stop(), "Unrecoverable Error in xnew_xwindow\nwindow overflow\n");
  // a window found again is not a new one
  EXPECT_NE(init_window(app, "W", "Window 3"), nullptr);
  EXPECT_EQ(app_record()->nWindows, 40);
}

TEST_F(WindowsTest, FreedHandlesAreRefusedWithoutReadingThem) {
  ADDR app = application();
  ADDR outer = init_window(app, "W", "Outer");
  ADDR inner = init_window(outer, "W", "Inner");
  ADDR sibling = init_window(app, "W", "Sibling");
  EXPECT_EQ(free_window(outer), nullptr);
  EXPECT_EQ(app_record()->nWindows, 1);
  EXPECT_EQ(app_record()->pwin->child, sibling);
  // Neither the freed window nor its freed child is a handle any more; the
  // check never reads their memory (the address sanitizer would tell).
  StdoutCapture capture;
  EXPECT_EQ(set_window_call(outer, "S", nullptr, nullptr), -1);
  EXPECT_EQ(set_window_data(inner, "TITLE", "x"), -1);
  EXPECT_EQ(get_application_context(inner), nullptr);
  EXPECT_EQ(free_window(inner), nullptr);  // ignored
  EXPECT_EQ(capture.stop(),
            "Unrecoverable Error in set_window_call\n1\n"
            "Unrecoverable Error in set_window_data\n1\n"
            "Unrecoverable Error in gac\nAddress type\n");
  // Any pointer that is not a window, even one tagged 112, is refused.
  int32_t fake[64] = {112};
  EXPECT_EQ(xget_xwindow_structure(fake, nullptr), nullptr);
  EXPECT_EQ(get_application_context(app), app_record());
}

}  // namespace
