// karvel, the application launcher.
#include "karvel.h"

int main(int argc, char **argv) {
  karvel_start(argc, argv);
  karvel_loop();
  return 0;
}
