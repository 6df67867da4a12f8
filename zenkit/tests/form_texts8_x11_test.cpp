// Texts of the toolkit's form items on the 8-bit PseudoColor display that
// scripts/test starts beside the 24-bit one (ORVEN_TEST_DISPLAY8).
#include "form_texts_checks.h"

namespace {

const bool on_eight_bits = orven_test::use_eight_bit_display();

}  // namespace
