// Texts of the shared dialogs and the error dialog on the 8-bit PseudoColor
// display that scripts/test starts beside the 24-bit one (ORVEN_TEST_DISPLAY8).
#include "dialog_texts_checks.h"

namespace {

const bool on_eight_bits = orven_test::use_eight_bit_display();

}  // namespace
