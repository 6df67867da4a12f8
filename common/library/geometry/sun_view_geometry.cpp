// Sun and satellite view geometry: the sun's zenith and azimuth seen from a
// point at a given time, and the apparent position of an elevated point seen
// by a satellite.
//
// solar_angles splits the work as an image sweep needs it: option 1 places
// the sun once for the time (the costly series), option 2 takes each row's
// latitude, option 3 each cell's longitude.
#include "common_globals.h"
#include "common_message.h"
#include "common_time.h"
#include "common_coordinates.h"
#include "common_geometry.h"

#include <cfloat>
#include <cmath>

namespace {

// Sun state between the options (one per process).
struct sun_state {
  double sin_declination = 0.0;
  double cos_declination = 0.0;
  double omega = 0.0;  // minus the sun's hour angle at longitude 0, radians
  double sin_latitude = 0.0;
  double cos_latitude = 0.0;
} sun;

// Reduction to one turn, keeping the sign.
double turn(double degrees) {
  return degrees - 360.0 * std::trunc(degrees / 360.0);
}

double sind(double degrees) {
  return std::sin(degrees * GDC_DEG_TO_RAD);
}
double cosd(double degrees) {
  return std::cos(degrees * GDC_DEG_TO_RAD);
}

}  // namespace

Boolean solar_angles(char option, int16_t year, int8_t month, int8_t day, int8_t hour,
                     int8_t minute, int8_t second, double latitude, double longitude,
                     double *azimuth, double *zenith) {
  if (option == SOLAR_ANGLES_LATITUDE) {
    sun.sin_latitude = std::sin(latitude * GDC_DEG_TO_RAD);
    sun.cos_latitude = std::cos(latitude * GDC_DEG_TO_RAD);
    return True;
  }
  if (option == SOLAR_ANGLES_LONGITUDE) {
    double w = longitude * GDC_DEG_TO_RAD - sun.omega;
    double cos_zenith = sun.cos_declination * sun.cos_latitude * std::cos(w) +
                        sun.sin_declination * sun.sin_latitude;
    if (cos_zenith > 1.0) cos_zenith = 1.0;  // rounding straight overhead
    if (cos_zenith < -1.0) cos_zenith = -1.0;
    double z = std::acos(cos_zenith) * GDC_RAD_TO_DEG;
    double a = 180.0 + std::atan2(std::sin(w) * sun.cos_declination,
                                  sun.cos_declination * sun.sin_latitude * std::cos(w) -
                                      sun.sin_declination * sun.cos_latitude) *
                           GDC_RAD_TO_DEG;
    if (z > 90.0) {
      z = -DBL_MAX;  // the sun is below the horizon
      a = -DBL_MAX;
    }
    *zenith = z;
    *azimuth = a;
    return True;
  }
  if (option != SOLAR_ANGLES_TIME) return True;

  // Step 1: checks and day of year
  if (!valid_latitude(VALID_COORDINATE_DEGREES, latitude, 0, 0, 0, 0.0) ||
      !valid_longitude(VALID_COORDINATE_DEGREES, longitude, 0, 0, 0, 0.0)) {
    static const char FUNCTION[] = "solar_angle";
    return report_failure(-1, "Improper input coordinate", FUNCTION, 0);
  }
  if (!valid_date(year, month, day)) {
    static const char FUNCTION[] = "solar_angle";
    return report_failure(-1, "Invalid date", FUNCTION, 0);
  }
  if (!valid_time(hour, minute, second)) {
    static const char FUNCTION[] = "solar_angle";
    return report_failure(-1, "Invalid time", FUNCTION, 0);
  }
  int16_t n = 0;
  if (!from_dmy(day, month, year, &n)) return False;

  // Steps 2 and 3: time since 1900 January 0.5 in Julian centuries
  double seconds = hour * 3600.0 + minute * 60.0 + second;
  double tau = seconds / 10.0 / 24.0;
  int64_t y = year - 1900;
  int64_t d0 = (y * 36525 - 25) / 100;  // integer division, truncated toward zero
  double dn = static_cast<double>(d0) + n - 0.5;
  double t = (tau / 360.0 + dn) / 36525.0;
  double d = 36525.0 * t;
  double t2 = t * t, t3 = t2 * t;

  // Steps 5 to 8: mean longitude, mean anomaly, eccentricity, Kepler
  double mean_longitude = turn(turn(0.9856473354 * d) + 279.69668 + 0.000303 * t2);
  double mean_anomaly = turn(turn(0.985600267 * d) + 358.47583 - 0.00015 * t2 - 0.000003 * t3);
  double e = 0.01675104 - 0.0000418 * t - 0.000000126 * t2;
  double m = mean_anomaly * GDC_DEG_TO_RAD;
  double ecc = m;
  // e is small, so the iteration settles in a few rounds; the bound only
  // guards the relative test, which has no answer when the anomaly is 0.
  for (int round = 0; round < 100; ++round) {
    double next = m + e * std::sin(ecc);
    if (next == ecc) break;
    double change = (next - ecc) / next;
    ecc = next;
    if (change >= -1.1920929e-7 && change <= 1.1920929e-7) break;
  }

  // Steps 9 and 10: true anomaly, radius vector, aberration
  double nu =
      2.0 * std::atan(std::sqrt((1.0 + e) / (1.0 - e)) * std::tan(ecc / 2.0)) * GDC_RAD_TO_DEG;
  if (std::sin(ecc) * nu < 0.0) nu += 180.0;
  if (nu < 0.0) nu += 360.0;
  double rho = 1.0 - e * std::cos(ecc);
  double aberration = -20.47 / rho / 3600.0;

  // Steps 11 to 13: obliquity, mean longitude for the equation of time, the moon
  double obliquity = 23.452294 - 0.0130125 * t - 0.00000164 * t2 + 0.000000503 * t3;
  double l2 = turn(turn(0.98564734 * d) + 279.6909832 + 0.00038708 * t2);
  double moon_anomaly = turn(turn(1325.0 * 360.0 * t) + 296.104608 + 198.8491083 * t +
                             0.00919167 * t2 + 0.000014388 * t3);
  double elongation = turn(turn(1236.0 * 360.0 * t) + 350.737486 + 307.1142167 * t + 0.001436 * t2);
  double node = turn(turn(-5.0 * 360.0 * t) + 259.183275 - 134.142008 * t + 0.0020778 * t2);
  double moon_longitude =
      turn(turn(1336.0 * 360.0 * t) + 270.434164 + 307.8831417 * t - 0.0011333 * t2);

  // Step 14: corrections (degrees)
  double lunar =
      (6.454 * sind(elongation) + 0.013 * sind(3.0 * elongation) +
       0.177 * sind(elongation + moon_anomaly) - 0.424 * sind(elongation - moon_anomaly)) /
      3600.0;
  double nutation_longitude = (-(17.234 - 0.017 * t) * sind(node) + 0.209 * sind(2.0 * node) -
                               0.204 * sind(2.0 * moon_longitude) -
                               1.257 * sind(2.0 * mean_longitude) + 0.127 * sind(moon_anomaly)) /
                              3600.0;
  double nutation_obliquity = (9.214 * cosd(node) + 0.546 * cosd(2.0 * mean_longitude) -
                               0.09 * cosd(2.0 * node) + 0.088 * cosd(2.0 * moon_longitude)) /
                              3600.0;
  // The second amplitude is (1.882 - 0.016 T) times the degree-to-radian
  // factor, as the tables this series came with have always been applied.
  double planetary =
      (0.266 * sind(31.8 + 119.0 * t) +
       (1.882 - 0.016 * t) * GDC_DEG_TO_RAD * sind(57.24 + 150.27 * t) +
       0.202 * sind(315.6 + 893.3 * t) + 1.089 * t2 + 6.4 * sind(231.19 + 20.2 * t)) /
      3600.0;

  // Steps 15 to 18: apparent longitude, right ascension, equation of time, declination
  double lambda =
      nu - mean_anomaly + mean_longitude + aberration + lunar + planetary + nutation_longitude;
  double epsilon = obliquity + nutation_obliquity;
  double alpha = std::atan(cosd(epsilon) * std::tan(lambda * GDC_DEG_TO_RAD)) * GDC_RAD_TO_DEG;
  if (sind(lambda) * alpha < 0.0) alpha += 180.0;
  if (alpha < 0.0) alpha += 360.0;
  double q = l2 - alpha;
  if (q > 180.0) q -= 360.0;
  double declination = std::asin(sind(epsilon) * sind(lambda));

  // Step 19: hour angle at longitude 0
  double h = tau + q - 180.0;
  if (h > 180.0) h -= 360.0;
  if (h < -180.0) h += 360.0;

  sun.sin_declination = std::sin(declination);
  sun.cos_declination = std::cos(declination);
  sun.omega = -h * GDC_DEG_TO_RAD;
  return True;
}

Boolean parallax(double sat_lon, double sat_lat, double altitude, double lon, double lat,
                 double elevation, double earth_radius, double *p_lon, double *p_lat,
                 double *displacement) {
  // Step 1: central angle between the satellite's ground point and the point
  double c = distance(GC_DISTANCE_GREAT_CIRCLE, sat_lon, sat_lat, lon, lat);
  double theta = c / GDC_GREAT_CIRCLE * GDC_DEG_TO_RAD;

  // Steps 2 to 4: the line of sight meets the sphere
  double r = earth_radius, p = earth_radius + elevation;
  double dx = p * std::sin(theta), dy = p * std::cos(theta) - altitude;
  double a = dx * dx + dy * dy, b = 2.0 * altitude * dy, cc = altitude * altitude - r * r;
  if (a == 0.0) return False;
  double discriminant = b * b - 4.0 * a * cc;
  if (discriminant < 0.0) return False;
  double q = -(b + (b < 0.0 ? -1.0 : 1.0) * std::sqrt(discriminant)) / 2.0;
  if (q == 0.0) return False;
  double t = std::fmin(q / a, cc / q);
  double y = altitude + dy * t;
  if (y == 0.0) return False;
  *displacement = r * (std::atan(dx * t / y) - theta);

  // Step 5: azimuth from the ground point to the point
  double delta = (lon - sat_lon) * GDC_DEG_TO_RAD;
  double phi = lat * GDC_DEG_TO_RAD, phi_s = sat_lat * GDC_DEG_TO_RAD;
  double w = std::sin(delta) * std::cos(phi);
  double g = std::sin(phi) * std::cos(phi_s) - std::cos(delta) * std::cos(phi) * std::sin(phi_s);
  double az;
  if (g != 0.0) {
    az = std::atan(w / g);
    if (g < 0.0 && w >= 0.0) az += GC_PI;
    if (g < 0.0 && w < 0.0) az -= GC_PI;
  } else if (w > 0.0) {
    az = GC_PI / 2.0;
  } else if (w < 0.0) {
    az = -GC_PI / 2.0;
  } else {
    return False;
  }

  // Step 6: the apparent point along that azimuth
  double sigma = (c + *displacement) / GDC_GREAT_CIRCLE * GDC_DEG_TO_RAD;
  *p_lat = std::asin(std::cos(az) * std::sin(sigma) * std::cos(phi_s) +
                     std::cos(sigma) * std::sin(phi_s)) *
           GDC_RAD_TO_DEG;
  double k = std::cos(sigma) * std::cos(phi_s) - std::cos(az) * std::sin(sigma) * std::sin(phi_s);
  if (k == 0.0) return False;
  *p_lon =
      (sat_lon * GDC_DEG_TO_RAD + std::atan(std::sin(az) * std::sin(sigma) / k)) * GDC_RAD_TO_DEG;
  return True;
}
