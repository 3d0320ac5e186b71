// A store backend in memory for the store's case table: a "disk" that outlives the backends
// opened on it (so a reopen finds the values), transactions that keep nothing until they
// commit, and switches for what a real store meets: another writer holding it, a full disk,
// a place that cannot be written, one that is refused. It counts what it is asked to do.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/storage_backend.h"

struct FakeDisk {
  std::map<std::string, std::map<std::string, engine::StoredValue>> places;
  bool busy = false;        // another writer holds every place
  bool full = false;        // commits with any change fail for space
  bool unwritable = false;  // opens for writing and commits fail; reads still work
  bool refused = false;     // no place can be opened at all
  int begins = 0, puts = 0, commits = 0;
};

class FakeStoreBackend final : public engine::StoreBackend {
 public:
  explicit FakeStoreBackend(std::shared_ptr<FakeDisk> disk) : disk_(std::move(disk)) {}

  engine::StoreResult Open(const std::string& where, std::string* detail) override {
    if (disk_->refused) {
      *detail = "refused by the fake";
      return engine::StoreResult::Refused;
    }
    if (disk_->unwritable) {
      *detail = "read-only fake";
      return engine::StoreResult::Unwritable;
    }
    where_ = where;
    disk_->places[where];
    return engine::StoreResult::Ok;
  }
  bool OpenReadOnly(const std::string& where, std::string*) override {
    if (disk_->refused || !disk_->places.count(where)) return false;
    where_ = where;
    return true;
  }
  void Close() override {
    where_.clear();
    Rollback();
  }
  std::string Where() const override { return where_; }

  bool Read(const std::string& key, engine::StoredValue* out) override {
    if (where_.empty()) return false;
    if (auto it = staged_.find(key); it != staged_.end()) {
      if (!it->second) return false;
      *out = *it->second;
      return true;
    }
    if (clearAll_) return false;
    const auto& values = disk_->places[where_];
    auto it = values.find(key);
    if (it == values.end()) return false;
    *out = it->second;
    return true;
  }

  engine::StoreResult Begin(int) override {
    ++disk_->begins;
    if (where_.empty() || disk_->unwritable) return Fail(engine::StoreResult::Unwritable, "read-only fake");
    if (disk_->busy) return Fail(engine::StoreResult::Busy, "locked by another fake writer");
    Rollback();
    return engine::StoreResult::Ok;
  }
  engine::StoreResult Put(const std::string& key, int value) override {
    ++disk_->puts;
    engine::StoredValue v;
    v.kind = engine::StoredValue::Kind::Integer;
    v.integer = value;
    staged_[key] = v;
    return engine::StoreResult::Ok;
  }
  engine::StoreResult Erase(const std::string& key) override {
    staged_[key] = std::nullopt;
    return engine::StoreResult::Ok;
  }
  engine::StoreResult EraseAll() override {
    clearAll_ = true;
    staged_.clear();
    return engine::StoreResult::Ok;
  }
  engine::StoreResult Commit() override {
    ++disk_->commits;
    if (disk_->full && (clearAll_ || !staged_.empty())) return Fail(engine::StoreResult::Full, "fake disk full");
    auto& values = disk_->places[where_];
    if (clearAll_) values.clear();
    for (auto& [key, v] : staged_) {
      if (v)
        values[key] = *v;
      else
        values.erase(key);
    }
    Rollback();
    return engine::StoreResult::Ok;
  }
  void Rollback() override {
    staged_.clear();
    clearAll_ = false;
  }
  std::string LastError() const override { return error_; }

 private:
  engine::StoreResult Fail(engine::StoreResult r, const char* why) {
    error_ = why;
    return r;
  }

  std::shared_ptr<FakeDisk> disk_;
  std::string where_;
  std::map<std::string, std::optional<engine::StoredValue>> staged_;
  bool clearAll_ = false;
  std::string error_;
};
