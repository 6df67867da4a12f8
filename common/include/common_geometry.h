// Geodesy, raster grid geometry, sun and satellite view geometry.
//
// Coordinates are decimal degrees (longitude east positive, latitude north
// positive) or a raster's own x and y; distances are metres, areas square
// metres.  Every conversion uses the program's GC_PI (3.141592654) and the
// GDC_ constants derived from it (common_external.h), not the full-precision
// pi, so results match the stored layers made with them.
#ifndef ORVEN_COMMON_GEOMETRY_H
#define ORVEN_COMMON_GEOMETRY_H

#include "common_base.h"
#include "common_raster.h"

// Distance methods (the `precision` of distance, line_length, line_midpoint)
enum {
  GC_DISTANCE_CRUDE = 0,
  GC_DISTANCE_FLAT = 1,
  GC_DISTANCE_GREAT_CIRCLE = 2,
  GC_DISTANCE_ELLIPSOIDAL = 3
};

// The ellipsoidal distance gives up after this many iterations (nearly
// antipodal points may never settle) and returns the great-circle distance.
#define GC_ELLIPSOIDAL_ITERATION_LIMIT 200

// --- geodesy.cpp ---
// Angle conversions with the program's pi (GDC_DEG_TO_RAD, GDC_RAD_TO_DEG).
double degrees_to_radians(double degrees);
double radians_to_degrees(double radians);
// Metres between two points by the GC_DISTANCE_ method in precision (any other value:
// ellipsoidal); reports nothing.
double distance(char precision, double longitude_1, double latitude_1, double longitude_2,
                double latitude_2);
// The authalic latitude of a WGS84 latitude and the radius (metres) of the sphere of equal area.
void authalic_latitude(double latitude, double *auth_latitude, double *auth_radius);
// The geocentric latitude of a WGS84 geodetic latitude.
double geocentric_latitude(double latitude);
// Square metres of a cell of x_resolution by y_resolution degrees centred at latitude.
double pixel_area(double latitude, double x_resolution, double y_resolution);
// *area: square metres of the cells (a grid of resolution degrees) centred in the ring,
// object_area's in an odd number of its rings; may move vertices by 1e-6 (polygon_intervals option
// 1).
Boolean polygon_area(int32_t number_of_vertices, double *vertices, double resolution, double *area);
Boolean object_area(int32_t number_of_polygons, int32_t *polygon_lengths, double *vertices,
                    double resolution, double *area);
// A point inside the ring: on its middle row of the header's grid, the middle of the interval
// holding or nearest its middle column, else its centroid; may move vertices as polygon_area;
// reports.
Boolean polygon_center(int32_t numv, double *coords, raster_header *header, double *lon,
                       double *lat);
// *length gets the sum of the segments' distances by precision; reports nothing.
void line_length(int32_t number_of_vertices, double *vertices, char precision, double *length);
// *x, *y get the vertex nearest half the line's length by precision (the first of a one-vertex
// line); null pointers and memory failures are reported.
Boolean line_midpoint(int32_t number_of_vertices, double *vertices, char precision, double *x,
                      double *y);
// Sides region_buffer widens
enum {
  REGION_BUFFER_ALL = 0,
  REGION_BUFFER_EAST_WEST = 1,
  REGION_BUFFER_NORTH_SOUTH = 2,
  REGION_BUFFER_EAST = 3,
  REGION_BUFFER_NORTH = 4,
  REGION_BUFFER_WEST = 5,
  REGION_BUFFER_SOUTH = 6
};
// Widens the box by buffer metres in steps of precision degrees, within +-180, +-90 (option 0 all
// sides, 1 east-west, 2 north-south, 3 east, 4 north, 5 west, 6 south); reports bad input.
Boolean region_buffer(char option, double *min_lon, double *max_lon, double *min_lat,
                      double *max_lat, double buffer, double precision);

// --- grid_geometry.cpp ---
// The coordinate of a column's or row's cell centre, and the column or row of the cell holding a
// coordinate (borders go east and south, far values saturate); not checked against the grid's size.
double column_to_x(int32_t column, raster_header *header);
double row_to_y(int32_t row, raster_header *header);
int32_t x_to_column(double x, raster_header *header);
int32_t y_to_row(double y, raster_header *header);
// The extent of number_of_vertices x, y pairs; False, unreported, when there are none.
Boolean polygon_limits(int32_t number_of_vertices, double *vertices, double *min_lon,
                       double *max_lon, double *min_lat, double *max_lat);
// What line_equation computes
enum { LINE_EQUATION_FIT = 0, LINE_EQUATION_X_FOR_Y = 1, LINE_EQUATION_Y_FOR_X = 2 };
// Option 0: slope and intercept through the two points (False when vertical); 1: *x1 for *y1
// (False when horizontal); other: *y1 for *x1.  Reports nothing.
Boolean line_equation(char option, double *x1, double *y1, double x2, double y2, double *slope,
                      double *intercept);

// --- row_intervals.cpp ---
// Options of the interval functions: 1 prepares a shape, 2 (any value but 0
// and 1) computes one row, 0 releases.  object_intervals also takes -1:
// the caller takes over the last array.
//
// polygon_intervals and object_intervals allocate each row's pairs (malloc)
// into *ints, free what *ints holds at the next option 2 and at option 0.
// Option 1 must be called for every new shape before its rows: it moves
// vertices that lie on a cell centre and indexes the edges so that a sweep
// southward over the rows touches only the edges that reach each row.
// line_intervals and points_intervals keep their one result array
// themselves and free it at their next call of any option.  A pair is the
// first and last column of a run; failures (null pointers, memory) are reported.
enum { INTERVALS_TAKE = -1, INTERVALS_RELEASE = 0, INTERVALS_PREPARE = 1, INTERVALS_ROW = 2 };
Boolean polygon_intervals(char option, int32_t numv, double *verts, raster_header *header,
                          int32_t row, int32_t *numi, int32_t **ints);
// *in gets 1 when (x, y), a point on a row's scan line, lies inside the ring by the rule the
// row intervals apply, else 0; null pointers and memory failures are reported.
Boolean polygon_intervals_01(int32_t numv, double *verts, double x, double y, signed char *in);
Boolean object_intervals(char option, int32_t number_polygons, int32_t *polygon_lengths,
                         double *coordinates, raster_header *r_header, int32_t row, int32_t *numi,
                         int32_t **ints);
Boolean line_intervals(char option, int32_t numv, double *verts, raster_header *header, int32_t row,
                       int32_t *numi, int32_t **ints);
Boolean points_intervals(char option, int32_t numv, double *verts, raster_header *header,
                         int32_t row, int32_t *numi, int32_t **ints);
// The exchange sort of the crossings (for each position in turn every later
// key strictly smaller is swapped into it) leaves equal keys in an order the
// sweep depends on.  This gives that same order in n log n: order[k] is the
// index of the key that lands at position k.
void exchange_sort_order(const double *keys, int32_t count, int32_t *order);

// --- sun_view_geometry.cpp ---
// Steps of solar_angles
enum { SOLAR_ANGLES_TIME = 1, SOLAR_ANGLES_LATITUDE = 2, SOLAR_ANGLES_LONGITUDE = 3 };
// Option 1 places the sun for the date and time (bad input reported), 2 takes the latitude, 3 gives
// azimuth and zenith in degrees at longitude (-DBL_MAX below the horizon); one state per process.
Boolean solar_angles(char option, int16_t year, int8_t month, int8_t day, int8_t hour,
                     int8_t minute, int8_t second, double latitude, double longitude,
                     double *azimuth, double *zenith);
// Where a point elevation metres above a sphere of earth_radius appears to a satellite at altitude
// metres from the centre, and the shift in metres; False, unreported, without a line of sight.
Boolean parallax(double sat_lon, double sat_lat, double altitude, double lon, double lat,
                 double elevation, double earth_radius, double *p_lon, double *p_lat,
                 double *displacement);

#endif
