// The journey across the programs on the 8-bit PseudoColor display, where
// the launcher hands quenda its colour cells through the colour
// information file.
#include "journey.h"

namespace {

using journey::Journey;

TEST_F(Journey, OnTheEightBitDisplayTheLaunchersColoursReachQuenda) {
  const char *display = getenv("ORVEN_TEST_DISPLAY8");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no 8-bit display";
  run_journey(display, "8bit");
}

}  // namespace
