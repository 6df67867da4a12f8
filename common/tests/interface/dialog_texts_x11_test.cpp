// Texts of the shared dialogs and the error dialog on the 24-bit display.
#include "dialog_texts_checks.h"
