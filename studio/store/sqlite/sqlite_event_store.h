// The embedded store: one SQLite file in WAL mode. Writes go through one connection under a
// lock (SQLite has one writer anyway); the dashboard reads through its own connection so a
// long query never holds up the collector.
#pragma once

#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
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
  DashboardData Dashboard(int64_t today, int recent) override;

  const std::string& path() const { return path_; }

 private:
  SqliteEventStore() = default;
  std::vector<EventRow> Select(const std::string& tail, int limit);
  // The shared scans: (install, day, events) and (day, session) pairs, and (level, install)
  // pairs of level starts; each in its covering index's order.
  void InstallDays(int64_t today, std::map<int64_t, DayCount>* days, Retention* retention);
  void SessionDays(std::map<int64_t, DayCount>* days, int64_t* sessions);
  std::vector<LevelFunnel> FunnelLocked();
  std::vector<LevelPlay> LevelsLocked();
  std::vector<EventRow> SelectLocked(const std::string& tail, int limit);

  std::string path_;
  std::mutex writeMutex_;
  std::mutex readMutex_;
  sqlite3* writer_ = nullptr;
  sqlite3* reader_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  // Moves the write-ahead log into the database in the background, so no batch waits on it.
  sqlite3* checkpointer_ = nullptr;
  std::jthread checkpoints_;
};

}  // namespace studio
