// The administration program's own routines: the batch options, the
// catalogue installation, the loop over every layer and the help text.
#ifndef ORVEN_KARVEL_SYSTEMS_H
#define ORVEN_KARVEL_SYSTEMS_H

#include "common_external.h"

// Installs the catalogue tables from the schema files of an installation
// directory (trimmed in place); every table exists afterwards on success.
Boolean KARVEL_systems_16(char *install_directory);
// Prints the help text, reading one character after each page.
void KARVEL_systems_92(void);

#endif
