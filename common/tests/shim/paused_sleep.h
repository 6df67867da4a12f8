// sleep(3) as a test program makes it (paused_sleep.cpp, linked only into
// the programs that ask for it): the pauses of the code under test between
// its looks or attempts are counted, and the first after a test sets
// during_pause has that happen during it, so that what the next look sees
// is decided by the test and not by how soon a thread of it runs.
#ifndef ORVEN_PAUSED_SLEEP_H
#define ORVEN_PAUSED_SLEEP_H

#include <functional>

namespace orven_test {

// The pauses so far; a test sets it to 0 before it counts.
extern int pauses;
// Run once, at the next pause, then cleared.
extern std::function<void()> during_pause;

}  // namespace orven_test

#endif
