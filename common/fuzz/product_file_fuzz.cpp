// libFuzzer target: an archived layer's "product" file over arbitrary
// contents, read by the restore (up to the layer's lock, which needs the
// database) and by the restore dialog of KARVEL_systems, which reads at
// most 511 bytes of it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common_external.h"
#include "KARVEL_systems_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string directory;
  if (directory.empty()) {
    directory = "/tmp/orven_fuzz_product_" + std::to_string(getpid());
    mkdir(directory.c_str(), 0700);
    atexit([] { rmdir(directory.c_str()); });
    setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "0", 1);
  }
  user_msg.destination = UM_NOWHERE;
  const std::string path = directory + "/product";
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);

  char product[300];
  snprintf(product, sizeof product, "%s", path.c_str());
  char header[] = "", layer[] = "", r_table[] = "", o_table[] = "", a_table[] = "";
  restore_layer(product, header, layer, r_table, o_table, a_table);

  char text[512] = "";
  const size_t length = size < sizeof text - 1 ? size : sizeof text - 1;
  if (length > 0) memcpy(text, data, length);
  product_file_fields fields;
  if (parse_product_file(text, length, &fields) == 0) product_file_kind(fields.type);
  unlink(path.c_str());
  return 0;
}
