// Basin operations run inside a transaction of their caller's.  An
// operation writes the working files at once and its rows in the caller's
// transaction, so whatever the caller takes back of those rows (a whole
// rollback, one to a savepoint, a statement that aborts the transaction, a
// new connection) leaves files that the rows no longer describe.  The next
// operation that would build on them is refused before it writes, and no
// identifier is ever given to two basins; what the caller keeps, the next
// operation builds on, and the files and rows agree.
#include "edit_world.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "delineate_internal.h"
#include "pg_access.h"

namespace {

using basin_test::EditWorld;
using basin_test::quietly;

// A line of cells on row 3 of an 8 x 8 world: (3,2) to (3,4) drain east
// into (3,5), which drains north out of the grid, as every row above; the
// rows below drain south.  P at (3,5) holds (3,2) to (3,5); Q at (3,3),
// nested in it, takes (3,2) and (3,3); R at (3,4) comes between them.
class CallerTransactions : public EditWorld {
 protected:
  void SetUp() override {
    grid_ = {8, 8, -100.0, 40.0, 0.01};
    rfc_box_[0] = rfc_box_[1] = 1;
    rfc_box_[2] = rfc_box_[3] = 6;
    EditWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::vector<std::string> rows;
    for (int32_t r = 0; r < 8; ++r)
      rows.push_back(r < 3 ? "1 1 1 1 1 1 1 1" : r == 3 ? "7 7 3 3 3 1 3 3" : "5 5 5 5 5 5 5 5");
    set_flow(rows);
  }

  // A new basin named `name` at (row, column): 0 when delineated; the
  // engine's report into *out.
  int delineate_at(const char *name, int32_t row, int32_t column, std::string *out) {
    basin_info record = basin_test::basin_record(name, name);
    basin_info ror = basin_test::basin_record("RR", "RR", "r");
    return quietly(
        [&] {
          return delineate_basin(0, 0, 0, grid_.x(column), grid_.y(row), 0, 0, 0, 1e300, &record,
                                 &ror);
        },
        out);
  }

  // A statement of the caller's on the engine's connection; one that
  // begins with "!" is meant to fail.
  void caller(const std::string &statement) {
    if (statement[0] == '!') {
      EXPECT_FALSE(pg_exec(statement.c_str() + 1, nullptr, nullptr)) << statement;
      pg_clear_error();
    } else {
      engine_exec(statement);
    }
  }

  // The live outlines of the working object file, by identifier, with the
  // number of records of each.
  std::map<uint32_t, int> live_objects() {
    std::map<uint32_t, int> ids;
    vector_object_header o;
    memset(&o, 0, sizeof o);
    read_object_header(VECTOR_RECORD_INIT, 0, &o, &basin_header);
    EXPECT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, &o, &basin_header));
    for (uint32_t n = 0; n < basin_header.number_of_objects; ++n) {
      EXPECT_TRUE(read_object_header(VECTOR_RECORD_NEXT, 0, &o, &basin_header));
      if (o.status_flag != 2) ++ids[o.object_identifier];
    }
    read_object_header(VECTOR_RECORD_RELEASE, 0, &o, &basin_header);
    return ids;
  }

  // The files and the rows agree: each live basin has one outline and one
  // row, its pixels bear its identifier and its local area is theirs.
  void expect_files_and_rows_agree() {
    std::map<uint32_t, int> objects = live_objects();
    std::map<uint32_t, double> area;
    const std::vector<std::string> rows = basin_rows();
    for (int32_t r = 0; r < grid_.rows; ++r) {
      std::istringstream in(rows[r]);
      std::string cell;
      while (in >> cell)
        if (cell != ".")
          area[static_cast<uint32_t>(std::abs(std::stoi(cell)))] +=
              pixel_area(grid_.y(r), grid_.resolution, grid_.resolution) / 1e6;
    }
    pg_result_ptr result;
    ASSERT_TRUE(
        pg_exec("select obj_identifier , local_area from quenda where obj_status_flag <> 2 "
                "order by obj_identifier",
                nullptr, &result))
        << pg_message();
    std::set<uint32_t> live_rows;
    for (int k = 0; k < PQntuples(result.get()); ++k) {
      const uint32_t id = static_cast<uint32_t>(std::stoul(PQgetvalue(result.get(), k, 0)));
      live_rows.insert(id);
      EXPECT_EQ(objects[id], 1) << "outlines of basin " << id;
      EXPECT_NEAR(std::stod(PQgetvalue(result.get(), k, 1)), area[id], 1e-9)
          << "local area of basin " << id;
    }
    for (const auto &[id, count] : objects)
      EXPECT_EQ(live_rows.count(id), 1u) << "row of the outline of basin " << id;
    for (const auto &[id, cells] : area)
      EXPECT_EQ(live_rows.count(id), 1u) << "row of the pixels of basin " << id;
  }

  // The working files and rows, as text.
  std::string layers() {
    std::string text = engine_value(
        "select string_agg ( obj_identifier || ' ' || name || ' ' || local_area || ' ' || "
        "coalesce ( down_basin_id , 0 ) , ',' order by obj_identifier ) from quenda");
    for (const std::string &row : basin_rows()) text += row + "\n";
    for (const char *path : {basin_header_path, basin_object_path, basin_string_path,
                             raster_header_path, raster_data_path})
      text += orven_test::read_file(path);
    return text;
  }
};

const char ROLLED_BACK[] = "Rows of basin operations were taken back while their files stayed";

// Every way a caller's transaction can take back the rows of an operation
// (Q), or keep them.  R comes next, then S.
TEST_F(CallerTransactions, RowsTakenBackAreCaughtAndKeptRowsBuiltOn) {
  if (IsSkipped() || HasFatalFailure()) return;
  enum refused { none, r_refused, s_refused };
  struct caller_case {
    const char *name;
    std::vector<const char *> before_q, after_q, after_r;
    refused first_refused;
  } cases[] = {
      {"a whole rollback", {"begin"}, {"rollback"}, {}, r_refused},
      {"a rollback to a savepoint",
       {"begin", "savepoint s"},
       {"rollback to savepoint s", "commit"},
       {},
       r_refused},
      {"a rollback to the outer of two savepoints, the inner released",
       {"begin", "savepoint s1", "savepoint s2"},
       {"release savepoint s2", "rollback to savepoint s1", "commit"},
       {},
       r_refused},
      {"a rollback to the inner of two savepoints",
       {"begin", "savepoint s1", "savepoint s2"},
       {"rollback to savepoint s2", "commit"},
       {},
       r_refused},
      {"a savepoint released, then a whole rollback",
       {"begin", "savepoint s"},
       {"release savepoint s", "rollback"},
       {},
       r_refused},
      {"a failed statement aborting the transaction, ended by commit",
       {"begin"},
       {"!select 1 / 0", "commit"},
       {},
       r_refused},
      {"a failed statement, then a rollback to a savepoint before the operation",
       {"begin", "savepoint s"},
       {"!select 1 / 0", "rollback to savepoint s", "commit"},
       {},
       r_refused},
      {"the transaction still open at the next operation, then rolled back",
       {"begin"},
       {},
       {"rollback"},
       s_refused},
      {"a rollback to a savepoint taken between two operations",
       {"begin"},
       {"savepoint s"},
       {"rollback to savepoint s", "commit"},
       s_refused},
      {"a commit", {"begin"}, {"commit"}, {}, none},
      {"a savepoint released and committed",
       {"begin", "savepoint s"},
       {"release savepoint s", "commit"},
       {},
       none},
      {"a failed statement rolled back to a savepoint after the operation",
       {"begin"},
       {"savepoint s", "!select 1 / 0", "rollback to savepoint s", "commit"},
       {},
       none},
      {"a savepoint rolled back before the operation",
       {"begin", "savepoint s", "rollback to savepoint s"},
       {"commit"},
       {},
       none},
      {"the transaction still open at the next operation, then committed",
       {"begin"},
       {},
       {"commit"},
       none},
  };
  for (const caller_case &c : cases) {
    SCOPED_TRACE(c.name);
    open_new_basins();
    if (HasFatalFailure()) return;
    std::string out;
    ASSERT_EQ(delineate_at("P", 3, 5, &out), 0) << out;
    for (const char *statement : c.before_q) caller(statement);
    ASSERT_EQ(delineate_at("Q", 3, 3, &out), 0) << out;
    for (const char *statement : c.after_q) caller(statement);

    const std::string before_r = layers();
    const int r = delineate_at("R", 3, 4, &out);
    if (c.first_refused == r_refused) {
      EXPECT_NE(r, 0);
      EXPECT_NE(out.find(ROLLED_BACK), std::string::npos) << out;
      EXPECT_TRUE(layers() == before_r) << "R wrote";
      // Refused again, whatever comes next
      EXPECT_NE(delineate_at("S", 5, 3, &out), 0);
    } else {
      EXPECT_EQ(r, 0) << out;
      for (const char *statement : c.after_r) caller(statement);
      const std::string before_s = layers();
      const int s = delineate_at("S", 5, 3, &out);
      if (c.first_refused == s_refused) {
        EXPECT_NE(s, 0);
        EXPECT_NE(out.find(ROLLED_BACK), std::string::npos) << out;
        EXPECT_TRUE(layers() == before_s) << "S wrote";
      } else {
        EXPECT_EQ(s, 0) << out;
        expect_files_and_rows_agree();
        EXPECT_EQ(live_objects().size(), 4u);
      }
    }
    EXPECT_EQ(PQtransactionStatus(pg_connection()), PQTRANS_IDLE);
    // Closing the layer is the way out: its working files go with it
    ASSERT_TRUE(quietly([] { return close_basin_layer(0); }, &out)) << out;
    fatal_error = 0;
  }
}

// A new connection takes the temporary table, and every row of it, with
// it: whether the operation's rows were committed or left in a transaction
// of the caller's, the next operation is refused and writes nothing.
class Reconnection : public CallerTransactions,
                     public ::testing::WithParamInterface<const char *> {};

TEST_P(Reconnection, TakesTheRowsAndIsCaught) {
  if (IsSkipped() || HasFatalFailure()) return;
  open_new_basins();
  if (HasFatalFailure()) return;
  std::string out;
  ASSERT_EQ(delineate_at("P", 3, 5, &out), 0) << out;
  if (*GetParam()) caller(GetParam());
  ASSERT_EQ(delineate_at("Q", 3, 3, &out), 0) << out;
  PQreset(pg_connection());
  ASSERT_EQ(PQstatus(pg_connection()), CONNECTION_OK);
  std::string files;
  for (const char *path : {basin_header_path, basin_object_path, basin_string_path,
                           raster_header_path, raster_data_path})
    files += orven_test::read_file(path);
  EXPECT_NE(delineate_at("R", 3, 4, &out), 0);
  EXPECT_NE(out.find(ROLLED_BACK), std::string::npos) << out;
  std::string after;
  for (const char *path : {basin_header_path, basin_object_path, basin_string_path,
                           raster_header_path, raster_data_path})
    after += orven_test::read_file(path);
  EXPECT_TRUE(after == files) << "R wrote";
}

INSTANTIATE_TEST_SUITE_P(CommittedOrInTheCallersTransaction, Reconnection,
                         ::testing::Values("", "begin"));

}  // namespace
