// The pause of a test hook (test builds only): a program stops at a known
// step so that a test can act on it meanwhile.
#ifndef ORVEN_TEST_HOOK_PAUSE_H
#define ORVEN_TEST_HOOK_PAUSE_H

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

// Pauses `seconds` at most.  When ORVEN_TEST_PAUSE_UNTIL names a file, the
// pause ends as soon as that file is there: the test lets the program go
// on once it has done what the pause is for, however long that took.
inline void test_hook_pause(unsigned seconds) {
  const char *until = getenv("ORVEN_TEST_PAUSE_UNTIL");
  if (until == nullptr || until[0] == '\0') {
    sleep(seconds);
    return;
  }
  const struct timespec step = {0, 10 * 1000 * 1000};
  for (uint64_t ticks = 0; ticks < uint64_t{seconds} * 100 && access(until, F_OK) != 0; ++ticks)
    nanosleep(&step, nullptr);
}

#endif
