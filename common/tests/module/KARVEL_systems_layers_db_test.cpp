// KARVEL_systems as a process on a catalogue with layers: the layer options
// on rasters and vectors written by the project's writers and registered in
// the test's own schema (the program inherits ORVEN_SCHEMA and the data
// roots of the fixture).
#include "catalogue_fixture.h"
#include "program_run.h"

#include <string>
#include <vector>

namespace {

const std::string PROGRAM = KARVEL_SYSTEMS_PROGRAM;

typedef orven_test::program_outcome outcome;
using orven_test::note_block;

class KarvelLayers : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    raster_header_ = data_file("dem.hdr");
    ASSERT_TRUE(orven_test::write_test_raster(raster_header_, 20, 30));
    ASSERT_GT(register_layer(0, "dem", raster_header_), 0);
    vector_header_ = data_file("points.hdr");
    ASSERT_TRUE(orven_test::write_test_vector(vector_header_));
    ASSERT_GT(register_layer(1, "points", vector_header_), 0);
  }

  outcome run(const std::vector<std::string> &words) {
    return orven_test::run_program(
        PROGRAM, words,
        {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0", "ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL=90"});
  }

  std::string raster_header_, vector_header_;
};

TEST_F(KarvelLayers, ExistenceTests) {
  ASSERT_GT(register_layer(0, "unfinished", raster_header_, false), 0);
  struct {
    std::vector<std::string> words;
    int status;
  } cases[] = {
      {{"-exists", "dem"}, 0},
      {{"-exists", "points"}, 0},
      {{"-exists", "missing"}, 255},
      {{"-exists", "unfinished"}, 255},  // not valid yet
      {{"-exists", "dem", "-table_exists", "product"}, 0},
      {{"-exists", "dem", "-table_exists", "missing"}, 255},
      {{"-exists", "missing", "-table_exists", "product"}, 255},
      {{"-exists", "dem' or '1' = '1"}, 255},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words[1]);
    outcome result = run(c.words);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(KarvelLayers, CompressAndUncompress) {
  const std::string data = orven_test::read_file(data_file("dem.dat"));
  const std::string header = orven_test::read_file(raster_header_);
  ASSERT_FALSE(data.empty());

  outcome compressed = run({"-compress", "dem"});
  ASSERT_EQ(compressed.status, 0) << compressed.out;
  EXPECT_EQ(compressed.out, note_block("GIS raster layer \"dem\" compressed") +
                                note_block("GIS layer \"dem\" compressed"));
  EXPECT_TRUE(orven_test::file_exists(data_file("dem.cmp")));
  EXPECT_NE(orven_test::read_file(raster_header_), header);

  outcome expanded = run({"-uncompress", "dem"});
  ASSERT_EQ(expanded.status, 0) << expanded.out;
  EXPECT_EQ(expanded.out, note_block("GIS raster layer \"dem\" uncompressed") +
                              note_block("GIS layer \"dem\" uncompressed"));
  EXPECT_EQ(orven_test::read_file(data_file("dem.dat")), data);

  // A vector layer is left alone, and the note says so.
  const std::string vector = orven_test::read_file(vector_header_);
  outcome on_vector = run({"-compress", "points"});
  EXPECT_EQ(on_vector.status, 0);
  EXPECT_EQ(on_vector.out, note_block("GIS layer \"points\" is a vector layer: not compressed"));
  EXPECT_EQ(orven_test::read_file(vector_header_), vector);

  outcome missing = run({"-compress", "missing"});
  EXPECT_EQ(missing.status, 255);
  EXPECT_NE(missing.out.find("Function:  KARVEL_systems_08_05\nLayer missing does not exist"),
            std::string::npos)
      << missing.out;
}

TEST_F(KarvelLayers, Remove) {
  outcome removed = run({"-remove", "dem"});
  ASSERT_EQ(removed.status, 0) << removed.out;
  EXPECT_NE(removed.out.find(note_block("GIS layer \"dem\" removed")), std::string::npos)
      << removed.out;
  EXPECT_FALSE(orven_test::file_exists(raster_header_));
  EXPECT_FALSE(orven_test::file_exists(data_file("dem.dat")));
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".product where layer = 'dem'"), "0");
  EXPECT_EQ(run({"-exists", "dem"}).status, 255);

  // A removal that fails ends the run; the options after it are not run.
  outcome again = run({"-remove", "dem", "-exists", "points"});
  EXPECT_EQ(again.status, 255);
  EXPECT_NE(again.out.find("Press enter to continue..."), std::string::npos) << again.out;
  // "-remove" then "-install": the second is out of order and not taken.
  outcome order = run({"-remove", "points", "-install", "/tmp"});
  EXPECT_EQ(order.status, 255);
  EXPECT_NE(order.out.find("Command line word \"-install\" not recognised"), std::string::npos)
      << order.out;
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".product where layer = 'points'"),
            "0");
}

}  // namespace
