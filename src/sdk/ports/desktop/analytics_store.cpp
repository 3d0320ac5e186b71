// The desktop's analytics store: a SQLite file at <data dir>/analytics.sqlite.
#include "sdk/analytics_backend.h"

#include <filesystem>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include "engine/log.h"
#include "engine/resources.h"

namespace sdk::analytics_backend {
namespace {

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
    " PRIMARY KEY(event_id, position));";

struct StoreState {
  sqlite3* db = nullptr;
  sqlite3_stmt* insertEvent = nullptr;
  sqlite3_stmt* insertParam = nullptr;
  std::string path;
};

StoreState& State() {
  static auto* s = new StoreState();
  return *s;
}

std::vector<std::jthread>& Workers() {
  static std::vector<std::jthread> workers;  // joined at exit at the latest
  return workers;
}

void CloseLocked(StoreState& s) {
  sqlite3_finalize(s.insertEvent);
  sqlite3_finalize(s.insertParam);
  s.insertEvent = s.insertParam = nullptr;
  if (s.db) sqlite3_close_v2(s.db);
  s.db = nullptr;
}

DependencyStatus StatusOf(int code) {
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
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // SQLite would read a FIFO or a device in the file's place and wait for ever.
  // (A folder fails in SQLite's open at once.)
  const auto kind = std::filesystem::status(path, ec).type();
  if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::none &&
      kind != std::filesystem::file_type::regular && kind != std::filesystem::file_type::directory) {
    engine::Log::Error("Analytics store " + path + " cannot open: not a regular file");
    return DependencyStatus::UnavailableInvalid;
  }
  int rc = sqlite3_open_v2(path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  std::string what = "open";
  if (rc == SQLITE_OK) {
    // Events are logged on the frame thread: a lock held elsewhere drops one, never stalls a frame.
    sqlite3_busy_timeout(s.db, 4);
    what = "set up";
    rc = sqlite3_exec(s.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(s.db, kSchema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(s.db, "INSERT INTO events(name, time) VALUES(?1, ?2)", -1, &s.insertEvent, nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(s.db,
                              "INSERT INTO params(event_id, position, name, kind, text, \"int\", \"real\")"
                              " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                              -1, &s.insertParam, nullptr);
  }
  if (rc != SQLITE_OK) {
    const std::string reason = s.db ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc);
    engine::Log::Error("Analytics store " + path + " cannot " + what + ": " + reason);
    CloseLocked(s);
    return StatusOf(rc);
  }
  s.path = path;
  return DependencyStatus::Available;
}

std::string StorePath() { return engine::Paths::Join(engine::Paths::DataDir(), AnalyticsStore::kFileName); }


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

bool Insert(const std::string& name, int64_t timeMs, const std::vector<AnalyticsParameter>& parameters) {
  StoreState& s = State();
  sqlite3_exec(s.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_bind_text(s.insertEvent, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(s.insertEvent, 2, timeMs);
  bool ok = Step(s.insertEvent);
  const sqlite3_int64 id = sqlite3_last_insert_rowid(s.db);
  int position = 0;
  for (const auto& p : parameters) {
    if (!ok) break;
    sqlite3_stmt* st = s.insertParam;
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_int(st, 2, position++);
    sqlite3_bind_text(st, 3, p.name.data(), static_cast<int>(p.name.size()), SQLITE_TRANSIENT);
    if (const auto* text = std::get_if<std::string>(&p.value)) {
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
    engine::Log::Error("Analytics store cannot write event " + name + ": " + sqlite3_errmsg(s.db));
    sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return ok;
}

std::optional<std::vector<StoredEvent>> Read(const std::string& file, std::string* error) {
  sqlite3* db = nullptr;
  auto fail = [&](const std::string& why) -> std::optional<std::vector<StoredEvent>> {
    if (error) *error = why;
    if (db) sqlite3_close_v2(db);
    return std::nullopt;
  };
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return fail(db ? sqlite3_errmsg(db) : "cannot open");
  sqlite3_stmt* ev = nullptr;
  sqlite3_stmt* pa = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT id, name, time FROM events ORDER BY id", -1, &ev, nullptr) != SQLITE_OK ||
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
    sqlite3_bind_int64(pa, 1, e.id);
    while (sqlite3_step(pa) == SQLITE_ROW) {
      auto text = [&](int col) {
        const unsigned char* t = sqlite3_column_text(pa, col);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
      };
      AnalyticsParameter p;
      p.name = text(0);
      const std::string kind = text(1);
      if (kind == "int")
        p.value = static_cast<int64_t>(sqlite3_column_int64(pa, 3));
      else if (kind == "double")
        p.value = sqlite3_column_double(pa, 4);
      else
        p.value = text(2);
      e.parameters.push_back(std::move(p));
    }
    sqlite3_reset(pa);
    out.push_back(std::move(e));
  }
  sqlite3_finalize(ev);
  sqlite3_finalize(pa);
  sqlite3_close_v2(db);
  return out;
}

void Close() {
  StoreState& s = State();
  CloseLocked(s);
  s.path.clear();
}

void RunAside(std::function<void()> work) { Workers().emplace_back(std::move(work)); }

void JoinAside() {
  std::vector<std::jthread> workers;
  workers.swap(Workers());
  workers.clear();
}

}  // namespace sdk::analytics_backend
