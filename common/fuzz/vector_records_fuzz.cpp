// libFuzzer target: the arc and object readers and the geometry readers over
// arbitrary arc, object and string files.  The first bytes choose the layer
// type, its counts and where the input is cut into the three files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common_external.h"

namespace {

// Opening with "wb" truncates, so a shorter input keeps no tail of an earlier one; size 0 leaves
// an empty file.
void put(const std::string &path, const uint8_t *data, size_t size) {
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
}

}  // namespace

// The header is filled in by hand, so its counts and flags can contradict the three files. Reader
// results only steer the calls; nothing is compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8) return 0;
  user_msg.destination = UM_NOWHERE;
  static std::string base;
  if (base.empty()) base = "/tmp/orven_fuzz_records_" + std::to_string(getpid());
  const uint8_t type = data[0] % 2 ? VECTOR_AREA : VECTOR_LINE;
  const uint8_t flags = data[1];
  const uint32_t arcs = data[2], objects = data[3];
  size_t rest = size - 8;
  // The modulus rest + 1 lets a cut take from none to all of what remains. With rest 10 and bytes
  // 1 and 4, 260 % 11 gives 7 arc bytes; the object cut then works modulo 4, and the string file
  // gets the remainder.
  size_t arc_size = rest ? (static_cast<size_t>(data[4]) << 8 | data[5]) % (rest + 1) : 0;
  size_t object_size =
      rest - arc_size ? (static_cast<size_t>(data[6]) << 8 | data[7]) % (rest - arc_size + 1) : 0;
  const uint8_t *p = data + 8;
  std::string arc_path = base + ".arc", object_path = base + ".obj", string_path = base + ".str";
  put(arc_path, p, arc_size);
  put(object_path, p + arc_size, object_size);
  put(string_path, p + arc_size + object_size, rest - arc_size - object_size);

  vector_header h;
  memset(&h, 0, sizeof h);
  init_vector_header(&h);
  h.object_type = type;
  h.arc_file = 1;
  h.object_file = 1;
  h.geographically_corrected = flags & 1;
  h.projected = (flags >> 1) & 1;
  h.number_of_arcs = arcs;
  h.number_of_objects = objects;
  h.next_object_identifier = objects + 1;
  h.arc_file_pathname = strdup(arc_path.c_str());
  h.object_file_pathname = strdup(object_path.c_str());
  h.string_file_pathname = strdup(string_path.c_str());
  if (open_vector_file(VECTOR_OPEN_READ, &h)) {
    vector_arc_header a;
    read_arc_header(VECTOR_RECORD_REWIND, 0, &a, &h);
    // The count may promise more arcs than the file holds, so the first refused header ends the
    // loop.
    for (uint32_t n = 0; n < arcs; ++n) {
      if (!read_arc_header(VECTOR_RECORD_NEXT, 0, &a, &h)) break;
      read_arc(&a, &h);
    }
    // The flags byte doubles as the identifier sought, 0 to 255, so it may exceed the arc count.
    read_arc_header(VECTOR_RECORD_FIND, flags, &a, &h);
    vector_object_header o;
    read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
    read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, &h);
    for (uint32_t n = 0; n < objects; ++n) {
      if (!read_object_header(VECTOR_RECORD_NEXT, 0, &o, &h)) break;
      read_object(&o, &h);
      read_objects(&o, &h, nullptr);
    }
    read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, &h);
    // Bit 2 picks the option and the bits above it the number: flags 44 gives option 4 and number
    // 5.
    read_object_header(flags & 4 ? 4 : 2, flags >> 3, &o, &h);
    uint32_t *index = nullptr;
    index_vector(VECTOR_INDEX_INIT, &h, &index, 0);
    // Seeking needs a built index; the free below runs either way.
    if (index_vector(VECTOR_INDEX_BUILD, &h, &index, 0))
      index_vector(VECTOR_INDEX_SEEK, &h, &index, flags);
    index_vector(VECTOR_INDEX_FREE, &h, &index, 0);
    read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
    close_vector_file(&h);
  }
  free_vector_header(&h);
  return 0;
}
