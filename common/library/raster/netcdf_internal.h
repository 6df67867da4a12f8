// Helpers shared by the raster sources that read netCDF files; not part of
// the library's interface.
#ifndef ORVEN_NETCDF_INTERNAL_H
#define ORVEN_NETCDF_INTERNAL_H

#include "common_message.h"
#include "text_helpers.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace netcdf_internal {

constexpr const char *NOT_APPLICABLE = "Not applicable";
constexpr const char *NETCDF_FORMAT_VERSION = "KARVEL NetCDF raster file v1.2";

inline bool has_text(const char *text) {
  return text != nullptr && *text != '\0';
}

// The text without leading and trailing blanks and tabs.

// Reports a failure whose text is cut at `limit` characters, the size of the
// text each routine composes its message in.
__attribute__((format(printf, 5, 6))) inline Boolean report_cut(int32_t option,
                                                                const char *function, int32_t id,
                                                                size_t limit, const char *format,
                                                                ...) {
  const int saved_errno = errno;
  char text[USER_MESSAGE_SIZE];
  if (limit >= sizeof text) limit = sizeof text - 1;
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, limit + 1, format, arguments);
  va_end(arguments);
  errno = saved_errno;
  return report_failure(option, text, function, id);
}

// Memory failures name what was to be allocated.
inline Boolean report_memory(const char *function, const char *what) {
  return report_failure(300, what, function, 0);
}

// nc_open of a file that may come from outside: a classic header that claims
// more than its file holds is refused with NC_ENOTNC before the library
// sizes its allocations by the claims (netcdf_open.cpp).
// The file is opened without waiting and proved a regular file first (any
// other kind is refused with NC_ENOTNC, a file that does not open with the
// system's error number), and the library opens that very file.
// Before the library opens it, a write into the file that was stopped part
// way is undone (put_back_stopped_write): a file with a write pending is
// never read as whole, and the open fails with one of these.
int open_netcdf(const char *pathname, int mode, int *file_id);

// The failures of an open met by a write into the file in place.
constexpr int OPEN_WRITE_LIVE = -2101;  // another process is writing it, past a long wait
constexpr int OPEN_WRITE_HELD = -2102;  // a stopped write cannot be undone

// Undoes a write into the file at `pathname` (or the file open on
// `descriptor`, when not -1) that was stopped part way, from the journal
// that write left (in_place_journal.h): NC_NOERR when there is none or it
// is put back, else one of the failures above.  Quiet.
int put_back_stopped_write(const char *pathname, int descriptor);

// A failure of open_netcdf in words: the library's, or for the failures
// above what stops the open and the journal it met.
const char *open_error_text(int status);

// While it lives, open_netcdf of `pathname` opens the file open on
// `descriptor` (the caller's, kept open meanwhile) instead of the path:
// what a caller judged is what the library reads.  None when `descriptor`
// is -1 or another file is bound.
class judged_file {
 public:
  judged_file(const char *pathname, int descriptor);
  ~judged_file();
  judged_file(const judged_file &) = delete;
  judged_file &operator=(const judged_file &) = delete;

 private:
  bool bound_ = false;
};

}  // namespace netcdf_internal

#endif
