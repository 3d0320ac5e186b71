// The embedded store: one SQLite file in WAL mode. Writes go through one connection under a
// lock (SQLite has one writer anyway); the dashboard reads through its own connection so a
// long query never holds up the collector.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "store/event_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace studio {

class SqliteEventStore final : public EventStore {
 public:
  static std::unique_ptr<SqliteEventStore> Open(const std::string& path, std::string* error);
  ~SqliteEventStore() override;

  InsertResult Insert(const std::vector<EventRow>& rows) override;
  int64_t CountEvents() override;
  std::vector<DayCount> DailyCounts() override;
  Retention Return(int64_t today) override;
  std::vector<LevelFunnel> Funnel() override;
  std::vector<LevelPlay> Levels() override;
  AdCounts Ads() override;
  std::vector<EventRow> Recent(int limit) override;
  std::vector<EventRow> All() override;

  const std::string& path() const { return path_; }

 private:
  SqliteEventStore() = default;
  std::vector<EventRow> Select(const std::string& tail, int limit);

  std::string path_;
  std::mutex writeMutex_;
  std::mutex readMutex_;
  sqlite3* writer_ = nullptr;
  sqlite3* reader_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

}  // namespace studio
