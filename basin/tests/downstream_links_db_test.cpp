// Downstream links and the totals that follow them: a link names the basin
// its outlet's water enters, water that only passes through a pixel a hand
// edit moved makes none, and every basin operation leaves no new cycle of
// links (refused and put back) and total areas summed afresh from the local
// areas along every chain it touched.
#include "edit_dialog.h"

#include <Xm/List.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "basin_invariants.h"
#include "basin_save_files.h"
#include "delineate_internal.h"
#include "pg_access.h"

namespace {

// A move that closes a circle of links, B draining into A through the
// cells it gives: refused in words that say what to do.
const char MOVE_CLOSES_A_CYCLE[] =
    "Basin B would drain into itself: the edit gives the cells its water runs into to a basin "
    "that drains into it\nLeave the cells just below its discharge point out of the polygon, or "
    "give them to another basin";

using basin_test::EditDialog;
using basin_test::quietly;

// A line of cells on one row: `line` is the flow codes of that row (the
// rows above drain north out of the grid, those below south).
class DownstreamLinks : public EditDialog {
 protected:
  void open_line_world(int32_t side, int32_t line_row, const std::string &line) {
    grid_ = {side, side, -100.0, 40.0, 0.01};
    // The forecast centre's area over all but the grid's outer ring (the
    // flow layer must cover it)
    rfc_box_[0] = rfc_box_[1] = 1;
    rfc_box_[2] = rfc_box_[3] = side - 2;
    EditDialog::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_new_basins();
    if (HasFatalFailure()) return;
    std::string north, south;
    for (int32_t c = 0; c < side; ++c) {
      north += c ? " 1" : "1";
      south += c ? " 5" : "5";
    }
    std::vector<std::string> rows;
    for (int32_t r = 0; r < side; ++r)
      rows.push_back(r < line_row ? north : r == line_row ? line : south);
    set_flow(rows);
  }
  void SetUp() override {}

  // A new basin named `name` at (row, column); the engine's report into
  // *out.
  int delineate_at(const char *name, int32_t row, int32_t column, std::string *out) {
    basin_info record = basin_test::basin_record(name, name);
    basin_info ror = basin_test::basin_record("R", "R", "r");
    return quietly(
        [&] {
          return delineate_basin(0, 0, 0, grid_.x(column), grid_.y(row), 0, 0, 0, 1e300, &record,
                                 &ror);
        },
        out);
  }

  // An option-1 move of the cells of rows r0..r1, columns c0..c1 from
  // `from` to `to` (list items).
  Boolean move(int32_t r0, int32_t c0, int32_t r1, int32_t c1, const std::string &from,
               const std::string &to, std::string *out) {
    if (!fill(1, box(r0, c0, r1, c1), out)) return False;
    select(from_, {from});
    select(to_, {to});
    return apply(out);
  }

  int32_t id_of(const char *name) {
    return std::stoi(
        engine_value(std::string("select obj_identifier from quenda where name = '") + name + "'"));
  }
  std::string value_of(const char *column, const char *name) {
    return engine_value(std::string("select ") + column + " from quenda where name = '" + name +
                        "'");
  }
  double number(const char *column, const char *name) { return std::stod(value_of(column, name)); }
  // The area of one cell of row r, square kilometres.
  double cell(int32_t r) const {
    return pixel_area(grid_.y(r), grid_.resolution, grid_.resolution) / 1e6;
  }

  // Every row of quenda and every working file, as text.
  std::string layers() {
    std::string text = table() + objects();
    for (const std::string &row : basin_rows()) text += row + "\n";
    for (const char *path : {basin_header_path, basin_object_path, basin_string_path,
                             raster_header_path, raster_data_path})
      text += orven_test::read_file(path);
    return text;
  }
};

// The 6 x 6 world: B at (3,3) holds (3,2) and (3,3) and drains north into
// no basin; A at (3,2) is nested in B and drains into it.  Moving the
// no-basin cells (2,2) and (2,3) into A makes them A's non-contributing
// cells; B's outlet drains into (2,3), whose water runs north out of A and
// the grid.  Before, the rebuilt A listed B as upstream (its outlet drains
// into a pixel of A, contributing or not) while A kept its link to B: the
// two drained into each other, with "Basin with id ... is incorrectly
// marked as downstream of itself" and B's total 1.8988 against 3.7973.
TEST_F(DownstreamLinks, WaterPassingThroughAMovedPixelMakesNoLink) {
  open_line_world(6, 3, "7 7 3 1 3 3");
  if (IsSkipped() || HasFatalFailure()) return;
  std::string out;
  ASSERT_EQ(delineate_at("B", 3, 3, &out), 0) << out;
  ASSERT_EQ(delineate_at("A", 3, 2, &out), 0) << out;
  ASSERT_EQ(value_of("down_basin_id", "A"), std::to_string(id_of("B")));
  ASSERT_EQ(value_of("down_basin_id", "B"), "0");

  ASSERT_TRUE(move(2, 2, 3, 3, "No Basin", "Basin A", &out)) << out;
  EXPECT_EQ(out.find("drain into itself"), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0) << out;
  const std::string a = std::to_string(id_of("A"));
  EXPECT_EQ(basin_rows()[2], ". . -" + a + " -" + a + " . .");
  EXPECT_EQ(value_of("down_basin_id", "B"), "0");
  EXPECT_EQ(value_of("down_basin_id", "A"), std::to_string(id_of("B")));
  const double a_total = cell(3) + 2 * cell(2), b_total = a_total + cell(3);
  EXPECT_NEAR(number("total_area", "A"), a_total, 1e-9);
  EXPECT_NEAR(number("total_area", "B"), b_total, 1e-9);
  EXPECT_NEAR(a_total, 2.8479, 1e-4);
  EXPECT_NEAR(b_total, 3.7973, 1e-4);
}

// The line of an 8 x 8 world: U at (3,3) holds (3,2) and (3,3), A at
// (3,4) adds (3,4), B at (3,5) adds (3,5): U drains into A, A into B.
class StaleLayer : public DownstreamLinks {
 protected:
  void SetUp() override {
    open_line_world(8, 3, "7 7 3 3 3 1 3 3");
    if (IsSkipped() || HasFatalFailure()) return;
    std::string out;
    ASSERT_EQ(delineate_at("B", 3, 5, &out), 0) << out;
    ASSERT_EQ(delineate_at("A", 3, 4, &out), 0) << out;
    ASSERT_EQ(delineate_at("U", 3, 3, &out), 0) << out;
    ASSERT_EQ(value_of("down_basin_id", "U"), std::to_string(id_of("A")));
    ASSERT_EQ(value_of("down_basin_id", "A"), std::to_string(id_of("B")));
  }
};

// A layer an older build left with stale totals all along the chain and a
// negative non-contributing area: an operation on A (the no-basin cells
// (2,3) and (2,4) moved into it) sums the chain's totals afresh from the local areas
// instead of carrying U's stale total into A and B, mends U's too, and
// measures A's non-contributing area again.
TEST_F(StaleLayer, AnOperationMendsTheStaleTotalsOfItsChain) {
  if (IsSkipped() || HasFatalFailure()) return;
  engine_exec("update quenda set total_area = 40 where name = 'U'");
  engine_exec("update quenda set total_area = 50 , local_nca = -0.9495 where name = 'A'");
  engine_exec("update quenda set total_area = 60 where name = 'B'");
  std::string out;
  ASSERT_TRUE(move(2, 3, 3, 4, "No Basin", "Basin A", &out)) << out;
  EXPECT_EQ(fatal_error, 0) << out;
  EXPECT_NEAR(number("total_area", "U"), 2 * cell(3), 1e-9);
  EXPECT_NEAR(number("total_area", "A"), 3 * cell(3) + 2 * cell(2), 1e-9);
  EXPECT_NEAR(number("total_area", "B"), 4 * cell(3) + 2 * cell(2), 1e-9);
  EXPECT_EQ(number("local_nca", "A"), 0);
  EXPECT_NEAR(number("local_area", "A"), cell(3) + 2 * cell(2), 1e-9);
}

// The notes of the rows written between operations do not pile up over a
// session (a temporary table is never vacuumed: each read of the notes
// would go over every note the session ever took), and what is written
// after the notes were emptied is still seen: a stale total written then
// is mended by the next operation on its chain.
TEST_F(StaleLayer, TheNotesOfWrittenRowsDoNotPileUpOverASession) {
  if (IsSkipped() || HasFatalFailure()) return;
  const auto notes_bytes = [&] {
    return std::stol(engine_value("select pg_relation_size ( 'pg_temp.quenda_written' )"));
  };
  long first_half = 0, second_half = 0;
  const int operations = 1200;
  for (int k = 0; k < operations; ++k) {
    // Every row written, as an edit along the chain writes them
    engine_exec("update quenda set user_attribute = '" + std::to_string(k % 7) + "'");
    ASSERT_TRUE(operation_results_begin("notes_test", false));
    ASSERT_TRUE(operation_results_hold("notes_test"));
    long &largest = k < operations / 2 ? first_half : second_half;
    largest = std::max(largest, notes_bytes());
  }
  EXPECT_LE(second_half, first_half);
  EXPECT_LE(second_half, 64 * 1024);
  engine_exec("update quenda set total_area = 50 where name = 'A'");
  std::string out;
  ASSERT_TRUE(move(2, 3, 3, 4, "No Basin", "Basin A", &out)) << out;
  EXPECT_NEAR(number("total_area", "A"), 3 * cell(3) + 2 * cell(2), 1e-9);
  EXPECT_NEAR(number("total_area", "B"), 4 * cell(3) + 2 * cell(2), 1e-9);
}

// An operation after which the links would run in a circle is refused
// with the engine's words for it and everything put back; a circle the
// layer held before the operation, through links the operation did not
// change, is no reason to refuse it.  The circle is made by the test's
// hook after the operation's last write (no engine path makes one now).
TEST_F(StaleLayer, ANewCycleOfLinksIsRefusedAndPutBack) {
  if (IsSkipped() || HasFatalFailure()) return;
  static std::string closing;
  struct cycle_case {
    const char *name;
    const char *before;   // made before the operation
    const char *closing;  // made by the hook
    bool refused;
  } cases[] = {
      {"B made to drain into U during the move", "",
       "update quenda set down_basin_id = ( select obj_identifier from quenda where name = 'U' ) "
       "where name = 'B'",
       true},
      {"B drained into A before the move",
       "update quenda set down_basin_id = ( select obj_identifier from quenda where name = 'A' ) "
       "where name = 'B'",
       "", false},
  };
  for (const cycle_case &c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.before) engine_exec(c.before);
    const std::string before = layers();
    closing = c.closing;
    basin_operation_late_step = [](const char *) -> Boolean {
      if (!closing.empty()) pg_exec(closing.c_str(), nullptr, nullptr);
      return True;
    };
    std::string out;
    const Boolean made = move(2, 3, 3, 4, "No Basin", "Basin A", &out);
    basin_operation_late_step = nullptr;
    EXPECT_EQ(fatal_error, 0) << out;
    if (c.refused) {
      EXPECT_FALSE(made);
      EXPECT_NE(out.find(MOVE_CLOSES_A_CYCLE), std::string::npos) << out;
      EXPECT_NE(out.find("Nothing was changed."), std::string::npos) << out;
      EXPECT_TRUE(layers() == before) << "the layers were not put back";
      edit_cleanup();
    } else {
      EXPECT_TRUE(made) << out;
      const std::string a = std::to_string(id_of("A"));
      EXPECT_EQ(basin_rows()[2], ". . . -" + a + " -" + a + " . . .");
    }
  }
}

// A delineation upstream of a circle of links the layer already held (B
// and A draining into each other) goes ahead without a word: before, it
// succeeded with "Basin with id ... is incorrectly marked as downstream of
// itself".
TEST_F(StaleLayer, ADelineationUpstreamOfAnOldCycleSaysNothing) {
  if (IsSkipped() || HasFatalFailure()) return;
  engine_exec(
      "update quenda set down_basin_id = ( select obj_identifier from quenda where name = 'A' ) "
      "where name = 'B'");
  std::string out;
  ASSERT_EQ(delineate_at("N", 3, 2, &out), 0) << out;
  EXPECT_EQ(out.find("drain into itself"), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0) << out;
  EXPECT_EQ(value_of("down_basin_id", "N"), std::to_string(id_of("U")));
  EXPECT_EQ(value_of("down_basin_id", "B"), std::to_string(id_of("A")));
}

// Between operations the session keeps the rows it last saw and reads back
// only those written since; what it kept is never trusted over the table.
// Each case leaves the table other than the session last saw it in a way
// the row versions alone do not show, then an operation whose hook writes
// after its last write: a link that closes a circle is refused, and a
// total zeroed is summed afresh from the table's rows.
TEST_F(StaleLayer, AnOperationChecksTheTableNotWhatTheSessionSawBefore) {
  if (IsSkipped() || HasFatalFailure()) return;
  static std::string hook_statement;
  basin_operation_late_step = [](const char *) -> Boolean {
    pg_exec(hook_statement.c_str(), nullptr, nullptr);
    return True;
  };
  struct unhook {
    ~unhook() { basin_operation_late_step = nullptr; }
  } unhook_at_end;
  // A no-basin cell far from the line, made non-contributing
  std::vector<double> far = box(6, 1, 6, 1);
  const auto flow_edit = [&](char option, std::string *out) {
    return quietly(
        [&] { return edit_flow_layer(option, static_cast<int32_t>(far.size() / 2), far.data()); },
        out);
  };
  const std::string b_to_u =
      "update quenda set down_basin_id = ( select obj_identifier from quenda where name = 'U' ) "
      "where name = 'B'";
  std::string out;
  {
    SCOPED_TRACE(
        "an operation that saw B drain into U, inside a transaction its caller rolled back");
    engine_exec("begin");
    engine_exec(b_to_u);
    hook_statement = "select 1";
    EXPECT_EQ(flow_edit(1, &out), 1) << out;
    engine_exec("rollback");
    ASSERT_EQ(value_of("down_basin_id", "B"), "0");
    hook_statement = b_to_u;
    const std::string before = layers();
    EXPECT_FALSE(move(2, 3, 3, 4, "No Basin", "Basin A", &out));
    EXPECT_NE(out.find(MOVE_CLOSES_A_CYCLE), std::string::npos) << out;
    EXPECT_TRUE(layers() == before) << "the layers were not put back";
    EXPECT_EQ(fatal_error, 0) << out;
    edit_cleanup();
  }
  {
    SCOPED_TRACE("U's row under a new id, the count of rows unchanged");
    // An operation first, so that the session has rows to keep
    hook_statement = "select 1";
    EXPECT_EQ(flow_edit(2, &out), 1) << out;
    engine_exec("update quenda set obj_identifier = 99 where name = 'U'");
    hook_statement = "update quenda set total_area = 0 where name = 'A'";
    EXPECT_EQ(flow_edit(1, &out), 1) << out;
    EXPECT_EQ(fatal_error, 0) << out;
    EXPECT_NEAR(number("total_area", "A"), number("local_area", "A") + number("local_area", "U"),
                1e-9);
    EXPECT_NEAR(number("total_area", "B"), number("local_area", "B") + number("total_area", "A"),
                1e-9);
  }
  // The session learns what was written since it last looked from notes
  // the table's triggers make; where they could not make them, it reads
  // every row.  Each case changes U behind the session's back where the
  // notes do not show it; A's total is then summed afresh from the table.
  struct unnoted_case {
    const char *name;
    std::vector<const char *> before;  // the change, run before the operation
    std::vector<const char *> after;   // run after it
    bool u_remains;
  } unnoted[] = {
      {"U's area doubled while the triggers that note it were gone",
       {"drop trigger quenda_written_update on quenda",
        "update quenda set local_area = 2 * local_area where name = 'U'"},
       {},
       true},
      {"U's area doubled in a session whose triggers do not fire",
       {"set session_replication_role = replica",
        "update quenda set local_area = 2 * local_area where name = 'U'"},
       {"reset session_replication_role"},
       true},
      {"U taken away when the table was emptied at once and the rest put back",
       {"create temp table quenda_kept as select * from quenda where name <> 'U'",
        "truncate quenda", "insert into quenda select * from quenda_kept",
        "drop table quenda_kept"},
       {},
       false},
  };
  for (const unnoted_case &c : unnoted) {
    SCOPED_TRACE(c.name);
    // An operation first, so that the session has rows to keep
    hook_statement = "select 1";
    EXPECT_EQ(flow_edit(2, &out), 1) << out;
    const double u_before = number("local_area", "U");
    for (const char *statement : c.before) engine_exec(statement);
    hook_statement = "update quenda set total_area = 0 where name = 'A'";
    EXPECT_EQ(flow_edit(1, &out), 1) << out;
    for (const char *statement : c.after) engine_exec(statement);
    EXPECT_EQ(fatal_error, 0) << out;
    const double u = c.u_remains ? number("local_area", "U") : 0;
    if (c.u_remains) {
      EXPECT_NEAR(u, 2 * u_before, 1e-9);
      EXPECT_NEAR(number("total_area", "U"), u, 1e-9);
    }
    EXPECT_NEAR(number("total_area", "A"), number("local_area", "A") + u, 1e-9);
    EXPECT_NEAR(number("total_area", "B"), number("local_area", "B") + number("total_area", "A"),
                1e-9);
  }
}

// A two-basin loop the layer held (B drains into A, A into B) below the
// edited basin U: the totals summed down from U stop at the loop without a
// word (the walk down its links meets A again one step after B), and the
// checks before the move is kept give A and B the whole loop's area and
// all that drains into it, U's new cell included.  The move is no failure,
// the loop stays, and nothing is said of it.
TEST_F(StaleLayer, AnOperationAboveATwoBasinLoopTheLayerHeldSumsItsTotalsAfresh) {
  if (IsSkipped() || HasFatalFailure()) return;
  engine_exec(
      "update quenda set down_basin_id = ( select obj_identifier from quenda where name = 'A' ) "
      "where name = 'B'");
  engine_exec("update quenda set total_area = 1");
  std::string out;
  ASSERT_TRUE(move(2, 2, 3, 2, "No Basin", "Basin U", &out)) << out;
  EXPECT_EQ(out.find("drain into itself"), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0) << out;
  EXPECT_EQ(value_of("down_basin_id", "U"), std::to_string(id_of("A")));
  EXPECT_EQ(value_of("down_basin_id", "A"), std::to_string(id_of("B")));
  EXPECT_EQ(value_of("down_basin_id", "B"), std::to_string(id_of("A")));
  const double u = 2 * cell(3) + cell(2), loop = u + 2 * cell(3);
  EXPECT_NEAR(number("total_area", "U"), u, 1e-9);
  EXPECT_NEAR(number("total_area", "A"), loop, 1e-9);
  EXPECT_NEAR(number("total_area", "B"), loop, 1e-9);
}

// A layer that already holds a cycle of links (restored from an archive;
// older builds saved such layers): U drains into A, A into B and B, by the
// stored link, back into U.  Operations on its members are kept, and after
// each one every total is the local area of every basin whose links reach
// it, itself included: for a basin on the cycle, the whole cycle and all
// that drains into it.  Before, each operation added the cycle's totals
// again (past the whole world's area), and a removal of a member was
// refused naming a basin whose link was not wrong.
TEST_F(StaleLayer, OperationsOnACycleTheLayerHeldDoNotGrowItsTotals) {
  if (IsSkipped() || HasFatalFailure()) return;
  engine_exec(
      "update quenda set down_basin_id = ( select obj_identifier from quenda where name = 'U' ) "
      "where name = 'B'");
  // The local areas of every basin that reaches each basin by its links
  const auto expect_totals = [&](const std::string &after) {
    struct row {
      int32_t down;
      double local, total;
    };
    std::map<int32_t, row> rows;
    double world = 0;
    std::istringstream in(engine_value(
        "select string_agg ( obj_identifier || ' ' || down_basin_id || ' ' || local_area || ' ' "
        "|| total_area , ' ' ) from quenda where obj_status_flag <> 2"));
    int32_t id = 0;
    row r{};
    while (in >> id >> r.down >> r.local >> r.total) {
      rows[id] = r;
      world += r.local;
    }
    for (const auto &[id, r] : rows) {
      double reaching = 0;
      for (const auto &[from, f] : rows) {
        std::set<int32_t> seen;
        for (int32_t b = from; rows.count(b) != 0 && seen.insert(b).second; b = rows[b].down)
          if (b == id) {
            reaching += f.local;
            break;
          }
      }
      EXPECT_NEAR(r.total, reaching, 1e-9) << "basin " << id << " after " << after;
      EXPECT_LE(r.total, world + 1e-9) << "basin " << id << " after " << after;
    }
  };
  const int32_t a = id_of("A");
  struct step {
    const char *name;
    std::function<bool(std::string *)> run;
  } steps[] = {
      {"a move of no-basin cells into A",
       [&](std::string *out) { return move(2, 3, 3, 4, "No Basin", "Basin A", out) != 0; }},
      {"another move of a no-basin cell into A",
       [&](std::string *out) { return move(2, 2, 2, 3, "No Basin", "Basin A", out) != 0; }},
      {"a delineation nested in U",
       [&](std::string *out) { return delineate_at("N", 3, 2, out) == 0; }},
      {"the removal of A", [&](std::string *out) {
         return quietly([&] { return delete_basin(1, static_cast<uint32_t>(a)); }, out) != 0;
       }}};
  for (const step &s : steps) {
    SCOPED_TRACE(s.name);
    std::string out;
    EXPECT_TRUE(s.run(&out)) << out;
    EXPECT_EQ(fatal_error, 0) << out;
    edit_cleanup();
    expect_totals(s.name);
  }
  EXPECT_EQ(engine_value("select count(*) from quenda where name = 'A'"), "0");
}

}  // namespace

namespace {

// The 10 x 10 world of flow codes edited while the basin layer was closed:
// rows 0-1 drain north, rows 2-7 west in columns 0-1, south in columns 2-7
// and east in columns 8-9, rows 8-9 south.  Column 4 drains south from row
// 2 off the grid: a basin at (r, 4) holds rows 2 to r of it.  The layer is
// saved and closed, a non-contributing area is drawn over one basin's
// outlet with no basin layer open, and the layer opened again: its links,
// totals and local_nca are those the rule gives on the codes as they stand,
// and so after every operation that follows.  Before, the reopened layer
// kept A's local_nca 0 under a non-contributing cell, a removal left A
// unlinked, a delineation below A left it unlinked (or linked past the new
// basin) with the new basin's total short of A's area, and Edit NCA on A
// was answered "Serious programming error".
class ClosedLayerEdits : public DownstreamLinks {
 protected:
  void open_world() {
    grid_ = {10, 10, -100.0, 40.0, 0.01};
    rfc_box_[0] = rfc_box_[1] = 1;
    rfc_box_[2] = rfc_box_[3] = 8;
    EditDialog::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_new_basins();
    if (HasFatalFailure()) return;
    std::vector<std::string> rows;
    for (int32_t r = 0; r < 10; ++r) {
      std::string line;
      for (int32_t c = 0; c < 10; ++c) {
        const char *code = r < 2 ? "1" : r > 7 ? "5" : c < 2 ? "7" : c > 7 ? "3" : "5";
        line += std::string(c ? " " : "") + code;
      }
      rows.push_back(line);
    }
    set_flow(rows);
  }
  void delineate(const char *name, int32_t row, bool include_nca = false) {
    basin_info record = basin_test::basin_record(name, name);
    basin_info ror = basin_test::basin_record("R", "R", "r");
    std::string out;
    ASSERT_EQ(quietly(
                  [&] {
                    return delineate_basin(0, 0, include_nca ? 1 : 0, grid_.x(4), grid_.y(row), 0,
                                           0, 0, 1e300, &record, &ror);
                  },
                  &out),
              0)
        << name << "\n"
        << out;
  }
  // Cells (first_row..last_row, column) made non-contributing by the flow
  // layer's edit: what the engine returned, its words in *out
  int32_t flow_edit(int32_t first_row, int32_t column, int32_t last_row, std::string *out) {
    std::vector<double> polygon = box(first_row, column, last_row, column);
    return quietly(
        [&] {
          return edit_flow_layer(1, static_cast<int32_t>(polygon.size() / 2), polygon.data());
        },
        out);
  }
  // The layer saved as "closed", closed, a non-contributing area drawn over
  // cells (first_row..row, 4) with no basin layer, and the layer opened
  // again.
  void edit_with_layer_closed(int32_t row, int32_t first_row = -1) {
    flow_changes_not_saved = 0;
    save_and_close();
    if (HasFatalFailure()) return;
    std::string out;
    ASSERT_EQ(flow_edit(first_row < 0 ? row : first_row, 4, row, &out), 1) << out;
    ASSERT_EQ(flow_rows()[row].substr(8, 2), "15");
    reopen();
  }
  // The layer saved as "closed" (unpacked) and closed; its stored header
  // and raster header paths kept.
  void save_and_close() {
    group_file(301, "");
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
    basin_copy(saveas_basin_file, sizeof saveas_basin_file, "closed");
    basin_copy(saveas_basin_name, sizeof saveas_basin_name, "closed");
    basin_copy(saveas_basin_table, sizeof saveas_basin_table, "closed_table");
    std::string out;
    const Boolean saved = quietly([] { return saveas_basin_layer(); }, &out);
    unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
    ASSERT_TRUE(saved) << out;
    stored_header_ = orig_basin_path;
    stored_raster_ = orig_raster_path;
    basin_copy(open_basin_name, sizeof open_basin_name, "closed");
    ASSERT_TRUE(quietly([] { return close_basin_layer(0); }, &out)) << out;
  }
  std::string stored_header_, stored_raster_;
  void reopen() {
    std::string out;
    char *vheader = nullptr, *rheader = nullptr;
    ASSERT_EQ(quietly([&] { return open_basin_layer(2, &vheader, &rheader); }, &out), 0) << out;
  }
  // The link, total and local_nca of a basin, against the cells of column
  // 4 of its total and the non-contributing ones under its outline (which
  // rings its own pixels, not those of the basins nested in it).
  void expect(const char *name, const char *down, std::vector<int32_t> total_rows,
              std::vector<int32_t> nca_rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(value_of("down_basin_id", name), *down ? std::to_string(id_of(down)) : "0");
    double total = 0, nca = 0;
    for (int32_t r : total_rows) total += cell(r);
    for (int32_t r : nca_rows) nca += cell(r);
    EXPECT_NEAR(number("total_area", name), total, 1e-9);
    EXPECT_NEAR(number("local_nca", name), nca, 1e-9);
  }
  void SetUp() override { open_world(); }
  // E at (7,4), M at (5,4) and A at (3,4), then A's outlet edited
  void three_basins() {
    delineate("E", 7);
    delineate("M", 5);
    delineate("A", 3);
    if (HasFatalFailure()) return;
    edit_with_layer_closed(3);
  }
  // A at (4,4) with E at (7,4) below it or alone, A's outlet edited, and B
  // delineated at (6,4) taking the non-contributing area in
  void delineation_below(bool nested) {
    if (nested) delineate("E", 7);
    delineate("A", 4);
    if (HasFatalFailure()) return;
    edit_with_layer_closed(4);
    if (HasFatalFailure()) return;
    expect("A", nested ? "E" : "", {2, 3, 4}, {4});
    delineate("B", 6, true);
    if (HasFatalFailure()) return;
    expect("A", "B", {2, 3, 4}, {4});
    expect("B", nested ? "E" : "", {2, 3, 4, 5, 6}, {});
    EXPECT_NEAR(number("total_area", "B"), 4.7477, 1e-4);
    if (nested) expect("E", "", {2, 3, 4, 5, 6, 7}, {});
    EXPECT_EQ(fatal_error, 0);
  }
};

TEST_F(ClosedLayerEdits, TheReopenedLayerAndARemovalFollowTheRule) {
  if (IsSkipped() || HasFatalFailure()) return;
  three_basins();
  ASSERT_FALSE(HasFatalFailure());
  // At the open: A's non-contributing outlet cell measured, the links kept
  expect("A", "M", {2, 3}, {3});
  expect("M", "E", {2, 3, 4, 5}, {});
  expect("E", "", {2, 3, 4, 5, 6, 7}, {});
  EXPECT_NEAR(number("total_area", "E"), 5.6976, 1e-4);

  std::string out;
  ASSERT_TRUE(quietly([&] { return delete_basin(1, static_cast<uint32_t>(id_of("M"))); }, &out))
      << out;
  EXPECT_EQ(fatal_error, 0) << out;
  expect("A", "E", {2, 3}, {3});
  expect("E", "", {2, 3, 4, 5, 6, 7}, {});
  EXPECT_NEAR(number("total_area", "E"), 5.6976, 1e-4);
}

TEST_F(ClosedLayerEdits, ADelineationBelowTheEditedOutletTakesItsBasin) {
  if (IsSkipped() || HasFatalFailure()) return;
  delineation_below(false);
}

TEST_F(ClosedLayerEdits, ANestedDelineationBelowTheEditedOutletTakesItsBasin) {
  if (IsSkipped() || HasFatalFailure()) return;
  delineation_below(true);
}

// Edit NCA on a basin whose outlet the closed-layer edit made non-
// contributing (A, its two cells (2,4) and (3,4) both made so): marking or
// clearing an area in it is refused with words that name the basin to
// delineate again, the layers as they were and the engine usable; the
// basin can still be removed, its cells handed to M.  Before, both were
// answered "Serious programming error".
TEST_F(ClosedLayerEdits, EditNcaOnTheEditedBasinIsRefusedWithWords) {
  if (IsSkipped() || HasFatalFailure()) return;
  delineate("E", 7);
  delineate("M", 5);
  delineate("A", 3);
  if (HasFatalFailure()) return;
  edit_with_layer_closed(3, 2);
  ASSERT_FALSE(HasFatalFailure());
  expect("A", "M", {2, 3}, {2, 3});
  for (char option : {2, 3}) {
    SCOPED_TRACE(option == 2 ? "option 2" : "option 3");
    std::string out;
    const std::string before = layers();
    ASSERT_TRUE(fill(option, box(2, 4, 2, 4), &out)) << out;
    select(from_, {"Basin A"});
    EXPECT_FALSE(apply(&out));
    EXPECT_EQ(out.find("Serious programming error"), std::string::npos) << out;
    EXPECT_NE(out.find("delineate it again"), std::string::npos) << out;
    EXPECT_EQ(fatal_error, 0) << out;
    EXPECT_TRUE(layers() == before) << "the layers were not put back";
    edit_cleanup();
  }
  std::string out;
  ASSERT_TRUE(quietly([&] { return delete_basin(1, static_cast<uint32_t>(id_of("A"))); }, &out))
      << out;
  EXPECT_EQ(fatal_error, 0) << out;
  expect("M", "E", {2, 3, 4, 5}, {2, 3});
  expect("E", "", {2, 3, 4, 5, 6, 7}, {});
}

// A basin whose outlet drains over another basin's non-contributing pixels
// into a third: the 10 x 10 world with (5,3) draining south-west into
// column 2.  G at (7,2) takes column 2 and (4,3), (5,3); E at (7,4) holds
// column 4.  (4,3) and (5,3) moved to E are E's non-contributing pixels,
// whose water runs on into G; X delineated at (3,3), nested in G, drains
// into (4,3) and so into E.  Every link is checked against the rule after
// each step, the flow layer's edit, an "Edit NCA" rebuild and a removal
// among them.  (A basin nested at such a pixel is refused: "Discharge
// point located in edited area".)
TEST_F(ClosedLayerEdits, WaterOverAnotherBasinsGivenPixelsLinksByTheRule) {
  if (IsSkipped() || HasFatalFailure()) return;
  set_flow(basin_test::with_cells(flow_rows(), {{5, 3, "6"}}));
  std::string out;
  auto rule_holds = [&](const std::string &after) {
    EXPECT_EQ(fatal_error, 0) << after << "\n" << out;
    EXPECT_EQ(basin_test::links_off_rule(grid_, flow_rows(), after), 0) << out;
    EXPECT_EQ(basin_test::pixels_apart(grid_, after), 0) << out;
  };
  auto link_of = [&](const char *name) {
    const std::string down = value_of("down_basin_id", name);
    for (const char *other : {"G", "E", "X"})
      if (engine_value(std::string("select count(*) from quenda where name = '") + other + "'") ==
              "1" &&
          down == std::to_string(id_of(other)))
        return std::string(other);
    return std::string(down == "0" ? "none" : "?" + down);
  };
  for (const auto &[name, row, column] :
       {std::tuple<const char *, int32_t, int32_t>{"G", 7, 2}, {"E", 7, 4}}) {
    ASSERT_EQ(delineate_at(name, row, column, &out), 0) << name << "\n" << out;
    rule_holds(std::string("the delineation of ") + name);
  }
  ASSERT_TRUE(move(4, 3, 5, 4, "Basin G", "Basin E", &out)) << out;
  edit_cleanup();
  rule_holds("the move into E");
  EXPECT_EQ(basin_rows()[4].substr(6, 2), "-2");
  ASSERT_EQ(delineate_at("X", 3, 3, &out), 0) << out;
  rule_holds("the delineation of X");
  EXPECT_EQ(link_of("X"), "E");

  // The flow layer's edit below the given pixels, and an "Edit NCA"
  // rebuild of E
  ASSERT_EQ(flow_edit(6, 3, 6, &out), 1) << out;
  edit_cleanup();
  rule_holds("the flow layer's edit at (6,3)");
  ASSERT_TRUE(fill(2, box(2, 4, 2, 4), &out)) << out;
  select(from_, {"Basin E"});
  ASSERT_TRUE(apply(&out)) << out;
  edit_cleanup();
  rule_holds("Edit NCA on E");
  // The rebuild labels E again from its outlet: the given pixels, whose
  // water never reaches it, stay E's, and X drains into E still (before,
  // they went back to no basin, and X's water with them)
  EXPECT_EQ(basin_rows()[4], ". . 1 -2 2 . . . . .");
  EXPECT_EQ(basin_rows()[5], ". . 1 -2 2 . . . . .");
  EXPECT_EQ(link_of("X"), "E");

  // E removed: its pixels go to the basin its link names
  ASSERT_TRUE(quietly([&] { return delete_basin(1, static_cast<uint32_t>(id_of("E"))); }, &out))
      << out;
  rule_holds("the removal of E");
}

// A rain-on-reservoir pair at (6,4): the holder H over rows 2 to 4 of
// column 4, the reservoir basin R over rows 5 and 6 (below 250 m).  The
// "No Basin" cell (5,3) beside R is made non-contributing by the flow
// layer's edit, then moved into R by the edit dialog: a reservoir basin
// holds no non-contributing area, so the move is refused with the
// delineation's words, every file and row as it was and the engine
// usable.  Before, the move was answered "Serious programming error".
TEST_F(ClosedLayerEdits, ANonContributingCellMovedIntoAReservoirBasinIsRefused) {
  if (IsSkipped() || HasFatalFailure()) return;
  basin_info record = basin_test::basin_record("H", "H");
  basin_info ror = basin_test::basin_record("R", "R", "r");
  std::string out;
  ASSERT_EQ(quietly(
                [&] {
                  return delineate_basin(0, 1, 0, grid_.x(4), grid_.y(6), 250, 0, 0, 1e300, &record,
                                         &ror);
                },
                &out),
            0)
      << out;
  ASSERT_EQ(basin_rows()[5].substr(0, 10), ". . . . 2 ");
  ASSERT_EQ(flow_edit(5, 3, 5, &out), 1) << out;
  ASSERT_EQ(flow_rows()[5].substr(6, 2), "15");
  edit_cleanup();

  const std::string before = layers();
  ASSERT_TRUE(fill(1, box(5, 3, 5, 4), &out)) << out;
  select(from_, {"No Basin"});
  select(to_, {"Basin R"});
  EXPECT_FALSE(apply(&out));
  EXPECT_NE(out.find("Rain-on-reservoir contains non-contributing area"), std::string::npos) << out;
  EXPECT_EQ(out.find("Serious programming error"), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0) << out;
  EXPECT_TRUE(layers() == before) << "the layers were not put back";
  edit_cleanup();

  // The engine goes on: the cell moved into the holder instead
  ASSERT_TRUE(fill(1, box(4, 3, 4, 4), &out)) << out;
  select(from_, {"No Basin"});
  select(to_, {"Basin H"});
  EXPECT_TRUE(apply(&out)) << out;
  EXPECT_EQ(fatal_error, 0) << out;
}

// Every step that measures a basin again from its outlet, met with codes
// the closed-layer edit left there that no measure allows: each operation
// is refused in the words that name the basin to remove and delineate
// again, every working file and row as it was and the engine usable; the
// basin named can then be removed.  Before, the nested delineations
// ("[delineate_basin/27]"), the re-measure of a reservoir basin the open
// found non-contributing area in ("[delineate_basin/34]") and Edit NCA
// over an upstream basin's outlet ("[process_edit_basin/8]") were
// answered "Serious programming error".
enum class measure_operation { delineate, delineate_ror, edit_nca, move, remove };

struct measure_case {
  const char *name;
  // Basins delineated at (row, 4) before the layer is closed; an elevation
  // above 0 makes a rain-on-reservoir pair (holder, then reservoir basin
  // named with "R")
  std::vector<std::tuple<const char *, int32_t, int32_t>> basins;
  int32_t first_edited, last_edited;  // rows of column 4 made non-contributing
  measure_operation operation;
  // The new basin's outlet, the cell of Edit NCA's polygon, or the first
  // of the two cells of a move's
  int32_t row, column;
  const char *source;   // the list item edited, moved from, or removed
  const char *target;   // the list item moved to
  char option;          // Edit NCA's option
  const char *refused;  // the basin the words name
  int32_t step;         // the step the words carry
  const char *function;
};

const measure_case MEASURE_CASES[] = {
    {"NestedDelineationInABasinWithANonContributingOutlet",
     {{"E", 7, 0}},
     7,
     7,
     measure_operation::delineate,
     4,
     4,
     "",
     "",
     0,
     "E",
     27,
     "delineate_basin"},
    {"NestedReservoirPairInABasinWithANonContributingOutlet",
     {{"E", 7, 0}},
     7,
     7,
     measure_operation::delineate_ror,
     5,
     4,
     "",
     "",
     0,
     "E",
     27,
     "delineate_basin"},
    {"NestedDelineationWhereTheCellBelowTheOutletTurned",
     {{"E", 6, 0}},
     7,
     7,
     measure_operation::delineate,
     3,
     4,
     "",
     "",
     0,
     "E",
     27,
     "delineate_basin"},
    {"NestedDelineationInAHolderWhoseReservoirBasinTurned",
     {{"H", 6, 250}},
     5,
     5,
     measure_operation::delineate,
     3,
     4,
     "",
     "",
     0,
     "R",
     34,
     "delineate_basin"},
    {"EditNcaOverAnUpstreamBasinsNonContributingOutlet",
     {{"E", 7, 0}, {"M", 4, 0}},
     4,
     4,
     measure_operation::edit_nca,
     5,
     4,
     "Basin E",
     "",
     2,
     "M",
     8,
     "process_edit_basin"},
    {"EditNcaClearingInABasinWithANonContributingOutlet",
     {{"E", 7, 0}},
     7,
     7,
     measure_operation::edit_nca,
     3,
     4,
     "Basin E",
     "",
     3,
     "E",
     3,
     "delineate_basin"},
    {"MoveOutOfABasinWithANonContributingOutlet",
     {{"E", 7, 0}},
     7,
     7,
     measure_operation::move,
     2,
     3,
     "Basin E",
     "No Basin",
     0,
     "E",
     6,
     "process_edit_basin"},
    {"MoveIntoABasinWithANonContributingOutlet",
     {{"E", 7, 0}},
     7,
     7,
     measure_operation::move,
     6,
     4,
     "No Basin",
     "Basin E",
     0,
     "E",
     3,
     "delineate_basin"},
    {"MoveOverAnUpstreamBasinsNonContributingOutlet",
     {{"E", 7, 0}, {"M", 4, 0}},
     4,
     4,
     measure_operation::move,
     5,
     3,
     "Basin E",
     "No Basin",
     0,
     "M",
     8,
     "process_edit_basin"},
    {"RemovalIntoABasinWithANonContributingOutlet",
     {{"E", 7, 0}, {"M", 4, 0}},
     7,
     7,
     measure_operation::remove,
     0,
     0,
     "M",
     "",
     0,
     "E",
     3,
     "delineate_basin"},
    {"RemovalIntoAHolderWhoseReservoirBasinTurned",
     {{"H", 6, 250}, {"N", 3, 0}},
     5,
     5,
     measure_operation::remove,
     0,
     0,
     "N",
     "",
     0,
     "R",
     13,
     "delineate_basin"},
};

void PrintTo(const measure_case &c, std::ostream *out) {
  *out << c.name;
}

class MeasureAgainRefused : public ClosedLayerEdits,
                            public ::testing::WithParamInterface<measure_case> {
 protected:
  // The operation of the case; false when it was refused or failed
  bool run(const measure_case &c, std::string *out) {
    switch (c.operation) {
      case measure_operation::delineate:
      case measure_operation::delineate_ror: {
        const bool ror = c.operation == measure_operation::delineate_ror;
        basin_info record = basin_test::basin_record("N2", "N2");
        basin_info reservoir = basin_test::basin_record("R2", "R2", "r");
        return quietly(
                   [&] {
                     return delineate_basin(0, ror ? 1 : 0, 0, grid_.x(c.column), grid_.y(c.row),
                                            ror ? 250 : 0, 0, 0, 1e300, &record, &reservoir);
                   },
                   out) == 0;
      }
      case measure_operation::edit_nca:
      case measure_operation::move: {
        const bool move = c.operation == measure_operation::move;
        if (!fill(move ? 1 : c.option, box(c.row, c.column, c.row, c.column + (move ? 1 : 0)),
                  out)) {
          ADD_FAILURE() << "the polygon was not taken\n" << *out;
          return false;
        }
        select(from_, {c.source});
        if (move) select(to_, {c.target});
        const bool applied = apply(out);
        edit_cleanup();
        return applied;
      }
      case measure_operation::remove:
        return quietly([&] { return delete_basin(1, static_cast<uint32_t>(id_of(c.source))); },
                       out);
    }
    return false;
  }
};

TEST_P(MeasureAgainRefused, NamesTheBasinAndChangesNothing) {
  if (IsSkipped() || HasFatalFailure()) return;
  const measure_case &c = GetParam();
  for (const auto &[name, row, elevation] : c.basins) {
    if (elevation == 0) {
      delineate(name, row);
      continue;
    }
    basin_info record = basin_test::basin_record(name, name);
    basin_info reservoir = basin_test::basin_record("R", "R", "r");
    std::string out;
    ASSERT_EQ(quietly(
                  [&] {
                    return delineate_basin(0, 1, 0, grid_.x(4), grid_.y(row), elevation, 0, 0,
                                           1e300, &record, &reservoir);
                  },
                  &out),
              0)
        << out;
  }
  ASSERT_FALSE(HasFatalFailure());
  edit_with_layer_closed(c.last_edited, c.first_edited);
  ASSERT_FALSE(HasFatalFailure());

  const std::string before = layers();
  const int changes = basin_changes_not_saved;
  std::string out;
  EXPECT_FALSE(run(c, &out));
  const std::string words = std::string("Basin ") + c.refused +
                            " can not be measured again on the flow codes as they stand (changed "
                            "while the basin layer was closed)\nRemove it and delineate it again";
  EXPECT_NE(out.find(std::string("Function:  ") + c.function +
                     "\nMessageID: " + std::to_string(c.step) + "\n" + words),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Serious programming error"), std::string::npos) << out;
  // The words alone: no point check speaks first of a discharge point the
  // user did not pick (before, a removal said "Discharge point (…)
  // selected in a non-contributing area" of the receiving basin first)
  for (const char *point_words :
       {"Discharge point (", "flows into a non-contributing area", "No flow direction value"})
    EXPECT_EQ(out.find(point_words), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0) << out;
  EXPECT_TRUE(layers() == before) << "the layers were not put back";
  EXPECT_EQ(basin_changes_not_saved, changes);

  // What the words ask for can be done
  ASSERT_TRUE(
      quietly([&] { return delete_basin(1, static_cast<uint32_t>(id_of(c.refused))); }, &out))
      << out;
  EXPECT_EQ(fatal_error, 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Steps, MeasureAgainRefused, ::testing::ValuesIn(MEASURE_CASES),
                         [](const ::testing::TestParamInfo<measure_case> &info) {
                           return std::string(info.param.name);
                         });

// How the stored flow layer comes to hold other codes, or keeps its own,
// while the basin layer is closed: A's outlet (3,4) made non-contributing
// (code 15) by each way a user has, then the layers opened again.  The open
// measures the layer whenever nothing vouches that the codes are those its
// basins were measured on; only the unchanged layers it saved itself are
// taken as stored.  Before, the open went by the files' modification
// times, so codes brought back with an older time (`touch -d`, `cp -p`, a
// restore, a rewrite in place with the times set back) were not measured:
// A kept a local_nca of 0 over its non-contributing outlet and a removal
// below it left it unlinked.
enum class closed_way {
  unchanged_same_session,
  unchanged_next_session,
  edit_not_saved,
  edit_saved,
  edit_saved_dated_back,
  edited_copy_put_back_with_old_times,
  rewritten_in_place_times_set_back,
  record_lost,
  basin_files_copied_back,
};

struct closed_case {
  const char *name;
  closed_way way;
  bool codes_changed;
  bool measured;
};

const closed_case CLOSED_CASES[] = {
    {"UnchangedSameSession", closed_way::unchanged_same_session, false, false},
    {"UnchangedNextSession", closed_way::unchanged_next_session, false, false},
    {"EditedAloneNotSaved", closed_way::edit_not_saved, true, true},
    {"EditedAloneAndSaved", closed_way::edit_saved, true, true},
    {"SavedThenDatedBack", closed_way::edit_saved_dated_back, true, true},
    {"EditedCopyPutBackWithOldTimes", closed_way::edited_copy_put_back_with_old_times, true, true},
    {"RewrittenInPlaceTimesSetBack", closed_way::rewritten_in_place_times_set_back, true, true},
    {"BasinLayerWithoutRecord", closed_way::record_lost, false, true},
    {"BasinFilesCopiedBack", closed_way::basin_files_copied_back, false, true},
};

void PrintTo(const closed_case &c, std::ostream *out) {
  *out << c.name;
}

std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file's access and modification times.
std::array<struct timespec, 2> file_times(const std::string &path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_atim, st.st_mtim};
}

// `bytes` put in place of `path` as a copy does: a new file beside it with
// the given times, renamed over it.
void put_back(const std::string &path, const std::string &bytes,
              const std::array<struct timespec, 2> &times) {
  const std::string part = path + ".copy";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << part;
  }
  ASSERT_EQ(utimensat(AT_FDCWD, part.c_str(), times.data(), 0), 0) << part;
  ASSERT_EQ(rename(part.c_str(), path.c_str()), 0) << path;
}

class ClosedLayerChanges : public ClosedLayerEdits,
                           public ::testing::WithParamInterface<closed_case> {
 protected:
  // The stem of a header path (without ".hdr")
  static std::string stem(const std::string &header) { return header.substr(0, header.size() - 4); }
  // The flow layer saved (unpacked), the first time as a layer of its own,
  // "closed_flow": the world's is the reference layer
  void save_flow(bool as_new = false) {
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
    std::string out;
    bool saved;
    if (as_new) {
      group_file(204, "");
      basin_copy(saveas_flow_file, sizeof saveas_flow_file, "closed_flow");
      basin_copy(saveas_flow_name, sizeof saveas_flow_name, "closed_flow");
      saved = quietly([] { return saveas_flow_layer(); }, &out);
    } else {
      saved = quietly([] { return save_flow_layer(0); }, &out) == 0;
    }
    unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
    ASSERT_TRUE(saved) << out;
    EXPECT_EQ(flow_changes_not_saved, 0);
  }
  void open_flow() {
    std::string out;
    ASSERT_TRUE(quietly([] { return open_flow_layer(1, "closed_flow", nullptr); }, &out)) << out;
  }
  void close_flow() {
    std::string out;
    ASSERT_TRUE(quietly([] { return close_flow_layer(1); }, &out)) << out;
  }
  // Returns once the flow files' (header `flow`) last change lies further back than
  // the window in which a read of just-changed files vouches for nothing,
  // so that the next open vouches for files left unchanged, however long
  // the steps before took.
  static void past_window_of_flow_files(const std::string &flow) {
    int64_t changed = 0;
    for (const std::string &path : {flow, stem(flow) + ".dat", stem(flow) + ".cmp"}) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      changed = std::max(changed,
                         static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);
    }
    ASSERT_GT(changed, 0) << flow;
    for (int waited = 0;; ++waited) {
      struct timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      if (static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec >
          changed + BASIN_FLOW_RACY_NANOSECONDS)
        return;
      // A change dated ahead of the clock would never be left behind
      ASSERT_LT(waited, 3000) << flow << " changed in the future";
      usleep(10000);
    }
  }
  // A's outlet made non-contributing by the flow layer's edit
  void edit_outlet() {
    std::string out;
    ASSERT_EQ(flow_edit(3, 4, 3, &out), 1) << out;
  }
  // The world's codes stored as a flow layer of their own, E, M and A
  // delineated on them, and the basin layer saved and closed
  void three_basins_saved() {
    flow_changes_not_saved = 1;
    flow_edited = 1;
    save_flow(true);
    if (HasFatalFailure()) return;
    delineate("E", 7);
    delineate("M", 5);
    delineate("A", 3);
    if (HasFatalFailure()) return;
    save_and_close();
  }
  // The same, saved as a layer of before records of flow codes were kept
  // (its record removed), the flow layer opened again after it
  void three_basins_saved_without_record() {
    three_basins_saved();
    if (HasFatalFailure()) return;
    ASSERT_EQ(unlink((stored_header_ + ".codes").c_str()), 0);
    const std::string flow = orig_flow_path;
    close_flow();
    past_window_of_flow_files(flow);
    if (HasFatalFailure()) return;
    open_flow();
  }
  // The change itself; the flow layer open afterwards, as the next session
  // (or the same one) opens it before the basin layer.
  void change(closed_way way) {
    const std::string flow = orig_flow_path;
    const std::string data = stem(flow) + ".dat";
    // The flow files as the basin layer was saved over them, dated a
    // year before it
    const std::array<struct timespec, 2> saved_times = file_times(data);
    std::array<struct timespec, 2> year_before = saved_times;
    for (struct timespec &t : year_before) t.tv_sec -= 365 * 86400;
    switch (way) {
      case closed_way::unchanged_same_session:
        return;
      case closed_way::edit_not_saved:
        return edit_outlet();
      case closed_way::unchanged_next_session:
      case closed_way::record_lost:
      case closed_way::basin_files_copied_back:
        close_flow();
        if (way == closed_way::record_lost) {
          ASSERT_EQ(unlink((stored_header_ + ".codes").c_str()), 0);
        } else if (way == closed_way::basin_files_copied_back) {
          for (const std::string &path :
               {stored_header_, stem(stored_header_) + ".obj", stem(stored_header_) + ".str",
                stored_raster_, stem(stored_raster_) + ".dat"})
            put_back(path, file_bytes(path), file_times(path));
        }
        past_window_of_flow_files(flow);
        if (HasFatalFailure()) return;
        return open_flow();
      case closed_way::edit_saved:
      case closed_way::edit_saved_dated_back:
      case closed_way::edited_copy_put_back_with_old_times:
        edit_outlet();
        if (HasFatalFailure()) return;
        save_flow();
        if (HasFatalFailure()) return;
        close_flow();
        if (way == closed_way::edit_saved_dated_back) {
          for (const std::string &path : {flow, data})
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), year_before.data(), 0), 0) << path;
        } else if (way == closed_way::edited_copy_put_back_with_old_times) {
          for (const std::string &path : {flow, data})
            put_back(path, file_bytes(path), year_before);
        }
        return open_flow();
      case closed_way::rewritten_in_place_times_set_back: {
        close_flow();
        const std::string before = file_bytes(data);
        {
          std::fstream io(data, std::ios::binary | std::ios::in | std::ios::out);
          io.seekp(3 * 10 + 4);
          io.put(static_cast<char>(15));
          ASSERT_TRUE(io.good()) << data;
        }
        ASSERT_EQ(file_bytes(data).size(), before.size());
        ASSERT_EQ(utimensat(AT_FDCWD, data.c_str(), saved_times.data(), 0), 0);
        return open_flow();
      }
    }
  }
};

TEST_P(ClosedLayerChanges, TheOpenMeasuresWhatNothingVouchesFor) {
  if (IsSkipped() || HasFatalFailure()) return;
  const closed_case &c = GetParam();
  three_basins_saved();
  ASSERT_FALSE(HasFatalFailure());
  // A local_nca no measure gives: kept only by an open that takes the
  // stored layer as it is
  engine_exec("update closed_table set local_nca = 7.25 where name = 'A'");

  change(c.way);
  ASSERT_FALSE(HasFatalFailure());
  std::istringstream row(flow_rows()[3]);
  std::string code;
  for (int column = 0; column <= 4; ++column) row >> code;
  ASSERT_EQ(code, c.codes_changed ? "15" : "5");
  reopen();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(fatal_error, 0);
  if (!c.measured) {
    EXPECT_NEAR(number("local_nca", "A"), 7.25, 1e-12) << "the vouched layer was measured";
    return;
  }
  expect("A", "M", {2, 3}, c.codes_changed ? std::vector<int32_t>{3} : std::vector<int32_t>{});
  expect("M", "E", {2, 3, 4, 5}, {});
  expect("E", "", {2, 3, 4, 5, 6, 7}, {});
  // The removal below A hands it on by the rule
  std::string out;
  ASSERT_TRUE(quietly([&] { return delete_basin(1, static_cast<uint32_t>(id_of("M"))); }, &out))
      << out;
  EXPECT_EQ(fatal_error, 0) << out;
  expect("A", "E", {2, 3}, c.codes_changed ? std::vector<int32_t>{3} : std::vector<int32_t>{});
  expect("E", "", {2, 3, 4, 5, 6, 7}, {});
  EXPECT_NEAR(number("total_area", "E"), 5.6976, 1e-4);
}

// A layer saved before such records were kept is measured at its open;
// when every row comes out as it stood, its record is written then, and
// the next open takes it as stored.
TEST_F(ClosedLayerChanges, AnOlderLayerMeasuredAsItStoodIsTakenAsStoredNextTime) {
  if (IsSkipped() || HasFatalFailure()) return;
  three_basins_saved_without_record();
  ASSERT_FALSE(HasFatalFailure());
  const std::string record = stored_header_ + ".codes";

  reopen();
  ASSERT_FALSE(HasFatalFailure());
  expect("A", "M", {2, 3}, {});
  struct stat st;
  ASSERT_EQ(stat(record.c_str(), &st), 0) << "no record after the measure";
  std::string out;
  ASSERT_TRUE(quietly([] { return close_basin_layer(0); }, &out)) << out;

  engine_exec("update closed_table set local_nca = 7.25 where name = 'A'");
  reopen();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NEAR(number("local_nca", "A"), 7.25, 1e-12) << "the vouched layer was measured";
  EXPECT_EQ(fatal_error, 0);
}

// A basin layer opened over a flow layer of the name it was made on whose
// files are others now (the layer removed and made again from the same
// codes, new files at its names) is measured again and the user is told
// so at the open; the same layer reopened over its own files says
// nothing.  Before, the measure went on without a word.
TEST_F(ClosedLayerChanges, AFlowLayerMadeAgainUnderItsNameIsToldAtTheOpen) {
  if (IsSkipped() || HasFatalFailure()) return;
  three_basins_saved();
  ASSERT_FALSE(HasFatalFailure());
  const std::string flow = orig_flow_path, data = stem(flow) + ".dat";
  const unsigned char status = user_msg.status;
  user_msg.status = 1;  // notes printed
  const std::string told =
      "Basin GIS layer closed was measured on other files of flow "
      "direction GIS layer closed_flow";
  std::string out;
  char *vheader = nullptr, *rheader = nullptr;
  for (bool made_again : {false, true}) {
    SCOPED_TRACE(made_again ? "made again" : "its own files");
    close_flow();
    if (made_again)
      for (const std::string &path : {flow, data})
        put_back(path, file_bytes(path), file_times(path));
    past_window_of_flow_files(flow);
    if (HasFatalFailure()) break;
    open_flow();
    ASSERT_EQ(quietly([&] { return open_basin_layer(2, &vheader, &rheader); }, &out), 0) << out;
    if (made_again)
      EXPECT_NE(out.find(told), std::string::npos) << out;
    else
      EXPECT_EQ(out.find(told), std::string::npos) << out;
    ASSERT_TRUE(quietly([] { return close_basin_layer(0); }, &out)) << out;
  }
  user_msg.status = status;
  EXPECT_EQ(fatal_error, 0);
}

// The open's measure writes only the rows it changes, yet sums every
// chain's totals as though it had written them all: a stale total the
// layer stored, its links and non-contributing areas true, is mended, and
// the layer is not taken as stored next time (its files still hold it).
TEST_F(ClosedLayerChanges, TheOpensMeasureMendsAStaleTotalItDidNotWrite) {
  if (IsSkipped() || HasFatalFailure()) return;
  three_basins_saved_without_record();
  ASSERT_FALSE(HasFatalFailure());
  const std::string record = stored_header_ + ".codes";
  engine_exec("update closed_table set total_area = 99 where name = 'M'");

  reopen();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(fatal_error, 0);
  EXPECT_NEAR(number("total_area", "M"), number("local_area", "M") + number("total_area", "A"),
              1e-9);
  EXPECT_NEAR(number("total_area", "E"), 5.6976, 1e-4);
  struct stat st;
  EXPECT_NE(stat(record.c_str(), &st), 0) << "a record over rows the measure changed";
}

// What stands at the record's name when the layer has no record of its
// own there (another layer's file a hand-edited header names, a fifo, a
// directory, a link) is kept as it is: the open neither waits on it nor
// takes it for a record, measures the layer, and writes no record over it.
TEST_F(ClosedLayerChanges, WhatStandsAtTheRecordsNameIsKeptAndTheLayerMeasured) {
  if (IsSkipped() || HasFatalFailure()) return;
  three_basins_saved();
  ASSERT_FALSE(HasFatalFailure());
  const std::string record = stored_header_ + ".codes";
  const std::string directory = record.substr(0, record.rfind('/'));
  const std::string other = directory + "/another_layer.dat";
  // Bytes of another layer that begin as a record does
  const std::string other_bytes = std::string("flow \0\1\2 cells", 14);
  orven_test::write_file(other, other_bytes);
  const std::string data_bytes = std::string("flow 1 2 3\nbasin 4 5 6\n\0", 24);
  const struct {
    const char *name;
    std::function<void()> put;
  } kinds[] = {
      {"another layer's data", [&] { orven_test::write_file(record, data_bytes); }},
      {"a fifo", [&] { ASSERT_EQ(mkfifo(record.c_str(), 0644), 0); }},
      {"a directory", [&] { ASSERT_EQ(mkdir(record.c_str(), 0755), 0); }},
      {"a link to another file", [&] { ASSERT_EQ(symlink(other.c_str(), record.c_str()), 0); }},
  };
  for (const auto &kind : kinds) {
    SCOPED_TRACE(kind.name);
    struct stat before;
    ASSERT_EQ(unlink(record.c_str()) == 0 || rmdir(record.c_str()) == 0, true);
    kind.put();
    ASSERT_EQ(lstat(record.c_str(), &before), 0);
    engine_exec("update closed_table set local_nca = 7.25 where name = 'A'");
    alarm(60);  // a fifo waited on ends the test, not the run
    reopen();
    alarm(0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(fatal_error, 0);
    expect("A", "M", {2, 3}, {});
    struct stat after;
    ASSERT_EQ(lstat(record.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(file_bytes(record), data_bytes);
    }
    EXPECT_EQ(file_bytes(other), other_bytes);
    for (const auto &entry : std::filesystem::directory_iterator(directory))
      EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    std::string out;
    ASSERT_TRUE(quietly([] { return close_basin_layer(0); }, &out)) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosedLayerChanges, ::testing::ValuesIn(CLOSED_CASES),
                         [](const ::testing::TestParamInfo<closed_case> &info) {
                           return std::string(info.param.name);
                         });

// The refusals a user meets at the edges of the engine, in one table: each
// row's world and input, the exact words of the first report (the words
// that say what to do come first, or alone), what else is said, and that
// nothing was changed.
class RefusalWords;

struct wording_case {
  const char *name;
  // The world made; the input given (false: refused), its words in *out;
  // the words of the first report, given the world
  std::function<void(RefusalWords &)> world;
  std::function<bool(RefusalWords &, std::string *)> input;
  std::function<std::string(RefusalWords &)> first;
  std::vector<std::string> also;  // said after them
  bool alone;                     // no other report, but that nothing was changed
  // What must be as it was; the working layers when not given
  std::function<std::string(RefusalWords &)> state;
};

class RefusalWords : public ClosedLayerEdits, public ::testing::WithParamInterface<wording_case> {
 public:
  // For the table's rows
  using ClosedLayerEdits::flow_edit;
  using ClosedLayerEdits::open_world;
  using DownstreamLinks::delineate_at;
  using DownstreamLinks::id_of;
  using EditWorld::flow_rows;
  using EditWorld::set_flow;

  // Each row makes its own world
  void SetUp() override {}

  // The 8 x 8 line world: U at (3,3) drains into A at (3,4), A into B at (3,5)
  void line_of_three() {
    open_line_world(8, 3, "7 7 3 3 3 1 3 3");
    if (IsSkipped() || HasFatalFailure()) return;
    std::string out;
    ASSERT_EQ(delineate_at("B", 3, 5, &out), 0) << out;
    ASSERT_EQ(delineate_at("A", 3, 4, &out), 0) << out;
    ASSERT_EQ(delineate_at("U", 3, 3, &out), 0) << out;
  }
  // A move of the no-basin cells (2,3) and (2,4) into A while, after its
  // last write, B is made to drain into `into`: the links would close a
  // circle, through U (U, A, B) or of A and B alone
  bool move_closing_a_circle(const char *into, std::string *out) {
    static std::string closing;
    closing = std::string(
                  "update quenda set down_basin_id = ( select obj_identifier from quenda "
                  "where name = '") +
              into + "' ) where name = 'B'";
    basin_operation_late_step = [](const char *) -> Boolean {
      return pg_exec(closing.c_str(), nullptr, nullptr);
    };
    const Boolean made = move(2, 3, 3, 4, "No Basin", "Basin A", out);
    basin_operation_late_step = nullptr;
    edit_cleanup();
    return made != 0;
  }
  // The 10 x 10 world: E at (7,4), and M at (4,4) above it when asked; E's
  // outlet made non-contributing while the layer was closed
  void outlet_changed_while_closed(bool with_m) {
    open_world();
    if (IsSkipped() || HasFatalFailure()) return;
    delineate("E", 7);
    if (with_m) delineate("M", 4);
    if (HasFatalFailure()) return;
    edit_with_layer_closed(7);
  }
  // Edit NCA (undefine) over cell (3,4) with "Basin E" chosen
  bool undefine_in_e(std::string *out) {
    if (!fill(3, box(3, 4, 3, 4), out)) return true;
    select(from_, {"Basin E"});
    const Boolean applied = apply(out);
    edit_cleanup();
    return applied != 0;
  }
  // The open basin layer closed, a stored layer "high" of basins 1 and 3
  // (2 deleted) written without a record of its flow codes, and its header
  // given `count` for its "Number of objects"
  void stored_layer_counting(const std::string &count) {
    open_world();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string out;
    ASSERT_TRUE(quietly([] { return close_basin_layer(0); }, &out)) << out;
    write_basin_layer("high", "high_t",
                      {{1, 0, 2, 2, 4, 4, grid_.y(4), grid_.x(4)},
                       {2, 2, 2, 6, 3, 7, grid_.y(3), grid_.x(7)},
                       {3, 0, 5, 6, 7, 7, grid_.y(7), grid_.x(7)}},
                      false);
    header_ = data_file("high.hdr");
    // The codes set by the world are not stored: the layer has no record
    ASSERT_FALSE(orven_test::file_exists(header_ + BASIN_CODES_RECORD_SUFFIX));
    std::string text = orven_test::read_file(header_);
    const size_t at = text.find("Number of objects:");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, text.find('\n', at) - at, count);
    orven_test::write_file(header_, text);
  }
  bool open_high(std::string *out) {
    basin_copy(open_basin_name, sizeof open_basin_name, "high");
    char *vheader = nullptr, *rheader = nullptr;
    return quietly([&] { return open_basin_layer(2, &vheader, &rheader); }, out) == 0;
  }
  std::string stored_high() {
    std::string text;
    for (const char *suffix : {".hdr", ".obj", ".str"})
      text += orven_test::read_file(data_file(std::string("high") + suffix));
    return text +
           query_value("select string_agg ( s :: text , ';' order by obj_identifier ) from " +
                       schema() + ".high_t s") +
           std::to_string(ok_to_close_basin);
  }
  // The open flow layer a copy of the world's, "edited_flow" (the world's
  // own is never written), and one cell of it made non-contributing
  void flow_layer_edited() {
    open_world();
    if (IsSkipped() || HasFatalFailure()) return;
    write_layer(basin_test::WORLD_FLOW, "edited_flow");
    std::string out;
    ASSERT_TRUE(quietly([] { return close_basin_layer(0); }, &out)) << out;
    ASSERT_TRUE(quietly(
        [] { return close_flow_layer(2) && open_flow_layer(1, "edited_flow", nullptr); }, &out))
        << out;
    ASSERT_EQ(flow_edit(2, 4, 2, &out), 1) << out;
    ASSERT_NE(flow_changes_not_saved, 0);
  }
  // That layer as stored and catalogued, and whether its edits are still
  // unsaved
  std::string stored_flow() {
    std::string text;
    for (const char *suffix : {".hdr", ".dat", ".cmp"})
      if (orven_test::file_exists(data_file(std::string("edited_flow") + suffix)))
        text += orven_test::read_file(data_file(std::string("edited_flow") + suffix));
    return text +
           query_value("select status from " + schema() + ".product where layer = 'edited_flow'") +
           std::to_string(flow_changes_not_saved);
  }
  std::string header_;
};

void PrintTo(const wording_case &c, std::ostream *os) {
  *os << c.name;
}

const char MEASURE_AGAIN_E[] =
    "Basin E can not be measured again on the flow codes as they stand (changed while the basin "
    "layer was closed)\nRemove it and delineate it again";

const wording_case WORDING_CASES[] = {
    {"AMoveThatWouldCloseACircleOfLinks",
     [](RefusalWords &w) { w.line_of_three(); },
     [](RefusalWords &w, std::string *out) { return w.move_closing_a_circle("U", out); },
     [](RefusalWords &) { return std::string(MOVE_CLOSES_A_CYCLE); },
     {"Nothing was changed."},
     false,
     nullptr},
    {"AMoveThatWouldMakeTwoBasinsDrainIntoEachOther",
     [](RefusalWords &w) { w.line_of_three(); },
     [](RefusalWords &w, std::string *out) { return w.move_closing_a_circle("A", out); },
     [](RefusalWords &) { return std::string(MOVE_CLOSES_A_CYCLE); },
     {"Nothing was changed."},
     false,
     nullptr},
    {"ARemovalWhosePixelsABasinOnAChangedOutletWouldTake",
     [](RefusalWords &w) { w.outlet_changed_while_closed(true); },
     [](RefusalWords &w, std::string *out) {
       return quietly([&] { return delete_basin(1, static_cast<uint32_t>(w.id_of("M"))); }, out) !=
              0;
     },
     [](RefusalWords &) { return std::string(MEASURE_AGAIN_E); },
     {"Nothing was changed."},
     true,
     nullptr},
    {"EditNcaOnABasinWhoseOutletCodeCanNotDrain",
     [](RefusalWords &w) { w.outlet_changed_while_closed(false); },
     [](RefusalWords &w, std::string *out) { return w.undefine_in_e(out); },
     [](RefusalWords &) { return std::string(MEASURE_AGAIN_E); },
     {"Nothing was changed."},
     true,
     nullptr},
    {"AHeaderCountingMoreObjectsThanItsObjectFileHolds",
     [](RefusalWords &w) { w.stored_layer_counting("Number of objects: 4"); },
     [](RefusalWords &w, std::string *out) { return w.open_high(out); },
     [](RefusalWords &w) {
       return "Basin GIS layer high: file " + w.header_ +
              " counts 4 objects, but its object file holds 3 outlines\nIts \"Number of objects\" "
              "is above the outlines in the object file: set \"Number of objects\" in that file "
              "to 3, then open the layer again";
     },
     {},
     true,
     [](RefusalWords &w) { return w.stored_high(); }},
    {"AHeaderCountingMoreObjectsThanItsNextIdentifier",
     [](RefusalWords &w) { w.stored_layer_counting("Number of objects: 9"); },
     [](RefusalWords &w, std::string *out) { return w.open_high(out); },
     [](RefusalWords &w) {
       return "Basin GIS layer high: file " + w.header_ +
              " counts 9 objects, above its \"Next object identifier\"\nIts \"Number of "
              "objects\" is above the outlines in the object file: set \"Number of objects\" in "
              "that file to the number of outlines its object file holds, then open the layer "
              "again";
     },
     {},
     true,
     [](RefusalWords &w) { return w.stored_high(); }},
    {"AFlowSaveCheckedForOtherBasinLayersWithoutTheirTable",
     [](RefusalWords &w) { w.flow_layer_edited(); },
     [](RefusalWords &, std::string *out) {
       return quietly([] { return save_flow_layer(1); }, out) == 0;
     },
     [](RefusalWords &) {
       return std::string("Flow direction layer edited_flow") +
              " can not be checked for other basin layers: the catalogue holds no table basins "
              "(data_source, gis_layer) naming the flow layer each stored basin layer was made "
              "on\nCreate that table, or save the layer without the check";
     },
     {},
     true,
     [](RefusalWords &w) { return w.stored_flow(); }},
    {"AnOutletWhoseDownstreamCellHoldsNoFlowDirection",
     [](RefusalWords &w) {
       w.open_world();
       if (w.IsSkipped() || ::testing::Test::HasFatalFailure()) return;
       w.set_flow(basin_test::with_cells(w.flow_rows(), {{6, 4, "n"}}));
     },
     [](RefusalWords &w, std::string *out) { return w.delineate_at("N", 5, 4, out) == 0; },
     [](RefusalWords &) { return std::string("No flow direction value encountered"); },
     {},
     true,
     nullptr},
};

TEST_P(RefusalWords, SayWhatHappenedAndWhatToDoAndChangeNothing) {
  const wording_case &c = GetParam();
  c.world(*this);
  if (IsSkipped() || HasFatalFailure()) return;
  const auto state = [&] { return c.state ? c.state(*this) : layers(); };
  const std::string before = state();
  const int changes = basin_changes_not_saved;
  std::string out;
  EXPECT_FALSE(c.input(*this, &out)) << out;
  // The first report's words, right below its heading (the function, and
  // the step where it has one)
  const std::string words = c.first(*this);
  const size_t heading = out.find("Function:  ");
  ASSERT_NE(heading, std::string::npos) << out;
  size_t text = out.find('\n', heading) + 1;
  if (out.compare(text, 11, "MessageID: ") == 0) text = out.find('\n', text) + 1;
  EXPECT_EQ(out.compare(text, words.size(), words), 0) << out;
  size_t at = text + words.size();
  for (const std::string &more : c.also) {
    at = out.find(more, at);
    EXPECT_NE(at, std::string::npos) << more << "\n" << out;
    if (at == std::string::npos) break;
  }
  // Alone: any report after them only says that nothing was changed
  for (size_t next = out.find("Function:  ", text); c.alone && next != std::string::npos;
       next = out.find("Function:  ", next + 1)) {
    size_t said = out.find('\n', next) + 1;
    if (out.compare(said, 11, "MessageID: ") == 0) said = out.find('\n', said) + 1;
    EXPECT_EQ(out.compare(said, 21, "Nothing was changed.\n"), 0) << out;
  }
  for (const char *old_words : {"incorrectly marked as downstream of itself", "Discharge point (",
                                "Invalid next object identifier", "Unable to read file",
                                "Serious programming error", "select data_source"})
    EXPECT_EQ(out.find(old_words), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0) << out;
  EXPECT_TRUE(state() == before) << "something was changed";
  EXPECT_EQ(basin_changes_not_saved, changes);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalWords, ::testing::ValuesIn(WORDING_CASES),
                         [](const ::testing::TestParamInfo<wording_case> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace

// Many links written in one session over records appended, rewritten and
// marked deleted in it (a chain delineated from both ends, one basin
// removed): the links each operation writes, then every basin linked anew
// as an operation relinking all of them does, are each in the record of
// their own basin, read afresh after the layer is saved and opened again.
// Removing the last basin, once every other drains into it, clears every
// one of those links in the session.
struct relink_case {
  const char *what;
  bool to_last;      // every basin to the last of the chain, or to none
  bool remove_last;  // then the last removed
};
class ManyLinks : public ClosedLayerEdits, public ::testing::WithParamInterface<relink_case> {
 protected:
  // The world is the line of each case
  void SetUp() override {}
};

TEST_P(ManyLinks, WrittenInOneSessionEachReachTheirRecord) {
  {
    const relink_case &c = GetParam();
    open_line_world(16, 3, "7 7 3 3 3 3 3 3 3 3 3 3 3 1 3 3");
    if (IsSkipped() || HasFatalFailure()) return;
    std::string out;
    // Columns 3..7 from upstream (each links the one before it), then 13
    // down to 8 (each nested in the one before it)
    std::vector<int32_t> columns = {3, 4, 5, 6, 7, 13, 12, 11, 10, 9, 8};
    for (int32_t column : columns) {
      const std::string name = "C" + std::to_string(column);
      ASSERT_EQ(delineate_at(name.c_str(), 3, column, &out), 0) << name << "\n" << out;
    }
    ASSERT_EQ(value_of("down_basin_id", "C3"), std::to_string(id_of("C4")));
    ASSERT_EQ(value_of("down_basin_id", "C7"), std::to_string(id_of("C8")));
    ASSERT_TRUE(quietly([&] { return delete_basin(1, static_cast<uint32_t>(id_of("C5"))); }, &out))
        << out;
    EXPECT_EQ(fatal_error, 0) << out;
    ASSERT_EQ(value_of("down_basin_id", "C4"), std::to_string(id_of("C6")));

    const uint32_t last = static_cast<uint32_t>(id_of("C13"));
    vector_object_header record;
    read_object_header(VECTOR_RECORD_INIT, 0, &record, &basin_header);
    for (int32_t column : columns) {
      if (column == 5 || column == 13) continue;
      const std::string name = "C" + std::to_string(column);
      ASSERT_TRUE(quietly(
          [&] {
            return link_downstream(static_cast<uint32_t>(id_of(name.c_str())), c.to_last ? last : 0,
                                   &record, "relink", 0);
          },
          &out))
          << name << "\n"
          << out;
    }
    read_object_header(VECTOR_RECORD_RELEASE, 0, &record, &basin_header);
    for (int32_t column : columns)
      if (column != 5 && column != 13) {
        EXPECT_EQ(value_of("down_basin_id", ("C" + std::to_string(column)).c_str()),
                  c.to_last ? std::to_string(last) : "0")
            << column;
      }
    // Every live record's link, read from the first record, against its row
    auto links_match_rows = [&](const char *when) {
      SCOPED_TRACE(when);
      read_object_header(VECTOR_RECORD_INIT, 0, &record, &basin_header);
      ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, &record, &basin_header));
      size_t live = 0;
      for (uint32_t n = 0; n < basin_header.number_of_objects; ++n) {
        ASSERT_TRUE(read_object_header(VECTOR_RECORD_NEXT, 0, &record, &basin_header)) << n;
        if (record.status_flag == BASIN_DELETED) continue;
        ++live;
        ASSERT_GE(record.number_of_below_objects, 1) << record.object_identifier;
        const std::string row =
            engine_value("select down_basin_id from quenda where obj_identifier = " +
                         std::to_string(record.object_identifier));
        EXPECT_EQ(std::to_string(record.below_object_identifier[0]), row)
            << record.object_identifier;
      }
      read_object_header(VECTOR_RECORD_RELEASE, 0, &record, &basin_header);
      EXPECT_EQ(live, columns.size() - (c.remove_last ? 2 : 1));
    };
    if (c.remove_last) {
      ASSERT_TRUE(quietly([&] { return delete_basin(1, last); }, &out)) << out;
      EXPECT_EQ(fatal_error, 0) << out;
      EXPECT_EQ(
          engine_value("select count(*) from quenda where down_basin_id = " + std::to_string(last)),
          "0");
      links_match_rows("after the removal");
      ASSERT_FALSE(HasFatalFailure());
    }

    // The open's measure finds every link changed and writes each again:
    // nothing vouches for the codes the basins were made on (the world's
    // files were forgotten at the start and the codes set on them never
    // saved; the save asks only that no flow change be pending), so the
    // save leaves the layer without a record and the open measures it,
    // however long each step took
    flow_changes_not_saved = 0;
    save_and_close();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(orven_test::file_exists(stored_header_ + BASIN_CODES_RECORD_SUFFIX));
    reopen();
    ASSERT_FALSE(HasFatalFailure());
    // Every live record read from the first, the first of each basin as a
    // search finds it
    std::vector<int32_t> chain = {3, 4, 6, 7, 8, 9, 10, 11, 12, 13};
    if (c.remove_last) chain.pop_back();
    std::map<uint32_t, uint32_t> below;
    read_object_header(VECTOR_RECORD_INIT, 0, &record, &basin_header);
    ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, &record, &basin_header));
    for (uint32_t n = 0; n < basin_header.number_of_objects; ++n) {
      ASSERT_TRUE(read_object_header(VECTOR_RECORD_NEXT, 0, &record, &basin_header)) << n;
      if (record.status_flag == BASIN_DELETED) continue;
      ASSERT_GE(record.number_of_below_objects, 1) << record.object_identifier;
      below.emplace(record.object_identifier, record.below_object_identifier[0]);
    }
    read_object_header(VECTOR_RECORD_RELEASE, 0, &record, &basin_header);
    EXPECT_EQ(below.size(), columns.size() - (c.remove_last ? 2 : 1));
    for (int32_t column : columns) {
      if (column == 5 || (c.remove_last && column == 13)) continue;
      const std::string name = "C" + std::to_string(column);
      const uint32_t id = static_cast<uint32_t>(id_of(name.c_str()));
      SCOPED_TRACE(name);
      ASSERT_EQ(below.count(id), 1u);
      EXPECT_EQ(std::to_string(below[id]), value_of("down_basin_id", name.c_str()));
      // The open linked each again by the rule: into the next basin east
      const auto east = std::upper_bound(chain.begin(), chain.end(), column);
      EXPECT_EQ(
          value_of("down_basin_id", name.c_str()),
          east == chain.end() ? "0" : std::to_string(id_of(("C" + std::to_string(*east)).c_str())));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Relinks, ManyLinks,
                         ::testing::Values(relink_case{"to_none", false, false},
                                           relink_case{"to_the_last", true, false},
                                           relink_case{"to_the_last_then_removed", true, true}),
                         [](const ::testing::TestParamInfo<relink_case> &info) {
                           return std::string(info.param.what);
                         });
