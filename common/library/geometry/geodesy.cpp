// Geodesy on the WGS84 ellipsoid: distances by four methods, cell and
// polygon areas, a point inside a ring, line length and middle vertex, and
// the growth of a longitude and latitude box by a distance.
//
// Every angle conversion uses GDC_DEG_TO_RAD and GDC_RAD_TO_DEG, made from pi
// as 3.141592654; stored layers and tables were computed with them.
#include "common_globals.h"
#include "common_message.h"
#include "common_coordinates.h"
#include "common_geometry.h"

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Haversine form: it works from the sines of half the differences, so it keeps its digits for
// close points, where an arc cosine of a value near 1 would lose them.
double great_circle(double lon1, double lat1, double lon2, double lat2) {
  double phi1 = lat1 * GDC_DEG_TO_RAD, phi2 = lat2 * GDC_DEG_TO_RAD;
  double half_dphi = std::sin((lat2 - lat1) * GDC_DEG_TO_RAD / 2.0);
  double half_dlambda = std::sin((lon2 - lon1) * GDC_DEG_TO_RAD / 2.0);
  double h = half_dphi * half_dphi + std::cos(phi1) * std::cos(phi2) * half_dlambda * half_dlambda;
  double central = 2.0 * std::asin(std::sqrt(h));
  // The central angle goes back to degrees first, so GDC_GREAT_CIRCLE is applied as a length per
  // degree of arc.
  return central * GDC_RAD_TO_DEG * GDC_GREAT_CIRCLE;
}

// Karney's exact inverse, for the pairs where Vincenty's iteration fails.
// The great circle was up to tens of kilometres off there.
double exact_inverse(double lon1, double lat1, double lon2, double lat2) {
  // The flattening is derived from the two semi-axes because the constructor takes the equatorial
  // radius and f, not the polar radius.
  const GeographicLib::Geodesic geodesic(GC_WGS84_SEMI_MAJOR,
                                         1.0 - GC_WGS84_SEMI_MINOR / GC_WGS84_SEMI_MAJOR);
  double s12 = 0.0;
  // GeographicLib takes latitude before longitude, the reverse of the argument order used in this
  // file.
  geodesic.Inverse(lat1, lon1, lat2, lon2, s12);
  return s12;
}

// Vincenty's inverse solution.  Nearly antipodal points may never settle:
// after GC_ELLIPSOIDAL_ITERATION_LIMIT rounds, or when the iteration yields
// no number, the exact inverse stands in; every other pair keeps the
// figures stored layers and tables were made with.
double ellipsoidal(double lon1, double lat1, double lon2, double lat2) {
  const double f = GDC_FLATTENING;
  // The factor stands where Vincenty has 1 - f, so tu1 and tu2 are tangents of the reduced
  // latitudes.
  double tu1 = GDC_ECCENTRICITY * std::tan(lat1 * GDC_DEG_TO_RAD);
  double tu2 = GDC_ECCENTRICITY * std::tan(lat2 * GDC_DEG_TO_RAD);
  // Cosine and sine come from the tangent alone: cos = 1 / sqrt(1 + tan^2), sin = cos * tan.
  double cu1 = 1.0 / std::sqrt(tu1 * tu1 + 1.0), su1 = cu1 * tu1;
  double cu2 = 1.0 / std::sqrt(tu2 * tu2 + 1.0);
  // These are products, not azimuths, at this point: s = cosU1 cosU2, baz = cosU1 sinU2 and faz =
  // sinU1 sinU2, with U the reduced latitude.
  double s = cu1 * cu2, baz = s * tu2, faz = baz * tu1;
  // The difference is not brought into -180..180. The loop uses x only through its sine and cosine
  // and its change per round, so 358 degrees acts like -2.
  const double lambda = (lon2 - lon1) * GDC_DEG_TO_RAD;

  double x = lambda, sin_sigma = 0, cos_sigma = 0, sigma = 0, c2a = 0, cz = 0, e = 0;
  bool settled = false;
  // Each round takes x, the longitude difference on the auxiliary sphere, computes the arc sigma
  // and the azimuth terms from it, and corrects x from lambda again. The values of the last round
  // are used after the loop.
  for (int round = 0; round < GC_ELLIPSOIDAL_ITERATION_LIMIT; ++round) {
    double sx = std::sin(x), cx = std::cos(x);
    double a1 = cu2 * sx, a2 = baz - su1 * cu2 * cx;
    sin_sigma = std::sqrt(a1 * a1 + a2 * a2);
    cos_sigma = s * cx + faz;
    sigma = std::atan2(sin_sigma, cos_sigma);
    // With sin_sigma at zero this gives 0 / 0; the NaN passes into x, and the finite test below
    // ends the loop unsettled.
    double sin_alpha = s * sx / sin_sigma;
    c2a = 1.0 - sin_alpha * sin_alpha;
    cz = 2.0 * faz;
    // c2a is the squared cosine of the azimuth at the equator. Along the equator it is 0 and the
    // division would fail; cz then keeps 2 * faz, which is 0 because both latitudes are.
    if (c2a > 0.0) cz = cos_sigma - 2.0 * faz / c2a;
    e = 2.0 * cz * cz - 1.0;
    double c = f * (4.0 + f * (4.0 - 3.0 * c2a)) * c2a / 16.0;
    double previous = x;
    x = lambda + (1.0 - c) * f * sin_alpha * (sigma + c * sin_sigma * (cz + c * cos_sigma * e));
    if (!std::isfinite(x)) break;
    // The tolerance is in radians: 5e-14 times an earth radius of about 6.4e6 m is roughly 0.3
    // micrometres.
    if (std::fabs(x - previous) <= 5e-14) {
      settled = true;
      break;
    }
  }
  // Reached both when the rounds run out and when x stops being finite.
  if (!settled) return exact_inverse(lon1, lat1, lon2, lat2);

  // GDC_ELLIPSOIDAL * c2a takes the place of u squared in Vincenty's formula. With k = sqrt(1 +
  // u^2), the two lines give (k - 1) / (k + 1), the small parameter of the series below.
  x = std::sqrt(GDC_ELLIPSOIDAL * c2a + 1.0) + 1.0;
  x = (x - 2.0) / x;
  // This is Vincenty's B with its sign reversed, which is why the correction is added to sigma
  // below rather than subtracted.
  double d = (0.375 * x * x - 1.0) * x;
  double result =
      (x * x / 4.0 + 1.0) / (1.0 - x) *
      (sigma + d * sin_sigma *
                   (cz + d *
                             ((sin_sigma * sin_sigma * 4.0 - 3.0) * (1.0 - 2.0 * e) * cz * d / 6.0 -
                              e * cos_sigma) /
                             4.0)) *
      GC_WGS84_SEMI_MINOR;
  if (!std::isfinite(result)) return exact_inverse(lon1, lat1, lon2, lat2);
  return result;
}

// A grid of square cells of `resolution` degrees centred on (0, 0), for
// counting the cells of a shape.
raster_header area_grid(double resolution) {
  raster_header grid;
  // The zeroed benchmark row, column and coordinates are what put the centre of cell (0, 0) at
  // longitude 0, latitude 0. Cells north or west of it get negative numbers.
  memset(&grid, 0, sizeof grid);
  // The counts do not bound the shape: the interval functions and cell conversions read only the
  // benchmark and the resolutions.
  grid.number_of_columns = 1;
  grid.number_of_rows = 1;
  grid.geographically_corrected = 1;
  grid.slope = 1.0;
  grid.x_axis_resolution = resolution;
  grid.y_axis_resolution = resolution;
  return grid;
}

}  // namespace

double degrees_to_radians(double degrees) {
  return degrees * GDC_DEG_TO_RAD;
}

double radians_to_degrees(double radians) {
  return radians * GDC_RAD_TO_DEG;
}

// Takes degrees, longitude before latitude. A precision code that matches none of the named cases
// gets the ellipsoidal method.
double distance(char precision, double longitude_1, double latitude_1, double longitude_2,
                double latitude_2) {
  // Identical points would make sin_sigma zero in the ellipsoidal method and cost a call of the
  // exact inverse.
  if (longitude_1 == longitude_2 && latitude_1 == latitude_2) return 0.0;
  double dlat = latitude_2 - latitude_1, dlon = longitude_2 - longitude_1;
  switch (precision) {
    case GC_DISTANCE_CRUDE:
      return std::sqrt(dlat * dlat + dlon * dlon) * GC_CRUDE_M_PER_DEGREE;
    case GC_DISTANCE_FLAT: {
      double dy = std::fabs(dlat) * GDC_LAT_ARC_TO_LEN;
      // A degree of longitude shrinks with the cosine of the latitude, taken here at the mean: for
      // latitudes 59 and 61 the cosine of 60 halves the equatorial length.
      double dx = std::fabs(dlon) * GDC_LON_ARC_TO_LEN *
                  std::cos((latitude_1 + latitude_2) / 2.0 * GDC_DEG_TO_RAD);
      return std::sqrt(dx * dx + dy * dy);
    }
    case GC_DISTANCE_GREAT_CIRCLE:
      return great_circle(longitude_1, latitude_1, longitude_2, latitude_2);
    default:
      return ellipsoidal(longitude_1, latitude_1, longitude_2, latitude_2);
  }
}

// Maps a geodetic latitude to the sphere with the same surface area as the ellipsoid. The sine of
// the result is q at this latitude over q at the pole; the radius depends only on the pole value,
// so it is the same for every latitude.
void authalic_latitude(double latitude, double *auth_latitude, double *auth_radius) {
  double f = 1.0 - GC_WGS84_SEMI_MINOR / GC_WGS84_SEMI_MAJOR;
  double e2 = 2.0 * f - f * f, e = std::sqrt(e2);
  double s = std::sin(latitude * GDC_DEG_TO_RAD);
  double q =
      (1.0 - e2) * (s / (1.0 - e2 * s * s) - std::log((1.0 - e * s) / (1.0 + e * s)) / (2.0 * e));
  // The same expression as q with s = 1, the sine at the pole.
  double qp = (1.0 - e2) * (1.0 / (1.0 - e2) - std::log((1.0 - e) / (1.0 + e)) / (2.0 * e));
  double ratio = q / qp;
  if (ratio > 1.0) ratio = 1.0;  // rounding at the poles
  if (ratio < -1.0) ratio = -1.0;
  *auth_latitude = std::asin(ratio) * GDC_RAD_TO_DEG;
  *auth_radius = GC_WGS84_SEMI_MAJOR * std::sqrt(qp / 2.0);
}

// Scales the tangent of the geodetic latitude by the squared axis ratio; latitude 45 gives about
// 44.81.
double geocentric_latitude(double latitude) {
  double ratio =
      GC_WGS84_SEMI_MINOR * GC_WGS84_SEMI_MINOR / (GC_WGS84_SEMI_MAJOR * GC_WGS84_SEMI_MAJOR);
  // The inner difference is the squared eccentricity, so this is the factor 1 - e2 of the usual
  // formula; the value stays the same.
  ratio = 1.0 - (1.0 - ratio);
  return std::atan(std::tan(latitude * GDC_DEG_TO_RAD) * ratio) * GDC_RAD_TO_DEG;
}

// Treats the cell as a small rectangle on the equal-area sphere: radius * cos(beta) * dlon wide
// and radius * dlat high, where sin(90 - beta) is cos(beta). The latitude should be that of the
// cell's centre, and resolutions are in degrees.
double pixel_area(double latitude, double x_resolution, double y_resolution) {
  double beta = 0.0, radius = 0.0;
  authalic_latitude(latitude, &beta, &radius);
  return std::sin((90.0 - beta) * GDC_DEG_TO_RAD) * radius * radius *
         (x_resolution * GDC_DEG_TO_RAD) * (y_resolution * GDC_DEG_TO_RAD);
}

// --- Areas by counting cells ---
// Rows are summed one at a time through the interval functions, so only
// one row's intervals are ever held.
namespace {

// Shared by both area functions: takes the shape's extent, prepares its rings, sweeps the rows
// from north to south and releases. Preparing may shift a vertex that lies exactly on a cell
// centre by 1e-6, in the caller's own array. When a row fails, the area holds the sum of the rows
// before it.
Boolean shape_area(bool object, int32_t rings, int32_t *lengths, int32_t numv, double *vertices,
                   double resolution, double *area) {
  *area = 0.0;
  raster_header grid = area_grid(resolution);
  double west, east, south, north;
  if (!polygon_limits(numv, vertices, &west, &east, &south, &north)) return False;
  // Rows grow southward, so the north limit gives the first row. At resolution 0.5, limits of 1
  // and -1 give rows -2 to 2.
  int32_t first = y_to_row(north, &grid), last = y_to_row(south, &grid);
  int32_t numi = 0, *ints = nullptr;
  auto intervals = [&](char option, int32_t row) {
    return object ? object_intervals(option, rings, lengths, vertices, &grid, row, &numi, &ints)
                  : polygon_intervals(option, numv, vertices, &grid, row, &numi, &ints);
  };
  if (!intervals(INTERVALS_PREPARE, 0)) return False;
  Boolean ok = True;
  // The counter is 64-bit because y_to_row can saturate at INT32_MAX; a 32-bit counter could not
  // step past that last row.
  for (int64_t row = first; row <= last; ++row) {
    // Leaves the loop instead of returning, so that the release below still runs.
    if (!intervals(INTERVALS_ROW, static_cast<int32_t>(row))) {
      ok = False;
      break;
    }
    // Cells of one row share a latitude, so one area serves the whole row.
    double cell = pixel_area(row_to_y(static_cast<int32_t>(row), &grid), resolution, resolution);
    // Both ends of a pair are included: 3 to 7 is 5 cells. An empty rectangle pair such as 4, 3
    // adds 0. The subtraction is done in double so that it cannot overflow 32 bits.
    for (int32_t k = 0; k < numi; ++k)
      *area += (ints[2 * k + 1] - static_cast<double>(ints[2 * k]) + 1.0) * cell;
  }
  intervals(INTERVALS_RELEASE, 0);
  return ok;
}

}  // namespace

Boolean polygon_area(int32_t number_of_vertices, double *vertices, double resolution,
                     double *area) {
  // The ring lengths may be null because the single-ring branch does not read them.
  return shape_area(false, 1, nullptr, number_of_vertices, vertices, resolution, area);
}

// object_intervals keeps the columns covered by an odd number of rings, so a ring inside another
// is left out of the area.
Boolean object_area(int32_t number_of_polygons, int32_t *polygon_lengths, double *vertices,
                    double resolution, double *area) {
  int64_t total = 0;
  // The extent must span all rings, hence the vertex total. Null lengths leave it at 0, and the
  // extent check then returns False.
  for (int32_t r = 0; polygon_lengths != nullptr && r < number_of_polygons; ++r)
    total += polygon_lengths[r];
  if (total > INT32_MAX) total = INT32_MAX;
  return shape_area(true, number_of_polygons, polygon_lengths, static_cast<int32_t>(total),
                    vertices, resolution, area);
}

// Gives the centre of a grid cell in the middle row of the ring's extent, not the centroid, which
// serves only when that row has no cell inside. The position therefore depends on the header's
// grid, and preparing may shift vertices in coords.
Boolean polygon_center(int32_t numv, double *coords, raster_header *header, double *lon,
                       double *lat) {
  static const char FUNCTION[] = "polygon_center";
  double west, east, south, north;
  if (!polygon_limits(numv, coords, &west, &east, &south, &north)) {
    return report_failure(-1, "Invalid polygon", FUNCTION, 0);
  }
  int32_t middle_row = y_to_row((south + north) / 2.0, header);
  int32_t middle_column = x_to_column((west + east) / 2.0, header);
  double row_y = row_to_y(middle_row, header);

  int32_t numi = 0, *ints = nullptr;
  // The row is asked for only once preparing has succeeded; if either call fails, the release
  // drops the result and the prepared ring.
  if (!polygon_intervals(INTERVALS_PREPARE, numv, coords, header, middle_row, &numi, &ints) ||
      !polygon_intervals(INTERVALS_ROW, numv, coords, header, middle_row, &numi, &ints)) {
    polygon_intervals(INTERVALS_RELEASE, numv, coords, header, middle_row, &numi, &ints);
    return False;
  }

  // The interval holding the middle column, else the one whose middle lies
  // nearest to it.  An empty pair (a rectangle between two cell centres)
  // holds no cell, so it cannot give a point inside the ring.
  int32_t chosen = -1;
  int64_t nearest = 0;
  for (int32_t k = 0; k < numi; ++k) {
    int64_t start = ints[2 * k], end = ints[2 * k + 1];
    if (start > end) continue;
    int64_t mid = (start + end) / 2;
    if (start <= middle_column && middle_column <= end) {
      chosen = k;
      break;
    }
    // The gap runs to the interval's middle, not its nearer end. With middle column 10, intervals
    // 2 to 4 and 13 to 19 have gaps 7 and 6, so the second wins and gives column 16. On a tie the
    // earlier interval stays.
    int64_t gap = mid > middle_column ? mid - middle_column : middle_column - mid;
    if (chosen < 0 || gap < nearest) {
      chosen = k;
      nearest = gap;
    }
  }
  // Must be read before the release below frees ints. The sum is 64-bit because two column numbers
  // may exceed 32 bits.
  int32_t chosen_column =
      chosen >= 0 ? static_cast<int32_t>(
                        (static_cast<int64_t>(ints[2 * chosen]) + ints[2 * chosen + 1]) / 2)
                  : 0;
  polygon_intervals(INTERVALS_RELEASE, numv, coords, header, middle_row, &numi, &ints);
  if (chosen >= 0) {
    *lon = column_to_x(chosen_column, header);
    *lat = row_y;
    return True;
  }

  // No cell of the middle row lies inside: the planar centroid.
  double twice_area = 0.0, sx = 0.0, sy = 0.0;
  // Walks only the stored edges, so the ring must repeat its first vertex at the end.
  for (int64_t i = 0; i + 1 < numv; ++i) {
    double x0 = coords[2 * i], y0 = coords[2 * i + 1], x1 = coords[2 * i + 2],
           y1 = coords[2 * i + 3];
    // The sign follows the ring's direction and cancels in the final division. For the unit square
    // the crosses sum to 2, so a = 1, sx = 3 and the longitude is 3 / 6 = 0.5.
    double cross = x0 * y1 - x1 * y0;
    twice_area += cross;
    sx += (x0 + x1) * cross;
    sy += (y0 + y1) * cross;
  }
  double a = twice_area / 2.0;
  // A ring without area, such as one folded onto a line, has no centroid to divide out.
  if (a == 0.0) {
    return report_failure_format(
        -1, FUNCTION, 0, "Non-contiguous polygon-- No interval found at latitude %f", row_y);
  }
  *lon = sx / (6.0 * a);
  *lat = sy / (6.0 * a);
  return True;
}

void line_length(int32_t number_of_vertices, double *vertices, char precision, double *length) {
  double sum = 0.0;
  // A null array or fewer than two vertices gives length 0.
  for (int64_t i = 0; vertices != nullptr && i + 1 < number_of_vertices; ++i)
    sum += distance(precision, vertices[2 * i], vertices[2 * i + 1], vertices[2 * i + 2],
                    vertices[2 * i + 3]);
  *length = sum;
}

// Returns an existing vertex, not a point interpolated along the line: the end nearer to half the
// length, on the segment where that half falls.
Boolean line_midpoint(int32_t number_of_vertices, double *vertices, char precision, double *x,
                      double *y) {
  static const char FUNCTION[] = "line_midpoint";
  if (vertices == nullptr || x == nullptr || y == nullptr) {
    return report_failure(-1, "Valid pointer not passed into function", FUNCTION, 0);
  }
  // A line without a vertex has no midpoint to give.
  if (number_of_vertices < 1) return report_failure(-1, "Invalid number of vertices", FUNCTION, 0);
  if (number_of_vertices == 1) {
    *x = vertices[0];
    *y = vertices[1];
    return True;
  }
  std::vector<double> lengths;
  try {
    lengths.resize(number_of_vertices - 1);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "array of segment lengths", FUNCTION, 0);
  }
  double total = 0.0;
  for (int64_t i = 0; i + 1 < number_of_vertices; ++i) {
    lengths[i] = distance(precision, vertices[2 * i], vertices[2 * i + 1], vertices[2 * i + 2],
                          vertices[2 * i + 3]);
    total += lengths[i];
  }
  double target = total / 2.0, sum = 0.0;
  int64_t segment = static_cast<int64_t>(lengths.size()) - 1;
  for (size_t i = 0; i < lengths.size(); ++i) {
    double before = sum;
    sum += lengths[i];
    if (sum >= target) {
      segment = static_cast<int64_t>(i);
      // A tie goes to the segment's end. Lengths 3 and 5 give a target of 4 in the second segment,
      // 1 past its start and 4 short of its end, so the vertex between the two is taken.
      bool take_end = target - before >= sum - target;
      int64_t vertex = take_end ? segment + 1 : segment;
      *x = vertices[2 * vertex];
      *y = vertices[2 * vertex + 1];
      return True;
    }
  }
  *x = vertices[2 * (segment + 1)];  // only when rounding keeps the sum short of half
  *y = vertices[2 * (segment + 1) + 1];
  return True;
}

// --- region_buffer ---
namespace {

// The number of `step`s from v toward `limit` (direction +1 or -1) at which
// the ellipsoidal distance reaches `buffer`: doubling until it overshoots,
// then halving back.  `measure` gives the distance from v to a value.
template <typename Measure>
double grow_side(double v, double direction, double limit, double buffer, double step,
                 Measure measure) {
  auto beyond = [&](double c) { return direction > 0 ? c > limit : c < limit; };
  double d = 0.0, c = v;
  // m counts the steps taken from v. For a distance of 5 steps, m goes 1, 3, 7, then back to 5.
  int64_t increment = 1, m = 0;
  bool growing = true;
  while (increment > 0) {
    if (buffer > d) {
      // The last position was already past the limit and the distance to the limit is still too
      // short, so the limit is the answer.
      if (beyond(c)) {
        c = limit;
        break;
      }
      m += increment;
    }
    if (buffer < d) {
      if (growing) {
        growing = false;
        // The increment was doubled once more after the last addition, so a quarter of it is half
        // of what was last added: after adding 4 it stands at 8 and 2 is taken back.
        increment /= 4;
      }
      m -= increment;
    }
    if (buffer == d) break;
    increment = growing ? increment * 2 : increment / 2;
    // Computed from v and the step count each time, so rounding does not build up over the rounds.
    c = v + direction * static_cast<double>(m) * step;
    if (!beyond(c)) {
      d = measure(c);
    } else {
      // Past the limit the distance to the limit itself is measured, which tells the next round
      // whether the buffer ends before it.
      d = measure(limit);
      if (d == buffer) c = limit;
    }
  }
  bool short_of_limit = direction > 0 ? c < limit : c > limit;
  // Halving can end one step short. A buffer of 6.5 steps goes 1, 3, 7, 5, 6; this last step
  // brings it to 7, so the buffer is covered.
  if (buffer > d && short_of_limit) {
    c = v + direction * static_cast<double>(m + 1) * step;
    if (beyond(c)) c = limit;
  }
  return c;
}

}  // namespace

// Changes the four limits in place, but only after all checks pass; a failed call leaves them as
// they were. The precision is the search step in degrees, and its first test is written negated so
// that NaN is refused too.
Boolean region_buffer(char option, double *min_lon, double *max_lon, double *min_lat,
                      double *max_lat, double buffer, double precision) {
  static const char FUNCTION[] = "region_buffer";
  // --- Checks ---
  if (!(precision > 0.0)) {
    return report_failure(-1, "Invalid precision encountered", FUNCTION, 1);
  }
  if (precision > 90.0) {
    return report_failure(-1, "Invalid precision encountered", FUNCTION, 2);
  }
  if (!valid_longitude(VALID_COORDINATE_DEGREES, *min_lon, 0, 0, 0, 0.0)) {
    return report_failure(-1, "Invalid longitude encountered", FUNCTION, 1);
  }
  if (!valid_longitude(VALID_COORDINATE_DEGREES, *max_lon, 0, 0, 0, 0.0)) {
    return report_failure(-1, "Invalid longitude encountered", FUNCTION, 2);
  }
  if (!valid_latitude(VALID_COORDINATE_DEGREES, *min_lat, 0, 0, 0, 0.0)) {
    return report_failure(-1, "Invalid latitude encountered", FUNCTION, 1);
  }
  if (!valid_latitude(VALID_COORDINATE_DEGREES, *max_lat, 0, 0, 0, 0.0)) {
    return report_failure(-1, "Invalid latitude encountered", FUNCTION, 2);
  }
  double west = *min_lon, east = *max_lon, south = *min_lat, north = *max_lat;
  // The limits may come in either order, so a box is never read as crossing the 180 degree
  // meridian: 170 and -170 become -170 to 170.
  if (west > east) std::swap(west, east);
  if (south > north) std::swap(south, north);

  // A buffer of zero or less grows nothing; the limits are still written back in order and the
  // call succeeds.
  if (buffer > 0.0) {
    // An option that matches none of the names sets no flag, so no side grows.
    bool grow_east = option == REGION_BUFFER_ALL || option == REGION_BUFFER_EAST_WEST ||
                     option == REGION_BUFFER_EAST;
    bool grow_west = option == REGION_BUFFER_ALL || option == REGION_BUFFER_EAST_WEST ||
                     option == REGION_BUFFER_WEST;
    bool grow_north = option == REGION_BUFFER_ALL || option == REGION_BUFFER_NORTH_SOUTH ||
                      option == REGION_BUFFER_NORTH;
    bool grow_south = option == REGION_BUFFER_ALL || option == REGION_BUFFER_NORTH_SOUTH ||
                      option == REGION_BUFFER_SOUTH;
    // East and west run along the parallel of the latitude limit farther
    // from the equator, taken before anything grows.
    double parallel = std::fabs(north) >= std::fabs(south) ? north : south;
    // A degree of longitude is shortest on that parallel, so the widening found there is enough
    // for the box's other latitudes as well.
    if (grow_east)
      east = grow_side(east, 1.0, 180.0, buffer, precision, [&, v = east](double c) {
        return distance(GC_DISTANCE_ELLIPSOIDAL, v, parallel, c, parallel);
      });
    if (grow_west)
      west = grow_side(west, -1.0, -180.0, buffer, precision, [&, v = west](double c) {
        return distance(GC_DISTANCE_ELLIPSOIDAL, v, parallel, c, parallel);
      });
    // On an ellipsoid of revolution each meridian has the same shape, so it does not matter that
    // east and west may have moved already; one shared longitude keeps the measurement due north
    // and south.
    double meridian = (west + east) / 2.0;
    if (grow_north)
      north = grow_side(north, 1.0, 90.0, buffer, precision, [&, v = north](double c) {
        return distance(GC_DISTANCE_ELLIPSOIDAL, meridian, v, meridian, c);
      });
    if (grow_south)
      south = grow_side(south, -1.0, -90.0, buffer, precision, [&, v = south](double c) {
        return distance(GC_DISTANCE_ELLIPSOIDAL, meridian, v, meridian, c);
      });
  }
  *min_lon = west;
  *max_lon = east;
  *min_lat = south;
  *max_lat = north;
  return True;
}
