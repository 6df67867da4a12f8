// What a basin operation leaves in table quenda, made sure of before the
// operation keeps it.  Each path of an operation keeps links, totals and
// non-contributing areas by its own bookkeeping; this is the one net under
// all of them: the downstream links of the rows it wrote form no cycle
// (a new cycle refuses the operation, which the journal puts back), the
// total areas along every chain of links it touched, and of the basins
// upstream of them, are the sums of the local areas upstream, and no
// local_nca it wrote is below 0.  A fault the
// layer held before the operation (a cycle of links, a stale total from an
// older build) is never a reason to refuse it: a stale total on a touched
// chain is mended, a cycle's members are given the area of the whole
// cycle, the rest left alone.
//
// The cost must not grow with the number of basins an operation does not
// touch, so the session keeps the live rows' links and areas between
// operations and reads back only the rows written since it last looked.
// quenda is a temporary table, written by this session alone; statement
// triggers note the identifiers of every row a statement inserts, updates
// or deletes in a side table (quenda_written, temporary too), and a read
// takes those notes and the rows they name, by the table's unique key.
// The notes are made in the same transaction as the rows: what rolls back
// rolls the notes back with it.  What the notes cannot show falls back to
// reading every row: no notes in place (a table made afresh, a session
// whose triggers do not fire, a server that cannot make them), a table
// emptied at once, another connection, an operation inside a transaction
// of its caller's (which may yet roll back under it), and any operation
// the journal put back (forgotten, since the rows went back to versions
// the kept ones do not hold).
#include "delineate_internal.h"
#include "pg_access.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// A new circle of links refused in the words of what the user did: the
// basin named as the user knows it, and for a hand edit what to do
// instead (the operation then puts back everything it wrote).
Boolean refuse_cycle(const char *function, int32_t id) {
  std::string name = "with id " + std::to_string(id);
  pg_params key;
  key.int32(id);
  pg_result_ptr row;
  if (pg_exec("select rtrim ( name ) from quenda where obj_identifier = $1 ", &key, &row) &&
      PQntuples(row.get()) > 0 && *PQgetvalue(row.get(), 0, 0) != '\0')
    name = PQgetvalue(row.get(), 0, 0);
  pg_clear_error();
  if (strcmp(function, "process_edit_basin") == 0)
    return report_failure_format(
        -1, function, 0,
        "Basin %s would drain into itself: the edit gives the cells its water runs into to a "
        "basin that drains into it\nLeave the cells just below its discharge point out of the "
        "polygon, or give them to another basin",
        name.c_str());
  return report_failure_format(
      -1, function, 0,
      "Basin %s would drain into itself: the basins its water runs into would drain into it",
      name.c_str());
}

// One live row as the checks see it.
struct link_row {
  int32_t down = 0;
  double local_area = 0, total_area = 0, local_nca = 0;
};
using link_table = std::unordered_map<int32_t, link_row>;

bool same(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

bool differs(const link_row &a, const link_row &b) {
  return a.down != b.down || !same(a.local_area, b.local_area) ||
         !same(a.total_area, b.total_area) || !same(a.local_nca, b.local_nca);
}

// A row as it was and as it is now; live false for none.
struct row_change {
  int32_t id = 0;
  bool was_live = false, now_live = false;
  link_row was, now;
};

// The identifiers a delineation may give, one bit each: the range of its
// search for the smallest free one.
constexpr int32_t IDENTIFIER_BITS = 32768;
constexpr size_t IDENTIFIER_WORDS = IDENTIFIER_BITS / 64;

// The live rows as the session last read them, and who links into whom.
struct kept_rows {
  PGconn *connection = nullptr;  // and its server process: a new connection
  int backend = 0;               // may come at the same address
  bool valid = false;
  bool noted = false;  // the notes were in place at the last read of every row
  link_table rows;
  std::unordered_map<int32_t, std::vector<int32_t>> upstream;  // by raw down id
  // The identifiers that hold a row, live or deleted, and those of the
  // deleted rows, so that the smallest free identifier is found without
  // reading every row
  std::vector<uint64_t> held = std::vector<uint64_t>(IDENTIFIER_WORDS),
                        deleted = std::vector<uint64_t>(IDENTIFIER_WORDS);

  void forget() {
    valid = false;
    noted = false;
    rows.clear();
    upstream.clear();
    clear_identifiers();
  }

  void clear_identifiers() {
    std::fill(held.begin(), held.end(), 0);
    std::fill(deleted.begin(), deleted.end(), 0);
  }
  void hold_identifier(int32_t id, bool present, bool is_deleted) {
    if (id < 0 || id >= IDENTIFIER_BITS) return;
    const uint64_t bit = uint64_t{1} << (id % 64);
    const size_t word = static_cast<size_t>(id / 64);
    held[word] = present ? held[word] | bit : held[word] & ~bit;
    deleted[word] = present && is_deleted ? deleted[word] | bit : deleted[word] & ~bit;
  }

  // Only links to a basin are listed: the many rows that drain into no
  // basin are never asked for
  void link(int32_t id, int32_t down) {
    if (down > 0) upstream[down].push_back(id);
  }
  void unlink(int32_t id, int32_t down) {
    if (down <= 0) return;
    auto &list = upstream[down];
    list.erase(std::find(list.begin(), list.end(), id));
    if (list.empty()) upstream.erase(down);
  }

  // Sets a row's value (live) or takes it away; the change when there is one
  void set(int32_t id, bool live, const link_row &row, std::vector<row_change> *changes) {
    row_change change;
    change.id = id;
    change.now_live = live;
    change.now = row;
    const auto old = rows.find(id);
    if (old != rows.end()) {
      change.was_live = true;
      change.was = old->second;
      if (live && old->second.down == row.down) {
        old->second = row;  // the same link: the lists stay as they are
      } else {
        unlink(id, old->second.down);
        if (live) {
          old->second = row;
          link(id, row.down);
        } else {
          rows.erase(old);
        }
      }
    } else if (live) {
      rows[id] = row;
      link(id, row.down);
    }
    if (change.was_live != live || (live && differs(change.was, row))) changes->push_back(change);
  }

  void undo(const std::vector<row_change> &changes) {
    std::vector<row_change> ignored;
    for (auto k = changes.rbegin(); k != changes.rend(); ++k)
      set(k->id, k->was_live, k->was, &ignored);
  }
};

kept_rows kept;

// Whether the outermost operation has noted the rows it began on, and
// whether it runs inside a transaction of its caller's.
bool taken = false;
bool inside_caller = false;
// Whether the outermost operation's checks go over every live row, and how
// many rows the last checks mended.
bool check_every_row = false;
int32_t rows_mended = 0;

int32_t integer_at(PGresult *r, int row, int column) {
  return PQgetisnull(r, row, column)
             ? 0
             : static_cast<int32_t>(strtol(PQgetvalue(r, row, column), nullptr, 10));
}

// The live basin a row's link names, 0 for none (no basin, or a row that
// is not live).
int32_t link_of(const link_table &rows, int32_t id) {
  const auto row = rows.find(id);
  if (row == rows.end()) return 0;
  const int32_t down = row->second.down;
  return down > 0 && rows.count(down) != 0 ? down : 0;
}

// The triggers that note the rows written to quenda, and the function they
// run.  Statement triggers with transition tables, so that a statement
// writing many rows notes them at one go.
const char WRITTEN_TABLE[] =
    "create temp table if not exists quenda_written ( obj_identifier integer )";
const char WRITTEN_FUNCTION[] =
    "create or replace function pg_temp.quenda_written_rows ( ) returns trigger "
    "language plpgsql as $body$ begin "
    "if tg_op = 'INSERT' then "
    "insert into pg_temp.quenda_written select obj_identifier from quenda_new ; "
    "elsif tg_op = 'UPDATE' then "
    "insert into pg_temp.quenda_written select obj_identifier from quenda_old "
    "union all select obj_identifier from quenda_new ; "
    "elsif tg_op = 'DELETE' then "
    "insert into pg_temp.quenda_written select obj_identifier from quenda_old ; "
    "else insert into pg_temp.quenda_written values ( null ) ; "
    "end if ; return null ; end $body$";
const char *const WRITTEN_TRIGGERS[] = {
    "create or replace trigger quenda_written_insert after insert on pg_temp.quenda "
    "referencing new table as quenda_new for each statement "
    "execute function pg_temp.quenda_written_rows ( )",
    "create or replace trigger quenda_written_update after update on pg_temp.quenda "
    "referencing old table as quenda_old new table as quenda_new for each statement "
    "execute function pg_temp.quenda_written_rows ( )",
    "create or replace trigger quenda_written_delete after delete on pg_temp.quenda "
    "referencing old table as quenda_old for each statement "
    "execute function pg_temp.quenda_written_rows ( )",
    // Emptied at once: a note of no row, which sends the next read to every row
    "create or replace trigger quenda_written_truncate after truncate on pg_temp.quenda "
    "for each statement execute function pg_temp.quenda_written_rows ( )",
};
const size_t WRITTEN_TRIGGER_COUNT = sizeof WRITTEN_TRIGGERS / sizeof WRITTEN_TRIGGERS[0];

// Whether the triggers that make the notes are on the quenda there is now,
// all four, enabled and firing in this session.
#define TRIGGERS_IN_PLACE                                                                       \
  "( select count(*) from pg_trigger where tgrelid = to_regclass ( 'pg_temp.quenda' ) "         \
  "and tgname in ( 'quenda_written_insert' , 'quenda_written_update' , "                        \
  "'quenda_written_delete' , 'quenda_written_truncate' ) and tgenabled in ( 'O' , 'A' ) ) = 4 " \
  "and current_setting ( 'session_replication_role' ) <> 'replica'"

// Whether the notes are being made: the triggers and their side table.
Boolean notes_in_place(bool *in_place, const char *function) {
  static const char statement[] =
      "select " TRIGGERS_IN_PLACE " and to_regclass ( 'pg_temp.quenda_written' ) is not null";
  pg_result_ptr result;
  if (!pg_exec(statement, nullptr, &result) || PQntuples(result.get()) != 1) {
    pg_copy_error();
    return report_failure_format(506, function, 0, "%s quenda", ORVEN_schema);
  }
  *in_place = strcmp(PQgetvalue(result.get(), 0, 0), "t") == 0;
  return True;
}

// Makes the notes, where the server lets it; false when it does not (every
// read is then of every row).  Inside a transaction a refusal must not
// abort it, so the statements run under a savepoint of their own.
bool make_notes() {
  const bool in_transaction = PQtransactionStatus(pg_connection()) == PQTRANS_INTRANS;
  if (in_transaction && !pg_exec("savepoint quenda_written", nullptr, nullptr)) {
    pg_clear_error();
    return false;
  }
  bool made =
      pg_exec(WRITTEN_TABLE, nullptr, nullptr) && pg_exec(WRITTEN_FUNCTION, nullptr, nullptr);
  for (size_t k = 0; made && k < WRITTEN_TRIGGER_COUNT; ++k)
    made = pg_exec(WRITTEN_TRIGGERS[k], nullptr, nullptr);
  if (!made) pg_clear_error();
  if (in_transaction) {
    if (!made) pg_exec("rollback to savepoint quenda_written", nullptr, nullptr);
    pg_exec("release savepoint quenda_written", nullptr, nullptr);
    pg_clear_error();
  }
  return made;
}

// What one read of quenda gave: rows (with whether each is live), and
// whether every row must be read instead.
struct row_read {
  std::vector<std::pair<int32_t, link_row>> rows;
  std::vector<char> live, found, deleted;  // found: in the table, deleted among them
  bool every = false;
};

// The read of the noted rows, and the name it is prepared under: it runs
// twice an operation, and prepared once a connection it is not planned
// again each time.
const char NOTED[] = "orven_quenda_noted";
const char NOTED_READ[] =
    "with noted as ( delete from pg_temp.quenda_written returning obj_identifier ) "
    "select w.obj_identifier , q.down_basin_id , q.local_area , q.total_area , q.local_nca , "
    "q.obj_status_flag , q.found , null::boolean from ( select distinct obj_identifier from "
    "noted ) w left join lateral ( select down_basin_id , local_area , total_area , local_nca , "
    "obj_status_flag , true as found from quenda where obj_identifier = w.obj_identifier "
    "offset 0 ) q on true "
    "union all select null , null , null , null , null , null , null , " TRIGGERS_IN_PLACE;

// The notes made since the operation began, read without taking them
// away (the checks before it keeps what it wrote take them), with each
// noted row's flag as it is now; and the check that the triggers are in
// place, as in the read above.
const char NOTED_PEEK[] = "orven_quenda_noted_peek";
const char NOTED_PEEK_READ[] =
    "select w.obj_identifier , q.obj_status_flag , q.found , null::boolean from ( select "
    "distinct obj_identifier from pg_temp.quenda_written ) w left join lateral ( select "
    "obj_status_flag , true as found from quenda where obj_identifier = w.obj_identifier "
    "offset 0 ) q on true "
    "union all select null , null , null , " TRIGGERS_IN_PLACE;

enum class read_kind {
  every,                // every live row
  every_notes_cleared,  // the same, the notes taken away with it
  noted                 // the rows the notes name, the notes taken away
};

// Reads quenda as `kind` says.  A read of the noted rows looks them up one
// by one through the unique key on obj_identifier (a planner left to join
// the notes with the table would read all of it); a row no longer in the
// table is read as not live.  It is one statement with the check that the
// triggers are still in place, which a read of every row made when it
// found the notes' side table: the side table goes only with the
// transaction that made it, and an operation that rolls back is forgotten.
Boolean read_rows(read_kind kind, row_read *out, const char *function) {
  // The deleted rows too: their identifiers are not free
  static const char every[] =
      "select obj_identifier , down_basin_id , local_area , total_area , local_nca , "
      "obj_status_flag , true , null::boolean from quenda";
  static const std::string every_notes_cleared =
      std::string("with cleared as ( delete from pg_temp.quenda_written ) ") + every;
  pg_result_ptr result;
  const bool read = kind == read_kind::noted
                        ? (pg_is_prepared(NOTED) || pg_prepare(NOTED, NOTED_READ)) &&
                              pg_execute(NOTED, nullptr, &result)
                        : pg_exec(kind == read_kind::every ? every : every_notes_cleared.c_str(),
                                  nullptr, &result);
  if (!read) {
    pg_copy_error();
    return report_failure_format(506, function, 0, "%s quenda", ORVEN_schema);
  }
  PGresult *r = result.get();
  out->rows.clear();
  out->live.clear();
  out->found.clear();
  out->deleted.clear();
  out->every = false;
  for (int k = 0; k < PQntuples(r); ++k) {
    if (!PQgetisnull(r, k, 7)) {
      // The triggers no longer in place: rows may have been written unnoted
      if (strcmp(PQgetvalue(r, k, 7), "t") != 0) out->every = true;
      continue;
    }
    if (PQgetisnull(r, k, 0)) {
      out->every = true;  // the table was emptied at once
      continue;
    }
    link_row row;
    const bool found = !PQgetisnull(r, k, 6);
    if (found) {
      row.down = integer_at(r, k, 1);
      row.local_area = strtod(PQgetvalue(r, k, 2), nullptr);
      row.total_area = strtod(PQgetvalue(r, k, 3), nullptr);
      row.local_nca = strtod(PQgetvalue(r, k, 4), nullptr);
    }
    out->rows.emplace_back(integer_at(r, k, 0), row);
    // Live as the filter "obj_status_flag <> 2" has it: not for a null flag
    const bool flagged = found && !PQgetisnull(r, k, 5);
    out->live.push_back(flagged && integer_at(r, k, 5) != BASIN_DELETED);
    out->found.push_back(found);
    out->deleted.push_back(flagged && integer_at(r, k, 5) == BASIN_DELETED);
  }
  return True;
}

// The notes' side table, just emptied by a read of the notes, emptied at
// once every so many reads.  A temporary table is never vacuumed: the
// notes a read deletes stay in its pages, new ones are added after them,
// and every read of the notes would go over all a session ever noted.
// Emptied at once it starts again from no page (in the transaction of the
// read: a rollback puts back the notes the read took, and their pages).
constexpr int READS_BETWEEN_EMPTYING = 256;
int reads_since_emptied = 0;

Boolean empty_notes_now_and_then(const char *function) {
  if (++reads_since_emptied < READS_BETWEEN_EMPTYING) return True;
  reads_since_emptied = 0;
  if (!pg_exec("truncate pg_temp.quenda_written", nullptr, nullptr)) {
    pg_copy_error();
    return report_failure_format(506, function, 0, "%s quenda", ORVEN_schema);
  }
  return True;
}

// Brings the kept rows up to the table, with what changed since they were
// last brought up (every row as new when none were kept).
Boolean refresh(std::vector<row_change> *changes, const char *function) {
  changes->clear();
  row_read read;
  const bool same_connection = kept.valid && kept.connection == pg_connection() &&
                               kept.backend == PQbackendPID(pg_connection());
  if (same_connection && !inside_caller && kept.noted) {
    if (!read_rows(read_kind::noted, &read, function)) return False;
    if (!read.every && !empty_notes_now_and_then(function)) return False;
    if (!read.every) {
      for (size_t k = 0; k < read.rows.size(); ++k) {
        kept.set(read.rows[k].first, read.live[k] != 0, read.rows[k].second, changes);
        kept.hold_identifier(read.rows[k].first, read.found[k] != 0, read.deleted[k] != 0);
      }
      return True;
    }
  }
  // The notes start afresh from the read of every row
  bool noted = false;
  if (!notes_in_place(&noted, function)) return False;
  if (!noted) noted = make_notes();
  if (!read_rows(noted ? read_kind::every_notes_cleared : read_kind::every, &read, function))
    return False;
  if (!same_connection) kept.forget();
  kept.clear_identifiers();
  std::unordered_set<int32_t> present;
  present.reserve(read.rows.size());
  for (size_t k = 0; k < read.rows.size(); ++k) {
    const auto &[id, row] = read.rows[k];
    kept.hold_identifier(id, true, read.deleted[k] != 0);
    if (!read.live[k]) continue;
    present.insert(id);
    kept.set(id, true, row, changes);
  }
  std::vector<int32_t> gone;
  for (const auto &[id, row] : kept.rows)
    if (present.count(id) == 0) gone.push_back(id);
  for (int32_t id : gone) kept.set(id, false, link_row(), changes);
  kept.connection = pg_connection();
  kept.backend = PQbackendPID(kept.connection);
  kept.valid = true;
  kept.noted = noted;
  return True;
}

Boolean write_value(const char *statement, double value, int32_t id, const char *function) {
  pg_params values;
  values.float8(value);
  values.int32(id);
  if (pg_exec(statement, &values, nullptr)) return True;
  pg_copy_error();
  return report_failure_format(516, function, 0, "%s quenda", ORVEN_schema);
}

// The checks and mends on the rows an operation changed (every_row: and
// on every live row); the kept rows are those after it.
Boolean hold_changes(const std::vector<row_change> &changes, bool every_row, const char *function) {
  const link_table &after = kept.rows;
  // The rows the operation touched: written, made or taken away; the
  // basin a changed link named before loses the row's area too
  std::vector<int32_t> touched, changed_links;
  for (const row_change &c : changes) {
    if (c.now_live && (!c.was_live || c.was.down != c.now.down)) changed_links.push_back(c.id);
    if (c.now_live) touched.push_back(c.id);
    if (c.was_live) touched.push_back(c.was.down);
  }
  // A measure of the whole layer writes only what it changed, and every
  // chain's totals are summed as if it had written every row
  if (every_row)
    for (const auto &row : after) touched.push_back(row.first);
  if (touched.empty()) return True;

  // The links as they were before the operation: a changed row's from its
  // change, any other's from the kept rows
  std::unordered_map<int32_t, const row_change *> before;
  for (const row_change &c : changes) before.emplace(c.id, &c);
  const auto live_before = [&](int32_t id) {
    const auto c = before.find(id);
    return c != before.end() ? c->second->was_live : after.count(id) != 0;
  };
  const auto link_before = [&](int32_t id) -> int32_t {
    const auto c = before.find(id);
    int32_t down = 0;
    if (c != before.end()) {
      if (!c->second->was_live) return 0;
      down = c->second->was.down;
    } else {
      const auto row = after.find(id);
      if (row == after.end()) return 0;
      down = row->second.down;
    }
    return down > 0 && live_before(down) ? down : 0;
  };
  // Whether a basin lay on a cycle of links before the operation.  Walks
  // share what they learnt, so that asking for every member of a long
  // cycle costs one walk down it: 1 on the walk under way, 2 known.
  std::unordered_map<int32_t, char> walk_state;
  std::unordered_set<int32_t> cyclic_before;
  const auto on_cycle_before = [&](int32_t start) {
    std::vector<int32_t> walk;
    int32_t b = start;
    while (b != 0 && walk_state[b] == 0) {
      walk_state[b] = 1;
      walk.push_back(b);
      b = link_before(b);
    }
    if (b != 0 && walk_state[b] == 1)  // the walk came back to itself
      cyclic_before.insert(std::find(walk.begin(), walk.end(), b), walk.end());
    for (int32_t w : walk) walk_state[w] = 2;
    return cyclic_before.count(start) != 0;
  };

  // Step 1: no cycle of links through a link the operation changed.  Each
  // basin links to at most one, so a walk from a changed link either ends
  // or comes back to a basin of its own walk.  A cycle through a basin
  // that lay on one before is the layer's own (restored from an archive, or
  // saved by an older build), cut short or drawn round a new basin by the
  // operation but not made by it: the operation is kept, and step 3 gives
  // the cycle's totals an area that does not grow.
  std::unordered_set<int32_t> changed(changed_links.begin(), changed_links.end());
  std::unordered_set<int32_t> cleared;  // walks that ended without a new cycle
  for (int32_t start : changed_links) {
    std::vector<int32_t> walk;
    std::unordered_set<int32_t> on_walk;
    int32_t b = start;
    while (b != 0 && cleared.count(b) == 0 && on_walk.insert(b).second) {
      walk.push_back(b);
      b = link_of(after, b);
    }
    if (b != 0 && cleared.count(b) == 0) {
      // b closes a cycle: it is new when one of its links is
      int32_t named = 0;
      bool inherited = false;
      for (auto k = std::find(walk.begin(), walk.end(), b); k != walk.end(); ++k) {
        if (changed.count(*k) != 0 && (named == 0 || *k < named)) named = *k;
        inherited = inherited || on_cycle_before(*k);
      }
      if (named != 0 && !inherited) return refuse_cycle(function, named);
    }
    cleared.insert(walk.begin(), walk.end());
  }

  // Step 2: the chains below the touched basins, and every basin upstream
  // of them, whose local areas sum their totals
  std::unordered_set<int32_t> walked;
  std::vector<int32_t> members, work;
  const auto add = [&](int32_t b) {
    if (walked.insert(b).second) members.push_back(b);
  };
  for (int32_t start : touched)
    for (int32_t b = start; b > 0 && after.count(b) != 0 && walked.count(b) == 0;
         b = link_of(after, b)) {
      add(b);
      work.push_back(b);
    }
  while (!work.empty()) {
    const int32_t b = work.back();
    work.pop_back();
    const auto above = kept.upstream.find(b);
    if (above == kept.upstream.end()) continue;
    for (int32_t u : above->second)
      if (u != b && walked.count(u) == 0) {
        add(u);
        work.push_back(u);
      }
  }

  // Step 3: the sums of the local areas upstream of each of them, leaves
  // first (the set holds everything upstream of its members)
  std::unordered_map<int32_t, int32_t> waiting;
  std::unordered_map<int32_t, double> sum;
  waiting.reserve(members.size());
  sum.reserve(members.size());
  for (int32_t id : members) {
    const int32_t down = link_of(after, id);
    if (down != 0 && down != id) ++waiting[down];
    sum[id] = after.at(id).local_area;
  }
  std::vector<int32_t> ready;
  for (int32_t id : members)
    if (waiting[id] == 0) ready.push_back(id);
  std::unordered_set<int32_t> summed;
  while (!ready.empty()) {
    const int32_t id = ready.back();
    ready.pop_back();
    summed.insert(id);
    const int32_t down = link_of(after, id);
    if (down == 0 || down == id) continue;
    sum[down] += sum[id];
    if (--waiting[down] == 0) ready.push_back(down);
  }
  // What is left lies on cycles the layer held (each basin links to one, so
  // nothing lies below a cycle).  Every member of a cycle is upstream of
  // every other: each is given the area of the whole cycle and of all that
  // drains into it, the same whatever the operation, so that the totals
  // round a cycle never grow from one operation to the next (summed along
  // the links, each turn would add the cycle's totals again).
  for (int32_t id : members) {
    if (summed.count(id) != 0) continue;
    std::vector<int32_t> cycle;
    double area = 0;
    for (int32_t b = id; b != 0 && summed.insert(b).second; b = link_of(after, b)) {
      cycle.push_back(b);
      area += sum[b];
    }
    for (int32_t b : cycle) sum[b] = area;
  }

  // Step 4: a stale total met on the way is mended, not carried
  for (int32_t b : members) {
    link_row &row = kept.rows[b];
    if (summed.count(b) == 0 || same(row.total_area, sum[b])) continue;
    if (!write_value("update quenda set total_area = $1  where obj_identifier = $2 ", sum[b], b,
                     function))
      return False;
    row.total_area = sum[b];
    ++rows_mended;
  }

  // Step 5: a local_nca the operation left below 0 measured under the
  // basin's outline
  for (int32_t id : touched) {
    const auto row = kept.rows.find(id);
    if (row == kept.rows.end() || !(row->second.local_nca < 0)) continue;
    double nca = 0;
    if (!measure_outline_nca(static_cast<uint32_t>(id), &nca, function) ||
        !write_value("update quenda set local_nca = $1  where obj_identifier = $2 ", nca, id,
                     function))
      return False;
    row->second.local_nca = nca;
    ++rows_mended;
  }
  return True;
}

}  // namespace

Boolean operation_results_begin(const char *function, bool inside_callers_transaction) {
  taken = false;
  check_every_row = false;
  inside_caller = inside_callers_transaction;
  if (!ok_to_close_basin) {
    kept.forget();
    return True;
  }
  std::vector<row_change> changes;
  if (!refresh(&changes, function)) {
    kept.forget();
    return False;
  }
  taken = true;
  return True;
}

Boolean operation_results_hold(const char *function) {
  rows_mended = 0;
  const bool every_row = check_every_row;
  check_every_row = false;
  if (!taken || !ok_to_close_basin) return True;
  taken = false;
  std::vector<row_change> changes;
  const Boolean held = refresh(&changes, function) && hold_changes(changes, every_row, function);
  // What a caller's transaction may yet roll back is not kept; what failed
  // is put back by the journal
  if (!held || inside_caller) kept.forget();
  return held;
}

void operation_results_forget() {
  check_every_row = false;
  kept.forget();
}

void operation_results_check_every_row() {
  check_every_row = true;
}

int32_t operation_results_mended() {
  return rows_mended;
}

Boolean operation_results_rows_written(bool *written, const char *function) {
  *written = true;
  if (!taken || !kept.valid || !kept.noted || kept.connection != pg_connection() ||
      kept.backend != PQbackendPID(pg_connection()))
    return True;
  static const char statement[] =
      "select exists ( select 1 from pg_temp.quenda_written ) , " TRIGGERS_IN_PLACE;
  pg_result_ptr result;
  if (!pg_exec(statement, nullptr, &result) || PQntuples(result.get()) != 1) {
    pg_copy_error();
    return report_failure_format(506, function, 0, "%s quenda", ORVEN_schema);
  }
  *written = strcmp(PQgetvalue(result.get(), 0, 0), "f") != 0 ||
             strcmp(PQgetvalue(result.get(), 0, 1), "t") != 0;
  return True;
}

Boolean operation_results_free_identifier(bool *known, int32_t *free_id, int32_t *lowest_deleted,
                                          const char *function) {
  *known = false;
  // Only an operation under way that read the table and has its notes
  // since knows every identifier held
  if (!taken || !kept.valid || !kept.noted || kept.connection != pg_connection() ||
      kept.backend != PQbackendPID(pg_connection()))
    return True;
  pg_result_ptr result;
  if (!(pg_is_prepared(NOTED_PEEK) || pg_prepare(NOTED_PEEK, NOTED_PEEK_READ)) ||
      !pg_execute(NOTED_PEEK, nullptr, &result)) {
    pg_copy_error();
    return report_failure_format(506, function, 0, "%s quenda", ORVEN_schema);
  }
  PGresult *r = result.get();
  for (int k = 0; k < PQntuples(r); ++k) {
    if (!PQgetisnull(r, k, 3)) {
      if (strcmp(PQgetvalue(r, k, 3), "t") != 0) return True;  // written unnoted
      continue;
    }
    if (PQgetisnull(r, k, 0)) return True;  // emptied at once
    const bool found = !PQgetisnull(r, k, 2);
    const bool deleted = found && !PQgetisnull(r, k, 1) && integer_at(r, k, 1) == BASIN_DELETED;
    kept.hold_identifier(integer_at(r, k, 0), found, deleted);
  }
  // The lowest identifier from 1 that holds no row, and the lowest that
  // holds a deleted one
  *free_id = IDENTIFIER_BITS;
  *lowest_deleted = 0;
  const uint64_t not_zero = ~uint64_t{1};
  for (size_t word = 0; word < IDENTIFIER_WORDS; ++word) {
    const uint64_t open = ~kept.held[word] & (word == 0 ? not_zero : ~uint64_t{0});
    if (open == 0) continue;
    *free_id = static_cast<int32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(open)));
    break;
  }
  for (size_t word = 0; word < IDENTIFIER_WORDS; ++word) {
    const uint64_t gone = kept.deleted[word] & (word == 0 ? not_zero : ~uint64_t{0});
    if (gone == 0) continue;
    *lowest_deleted = static_cast<int32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(gone)));
    break;
  }
  *known = true;
  return True;
}

void operation_results_prepare() {
  if (make_notes() && !pg_is_prepared(NOTED) && !pg_prepare(NOTED, NOTED_READ)) pg_clear_error();
}
