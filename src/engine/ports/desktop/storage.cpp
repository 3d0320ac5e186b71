#include "engine/storage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "engine/log.h"
#include "engine/resources.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// How long a write may wait on another process's lock before it is kept for later: the
// frame thread must not stall.
constexpr int kBusyTimeoutMs = 4;
// Opening (at start-up) and the last save when the store closes are off the frame's clock.
constexpr int kOpenTimeoutMs = 1000;
constexpr auto kCloseDeadline = std::chrono::seconds(3);
// How often the frame loop tries kept writes again.
constexpr auto kRetryInterval = std::chrono::milliseconds(250);

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID";

std::string ErrorText(sqlite3* db, int rc) {
  if (db) return sqlite3_errmsg(db);
  return sqlite3_errstr(rc);
}

// Bad content is worth moving aside; anything else (locked, permissions, I/O, full) may be
// a healthy file we just cannot reach right now.
bool IsBadContent(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Runs a statement that may return rows; collects the first column of the first row.
int RunSql(sqlite3* db, const char* sql, std::string* firstValue = nullptr) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  bool first = true;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (first && firstValue) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      *firstValue = text ? reinterpret_cast<const char*>(text) : "";
    }
    first = false;
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The table, if there is one, must be exactly (key primary key, value), with nothing attached.
bool HasExpectedShape(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT type FROM sqlite_schema WHERE tbl_name = 'prefs' AND type != 'index'", -1,
                         &stmt, nullptr) != SQLITE_OK)
    return false;
  int tables = 0;
  int others = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* type = sqlite3_column_text(stmt, 0);
    if (type && std::string(reinterpret_cast<const char*>(type)) == "table")
      ++tables;
    else
      ++others;
  }
  sqlite3_finalize(stmt);
  if (tables == 0 && others == 0) return true;  // a new file: the table is created next
  if (tables != 1 || others != 0) return false;

  if (sqlite3_prepare_v2(db, "SELECT name, pk, upper(type) FROM pragma_table_info('prefs') ORDER BY cid", -1,
                         &stmt, nullptr) != SQLITE_OK)
    return false;
  std::vector<std::pair<std::string, int>> columns;
  std::string valueType;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(stmt, 0);
    columns.emplace_back(name ? reinterpret_cast<const char*>(name) : "", sqlite3_column_int(stmt, 1));
    if (columns.size() == 2)
      if (const unsigned char* type = sqlite3_column_text(stmt, 2)) valueType = reinterpret_cast<const char*>(type);
  }
  sqlite3_finalize(stmt);
  // The value column must keep integers as integers: a column of another affinity (TEXT,
  // say) would store every write as text and read it back as the default, losing progress.
  return columns.size() == 2 && columns[0] == std::make_pair(std::string("key"), 1) &&
         columns[1] == std::make_pair(std::string("value"), 0) && valueType.find("INT") != std::string::npos;
}

std::string Timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Moves the file and its journal files aside; returns the new name or empty on failure.
std::string MoveAside(const std::string& file, std::string* reason) {
  std::string target = file + ".corrupt-" + Timestamp();
  std::error_code ec;
  for (int n = 2; fs::exists(target, ec); ++n) target = file + ".corrupt-" + Timestamp() + "-" + std::to_string(n);
  if (fs::exists(file, ec)) {
    fs::rename(file, target, ec);
    if (ec) {
      *reason = ec.message();
      return {};
    }
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    if (fs::exists(file + suffix, ec)) {
      fs::rename(file + suffix, target + suffix, ec);
      if (ec) fs::remove(file + suffix, ec);  // a stale journal must not be replayed into the new store
    }
  }
  return target;
}

int ClampToInt(sqlite3_int64 v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}


// A stored value as GetInt reads it: nullopt when it is not a number.
std::optional<int> NumberOf(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return ClampToInt(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: {
      double v = sqlite3_column_double(stmt, column);
      if (std::isnan(v)) return std::nullopt;
      if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
      if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
      return static_cast<int>(v);
    }
    default:
      return std::nullopt;
  }
}

// The rows of a store that failed its checks, read as far as SQLite still can. A key seen
// twice (an index out of order) keeps its larger value: progress is never read as less.
struct Salvage {
  std::map<std::string, int> rows;
  int unreadable = 0;      // rows whose key or value is not of the store's kinds
  bool cutShort = false;   // the scan stopped at damage
};

Salvage ReadWhatCanBeRead(const std::string& file) {
  Salvage out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_stmt* stmt = nullptr;
  // Only a table: a view or anything else named prefs holds no stored progress.
  if (sqlite3_prepare_v2(db, "SELECT type FROM sqlite_schema WHERE name = 'prefs'", -1, &stmt, nullptr) == SQLITE_OK) {
    const bool table = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) &&
                       std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "table";
    sqlite3_finalize(stmt);
    if (!table) {
      sqlite3_close(db);
      return out;
    }
  }
  stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT key, value FROM prefs", -1, &stmt, nullptr) == SQLITE_OK) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const std::optional<int> value = NumberOf(stmt, 1);
      if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT || !value) {
        ++out.unreadable;
        continue;
      }
      std::string key(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                      static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
      auto [it, fresh] = out.rows.emplace(std::move(key), *value);
      if (!fresh) it->second = std::max(it->second, *value);
    }
    out.cutShort = rc != SQLITE_DONE;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// "file:" URI of a path opened read-only as unchanging; every byte that is not plainly safe
// is escaped.
std::string ImmutableUri(const std::string& file) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : fs::absolute(file).string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri + "?immutable=1";
}

// Errors that say this connection cannot be written now, but might be later.
bool IsUnwritable(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_PROTOCOL:
      return true;
    default:
      return false;
  }
}

// Resets a statement on every exit path so its bindings never leak into the next call.
struct StatementUse {
  sqlite3_stmt* stmt;
  explicit StatementUse(sqlite3_stmt* s) : stmt(s) {}
  ~StatementUse() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
  void BindKey(const std::string& key) {
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  }
};

// The stored value, clamped into the int range, as GetInt reads it; anything else counts as
// 0 for an addition and as less than every number for a raise. Kept in one place so the SQL
// and the in-memory replay of kept writes agree.
#define STORED_INT                                                                  \
  "(CASE typeof(value) WHEN 'integer' THEN max(-2147483648, min(2147483647, value)) " \
  "WHEN 'real' THEN CAST(max(-2147483648.0, min(2147483647.0, value)) AS INTEGER) ELSE NULL END)"

}  // namespace

struct KeyValueStore::State {
  enum class Mode { Memory, File, Detached };  // Detached: a target file that cannot be written now
  enum class Op { Set, Add, Raise, Delete, DeleteAll };
  struct Write {
    Op op;
    std::string key;
    int value = 0;  // Set, Raise: the value; Add: the change
    int minValue = INT_MIN;
    int maxValue = INT_MAX;
  };

  mutable std::mutex mutex;
  sqlite3* db = nullptr;
  std::string path;
  Mode mode = Mode::Memory;
  std::string target;  // the file a Detached store waits to write
  std::vector<Write> pending;
  bool warnedUnsaved = false;
  std::chrono::steady_clock::time_point nextRetry{};
  sqlite3_stmt* get = nullptr;
  sqlite3_stmt* set = nullptr;
  sqlite3_stmt* add = nullptr;
  sqlite3_stmt* raise = nullptr;
  sqlite3_stmt* has = nullptr;
  sqlite3_stmt* del = nullptr;
  sqlite3_stmt* delAll = nullptr;
  std::set<std::string> warnedKeys;

  ~State() { CloseConnection(); }

  enum class OpenFailure { None, BadContent, Unavailable };

  // `immutable`: a read-only open that needs no -shm file, for a folder where none can be
  // made (SQLite cannot read a WAL database there otherwise).
  OpenFailure OpenConnection(const std::string& file, bool readOnly, std::string* reason, bool immutable = false,
                             int openTimeoutMs = kOpenTimeoutMs) {
    auto fail = [&](int rc, const std::string& text) {
      *reason = text;
      CloseConnection();
      return IsBadContent(rc) ? OpenFailure::BadContent : OpenFailure::Unavailable;
    };
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    int rc = immutable ? sqlite3_open_v2(ImmutableUri(file).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
                       : sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) return fail(rc, ErrorText(db, rc));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, openTimeoutMs);
    // The file may have been edited by hand: no triggers or views of its own may run our SQL.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);

    // Checks first, while nothing has been written: a file moved aside stays as it was found.
    // The full check, not the quick one: rows out of key order would serve wrong values and
    // let a second row of the same key in.
    std::string check;
    rc = RunSql(db, "PRAGMA integrity_check(1)", &check);
    if (rc != SQLITE_OK) return fail(rc, ErrorText(db, rc));
    if (check != "ok") return fail(SQLITE_CORRUPT, "integrity check failed: " + check);
    if (!HasExpectedShape(db)) return fail(SQLITE_CORRUPT, "the prefs table has the wrong shape");

    if (!readOnly) {
      std::string journal;
      rc = RunSql(db, "PRAGMA journal_mode=WAL", &journal);
      if (rc != SQLITE_OK) return fail(rc, ErrorText(db, rc));
      if (journal != "wal") return fail(SQLITE_CANTOPEN, "cannot switch to the WAL journal (mode " + journal + ")");
      rc = RunSql(db, "PRAGMA synchronous=FULL");
      if (rc != SQLITE_OK) return fail(rc, ErrorText(db, rc));
      rc = RunSql(db, kCreateTable);
      if (rc != SQLITE_OK) return fail(rc, ErrorText(db, rc));
    }
    std::string prepareError;
    if (!PrepareStatements(&prepareError)) {
      // A read-only file without the table yet: nothing stored, but nothing wrong either.
      if (readOnly) return fail(SQLITE_CANTOPEN, prepareError);
      return fail(SQLITE_CORRUPT, prepareError);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    path = file;
    return OpenFailure::None;
  }

  bool PrepareStatements(std::string* reason) {
    struct Entry {
      sqlite3_stmt** stmt;
      const char* sql;
    };
    const Entry entries[] = {
        {&get, "SELECT value FROM prefs WHERE key = ?1"},
        {&set, "INSERT INTO prefs(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"},
        {&add,
         "INSERT INTO prefs(key, value) VALUES(?1, max(?3, min(?4, ?2))) ON CONFLICT(key) DO UPDATE SET value = "
         "max(?3, min(?4, coalesce(" STORED_INT ", 0) + ?2))"},
        {&raise,
         "INSERT INTO prefs(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value "
         "WHERE coalesce(" STORED_INT " < excluded.value, 1)"},
        {&has, "SELECT 1 FROM prefs WHERE key = ?1"},
        {&del, "DELETE FROM prefs WHERE key = ?1"},
        {&delAll, "DELETE FROM prefs"},
    };
    for (const Entry& e : entries) {
      if (sqlite3_prepare_v3(db, e.sql, -1, SQLITE_PREPARE_PERSISTENT, e.stmt, nullptr) != SQLITE_OK) {
        *reason = sqlite3_errmsg(db);
        return false;
      }
    }
    return true;
  }

  void CloseConnection() {
    for (sqlite3_stmt** stmt : {&get, &set, &add, &raise, &has, &del, &delAll}) {
      sqlite3_finalize(*stmt);
      *stmt = nullptr;
    }
    if (db) sqlite3_close_v2(db);
    db = nullptr;
    path.clear();
  }

  void OpenMemory() {
    std::string reason;
    int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) rc = RunSql(db, kCreateTable);
    if (rc == SQLITE_OK && PrepareStatements(&reason)) return;
    Log::ErrorFormat("Cannot create the in-memory store: {0}; settings will not be kept.",
                     reason.empty() ? ErrorText(db, rc) : reason);
    CloseConnection();
  }

  // Runs one write on the connection; the SQLite result code.
  int Execute(const Write& w) {
    sqlite3_stmt* stmt = nullptr;
    switch (w.op) {
      case Op::Set: stmt = set; break;
      case Op::Add: stmt = add; break;
      case Op::Raise: stmt = raise; break;
      case Op::Delete: stmt = del; break;
      case Op::DeleteAll: stmt = delAll; break;
    }
    if (!stmt) return SQLITE_MISUSE;
    StatementUse use(stmt);
    if (w.op != Op::DeleteAll) use.BindKey(w.key);
    if (w.op == Op::Set || w.op == Op::Add || w.op == Op::Raise) sqlite3_bind_int(stmt, 2, w.value);
    if (w.op == Op::Add) {
      sqlite3_bind_int(stmt, 3, w.minValue);
      sqlite3_bind_int(stmt, 4, w.maxValue);
    }
    const int rc = sqlite3_step(stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
  }

  void NoteUnsaved(const std::string& reason) {
    if (warnedUnsaved) return;
    warnedUnsaved = true;
    Log::ErrorFormat("Cannot save to the store file {0} now ({1}); keeping this run's progress in memory and "
                     "trying again at each save.",
                     target.empty() ? path : target, reason);
  }

  // A detached store tries to become a writable one again; the read connection stays in use
  // if that fails.
  bool ReopenTarget() {
    if (mode != Mode::Detached || target.empty()) return mode == Mode::File;
    std::error_code ec;
    fs::path parent = fs::path(target).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    State fresh;
    std::string reason;
    // From a save on the frame thread: no waiting on another process here either.
    if (fresh.OpenConnection(target, false, &reason, false, kBusyTimeoutMs) != OpenFailure::None) return false;
    CloseConnection();
    std::swap(db, fresh.db);
    std::swap(path, fresh.path);
    for (auto [mine, theirs] : {std::pair{&get, &fresh.get}, {&set, &fresh.set}, {&add, &fresh.add},
                                {&raise, &fresh.raise}, {&has, &fresh.has}, {&del, &fresh.del},
                                {&delAll, &fresh.delAll}})
      std::swap(*mine, *theirs);
    mode = Mode::File;
    return true;
  }

  // Writes every kept write in one transaction, in order; all or nothing.
  bool Flush(int busyTimeoutMs) {
    if (pending.empty()) return true;
    if (mode == Mode::Detached && !ReopenTarget()) return false;
    if (mode != Mode::File || !db) return false;
    sqlite3_busy_timeout(db, busyTimeoutMs);
    int rc = RunSql(db, "BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) {
      for (const Write& w : pending)
        if ((rc = Execute(w)) != SQLITE_OK) break;
      if (rc == SQLITE_OK) rc = RunSql(db, "COMMIT");
      if (rc != SQLITE_OK) RunSql(db, "ROLLBACK");
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (rc != SQLITE_OK) {
      NoteUnsaved(ErrorText(db, rc));
      nextRetry = std::chrono::steady_clock::now() + kRetryInterval;
      return false;
    }
    if (warnedUnsaved)
      Log::InfoFormat("Saved the {0} kept writes to the store file {1}.", pending.size(), path);
    pending.clear();
    warnedUnsaved = false;
    return true;
  }

  // One write from the game: straight to the file when nothing is kept, else behind the kept
  // ones so the order holds.
  bool Submit(Write w) {
    if (!db) return false;
    if (mode == Mode::Memory) {
      const int rc = Execute(w);
      if (rc != SQLITE_OK)
        Log::ErrorFormat("Cannot save the key \"{0}\" in the store: {1}", w.key, sqlite3_errmsg(db));
      return rc == SQLITE_OK;
    }
    if (pending.empty() && mode == Mode::File) {
      const int rc = Execute(w);
      if (rc == SQLITE_OK) return true;
      if (!IsUnwritable(rc)) {
        Log::ErrorFormat("Cannot save the key \"{0}\" in the store: {1}", w.key, sqlite3_errmsg(db));
        return false;
      }
      pending.push_back(std::move(w));
      NoteUnsaved(ErrorText(db, rc));
      nextRetry = std::chrono::steady_clock::now() + kRetryInterval;
      return false;
    }
    pending.push_back(std::move(w));
    // Each save tries again: without waiting right after a lock turned one away (one frame's
    // several saves wait once at most), else no longer than a direct write would.
    const bool justTurnedAway = std::chrono::steady_clock::now() < nextRetry;
    return Flush(justTurnedAway ? 0 : kBusyTimeoutMs);
  }

  // The value in the connection: nullopt when absent or not a number.
  std::optional<int> ReadStored(const std::string& key, bool* present) {
    *present = false;
    if (!db) return std::nullopt;
    StatementUse use(get);
    use.BindKey(key);
    const int rc = sqlite3_step(get);
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) {
      Log::ErrorFormat("Cannot read the key \"{0}\" from the store: {1}", key, sqlite3_errmsg(db));
      return std::nullopt;
    }
    *present = true;
    return NumberOf(get, 0);
  }

  // The kept writes replayed over a stored value, as the SQL above would apply them.
  // `number` tells whether `value` holds a number; `present` whether the key exists.
  void Replay(const std::string& key, int& value, bool& number, bool& present) const {
    for (const Write& w : pending) {
      if (w.op != Op::DeleteAll && w.key != key) continue;
      switch (w.op) {
        case Op::Set:
          value = w.value;
          break;
        case Op::Add: {
          const int64_t sum = static_cast<int64_t>(number ? value : 0) + w.value;
          value = static_cast<int>(std::clamp<int64_t>(sum, w.minValue, w.maxValue));
          break;
        }
        case Op::Raise:
          if (!number || value < w.value) value = w.value;
          break;
        case Op::Delete:
        case Op::DeleteAll:
          number = present = false;
          continue;
      }
      number = present = true;
    }
  }
};

KeyValueStore& KeyValueStore::Get() {
  static KeyValueStore* store = new KeyValueStore();  // never destroyed: values may be set during exit
  return *store;
}

KeyValueStore::KeyValueStore() : state_(std::make_unique<State>()) { state_->OpenMemory(); }

KeyValueStore::~KeyValueStore() = default;

bool KeyValueStore::Open(const std::string& file) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.CloseConnection();
  s.mode = State::Mode::Memory;
  s.target.clear();
  s.pending.clear();
  s.warnedUnsaved = false;
  if (file.empty()) {
    Log::Error("No store file given; keeping progress in memory only.");
    s.OpenMemory();
    return false;
  }

  std::error_code ec;
  fs::path parent = fs::path(file).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);

  // SQLite would read a FIFO or a device in the file's place and wait for ever.
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    Log::ErrorFormat("Cannot open the store file {0}: not a regular file; keeping progress in memory only.", file);
    s.OpenMemory();
    return false;
  }

  std::string reason;
  State::OpenFailure failure = s.OpenConnection(file, false, &reason);
  if (failure == State::OpenFailure::None) {
    s.mode = State::Mode::File;
    return true;
  }

  if (failure == State::OpenFailure::Unavailable) {
    // The progress stored there is still the player's: read it, keep this run's writes.
    s.mode = State::Mode::Detached;
    s.target = file;
    s.warnedUnsaved = true;  // this line is the one that says so
    std::string readReason;
    const bool readable = ::stat(file.c_str(), &st) == 0 &&
                          (s.OpenConnection(file, true, &readReason) == State::OpenFailure::None ||
                           s.OpenConnection(file, true, &readReason, true) == State::OpenFailure::None);
    if (readable) {
      Log::ErrorFormat("Cannot open the store file {0} for writing: {1}; reading the stored progress, keeping this "
                       "run's progress in memory and trying again at each save.",
                       file, reason);
      return false;
    }
    Log::ErrorFormat("Cannot open the store file {0}: {1}; keeping progress in memory only, trying again at each "
                     "save.",
                     file, reason);
    s.OpenMemory();
    return false;
  }

  const Salvage salvage = ReadWhatCanBeRead(file);
  std::string moveError;
  std::string movedTo = MoveAside(file, &moveError);
  if (movedTo.empty()) {
    Log::ErrorFormat("The store file {0} is unusable ({1}) and cannot be moved aside ({2}); keeping progress in "
                     "memory only.",
                     file, reason, moveError);
    s.OpenMemory();
    return false;
  }

  std::string freshReason;
  if (s.OpenConnection(file, false, &freshReason) != State::OpenFailure::None) {
    Log::ErrorFormat("The store file {0} is unusable ({1}); moved it to {2}, but cannot create a new store file: {3}; "
                     "keeping progress in memory only.",
                     file, reason, movedTo, freshReason);
    s.OpenMemory();
    s.mode = State::Mode::Memory;
    for (const auto& [key, value] : salvage.rows) s.Execute({State::Op::Set, key, value});
    return false;
  }
  s.mode = State::Mode::File;
  int carried = 0;
  if (!salvage.rows.empty() && RunSql(s.db, "BEGIN IMMEDIATE") == SQLITE_OK) {
    for (const auto& [key, value] : salvage.rows)
      if (s.Execute({State::Op::Set, key, value}) == SQLITE_OK) ++carried;
    if (RunSql(s.db, "COMMIT") != SQLITE_OK) {
      RunSql(s.db, "ROLLBACK");
      carried = 0;
    }
  }
  std::string lost;
  if (salvage.unreadable > 0) lost += "; " + std::to_string(salvage.unreadable) + " rows held no usable value";
  if (salvage.cutShort) lost += "; the rest of the file could not be read";
  Log::ErrorFormat("The store file {0} is unusable ({1}); moved it to {2} and started a new store with the {3} "
                   "values that could still be read{4}.",
                   file, reason, movedTo, carried, lost);
  return true;
}

bool KeyValueStore::OpenInDataDir() { return Open(Paths::Join(Paths::DataDir(), kFileName)); }

void KeyValueStore::Close() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  // Another writer may take the lock again and again; keep trying for a while.
  const auto deadline = std::chrono::steady_clock::now() + kCloseDeadline;
  while (!s.pending.empty() && !s.Flush(50) && s.mode == State::Mode::File &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!s.pending.empty())
    Log::ErrorFormat("Cannot save {0} writes to the store file {1}; they are lost with this run.", s.pending.size(),
                     s.target.empty() ? s.path : s.target);
  s.CloseConnection();
  s.mode = State::Mode::Memory;
  s.target.clear();
  s.pending.clear();
  s.warnedUnsaved = false;
  s.OpenMemory();
}

int KeyValueStore::GetInt(const std::string& key, int defaultValue) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  bool present = false;
  const std::optional<int> stored = s.ReadStored(key, &present);
  bool number = stored.has_value();
  int value = stored.value_or(0);
  s.Replay(key, value, number, present);
  if (number) return value;
  if (present && s.warnedKeys.insert(key).second)  // one line per key, not one per frame
    Log::ErrorFormat("The stored value of \"{0}\" is not a number; reading the default.", key);
  return defaultValue;
}

bool KeyValueStore::SetInt(const std::string& key, int value) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->Submit({State::Op::Set, key, value});
}

bool KeyValueStore::AddInt(const std::string& key, int change, int minValue, int maxValue) {
  if (minValue > maxValue) std::swap(minValue, maxValue);
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->Submit({State::Op::Add, key, change, minValue, maxValue});
}

bool KeyValueStore::RaiseInt(const std::string& key, int value) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->Submit({State::Op::Raise, key, value});
}

bool KeyValueStore::HasKey(const std::string& key) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  bool present = false;
  if (s.db) {
    StatementUse use(s.has);
    use.BindKey(key);
    present = sqlite3_step(s.has) == SQLITE_ROW;
  }
  int value = 0;
  bool number = false;
  s.Replay(key, value, number, present);
  return present;
}

void KeyValueStore::DeleteKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->Submit({State::Op::Delete, key});
}

void KeyValueStore::DeleteAll() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->Submit({State::Op::DeleteAll, "*"});
}

void KeyValueStore::RetryPending() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.pending.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < s.nextRetry) return;
  s.nextRetry = now + kRetryInterval;
  s.Flush(0);
}

size_t KeyValueStore::pendingWrites() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->pending.size();
}

std::string KeyValueStore::path() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->path;
}

bool KeyValueStore::inMemory() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->mode != State::Mode::File;
}

bool KeyValueStore::readOnly() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->mode == State::Mode::Detached && !state_->path.empty();
}

}  // namespace engine
