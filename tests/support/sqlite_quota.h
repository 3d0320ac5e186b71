// A small disk for SQLite stores, without mounting one: while installed, a VFS in front of the
// default one fails with SQLITE_FULL every write that would take the files of one folder past
// a budget of bytes. Truncating or deleting a file gives its room back, as on a real disk.
// The store's own VFS passes through the default one, so the store meets this budget.
#pragma once

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <sqlite3.h>

class SqliteQuota {
 public:
  static constexpr int64_t kUnlimited = INT64_MAX;

  explicit SqliteQuota(std::string folder) {
    folder_ = std::filesystem::canonical(folder).string();
    budget_ = kUnlimited;
    largestLog_ = 0;
    fullWrites_ = 0;
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "hexodus-test-quota";
    vfs_.xOpen = &SqliteQuota::Open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~SqliteQuota() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
    budget_ = kUnlimited;
    refuseAll_ = false;
    refuseLeft_ = 0;
  }
  SqliteQuota(const SqliteQuota&) = delete;
  SqliteQuota& operator=(const SqliteQuota&) = delete;

  // The folder's files may take this many bytes in all.
  static void SetBudget(int64_t bytes) { budget_ = bytes; }
  // No room beyond what the files take now (plus `slack` bytes).
  static void FillUp(int64_t slack = 0) { budget_ = Used() + slack; }
  static int64_t Used() {
    int64_t total = 0;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(folder_, ec))
      if (e.is_regular_file(ec)) total += static_cast<int64_t>(e.file_size(ec));
    return total;
  }
  static int fullWrites() { return fullWrites_; }
  // The largest size a write-ahead log ("...-wal") of the folder had before a write.
  static int64_t largestLog() { return largestLog_; }
  static const std::string& largestLogName() { return largestLogName_; }
  // Every write fails for space, also one into room a file already has (a disk that has
  // gone bad in that way, or one shared with a writer that takes every freed block).
  static void RefuseAll(bool on) { refuseAll_ = on; }
  // Refuses every write until `writes` have been refused, then gives `room` bytes beyond what
  // the files take at that moment: a disk that was full and then had some room made.
  static void RefuseThenRoom(int writes, int64_t room) {
    refuseLeft_ = writes;
    roomAfter_ = room;
  }

 private:
  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    const int rc = real_->xOpen(real_, name, file, flags, outFlags);
    if (rc != SQLITE_OK || !file->pMethods || !name) return rc;
    if (std::string(name).rfind(folder_ + "/", 0) != 0) return rc;
    const std::string path(name);
    if (path.size() > 4 && path.compare(path.size() - 4, 4, "-wal") == 0)
      LogFiles()[file] = path;
    else
      LogFiles().erase(file);
    for (auto& m : tables_)
      if (m.original == file->pMethods) {
        file->pMethods = &m.copy;
        return rc;
      }
    tables_.push_back({file->pMethods, *file->pMethods});
    tables_.back().copy.xWrite = &SqliteQuota::Write;
    file->pMethods = &tables_.back().copy;
    return rc;
  }
  static const sqlite3_io_methods* Original(sqlite3_file* file) {
    for (auto& m : tables_)
      if (&m.copy == file->pMethods) return m.original;
    return nullptr;
  }
  static int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    const sqlite3_io_methods* original = Original(file);
    if (!original) return SQLITE_IOERR_WRITE;
    sqlite3_int64 size = 0;
    original->xFileSize(file, &size);
    if (LogFiles().count(file) && offset + amount > largestLog_) {
      largestLog_ = offset + amount;
      largestLogName_ = LogFiles()[file];
    }
    const int64_t growth = offset + amount - size;
    if (refuseLeft_ > 0) {
      if (--refuseLeft_ == 0) budget_ = Used() + roomAfter_;
      ++fullWrites_;
      return SQLITE_FULL;
    }
    if (refuseAll_ || (growth > 0 && budget_ != kUnlimited && Used() + growth > budget_)) {
      ++fullWrites_;
      return SQLITE_FULL;
    }
    return original->xWrite(file, data, amount, offset);
  }

  struct Methods {
    const sqlite3_io_methods* original;
    sqlite3_io_methods copy;
  };
  static inline std::string folder_;
  static inline int64_t budget_ = kUnlimited;
  static inline int fullWrites_ = 0;
  static inline bool refuseAll_ = false;
  static inline int refuseLeft_ = 0;
  static inline int64_t roomAfter_ = 0;
  static inline int64_t largestLog_ = 0;
  static inline std::string largestLogName_;
  static std::map<sqlite3_file*, std::string>& LogFiles() {
    static std::map<sqlite3_file*, std::string> files;
    return files;
  }
  static inline sqlite3_vfs* real_ = nullptr;
  static inline sqlite3_vfs vfs_{};
  static inline std::vector<Methods> tables_ = [] {
    std::vector<Methods> v;
    v.reserve(16);  // pointers into it are handed to SQLite: never reallocate
    return v;
  }();
};
