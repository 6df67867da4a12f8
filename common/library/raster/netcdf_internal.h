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
int open_netcdf(const char *pathname, int mode, int *file_id);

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
