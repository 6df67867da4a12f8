// KARVEL_systems as a process: argument vectors in, exit status, standard
// output and database contents out, against the throwaway cluster (each test
// in a schema of its own, named by ORVEN_SCHEMA for the program).
#include "test_support.h"
#include "program_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using orven_test::ScratchDir;

const std::string PROGRAM = KARVEL_SYSTEMS_PROGRAM;
const std::string INSTALL = std::string(ORVEN_SOURCE_DIR) + "/install";
const std::string HELP_FILE =
    std::string(ORVEN_SOURCE_DIR) + "/common/tests/module/data/KARVEL_systems_help.txt";

typedef orven_test::program_outcome outcome;

std::string block(const std::string &text) {
  return orven_test::note_block(text);
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

class KarvelSystems : public orven_test::DatabaseTest {
 protected:
  // Runs the program with these words, the test's schema and the extra
  // environment (NAME=value); standard input is empty.
  outcome run(const std::vector<std::string> &words,
              const std::vector<std::string> &environment = {}) {
    std::vector<std::string> env = {"ORVEN_SCHEMA=" + schema(), "ORVEN_FILE_SIZE_PAUSE_SECONDS=0"};
    env.insert(env.end(), environment.begin(), environment.end());
    return orven_test::run_program(PROGRAM, words, env);
  }

  std::string count(const std::string &sql) { return query_value(sql); }
  std::string tables() {
    return count("select count(*) from pg_tables where schemaname = '" + schema() + "'");
  }
  bool table_present(const std::string &table) {
    return count("select count(*) from pg_tables where schemaname = '" + schema() +
                 "' and tablename = '" + table + "'") == "1";
  }

  // A copy of the installation directory with its own table_descriptions.
  std::string install_copy(const ScratchDir &dir, const std::string &descriptions) {
    std::string copy = dir.file("install");
    std::string command = "cp -r '" + INSTALL + "' '" + copy + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    orven_test::write_file(copy + "/table_descriptions", descriptions);
    return copy;
  }
};

TEST_F(KarvelSystems, HelpAndFailurePath) {
  const std::string help = orven_test::read_file(HELP_FILE);
  ASSERT_FALSE(help.empty());
  outcome lone = run({"-h"});
  EXPECT_EQ(lone.status, 0);
  EXPECT_EQ(lone.out, help);

  // Words after "-h" are never reached.
  exec("create table " + schema() + ".kept ( a integer )");
  outcome more = run({"-h", "-table_exists", "kept"});
  EXPECT_EQ(more.status, 0);
  EXPECT_EQ(more.out, help);

  // A failing option: its report, the pause line and the help; status 255.
  outcome failed = run({"-table_exists", std::string(64, 't')});
  EXPECT_EQ(failed.status, 255);
  EXPECT_TRUE(contains(failed.out, std::string(64, 't') + " too long")) << failed.out;
  EXPECT_TRUE(contains(failed.out, "\nPress enter to continue...\n" + help)) << failed.out;
  EXPECT_EQ(failed.out.size() - failed.out.rfind(help), help.size());
}

TEST_F(KarvelSystems, WordsNotTakenEndWithAFailure) {
  exec("create table " + schema() + ".present ( a integer )");
  struct {
    std::vector<std::string> words;
    int status;
    std::string said;  // "" prints nothing
  } cases[] = {
      {{"-table_exists", "present"}, 0, ""},
      {{"-table_exists", "absent"}, 255, ""},
      {{"-q"}, 0, ""},
      {{"-e", "-ZENKIT"}, 0, ""},
      {{"-bogus"}, 255, "Command line word \"-bogus\" not recognised"},
      // Options out of their order: the later one is not taken.
      {{"-table_exists", "present", "-install", INSTALL},
       255,
       "Command line word \"-install\" not recognised"},
      {{"-table_exists", "present", "-table_exists", "present"}, 255, "\"-table_exists\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    outcome result = run(c.words);
    EXPECT_EQ(result.status, c.status);
    if (c.said.empty())
      EXPECT_EQ(result.out, "");
    else
      EXPECT_TRUE(contains(result.out, c.said)) << result.out;
  }
  EXPECT_FALSE(table_present("product"));
}

// An option without all its arguments is named with what it needs; the
// run ends on the failure path with status 255.
TEST_F(KarvelSystems, OptionMissingArgumentsSaysWhatItNeeds) {
  struct {
    std::vector<std::string> words;
    std::string said;
  } cases[] = {
      {{"-remove"}, "Option \"-remove\" needs 1 argument: <remove_layer> (0 given)"},
      {{"-copy", "rivers", "rivers2"},
       "Option \"-copy\" needs 4 arguments: <input_layer> <output_layer> <output_file> <table> "
       "(2 given)"},
      {{"-rename", "rivers"},
       "Option \"-rename\" needs 4 arguments: <input_layer> <output_layer> <output_file> "
       "<table> (1 given)"},
      {{"-restore", "/tmp/archive", "NULL", "NULL"},
       "Option \"-restore\" needs 4 arguments: <input_dir> <output_file> <output_layer> "
       "<table> (3 given)"},
      {{"-q", "-share"}, "Option \"-share\" needs 1 argument: <input_layer> (0 given)"},
      {{"-table_load", "t"}, "Option \"-table_load\" needs 2 arguments: <table> <file> (1 given)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words[0]);
    outcome result = run(c.words);
    EXPECT_EQ(result.status, 255);
    EXPECT_TRUE(contains(result.out, c.said)) << result.out;
    EXPECT_FALSE(contains(result.out, "Invalid array index")) << result.out;
  }
}

TEST_F(KarvelSystems, InstallTwice) {
  outcome first = run({"-install", INSTALL + "/"});
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(first.out.find(block("Creating the table_descriptions table...") +
                           block("Creating the product table...")),
            0u)
      << first.out.substr(0, 400);
  EXPECT_EQ(first.out.size() - first.out.rfind(block("All necessary tables created")),
            block("All necessary tables created").size());
  const std::string groups = count("select count(*) from " + schema() + ".table_descriptions");
  EXPECT_EQ(groups, "106");
  EXPECT_EQ(tables(), "110");
  // Every group table hangs on product, which hangs on table_descriptions.
  EXPECT_EQ(count("select count(*) from pg_constraint c join pg_namespace n on n.oid = "
                  "c.connamespace where n.nspname = '" +
                  schema() + "' and c.contype = 'f' and c.confrelid = '" + schema() +
                  ".product'::regclass"),
            "106");
  EXPECT_EQ(count("select count(*) from pg_constraint where conrelid = '" + schema() +
                  ".product'::regclass and contype in ('p', 'f')"),
            "2");
  EXPECT_EQ(count("select type from " + schema() + ".table_descriptions where code = 301"), "v");

  outcome second = run({"-install", INSTALL});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, block("All necessary tables created"));
}

TEST_F(KarvelSystems, InstallVariants) {
  struct {
    const char *name;
    std::string descriptions;
    bool gzip_schema;
    int status;
    std::string said;
    const char *group;  // a table that must exist afterwards, or "" none
  } cases[] = {
      {"gzipped schema", "grp_a|r|0|A|\n", true, 0, "All necessary tables created", "grp_a"},
      {"upper-case type", "grp_b|R|0|B|\n", false, 0, "All necessary tables created", "grp_b"},
      {"unknown type", "grp_c|x|0|C|\n", false, 255,
       "Unknown type of \"x\" found in table_description data", ""},
      {"hostile name", "g;drop table x|r|0|D|\n", false, 255, "Invalid SQL identifier", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    exec("drop schema " + schema() + " cascade");
    exec("create schema " + schema());
    ScratchDir dir;
    std::string directory = install_copy(dir, c.descriptions);
    if (c.gzip_schema) {
      std::string command = "gzip '" + directory + "/table_descriptions_schema'";
      ASSERT_EQ(system(command.c_str()), 0);
    }
    outcome result = run({"-install", directory});
    EXPECT_EQ(result.status, c.status) << result.out;
    EXPECT_TRUE(contains(result.out, c.said)) << result.out;
    EXPECT_TRUE(table_present("product"));
    if (c.group[0] != '\0') {
      EXPECT_TRUE(table_present(c.group));
      // A raster group has the raster layout.
      EXPECT_EQ(count("select count(*) from information_schema.columns where table_schema = '" +
                      schema() + "' and table_name = '" + c.group +
                      "' and column_name = 'data_file_pathname'"),
                "1");
    }
    if (c.gzip_schema) {
      EXPECT_FALSE(orven_test::file_exists(directory + "/table_descriptions_schema"));
      EXPECT_TRUE(orven_test::file_exists(directory + "/table_descriptions_schema.gz"));
    }
  }
}

TEST_F(KarvelSystems, InstallRefusesBadDirectories) {
  ScratchDir dir;
  // 227 characters, not ending in a slash (one trailing slash is dropped).
  std::string deep = dir.path() + "/";
  deep += std::string(227 - deep.size(), 'd');
  struct {
    std::string directory;
    std::string said;
  } cases[] = {
      {"install", "subdirectory of current directory"},
      {"/", "disk root directory"},
      {"relative/install", "not a full pathname"},
      {deep, "installation directory path too long"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.directory);
    outcome result = run({"-install", c.directory});
    EXPECT_EQ(result.status, 255);
    EXPECT_TRUE(contains(result.out, c.said)) << result.out;
  }
  EXPECT_EQ(tables(), "0");
}

// A group table whose foreign key cannot be added is dropped again.
TEST_F(KarvelSystems, FailedForeignKeyDropsTheGroupTable) {
  const std::string s = schema() + ".";
  exec("create table " + s +
       "table_descriptions ( tabname varchar(18), type char(1), code integer, description "
       "varchar(255) )");
  exec("insert into " + s + "table_descriptions values ('grp_e', 'r', 0, 'E')");
  exec("create table " + s + "product ( product_id integer, layer varchar(64) )");
  exec("create table " + s + "protected_tables ( attribute_table varchar(64) )");
  exec("create table " + s + "archive_control ( layer_name varchar(64) )");
  outcome result = run({"-install", INSTALL});
  EXPECT_EQ(result.status, 255);
  EXPECT_TRUE(contains(result.out, "Unable to add constraint to " + schema() + " grp_e table"))
      << result.out;
  EXPECT_TRUE(contains(result.out, "PostgreSQL error code")) << result.out;
  EXPECT_FALSE(table_present("grp_e"));
  EXPECT_EQ(tables(), "4");
}

TEST_F(KarvelSystems, TableOptionsRoundTrip) {
  ScratchDir dir;
  const std::string s = schema() + ".";
  orven_test::write_file(dir.file("t_schema"),
                         "CREATE TABLE t (\n    id integer NOT NULL UNIQUE,\n    name "
                         "character varying(20)\n);\n");
  outcome created = run({"-table_create", "t", dir.file("t_schema")});
  EXPECT_EQ(created.status, 0);
  EXPECT_EQ(created.out, block("Table t created"));
  outcome again = run({"-table_create", "t", dir.file("t_schema")});
  EXPECT_EQ(again.out, block("Table t already exists"));

  exec("insert into " + s + "t values (1, 'one'), (2, 'two; drop table t')");
  outcome both = run({"-table_schema", "t", dir.file("dumped_schema")});
  EXPECT_EQ(both.status, 0) << both.out;
  EXPECT_EQ(both.out, block("Schema file from table t created"));
  outcome unloaded = run({"-table_unload", "t", dir.file("t.dat")});
  EXPECT_EQ(unloaded.out, block("Data successfully unloaded from table t"));

  // Create from the dumped schema and load in one run: the options in order.
  outcome loaded = run({"-table_create", "u", dir.file("dumped_schema")});
  EXPECT_EQ(loaded.status, 0) << loaded.out;
  outcome rows = run({"-table_load", "u", dir.file("t.dat")});
  EXPECT_EQ(rows.status, 0) << rows.out;
  EXPECT_EQ(rows.out, block("Data successfully loaded into table u"));
  EXPECT_EQ(count("select string_agg(id || ':' || name, ',' order by id) from " + s + "u"),
            "1:one,2:two; drop table t");
  EXPECT_EQ(run({"-table_exists", "u"}).status, 0);

  // "-q" keeps the notes off standard output.
  outcome quiet = run({"-q", "-table_create", "t", dir.file("t_schema")});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
}

// Data files written on other systems: line ends of a carriage return and a
// line feed, and a last line without its line feed, load every record; a
// NUL byte or a last record cut short refuses the file with its line, and
// the old rows stay.  No record is ever dropped behind a success.
TEST_F(KarvelSystems, TableLoadOfFilesFromOtherSystems) {
  ScratchDir dir;
  const std::string t = schema() + ".t";
  exec("create table " + t + " ( id integer , name character varying(20) )");
  struct {
    const char *label;
    std::string contents;
    int status;
    const char *rows;     // after the load
    const char *message;  // in the output of a refusal
  } cases[] = {
      {"crlf", "1|one|\r\n2|two|\r\n", 0, "1:one,2:two", nullptr},
      {"no final line feed", "1|one|\n2|two|", 0, "1:one,2:two", nullptr},
      {"crlf, no final line feed", "1|one|\r\n2|two|", 0, "1:one,2:two", nullptr},
      {"line break inside a text", "1|one\r\nmore|\r\n2|two|\r\n", 0, "1:one  more,2:two", nullptr},
      {"nul byte", std::string("1|one|\n2|t\0wo|\n", 14), 255, "7:old",
       "Unloaded table file line 2 holds a NUL byte"},
      {"last record cut short", "1|one|\n2", 255, "7:old",
       "Unloaded table file record on line 2 ends with the file before its 2 fields"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    exec("delete from " + t);
    exec("insert into " + t + " values ( 7 , 'old' )");
    orven_test::write_file(dir.file("t.dat"), c.contents);
    outcome loaded = run({"-table_load", "t", dir.file("t.dat")});
    EXPECT_EQ(loaded.status, c.status) << loaded.out;
    if (c.message == nullptr)
      EXPECT_EQ(loaded.out, block("Data successfully loaded into table t"));
    else
      EXPECT_TRUE(contains(loaded.out, c.message)) << loaded.out;
    EXPECT_EQ(count("select string_agg(id || ':' || name, ',' order by id) from " + t), c.rows);
  }
}

// Columns named by keywords or with capitals are loaded, dumped and created
// again under their own names.
TEST_F(KarvelSystems, TablesWithKeywordColumns) {
  ScratchDir dir;
  const std::string s = schema() + ".";
  exec("create table " + s +
       "k ( id integer , \"order\" integer , \"from\" text , \"Name\" text )");
  orven_test::write_file(dir.file("k.dat"), "1|3|a|First|\n2|4|b|Second|\n");
  outcome loaded = run({"-table_load", "k", dir.file("k.dat")});
  ASSERT_EQ(loaded.status, 0) << loaded.out;
  const std::string rows =
      "select string_agg(id || ':' || \"order\" || ':' || \"from\" || ':' || "
      "\"Name\", ',' order by id) from ";
  EXPECT_EQ(count(rows + s + "k"), "1:3:a:First,2:4:b:Second");

  // Dumped and made again under another name.
  EXPECT_EQ(run({"-table_schema", "k", dir.file("k_schema")}).status, 0);
  EXPECT_EQ(run({"-table_unload", "k", dir.file("k.unloaded")}).status, 0);
  outcome created = run({"-table_create", "k2", dir.file("k_schema")});
  ASSERT_EQ(created.status, 0) << created.out;
  outcome reloaded = run({"-table_load", "k2", dir.file("k.unloaded")});
  ASSERT_EQ(reloaded.status, 0) << reloaded.out;
  EXPECT_EQ(count(rows + s + "k2"), "1:3:a:First,2:4:b:Second");
}

// Names that would change a statement or a command are refused before they
// reach one; nothing else is touched.
TEST_F(KarvelSystems, HostileNames) {
  ScratchDir dir;
  exec("create table " + schema() + ".victim ( a integer )");
  const std::string marker = dir.file("ran");
  struct {
    std::vector<std::string> words;
  } cases[] = {
      {{"-table_exists", "victim; drop table victim"}},
      {{"-table_create", "x;drop table victim", dir.file("none")}},
      {{"-table_unload", "victim", dir.file("a';touch " + marker + ";'")}},
      {{"-table_schema", "victim\"; drop table victim; --", dir.file("s")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words[1]);
    outcome result = run(c.words);
    (void)result;
    EXPECT_TRUE(table_present("victim"));
    EXPECT_FALSE(orven_test::file_exists(marker));
  }
  EXPECT_EQ(run({"-table_exists", "victim; drop table victim"}).status, 255);
}

// "-e" sends the errors of the run to mail at its end, started with an
// argument vector.
TEST_F(KarvelSystems, ErrorsRoutedToMail) {
  ScratchDir dir;
  orven_test::write_file(dir.file("mail"),
                         "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; "
                         "done > \"$MAIL_DIR/args\"\ncat > \"$MAIL_DIR/input\"\n");
  chmod(dir.file("mail").c_str(), 0755);
  const std::string path = "PATH=" + dir.path() + ":" + getenv("PATH");
  outcome result = run({"-e", "-table_exists", std::string(64, 'n')},
                       {path, "MAIL_DIR=" + dir.path(), "ORVEN_MAIL=ops@example.org"});
  EXPECT_EQ(result.status, 255);
  EXPECT_FALSE(contains(result.out, "too long")) << result.out;
  EXPECT_EQ(orven_test::read_file(dir.file("args")), "-s\nKARVEL_systems\n--\nops@example.org\n");
  EXPECT_TRUE(
      contains(orven_test::read_file(dir.file("input")), std::string(64, 'n') + " too long"));

  // "-ZENKIT" after "-e" puts the routing back to standard output.
  unlink(dir.file("args").c_str());
  outcome back = run({"-e", "-ZENKIT", "-table_exists", std::string(64, 'n')},
                     {path, "MAIL_DIR=" + dir.path(), "ORVEN_MAIL=ops@example.org"});
  EXPECT_EQ(back.status, 255);
  EXPECT_TRUE(contains(back.out, "too long")) << back.out;
  EXPECT_FALSE(orven_test::file_exists(dir.file("args")));
}

}  // namespace
