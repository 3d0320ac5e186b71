/*
 * Keeps the config's history in one SQLite table where saving and rolling back both add a row, and
 * the highest version is the current one. Save checks the document and Rollback fetches an old
 * body; both then go through Insert, which writes the row. The methods share one connection and
 * take mutex_ around their use of it, so a statement and the follow-up questions about it stay
 * together.
 */
#include "config/config_store.h"

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "telemetry/sha256.h"

namespace studio {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Reads columns by position, so the SELECTs that use it must list version, time_ms, body, note in
// that order.
ConfigVersion Read(sqlite3_stmt* st) {
  ConfigVersion v;
  v.version = sqlite3_column_int64(st, 0);
  v.timeMs = sqlite3_column_int64(st, 1);
  const unsigned char* b = sqlite3_column_text(st, 2);
  const unsigned char* n = sqlite3_column_text(st, 3);
  v.body = b ? reinterpret_cast<const char*>(b) : "";
  v.note = n ? reinterpret_cast<const char*>(n) : "";
  return v;
}

}  // namespace

std::unique_ptr<ConfigStore> ConfigStore::Open(const std::string& path, std::string* error) {
  std::unique_ptr<ConfigStore> store(new ConfigStore());
  // SQLite usually sets the handle even when opening fails; it is already in the store, so the
  // destructor closes it on the early returns.
  if (sqlite3_open_v2(path.c_str(), &store->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    if (error) *error = "cannot open " + path;
    return nullptr;
  }
  sqlite3_busy_timeout(store->db_, 5000);
  char* msg = nullptr;
  // WAL lets readers go on during a write, and FULL syncs the log at each commit. AUTOINCREMENT
  // never gives a number out twice, even after rows are deleted.
  if (sqlite3_exec(store->db_,
                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                   "CREATE TABLE IF NOT EXISTS versions(version INTEGER PRIMARY KEY AUTOINCREMENT,"
                   " time_ms INTEGER NOT NULL, body TEXT NOT NULL, note TEXT NOT NULL);",
                   nullptr, nullptr, &msg) != SQLITE_OK) {
    if (error) *error = "cannot set up " + path + ": " + (msg ? msg : "");
    sqlite3_free(msg);
    return nullptr;
  }
  // Row numbers start at 1, so 0 is taken to mean an empty table, and the store gets its first
  // document before anyone can ask for one.
  if (store->Current().version == 0) {
    std::string why;
    if (!store->Insert(kFirstConfig, "first start", &why)) {
      if (error) *error = why;
      return nullptr;
    }
  }
  return store;
}

ConfigStore::~ConfigStore() {
  if (db_) sqlite3_close_v2(db_);
}

ConfigVersion ConfigStore::Current() {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* st = nullptr;
  ConfigVersion v;
  sqlite3_prepare_v2(db_, "SELECT version, time_ms, body, note FROM versions ORDER BY version DESC LIMIT 1", -1, &st,
                     nullptr);
  if (st && sqlite3_step(st) == SQLITE_ROW) v = Read(st);
  sqlite3_finalize(st);
  return v;
}

std::vector<ConfigVersion> ConfigStore::Versions() {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* st = nullptr;
  std::vector<ConfigVersion> out;
  sqlite3_prepare_v2(db_, "SELECT version, time_ms, body, note FROM versions ORDER BY version DESC", -1, &st, nullptr);
  while (st && sqlite3_step(st) == SQLITE_ROW) out.push_back(Read(st));
  sqlite3_finalize(st);
  return out;
}

std::optional<ConfigVersion> ConfigStore::Insert(const std::string& body, const std::string& note, std::string* error) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db_, "INSERT INTO versions(time_ms, body, note) VALUES(?1, ?2, ?3)", -1, &st, nullptr);
  // Read once, so the time returned is the one stored.
  const int64_t now = NowMs();
  sqlite3_bind_int64(st, 1, now);
  sqlite3_bind_text(st, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, note.data(), static_cast<int>(note.size()), SQLITE_TRANSIENT);
  // When preparing failed st is null; the binds above then just return an error, and this sends it
  // down the failure path.
  const int rc = st ? sqlite3_step(st) : SQLITE_ERROR;
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    if (error) *error = std::string("cannot keep the version: ") + sqlite3_errmsg(db_);
    return std::nullopt;
  }
  // Asked for under the same lock as the insert; otherwise another thread's insert could change
  // the connection's last row id first.
  return ConfigVersion{sqlite3_last_insert_rowid(db_), now, body, note};
}

std::optional<ConfigVersion> ConfigStore::Save(const std::string& body, const std::string& note, std::string* error) {
  if (body.size() > kMaxConfigBytes) {
    if (error) *error = "the document is over 65536 bytes";
    return std::nullopt;
  }
  // With exceptions off, bad JSON comes back as a discarded value. The parsed document is used
  // just for this check: the body is stored byte for byte as given.
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    if (error) *error = "the document must be one JSON object";
    return std::nullopt;
  }
  return Insert(body, note, error);
}

// Copies the old body into a new version and leaves the history alone: with versions 1 to 5,
// rolling back to 3 adds version 6 with the body of 3.
std::optional<ConfigVersion> ConfigStore::Rollback(int64_t version, std::string* error) {
  std::string body;
  {
    // Insert locks mutex_ itself, so this scope has to end first; a non-recursive mutex still held
    // there would block for good.
    std::lock_guard lock(mutex_);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT version, time_ms, body, note FROM versions WHERE version = ?1", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, version);
    bool found = false;
    if (st && sqlite3_step(st) == SQLITE_ROW) {
      body = Read(st).body;
      found = true;
    }
    sqlite3_finalize(st);
    if (!found) {
      if (error) *error = "no version " + std::to_string(version);
      return std::nullopt;
    }
  }
  return Insert(body, "rollback to " + std::to_string(version), error);
}

// Joins the version with the first 16 hex digits of the body's hash, inside the quotes an ETag
// needs. A rollback therefore gets a new tag even though its body is an old one.
std::string ConfigStore::ETagOf(const ConfigVersion& v) {
  return "\"" + std::to_string(v.version) + "-" + telemetry::ToHex(telemetry::Sha256Of(v.body)).substr(0, 16) + "\"";
}

}  // namespace studio
