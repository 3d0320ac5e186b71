// The desktop's analytics store: a SQLite file at <data dir>/analytics.sqlite.
#include "sdk/analytics_backend.h"

#include <filesystem>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include "engine/ports/desktop/sqlite_files.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "sdk/analytics_upload.h"
#include "telemetry/batch.h"

namespace sdk::analytics_backend {
namespace {

// Each statement has IF NOT EXISTS because the schema runs on every open. AUTOINCREMENT keeps
// SQLite from handing out a deleted id again, so removing a sent batch by id cannot hit a newer
// event, and id order is the order of logging. The reference from params to events has no cascade,
// so whoever deletes an event must delete its params as well.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS events("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL,"
    " time INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS params("
    " event_id INTEGER NOT NULL REFERENCES events(id),"
    " position INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " text TEXT,"
    " \"int\" INTEGER,"
    " \"real\" REAL,"
    " PRIMARY KEY(event_id, position));"
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);";

// Columns a store from before the collector lacks; added on open (each fails once it is there).
constexpr const char* kAddedColumns[] = {"ALTER TABLE events ADD COLUMN uid TEXT",
                                         "ALTER TABLE events ADD COLUMN session TEXT"};

// The handles are null while the store is closed. The path is filled in only at the end of a
// successful OpenAt, so after a failed first open it is still empty.
struct StoreState {
  sqlite3* db = nullptr;
  sqlite3_stmt* insertEvent = nullptr;
  sqlite3_stmt* insertParam = nullptr;
  std::string path;
};

// Allocated once and never destroyed, so a worker that is joined during static destruction can
// still use it.
StoreState& State() {
  static auto* s = new StoreState();
  return *s;
}

// The list has no lock of its own, so RunAside and JoinAside must not run at the same time.
std::vector<std::jthread>& Workers() {
  static std::vector<std::jthread> workers;  // joined at exit at the latest
  return workers;
}

// Also cleans up a half-opened store: finalizing a null statement does nothing, so OpenAt can call
// this after a failure at any stage. The statements go first because sqlite3_close_v2 keeps a
// connection alive until its last statement is finalized.
void CloseLocked(StoreState& s) {
  sqlite3_finalize(s.insertEvent);
  sqlite3_finalize(s.insertParam);
  s.insertEvent = s.insertParam = nullptr;
  if (s.db) sqlite3_close_v2(s.db);
  s.db = nullptr;
}

DependencyStatus StatusOf(int code) {
  // The low byte is the primary result code; extended codes carry detail above it. For example 526
  // (SQLITE_CANTOPEN_ISDIR) & 0xff is 14, SQLITE_CANTOPEN.
  switch (code & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH: return DependencyStatus::UnavailablePermission;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_ERROR: return DependencyStatus::UnavailableInvalid;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return DependencyStatus::UnavailableUpdating;
    default: return DependencyStatus::UnavailableOther;
  }
}

DependencyStatus OpenAt(StoreState& s, const std::string& path) {
  std::error_code ec;
  // An error here is not reported on its own; if the folder is really missing, SQLite's open fails
  // next and gives the reason.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // SQLite would read a FIFO or a device in the file's place and wait for ever.
  // (A folder fails in SQLite's open at once.)
  const auto kind = std::filesystem::status(path, ec).type();
  // A missing file is fine because SQLite creates it, and `none` means the type could not be read,
  // which is left for SQLite to report.
  if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::none &&
      kind != std::filesystem::file_type::regular && kind != std::filesystem::file_type::directory) {
    engine::Log::Error("Analytics store " + path + " cannot open: not a regular file");
    return DependencyStatus::UnavailableInvalid;
  }
  // The journals too: a FIFO named like one is never opened (the worker would block in it,
  // holding the store's lock, and the frame thread behind it).
  int rc = sqlite3_open_v2(path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           engine::sqlite_files::RegularFilesVfs());
  std::string what = "open";
  if (rc == SQLITE_OK) {
    // Events are logged on the frame thread: a lock held elsewhere drops one, never stalls a frame.
    sqlite3_busy_timeout(s.db, 4);
    what = "set up";
    // A small log, as the prefs store keeps: on a small disk the default (folded back only at
    // 4 MB) would take the room the player's progress needs.
    rc = sqlite3_exec(s.db,
                      "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=16;"
                      " PRAGMA journal_size_limit=65536;",
                      nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(s.db, kSchema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      for (const char* add : kAddedColumns) sqlite3_exec(s.db, add, nullptr, nullptr, nullptr);
      // Events queued before ids existed get theirs now, so they can be sent once.
      rc = sqlite3_exec(s.db,
                        "UPDATE events SET uid = lower(hex(randomblob(16))) WHERE uid IS NULL;"
                        "UPDATE events SET session = 'before-sessions' WHERE session IS NULL;",
                        nullptr, nullptr, nullptr);
    }
    // Prepared only after the columns were added: on an older store this statement would not
    // compile while uid and session are missing.
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(s.db, "INSERT INTO events(name, time, uid, session) VALUES(?1, ?2, ?3, ?4)", -1,
                              &s.insertEvent, nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(s.db,
                              "INSERT INTO params(event_id, position, name, kind, text, \"int\", \"real\")"
                              " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                              -1, &s.insertParam, nullptr);
  }
  if (rc != SQLITE_OK) {
    // Copied before CloseLocked, because the message belongs to the connection that is about to be
    // closed.
    const std::string reason = s.db ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc);
    engine::Log::Error("Analytics store " + path + " cannot " + what + ": " + reason);
    CloseLocked(s);
    return StatusOf(rc);
  }
  s.path = path;
  return DependencyStatus::Available;
}

std::string StorePath() { return engine::Paths::Join(engine::Paths::DataDir(), AnalyticsStore::kFileName); }


// Runs a statement that returns no rows and makes it ready for its next use. Clearing the bindings
// matters for params: after a string has filled ?5, an int that binds only ?6 would otherwise be
// stored with the previous text beside it.
bool Step(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return rc == SQLITE_DONE;
}

}  // namespace

std::string Locate() { return StorePath(); }

DependencyStatus Open(const std::string& place) { return OpenAt(State(), place); }

std::string Path() { return State().path; }

// Needs an open store, as it uses the two statements OpenAt prepared. True means the event and its
// parameters were committed; an event may have no parameters.
bool Insert(const std::string& uid, const std::string& session, const std::string& name, int64_t timeMs,
            const std::vector<AnalyticsParameter>& parameters) {
  StoreState& s = State();
  sqlite3_exec(s.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_bind_text(s.insertEvent, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(s.insertEvent, 2, timeMs);
  sqlite3_bind_text(s.insertEvent, 3, uid.data(), static_cast<int>(uid.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(s.insertEvent, 4, session.data(), static_cast<int>(session.size()), SQLITE_TRANSIENT);
  bool ok = Step(s.insertEvent);
  // Read before the loop, because each row inserted into params changes the connection's last
  // rowid.
  const sqlite3_int64 id = sqlite3_last_insert_rowid(s.db);
  int position = 0;
  for (const auto& p : parameters) {
    if (!ok) break;
    sqlite3_stmt* st = s.insertParam;
    sqlite3_bind_int64(st, 1, id);
    // Positions count from 0 in the caller's order, which is what ORDER BY position restores in
    // Read and Oldest.
    sqlite3_bind_int(st, 2, position++);
    sqlite3_bind_text(st, 3, p.name.data(), static_cast<int>(p.name.size()), SQLITE_TRANSIENT);
    if (const auto* text = std::get_if<std::string>(&p.value)) {
      // A literal outlives the statement, so SQLite need not copy it; the caller's strings are
      // bound as SQLITE_TRANSIENT and are copied.
      sqlite3_bind_text(st, 4, "string", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 5, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    } else if (const auto* i = std::get_if<int64_t>(&p.value)) {
      sqlite3_bind_text(st, 4, "int", -1, SQLITE_STATIC);
      sqlite3_bind_int64(st, 6, *i);
    } else {
      sqlite3_bind_text(st, 4, "double", -1, SQLITE_STATIC);
      sqlite3_bind_double(st, 7, std::get<double>(p.value));
    }
    ok = Step(st);
  }
  if (ok) ok = sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) {
    // The message is taken before the ROLLBACK, which would replace it with its own result.
    engine::Log::Error("Analytics store cannot write event " + name + ": " + sqlite3_errmsg(s.db));
    sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return ok;
}

// Works on its own read-only connection and does not touch the store in use, so it can read a file
// that was never opened here.
std::optional<std::vector<StoredEvent>> Read(const std::string& file, std::string* error) {
  sqlite3* db = nullptr;
  // Closes the connection on the way out, since sqlite3_open_v2 usually hands back a handle even
  // when it fails. `why` is already a string of its own by then, so it survives the close.
  auto fail = [&](const std::string& why) -> std::optional<std::vector<StoredEvent>> {
    if (error) *error = why;
    if (db) sqlite3_close_v2(db);
    return std::nullopt;
  };
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, engine::sqlite_files::RegularFilesVfs()) != SQLITE_OK)
    return fail(db ? sqlite3_errmsg(db) : "cannot open");
  sqlite3_stmt* ev = nullptr;
  sqlite3_stmt* pa = nullptr;
  // A store from before the collector has no uid and session columns.
  if ((sqlite3_prepare_v2(db, "SELECT id, name, time, uid, session FROM events ORDER BY id", -1, &ev, nullptr) !=
           SQLITE_OK &&
       sqlite3_prepare_v2(db, "SELECT id, name, time, NULL, NULL FROM events ORDER BY id", -1, &ev, nullptr) !=
           SQLITE_OK) ||
      sqlite3_prepare_v2(db,
                         "SELECT name, kind, text, \"int\", \"real\" FROM params WHERE event_id = ?1 ORDER BY position",
                         -1, &pa, nullptr) != SQLITE_OK) {
    std::string why = sqlite3_errmsg(db);
    sqlite3_finalize(ev);
    sqlite3_finalize(pa);
    return fail(why);
  }
  std::vector<StoredEvent> out;
  while (sqlite3_step(ev) == SQLITE_ROW) {
    StoredEvent e;
    e.id = sqlite3_column_int64(ev, 0);
    const unsigned char* n = sqlite3_column_text(ev, 1);
    e.name = n ? reinterpret_cast<const char*>(n) : "";
    e.timeMs = sqlite3_column_int64(ev, 2);
    const unsigned char* uid = sqlite3_column_text(ev, 3);
    const unsigned char* session = sqlite3_column_text(ev, 4);
    e.uid = uid ? reinterpret_cast<const char*>(uid) : "";
    e.session = session ? reinterpret_cast<const char*>(session) : "";
    sqlite3_bind_int64(pa, 1, e.id);
    while (sqlite3_step(pa) == SQLITE_ROW) {
      auto text = [&](int col) {
        const unsigned char* t = sqlite3_column_text(pa, col);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
      };
      AnalyticsParameter p;
      p.name = text(0);
      const std::string kind = text(1);
      // The kind column picks which of the three value columns counts; a kind other than int or
      // double is read as text.
      if (kind == "int")
        p.value = static_cast<int64_t>(sqlite3_column_int64(pa, 3));
      else if (kind == "double")
        p.value = sqlite3_column_double(pa, 4);
      else
        p.value = text(2);
      e.parameters.push_back(std::move(p));
    }
    // Needed before the next event: SQLite refuses to bind a new id to a statement that has been
    // stepped and not reset.
    sqlite3_reset(pa);
    out.push_back(std::move(e));
  }
  sqlite3_finalize(ev);
  sqlite3_finalize(pa);
  sqlite3_close_v2(db);
  return out;
}

// ---------------------------------------------------------------- the collector's queue

namespace {

// Gives the first column of the first row, or 0 when there is no row or the query fails. A
// negative `bind` means that the SQL has no parameter.
int64_t QueryInt(sqlite3* db, const char* sql, int64_t bind = -1) {
  sqlite3_stmt* st = nullptr;
  int64_t v = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
    if (bind >= 0) sqlite3_bind_int64(st, 1, bind);
    if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  return v;
}

// Runs `sql` (with ?1 = `bind`) for params and events in one transaction; events changed.
int64_t DeleteWhere(sqlite3* db, const char* paramsSql, const char* eventsSql, const std::vector<int64_t>& ids) {
  sqlite3_stmt* dp = nullptr;
  sqlite3_stmt* de = nullptr;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return 0;
  bool ok = sqlite3_prepare_v2(db, paramsSql, -1, &dp, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, eventsSql, -1, &de, nullptr) == SQLITE_OK;
  int64_t removed = 0;
  for (int64_t id : ids) {
    if (!ok) break;
    sqlite3_bind_int64(dp, 1, id);
    // The params rows go before the event they refer to; if that fails, the event's own delete is
    // not run and the whole transaction is rolled back.
    ok = Step(dp);
    sqlite3_bind_int64(de, 1, id);
    ok = ok && Step(de);
    // sqlite3_changes reports only the latest statement, here the delete from events. An event
    // with 3 parameters therefore adds 1, not 4.
    removed += sqlite3_changes(db);
  }
  sqlite3_finalize(dp);
  sqlite3_finalize(de);
  // The count is reported only once the commit has succeeded; after a rollback nothing is gone, so
  // the answer is 0.
  if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return removed;
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return 0;
}

}  // namespace

// Reads the id kept in meta, or makes one and stores it. `made` is true whenever the id is new,
// even if it could not be written. Needs an open store.
std::string InstallId(bool* made) {
  StoreState& s = State();
  *made = false;
  std::string id;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(s.db, "SELECT value FROM meta WHERE key = 'install_id'", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    id = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  // A stored value that does not pass the check is treated like a missing one, and the new id
  // replaces it under the same key.
  if (telemetry::IsValidId(id)) return id;
  id = upload::RandomId();
  st = nullptr;
  if (sqlite3_prepare_v2(s.db, "INSERT OR REPLACE INTO meta(key, value) VALUES('install_id', ?1)", -1, &st,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    // A failed write is only logged: the id still serves this launch, and the next start will not
    // find it and will make another.
    if (sqlite3_step(st) != SQLITE_DONE)
      engine::Log::Error(std::string("Analytics store cannot keep the install id: ") + sqlite3_errmsg(s.db));
  }
  sqlite3_finalize(st);
  *made = true;
  return id;
}

// Copies up to `limit` events and leaves them in the store; they go only when Remove is given them
// back. A query that cannot be prepared gives an empty list, the same as an empty queue.
std::vector<StoredEvent> Oldest(size_t limit) {
  StoreState& s = State();
  std::vector<StoredEvent> out;
  sqlite3_stmt* ev = nullptr;
  sqlite3_stmt* pa = nullptr;
  if (sqlite3_prepare_v2(s.db, "SELECT id, uid, session, name, time FROM events ORDER BY id LIMIT ?1", -1, &ev,
                         nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(s.db,
                         "SELECT name, kind, text, \"int\", \"real\" FROM params WHERE event_id = ?1 ORDER BY position",
                         -1, &pa, nullptr) != SQLITE_OK) {
    sqlite3_finalize(ev);
    sqlite3_finalize(pa);
    return out;
  }
  auto text = [](sqlite3_stmt* st, int col) {
    const unsigned char* t = sqlite3_column_text(st, col);
    return std::string(t ? reinterpret_cast<const char*>(t) : "");
  };
  sqlite3_bind_int64(ev, 1, static_cast<int64_t>(limit));
  while (sqlite3_step(ev) == SQLITE_ROW) {
    StoredEvent e;
    e.id = sqlite3_column_int64(ev, 0);
    e.uid = text(ev, 1);
    e.session = text(ev, 2);
    e.name = text(ev, 3);
    e.timeMs = sqlite3_column_int64(ev, 4);
    sqlite3_bind_int64(pa, 1, e.id);
    while (sqlite3_step(pa) == SQLITE_ROW) {
      AnalyticsParameter p;
      p.name = text(pa, 0);
      const std::string kind = text(pa, 1);
      if (kind == "int")
        p.value = static_cast<int64_t>(sqlite3_column_int64(pa, 3));
      else if (kind == "double")
        p.value = sqlite3_column_double(pa, 4);
      else
        p.value = text(pa, 2);
      e.parameters.push_back(std::move(p));
    }
    sqlite3_reset(pa);
    out.push_back(std::move(e));
  }
  sqlite3_finalize(ev);
  sqlite3_finalize(pa);
  return out;
}

// Goes by row id, not uid. Events that are already gone, for instance trimmed by DropOldest in the
// meantime, match nothing and are not counted.
int64_t Remove(const std::vector<StoredEvent>& events) {
  std::vector<int64_t> ids;
  for (const auto& e : events) ids.push_back(e.id);
  return DeleteWhere(State().db, "DELETE FROM params WHERE event_id = ?1", "DELETE FROM events WHERE id = ?1", ids);
}

int64_t Count() { return QueryInt(State().db, "SELECT COUNT(*) FROM events"); }

// Expects a count from 1 up to the number of stored events. Ids can have gaps, so the cut-off is
// looked up, not calculated: with ids 4, 5, 7, 9 and a count of 3, OFFSET 2 finds 7, and deleting
// every id up to 7 removes three events.
int64_t DropOldest(int64_t count) {
  // Everything up to the count-th oldest id, in one statement per table.
  const int64_t last = QueryInt(State().db, "SELECT id FROM events ORDER BY id LIMIT 1 OFFSET ?1", count - 1);
  // Ids start at 1, so 0 can only mean that no such row was found or that the query failed;
  // nothing is deleted then.
  if (last <= 0) return 0;
  return DeleteWhere(State().db, "DELETE FROM params WHERE event_id <= ?1", "DELETE FROM events WHERE id <= ?1",
                     {last});
}

// CloseLocked leaves the path alone, so it is cleared here for Path() to show that no store is in
// use.
void Close() {
  StoreState& s = State();
  CloseLocked(s);
  s.path.clear();
}

// The thread stays in the list after its work has ended, until JoinAside or the end of the
// process.
void RunAside(std::function<void()> work) { Workers().emplace_back(std::move(work)); }

// Destroying a jthread joins it, so this returns only when all listed work has ended. The work
// gets no stop token and must end by itself; a caller that holds a lock the work needs would wait
// for ever.
void JoinAside() {
  std::vector<std::jthread> workers;
  workers.swap(Workers());
  workers.clear();
}

}  // namespace sdk::analytics_backend
