// Entry checks, progress hints and the work directory of the basin engine.
#include "basin_world.h"

#include <cstring>

#include "basin_internal.h"

namespace {

using orven_test::ScratchDir;
using orven_test::StdoutCapture;

// Every flag in the state where every entry check passes.
void all_clear() {
  // With these values both layers count as open, so an entry point that needs one closed fails
  // with nothing further broken: open_flow_layer after all_clear alone gives FC.
  ok_to_close_required = 1;
  fatal_error = 0;
  ok_to_close_basin = 1;
  ok_to_close_flow = 1;
  basin_new = 0;
  flow_changes_not_saved = 0;
  // The two names must differ here, because save_flow_layer is refused once they are equal.
  strcpy(open_flow_name, "flow_work");
  strcpy(orig_flow_name, "flow_reference");
}

// One row of the table. The captureless lambdas convert to plain function pointers, so they can
// reach only globals.
struct check_case {
  const char *entry_point;
  void (*breaks)(void);  // makes one check fail
  const char *message;   // empty: every check passes
};

// Each case starts from the passing state, breaks one or two conditions and expects the message of
// the first check that fails. Where a case breaks two, the expected message fixes which check
// comes first.
TEST(BasinState, EntryChecksRefuseInTheirOrder) {
  orven_test::reset_user_msg();
  const char *R = "Programmer did not ensure required GIS layers opened";
  const char *F = "Programmer did not ensure fatal error trapped";
  const char *BO = "Programmer did not ensure basin GIS layer opened";
  const char *BC = "Programmer did not ensure basin GIS layer closed";
  const char *FO = "Programmer did not ensure flow direction GIS layer opened";
  const char *FC = "Programmer did not ensure flow direction GIS layer closed";
  const char *BN = "Programmer did not ensure basin GIS layer not new";
  const char *FS = "Programmer did not ensure flow direction GIS layer saved";
  // The one a user meets (File - Save of the reference flow layer) says
  // why after the check's words, and what to do.
  const char *FD =
      "Programmer did not ensure open and original flow direction GIS layers different\n"
      "Flow direction GIS layer flow_reference is the reference layer the configuration names "
      "(FLOWDIRECTION), which a save in place never writes over\nSave As keeps the edited flow "
      "directions under a new name";
  // A row with an empty message shows that its entry point does not make the check that was
  // broken: read_basin_record passes with the required layers closed, and saveas_basin_layer
  // accepts a new basin layer where save_basin_layer gives BN.
  const check_case cases[] = {
      {"open_flow_layer", [] { ok_to_close_required = 0; }, R},
      // R comes before F: with both broken R is reported.
      {"open_flow_layer",
       [] {
         ok_to_close_required = 0;
         fatal_error = 1;
       },
       R},
      {"open_flow_layer", [] { fatal_error = 1; }, F},
      {"open_flow_layer", [] {}, FC},
      {"new_basin_layer", [] { ok_to_close_flow = 0; }, BC},
      {"new_basin_layer",
       [] {
         // The basin layer has to be closed too: while it is open new_basin_layer stops at BC, as
         // the row above shows, and never reaches the flow check.
         ok_to_close_basin = 0;
         ok_to_close_flow = 0;
       },
       FO},
      {"open_basin_layer", [] { ok_to_close_basin = 0; }, ""},
      {"close_basin_layer", [] { ok_to_close_basin = 0; }, ""},
      {"close_flow_layer", [] { ok_to_close_required = 0; }, R},
      {"delineate_basin", [] { ok_to_close_basin = 0; }, BO},
      {"delineate_basin", [] { ok_to_close_flow = 0; }, FO},
      {"save_basin_layer", [] { basin_new = 1; }, BN},
      {"save_basin_layer", [] { flow_changes_not_saved = 1; }, FS},
      {"saveas_basin_layer", [] { basin_new = 1; }, ""},
      {"save_flow_layer", [] { strcpy(open_flow_name, orig_flow_name); }, FD},
      {"save_flow_layer", [] {}, ""},
      {"read_basin_record", [] { ok_to_close_required = 0; }, ""},
  };
  for (const check_case &c : cases) {
    SCOPED_TRACE(std::string(c.entry_point) + " " + c.message);
    // The flags are globals that the previous case changed, so they are set afresh before this one
    // breaks its own.
    all_clear();
    c.breaks();
    StdoutCapture capture;
    Boolean ok = basin_entry_checks(c.entry_point);
    // Capture ends before the expectations run, since googletest prints its failures to the same
    // stdout.
    std::string out = capture.stop();
    if (c.message[0] == '\0') {
      EXPECT_TRUE(ok);
      EXPECT_EQ(out, "");
      continue;
    }
    EXPECT_FALSE(ok);
    // A refusal also leaves its details in user_msg, with the entry point's name as the function.
    EXPECT_EQ(user_msg.option, -1);
    EXPECT_EQ(user_msg.id, 0);
    EXPECT_STREQ(user_msg.function, c.entry_point);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  all_clear();
  // Later tests in this process share these globals, so none of the layers is left marked open.
  ok_to_close_required = ok_to_close_basin = ok_to_close_flow = 0;
}

TEST(BasinState, HintsStayQuietInsideTheApplication) {
  orven_test::reset_user_msg();
  StdoutCapture shown;
  basin_hint("Opening flow direction GIS layer ...");
  std::string out = shown.stop();
  EXPECT_NE(out.find("Opening flow direction GIS layer ..."), std::string::npos) << out;

  // The module name is a shared global; the old pointer is kept and put back at the end so that
  // later tests see it unchanged.
  const char *module = user_msg.module;
  user_msg.module = "QUENDA";
  StdoutCapture hidden;
  basin_hint("Opening flow direction GIS layer ...");
  EXPECT_EQ(hidden.stop(), "");
  user_msg.module = module;
}

// The model path and the files temporary_file makes from it.  The engine
// allows a scratch directory of 251 characters, but temporary_file refuses a
// directory part of 240 or more (its slash included), so the longest that
// works is 238.
TEST(BasinState, WorkDirectoryLimits) {
  orven_test::reset_user_msg();
  ScratchDir dir;
  struct limit_case {
    size_t length;
    bool model_ok;
    // 238 with its slash makes 239, under the limit of 240; 239 makes 240 and only the file is
    // refused. 251 is the last length accepted for the model path, and 252 fails there already.
    bool file_ok;
  } cases[] = {{238, true, true}, {239, true, false}, {251, true, false}, {252, false, false}};
  for (const limit_case &c : cases) {
    SCOPED_TRACE(c.length);
    std::string scratch = dir.path() + "/";
    // Pads the name with 'd' to the exact length. The scratch directory's own path must be shorter
    // than the case's length, or the unsigned subtraction wraps round to a huge count.
    scratch += std::string(c.length - scratch.size(), 'd');
    ASSERT_EQ(scratch.size(), c.length);
    mkdir(scratch.c_str(), 0755);  // may fail for the long names: never reached
    // The blanks around the value must be trimmed: the expected model path and the text of the
    // refusal below both hold the bare directory.
    setenv("ORVEN_SCRATCH_PATH", ("  " + scratch + " ").c_str(), 1);
    char model[ORVEN_PATH_SIZE];
    StdoutCapture capture;
    Boolean model_ok = basin_work_model_path("/fallback/layer.hdr", model, "open_flow_layer");
    // Stays False when the model path is refused, so the 252 case expects no file without calling
    // basin_work_file on an unset model.
    Boolean file_ok = False;
    char path[ORVEN_PATH_SIZE] = "";
    if (model_ok) file_ok = basin_work_file(model, path);
    std::string out = capture.stop();
    EXPECT_EQ(model_ok, c.model_ok) << out;
    EXPECT_EQ(file_ok, c.file_ok) << out;
    if (!c.model_ok) {
      EXPECT_EQ(user_msg.option, 302);
      EXPECT_STREQ(user_msg.function, "open_flow_layer");
      EXPECT_STREQ(user_msg.text, scratch.c_str());
    } else {
      EXPECT_EQ(std::string(model), scratch + "/work");
    }
    if (c.model_ok && !c.file_ok) {
      EXPECT_EQ(user_msg.option, 302);
    }
    if (c.file_ok) {
      // rfind from position 0 can match only at the start, so this tests the prefix; the rest of
      // the name is left open.
      EXPECT_EQ(std::string(path).rfind(scratch + "/Tmp", 0), 0u) << path;
      EXPECT_TRUE(orven_test::file_exists(path));
      // Removal also empties the caller's path, so the name cannot be used again by mistake.
      EXPECT_TRUE(basin_remove_work_file(path, "open_flow_layer"));
      EXPECT_STREQ(path, "");
    }
    // rmdir takes only an empty directory, which is why the work file is removed first.
    rmdir(scratch.c_str());
  }
  unsetenv("ORVEN_SCRATCH_PATH");
  char model[ORVEN_PATH_SIZE];
  // Without the variable the layer path passed in becomes the model path, unchanged.
  ASSERT_TRUE(basin_work_model_path("/data/basins/layer.hdr", model, "open_basin_layer"));
  EXPECT_STREQ(model, "/data/basins/layer.hdr");
}

TEST(BasinState, QuendaStatementHasEveryColumnInOrder) {
  std::string create = quenda_create_statement();
  // The opening and closing words pin the two ends of the statement; the separators counted below
  // pin the number of columns.
  EXPECT_EQ(create.rfind("create temp table quenda (obj_status_flag smallint not null , "
                         "obj_identifier serial unique , name character ( 64 ) not null unique",
                         0),
            0u)
      << create;
  EXPECT_NE(create.find(" , maximum_aspect double precision not null )"), std::string::npos);
  std::string list = quenda_column_list();
  size_t separators = 0;
  for (size_t at = list.find(" , "); at != std::string::npos; at = list.find(" , ", at + 1))
    ++separators;
  // 52 separators stand between 53 columns, so a column added or dropped changes this count.
  EXPECT_EQ(separators, 52u);
}

}  // namespace
