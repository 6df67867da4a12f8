// The help text of KARVEL_systems, printed byte for byte; the program reads
// one character from standard input after each " Press Enter to continue..."
// line (the pages end with that line).
#include "KARVEL_systems.h"

#include <cstdio>

namespace {

// Each entry is one page, printed in this order. Inside a raw string, quotes, backslashes and line
// breaks are kept as typed, so indentation here is output too. The first page opens with a line
// break straight after the parenthesis and so starts with a blank line; the other five start their
// heading at once. The text may contain parentheses, as "(seen local)" does, but not a closing
// parenthesis followed by the delimiter word and a double quote, which would end the string early.
const char *const HELP_PAGES[] = {
    R"help(
 KARVEL PROGRAM:

 KARVEL_systems

 LAST UPDATE:

 03 July 2017

 DESCRIPTION:

 Select a US VRM OLKA QRZ ZU KARVEL system. Perform GIS database management

 Press Enter to continue...
)help",
    R"help( USAGE:

 KARVEL_systems
 KARVEL_systems {-h}
 KARVEL_systems {-ZENKIT}

 KARVEL_systems {-install} <install_dir>

 KARVEL_systems {-remove} <remove_layer>
                {-rename} <input_layer> <output_layer> <output_file> <table>
                {-copy} <input_layer> <output_layer> <output_file> <table>
                {-compress -uncompress} <input_layer>
                {-archive or -share} <input_layer>
                {-restore} <input_dir> <output_file> <output_layer> <table>
                {-exists} <exist_layer>
                {-table_exists} <table>

 Press Enter to continue...
)help",
    R"help( ARGUMENTS:

 Name          Type  Description
 =========================================================
 
-h             a2    Reports help on KARVEL_systems
                     Optional
-ZENKIT        a6    ZENKIT version
                     Optional
-e or -q       a2    Report only error messages to email or stdout
                     Optional
-install       a6    Install meta-tables in new empty database
                     Optional.
install_dir    a256  Directory containing installation files
                     Required if -install
-remove        a6    Remove GIS layer option
                     Optional
 remove_layer  a64   GIS Layer to be removed
                     Required if -remove
-rename        a6    Rename GIS layer option
                     Optional
 input_layer   a64   GIS layer to be renamed
                     Required if -rename
 output_layer  a64   New name for GIS layer
                     Required if -rename
 output_file   a256  New file name of renamed GIS layer.
                     NULL or  if keeping old file name.
                     Required if -rename
 table         a64   Attribute table name of renamed GIS layer.
                     NULL or  if unused, or
                     if keeping old table name.
-copy          a5    Copy GIS layer option
                     Optional
 input_layer   a64   Source GIS layer to be copied
                     Required if -copy
 output_layer  a64   Destination GIS layer name
                     Required if -copy
 output_file   a256  Destination GIS file name
                     Required if -copy
 table         a64   Destination attribute table name of GIS layer
                     NULL or  if not applicable
-compress or
  -uncompress  a11   Compress or uncompress GIS layer option
                     Optional
 input_layer   a64   GIS layer to be un/compressed
                     Required if -compress or -uncompress
-archive or
  -share       a8    Archive or share GIS layer option
                     Optional
 input_layer   a64   GIS to be archived/shared
                     Required if -archive or -share
-restore       a8    Restore a previously archived or shared
                     GIS layer option.
                     Optional
 input_dir     a256  Directory name containing the archived
                     GIS layer files.
                     Required if -restore
 output_file   a256  New file name of restored GIS layer.
                     NULL or  if keeping old file name.
                     Required if -restore
 output_layer  a64   New GIS layer name of restored GIS layer.
                     NULL or  if keeping old layer name.
                     Required if -restore
 table         a64   Attribute table name of restored GIS layer.
                     NULL or  if unused, or
                     if keeping old table name.
                     Required if -restore
-exists        a7    GIS layer exists test
                     Optional
 exist_layer   a64   GIS layer to test for existence
                     Required if -exists
-table_exists  a13   GIS database table exists test
                     Optional
 table         a64   Database table whose existence is checked
                     Required if -table_exists

 Press Enter to continue...
)help",
    R"help( FILES:
 
 Name             xxxput  Permission  Description
 ==========================================================================

 archive_control  Input   Read        PostgreSQL ORVEN schema archive_ORVEN
                  Output  Write       control table
                                      (archived_datetime local)
 product          Input   Read/Write  PostgreSQL ORVEN schema product table
 update_stats     Input   Read        PostgreSQL KARVEL schema update_stats
                  Output  Write       control table
                                      (when_start and when_stop local)
 watch_dog        Input   Read        PostgreSQL KARVEL schema watch_dog
                  Output  Write       control table
                                      (when_start and when_stop UTC)
                                      (seen local)
 any              Input   Read/Write  PostgreSQL ORVEN schema product group
                                      table

 Press Enter to continue...
)help",
    R"help( UNITS:

 WGS 1984 horizontal datum geodetic coordinates. NGVD 29 vertical datum
 elevations in meters. Longitudes in the western hemisphere are negative.
 Latitudes in the northern hemisphere are positive.
 However, enter northwest hemisphere coordinates as positive values

 Press Enter to continue...
)help",
    R"help( NOTES:

 1) May be executed as an X-Windows application for River Forecast Center
    use by entering KARVEL_systems -ZENKIT with no other command line
    options from the UNIX prompt.
 2) May be executed as an X-Windows application by entering
    KARVEL_systems with no command line options from the UNIX prompt
 3) Returns 0 if successful execution
 4) Returns -1 if unsuccessful execution

)help",
};

}  // namespace

// Takes no arguments and returns nothing: neither a failed write nor the end of the input is
// passed to the caller. With six pages there are five pauses, so a caller whose standard input is
// a terminal is held here until five characters have been read.
void KARVEL_systems_92(void) {
  // The loop copies each pointer and not the text, which is what lets the test at the end of the
  // body recognise the last page by its address.
  for (const char *page : HELP_PAGES) {
    // fputs sends the page as it stands: a percent sign would not be taken as a format, and no
    // line break is added, so every page must carry its own final one.
    fputs(page, stdout);
    // Standard output may be buffered, fully so when it is a pipe or a file. Without the flush the
    // program could wait in getchar while the page and its prompt were still unseen in the buffer.
    fflush(stdout);
    // The array size divided by the size of one element gives 6, so the last page is at index 5
    // and is followed by no pause; it has no prompt line either. A page appended later moves the
    // pause by itself, but the page that was last then needs the prompt line. One call takes one
    // character: typing "ab" and Enter supplies three, which turns three pages. At end of input
    // getchar returns at once and its result is ignored, so the remaining pages print without
    // stopping.
    if (page != HELP_PAGES[sizeof HELP_PAGES / sizeof HELP_PAGES[0] - 1]) getchar();
  }
}
