// Contrast enhancement of the image just drawn: each shown plane's values
// (kept per pixel in the value buffers) stretched or equalised over their
// range after clipping dim percent off the bottom and bright off the top.
#include "common_globals.h"
#include "common_catalogue.h"
#include "common_display.h"
#include "common_message.h"
#include "common_raster.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

static const char FUNCTION[] = "enhance_raster_image";
constexpr int BINS = 256;

bool no_data(double v, double no_data_value, char detail) {
  return v == no_data_value || ((detail == 3 || detail == 4) && v == 0.0);
}

double clamp(double v, double low, double high) {
  return v < low ? low : v > high ? high : v;
}

// One plane of the enhancement: the layer, its value buffer, its settings,
// its tiled range, and the byte of a composite pixel it colours (-1 grey).
struct enhanced_plane {
  const char *name;
  double *values;
  char detail;
  uint32_t bright, dim;
  int32_t tiles;
  double tiles_min_value, tiles_max_value;
  int byte;  // 0 blue, 1 green, 2 red; -1 the single plane
};

// A level into the plane's part of pixel i.
void put_level(size_t i, int byte, unsigned int level) {
  if (byte < 0) {
    put_display_grey(i, level);
  } else if (displa.bits_per_pixel == 16) {
    // the plane's 5-bit field of the 5-6-5 pixel; green sits one bit up
    static const unsigned int shift[3] = {0, 6, 11};
    static const unsigned int mask[3] = {0x001f, 0x07c0, 0xf800};
    unsigned int packed = displa.data[2 * i] | (displa.data[2 * i + 1] << 8);
    packed = (packed & ~mask[byte]) | ((level << shift[byte]) & mask[byte]);
    displa.data[2 * i] = static_cast<unsigned char>(packed & 0xff);
    displa.data[2 * i + 1] = static_cast<unsigned char>(packed >> 8);
  } else {
    displa.data[4 * i + byte] = static_cast<unsigned char>(level);
  }
}

Boolean enhance_plane(const enhanced_plane &p) {
  // Step 1: the header's no-data value and range (or the tiles')
  char layer[ORVEN_NAME_SIZE];
  char path[ORVEN_PATH_SIZE];
  snprintf(layer, sizeof layer, "%s", p.name);
  raster_header header;
  init_raster_header(&header);
  if (!get_GIS_file(layer, path) || !read_raster_header(path, &header)) {
    free_raster_header(&header);
    return False;
  }
  const double no_data_value = header.no_data_value;
  double minimum = p.tiles != 0 ? p.tiles_min_value : header.minimum_data_value;
  double maximum = p.tiles != 0 ? p.tiles_max_value : header.maximum_data_value;
  free_raster_header(&header);

  const size_t count = static_cast<size_t>(displa.width) * displa.height;
  std::vector<int> levels;
  std::string note;
  const unsigned int level_count = display_levels();
  if (!enhance_levels(p.values, p.values != nullptr ? count : 0, no_data_value, p.detail, p.bright,
                      p.dim, minimum, maximum, level_count, &levels, &note))
    return report_failure(300, "histogram", FUNCTION, 0);
  if (!note.empty()) report_failure(0, note.c_str(), nullptr, 0);
  if (displa.bits_per_pixel == 8) {
    // the cells of 8-bit displays are the colour tables' to set
    if (p.detail == 2 || p.detail == 4) {
      printf("Oops(2), 8-bit enhance not done yet.\n");
      if (p.byte < 0) printf("Oops(3), 8-bit enhance not done yet.\n");
    } else {
      printf("Oops(1), 8-bit enhance not done yet.\n");
    }
    fflush(stdout);
    return True;
  }
  const unsigned int grey =
      displa.bits_per_pixel == 16 ? DISPLAY_NO_DATA_GREY_16 : DISPLAY_NO_DATA_GREY_24;
  for (size_t i = 0; i < levels.size(); ++i)
    put_level(i, p.byte, levels[i] < 0 ? grey : static_cast<unsigned int>(levels[i]));
  return True;
}

}  // namespace

Boolean enhance_levels(const double *values, size_t count, double no_data_value, char detail,
                       uint32_t bright, uint32_t dim, double minimum, double maximum,
                       unsigned int levels, std::vector<int> *out, std::string *note) {
  note->clear();
  // Step 3: the range, from the data for detail 1 to 4, then clipped
  if (detail >= 1 && detail <= 4) {
    minimum = DBL_MAX;
    maximum = -DBL_MAX;
    for (size_t i = 0; i < count; ++i) {
      const double v = values[i];
      if (no_data(v, no_data_value, detail)) continue;
      if (v < minimum) minimum = v;
      if (v > maximum) maximum = v;
    }
  }
  if (maximum >= minimum) {
    char text[256];
    snprintf(text, sizeof text, "Data range %f - %f. ", minimum, maximum);
    const double range = maximum - minimum;
    minimum = minimum + dim / 100.0 * range;
    maximum = maximum - bright / 100.0 * range;
    *note = text;
    snprintf(text, sizeof text, "Enhancement range %f - %f", minimum, maximum);
    *note += text;
  } else {
    minimum = maximum = 0.0;
  }
  // Step 4: the mapping; crossed clipping shows the plane inverted
  double step = (maximum - minimum) / 256.0, anchor = minimum, offset = 0.0;
  if (step < 0.0) {
    std::swap(minimum, maximum);
    anchor = minimum;
    offset = 255.0;
  } else if (step == 0.0) {
    anchor = minimum - 127.0;
    step = 1.0;
  }
  auto bin = [&](double v) {
    return static_cast<int>(clamp((v - anchor) / step + offset, 0.0, 255.0) + 0.5);
  };
  try {
    out->assign(count, -1);
    if (detail == 2 || detail == 4) {
      // Step 6: equalisation over the values inside the clipped range
      std::vector<uint32_t> histogram(BINS, 0);
      uint64_t total = 0;
      for (size_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (no_data(v, no_data_value, detail) || v < minimum || v > maximum) continue;
        ++histogram[bin(v)];
        ++total;
      }
      for (int i = 1; i < BINS; ++i) histogram[i] += histogram[i - 1];
      // without a value in the range every data pixel shows level 0
      const double e = total > 0 ? 256.0 / total : 0.0;
      for (size_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (no_data(v, no_data_value, detail)) continue;
        double level = histogram[bin(clamp(v, minimum, maximum))] * e * levels / 256.0 + 0.5;
        (*out)[i] = static_cast<int>(clamp(level, 0.0, levels - 1.0));
      }
    } else {
      // Step 5: linear stretch
      for (size_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (no_data(v, no_data_value, detail)) continue;
        double level =
            ((clamp(v, minimum, maximum) - anchor) / step + offset) * levels / 256.0 + 0.5;
        (*out)[i] = static_cast<int>(clamp(level, 0.0, levels - 1.0));
      }
    }
  } catch (const std::bad_alloc &) {
    out->clear();
    return False;
  }
  return True;
}

Boolean enhance_raster_image(void) {
  std::vector<enhanced_plane> planes;
  if (displa.raster_mode == 4 || displa.bits_per_pixel == 8) {
    // 8-bit displays keep their values in the one buffer there is
    double *values = displa.bits_per_pixel == 8 ? displa.raw_data : displa.raw_data_blue;
    planes.push_back({displa.raster_layer, values, displa.detail, displa.bright, displa.dim,
                      displa.tiles, displa.tiles_min_value, displa.tiles_max_value, -1});
  } else {
    planes.push_back({displa.raster_layer_blue, displa.raw_data_blue, displa.detail_blue,
                      displa.bright_blue, displa.dim_blue, displa.tiles_blue,
                      displa.tiles_min_value_blue, displa.tiles_max_value_blue, 0});
    planes.push_back({displa.raster_layer_green, displa.raw_data_green, displa.detail_green,
                      displa.bright_green, displa.dim_green, displa.tiles_green,
                      displa.tiles_min_value_green, displa.tiles_max_value_green, 1});
    planes.push_back({displa.raster_layer_red, displa.raw_data_red, displa.detail_red,
                      displa.bright_red, displa.dim_red, displa.tiles_red,
                      displa.tiles_min_value_red, displa.tiles_max_value_red, 2});
  }
  for (const enhanced_plane &p : planes) {
    if (p.name[0] == '\0') continue;
    if (!enhance_plane(p)) return False;
  }
  show_display_image();
  return True;
}
