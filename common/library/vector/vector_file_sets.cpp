// A vector layer's file set as a whole: completeness tests, removal, scratch
// copies of its binary files, and its extent recomputed from its records.
#include "scratch_copies.h"
#include "common_globals.h"
#include "common_message.h"
#include "common_system.h"
#include "common_vector.h"
#include "common_catalogue.h"
#include "text_helpers.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Works on one layer through its vector_header, whose arc_file and object_file flags decide which
// binary files count and whose pathnames say where they are. string_limits walks the points,
// objects or arcs through the record readers and writes the resulting box back to the header.
// test_vector_file compares the names in the header with names derived from the header path, or
// checks or clears the places those names point to. remove_vector_file and cache_vector_file act
// on the names the header already holds, so it must be filled in before either is called. Failures
// are reported through report_failure and come back as False.
bool names_file(const char *name) {
  return names_something(name);
}

// A bounding box that starts inside out, with minima at DBL_MAX and maxima at -DBL_MAX, so the
// first finite box widened into it sets all four bounds. One that was never widened keeps min
// above max, which is how string_limits recognises an empty layer.
struct extent {
  double min_x = DBL_MAX, max_x = -DBL_MAX, min_y = DBL_MAX, max_y = -DBL_MAX;
  // The four tests are independent because one box may have to move both a minimum and a maximum.
  // Widening a fresh extent by x 2 to 5 gives min_x 2 and max_x 5; a following x 1 to 3 moves only
  // min_x, to 1. A NaN compares false and leaves its bound alone.
  void widen(double x0, double x1, double y0, double y1) {
    if (x0 < min_x) min_x = x0;
    if (x1 > max_x) max_x = x1;
    if (y0 < min_y) min_y = y0;
    if (y1 > max_y) max_y = y1;
  }
  // Exact comparison without tolerance: the bounds must be the same doubles. Two extents that were
  // never widened are equal, so a layer whose objects and arcs are all deleted still passes the
  // agreement test.
  bool operator==(const extent &o) const {
    return min_x == o.min_x && max_x == o.max_x && min_y == o.min_y && max_y == o.max_y;
  }
};

// "/a/b" gives "/a", a bare "b" gives ".", and "/b" gives "/". The root needs its own case because
// cutting at position 0 would leave an empty path.
std::string directory_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// ---------------------------------------------------------------------------
// Extent
// ---------------------------------------------------------------------------
Boolean string_limits(vector_header *header) {
  static const char FUNCTION[] = "string_limits";
  if (header == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  // Step 1: the extents of the objects or points and of the arcs
  extent objects_or_points, arcs;
  const bool points = header->object_type == VECTOR_POINT;
  // Step 2: the points of a point layer
  if (points) {
    // Must come before the loop, since read_points replaces both the points array and
    // number_of_points in the header.
    if (!read_points(header)) return False;
    for (int32_t k = 0; k < header->number_of_points; ++k) {
      double x = header->points[2 * k], y = header->points[2 * k + 1];
      // A point goes in as a box of zero size, so a single point at (3, 4) yields the valid extent
      // 3 to 3, 4 to 4.
      objects_or_points.widen(x, x, y, y);
    }
  }
  // Step 3: the extent of the objects
  if (header->object_file) {
    if (points)
      return report_failure(-1, "Points can only be defined as database records", FUNCTION, 1);
    vector_object_header object;
    read_object_header(VECTOR_RECORD_INIT, 0, &object, nullptr);
    // Sequential reading goes through the cursor in the header, so it is set back to the first
    // record whatever was read before. The caller's position is not restored afterwards.
    if (!read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, header)) return False;
    for (uint32_t n = 0; n < header->number_of_objects; ++n) {
      if (!read_object_header(VECTOR_RECORD_NEXT, 0, &object, header)) return False;
      // Deleted records still take a turn in the count and have to be read past, but their boxes
      // must not stretch the extent.
      if (object.status_flag != VECTOR_DELETED)
        objects_or_points.widen(object.minimum_x_axis_coordinate, object.maximum_x_axis_coordinate,
                                object.minimum_y_axis_coordinate, object.maximum_y_axis_coordinate);
    }
    read_object_header(VECTOR_RECORD_RELEASE, 0, &object, nullptr);
  }
  // Step 4: the extent of the arcs
  if (header->arc_file) {
    if (points)
      return report_failure(-1, "Points can only be defined as database records", FUNCTION, 2);
    vector_arc_header arc;
    if (!read_arc_header(VECTOR_RECORD_REWIND, 0, nullptr, header)) return False;
    for (uint32_t n = 0; n < header->number_of_arcs; ++n) {
      if (!read_arc_header(VECTOR_RECORD_NEXT, 0, &arc, header)) return False;
      if (arc.status_flag != VECTOR_DELETED)
        arcs.widen(arc.minimum_x_axis_coordinate, arc.maximum_x_axis_coordinate,
                   arc.minimum_y_axis_coordinate, arc.maximum_y_axis_coordinate);
    }
  }
  // Step 5: the extents of the objects and the arcs must agree
  extent result;
  const char *corrupted = "Vector file header, object header, or arc header file corrupted";
  if (header->object_file && header->arc_file) {
    // Both files describe the same outlines, so their boxes have to match; a mismatch means that
    // one of them is out of step with the other.
    if (!(objects_or_points == arcs)) return report_failure(-1, corrupted, FUNCTION, 1);
    result = objects_or_points;
  } else if (header->object_file) {
    result = objects_or_points;
  } else if (header->arc_file) {
    result = arcs;
  } else if (points) {
    result = objects_or_points;
  } else {
    return report_failure(-1, corrupted, FUNCTION, 2);
  }
  // Step 6: an empty layer spans the globe
  if (!(result.min_x <= result.max_x) || !(result.min_y <= result.max_y)) {
    result.min_x = -180.0;
    result.max_x = 180.0;
    result.min_y = -90.0;
    result.max_y = 90.0;
  }
  // The header's bounds are written only here, after every check, so a failure above leaves the
  // previous extent in place.
  header->minimum_x_axis_coordinate = result.min_x;
  header->maximum_x_axis_coordinate = result.max_x;
  header->minimum_y_axis_coordinate = result.min_y;
  header->maximum_y_axis_coordinate = result.max_y;
  return True;
}

// ---------------------------------------------------------------------------
// File set tests
// ---------------------------------------------------------------------------
namespace {

// Option 3: every binary file the header names exists.
Boolean files_exist(const vector_header *h, const char *function) {
  // The string file is wanted as soon as either flag is 1, because it holds the vertices of both
  // arcs and objects. With arc_file 1 and object_file 0, the arc and string files are tested and
  // the object file is skipped.
  const struct {
    bool wanted;
    const char *path;
  } files[3] = {{h->arc_file == 1, h->arc_file_pathname},
                {h->object_file == 1, h->object_file_pathname},
                {h->arc_file == 1 || h->object_file == 1, h->string_file_pathname}};
  for (const auto &file : files) {
    if (!file.wanted) continue;
    struct stat status;
    const char *path = file.path ? file.path : "";
    // Code 117 is kept for a file that does not exist; any other stat failure, such as a directory
    // that cannot be searched, gives 111. The first failure ends the test.
    if (stat(path, &status) != 0)
      return report_failure(errno == ENOENT ? 117 : 111, path, function, 0);
  }
  return True;
}

}  // namespace

// The present option looks only at names already in the header, the check option reads the header
// file and verifies its names, and the unused and clear options need the path alone. A caller's
// header is filled by the check option; without one, a local scratch header takes its place.
Boolean test_vector_file(unsigned char option, const char *header_path, vector_header *header) {
  static const char FUNCTION[] = "test_vector_file";
  vector_header scratch;
  memset(&scratch, 0, sizeof scratch);
  init_vector_header(&scratch);
  vector_header *h = header != nullptr ? header : &scratch;

  // Returns before header_path is looked at, so that path may be null for this option.
  if (option == VECTOR_FILES_PRESENT) return files_exist(h, FUNCTION);
  if (header_path == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);

  // Step 1: the derived names
  std::string path_copy = header_path;
  char *derived[3] = {nullptr, nullptr, nullptr};
  // Later exits go through here. The derived names start as null and free accepts null, so it also
  // works when file_name fails partway.
  auto release = [&]() {
    for (char *name : derived) free(name);
    free_vector_header(&scratch);
  };
  for (int k = 0; k < 3; ++k) {
    // Options 4, 5 and 6 yield the arc, object and string file names, in the order the comparisons
    // below rely on. file_name takes a non-const pointer, hence the copy of the path.
    if (!file_name(static_cast<signed char>(4 + k), &path_copy[0], &derived[k])) {
      release();
      return False;
    }
  }
  Boolean result = True;
  if (option == VECTOR_FILES_CHECK) {
    // Step 2: the header read and its file names checked
    struct stat status;
    if (stat(header_path, &status) != 0) {
      result = report_failure(errno == ENOENT ? 117 : 111, header_path, FUNCTION, 0);
    } else if (!read_vector_header(header_path, h) || !files_exist(h, FUNCTION)) {
      // The order matters: the names tested by files_exist and compared below come from the header
      // that has just been read.
      result = False;
    } else if (h->arc_file &&
               (h->arc_file_pathname == nullptr || strcmp(h->arc_file_pathname, derived[0]) != 0)) {
      // The comparison is by text, so another spelling of the same path is refused too. The
      // message carries the derived name, not the one found in the header.
      result = report_failure_format(-1, FUNCTION, 0,
                                     "File %s is an invalid KARVEL vector file arc file pathname",
                                     derived[0]);
    } else if (h->object_file && (h->object_file_pathname == nullptr ||
                                  strcmp(h->object_file_pathname, derived[1]) != 0)) {
      result = report_failure_format(
          -1, FUNCTION, 0, "File %s is an invalid KARVEL vector file object file pathname",
          derived[1]);
    } else if ((h->arc_file || h->object_file) &&
               (h->string_file_pathname == nullptr ||
                strcmp(h->string_file_pathname, derived[2]) != 0)) {
      result = report_failure_format(
          -1, FUNCTION, 0, "File %s is an invalid KARVEL vector file string file pathname",
          derived[2]);
    }
  } else if (option == VECTOR_FILES_UNUSED || option == VECTOR_FILES_CLEAR) {
    // Step 4: the directory exists and no file of the set does
    if (strlen(header_path) > 256) {
      // A path of 256 characters passes and one of 257 stops here, before any file is looked at or
      // removed.
      result = report_failure(302, header_path, FUNCTION, 0);
    } else {
      std::string directory = directory_of(header_path);
      struct stat status;
      if (stat(directory.c_str(), &status) != 0) {
        result = errno == ENOENT
                     ? report_failure_format(-1, FUNCTION, 0, "Directory %s does not exist",
                                             directory.c_str())
                     : report_failure(111, directory.c_str(), FUNCTION, 0);
      }
      const char *set[4] = {header_path, derived[0], derived[1], derived[2]};
      // The first failure clears result and ends the loop. When clearing, files already removed
      // stay removed, and the header file is the first to go.
      for (int k = 0; result && k < 4; ++k) {
        if (stat(set[k], &status) != 0) {
          // A missing file is the wanted outcome for both options. Any other error leaves it
          // unknown whether the file exists, so it counts as a failure.
          if (errno != ENOENT) result = report_failure(111, set[k], FUNCTION, 0);
          continue;
        }
        if (option == VECTOR_FILES_UNUSED) {
          result = report_failure(109, set[k], FUNCTION, 0);
          continue;
        }
        // The notice goes through the failure reporter, so the shared log level is changed for
        // this one call and then put back. Its return value is ignored, and the removal goes on.
        int32_t level = user_msg.log_level;
        user_msg.log_level = 5;
        report_failure_format(-1, FUNCTION, 0, "Removing existing file %s", set[k]);
        user_msg.log_level = level;
        if (unlink(set[k]) != 0) result = report_failure(104, set[k], FUNCTION, 0);
      }
    }
  }
  release();
  return result;
}

// ---------------------------------------------------------------------------
// Removal
// ---------------------------------------------------------------------------
Boolean remove_vector_file(const char *pathname, vector_header *header) {
  static const char FUNCTION[] = "remove_vector_file";
  if (header == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  // The layer's own directory: that of its header file, else of its string file.
  const char *layer_file = pathname != nullptr ? pathname : header->string_file_pathname;
  // Each entry's position plus one is the id given in its reports, so reordering the table changes
  // those ids and must be matched in the loop order below.
  const struct {
    const char *name;
    bool named_inside;  // a file the header names beside the layer's own set
  } files[8] = {{pathname, false},
                {header->arc_attribute_file, true},
                {header->object_attribute_file, true},
                {header->arc_file_pathname, false},
                {header->object_file_pathname, false},
                {header->string_file_pathname, false},
                {header->projection_file, true},
                {header->drawing_attributes_file, true}};
  // The header goes last: a removal stopped halfway leaves a header that
  // names every file still there.
  for (int k : {1, 2, 3, 4, 5, 6, 7, 0}) {
    const char *name = files[k].name;
    if (!names_file(name)) continue;
    struct stat status;
    // A file that cannot be found is passed over, so a removal that stopped halfway can be run
    // again.
    if (stat(name, &status) != 0) continue;
    if (files[k].named_inside && !layer_file_in_place(layer_file, name)) {
      // Left in place: the header may not direct a removal outside the layer.
      int32_t level = user_msg.log_level;
      user_msg.log_level = 5;
      report_failure_format(-1, FUNCTION, k + 1,
                            "File %s is outside the layer directory and the data roots and is kept",
                            name);
      user_msg.log_level = level;
      continue;
    }
    // Returns at once, leaving the later entries untouched. If the object file at index 4 cannot
    // be removed, the report carries id 5 and the header file is still there.
    if (unlink(name) != 0) return report_failure(104, name, FUNCTION, k + 1);
  }
  return True;
}

// ---------------------------------------------------------------------------
// Scratch copies
// ---------------------------------------------------------------------------
Boolean cache_vector_file(unsigned char option, vector_header *header, unsigned char *remove_temp,
                          char **temp_str_name, char **temp_arc_name, char **temp_obj_name) {
  static const char FUNCTION[] = "cache_vector_file";
  struct timespec start;
  clock_gettime(CLOCK_REALTIME, &start);
  if (remove_temp == nullptr || header == nullptr)
    return report_failure(-1, "Passed in required pointer was NULL", FUNCTION, 0);

  // The string file is included whatever the flags say, the other two only when their flag is 1.
  // Each entry holds the address of the header's pathname field rather than its value, so
  // cache_scratch_files can work on the header's own field.
  scratch_file files[3] = {
      {true, &header->string_file_pathname, temp_str_name, "string file pathname"},
      {header->arc_file == 1, &header->arc_file_pathname, temp_arc_name, "arc file pathname"},
      {header->object_file == 1, &header->object_file_pathname, temp_obj_name,
       "object file pathname"}};
  return cache_scratch_files(option, files, remove_temp, start, FUNCTION);
}
