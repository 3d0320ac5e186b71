#include "store/clickhouse/clickhouse_event_store.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <array>
#include <bit>
#include <cstring>
#include <future>
#include <map>
#include <set>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace studio {

namespace {

// The columns a row is inserted with.
#define HEXODUS_EVENT_COLUMNS                                                                     \
  "day Date, time_ms Int64, id String, install String, session String, name String, level Int64, " \
  "result String, tiles Int64, bumps Int64, taps Int64, seconds Float64, stars Int64, video Int64, " \
  "ad_format String, params String, "
// 64-bit hashes the server computes on insert: counting distinct ids, installs and sessions
// over these is several times faster than over the strings (a collision among ten million ids
// has odds of a few in a million).
constexpr const char* kColumns = HEXODUS_EVENT_COLUMNS
    "uid UInt64 MATERIALIZED cityHash64(id), iid UInt64 MATERIALIZED cityHash64(install), "
    "sid UInt64 MATERIALIZED cityHash64(session)";
// A Distributed table forwards every column it holds with an insert, and a shard refuses
// values for its materialized ones, so there the hashes are aliases (read from the shards'
// stored columns).
constexpr const char* kDistributedColumns = HEXODUS_EVENT_COLUMNS
    "uid UInt64 ALIAS cityHash64(id), iid UInt64 ALIAS cityHash64(install), sid UInt64 ALIAS cityHash64(session)";
#undef HEXODUS_EVENT_COLUMNS
constexpr const char* kRowSelect =
    "toInt64(toUInt16(day)), time_ms, id, install, session, name, level, result, tiles, bumps, taps, seconds, "
    "stars, video, ad_format, params";
// The sorting key is the replacing key: every copy of an id agrees on its install. Install
// first, with small granules, is what keeps the collector's check for stored ids cheap (see
// StoredIds); the dashboard's read-outs scan whole days and filter by name as they read.
constexpr const char* kOrder = "PARTITION BY day ORDER BY (install, id) SETTINGS index_granularity = 256";

std::string DateText(int64_t day) {
  using namespace std::chrono;
  const year_month_day ymd{sys_days{days{day}}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

// The items as `text` gives them, comma-separated (an SQL list).
template <typename Items, typename Text>
std::string Joined(const Items& items, Text text) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ',';
    out += text(item);
  }
  return out;
}

int64_t Int(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 10); }
double Real(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

EventRow RowFrom(const std::vector<std::string>& f) {
  EventRow r;
  if (f.size() < 16) return r;
  r.day = Int(f[0]);
  r.timeMs = Int(f[1]);
  r.eventId = f[2];
  r.installId = f[3];
  r.sessionId = f[4];
  r.name = f[5];
  r.level = Int(f[6]);
  r.result = f[7];
  r.tiles = Int(f[8]);
  r.bumps = Int(f[9]);
  r.taps = Int(f[10]);
  r.seconds = Real(f[11]);
  r.stars = Int(f[12]);
  r.video = Int(f[13]);
  r.adFormat = f[14];
  r.params = f[15];
  return r;
}

// The columns Insert writes, in the order BinaryRows lays them out.
constexpr const char* kInsertColumns =
    "day, time_ms, id, install, session, name, level, result, tiles, bumps, taps, seconds, stars, video, "
    "ad_format, params";

// The server's calendar ends with 2105 (a Date past it gets a partition id that clashes with
// 1970's, and the insert is refused). An event stamped outside that (a device's clock far off,
// or a made-up time) still keeps its time_ms; only its partition day is held in range, so one
// such event never makes the server refuse the whole group it travels in.
constexpr int64_t kLastDay = 49672;  // 2105-12-31
uint16_t DateDay(int64_t day) { return static_cast<uint16_t>(std::clamp<int64_t>(day, 0, kLastDay)); }

template <typename T>
void PutLittleEndian(std::string& out, T value) {
  static_assert(std::endian::native == std::endian::little, "RowBinary is little-endian");
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

void PutString(std::string& out, std::string_view s) {
  uint64_t n = s.size();
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7f) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
  out.append(s);
}

// The rows by address, for the writers that read a group's batches where they are.
std::vector<const EventRow*> PointersTo(const std::vector<EventRow>& rows) {
  std::vector<const EventRow*> out;
  out.reserve(rows.size());
  for (const auto& e : rows) out.push_back(&e);
  return out;
}

std::vector<std::string> SettingsForInserts() {
  // Through a Distributed table an insert answers only once every shard holds its rows;
  // on a plain table the setting does nothing.
  // A group's id check names every install of the group in one statement.
  return {"insert_distributed_sync=1", "max_query_size=16777216"};
}

}  // namespace

ClickHouseEventStore::ClickHouseEventStore(clickhouse::Address address)
    : http_(std::move(address), SettingsForInserts()) {}

std::unique_ptr<ClickHouseEventStore> ClickHouseEventStore::Open(const std::string& url, std::string* error) {
  clickhouse::Address address;
  if (!clickhouse::ParseAddress(url, &address, error)) return nullptr;
  std::unique_ptr<ClickHouseEventStore> store(new ClickHouseEventStore(address));
  auto fail = [&](const clickhouse::Reply& r, const char* what) {
    if (error) *error = std::string(what) + ": " + r.error;
    return nullptr;
  };
  auto r = store->http_.Run("CREATE DATABASE IF NOT EXISTS " + address.database, false);
  if (!r.ok()) return fail(r, "cannot create the ClickHouse database");
  // A cluster's Distributed table made beforehand is kept as it is.
  r = store->http_.Run(std::string("CREATE TABLE IF NOT EXISTS events (") + kColumns +
                       ") ENGINE = ReplacingMergeTree() " + kOrder);
  if (!r.ok()) return fail(r, "cannot create the ClickHouse events table");
  if (!store->FindLayout(error)) return nullptr;
  return store;
}

bool ClickHouseEventStore::FindLayout(std::string* error) {
  std::string why;
  const auto rows =
      Select("SELECT engine, engine_full FROM system.tables WHERE database = currentDatabase() AND name = 'events'", &why);
  if (!why.empty() || rows.empty() || rows[0].size() < 2) {
    if (error) *error = "cannot read how the ClickHouse events table is made: " + (why.empty() ? "no such table" : why);
    return false;
  }
  if (rows[0][0] != "Distributed") return true;
  // Distributed(cluster, database, table[, sharding key]): the first three arguments are
  // names, possibly quoted.
  const std::string& full = rows[0][1];
  const size_t open = full.find('(');
  std::vector<std::string> args;
  std::string cur;
  for (size_t i = open == std::string::npos ? full.size() : open + 1; i < full.size() && args.size() < 3; ++i) {
    const char c = full[i];
    if (c == ',' || c == ')') {
      args.push_back(cur);
      cur.clear();
    } else if (c != ' ' && c != '\'' && c != '`' && c != '"') {
      cur += c;
    }
  }
  if (args.size() < 3 || !clickhouse::IsIdentifier(args[0]) || !clickhouse::IsIdentifier(args[1]) ||
      !clickhouse::IsIdentifier(args[2])) {
    if (error) *error = "cannot tell which cluster and table the Distributed events table reads: " + full;
    return false;
  }
  cluster_ = args[0];
  local_database_ = args[1];
  local_table_ = args[2];
  return true;
}

std::string ClickHouseEventStore::JsonRows(const std::vector<EventRow>& rows) {
  std::string out;
  out.reserve(rows.size() * 256);
  for (const auto& e : rows) {
    nlohmann::json j = {{"day", DateText(DateDay(e.day))}, {"time_ms", e.timeMs},  {"id", e.eventId},
                        {"install", e.installId}, {"session", e.sessionId}, {"name", e.name},
                        {"level", e.level},       {"result", e.result},   {"tiles", e.tiles},
                        {"bumps", e.bumps},       {"taps", e.taps},       {"seconds", e.seconds},
                        {"stars", e.stars},       {"video", e.video},     {"ad_format", e.adFormat},
                        {"params", e.params}};
    out += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += '\n';
  }
  return out;
}

std::string ClickHouseEventStore::BinaryRows(const std::vector<EventRow>& rows) {
  return BinaryRowsOf(PointersTo(rows));
}

std::string ClickHouseEventStore::BinaryRowsOf(const std::vector<const EventRow*>& rows) {
  std::string out;
  size_t bytes = 0;
  for (const EventRow* e : rows)
    bytes += 64 + e->eventId.size() + e->installId.size() + e->sessionId.size() + e->name.size() +
             e->result.size() + e->adFormat.size() + e->params.size() + 8 * 7;
  out.reserve(bytes);
  for (const EventRow* row : rows) {
    const EventRow& e = *row;
    PutLittleEndian<uint16_t>(out, DateDay(e.day));
    PutLittleEndian<int64_t>(out, e.timeMs);
    PutString(out, e.eventId);
    PutString(out, e.installId);
    PutString(out, e.sessionId);
    PutString(out, e.name);
    PutLittleEndian<int64_t>(out, e.level);
    PutString(out, e.result);
    PutLittleEndian<int64_t>(out, e.tiles);
    PutLittleEndian<int64_t>(out, e.bumps);
    PutLittleEndian<int64_t>(out, e.taps);
    PutLittleEndian<double>(out, e.seconds);
    PutLittleEndian<int64_t>(out, e.stars);
    PutLittleEndian<int64_t>(out, e.video);
    PutString(out, e.adFormat);
    PutString(out, e.params);
  }
  return out;
}

std::vector<std::string> ClickHouseEventStore::StoredIds(const std::vector<const EventRow*>& rows,
                                                         std::string* error) {
  // Copies of an id agree on day and install, and the table is sorted by install: asking for
  // the ids the batch's installs have on its days reads only the few granules each install's
  // rows sit in, so a check costs the same however big the table grows. The ids are matched
  // here: a long IN list of ids costs the server far more to parse than the rows it saves.
  if (rows.empty()) return {};
  std::set<int64_t> days;
  std::set<std::string_view> installs;
  for (const EventRow* r : rows) {
    days.insert(DateDay(r->day));
    installs.insert(r->installId);
  }
  const std::string sql =
      "SELECT id FROM events WHERE day IN (" +
      Joined(days, [](int64_t d) { return "toDate(" + clickhouse::Quote(DateText(d)) + ")"; }) +
      ") AND install IN (" + Joined(installs, [](std::string_view i) { return clickhouse::Quote(i); }) +
      // A few granules per install: spreading that over every core costs the busy server
      // twice the CPU for no gain in time.
      ") SETTINGS max_threads = 1";
  std::string why;
  const auto held = Select(sql, &why);
  if (!why.empty()) {
    if (error) *error = why;
    return {};
  }
  std::unordered_set<std::string_view> stored;
  stored.reserve(held.size());
  for (const auto& row : held)
    if (!row.empty()) stored.insert(row[0]);
  std::vector<std::string> found;
  std::unordered_set<std::string_view> named;
  for (const EventRow* r : rows)
    if (stored.count(r->eventId) && named.insert(r->eventId).second) found.push_back(r->eventId);
  return found;
}

InsertResult ClickHouseEventStore::Insert(const std::vector<EventRow>& rows) {
  if (rows.empty()) return {true, 0, 0, ""};
  // Group commit: batches that arrive while inserts are running go together in the next one.
  // ClickHouse wants few large inserts (each is a part on disk per day it covers, and on a
  // replicated table a round of ZooKeeper calls), and every batch is still answered only once
  // the insert holding it has committed. A few inserts run at once so the next group can be
  // looked up while the last one is written; a group still small lingers a moment for more.
  Pending mine{&rows, {}, false};
  std::unique_lock lock(group_mutex_);
  queue_.push_back(&mine);
  queuedRows_ += rows.size();
  if (queuedRows_ >= kGroupRows) group_grew_.notify_all();
  while (!mine.done) {
    if (inserting_ < kInsertsInFlight && !queue_.empty()) {
      ++inserting_;
      // Only when another insert is already running: a lone batch on a quiet server goes at once.
      if (inserting_ > 1 && queuedRows_ < kGroupRows)
        group_grew_.wait_for(lock, kLinger, [&] { return queuedRows_ >= kGroupRows; });
      std::vector<Pending*> group;
      size_t taken = 0, rowsTaken = 0;
      while (taken < queue_.size() && (taken == 0 || rowsTaken + queue_[taken]->rows->size() <= kMaxGroupRows))
        rowsTaken += queue_[taken++]->rows->size();
      group.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
      queuedRows_ -= rowsTaken;
      lock.unlock();
      InsertGroup(group);
      lock.lock();
      for (Pending* p : group) p->done = true;
      --inserting_;
      group_done_.notify_all();
    } else {
      group_done_.wait(lock);
    }
  }
  return mine.result;
}

void ClickHouseEventStore::InsertGroup(const std::vector<Pending*>& group) {
  // The batches' rows are read where they are (their requests wait for this), never copied.
  std::vector<const EventRow*> all;
  for (const Pending* p : group)
    for (const auto& r : *p->rows) all.push_back(&r);
  std::string why;
  const auto stored = StoredIds(all, &why);
  if (!why.empty()) {
    for (Pending* p : group) p->result = {false, 0, 0, why};
    return;
  }
  std::unordered_set<std::string_view> seen(stored.begin(), stored.end());
  seen.reserve(all.size() + stored.size());
  std::vector<const EventRow*> fresh;
  fresh.reserve(all.size());
  for (Pending* p : group) {
    p->result = {true, 0, 0, ""};
    for (const auto& r : *p->rows) {
      if (seen.insert(r.eventId).second) {
        fresh.push_back(&r);
        ++p->result.stored;
      } else {
        ++p->result.duplicates;
      }
    }
  }
  if (fresh.empty()) return;
  const auto reply = http_.InsertRowBinary("events", kInsertColumns, BinaryRowsOf(fresh));
  if (!reply.ok())
    for (Pending* p : group) p->result = {false, 0, 0, reply.error};
}

std::vector<std::vector<std::string>> ClickHouseEventStore::Select(const std::string& sql, std::string* error) {
  const auto reply = http_.Run(sql + " FORMAT TabSeparated");
  if (!reply.ok()) {
    if (error) *error = reply.error;
    std::lock_guard lock(error_mutex_);
    last_error_ = reply.error;
    return {};
  }
  return clickhouse::ParseTsv(reply.body);
}

std::string ClickHouseEventStore::lastError() const {
  std::lock_guard lock(error_mutex_);
  return last_error_;
}

int64_t ClickHouseEventStore::CountEvents() {
  const auto rows = Select("SELECT uniqExact(uid) FROM events");
  return rows.empty() || rows[0].empty() ? 0 : Int(rows[0][0]);
}

int64_t ClickHouseEventStore::CountRows() {
  const auto rows = Select("SELECT count() FROM events");
  return rows.empty() || rows[0].empty() ? 0 : Int(rows[0][0]);
}

std::vector<DayCount> ClickHouseEventStore::DailyCounts() {
  std::vector<DayCount> out;
  for (const auto& f : Select("SELECT toInt64(toUInt16(day)) AS d, uniqExact(iid), uniqExact(sid), "
                              "uniqExact(uid) FROM events GROUP BY d ORDER BY d")) {
    if (f.size() < 4) continue;
    out.push_back({Int(f[0]), Int(f[1]), Int(f[2]), Int(f[3])});
  }
  return out;
}

Retention ClickHouseEventStore::Return(int64_t today) {
  const std::string t = std::to_string(today);
  const auto rows = Select(
      "SELECT countIf(first <= " + t + " - 1), countIf(first <= " + t + " - 1 AND has(days, first + 1)), "
      "countIf(first <= " + t + " - 7), countIf(first <= " + t + " - 7 AND has(days, first + 7)) "
      "FROM (SELECT install, min(toInt64(toUInt16(day))) AS first, groupUniqArray(toInt64(toUInt16(day))) AS days "
      "FROM events GROUP BY install)");
  Retention r;
  if (!rows.empty() && rows[0].size() >= 4) {
    r.day1Cohort = Int(rows[0][0]);
    r.day1Returned = Int(rows[0][1]);
    r.day7Cohort = Int(rows[0][2]);
    r.day7Returned = Int(rows[0][3]);
  }
  return r;
}

std::vector<LevelFunnel> ClickHouseEventStore::Funnel() {
  // Each player's highest level is asked for beside the counts, not after them.
  auto highest = std::async(std::launch::async, [this] {
    return Select("SELECT highest, count() FROM (SELECT iid, max(level) AS highest FROM events "
                  "WHERE name = 'level_start' GROUP BY iid) GROUP BY highest");
  });
  std::vector<LevelFunnel> out;
  for (const auto& f : Select(
           "SELECT level, uniqExactIf(iid, name = 'level_start'), "
           "uniqExactIf(iid, name = 'level_end' AND result = 'win'), "
           "uniqExactIf(iid, name = 'level_end' AND result = 'lose') "
           "FROM events WHERE name IN ('level_start', 'level_end') AND level > 0 GROUP BY level ORDER BY level")) {
    if (f.size() < 4) continue;
    LevelFunnel l;
    l.level = Int(f[0]);
    l.reached = Int(f[1]);
    l.won = Int(f[2]);
    l.lost = Int(f[3]);
    out.push_back(l);
  }
  for (const auto& f : highest.get()) {
    if (f.size() < 2) continue;
    for (auto& l : out)
      if (l.level == Int(f[0])) l.stopped = Int(f[1]);
  }
  return out;
}

ClickHouseEventStore::PartsList ClickHouseEventStore::ListParts() {
  // Only a day held in more than one part can hold copies of an id: a merge folds them. The
  // server's list of parts answers that without reading a row. On a cluster every server
  // answers for its own parts (the copies of an id always live on one shard, and a replica
  // may lag behind the others, so a day counts as split if it is split on any of them).
  PartsList list;
  std::string error;
  std::string from = "system.parts WHERE database = currentDatabase() AND table = 'events'";
  std::string settings;
  if (!cluster_.empty()) {
    std::string servers;
    for (const auto& f : Select("SELECT host_address, port FROM system.clusters WHERE cluster = " +
                                    clickhouse::Quote(cluster_),
                                &error)) {
      if (f.size() < 2) continue;
      const bool v6 = f[0].find(':') != std::string::npos;
      servers += (servers.empty() ? "" : ",") + (v6 ? "[" + f[0] + "]" : f[0]) + ":" + f[1];
    }
    if (servers.empty()) return list;
    from = "remote(" + clickhouse::Quote(servers) + ", system.parts) WHERE database = " +
           clickhouse::Quote(local_database_) + " AND table = " + clickhouse::Quote(local_table_);
    settings = " SETTINGS distributed_group_by_no_merge = 1";
  }
  std::map<std::string, int64_t> split;
  for (const auto& f : Select("SELECT partition_id, toInt64(toUInt16(min(min_date))), count(), max(name) FROM " + from +
                                  " AND active GROUP BY partition_id" + settings,
                              &error)) {
    if (f.size() < 4) continue;
    if (Int(f[2]) > 1) split[f[0]] = Int(f[1]);
    list.lines.push_back(f[0] + '\t' + f[2] + '\t' + f[3]);
  }
  list.ok = error.empty();
  std::sort(list.lines.begin(), list.lines.end());
  for (const auto& [partition, day] : split) list.split.push_back({day, partition});
  return list;
}

bool ClickHouseEventStore::Compact(int64_t beforeDay, std::string* error) {
  const PartsList parts = ListParts();
  if (!parts.ok) {
    if (error) *error = "cannot list the parts: " + lastError();
    return false;
  }
  // A merge of a large day outlasts a read-out's time limit.
  clickhouse::Http http(http_.address(), {}, 30 * 60 * 1000);
  // On a cluster the statement goes to every server of it (a replica hands it to its shard's
  // leader); the Distributed table itself cannot be optimized.
  const std::string table =
      cluster_.empty() ? "events" : local_database_ + "." + local_table_ + " ON CLUSTER " + cluster_;
  for (const auto& d : parts.split) {
    if (d.day >= beforeDay) continue;
    const auto r = http.Run("OPTIMIZE TABLE " + table + " PARTITION ID " + clickhouse::Quote(d.partition) + " FINAL");
    if (!r.ok()) {
      if (error) *error = "cannot compact day " + DateText(d.day) + ": " + r.error;
      return false;
    }
  }
  return true;
}

std::vector<LevelPlay> ClickHouseEventStore::Levels() {
  // The sums must not see copies of an id waiting for a merge. Days held in one part are
  // summed plainly; the others (after Compact only the last day or two, and days that got
  // late events) are folded to one row per id first. Grouping by the id's hash folds them
  // several times faster than FINAL, which merges the sorted strings in one stream; copies
  // of an id are the same event, so any of them gives its values.
  //
  // An insert can add a part to a day between the list and the sums, and a copy in it would
  // be summed twice; so the parts are listed again afterwards, and the sums are taken again if
  // any day summed plainly changed its parts meanwhile. After a few such rounds every day is
  // folded, which needs no list.
  const std::string where = "WHERE name IN ('level_start', 'level_end') AND level > 0";
  const std::string sums =
      "SELECT level, countIf(name = 'level_end' AND result = 'win' AND video = 0), "
      "sumIf(bumps, name = 'level_end' AND result = 'win' AND video = 0), "
      "countIf(name = 'level_start'), sumIf(tiles, name = 'level_start'), sumIf(video, name = 'level_end') FROM events " +
      where;
  auto folded = [&](const std::string& days) {
    return "SELECT lv, sum(w), sum(wb), sum(st), sum(t), sum(v) FROM (SELECT any(level) AS lv, "
           "any(name = 'level_end' AND result = 'win' AND video = 0) AS w, "
           "any(if(name = 'level_end' AND result = 'win' AND video = 0, bumps, 0)) AS wb, "
           "any(name = 'level_start') AS st, any(if(name = 'level_start', tiles, 0)) AS t, "
           "any(if(name = 'level_end', video, 0)) AS v FROM events " +
           where + days + " GROUP BY uid) GROUP BY lv";
  };
  // The lines of a list for the days `parts` did not hold in several parts.
  auto plain_days = [](const PartsList& list, const PartsList& parts) {
    std::set<std::string> skip;
    for (const auto& d : parts.split) skip.insert(d.partition);
    std::vector<std::string> out;
    for (const auto& line : list.lines)
      if (!skip.count(line.substr(0, line.find('\t')))) out.push_back(line);
    return out;
  };
  constexpr int kListedRounds = 3;
  std::map<int64_t, std::array<int64_t, 5>> by;
  for (int round = 0;; ++round) {
    const PartsList parts = round < kListedRounds ? ListParts() : PartsList{};
    if (levels_hook_) levels_hook_();
    const std::string list = Joined(parts.split, [](const SplitDay& d) { return std::to_string(d.day); });
    std::vector<std::string> queries;
    if (!parts.ok) {
      queries.push_back(folded(""));  // which days are merged is unknown: fold all
    } else if (parts.split.empty()) {
      queries.push_back(sums + " GROUP BY level");
    } else {
      queries.push_back(sums + " AND toUInt16(day) NOT IN (" + list + ") GROUP BY level");
      queries.push_back(folded(" AND toUInt16(day) IN (" + list + ")"));
    }
    std::vector<std::future<std::vector<std::vector<std::string>>>> answers;
    for (const auto& q : queries) answers.push_back(std::async(std::launch::async, [this, q] { return Select(q); }));
    by.clear();
    for (auto& answer : answers) {
      for (const auto& f : answer.get()) {
        if (f.size() < 6) continue;
        auto& a = by[Int(f[0])];
        for (size_t i = 0; i < 5; ++i) a[i] += Int(f[i + 1]);
      }
    }
    if (!parts.ok) break;
    const PartsList after = ListParts();
    if (after.ok && plain_days(after, parts) == plain_days(parts, parts)) break;
  }
  std::vector<LevelPlay> out;
  for (const auto& [level, a] : by) {
    LevelPlay l;
    l.level = level;
    l.wins = a[0];
    l.winBumps = a[1];
    l.tiles = a[2] > 0 ? static_cast<double>(a[3]) / static_cast<double>(a[2]) : 0;
    l.videos = a[4];
    out.push_back(l);
  }
  return out;
}

AdCounts ClickHouseEventStore::Ads() {
  AdCounts a;
  const auto rows = Select(
      "SELECT uniqExact(sid), uniqExactIf(uid, name = 'interstitial_impression'), "
      "uniqExactIf(uid, name = 'rewarded_impression') FROM events");
  if (!rows.empty() && rows[0].size() >= 3) {
    a.sessions = Int(rows[0][0]);
    a.interstitials = Int(rows[0][1]);
    a.rewarded = Int(rows[0][2]);
  }
  return a;
}

std::vector<EventRow> ClickHouseEventStore::Recent(int limit) {
  std::vector<EventRow> out;
  if (limit <= 0) return out;
  // The newest rows, copies folded here: fetching a few more than asked for leaves enough
  // once the rare copies are dropped; if not, ask again for more.
  for (int64_t fetch = static_cast<int64_t>(limit) * 2 + 16;; fetch *= 4) {
    const auto rows = Select(std::string("SELECT ") + kRowSelect + " FROM events ORDER BY time_ms DESC, id LIMIT " +
                             std::to_string(fetch));
    out.clear();
    std::unordered_set<std::string> seen;
    for (const auto& f : rows) {
      EventRow r = RowFrom(f);
      if (seen.insert(r.eventId).second) out.push_back(std::move(r));
      if (static_cast<int>(out.size()) == limit) break;
    }
    if (static_cast<int>(out.size()) == limit || static_cast<int64_t>(rows.size()) < fetch) return out;
  }
}

std::vector<EventRow> ClickHouseEventStore::All() {
  std::vector<EventRow> out;
  for (const auto& f : Select(std::string("SELECT ") + kRowSelect + " FROM events FINAL ORDER BY time_ms, id"))
    out.push_back(RowFrom(f));
  return out;
}

std::vector<std::string> ClusterSchema(const std::string& database, const std::string& cluster) {
  return {
      "CREATE DATABASE IF NOT EXISTS " + database,
      "CREATE TABLE IF NOT EXISTS " + database + ".events_local (" + kColumns +
          ") ENGINE = ReplicatedReplacingMergeTree('/clickhouse/tables/{shard}/" + database +
          "/events', '{replica}') " + kOrder,
      "CREATE TABLE IF NOT EXISTS " + database + ".events (" + kDistributedColumns + ") ENGINE = Distributed(" +
          cluster + ", " + database + ", events_local, cityHash64(id))",
  };
}

bool CreateClusterSchema(const std::string& url, const std::string& cluster, std::string* error) {
  clickhouse::Address address;
  if (!clickhouse::ParseAddress(url, &address, error)) return false;
  if (!clickhouse::IsIdentifier(cluster)) {
    if (error) *error = "the cluster name must be letters, digits and '_'";
    return false;
  }
  clickhouse::Http http(address);
  for (const auto& sql : ClusterSchema(address.database, cluster)) {
    const auto r = http.Run(sql, false);
    if (!r.ok()) {
      if (error) *error = r.error;
      return false;
    }
  }
  return true;
}

}  // namespace studio
