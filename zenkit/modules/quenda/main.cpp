// quenda, the basin boundaries application.
#include "quenda.h"

int main(int argc, char **argv) {
  quenda_start(argc, argv);
  quenda_loop();
  return 0;
}
