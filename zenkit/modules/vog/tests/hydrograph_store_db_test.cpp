// The hydrograph store on the throwaway cluster: the table made by the first
// insert and widened, the rows each list shows, one row fetched, a hydrograph
// removed with its file, and hydrographs saved and read back through their
// files.  No display: reports reach standard output.
#include "database_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vog.h"

namespace {

using orven_test::StdoutCapture;

// Copies the texts of vog_listpair, which ends at the first pair with a null text. A list that was
// never loaded gives no rows.
std::vector<std::string> list_rows() {
  std::vector<std::string> rows;
  if (vog_listpair == nullptr) return rows;
  for (tSORTPAIR *pair = vog_listpair; pair->value.t != nullptr; ++pair) {
    // Each pair carries its own position, counted from 0, beside its text.
    EXPECT_EQ(pair->index.l, static_cast<int32_t>(rows.size()));
    rows.emplace_back(pair->value.t);
  }
  return rows;
}

// A window record with `count` hourly ordinates, as a method window holds it.
void make_record(tVOG *r, int gui_method, int sub_method, int vel_method, int count = 5) {
  vog_window_release(gui_method);
  *r = tVOG{};
  r->gui_method = gui_method;
  // The windows count their methods from 1 and the record counts from 0; the reading tests rely on
  // the same offset.
  r->vog_method = gui_method - 1;
  r->sub_method = sub_method;
  r->vel_method = vel_method;
  r->prefix = "SCS";
  r->polypairs = count;
  // The curves belong to the test, which frees them. The assignment above drops whatever pointers
  // the record held, so a used record must be freed before it is made again.
  r->flowpoly = static_cast<tDD *>(calloc(count, sizeof(tDD)));
  r->restorepoly = static_cast<tDD *>(calloc(count, sizeof(tDD)));
  for (int i = 0; i < count; ++i) {
    // The computed curve is hourly and peaks with 10 at hour 1; the edited one below is
    // half-hourly and peaks with 12.5 at hour 0.5. Ordinate 0 is set apart because the others
    // divide by i.
    r->restorepoly[i] = {i * 1.0, i == 0 ? 0.0 : 10.0 / i};
    r->flowpoly[i] = {i * 0.5, i == 0 ? 0.0 : 12.5 / i};
  }
  r->time_interval = 1.0;
  r->time_interval2 = 0.5;
  // These agree with the curves: peaks at i = 1, and with five ordinates the base times 4 and 2
  // are the times of the last ones.
  r->pk_time = 1, r->pk_flow = 10, r->pk_time2 = 0.5, r->pk_flow2 = 12.5;
  r->bs_time = 4, r->bs_time2 = 2, r->conc_time = 3, r->conc_time2 = 3.5;
  r->lg_time = 1.25, r->lg_time2 = 1.5, r->bs_area = 73.5, r->duration = 6;
  r->shape = 1, r->coefficient = 484, r->curvenumber = 70;
  // time_interval_2 is in hours: 2.0 / 60 is two minutes and has no exact form in the file's six
  // decimals, so it is read back with a tolerance.
  r->R_factor = 0.7, r->time_interval_2 = 2.0 / 60, r->segments = 10;
  r->vel_constant = 1.25, r->vel_land_ch = 2.1, r->vel_flow_ol = 0.48, r->vel_flow_sw = 1.2;
  r->vel_flow_ch = 2.25, r->vel_mean = 0.75;
}

// Gives each test the globals that the store functions read: table name, centre, open basin and
// layer, and the directory of the files. They are heap strings, so a test can free one and put
// another in its place, and TearDown frees whatever is there at the end.
class HydrographStoreTest : public orven_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so it has to
    // be asked about here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    vog_table_name = str_new("hydrograph");
    vog_rfc_name = str_new("TESTRFC");
    vog_opened_basin_layer = str_new("test_basins");
    vog_opened_basin_id = 7;
    vog_datapath = str_new(scratch_.path().c_str());
  }
  void TearDown() override {
    vog_free_list(nullptr, 0);
    for (char **text : {&vog_table_name, &vog_rfc_name, &vog_opened_basin_layer, &vog_datapath})
      *text = str_free(*text);
    vog_opened_basin_id = 0;
    for (int k = 0; k < VOG_WINDOWS; ++k) vog_window_release(k);
    // The base class goes last, in the reverse order of SetUp, after the store's own state is
    // released.
    SessionTest::TearDown();
  }

  // Adds a row directly, without saving a hydrograph. The path defaults to <name>.vog in the
  // scratch directory, which is also where vog_saveit puts a file; a test passes its own path to
  // make the two differ. What was printed goes to *out when given.
  bool insert(const char *name, const char *algorithm, std::string *out = nullptr,
              const char *path = nullptr) {
    std::string file = path != nullptr ? path : scratch_.file(std::string(name) + ".vog");
    StdoutCapture capture;
    bool ok =
        vog_insert_record(nullptr, 1, name, algorithm, VOG_CON_VELOCITY, 6.0, False, file.c_str());
    std::string text = capture.stop();
    if (out != nullptr) *out = text;
    return ok;
  }
  std::string table() const { return schema() + ".hydrograph"; }
  std::string count_rows() { return query_value("select count(*) from " + table()); }

  orven_test::ScratchDir scratch_;
};

TEST_F(HydrographStoreTest, TheFirstInsertMakesTheTable) {
  // The check returns 0 for a table that does not exist, 1 for one that does and -1 for a name it
  // refuses, as a later test shows.
  EXPECT_EQ(vog_check_table(nullptr, "hydrograph"), 0);
  std::string out;
  ASSERT_TRUE(insert("storm_a", VOG_SCS_SEGMENTAL, &out)) << out;
  EXPECT_EQ(vog_check_table(nullptr, "hydrograph"), 1);
  // Names, types and lengths are joined in column order, so a column moved, retyped or resized
  // changes the string. Columns without a length show 0.
  EXPECT_EQ(query_value("select string_agg(column_name || ' ' || data_type || ' ' || "
                        "coalesce(character_maximum_length, 0), ', ' order by ordinal_position) "
                        "from information_schema.columns where table_schema = '" +
                        schema() + "' and table_name = 'hydrograph'"),
            "rfc_name character 64, basin_name character 64, layer_name character 64, "
            "basin_id integer 0, hydrograph_name character 64, algorithm character 64, "
            "velocity_method character 64, duration double precision 0, edited character 1, "
            "file_name character 255");
  // hydrograph_name and file_name are unique, nothing else.
  EXPECT_EQ(query_value("select string_agg(a.attname, ',' order by a.attname) from pg_constraint c "
                        "join pg_attribute a on a.attrelid = c.conrelid and a.attnum = "
                        "any(c.conkey) where c.conrelid = '" +
                        table() + "'::regclass and c.contype = 'u'"),
            "file_name,hydrograph_name");
  // The trailing blanks that pad char columns are trimmed before the comparison. The False passed
  // by insert is stored as n.
  EXPECT_EQ(query_value("select rtrim(rfc_name) || '|' || rtrim(layer_name) || '|' || basin_id || "
                        "'|' || rtrim(algorithm) || '|' || duration || '|' || edited from " +
                        table()),
            "TESTRFC|test_basins|7|Segmental SCS|6|n");
  // The same name again is refused by the table.
  EXPECT_FALSE(insert("storm_a", VOG_SCS_SEGMENTAL, nullptr, "/elsewhere/storm_a.vog"));
  // The second insert had a different path, so the unique hydrograph_name alone refused it, and
  // the first row is still there.
  EXPECT_EQ(count_rows(), "1");
}

TEST_F(HydrographStoreTest, AnOlderNarrowRfcNameIsWidened) {
  // The table is made by hand with an rfc_name of 5 characters, too narrow for the 15 of
  // A_LONGER_CENTRE set below, so the insert can succeed only if the column is widened first.
  exec("create table " + table() +
       " (rfc_name char(5), basin_name char(10), layer_name char(64), basin_id integer, "
       "hydrograph_name char(64) unique, algorithm char(64), velocity_method char(64), "
       "duration float8, edited char(1), file_name char(255) unique)");
  vog_rfc_name = str_free(vog_rfc_name);
  vog_rfc_name = str_new("A_LONGER_CENTRE");
  std::string out;
  ASSERT_TRUE(insert("storm_b", VOG_CTA_ALGORITHM, &out)) << out;
  auto width = [&](const char *column) {
    return query_value(std::string("select character_maximum_length from "
                                   "information_schema.columns where table_schema = '") +
                       schema() + "' and table_name = 'hydrograph' and column_name = '" + column +
                       "'");
  };
  EXPECT_EQ(width("rfc_name"), "64");
  // Only rfc_name is widened; the equally old basin_name keeps its 10.
  EXPECT_EQ(width("basin_name"), "10");
  EXPECT_EQ(query_value("select rtrim(rfc_name) from " + table()), "A_LONGER_CENTRE");
}

TEST_F(HydrographStoreTest, TooLongValuesAreRefusedBeforeTheRow) {
  std::string out;
  // A first good row makes the table, so that the counts below have something to query and show 1
  // rather than an error.
  ASSERT_TRUE(insert("first", VOG_CTA_ALGORITHM));
  // One character more than hydrograph_name holds.
  const std::string name(65, 'h');
  EXPECT_FALSE(insert(name.c_str(), VOG_CTA_ALGORITHM, &out));
  EXPECT_NE(out.find("Unrecoverable Error in vog_insert_record\nHydrograph name \"hhhh"),
            std::string::npos)
      << out;
  EXPECT_EQ(count_rows(), "1");
  // The whole refusal names the name and the column's size.
  const std::string path(300, 'p');
  // The path has 300 characters and file_name holds 255; the name itself is short enough, so the
  // refusal must come from the path.
  EXPECT_FALSE(insert("second", VOG_CTA_ALGORITHM, &out, path.c_str()));
  EXPECT_NE(out.find("Pathname \"pppp"), std::string::npos) << out;
  EXPECT_EQ(count_rows(), "1");
}

TEST_F(HydrographStoreTest, EachMethodListsItsOwnRows) {
  // No table: -1 and the list untouched.
  EXPECT_EQ(vog_load_list(nullptr, -1), -1);
  // The list was empty before the call, so it has to be null still.
  EXPECT_EQ(vog_listpair, nullptr);
  struct row {
    const char *name, *algorithm, *rfc, *layer;
    int32_t basin;
  } rows[] = {
      {"reg", VOG_SCS_REGRESSION, "TESTRFC", "test_basins", 7},
      {"seg", VOG_SCS_SEGMENTAL, "TESTRFC", "test_basins", 7},
      {"cta", VOG_CTA_ALGORITHM, "TESTRFC", "test_basins", 7},
      {"dta", VOG_DTA_ALGORITHM, "TESTRFC", "test_basins", 7},
      {"fdm", VOG_FDM_ALGORITHM, "TESTRFC", "test_basins", 7},
      {"other_basin", VOG_CTA_ALGORITHM, "TESTRFC", "test_basins", 3},
      {"other_layer", VOG_CTA_ALGORITHM, "TESTRFC", "more_basins", 7},
      {"other_rfc", VOG_CTA_ALGORITHM, "ELSERFC", "test_basins", 7},
  };
  // The insert takes centre, layer and basin from the globals, so they are replaced before each
  // row. The last three rows differ from the open basin in one of them each.
  for (const row &r : rows) {
    str_free(vog_rfc_name);
    vog_rfc_name = str_new(r.rfc);
    str_free(vog_opened_basin_layer);
    vog_opened_basin_layer = str_new(r.layer);
    vog_opened_basin_id = r.basin;
    ASSERT_TRUE(insert(r.name, r.algorithm)) << r.name;
  }
  // Back to the centre, layer and basin whose lists are checked below.
  str_free(vog_rfc_name);
  vog_rfc_name = str_new("TESTRFC");
  str_free(vog_opened_basin_layer);
  vog_opened_basin_layer = str_new("test_basins");
  vog_opened_basin_id = 7;

  // Method -1 lists the centre's rows over all layers and basins, with the layer and algorithm in
  // the text. Methods 0 to 4 keep to the open layer and basin and show the name alone: 0 takes
  // every algorithm, 1 both SCS ones, and 2, 3 and 4 one each. The row of the other centre appears
  // in none.
  struct expected {
    int method;
    std::vector<std::string> rows;
  } cases[] = {
      {-1,
       {"reg -  - test_basins - Regression SCS", "seg -  - test_basins - Segmental SCS",
        "cta -  - test_basins - Classic Time Area", "dta -  - test_basins - Distributed Time Area",
        "fdm -  - test_basins - Fully Distributed Method",
        "other_basin -  - test_basins - Classic Time Area",
        "other_layer -  - more_basins - Classic Time Area"}},
      {0, {"reg", "seg", "cta", "dta", "fdm"}},
      {1, {"reg", "seg"}},
      {2, {"cta"}},
      {3, {"dta"}},
      {4, {"fdm"}},
  };
  for (const expected &c : cases) {
    ASSERT_EQ(vog_load_list(nullptr, c.method), 1) << c.method;
    std::vector<std::string> got = list_rows();
    // Both sides are sorted, so the order of the rows is not part of what is tested.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.rows;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.method;
  }
  // Other methods leave the last list as it was.
  tSORTPAIR *kept = vog_listpair;
  EXPECT_EQ(vog_load_list(nullptr, 5), -1);
  EXPECT_EQ(vog_load_list(nullptr, -2), -1);
  EXPECT_EQ(vog_listpair, kept);
}

TEST_F(HydrographStoreTest, OneRowByItsName) {
  ASSERT_TRUE(insert("storm_c", VOG_DTA_ALGORITHM));
  // Blanks around the name are dropped before the search.
  vog_table_record_tg *r = vog_get_record(nullptr, "  storm_c ");
  ASSERT_NE(r, nullptr);
  // The char columns come back without their padding; with trailing blanks these exact comparisons
  // would fail.
  EXPECT_STREQ(r->rfc_name, "TESTRFC");
  EXPECT_STREQ(r->layer_name, "test_basins");
  EXPECT_EQ(r->basin_id, 7);
  EXPECT_STREQ(r->hydrograph_name, "storm_c");
  EXPECT_STREQ(r->algorithm, VOG_DTA_ALGORITHM);
  EXPECT_STREQ(r->velocity_method, VOG_CON_VELOCITY);
  EXPECT_DOUBLE_EQ(r->duration, 6.0);
  EXPECT_STREQ(r->edited, "n");
  EXPECT_EQ(std::string(r->file_name), scratch_.file("storm_c.vog"));

  StdoutCapture capture;
  EXPECT_EQ(vog_get_record(nullptr, "missing"), nullptr);
  // A null name returns null too; the report looked for below is the one for the missing row.
  EXPECT_EQ(vog_get_record(nullptr, nullptr), nullptr);
  EXPECT_NE(capture.stop().find("vog_load_record\nHydrograph \"missing\" not found"),
            std::string::npos);
}

TEST_F(HydrographStoreTest, ATableNameThatIsNoSqlNameReachesNoStatement) {
  ASSERT_TRUE(insert("storm_d", VOG_CTA_ALGORITHM));
  str_free(vog_table_name);
  // A name that would end the statement and start a second one if it were pasted into SQL.
  vog_table_name = str_new("hydrograph; drop table hydrograph");
  StdoutCapture capture;
  EXPECT_FALSE(insert("storm_e", VOG_CTA_ALGORITHM));
  // A refused table name gives 0 here, whereas a table that does not exist gives -1.
  EXPECT_EQ(vog_load_list(nullptr, -1), 0);
  EXPECT_EQ(vog_get_record(nullptr, "storm_d"), nullptr);
  EXPECT_EQ(vog_removeit(nullptr, "storm_d"), 1);
  EXPECT_EQ(vog_check_table(nullptr, vog_table_name), -1);
  std::string out = capture.stop();
  EXPECT_NE(out.find("Invalid SQL identifier hydrograph; drop"), std::string::npos) << out;
  // table() spells out the real name and does not use vog_table_name, so this still counts the
  // original table: it exists and holds its one row.
  EXPECT_EQ(count_rows(), "1");
}

TEST_F(HydrographStoreTest, RemovingDeletesOnlyTheHydrographsOwnFile) {
  struct remove_case {
    const char *name;
    std::string path;
    // plain is an ordinary file called <name>.vog; symlink_to_other has the right name but is a
    // link; other_name is an ordinary file whose name is not the hydrograph's; missing has a row
    // but no file.
    enum { plain, symlink_to_other, other_name, missing } kind;
    bool file_stays;
    const char *message;
  } cases[] = {
      {"plain", scratch_.file("plain.vog"), remove_case::plain, false, nullptr},
      {"linked", scratch_.file("linked.vog"), remove_case::symlink_to_other, true, "left in place"},
      {"named", scratch_.file("precious.txt"), remove_case::other_name, true, "left in place"},
      {"gone", scratch_.file("gone.vog"), remove_case::missing, false, nullptr},
  };
  const std::string precious = scratch_.file("target.dat");
  orven_test::write_file(precious, "keep me\n");
  for (const remove_case &c : cases) {
    // The linked file is made below instead, and the missing one not at all.
    if (c.kind == remove_case::plain || c.kind == remove_case::other_name)
      orven_test::write_file(c.path, "x\n");
    if (c.kind == remove_case::symlink_to_other) {
      ASSERT_EQ(symlink(precious.c_str(), c.path.c_str()), 0);
    }
    ASSERT_TRUE(insert(c.name, VOG_CTA_ALGORITHM, nullptr, c.path.c_str())) << c.name;
    StdoutCapture capture;
    EXPECT_EQ(vog_removeit(nullptr, c.name), 0) << c.name;
    std::string out = capture.stop();
    // The row goes in every case, also when the file is left in place.
    EXPECT_EQ(query_value("select count(*) from " + table() + " where hydrograph_name = '" +
                          c.name + "'"),
              "0")
        << c.name;
    struct stat status;
    // lstat looks at the link itself. stat would follow it to target.dat and report a file even if
    // the link had been removed.
    EXPECT_EQ(lstat(c.path.c_str(), &status) == 0, c.file_stays) << c.name;
    // A file left in place is reported; a deleted or already missing one passes without any
    // output.
    if (c.message != nullptr)
      EXPECT_NE(out.find(c.message), std::string::npos) << c.name << out;
    else
      EXPECT_EQ(out, "") << c.name;
  }
  // Neither the link's removal nor its target's content was touched on the way through the link.
  EXPECT_EQ(orven_test::read_file(precious), "keep me\n");
  // No name, or a name without a row: nothing removed.
  EXPECT_EQ(vog_removeit(nullptr, nullptr), 1);
  StdoutCapture quiet;
  EXPECT_EQ(vog_removeit(nullptr, "never_saved"), 1);
  quiet.stop();
}

// --- saving and reading ---------------------------------------------------------------

struct method_case {
  // gui_method runs from 1 to 4. sub_method matters for method 1 only, where 1 is regression and 2
  // segmental; vel_method picks one of the four velocity methods.
  int gui_method, sub_method, vel_method;
  const char *algorithm, *velocity;
};

// The regression row expects "none" although its vel_method is 1, because that method stores no
// velocity.
const method_case kMethods[] = {
    {1, 1, 1, VOG_SCS_REGRESSION, "none"},          {1, 2, 1, VOG_SCS_SEGMENTAL, VOG_CON_VELOCITY},
    {1, 2, 2, VOG_SCS_SEGMENTAL, VOG_LAN_VELOCITY}, {2, 0, 3, VOG_CTA_ALGORITHM, VOG_FLO_VELOCITY},
    {3, 0, 4, VOG_DTA_ALGORITHM, VOG_ACC_VELOCITY}, {4, 0, 1, VOG_FDM_ALGORITHM, VOG_CON_VELOCITY},
    {4, 0, 3, VOG_FDM_ALGORITHM, VOG_FLO_VELOCITY},
};

TEST_F(HydrographStoreTest, EachMethodReadsBackAsSaved) {
  // Numbers the names, since neither a hydrograph name nor a file may be used twice.
  int k = 0;
  for (const method_case &m : kMethods) {
    const std::string name = "round_" + std::to_string(k++);
    tVOG saved;
    make_record(&saved, m.gui_method, m.sub_method, m.vel_method);
    StdoutCapture capture;
    // The streamed text is evaluated on failure only, so on success the capture is stopped by the
    // next line.
    ASSERT_EQ(vog_saveit(nullptr, &saved, name.c_str()), 0) << capture.stop();
    capture.stop();
    EXPECT_STREQ(saved.opened_hydro, name.c_str());
    // make_record leaves hIsEdited unset; the save sets it, and the row below says y.
    EXPECT_TRUE(saved.hIsEdited);
    const std::string path = scratch_.file(name + ".vog");
    EXPECT_EQ(query_value("select rtrim(algorithm) || '|' || rtrim(velocity_method) || '|' || "
                          "edited || '|' || rtrim(file_name) from " +
                          table() + " where hydrograph_name = '" + name + "'"),
              std::string(m.algorithm) + "|" + m.velocity + "|y|" + path);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The whole mode is compared, so a file cut down to 0644 by a umask would fail: the group has
    // to keep its write permission.
    EXPECT_EQ(status.st_mode & 0777, 0664u);

    tVOG read{};
    // Method 1 reads back as 0, which a zeroed record would show anyway; starting from -1 proves
    // that the reader set it.
    read.vog_method = -1;
    ASSERT_EQ(vog_readit(nullptr, &read, path.c_str()), 0) << name;
    EXPECT_EQ(read.vog_method, m.gui_method - 1) << name;
    // The other methods have no sub-method in the file to compare.
    if (m.gui_method == 1) {
      EXPECT_EQ(read.sub_method, m.sub_method) << name;
    }
    // A regression file carries no velocity method, so there is nothing to read back.
    if (!(m.gui_method == 1 && m.sub_method == 1)) {
      EXPECT_EQ(read.vel_method, m.vel_method) << name;
    }
    ASSERT_EQ(read.polypairs, saved.polypairs);
    for (int i = 0; i < saved.polypairs; ++i) {
      // The file keeps six decimals, so a flow is off by at most half of the last one: 12.5 / 3 is
      // stored as 4.166667.
      EXPECT_NEAR(read.flowpoly[i].y, saved.flowpoly[i].y, 5e-7) << name << i;
      EXPECT_NEAR(read.restorepoly[i].y, saved.restorepoly[i].y, 5e-7) << name << i;
      // Times are not in the file. The reader rebuilds them from the position and the interval,
      // and multiples of 0.5 and 1.0 are exact.
      EXPECT_DOUBLE_EQ(read.flowpoly[i].x, saved.flowpoly[i].x);
      EXPECT_DOUBLE_EQ(read.restorepoly[i].x, saved.restorepoly[i].x);
    }
    EXPECT_DOUBLE_EQ(read.time_interval, 1.0);
    EXPECT_DOUBLE_EQ(read.time_interval2, 0.5);
    // The first element names std::pair so that the braces after it convert to the same type.
    for (auto [got, want] : {std::pair{read.pk_time2, saved.pk_time2},
                             {read.pk_flow2, 12.5},
                             {read.bs_time2, 2.0},
                             {read.conc_time2, 3.5},
                             {read.lg_time, 1.25},
                             {read.lg_time2, 1.5},
                             {read.bs_area, 73.5}})
      EXPECT_DOUBLE_EQ(got, want) << name;
    EXPECT_TRUE(read.hIsEdited);
    // Method 1 stores shape, coefficient and curve number. The others store the R-factor, and
    // method 4 adds its two distribution values before falling through to that check.
    switch (m.gui_method) {
      case 1:
        EXPECT_EQ(read.shape, 1);
        EXPECT_DOUBLE_EQ(read.coefficient, 484);
        EXPECT_DOUBLE_EQ(read.curvenumber, 70);
        break;
      case 4:
        EXPECT_NEAR(read.time_interval_2, 2.0 / 60, 5e-7);
        EXPECT_EQ(read.segments, 10);
        [[fallthrough]];
      default:
        EXPECT_DOUBLE_EQ(read.R_factor, 0.7);
    }
    if (!(m.gui_method == 1 && m.sub_method == 1)) {
      // The file holds the velocities of the chosen method only, so the others are not compared.
      switch (m.vel_method) {
        case 1:
          EXPECT_DOUBLE_EQ(read.vel_constant, 1.25);
          break;
        case 2:
          EXPECT_DOUBLE_EQ(read.vel_land_ch, 2.1);
          break;
        case 3:
          EXPECT_DOUBLE_EQ(read.vel_flow_ol, 0.48);
          EXPECT_DOUBLE_EQ(read.vel_flow_sw, 1.2);
          EXPECT_DOUBLE_EQ(read.vel_flow_ch, 2.25);
          break;
        case 4:
          EXPECT_DOUBLE_EQ(read.vel_mean, 0.75);
          break;
      }
    }
    // The mass curve: a running sum in percent of an inch over the basin.
    double sum = 0;
    for (int i = 0; i < read.polypairs; ++i) sum += saved.flowpoly[i].y;
    // Each ordinate stands for half an hour, or 1800 seconds. The five flows add up to about
    // 26.04, a volume of 46875; divided by 0.0254 m and 73.5 km2 that is 0.0251 inch, or 2.51
    // percent. The tolerance covers the flows' rounding in the file.
    EXPECT_NEAR(read.masspoly[read.polypairs - 1].y, sum * 0.5 * 3600 / 0.0254 / 1e6 / 73.5 * 100,
                1e-4);
    // The reader allocates all three curves and leaves them to the caller. The saved record has no
    // mass curve, so two are freed for it.
    for (tDD *curve : {read.flowpoly, read.restorepoly, read.masspoly}) free(curve);
    for (tDD *curve : {saved.flowpoly, saved.restorepoly}) free(curve);
    str_free(saved.opened_hydro);
  }
}

TEST_F(HydrographStoreTest, TheFileIsWrittenLineByLine) {
  tVOG saved;
  // Method 4 with velocity method 3 writes the longest tail: the R-factor, both distribution lines
  // and three velocities. Two ordinates keep the text short.
  make_record(&saved, 4, 0, 3, 2);
  StdoutCapture capture;
  ASSERT_EQ(vog_saveit(nullptr, &saved, " fdm_lines "), 0) << capture.stop();
  capture.stop();
  // The name given with blanks around it makes fdm_lines.vog. Each coordinate line holds the
  // edited flow and then the computed one, 12.5 and 10 for the second ordinate, with no time.
  EXPECT_EQ(orven_test::read_file(scratch_.file("fdm_lines.vog")),
            "ORVEN hydrograph file version 1\n"
            "Time interval:     1.000000\n"
            "Edited Time interval:     0.500000\n"
            "Computed Peak time:     1.000000\n"
            "Computed Peak amount:    10.000000\n"
            "Edited Peak time:     0.500000\n"
            "Edited Peak amount:    12.500000\n"
            "Computed Base time:     4.000000\n"
            "Edited Base time:     2.000000\n"
            "Computed Conc time:     3.000000\n"
            "Edited Conc time:     3.500000\n"
            "Computed Lag time:     1.250000\n"
            "Edited Lag time:     1.500000\n"
            "Basin Area:        73.50\n"
            "Number of coordinates: 2\n"
            "    0.000000     0.000000\n"
            "   12.500000    10.000000\n"
            "Algorithm: Fully Distributed Method\n"
            "Velocity Method: Flow Type Based\n"
            "Duration:      6 hours\n"
            "R-factor:     0.700000\n"
            "Distribution Time Interval:     0.033333\n"
            "Cell Sub-divisions:           10\n"
            "Overland flow:     0.480000\n"
            "Swale flow:     1.200000\n"
            "Channel flow:     2.250000\n"
            "End\n");
  free(saved.flowpoly);
  free(saved.restorepoly);
  str_free(saved.opened_hydro);
}

TEST_F(HydrographStoreTest, AFailedSaveLeavesNothingNew) {
  tVOG record;
  make_record(&record, 2, 0, 1);
  // Each name fails at a different point: no name at all, a file already there, a row already
  // there, and a slash that would lead out of the directory.
  struct save_case {
    const char *name;
    const char *message;
  } cases[] = {
      {"", "No name specified"},
      {"taken", "The file already exists"},
      {"in_table", "duplicate key"},
      {"a/b", "cannot name a hydrograph file"},
  };
  orven_test::write_file(scratch_.file("taken.vog"), "someone's\n");
  // The row's path differs from the one the save would use, so no file is in the way and the
  // refusal has to come from the table's unique name.
  ASSERT_TRUE(insert("in_table", VOG_CTA_ALGORITHM, nullptr, "/nowhere/in_table.vog"));
  for (const save_case &c : cases) {
    StdoutCapture capture;
    EXPECT_EQ(vog_saveit(nullptr, &record, c.name), 1) << c.name;
    std::string out = capture.stop();
    EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
  }
  // The one row is in_table from above; none of the four saves added another.
  EXPECT_EQ(count_rows(), "1");
  EXPECT_EQ(orven_test::read_file(scratch_.file("taken.vog")), "someone's\n");
  // The save refused by the table leaves no file under its own path either.
  EXPECT_FALSE(orven_test::file_exists(scratch_.file("in_table.vog")));
  // A directory where files cannot be made: the row goes again.
  str_free(vog_datapath);
  // Files cannot be created in /proc, not even by root, so the failure does not depend on who runs
  // the test.
  vog_datapath = str_new("/proc");
  StdoutCapture capture;
  EXPECT_EQ(vog_saveit(nullptr, &record, "unwritable"), 1);
  EXPECT_NE(capture.stop().find("Unable to create file"), std::string::npos);
  // A row left behind by the failed save would make this 2.
  EXPECT_EQ(count_rows(), "1");
  free(record.flowpoly);
  free(record.restorepoly);
}

}  // namespace
