// The administration program's own routines: the batch options, the
// catalogue installation, the loop over every layer and the help text.
#ifndef ORVEN_KARVEL_SYSTEMS_H
#define ORVEN_KARVEL_SYSTEMS_H

#include "common_external.h"

// Installs the catalogue tables from the schema files of an installation
// directory (trimmed in place); every table exists afterwards on success.
Boolean KARVEL_systems_16(char *install_directory);
// The compress and uncompress workers: a raster layer's data file is
// compressed or expanded and its header rewritten; *raster tells whether the
// layer was a raster (other layers are left unchanged and succeed).
Boolean KARVEL_systems_08_05(const char *layer, unsigned char *raster);
Boolean KARVEL_systems_09_05(const char *layer, unsigned char *raster);
// Archives and removes (mode 0) or shares (mode 1) every valid layer.
Boolean KARVEL_systems_17(unsigned char mode);
// Prints the help text, reading one character after each page.
void KARVEL_systems_92(void);

#endif
