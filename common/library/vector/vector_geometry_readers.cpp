// Geometry of vector records: the vertices of an arc, the outline of an
// object chained from its vertex strings, and the polygon set of an object
// (its shared object's ring with the rings of the islands, objects above and
// below that belong to it).
//
// Polygon sets are found through an identifier index.  When the caller has
// none, one index per layer is built on first need and kept until the layer's
// files are closed or its object count changes, so reading every polygon set
// of a layer stays linear instead of rescanning the object file per object.
#include "common_message.h"
#include "common_vector.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "vector_records_internal.h"

namespace {

// read_objects names itself in the reports of the rings it reads.
const char *reporting_as = nullptr;

Boolean report(int32_t code, const char *text, const char *function, int32_t id) {
  return report_failure(code, text, reporting_as ? reporting_as : function, id);
}

const char *path_text(const char *path) {
  return path ? path : "";
}

int64_t descriptor_size(int fd) {
  int64_t held = 0;
  if (vector_ahead_size(fd, &held)) return held;
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return -1;
  return static_cast<int64_t>(status.st_size);
}

// Identity of the file behind a descriptor: device, inode and size.
struct file_identity {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = -1;
  bool operator==(const file_identity &other) const {
    return device == other.device && inode == other.inode && size == other.size;
  }
};

file_identity identity_of(int fd) {
  file_identity id;
  struct stat status;
  if (fd >= 0 && fstat(fd, &status) == 0) {
    id.device = status.st_dev;
    id.inode = status.st_ino;
    id.size = static_cast<int64_t>(status.st_size);
  }
  return id;
}

// Reads count vertices at offset of the string file into xy (machine order).
int read_vertices(const vector_header *v, uint32_t offset, int32_t count, double *xy) {
  std::vector<unsigned char> bytes(static_cast<size_t>(count) * VECTOR_VERTEX_SIZE);
  int failed = vector_read_at(v->string_file_desc, offset, bytes.data(), bytes.size());
  if (failed != 0) return failed;
  for (int32_t k = 0; k < count; ++k) {
    xy[2 * k] = vector_get_double(&bytes[k * VECTOR_VERTEX_SIZE]);
    xy[2 * k + 1] = vector_get_double(&bytes[k * VECTOR_VERTEX_SIZE + 8]);
  }
  return 0;
}

bool same(const double *a, const double *b) {
  return a[0] == b[0] && a[1] == b[1];
}

// The layer index kept for read_objects callers without one of their own.
struct kept_index {
  const vector_header *header = nullptr;
  int descriptor = -1;
  uint32_t count = 0;
  file_identity file;
  uint32_t *pairs = nullptr;
} layer_index;

void drop_kept_index() {
  index_vector(VECTOR_INDEX_FREE, nullptr, &layer_index.pairs, 0);
  layer_index = kept_index();
}

// The kept index of v, built when missing or stale; null after a report.
uint32_t *kept_index_of(vector_header *v) {
  file_identity file = identity_of(v->object_file_desc);
  if (layer_index.pairs != nullptr && layer_index.header == v &&
      layer_index.descriptor == v->object_file_desc && layer_index.count == v->number_of_objects &&
      layer_index.file == file)
    return layer_index.pairs;
  drop_kept_index();
  uint32_t *pairs = nullptr;
  if (!index_vector(VECTOR_INDEX_BUILD, v, &pairs, 0)) return nullptr;
  layer_index.header = v;
  layer_index.descriptor = v->object_file_desc;
  layer_index.count = v->number_of_objects;
  layer_index.file = file;
  layer_index.pairs = pairs;
  return pairs;
}

}  // namespace

// Called when a layer's files are closed: its kept index goes with them.
void vector_forget_index(const vector_header *header) {
  if (layer_index.header == header) drop_kept_index();
}

Boolean read_arc(vector_arc_header *a_header, vector_header *v_header) {
  static const char FUNCTION[] = "read_arc";
  if (a_header == nullptr || v_header == nullptr)
    return report(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  if (v_header->object_type == VECTOR_POINT)
    return report(-1, "Points can only be defined as database records", FUNCTION, 0);
  // Step 1: the previous arc's vertices released
  v_header->arc_number_of_vertices = 0;
  free(v_header->arc_vertices);
  v_header->arc_vertices = nullptr;
  const int32_t count = a_header->number_of_string_vertices;
  int64_t size = descriptor_size(v_header->string_file_desc);
  if (size < 0) return report(111, path_text(v_header->string_file_pathname), FUNCTION, 0);
  if (count <= 0 || static_cast<uint64_t>(a_header->vector_string_offset) +
                            static_cast<uint64_t>(count) * VECTOR_VERTEX_SIZE >
                        static_cast<uint64_t>(size))
    return report(113, path_text(v_header->string_file_pathname), FUNCTION, 0);
  double *xy = static_cast<double *>(malloc(sizeof(double) * 2 * static_cast<size_t>(count)));
  if (xy == nullptr) return report(300, "arc vertices", FUNCTION, 0);
  // Step 2: the arc's vertices read
  int failed;
  try {
    failed = read_vertices(v_header, a_header->vector_string_offset, count, xy);
  } catch (const std::bad_alloc &) {
    free(xy);
    return report(300, "arc vertices", FUNCTION, 0);
  }
  if (failed != 0) {
    free(xy);
    return report(failed, path_text(v_header->string_file_pathname), FUNCTION, 0);
  }
  // Step 3: the vertices kept in the header
  v_header->arc_vertices = xy;
  v_header->arc_number_of_vertices = count;
  return True;
}

Boolean read_object(vector_object_header *o_header, vector_header *v_header) {
  static const char FUNCTION[] = "read_object";
  if (o_header == nullptr || v_header == nullptr)
    return report(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  if (v_header->object_type == VECTOR_POINT)
    return report(-1, "Points can only be defined as database records", FUNCTION, 0);
  // Step 1: release the previous result
  free(v_header->object_vertices);
  free(v_header->object_number_of_vertices);
  v_header->object_vertices = nullptr;
  v_header->object_number_of_vertices = nullptr;
  v_header->number_shared_objects = 0;

  const int32_t s = o_header->number_of_vertices_strings;
  if (s <= 0 || o_header->vector_string_offset == nullptr ||
      o_header->number_of_string_vertices == nullptr)
    return report(-1, "Invalid number of vertices strings", FUNCTION, 0);
  // The strings of one outline do not overlap, so together they fit in the
  // string file: a bound on N before anything is allocated.
  int64_t size = descriptor_size(v_header->string_file_desc);
  if (size < 0) return report(111, path_text(v_header->string_file_pathname), FUNCTION, 0);
  uint64_t n = 0;
  for (int32_t k = 0; k < s; ++k) {
    int32_t count = o_header->number_of_string_vertices[k];
    if (count < 2) return report(-1, "Invalid number of vertices", FUNCTION, 0);
    uint64_t end = static_cast<uint64_t>(o_header->vector_string_offset[k]) +
                   static_cast<uint64_t>(count) * VECTOR_VERTEX_SIZE;
    n += static_cast<uint64_t>(count);
    if (end > static_cast<uint64_t>(size) || n * VECTOR_VERTEX_SIZE > static_cast<uint64_t>(size))
      return report(113, path_text(v_header->string_file_pathname), FUNCTION, 0);
  }
  const uint64_t m = n - static_cast<uint64_t>(s) + 1;

  double *result = static_cast<double *>(malloc(sizeof(double) * 2 * m));
  if (result == nullptr) return report(300, "object vertices", FUNCTION, 0);
  std::vector<double> all;
  std::vector<uint64_t> start;
  std::vector<char> used;
  try {
    all.resize(2 * n);
    start.resize(static_cast<size_t>(s) + 1);
    used.assign(static_cast<size_t>(s), 0);
  } catch (const std::bad_alloc &) {
    free(result);
    return report(300, "vertices", FUNCTION, 0);
  }
  int32_t *counts = static_cast<int32_t *>(malloc(sizeof(int32_t)));
  if (counts == nullptr) {
    free(result);
    return report(300, "number of objects", FUNCTION, 0);
  }
  auto fail = [&](int32_t code, const char *text, int32_t step) {
    free(result);
    free(counts);
    return report(code, text, FUNCTION, step);
  };

  // Step 2: every string, behind the one before
  start[0] = 0;
  for (int32_t k = 0; k < s; ++k) {
    int32_t count = o_header->number_of_string_vertices[k];
    int failed;
    try {
      failed =
          read_vertices(v_header, o_header->vector_string_offset[k], count, &all[2 * start[k]]);
    } catch (const std::bad_alloc &) {
      return fail(300, "vertices", 0);
    }
    if (failed != 0) return fail(failed, path_text(v_header->string_file_pathname), 0);
    start[k + 1] = start[k] + static_cast<uint64_t>(count);
  }
  auto first_of = [&](int32_t k) { return &all[2 * start[k]]; };
  auto last_of = [&](int32_t k) { return &all[2 * (start[k + 1] - 1)]; };

  uint64_t length = 0;
  auto append = [&](int32_t k, bool forward, bool skip_first) {
    int32_t count = static_cast<int32_t>(start[k + 1] - start[k]);
    for (int32_t j = skip_first ? 1 : 0; j < count; ++j) {
      int32_t at = forward ? j : count - 1 - j;
      result[2 * length] = all[2 * (start[k] + at)];
      result[2 * length + 1] = all[2 * (start[k] + at) + 1];
      ++length;
    }
    used[k] = 1;
  };

  // Step 3: the starting string
  const bool line = v_header->object_type == VECTOR_LINE;
  if (!line || s == 1) {
    append(0, true, false);
  } else {
    int32_t chosen = -1;
    bool forward = true;
    for (int32_t c = 0; c < s && chosen < 0; ++c) {
      int f = 0, l = 0;
      for (int32_t other = 0; other < s; ++other) {
        if (other == c) continue;
        f += same(first_of(other), first_of(c)) + same(last_of(other), first_of(c));
        l += same(first_of(other), last_of(c)) + same(last_of(other), last_of(c));
      }
      if (f == 1 && l == 1) continue;
      if (f == 0 && l == 1) {
        chosen = c;
        forward = true;
      } else if (f == 1 && l == 0) {
        chosen = c;
        forward = false;
      } else {
        return fail(-1, "Incoherent object", f == 0 && l == 0 ? 1 : 2);
      }
    }
    if (chosen < 0) return fail(-1, "Incoherent object", 3);
    append(chosen, forward, false);
  }

  // Step 4: the joins
  for (int32_t join = 1; join < s; ++join) {
    const double e[2] = {result[2 * (length - 1)], result[2 * (length - 1) + 1]};
    int f = 0, l = 0;
    int32_t next = -1;
    for (int32_t k = 0; k < s; ++k) {
      if (used[k]) continue;
      bool at_first = same(first_of(k), e), at_last = same(last_of(k), e);
      f += at_first;
      l += at_last;
      if (at_first || at_last) next = k;
    }
    if (f == 1 && l == 0) {
      append(next, true, true);
    } else if (f == 0 && l == 1) {
      append(next, false, true);
    } else {
      return fail(-1, "Incoherent object", f == 0 && l == 0 ? 4 : 5);
    }
  }

  // Step 7: an area ring closes
  if (!line && !same(&result[0], &result[2 * (length - 1)])) {
    char message[USER_MESSAGE_SIZE];
    snprintf(message, sizeof message,
             "Area object does not close\nArea extents:(%10.6f,%10.6f %10.6f,%10.6f)\n"
             "start/end:(%14.10f,%14.10f)(%14.10f,%14.10f)\nnumber of points: %ld",
             o_header->minimum_x_axis_coordinate, o_header->minimum_y_axis_coordinate,
             o_header->maximum_x_axis_coordinate, o_header->maximum_y_axis_coordinate, result[0],
             result[1], result[2 * (length - 1)], result[2 * (length - 1) + 1],
             static_cast<long>(length));
    return fail(-1, message, 0);
  }
  // Step 5: the object's one ring kept in the header
  counts[0] = static_cast<int32_t>(length);
  v_header->object_vertices = result;
  v_header->object_number_of_vertices = counts;
  v_header->number_shared_objects = 1;
  return True;
}

Boolean read_objects(vector_object_header *o_header, vector_header *v_header, uint32_t *array) {
  static const char FUNCTION[] = "read_objects";
  if (o_header == nullptr || v_header == nullptr)
    return report(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  if (v_header->object_type == VECTOR_POINT)
    return report(-1, "Points can only be defined as database records", FUNCTION, 0);

  // Step 1: the records cleared
  vector_object_header base_record, related;
  read_object_header(VECTOR_RECORD_INIT, 0, &base_record, nullptr);
  read_object_header(VECTOR_RECORD_INIT, 0, &related, nullptr);
  // Step 2: a deleted object has no vertices
  if (o_header->status_flag == VECTOR_DELETED) return True;
  // Step 3: the object cursor kept for the end
  const uint32_t cursor_number = v_header->next_object_number;
  const uint32_t cursor_offset = v_header->next_object_offset;

  std::vector<double> result;
  std::vector<int32_t> counts;
  uint32_t *index = array;
  auto failed = [&]() {
    reporting_as = nullptr;
    read_object_header(VECTOR_RECORD_RELEASE, 0, &base_record, nullptr);
    read_object_header(VECTOR_RECORD_RELEASE, 0, &related, nullptr);
    return False;
  };
  // Finds the present record of an identifier into `into`: through an
  // index, or by a search from the first record where the layer's index
  // holds arcs rather than objects (a line layer).
  auto find = [&](uint32_t identifier, vector_object_header *into) -> Boolean {
    reporting_as = nullptr;
    if (index == nullptr && v_header->object_type == VECTOR_LINE)
      return read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, v_header) &&
             read_object_header(VECTOR_RECORD_FIND, identifier, into, v_header);
    if (index == nullptr) index = kept_index_of(v_header);
    if (index == nullptr) return False;
    if (!index_vector(VECTOR_INDEX_SEEK, v_header, &index, identifier)) return False;
    return read_object_header(VECTOR_RECORD_NEXT, 0, into, v_header);
  };
  // Appends the ring read last by read_object.
  auto take = [&](int32_t step) -> Boolean {
    int32_t count = v_header->object_number_of_vertices[0];
    try {
      result.insert(result.end(), v_header->object_vertices,
                    v_header->object_vertices + 2 * static_cast<size_t>(count));
      counts.push_back(count);
    } catch (const std::bad_alloc &) {
      return report(300, "polygon points array ", FUNCTION, step);
    }
    return True;
  };

  // Step 4: the base object
  vector_object_header *base = o_header;
  const uint32_t shared = o_header->shared_object_identifier;
  if (shared != 0 && shared < v_header->next_object_identifier &&
      shared != o_header->object_identifier) {
    if (!find(shared, &base_record)) return failed();
    base = &base_record;
  }
  const uint32_t base_identifier = base->object_identifier;

  // Step 5: the polygon list
  std::vector<uint32_t> list;
  try {
    list.push_back(o_header->object_identifier);
    const struct {
      int32_t count;
      const uint32_t *ids;
    } groups[3] = {{base->number_of_above_objects, base->above_object_identifier},
                   {base->number_of_below_objects, base->below_object_identifier},
                   {base->number_of_island_objects, base->island_object_identifier}};
    for (const auto &group : groups)
      for (int32_t k = 0; group.ids != nullptr && k < group.count; ++k)
        if (group.ids[k] != 0) list.push_back(group.ids[k]);
  } catch (const std::bad_alloc &) {
    report(300, "identifier array", FUNCTION, 0);
    return failed();
  }

  // Step 7: the base ring first
  reporting_as = FUNCTION;
  if (!read_object(base, v_header) || !take(1)) return failed();

  // Step 8: the related rings of the same shared object
  for (size_t k = 1; k < list.size(); ++k) {
    if (!find(list[k], &related)) return failed();
    if (related.status_flag == VECTOR_DELETED ||
        related.shared_object_identifier != base_identifier)
      continue;
    reporting_as = FUNCTION;
    if (!read_object(&related, v_header) || !take(2)) return failed();
  }
  reporting_as = nullptr;

  // Step 9: the rings copied out to the header
  double *vertices =
      static_cast<double *>(malloc(sizeof(double) * (result.empty() ? 1 : result.size())));
  int32_t *numbers = static_cast<int32_t *>(malloc(sizeof(int32_t) * counts.size()));
  if (vertices == nullptr || numbers == nullptr) {
    free(vertices);
    free(numbers);
    report(300, "polygon points array ", FUNCTION, 2);
    return failed();
  }
  memcpy(vertices, result.data(), sizeof(double) * result.size());
  memcpy(numbers, counts.data(), sizeof(int32_t) * counts.size());
  free(v_header->object_vertices);
  free(v_header->object_number_of_vertices);
  v_header->object_vertices = vertices;
  v_header->object_number_of_vertices = numbers;
  v_header->number_shared_objects = static_cast<int32_t>(counts.size());
  v_header->next_object_number = cursor_number;
  v_header->next_object_offset = cursor_offset;
  read_object_header(VECTOR_RECORD_RELEASE, 0, &base_record, nullptr);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &related, nullptr);
  return True;
}
