#include "engine/ports/desktop/storage_salvage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include <sqlite3.h>

#include "engine/log.h"
#include "engine/ports/desktop/sqlite_files.h"
#include "engine/storage_backend.h"

namespace engine::salvage {
namespace {

namespace fs = std::filesystem;

StepHook g_hook = nullptr;

void Reached(Step step) {
  if (g_hook) g_hook(step);
}

constexpr const char* kBuilding = ".salvage-new";
constexpr const char* kDecided = ".salvage";

std::string Timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Flushes a file's or a folder's entries to the disk, so a rename survives a power cut.
void Sync(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string FolderOf(const std::string& file) {
  const fs::path parent = fs::path(file).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

void RemoveWithJournals(const std::string& file) {
  std::error_code ec;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(file + suffix, ec);
}

// Moves the file and its journal files aside; returns the new name of the first that moved,
// or empty (with the reason) when the file itself could not be moved.
std::string MoveAside(const std::string& file, std::string* reason) {
  std::string target = file + ".corrupt-" + Timestamp();
  std::error_code ec;
  for (int n = 2; fs::exists(target, ec) || fs::exists(target + "-wal", ec); ++n)
    target = file + ".corrupt-" + Timestamp() + "-" + std::to_string(n);
  if (fs::symlink_status(file, ec).type() != fs::file_type::not_found) {
    fs::rename(file, target, ec);
    if (ec) {
      *reason = ec.message();
      return {};
    }
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    if (fs::symlink_status(file + suffix, ec).type() == fs::file_type::not_found) continue;
    fs::rename(file + suffix, target + suffix, ec);
    if (ec) fs::remove(file + suffix, ec);  // a stale journal must not be replayed into the new store
  }
  return target;
}

// The rows of a store that failed its checks, read as far as SQLite still can. A key seen
// twice (an index out of order) keeps its larger value: progress is never read as less.
struct Rows {
  std::map<std::string, int> values;
  int unreadable = 0;     // rows whose key or value is not of the store's kinds
  bool cutShort = false;  // the scan stopped at damage
};

Rows ReadWhatCanBeRead(const std::string& file) {
  Rows out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, sqlite_files::RegularFilesVfs()) != SQLITE_OK) {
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
      StoredValue stored;
      switch (sqlite3_column_type(stmt, 1)) {
        case SQLITE_INTEGER:
          stored.kind = StoredValue::Kind::Integer;
          stored.integer = sqlite3_column_int64(stmt, 1);
          break;
        case SQLITE_FLOAT:
          stored.kind = StoredValue::Kind::Real;
          stored.real = sqlite3_column_double(stmt, 1);
          break;
        case SQLITE_TEXT:
          // A column of text affinity keeps every number as its digits.
          stored.kind = StoredValue::Kind::Text;
          stored.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                             static_cast<size_t>(sqlite3_column_bytes(stmt, 1)));
          break;
        default:
          break;
      }
      const std::optional<int> value = StoredNumber(stored);
      if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT || !value) {
        ++out.unreadable;
        continue;
      }
      std::string key(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                      static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
      auto [it, fresh] = out.values.emplace(std::move(key), *value);
      if (!fresh) it->second = std::max(it->second, *value);
    }
    out.cutShort = rc != SQLITE_DONE;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// A complete store of `rows` at `file`, in one self-contained file (no -wal to go with it),
// synced to the disk. False (with the reason) when it cannot be made.
bool Build(const std::string& file, const Rows& rows, std::string* reason) {
  RemoveWithJournals(file);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           sqlite_files::RegularFilesVfs());
  bool ok = rc == SQLITE_OK && Exec(db, "PRAGMA journal_mode=DELETE") && Exec(db, "PRAGMA synchronous=FULL") &&
            Exec(db, "BEGIN IMMEDIATE") &&
            Exec(db,
                 "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID");
  sqlite3_stmt* insert = nullptr;
  if (ok) ok = sqlite3_prepare_v2(db, "INSERT INTO prefs(key, value) VALUES(?1, ?2)", -1, &insert, nullptr) == SQLITE_OK;
  for (auto it = rows.values.begin(); ok && it != rows.values.end(); ++it) {
    sqlite3_bind_text(insert, 1, it->first.data(), static_cast<int>(it->first.size()), SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, it->second);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (ok) ok = Exec(db, "COMMIT");
  if (!ok) *reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  sqlite3_close(db);
  if (!ok) {
    RemoveWithJournals(file);
    return false;
  }
  Sync(file, false);
  return true;
}

// The decided new store takes the damaged file's place; the damaged one is kept beside it.
// Returns where the damaged file went (empty when there was none left to move).
std::string Complete(const std::string& file, std::string* reason) {
  const std::string decided = file + kDecided;
  std::string movedTo = MoveAside(file, reason);
  if (movedTo.empty()) return {};
  Sync(FolderOf(file), true);
  Reached(Step::MovedAside);
  std::error_code ec;
  fs::rename(decided, file, ec);
  if (ec) {
    *reason = ec.message();
    return {};
  }
  Sync(FolderOf(file), true);
  Reached(Step::Replaced);
  return movedTo;
}

}  // namespace

void SetStepHookForTest(StepHook hook) { g_hook = hook; }

void Finish(const std::string& file) {
  std::error_code ec;
  if (fs::symlink_status(file + kBuilding, ec).type() != fs::file_type::not_found) RemoveWithJournals(file + kBuilding);
  if (fs::symlink_status(file + kDecided, ec).type() != fs::file_type::regular) return;
  std::string reason;
  const std::string movedTo = Complete(file, &reason);
  if (movedTo.empty())
    Log::ErrorFormat("Cannot finish the repair of the store file {0}: {1}", file, reason);
  else
    Log::ErrorFormat("Finished the repair of the store file {0} that was cut short; the damaged file is {1}.", file,
                     movedTo);
}

bool Repair(const std::string& file, const std::string& reason) {
  const Rows rows = ReadWhatCanBeRead(file);
  Reached(Step::RowsRead);
  std::string buildError;
  const std::string building = file + kBuilding;
  if (!Build(building, rows, &buildError)) {
    Log::ErrorFormat("The store file {0} is unusable ({1}) and no new store can be made beside it ({2}); keeping "
                     "progress in memory only.",
                     file, reason, buildError);
    return false;
  }
  Reached(Step::Built);
  std::error_code ec;
  fs::rename(building, file + kDecided, ec);
  if (ec) {
    RemoveWithJournals(building);
    Log::ErrorFormat("The store file {0} is unusable ({1}) and no new store can be made beside it ({2}); keeping "
                     "progress in memory only.",
                     file, reason, ec.message());
    return false;
  }
  Sync(FolderOf(file), true);
  Reached(Step::Decided);

  std::string moveError;
  const std::string movedTo = Complete(file, &moveError);
  if (movedTo.empty()) {
    Log::ErrorFormat("The store file {0} is unusable ({1}) and cannot be moved aside ({2}); keeping progress in "
                     "memory only.",
                     file, reason, moveError);
    return false;
  }
  std::string lost;
  if (rows.unreadable > 0) lost += "; " + std::to_string(rows.unreadable) + " rows held no usable value";
  if (rows.cutShort) lost += "; the rest of the file could not be read";
  Log::ErrorFormat("The store file {0} is unusable ({1}); moved it to {2} and started a new store with the {3} "
                   "values that could still be read{4}.",
                   file, reason, movedTo, rows.values.size(), lost);
  return true;
}

}  // namespace engine::salvage
