/*
 * Starts up through vog_start, quits on nonzero status, otherwise runs the loop.
 */
#include "vog.h"

int main(int argc, char **argv) {
  if (int status = vog_start(argc, argv)) quit(status);
  application_loop(application);
  return 0;
}
