// The frame's trace hooks and message table.  The frame keeps its ready and
// wait texts in the application object and does not read the table.
#include "xinternal.h"

const tSTRTABLE xmsg[] = {
    {XMSG_NONE, ""},
    {XMSG_READY, "Ready"},
    {XMSG_WAIT, "Please wait..."},
    {XMESSAGES, nullptr},
};

void xtrace(ADDR, const char *, const char *) {}

int xtrace1(tXWINDOW *) {
  return 0;
}

int xmessage(void) {
  return 0;
}
