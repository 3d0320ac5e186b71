// The persistent integer key-value store: the player's progress and settings.
//
// This front end holds the store's rules on every platform; the values themselves live in a
// backend (storage_backend.h): one SQLite file on the desktop (`<data dir>/prefs.sqlite`, WAL
// journal with synchronous=FULL, the log kept small), the page's localStorage in a browser.
// Every write is committed on its own, so a value handed to the store survives a crash from
// the moment the write returns true; a Batch commits several writes as one. Before Open, the
// store lives in memory so the game runs on.
//
// A write never waits on the backend for more than a few milliseconds. One that cannot be
// made now (another process holds the lock, the folder is read-only, the disk is full) is
// kept in memory and reads see it at once. Kept writes fold into one per key (a later set
// replaces an earlier one, additions and raises compose), so retrying them costs at most one
// write per key however long the trouble lasts. They are retried by RetryPending (the frame
// loop calls it every frame, at most a few times a second) and, unless the last failure was
// a full disk, by every later write; they reach the backend in one transaction as soon as it
// takes them. The first failure of a stretch is logged once, and status() tells the game, so
// that it can tell the player in one line that progress is not being kept.
//
// Desktop only: a file that is not a database, fails the integrity check or has a table of
// the wrong shape is logged, moved aside to `<file>.corrupt-<timestamp>` and replaced by a new
// store with every row that could still be read from it (storage_salvage.h). A file that
// merely cannot be opened for writing (read-only folder, no permission, full disk) is left
// untouched: its progress is read through a read-only connection and this run's writes are
// kept until the file can be written again.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class StoreBackend;

// Whether the player's progress reaches lasting storage now. Both builds report through it
// and the game shows one line while it is not kept (StorageNotice).
enum class StoreProblem {
  None,
  NoStorage,  // there is no lasting storage (refused, blocked, private browsing): memory only
  ReadOnly,   // the stored progress can be read but not written
  Full,       // the disk (or the browser's quota) is full
  Busy,       // another program has held the store for more than a moment
  Failing,    // the backend fails writes for another reason
};

struct StoreStatus {
  bool keepingProgress = true;
  StoreProblem problem = StoreProblem::None;
  // Counts the stretches of time in which progress was not kept, the current one included: a
  // notice shown once per stretch compares it with the last one it showed.
  int episode = 0;
};

class KeyValueStore {
 public:
  static constexpr const char* kFileName = "prefs.sqlite";

  // The process-wide store, on the build's own backend.
  static KeyValueStore& Get();

  KeyValueStore();  // the build's own backend; starts in memory
  explicit KeyValueStore(std::unique_ptr<StoreBackend> backend);
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // Switches to the store at `where` (a file: its folder is created if missing). Returns true
  // when it is in use for writing, also after a damaged file was repaired; false when the
  // store had to fall back to reading only or to memory. Either way the store is usable.
  // Writes kept from before are dropped: Close saves what it can first.
  bool Open(const std::string& where);
  // Opens `<Paths::DataDir()>/prefs.sqlite`.
  bool OpenInDataDir();
  // Makes one last attempt (waiting up to a second on a lock) to save the writes kept back,
  // logs any it could not save, closes the backend and goes back to an empty in-memory store.
  void Close();

  // The stored value, or defaultValue when the key is absent or holds something that is not a
  // number. Numbers outside the 32-bit range read clamped; a decimal number stored as text
  // reads as that number, a fraction without its fractional part.
  int GetInt(const std::string& key, int defaultValue = 0);
  // Stores and commits at once (inside a Batch: when the batch ends). Returns false when the
  // write could not be committed now: it is then kept in memory and retried (see above), and
  // reads already see it.
  bool SetInt(const std::string& key, int value);
  // Adds `change` to the stored value (absent, or not a number, counts as 0) and keeps the
  // result within [minValue, maxValue] (given in either order). The read and the write are one
  // transaction: two writers never lose each other's change. Returns as SetInt.
  bool AddInt(const std::string& key, int change, int minValue = INT_MIN, int maxValue = INT_MAX);
  // Stores `value` only when the key is absent, is not a number or holds less; never lowers
  // it. One transaction. Returns as SetInt.
  bool RaiseInt(const std::string& key, int value);
  bool HasKey(const std::string& key);
  bool DeleteKey(const std::string& key);
  bool DeleteAll();

  // While a Batch lives, the writes of this thread's store calls gather in it (reads see
  // them) and are committed together, all or none, when the outermost Batch ends or Commit is
  // called: a win's score, its level and the end of its resume save, or every key of one
  // change of the resume save. Batches nest; only the outermost commits.
  class Batch {
   public:
    explicit Batch(KeyValueStore& store = KeyValueStore::Get());
    ~Batch();  // commits, if Commit has not
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Commits now (the outermost batch only; an inner one returns true). As SetInt: false when
    // the writes are kept in memory for later.
    bool Commit();

   private:
    KeyValueStore& store_;
    bool joined_ = false;  // false when another thread's batch is open: this one writes at once
    bool done_ = false;
  };

  // Tries the writes kept back, at most a few times a second and without waiting on a lock.
  // Cheap when nothing is kept; the frame loop calls it every frame.
  void RetryPending();
  // Writes kept in memory because the backend did not take them yet, one per key (and one
  // for a DeleteAll).
  size_t pendingWrites() const;
  // Transactions committed to the backend since the store was made: what a change of the
  // game costs in synced writes (the benchmarks and tests read it).
  size_t commits() const;

  // Whether progress is being kept, and why not. A short lock is not worth telling: writes
  // turned away by another program count only once they have waited more than a second.
  // Before Open nothing is asked of the store and it reports progress as kept.
  StoreStatus status() const;
  bool keepingProgress() const { return status().keepingProgress; }

  // The place in use (also one opened read-only); empty while in memory.
  std::string path() const;
  // True unless writes go straight to the backend: also while a read-only file is in use.
  bool inMemory() const;
  // The stored progress is read from a place that cannot be written now.
  bool readOnly() const;

 private:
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
inline bool DeleteKey(const std::string& key) { return KeyValueStore::Get().DeleteKey(key); }
inline bool DeleteAll() { return KeyValueStore::Get().DeleteAll(); }
}  // namespace Prefs

}  // namespace engine
