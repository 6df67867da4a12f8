// Kills KARVEL_systems with SIGKILL at random moments of the seven layer
// operations (compress, uncompress, rename, copy, remove, archive, restore)
// and checks the catalogue after every kill, then retries the operation as a
// user would and checks again: the retry, holding the layers' locks, leaves
// no temporary file, archive work directory or archive marked as not logged
// of those layers and no header that says compressed over plain data, and
// a restore run after a killed one leaves no private directory of a killed
// restore in TMPDIR (the programs' TMPDIR is one of the bench's own).  A
// layer is consistent when its catalogue row is valid only while its files are whole and readable
// (every cell as written, its attribute table with every row), no file or table is left that no
// catalogued layer names (temporary files beside a layer are counted apart), every archive
// directory under its own name is complete, and the retry ends with the operation done.  Prints "N
// kills, M inconsistent layers" (M must be 0).
//
// Needs the libpq environment (PGHOST, PGUSER) and ORVEN_DATABASE; works in
// a schema and a directory of its own, both removed at the end.
// ORVEN_KILL_RUNS sets the number of kills (default 140, 20 per operation),
// ORVEN_KILL_SEED the random seed, ORVEN_KILL_OPERATIONS (names separated by
// commas) the operations killed (all by default).
//
// With "--archive-all N" it instead registers N small rasters (every tenth
// with an attribute table of its own), runs "KARVEL_systems -archive All"
// once and prints how many layers were archived.
#include "catalogue_fixture.h"
#include "program_run.h"

#include <dirent.h>
#include <ftw.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common_catalogue.h"
#include "common_database.h"

namespace {

const int32_t ROWS = 1500, COLUMNS = 1500;
const double RESOLUTION = 0.01;
const int THEMES = 20001;  // rows of the attribute table

std::string schema, data_root, archive_root, table_name, private_root;
PGconn *conn = nullptr;

double cell(int32_t row, int32_t column) {
  return row % 97 + column / 500;
}

std::string query_value(const std::string &sql) {
  PGresult *result = PQexec(conn, sql.c_str());
  std::string value;
  if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0)
    value = PQgetvalue(result, 0, 0);
  PQclear(result);
  return value;
}

bool exec(const std::string &sql) {
  PGresult *result = PQexec(conn, sql.c_str());
  bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
  if (!ok) fprintf(stderr, "layer_kill_bench: %s: %s", sql.c_str(), PQerrorMessage(conn));
  PQclear(result);
  return ok;
}

// Registers the raster of this header valid in group 0; with a table name it
// is thematic and names that attribute table.
bool register_raster(const char *name, std::string header, const std::string &table) {
  raster_header r;
  memset(&r, 0, sizeof r);
  init_raster_header(&r);
  bool ok = read_raster_header(&header[0], &r);
  if (ok && !table.empty()) {
    r.thematic = 1;
    free(r.attribute_table);
    r.attribute_table = strdup(table.c_str());
  }
  std::string layer = name;
  char filter[] = "bench";
  ok = ok &&
       insert_GIS_layer(0, filter, &layer[0], &header[0], "raster", 0, r.data_file_pathname,
                        nullptr, nullptr, nullptr, &r, nullptr) &&
       write_raster_header(&header[0], &r) && update_GIS_layer(1, 0, &r, nullptr);
  free_raster_header(&r);
  return ok;
}

bool make_table(const std::string &table, int rows) {
  return exec("create table " + schema + "." + table +
              " ( data_value integer , name text ) ; insert into " + schema + "." + table +
              " select n , 'class ' || n from generate_series ( 0 , " + std::to_string(rows - 1) +
              " ) n");
}

// The subject: a thematic raster "L" with its attribute table.
bool make_subject() {
  std::vector<double> cells(static_cast<size_t>(ROWS) * COLUMNS);
  for (int32_t r = 0; r < ROWS; ++r)
    for (int32_t c = 0; c < COLUMNS; ++c) cells[static_cast<size_t>(r) * COLUMNS + c] = cell(r, c);
  const std::string header = data_root + "/L.hdr";
  return orven_test::write_test_raster(header, ROWS, COLUMNS, cells, RESOLUTION) &&
         make_table(table_name, THEMES) && register_raster("L", header, table_name);
}

// "-archive All" over a catalogue of `count` small rasters, every tenth
// with an attribute table of its own: how many were archived.
int archive_all(int count) {
  for (int i = 0; i < count; ++i) {
    const std::string name = "layer" + std::to_string(i);
    const std::string header = data_root + "/" + name + ".hdr";
    const std::string table = i % 10 == 0 ? name + "_themes" : "";
    if (!orven_test::write_test_raster(header, 5, 7) || (!table.empty() && !make_table(table, 3)) ||
        !register_raster(name.c_str(), header, table)) {
      fprintf(stderr, "layer_kill_bench: layer %d could not be made\n", i);
      return -1;
    }
  }
  auto start = std::chrono::steady_clock::now();
  orven_test::program_outcome run =
      orven_test::run_program(KARVEL_SYSTEMS_PROGRAM, {"-archive", "All"});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int directories = 0;
  if (DIR *dir = opendir(archive_root.c_str())) {
    while (struct dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.') ++directories;
    closedir(dir);
  }
  const std::string logged = query_value("select count ( * ) from " + schema + ".archive_control");
  const std::string left = query_value("select count ( * ) from " + schema + ".product");
  size_t notes = 0;
  for (size_t at = run.out.find("removed and archived"); at != std::string::npos;
       at = run.out.find("removed and archived", at + 1))
    ++notes;
  printf(
      "-archive All of %d layers (%d with attribute tables): exit %d in %.1f s; %zu notes, %d "
      "archive directories, %s rows in archive_control, %s layers left\n",
      count, (count + 9) / 10, run.status, seconds, notes, directories, logged.c_str(),
      left.c_str());
  if (run.status != 0)
    fprintf(stderr, "%s\n",
            run.out.substr(run.out.size() > 4000 ? run.out.size() - 4000 : 0).c_str());
  return run.status == 0 && left == "0" ? directories : -1;
}

// --- the catalogue and the disk as they stand ----------------------------------

struct layer_row {
  std::string layer, header;
  int status;
};

std::vector<layer_row> catalogue_rows() {
  std::vector<layer_row> rows;
  PGresult *result =
      PQexec(conn, ("select p.layer , p.status , coalesce ( g.header_pathname , '' ) from " +
                    schema + ".product p left join " + schema +
                    ".common_raster g on g.product_id = p.product_id order by 1")
                       .c_str());
  for (int i = 0; i < PQntuples(result); ++i)
    rows.push_back(
        {PQgetvalue(result, i, 0), PQgetvalue(result, i, 2), atoi(PQgetvalue(result, i, 1))});
  PQclear(result);
  return rows;
}

// What is wrong with a valid raster ("" when it reads whole); the files it
// names are added to *named.
std::string raster_fault(std::string header, std::set<std::string> *named, bool check_cells) {
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  std::string fault;
  named->insert(header);
  if (!read_raster_header(&header[0], &h)) {
    fault = "header unreadable";
  } else {
    for (const char *file : {h.data_file_pathname, h.compression_file, h.theme_file})
      if (file != nullptr) named->insert(file);
    if (!check_cells) {
    } else if (!open_raster_file(RASTER_OPEN_READ, &h)) {
      fault = "data do not open";
    } else {
      for (int32_t r = 0; fault.empty() && r < h.number_of_rows; ++r) {
        if (!read_raster_file(r, &h)) fault = "row unreadable";
        for (int32_t c = 0; fault.empty() && c < h.number_of_columns; ++c)
          if (h.data[c] != cell(r, c)) fault = "cell changed";
      }
    }
    if (fault.empty() && check_cells) {
      const std::string table = h.attribute_table ? h.attribute_table : "";
      if (query_value("select count ( * ) from " + schema + "." + table) != std::to_string(THEMES))
        fault = "attribute table " + table + " not whole";
    }
  }
  close_raster_file(&h);
  free_raster_header(&h);
  user_msg.destination = destination;
  return fault;
}

std::vector<std::string> files_under(const std::string &root) {
  static std::vector<std::string> *found;
  std::vector<std::string> files;
  found = &files;
  nftw(
      root.c_str(),
      [](const char *path, const struct stat *, int type, struct FTW *) {
        if (type == FTW_F) found->push_back(path);
        return 0;
      },
      16, FTW_PHYS);
  return files;
}

bool temporary_name(const std::string &path) {
  const std::string base = path.substr(path.rfind('/') + 1);
  return base.compare(0, 3, "Tmp") == 0 || base.find(".tmp") != std::string::npos ||
         base.compare(0, 14, ".orven_rename.") == 0;
}

// The journal of an interrupted rename names the files it moves, writes,
// saves and removes: the next operation on the layer undoes or completes
// it.  A journal names them only while its layer is not valid (a rename
// killed before its first change leaves one beside a valid layer, which the
// next operation removes: it counts as a temporary file).
bool rename_journal(const std::string &path, std::set<std::string> *named) {
  const std::string base = path.substr(path.rfind('/') + 1);
  if (base.compare(0, 14, ".orven_rename.") != 0) return false;
  if (base.size() > 6 && base.compare(base.size() - 6, 6, ".saved") == 0) return true;
  FILE *file = fopen(path.c_str(), "r");
  if (file == nullptr) return true;
  char line[4096];
  int16_t status = -1;
  while (fgets(line, sizeof line, file) != nullptr) {
    std::vector<std::string> fields;
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    for (size_t at = 0;;) {
      size_t tab = text.find('\t', at);
      fields.push_back(text.substr(at, tab == std::string::npos ? tab : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (fields[0] == "begin" && fields.size() == 6)
      status = static_cast<int16_t>(
          atoi(query_value("select status from " + schema +
                           ".product where product_id = " + std::to_string(atoi(fields[1].c_str())))
                   .c_str()));
    // The old paths of the group row name the old header until the rename
    // is undone or completed.
    if (fields[0] == "move" || fields[0] == "written" || fields[0] == "saved" ||
        fields[0] == "remove" || fields[0] == "raster_row" || fields[0] == "vector_row")
      named->insert(fields.begin() + 1, fields.end());
  }
  fclose(file);
  if (status != 0) return false;
  named->insert(path);
  named->insert(path + ".saved");
  return true;
}

// The tag that the temporary files of operations holding this layer's
// lock carry (the two halves of the lock's key and the database's hash in
// hexadecimal).
std::string lock_tag(const std::string &layer) {
  return query_value("select lpad ( to_hex ( hashtext ( 'ORVEN layer change " + schema +
                     "' ) ) , 8 , '0' ) || lpad ( to_hex ( hashtext ( '" + layer +
                     "' ) ) , 8 , '0' ) || lpad ( to_hex ( hashtext ( "
                     "current_database ( ) ) ) , 8 , '0' )");
}

// Leftovers of these tags: temporary files under the data root and archive
// work directories under the archive root; and archive directories still
// marked as not logged (of any layer: a retry settles them all).
std::vector<std::string> leftovers_of(const std::vector<std::string> &tags) {
  std::vector<std::string> found;
  if (DIR *dir = opendir(archive_root.c_str())) {
    while (struct dirent *entry = readdir(dir)) {
      const std::string mark = archive_root + "/" + entry->d_name + "/.unlogged";
      if (entry->d_name[0] != '.' && access(mark.c_str(), F_OK) == 0) found.push_back(mark);
    }
    closedir(dir);
  }
  for (const std::string &tag : tags) {
    for (const std::string &file : files_under(data_root))
      if (file.find("." + tag + ".tmp") != std::string::npos) found.push_back(file);
    if (DIR *dir = opendir(archive_root.c_str())) {
      while (struct dirent *entry = readdir(dir))
        if (std::string(entry->d_name).compare(0, 9 + tag.size(), ".archive." + tag) == 0)
          found.push_back(archive_root + "/" + entry->d_name);
      closedir(dir);
    }
  }
  return found;
}

// The private directories of restores in the programs' TMPDIR.
std::vector<std::string> restore_directories() {
  std::vector<std::string> found;
  if (DIR *dir = opendir(private_root.c_str())) {
    while (struct dirent *entry = readdir(dir))
      if (strncmp(entry->d_name, "orven_archive_read.", 19) == 0)
        found.push_back(private_root + "/" + entry->d_name);
    closedir(dir);
  }
  return found;
}

// Valid rasters whose header says compressed over data of the plain size (a
// compression or expansion stopped between its header and its data): they
// read as plain, and the next operation on the layer makes the header say so.
std::vector<std::string> compress_limbo() {
  std::vector<std::string> layers;
  for (const layer_row &row : catalogue_rows()) {
    if (row.status != 1) continue;
    std::string header = row.header;
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    struct stat st;
    if (read_raster_header(&header[0], &h) && h.compressed && h.data_file_pathname != nullptr &&
        stat(h.data_file_pathname, &st) == 0 &&
        st.st_size ==
            static_cast<off_t>(h.number_of_rows) * h.number_of_columns * h.data_bytes_per_pixel)
      layers.push_back(row.layer);
    free_raster_header(&h);
  }
  return layers;
}

// Every inconsistency of the catalogue, the data root and the archive root,
// one line each; temporary files beside layers are added to *temporaries.
std::vector<std::string> inconsistencies(std::set<std::string> *temporaries) {
  std::vector<std::string> faults;
  std::set<std::string> named;
  for (const std::string &file : files_under(data_root)) rename_journal(file, &named);
  for (const layer_row &row : catalogue_rows()) {
    std::set<std::string> files;
    std::string fault =
        row.header.empty() ? "no header path" : raster_fault(row.header, &files, row.status == 1);
    // A row not valid may name files half removed or half written: only
    // its files count as named.
    if (row.status == 1 && !fault.empty()) faults.push_back(row.layer + ": " + fault);
    named.insert(files.begin(), files.end());
  }
  for (const std::string &file : files_under(data_root)) {
    if (named.count(file) != 0) continue;
    if (temporary_name(file))
      temporaries->insert(file);
    else
      faults.push_back("orphan file " + file);
  }
  // Tables: the attribute table is there while a valid layer names it, and
  // gone when no layer at all names it (every layer of the cycle names the
  // one table; a layer not valid may have lost it).
  const bool table_exists = query_value("select count ( * ) from pg_tables where schemaname = '" +
                                        schema + "' and tablename = '" + table_name + "'") == "1";
  bool any_row = false, valid_row = false;
  for (const layer_row &row : catalogue_rows()) {
    any_row = true;
    valid_row = valid_row || row.status == 1;
  }
  if (table_exists && !any_row) faults.push_back("attribute table orphan");
  if (!table_exists && valid_row) faults.push_back("attribute table missing");
  // Archive directories under their own names are complete.
  if (DIR *dir = opendir(archive_root.c_str())) {
    while (struct dirent *entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      struct stat st;
      if (stat((archive_root + "/" + entry->d_name + "/product").c_str(), &st) != 0)
        faults.push_back(std::string("archive directory without product ") + entry->d_name);
    }
    closedir(dir);
  }
  return faults;
}

// --- the operations ------------------------------------------------------------

std::string newest_archive() {
  std::string newest;
  if (DIR *dir = opendir(archive_root.c_str())) {
    while (struct dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.' && std::string(entry->d_name) > newest) newest = entry->d_name;
    closedir(dir);
  }
  return archive_root + "/" + newest;
}

bool valid(const char *layer) {
  return query_value("select status from " + schema + ".product where layer = '" + layer + "'") ==
         "1";
}
bool absent(const char *layer) {
  return query_value("select count ( * ) from " + schema + ".product where layer = '" + layer +
                     "'") == "0";
}
bool compressed(const char *layer) {
  for (const layer_row &row : catalogue_rows())
    if (row.layer == layer) {
      std::string header = row.header;
      raster_header h;
      memset(&h, 0, sizeof h);
      init_raster_header(&h);
      bool yes = read_raster_header(&header[0], &h) && h.compressed;
      free_raster_header(&h);
      return yes;
    }
  return false;
}

int archives() {
  int count = 0;
  if (DIR *dir = opendir(archive_root.c_str())) {
    while (struct dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

struct operation {
  const char *name;
  std::vector<std::string> (*words)();
  bool (*done)(int archives_before);
  std::vector<std::string> layers;  // the layers it locks
};

const operation OPERATIONS[] = {
    {"compress",
     [] {
       return std::vector<std::string>{"-compress", "L"};
     },
     [](int) { return valid("L") && compressed("L"); },
     {"L"}},
    {"uncompress",
     [] {
       return std::vector<std::string>{"-uncompress", "L"};
     },
     [](int) { return valid("L") && !compressed("L"); },
     {"L"}},
    {"rename",
     [] {
       return std::vector<std::string>{"-rename", "L", "M", "M", "NULL"};
     },
     [](int) { return valid("M") && absent("L"); },
     {"L", "M"}},
    {"copy",
     [] {
       return std::vector<std::string>{"-copy", "M", "C", "C", "NULL"};
     },
     [](int) { return valid("M") && valid("C"); },
     {"M", "C"}},
    {"remove",
     [] {
       return std::vector<std::string>{"-remove", "C"};
     },
     [](int) { return valid("M") && absent("C"); },
     {"C"}},
    {"archive",
     [] {
       return std::vector<std::string>{"-archive", "M"};
     },
     [](int before) { return absent("M") && archives() > before; },
     {"M"}},
    {"restore",
     [] {
       return std::vector<std::string>{"-restore", newest_archive(), "L", "L", "NULL"};
     },
     [](int) { return valid("L"); },
     {"L"}},
};
const int OPERATION_COUNT = sizeof OPERATIONS / sizeof OPERATIONS[0];

// Archive directories are named to the second: a second archive of one
// layer waits for the next second, as a user's would.
void next_second() {
  const time_t now = time(nullptr);
  while (time(nullptr) == now) usleep(20000);
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char **argv) {
  int archive_all_count = 0;
  if (argc == 3 && strcmp(argv[1], "--archive-all") == 0) archive_all_count = atoi(argv[2]);
  if ((argc != 1 && archive_all_count <= 0) || getenv("ORVEN_DATABASE") == nullptr) {
    fprintf(stderr,
            "usage: layer_kill_bench [--archive-all N], with ORVEN_DATABASE (and PGHOST, "
            "PGUSER) set\n");
    return 2;
  }
  const char *runs_text = getenv("ORVEN_KILL_RUNS");
  const int runs = runs_text != nullptr ? atoi(runs_text) : 140;
  const char *seed_text = getenv("ORVEN_KILL_SEED");
  std::mt19937 random(seed_text != nullptr ? static_cast<unsigned>(atoi(seed_text)) : 35u);
  user_msg.destination = UM_STDOUT;
  user_msg.status = 1;
  user_msg.module = "layer_kill_bench";

  schema = "bench_kill_" + std::to_string(getpid());
  table_name = "l_themes";
  char directory_template[] = "/tmp/layer_kill_bench.XXXXXX";
  if (mkdtemp(directory_template) == nullptr) return 2;
  const std::string dir = directory_template;
  data_root = dir + "/data";
  archive_root = dir + "/archive";
  private_root = dir + "/tmp";
  mkdir(data_root.c_str(), 0775);
  mkdir(archive_root.c_str(), 0775);
  mkdir(private_root.c_str(), 0700);
  setenv("TMPDIR", private_root.c_str(), 1);
  mkdir((data_root + "/data").c_str(), 0775);
  mkdir((data_root + "/data/common").c_str(), 0775);
  mkdir((data_root + "/data/common/raster").c_str(), 0775);
  for (const char *root : {"ORVEN_COMMON_DATA", "ORVEN_BASIN_DATA", "ORVEN_FLOOD_DATA",
                           "ORVEN_RUSK_DATA", "ORVEN_MIRA_DATA", "ORVEN_SNOW_MODEL_DATA"})
    setenv(root, data_root.c_str(), 1);
  setenv("ORVEN_SCHEMA", schema.c_str(), 1);
  setenv("ORVEN_ARCHIVE", archive_root.c_str(), 1);
  setenv("ORVEN_HOME", dir.c_str(), 1);
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "90", 1);
  setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "0", 1);
  unsetenv("ORVEN_SCRATCH_PATH");

  conn = PQconnectdb(("dbname=" + std::string(getenv("ORVEN_DATABASE"))).c_str());
  if (PQstatus(conn) != CONNECTION_OK) return 2;
  exec("set client_min_messages to warning");
  if (!exec("create schema " + schema)) return 2;
  orven_test::create_catalogue(conn, schema);
  int status = 0;
  if (archive_all_count > 0) {
    const bool opened = ORVEN_database(GO_OPEN, nullptr);
    const int archived = opened ? archive_all(archive_all_count) : -1;
    printf("%d of %d layers archived\n", archived < 0 ? 0 : archived, archive_all_count);
    status = archived == archive_all_count ? 0 : 1;
    ORVEN_database(GO_CLOSE, nullptr);
    exec("drop schema " + schema + " cascade");
    PQfinish(conn);
    if (system(("rm -rf -- '" + dir + "'").c_str()) != 0) return 1;
    return status;
  }
  if (!ORVEN_database(GO_OPEN, nullptr) || !make_subject()) {
    fprintf(stderr, "layer_kill_bench: the subject layer could not be made\n");
    status = 1;
  }

  // Each operation's own time, from a whole run of the cycle.
  double whole_ms[OPERATION_COUNT] = {};
  for (int i = 0; status == 0 && i < OPERATION_COUNT; ++i) {
    if (i == 5) next_second();
    const int before = archives();
    auto start = std::chrono::steady_clock::now();
    orven_test::program_outcome run =
        orven_test::run_program(KARVEL_SYSTEMS_PROGRAM, OPERATIONS[i].words());
    whole_ms[i] = elapsed_ms(start);
    if (run.status != 0 || !OPERATIONS[i].done(before)) {
      fprintf(stderr, "layer_kill_bench: %s failed:\n%s\n", OPERATIONS[i].name, run.out.c_str());
      status = 1;
    }
  }
  if (status == 0) {
    printf("layer kill bench: a thematic raster of %d x %d cells, attribute table of %d rows\n",
           ROWS, COLUMNS, THEMES);
    printf("whole runs (ms):");
    for (int i = 0; i < OPERATION_COUNT; ++i) printf(" %s %.0f", OPERATIONS[i].name, whole_ms[i]);
    printf("\n");
  }

  int kills = 0, inconsistent = 0, retries_failed = 0, limbo_kills = 0, leftover_kills = 0;
  int restore_directory_kills = 0;
  size_t leftovers_after_retries = 0, restore_directories_after_restores = 0;
  std::set<std::string> temporaries;
  std::map<std::string, int> kills_of;
  // ORVEN_KILL_OPERATIONS (names separated by commas) kills only in these
  // operations, in their cycle order.
  std::vector<int> chosen;
  const char *only = getenv("ORVEN_KILL_OPERATIONS");
  for (int i = 0; i < OPERATION_COUNT; ++i)
    if (only == nullptr || strstr(only, OPERATIONS[i].name) != nullptr) chosen.push_back(i);
  for (int k = 0; status == 0 && k < runs && !chosen.empty(); ++k) {
    const int index = chosen[static_cast<size_t>(k) % chosen.size()];
    const operation &op = OPERATIONS[index];
    if (&op == &OPERATIONS[5]) next_second();
    const int before = archives();
    std::uniform_real_distribution<double> moment(0.0, whole_ms[index]);
    const double delay_ms = moment(random);
    orven_test::running_program running =
        orven_test::start_program(KARVEL_SYSTEMS_PROGRAM, op.words());
    usleep(static_cast<useconds_t>(delay_ms * 1000));
    kill(running.pid, SIGKILL);
    orven_test::finish_program(&running);
    ++kills;
    ++kills_of[op.name];

    // The state the kill left, then the retry and the state it leaves.
    std::vector<std::string> faults = inconsistencies(&temporaries);
    std::vector<std::string> tags;
    for (const std::string &layer : op.layers) tags.push_back(lock_tag(layer));
    if (!compress_limbo().empty()) ++limbo_kills;
    if (!leftovers_of(tags).empty()) ++leftover_kills;
    if (!restore_directories().empty()) ++restore_directory_kills;
    bool done = op.done(before);
    orven_test::program_outcome retry;
    if (!done) {
      if (&op == &OPERATIONS[5]) next_second();
      retry = orven_test::run_program(KARVEL_SYSTEMS_PROGRAM, op.words());
      done = op.done(before);
      // An archive killed in its removal is refused as not valid, and the
      // message tells the user to remove the layer: so does the bench.
      if (!done && &op == &OPERATIONS[5] &&
          retry.out.find("is not valid (being written, or a removal did not finish)") !=
              std::string::npos) {
        retry = orven_test::run_program(KARVEL_SYSTEMS_PROGRAM, {"-remove", "M"});
        done = op.done(before);
      }
      std::vector<std::string> after = inconsistencies(&temporaries);
      faults.insert(faults.end(), after.begin(), after.end());
      // The retry held the layers' locks: nothing that a killed run on
      // them left is there any more, and no header says compressed over
      // plain data.
      for (const std::string &left : leftovers_of(tags)) {
        ++leftovers_after_retries;
        faults.push_back("left after the retry: " + left);
      }
      for (const std::string &layer : compress_limbo())
        faults.push_back(layer + ": header says compressed over plain data after the retry");
      // A restore that ran to its end removed the directories of the
      // killed ones, and its own.
      if (&op == &OPERATIONS[6])
        for (const std::string &left : restore_directories()) {
          ++restore_directories_after_restores;
          faults.push_back("left after the next restore: " + left);
        }
    }
    if (!done) {
      ++retries_failed;
      faults.push_back(std::string("retry of ") + op.name + " failed:\n" + retry.out);
    }
    if (!faults.empty()) {
      inconsistent += static_cast<int>(faults.size());
      printf("kill %d in %s after %.0f ms:\n", kills, op.name, delay_ms);
      for (const std::string &fault : faults) printf("  %s\n", fault.c_str());
      if (!done) break;  // the cycle cannot go on from an unknown state
    }
  }
  if (status == 0) {
    printf("kills per operation:");
    for (const auto &entry : kills_of) printf(" %s %d", entry.first.c_str(), entry.second);
    printf(
        "\ntemporary files left beside layers by the kills (never named by a header, "
        "never in a retry's way): %zu\n",
        temporaries.size());
    for (const std::string &file : temporaries) printf("  %s\n", file.c_str());
    printf("retries that did not finish their operation: %d\n", retries_failed);
    printf(
        "kills that left a header saying compressed over plain data: %d; kills that left "
        "temporary files or archive work directories of their layers: %d; left after the "
        "retries: %zu\n",
        limbo_kills, leftover_kills, leftovers_after_retries);
    printf(
        "kills that left a restore's private directory in TMPDIR: %d; left after the next "
        "restore: %zu\n",
        restore_directory_kills, restore_directories_after_restores);
    printf("%d kills, %d inconsistent layers\n", kills, inconsistent);
    if (inconsistent != 0) status = 1;
  }

  ORVEN_database(GO_CLOSE, nullptr);
  exec("drop schema " + schema + " cascade");
  PQfinish(conn);
  if (system(("rm -rf -- '" + dir + "'").c_str()) != 0) return 1;
  return status;
}
