// The persistent integer key-value store: the player's progress and settings.
//
// One SQLite file (`<data dir>/prefs.sqlite`), WAL journal with synchronous=FULL, and every
// write is its own committed statement, so a value handed to the store survives a crash or a
// power cut from the moment the write returns true. Before Open, or when no file can be used,
// the store lives in memory so the game runs on.
//
// A write never waits on the file for more than a few milliseconds. One that cannot be made
// now (another process holds the lock, the folder is read-only, the disk is full) is kept in
// memory, in order, and reads see it at once; the kept writes are tried again at every later
// write and by RetryPending (the frame loop calls it), and go to the file in one transaction
// as soon as it takes them. The first such failure is logged once.
//
// A file that is not a database, fails the integrity check or has a table of the wrong shape
// is logged, moved aside to `<file>.corrupt-<timestamp>` (with its -wal and -shm), and a new
// store is started with every row that could still be read from it. A file that merely
// cannot be opened for writing (read-only folder, no permission, full disk) is left
// untouched: its progress is read through a read-only connection and this run's writes are
// kept until the file can be written again.
#pragma once

#include <climits>
#include <cstddef>
#include <memory>
#include <string>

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
  // fall back to a read-only file or to memory. Either way the store is usable. Writes kept
  // from before are dropped: Close saves what it can first.
  bool Open(const std::string& file);
  // Opens `<Paths::DataDir()>/prefs.sqlite`.
  bool OpenInDataDir();
  // Makes one last attempt (waiting up to a second on a lock) to save the writes kept back,
  // logs any it could not save, closes the file and goes back to an empty in-memory store.
  void Close();

  // The stored value, or defaultValue when the key is absent or holds something that is not a
  // number. Numbers outside the 32-bit range read clamped.
  int GetInt(const std::string& key, int defaultValue = 0);
  // Stores and commits at once. Returns false when the write could not be committed now: it
  // is then kept in memory and retried (see above), and reads already see it.
  bool SetInt(const std::string& key, int value);
  // Adds `change` to the stored value (absent, or not a number, counts as 0) and keeps the
  // result within [minValue, maxValue]. One statement: two writers never lose each other's
  // change. Returns as SetInt.
  bool AddInt(const std::string& key, int change, int minValue = INT_MIN, int maxValue = INT_MAX);
  // Stores `value` only when the key is absent, is not a number or holds less; never lowers
  // it. One statement. Returns as SetInt.
  bool RaiseInt(const std::string& key, int value);
  bool HasKey(const std::string& key);
  void DeleteKey(const std::string& key);
  void DeleteAll();

  // Tries the writes kept back, at most a few times a second and without waiting on a lock.
  // Cheap when nothing is kept; the frame loop calls it every frame.
  void RetryPending();
  // Writes kept in memory because the file did not take them yet.
  size_t pendingWrites() const;

  // The file in use (also one opened read-only); empty while in memory.
  std::string path() const;
  // True unless writes go straight to a file: also while a read-only file is in use.
  bool inMemory() const;
  // The stored progress is read from a file that cannot be written now.
  bool readOnly() const;

 private:
  // The back end's state (SQLite on the desktop) lives in the implementation file.
  struct State;
  std::unique_ptr<State> state_;
};

// Short forms over the process-wide store.
namespace Prefs {
inline int GetInt(const std::string& key, int defaultValue = 0) {
  return KeyValueStore::Get().GetInt(key, defaultValue);
}
inline bool SetInt(const std::string& key, int value) { return KeyValueStore::Get().SetInt(key, value); }
inline bool AddInt(const std::string& key, int change, int minValue = INT_MIN, int maxValue = INT_MAX) {
  return KeyValueStore::Get().AddInt(key, change, minValue, maxValue);
}
inline bool RaiseInt(const std::string& key, int value) { return KeyValueStore::Get().RaiseInt(key, value); }
inline bool HasKey(const std::string& key) { return KeyValueStore::Get().HasKey(key); }
inline void DeleteKey(const std::string& key) { KeyValueStore::Get().DeleteKey(key); }
inline void DeleteAll() { KeyValueStore::Get().DeleteAll(); }
}  // namespace Prefs

}  // namespace engine
