// KARVEL_systems as a process on a layer whose files another catalogued
// layer holds after a hand edit of that layer's header: at the operated
// layer's own names, as the compression file a compression renames onto,
// or in another directory than either header's.  Whatever the way, the
// other layer keeps every byte and still reads; a removal keeps the file
// with a note naming the layer, a rename, a compression and an expansion
// refuse before they change anything and leave the operated layer whole.
#include "catalogue_fixture.h"
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string PROGRAM = KARVEL_SYSTEMS_PROGRAM;

enum class operation { remove, rename, compress, uncompress };
enum class way { own_name, target, other_directory };

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

void set(char **field, const std::string &value) {
  free(*field);
  *field = strdup(value.c_str());
}

std::string stem_of(const std::string &header) {
  return header.substr(0, header.size() - 4);
}

// The 6 x 8 raster both layers hold: rows of one value, which compress.
double cell(int32_t row, int32_t column) {
  return 10 * row + (column < 4 ? 1 : 2);
}
// Cells of other runs, whose compression table differs.
double other_cell(int32_t row, int32_t column) {
  return 10 * row + column / 3;
}
typedef double (*cells)(int32_t, int32_t);

// The two arcs both vector layers hold.
const std::vector<std::vector<double>> ARCS = {{-105, 40, -104, 39, -103, 39},
                                               {-102, 38, -101, 37}};

class KarvelLayerGuard : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("ORVEN_HOME", home_.path().c_str(), 1);
    mkdir(home_.file("color_tables").c_str(), 0775);
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "90", 1);
    setenv("ORVEN_ARCHIVE", archive_.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ORVEN_HOME");
    unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
    unsetenv("ORVEN_ARCHIVE");
    CatalogueTest::TearDown();
  }

  // The program under a time limit, so that an operation that would wait
  // for ever fails its case (killed: status 137) instead of holding the
  // test.
  orven_test::program_outcome run(const std::vector<std::string> &words) {
    std::vector<std::string> limited = {"-s", "KILL", "60", PROGRAM};
    limited.insert(limited.end(), words.begin(), words.end());
    return orven_test::run_program("/usr/bin/timeout", limited,
                                   {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0"});
  }
  std::string archive_rows() {
    return query_value("select count ( * ) from " + schema() + ".archive_control");
  }
  std::string status_of(const std::string &layer) {
    return query_value("select status from " + schema() + ".product where layer = '" + layer + "'");
  }
  // What an operation on `layer` that refused must leave: every file as it
  // was, the layer valid under its name alone, and the archive directory and
  // its log (an archive that refuses has written nothing).
  void expect_left_as_it_was(const std::string &layer,
                             const std::map<std::string, std::string> &before,
                             const std::map<std::string, std::string> &after,
                             const std::vector<std::string> &archived, const std::string &logged,
                             const std::string &out) {
    EXPECT_TRUE(after == before) << out;
    EXPECT_EQ(status_of(layer), "1");
    EXPECT_EQ(status_of(layer + "x"), "");
    EXPECT_EQ(orven_test::names_in(archive_.path()), archived);
    EXPECT_EQ(archive_rows(), logged);
  }
  // A removal (or the removal that ends an archive) beside another layer's
  // header that cannot be read keeps the layer whole, not valid after an
  // archive that logged it; once that header reads, the same operation
  // again finishes.  Called after the other header is mended.
  void expect_whole_then_finished(const char *op, const std::string &a, bool vector,
                                  const std::map<std::string, std::string> &before,
                                  const std::map<std::string, std::string> &after,
                                  const orven_test::program_outcome &result) {
    EXPECT_EQ(result.status, 255) << result.out;
    EXPECT_TRUE(has(result.out, "; nothing is removed: mend or remove GIS layer")) << result.out;
    EXPECT_TRUE(after == before) << result.out;
    EXPECT_EQ(status_of(a), strcmp(op, "-archive") == 0 ? "0" : "1");
    const orven_test::program_outcome again = run(words_of(op, a, vector));
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(status_of(a), "");
  }
  // The tag that the temporary files of a run holding the layer's lock
  // carry: the lock's two keys and the database's hash in hexadecimal.
  std::string lock_tag(const std::string &layer) {
    return query_value("select lpad ( to_hex ( hashtext ( 'ORVEN layer change " + schema() +
                       "' ) ) , 8 , '0' ) || lpad ( to_hex ( hashtext ( '" + layer +
                       "' ) ) , 8 , '0' ) || lpad ( to_hex ( hashtext ( "
                       "current_database ( ) ) ) , 8 , '0' )");
  }

  void edit_raster(const std::string &header, const std::function<void(raster_header *)> &edit) {
    ASSERT_TRUE(orven_test::edit_raster_header(header, edit)) << header;
  }
  void edit_vector(const std::string &header, const std::function<void(vector_header *)> &edit) {
    ASSERT_TRUE(orven_test::edit_vector_header(header, edit)) << header;
  }

  void write_raster(const std::string &header, bool compressed, cells values = cell) {
    raster_header plain;
    orven_test::start_raster_header(&plain, header, {6, 8, -106, 41, 1}, "test fixture",
                                    "catalogue_fixture", "guarded raster", "Meters");
    ASSERT_TRUE(orven_test::write_raster_rows(header, &plain, values));
    if (compressed) {
      ASSERT_TRUE(orven_test::compress_raster_in_place(header)) << header;
    }
  }
  void write_vector(const std::string &header) {
    vector_header h;
    orven_test::start_vector_header(&h, stem_of(header), "test fixture", "catalogue_fixture",
                                    "guarded lines", VECTOR_LINE);
    set(&h.object_file_pathname, "Not applicable");
    ASSERT_TRUE(open_vector_file(VECTOR_OPEN_CREATE, &h));
    for (size_t i = 0; i < ARCS.size(); ++i)
      ASSERT_TRUE(orven_test::write_feature(&h, static_cast<uint32_t>(i + 1), ARCS[i]));
    ASSERT_TRUE(close_vector_file(&h));
    ASSERT_TRUE(write_vector_header(header.c_str(), &h));
    free_vector_header(&h);
  }

  // The words of an operation on layer `a`: a rename or a copy makes layer
  // ax (a copied vector layer's table ax_t).
  static std::vector<std::string> words_of(const char *op, const std::string &a, bool vector) {
    std::vector<std::string> words = {op, a};
    if (strcmp(op, "-rename") == 0 || strcmp(op, "-copy") == 0)
      words.insert(words.end(),
                   {a + "x", a + "x", strcmp(op, "-copy") == 0 && vector ? a + "x_t" : "NULL"});
    return words;
  }
  // Layers aN and bN of one case (`n` their number), written alike and
  // catalogued: their headers.
  void two_layers(const std::string &n, bool vector, bool compressed, std::string *a_header,
                  std::string *b_header) {
    const int32_t group = vector ? 1 : 0;
    *a_header = group_file(group, "a" + n + ".hdr");
    *b_header = group_file(group, "b" + n + ".hdr");
    for (const std::string *header : {a_header, b_header}) {
      if (vector)
        write_vector(*header);
      else
        write_raster(*header, compressed);
      if (HasFatalFailure()) return;
    }
    ASSERT_GT(register_layer(group, "a" + n, *a_header), 0);
    ASSERT_GT(register_layer(group, "b" + n, *b_header), 0);
  }

  // The layer of `header` reads whole: every cell, or every arc's vertices.
  // Failures are not fatal, so that every row of a table is tried.
  static void failed(const std::string &what, const char *text = nullptr) {
    ADD_FAILURE() << what << ": " << (text != nullptr ? text : "");
  }
  void expect_readable(const std::string &header, bool vector, cells values = cell) {
    SCOPED_TRACE("reading " + header);
    if (vector) {
      vector_header v;
      init_vector_header(&v);
      if (!(read_vector_header(header.c_str(), &v)))
        return failed("read_vector_header(header.c_str(), &v)", user_msg.text);
      if (!(open_vector_file(VECTOR_OPEN_READ, &v)))
        return failed("open_vector_file(VECTOR_OPEN_READ, &v)", user_msg.text);
      EXPECT_EQ(v.number_of_arcs, ARCS.size());
      vector_arc_header a;
      memset(&a, 0, sizeof a);
      for (size_t i = 0; i < ARCS.size(); ++i) {
        if (!(read_arc_header(VECTOR_RECORD_NEXT, 0, &a, &v)))
          return failed("read_arc_header(VECTOR_RECORD_NEXT, 0, &a, &v)", user_msg.text);
        if (!(read_arc(&a, &v))) return failed("read_arc(&a, &v)", user_msg.text);
        EXPECT_EQ(
            std::vector<double>(v.arc_vertices, v.arc_vertices + 2 * v.arc_number_of_vertices),
            ARCS[i]);
      }
      close_vector_file(&v);
      free_vector_header(&v);
      return;
    }
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    std::string path = header;
    if (!(read_raster_header(&path[0], &h)))
      return failed("read_raster_header(&path[0], &h)", user_msg.text);
    if (!(open_raster_file(RASTER_OPEN_READ, &h)))
      return failed("open_raster_file(RASTER_OPEN_READ, &h)", user_msg.text);
    for (int32_t row = 0; row < 6; ++row) {
      if (!(read_raster_file(row, &h))) return failed("read_raster_file(row, &h)", user_msg.text);
      for (int32_t column = 0; column < 8; ++column)
        EXPECT_EQ(h.data[column], values(row, column)) << row << " " << column;
    }
    close_raster_file(&h);
    free_raster_header(&h);
  }

  // The claim table and the archive beside a header aside, on whatever disk
  // holds the data root.
  void claim_table(bool few);
  void archive_beside_a_header_aside();

  orven_test::ScratchDir home_, archive_;
};

// Operation x way x raster and vector.  The operated layer is aN, the other
// layer bN; both hold the same cells or arcs, so that a header naming the
// other's file still reads as its own, but for the compression table at
// aN's name, which holds other cells' table.
TEST_F(KarvelLayerGuard, NoOperationChangesAFileAnotherLayerHolds) {
  struct guard_case {
    operation op;
    way how;
    bool vector;
  } cases[] = {
      {operation::remove, way::own_name, false},
      {operation::rename, way::own_name, false},
      {operation::compress, way::own_name, false},
      {operation::uncompress, way::own_name, false},
      {operation::remove, way::own_name, true},
      {operation::rename, way::own_name, true},
      {operation::compress, way::target, false},
      {operation::remove, way::other_directory, false},
      {operation::rename, way::other_directory, false},
      {operation::compress, way::other_directory, false},
      {operation::uncompress, way::other_directory, false},
      {operation::remove, way::other_directory, true},
      {operation::rename, way::other_directory, true},
  };
  const char *const op_words[] = {"-remove", "-rename", "-compress", "-uncompress"};
  const char *const verbs[] = {"", "renamed", "compressed", "uncompressed"};
  const char *const way_words[] = {"own name", "target", "other directory"};
  int number = 0;
  for (const guard_case &c : cases) {
    const std::string n = std::to_string(++number);
    SCOPED_TRACE(std::string(op_words[static_cast<int>(c.op)]) + " " +
                 way_words[static_cast<int>(c.how)] + (c.vector ? " vector" : " raster"));
    const int32_t group = c.vector ? 1 : 0;
    const std::string a = "a" + n, b = "b" + n;
    const std::string a_header = group_file(group, a + ".hdr"),
                      b_header = group_file(group, b + ".hdr");
    const std::string directory = a_header.substr(0, a_header.rfind('/'));
    const bool compressed = c.op == operation::uncompress;
    std::string held;  // the file of aN that bN holds, as aN's operation names it
    if (c.vector) {
      write_vector(a_header);
      write_vector(b_header);
    } else {
      write_raster(a_header, compressed);
      write_raster(b_header, compressed || c.how == way::target,
                   c.how == way::target ? other_cell : cell);
    }
    if (HasFatalFailure()) return;
    const std::string own_data = stem_of(a_header) + (c.vector ? ".arc" : ".dat");
    switch (c.how) {
      case way::own_name:
        // bN's header names aN's data (and compression) file.
        held = own_data;
        if (c.vector)
          edit_vector(b_header, [&](vector_header *v) { set(&v->arc_file_pathname, held); });
        else
          edit_raster(b_header, [&](raster_header *h) {
            set(&h->data_file_pathname, held);
            if (compressed) set(&h->compression_file, stem_of(a_header) + ".cmp");
          });
        break;
      case way::target:
        // bN's compression table moved to the name aN's compression gives
        // its table.
        held = stem_of(a_header) + ".cmp";
        ASSERT_EQ(rename((stem_of(b_header) + ".cmp").c_str(), held.c_str()), 0);
        edit_raster(b_header, [&](raster_header *h) { set(&h->compression_file, held); });
        break;
      case way::other_directory: {
        // bN's data (and compression) file in a directory of its own, with
        // its header beside aN's; aN's header names the same files.
        const std::string sub = directory + "/sub" + n;
        ASSERT_EQ(mkdir(sub.c_str(), 0775), 0);
        const std::string suffix = c.vector ? ".arc" : ".dat";
        held = sub + "/" + b + suffix;
        ASSERT_EQ(rename((stem_of(b_header) + suffix).c_str(), held.c_str()), 0);
        const std::string table = sub + "/" + b + ".cmp";
        if (compressed) {
          ASSERT_EQ(rename((stem_of(b_header) + ".cmp").c_str(), table.c_str()), 0);
        }
        for (const std::string &header : {b_header, a_header}) {
          if (c.vector) {
            edit_vector(header, [&](vector_header *v) { set(&v->arc_file_pathname, held); });
          } else {
            edit_raster(header, [&](raster_header *h) {
              set(&h->data_file_pathname, held);
              if (compressed) set(&h->compression_file, table);
            });
          }
        }
        break;
      }
    }
    if (HasFatalFailure()) return;
    ASSERT_GT(register_layer(group, a, a_header), 0);
    ASSERT_GT(register_layer(group, b, b_header), 0);
    expect_readable(b_header, c.vector, c.how == way::target ? other_cell : cell);

    std::map<std::string, std::string> before, after;
    orven_test::file_contents_under(data_root(), &before);
    std::vector<std::string> words = {op_words[static_cast<int>(c.op)], a};
    if (c.op == operation::rename) words.insert(words.end(), {a + "x", a + "x", "NULL"});
    const orven_test::program_outcome result = run(words);
    orven_test::file_contents_under(data_root(), &after);

    // The other layer: every byte of the files its header names and of the
    // header itself, and it reads whole.
    for (const auto &file : before)
      if (has(file.first, "/" + b + ".") || file.first == held) {
        auto now = after.find(file.first);
        EXPECT_TRUE(now != after.end() && now->second == file.second)
            << file.first << (now == after.end() ? " is gone\n" : " changed\n") << result.out;
      }
    EXPECT_EQ(status_of(b), "1");
    expect_readable(b_header, c.vector, c.how == way::target ? other_cell : cell);

    // The operated layer.
    if (c.op == operation::remove) {
      EXPECT_EQ(result.status, 0) << result.out;
      EXPECT_TRUE(
          has(result.out, "File " + held + " is named by GIS layer \"" + b + "\" too and is kept"))
          << result.out;
      EXPECT_EQ(status_of(a), "");
      EXPECT_FALSE(orven_test::file_exists(a_header));
    } else {
      EXPECT_EQ(result.status, 255) << result.out;
      EXPECT_TRUE(has(result.out, "File " + held + " is named by GIS layer \"" + b +
                                      "\" too; nothing is " + verbs[static_cast<int>(c.op)]))
          << result.out;
      EXPECT_TRUE(after == before) << result.out;
      EXPECT_EQ(status_of(a), "1");
      expect_readable(a_header, c.vector);
    }
  }
}

// No other layer: a guarded operation reads no header but its own and
// goes ahead.
TEST_F(KarvelLayerGuard, ALoneLayerIsSwitchedAndRemoved) {
  const std::string header = group_file(0, "alone.hdr");
  write_raster(header, false);
  ASSERT_GT(register_layer(0, "alone", header), 0);
  const orven_test::program_outcome compressed = run({"-compress", "alone"});
  EXPECT_EQ(compressed.status, 0) << compressed.out;
  expect_readable(header, false);
  const orven_test::program_outcome removed = run({"-remove", "alone"});
  EXPECT_EQ(removed.status, 0) << removed.out;
  EXPECT_FALSE(orven_test::file_exists(header));
  EXPECT_FALSE(orven_test::file_exists(stem_of(header) + ".cmp"));
}

}  // namespace

namespace {

// A header naming its data file with a trailing slash names a directory: the
// rename says so, and changes nothing.
TEST_F(KarvelLayerGuard, ARenameOfAFileNamedWithATrailingSlashNamesTheReason) {
  const std::string header = group_file(0, "slashed.hdr");
  write_raster(header, false);
  const std::string named = stem_of(header) + ".dat/";
  edit_raster(header, [&](raster_header *h) { set(&h->data_file_pathname, named); });
  ASSERT_GT(register_layer(0, "slashed", header), 0);
  std::map<std::string, std::string> before, after;
  orven_test::file_contents_under(data_root(), &before);
  const orven_test::program_outcome renamed =
      run({"-rename", "slashed", "slashed2", "slashed2", "NULL"});
  orven_test::file_contents_under(data_root(), &after);
  EXPECT_EQ(renamed.status, 255) << renamed.out;
  EXPECT_TRUE(
      has(renamed.out, "File " + named + " names a directory, not a file; nothing is renamed"))
      << renamed.out;
  EXPECT_FALSE(has(renamed.out, "outside")) << renamed.out;
  EXPECT_TRUE(after == before);
  EXPECT_EQ(status_of("slashed"), "1");
}

}  // namespace

namespace {

void replace_in(const std::string &file, const std::string &from, const std::string &to) {
  std::string text = orven_test::read_file(file);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << file;
  text.replace(at, from.size(), to);
  orven_test::write_file(file, text);
}

// Two operations at once: a removal held between its guard and its first
// change, and a rename of the layer whose theme file the removed copy
// names.  The rename waits, naming the holder, and changes nothing while
// it waits; the removal keeps the theme file; a killed holder lets go.
TEST_F(KarvelLayerGuard, OperationsBesideEachOtherRunOneAfterTheOther) {
  const std::string gb = group_file(0, "gb.hdr");
  write_raster(gb, false);
  const std::string theme = stem_of(gb) + ".thm";
  orven_test::write_file(theme, "1 low\n2 high\n");
  edit_raster(gb, [&](raster_header *h) { set(&h->theme_file, theme); });
  ASSERT_GT(register_layer(0, "gb", gb), 0);
  const orven_test::program_outcome copied = run({"-copy", "gb", "ga", "ga", "NULL"});
  ASSERT_EQ(copied.status, 0) << copied.out;

  // A run paused after its guard until the test lets it go on (by a file
  // it makes), however long the other run takes to meet it
  const std::vector<std::string> quick = {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0"};
  orven_test::ScratchDir releases;
  const std::string release = releases.file("go_on");
  std::vector<std::string> paused = quick;
  paused.push_back("ORVEN_TEST_PAUSE_AFTER_GUARD=120");
  paused.push_back("ORVEN_TEST_PAUSE_UNTIL=" + release);
  orven_test::running_program removal =
      orven_test::start_program(PROGRAM, {"-remove", "ga"}, paused);
  ASSERT_TRUE(orven_test::wait_for_output(&removal, "Layer guard: pausing")) << removal.read_so_far;
  orven_test::running_program rename =
      orven_test::start_program(PROGRAM, {"-rename", "gb", "gb2", "gb2", "NULL"}, quick);
  EXPECT_TRUE(orven_test::wait_for_output(&rename,
                                          "Layer files of this catalogue are being "
                                          "changed by process "))
      << rename.read_so_far;
  EXPECT_TRUE(has(rename.read_so_far, ": GIS layer \"gb\" waits until it is done"))
      << rename.read_so_far;
  // Nothing of the rename yet, nor of the removal.
  EXPECT_TRUE(orven_test::file_exists(gb));
  EXPECT_EQ(status_of("gb"), "1");
  EXPECT_EQ(status_of("ga"), "1");
  orven_test::write_file(release, "");
  const orven_test::program_outcome removed = orven_test::finish_program(&removal);
  const orven_test::program_outcome renamed = orven_test::finish_program(&rename);
  EXPECT_EQ(removed.status, 0) << removed.out;
  EXPECT_TRUE(has(removed.out, "File " + theme + " is named by GIS layer \"gb\" too and is kept"))
      << removed.out;
  EXPECT_EQ(renamed.status, 0) << renamed.out;
  EXPECT_EQ(orven_test::read_file(theme), "1 low\n2 high\n");
  EXPECT_EQ(status_of("gb2"), "1");
  expect_readable(group_file(0, "gb2.hdr"), false);

  // A holder killed in its pause lets go with its session.
  ASSERT_EQ(unlink(release.c_str()), 0);
  orven_test::running_program killed =
      orven_test::start_program(PROGRAM, {"-compress", "gb2"}, paused);
  ASSERT_TRUE(orven_test::wait_for_output(&killed, "Layer guard: pausing")) << killed.read_so_far;
  kill(killed.pid, SIGKILL);
  orven_test::finish_program(&killed);
  const orven_test::program_outcome next = run({"-rename", "gb2", "gb3", "gb3", "NULL"});
  EXPECT_EQ(next.status, 0) << next.out;
  expect_readable(group_file(0, "gb3.hdr"), false);
}

// The ways another layer's header goes wrong.
enum class fault {
  bad_value,
  emptied,
  garbage,
  cut_short,
  crlf,
  utf16,
  byte_order_mark,
  lower_case_key,
  header_directory,
  header_fifo,
  link_to_directory,
  dangling_link,
  oversized,
  unreadable,
  missing_header,
  directory,  // the operated layer's header names the directory that holds the other's file
  link_loop,
  crlf_one_line,  // the line that names the file alone ends in CR LF
  nul_in_value,   // a NUL byte behind the name, in its line
};

// The header at `header`, whose text as it reads is `mended`, spoilt as
// `what` says (a directory fault leaves it as it is).
void spoil(fault what, bool vector, const std::string &header, const std::string &mended) {
  std::string text = mended;
  switch (what) {
    case fault::bad_value:
      if (vector)
        replace_in(header, "Number of arcs: 2", "Number of arcs: two");
      else
        replace_in(header, "Number of rows: 6", "Number of rows: forty");
      return;
    case fault::emptied:
      text.clear();
      break;
    case fault::garbage: {
      text.assign(4096, '\0');
      uint32_t state = 2463534242u;
      for (char &byte : text) {  // xorshift: the same bytes every run
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xff);
      }
      break;
    }
    case fault::cut_short:
      text.resize(text.size() / 2);
      break;
    case fault::crlf:
      text.clear();
      for (char ch : mended) text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
      break;
    case fault::utf16:
      text = "\xff\xfe";
      for (char ch : mended) text += std::string(1, ch) + '\0';
      break;
    case fault::byte_order_mark:
      text = "\xef\xbb\xbf" + mended;
      break;
    case fault::lower_case_key:
      replace_in(header, vector ? "Arc file pathname:" : "Data file pathname:",
                 vector ? "arc file pathname:" : "data file pathname:");
      return;
    case fault::oversized:
      // One bad value, and more text than a header holds.
      spoil(fault::bad_value, vector, header, mended);
      text = orven_test::read_file(header) + std::string(2 << 20, '#') + "\n";
      break;
    case fault::unreadable:
      ASSERT_EQ(chmod(header.c_str(), 0), 0);
      return;
    case fault::missing_header:
      ASSERT_EQ(unlink(header.c_str()), 0);
      return;
    case fault::header_directory:
    case fault::header_fifo:
    case fault::link_to_directory:
    case fault::dangling_link:
      ASSERT_EQ(unlink(header.c_str()), 0);
      if (what == fault::header_directory) {
        ASSERT_EQ(mkdir(header.c_str(), 0775), 0);
      } else if (what == fault::header_fifo) {
        ASSERT_EQ(mkfifo(header.c_str(), 0664), 0);
      } else {
        const std::string to = what == fault::dangling_link ? header + ".gone" : header + ".d";
        if (what == fault::link_to_directory) {
          ASSERT_EQ(mkdir(to.c_str(), 0775), 0);
        }
        ASSERT_EQ(symlink(to.c_str(), header.c_str()), 0);
      }
      return;
    case fault::directory:
      return;
    case fault::link_loop:
      ASSERT_EQ(unlink(header.c_str()), 0);
      ASSERT_EQ(symlink(header.c_str(), header.c_str()), 0);
      return;
    case fault::crlf_one_line:
    case fault::nul_in_value: {
      const std::string key = vector ? "Arc file pathname:" : "Data file pathname:";
      const size_t end = text.find('\n', text.find(key));
      ASSERT_NE(end, std::string::npos) << key << " in " << header;
      text.insert(end, what == fault::crlf_one_line ? std::string("\r") : std::string("\0.x", 3));
      break;
    }
  }
  orven_test::write_file(header, text);
}

// The header back as it reads, whatever stood at its name.
void mend(const std::string &header, const std::string &mended) {
  struct stat st;
  if (lstat(header.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      rmdir(header.c_str());
    else
      unlink(header.c_str());
  }
  rmdir((header + ".d").c_str());
  orven_test::write_file(header, mended);
}

// Headers of another layer that do not read, and names that lead to a
// directory: fault x operation x raster and vector.  bN's header names aN's
// data (or arc) file before it is spoilt.  A header the reader refuses for
// a value holds what it names; every other header the reader refuses may
// name anything (emptied, binary, cut short, CR LF, UTF-16, a byte-order
// mark, a key in lower case, a directory, a fifo, a link to a directory or
// to nothing, larger than a header, unreadable, missing).  The other layer
// bN keeps every byte and reads (once mended); a removal (and the removal
// an archive ends with) keeps what it may hold with a note, the others
// refuse and change nothing; a copy changes nothing of bN.  Every run ends
// within its time limit.
TEST_F(KarvelLayerGuard, UnreadHeadersAndDirectoriesChangeNoOtherLayer) {
  const char *const fault_words[] = {"bad value",
                                     "emptied",
                                     "garbage",
                                     "cut short",
                                     "CR LF",
                                     "UTF-16",
                                     "byte-order mark",
                                     "lower-case key",
                                     "header directory",
                                     "header fifo",
                                     "link to a directory",
                                     "dangling link",
                                     "oversized",
                                     "unreadable",
                                     "missing",
                                     "directory",
                                     "link loop",
                                     "CR LF in one line",
                                     "NUL in a value"};
  struct fault_case {
    fault what;
    const char *op;
    const char *field;  // the field of the header that names the file
    bool vector;
    const char *said;  // in the output; %b stands for the other layer's name
  };
  std::vector<fault_case> cases = {
      // bN's header, with one bad value, names aN's data file.
      {fault::bad_value, "-remove", "data", false, "is named by GIS layer \"%b\" too and is kept"},
      {fault::bad_value, "-rename", "data", false, "is named by GIS layer \"%b\" too; nothing is"},
      {fault::bad_value, "-compress", "data", false, "is named by GIS layer \"%b\" too; nothing"},
      {fault::bad_value, "-remove", "theme", false, "is named by GIS layer \"%b\" too and is kept"},
      {fault::bad_value, "-remove", "arc", true, "is named by GIS layer \"%b\" too and is kept"},
      {fault::bad_value, "-rename", "arc", true, "is named by GIS layer \"%b\" too; nothing is"},
      {fault::bad_value, "-archive", "data", false, "is named by GIS layer \"%b\" too and is kept"},
      // aN's header names the directory that holds bN's data file.
      {fault::directory, "-rename", "histogram", false, "is a directory, not a regular file"},
      {fault::directory, "-rename", "data", false, "is a directory, not a regular file"},
      {fault::directory, "-copy", "data", false, "is a directory, not a regular file"},
      {fault::directory, "-remove", "histogram", false, "is a directory, not a regular file"},
      {fault::directory, "-compress", "data", false, "is a directory, not a regular file"},
      {fault::directory, "-archive", "histogram", false,
       "is a directory, not a regular file; nothing is archived"},
      {fault::directory, "-rename", "arc", true, "is a directory, not a regular file"},
      {fault::directory, "-copy", "arc", true, "is a directory, not a regular file"},
      {fault::directory, "-remove", "arc", true, "is a directory, not a regular file"},
      {fault::directory, "-archive", "arc", true,
       "is a directory, not a regular file; nothing is archived"},
  };
  // Every header that does not read, under every operation.
  for (fault what : {fault::emptied, fault::garbage, fault::cut_short, fault::crlf, fault::utf16,
                     fault::byte_order_mark, fault::lower_case_key, fault::header_directory,
                     fault::header_fifo, fault::link_to_directory, fault::dangling_link,
                     fault::oversized, fault::unreadable, fault::missing_header}) {
    // Root reads a file whatever its mode: no unreadable header to make.
    if (what == fault::unreadable && geteuid() == 0) continue;
    for (const char *op : {"-remove", "-rename", "-compress", "-uncompress", "-archive", "-copy"}) {
      const bool keeps = strcmp(op, "-remove") == 0 || strcmp(op, "-archive") == 0;
      const char *said = strcmp(op, "-copy") == 0 ? ""
                         : keeps                  ? "cannot be read and may name it; "
                                                    "nothing is removed: mend or remove GIS "
                                                    "layer \"%b\" first"
                                                  : "cannot be read and may name file";
      cases.push_back({what, op, "data", false, said});
      if (strcmp(op, "-compress") != 0 && strcmp(op, "-uncompress") != 0)
        cases.push_back({what, op, "arc", true, said});
    }
  }
  int number = 0;
  for (const fault_case &c : cases) {
    const std::string n = "f" + std::to_string(++number);
    SCOPED_TRACE(std::string(fault_words[static_cast<int>(c.what)]) + " " + c.op + " " + c.field +
                 (c.vector ? " vector #" : " raster #") + n);
    const int32_t group = c.vector ? 1 : 0;
    const std::string a = "a" + n, b = "b" + n;
    const std::string a_header = group_file(group, a + ".hdr"),
                      b_header = group_file(group, b + ".hdr");
    const std::string directory = a_header.substr(0, a_header.rfind('/'));
    const std::string suffix = c.vector ? ".arc" : ".dat";
    const bool compressed = strcmp(c.op, "-uncompress") == 0;
    if (c.vector) {
      write_vector(a_header);
      write_vector(b_header);
    } else {
      write_raster(a_header, compressed);
      write_raster(b_header, compressed);
    }
    if (HasFatalFailure()) return;
    if (c.what == fault::directory) {
      // bN's data file in a directory of its own, which aN's header names.
      const std::string sub = directory + "/" + n;
      ASSERT_EQ(mkdir(sub.c_str(), 0775), 0);
      const std::string moved = sub + "/" + b + suffix;
      ASSERT_EQ(rename((stem_of(b_header) + suffix).c_str(), moved.c_str()), 0);
      if (c.vector) {
        edit_vector(b_header, [&](vector_header *v) { set(&v->arc_file_pathname, moved); });
        edit_vector(a_header, [&](vector_header *v) { set(&v->arc_file_pathname, sub); });
      } else {
        edit_raster(b_header, [&](raster_header *h) { set(&h->data_file_pathname, moved); });
        edit_raster(a_header, [&](raster_header *h) {
          if (strcmp(c.field, "histogram") == 0) {
            h->histogram = 1;
            set(&h->histogram_file, sub);
          } else {
            set(&h->data_file_pathname, sub);
          }
        });
      }
    } else {
      const std::string held =
          stem_of(a_header) + (strcmp(c.field, "theme") == 0 ? ".thm" : suffix);
      if (strcmp(c.field, "theme") == 0) {
        orven_test::write_file(held, "1 one\n");
        edit_raster(a_header, [&](raster_header *h) { set(&h->theme_file, held); });
        edit_raster(b_header, [&](raster_header *h) { set(&h->theme_file, held); });
      } else if (c.vector) {
        edit_vector(b_header, [&](vector_header *v) { set(&v->arc_file_pathname, held); });
      } else {
        edit_raster(b_header, [&](raster_header *h) {
          set(&h->data_file_pathname, held);
          if (compressed) set(&h->compression_file, stem_of(a_header) + ".cmp");
        });
      }
    }
    if (HasFatalFailure()) return;
    ASSERT_GT(register_layer(group, a, a_header), 0);
    ASSERT_GT(register_layer(group, b, b_header), 0);
    const std::string mended = orven_test::read_file(b_header);  // bN's header as it reads
    spoil(c.what, c.vector, b_header, mended);
    if (HasFatalFailure()) return;

    std::map<std::string, std::string> before, after;
    orven_test::file_contents_under(data_root(), &before);
    const std::vector<std::string> archived = orven_test::names_in(archive_.path());
    const std::string logged = archive_rows();
    const orven_test::program_outcome result = run(words_of(c.op, a, c.vector));
    orven_test::file_contents_under(data_root(), &after);

    std::string said = c.said;
    for (size_t at = said.find("%b"); at != std::string::npos; at = said.find("%b"))
      said.replace(at, 2, b);
    EXPECT_TRUE(has(result.out, said)) << result.out;
    // The other layer: every byte of its files (its header too), and it
    // reads once mended.
    for (const auto &file : before)
      if (has(file.first, "/" + b + ".") || has(file.first, "/" + n + "/")) {
        auto now = after.find(file.first);
        EXPECT_TRUE(now != after.end() && now->second == file.second)
            << file.first << (now == after.end() ? " is gone\n" : " changed\n") << result.out;
      }
    mend(b_header, mended);
    EXPECT_EQ(status_of(b), "1");
    expect_readable(b_header, c.vector);
    const bool removal = strcmp(c.op, "-remove") == 0 || strcmp(c.op, "-archive") == 0;
    if (strcmp(c.op, "-copy") == 0 && c.what != fault::directory) {
      EXPECT_EQ(result.status, 0) << result.out;
      EXPECT_EQ(status_of(a + "x"), "1");
    } else if (removal && c.what != fault::directory && c.what != fault::bad_value) {
      expect_whole_then_finished(c.op, a, c.vector, before, after, result);
    } else if (removal && c.what != fault::directory) {
      EXPECT_EQ(result.status, 0) << result.out;
      EXPECT_EQ(status_of(a), "");
    } else {
      EXPECT_EQ(result.status, 255) << result.out;
      expect_left_as_it_was(a, before, after, archived, logged, result.out);
    }
  }
  // The broken layer's own removal still works.
  const std::string broken = group_file(0, "broken.hdr");
  write_raster(broken, false);
  ASSERT_GT(register_layer(0, "broken", broken), 0);
  replace_in(broken, "Number of rows: 6", "Number of rows: forty");
  const orven_test::program_outcome removed = run({"-remove", "broken"});
  EXPECT_EQ(removed.status, 0) << removed.out;
  EXPECT_EQ(status_of("broken"), "");
}

// A layer whose own header is a fifo or a directory: no operation waits on
// it.  Its removal keeps what stands at the header's name, with a note, and
// takes the layer's rows; every other operation refuses, naming what is
// there, and changes nothing.  The other layer keeps every byte.
TEST_F(KarvelLayerGuard, AnOwnHeaderThatIsNoFileHoldsNoOperation) {
  struct own_case {
    fault what;  // header_fifo or header_directory
    const char *op;
    bool vector;
  };
  std::vector<own_case> cases;
  for (fault what : {fault::header_fifo, fault::header_directory})
    for (const char *op : {"-remove", "-rename", "-compress", "-uncompress", "-archive", "-copy"}) {
      cases.push_back({what, op, false});
      if (strcmp(op, "-compress") != 0 && strcmp(op, "-uncompress") != 0)
        cases.push_back({what, op, true});
    }
  int number = 0;
  for (const own_case &c : cases) {
    const std::string n = "o" + std::to_string(++number);
    const bool fifo = c.what == fault::header_fifo;
    SCOPED_TRACE(std::string(fifo ? "fifo " : "directory ") + c.op +
                 (c.vector ? " vector #" : " raster #") + n);
    const std::string a = "a" + n, b = "b" + n;
    std::string a_header, b_header;
    two_layers(n, c.vector, strcmp(c.op, "-uncompress") == 0, &a_header, &b_header);
    if (HasFatalFailure()) return;
    spoil(c.what, c.vector, a_header, "");
    if (HasFatalFailure()) return;

    std::map<std::string, std::string> before, after;
    orven_test::file_contents_under(data_root(), &before);
    const std::vector<std::string> archived = orven_test::names_in(archive_.path());
    const std::string logged = archive_rows();
    const orven_test::program_outcome result = run(words_of(c.op, a, c.vector));
    orven_test::file_contents_under(data_root(), &after);

    const std::string kind = fifo ? "a fifo" : "a directory";
    const std::string header_kind = c.vector ? "Vector" : "Raster";
    for (const auto &file : before)
      if (has(file.first, "/" + b + ".")) {
        auto now = after.find(file.first);
        EXPECT_TRUE(now != after.end() && now->second == file.second)
            << file.first << (now == after.end() ? " is gone\n" : " changed\n") << result.out;
      }
    EXPECT_EQ(status_of(b), "1");
    expect_readable(b_header, c.vector);
    struct stat st;
    EXPECT_EQ(lstat(a_header.c_str(), &st), 0);
    EXPECT_EQ(fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode), true);
    if (strcmp(c.op, "-remove") == 0) {
      EXPECT_EQ(result.status, 0) << result.out;
      EXPECT_TRUE(has(result.out, header_kind + " layer " + a + " header file " + a_header +
                                      " is " + kind + ", not a regular file, and is kept"))
          << result.out;
      EXPECT_EQ(status_of(a), "");
    } else {
      EXPECT_EQ(result.status, 255) << result.out;
      EXPECT_TRUE(has(result.out, header_kind + " header file " + a_header + " is " + kind +
                                      ", not a regular file"))
          << result.out;
      expect_left_as_it_was(a, before, after, archived, logged, result.out);
    }
  }
}

// A layer whose own data file (or compression table, or arc file) is a
// fifo, a directory or a link to /dev/null: no operation waits on it or
// reads it as data.  Each refuses, naming the file and what it is, and
// changes nothing at any name; the other layer keeps every byte and reads.
TEST_F(KarvelLayerGuard, AnOwnDataFileThatIsNoFileHoldsNoOperation) {
  struct data_case {
    orven_test::stand_in kind;
    const char *op;
    bool vector;
    const char *suffix;  // the file replaced
  };
  std::vector<data_case> cases;
  for (const orven_test::stand_in kind :
       {orven_test::stand_in::fifo, orven_test::stand_in::directory,
        orven_test::stand_in::device_link}) {
    for (const char *op : {"-remove", "-rename", "-compress", "-uncompress", "-archive", "-copy"}) {
      cases.push_back({kind, op, false, ".dat"});
      if (strcmp(op, "-compress") != 0 && strcmp(op, "-uncompress") != 0)
        cases.push_back({kind, op, true, ".arc"});
    }
    cases.push_back({kind, "-uncompress", false, ".cmp"});
    cases.push_back({kind, "-copy", false, ".cmp"});
  }
  const char *const kinds[] = {"a fifo", "a directory", "a character device"};
  int number = 0;
  for (const data_case &c : cases) {
    const std::string n = "d" + std::to_string(++number);
    const char *kind = kinds[c.kind == orven_test::stand_in::fifo        ? 0
                             : c.kind == orven_test::stand_in::directory ? 1
                                                                         : 2];
    SCOPED_TRACE(std::string(kind) + " " + c.op + " " + c.suffix + " #" + n);
    const std::string a = "a" + n, b = "b" + n;
    std::string a_header, b_header;
    two_layers(n, c.vector, strcmp(c.op, "-uncompress") == 0 || strcmp(c.suffix, ".cmp") == 0,
               &a_header, &b_header);
    if (HasFatalFailure()) return;
    const std::string replaced = stem_of(a_header) + c.suffix;
    orven_test::put_stand_in(replaced, c.kind);
    if (HasFatalFailure()) return;

    std::map<std::string, std::string> before, after;
    orven_test::file_contents_under(data_root(), &before);
    const std::string stood = orven_test::what_stands_at(replaced);
    const std::vector<std::string> archived = orven_test::names_in(archive_.path());
    const std::string logged = archive_rows();
    const orven_test::program_outcome result = run(words_of(c.op, a, c.vector));
    orven_test::file_contents_under(data_root(), &after);

    EXPECT_EQ(result.status, 255) << result.out;
    EXPECT_TRUE(has(result.out, "File " + replaced + " is " + kind + ", not a regular file"))
        << result.out;
    expect_left_as_it_was(a, before, after, archived, logged, result.out);
    EXPECT_EQ(orven_test::what_stands_at(replaced), stood);
    EXPECT_EQ(status_of(b), "1");
    expect_readable(b_header, c.vector);
  }
}

// A layer's own header that does not read (emptied, garbage, CR LF line
// ends, gone): its removal removes its rows and names each file it leaves
// in place, which the header may name (its data file here), instead of
// leaving it as a file of no layer without a word.
TEST_F(KarvelLayerGuard, AnOwnHeaderThatDoesNotReadNamesTheFilesItLeaves) {
  int number = 0;
  for (fault what : {fault::emptied, fault::garbage, fault::crlf, fault::missing_header}) {
    const std::string n = "r" + std::to_string(++number);
    SCOPED_TRACE(n);
    const std::string a = "a" + n, b = "b" + n;
    std::string a_header, b_header;
    two_layers(n, false, false, &a_header, &b_header);
    if (HasFatalFailure()) return;
    const std::string data = stem_of(a_header) + ".dat";
    spoil(what, false, a_header, orven_test::read_file(a_header));
    if (HasFatalFailure()) return;
    const std::string bytes = orven_test::read_file(data);

    const orven_test::program_outcome result = run({"-remove", a});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_TRUE(has(result.out, "File " + data + " is left in place: header " + a_header +
                                    " of GIS layer \"" + a + "\" cannot be read"))
        << result.out;
    EXPECT_EQ(orven_test::read_file(data), bytes);
    EXPECT_EQ(status_of(a), "");
    EXPECT_EQ(status_of(b), "1");
    expect_readable(b_header, false);
  }
}

// What stands at the name of a layer's rename journal and is no journal
// (another layer's file, a fifo, a link) is kept as it is and named: an
// operation on the layer reads no journal from it and goes on without
// waiting, and a rename, which would write its journal there, refuses.
TEST_F(KarvelLayerGuard, WhatStandsAtTheJournalsNameIsKept) {
  enum class thing { other_layers, fifo, link };
  int number = 0;
  for (thing t : {thing::other_layers, thing::fifo, thing::link})
    for (const char *op : {"-compress", "-rename"}) {
      const std::string n = "j" + std::to_string(++number);
      SCOPED_TRACE(n + " " + op);
      const std::string a = "a" + n, b = "b" + n;
      std::string a_header, b_header;
      two_layers(n, false, false, &a_header, &b_header);
      if (HasFatalFailure()) return;
      const std::string journal =
          a_header.substr(0, a_header.rfind('/')) + "/.orven_rename." + schema() + "." +
          query_value("select product_id from " + schema() + ".product where layer = '" + a + "'");
      const std::string b_data = stem_of(b_header) + ".dat";
      switch (t) {
        case thing::other_layers:
          orven_test::write_file(journal, "bytes of layer " + b + "\n");
          edit_raster(b_header, [&](raster_header *h) { set(&h->projection_file, journal); });
          break;
        case thing::fifo:
          ASSERT_EQ(mkfifo(journal.c_str(), 0664), 0);
          break;
        case thing::link:
          ASSERT_EQ(symlink(b_data.c_str(), journal.c_str()), 0);
          break;
      }
      const std::string stood = orven_test::what_stands_at(journal);
      const std::string b_bytes = orven_test::read_file(b_data);

      const orven_test::program_outcome result = run(words_of(op, a, false));
      EXPECT_EQ(orven_test::what_stands_at(journal), stood) << result.out;
      EXPECT_TRUE(has(result.out, "File " + journal + " is kept: ")) << result.out;
      EXPECT_EQ(orven_test::read_file(b_data), b_bytes);
      EXPECT_EQ(status_of(b), "1");
      if (strcmp(op, "-compress") == 0) {
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(status_of(a), "1");
      } else {
        EXPECT_EQ(result.status, 255) << result.out;
        EXPECT_TRUE(has(result.out,
                        "File " + journal + " stands where this system writes a file of its own"))
            << result.out;
        EXPECT_EQ(status_of(a), "1");
        EXPECT_EQ(status_of(a + "x"), "");
      }
    }
}

// Every name the system keeps beside a layer under a form of its own, by
// no header field: an operation's temporary files (beside the header and
// in the scratch directory, with the compression table and header a
// compression writes beside one, and an unpacking's partial file), a
// partial record of a basin layer's flow codes, an archive's work
// directory, a rename's saved header; and beside a basin layer the record
// of its save and that record's staging, the files a save staged beside
// its header and its companion's files, the record of its flow codes and
// that record's partial file.  What the system left there goes with the
// next operation on the layer (a compression of a raster layer; the
// removal, rename or archive of a basin layer); another layer's file there
// (its header names it), a fifo or a link is kept as it is with a note
// naming it, and the operation goes on without waiting on it (a rename,
// which writes its saved header there, refuses).
TEST_F(KarvelLayerGuard, WhatStandsAtASideFileNameIsKeptUnlessTheSystemLeftIt) {
  orven_test::ScratchDir scratch;
  setenv("ORVEN_SCRATCH_PATH", scratch.path().c_str(), 1);
  enum class thing { ours, other_layers, fifo, link };
  enum class layer_kind { raster, basin };
  struct side_case {
    const char *what;
    layer_kind kind;
    const char *op;  // the operation on the layer
    // The name, from the layer's header, its companion's (a basin
    // layer's), the tag of the layer's lock and the layer's product id.
    std::function<std::string(const std::string &header, const std::string &companion,
                              const std::string &tag, const std::string &id)>
        name;
    const char *ours;  // what the system leaves there; a directory with it for
                       // the archive's work directory
    bool refused;      // the operation refuses while what is not the system's stands there
  };
  auto beside = [](const std::string &header, const std::string &name) {
    return header.substr(0, header.rfind('/') + 1) + name;
  };
  const std::string pid = "12345";
  const side_case cases[] = {
      {"temporary file", layer_kind::raster, "-compress",
       [&](const std::string &h, const std::string &, const std::string &tag, const std::string &) {
         return beside(h, "Tmp1234500000." + tag + ".tmp");
       },
       "scratch", false},
      {"temporary compression table", layer_kind::raster, "-compress",
       [&](const std::string &h, const std::string &, const std::string &tag, const std::string &) {
         return beside(h, "Tmp1234500001." + tag + ".tmp.cmp");
       },
       "table", false},
      {"temporary compression header", layer_kind::raster, "-compress",
       [&](const std::string &h, const std::string &, const std::string &tag, const std::string &) {
         return beside(h, "Tmp1234500002." + tag + ".tmp.hdr");
       },
       "header", false},
      {"unpacking's partial file", layer_kind::raster, "-compress",
       [&](const std::string &h, const std::string &, const std::string &tag, const std::string &) {
         return beside(h, ".Tmp1234500003." + tag + ".tmp." + pid + ".part");
       },
       "part", false},
      {"temporary file in the scratch directory", layer_kind::raster, "-compress",
       [&](const std::string &, const std::string &, const std::string &tag, const std::string &) {
         return scratch.file("Tmp1234500004." + tag + ".tmp");
       },
       "scratch", false},
      {"partial record of flow codes", layer_kind::raster, "-compress",
       [&](const std::string &h, const std::string &, const std::string &, const std::string &) {
         return h + ".codes." + pid + ".part";
       },
       "flow 1:2\nbas", false},
      {"archive's work directory", layer_kind::raster, "-compress",
       [&](const std::string &, const std::string &, const std::string &tag, const std::string &) {
         return archive_.file(".archive." + tag + "." + pid);
       },
       "work", false},
      {"rename's saved header", layer_kind::raster, "-rename",
       [&](const std::string &h, const std::string &, const std::string &, const std::string &id) {
         return beside(h, ".orven_rename." + schema() + "." + id + ".saved");
       },
       "saved header", true},
      {"save record", layer_kind::basin, "-remove",
       [&](const std::string &h, const std::string &, const std::string &, const std::string &) {
         return h + ".switch";
       },
       "ORVEN basin layer save\ntable t\n", false},
      {"save record's staging", layer_kind::basin, "-remove",
       [&](const std::string &h, const std::string &, const std::string &, const std::string &) {
         return h + ".switch.saving";
       },
       "ORVEN basin la", false},
      {"staged header", layer_kind::basin, "-remove",
       [&](const std::string &h, const std::string &, const std::string &, const std::string &) {
         return h + ".saving";
       },
       "staged header", false},
      {"staged companion header", layer_kind::basin, "-remove",
       [&](const std::string &, const std::string &c, const std::string &, const std::string &) {
         return c + ".saving";
       },
       "staged raster header", false},
      {"staged companion data", layer_kind::basin, "-remove",
       [&](const std::string &, const std::string &c, const std::string &, const std::string &) {
         return stem_of(c) + ".dat.saving";
       },
       "staged raster data", false},
      {"record of flow codes", layer_kind::basin, "-remove",
       [&](const std::string &h, const std::string &, const std::string &, const std::string &) {
         return h + ".codes";
       },
       "flow 1:2\nbasin 3:4\n", false},
      {"record of flow codes", layer_kind::basin, "-rename",
       [&](const std::string &h, const std::string &, const std::string &, const std::string &) {
         return h + ".codes";
       },
       "flow 1:2\nbasin 3:4\n", false},
      {"record of flow codes", layer_kind::basin, "-archive",
       [&](const std::string &h, const std::string &, const std::string &, const std::string &) {
         return h + ".codes";
       },
       "flow 1:2\nbasin 3:4\n", false},
      {"record's partial file", layer_kind::basin, "-remove",
       [&](const std::string &h, const std::string &, const std::string &, const std::string &) {
         return h + ".codes." + pid + ".part";
       },
       "flow 1:2\nbas", false},
  };
  const char *const things[] = {"the system's own", "another layer's file", "a fifo", "a link"};
  int number = 0;
  for (const side_case &c : cases)
    for (thing t : {thing::ours, thing::other_layers, thing::fifo, thing::link}) {
      const std::string n = "s" + std::to_string(++number);
      SCOPED_TRACE(n + ": " + c.what + " holding " + things[static_cast<int>(t)]);
      const std::string a = "a" + n, b = "b" + n;
      std::string a_header, b_header, companion;
      if (c.kind == layer_kind::raster) {
        two_layers(n, false, false, &a_header, &b_header);
      } else {
        // A basin layer aN: a vector header written by quenda naming its
        // companion raster.
        companion = group_file(0, a + "_raster.hdr");
        b_header = group_file(0, b + ".hdr");
        a_header = group_file(1, a + ".hdr");
        write_raster(companion, false);
        write_raster(b_header, false);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(orven_test::write_test_vector(a_header));
        edit_vector(a_header, [&](vector_header *h) {
          set(&h->created_by_module, "QUENDA");
          set(&h->last_modified_by_module_comment, companion);
        });
        ASSERT_GT(register_layer(301, a, a_header), 0);
        ASSERT_GT(register_layer(0, b, b_header), 0);
      }
      if (HasFatalFailure()) return;
      const std::string id =
          query_value("select product_id from " + schema() + ".product where layer = '" + a + "'");
      const std::string path = c.name(a_header, companion, lock_tag(a), id);
      const std::string b_data = stem_of(b_header) + ".dat";
      const std::string b_bytes = orven_test::read_file(b_data);
      const bool directory = strcmp(c.ours, "work") == 0;
      switch (t) {
        case thing::ours:
          if (directory) {
            ASSERT_EQ(mkdir(path.c_str(), 0775), 0);
            orven_test::write_file(path + "/" + a + ".hdr", c.ours);
          } else {
            orven_test::write_file(path, c.ours);
          }
          // What a name alone cannot show the system's is shown by its
          // writer's record: the journal of a killed rename that was
          // copying the header, the record of a save that staged a file.
          if (strcmp(c.ours, "saved header") == 0) {
            const std::string group = query_value("select trim ( tabname ) from " + schema() +
                                                  ".product where layer = '" + a + "'");
            orven_test::write_file(path.substr(0, path.size() - 6),
                                   "ORVEN layer rename\nbegin\t" + id + "\t" + group + "\t1\t" + a +
                                       "\t" + a + "x\ncopy\t" + path + "\n");
          }
          if (strncmp(c.ours, "staged ", 7) == 0)
            orven_test::write_file(a_header + ".switch",
                                   "ORVEN basin layer save\ntable t\nreplace " +
                                       path.substr(0, path.size() - 7) + "\n");
          break;
        case thing::other_layers:
          orven_test::write_file(path, "bytes of layer " + b + "\n");
          edit_raster(b_header, [&](raster_header *h) { set(&h->projection_file, path); });
          break;
        case thing::fifo:
          ASSERT_EQ(mkfifo(path.c_str(), 0664), 0);
          break;
        case thing::link:
          ASSERT_EQ(symlink(b_data.c_str(), path.c_str()), 0);
          break;
      }
      const std::string stood = orven_test::what_stands_at(path);

      const orven_test::program_outcome result = run(words_of(c.op, a, false));
      if (t == thing::ours || !c.refused) {
        EXPECT_EQ(result.status, 0) << result.out;
        if (strcmp(c.op, "-compress") == 0) {
          EXPECT_EQ(status_of(a), "1");
          EXPECT_TRUE(orven_test::file_exists(stem_of(a_header) + ".cmp")) << result.out;
        } else if (strcmp(c.op, "-rename") == 0) {
          EXPECT_EQ(status_of(a + "x"), "1") << result.out;
        } else if (strcmp(c.op, "-archive") == 0) {
          EXPECT_EQ(status_of(a), "") << result.out;
          EXPECT_FALSE(orven_test::file_exists(a_header));
        } else {
          EXPECT_TRUE(has(result.out, "GIS layer \"" + a + "\" removed")) << result.out;
          EXPECT_EQ(status_of(a), "");
          EXPECT_FALSE(orven_test::file_exists(a_header));
          EXPECT_FALSE(orven_test::file_exists(companion));
        }
      } else {
        EXPECT_EQ(result.status, 255) << result.out;
        EXPECT_TRUE(
            has(result.out, "File " + path + " stands where this system writes a file of its own"))
            << result.out;
        EXPECT_EQ(status_of(a), "1");
      }
      if (t == thing::ours) {
        EXPECT_FALSE(orven_test::file_exists(path)) << result.out;
        EXPECT_FALSE(has(result.out, " is kept")) << result.out;
      } else {
        EXPECT_EQ(orven_test::what_stands_at(path), stood) << result.out;
        // Held, in the words a removal keeps another layer's file with;
        // otherwise with what stands there
        EXPECT_TRUE(has(result.out, "File " + path + " is kept: ") ||
                    has(result.out,
                        "File " + path + " is named by GIS layer \"" + b + "\" too and is kept"))
            << result.out;
      }
      EXPECT_EQ(orven_test::read_file(b_data), b_bytes);
      EXPECT_EQ(status_of(b), "1");
      expect_readable(b_header, false);
    }
  unsetenv("ORVEN_SCRATCH_PATH");
}

// A compression killed after its header said compressed leaves a header
// saying compressed over plain data; the next operation on the layer says
// plain again and takes away the table at the layer's compression name,
// but only where no other layer's header names it: held, it is kept with
// a note naming the other layer, byte for byte.
TEST_F(KarvelLayerGuard, AnInterruptedCompressionsTableHeldElsewhereIsKept) {
  std::string a_header, b_header;
  two_layers("c1", false, false, &a_header, &b_header);
  if (HasFatalFailure()) return;
  const std::string plain = orven_test::read_file(stem_of(a_header) + ".dat");
  ASSERT_TRUE(orven_test::compress_raster_in_place(a_header)) << a_header;
  const std::string table = stem_of(a_header) + ".cmp";
  ASSERT_TRUE(orven_test::file_exists(table));
  orven_test::write_file(stem_of(a_header) + ".dat", plain);  // the packed data back to plain
  edit_raster(b_header, [&](raster_header *h) { set(&h->projection_file, table); });
  const std::string bytes = orven_test::read_file(table);

  const orven_test::program_outcome result = run({"-uncompress", "ac1"});
  EXPECT_TRUE(has(result.out, "was left by an interrupted compression")) << result.out;
  EXPECT_TRUE(has(result.out, "File " + table + " is named by GIS layer \"bc1\" too and is kept"))
      << result.out;
  EXPECT_EQ(orven_test::read_file(table), bytes);
  expect_readable(a_header, false);
  expect_readable(b_header, false);
  EXPECT_EQ(status_of("bc1"), "1");
}

}  // namespace

namespace {

// A 2 x 2 one-byte netCDF raster at `path`, its own header.
bool write_netcdf_raster(const std::string &path) {
  return orven_test::write_test_netcdf_raster(path, 2, 2, {1, 3, 1, 3});
}

// The kinds of header the guard reads of another layer.
enum class header_kind { main, companion, netcdf, vector_main };

// Every header the guard reads of another layer (a raster or vector
// layer's own, a basin layer's companion raster header, a netCDF raster)
// in every state in which it does not read as its owner reads it, under
// every operation.  The text headers name the operated layer aN's data
// file (and compression table) or arc file before they are spoilt; the
// netCDF raster names only itself.  The other layer keeps every byte and reads once mended; a
// removal and an archive keep what it may hold with a note, a rename, a
// compression and an expansion refuse and change nothing, a copy changes
// nothing of it; every run ends within its time limit.
TEST_F(KarvelLayerGuard, EveryHeaderTheGuardReadsFailsClosedInEveryState) {
  const char *const kind_words[] = {"main header", "companion", "netCDF header", "vector header"};
  const char *const state_words[] = {
      "missing", "dangling link",     "link loop",    "fifo",          "directory",
      "emptied", "CR LF in one line", "CR LF in all", "NUL in a value"};
  const fault states[] = {
      fault::missing_header,   fault::dangling_link, fault::link_loop,     fault::header_fifo,
      fault::header_directory, fault::emptied,       fault::crlf_one_line, fault::crlf,
      fault::nul_in_value};
  struct state_case {
    header_kind kind;
    size_t state;
    const char *op;
  };
  std::vector<state_case> cases;
  for (header_kind kind :
       {header_kind::main, header_kind::companion, header_kind::netcdf, header_kind::vector_main})
    for (size_t state = 0; state < sizeof states / sizeof states[0]; ++state) {
      // A netCDF file has no lines: its line-end and NUL states are its
      // binary form's, which the netCDF library judges.
      const fault what = states[state];
      if (kind == header_kind::netcdf &&
          (what == fault::crlf_one_line || what == fault::crlf || what == fault::nul_in_value))
        continue;
      for (const char *op : {"-remove", "-rename", "-compress", "-uncompress", "-archive", "-copy"})
        if (kind != header_kind::vector_main ||
            (strcmp(op, "-compress") != 0 && strcmp(op, "-uncompress") != 0))
          cases.push_back({kind, state, op});
    }
  int number = 0;
  for (const state_case &c : cases) {
    const std::string n = "h" + std::to_string(++number);
    const fault what = states[c.state];
    SCOPED_TRACE(std::string(kind_words[static_cast<int>(c.kind)]) + " " + state_words[c.state] +
                 " " + c.op + " #" + n);
    const std::string a = "a" + n, b = "b" + n;
    const bool vector = c.kind == header_kind::vector_main;
    const std::string a_header = group_file(vector ? 1 : 0, a + ".hdr");
    const bool compressed = strcmp(c.op, "-uncompress") == 0;
    if (vector)
      write_vector(a_header);
    else
      write_raster(a_header, compressed);
    if (HasFatalFailure()) return;
    // The header spoilt, and the other layer's own header.
    std::string spoilt, b_header;
    const std::string own_data = stem_of(a_header) + (vector ? ".arc" : ".dat");
    auto names_own_data = [&](raster_header *h) {
      set(&h->data_file_pathname, own_data);
      if (compressed) set(&h->compression_file, stem_of(a_header) + ".cmp");
    };
    switch (c.kind) {
      case header_kind::main:
        b_header = spoilt = group_file(0, b + ".hdr");
        write_raster(b_header, compressed);
        if (HasFatalFailure()) return;
        edit_raster(b_header, names_own_data);
        ASSERT_GT(register_layer(0, b, b_header), 0);
        break;
      case header_kind::companion:
        b_header = group_file(1, b + ".hdr");
        spoilt = group_file(0, b + "r.hdr");
        write_vector(b_header);
        write_raster(spoilt, compressed);
        if (HasFatalFailure()) return;
        edit_raster(spoilt, names_own_data);
        edit_vector(b_header, [&](vector_header *v) {
          set(&v->created_by_module, "QUENDA");
          set(&v->last_modified_by_module_comment, spoilt);
        });
        ASSERT_GT(register_layer(1, b, b_header), 0);
        break;
      case header_kind::netcdf:
        b_header = spoilt = group_file(0, b + ".nc");
        ASSERT_TRUE(write_netcdf_raster(b_header)) << user_msg.text;
        ASSERT_GT(register_layer(0, b, b_header), 0);
        break;
      case header_kind::vector_main:
        b_header = spoilt = group_file(1, b + ".hdr");
        write_vector(b_header);
        if (HasFatalFailure()) return;
        edit_vector(b_header, [&](vector_header *v) { set(&v->arc_file_pathname, own_data); });
        ASSERT_GT(register_layer(1, b, b_header), 0);
        break;
    }
    if (HasFatalFailure()) return;
    ASSERT_GT(register_layer(vector ? 1 : 0, a, a_header), 0);
    const std::string mended = orven_test::read_file(spoilt);
    spoil(what, vector, spoilt, mended);
    if (HasFatalFailure()) return;

    std::map<std::string, std::string> before, after;
    orven_test::file_contents_under(data_root(), &before);
    const std::vector<std::string> archived = orven_test::names_in(archive_.path());
    const std::string logged = archive_rows();
    const orven_test::program_outcome result = run(words_of(c.op, a, vector));
    orven_test::file_contents_under(data_root(), &after);

    const bool copy = strcmp(c.op, "-copy") == 0;
    const bool removal = strcmp(c.op, "-remove") == 0 || strcmp(c.op, "-archive") == 0;
    const std::string said = copy ? ""
                             : removal
                                 ? "cannot be read and may name it; nothing is removed: mend or "
                                   "remove GIS layer \"" +
                                       b + "\" first"
                                 : "of GIS layer \"" + b + "\" cannot be read and may name file";
    EXPECT_TRUE(has(result.out, said)) << result.out;
    // The other layer: every byte of its files and of aN's files it names.
    for (const auto &file : before)
      if (has(file.first, "/" + b + ".") || has(file.first, "/" + b + "r.") ||
          (!copy && c.kind != header_kind::netcdf && has(file.first, "/" + a + ".") &&
           !has(file.first, ".hdr"))) {
        auto now = after.find(file.first);
        EXPECT_TRUE(now != after.end() && now->second == file.second)
            << file.first << (now == after.end() ? " is gone\n" : " changed\n") << result.out;
      }
    mend(spoilt, mended);
    EXPECT_EQ(status_of(b), "1");
    if (c.kind == header_kind::companion) {
      expect_readable(b_header, true);
      expect_readable(spoilt, false);
    } else if (c.kind != header_kind::netcdf) {
      expect_readable(b_header, vector);
    }
    if (copy) {
      EXPECT_EQ(result.status, 0) << result.out;
      EXPECT_EQ(status_of(a + "x"), "1");
    } else if (removal) {
      expect_whole_then_finished(c.op, a, vector, before, after, result);
    } else {
      EXPECT_EQ(result.status, 255) << result.out;
      expect_left_as_it_was(a, before, after, archived, logged, result.out);
    }
  }
}

// A basin layer's companion line ("Last modified by module comment:")
// edited to name another layer's own header: the catalogue says whose
// that header is, so the claim holds nothing, and every operation of the
// other layer goes on as before (its compression, expansion, rename,
// removal and archive).  Before, the basin layer held the header and every
// file it names, and each of them was refused ("File … is the header of
// GIS layer "bN"; nothing is compressed") or kept.
TEST_F(KarvelLayerGuard, ACompanionLineNamingAnotherLayersHeaderHoldsNothing) {
  const struct {
    const char *op;
    bool compressed;  // the raster before the operation
  } cases[] = {{"-compress", false},
               {"-uncompress", true},
               {"-rename", false},
               {"-remove", true},
               {"-archive", false}};
  int number = 0;
  for (const auto &c : cases) {
    const std::string n = "c" + std::to_string(++number);
    SCOPED_TRACE(std::string(c.op) + " #" + n);
    const std::string a = "a" + n, b = "b" + n;
    const std::string a_header = group_file(0, a + ".hdr"), b_header = group_file(1, b + ".hdr");
    write_raster(a_header, c.compressed);
    write_vector(b_header);
    if (HasFatalFailure()) return;
    edit_vector(b_header, [&](vector_header *v) {
      set(&v->created_by_module, "QUENDA");
      set(&v->last_modified_by_module_comment, a_header);
    });
    ASSERT_GT(register_layer(0, a, a_header), 0);
    ASSERT_GT(register_layer(1, b, b_header), 0);
    const orven_test::program_outcome result = run(words_of(c.op, a, false));
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_FALSE(has(result.out, "GIS layer \"" + b + "\"")) << result.out;
    const std::string op = c.op;
    if (op == "-compress" || op == "-uncompress") {
      raster_header h;
      init_raster_header(&h);
      std::string path = a_header;
      ASSERT_TRUE(read_raster_header(&path[0], &h));
      EXPECT_EQ(h.compressed != 0, op == "-compress");
      free_raster_header(&h);
      expect_readable(a_header, false);
      EXPECT_EQ(status_of(a), "1");
    } else if (op == "-rename") {
      EXPECT_FALSE(orven_test::file_exists(a_header));
      expect_readable(group_file(0, a + "x.hdr"), false);
      EXPECT_EQ(status_of(a + "x"), "1");
    } else {
      EXPECT_FALSE(orven_test::file_exists(a_header)) << result.out;
      EXPECT_FALSE(orven_test::file_exists(stem_of(a_header) + ".dat"));
      EXPECT_EQ(status_of(a), "");
    }
    EXPECT_EQ(status_of(b), "1");
    EXPECT_TRUE(orven_test::file_exists(b_header));
    // The next case among its own layers only: a companion line naming a
    // header no longer there may name any file
    for (const std::string &layer : {b, a, a + "x"})
      if (status_of(layer) != "") {
        EXPECT_EQ(run({"-remove", layer}).status, 0);
      }
  }
}

// The ways a name in another layer's header can be read.  Where the guard
// and the layer's own reads open the same file (blanks and tabs around the
// name, "/./" and "//" in it, a link to the file or to a directory on its
// way; in a data file's name or a basin layer's companion's), the other
// layer holds that file by name; where they may part (a
// carriage return or a tab in the name, a NUL byte in its line, a relative
// name, which opens wherever its reader works, a name longer than the
// layer's reads hold or than the system opens; for a basin layer the same
// in its companion's name and a carriage return in the module that makes
// it one), its header may name any file.
// Either way the file aN's removal or rename would change is kept, byte
// for byte.
TEST_F(KarvelLayerGuard, NamesAreTakenAsTheLayersOwnReadsOpenThem) {
  enum class where { data, companion, module };
  struct name_case {
    const char *way;
    where field;
    // The name as the header gives it, from aN's data file (%d) and its
    // last part (%n), its directory (%p), the case's own link (%l, or %r
    // by its last part alone) and bN's companion (%c, or %m by its last
    // part).
    std::string written;
    bool held;  // held by name; otherwise the header may name anything
  };
  const std::string dot_walk = [] {
    std::string walk;
    while (walk.size() < 300) walk += "./";
    return walk;
  }();
  std::string long_walk;
  while (long_walk.size() < 4200) long_walk += "./";
  const std::vector<name_case> ways = {
      {"blanks and tabs around", where::data, " \t%d \t ", true},
      {"/./ inside", where::data, "%p/./%n", true},
      {"// inside", where::data, "%p//%n", true},
      {"link to the file", where::data, "%l", true},
      {"link to the directory on its way", where::data, "%l/%n", true},
      {"companion by link", where::companion, "%l", true},
      {"companion with blanks and tabs around", where::companion, " \t%c \t ", true},
      {"companion with /./ inside", where::companion, "%p/./%m", true},
      {"companion with // inside", where::companion, "%p//%m", true},
      {"carriage return", where::data, "%d\r", false},
      {"tab inside", where::data, "%p/\t%n", false},
      {"NUL behind", where::data, std::string("%d\0.old", 7), false},
      {"relative", where::data, "%n", false},
      {"relative with ./", where::data, "./%n", false},
      {"relative, to a link of another name", where::data, "%r", false},
      {"longer than the layer's reads hold", where::data, "%p/" + dot_walk + "%n", false},
      {"longer than the system opens", where::data, "%p/" + long_walk + "%n", false},
      {"companion with carriage return", where::companion, "%c\r", false},
      {"companion with a tab inside", where::companion, "%p/\t%m", false},
      {"companion with NUL behind", where::companion, std::string("%c\0.old", 7), false},
      {"companion relative", where::companion, "%m", false},
      {"companion longer than the basin layer's reads hold", where::companion,
       "%p/" + dot_walk + "%m", false},
      {"module with carriage return", where::module, "QUENDA\r", false},
  };
  int number = 0;
  for (const name_case &w : ways)
    for (const char *op : {"-remove", "-rename"}) {
      const std::string n = "w" + std::to_string(++number);
      SCOPED_TRACE(std::string(w.way) + " " + op + " #" + n);
      const std::string a = "a" + n, b = "b" + n;
      const std::string a_header = group_file(0, a + ".hdr");
      const std::string directory = a_header.substr(0, a_header.rfind('/'));
      const std::string own_data = stem_of(a_header) + ".dat";
      write_raster(a_header, false);
      if (HasFatalFailure()) return;
      // The header whose line is written as the case says: bN's own, or a
      // basin layer bN's companion, which names aN's data file.
      const bool basin = w.field != where::data;
      const std::string b_header = group_file(basin ? 1 : 0, b + ".hdr");
      const std::string companion = group_file(0, b + "r.hdr");
      const std::string link = directory + "/" + b + "l";
      const std::string &raster = basin ? companion : b_header;
      write_raster(raster, false);
      if (basin) write_vector(b_header);
      if (HasFatalFailure()) return;
      std::string written = w.written;
      const std::map<std::string, std::string> marks = {
          {"%d", own_data}, {"%p", directory}, {"%n", a + ".dat"}, {"%l", link},
          {"%r", b + "l"},  {"%c", companion}, {"%m", b + "r.hdr"}};
      for (const auto &mark : marks)
        for (size_t at = written.find(mark.first); at != std::string::npos;
             at = written.find(mark.first))
          written.replace(at, 2, mark.second);
      if (w.written == "%l" || w.written == "%r") {
        ASSERT_EQ(
            symlink((w.field == where::companion ? companion : own_data).c_str(), link.c_str()), 0);
      }
      if (w.written == "%l/%n") {
        ASSERT_EQ(symlink(directory.c_str(), link.c_str()), 0);
      }
      edit_raster(raster, [&](raster_header *h) { set(&h->data_file_pathname, own_data); });
      if (basin)
        edit_vector(b_header, [&](vector_header *v) {
          set(&v->created_by_module, "QUENDA");
          set(&v->last_modified_by_module_comment, companion);
        });
      if (HasFatalFailure()) return;
      // The line as the case writes it, past what the header writers take.
      const std::string edited = w.field == where::data ? raster : b_header;
      const std::string key = w.field == where::data        ? "Data file pathname: "
                              : w.field == where::companion ? "Last modified by module comment: "
                                                            : "Created by module: ";
      const std::string mended = orven_test::read_file(edited);
      std::string text = mended;
      const size_t begin = text.find(key);
      ASSERT_NE(begin, std::string::npos) << key;
      const size_t value = begin + key.size();
      text.replace(value, text.find('\n', value) - value, written);
      orven_test::write_file(edited, text);
      ASSERT_GT(register_layer(0, a, a_header), 0);
      ASSERT_GT(register_layer(basin ? 1 : 0, b, b_header), 0);

      std::map<std::string, std::string> before, after;
      orven_test::file_contents_under(data_root(), &before);
      const orven_test::program_outcome result = run(words_of(op, a, false));
      orven_test::file_contents_under(data_root(), &after);

      const bool removal = strcmp(op, "-remove") == 0;
      const std::string done = removal ? " and is kept" : "; nothing is renamed";
      if (w.held) {
        EXPECT_TRUE(
            has(result.out, "File " + own_data + " is named by GIS layer \"" + b + "\" too" + done))
            << result.out;
      } else {
        // Kept by the header that may name anything, or by the catalogue's
        // record of the name as it was registered.
        EXPECT_TRUE(
            has(result.out, "of GIS layer \"" + b + "\" cannot be read and may name") ||
            has(result.out, "File " + own_data + " is named by GIS layer \"" + b + "\" too" + done))
            << result.out;
      }
      for (const auto &file : before)
        if (has(file.first, "/" + b) || file.first == own_data) {
          auto now = after.find(file.first);
          EXPECT_TRUE(now != after.end() && now->second == file.second)
              << file.first << (now == after.end() ? " is gone\n" : " changed\n") << result.out;
        }
      EXPECT_EQ(status_of(b), "1");
      // A header that may name anything keeps the removed layer whole
      const bool whole = removal && has(result.out, "; nothing is removed");
      EXPECT_EQ(result.status, removal && !whole ? 0 : 255) << result.out;
      EXPECT_EQ(status_of(a), removal && !whole ? "" : "1");
      if (!removal || whole) {
        EXPECT_TRUE(after == before) << result.out;
      }
      // Mended, so that it holds nothing of the cases after it.
      orven_test::write_file(edited, mended);
      if (whole) {
        EXPECT_FALSE(w.held) << result.out;
        const orven_test::program_outcome again = run(words_of(op, a, false));
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(status_of(a), "");
      }
    }
}

// A netCDF header replaced by a fifo after it is judged a regular file and
// before the netCDF library opens it, another layer's or the operated
// layer's own: the library opens the file judged, so no operation waits,
// and the next one, which finds the fifo, refuses at once.
TEST_F(KarvelLayerGuard, ANetcdfHeaderSwappedForAFifoHoldsNoOperation) {
  const std::string nc = group_file(0, "swapped.nc");
  ASSERT_TRUE(write_netcdf_raster(nc)) << user_msg.text;
  ASSERT_GT(register_layer(0, "swapped", nc), 0);
  for (const char *op : {"-rename", "-compress", "-remove"}) {
    SCOPED_TRACE(op);
    const std::string a = std::string("s") + (op + 1);
    const std::string a_header = group_file(0, a + ".hdr");
    write_raster(a_header, false);
    if (HasFatalFailure()) return;
    ASSERT_GT(register_layer(0, a, a_header), 0);
    const std::string kept = orven_test::read_file(nc);

    std::vector<std::string> words = words_of(op, a, false);
    std::vector<std::string> limited = {"-s", "KILL", "60", PROGRAM};
    limited.insert(limited.end(), words.begin(), words.end());
    // Paused once the file is judged, until the test has put the fifo there
    orven_test::ScratchDir releases;
    const std::string release = releases.file("go_on");
    orven_test::running_program running = orven_test::start_program(
        "/usr/bin/timeout", limited,
        {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0", "ORVEN_TEST_PAUSE_BEFORE_NETCDF_OPEN=30",
         "ORVEN_TEST_PAUSE_UNTIL=" + release});
    ASSERT_TRUE(orven_test::wait_for_output(&running, "NetCDF file judged: pausing"))
        << running.read_so_far;
    // The judged file aside, a fifo at its name.
    ASSERT_EQ(rename(nc.c_str(), (nc + ".aside").c_str()), 0);
    ASSERT_EQ(mkfifo(nc.c_str(), 0664), 0);
    orven_test::write_file(release, "");
    const orven_test::program_outcome result = orven_test::finish_program(&running);
    // Not killed by its time limit (137): it went ahead with the file it
    // judged, or a later look found the fifo and refused by name.
    const bool went_ahead = result.status == 0;
    EXPECT_TRUE(went_ahead || (result.status == 255 &&
                               has(result.out, "of GIS layer \"swapped\" cannot be read")))
        << result.status << "\n"
        << result.out;
    const bool renamed = went_ahead && strcmp(op, "-compress") != 0;
    EXPECT_EQ(status_of(a), renamed ? "" : "1") << result.out;
    if (strcmp(op, "-rename") == 0) {
      EXPECT_EQ(status_of(a + "x"), went_ahead ? "1" : "");
    }

    // The fifo found at once: the netCDF layer may name anything.
    const std::string b = a + "2";
    const std::string b_header = group_file(0, b + ".hdr");
    write_raster(b_header, false);
    if (HasFatalFailure()) return;
    ASSERT_GT(register_layer(0, b, b_header), 0);
    const orven_test::program_outcome next = run({"-rename", b, b + "x", b + "x", "NULL"});
    EXPECT_EQ(next.status, 255) << next.out;
    EXPECT_TRUE(has(next.out, "of GIS layer \"swapped\" cannot be read and may name file"))
        << next.out;
    EXPECT_EQ(status_of(b), "1");
    ASSERT_EQ(unlink(nc.c_str()), 0);
    ASSERT_EQ(rename((nc + ".aside").c_str(), nc.c_str()), 0);
    EXPECT_EQ(orven_test::read_file(nc), kept);
  }

  // The operated layer's own netCDF header swapped the same way, at the
  // first of its reads that opens it through the netCDF library: the
  // operation ends within its limit, going ahead with the file it judged or
  // refusing by name at the fifo a later look finds, and the file judged
  // keeps its bytes.  Each layer is whole again after its case, so that
  // the next one meets no other layer's fifo.
  for (const char *op : {"-rename", "-copy", "-archive", "-remove"}) {
    SCOPED_TRACE(std::string("own header ") + op);
    const std::string own = std::string("own") + (op + 1);
    const std::string own_nc = group_file(0, own + ".nc");
    ASSERT_TRUE(write_netcdf_raster(own_nc)) << user_msg.text;
    ASSERT_GT(register_layer(0, own, own_nc), 0);
    const std::string own_kept = orven_test::read_file(own_nc);
    std::vector<std::string> limited = {"-s", "KILL", "60", PROGRAM};
    const std::vector<std::string> words = words_of(op, own, false);
    limited.insert(limited.end(), words.begin(), words.end());
    // Paused once the file is judged, until the test has put the fifo there
    orven_test::ScratchDir releases;
    const std::string release = releases.file("go_on");
    orven_test::running_program running = orven_test::start_program(
        "/usr/bin/timeout", limited,
        {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0", "ORVEN_TEST_PAUSE_BEFORE_NETCDF_OPEN=30",
         "ORVEN_TEST_PAUSE_UNTIL=" + release});
    ASSERT_TRUE(orven_test::wait_for_output(&running, "NetCDF file judged: pausing"))
        << running.read_so_far;
    ASSERT_EQ(rename(own_nc.c_str(), (own_nc + ".aside").c_str()), 0);
    ASSERT_EQ(mkfifo(own_nc.c_str(), 0664), 0);
    orven_test::write_file(release, "");
    const orven_test::program_outcome result = orven_test::finish_program(&running);
    const bool went_ahead = result.status == 0;
    EXPECT_TRUE(went_ahead || (result.status == 255 &&
                               has(result.out, own_nc + " is a fifo, not a regular file")))
        << result.status << "\n"
        << result.out;
    const bool gone = went_ahead && strcmp(op, "-copy") != 0;
    EXPECT_EQ(status_of(own), gone ? "" : "1") << result.out;
    EXPECT_EQ(orven_test::read_file(own_nc + ".aside"), own_kept);
    struct stat st;
    if (lstat(own_nc.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      ASSERT_EQ(unlink(own_nc.c_str()), 0);
    }
    ASSERT_EQ(rename((own_nc + ".aside").c_str(), own_nc.c_str()), 0);
  }
}

}  // namespace

// The claim table: every file line of every layer kind naming basin layer
// tN's companion raster header or its data, and a layer's header made a
// symbolic link (absolute, relative, or through a linked directory) or a
// hard link to that companion.  The companion carries tN's
// mark and tN's companion line names it: the file is tN's, whatever other
// line names it, so every operation of tN goes on as if no claim were
// there, and the claimant alone is refused, or removed without tN's files
// (a header that is a link goes alone, the file it reaches stays).
//
// With `few`, each claim goes through the operations that decide by the
// file itself (the owner's archive and restore, the claimant's rename and
// removal) only: what a disk of another kind runs.
void KarvelLayerGuard::claim_table(bool few) {
  enum class claim {
    data,
    theme,
    compression,
    object,
    symbolic_link,
    relative_link,
    link_through_linked_directory,
    hard_link
  };
  const char *const claim_words[] = {"data line",
                                     "theme line",
                                     "compression line",
                                     "object line",
                                     "symbolic link",
                                     "relative symbolic link",
                                     "symbolic link through a linked directory",
                                     "hard link"};
  const struct {
    claim by;
    bool companion_data;  // the line names the companion's data, not its header
  } claims[] = {{claim::data, false},
                {claim::data, true},
                {claim::theme, false},
                {claim::compression, true},
                {claim::object, false},
                {claim::object, true},
                {claim::symbolic_link, false},
                {claim::relative_link, false},
                {claim::link_through_linked_directory, false},
                {claim::hard_link, false}};
  const char *const owner_ops[] = {"-rename", "-copy", "-remove", "-archive"};
  const char *const claimant_ops[] = {"-rename", "-remove", "-archive"};
  int number = 0;
  for (const auto &c : claims)
    for (int side = 0; side < 2; ++side) {
      const int count = side == 0 ? 4 : 3;
      for (int o = 0; o < count; ++o) {
        const char *op = side == 0 ? owner_ops[o] : claimant_ops[o];
        if (few && (side == 0 ? strcmp(op, "-archive") != 0 : strcmp(op, "-archive") == 0))
          continue;
        const std::string n = "k" + std::to_string(++number);
        SCOPED_TRACE(std::string(claim_words[static_cast<int>(c.by)]) +
                     (c.companion_data ? " naming the companion's data, " : ", ") +
                     (side == 0 ? "the owner's " : "the claimant's ") + op + " #" + n);
        const std::string t = "t" + n, k = "k" + n;
        const std::string t_header = group_file(1, t + ".hdr"),
                          companion = group_file(0, t + "_raster.hdr");
        const bool vector_claimant = c.by == claim::object;
        const std::string k_header = group_file(vector_claimant ? 1 : 0, k + ".hdr");
        write_raster(companion, false);
        write_vector(t_header);
        if (vector_claimant)
          write_vector(k_header);
        else
          write_raster(k_header, false);
        if (HasFatalFailure()) return;
        edit_vector(t_header, [&](vector_header *v) {
          set(&v->created_by_module, "QUENDA");
          set(&v->last_modified_by_module_comment, companion);
        });
        const int32_t owner = register_layer(1, t, t_header);
        ASSERT_GT(owner, 0);
        ASSERT_GT(register_layer(vector_claimant ? 1 : 0, k, k_header), 0);
        edit_raster(companion, [&](raster_header *h) {
          set(&h->last_modified_by_module_comment,
              "Basin raster of GIS layer product " + std::to_string(owner));
        });
        const std::string named = c.companion_data ? stem_of(companion) + ".dat" : companion;
        switch (c.by) {
          case claim::data:
            edit_raster(k_header, [&](raster_header *h) { set(&h->data_file_pathname, named); });
            break;
          case claim::theme:
            edit_raster(k_header, [&](raster_header *h) { set(&h->theme_file, named); });
            break;
          case claim::compression:
            edit_raster(k_header, [&](raster_header *h) { set(&h->compression_file, named); });
            break;
          case claim::object:
            edit_vector(k_header, [&](vector_header *v) { set(&v->object_file_pathname, named); });
            break;
          case claim::symbolic_link:
            ASSERT_EQ(unlink(k_header.c_str()), 0);
            ASSERT_EQ(symlink(companion.c_str(), k_header.c_str()), 0);
            break;
          case claim::relative_link: {
            // ../<its own directory>/tN_raster.hdr, as `ln -s` is mostly given
            const std::string directory = companion.substr(0, companion.rfind('/'));
            const std::string relative = "../" + directory.substr(directory.rfind('/') + 1) +
                                         companion.substr(companion.rfind('/'));
            ASSERT_EQ(unlink(k_header.c_str()), 0);
            ASSERT_EQ(symlink(relative.c_str(), k_header.c_str()), 0);
            break;
          }
          case claim::link_through_linked_directory: {
            // a link to the companion's directory, and through it to the companion
            const std::string through = data_root() + "/through" + n;
            ASSERT_EQ(symlink(companion.substr(0, companion.rfind('/')).c_str(), through.c_str()),
                      0);
            ASSERT_EQ(unlink(k_header.c_str()), 0);
            ASSERT_EQ(symlink((through + companion.substr(companion.rfind('/'))).c_str(),
                              k_header.c_str()),
                      0);
            break;
          }
          case claim::hard_link:
            ASSERT_EQ(unlink(k_header.c_str()), 0);
            ASSERT_EQ(link(companion.c_str(), k_header.c_str()), 0);
            break;
        }
        if (HasFatalFailure()) return;
        const bool linked = c.by == claim::symbolic_link || c.by == claim::relative_link ||
                            c.by == claim::link_through_linked_directory ||
                            c.by == claim::hard_link;
        std::map<std::string, std::string> before, after;
        orven_test::file_contents_under(data_root(), &before);
        const std::vector<std::string> archived = orven_test::names_in(archive_.path());
        const std::string logged = archive_rows();
        const std::string operated = side == 0 ? t : k;
        const orven_test::program_outcome result =
            run(words_of(op, operated, side == 0 || vector_claimant));
        orven_test::file_contents_under(data_root(), &after);
        const std::string verb = op;
        if (side == 0) {
          // The owner's operation, as with no claim
          EXPECT_EQ(result.status, 0) << result.out;
          EXPECT_FALSE(has(result.out, "GIS layer \"" + k + "\"")) << result.out;
          if (verb == "-copy" || verb == "-rename") {
            EXPECT_EQ(status_of(t + "x"), "1") << result.out;
          }
          EXPECT_EQ(status_of(t), verb == "-copy" ? "1" : "") << result.out;
          if (verb == "-remove" || verb == "-archive") {
            EXPECT_FALSE(orven_test::file_exists(companion)) << result.out;
          }
          EXPECT_EQ(status_of(k), "1");
          if (verb == "-archive" && !linked) {
            // and the owner's restore, the claim still standing
            std::vector<std::string> made;
            for (const std::string &name : orven_test::names_in(archive_.path()))
              if (name.compare(0, t.size() + 1, t + ".") == 0) made.push_back(name);
            ASSERT_EQ(made.size(), 1u);
            const orven_test::program_outcome restored =
                run({"-restore", archive_.path() + "/" + made[0], "NULL", "NULL", "NULL"});
            EXPECT_EQ(restored.status, 0) << restored.out;
            EXPECT_FALSE(has(restored.out, "GIS layer \"" + k + "\"")) << restored.out;
            EXPECT_EQ(status_of(t), "1");
            // Its companion where the restore put it, carrying its mark
            const std::string restored_header =
                query_value("select header_pathname from " + schema() +
                            ".common_vector where gis_layer = '" + t + "'");
            vector_header v;
            init_vector_header(&v);
            ASSERT_TRUE(read_vector_header(restored_header.c_str(), &v)) << restored_header;
            const std::string restored_companion =
                v.last_modified_by_module_comment ? v.last_modified_by_module_comment : "";
            free_vector_header(&v);
            expect_readable(restored_companion, false);
            EXPECT_TRUE(has(orven_test::read_file(restored_companion),
                            "Basin raster of GIS layer product " +
                                query_value("select product_id from " + schema() +
                                            ".product where layer = '" + t + "'")))
                << restored_companion;
          }
        } else {
          // The claimant: refused, or removed without the owner's files
          for (const std::string &file : {companion, stem_of(companion) + ".dat"}) {
            auto was = before.find(file), now = after.find(file);
            ASSERT_TRUE(was != before.end()) << file;
            EXPECT_TRUE(now != after.end() && now->second == was->second)
                << file << (now == after.end() ? " is gone\n" : " changed\n") << result.out;
          }
          expect_readable(companion, false);
          EXPECT_EQ(status_of(t), "1");
          if (verb == "-rename" && result.status != 0) {
            // A rename that would move the owner's file is refused, naming it
            EXPECT_EQ(result.status, 255) << result.out;
            EXPECT_TRUE(has(result.out, "GIS layer \"" + t + "\"")) << result.out;
            EXPECT_EQ(status_of(k), "1");
            EXPECT_EQ(status_of(k + "x"), "");
          } else if (verb == "-rename") {
            // One that leaves it named where it is goes on
            EXPECT_TRUE(c.by == claim::theme || c.by == claim::compression || c.by == claim::object)
                << result.out;
            EXPECT_EQ(status_of(k + "x"), "1");
          } else {
            EXPECT_EQ(result.status, 0) << result.out;
            EXPECT_EQ(status_of(k), "") << result.out;
            EXPECT_TRUE(has(result.out, "GIS layer \"" + t + "\"")) << result.out;
            struct stat st;
            if (linked) {
              EXPECT_NE(lstat(k_header.c_str(), &st), 0) << "the link is left\n" << result.out;
              EXPECT_TRUE(has(result.out, "the link alone is removed")) << result.out;
            }
          }
        }
        // The next case among its own layers only
        for (const std::string &layer : {k, k + "x", t, t + "x"})
          if (status_of(layer) != "") {
            EXPECT_EQ(run({"-remove", layer}).status, 0) << layer;
          }
      }
    }
}

// A layer archived while another layer's header is moved aside: that
// header may name any of its files, so its removal keeps the layer whole
// (not valid, its archive logged) rather than keep a file of no layer; the
// retried archive, once the header is back, finishes the removal, and the
// archive restores the layer whole.  Before, the rows went and the kept
// file stood in the way of the restore for ever.
void KarvelLayerGuard::archive_beside_a_header_aside() {
  for (const bool vector : {false, true}) {
    SCOPED_TRACE(vector ? "vector" : "raster");
    const std::string n = vector ? "v" : "r";
    std::string a_header, b_header;
    two_layers("s" + n, vector, false, &a_header, &b_header);
    if (HasFatalFailure()) return;
    const std::string a = "as" + n, b = "bs" + n;
    const std::string aside = b_header + ".aside";
    ASSERT_EQ(rename(b_header.c_str(), aside.c_str()), 0);
    std::map<std::string, std::string> before, after;
    orven_test::file_contents_under(data_root(), &before);
    orven_test::program_outcome result = run({"-archive", a});
    orven_test::file_contents_under(data_root(), &after);
    EXPECT_EQ(result.status, 255) << result.out;
    EXPECT_TRUE(has(result.out, "of GIS layer \"" + b +
                                    "\" cannot be read and may name it; "
                                    "nothing is removed"))
        << result.out;
    EXPECT_TRUE(after == before) << result.out;
    EXPECT_EQ(status_of(a), "0");
    // Again while the header is aside: still whole
    result = run({"-archive", a});
    EXPECT_EQ(result.status, 255) << result.out;
    EXPECT_TRUE(orven_test::file_exists(a_header));
    // The header back: the retried archive finishes
    ASSERT_EQ(rename(aside.c_str(), b_header.c_str()), 0);
    result = run({"-archive", a});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(status_of(a), "");
    EXPECT_FALSE(orven_test::file_exists(a_header));
    EXPECT_FALSE(orven_test::file_exists(stem_of(a_header) + (vector ? ".arc" : ".dat")));
    // and the archive gives the layer back whole
    std::vector<std::string> made;
    for (const std::string &name : orven_test::names_in(archive_.path()))
      if (name.compare(0, a.size() + 1, a + ".") == 0) made.push_back(name);
    ASSERT_EQ(made.size(), 1u);
    result = run({"-restore", archive_.path() + "/" + made[0], "NULL", "NULL", "NULL"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(status_of(a), "1");
    expect_readable(a_header, vector);
    EXPECT_EQ(status_of(b), "1");
    expect_readable(b_header, vector);
  }
}

TEST_F(KarvelLayerGuard, AClaimDecidesOnlyForTheClaimant) {
  claim_table(false);
}

TEST_F(KarvelLayerGuard, AnArchiveBesideAHeaderAsideEndsInOneState) {
  archive_beside_a_header_aside();
}

namespace {

// The proof reads a file's kind, its count of names and its device and
// inode: the same two tests with the data root on a disk of each kind, and
// in layers' directories shared by a group (set-group-id and sticky).
struct data_root_kind {
  const char *name;
  const char *make;  // mkfs.ext4 arguments; "" for tmpfs, nullptr for no disk
  bool shared_group;
};
const data_root_kind DATA_ROOT_KINDS[] = {
    {"SharedGroupDirectories", nullptr, true},
    {"Ext4WithoutBirthTimes", "-I 128", false},
    {"Ext4WithBirthTimes", "-I 256", false},
    {"Tmpfs", "", false},
};

void PrintTo(const data_root_kind &kind, std::ostream *out) {
  *out << kind.name;
}

class KarvelLayerGuardOnDisk : public KarvelLayerGuard,
                               public ::testing::WithParamInterface<data_root_kind> {
 protected:
  void SetUp() override {
    KarvelLayerGuard::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const data_root_kind &kind = GetParam();
    if (kind.make != nullptr && kind.make[0] != '\0')
      disk_.mount_ext4(home_.file("disk.img"), 64, kind.make, data_root(), kind.name);
    else if (kind.make != nullptr)
      disk_.mount_tmpfs(32, data_root());
    if (IsSkipped() || HasFatalFailure()) return;
    if (kind.make != nullptr) {
      // The data root is the disk's, with the birth times its kind promises
      struct stat root, home;
      ASSERT_EQ(stat(data_root().c_str(), &root), 0);
      ASSERT_EQ(stat(home_.path().c_str(), &home), 0);
      ASSERT_NE(root.st_dev, home.st_dev);
      struct statx status;
      ASSERT_EQ(statx(AT_FDCWD, data_root().c_str(), 0, STATX_BTIME, &status), 0);
      if (kind.make[0] != '\0') {
        EXPECT_EQ((status.stx_mask & STATX_BTIME) != 0, strcmp(kind.make, "-I 256") == 0);
      }
    }
    if (kind.shared_group)
      for (int32_t group : {0, 1}) {
        const std::string any = group_file(group, "x");
        const std::string directory = any.substr(0, any.rfind('/'));
        // Another group than the test's, where it may give one
        const gid_t shared = geteuid() == 0 ? 100 : getegid();
        ASSERT_EQ(chown(directory.c_str(), static_cast<uid_t>(-1), shared), 0) << directory;
        ASSERT_EQ(chmod(directory.c_str(), 03775), 0) << directory;
      }
  }
  // Unmounted before the data root (the base's) goes.
  orven_test::MountedDisk disk_;
};

TEST_P(KarvelLayerGuardOnDisk, AClaimDecidesOnlyForTheClaimant) {
  claim_table(true);
}

TEST_P(KarvelLayerGuardOnDisk, AnArchiveBesideAHeaderAsideEndsInOneState) {
  archive_beside_a_header_aside();
}

INSTANTIATE_TEST_SUITE_P(DataRoots, KarvelLayerGuardOnDisk, ::testing::ValuesIn(DATA_ROOT_KINDS),
                         [](const ::testing::TestParamInfo<data_root_kind> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
