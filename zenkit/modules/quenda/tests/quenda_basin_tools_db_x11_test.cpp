// quenda's basin tools on the test display against the cluster: the
// Features and colour dialogs, the raster query picking point after point,
// batch delineation from a file through its file dialog, and the polygon
// edits of the flow layer and the basins, driven by clicks through XTEST.
#include "quenda_session.h"

#include <Xm/FileSB.h>
#include <Xm/Text.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace {

// Cell centres of the world's 0.01-degree grid (north-west corner -100, 40).
double x_of(double column) {
  return -100.0 + (column + 0.5) * 0.01;
}
double y_of(double row) {
  return 40.0 - (row + 0.5) * 0.01;
}

// Vector colours for the chooser, as the launcher's file gives them.
const char COLORS[] =
    "VCOLOR01 =   0   0   0 \"Black\"\nVCOLOR02 = 255 255 255 \"White\"\n"
    "VCOLOR03 =   0   0 130 \"Blue - dark\"\nVCOLOR04 = 235   0   0 \"Red\"\n"
    "VCOLOR05 = 225 225   0 \"Yellow\"\n";

class QuendaToolsTest : public quenda_test::QuendaSession {
 protected:
  void SetUp() override {
    drain_top_rows_north();
    quenda_test::QuendaSession::SetUp();
  }
  // The entry tables outlive the application: their widgets go with it.
  void TearDown() override {
    quenda_test::QuendaSession::TearDown();
    for (tXBUTTON *table : {rasters_vu, piecons_vu, vectors_vu, vcolors_list, pcolors_list})
      for (int row = 0; table[row].label != nullptr; ++row) table[row].button = nullptr;
    free(major_river_list);
    major_river_list = nullptr;
    number_of_major_rivs = 0;
  }

  // The flow layer opened writable and a new basin layer on it.
  void new_basin_layer() {
    open_flow("world_flow");
    menu({eFILE, eF_NEW, eF_NEWBFD});
    ASSERT_TRUE(pump_until([] { return ok_to_close_basin != 0; }));
    pump();
  }

  // Runs a batch of `lines` through Batch Delineation...'s file dialog.
  void run_batch(const std::vector<std::string> &lines) {
    const std::string path = config_dir_.file("points.txt");
    {
      std::ofstream out(path);
      for (const std::string &line : lines) out << line << "\n";
    }
    menu({eDELIN, eD_BATCH});
    Widget shell = dialog("Batch Delineation");
    ASSERT_NE(shell, nullptr);
    std::vector<Widget> boxes = widgets(shell, xmFileSelectionBoxWidgetClass);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(XtIsManaged(XmFileSelectionBoxGetChild(boxes[0], XmDIALOG_HELP_BUTTON)));
    Widget text = XmFileSelectionBoxGetChild(boxes[0], XmDIALOG_TEXT);
    XmTextSetString(text, const_cast<char *>(path.c_str()));
    screenshot(shell, "quenda_batch_dialog");
    zenkit_test::click(context_, XmFileSelectionBoxGetChild(boxes[0], XmDIALOG_OK_BUTTON));
    pump(300);
  }

  // The toggle of a view entry.
  void toggle(const tXBUTTON *table, int entry) {
    ASSERT_NE(table[entry].button, nullptr) << entry;
    zenkit_test::click(context_, table[entry].button);
    pump(200);
  }

  std::string box_text(ADDR dialog, int item) {
    const char *text = get_textdata(dialog, item);
    return text != nullptr ? text : "";
  }

  // A closed polygon of the corners, the last closing it with button 2.
  void digitise(const std::vector<std::pair<double, double>> &corners) {
    for (size_t i = 0; i < corners.size(); ++i)
      click_map(corners[i].first, corners[i].second, i + 1 < corners.size() ? 1 : 2);
    pump(200);
  }

  // The corners of the cells rows r0..r1, columns c0..c1 (a little inside).
  std::vector<std::pair<double, double>> cells(int r0, int c0, int r1, int c1) {
    const double w = x_of(c0) - 0.004, e = x_of(c1) + 0.004;
    const double n = y_of(r0) + 0.004, s = y_of(r1) - 0.004;
    return {{w, n}, {e, n}, {e, s}, {w, s}};
  }

  // What the map's window shows: every pixel of the canvas, row by row.
  std::vector<unsigned long> shown_map() {
    XSync(XtDisplay(canvas), False);
    Dimension width = 0, height = 0;
    XtVaGetValues(canvas, XmNwidth, &width, XmNheight, &height, NULL);
    XImage *image =
        XGetImage(XtDisplay(canvas), XtWindow(canvas), 0, 0, width, height, AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    if (image == nullptr) return pixels;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
  }

  // The pixel the map's window shows at a longitude and latitude.
  unsigned long shown_at(double longitude, double latitude) {
    int x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(canvas, XmNwidth, &width, XmNheight, &height, NULL);
    if (!quenda_test::canvas_position(application, longitude, latitude, &x, &y) || x < 0 || y < 0 ||
        x >= width || y >= height) {
      ADD_FAILURE() << longitude << " " << latitude << " is off the canvas";
      return ~0UL;
    }
    XImage *image = XGetImage(XtDisplay(canvas), XtWindow(canvas), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0UL;
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel;
  }

  basin_info basin(uint32_t id) {
    basin_info record;
    memset(&record, 0, sizeof record);
    EXPECT_TRUE(read_basin_record(id, &record)) << id;
    return record;
  }
};

TEST_F(QuendaToolsTest, FeaturesShowOneRasterAnyVectorsAndTheMajorRivers) {
  start(COLORS);
  menu({eVIEW, eV_FEATURES});
  Widget shell = dialog("Features");
  ASSERT_NE(shell, nullptr);
  // Without a basin or flow layer their entries are grey; absent layers too
  EXPECT_FALSE(XtIsSensitive(rasters_vu[RASTER_VU_BASINS].button));
  EXPECT_FALSE(XtIsSensitive(rasters_vu[RASTER_VU_OPENED_FLOW].button));
  EXPECT_FALSE(XtIsSensitive(rasters_vu[RASTER_VU_LANDUSE].button));
  EXPECT_FALSE(XtIsSensitive(vectors_vu[VECTOR_VU_BASINS].button));
  EXPECT_FALSE(XtIsSensitive(piecons_vu[PIECON_VU_STATIONS].button));
  EXPECT_TRUE(XtIsSensitive(rasters_vu[RASTER_VU_ELEVATION].button));
  EXPECT_TRUE(XtIsSensitive(rasters_vu[RASTER_VU_NONE].button));
  EXPECT_TRUE(XtIsSensitive(vectors_vu[4].button));
  EXPECT_EQ(vectors_vu[VECTOR_VU_RFCS].state, 1);

  // One raster at a time: Elevation, replaced by Slope, removed by None
  toggle(rasters_vu, RASTER_VU_ELEVATION);
  EXPECT_EQ(drawn_raster, glays[QUENDA_ROW_ELEVATION].idx);
  toggle(rasters_vu, RASTER_VU_SLOPE);
  EXPECT_EQ(drawn_raster, glays[QUENDA_ROW_SLOPE].idx);
  EXPECT_EQ(rasters_vu[RASTER_VU_ELEVATION].state, 0);
  toggle(rasters_vu, RASTER_VU_NONE);
  EXPECT_EQ(drawn_raster, 0);

  // Major Rivers: the list made once, the long reach drawn, not the short
  const Pixel long_before = get_viewer_pixel(application, x_of(2), 39.935);
  const Pixel short_before = get_viewer_pixel(application, -99.935, y_of(2));
  EXPECT_EQ(major_river_list, nullptr);
  toggle(vectors_vu, 4);
  ASSERT_NE(major_river_list, nullptr);
  EXPECT_EQ(number_of_major_rivs, 1);
  EXPECT_EQ(major_river_list[0], 1);
  EXPECT_NE(get_viewer_pixel(application, x_of(2), 39.935), long_before);
  EXPECT_EQ(get_viewer_pixel(application, -99.935, y_of(2)), short_before);
  screenshot(parent, "quenda_major_rivers");
  const int32_t *made = major_river_list;
  toggle(vectors_vu, 4);
  EXPECT_EQ(vectors_vu[4].state, 0);
  EXPECT_EQ(get_viewer_pixel(application, x_of(2), 39.935), long_before);
  toggle(vectors_vu, 4);
  EXPECT_EQ(major_river_list, made) << "the major rivers were selected again";
  // All Rivers draws the short reach too
  toggle(vectors_vu, 3);
  EXPECT_NE(get_viewer_pixel(application, -99.935, y_of(2)), short_before);
  screenshot(shell, "quenda_features");
}

TEST_F(QuendaToolsTest, ColourDialogsStartOnAShownLayerAndApply) {
  start(COLORS);
  // Vector Colors starts on the first shown vector layer: RFCs
  menu({eVIEW, eV_SYSCOLORS, eV_VCOLORS});
  Widget shell = dialog("Vector Colors");
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(selected_vector_layer, QUENDA_ROW_RFCS);
  EXPECT_EQ(vcolors_list[VECTOR_VU_RFCS].state, 1);
  EXPECT_FALSE(XtIsSensitive(vcolors_list[VECTOR_VU_BASINS].button));
  EXPECT_FALSE(XtIsSensitive(vcolors_list[2].button));  // Ref. Basins absent
  screenshot(shell, "quenda_vector_colors");

  // All Rivers, not shown, made red: its colour changes
  zenkit_test::click(context_, vcolors_list[3].button);
  pump();
  EXPECT_EQ(selected_vector_layer, QUENDA_ROW_RIVERS);
  std::vector<Widget> lists = widgets(shell, xmListWidgetClass);
  ASSERT_EQ(lists.size(), 1u);
  choose(lists[0], "Red");
  zenkit_test::click(context_, button(shell, "Apply"));
  pump();
  const char *color = get_layer_data(application, glays[QUENDA_ROW_RIVERS].idx, "C");
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(std::string(color), "Red");
  zenkit_test::click(context_, button(shell, "Close"));
  pump();
  EXPECT_EQ(selected_vector_layer, 0);

  // With no vector shown it starts on the first entry that can be chosen
  menu({eVIEW, eV_FEATURES});
  ASSERT_NE(dialog("Features"), nullptr);
  toggle(vectors_vu, VECTOR_VU_RFCS);
  ASSERT_EQ(vectors_vu[VECTOR_VU_RFCS].state, 0);
  menu({eVIEW, eV_SYSCOLORS, eV_VCOLORS});
  ASSERT_NE(dialog("Vector Colors"), nullptr);
  EXPECT_EQ(selected_vector_layer, QUENDA_ROW_RIVERS);
  EXPECT_EQ(vcolors_list[3].state, 1);
  EXPECT_EQ(vcolors_list[VECTOR_VU_RFCS].state, 0);

  // The error dialogs (modal) last.  Point Colors without stations or a
  // basin layer:
  menu({eVIEW, eV_SYSCOLORS, eV_PCOLORS});
  EXPECT_EQ(error_message(), "No Points Available");
  // Without a flow layer the polygon edits are refused
  double ring[] = {x_of(1), y_of(1), x_of(2), y_of(1), x_of(2), y_of(2), x_of(1), y_of(1)};
  EXPECT_EQ(edit_basin(application, 2, 4, ring), -4);
  EXPECT_EQ(error_message(), "Programmer did not ensure flow direction GIS layer opened");
}

TEST_F(QuendaToolsTest, RasterQueryPicksPointAfterPointUntilClosed) {
  start();
  menu({eQUER, eQ_RASTER});
  Widget shell = dialog("Query Raster Layers");
  ASSERT_NE(shell, nullptr);
  ADDR q = query_rasters_dialog_id;
  ASSERT_NE(q, nullptr);
  move_aside(shell);
  // No flow layer open: its caption grey; no basin layer: Basin ID grey
  EXPECT_FALSE(XtIsSensitive(*get_bullet_widget_ptr(q, queras_list[8].n1)));
  EXPECT_FALSE(XtIsSensitive(*get_bullet_widget_ptr(q, queras_list[4].n2)));
  EXPECT_TRUE(XtIsSensitive(*get_bullet_widget_ptr(q, queras_list[6].n1)));

  // Cell row 2, column 3: elevation 277, accumulation 1.5, slope 6
  click_map(x_of(3), y_of(2));
  ASSERT_TRUE(pump_until([] { return query_rasters_filled != 0; }));
  EXPECT_EQ(box_text(q, queras_list[6].n2), "277");
  EXPECT_EQ(box_text(q, queras_list[7].n2), "2");
  EXPECT_EQ(box_text(q, queras_list[9].n2), "6");
  EXPECT_EQ(box_text(q, queras_list[3].n2), "180");
  EXPECT_EQ(box_text(q, queras_list[8].n2), "");
  EXPECT_NE(box_text(q, queras_list[1].n2).find("39"), std::string::npos);
  EXPECT_NE(box_text(q, queras_list[2].n2).find("99"), std::string::npos);
  screenshot(shell, "quenda_query_rasters");

  // The next pick without asking again: row 5, column 1
  click_map(x_of(1), y_of(5));
  pump_until([&] { return box_text(q, queras_list[6].n2) == "249"; });
  EXPECT_EQ(box_text(q, queras_list[6].n2), "249");

  // English units relabel and convert; metric restores
  menu({eOPTS, eO_DISPLAY});
  ASSERT_NE(dialog("Display Options"), nullptr);
  zenkit_test::click(context_, opts_units_list[1].button);
  pump();
  EXPECT_EQ(box_text(q, queras_list[6].n2), "817");
  EXPECT_EQ(text_of(*get_bullet_widget_ptr(q, queras_list[6].n3)), "ft");
  EXPECT_EQ(text_of(*get_bullet_widget_ptr(q, queras_list[7].n3)), "sq mi");
  zenkit_test::click(context_, opts_units_list[2].button);
  pump();
  EXPECT_EQ(box_text(q, queras_list[6].n2), "249");
  EXPECT_EQ(text_of(*get_bullet_widget_ptr(q, queras_list[6].n3)), "m");

  // Closed: a pick on the map changes nothing
  zenkit_test::click(context_, button(shell, "Close"));
  pump();
  EXPECT_FALSE(query_rasters_filled);
  click_map(x_of(3), y_of(2));
  pump();
  EXPECT_FALSE(query_rasters_filled);
  EXPECT_EQ(box_text(q, queras_list[6].n2), "249");
}

// The batch: B first in the file but lowest (cell row 8, column 4: 216 m),
// A (6, 3: 237 m) without its description after B's, C (3, 8: 262 m)
// without Coms ID, D of type x.
const std::vector<std::string> BATCH = {
    "/ points of the world, decimal degrees, west longitudes",
    "/LATBASE = 10",
    "/LONBASE = 10",
    "",
    "|CB001|BBBB|TUL|GRP|f|39.915|||99.955|||first basin||user b",
    "|CA001|AAAA|TUL|GRP|d|39.935|||99.965",
    "||CCCC|TUL|GRP|F|39.965|||99.915",
    "|CD001|DDDD|TUL|GRP|x|39.955|||99.905"};

TEST_F(QuendaToolsTest, BatchDelineatesHighestFirstFromItsFile) {
  start("SNAP = No\nMOVE = No\n");
  new_basin_layer();
  orven_test::StdoutCapture first_capture;
  run_batch(BATCH);
  const std::string first = first_capture.stop();
  // D is named, once; the empty line and the comment are not
  EXPECT_NE(first.find("Function:  process_new_basins\nBatch delineation file " +
                       config_dir_.file("points.txt") +
                       ": 1 line refused\nLine 8: the point type is neither \"f\" nor \"d\"\n"),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find("Function:  process_new_basins"),
            first.rfind("Function:  process_new_basins"))
      << first;
  ASSERT_EQ(number_basins, 3);
  // C, A, B; D never
  basin_info c = basin(1), a = basin(2), b = basin(3);
  EXPECT_STREQ(c.name, "CCCC");
  EXPECT_STREQ(c.ch5_id, "C0003");
  EXPECT_STREQ(c.type, "f");
  EXPECT_STREQ(a.name, "AAAA");
  EXPECT_STREQ(a.type, "d");
  EXPECT_STREQ(a.description, "") << "the previous record's description was kept";
  EXPECT_STREQ(a.attribute, "");
  EXPECT_STREQ(b.name, "BBBB");
  EXPECT_STREQ(b.description, "first basin");
  EXPECT_STREQ(b.attribute, "user b");
  // The engine records "new" as none
  EXPECT_STREQ(b.adjustment, "none");
  EXPECT_EQ(b.stream_id, 0);
  EXPECT_NEAR(b.outlet_lng_user, -99.955, 1e-9);
  EXPECT_NEAR(b.outlet_lat_user, 39.915, 1e-9);
  EXPECT_STREQ(b.rfc, "ABRFC");
  EXPECT_EQ(basin_changes_not_saved, 1);
  EXPECT_FALSE(grey_items().count(eF_SAVE));
  screenshot(parent, "quenda_batch_basins");

  // Snapping on: the point moves onto the north-south reach
  bSnap = True;
  run_batch({"/LATBASE = 10", "/LONBASE = 10", "|CE001|EEEE|TUL|GRP|f|39.955|||99.925"});
  ASSERT_EQ(number_basins, 4);
  basin_info e = basin(4);
  EXPECT_STREQ(e.adjustment, "snapped");
  EXPECT_EQ(e.stream_id, 2);
  EXPECT_NEAR(e.outlet_lng_adj, -99.935, 1e-6);

  // A file that cannot be opened is said by name, the batch ends: a fifo
  // or a directory at once (a fifo read blocking would hold the window
  // until another program wrote to it twice; the alarm fails the test then)
  const std::string fifo = config_dir_.file("points.fifo"), folder = config_dir_.file("points.d");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  alarm(60);
  struct {
    std::string path, report;
  } refused[] = {
      {"/no/such/points.txt",
       "MessageID: 2\nUnable to open file /no/such/points.txt\n"
       "No such file or directory\n"},
      {fifo, "MessageID: 2\nUnable to open file " + fifo + "\nNot a regular file\n"},
      {folder, "MessageID: 2\nUnable to open file " + folder + "\nIs a directory\n"},
      // It opens, but fails on read: nothing is made of it.
      {"/proc/self/mem", "MessageID: 3\nUnable to read file /proc/self/mem\nInput/output error\n"},
  };
  for (const auto &r : refused) {
    snprintf(rcc.import_file, sizeof rcc.import_file, "%s", r.path.c_str());
    orven_test::StdoutCapture capture;
    EXPECT_EQ(process_new_basins(), -1) << r.path;
    std::string out = capture.stop();
    EXPECT_NE(out.find("Function:  process_new_basins\n" + r.report), std::string::npos) << out;
  }
  alarm(0);
  EXPECT_EQ(number_basins, 4);

  // A file saved as UTF-16 is refused once, as a whole, by name.
  using namespace std::string_literals;
  const std::string utf16 = config_dir_.file("points16.txt");
  std::string bytes = "\xff\xfe"s;
  for (char c : std::string("|CU001|UUUU|TUL|GRP|f|39.915|||99.955\n"))
    bytes += std::string(1, c) + '\0';
  orven_test::write_file(utf16, bytes + bytes.substr(2) + bytes.substr(2));
  snprintf(rcc.import_file, sizeof rcc.import_file, "%s", utf16.c_str());
  orven_test::StdoutCapture capture;
  EXPECT_EQ(process_new_basins(), -1);
  const std::string out = capture.stop();
  EXPECT_NE(out.find("Function:  process_new_basins\nMessageID: 3\nBatch delineation file " +
                     utf16 + " is not plain text: it begins with a UTF-16 byte-order mark\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Function:"), out.rfind("Function:")) << out;
  EXPECT_EQ(number_basins, 4);
}

// A batch file saved with a UTF-8 byte-order mark, as editors on other
// systems save it, delineates as without the mark: its first line is the
// header that sets the separator, not a record dropped in silence with
// every comma-separated record after it (the batch said "Ready" and made
// nothing).
TEST_F(QuendaToolsTest, BatchFileWithAByteOrderMarkReadsAsWithout) {
  start("SNAP = No\nMOVE = No\n");
  new_basin_layer();
  orven_test::StdoutCapture capture;
  run_batch({"\xEF\xBB\xBF/FS = ','", "/LATBASE = 10", "/LONBASE = 10",
             ",CB001,BBBB,TUL,GRP,f,39.915,,,99.955", ",CA001,AAAA,TUL,GRP,d,39.935,,,99.965"});
  const std::string out = capture.stop();
  EXPECT_EQ(out.find("Function:  process_new_basins"), std::string::npos) << out;
  ASSERT_EQ(number_basins, 2) << out;
  std::vector<std::string> names;
  for (uint32_t id = 1; id <= 2; ++id) names.push_back(basin(id).name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"AAAA", "BBBB"}));
  // The map with the two basins, kept beside the build for a look.
  const std::string shot =
      orven_test::save_window_png(XtDisplay(parent), XtWindow(parent), "quenda_batch_marked");
  ASSERT_FALSE(shot.empty());
  mkdir(QUENDA_SHOT_DIR, 0755);
  orven_test::write_file(std::string(QUENDA_SHOT_DIR) + "/quenda_batch_marked.png",
                         orven_test::read_file(shot));
}

// A line longer than the filer's buffer is one record: its tail, which
// reads like a record, makes no basin, and the columns it adds past the
// fifteenth refuse the line by name (a description that holds the
// separator reads so, and would put its rest into the user attribute).  Points beyond the forecast
// centre's extents and coordinates that are no numbers are reported and skipped, the batch going on
// with the next record; snapping is on, so a far point would have been moved onto a reach and
// delineated.
TEST_F(QuendaToolsTest, BatchReadsLongLinesWholeAndSkipsFarPointsAndLetters) {
  start("SNAP = Yes\nMOVE = No\n");
  new_basin_layer();
  const std::string head = "|CL001|LONG|TUL|GRP|f|39.915|||99.955|||";
  const std::string tail = "|CP001|PHANT|TUL|GRP|f|39.955|||99.925";
  // The tail starts where the filer's buffer of 3998 bytes ends
  const std::string long_line = head + std::string(3998 - head.size(), 'd') + tail;
  ASSERT_EQ(long_line.size(), 3998 + tail.size());
  // The reports go to standard output in these sessions, in file order.  A
  // line holding a NUL byte is refused whole: read as text, its point would
  // be 0,0 (the last line, so that the records' count must take it in).
  using namespace std::string_literals;
  orven_test::StdoutCapture capture;
  run_batch({"/LATBASE = 10", "/LONBASE = 10", long_line, "|CF001|FARN|TUL|GRP|f|89|||179",
             "|CX001|LETT|TUL|GRP|f|abc|||99.95", "|CF002|FARW|TUL|GRP|f|35|||105.5",
             "|CA001|AAAA|TUL|GRP|d|39.935|||99.965", "|CN001|NU\0L2|TUL|GRP|f|39.955|||99.925"s});
  const std::string out = capture.stop();
  // One report of them all, in file order, each with its line.
  const std::string report = "Function:  process_new_basins\nBatch delineation file " +
                             config_dir_.file("points.txt") +
                             ": 5 lines refused\n"
                             "Line 3: more than 15 columns (a text that holds the separator "
                             "'|'?)\n"
                             "Line 4: Discharge point (89.000000,-179.000000) selected outside "
                             "of RFC boundary\n"
                             "Line 5: the latitude \"abc\" is not a number\n"
                             "Line 6: Discharge point (35.000000,-105.500000) selected outside "
                             "of RFC boundary\n"
                             "Line 8 holds a NUL byte\n";
  EXPECT_NE(out.find(report), std::string::npos) << out;
  EXPECT_EQ(out.find("Function:  process_new_basins"), out.rfind("Function:  process_new_basins"))
      << "more than one report\n"
      << out;
  EXPECT_EQ(out.find("PHANT"), std::string::npos) << out;
  EXPECT_EQ(out.find("(0.000000,"), std::string::npos) << out;
  screenshot(parent, "quenda_batch_far_points");
  ASSERT_EQ(number_basins, 1);
  EXPECT_STREQ(basin(1).name, "AAAA");

  // A description that holds the separator: the line is named, whether or
  // not it reaches the user attribute's column; the same texts with
  // another separator make the basin
  struct {
    std::vector<std::string> lines;
    const char *refused;  // nullptr: delineated
  } descriptions[] = {
      {{"/LATBASE = 10", "/LONBASE = 10",
        "|CB001|BBBB|TUL|GRP|f|39.915|||99.955|||first | basin||user b"},
       "Line 3: more than 15 columns (a text that holds the separator '|'?)\n"},
      {{"/LATBASE = 10", "/LONBASE = 10", "/FS = ';'",
        ";CB001;BBBB;TUL;GRP;f;39.915;;;99.955;;;first | basin;;user b"},
       nullptr},
  };
  for (const auto &d : descriptions) {
    orven_test::StdoutCapture described;
    run_batch(d.lines);
    const std::string said = described.stop();
    if (d.refused != nullptr) {
      EXPECT_NE(said.find(": 1 line refused\n" + std::string(d.refused)), std::string::npos)
          << said;
      EXPECT_EQ(number_basins, 1);
    } else {
      EXPECT_EQ(said.find("refused"), std::string::npos) << said;
      ASSERT_EQ(number_basins, 2);
      EXPECT_STREQ(basin(2).description, "first | basin");
      EXPECT_STREQ(basin(2).attribute, "user b");
    }
  }
}

TEST_F(QuendaToolsTest, PolygonsEditTheFlowLayerAndTheBasins) {
  start("SNAP = No\nMOVE = No\n");
  new_basin_layer();
  orven_test::StdoutCapture capture;
  run_batch(BATCH);
  const std::string out = capture.stop();
  // D is named, once; the empty line and the comment are not
  EXPECT_NE(out.find("Function:  process_new_basins\nBatch delineation file " +
                     config_dir_.file("points.txt") +
                     ": 1 line refused\nLine 8: the point type is neither \"f\" nor \"d\"\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Function:  process_new_basins"), out.rfind("Function:  process_new_basins"))
      << out;
  ASSERT_EQ(number_basins, 3);

  // A non-contributing area away from every basin: applied at once
  EXPECT_EQ(flow_changes_not_saved, 0);
  menu({eEDIT, eE_DEFINE});
  digitise(cells(4, 10, 6, 11));
  ASSERT_TRUE(pump_until([] { return flow_changes_not_saved != 0; }));
  EXPECT_EQ(listbox1, nullptr);

  // Undefine over it twice: the first puts the codes back, the second finds
  // no non-contributing cell and says so (before, it said nothing).
  const struct {
    const char *name;
    const char *said;  // the status line once the edit is done
  } undefines[] = {{"over the area", "Ready"},
                   {"over it again", "No non-contributing cells were found inside the polygon"}};
  for (const auto &u : undefines) {
    SCOPED_TRACE(u.name);
    menu({eEDIT, eE_UNDEFINE});
    digitise(cells(4, 10, 6, 11));
    EXPECT_TRUE(pump_until([&] {
      return orven_test::label_text(lstatus).find(u.said) != std::string::npos;
    })) << orven_test::label_text(lstatus);
    EXPECT_EQ(listbox1, nullptr);
  }
  screenshot(parent, "quenda_nothing_to_undefine");
  menu({eEDIT, eE_DEFINE});
  digitise(cells(4, 10, 6, 11));
  EXPECT_TRUE(pump_until(
      [] { return orven_test::label_text(lstatus).find("Ready") != std::string::npos; }));

  // One over basin A: the Edit NCA dialog, the area preselected in To
  menu({eEDIT, eE_DEFINE});
  digitise(cells(3, 3, 4, 3));
  Widget shell = dialog("Edit NCA");
  ASSERT_NE(shell, nullptr);
  ASSERT_NE(listbox1, nullptr);
  EXPECT_EQ(orven_test::list_items(listbox2), std::vector<std::string>{"Non-Contributing Area"});
  int *positions = nullptr, count = 0;
  EXPECT_TRUE(XmListGetSelectedPos(listbox2, &positions, &count));
  EXPECT_EQ(count, 1);
  XtFree(reinterpret_cast<char *>(positions));
  unsigned char policy = 0;
  XtVaGetValues(listbox1, XmNselectionPolicy, &policy, NULL);
  EXPECT_EQ(policy, XmMULTIPLE_SELECT);
  screenshot(shell, "quenda_edit_nca");
  zenkit_test::click(context_, button(shell, "Cancel"));
  pump();
  EXPECT_EQ(listbox1, nullptr);

  // Modify Basin Boundary over A and B: A's cells in the polygon go to B
  menu({eEDIT, eE_MODIFY});
  digitise(cells(3, 3, 4, 4));
  shell = dialog("Modify Basin Boundary");
  ASSERT_NE(shell, nullptr);
  std::vector<std::string> from = orven_test::list_items(listbox1);
  EXPECT_NE(std::find(from.begin(), from.end(), "Basin AAAA"), from.end());
  EXPECT_NE(std::find(from.begin(), from.end(), "Basin BBBB"), from.end());
  XtVaGetValues(listbox2, XmNselectionPolicy, &policy, NULL);
  EXPECT_NE(policy, XmMULTIPLE_SELECT);
  choose(listbox1, "Basin AAAA");
  choose(listbox2, "Basin BBBB");
  screenshot(shell, "quenda_modify_boundary");
  const double area_before = basin(3).local_area;
  zenkit_test::click(context_, button(shell, "OK"));
  ASSERT_TRUE(pump_until([] { return listbox1 == nullptr; }));
  EXPECT_GT(basin(3).local_area, area_before);
  screenshot(parent, "quenda_after_edits");

  // Without a basin layer Modify Basin Boundary is refused (the error
  // dialog is modal: last)
  double ring[] = {x_of(1), y_of(1), x_of(2), y_of(1), x_of(2), y_of(2), x_of(1), y_of(1)};
  ok_to_close_basin = 0;
  EXPECT_EQ(edit_basin(application, 1, 4, ring), -3);
  ok_to_close_basin = 1;
  EXPECT_EQ(error_message(), "Programmer did not ensure basin GIS layer opened");
}

// Cells given by hand to a basin, then a non-contributing area defined and
// undefined in that basin, through the menus and dialogs as a user does
// it.  Everything drains south: A is the column of cells above (6,3), B
// that above (8,4).  A's cells (3,3) and (4,3) given to B drain into A,
// so B's rebuild from its outlet never reaches them; the area at B's top
// cell leaves that cell out of B (B leaves such areas out) while it
// stands.  Every cell that was in a basin is in one after each edit, the
// given cells B's, and every basin's area is that of its cells.  Before,
// the given cells went to no basin and B's area fell by theirs.
TEST_F(QuendaToolsTest, CellsGivenByHandStayInABasinThroughEditNca) {
  start("SNAP = No\nMOVE = No\n");
  new_basin_layer();
  {
    orven_test::StdoutCapture capture;
    run_batch(BATCH);
    capture.stop();
  }
  ASSERT_EQ(number_basins, 3);
  const int32_t rows = basin_raster_header.number_of_rows;
  const int32_t columns = basin_raster_header.number_of_columns;
  auto pixels = [&] {
    std::vector<int32_t> all;
    for (int32_t r = 0; r < rows; ++r) {
      EXPECT_TRUE(read_raster_file(r, &basin_raster_header));
      for (int32_t c = 0; c < columns; ++c)
        all.push_back(static_cast<int32_t>(basin_raster_header.data[c]));
    }
    return all;
  };
  auto at = [&](int32_t r, int32_t c) { return static_cast<size_t>(r * columns + c); };
  // An item of a list selected by a click, unless it is selected already
  auto selected = [&](Widget list, const std::string &item) {
    const std::vector<std::string> items = orven_test::list_items(list);
    const auto found = std::find(items.begin(), items.end(), item);
    ASSERT_NE(found, items.end()) << item;
    if (!XmListPosSelected(list, static_cast<int>(found - items.begin()) + 1)) choose(list, item);
  };
  // Every cell in a basin before in one now, but the area's while it
  // stands; each basin's area that of its cells
  int32_t top = 0;
  auto kept = [&](const std::vector<int32_t> &before, bool area_stands, const char *after) {
    SCOPED_TRACE(after);
    const std::vector<int32_t> now = pixels();
    std::map<int32_t, double> counted;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        if (now[at(r, c)] != 0)
          counted[std::abs(now[at(r, c)])] += pixel_area(y_of(r), 0.01, 0.01) / 1e6;
        if (before[at(r, c)] == 0 || now[at(r, c)] != 0 || (area_stands && c == 4 && r == top))
          continue;
        ADD_FAILURE() << "cell (" << r << "," << c << ") of basin " << before[at(r, c)]
                      << " is in no basin";
      }
    for (const auto &[id, area] : counted)
      EXPECT_NEAR(basin(static_cast<uint32_t>(id)).local_area, area, 1e-9) << "basin " << id;
  };
  const std::vector<int32_t> at_start = pixels();
  const int32_t a = at_start[at(6, 3)], b = at_start[at(8, 4)];
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_EQ(at_start[at(3, 3)], a);
  ASSERT_EQ(at_start[at(4, 3)], a);
  while (top < rows && at_start[at(top, 4)] != b) ++top;
  ASSERT_LE(top, 3);

  // Modify Basin Boundary: (3,3) and (4,3) from A to B
  menu({eEDIT, eE_MODIFY});
  digitise(cells(3, 3, 4, 4));
  Widget shell = dialog("Modify Basin Boundary");
  ASSERT_NE(shell, nullptr);
  choose(listbox1, "Basin AAAA");
  choose(listbox2, "Basin BBBB");
  zenkit_test::click(context_, button(shell, "OK"));
  ASSERT_TRUE(pump_until([] { return listbox1 == nullptr; }));
  const std::vector<int32_t> moved = pixels();
  ASSERT_EQ(moved[at(3, 3)], -b);
  ASSERT_EQ(moved[at(4, 3)], -b);
  kept(at_start, false, "the move");

  // Define Non-Contributing Areas at B's top cell
  menu({eEDIT, eE_DEFINE});
  digitise(cells(top, 4, top, 4));
  shell = dialog("Edit NCA");
  ASSERT_NE(shell, nullptr);
  selected(listbox1, "Basin BBBB");
  screenshot(shell, "quenda_define_given_cells");
  zenkit_test::click(context_, button(shell, "OK"));
  ASSERT_TRUE(pump_until([] { return listbox1 == nullptr; }))
      << error_message() << (user_msg.text != nullptr ? user_msg.text : "") << " "
      << (user_msg.function != nullptr ? user_msg.function : "") << " " << user_msg.id;
  EXPECT_EQ(fatal_error, 0);
  kept(moved, true, "the area defined");
  EXPECT_EQ(pixels()[at(3, 3)], -b);
  EXPECT_EQ(pixels()[at(4, 3)], -b);

  // Undefined over the same place, choosing B and No Basin
  menu({eEDIT, eE_UNDEFINE});
  digitise(cells(top, 4, top + 1, 4));
  shell = dialog("Edit NCA");
  ASSERT_NE(shell, nullptr);
  selected(listbox1, "Basin BBBB");
  pump(800);  // two clicks, not a double click
  selected(listbox1, "No Basin");
  {
    int *positions = nullptr, count = 0;
    XmListGetSelectedPos(listbox1, &positions, &count);
    XtFree(reinterpret_cast<char *>(positions));
    ASSERT_EQ(count, 2);
  }
  screenshot(shell, "quenda_undefine_given_cells");
  zenkit_test::click(context_, button(shell, "OK"));
  ASSERT_TRUE(pump_until([] { return listbox1 == nullptr; }))
      << error_message() << (user_msg.text != nullptr ? user_msg.text : "") << " "
      << (user_msg.function != nullptr ? user_msg.function : "") << " " << user_msg.id;
  EXPECT_EQ(fatal_error, 0);
  kept(at_start, false, "the area undefined");
  EXPECT_EQ(pixels()[at(3, 3)], -b);
  EXPECT_EQ(pixels()[at(4, 3)], -b);
  screenshot(parent, "quenda_given_cells_kept");
}

// A flow layer opened writable without a basin layer: a Define
// Non-Contributing Areas polygon of two clicks is refused with the session
// usable, and the area defined before it is saved under a new name.
// Before, the refusal stopped the engine ("Unable to allocate journal of
// the changes to put back memory") and the save was refused, so the edit
// was lost with the flow layer.
TEST_F(QuendaToolsTest, AFlowLayerAloneKeepsItsEditsAfterARefusedPolygon) {
  start("SNAP = No\nMOVE = No\n");
  open_flow("world_flow");
  ASSERT_NE(ok_to_close_flow, 0);
  ASSERT_EQ(ok_to_close_basin, 0);
  // A raster on the map, which the edit redraws: its colours where its
  // cells are
  menu({eVIEW, eV_FEATURES});
  Widget features = dialog("Features");
  ASSERT_NE(features, nullptr);
  move_aside(features);
  toggle(rasters_vu, RASTER_VU_ELEVATION);
  ASSERT_EQ(drawn_raster, glays[QUENDA_ROW_ELEVATION].idx);
  // Cells away from the polygons, and a point off the raster (the canvas
  // background)
  const std::vector<std::pair<double, double>> kept = {
      {x_of(1), y_of(1)}, {x_of(8), y_of(3)}, {x_of(12), y_of(9)}, {-100.01, y_of(5)}};
  std::vector<unsigned long> colours;
  for (const auto &point : kept) colours.push_back(shown_at(point.first, point.second));
  EXPECT_GT(std::set<unsigned long>(colours.begin(), colours.end()).size(), 1u);
  screenshot(parent, "quenda_flow_alone_shown");

  menu({eEDIT, eE_DEFINE});
  digitise(cells(4, 10, 6, 11));
  ASSERT_TRUE(pump_until([] { return flow_changes_not_saved != 0; }));
  screenshot(parent, "quenda_flow_alone_defined");
  // The window shows the map as a full redraw draws it: the polygon erased
  // with the edit, not left over the new codes
  const std::vector<unsigned long> defined = shown_map();
  redraw_viewer(application, 1);
  pump();
  EXPECT_EQ(shown_map(), defined);

  // Two clicks: three vertices with the closing one (the engine reports
  // on standard output in these tests)
  menu({eEDIT, eE_DEFINE});
  std::string out;
  {
    orven_test::StdoutCapture capture;
    digitise({{x_of(2), y_of(2)}, {x_of(3), y_of(3)}});
    out = capture.stop();
  }
  EXPECT_NE(out.find("Insufficient number of vertices"), std::string::npos) << out;
  EXPECT_EQ(out.find("journal"), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(flow_changes_not_saved, 1);
  screenshot(parent, "quenda_flow_alone_refused");
  // The map as before the refusal, not black: each kept cell in its
  // colour, the window what a full redraw of the map draws
  for (size_t k = 0; k < kept.size(); ++k)
    EXPECT_EQ(shown_at(kept[k].first, kept[k].second), colours[k]) << k;
  EXPECT_EQ(shown_map(), defined);
  redraw_viewer(application, 1);
  pump();
  EXPECT_EQ(shown_map(), defined);

  Widget shell = save_as_typed(eF_SFLOW, " Save the Flow Layer ", {"flow_copy", "flow_copy"});
  ASSERT_NE(shell, nullptr);
  screenshot(shell, "quenda_flow_alone_save_as");
  zenkit_test::click(context_, button(shell, "Save"));
  const std::string saved =
      "select count(*) from " + schema() + ".product where layer = 'flow_copy' and status = 1";
  ASSERT_TRUE(pump_until([&] { return query_value(saved) == "1"; }));
  pump();
  EXPECT_EQ(flow_changes_not_saved, 0);
  EXPECT_EQ(fatal_error, 0);
  screenshot(parent, "quenda_flow_alone_saved");
  // The stored copy holds the area: the cells' codes plus 10
  raster_header h;
  init_raster_header(&h);
  char layer[] = "flow_copy";
  char path[ORVEN_PATH_SIZE] = "";
  ASSERT_TRUE(get_GIS_file(layer, path));
  ASSERT_TRUE(read_raster_header(path, &h));
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &h));
  ASSERT_TRUE(read_raster_file(5, &h));
  const std::vector<double> world = flow_cells();
  EXPECT_EQ(h.data[10], world[5 * 14 + 10] + 10);
  EXPECT_EQ(h.data[12], world[5 * 14 + 12]);
  close_raster_file(&h);
  free_raster_header(&h);
}

// The demonstration region as scripts/run installs it: its rivers come on
// the map through Features, the major ones selected by MAJORLENGTH.
TEST_F(QuendaToolsTest, DemonstrationRegionShowsItsRivers) {
  demo_region_settings settings;
  start_on_demonstration_region(&settings);
  // Start-up shows the States and RFCs only
  EXPECT_EQ(vectors_vu[3].state, 0);
  EXPECT_EQ(vectors_vu[4].state, 0);
  ASSERT_NE(major_river_att_table, nullptr);
  menu({eVIEW, eV_FEATURES});
  Widget shell = dialog("Features");
  ASSERT_NE(shell, nullptr);
  move_aside(shell);
  toggle(vectors_vu, 4);
  EXPECT_GT(number_of_major_rivs, 0);
  screenshot(parent, "quenda_demonstration_major_rivers");
  toggle(vectors_vu, 3);
  screenshot(parent, "quenda_demonstration_all_rivers");
}

}  // namespace
