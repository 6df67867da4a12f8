// The row of quenda that each delineated basin owns: the placeholder row
// reserved before labelling, the areas measured on the working basin
// raster, and the finished row written once the outline exists.
#include "delineate_internal.h"
#include "pg_access.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

using namespace delineation;

namespace {

int32_t truncated(double value) {
  return static_cast<int32_t>(value);
}

Boolean quenda_failure(int32_t code, const char *function, int32_t step) {
  pg_copy_error();
  return report_failure_format(code, function, step, "%s quenda", ORVEN_schema);
}

// The local time as "YYYY-MM-DD hh:mm:ss".
Boolean local_time_text(char *text) {
  const time_t now = time(nullptr);
  struct tm parts;
  localtime_r(&now, &parts);
  double datetime = 0;
  if (!to_double_datetime(static_cast<int16_t>(parts.tm_year + 1900),
                          static_cast<int8_t>(parts.tm_mon + 1), static_cast<int8_t>(parts.tm_mday),
                          static_cast<int8_t>(parts.tm_hour), static_cast<int8_t>(parts.tm_min),
                          static_cast<int8_t>(parts.tm_sec), &datetime))
    return False;
  return dttoascii(datetime, text);
}

// The smallest free identifier from 1 by one ordered pass over the rows
// up to `upper`: candidate past upper when there is none.
Boolean free_identifier_of_table(int32_t upper, int32_t *candidate, const char *function) {
  pg_params range;
  range.int32(upper);
  pg_result_ptr rows;
  if (!pg_exec("select obj_identifier , obj_status_flag from quenda where obj_identifier >= 1 "
               "and obj_identifier <= $1  order by obj_identifier",
               &range, &rows))
    return quenda_failure(506, function, 0);
  *candidate = 1;
  const int count = PQntuples(rows.get());
  for (int i = 0; i < count && *candidate <= upper; ++i) {
    const int32_t taken = static_cast<int32_t>(strtol(PQgetvalue(rows.get(), i, 0), nullptr, 10));
    if (taken > *candidate) break;
    const bool deleted = !PQgetisnull(rows.get(), i, 1) &&
                         strtol(PQgetvalue(rows.get(), i, 1), nullptr, 10) == BASIN_DELETED;
    if (deleted) {
      pg_copy_error();
      return basin_table_corrupted(
          function, 0,
          "Basin " + std::to_string(taken) + ", a removed basin's row, still holds its identifier");
    }
    *candidate = taken + 1;
  }
  return True;
}

}  // namespace

Boolean delineate_basin_10(const char *new_name, int32_t *id) {
  static const char FUNCTION[] = "delineate_basin_10";

  // Step 1: the highest identifier a placeholder may take.  Identifiers
  // above BASIN_ID_LIMIT are the labelling's work marks, so both kinds of
  // placeholder stop there.
  int32_t upper = 0;
  if (strcmp(new_name, "new1") == 0 || strcmp(new_name, "new2") == 0) upper = BASIN_ID_LIMIT;

  // Step 2: the time stamp of the row
  char stamp[40];
  if (!local_time_text(stamp)) return False;

  // Step 3: the smallest free identifier.  A deleted row met before the
  // first gap means a table that no save has compacted: corrupted, as a
  // row-by-row probe finds it.  Within an operation the session knows the
  // identifiers held from the rows it keeps and those written since, so
  // the cost does not grow with the basins; else one ordered pass over
  // the rows in range.
  bool known = false;
  int32_t candidate = 1, lowest_deleted = 0;
  if (!operation_results_free_identifier(&known, &candidate, &lowest_deleted, FUNCTION))
    return False;
  if (known) {
    if (lowest_deleted != 0 && lowest_deleted < candidate && lowest_deleted <= upper) {
      pg_copy_error();
      return basin_table_corrupted(FUNCTION, 0,
                                   "Basin " + std::to_string(lowest_deleted) +
                                       ", a removed basin's row, still holds its identifier");
    }
  } else if (!free_identifier_of_table(upper, &candidate, FUNCTION)) {
    return False;
  }
  if (candidate > upper) {
    warn = 12;
    pg_copy_error();
    return report_failure_format(
        -1, FUNCTION, 0, "Temporary PostgreSQL database %s table quenda is full", ORVEN_schema);
  }

  pg_params values;
  values.int32(candidate);
  values.text(new_name);
  values.text(new_name);
  values.text(stamp);
  if (!pg_exec("insert into quenda values ( 0 , $1  , $2  , 0.0 , 0.0 , 0.0 , 0.0 , 'new' , "
               "'new' , 'new' , 'new' , $3  , 'n' , 'new' , 'new' , $4  , 'new' , 'new' , 0.0 , "
               "0.0 , 0 , 0 , 0.0 , 0.0 , 0.0 , 0.0 , 'n' , 0 , 0 , 0 , 'n' , 0.0 , 0.0 , 0.0 , "
               "0 , 'n' , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0.0 , 0.0 , 0.0 , 0.0 , 0.0 , 0.0 , 0.0 , "
               "0.0 , 0.0 , 0.0 )",
               &values, nullptr))
    return quenda_failure(514, FUNCTION, 0);
  *id = candidate;
  return True;
}

Boolean delineate_basin_11(uint32_t basin_id, uint32_t ror_basin_id) {
  raster_header *raster = &basin_raster_header;
  local_area = 0;
  local_area_ror = 0;
  // The window the later steps read too (the upstream links reach two
  // pixels beyond the box, the smoothing one beyond the outline's extent),
  // read once here
  if (min_basin_row <= max_basin_row && min_basin_column <= max_basin_column) {
    if (!shared_window_fill(min_basin_row - 2, max_basin_row + 2, min_basin_column - 2,
                            max_basin_column + 2))
      return False;
    if (shared_window_covers(min_basin_row, max_basin_row, min_basin_column, max_basin_column)) {
      for (int32_t row = min_basin_row; row <= max_basin_row; ++row) {
        const double cell = pixel_area(row_to_y(row, raster), raster->x_axis_resolution,
                                       raster->y_axis_resolution) /
                            SQUARE_METRES_PER_SQUARE_KILOMETRE;
        // A cell holds the pixel's absolute value, or no data cast, whose
        // absolute value is the pixel's too
        const int16_t *cells = shared_window_cells(row, min_basin_column);
        const int32_t count = max_basin_column - min_basin_column + 1;
        for (int32_t i = 0; i < count; ++i) {
          const uint32_t id = static_cast<uint32_t>(std::abs(static_cast<int32_t>(cells[i])));
          if (id == basin_id) local_area += cell;
          if (ror_basin_found && id == ror_basin_id) local_area_ror += cell;
        }
      }
      return True;
    }
  }
  for (int32_t row = min_basin_row; row <= max_basin_row; ++row) {
    const double cell =
        pixel_area(row_to_y(row, raster), raster->x_axis_resolution, raster->y_axis_resolution) /
        SQUARE_METRES_PER_SQUARE_KILOMETRE;
    if (!read_raster_columns(row, min_basin_column, max_basin_column, raster)) return False;
    for (int32_t column = min_basin_column; column <= max_basin_column; ++column) {
      // Non-contributing pixels (negative) count in their basin's area.
      const uint32_t id = static_cast<uint32_t>(std::abs(truncated(raster->data[column])));
      if (id == basin_id) local_area += cell;
      if (ror_basin_found && id == ror_basin_id) local_area_ror += cell;
    }
  }
  return True;
}

namespace {

static const char ROW_FUNCTION[] = "delineate_basin_14";

measured_rows_watch *row_watch = nullptr;

// The statement and cursor of the total-area query, released on every exit
// so that the next call can prepare and declare them again.
struct total_area_query {
  bool prepared = false, declared = false;
  ~total_area_query() {
    if (declared) pg_close("loop");
    if (prepared) pg_release("sid");
  }
};

// The object record of the terrain statistics, its arrays released on
// every exit.
struct object_record {
  vector_object_header header;
  object_record() {
    memset(&header, 0, sizeof header);
    read_object_header(VECTOR_RECORD_INIT, 0, &header, &basin_header);
  }
  ~object_record() { read_object_header(VECTOR_RECORD_RELEASE, 0, &header, &basin_header); }
};

}  // namespace

Boolean delineate_basin_14(basin_info *basin_structure, int32_t basin_id, int32_t ror_basin_id,
                           double longitude, double latitude, char ror_basin, int32_t ror_elevation,
                           char include_nca) {
  (void)longitude;  // the user's outlet comes from the record
  (void)latitude;
  raster_header *raster = &basin_raster_header;

  // Step 1: the zone count into 0..6, kept in the caller's record
  if (basin_structure->number_zones < 0) basin_structure->number_zones = 0;
  if (basin_structure->number_zones > 6) basin_structure->number_zones = 6;
  basin_info row = *basin_structure;

  // Step 2: the time of the database.  localtimestamp is what a timestamp
  // without time zone column stores of current_timestamp, and its text
  // never carries a zone offset, so it fits the field.
  {
    pg_result_ptr result;
    if (!pg_exec("select localtimestamp", nullptr, &result) || PQntuples(result.get()) < 1) {
      pg_copy_error();
      return report_failure(-1, "Unable to select current data and time", ROW_FUNCTION, 0);
    }
    basin_copy(row.time_stamp, sizeof row.time_stamp, PQgetvalue(result.get(), 0, 0));
  }

  // Step 3: what the delineation determined
  row.status_flag = orig_status_flag;
  row.min_x_axis_coord = min_basin_lon;
  row.max_x_axis_coord = max_basin_lon;
  row.min_y_axis_coord = min_basin_lat;
  row.max_y_axis_coord = max_basin_lat;
  row.x_res = raster->x_axis_resolution;
  row.y_res = raster->y_axis_resolution;
  row.outlet_lat_adj = adj_lat;
  row.outlet_lng_adj = adj_lon;
  row.downstream_basin_id = static_cast<int32_t>(down_basin_id);
  double area = 0;
  if (ror_basin) {
    row.obj_id = ror_basin_id;
    row.ror_basin_id = basin_id;
    row.ror_elevation = ror_elevation;
    area = local_area_ror;
  } else {
    row.obj_id = basin_id;
    row.ror_basin_id = ror_basin_found ? ror_basin_id : truncated(raster->no_data_value);
    row.ror_elevation = 0;
    area = local_area;
  }
  row.local_area = area;
  basin_copy(row.includes_nca, sizeof row.includes_nca, include_nca == 1 ? "y" : "n");
  row.local_nca = local_nca;
  row.rivers_precision = correct_number(row.rivers_precision, 1, 8);

  // Step 4: the total area adds the totals of every basin draining here
  double total = area;
  {
    total_area_query query;
    const char statement[] = "select total_area from quenda where down_basin_id = ?";
    if (!pg_prepare("sid", statement)) {
      pg_copy_error();
      return report_failure(512, statement, ROW_FUNCTION, 0);
    }
    query.prepared = true;
    pg_params key;
    key.int32(row.obj_id);
    if (!pg_declare("loop", "sid", &key)) {
      pg_copy_error();
      return report_failure(510, "", ROW_FUNCTION, 0);
    }
    query.declared = true;
    pg_result_ptr fetched;
    if (!pg_exec("fetch all from loop", nullptr, &fetched))
      return quenda_failure(507, ROW_FUNCTION, 0);
    for (int i = 0; i < PQntuples(fetched.get()); ++i)
      if (!PQgetisnull(fetched.get(), i, 0))
        total += strtod(PQgetvalue(fetched.get(), i, 0), nullptr);
    query.declared = false;
    if (!pg_close("loop")) {
      pg_copy_error();
      return report_failure(511, "", ROW_FUNCTION, 0);
    }
  }
  row.total_area = total;

  // Step 5: the boundary flag from the outline
  basin_copy(row.boundary_flag, sizeof row.boundary_flag, boundary_basin == 1 ? "y" : "n");

  // Step 6: terrain statistics over the rings of the basin's outline (for
  // a reservoir basin, the outline of the basin that holds it)
  {
    object_record object;
    if (!find_outline_object(static_cast<uint32_t>(basin_id), &object.header, ROW_FUNCTION) ||
        !read_object(&object.header, &basin_header))
      return False;
    if (!basin_geo(basin_header.number_shared_objects, basin_header.object_number_of_vertices,
                   basin_header.object_vertices, &row.mean_elevation, &row.minimum_elevation,
                   &row.maximum_elevation, &row.mean_slope, &row.minimum_slope, &row.maximum_slope,
                   &row.mean_aspect, &row.minimum_aspect, &row.maximum_aspect))
      return False;
  }

  // Step 7: the elevation of the adjusted outlet, no-data included
  const int32_t dem_row = y_to_row(adj_lat, &dem_header);
  const int32_t dem_column = x_to_column(adj_lon, &dem_header);
  if (!inside_grid(&dem_header, dem_row, dem_column))
    return report_failure(-1, "Database corrupted", ROW_FUNCTION, 0);
  if (!read_raster_file(dem_row, &dem_header)) return False;
  row.discharge_elev = dem_header.data[dem_column];

  // Step 8: the update
  pg_params p;
  p.int16(row.status_flag);
  p.text(row.name);
  p.float8(row.min_x_axis_coord);
  p.float8(row.max_x_axis_coord);
  p.float8(row.min_y_axis_coord);
  p.float8(row.max_y_axis_coord);
  for (const char *text :
       {row.rfc, row.huc, row.cwa, row.fcg, row.ch5_id, row.type, row.description, row.attribute,
        row.time_stamp, row.quenda_version, row.flow_dir_layer})
    p.text(text);
  p.float8(row.x_res);
  p.float8(row.y_res);
  p.text(row.rivers_layer);
  p.float8(row.rivers_precision);
  p.float8(row.outlet_lat_user);
  p.float8(row.outlet_lng_user);
  p.float8(row.outlet_lat_adj);
  p.float8(row.outlet_lng_adj);
  p.text(row.adjustment);
  p.int32(row.downstream_basin_id);
  p.int32(row.ror_basin_id);
  p.int32(row.ror_elevation);
  p.text(row.includes_nca);
  p.float8(row.local_nca);
  p.float8(row.local_area);
  p.float8(row.total_area);
  p.int32(row.stream_id);
  p.text(row.boundary_flag);
  for (int32_t value :
       {row.number_zones, row.zone_1, row.zone_2, row.zone_3, row.zone_4, row.zone_5, row.zone_6})
    p.int32(value);
  for (double value : {row.discharge_elev, row.mean_elevation, row.minimum_elevation,
                       row.maximum_elevation, row.mean_slope, row.minimum_slope, row.maximum_slope,
                       row.mean_aspect, row.minimum_aspect, row.maximum_aspect})
    p.float8(value);
  p.int32(row.obj_id);
  if (!pg_exec("update quenda set obj_status_flag = $1  , name = $2  , min_x_axis_coord = $3  , "
               "max_x_axis_coord = $4  , min_y_axis_coord = $5  , max_y_axis_coord = $6  , rfc = "
               "$7  , huc = $8  , cwa = $9  , forecast_group = $10  , ch5_id = $11  , point_type "
               "= $12  , description = $13  , user_attribute = $14  , timestamp = $15  , "
               "quenda_version = $16  , fdir_layer = $17  , x_resolution = $18  , y_resolution = "
               "$19  , rivers_layer = $20  , rivers_precision = $21  , pnt_lat_user = $22  , "
               "pnt_lng_user = $23  , pnt_lat_adjusted = $24  , pnt_lng_adjusted = $25  , "
               "adjustment = $26  , down_basin_id = $27  , ror_basin_id = $28  , ror_elevation = "
               "$29  , includes_nca = $30  , local_nca = $31  , local_area = $32  , total_area = "
               "$33  , stream_id = $34  , boundary_flag = $35  , number_zones = $36  , "
               "zone_1_min_elev = $37  , zone_2_min_elev = $38  , zone_3_min_elev = $39  , "
               "zone_4_min_elev = $40  , zone_5_min_elev = $41  , zone_6_min_elev = $42  , "
               "discharge_elev = $43  , mean_elevation = $44  , minimum_elevation = $45  , "
               "maximum_elevation = $46  , mean_slope = $47  , minimum_slope = $48  , "
               "maximum_slope = $49  , mean_aspect = $50  , minimum_aspect = $51  , "
               "maximum_aspect = $52  where obj_identifier = $53 ",
               &p, nullptr))
    return quenda_failure(516, ROW_FUNCTION, 0);
  if (row_watch != nullptr) row_watch->ids.push_back(static_cast<uint32_t>(row.obj_id));
  outline_nca_measured(static_cast<uint32_t>(row.obj_id), row.local_nca);
  *basin_structure = row;
  return True;
}

measured_rows_watch::measured_rows_watch() : outer_(row_watch) {
  row_watch = this;
}

measured_rows_watch::~measured_rows_watch() {
  row_watch = outer_;
}
