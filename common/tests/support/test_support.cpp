#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orven_test {

StdoutCapture::StdoutCapture() {
  fflush(stdout);
  const char *tmp = getenv("TMPDIR");
  std::string dir = (tmp && *tmp) ? tmp : "/tmp";
  char name[4096];
  snprintf(name, sizeof name, "%s/orven_stdout_XXXXXX", dir.c_str());
  int fd = mkstemp(name);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create stdout capture file";
    return;
  }
  path_ = name;
  saved_fd_ = dup(1);
  dup2(fd, 1);
  close(fd);
  active_ = true;
}

std::string StdoutCapture::stop() {
  if (!active_) return "";
  fflush(stdout);
  dup2(saved_fd_, 1);
  close(saved_fd_);
  active_ = false;
  std::string text = read_file(path_);
  unlink(path_.c_str());
  return text;
}

StdoutCapture::~StdoutCapture() {
  stop();
}

void reset_user_msg() {
  free(user_msg.error_cache);
  memset(&user_msg, 0, sizeof user_msg);
  user_msg.destination = UM_STDOUT;
  user_msg.status = 1;
  user_msg.module = "orven_test";
}

namespace {
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path);
}
}  // namespace

ScratchDir::ScratchDir() {
  const char *tmp = getenv("TMPDIR");
  std::string dir = (tmp && *tmp) ? tmp : "/tmp";
  std::string pattern = dir + "/orven_test_XXXXXX";
  std::string buffer = pattern;
  if (mkdtemp(&buffer[0]) == nullptr) {
    ADD_FAILURE() << "cannot create scratch directory";
    return;
  }
  path_ = buffer;
}

ScratchDir::~ScratchDir() {
  if (!path_.empty()) nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string &path, const std::string &contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool file_exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void file_contents_under(const std::string &directory, std::map<std::string, std::string> *out) {
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (struct dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name, path = directory + "/" + name;
    struct stat status;
    if (name == "." || name == ".." || lstat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode))
      file_contents_under(path, out);
    else if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
             !S_ISDIR(status.st_mode))
      // A fifo, a device or a link to one: its kind (a read of a fifo would wait).
      (*out)[path] = "<not a regular file, mode " + std::to_string(status.st_mode) + ">";
    else
      (*out)[path] = read_file(path);
  }
  closedir(dir);
}

void DatabaseTest::SetUp() {
  const char *db = getenv("PGDATABASE");
  if (getenv("PGHOST") == nullptr || db == nullptr) GTEST_SKIP() << "no test cluster configured";
  database_name_ = db;
  conn_ = PQconnectdb("");
  ASSERT_EQ(PQstatus(conn_), CONNECTION_OK) << PQerrorMessage(conn_);
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string base = std::string("t_") + info->test_suite_name() + "_" + info->name();
  std::string name;
  for (char c : base)
    name += isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(tolower(c)) : '_';
  // Schema names are bounded; the process id keeps parallel runs apart.
  name = name.substr(0, 48) + "_" + std::to_string(getpid());
  schema_ = name;
  exec("drop schema if exists " + schema_ + " cascade");
  exec("create schema " + schema_);
}

void DatabaseTest::TearDown() {
  if (conn_ != nullptr) {
    if (!schema_.empty()) {
      PGresult *r = PQexec(conn_, ("drop schema if exists " + schema_ + " cascade").c_str());
      PQclear(r);
    }
    PQfinish(conn_);
    conn_ = nullptr;
  }
}

void DatabaseTest::exec(const std::string &sql) {
  PGresult *r = PQexec(conn_, sql.c_str());
  ExecStatusType status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    ADD_FAILURE() << sql << ": " << PQerrorMessage(conn_);
  PQclear(r);
}

std::string DatabaseTest::query_value(const std::string &sql) {
  PGresult *r = PQexec(conn_, sql.c_str());
  std::string value;
  if (PQresultStatus(r) != PGRES_TUPLES_OK)
    ADD_FAILURE() << sql << ": " << PQerrorMessage(conn_);
  else if (PQntuples(r) > 0 && PQnfields(r) > 0)
    value = PQgetvalue(r, 0, 0);
  PQclear(r);
  return value;
}

}  // namespace orven_test
