// Layer locks: the exclusive lock that an operation changing a layer holds
// on its name.
//
// Why a database lock and not a lock on the layer's files: the header file
// is replaced by rename whenever it is rewritten (a compression does so
// halfway), so a lock on its inode would no longer be the lock a newcomer
// finds under the name; a lock file beside it would be one more file that a
// kill leaves behind and that copy, rename and archive would have to carry.
// The catalogue is where layers are named and where every workstation
// meets, and a session's advisory lock ends with its process, killed or not.
#include "catalogue_internal.h"
#include "layer_leftovers.h"
#include "layer_save_switch.h"
#include "rename_journal.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The first half of every key: the kind of lock and the catalogue's schema,
// so that catalogues in other schemas of the database never meet, nor do the
// writer locks of layers being written (keyed by the schema alone).
pg_params lock_key(int32_t key) {
  pg_params params;
  const std::string kind = std::string("ORVEN layer change ") + ORVEN_schema;
  params.text_exact(kind.c_str(), kind.size());
  // As text: the int32 parameter would send the smallest key as NULL.
  const std::string number = std::to_string(key);
  params.text_exact(number.c_str(), number.size());
  return params;
}

// The second half: the name hashed by the server, so that any client of the
// database (psql included) can name the same lock.  *kind is the first
// half's hash and *database that of the database's name, which the tag of
// the lock's temporary files carries beside the key: a lock is one
// database's, a data directory may be several databases'.
Boolean name_key(const char *name, int32_t *key, int32_t *kind, int32_t *database) {
  pg_params params;
  params.text_exact(name, strlen(name));
  const std::string text = std::string("ORVEN layer change ") + ORVEN_schema;
  params.text_exact(text.c_str(), text.size());
  pg_result_ptr result;
  if (!pg_exec("select hashtext ( $1 ) , hashtext ( $2 ) , hashtext ( current_database ( ) )",
               &params, &result))
    return False;
  *key = catalogue::int32_value(result.get(), 0, 0);
  *kind = catalogue::int32_value(result.get(), 0, 1);
  *database = catalogue::int32_value(result.get(), 0, 2);
  return True;
}

// How many lock objects of this process hold each tag: leftovers are
// cleared by the outermost only (an inner take of a layer that this
// process already holds meets the files of its own live operation).
std::map<std::string, int> &held_tags() {
  static std::map<std::string, int> tags;
  return tags;
}

// The lock of the catalogue's layer files: its own first half, so that it
// meets no layer's key.
const char FILES_KIND[] = "ORVEN layer files ";
pg_params files_key(void) {
  pg_params params;
  const std::string kind = std::string(FILES_KIND) + ORVEN_schema;
  params.text_exact(kind.c_str(), kind.size());
  params.text_exact("0", 1);
  return params;
}

// Beside the layer-files lock its holder holds one more, keyed by its own
// process id: the server knows only the backend that serves a holder, and a
// user who ends that one ends a server process, not the holder.  Held only
// while the files lock is held (taken after it, released before it), so two
// holders never meet on it.
const char HOLDER_KIND[] = "ORVEN layer files holder ";
std::string holder_kind(void) {
  return std::string(HOLDER_KIND) + ORVEN_schema;
}
pg_params files_and_holder_key(void) {
  pg_params params = files_key();
  const std::string kind = holder_kind();
  params.text_exact(kind.c_str(), kind.size());
  const std::string pid = std::to_string(static_cast<long>(getpid()));
  params.text_exact(pid.c_str(), pid.size());
  return params;
}

// Runs one lock function on a key; *granted is its answer.
Boolean lock_call(const char *sql, pg_params params, bool *granted) {
  pg_result_ptr result;
  if (!pg_exec(sql, &params, &result)) return False;
  *granted = strcmp(catalogue::text_value(result.get(), 0, 0), "t") == 0;
  return True;
}
Boolean lock_call(const char *sql, int32_t key, bool *granted) {
  return lock_call(sql, lock_key(key), granted);
}

// A release can only run while the session's transaction has not failed.
bool session_usable(const void *connection) {
  PGconn *current = pg_connection();
  return current != nullptr && current == connection &&
         PQtransactionStatus(current) != PQTRANS_INERROR;
}

// Releases that a failed transaction of the caller refused: they are made
// by the next lock or release of the same session (the session's end
// releases them anyway).
struct unreleased_lock {
  const void *connection;
  int32_t key;
  bool files;  // the layer-files lock, not a layer's
};
std::vector<unreleased_lock> &unreleased() {
  static std::vector<unreleased_lock> locks;
  return locks;
}

// The holder's own lock first, then the files lock: one statement.
const char UNLOCK_FILES[] =
    "select pg_advisory_unlock ( hashtext ( $3 ) , $4 :: integer ) , "
    "pg_advisory_unlock ( hashtext ( $1 ) , $2 :: integer )";

void unlock(const void *connection, int32_t key) {
  bool released = false;
  if (session_usable(connection) &&
      lock_call("select pg_advisory_unlock ( hashtext ( $1 ) , $2 :: integer )", key, &released))
    return;
  if (pg_connection() == connection) unreleased().push_back({connection, key, false});
}

void release_unreleased(void) {
  std::vector<unreleased_lock> &locks = unreleased();
  const void *current = pg_connection();
  if (!session_usable(current)) return;
  std::vector<unreleased_lock> left;
  for (const unreleased_lock &lock : locks) {
    bool released = false;
    const bool done =
        lock.connection == current &&
        (lock.files ? lock_call(UNLOCK_FILES, files_and_holder_key(), &released)
                    : lock_call("select pg_advisory_unlock ( hashtext ( $1 ) , $2 :: integer )",
                                lock_key(lock.key), &released));
    if (!done) left.push_back(lock);
  }
  locks.swap(left);
}

// Who holds the layer-files lock: "process N (application)", N the
// holder's own process as its lock beside the files lock gives it; the
// application alone ("another process (application)") for a holder that
// gives none; empty when no one holds it any more.
std::string files_lock_holder(void) {
  pg_params params = files_key();
  const std::string kind = holder_kind();
  params.text_exact(kind.c_str(), kind.size());
  pg_result_ptr result;
  if (!pg_exec("select coalesce ( ( select h.objid :: text from pg_locks h where h.pid = l.pid "
               "and h.locktype = 'advisory' and h.granted and h.classid = hashtext ( $3 ) :: oid "
               "and h.objsubid = 2 and h.database = l.database limit 1 ) , '' ) , coalesce ( "
               "a.application_name , '' ) from pg_locks l join pg_stat_activity a on a.pid = "
               "l.pid where l.locktype = 'advisory' and l.granted and l.classid = hashtext ( $1 ) "
               ":: oid and l.objid = $2 :: oid and l.objsubid = 2 and l.database = ( select oid "
               "from pg_database where datname = current_database ( ) ) limit 1",
               &params, &result) ||
      PQntuples(result.get()) == 0)
    return "";
  const std::string pid = catalogue::text_value(result.get(), 0, 0);
  std::string holder = pid.empty() ? std::string("another process") : "process " + pid;
  const std::string application = catalogue::text_value(result.get(), 0, 1);
  if (!application.empty()) holder += " (" + application + ")";
  return holder;
}

// Takes the files lock, waiting or not, and with it the holder's own lock
// (a void result is not null, so "is not null" is true once it is taken).
const char TRY_FILES[] =
    "select case when pg_try_advisory_lock ( hashtext ( $1 ) , $2 :: integer ) then "
    "pg_advisory_lock ( hashtext ( $3 ) , $4 :: integer ) is not null else false end";
const char WAIT_FILES[] =
    "select case when pg_advisory_lock ( hashtext ( $1 ) , $2 :: integer ) is not null then "
    "pg_advisory_lock ( hashtext ( $3 ) , $4 :: integer ) is not null else false end";

// The layer-files lock of the catalogue, taken before any layer's lock:
// operations that delete, move or rewrite layer files run one at a time in
// a catalogue, so that what one's guard saw of the other layers' headers
// holds until its last change.  A short wait passes quietly; a longer one
// names the holder, then waits on.
Boolean lock_files(const char *name) {
  bool granted = false;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (!lock_call(TRY_FILES, files_and_holder_key(), &granted)) return False;
    if (granted) return True;
    usleep(20000);
  }
  const std::string holder = files_lock_holder();
  report_failure_format(0, nullptr, 0,
                        "Layer files of this catalogue are being changed by %s: GIS layer \"%s\" "
                        "waits until it is done",
                        holder.empty() ? "another process" : holder.c_str(), name);
  return lock_call(WAIT_FILES, files_and_holder_key(), &granted);
}

void unlock_files(const void *connection) {
  bool released = false;
  if (session_usable(connection) && lock_call(UNLOCK_FILES, files_and_holder_key(), &released))
    return;
  if (pg_connection() == connection) unreleased().push_back({connection, 0, true});
}

// Set while a take() recovers an interrupted rename under the locks of its
// two names: the take() of that recovery only locks.
bool recovering = false;

}  // namespace

Boolean layer_change_lock::take(const char *function, const char *name, const char *second) {
  if (!lock_names(function, name, second)) return False;
  if (recovering) return True;
  // A rename killed halfway is undone or completed by the next operation
  // that takes the layer's lock, under the locks of both its names, taken
  // anew in the one order so that no two processes wait for each other.
  for (int round = 0; round < 3; ++round) {
    bool found = false;
    std::string old_layer, new_layer;
    for (const char *text : {name, second}) {
      if (found || text == nullptr || text[0] == '\0') continue;
      if (!rename_journal::find(text, &found, &old_layer, &new_layer)) {
        pg_copy_error();
        release();
        return report_failure_format(-1, function, 0, "Unable to lock GIS layer %s", text);
      }
    }
    if (!found) break;
    release();
    recovering = true;
    Boolean recovered = False;
    {
      layer_change_lock both;
      recovered = both.take(function, old_layer.c_str(), new_layer.c_str()) &&
                  (rename_journal::recover(old_layer.c_str(), function) &&
                   rename_journal::recover(new_layer.c_str(), function));
      // What the rename's runs left under either name (a temporary file a
      // disk turned read-only kept from being removed, say) goes while both
      // names are held: the operation that follows may hold only one.
      if (recovered)
        for (int i = 0; i < both.held_; ++i)
          if (held_tags()[both.tags_[i]] == 1)
            layer_leftovers::clear_after_lock(both.names_[i], both.tags_[i]);
    }
    recovering = false;
    if (!recovered || !lock_names(function, name, second)) return False;
  }
  // Under the lock, what killed runs on the layer left goes; the files this
  // holder makes carry the first name's tag.
  snprintf(previous_owner_, sizeof previous_owner_, "%s", temporary_file_owner());
  owner_set_ = true;
  for (int i = 0; i < held_; ++i)
    if (strcmp(names_[i], name) == 0) temporary_file_owner(tags_[i]);
  // A save in place of either layer that a killed process left is
  // finished or undone first: what its record names is no leftover, and
  // the operation meets the old layer or the new one, whole.
  for (int i = 0; i < held_; ++i)
    if (held_tags()[tags_[i]] == 1 && !save_switch::finish_at_lock(names_[i], function)) {
      for (const char *&held : names_) held = nullptr;
      release();
      return False;
    }
  bool outermost = false;
  for (int i = 0; i < held_; ++i)
    if (held_tags()[tags_[i]] == 1) {
      layer_leftovers::clear_after_lock(names_[i], tags_[i]);
      outermost = true;
    }
  if (outermost)
    layer_leftovers::clear_half_made_layers(names_[0], held_ > 1 ? names_[1] : nullptr);
  for (const char *&held : names_) held = nullptr;
  return True;
}

Boolean layer_change_lock::lock_names(const char *function, const char *name, const char *second) {
  release();
  release_unreleased();
  struct wanted {
    int32_t key;
    const char *name;
    int32_t kind;
    int32_t database;
  };
  std::vector<wanted> names;
  for (const char *text : {name, second}) {
    if (text == nullptr || text[0] == '\0') continue;
    wanted w{0, text, 0, 0};
    if (!name_key(text, &w.key, &w.kind, &w.database)) {
      pg_copy_error();
      return report_failure_format(-1, function, 0, "Unable to lock GIS layer %s", text);
    }
    names.push_back(w);
  }
  // One order for every process: by key, one lock for names of one key.
  std::sort(names.begin(), names.end(),
            [](const wanted &a, const wanted &b) { return a.key < b.key; });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const wanted &a, const wanted &b) { return a.key == b.key; }),
              names.end());
  if (names.empty()) return True;
  // The layer-files lock first, then the layers' in key order: one order
  // for every process.  A layer that is busy (its key held by hand, or by
  // a process that waits itself) is waited for without the files lock, so
  // that operations on other layers go on meanwhile, and the round begins
  // again once it is free.
  const char *first = name != nullptr && name[0] != '\0' ? name : names.front().name;
  bool noted = false;
  for (;;) {
    connection_ = pg_connection();
    if (!lock_files(first)) {
      pg_copy_error();
      release();
      return report_failure_format(-1, function, 0, "Unable to lock GIS layer %s", first);
    }
    files_held_ = true;
    const wanted *busy = nullptr;
    for (const wanted &w : names) {
      bool granted = false;
      if (!lock_call("select pg_try_advisory_lock ( hashtext ( $1 ) , $2 :: integer )", w.key,
                     &granted)) {
        pg_copy_error();
        release();
        return report_failure_format(-1, function, 0, "Unable to lock GIS layer %s", w.name);
      }
      if (!granted) {
        busy = &w;
        break;
      }
      names_[held_] = w.name;
      snprintf(tags_[held_], sizeof tags_[held_], "%s",
               layer_leftovers::tag(w.kind, w.key, w.database).c_str());
      ++held_tags()[tags_[held_]];
      keys_[held_++] = w.key;
    }
    if (busy == nullptr) return True;
    release();
    if (!noted)
      report_failure_format(
          0, nullptr, 0,
          "GIS layer \"%s\" is being changed by another process: waiting until it is done",
          busy->name);
    noted = true;
    bool granted = false;
    const void *connection = pg_connection();
    if (!lock_call("select pg_advisory_lock ( hashtext ( $1 ) , $2 :: integer ) is null", busy->key,
                   &granted)) {
      pg_copy_error();
      return report_failure_format(-1, function, 0, "Unable to lock GIS layer %s", busy->name);
    }
    unlock(connection, busy->key);
  }
}

void layer_change_lock::files_of(const char *name) {
  int32_t key = 0, kind = 0, database = 0;
  // A key that cannot be asked for leaves the first name's tag in force.
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  const bool known = name != nullptr && owner_set_ && name_key(name, &key, &kind, &database);
  user_msg.destination = destination;
  pg_clear_error();
  if (!known) return;
  for (int i = 0; i < held_; ++i)
    if (keys_[i] == key) temporary_file_owner(tags_[i]);
}

void layer_change_lock::release(void) {
  if (owner_set_) {
    temporary_file_owner(previous_owner_);
    owner_set_ = false;
  }
  while (held_ > 0) {
    --held_;
    if (--held_tags()[tags_[held_]] <= 0) held_tags().erase(tags_[held_]);
    unlock(connection_, keys_[held_]);
  }
  // Last: no layer of this holder is changed after the files lock goes.
  if (files_held_) unlock_files(connection_);
  files_held_ = false;
  connection_ = nullptr;
}
