// The place KeyValueStore keeps its values: SQLite on the desktop (ports/desktop/
// storage_sqlite.cpp), the page's localStorage in a browser (ports/web/storage.cpp). A backend
// only reads, writes and commits; every rule of the store (what a stored value reads as,
// additions, raises, kept writes and their retries, several keys in one commit, whether
// progress is being kept) lives once in the front end, storage.cpp.
//
// All calls come from the front end with its lock held, one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace engine {

// A value as the backend holds it; the front end decides what it reads as.
struct StoredValue {
  enum class Kind { Integer, Real, Text, Other };
  Kind kind = Kind::Other;
  int64_t integer = 0;
  double real = 0;
  std::string text;
};

enum class StoreResult {
  Ok,
  Busy,        // another program holds the store for now
  Full,        // no room for the write (disk or quota full)
  Unwritable,  // cannot be written now (read-only, permissions, I/O); may be later
  Refused,     // never usable at this place (not a regular file, storage switched off)
  Failed,      // anything else; the write is not kept
};

class StoreBackend {
 public:
  virtual ~StoreBackend() = default;

  // Switches to the store at `where` (a file path on the desktop), for reading and writing,
  // repairing what the backend can repair. On failure the store in use so far, if any, stays
  // in use. `detail` says why it failed, for the log.
  virtual StoreResult Open(const std::string& where, std::string* detail) = 0;
  // Reads the store at `where` without writing to it: the progress of a store that cannot be
  // written now. False when it cannot be read either.
  virtual bool OpenReadOnly(const std::string& where, std::string* detail) = 0;
  virtual void Close() = 0;
  // The place in use, empty when closed.
  virtual std::string Where() const = 0;

  // False when the key is absent (or cannot be read, which is logged by the backend).
  virtual bool Read(const std::string& key, StoredValue* out) = 0;

  // One write transaction: Begin, any number of Put / Erase / EraseAll, then Commit, or
  // Rollback after any failure. Begin may wait up to `waitMs` on another writer; reads inside
  // the transaction see its own writes and no other writer's. Nothing of a transaction that
  // did not commit is stored. A commit returns once the write is as durable as the backend
  // can make it.
  virtual StoreResult Begin(int waitMs) = 0;
  virtual StoreResult Put(const std::string& key, int value) = 0;
  virtual StoreResult Erase(const std::string& key) = 0;
  virtual StoreResult EraseAll() = 0;
  virtual StoreResult Commit() = 0;
  virtual void Rollback() = 0;
  // Why the last call failed, for the log.
  virtual std::string LastError() const = 0;
};

// What a stored value reads as, the front end's rule (for a backend that must compare values,
// as the desktop's repair of a damaged file does): nullopt when it is not a number. Numbers
// beyond the 32-bit range clamp; a decimal number in text reads as its whole part.
std::optional<int> StoredNumber(const StoredValue& value);

// The build's own backend (the port folder's).
std::unique_ptr<StoreBackend> MakePlatformStoreBackend();

}  // namespace engine
