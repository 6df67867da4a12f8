// Archive, share and restore through the dialogs on the test display: the
// archive/share and restore dialogs against a catalogue and an archive tree
// of the test's own, entries and buttons clicked through XTest.
#include "karvel_window_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <map>

#include "KARVEL_systems_layer_dialogs.h"

namespace {

using items = std::vector<std::string>;

// Every file under a directory with its size and modification time (for
// directories too when with_directory_times).
void snapshot(const std::string &directory, const std::string &prefix,
              std::map<std::string, std::string> *out, bool with_directory_times = true) {
  DIR *dir = opendir(directory.c_str());
  // A directory that can't be opened adds nothing and reports nothing, so callers compare against
  // a snapshot of a tree known to exist.
  if (dir == nullptr) return;
  while (struct dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Following these two entries would make the recursion run in circles.
    if (name == "." || name == "..") continue;
    const std::string path = directory + "/" + name;
    struct stat status;
    // lstat describes a symbolic link itself, so a link to a directory is recorded as an entry and
    // not descended into.
    if (lstat(path.c_str(), &status) != 0) continue;
    // The value is "size:seconds.nanoseconds". A directory's own time changes whenever an entry is
    // created or removed in it, so without directory times it is recorded as the plain word
    // "directory" and just its presence is compared.
    const bool directory_entry = S_ISDIR(status.st_mode);
    (*out)[prefix + name] = directory_entry && !with_directory_times
                                ? std::string("directory")
                                : std::to_string(status.st_size) + ":" +
                                      std::to_string(status.st_mtim.tv_sec) + "." +
                                      std::to_string(status.st_mtim.tv_nsec);
    // The prefix grows with the depth, so product inside big gets the key "big/product" and equal
    // names in different archives stay apart.
    if (directory_entry) snapshot(path, prefix + name + "/", out, with_directory_times);
  }
  closedir(dir);
}

void write_gzip(const std::string &path, const std::string &contents) {
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  // gzwrite returns 0 on an error, which for empty contents would look the same as success. An
  // empty string therefore skips the write and leaves a valid gzip file of no data.
  if (!contents.empty()) {
    ASSERT_EQ(gzwrite(file, contents.data(), static_cast<unsigned>(contents.size())),
              static_cast<int>(contents.size()));
  }
  gzclose(file);
}

// Gives each test an archive root and a home directory of its own, passed to the dialogs through
// the environment. The static helpers work on the global widgets of the restore dialog, so that
// dialog must be open before they are called.
class RestoreDialog : public karvel_test::KarvelWindow {
 protected:
  void SetUp() override {
    KarvelWindow::SetUp();
    // A skip or fatal failure in the base class returns from the base SetUp alone, so it has to be
    // asked for here before the world is built.
    if (IsSkipped() || HasFatalFailure()) return;
    layer_world();
    setenv("ORVEN_ARCHIVE", archive_.path().c_str(), 1);
    setenv("ORVEN_HOME", home_.path().c_str(), 1);
    mkdir(home_.file("color_tables").c_str(), 0775);
  }
  void TearDown() override {
    // The environment belongs to the whole process; left set, it would point later tests at this
    // test's directories.
    unsetenv("ORVEN_ARCHIVE");
    unsetenv("ORVEN_HOME");
    KarvelWindow::TearDown();
  }
  // Returns the position counted from 1, or 0 when the list has no such item. The compound string
  // is created for the search and freed here.
  static int position_of(Widget list, const std::string &text) {
    XmString item = XmStringCreate(const_cast<char *>(text.c_str()), const_cast<char *>("LIST"));
    int position = XmListItemPos(list, item);
    XmStringFree(item);
    return position;
  }
  // Chooses the entry "d name" or "f name" of the restore list; what was
  // reported meanwhile.
  static std::string choose_entry(const std::string &entry) {
    // Capturing starts before the click, because choosing an entry may already read the product
    // file and report on it.
    orven_test::StdoutCapture capture;
    choose(restore_list, position_of(restore_list, entry));
    return capture.stop();
  }
  // Types a directory into the directory box and presses Enter.
  static std::string go_to(const std::string &directory) {
    XmTextFieldSetString(restore_text, const_cast<char *>(directory.c_str()));
    orven_test::StdoutCapture capture;
    XmProcessTraversal(restore_text, XmTRAVERSE_CURRENT);
    // The activate callback is called directly with no call data, in place of a key press. Events
    // are pumped before the capture stops, so reports from the follow-up work are included.
    XtCallCallbacks(restore_text, XmNactivateCallback, nullptr);
    orven_test::pump_events();
    return capture.stop();
  }
  std::vector<std::string> archives() {
    std::vector<std::string> names;
    DIR *dir = opendir(archive_.path().c_str());
    // A directory that can't be opened skips the loop and yields an empty list. The comma
    // expression clears errno before each readdir and is itself true.
    while (dir != nullptr && (errno = 0, true)) {
      struct dirent *entry = readdir(dir);
      if (entry == nullptr) break;
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    if (dir != nullptr) closedir(dir);
    // readdir gives no fixed order; sorting makes the result the same from call to call.
    std::sort(names.begin(), names.end());
    return names;
  }

  orven_test::ScratchDir archive_, home_;
};

TEST_F(RestoreDialog, ShareArchiveAndRestoreThroughTheDialogs) {
  // Three layers, so that the one archived later sits in the middle and the lists have to close
  // the gap.
  raster("r1");
  raster("r2");
  raster("r3");
  // Two layer dialogs are opened up front, because the test also checks that the copy list follows
  // what is done in the archive dialog.
  KARVEL_systems_10(nullptr, nullptr, nullptr);
  KARVEL_systems_03(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  ASSERT_NE(archive_GIS_bb, nullptr);
  // Position 3 is r3. Sharing writes an archive but keeps the layer, so the copy list still has
  // all three names afterwards.
  choose(archive_GIS_layers, 3);
  std::string out = press(archive_GIS_bb, "Share");
  EXPECT_TRUE(has(out, "GIS layer \"r3\" shared")) << out;
  EXPECT_EQ(orven_test::list_items(copy_layers), (items{"r1", "r2", "r3"}));
  // A fatal check, since the next line indexes the first element.
  ASSERT_EQ(archives().size(), 1u);
  const std::string shared = archives()[0];

  choose(archive_GIS_layers, 2);
  out = press(archive_GIS_bb, "Archive");
  EXPECT_TRUE(has(out, "GIS layer \"r2\" archived and removed")) << out;
  EXPECT_EQ(orven_test::list_items(archive_GIS_layers), (items{"r1", "r3"}));
  EXPECT_EQ(orven_test::list_items(copy_layers), (items{"r1", "r3"}));
  // r2 was the chosen layer and is gone, so nothing is chosen any more instead of r3 moving into
  // its place.
  EXPECT_EQ(archive_GIS_layer, 0);
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product where layer = 'r2'"),
            "0");
  ASSERT_EQ(archives().size(), 2u);
  // The sorted order doesn't say which archive came second, so the one that isn't the shared name
  // is taken.
  std::string archived = archives()[0] == shared ? archives()[1] : archives()[0];
  picture(archive_GIS_bb, "karvel_archive_layer");

  // The restore dialog lists the archive root; entering an archive reads
  // its product file at once.
  std::map<std::string, std::string> before;
  // Directory times are included here: even a temporary file unpacked into the archive and deleted
  // again would show as a changed directory.
  snapshot(archive_.path(), "", &before);
  KARVEL_systems_12(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  ASSERT_NE(restore_bb, nullptr);
  EXPECT_EQ(box(restore_text), archive_.path());
  EXPECT_GT(position_of(restore_list, "d " + archived), 0);
  out = choose_entry("d " + archived);
  EXPECT_EQ(std::string(restore_branch), archive_.file(archived)) << out;
  EXPECT_EQ(box(restore_text), archive_.file(archived));
  // 1 is the value for a raster archive; the vector archive in the next test gives 252, and 0
  // means no product file is chosen.
  EXPECT_EQ(restore_selected, 1) << out;
  // This box shows the header's base name and the next one the layer name. They agree here, but
  // the archive with header e1.hdr and layer "evil one" in the next test tells them apart.
  EXPECT_EQ(box(restore_text1), "r2");
  EXPECT_EQ(box(restore_text2), "r2");
  EXPECT_TRUE(XtIsSensitive(restore_text2));
  EXPECT_FALSE(XtIsSensitive(restore_text3));
  EXPECT_STREQ(restore_table, "common_raster");
  int *selected = nullptr;
  int count = 0;
  // Motif allocates the position array only when something is selected, so a false result must
  // stop the test before selected[0] is read. The array is released with XtFree, and its positions
  // count from 1, hence the minus 1.
  ASSERT_TRUE(XmListGetSelectedPos(restore_list, &selected, &count));
  EXPECT_EQ(orven_test::list_items(restore_list)[selected[0] - 1], "f product");
  XtFree(reinterpret_cast<char *>(selected));
  picture(restore_bb, "karvel_restore_layer");

  // Reading the archive wrote nothing into it.
  std::map<std::string, std::string> examined;
  snapshot(archive_.path(), "", &examined);
  EXPECT_EQ(examined, before);
  // snapshot adds to the map it is given, so the old entries, which hold directory times, must go
  // before the baseline is taken again without them.
  before.clear();
  snapshot(archive_.path(), "", &before, false);

  // The checks of Restore.
  XmTextFieldSetString(restore_text2, const_cast<char *>(""));
  out = press(restore_bb, "Restore");
  EXPECT_TRUE(has(out, "Output GIS layer name expected")) << out;
  XmTextFieldSetString(restore_text2, const_cast<char *>("r2"));
  XmTextFieldSetString(restore_text3, const_cast<char *>("t234567890123456789"));
  // The table name has 19 characters. The layer name was put back first, since an empty one is
  // refused before the table is looked at. The table box is read even though it is insensitive.
  out = press(restore_bb, "Restore");
  EXPECT_TRUE(has(out, "Table name too long")) << out;
  EXPECT_TRUE(has(out, "KARVEL_systems_12_02")) << out;
  XmTextFieldSetString(restore_text3, const_cast<char *>(""));

  // Restored: every layer dialog lists it, none has it chosen.
  choose(copy_layers, 1);
  EXPECT_EQ(copy_layer_p, 1);
  out = press(restore_bb, "Restore");
  EXPECT_TRUE(has(out, "Layer \"r2\" successfully restored.")) << out;
  EXPECT_EQ(orven_test::list_items(copy_layers), (items{"r1", "r2", "r3"}));
  EXPECT_EQ(orven_test::list_items(archive_GIS_layers), (items{"r1", "r2", "r3"}));
  EXPECT_EQ(copy_layer_p, 0);
  EXPECT_EQ(query_value("select status from " + schema() + ".product where layer = 'r2'"), "1");

  // The archive's files are as they were.
  std::map<std::string, std::string> after;
  snapshot(archive_.path(), "", &after, false);
  EXPECT_EQ(after, before);

  // Dismiss keeps the branch for the next opening.
  press(restore_bb, "Dismiss");
  EXPECT_EQ(restore_open, 0);
  // Opened again without choosing anything, so a matching branch can only come from the earlier
  // visit.
  KARVEL_systems_12(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  EXPECT_EQ(std::string(restore_branch), archive_.file(archived));
}

TEST_F(RestoreDialog, ProductFilesHostileNamesAndTheArchiveUntouched) {
  // A product file of 512 bytes, an empty one, one with four bars.
  mkdir(archive_.file("big").c_str(), 0775);
  // 511 characters and the line break make 512 bytes, which is refused for its size before the
  // format matters.
  orven_test::write_file(archive_.file("big/product"), std::string(511, 'x') + "\n");
  mkdir(archive_.file("empty").c_str(), 0775);
  orven_test::write_file(archive_.file("empty/product"), "");
  mkdir(archive_.file("four").c_str(), 0775);
  // The header field lacks its closing bar, which is format error 11.
  orven_test::write_file(archive_.file("four/product"), "raster|common_raster|l|f|h\n");
  // A packed archive in a directory whose name would run a command in a
  // shell line; its header packed too.
  const std::string evil = archive_.file("evil\"$(touch PWNED)`touch PWNED2`");
  ASSERT_EQ(mkdir(evil.c_str(), 0775), 0);
  // The raster header is written plain in the data directory first, then packed into the archive.
  // The product file names a place under /old, so the dialog has to cope with a header path from
  // elsewhere.
  const std::string scratch_header = data_file("e1.hdr");
  ASSERT_TRUE(orven_test::write_test_raster(scratch_header, 2, 2, {1, 2, 3, 4}));
  write_gzip(evil + "/product.gz", "raster|common_raster|evil one|All|/old/place/e1.hdr|\n");
  write_gzip(evil + "/e1.hdr.gz", orven_test::read_file(scratch_header));
  // A vector archive whose header names an arc and an object table.
  mkdir(archive_.file("vec").c_str(), 0775);
  orven_test::write_file(archive_.file("vec/product"),
                         "vector|common_vector|roads|All|/old/v9.hdr|\n");
  {
    ASSERT_TRUE(orven_test::write_test_vector(archive_.file("vec/v9.hdr"), "v9_objects"));
    // The test vector is written first, then its header is read back, given both tables and
    // rewritten, so the remaining fields stay consistent.
    vector_header v;
    init_vector_header(&v);
    ASSERT_TRUE(read_vector_header(archive_.file("vec/v9.hdr").c_str(), &v));
    v.object_type = 3;
    v.arc_file = 1;
    v.object_file = 1;
    // The old name is heap memory held by the header. It is freed before the replacement, which
    // strdup puts on the heap as well.
    free(v.arc_attribute_table);
    v.arc_attribute_table = strdup("v9_arcs");
    ASSERT_TRUE(write_vector_header(archive_.file("vec/v9.hdr").c_str(), &v));
    free_vector_header(&v);
  }
  std::map<std::string, std::string> before;
  // Taken once the archives are complete and before the dialog opens, so that any later difference
  // comes from the dialog.
  snapshot(archive_.path(), "", &before);

  KARVEL_systems_12(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  ASSERT_NE(restore_bb, nullptr);

  // An id of 0 means the report's MessageID isn't checked for that row.
  struct refusal {
    const char *directory, *text;
    int32_t id;
  };
  for (const refusal &r : {refusal{"big", "Archived layer product file is too large", 0},
                           refusal{"empty", "Archived layer product file is empty", 0},
                           refusal{"four", "Invalid archived layer product file format", 11}}) {
    // Choosing an entry moves the dialog into that directory, so every round has to return to the
    // root to find the next one in the list.
    go_to(archive_.path());
    std::string out = choose_entry(std::string("d ") + r.directory);
    EXPECT_TRUE(has(out, r.text)) << r.directory << "\n" << out;
    if (r.id != 0) {
      EXPECT_TRUE(has(out, "MessageID: " + std::to_string(r.id))) << out;
    }
    // A refused file must leave nothing selected; the press of Restore then proves that the button
    // goes by this value and not by the text in the boxes.
    EXPECT_EQ(restore_selected, 0) << r.directory;
    out = press(restore_bb, "Restore");
    EXPECT_TRUE(has(out, "Archived layer product file not selected")) << out;
  }

  // The vector archive fills both table boxes.
  go_to(archive_.path());
  std::string out = choose_entry("d vec");
  // The table names come from the vector header and not from the product file, which names just
  // common_vector.
  EXPECT_EQ(restore_selected, 252) << out;
  EXPECT_EQ(box(restore_text4), "v9_arcs");
  EXPECT_EQ(box(restore_text5), "v9_objects");
  EXPECT_TRUE(XtIsSensitive(restore_text4));
  EXPECT_TRUE(XtIsSensitive(restore_label5));
  EXPECT_EQ(box(restore_text1), "v9");
  picture(restore_bb, "karvel_restore_vector");

  // The hostile directory by Enter in the box: its packed product file is
  // chosen and read; no command ran, nothing was written beside it.
  out = go_to(evil);
  EXPECT_EQ(std::string(restore_branch), evil) << out;
  out = choose_entry("f product.gz");
  EXPECT_EQ(restore_selected, 1) << out;
  EXPECT_EQ(box(restore_text2), "evil one");
  EXPECT_EQ(box(restore_text1), "e1");
  // The vector archive chosen before had filled these boxes; a raster must empty and disable them,
  // or its restore would show tables of another layer.
  EXPECT_EQ(box(restore_text4), "");
  EXPECT_EQ(box(restore_text5), "");
  EXPECT_FALSE(XtIsSensitive(restore_text4));
  EXPECT_FALSE(XtIsSensitive(restore_label5));
  // A relative touch would create its file in the working directory of whatever ran it, so the
  // likely ones are searched: the test's own, the archive root, the archive itself and the home
  // directory.
  for (const std::string &place : {std::string("."), archive_.path(), evil, home_.path()})
    for (const char *name : {"PWNED", "PWNED2"})
      EXPECT_FALSE(orven_test::file_exists(place + "/" + name)) << place;
  std::map<std::string, std::string> after;
  // Nothing is restored in this test, so directory times can be compared too.
  snapshot(archive_.path(), "", &after);
  EXPECT_EQ(after, before);
}

TEST_F(RestoreDialog, UnsetArchiveRootShowsNoDialog) {
  unsetenv("ORVEN_ARCHIVE");
  // The second attempt shows that the first refusal left no half-built dialog behind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    orven_test::StdoutCapture capture;
    KARVEL_systems_12(nullptr, nullptr, nullptr);
    const std::string out = capture.stop();
    EXPECT_TRUE(has(out, "Environment variable ORVEN_ARCHIVE not defined")) << out;
    EXPECT_EQ(restore_bb, nullptr);
  }
}

}  // namespace
