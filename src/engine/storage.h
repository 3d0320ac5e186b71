// The persistent integer key-value store: the player's progress and settings.
//
// One SQLite file (`<data dir>/prefs.sqlite`), WAL journal with synchronous=FULL, and every
// SetInt is its own committed transaction, so a value handed to the store survives a crash or
// a power cut from the moment SetInt returns. Before Open, or when no file can be used, the
// store lives in memory so the game runs on.
//
// A file that is not a database, fails the quick check or has a table of the wrong shape is
// logged, moved aside to `<file>.corrupt-<timestamp>` (with its -wal and -shm) and replaced by
// an empty store. A file that merely cannot be opened (locked, no permission, disk error) is
// left untouched, since its progress may be fine, and the store runs in memory.
#pragma once

#include <mutex>
#include <set>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

class KeyValueStore {
 public:
  static constexpr const char* kFileName = "prefs.sqlite";

  // The process-wide store.
  static KeyValueStore& Get();

  KeyValueStore();  // starts in memory
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // Switches to the store file `file` (its folder is created if missing). Returns true when
  // the file is in use, also after a corrupt file was moved aside; false when the store had to
  // fall back to memory. Either way the store is usable.
  bool Open(const std::string& file);
  // Opens `<Paths::DataDir()>/prefs.sqlite`.
  bool OpenInDataDir();
  // Closes the file and goes back to an empty in-memory store.
  void Close();

  // The stored value, or defaultValue when the key is absent or holds something that is not a
  // number. Numbers outside the 32-bit range read clamped.
  int GetInt(const std::string& key, int defaultValue = 0);
  // Stores and commits at once. Returns false (and logs) if the write failed.
  bool SetInt(const std::string& key, int value);
  bool HasKey(const std::string& key);
  void DeleteKey(const std::string& key);
  void DeleteAll();

  // The file in use; empty while in memory.
  std::string path() const;
  bool inMemory() const;

 private:
  enum class OpenFailure { None, BadContent, Unavailable };
  OpenFailure OpenConnection(const std::string& file, std::string* reason);
  bool PrepareStatements(std::string* reason);
  void CloseConnection();
  void OpenMemory();
  bool Step(sqlite3_stmt* stmt, const char* what, const std::string& key);

  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::string path_;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* set_ = nullptr;
  sqlite3_stmt* has_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* deleteAll_ = nullptr;
  std::set<std::string> warnedKeys_;
};

// Short forms over the process-wide store.
namespace Prefs {
inline int GetInt(const std::string& key, int defaultValue = 0) {
  return KeyValueStore::Get().GetInt(key, defaultValue);
}
inline bool SetInt(const std::string& key, int value) { return KeyValueStore::Get().SetInt(key, value); }
inline bool HasKey(const std::string& key) { return KeyValueStore::Get().HasKey(key); }
inline void DeleteKey(const std::string& key) { KeyValueStore::Get().DeleteKey(key); }
inline void DeleteAll() { KeyValueStore::Get().DeleteAll(); }
}  // namespace Prefs

}  // namespace engine
