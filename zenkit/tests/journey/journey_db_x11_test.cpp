// The journey across the programs on the 24-bit TrueColor display.
#include "journey.h"

namespace {

using journey::Journey;

TEST_F(Journey, FromAnEmptySchemaToAnExportedUnitHydrographAndBackFromTheArchive) {
  const char *display = getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no display";
  run_journey(display, "24bit");
}

}  // namespace
