// Texts of the shared dialogs and the error dialog on the 8-bit PseudoColor
// display that scripts/test starts beside the 24-bit one (ORVEN_TEST_DISPLAY8).
#include <cstdlib>

#include "dialog_texts_checks.h"

namespace {

// The fixture opens the display that DISPLAY names, on first use: point it
// at the 8-bit one before any test runs; without one every test skips.
const bool on_eight_bits = [] {
  const char *name = getenv("ORVEN_TEST_DISPLAY8");
  if (name != nullptr && *name != '\0')
    setenv("DISPLAY", name, 1);
  else
    unsetenv("DISPLAY");
  return true;
}();

}  // namespace
