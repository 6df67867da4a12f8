// open_required_layers and close_required_layers on the small world: a real
// catalogue on the throwaway cluster, layers written by the project's
// writers, the application's window on the test display.
#include "basin_world.h"

#include <cstring>

#include "pg_access.h"

namespace {

using basin_test::BasinWorld;

// Opens the required layers of a small stored world and checks what the engine's globals hold
// after a success, after a refusal and after a close. The tests share one pattern: a fault is
// written as an extra layer under its own name, and open_required's overrides put that name in
// place of the good one, so the world itself stays usable for the next case. State carries over
// between opens on one connection, above all the table quenda, which has to be dropped before an
// open that is meant to succeed again.
class RequiredLayers : public BasinWorld {};

TEST_F(RequiredLayers, OpensTheWorld) {
  write_world();
  std::string out;
  ASSERT_TRUE(open_required(&out)) << out;
  EXPECT_EQ(out, "");
  EXPECT_EQ(ok_to_close_required, 1);
  // The flags are added up, so a failure here shows that one of them is set but not which.
  EXPECT_EQ(ok_to_close_flow + ok_to_close_basin + fatal_error, 0);
  EXPECT_STREQ(orig_flow_name, basin_test::WORLD_FLOW);
  EXPECT_STREQ(ORVEN_schema, schema().c_str());
  EXPECT_STREQ(user_msg.module, "QUENDA");
  EXPECT_EQ(user_msg.destination, UM_STATUS_LABEL);
  EXPECT_EQ(user_msg.status_label, status_);
  EXPECT_EQ(displa.drawing_area, drawing_area_);
  // The RFC object 5 only: rows and columns 1 to 10
  EXPECT_EQ(rfc_shared_objects, 1);
  EXPECT_EQ(rfc_vertices[0], 5);
  // The bounds follow the outer edges of the cells, not their centres: from -99.99 to -99.89 is
  // 0.10, ten cells of 0.01, where centre to centre would give 0.09.
  EXPECT_NEAR(rfc_min_lon, -99.99, 1e-9);
  EXPECT_NEAR(rfc_max_lon, -99.89, 1e-9);
  EXPECT_NEAR(rfc_max_lat, 39.99, 1e-9);
  EXPECT_NEAR(rfc_min_lat, 39.89, 1e-9);
  for (raster_header *h : {&dem_header, &accumulation_header, &slope_header, &aspect_header})
    EXPECT_GE(h->data_file_desc, 0);
  // quenda exists and is empty
  pg_result_ptr result;
  ASSERT_TRUE(pg_exec("select count(*) from quenda", nullptr, &result));
  EXPECT_STREQ(PQgetvalue(result.get(), 0, 0), "0");

  // A second call on the same connection fails at the table
  user_msg.destination = UM_STDOUT;
  // With messages now sent to standard output instead of the status label, the refusal's text can
  // be looked for in out.
  EXPECT_FALSE(open_required(&out));
  EXPECT_NE(out.find("Unable to create temporary PostgreSQL table quenda"), std::string::npos)
      << out;
  // The failed second open clears the flag the first one set, which is why the close that follows
  // has nothing to do and still succeeds.
  EXPECT_EQ(ok_to_close_required, 0);
  EXPECT_TRUE(close_required_layers());  // nothing open: at once

  // Closing after a success
  pg_exec("drop table quenda", nullptr, nullptr);
  // This gets past the table step only because the quenda of the first open has just been dropped.
  ASSERT_TRUE(open_required(&out)) << out;
  EXPECT_TRUE(close_required_layers());
  EXPECT_EQ(ok_to_close_required, 0);
  EXPECT_EQ(rfc_vertices, nullptr);
  EXPECT_EQ(dem_header.data_file_desc, -1);
}

// One header fault per row: the layer, the change, the message expected on
// standard output (the header path follows where the code takes it).
struct raster_fault {
  const char *layer;
  // Alters the header and the cell values before the layer is written, so the fault is in the
  // stored files when the engine reads them.
  std::function<void(raster_header *, std::vector<double> *)> change;
  int32_t code;         // 1: opens
  // An empty piece is found in any output, so such rows rest on the code and the function alone.
  const char *message;  // a piece of the text, or empty
  const char *function;
};

TEST_F(RequiredLayers, RasterChecksInTheirOrder) {
  const char *ORL = "open_required_layers";
  // The returned function keeps only the pointer, so the text must outlive it, as the literals in
  // the table do. The old units are freed and replaced by a heap copy because the header owns its
  // strings.
  auto units = [](const char *text) {
    return [text](raster_header *h, std::vector<double> *) {
      free(h->data_units);
      h->data_units = strdup(text);
    };
  };
  const raster_fault faults[] = {
      {"world_dem", [](raster_header *h, std::vector<double> *) { h->no_data_value = -9999; }, 420,
       "", ORL},
      {"world_dem",
       [](raster_header *h, std::vector<double> *) {
         h->satellite_data = 1;
         h->satellite_channel = 1;
         h->satellite_name = strdup("GOES-16");
       },
       422, "", ORL},
      {"world_dem",
       [](raster_header *h, std::vector<double> *) {
         free(h->description);
         h->description = strdup("Elevations");
       },
       410, "", ORL},
      {"world_dem", units("Feet"), -1, "values are not in meters", ORL},
      {"world_dem", [](raster_header *, std::vector<double> *c) { (*c)[0] = -12; }, 1, "", ""},
      {"world_dem",
       [](raster_header *h, std::vector<double> *) {
         // The one row whose refusal is reported under geometry_check rather than
         // open_required_layers.
         free(h->vertical_datum);
         h->vertical_datum = strdup("NAVD88");
       },
       -1, "is not above the NGVD29 vertical datum", "geometry_check"},
      {"world_accumulation",
       [](raster_header *h, std::vector<double> *) { h->data_bytes_per_pixel = 4; }, 417, "", ORL},
      {"world_accumulation",
       [](raster_header *h, std::vector<double> *) {
         // The row above changes the bytes per pixel alone and expects 417; with the data type and
         // no-data value changed as well, a different check answers, with 413.
         h->data_type = -1;
         h->data_bytes_per_pixel = 4;
         h->no_data_value = -99999;
       },
       413, "", ORL},
      {"world_slope", units("percent"), 1, "", ""},
      {"world_slope", [](raster_header *, std::vector<double> *c) { (*c)[3] = -1; }, 430, "", ORL},
      {"world_slope", [](raster_header *h, std::vector<double> *) { h->thematic = 1; }, 418, "",
       ORL},
      {"world_aspect", units("Degrees"), -1, "values are not in clockwise degrees from north", ORL},
  };
  write_world();
  int n = 0;
  for (const raster_fault &f : faults) {
    SCOPED_TRACE(std::string(f.layer) + " " + std::to_string(f.code) + " " + f.message);
    // The faulty layer under a name of its own, in the same catalogue
    const std::string name = std::string(f.layer) + "_" + std::to_string(++n);
    // The change applies only when the layer being written is the row's own. The function refers
    // to loop variables, so it is cleared straight after the write.
    tweak_ = [&](const std::string &layer, raster_header *h, std::vector<double> *cells) {
      if (layer == f.layer) f.change(h, cells);
    };
    const std::string path = write_layer(f.layer, name);
    tweak_ = nullptr;
    std::string out;
    bool ok = open_required(&out, {{f.layer, name}});
    // Rows with code 1 show what is accepted, such as an elevation of -12. They must close the
    // layers and drop quenda, or the next row would fail at the table instead of at its own fault.
    if (f.code == 1) {
      EXPECT_TRUE(ok) << out;
      close_required_layers();
      pg_exec("drop table quenda", nullptr, nullptr);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(user_msg.option, f.code) << out;
    EXPECT_STREQ(user_msg.function, f.function);
    EXPECT_NE(out.find(f.message), std::string::npos) << out;
    EXPECT_NE(out.find(path), std::string::npos) << out;
    // A refusal has to release whatever was opened before the fault was met, whichever layer that
    // was in.
    EXPECT_EQ(ok_to_close_required, 0);
    EXPECT_EQ(accumulation_header.data_file_desc, -1);
    EXPECT_EQ(dem_header.data_file_desc, -1);
    EXPECT_EQ(rfc_vertices, nullptr);
    EXPECT_EQ(rfc_shared_objects, 0);
  }
}

TEST_F(RequiredLayers, RfcRefusals) {
  write_world();
  std::string out;
  // A ring of three vertices (a degenerate triangle) is refused.
  exec("insert into " + schema() + ".rfc_names values (0, 7, 'TRIRFC')");
  std::string tri = data_file("rfc_tri.hdr");
  // Object 7 matches the TRIRFC row just inserted, so the name is found and the refusal comes from
  // the ring. Its third point repeats the first, leaving two distinct points.
  basin_test::write_area_layer(tri,
                               {"River forecast centre boundaries", "rfcmake", "rfcmake",
                                "rfc_names", "basin test world", nullptr},
                               {{7, 0, {{-99.99, 39.99, -99.9, 39.99, -99.99, 39.99}}}});
  ASSERT_GT(register_layer(1, "rfc_tri", tri), 0);

  struct rfc_case {
    const char *rfc, *layer, *message;
  } cases[] = {
      {"TRIRFC", "rfc_tri", "Insufficient number of RFC vertices"},
      {"NORFC", "rfc_boundaries", "rfc_names"},
      {"ABRFC", "no_such_layer", "GIS layer no_such_layer not found"},
  };
  for (const rfc_case &c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_FALSE(open_required(
        &out, {{basin_test::WORLD_RFC_NAME, c.rfc}, {basin_test::WORLD_RFC_LAYER, c.layer}}));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(rfc_vertices, nullptr);
    // PostgreSQL will not prepare a statement under a name the session already uses, so a refusal
    // must not leave this one behind for the next open.
    EXPECT_FALSE(pg_is_prepared("sid"));
  }

  // An attribute table name that is not a plain identifier never reaches SQL
  std::string odd = data_file("rfc_odd.hdr");
  // The object and its box are sound, which leaves the attribute table's name as the only thing to
  // refuse.
  basin_test::write_area_layer(odd,
                               {"River forecast centre boundaries", "rfcmake", "rfcmake",
                                "rfc_names;drop", "basin test world", nullptr},
                               {{5, 0, {basin_test::cell_box(grid_, 1, 1, 10, 10)}}});
  ASSERT_GT(register_layer(1, "rfc_odd", odd), 0);
  EXPECT_FALSE(open_required(&out, {{basin_test::WORLD_RFC_LAYER, "rfc_odd"}}));
  EXPECT_NE(out.find("Invalid SQL identifier rfc_names;drop"), std::string::npos) << out;
}

}  // namespace
