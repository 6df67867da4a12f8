// Menu entries of the main window whose windows and dialogs are not part of
// the program yet: choosing one does nothing.
#include "KARVEL_systems.h"

void KARVEL_systems_01(Widget, XtPointer, XtPointer) {}
void KARVEL_systems_02(Widget, XtPointer, XtPointer) {}
void KARVEL_systems_03(Widget, XtPointer, XtPointer) {}
void KARVEL_systems_05(Widget, XtPointer, XtPointer) {}
void KARVEL_systems_07(Widget, XtPointer, XtPointer) {}
void KARVEL_systems_08(Widget, XtPointer, XtPointer) {}
void KARVEL_systems_09(Widget, XtPointer, XtPointer) {}
void KARVEL_systems_10(Widget, XtPointer, XtPointer) {}
void KARVEL_systems_12(Widget, XtPointer, XtPointer) {}
void KARVEL_systems_13(Widget, XtPointer, XtPointer) {}
void KARVEL_systems_14(Widget, XtPointer, XtPointer) {}
