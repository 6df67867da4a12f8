// Small vector and raster layers written by the tests with the layer
// writers: a header record, arcs, line and area objects, a raster of doubles.
#ifndef ORVEN_LAYER_FIXTURE_H
#define ORVEN_LAYER_FIXTURE_H

// gtest first: the X headers behind common_external.h define None.
#include "test_support.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace orven_test {

inline char *dup_text(const std::string &text) {
  return strdup(text.c_str());
}

// Runs a call with standard output captured; returns the call's result.
template <typename Call>
Boolean quietly(Call call, std::string *output = nullptr) {
  StdoutCapture capture;
  Boolean result = call();
  std::string text = capture.stop();
  if (output) *output = text;
  return result;
}

// A geographically corrected WGS84 vector layer of `type` at dir/name,
// created with its files open for reading and writing.
class VectorLayer {
 public:
  VectorLayer(const ScratchDir &dir, const std::string &name, uint8_t type, bool arcs,
              bool objects) {
    memset(&h, 0, sizeof h);
    init_vector_header(&h);
    h.format_version = dup_text("KARVEL ORV/EN vector file v1.0");
    h.data_source = dup_text("test fixture");
    h.created_by_module = dup_text("layer_fixture");
    h.description = dup_text("a small layer");
    h.created_year = h.last_modified_year = h.start_year = h.stop_year = 2024;
    h.created_month = h.last_modified_month = h.start_month = h.stop_month = 5;
    h.created_day = h.last_modified_day = h.start_day = h.stop_day = 6;
    h.object_type = type;
    h.arc_file = arcs;
    h.object_file = objects;
    std::string base = dir.file(name);
    path = base + ".hdr";
    h.arc_file_pathname = dup_text(base + ".arc");
    h.object_file_pathname = dup_text(base + ".obj");
    h.string_file_pathname = dup_text(base + ".str");
    h.geographically_corrected = 1;
    h.horizontal_datum = dup_text("WGS84");
    h.number_of_arcs = h.number_of_objects = 0;
    h.next_arc_identifier = h.next_object_identifier = 1;
    EXPECT_TRUE(quietly([&] { return open_vector_file(VECTOR_OPEN_CREATE, &h); }));
  }
  ~VectorLayer() {
    close_vector_file(&h);
    free_vector_header(&h);
  }
  VectorLayer(const VectorLayer &) = delete;
  VectorLayer &operator=(const VectorLayer &) = delete;

  uint32_t put_string(const std::vector<double> &xy) {
    h.string_vertices = static_cast<double *>(malloc(sizeof(double) * xy.size()));
    memcpy(h.string_vertices, xy.data(), sizeof(double) * xy.size());
    h.string_number_of_vertices = static_cast<int32_t>(xy.size() / 2);
    uint32_t offset = 0;
    EXPECT_TRUE(quietly([&] { return write_string(&h, &offset); }));
    free(h.string_vertices);
    h.string_vertices = nullptr;
    return offset;
  }

  static void box_of(const std::vector<double> &xy, double box[4]) {
    box[0] = box[1] = xy[0];
    box[2] = box[3] = xy[1];
    for (size_t k = 0; k < xy.size(); k += 2) {
      box[0] = std::min(box[0], xy[k]);
      box[1] = std::max(box[1], xy[k]);
      box[2] = std::min(box[2], xy[k + 1]);
      box[3] = std::max(box[3], xy[k + 1]);
    }
  }

  void put_arc(uint32_t id, const std::vector<double> &xy, uint8_t status = 0) {
    vector_arc_header a = {};
    a.status_flag = status;
    a.arc_identifier = id;
    a.vector_string_offset = put_string(xy);
    a.number_of_string_vertices = static_cast<int32_t>(xy.size() / 2);
    double box[4];
    box_of(xy, box);
    a.minimum_x_axis_coordinate = box[0];
    a.maximum_x_axis_coordinate = box[1];
    a.minimum_y_axis_coordinate = box[2];
    a.maximum_y_axis_coordinate = box[3];
    EXPECT_TRUE(quietly([&] { return write_arc_header(&a, &h); }));
  }

  struct Object {
    uint32_t id = 0;
    std::vector<std::vector<double>> strings;  // each written as a new string
    std::vector<uint32_t> islands, above, below;
    uint32_t shared = 0;
    uint8_t status = 0;
    std::vector<uint32_t> offsets;  // strings already written, instead of `strings`
    std::vector<int32_t> counts;    // their vertex counts
  };

  static Object object(uint32_t id, std::vector<std::vector<double>> strings,
                       std::vector<uint32_t> islands = {}, std::vector<uint32_t> above = {},
                       std::vector<uint32_t> below = {}) {
    Object o;
    o.id = id;
    o.strings = std::move(strings);
    o.islands = std::move(islands);
    o.above = std::move(above);
    o.below = std::move(below);
    return o;
  }

  // Writes the object record; its box is that of its own strings unless the
  // strings were given as offsets (then `box` must be given).
  void put_object(Object spec, const double *box = nullptr) {
    double own[4] = {0, 0, 0, 0};
    if (spec.offsets.empty()) {
      std::vector<double> all;
      for (const auto &s : spec.strings) {
        spec.offsets.push_back(put_string(s));
        spec.counts.push_back(static_cast<int32_t>(s.size() / 2));
        all.insert(all.end(), s.begin(), s.end());
      }
      box_of(all, own);
      if (box == nullptr) box = own;
    }
    vector_object_header o = {};
    o.status_flag = spec.status;
    o.object_identifier = spec.id;
    o.shared_object_identifier = spec.shared;
    o.minimum_x_axis_coordinate = box[0];
    o.maximum_x_axis_coordinate = box[1];
    o.minimum_y_axis_coordinate = box[2];
    o.maximum_y_axis_coordinate = box[3];
    o.number_of_vertices_strings = static_cast<int32_t>(spec.offsets.size());
    o.number_of_island_objects = static_cast<int32_t>(spec.islands.size());
    o.number_of_above_objects = static_cast<int32_t>(spec.above.size());
    o.number_of_below_objects = static_cast<int32_t>(spec.below.size());
    o.vector_string_offset = spec.offsets.data();
    o.number_of_string_vertices = spec.counts.data();
    o.island_object_identifier = spec.islands.data();
    o.above_object_identifier = spec.above.data();
    o.below_object_identifier = spec.below.data();
    std::string out;
    EXPECT_TRUE(quietly([&] { return write_object_header(&o, &h); }, &out)) << out;
  }

  vector_header h;
  std::string path;
};

// A closed square ring with its south-west corner at (x0, y0).
inline std::vector<double> square_ring(double x0, double y0, double side) {
  return {x0, y0, x0 + side, y0, x0 + side, y0 + side, x0, y0 + side, x0, y0};
}

}  // namespace orven_test

#endif
