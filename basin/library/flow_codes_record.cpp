// What vouches that a stored basin layer's links, totals and non-
// contributing areas were measured on the flow codes the session holds.
//
// A file's times say nothing sure about its contents: a copy made with its
// old times, a restore from an archive, `touch -d` or a rewrite in place
// that sets the times back all bring other codes under an older date.  The
// status change time, the inode and the size cannot be set back that way,
// so the identity of a layer's files is taken from them (with the
// modification time beside them).  A saved basin layer keeps, in a small
// record beside its header, the identity of the stored flow files its
// basins were measured on, bound to the identity of its own files as the
// save left them: a basin layer copied, restored or saved elsewhere no
// longer matches its record, and a layer with no record (one written
// before records were kept) matches nothing.  Whatever does not match is
// measured at the open.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "basin_save_files.h"
#include "layer_side_files.h"
#include "pg_access.h"
#include "cpublic.h"
#include "delineate_internal.h"

namespace {

// The identity of the stored flow files the open flow layer's codes were
// read from or last written to ("" when nothing vouches for them), and the
// one taken before an open reads them.
std::string session_flow;
std::string flow_before_read;
struct timespec flow_read_clock = {0, 0};

int64_t nanoseconds(const struct timespec &t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One file's identity; "-" for a file that is not there, "" when its status
// cannot be read (or it is no regular file).  *changed the latest status
// change time seen, in nanoseconds.
std::string file_identity(const std::string &path, int64_t *changed) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? "-" : "";
  if (!S_ISREG(st.st_mode)) return "";
  const int64_t ctime = nanoseconds(st.st_ctim);
  if (changed != nullptr && ctime > *changed) *changed = ctime;
  char text[200];
  snprintf(text, sizeof text, "%ju:%ju:%jd:%" PRId64 ":%" PRId64, static_cast<uintmax_t>(st.st_dev),
           static_cast<uintmax_t>(st.st_ino), static_cast<intmax_t>(st.st_size),
           nanoseconds(st.st_mtim), ctime);
  return text;
}

// The identity of a layer's files: its header and the files named after it
// (the suffixes given); "" when a file's status cannot be read or the
// header is not there.
std::string layer_identity(const char *header, const char *const *suffixes, int64_t *changed) {
  if (header == nullptr || header[0] == '\0') return "";
  std::string path = header;
  std::string identity = file_identity(path, changed);
  if (identity.empty() || identity == "-") return "";
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  const std::string stem = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                               ? path
                               : path.substr(0, dot);
  for (const char *const *s = suffixes; *s != nullptr; ++s) {
    const std::string one = file_identity(stem + *s, changed);
    if (one.empty()) return "";
    identity += std::string(" ") + one;
  }
  return identity;
}

const char *const RASTER_FILES[] = {".dat", ".cmp", nullptr};
const char *const AREA_FILES[] = {".obj", ".str", nullptr};

std::string stored_flow_identity(int64_t *changed = nullptr) {
  return layer_identity(orig_flow_path, RASTER_FILES, changed);
}

// The stored basin layer's files: header, outlines and companion raster.
std::string stored_basin_identity(const char *header, const char *raster) {
  const std::string vector = layer_identity(header, AREA_FILES, nullptr);
  const std::string cells = layer_identity(raster, RASTER_FILES, nullptr);
  if (vector.empty() || cells.empty()) return "";
  return vector + " | " + cells;
}

std::string record_name(const char *header) {
  return std::string(header) + BASIN_CODES_RECORD_SUFFIX;
}

const char FLOW_KEY[] = "flow ";
const char BASIN_KEY[] = "basin ";

// The record's two lines, or false when it is not there or not whole.  A
// fifo, a device or a link at its name is no record and is not waited on.
bool parse_record(const std::string &text, std::string *flow, std::string *basin) {
  const size_t first = text.find('\n');
  if (first == std::string::npos || text.size() < first + 1 || text.back() != '\n') return false;
  const std::string a = text.substr(0, first);
  const std::string b = text.substr(first + 1, text.size() - first - 2);
  if (a.compare(0, strlen(FLOW_KEY), FLOW_KEY) != 0) return false;
  if (b.compare(0, strlen(BASIN_KEY), BASIN_KEY) != 0 || b.find('\n') != std::string::npos)
    return false;
  *flow = a.substr(strlen(FLOW_KEY));
  *basin = b.substr(strlen(BASIN_KEY));
  return true;
}
bool read_record(const std::string &path, std::string *flow, std::string *basin) {
  std::string text, why;
  return side_files::read(path, &text, &why) == side_files::found::text &&
         parse_record(text, flow, basin);
}

// Whether a text is a record.
bool record_text(const std::string &text) {
  std::string flow, basin;
  return parse_record(text, &flow, &basin);
}
// Frees the record's name: nothing is there, or a record is and goes.
// Anything else at that name (another layer's file that a hand-edited
// header names, a fifo, a link) is kept and named, and the layer goes
// without a record: it is measured at its next open.
bool record_name_free(const std::string &path) {
  return side_files::clear(path, record_text, -1);
}

// The identity of the session's codes when the stored flow files still
// hold them ("" otherwise).
std::string codes_as_stored() {
  if (flow_changes_not_saved != 0 || session_flow.empty()) return "";
  return stored_flow_identity() == session_flow ? session_flow : "";
}

}  // namespace

void basin_flow_files_reading(void) {
  session_flow.clear();
  clock_gettime(CLOCK_REALTIME, &flow_read_clock);
  flow_before_read = stored_flow_identity();
}

void basin_flow_files_read(void) {
  int64_t changed = 0;
  const std::string after = stored_flow_identity(&changed);
  const bool racy = changed + BASIN_FLOW_RACY_NANOSECONDS > nanoseconds(flow_read_clock);
  session_flow = !racy && !after.empty() && after == flow_before_read ? after : "";
  flow_before_read.clear();
}

void basin_flow_files_written(void) {
  session_flow = stored_flow_identity();
}

void basin_flow_files_forget(void) {
  session_flow.clear();
  flow_before_read.clear();
}

namespace {

// The record of `flow` and `basin` written beside the header in one
// rename; removed when it cannot be written.  Nothing is written over a
// file that is no record.
void write_record(const std::string &path, const std::string &flow, const std::string &basin) {
  if (!record_name_free(path)) return;
  const std::string text =
      std::string(FLOW_KEY) + flow + "\n" + std::string(BASIN_KEY) + basin + "\n";
  const std::string part = side_files::part_name(path);
  // Quiet: a layer without its record is measured at its next open.
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  const int descriptor =
      side_files::create(part, side_files::codes_part_text, -1, "basin_codes_record");
  user_msg.destination = destination;
  pg_clear_error();
  bool ok = descriptor >= 0;
  if (ok) {
    ok = write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
         fsync(descriptor) == 0;
    ok = close(descriptor) == 0 && ok;
  }
  if (ok) ok = rename(part.c_str(), path.c_str()) == 0;
  if (!ok) {
    // Without its record the layer is measured at its next open
    if (descriptor >= 0) unlink(part.c_str());
    record_name_free(path);
  }
}

}  // namespace

void basin_codes_record(const char *header, const char *raster) {
  if (header == nullptr || header[0] == '\0') return;
  const std::string path = record_name(header);
  const std::string flow = codes_as_stored();
  const std::string basin = flow.empty() ? "" : stored_basin_identity(header, raster);
  if (flow.empty() || basin.empty()) {
    // Nothing vouches for the codes the layer was measured on
    record_name_free(path);
    return;
  }
  write_record(path, flow, basin);
}

std::string basin_stored_identity(const char *header, const char *raster) {
  return stored_basin_identity(header, raster);
}

void basin_codes_measured(const char *header, const char *raster, const std::string &read) {
  if (header == nullptr || header[0] == '\0' || read.empty()) return;
  const std::string flow = codes_as_stored();
  if (flow.empty() || stored_basin_identity(header, raster) != read) return;
  write_record(record_name(header), flow, read);
}

bool basin_codes_vouched(const char *header, const char *raster) {
  if (header == nullptr || header[0] == '\0') return false;
  const std::string flow = codes_as_stored();
  if (flow.empty()) return false;
  std::string recorded_flow, recorded_basin;
  if (!read_record(record_name(header), &recorded_flow, &recorded_basin)) return false;
  const std::string basin = stored_basin_identity(header, raster);
  return !basin.empty() && recorded_flow == flow && recorded_basin == basin;
}

bool basin_codes_recorded_on_other_flow(const char *header, const char *raster) {
  if (header == nullptr || header[0] == '\0') return false;
  const std::string flow = codes_as_stored();
  if (flow.empty()) return false;
  std::string recorded_flow, recorded_basin;
  if (!read_record(record_name(header), &recorded_flow, &recorded_basin)) return false;
  return recorded_flow != flow && recorded_basin == stored_basin_identity(header, raster);
}
