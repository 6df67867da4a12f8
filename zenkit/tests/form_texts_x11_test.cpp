// Texts of the toolkit's form items on the 24-bit display.
#include "form_texts_checks.h"
