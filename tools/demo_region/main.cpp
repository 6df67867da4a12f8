// orven_demo_region [--check] CONFIGURATION
//
// Writes and registers the demonstration region under the names of the
// configuration file (the map programs' karvel.cfg), in the database and
// schema it names.  A region already whole is left as it is.  With --check
// nothing is written: the status says whether the region is whole.
//
// Exit status: 0 the region is whole (written now or before); 1 with
// --check, layers are missing; 2 a wrong command line or a failure, reported
// on standard output.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common_module.h"
#include "demo_region.h"

int main(int argc, char **argv) {
  const bool check = argc == 3 && strcmp(argv[1], "--check") == 0;
  if (argc != 2 + (check ? 1 : 0) || argv[argc - 1][0] == '-') {
    fprintf(stderr, "usage: orven_demo_region [--check] CONFIGURATION\n");
    return 2;
  }
  char module[] = "orven_demo_region";
  char caption[] = "Demonstration region";
  if (!init_common_externals(GO_INITIALIZE, module, caption)) return 2;

  demo_region_settings settings;
  std::vector<std::string> missing;
  int status = 2;
  if (demo_region_read_settings(argv[argc - 1], &settings) && demo_region_connect(settings)) {
    if (check)
      status = demo_region_missing(settings, &missing) ? (missing.empty() ? 0 : 1) : 2;
    else
      status = demo_region_write(settings) ? 0 : 2;
    database_disconnect();
  }
  init_common_externals(GO_TERMINATE, nullptr, nullptr);
  return status;
}
