// Header geometry check: whether a layer's header describes geometry that a
// computation can rely on (geographic longitude and latitude on the WGS84 or
// NAD83 datum; for an elevation raster, heights above a known vertical datum
// in known units).  Reads the header only.
#include "common_external.h"

#include <strings.h>

#include <cstdio>

#include "pg_access.h"

namespace {

bool one_of(const char *text, const char *first, const char *second) {
  return text != nullptr && (strcasecmp(text, first) == 0 || strcasecmp(text, second) == 0);
}

// The failed condition's message with the path in place of "%s", cut at
// 511 characters.
Boolean refuse(const char *format, const char *path) {
  char text[512];
  snprintf(text, sizeof text, format, path != nullptr ? path : "");
  pg_clear_error();
  return report_failure(-1, text, "geometry_check", 0);
}

}  // namespace

Boolean geometry_check(char option, char type, raster_header *r_header, vector_header *v_header,
                       const char *path) {
  const bool raster = type == 0;
  if (raster ? r_header == nullptr : v_header == nullptr)
    return refuse("Correct header structure missing for %s", path);
  const unsigned char corrected =
      raster ? r_header->geographically_corrected : v_header->geographically_corrected;

  if (option == 0) {
    if (corrected) return refuse("%s has been geographically corrected", path);
    return True;
  }

  if (!corrected) return refuse("%s has not been geographically corrected", path);
  if (raster ? r_header->projected : v_header->projected)
    return refuse("%s has been projected", path);
  if (!one_of(raster ? r_header->horizontal_datum : v_header->horizontal_datum, "WGS84", "NAD83"))
    return refuse("%s is not on the WGS84 horizontal datum", path);
  if (!raster) return True;

  if (option == 1) {
    // Heights are not required here, only a flag that makes sense.
    if (r_header->elevation_above_datum > 1)
      return refuse("%s elevations not above vertical datum", path);
    return True;
  }
  if (r_header->elevation_above_datum == 0)
    return refuse("%s elevations not above vertical datum", path);
  if (!one_of(r_header->vertical_datum, "NGVD29", "WGS84"))
    return refuse("%s is not above the NGVD29 vertical datum", path);
  if (!one_of(r_header->data_units, "Meters", "Feet"))
    return refuse("%s elevations are not in Feet or Meters", path);
  return True;
}
