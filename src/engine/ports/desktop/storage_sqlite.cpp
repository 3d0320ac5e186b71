// The store's desktop backend: one SQLite file, WAL journal with synchronous=FULL. Its log is
// kept small (checkpoints every few pages, truncated to a limit after each), and when a write
// fails for lack of space the log is checkpointed and truncated at once, so the room it held
// is there for the retry.
#include <sys/stat.h>

#include <cerrno>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "engine/log.h"
#include "engine/ports/desktop/sqlite_files.h"
#include "engine/ports/desktop/storage_salvage.h"
#include "engine/storage_backend.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Opening (at start-up) is off the frame's clock; a write is not (the front end says how
// long each may wait).
constexpr int kOpenTimeoutMs = 1000;
constexpr int kReadTimeoutMs = 4;
// The log: a checkpoint once it holds this many pages, and truncated back to this size after.
constexpr int kCheckpointPages = 16;
constexpr int kLogSizeLimit = 64 * 1024;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID";

// Bad content is worth repairing; anything else (locked, permissions, I/O, full) may be a
// healthy file we just cannot reach right now.
bool IsBadContent(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// An I/O error that the system gave for want of space (the -shm file cannot grow, say) is a
// full disk too.
int WithSpaceErrors(sqlite3* db, int rc) {
  if ((rc & 0xff) == SQLITE_IOERR && db) {
    const int err = sqlite3_system_errno(db);
    if (err == ENOSPC || err == EDQUOT) return SQLITE_FULL;
  }
  return rc;
}

StoreResult ResultOf(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return StoreResult::Ok;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StoreResult::Busy;
    case SQLITE_FULL:
      return StoreResult::Full;
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_PROTOCOL:
      return StoreResult::Unwritable;
    default:
      return StoreResult::Failed;
  }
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
  // say) would store every write as text.
  return columns.size() == 2 && columns[0] == std::make_pair(std::string("key"), 1) &&
         columns[1] == std::make_pair(std::string("value"), 0) && valueType.find("INT") != std::string::npos;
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

// One open connection with its statements.
struct Connection {
  sqlite3* db = nullptr;
  std::string path;
  sqlite3_stmt* get = nullptr;
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* erase = nullptr;
  sqlite3_stmt* eraseAll = nullptr;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { Close(); }

  void Close() {
    for (sqlite3_stmt** stmt : {&get, &put, &erase, &eraseAll}) {
      sqlite3_finalize(*stmt);
      *stmt = nullptr;
    }
    if (db) sqlite3_close_v2(db);
    db = nullptr;
    path.clear();
  }

  void Swap(Connection& other) {
    std::swap(db, other.db);
    std::swap(path, other.path);
    std::swap(get, other.get);
    std::swap(put, other.put);
    std::swap(erase, other.erase);
    std::swap(eraseAll, other.eraseAll);
  }

  enum class Failure { None, BadContent, Unavailable };

  // `immutable`: a read-only open that needs no -shm file, for a folder where none can be
  // made (SQLite cannot read a WAL database there otherwise).
  Failure Open(const std::string& file, bool readOnly, bool immutable, std::string* reason, int* code) {
    auto fail = [&](int rc, const std::string& text) {
      *reason = text;
      *code = WithSpaceErrors(db, rc);
      Close();
      return IsBadContent(rc) ? Failure::BadContent : Failure::Unavailable;
    };
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const char* vfs = sqlite_files::RegularFilesVfs();
    int rc = immutable ? sqlite3_open_v2(ImmutableUri(file).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, vfs)
                       : sqlite3_open_v2(file.c_str(), &db, flags, vfs);
    if (rc != SQLITE_OK) return fail(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kOpenTimeoutMs);
    // The file may have been edited by hand: no triggers or views of its own may run our SQL.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);

    // Checks first, while nothing has been written: a damaged file stays as it was found.
    // The full check, not the quick one: rows out of key order would serve wrong values and
    // let a second row of the same key in.
    std::string check;
    rc = RunSql(db, "PRAGMA integrity_check(1)", &check);
    if (rc != SQLITE_OK) return fail(rc, sqlite3_errmsg(db));
    if (check != "ok") return fail(SQLITE_CORRUPT, "integrity check failed: " + check);
    if (!HasExpectedShape(db)) return fail(SQLITE_CORRUPT, "the prefs table has the wrong shape");

    if (!readOnly) {
      std::string journal;
      rc = RunSql(db, "PRAGMA journal_mode=WAL", &journal);
      if (rc != SQLITE_OK) return fail(rc, sqlite3_errmsg(db));
      if (journal != "wal") return fail(SQLITE_CANTOPEN, "cannot switch to the WAL journal (mode " + journal + ")");
      for (const std::string& pragma :
           {std::string("PRAGMA synchronous=FULL"), "PRAGMA wal_autocheckpoint=" + std::to_string(kCheckpointPages),
            "PRAGMA journal_size_limit=" + std::to_string(kLogSizeLimit), std::string(kCreateTable)}) {
        rc = RunSql(db, pragma.c_str());
        if (rc != SQLITE_OK) return fail(rc, sqlite3_errmsg(db));
      }
    }
    struct Entry {
      sqlite3_stmt** stmt;
      const char* sql;
    };
    const Entry entries[] = {
        {&get, "SELECT value FROM prefs WHERE key = ?1"},
        {&put, "INSERT INTO prefs(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"},
        {&erase, "DELETE FROM prefs WHERE key = ?1"},
        {&eraseAll, "DELETE FROM prefs"},
    };
    for (const Entry& e : entries) {
      if (sqlite3_prepare_v3(db, e.sql, -1, SQLITE_PREPARE_PERSISTENT, e.stmt, nullptr) != SQLITE_OK) {
        // A read-only file without the table yet: nothing stored, but nothing wrong either.
        const std::string text = sqlite3_errmsg(db);
        return fail(readOnly ? SQLITE_CANTOPEN : SQLITE_CORRUPT, text);
      }
    }
    path = file;
    return Failure::None;
  }
};

class SqliteStore final : public StoreBackend {
 public:
  StoreResult Open(const std::string& where, std::string* detail) override {
    // SQLite would read a FIFO or a device in the file's place and wait for ever.
    struct stat st {};
    if (::stat(where.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      *detail = "not a regular file";
      return StoreResult::Refused;
    }
    salvage::Finish(where);
    Connection fresh;
    int code = SQLITE_OK;
    Connection::Failure failure = fresh.Open(where, false, false, detail, &code);
    if (failure == Connection::Failure::BadContent) {
      if (!salvage::Repair(where, *detail)) return StoreResult::Failed;
      failure = fresh.Open(where, false, false, detail, &code);
    }
    if (failure != Connection::Failure::None) {
      const StoreResult r = ResultOf(code);
      return r == StoreResult::Ok || r == StoreResult::Failed ? StoreResult::Unwritable : r;
    }
    sqlite3_busy_timeout(fresh.db, kReadTimeoutMs);
    conn_.Swap(fresh);
    return StoreResult::Ok;
  }

  bool OpenReadOnly(const std::string& where, std::string* detail) override {
    struct stat st {};
    if (::stat(where.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    Connection fresh;
    int code = SQLITE_OK;
    if (fresh.Open(where, true, false, detail, &code) != Connection::Failure::None &&
        fresh.Open(where, true, true, detail, &code) != Connection::Failure::None)
      return false;
    conn_.Swap(fresh);
    return true;
  }

  void Close() override { conn_.Close(); }
  std::string Where() const override { return conn_.path; }

  bool Read(const std::string& key, StoredValue* out) override {
    if (!conn_.db) return false;
    StatementUse use(conn_.get);
    use.BindKey(key);
    const int rc = sqlite3_step(conn_.get);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) {
      Log::ErrorFormat("Cannot read the key \"{0}\" from the store: {1}", key, sqlite3_errmsg(conn_.db));
      return false;
    }
    *out = {};
    switch (sqlite3_column_type(conn_.get, 0)) {
      case SQLITE_INTEGER:
        out->kind = StoredValue::Kind::Integer;
        out->integer = sqlite3_column_int64(conn_.get, 0);
        break;
      case SQLITE_FLOAT:
        out->kind = StoredValue::Kind::Real;
        out->real = sqlite3_column_double(conn_.get, 0);
        break;
      case SQLITE_TEXT:
        out->kind = StoredValue::Kind::Text;
        out->text.assign(reinterpret_cast<const char*>(sqlite3_column_text(conn_.get, 0)),
                         static_cast<size_t>(sqlite3_column_bytes(conn_.get, 0)));
        break;
      default:
        out->kind = StoredValue::Kind::Other;
        break;
    }
    return true;
  }

  StoreResult Begin(int waitMs) override {
    if (!conn_.db || !conn_.put) return Note(SQLITE_CANTOPEN, "no store file is open for writing");
    sqlite3_busy_timeout(conn_.db, waitMs);
    const int rc = RunSql(conn_.db, "BEGIN IMMEDIATE");
    sqlite3_busy_timeout(conn_.db, kReadTimeoutMs);
    return Note(rc);
  }

  StoreResult Put(const std::string& key, int value) override {
    StatementUse use(conn_.put);
    use.BindKey(key);
    sqlite3_bind_int(conn_.put, 2, value);
    return Note(sqlite3_step(conn_.put));
  }

  StoreResult Erase(const std::string& key) override {
    StatementUse use(conn_.erase);
    use.BindKey(key);
    return Note(sqlite3_step(conn_.erase));
  }

  StoreResult EraseAll() override {
    StatementUse use(conn_.eraseAll);
    return Note(sqlite3_step(conn_.eraseAll));
  }

  StoreResult Commit() override { return Note(RunSql(conn_.db, "COMMIT")); }

  void Rollback() override {
    if (!conn_.db) return;
    if (!sqlite3_get_autocommit(conn_.db)) RunSql(conn_.db, "ROLLBACK");
    if (full_) {
      // The log may hold most of what little room is left: fold it into the file and cut it
      // to nothing, so the retry has that room.
      sqlite3_wal_checkpoint_v2(conn_.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
      full_ = false;
    }
  }

  std::string LastError() const override { return lastError_; }

 private:
  StoreResult Note(int rc, const char* text = nullptr) {
    const StoreResult r = ResultOf(WithSpaceErrors(conn_.db, rc));
    if (r != StoreResult::Ok) lastError_ = text ? text : conn_.db ? sqlite3_errmsg(conn_.db) : sqlite3_errstr(rc);
    if (r == StoreResult::Full) full_ = true;
    return r;
  }

  Connection conn_;
  std::string lastError_;
  bool full_ = false;
};

}  // namespace

std::unique_ptr<StoreBackend> MakePlatformStoreBackend() { return std::make_unique<SqliteStore>(); }

}  // namespace engine
