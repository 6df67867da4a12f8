/*
 * Sets up a stored basin layer under the engine, changes its working copies, and records what a
 * save leaves on disk and in the database. Tests open a layer with open_stored, alter it with
 * delete_working_basin or fill_working_raster, then save it, or have the save killed part way.
 * They compare pictures taken before and after, or open the layer again. These helpers work on the
 * engine's global headers and flags, so one basin layer is open at a time.
 */
#include "save_world.h"

#include <Xm/List.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "basin_internal.h"
#include "basin_save_files.h"
#include "pg_access.h"
#include "x_fixture.h"

namespace basin_test {

void SaveWorld::SetUp() {
  BasinWorld::SetUp();
  // A fatal assertion or skip in the base set-up returns only from that function, so it has to be
  // checked for here.
  if (IsSkipped() || HasFatalFailure()) return;
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
  write_world();
  std::string out;
  ASSERT_TRUE(open_required(&out)) << out;
  user_msg.destination = UM_STDOUT;
  orven_test::StdoutCapture capture;
  const bool opened = open_flow_layer(1, WORLD_FLOW, nullptr);
  out = capture.stop();
  ASSERT_TRUE(opened) << out;
  // Just written, so nothing vouches for the codes (see EditWorld::SetUp)
  basin_flow_files_forget();
  Widget form = XtNameToWidget(top_, "form");
  ASSERT_NE(form, nullptr);
  list_ = XmCreateList(form, const_cast<char *>("review"), nullptr, 0);
  XtManageChild(list_);
  orven_test::pump_events();
}

namespace {

const char *kill_function = nullptr;
const char *kill_step = nullptr;

// Returning True lets the save go on past other steps. SIGKILL can't be caught, so no destructor,
// exit handler or buffer flush runs in the child.
Boolean kill_at_step(const char *function, const char *step) {
  if ((kill_function == nullptr || strcmp(function, kill_function) == 0) &&
      strcmp(step, kill_step) == 0)
    kill(getpid(), SIGKILL);
  return True;
}

}  // namespace

void SaveWorld::run_killed_at(const char *function, const char *step,
                              const std::function<void()> &work) {
  // The child must make no X call on the connection it shares, so messages have no parent widget
  // until it has ended.
  Widget parent = user_msg.parent;
  user_msg.parent = nullptr;
  // Text still buffered at the fork would exist in both processes and could be printed twice.
  fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    // These are set after the fork, in the child's own memory, so the parent's hook is untouched.
    kill_function = function;
    kill_step = step;
    basin_save_step_hook = kill_at_step;
    work();
    // Reached only when the step never came up; the normal exit then fails the WIFSIGNALED check
    // below.
    _exit(3);
  }
  int status = 0;
  const pid_t waited = waitpid(child, &status, 0);
  user_msg.parent = parent;
  ASSERT_EQ(waited, child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // The parent still holds the shared database connection, so the server doesn't notice the
  // child's death. Rollback comes first because an aborted transaction would refuse the select,
  // and session-level advisory locks outlast a rollback.
  pg_exec("rollback", nullptr, nullptr);
  pg_exec("select pg_advisory_unlock_all ( )", nullptr, nullptr);
}

void SaveWorld::TearDown() {
  list_ = nullptr;
  unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
  BasinWorld::TearDown();
}

std::vector<stored_basin> SaveWorld::three() const {
  // After the id and status come first row, first column, last row and last column: basin 2 covers
  // rows 3 to 4 and columns 7 to 8, so its outlet is y(4), x(8).
  return {{1, 0, 3, 3, 5, 5, grid_.y(5), grid_.x(5)},
          {2, 2, 3, 7, 4, 8, grid_.y(4), grid_.x(8)},
          {3, 0, 6, 7, 8, 10, grid_.y(8), grid_.x(10)}};
}

void SaveWorld::open_stored(const std::string &layer, const std::vector<stored_basin> &basins,
                            bool link_slots) {
  write_basin_layer(layer, layer + "_table", basins, false, false, nullptr, link_slots);
  // The open call takes no layer name, so the global must hold it beforehand.
  basin_copy(open_basin_name, sizeof open_basin_name, layer.c_str());
  orven_test::StdoutCapture capture;
  const int result = open_basin_layer(2, nullptr, nullptr);
  const std::string out = capture.stop();
  ASSERT_EQ(result, 0) << out;
}

bool SaveWorld::save(std::string *out, Widget list) {
  orven_test::StdoutCapture capture;
  const bool ok = save_basin_layer(list);
  const std::string text = capture.stop();
  if (out != nullptr) *out = text;
  return ok;
}

int SaveWorld::reopen_stored(const std::string &layer, std::string *out) {
  {
    orven_test::StdoutCapture capture;
    close_basin_layer(1);
    capture.stop();
  }
  basin_copy(open_basin_name, sizeof open_basin_name, layer.c_str());
  orven_test::StdoutCapture capture;
  const int opened = open_basin_layer(2, nullptr, nullptr);
  *out = capture.stop();
  return opened;
}

void SaveWorld::engine_exec(const std::string &sql) {
  ASSERT_TRUE(pg_exec(sql.c_str(), nullptr, nullptr)) << sql << ": " << pg_message();
}

// A failed query gives "?" and a test failure, while no rows and a null value both give "".
std::string SaveWorld::engine_value(const std::string &sql) {
  pg_result_ptr result;
  if (!pg_exec(sql.c_str(), nullptr, &result)) {
    ADD_FAILURE() << sql << ": " << pg_message();
    return "?";
  }
  if (PQntuples(result.get()) < 1 || PQgetisnull(result.get(), 0, 0)) return "";
  return PQgetvalue(result.get(), 0, 0);
}

void SaveWorld::delete_working_basin(uint32_t id) {
  vector_object_header object;
  memset(&object, 0, sizeof object);
  read_object_header(VECTOR_RECORD_INIT, 0, &object, &basin_header);
  ASSERT_TRUE(read_object_header(VECTOR_RECORD_FIND, id, &object, &basin_header)) << id;
  const unsigned char deleted = BASIN_DELETED;
  // The status flag is the first byte of the object's header, so one byte written at its offset
  // marks the object deleted.
  ASSERT_EQ(pwrite(basin_header.object_file_desc, &deleted, 1, object.header_offset), 1);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
  raster_header *r = &basin_raster_header;
  for (int32_t row = 0; row < r->number_of_rows; ++row) {
    ASSERT_TRUE(read_raster_file(row, r));
    for (int32_t c = 0; c < r->number_of_columns; ++c)
      if (r->data[c] == id) r->data[c] = 0;
    ASSERT_TRUE(write_raster_file(row, r));
  }
  engine_exec("update quenda set obj_status_flag = 2 where obj_identifier = " + std::to_string(id));
  basin_deleted = 1;
  basin_changes_not_saved = 1;
}

void SaveWorld::fill_working_raster(double value) {
  raster_header *r = &basin_raster_header;
  for (int32_t row = 0; row < r->number_of_rows; ++row) {
    // Every cell is overwritten, so the row needn't be read first.
    for (int32_t c = 0; c < r->number_of_columns; ++c) r->data[c] = value;
    ASSERT_TRUE(write_raster_file(row, r));
  }
}

layer_picture SaveWorld::picture(const std::string &layer, const std::string &table) {
  layer_picture p;
  for (const char *suffix : {".hdr", ".obj", ".str", "_raster.hdr", "_raster.dat", "_raster.cmp"}) {
    const std::string path = data_file(layer + suffix);
    // The path stays as a key even when the file is absent, but an absent file and an empty one
    // compare equal.
    p.files[path] = orven_test::file_exists(path) ? orven_test::read_file(path) : "";
  }
  p.rows = query_value("select string_agg ( t :: text , E'\\n' order by obj_identifier ) from " +
                       schema() + "." + table + " t");
  p.status =
      query_value("select status from " + schema() + ".product where layer = '" + layer + "'");
  return p;
}

std::vector<std::string> SaveWorld::items(Widget list) {
  return orven_test::list_items(list);
}

}  // namespace basin_test
