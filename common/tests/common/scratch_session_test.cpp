// Working copies in the scratch directory carry the tag of their program's
// session: a session killed (SIGKILL, SIGTERM) leaves copies that the next
// start of a program clears, and a live session's copies are never cleared
// by another's start.  Each session is a process of its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_system.h"
#include "replacement_file.h"
#include "scratch_copies.h"
#include "test_support.h"

namespace {

struct session {
  pid_t pid = -1;
  int control = -1;  // a byte written here ends the session through exit
  std::string tag;
  std::vector<std::string> copies;  // full paths
};

// A session in a process of its own: it starts, makes `count` working
// copies in the scratch directory (or, given `beside`, temporary files
// beside that file, its directory recorded first when `record`), names them
// to the parent, and waits to be ended: by a signal, or by exit with its
// files in place (end_by_exit).
// `in_scratch` more copies follow in the scratch directory.
session live_session(int count, const std::string &beside = "", bool record = true,
                     const char *hold = nullptr, int in_scratch = 0) {
  session s;
  int pipe_ends[2], control[2];
  if (pipe(pipe_ends) != 0) return s;
  if (pipe(control) != 0) return s;
  fflush(nullptr);  // nothing of the test's output written twice
  s.pid = fork();
  if (s.pid == 0) {
    close(pipe_ends[0]);
    close(control[1]);
    const std::string base =
        beside.empty() ? std::string(getenv("ORVEN_SCRATCH_PATH")) + "/work" : beside;
    if (!scratch_session_start()) _exit(2);
    if (!beside.empty() && record &&
        !scratch_session_directory(beside.substr(0, beside.rfind('/')).c_str()))
      _exit(5);
    const std::string tag = std::string(scratch_session_tag()) + "\n";
    if (write(pipe_ends[1], tag.data(), tag.size()) != static_cast<ssize_t>(tag.size())) _exit(4);
    const std::string scratch_base = std::string(getenv("ORVEN_SCRATCH_PATH")) + "/work";
    for (int i = 0; i < count + in_scratch; ++i) {
      const std::string &where = i < count ? base : scratch_base;
      std::vector<char> place(where.begin(), where.end());
      place.resize(ORVEN_PATH_SIZE, '\0');
      char name[ORVEN_PATH_SIZE] = "";
      if (!private_temporary_file(place.data(), name)) _exit(3);
      const std::string line = std::string(name) + "\n";
      if (write(pipe_ends[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        _exit(4);
    }
    if (hold != nullptr && !scratch_session_hold(hold)) _exit(6);
    close(pipe_ends[1]);
    char byte = 0;
    while (read(control[0], &byte, 1) < 0 && errno == EINTR) continue;
    exit(0);
  }
  close(control[0]);
  s.control = control[1];
  close(pipe_ends[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    if (s.tag.empty())
      s.tag = text.substr(at, end - at);
    else
      s.copies.push_back(text.substr(at, end - at));
  }
  return s;
}

// The start of another program's session, which then ends normally; given
// `looks_in`, it first clears the gone sessions' files there, as a program
// does in the directories it writes into.
void next_start(const std::string &looks_in = "") {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!looks_in.empty()) clear_gone_sessions_in(looks_in.c_str());
    _exit(scratch_session_start() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void end(session &s, int signal_number) {
  kill(s.pid, signal_number);
  int status = 0;
  waitpid(s.pid, &status, 0);
  s.pid = -1;
  close(s.control);
}

// The session ends through exit, as a program's every end but a signal
// does, without giving back any of its files first.
void end_by_exit(session &s) {
  ASSERT_EQ(write(s.control, "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(s.pid, &status, 0), s.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  s.pid = -1;
  close(s.control);
}

}  // namespace

TEST(ScratchSession, AKilledSessionsCopiesGoAtTheNextStartALiveOnesStay) {
  for (const int signal_number : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    orven_test::ScratchDir scratch;
    setenv("ORVEN_SCRATCH_PATH", scratch.path().c_str(), 1);
    // A user's files of the same forms: an untagged temporary name, and a
    // fifo at a session lock's name.
    const std::string users = scratch.file("Tmp1234500001.tmp");
    orven_test::write_file(users, "mine\n");
    const std::string fifo = scratch.file(".orven_session.s0123456789abcdef.lock");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    session killed = live_session(7), live = live_session(2);
    ASSERT_EQ(killed.copies.size(), 7u);
    ASSERT_EQ(live.copies.size(), 2u);
    for (const std::string &copy : killed.copies) {
      EXPECT_TRUE(orven_test::file_exists(copy));
      EXPECT_NE(copy.find("." + killed.tag + ".tmp"), std::string::npos) << copy;
    }
    end(killed, signal_number);
    next_start();
    for (const std::string &copy : killed.copies) EXPECT_FALSE(orven_test::file_exists(copy));
    for (const std::string &copy : live.copies) EXPECT_TRUE(orven_test::file_exists(copy));
    // The live one is killed too: the next start clears its copies.
    end(live, signal_number);
    next_start();
    for (const std::string &copy : live.copies) EXPECT_FALSE(orven_test::file_exists(copy));
    // No working copy is left, and no lock file of the killed sessions;
    // the user's files stay.
    std::vector<std::string> left;
    for (const std::string &name : orven_test::names_in(scratch.path()))
      if (name.compare(0, 3, "Tmp") == 0 || name == ".orven_session." + killed.tag + ".lock" ||
          name == ".orven_session." + live.tag + ".lock")
        left.push_back(name);
    EXPECT_EQ(left, std::vector<std::string>{"Tmp1234500001.tmp"});
    EXPECT_EQ(orven_test::read_file(users), "mine\n");
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    unsetenv("ORVEN_SCRATCH_PATH");
  }
}

// A session's temporary files beside the files they become, outside the
// scratch directory: the directory recorded in the session's lock file
// lets any next start clear a killed session's there; one not recorded is
// cleared by a start that looks there itself; nothing else is touched.
TEST(ScratchSession, AKilledSessionsFilesElsewhereGoALiveOnesAndAUsersStay) {
  struct start_case {
    const char *name;
    bool record;       // the session recorded its directory
    bool spoil_lock;   // its lock file then holds what no session writes
    bool start_looks;  // the next start looks in the directory itself
    bool cleared;      // the killed session's files go
    bool lock_left;    // its lock file stays, for a later start
  } cases[] = {
      {"recorded", true, false, false, true, false},
      {"not recorded, the start not looking", false, false, false, false, false},
      {"not recorded, the start looking", false, false, true, true, false},
      {"lock unreadable, the start not looking", true, true, false, false, true},
      // Nothing tells that a lock file it cannot read holds no replacement
      // still to be judged, whose files are to stay.
      {"lock unreadable, the start looking", true, true, true, false, true},
  };
  for (const int signal_number : {SIGKILL, SIGTERM})
    for (const start_case &c : cases) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + ", " + c.name);
      orven_test::ScratchDir scratch, data;
      setenv("ORVEN_SCRATCH_PATH", scratch.path().c_str(), 1);
      // A user's files of the same forms beside them: a name of the old
      // random form, an untagged temporary name, and a file tagged by a
      // session of which no lock file is found.
      const std::vector<std::pair<std::string, std::string>> users = {
          {"TmpABCDEF", "user's\n"},
          {"Tmp1234500001.tmp", "mine\n"},
          {"Tmp1234500002.s0123456789abcdef.tmp", "no lock\n"}};
      for (const auto &[name, text] : users) orven_test::write_file(data.file(name), text);

      session killed = live_session(3, data.file("storm.vog"), c.record);
      session live = live_session(2, data.file("other.vog"));
      ASSERT_EQ(killed.copies.size(), 3u);
      ASSERT_EQ(live.copies.size(), 2u);
      // A fifo at a name of the killed session's form.
      const std::string fifo = data.file("Tmp9999900000." + killed.tag + ".tmp");
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      for (const std::string &copy : killed.copies) {
        EXPECT_EQ(copy.rfind(data.path() + "/Tmp", 0), 0u) << copy;
        EXPECT_NE(copy.find("." + killed.tag + ".tmp"), std::string::npos) << copy;
      }
      end(killed, signal_number);
      const std::string lock = scratch.file(".orven_session." + killed.tag + ".lock");
      ASSERT_TRUE(orven_test::file_exists(lock));
      if (c.spoil_lock) orven_test::write_file(lock, orven_test::read_file(lock) + "spoilt");
      next_start(c.start_looks ? data.path() : "");
      for (const std::string &copy : killed.copies)
        EXPECT_EQ(orven_test::file_exists(copy), !c.cleared) << copy;
      EXPECT_EQ(orven_test::file_exists(lock), c.lock_left);
      for (const std::string &copy : live.copies) EXPECT_TRUE(orven_test::file_exists(copy));
      for (const auto &[name, text] : users)
        EXPECT_EQ(orven_test::read_file(data.file(name)), text);
      struct stat st;
      ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      // A start looking there while the other session lives leaves its files.
      next_start(data.path());
      for (const std::string &copy : live.copies) EXPECT_TRUE(orven_test::file_exists(copy));
      end(live, signal_number);
      next_start();
      for (const std::string &copy : live.copies) EXPECT_FALSE(orven_test::file_exists(copy));
      unsetenv("ORVEN_SCRATCH_PATH");
    }
}

// A killed session that held a replacement keeps every file of its
// session, and its lock file, from every cleaner until the replacement is
// judged; one not judged stays held, and once all are judged the session
// goes as any gone session does.
TEST(ScratchSession, AHeldReplacementKeepsAKilledSessionsFilesUntilItIsJudged) {
  struct judging {
    Boolean answer = False;
    std::vector<std::string> seen;
  };
  const auto judge = [](const char *record, void *data) {
    judging *j = static_cast<judging *>(data);
    j->seen.push_back(record);
    return j->answer;
  };
  const std::string record = "12345 2049 77 Tmp1234500001.s0123456789abcdef.tmp /data/a b.vog";
  for (const int signal_number : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    orven_test::ScratchDir scratch, data;
    setenv("ORVEN_SCRATCH_PATH", scratch.path().c_str(), 1);
    session killed = live_session(2, data.file("storm.vog"), true, record.c_str());
    ASSERT_EQ(killed.copies.size(), 2u);
    end(killed, signal_number);
    const std::string lock = scratch.file(".orven_session." + killed.tag + ".lock");
    auto all_stay = [&] {
      for (const std::string &copy : killed.copies) EXPECT_TRUE(orven_test::file_exists(copy));
      EXPECT_TRUE(orven_test::file_exists(lock));
    };
    next_start(data.path());
    all_stay();
    judging refused;
    settle_gone_sessions(judge, &refused);
    EXPECT_EQ(refused.seen, std::vector<std::string>{record});
    next_start(data.path());
    all_stay();
    judging settled;
    settled.answer = True;
    settle_gone_sessions(judge, &settled);
    EXPECT_EQ(settled.seen, std::vector<std::string>{record});
    EXPECT_EQ(orven_test::read_file(lock), "session " + killed.tag + "\n" + data.path() + "\n");
    next_start();
    for (const std::string &copy : killed.copies) EXPECT_FALSE(orven_test::file_exists(copy));
    EXPECT_FALSE(orven_test::file_exists(lock));
    unsetenv("ORVEN_SCRATCH_PATH");
  }
}

// Whether a session is gone is told by its lock file alone: a lock file
// that nobody holds and that begins with its session's line.  Every end
// through exit clears the session's files and then its lock file, or
// leaves both; a start clears a gone session's, then its lock file.  A
// file at a lock's name that no session wrote, and files whose session
// has no lock file, prove nothing: they stay, named.
TEST(ScratchSession, ALockFileIsTheSessionsProofUntilItsFilesAreGone) {
  enum how { live, killed, exited, exited_holding, lock_removed, lock_emptied, lock_of_another };
  struct lock_case {
    const char *name;
    how end;
    bool after_end;    // the session's files and lock file there once it ended
    bool after_start;  // and after the next start
    bool lock_after;   // its lock file there after the next start
    const char *note;  // what the next start's note says, "" for none
  } cases[] = {
      {"live: flock held", live, true, true, true, ""},
      {"killed: lock file left", killed, true, false, false, ""},
      {"ended by exit", exited, false, false, false, ""},
      // The replacement held is the next start's of vog to judge.
      {"ended by exit holding a replacement", exited_holding, true, true, true, ""},
      // A user's rm of a live session's lock file looks the same.
      {"lock file missing, files tagged", lock_removed, true, true, false, "no lock file"},
      {"lock file emptied by a user", lock_emptied, true, true, true,
       "no lock file that a session"},
      {"lock file naming another session", lock_of_another, true, true, true,
       "no lock file that a session"},
  };
  orven_test::reset_user_msg();
  for (const lock_case &c : cases) {
    SCOPED_TRACE(c.name);
    orven_test::ScratchDir scratch, data;
    setenv("ORVEN_SCRATCH_PATH", scratch.path().c_str(), 1);
    session s = live_session(2, data.file("storm.vog"), true,
                             c.end == exited_holding ? "1 2 3 - /data/storm.vog" : nullptr, 3);
    ASSERT_EQ(s.copies.size(), 5u);
    const std::string lock = scratch.file(".orven_session." + s.tag + ".lock");
    EXPECT_EQ(orven_test::read_file(lock).rfind("session " + s.tag + "\n", 0), 0u);
    if (c.end == exited || c.end == exited_holding) {
      ASSERT_NO_FATAL_FAILURE(end_by_exit(s));
    }
    if (c.end != live && c.end != exited && c.end != exited_holding) end(s, SIGKILL);
    if (c.end == lock_removed) {
      ASSERT_EQ(unlink(lock.c_str()), 0);
    }
    if (c.end == lock_emptied) {
      ASSERT_EQ(truncate(lock.c_str(), 0), 0);
    }
    if (c.end == lock_of_another)
      orven_test::write_file(lock, "session s0123456789abcdef\n" + data.path() + "\n");
    for (const std::string &copy : s.copies)
      EXPECT_EQ(orven_test::file_exists(copy), c.after_end) << copy;
    EXPECT_EQ(orven_test::file_exists(lock), c.after_end && c.end != lock_removed);

    orven_test::StdoutCapture capture;
    next_start();
    const std::string said = capture.stop();
    for (const std::string &copy : s.copies)
      EXPECT_EQ(orven_test::file_exists(copy), c.after_start) << copy;
    EXPECT_EQ(orven_test::file_exists(lock), c.lock_after);
    if (c.note[0] == '\0') {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.note), std::string::npos) << said;
      EXPECT_NE(said.find(s.tag), std::string::npos) << said;
    }
    if (s.pid > 0) end(s, SIGKILL);
    unsetenv("ORVEN_SCRATCH_PATH");
  }
}

// A user's empty file at a lock file's name, with no session behind it,
// and a file of theirs at a name tagged like it: both kept, and named.
TEST(ScratchSession, AUsersEmptyFileAtALockFilesNameIsKept) {
  orven_test::reset_user_msg();
  orven_test::ScratchDir scratch;
  setenv("ORVEN_SCRATCH_PATH", scratch.path().c_str(), 1);
  const std::string lock = scratch.file(".orven_session.s00000000000000ab.lock");
  const std::string tagged = scratch.file("Tmp1234500001.s00000000000000ab.tmp");
  orven_test::write_file(lock, "");
  orven_test::write_file(tagged, "mine\n");
  orven_test::StdoutCapture capture;
  next_start();
  const std::string said = capture.stop();
  EXPECT_TRUE(orven_test::file_exists(lock));
  EXPECT_EQ(orven_test::read_file(lock), "");
  EXPECT_EQ(orven_test::read_file(tagged), "mine\n");
  EXPECT_NE(said.find(lock + " is kept: it is no lock file that a session wrote"),
            std::string::npos)
      << said;
  unsetenv("ORVEN_SCRATCH_PATH");
}
