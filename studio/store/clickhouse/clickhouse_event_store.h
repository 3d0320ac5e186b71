// The event store on ClickHouse, for more events than one SQLite file holds. Events live in
// one table partitioned by day; a ReplacingMergeTree keyed by (install, id) folds a
// repeated id into one row when its parts merge, and every read-out counts an id once before
// that happens (uniqExact over ids; where sums are taken, the days held in several parts are
// folded by id first), so unmerged parts never show as doubled events. Compact merges the
// closed days that are held in several parts into one part each, which leaves only the last
// day or two (and days that got late events) to fold at read time.
//
// Batches that arrive together are inserted together (see Insert). Two such inserts running
// at once may both miss an id the other is adding; the read-outs still count it once.
//
// One server: Open creates the database and a plain table. Shards and replicas: the table
// `events` already exists as a Distributed table over replicated local tables (see
// CreateClusterSchema and scripts/studio-cluster); the store then only inserts and reads, and
// its inserts wait until every shard has its rows.
#pragma once

#include <chrono>
#include <memory>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "store/clickhouse/clickhouse_http.h"
#include "store/event_store.h"

namespace studio {

class ClickHouseEventStore : public EventStore {
 public:
  // `url` is clickhouse://host:port/database.
  static std::unique_ptr<ClickHouseEventStore> Open(const std::string& url, std::string* error);

  InsertResult Insert(const std::vector<EventRow>& rows) override;
  int64_t CountEvents() override;
  std::vector<DayCount> DailyCounts() override;
  Retention Return(int64_t today) override;
  std::vector<LevelFunnel> Funnel() override;
  std::vector<LevelPlay> Levels() override;
  AdCounts Ads() override;
  std::vector<EventRow> Recent(int limit) override;
  std::vector<EventRow> All() override;
  // Merges each day before `beforeDay` that is held in several parts into one (OPTIMIZE ...
  // PARTITION ... FINAL), on every shard of a cluster.
  bool Compact(int64_t beforeDay, std::string* error) override;

  // Stored copies of ids, before merges fold them (for the exactly-once checks).
  int64_t CountRows();
  // The last error of a read-out (read-outs that fail come back empty).
  std::string lastError() const;
  // Runs `hook` in Levels between listing the parts and summing (for tests that make a part
  // arrive in between).
  void SetLevelsHookForTest(std::function<void()> hook) { levels_hook_ = std::move(hook); }

  // One JSONEachRow line per row (for tools and tests that insert rows themselves).
  static std::string JsonRows(const std::vector<EventRow>& rows);
  // The rows in RowBinary, as Insert sends them.
  static std::string BinaryRows(const std::vector<EventRow>& rows);

 private:
  struct Pending {
    const std::vector<EventRow>* rows;
    InsertResult result;
    bool done;
  };
  explicit ClickHouseEventStore(clickhouse::Address address);
  void InsertGroup(const std::vector<Pending*>& group);
  // The ids of `rows` that are stored (at least once).
  std::vector<std::string> StoredIds(const std::vector<const EventRow*>& rows, std::string* error);
  static std::string BinaryRowsOf(const std::vector<const EventRow*>& rows);
  // A day held in several parts, by its partition id (as OPTIMIZE names it).
  struct SplitDay {
    int64_t day;
    std::string partition;
  };
  // The server's list of active parts: the days held in several parts, and one line per
  // server and day (partition, parts, a part's name) that changes whenever a part of that day
  // comes or goes (part names are never reused).
  struct PartsList {
    bool ok = false;
    std::vector<SplitDay> split;
    std::vector<std::string> lines;
  };
  PartsList ListParts();
  // On a cluster: the Distributed table's cluster and the database and table it reads on
  // every shard, from the server's own description of `events` (empty on one server).
  bool FindLayout(std::string* error);
  std::vector<std::vector<std::string>> Select(const std::string& sql, std::string* error = nullptr);

  clickhouse::Http http_;
  std::mutex group_mutex_;
  std::condition_variable group_done_;
  std::condition_variable group_grew_;
  std::vector<Pending*> queue_;
  size_t queuedRows_ = 0;
  static constexpr int kInsertsInFlight = 2;
  // A group lingers up to kLinger for kGroupRows rows; one insert takes at most kMaxGroupRows
  // (well below the server's block size, so a group stays one part per day: all or nothing).
  static constexpr std::chrono::milliseconds kLinger{20};
  static constexpr size_t kGroupRows = 20000;
  static constexpr size_t kMaxGroupRows = 200000;
  int inserting_ = 0;
  mutable std::mutex error_mutex_;
  std::string last_error_;
  std::string cluster_, local_database_, local_table_;
  std::function<void()> levels_hook_;
};

// The statements that make a cluster's tables on one of its servers: the replicated local
// table (ZooKeeper path by the server's {shard} macro, replica by {replica}) and the
// Distributed table `events` over `cluster`, sharded by event id so that the copies of an id
// always meet on one shard.
std::vector<std::string> ClusterSchema(const std::string& database, const std::string& cluster);
// Runs them against the server at `url`; false with `error` when one fails.
bool CreateClusterSchema(const std::string& url, const std::string& cluster, std::string* error);

}  // namespace studio
