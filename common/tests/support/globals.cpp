// The program-wide globals, defined once for every test program.
#include "common_external.h"

// GO_NO and GO_ANY are both 0, so code that receives the value cannot tell them apart.
unsigned char GO_OPEN = 1, GO_CLOSE = 0;
unsigned char GO_INITIALIZE = 1, GO_COMPUTE = 2, GO_TERMINATE = 0;
unsigned char GO_YES = 1, GO_NO = 0, GO_ANY = 0;
// A kind is its family's number times ten plus a digit: 11 and 12 fall under GO_RASTER (1).
unsigned char GO_RASTER = 1, GO_RASTER_SURFACE = 11, GO_RASTER_THEMATIC = 12;
unsigned char GO_VECTOR = 2, GO_VECTOR_POINT = 21, GO_VECTOR_ARC = 22, GO_VECTOR_OBJECT = 23;

struct user_message user_msg;
coordinate_format coord_format;
display displa;

char database[ORVEN_NAME_SIZE];
char current_schema[ORVEN_NAME_SIZE];
char ORVEN_schema[ORVEN_NAME_SIZE];
char KARVEL_schema[ORVEN_NAME_SIZE];
