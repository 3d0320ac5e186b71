#include "engine/storage.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "engine/log.h"
#include "engine/resources.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr int kBusyTimeoutMs = 2000;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID";

std::string ErrorText(sqlite3* db, int rc) {
  if (db) return sqlite3_errmsg(db);
  return sqlite3_errstr(rc);
}

// Bad content is worth moving aside; anything else (locked, permissions, I/O) may be a
// healthy file we just cannot reach right now.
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

}  // namespace

KeyValueStore& KeyValueStore::Get() {
  static KeyValueStore* store = new KeyValueStore();  // never destroyed: values may be set during exit
  return *store;
}

KeyValueStore::KeyValueStore() { OpenMemory(); }

KeyValueStore::~KeyValueStore() { CloseConnection(); }

bool KeyValueStore::Open(const std::string& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseConnection();
  if (file.empty()) {
    Log::Error("No store file given; keeping progress in memory only.");
    OpenMemory();
    return false;
  }

  std::error_code ec;
  fs::path parent = fs::path(file).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);

  std::string reason;
  OpenFailure failure = OpenConnection(file, &reason);
  if (failure == OpenFailure::None) return true;

  if (failure == OpenFailure::Unavailable) {
    Log::ErrorFormat("Cannot open the store file {0}: {1}; keeping progress in memory only.", file, reason);
    OpenMemory();
    return false;
  }

  std::string moveError;
  std::string movedTo = MoveAside(file, &moveError);
  if (movedTo.empty()) {
    Log::ErrorFormat("The store file {0} is unusable ({1}) and cannot be moved aside ({2}); keeping progress in "
                     "memory only.",
                     file, reason, moveError);
    OpenMemory();
    return false;
  }
  Log::ErrorFormat("The store file {0} is unusable ({1}); moved it to {2} and started an empty store.", file, reason,
                   movedTo);

  std::string freshReason;
  if (OpenConnection(file, &freshReason) == OpenFailure::None) return true;
  Log::ErrorFormat("Cannot create a new store file {0}: {1}; keeping progress in memory only.", file, freshReason);
  OpenMemory();
  return false;
}

bool KeyValueStore::OpenInDataDir() { return Open(Paths::Join(Paths::DataDir(), kFileName)); }

void KeyValueStore::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseConnection();
  OpenMemory();
}

KeyValueStore::OpenFailure KeyValueStore::OpenConnection(const std::string& file, std::string* reason) {
  auto fail = [&](int rc, const std::string& text) {
    *reason = text;
    CloseConnection();
    return IsBadContent(rc) ? OpenFailure::BadContent : OpenFailure::Unavailable;
  };

  int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) return fail(rc, ErrorText(db_, rc));
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // The file may have been edited by hand: no triggers or views of its own may run our SQL.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);

  // Checks first, while nothing has been written: a file moved aside stays as it was found.
  std::string check;
  rc = RunSql(db_, "PRAGMA quick_check", &check);
  if (rc != SQLITE_OK) return fail(rc, ErrorText(db_, rc));
  if (check != "ok") return fail(SQLITE_CORRUPT, "quick check failed: " + check);
  if (!HasExpectedShape(db_)) return fail(SQLITE_CORRUPT, "the prefs table has the wrong shape");

  std::string mode;
  rc = RunSql(db_, "PRAGMA journal_mode=WAL", &mode);
  if (rc != SQLITE_OK) return fail(rc, ErrorText(db_, rc));
  if (mode != "wal") return fail(SQLITE_CANTOPEN, "cannot switch to the WAL journal (mode " + mode + ")");
  rc = RunSql(db_, "PRAGMA synchronous=FULL");
  if (rc != SQLITE_OK) return fail(rc, ErrorText(db_, rc));
  rc = RunSql(db_, kCreateTable);
  if (rc != SQLITE_OK) return fail(rc, ErrorText(db_, rc));

  std::string prepareError;
  if (!PrepareStatements(&prepareError)) return fail(SQLITE_CORRUPT, prepareError);
  path_ = file;
  return OpenFailure::None;
}

bool KeyValueStore::PrepareStatements(std::string* reason) {
  struct Entry {
    sqlite3_stmt** stmt;
    const char* sql;
  };
  const Entry entries[] = {
      {&get_, "SELECT value FROM prefs WHERE key = ?1"},
      {&set_, "INSERT INTO prefs(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"},
      {&has_, "SELECT 1 FROM prefs WHERE key = ?1"},
      {&delete_, "DELETE FROM prefs WHERE key = ?1"},
      {&deleteAll_, "DELETE FROM prefs"},
  };
  for (const Entry& e : entries) {
    if (sqlite3_prepare_v3(db_, e.sql, -1, SQLITE_PREPARE_PERSISTENT, e.stmt, nullptr) != SQLITE_OK) {
      *reason = sqlite3_errmsg(db_);
      return false;
    }
  }
  return true;
}

void KeyValueStore::CloseConnection() {
  for (sqlite3_stmt** stmt : {&get_, &set_, &has_, &delete_, &deleteAll_}) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
  }
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  path_.clear();
}

void KeyValueStore::OpenMemory() {
  std::string reason;
  int rc = sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) rc = RunSql(db_, kCreateTable);
  if (rc == SQLITE_OK && PrepareStatements(&reason)) return;
  Log::ErrorFormat("Cannot create the in-memory store: {0}; settings will not be kept.",
                   reason.empty() ? ErrorText(db_, rc) : reason);
  CloseConnection();
}

bool KeyValueStore::Step(sqlite3_stmt* stmt, const char* what, const std::string& key) {
  int rc = sqlite3_step(stmt);
  bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
  if (!ok) Log::ErrorFormat("Cannot {0} the key \"{1}\" in the store: {2}", what, key, sqlite3_errmsg(db_));
  return ok;
}

namespace {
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
}  // namespace

int KeyValueStore::GetInt(const std::string& key, int defaultValue) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return defaultValue;
  StatementUse use(get_);
  use.BindKey(key);
  int rc = sqlite3_step(get_);
  if (rc == SQLITE_DONE) return defaultValue;
  if (rc != SQLITE_ROW) {
    Log::ErrorFormat("Cannot read the key \"{0}\" from the store: {1}", key, sqlite3_errmsg(db_));
    return defaultValue;
  }
  switch (sqlite3_column_type(get_, 0)) {
    case SQLITE_INTEGER:
      return ClampToInt(sqlite3_column_int64(get_, 0));
    case SQLITE_FLOAT: {
      double v = sqlite3_column_double(get_, 0);
      if (std::isnan(v)) break;
      if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
      if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
      return static_cast<int>(v);
    }
    default:
      break;
  }
  if (warnedKeys_.insert(key).second)  // one line per key, not one per frame
    Log::ErrorFormat("The stored value of \"{0}\" is not a number; reading the default.", key);
  return defaultValue;
}

bool KeyValueStore::SetInt(const std::string& key, int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return false;
  StatementUse use(set_);
  use.BindKey(key);
  sqlite3_bind_int(set_, 2, value);
  return Step(set_, "save", key);
}

bool KeyValueStore::HasKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return false;
  StatementUse use(has_);
  use.BindKey(key);
  return sqlite3_step(has_) == SQLITE_ROW;
}

void KeyValueStore::DeleteKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  StatementUse use(delete_);
  use.BindKey(key);
  Step(delete_, "delete", key);
}

void KeyValueStore::DeleteAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  StatementUse use(deleteAll_);
  Step(deleteAll_, "delete", "*");
}

std::string KeyValueStore::path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

bool KeyValueStore::inMemory() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_.empty();
}

}  // namespace engine
