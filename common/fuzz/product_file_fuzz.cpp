// libFuzzer target: an archived layer's "product" file over arbitrary
// contents, read by the restore (up to the layer's lock, which needs the
// database) and by the restore dialog of KARVEL_systems, which reads at
// most 511 bytes of it; and, split after its first line, the unlogged mark
// and the "product" of a named archive directory, which the next run on its
// layer settles.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common_external.h"
#include "KARVEL_systems_lists.h"
#include "layer_leftovers.h"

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

  // A named archive of layer "L": its mark the input's first line, its
  // "product" the rest; settled as for a valid layer of product id 7 and as
  // for one not valid.
  const uint8_t *feed = static_cast<const uint8_t *>(memchr(data, '\n', size));
  const size_t mark_size = feed != nullptr ? static_cast<size_t>(feed - data) + 1 : size;
  const std::string archive = directory + "/L.20261215120000";
  for (bool valid : {true, false}) {
    mkdir(archive.c_str(), 0700);
    const struct {
      const char *name;
      const uint8_t *bytes;
      size_t count;
    } files[] = {{"/.unlogged", data, mark_size}, {"/product", data + mark_size, size - mark_size}};
    for (const auto &f : files) {
      if (FILE *out = fopen((archive + f.name).c_str(), "wb")) {
        if (f.count > 0) fwrite(f.bytes, 1, f.count, out);
        fclose(out);
      }
    }
    layer_leftovers::product_line_of(archive);
    layer_leftovers::settle_unlogged_archives(directory, "L", 7, valid);
    for (const auto &f : files) unlink((archive + f.name).c_str());
    rmdir(archive.c_str());
  }
  return 0;
}
