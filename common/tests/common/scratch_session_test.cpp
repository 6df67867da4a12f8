// Working copies in the scratch directory carry the tag of their program's
// session: a session killed (SIGKILL, SIGTERM) leaves copies that the next
// start of a program clears, and a live session's copies are never cleared
// by another's start.  Each session is a process of its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  std::string tag;
  std::vector<std::string> copies;  // full paths
};

// A session in a process of its own: it starts, makes `count` working
// copies in the scratch directory, names them to the parent, and waits to
// be ended.
session live_session(int count) {
  session s;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return s;
  s.pid = fork();
  if (s.pid == 0) {
    close(pipe_ends[0]);
    const std::string base = std::string(getenv("ORVEN_SCRATCH_PATH")) + "/work";
    if (!scratch_session_start()) _exit(2);
    const std::string tag = std::string(scratch_session_tag()) + "\n";
    if (write(pipe_ends[1], tag.data(), tag.size()) != static_cast<ssize_t>(tag.size())) _exit(4);
    for (int i = 0; i < count; ++i) {
      std::vector<char> place(base.begin(), base.end());
      place.resize(ORVEN_PATH_SIZE, '\0');
      char name[ORVEN_PATH_SIZE] = "";
      if (!private_temporary_file(place.data(), name)) _exit(3);
      const std::string line = std::string(name) + "\n";
      if (write(pipe_ends[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        _exit(4);
    }
    close(pipe_ends[1]);
    for (;;) pause();
  }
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

// The start of another program's session, which then ends normally.
void next_start() {
  const pid_t pid = fork();
  if (pid == 0) _exit(scratch_session_start() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void end(session &s, int signal_number) {
  kill(s.pid, signal_number);
  int status = 0;
  waitpid(s.pid, &status, 0);
  s.pid = -1;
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
