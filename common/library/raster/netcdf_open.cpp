// Opening a netCDF file that may come from outside the system.
//
// The netCDF library sizes each name, attribute and variable of a classic
// file's header by the count the file claims and allocates it before it
// reads it: a header of a few bytes that claims 600 million dimensions of a
// variable makes it ask for 15 GB.  A classic header is therefore walked
// here first, every count checked against the bytes the file has left, and
// a header that cannot fit its own file is refused as no netCDF file, as
// the library would refuse it after its allocations.  Files in the HDF5
// form (netCDF-4) go to the library as they are.
#include "netcdf_internal.h"
#include "cpublic.h"
#include "in_place_journal.h"
#include "test_hook_pause.h"

#include <fcntl.h>
#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Tags of the header's three lists.
constexpr uint32_t NC_DIMENSION_TAG = 0x0A;
constexpr uint32_t NC_VARIABLE_TAG = 0x0B;
constexpr uint32_t NC_ATTRIBUTE_TAG = 0x0C;

// Reads the big-endian fields of a classic header through a small window
// over the file, so that a file of any size is walked in bounded memory.
class classic_header_walk {
 public:
  classic_header_walk(int descriptor, uint64_t size) : descriptor_(descriptor), size_(size) {}

  // Step 1: the magic number and its version; false for no classic file.
  bool start() {
    unsigned char magic[4];
    if (!bytes(magic, 4) || magic[0] != 'C' || magic[1] != 'D' || magic[2] != 'F') return false;
    version_ = magic[3];
    if (version_ != 1 && version_ != 2 && version_ != 5) return false;
    return true;
  }

  // Step 2: the record count, then the dimension, attribute and variable
  // lists, each element inside the file.
  bool lists() {
    uint64_t records;
    if (!count(&records)) return false;
    return list(NC_DIMENSION_TAG, &classic_header_walk::dimension) &&
           list(NC_ATTRIBUTE_TAG, &classic_header_walk::attribute) &&
           list(NC_VARIABLE_TAG, &classic_header_walk::variable);
  }

 private:
  // A count (nelems, a length or an identifier): 8 bytes in the 64-bit data
  // form, 4 otherwise.
  bool count(uint64_t *value) {
    return version_ == 5 ? big_endian(8, value) : big_endian(4, value);
  }

  // A list is absent (two zeros) or its tag, its count and that many
  // elements; each element takes at least four bytes, so the count is
  // bounded by what is left before anything is walked.
  bool list(uint32_t tag, bool (classic_header_walk::*element)()) {
    uint64_t found_tag, elements;
    if (!big_endian(4, &found_tag) || !count(&elements)) return false;
    if (found_tag == 0) return elements == 0;
    if (found_tag != tag || elements > left() / 4) return false;
    for (uint64_t i = 0; i < elements; ++i) {
      if (!(this->*element)()) return false;
    }
    return true;
  }

  // A name: its length, then its characters padded to four bytes.
  bool name() {
    uint64_t length;
    return count(&length) && skip_padded(length);
  }

  bool dimension() {
    uint64_t length;
    return name() && count(&length);
  }

  bool attribute() {
    uint64_t type, values;
    if (!name() || !big_endian(4, &type) || !count(&values)) return false;
    const uint64_t width = type_width(type);
    if (width == 0 || values > left() / width) return false;
    return skip_padded(values * width);
  }

  bool variable() {
    uint64_t dimensions, type, size, begin;
    if (!name() || !count(&dimensions)) return false;
    const uint64_t id_width = version_ == 5 ? 8 : 4;
    if (dimensions > left() / id_width || !skip(dimensions * id_width)) return false;
    if (!list(NC_ATTRIBUTE_TAG, &classic_header_walk::attribute)) return false;
    if (!big_endian(4, &type) || type_width(type) == 0 || !count(&size)) return false;
    return big_endian(version_ == 1 ? 4 : 8, &begin);
  }

  // Bytes per value of an external type; 0 for a type the format lacks.
  static uint64_t type_width(uint64_t type) {
    switch (type) {
      case NC_BYTE:
      case NC_CHAR:
      case NC_UBYTE:
        return 1;
      case NC_SHORT:
      case NC_USHORT:
        return 2;
      case NC_INT:
      case NC_FLOAT:
      case NC_UINT:
        return 4;
      case NC_DOUBLE:
      case NC_INT64:
      case NC_UINT64:
        return 8;
      default:
        return 0;
    }
  }

  uint64_t left() const { return size_ - position_; }

  bool skip_padded(uint64_t length) {
    if (length > left()) return false;
    return skip(length + (4 - length % 4) % 4);
  }

  bool skip(uint64_t length) {
    if (length > left()) return false;
    position_ += length;
    return true;
  }

  bool big_endian(int width, uint64_t *value) {
    unsigned char field[8];
    if (!bytes(field, width)) return false;
    *value = 0;
    for (int i = 0; i < width; ++i) *value = (*value << 8) | field[i];
    return true;
  }

  // Copies `length` bytes at the position and moves past them; the window
  // is refilled from the file as the walk leaves it.
  bool bytes(unsigned char *out, uint64_t length) {
    if (length > left()) return false;
    for (uint64_t i = 0; i < length; ++i) {
      if (position_ < window_start_ || position_ >= window_start_ + window_.size()) {
        if (!fill()) return false;
      }
      out[i] = window_[position_ - window_start_];
      ++position_;
    }
    return true;
  }

  bool fill() {
    window_.resize(WINDOW);
    window_start_ = position_;
    ssize_t got;
    do {
      got = pread(descriptor_, window_.data(), WINDOW, static_cast<off_t>(position_));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      window_.clear();
      return false;
    }
    window_.resize(static_cast<size_t>(got));
    return true;
  }

  static constexpr size_t WINDOW = 64 * 1024;
  int descriptor_;
  uint64_t size_;
  uint64_t position_ = 0;
  int version_ = 0;
  std::vector<unsigned char> window_;
  uint64_t window_start_ = 0;
};

// True unless the file open on `descriptor` is a classic netCDF file whose
// header runs past its end or names a type the format lacks.
bool classic_header_fits(int descriptor, const struct stat &status) {
  classic_header_walk walk(descriptor, static_cast<uint64_t>(status.st_size));
  return !walk.start() || walk.lists();
}

// Test builds only: a pause once a netCDF file (classic or HDF5) is judged
// a regular file and before the netCDF library opens it, so that a test
// can put another file at its name meanwhile.
void pause_before_library_open(int descriptor) {
#ifdef ORVEN_TEST_HOOKS
  const char *seconds = getenv("ORVEN_TEST_PAUSE_BEFORE_NETCDF_OPEN");
  unsigned char magic[4] = {0, 0, 0, 0};
  if (seconds != nullptr && atoi(seconds) > 0 && pread(descriptor, magic, 4, 0) == 4 &&
      (memcmp(magic, "CDF", 3) == 0 || memcmp(magic, "\x89HDF", 4) == 0)) {
    printf("NetCDF file judged: pausing %d s\n", atoi(seconds));
    fflush(stdout);
    test_hook_pause(static_cast<unsigned>(atoi(seconds)));
  }
#endif
}

// The file bound by a judged_file: opened by the netCDF library through
// this descriptor rather than by its name.
thread_local const char *judged_path = nullptr;
thread_local int judged_descriptor = -1;

// A failed open's error as the library's status: the system's number, and
// "not a netCDF file" for a file that is no regular file.
int open_error(int error) {
  return error == FILE_NOT_REGULAR || error == EISDIR ? NC_ENOTNC : error != 0 ? error : NC_EIO;
}

}  // namespace

netcdf_internal::judged_file::judged_file(const char *pathname, int descriptor) {
  if (pathname == nullptr || descriptor < 0 || judged_path != nullptr) return;
  judged_path = pathname;
  judged_descriptor = descriptor;
  bound_ = true;
}

netcdf_internal::judged_file::~judged_file() {
  if (!bound_) return;
  judged_path = nullptr;
  judged_descriptor = -1;
}

namespace {

// The journal named by the last refusal of this thread, for its words.
thread_local std::string refused_journal;
thread_local int refused_code = 0;
thread_local std::string refusal_text;

}  // namespace

int netcdf_internal::put_back_stopped_write(const char *pathname, int descriptor) {
  std::string journal;
  const int result = in_place_journal::put_back(pathname, descriptor, &journal);
  if (result == 0) return NC_NOERR;
  refused_journal = journal;
  refused_code = result;
  return result == EAGAIN ? OPEN_WRITE_LIVE : OPEN_WRITE_HELD;
}

const char *netcdf_internal::open_error_text(int status) {
  if (status == OPEN_WRITE_LIVE || status == OPEN_WRITE_HELD) {
    refusal_text = in_place_journal::refusal_text(status == OPEN_WRITE_LIVE ? EAGAIN
                                                  : refused_code != EAGAIN  ? refused_code
                                                                            : EUCLEAN,
                                                  refused_journal);
    return refusal_text.c_str();
  }
  return nc_strerror(status);
}

// The library opens a name of its own, blocking: it is handed the name of
// a descriptor that was opened without waiting and proved a regular file,
// so that it opens that very file whatever stands at the path by then (a
// fifo there would hold it, and the catalogue lock with it, for ever).
int netcdf_internal::open_netcdf(const char *pathname, int mode, int *file_id) {
  if (pathname == nullptr) return NC_EINVAL;
  struct stat status;
  int descriptor = -1;
  bool own = false;
  if (judged_path != nullptr && strcmp(pathname, judged_path) == 0) {
    descriptor = judged_descriptor;
    if (regular_file_status(descriptor, &status) != 0) return open_error(errno);
  } else {
    descriptor = open_regular_file_with(pathname, O_RDONLY, &status);
    if (descriptor < 0) return open_error(errno);
    own = true;
  }
  int result = put_back_stopped_write(pathname, descriptor);
  if (result != NC_NOERR) {
    if (own) close(descriptor);
    return result;
  }
  result = NC_ENOTNC;
  if (classic_header_fits(descriptor, status)) {
    pause_before_library_open(descriptor);
    const std::string opened = "/proc/self/fd/" + std::to_string(descriptor);
    result = nc_open(opened.c_str(), mode, file_id);
  }
  if (own) close(descriptor);
  return result;
}
