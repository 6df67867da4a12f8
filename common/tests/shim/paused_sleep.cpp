/*
 * Defines sleep itself: it counts the call, clears the hook before running it, so that a hook may
 * sleep or set another, then waits out the full time.
 */
#include "paused_sleep.h"

#include <cerrno>
#include <ctime>

namespace orven_test {

int pauses = 0;
std::function<void()> during_pause;

}  // namespace orven_test

extern "C" unsigned int sleep(unsigned int seconds) {
  ++orven_test::pauses;
  if (orven_test::during_pause) {
    const std::function<void()> happen = orven_test::during_pause;
    orven_test::during_pause = nullptr;
    happen();
  }
  struct timespec pause = {static_cast<time_t>(seconds), 0};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
  return 0;
}
