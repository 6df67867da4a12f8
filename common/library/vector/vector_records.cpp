// Arc, object and string files of a vector layer: opening and closing,
// reading records in order or by identifier, the identifier index, and
// appending records and vertex strings.
//
// Every field on disk is big-endian and is encoded and decoded at its named
// offset.  Counts read from a file size nothing before they are checked
// against the file's size (code 113), and every size is computed in 64 bits.
// A failed append is cut back to the file's previous size, so a partial
// record never shifts the records written after it.
#include "common_globals.h"
#include "common_text.h"
#include "common_message.h"
#include "common_coordinates.h"
#include "common_vector.h"
#include "cpublic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "snapping_internal.h"
#include "vector_records_internal.h"

namespace {

// Arc record fields
const size_t ARC_STATUS = 0, ARC_IDENTIFIER = 1, ARC_STRING_OFFSET = 5, ARC_VERTICES = 9,
             ARC_OBJECT_1 = 13, ARC_OBJECT_2 = 17, ARC_MIN_X = 21, ARC_MAX_X = 29, ARC_MIN_Y = 37,
             ARC_MAX_Y = 45;
// Object record fixed part
const size_t OBJ_STATUS = 0, OBJ_IDENTIFIER = 1, OBJ_SHARED = 5, OBJ_MIN_X = 9, OBJ_MAX_X = 17,
             OBJ_MIN_Y = 25, OBJ_MAX_Y = 33, OBJ_STRINGS = 41, OBJ_ISLANDS = 45, OBJ_ABOVE = 49,
             OBJ_BELOW = 53;

// write_object_header refuses string offsets and listed identifiers from this value up: 2147483647
// passes and 2147483648 does not.
const uint32_t OFFSET_LIMIT = 0x80000000u;  // offsets and identifiers written stay below 2^31

// Reports print the path with %s, which must not be given a null pointer; a header's pathname can
// be null.
const char *path_text(const char *path) {
  return path ? path : "";
}

bool is_point_layer(const vector_header *h) {
  return h->object_type == VECTOR_POINT;
}

// Returns the False of the report, so a caller can refuse a point layer in one statement.
Boolean refuse_points(const char *function) {
  return report_failure(-1, "Points can only be defined as database records", function, 0);
}

bool longitude_ok(double value) {
  return valid_longitude(VALID_COORDINATE_DEGREES, value, 0, 0, 0, 0.0);
}
bool latitude_ok(double value) {
  return valid_latitude(VALID_COORDINATE_DEGREES, value, 0, 0, 0, 0.0);
}

// Size of the file behind a descriptor; -1 on failure.
int64_t descriptor_size(int fd) {
  // While a vector_read_ahead is active, its two files answer with the size taken when it began,
  // which saves a system call per record. A file must therefore not be appended to during that
  // time, since vector_append takes the end of file from here.
  int64_t held = 0;
  if (vector_ahead_size(fd, &held)) return held;
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return -1;
  return static_cast<int64_t>(status.st_size);
}

// Variable part of an object record from its counts; negative counts add
// nothing (the record check reports them).
uint64_t variable_length(int32_t s, int32_t i, int32_t a, int32_t b) {
  // Counts are widened to 64 bits before multiplying, so the largest 32-bit counts cannot overflow
  // the sum. A string takes 8 bytes, its offset and its vertex count, and an identifier 4: 2
  // strings, 1 island, 0 above and 3 below give 16 + 4 + 0 + 12 = 32.
  auto n = [](int32_t v) { return v > 0 ? static_cast<uint64_t>(v) : 0u; };
  return 8 * n(s) + 4 * n(i) + 4 * n(a) + 4 * n(b);
}

// Nulls each pointer after freeing it, so the function can be called again on every failure path.
// The counts in the record are not reset.
void release_object_arrays(vector_object_header *o) {
  free(o->vector_string_offset);
  free(o->number_of_string_vertices);
  free(o->island_object_identifier);
  free(o->above_object_identifier);
  free(o->below_object_identifier);
  o->vector_string_offset = nullptr;
  o->number_of_string_vertices = nullptr;
  o->island_object_identifier = nullptr;
  o->above_object_identifier = nullptr;
  o->below_object_identifier = nullptr;
}

// The first record replaces the layer's box instead of widening it. Widening a box still holding 0
// to 0 by a record from 100 to 110 would give 0 to 110.
void widen(vector_header *h, bool first, double min_x, double max_x, double min_y, double max_y) {
  if (first) {
    h->minimum_x_axis_coordinate = min_x;
    h->maximum_x_axis_coordinate = max_x;
    h->minimum_y_axis_coordinate = min_y;
    h->maximum_y_axis_coordinate = max_y;
    return;
  }
  h->minimum_x_axis_coordinate = std::min(h->minimum_x_axis_coordinate, min_x);
  h->maximum_x_axis_coordinate = std::max(h->maximum_x_axis_coordinate, max_x);
  h->minimum_y_axis_coordinate = std::min(h->minimum_y_axis_coordinate, min_y);
  h->maximum_y_axis_coordinate = std::max(h->maximum_y_axis_coordinate, max_y);
}

// Sorts a list of identifiers ascending; false when two are equal.
bool sort_unique(uint32_t *list, int32_t count) {
  if (list == nullptr || count <= 1) return true;
  std::sort(list, list + count);
  // Sorting brings equal identifiers side by side, so comparing neighbours finds every duplicate:
  // 7, 3, 7 becomes 3, 7, 7 and gives false.
  return std::adjacent_find(list, list + count) == list + count;
}

// Reads one arc record's bytes at the cursor or at an offset.
int read_arc_bytes(vector_header *v, uint32_t offset, unsigned char *bytes) {
  // Gives 0, or 105 or 106 from the read. The arc file is not one of the two that a
  // vector_read_ahead holds, so these reads go straight to the file.
  return vector_read_at(v->arc_file_desc, offset, bytes, VECTOR_ARC_RECORD_SIZE);
}

// Status 0 success, else the code (105, 106) that failed.
int read_fixed_part(vector_header *v, uint32_t offset, unsigned char *bytes) {
  // Read on its own because the four counts that give the length of the rest lie inside it.
  return vector_read_at(v->object_file_desc, offset, bytes, VECTOR_OBJECT_FIXED_SIZE);
}

// Reads an object file front to back through a buffer of many records.  A
// search or an index passes every record of a layer, and a read apiece
// (a seek and a read, each a system call) made that cost grow with a
// layer of thousands of basins far more than the bytes do.
class record_scanner {
 public:
  // Does not own the descriptor. The size is fixed here and later bounds both the buffered reads
  // and the records in load_object; -1 means unknown.
  record_scanner(int fd, int64_t size) : fd_(fd), size_(size) {}
  int64_t size() const { return size_; }
  // The bytes [offset, offset + length), valid until the next call; null
  // with the status (105, 106) of the read that failed.
  const unsigned char *at(uint64_t offset, uint64_t length, int *status) {
    *status = 0;
    // The whole range must lie in the buffer; a record that crosses its end causes a new read
    // starting at the record.
    if (offset >= start_ && offset + length <= start_ + bytes_.size())
      return bytes_.data() + (offset - start_);
    // Past the end the read fails as a read of the record alone would
    uint64_t want = std::max<uint64_t>(length, CHUNK);
    // Trims the read to what the file still holds, but not below the length asked for. With a size
    // of 300000 and an offset of 299900, a request for 60 bytes reads 100. If the request itself
    // passes the end, the full length is tried and fails.
    if (size_ >= 0 && offset < static_cast<uint64_t>(size_))
      want = std::max<uint64_t>(length, std::min<uint64_t>(want, size_ - offset));
    try {
      bytes_.resize(want);
    } catch (const std::bad_alloc &) {
      // An empty buffer matches no later request, so stale bytes cannot be handed out. Lack of
      // memory is passed on as a read failure.
      bytes_.clear();
      *status = 106;
      return nullptr;
    }
    start_ = offset;
    *status = vector_read_at(fd_, offset, bytes_.data(), want);
    if (*status != 0) {
      // start_ already names the new offset while the bytes never arrived, so the buffer is
      // emptied to keep the two from being taken together.
      bytes_.clear();
      return nullptr;
    }
    return bytes_.data();
  }

 private:
  static constexpr uint64_t CHUNK = 256 * 1024;
  int fd_;
  int64_t size_;
  uint64_t start_ = 0;
  std::vector<unsigned char> bytes_;
};

// Reads the variable part of the object record whose fixed part is decoded
// in o, allocating its arrays, then decodes and checks.  base is the step
// base of the decoding; alloc_step and read_step the steps of the
// allocation and of the read.
Boolean load_object(vector_object_header *o, vector_header *v, const unsigned char *fixed,
                    uint32_t offset, int32_t alloc_step, int32_t read_step, int32_t base,
                    uint64_t *record_length, record_scanner *scan = nullptr) {
  // Reports name the public function, also when index_vector is the caller.
  static const char FUNCTION[] = "read_object_header";
  int32_t s = vector_get_i32(fixed + OBJ_STRINGS), i = vector_get_i32(fixed + OBJ_ISLANDS),
          a = vector_get_i32(fixed + OBJ_ABOVE), b = vector_get_i32(fixed + OBJ_BELOW);
  uint64_t length = variable_length(s, i, a, b);
  // The counts must describe bytes that the file holds before anything is
  // allocated for them.
  // The previous record's arrays go on every way out, this one's refusal too.
  release_object_arrays(o);
  // The scanner's size was taken once for the whole search; without one, the size is asked for at
  // each record.
  int64_t size = scan != nullptr ? scan->size() : descriptor_size(v->object_file_desc);
  if (size < 0)
    return report_failure(111, path_text(v->object_file_pathname), FUNCTION, alloc_step);
  // Summed in 64 bits so that a large count cannot wrap round to a small end. Once this passes,
  // the file's size bounds every allocation below.
  if (static_cast<uint64_t>(offset) + VECTOR_OBJECT_FIXED_SIZE + length >
      static_cast<uint64_t>(size))
    return report_failure(113, path_text(v->object_file_pathname), FUNCTION, alloc_step);

  // Arrays exist only for counts above zero. A negative count gets none, and read_object_header_01
  // treats it as zero while decoding and then reports it.
  if (s > 0) {
    o->vector_string_offset = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * s));
    if (o->vector_string_offset == nullptr)
      return report_failure(300, "string offset", FUNCTION, alloc_step);
    o->number_of_string_vertices = static_cast<int32_t *>(malloc(sizeof(int32_t) * s));
    if (o->number_of_string_vertices == nullptr) {
      // From here on each failure releases the arrays allocated before it, so the caller is left
      // with null pointers.
      release_object_arrays(o);
      return report_failure(300, "number of string vertices", FUNCTION, alloc_step);
    }
  }
  if (i > 0) {
    o->island_object_identifier = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * i));
    if (o->island_object_identifier == nullptr) {
      release_object_arrays(o);
      return report_failure_format(300, FUNCTION, alloc_step,
                                   "island object identifier (%ld bytes)",
                                   static_cast<long>(sizeof(uint32_t) * i));
    }
  }
  if (a > 0) {
    o->above_object_identifier = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * a));
    if (o->above_object_identifier == nullptr) {
      release_object_arrays(o);
      return report_failure(300, "above object identifier", FUNCTION, alloc_step);
    }
  }
  if (b > 0) {
    o->below_object_identifier = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * b));
    if (o->below_object_identifier == nullptr) {
      release_object_arrays(o);
      return report_failure(300, "below object identifier", FUNCTION, alloc_step);
    }
  }
  std::vector<unsigned char> variable;
  const unsigned char *bytes = nullptr;
  if (scan != nullptr && length > 0) {
    int failed = 0;
    // This may refill the scanner's buffer, which ends the life of earlier pointers into it. The
    // fixed part must therefore be the caller's own copy, as it is still decoded further down.
    bytes = scan->at(offset + VECTOR_OBJECT_FIXED_SIZE, length, &failed);
    if (bytes == nullptr) {
      release_object_arrays(o);
      return report_failure(failed, path_text(v->object_file_pathname), FUNCTION, read_step);
    }
  } else {
    try {
      // A length of 0 leaves an empty buffer; the decoding then takes no bytes from it, as no
      // count is above zero.
      variable.resize(length);
    } catch (const std::bad_alloc &) {
      release_object_arrays(o);
      return report_failure(300, "header", FUNCTION, alloc_step);
    }
    if (length > 0) {
      int failed = vector_read_at(v->object_file_desc, offset + VECTOR_OBJECT_FIXED_SIZE,
                                  variable.data(), length);
      if (failed != 0) {
        release_object_arrays(o);
        return report_failure(failed, path_text(v->object_file_pathname), FUNCTION, read_step);
      }
    }
    bytes = variable.data();
  }
  char text[128];
  // The decoding adds the number of its checks to this step: a base of 100 ends at 115, or at 119
  // when longitude and latitude ranges are checked too.
  user_msg.id = base;
  read_object_header_01(o, fixed, bytes, v, text);
  if (text[0] != '\0') {
    int32_t id = user_msg.id;
    // A record that fails its checks keeps its decoded scalar fields but loses its arrays.
    release_object_arrays(o);
    return report_failure(-1, text, FUNCTION, id);
  }
  // Set only once the record is accepted. The length goes back to the caller, which moves the
  // cursor; this function does not touch it.
  o->header_offset = offset;
  *record_length = VECTOR_OBJECT_FIXED_SIZE + length;
  return True;
}

}  // namespace

// ---------------------------------------------------------------------------
// Byte order and positioned reads shared with the geometry readers
// ---------------------------------------------------------------------------
uint32_t vector_get_u32(const unsigned char *p) {
  // Each byte is widened before the shift, as a byte of 0x80 or more shifted by 24 would overflow
  // a signed int. The bytes 00 00 01 02 give 258 on any machine.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// memcpy carries the bit pattern over unchanged, so FF FF FF FF gives -1 without a cast from an
// unsigned value out of range.
int32_t vector_get_i32(const unsigned char *p) {
  uint32_t u = vector_get_u32(p);
  int32_t value;
  memcpy(&value, &u, sizeof value);
  return value;
}

// Collects the bytes from the most significant down and copies the pattern into a double. This
// avoids reading through a double pointer, for which the odd offsets in the records are not
// aligned.
double vector_get_double(const unsigned char *p) {
  uint64_t u = 0;
  for (int k = 0; k < 8; ++k) u = u << 8 | p[k];
  double value;
  memcpy(&value, &u, sizeof value);
  return value;
}

// The casts keep the low eight bits of each shifted value, giving the order vector_get_u32
// expects.
void vector_put_u32(unsigned char *p, uint32_t value) {
  p[0] = static_cast<unsigned char>(value >> 24);
  p[1] = static_cast<unsigned char>(value >> 16);
  p[2] = static_cast<unsigned char>(value >> 8);
  p[3] = static_cast<unsigned char>(value);
}

void vector_put_i32(unsigned char *p, int32_t value) {
  uint32_t u;
  memcpy(&u, &value, sizeof u);
  vector_put_u32(p, u);
}

// Fills from the last byte backwards, taking the low byte each time, so the result reads back
// through vector_get_double.
void vector_put_double(unsigned char *p, double value) {
  uint64_t u;
  memcpy(&u, &value, sizeof u);
  for (int k = 7; k >= 0; --k) {
    p[k] = static_cast<unsigned char>(u);
    u >>= 8;
  }
}

namespace {

// The files of a vector_read_ahead, each with the bytes read last: a whole
// layer's outlines read record by record cost a seek and a read apiece
// (and a look at the file's size) otherwise, thousands of system calls for
// a few hundred kilobytes.
struct ahead_file {
  // -1 marks a slot without a file.
  int fd = -1;
  // Taken when the read-ahead begins and not refreshed; reads past it go to the file directly.
  int64_t size = -1;
  // File offset of the first byte held in the buffer.
  uint64_t start = 0;
  std::vector<unsigned char> bytes;
};
// One state for the whole program. The first vector_read_ahead to be made owns it until destroyed,
// and any made in the meantime leave it alone.
struct {
  bool active = false;
  ahead_file files[2];
} ahead;

// A read larger than this goes to the file as it stands, not through the
// buffer, which stays this small whatever the outlines.
constexpr uint64_t kAheadChunk = 64 * 1024;

ahead_file *ahead_of(int fd) {
  // The test for a negative descriptor matters: an unused slot holds -1 and would otherwise match
  // a file that is not open.
  if (!ahead.active || fd < 0) return nullptr;
  for (ahead_file &f : ahead.files)
    if (f.fd == fd) return &f;
  return nullptr;
}

// Delivers the full size or fails: 105 when the position cannot be set, 106 when the bytes cannot
// be had. The buffer may be partly filled after 106. It moves the descriptor's position, so no
// other code may rely on where that stands.
int read_directly(int fd, uint64_t offset, void *buffer, uint64_t size) {
  if (fd < 0 || lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1))
    return 105;
  unsigned char *out = static_cast<unsigned char *>(buffer);
  while (size > 0) {
    ssize_t got = read(fd, out, size);
    // A signal arriving before any byte was read is no failure, so the read is tried again.
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before the requested size, which counts as a failure just like an
    // error.
    if (got <= 0) return 106;
    out += got;
    size -= static_cast<uint64_t>(got);
  }
  return 0;
}

}  // namespace

// Only the outermost object takes ownership, so a function may make its own without knowing
// whether its caller already has one.
vector_read_ahead::vector_read_ahead(const vector_header *header) : owner_(!ahead.active) {
  if (!owner_ || header == nullptr) {
    owner_ = false;
    return;
  }
  const int descriptors[2] = {header->object_file_desc, header->string_file_desc};
  for (int k = 0; k < 2; ++k) {
    ahead_file &f = ahead.files[k];
    // Clears what an earlier use may have left before the slot is filled.
    f = ahead_file();
    struct stat status;
    // A file that is not open keeps its empty slot, and its reads are made directly.
    if (descriptors[k] < 0 || fstat(descriptors[k], &status) != 0) continue;
    f.fd = descriptors[k];
    f.size = static_cast<int64_t>(status.st_size);
  }
  ahead.active = true;
}

// Only the owner clears the state, so an inner object does not end the outer one's reading. The
// slots must be emptied because the system reuses descriptor numbers, and old bytes would then
// answer for another file.
vector_read_ahead::~vector_read_ahead() {
  if (!owner_) return;
  ahead.active = false;
  for (ahead_file &f : ahead.files) f = ahead_file();
}

// False when the descriptor is not held, and *size is then left unset.
bool vector_ahead_size(int fd, int64_t *size) {
  const ahead_file *f = ahead_of(fd);
  if (f == nullptr) return false;
  *size = f->size;
  return true;
}

// Takes bytes from the read-ahead buffer when the descriptor has one and the request fits,
// otherwise from the file. The caller sees the same status codes, 0, 105 or 106, either way.
int vector_read_at(int fd, uint64_t offset, void *buffer, uint64_t size) {
  ahead_file *f = ahead_of(fd);
  // Past the end, or larger than the buffer, the read is the file's own
  if (f == nullptr || size > kAheadChunk || offset + size > static_cast<uint64_t>(f->size))
    return read_directly(fd, offset, buffer, size);
  if (offset < f->start || offset + size > f->start + f->bytes.size()) {
    // The request lies within the file and within the chunk size, so this is at least the size
    // asked for. In a file of 100000 bytes a request at 90000 loads the remaining 10000.
    const uint64_t want = std::min<uint64_t>(kAheadChunk, static_cast<uint64_t>(f->size) - offset);
    try {
      f->bytes.resize(want);
    } catch (const std::bad_alloc &) {
      f->bytes.clear();
      // The buffer only saves system calls, so running out of memory for it falls back to a plain
      // read.
      return read_directly(fd, offset, buffer, size);
    }
    f->start = offset;
    if (read_directly(fd, offset, f->bytes.data(), want) != 0) {
      // What lies beyond the bytes asked for is no reason to fail them
      f->bytes.clear();
      return read_directly(fd, offset, buffer, size);
    }
  }
  if (size > 0) memcpy(buffer, f->bytes.data() + (offset - f->start), size);
  return 0;
}

// Appends at the end of the file: status 0, or the code that failed (111,
// 105, 107, 113 when the record would pass the 32-bit offsets); *offset is
// where the bytes begin.  A failed write is cut back to the old size.
int vector_append(int fd, const void *buffer, uint64_t size, uint32_t *offset) {
  int64_t old_size = descriptor_size(fd);
  if (old_size < 0) return 111;
  // Tested in 64 bits before anything is written, since records refer to positions with 32-bit
  // offsets. A size of 4294967290 plus 10 bytes is refused.
  if (static_cast<uint64_t>(old_size) + size > UINT32_MAX) return 113;
  // Reads through the same descriptor move its position, so the end has to be set before each
  // append.
  if (lseek(fd, static_cast<off_t>(old_size), SEEK_SET) == static_cast<off_t>(-1)) return 105;
  const unsigned char *in = static_cast<const unsigned char *>(buffer);
  uint64_t left = size;
  while (left > 0) {
    // A write may take only part of the bytes; the loop goes on with the rest until none is left.
    ssize_t put = write(fd, in, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (ftruncate(fd, static_cast<off_t>(old_size)) != 0) {
        // Nothing more can be done; the header's counts still bound the
        // valid records.
      }
      return 107;
    }
    in += put;
    left -= static_cast<uint64_t>(put);
  }
  *offset = static_cast<uint32_t>(old_size);
  return 0;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------
Boolean open_vector_file(int option, vector_header *header) {
  static const char FUNCTION[] = "open_vector_file";
  // The header's descriptors should all be -1 on entry, because a failure below closes every one
  // that is not.
  if (header == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  // Step 1: a point layer has no files
  if (is_point_layer(header)) return True;

  // The string file is wanted in every layer, as arcs and objects keep only offsets into it. The
  // step number is the one used in reports about that file.
  struct layer_file {
    bool wanted;
    char *path;
    int *fd;
    int32_t step;
  } files[3] = {
      {header->arc_file == 1, header->arc_file_pathname, &header->arc_file_desc, 1},
      {header->object_file == 1, header->object_file_pathname, &header->object_file_desc, 2},
      {true, header->string_file_pathname, &header->string_file_desc, 3}};

  // Step 2: trimmed, non-empty names
  for (layer_file &file : files) {
    if (!file.wanted) continue;
    left_justify(file.path);
    NULL_terminate(file.path);
    // All names are tested before any file is opened, so a missing name leaves nothing to undo.
    if (file.path == nullptr || file.path[0] == '\0')
      return report_failure(114, path_text(file.path), FUNCTION, file.step);
  }

  const bool create = option == VECTOR_OPEN_CREATE;
  // Remembers which files this call made, since only those may be deleted after a failure.
  bool created[3] = {false, false, false};
  int32_t code = 0, step = 0;
  const char *failed_path = nullptr;
  struct stat status;
  bool not_regular = false;
  for (int k = 0; k < 3 && code == 0; ++k) {
    layer_file &file = files[k];
    if (!file.wanted) continue;
    // Noted before the attempt, so that the report after the loop knows which file stopped it.
    step = file.step;
    failed_path = file.path;
    if (!create) {
      // Step 3: a file to read or update must exist and be a regular file
      // (a fifo would hold every read of the layer, a directory or a device
      // reads as garbage)
      const int fd = open_regular_file_with(file.path, option, &status);
      if (fd < 0) {
        // Saved at once, because the stat below can overwrite errno.
        const int open_errno = errno;
        not_regular = open_errno == EISDIR || open_errno == FILE_NOT_REGULAR;
        // Skipped for a file of the wrong kind, whose status the report still needs. Otherwise
        // stat separates the causes: 117 for a missing file, 111 when its status cannot be had,
        // 101 when it is there but will not open.
        if (!not_regular && stat(file.path, &status) != 0) {
          code = errno == ENOENT ? 117 : 111;
        } else {
          code = 101;
          // Put back so that the report meets the reason the open failed.
          errno = open_errno;
        }
        break;
      }
      *file.fd = fd;
    } else {
      bool exists = stat(file.path, &status) == 0;
      // Kept next to the stat it belongs to; the value has meaning only when the file was not
      // found.
      int stat_errno = errno;
      // Step 4: a file to create must not exist yet
      if (exists) {
        code = 109;
        break;
      }
      if (stat_errno != ENOENT) {
        code = 111;
        break;
      }
      // The mask is cleared for this one call so the file gets mode 0664 in full, then restored at
      // once because it applies to the whole process. O_EXCL makes the open fail if another
      // program has created the file since the stat.
      mode_t mask = umask(0);
      int fd = open(file.path, O_RDWR | O_CREAT | O_EXCL, 0664);
      umask(mask);
      if (fd < 0) {
        code = 103;
        break;
      }
      *file.fd = fd;
      created[k] = true;
    }
  }
  if (code == 0) return True;

  // Step 5: the failure reported and the files opened so far closed
  if (not_regular)
    report_failure_format(-1, FUNCTION, step, "File %s is %s, not a regular file",
                          path_text(failed_path), file_kind_text(status.st_mode));
  else
    report_failure(code, path_text(failed_path), FUNCTION, step);
  // Runs after the report, since closing and unlinking may change errno. Files that existed before
  // the call are closed but stay on disk.
  for (int k = 0; k < 3; ++k) {
    if (*files[k].fd >= 0) {
      close(*files[k].fd);
      *files[k].fd = -1;
      if (create && created[k]) unlink(files[k].path);
    }
  }
  return False;
}

// Can be called on a partly opened or already closed layer, because descriptors below zero are
// skipped. The header's texts and counts stay, so the layer can be opened again.
Boolean close_vector_file(vector_header *header) {
  static const char FUNCTION[] = "close_vector_file";
  if (header == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  struct {
    int *fd;
    const char *path;
  } files[3] = {{&header->arc_file_desc, header->arc_file_pathname},
                {&header->object_file_desc, header->object_file_pathname},
                {&header->string_file_desc, header->string_file_pathname}};
  // The indexes kept for this header are dropped on every close, before its descriptors and arrays
  // go.
  vector_forget_index(header);
  snap_forget_index(header);
  Boolean ok = True;
  for (int k = 0; k < 3; ++k) {
    if (*files[k].fd < 0) continue;
    // close() stands first in the condition so that it runs for every file even after a failure.
    // Only the first failure is reported, with steps 1 to 3 as in open_vector_file.
    if (close(*files[k].fd) != 0 && ok)
      ok = report_failure(102, path_text(files[k].path), FUNCTION, k + 1);
    *files[k].fd = -1;
  }
  // Besides freeing the vertex arrays this sets the read cursors to the first record for a later
  // opening.
  vector_release_arrays(header);
  return ok;
}

// ---------------------------------------------------------------------------
// Arcs
// ---------------------------------------------------------------------------
void read_arc_header_01(vector_arc_header *a, const unsigned char *bytes, vector_header *v,
                        char *text) {
  // The fields follow a one-byte status without padding, so they lie at odd offsets and are
  // decoded byte by byte instead of copied as a struct. header_offset is not in the record and is
  // set by the caller.
  a->status_flag = bytes[ARC_STATUS];
  a->arc_identifier = vector_get_u32(bytes + ARC_IDENTIFIER);
  a->vector_string_offset = vector_get_u32(bytes + ARC_STRING_OFFSET);
  a->number_of_string_vertices = vector_get_i32(bytes + ARC_VERTICES);
  a->object_1_identifier = vector_get_u32(bytes + ARC_OBJECT_1);
  a->object_2_identifier = vector_get_u32(bytes + ARC_OBJECT_2);
  a->minimum_x_axis_coordinate = vector_get_double(bytes + ARC_MIN_X);
  a->maximum_x_axis_coordinate = vector_get_double(bytes + ARC_MAX_X);
  a->minimum_y_axis_coordinate = vector_get_double(bytes + ARC_MIN_Y);
  a->maximum_y_axis_coordinate = vector_get_double(bytes + ARC_MAX_Y);
  // The check comes last because it needs every field; the record is filled even when text comes
  // back with a message.
  vector_check_arc(a, v, text);
}

// The record checks of an arc, the last failing message left in text.
void vector_check_arc(const vector_arc_header *a, const vector_header *v, char *text) {
  // Each failing test replaces the message before it, so the order of tests decides which fault is
  // reported. An arc with one vertex and a bad maximum latitude is reported for the latitude.
  const char *last = "";
  if (v->object_type == VECTOR_POINT) {
    if (a->number_of_string_vertices != 1) last = "Invalid number of point vertices";
  } else if (a->number_of_string_vertices <= 1) {
    // An arc needs at least two vertices; the number is signed, so negative values from a damaged
    // record are caught here too.
    last = "Invalid number of vertices";
  }
  if (a->minimum_x_axis_coordinate > a->maximum_x_axis_coordinate)
    last = "Invalid minimum x-axis coordinate";
  if (a->minimum_y_axis_coordinate > a->maximum_y_axis_coordinate)
    last = "Invalid minimum y-axis coordinate";
  // Coordinates are held to degree ranges only when the layer is corrected and not projected.
  if (v->geographically_corrected && !v->projected) {
    if (!longitude_ok(a->minimum_x_axis_coordinate)) last = "Invalid minimum x-axis coordinate";
    if (!longitude_ok(a->maximum_x_axis_coordinate)) last = "Invalid maximum x-axis coordinate";
    if (!latitude_ok(a->minimum_y_axis_coordinate)) last = "Invalid minimum y-axis coordinate";
    if (!latitude_ok(a->maximum_y_axis_coordinate)) last = "Invalid maximum y-axis coordinate";
  }
  // Empty when every test passed, which is how callers recognise a valid record. The buffer must
  // hold the longest message; the callers here give 128 bytes.
  strcpy(text, last);
}

// VECTOR_RECORD_NEXT reads at the cursor and moves it, and VECTOR_RECORD_FIND searches the whole
// file without moving it. Any other option puts the cursor back to the first record, and only then
// may a_header be null.
Boolean read_arc_header(unsigned char option, uint32_t id, vector_arc_header *a_header,
                        vector_header *v_header) {
  static const char FUNCTION[] = "read_arc_header";
  if (v_header == nullptr ||
      ((option == VECTOR_RECORD_NEXT || option == VECTOR_RECORD_FIND) && a_header == nullptr))
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  if (is_point_layer(v_header)) return refuse_points(FUNCTION);
  unsigned char bytes[VECTOR_ARC_RECORD_SIZE];
  char text[128];

  if (option == VECTOR_RECORD_NEXT) {
    // After the last record the reading starts over instead of reporting an end: with 3 arcs the
    // fourth call returns the first arc again. Callers have to count their reads against
    // number_of_arcs.
    if (v_header->next_arc_number >= v_header->number_of_arcs) {
      v_header->next_arc_number = 0;
      v_header->next_arc_offset = 0;
    }
    uint32_t offset = v_header->next_arc_offset;
    int failed = read_arc_bytes(v_header, offset, bytes);
    if (failed != 0)
      return report_failure(failed, path_text(v_header->arc_file_pathname), FUNCTION, 1);
    read_arc_header_01(a_header, bytes, v_header, text);
    // The cursor has not moved yet, so a repeated call meets the same faulty record again instead
    // of skipping it.
    if (text[0] != '\0') return report_failure(-1, text, FUNCTION, 1);
    a_header->header_offset = offset;
    v_header->next_arc_number += 1;
    v_header->next_arc_offset = offset + VECTOR_ARC_RECORD_SIZE;
    return True;
  }

  if (option == VECTOR_RECORD_FIND) {
    // A search looks at the whole file and leaves the cursor alone.
    uint64_t offset = 0;
    for (uint32_t n = 0; n < v_header->number_of_arcs; ++n, offset += VECTOR_ARC_RECORD_SIZE) {
      // Record offsets are kept in 32 bits, so records beyond that cannot be addressed and the
      // search ends as not found.
      if (offset > UINT32_MAX) break;
      int failed = read_arc_bytes(v_header, static_cast<uint32_t>(offset), bytes);
      if (failed != 0)
        return report_failure(failed, path_text(v_header->arc_file_pathname), FUNCTION, 2);
      uint32_t identifier = vector_get_u32(bytes + ARC_IDENTIFIER);
      // Zero is not a valid identifier, so meeting one ends the search as a damaged file, even if
      // a later record would match.
      if (identifier == 0)
        return report_failure(-1, "Vector file arc file arc identifier 0", FUNCTION, 2);
      // A deleted record is passed over even when its identifier matches, so a live one with the
      // same identifier further on is still found. Only the matching record is decoded and
      // checked.
      if (bytes[ARC_STATUS] == VECTOR_DELETED || identifier != id) continue;
      read_arc_header_01(a_header, bytes, v_header, text);
      if (text[0] != '\0') return report_failure(-1, text, FUNCTION, 2);
      a_header->header_offset = static_cast<uint32_t>(offset);
      return True;
    }
    return report_failure_format(-1, FUNCTION, 2, "Arc identifier %-ld was not encountered",
                                 static_cast<long>(id));
  }

  v_header->next_arc_number = 0;
  v_header->next_arc_offset = 0;
  return True;
}

// Reads many arcs with one call and returns how many were accepted, without reporting anything. It
// does not start over after the last arc but returns 0 there. When it stops at a faulty record the
// cursor points at it, so read_arc_header called next reports the reason.
uint32_t read_next_arc_headers(vector_header *v_header, vector_arc_header *a_headers,
                               uint32_t count) {
  if (v_header == nullptr || a_headers == nullptr || is_point_layer(v_header)) return 0;
  if (v_header->next_arc_number >= v_header->number_of_arcs) return 0;
  // The test above guarantees that at least one arc is left, so the subtraction cannot wrap.
  count = std::min(count, v_header->number_of_arcs - v_header->next_arc_number);
  const uint64_t first = v_header->next_arc_offset;
  if (count == 0 || first + uint64_t{count} * VECTOR_ARC_RECORD_SIZE > uint64_t{UINT32_MAX} + 1)
    return 0;
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(size_t{count} * VECTOR_ARC_RECORD_SIZE);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  // One read for the whole run; if it fails, no arc is returned and the cursor stays where it was.
  if (vector_read_at(v_header->arc_file_desc, first, bytes.data(), bytes.size()) != 0) return 0;
  char text[128];
  uint32_t n = 0;
  for (; n < count; ++n) {
    read_arc_header_01(&a_headers[n], bytes.data() + size_t{n} * VECTOR_ARC_RECORD_SIZE, v_header,
                       text);
    // n then counts only the arcs before the faulty one, whose own entry has been filled but must
    // not be used.
    if (text[0] != '\0') break;
    a_headers[n].header_offset =
        static_cast<uint32_t>(first + uint64_t{n} * VECTOR_ARC_RECORD_SIZE);
  }
  // Moves past the accepted arcs only. If 10 are asked for, 4 are left and the third fails, n is 2
  // and the cursor moves on by two records.
  v_header->next_arc_number += n;
  v_header->next_arc_offset = static_cast<uint32_t>(first + uint64_t{n} * VECTOR_ARC_RECORD_SIZE);
  return n;
}

// Checks the record, appends it, then updates the counts and box in the header. Those updates are
// in memory only, so write_vector_header has to follow for the file to agree. A failure before or
// during the append leaves the header unchanged.
Boolean write_arc_header(vector_arc_header *a_header, vector_header *v_header) {
  static const char FUNCTION[] = "write_arc_header";
  if (a_header == nullptr || v_header == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  if (is_point_layer(v_header)) return refuse_points(FUNCTION);
  char text[128];
  vector_check_arc(a_header, v_header, text);
  // vector_check_arc does not look at the identifier, so zero is refused here; another fault takes
  // precedence in the report.
  if (text[0] == '\0' && a_header->arc_identifier == 0)
    strcpy(text, "Vector file arc file arc identifier 0");
  if (text[0] != '\0') return report_failure(-1, text, FUNCTION, 0);

  // Encodes at the offsets read_arc_header_01 decodes from; a field moved in one has to move in
  // the other.
  unsigned char bytes[VECTOR_ARC_RECORD_SIZE];
  bytes[ARC_STATUS] = a_header->status_flag;
  vector_put_u32(bytes + ARC_IDENTIFIER, a_header->arc_identifier);
  vector_put_u32(bytes + ARC_STRING_OFFSET, a_header->vector_string_offset);
  vector_put_i32(bytes + ARC_VERTICES, a_header->number_of_string_vertices);
  vector_put_u32(bytes + ARC_OBJECT_1, a_header->object_1_identifier);
  vector_put_u32(bytes + ARC_OBJECT_2, a_header->object_2_identifier);
  vector_put_double(bytes + ARC_MIN_X, a_header->minimum_x_axis_coordinate);
  vector_put_double(bytes + ARC_MAX_X, a_header->maximum_x_axis_coordinate);
  vector_put_double(bytes + ARC_MIN_Y, a_header->minimum_y_axis_coordinate);
  vector_put_double(bytes + ARC_MAX_Y, a_header->maximum_y_axis_coordinate);

  uint32_t offset = 0;
  int failed = vector_append(v_header->arc_file_desc, bytes, sizeof bytes, &offset);
  if (failed != 0)
    return report_failure(failed, path_text(v_header->arc_file_pathname), FUNCTION, 0);
  // Taken before the count goes up, as it tells widen() whether the layer's box holds anything
  // yet.
  bool first = v_header->number_of_arcs == 0;
  v_header->number_of_arcs += 1;
  // Follows the count, not the identifier just written: after the third arc it is 4.
  v_header->next_arc_identifier = v_header->number_of_arcs + 1;
  widen(v_header, first, a_header->minimum_x_axis_coordinate, a_header->maximum_x_axis_coordinate,
        a_header->minimum_y_axis_coordinate, a_header->maximum_y_axis_coordinate);
  return True;
}

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------
// Every check of the list is made for every record, so the step moves on by
// the full count of checks: 15, or 19 with the longitude and latitude ranges.
void read_object_header_01(vector_object_header *o, const unsigned char *fixed,
                           const unsigned char *variable, vector_header *v, char *text) {
  // Arrays for every count above zero must already be allocated, as load_object does; this
  // function only fills them.
  o->status_flag = fixed[OBJ_STATUS];
  o->object_identifier = vector_get_u32(fixed + OBJ_IDENTIFIER);
  o->shared_object_identifier = vector_get_u32(fixed + OBJ_SHARED);
  o->minimum_x_axis_coordinate = vector_get_double(fixed + OBJ_MIN_X);
  o->maximum_x_axis_coordinate = vector_get_double(fixed + OBJ_MAX_X);
  o->minimum_y_axis_coordinate = vector_get_double(fixed + OBJ_MIN_Y);
  o->maximum_y_axis_coordinate = vector_get_double(fixed + OBJ_MAX_Y);
  o->number_of_vertices_strings = vector_get_i32(fixed + OBJ_STRINGS);
  o->number_of_island_objects = vector_get_i32(fixed + OBJ_ISLANDS);
  o->number_of_above_objects = vector_get_i32(fixed + OBJ_ABOVE);
  o->number_of_below_objects = vector_get_i32(fixed + OBJ_BELOW);
  // Negative counts decode as empty lists, matching variable_length, so the loops stay inside the
  // bytes that were read. The record keeps the negative number and the check reports it.
  const int32_t s = std::max(o->number_of_vertices_strings, 0);
  const int32_t i = std::max(o->number_of_island_objects, 0);
  const int32_t a = std::max(o->number_of_above_objects, 0);
  const int32_t b = std::max(o->number_of_below_objects, 0);
  // Walks the variable part in its fixed order: strings, islands, above, below.
  // write_object_header encodes in the same order.
  const unsigned char *p = variable;
  for (int32_t k = 0; k < s; ++k, p += 8) {
    o->vector_string_offset[k] = vector_get_u32(p);
    o->number_of_string_vertices[k] = vector_get_i32(p + 4);
  }
  for (int32_t k = 0; k < i; ++k, p += 4) o->island_object_identifier[k] = vector_get_u32(p);
  for (int32_t k = 0; k < a; ++k, p += 4) o->above_object_identifier[k] = vector_get_u32(p);
  for (int32_t k = 0; k < b; ++k, p += 4) o->below_object_identifier[k] = vector_get_u32(p);

  const bool ranges = v->geographically_corrected && !v->projected;
  // Runs first, so a fault found in the lists further down replaces its message.
  const char *last = vector_check_object(o, v);
  // Item 5: vertex counts
  for (int32_t k = 0; k < s; ++k)
    if (o->number_of_string_vertices[k] <= 1) last = "Invalid number of vertices";
  // Item 6: strings in ascending order of offset, counts moving with them
  if (s > 1) {
    // Offset and count are sorted as pairs because they live in separate arrays, and sorting the
    // offsets alone would tie them to the wrong counts. Offsets 640 and 0 with 5 and 3 vertices
    // become 0 and 640 with 3 and 5.
    std::vector<std::pair<uint32_t, int32_t>> strings(static_cast<size_t>(s));
    for (int32_t k = 0; k < s; ++k)
      strings[k] = {o->vector_string_offset[k], o->number_of_string_vertices[k]};
    std::stable_sort(strings.begin(), strings.end(),
                     [](const std::pair<uint32_t, int32_t> &x,
                        const std::pair<uint32_t, int32_t> &y) { return x.first < y.first; });
    bool redundant = false;
    for (int32_t k = 0; k < s; ++k) {
      o->vector_string_offset[k] = strings[k].first;
      o->number_of_string_vertices[k] = strings[k].second;
      // After sorting, equal offsets are neighbours; two strings at one offset are the same string
      // listed twice.
      if (k > 0 && strings[k].first == strings[k - 1].first) redundant = true;
    }
    if (redundant) last = "Redundant vector string offsets";
  }
  // Item 7: identifier lists in ascending order
  if (!sort_unique(o->island_object_identifier, i)) last = "Redundant island object identifier";
  if (!sort_unique(o->above_object_identifier, a)) last = "Redundant above object identifier";
  if (!sort_unique(o->below_object_identifier, b)) last = "Redundant below object identifier";
  strcpy(text, last);
  user_msg.id += ranges ? 19 : 15;
}

// Items 1 to 4 of the object checks (box, ranges, identifier, counts): the
// last failing message, or "".
const char *vector_check_object(const vector_object_header *o, const vector_header *v) {
  // Later tests replace earlier messages, so a negative count is reported ahead of a bad box.
  // Nothing is changed in the record, and the arrays are not looked at, which lets the writer use
  // it before testing them for null.
  const char *last = "";
  if (o->minimum_x_axis_coordinate > o->maximum_x_axis_coordinate)
    last = "Invalid minimum x-axis coordinate";
  if (o->minimum_y_axis_coordinate > o->maximum_y_axis_coordinate)
    last = "Invalid minimum y-axis coordinate";
  if (v->geographically_corrected && !v->projected) {
    if (!longitude_ok(o->minimum_x_axis_coordinate)) last = "Invalid minimum x-axis coordinate";
    if (!longitude_ok(o->maximum_x_axis_coordinate)) last = "Invalid maximum x-axis coordinate";
    if (!latitude_ok(o->minimum_y_axis_coordinate)) last = "Invalid minimum y-axis coordinate";
    if (!latitude_ok(o->maximum_y_axis_coordinate)) last = "Invalid maximum y-axis coordinate";
  }
  if (o->object_identifier == 0) last = "Vector file object file object identifier 0";
  // Every object needs at least one string, whereas the other three lists may be empty.
  if (o->number_of_vertices_strings <= 0) last = "Invalid number of vertices strings";
  if (o->number_of_island_objects < 0) last = "Invalid number of island objects";
  if (o->number_of_above_objects < 0) last = "Invalid number of above objects";
  if (o->number_of_below_objects < 0) last = "Invalid number of below objects";
  return last;
}

// VECTOR_RECORD_INIT and VECTOR_RECORD_RELEASE work on the object record alone and accept a null
// layer. NEXT reads at the cursor, FIND and FIND_SHARED search forward from it, and any other
// option rewinds it. After a failed read the record holds no arrays.
Boolean read_object_header(unsigned char option, uint32_t id, vector_object_header *o_header,
                           vector_header *v_header) {
  static const char FUNCTION[] = "read_object_header";
  // Needed once for each new record before it is read into, because every read first frees the
  // arrays of the previous one.
  if (option == VECTOR_RECORD_INIT) {
    if (o_header == nullptr)
      return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
    o_header->vector_string_offset = nullptr;
    o_header->number_of_string_vertices = nullptr;
    o_header->island_object_identifier = nullptr;
    o_header->above_object_identifier = nullptr;
    o_header->below_object_identifier = nullptr;
    return True;
  }
  if (option == VECTOR_RECORD_RELEASE) {
    if (o_header == nullptr)
      return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
    release_object_arrays(o_header);
    return True;
  }
  const bool reads = option == VECTOR_RECORD_NEXT || option == VECTOR_RECORD_FIND ||
                     option == VECTOR_RECORD_FIND_SHARED;
  if (v_header == nullptr || (reads && o_header == nullptr))
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  if (is_point_layer(v_header)) {
    // Keeps to the rule that a refused read leaves no arrays from an earlier record behind.
    if (o_header != nullptr && reads) release_object_arrays(o_header);
    return refuse_points(FUNCTION);
  }
  if (!reads) {
    v_header->next_object_number = 0;
    v_header->next_object_offset = 0;
    return True;
  }

  unsigned char fixed[VECTOR_OBJECT_FIXED_SIZE];
  uint64_t length = 0;
  if (option == VECTOR_RECORD_NEXT) {
    // Starts over after the last object, so callers count their reads here as well.
    if (v_header->next_object_number >= v_header->number_of_objects) {
      v_header->next_object_number = 0;
      v_header->next_object_offset = 0;
    }
    uint32_t offset = v_header->next_object_offset;
    int failed = read_fixed_part(v_header, offset, fixed);
    if (failed != 0) {
      release_object_arrays(o_header);
      return report_failure(failed, path_text(v_header->object_file_pathname), FUNCTION, 1);
    }
    // On failure the arrays are already released and the cursor stays at this record.
    if (!load_object(o_header, v_header, fixed, offset, 1, 2, 100, &length)) return False;
    v_header->next_object_number += 1;
    // Object records differ in length, so the next offset is known only from the counts of this
    // one.
    v_header->next_object_offset = static_cast<uint32_t>(offset + length);
    return True;
  }

  // Options 2 and 4: search from the cursor to the last record.
  if (id == 0) {
    release_object_arrays(o_header);
    return report_failure(-1, "Vector file object file object identifier 0", FUNCTION, 1);
  }
  // Only a cursor past the last object goes back to the start. From anywhere else the search
  // covers the records that remain, so an object before the cursor is missed unless the caller
  // rewinds first. This differs from the arc search, which covers the whole file.
  if (v_header->next_object_number >= v_header->number_of_objects) {
    v_header->next_object_number = 0;
    v_header->next_object_offset = 0;
  }
  // The same loop serves both searches; only the field compared differs.
  const size_t compared = option == VECTOR_RECORD_FIND ? OBJ_IDENTIFIER : OBJ_SHARED;
  int64_t size = descriptor_size(v_header->object_file_desc);
  record_scanner scan(v_header->object_file_desc, size);
  while (v_header->next_object_number < v_header->number_of_objects) {
    uint32_t offset = v_header->next_object_offset;
    int failed = 0;
    const unsigned char *read = scan.at(offset, VECTOR_OBJECT_FIXED_SIZE, &failed);
    if (read == nullptr) {
      release_object_arrays(o_header);
      return report_failure(failed, path_text(v_header->object_file_pathname), FUNCTION, 3);
    }
    // Copied out of the scanner because load_object may refill its buffer while the fixed part is
    // still needed.
    memcpy(fixed, read, VECTOR_OBJECT_FIXED_SIZE);
    uint32_t identifier = vector_get_u32(fixed + compared);
    // A zero in the compared field ends the search, the shared identifier included, and the cursor
    // stays at that record.
    if (identifier == 0) {
      release_object_arrays(o_header);
      return report_failure(-1, "Vector file object file object identifier 0", FUNCTION, 2);
    }
    if (fixed[OBJ_STATUS] != VECTOR_DELETED && identifier == id) {
      if (!load_object(o_header, v_header, fixed, offset, 3, 4, 200, &length, &scan)) return False;
      // The cursor ends just behind the match, so calling again with the same identifier goes on
      // to the next one. A search by shared identifier steps through its objects this way.
      v_header->next_object_number += 1;
      v_header->next_object_offset = static_cast<uint32_t>(offset + length);
      return True;
    }
    // Passed over: its counts must be sound to step past it.
    int32_t s = vector_get_i32(fixed + OBJ_STRINGS), i = vector_get_i32(fixed + OBJ_ISLANDS),
            a = vector_get_i32(fixed + OBJ_ABOVE), b = vector_get_i32(fixed + OBJ_BELOW);
    const char *bad = nullptr;
    // Unlike the arc search, every record passed over is checked, because its counts give the
    // place of the next. The last failing test gives the message.
    if (s < 1) bad = "Invalid number of vertices strings";
    if (i < 0) bad = "Invalid number of island objects";
    if (a < 0) bad = "Invalid number of above objects";
    if (b < 0) bad = "Invalid number of below objects";
    if (bad != nullptr) {
      release_object_arrays(o_header);
      return report_failure(-1, bad, FUNCTION, 1);
    }
    uint64_t next =
        static_cast<uint64_t>(offset) + VECTOR_OBJECT_FIXED_SIZE + variable_length(s, i, a, b);
    // A record whose end lies beyond the file would send the cursor outside it; the other limit
    // keeps the next offset within 32 bits.
    if (size < 0 || next > static_cast<uint64_t>(size) || next > UINT32_MAX) {
      release_object_arrays(o_header);
      return report_failure(113, path_text(v_header->object_file_pathname), FUNCTION, 1);
    }
    v_header->next_object_number += 1;
    v_header->next_object_offset = static_cast<uint32_t>(next);
  }
  // Reaching the end without a match is success for this option. o_header is left as it came in,
  // including any arrays it held.
  if (option == VECTOR_RECORD_FIND_SHARED) return True;
  release_object_arrays(o_header);
  return report_failure_format(-1, FUNCTION, 0, "Object identifier %-ld was not encountered",
                               static_cast<long>(id));
}

// Validates and encodes the whole record in memory before appending, so a refused object leaves
// both the file and the header unchanged. As with arcs, the new counts reach disk only when the
// header is written.
Boolean write_object_header(vector_object_header *o_header, vector_header *v_header) {
  static const char FUNCTION[] = "write_object_header";
  if (o_header == nullptr || v_header == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  if (is_point_layer(v_header)) return refuse_points(FUNCTION);

  // Step 1: the record checks, the zero identifier looked at first so that a
  // later failing check (box, ranges, counts) is the one reported.
  vector_object_header probe = *o_header;
  // The probe is a shallow copy whose arrays still belong to o_header, so it must not be released.
  // Its identifier is set to 1 so that the zero test cannot replace another message.
  if (probe.object_identifier == 0) probe.object_identifier = 1;
  const char *bad = vector_check_object(&probe, v_header);
  if (bad[0] == '\0' && o_header->object_identifier == 0)
    bad = "Vector file object file object identifier 0";
  if (bad[0] != '\0') return report_failure(-1, bad, FUNCTION, 0);
  const int32_t s = o_header->number_of_vertices_strings, i = o_header->number_of_island_objects,
                a = o_header->number_of_above_objects, b = o_header->number_of_below_objects;
  // A list may be null only when its count is zero; the encoding below would otherwise read
  // through a null pointer.
  if ((s > 0 && (o_header->vector_string_offset == nullptr ||
                 o_header->number_of_string_vertices == nullptr)) ||
      (i > 0 && o_header->island_object_identifier == nullptr) ||
      (a > 0 && o_header->above_object_identifier == nullptr) ||
      (b > 0 && o_header->below_object_identifier == nullptr))
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);

  // Step 2: encode
  uint64_t length = VECTOR_OBJECT_FIXED_SIZE + variable_length(s, i, a, b);
  if (length > UINT32_MAX)
    return report_failure(113, path_text(v_header->object_file_pathname), FUNCTION, 1);
  std::vector<unsigned char> record;
  try {
    record.resize(length);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "header", FUNCTION, 1);
  }
  // p stands at the start of the record for the fixed part and then walks through the variable
  // part, whose length was computed from the same counts.
  unsigned char *p = record.data();
  p[OBJ_STATUS] = o_header->status_flag;
  vector_put_u32(p + OBJ_IDENTIFIER, o_header->object_identifier);
  vector_put_u32(p + OBJ_SHARED, o_header->shared_object_identifier);
  vector_put_double(p + OBJ_MIN_X, o_header->minimum_x_axis_coordinate);
  vector_put_double(p + OBJ_MAX_X, o_header->maximum_x_axis_coordinate);
  vector_put_double(p + OBJ_MIN_Y, o_header->minimum_y_axis_coordinate);
  vector_put_double(p + OBJ_MAX_Y, o_header->maximum_y_axis_coordinate);
  vector_put_i32(p + OBJ_STRINGS, s);
  vector_put_i32(p + OBJ_ISLANDS, i);
  vector_put_i32(p + OBJ_ABOVE, a);
  vector_put_i32(p + OBJ_BELOW, b);
  p += VECTOR_OBJECT_FIXED_SIZE;
  bad = "";
  for (int32_t k = 0; k < s; ++k, p += 8) {
    // The lists are encoded even when a value is bad, and the verdict is taken once at the end;
    // the last bad value found gives the message.
    if (o_header->vector_string_offset[k] >= OFFSET_LIMIT) bad = "Invalid vector string offset";
    if (o_header->number_of_string_vertices[k] < 2) bad = "Invalid number of vertices";
    vector_put_u32(p, o_header->vector_string_offset[k]);
    vector_put_i32(p + 4, o_header->number_of_string_vertices[k]);
  }
  // The order must match the decoding: islands, above, below. Identifiers are not sorted here, as
  // the reader sorts them after loading.
  struct {
    int32_t count;
    const uint32_t *list;
    const char *text;
  } lists[3] = {{i, o_header->island_object_identifier, "Invalid island object"},
                {a, o_header->above_object_identifier, "Invalid above object"},
                {b, o_header->below_object_identifier, "Invalid below object"}};
  for (const auto &list : lists) {
    for (int32_t k = 0; k < list.count; ++k, p += 4) {
      if (list.list[k] >= OFFSET_LIMIT) bad = list.text;
      vector_put_u32(p, list.list[k]);
    }
  }
  // Stands before the append, so a record with a bad entry never reaches the file.
  if (bad[0] != '\0') return report_failure(-1, bad, FUNCTION, 1);

  // Step 3: append
  uint32_t offset = 0;
  int failed = vector_append(v_header->object_file_desc, record.data(), length, &offset);
  if (failed != 0)
    return report_failure(failed, path_text(v_header->object_file_pathname), FUNCTION, 0);

  // Step 4: the layer counts the object and takes in its extent
  bool first = v_header->number_of_objects == 0;
  v_header->number_of_objects += 1;
  v_header->next_object_identifier = v_header->number_of_objects + 1;
  widen(v_header, first, o_header->minimum_x_axis_coordinate, o_header->maximum_x_axis_coordinate,
        o_header->minimum_y_axis_coordinate, o_header->maximum_y_axis_coordinate);
  return True;
}

// ---------------------------------------------------------------------------
// Vertex strings
// ---------------------------------------------------------------------------
Boolean write_string(vector_header *v_header, uint32_t *offset) {
  static const char FUNCTION[] = "write_string";
  if (v_header == nullptr || offset == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  if (is_point_layer(v_header)) return refuse_points(FUNCTION);
  // Vertices are stored as x, y pairs: vertex k is at 2 * k and 2 * k + 1.
  double *xy = v_header->string_vertices;
  int32_t count = v_header->string_number_of_vertices;
  // No array or a negative count is treated as an empty string, which then fails the test for more
  // than one vertex.
  if (xy == nullptr || count < 0) count = 0;

  // Step 1: drop repeated vertices
  int32_t kept = 0;
  for (int32_t k = 0; k < count; ++k) {
    // Compares with the last vertex kept, so a run of equal ones shrinks to one while a later
    // return to the same point stays: A A B B A becomes A B A. kept never exceeds k, so the array
    // can be packed in place.
    if (kept > 0 && xy[2 * k] == xy[2 * (kept - 1)] && xy[2 * k + 1] == xy[2 * (kept - 1) + 1])
      continue;
    xy[2 * kept] = xy[2 * k];
    xy[2 * kept + 1] = xy[2 * k + 1];
    ++kept;
  }
  // The header's own array has been shortened, so its count must follow even if a later step
  // fails. Callers take the string's vertex count from here after the call, not from what they put
  // in.
  if (xy != nullptr) v_header->string_number_of_vertices = kept;
  // Step 2: more than one vertex left
  if (kept <= 1) return report_failure(-1, "String degenerates into a single vertex", FUNCTION, 0);

  // Step 3: a big-endian copy appended at the end
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(static_cast<size_t>(kept) * VECTOR_VERTEX_SIZE);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "", FUNCTION, 0);
  }
  for (int32_t k = 0; k < kept; ++k) {
    // Each vertex takes x first and y eight bytes on.
    vector_put_double(&bytes[k * VECTOR_VERTEX_SIZE], xy[2 * k]);
    vector_put_double(&bytes[k * VECTOR_VERTEX_SIZE + 8], xy[2 * k + 1]);
  }
  // On success *offset is where the string begins, the value that an arc or object record stores
  // to find it again.
  int failed = vector_append(v_header->string_file_desc, bytes.data(), bytes.size(), offset);
  if (failed != 0)
    return report_failure(failed, path_text(v_header->string_file_pathname), FUNCTION, 0);
  return True;
}

// ---------------------------------------------------------------------------
// Identifier index
// ---------------------------------------------------------------------------
Boolean index_vector(unsigned char option, vector_header *header, uint32_t **array,
                     uint32_t identifier) {
  // INIT nulls the caller's pointer, BUILD allocates and fills the index, SEEK moves the read
  // cursor to an identifier, and any other option frees the index. BUILD overwrites the pointer
  // without freeing it, so an old index must be freed first.
  static const char FUNCTION[] = "index_vector";
  vector_object_header scratch;
  // load_object frees the arrays of the record it is given, so they must be null before the first
  // object is loaded.
  read_object_header(VECTOR_RECORD_INIT, 0, &scratch, nullptr);
  if (array == nullptr ||
      ((option == VECTOR_INDEX_BUILD || option == VECTOR_INDEX_SEEK) && header == nullptr))
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);

  if (option == VECTOR_INDEX_INIT) {
    *array = nullptr;
    return True;
  }

  if (option == VECTOR_INDEX_BUILD) {
    *array = nullptr;
    if (is_point_layer(header))
      return report_failure(-1, "Point vector type not supported by function", FUNCTION, 0);
    // Line layers are indexed by arc, the others by object.
    const bool arcs = header->object_type == VECTOR_LINE;
    const uint32_t count = arcs ? header->number_of_arcs : header->number_of_objects;
    // The count comes from the header file: every record takes at least its
    // fixed size in its file.
    const int64_t size = descriptor_size(arcs ? header->arc_file_desc : header->object_file_desc);
    const uint64_t least =
        static_cast<uint64_t>(count) * (arcs ? VECTOR_ARC_RECORD_SIZE : VECTOR_OBJECT_FIXED_SIZE);
    const char *path = arcs ? header->arc_file_pathname : header->object_file_pathname;
    if (size < 0) return report_failure(111, path_text(path), FUNCTION, 0);
    // Tested before the allocation, so a wrong count in the header cannot ask for far more memory
    // than the file could justify.
    if (least > static_cast<uint64_t>(size))
      return report_failure(113, path_text(path), FUNCTION, 0);
    // The pairs are followed by the records' offsets in file order (rising),
    // where a look-up finds the record's place in the file for the cursor.
    uint32_t *pairs =
        static_cast<uint32_t *>(malloc(sizeof(uint32_t) * 3 * (count > 0 ? count : 1)));
    if (pairs == nullptr) return report_failure(300, "identifier array", FUNCTION, 0);
    // The block holds count pairs of identifier and offset, then count offsets. With 3 records,
    // elements 0 to 5 are the pairs and 6 to 8 the offsets in file order.
    uint32_t *file_order = pairs + 2 * static_cast<size_t>(count);
    // Reading has to start at the first record for the offsets to come out in file order. The
    // cursor's earlier position is lost.
    Boolean ok = arcs ? read_arc_header(VECTOR_RECORD_REWIND, 0, nullptr, header)
                      : read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, header);
    // Each object read and checked as the cursor's next read would, in the
    // cursor's place, its bytes taken from one buffer of many records
    record_scanner scan(header->object_file_desc, size);
    // Deleted records are indexed as well, since no status is tested here. After a full pass the
    // cursor stands behind the last record, so the next sequential read starts over.
    for (uint32_t n = 0; ok && n < count; ++n) {
      if (arcs) {
        vector_arc_header arc;
        ok = read_arc_header(VECTOR_RECORD_NEXT, 0, &arc, header);
        pairs[2 * n] = arc.arc_identifier;
        pairs[2 * n + 1] = arc.header_offset;
      } else {
        const uint32_t offset = header->next_object_offset;
        unsigned char fixed[VECTOR_OBJECT_FIXED_SIZE];
        int failed = 0;
        const unsigned char *read = scan.at(offset, VECTOR_OBJECT_FIXED_SIZE, &failed);
        uint64_t length = 0;
        if (read == nullptr) {
          release_object_arrays(&scratch);
          ok = report_failure(failed, path_text(header->object_file_pathname), "read_object_header",
                              1);
        } else {
          // Copied because load_object may refill the scanner's buffer that read points into.
          memcpy(fixed, read, VECTOR_OBJECT_FIXED_SIZE);
          ok = load_object(&scratch, header, fixed, offset, 1, 2, 100, &length, &scan);
        }
        if (ok) {
          // Moved by hand, as load_object leaves the cursor alone and the next turn takes its
          // offset from there. On a failure it stays at the faulty record.
          header->next_object_number += 1;
          header->next_object_offset = static_cast<uint32_t>(offset + length);
        }
        pairs[2 * n] = scratch.object_identifier;
        pairs[2 * n + 1] = scratch.header_offset;
      }
      // Must be filled before the sort, which loses the file order of the pairs.
      file_order[n] = pairs[2 * n + 1];
    }
    release_object_arrays(&scratch);
    if (!ok) {
      free(pairs);
      return False;
    }
    // Sorts only the pairs, as elements of two values each, and leaves the offsets behind them
    // untouched. The search below relies on identifiers rising.
    qsort(pairs, count, 2 * sizeof(uint32_t), sort_cmp_ulongpair);
    *array = pairs;
    return True;
  }

  // The count must be the one the index was built with, because it gives both the end of the pairs
  // and the start of the offsets. After a record is appended the index has to be built again.
  if (option == VECTOR_INDEX_SEEK) {
    const bool arcs = header->object_type == VECTOR_LINE;
    const uint32_t count = arcs ? header->number_of_arcs : header->number_of_objects;
    const uint32_t *pairs = *array;
    char message[64];
    snprintf(message, sizeof message, "Item with identifier %ld not found",
             static_cast<long>(identifier));
    if (pairs == nullptr || count == 0) return report_failure(-1, message, FUNCTION, 1);
    // The step in the report tells the cases apart: 1 below the smallest identifier or no index, 2
    // above the largest, 3 in a gap between two.
    if (identifier < pairs[0]) return report_failure(-1, message, FUNCTION, 1);
    if (identifier > pairs[2 * (count - 1)]) return report_failure(-1, message, FUNCTION, 2);
    int64_t lower = 0, upper = static_cast<int64_t>(count) - 1;
    while (lower <= upper) {
      // Halves the range each time: among 2, 5 and 9 a search for 9 looks at 5, moves lower to 2
      // and finds it.
      int64_t middle = (lower + upper) / 2;
      uint32_t entry = pairs[2 * middle];
      if (entry < identifier) {
        lower = middle + 1;
      } else if (entry > identifier) {
        upper = middle - 1;
      } else {
        // The cursor counts records in file order, not in the index's order:
        // the wrap after the last record depends on it.
        const uint32_t offset = pairs[2 * middle + 1];
        const uint32_t *file_order = pairs + 2 * static_cast<size_t>(count);
        // The offsets rise, so a binary search gives the record's position in the file. With
        // offsets 0, 80 and 200, offset 200 gives place 2; the read that follows makes the number
        // 3, and the one after that starts over.
        const uint32_t place = static_cast<uint32_t>(
            std::lower_bound(file_order, file_order + count, offset) - file_order);
        // Only the cursor is set. The caller then gets the record with a VECTOR_RECORD_NEXT read.
        if (arcs) {
          header->next_arc_number = place;
          header->next_arc_offset = offset;
        } else {
          header->next_object_number = place;
          header->next_object_offset = offset;
        }
        return True;
      }
    }
    return report_failure(-1, message, FUNCTION, 3);
  }

  // Freeing a null index does nothing, and the pointer is nulled so that a repeated call does no
  // harm.
  free(*array);
  *array = nullptr;
  return True;
}
