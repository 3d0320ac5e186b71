// The event store on ClickHouse against one real clickhouse-server started here, and the same
// store cases on SQLite beside it: both stores must give the dashboard the same numbers.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fleet/fleet.h"
#include "service.h"
#include "store/clickhouse/clickhouse_event_store.h"
#include "store/clickhouse/clickhouse_http.h"
#include "store/event_store.h"
#include "support/child_process.h"
#include "support/clickhouse_server.h"
#include "support/temp_dir.h"
#include "telemetry/batch.h"

namespace {

using studio::EventRow;
using telemetry::Param;

// One server for the whole program; every test takes a database of its own.
test_clickhouse::Server* g_server = nullptr;

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_server = new test_clickhouse::Server(); }
  void TearDown() override {
    delete g_server;
    g_server = nullptr;
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

std::string FreshDatabase() {
  static std::atomic<int> n{0};
  return "t" + std::to_string(getpid()) + "_" + std::to_string(n++);
}

studio::clickhouse::Address AddressOf(const std::string& db) {
  return {"127.0.0.1", g_server->http_port(), db};
}

constexpr int64_t kDay = 20000;  // an ordinary UTC day

// One event of install `install`, on day kDay + `day`, `order` seconds into it.
struct Ev {
  const char* id;
  const char* install;
  const char* session;
  int day;
  int order;
  const char* name;
  std::vector<Param> params;
};

EventRow Row(const Ev& e) {
  telemetry::Event ev;
  ev.id = e.id;
  ev.session = e.session;
  ev.timeMs = (kDay + e.day) * 86400000LL + e.order * 1000LL;
  ev.name = e.name;
  ev.params = e.params;
  return studio::RowOf(ev, e.install);
}

std::vector<Param> Start(int64_t level, int64_t tiles) { return {{"level", level}, {"tiles", tiles}}; }
std::vector<Param> End(int64_t level, const char* result, int64_t bumps, int64_t video) {
  return {{"level", level}, {"result", std::string(result)}, {"bumps", bumps}, {"taps", int64_t{9}},
          {"seconds", 12.5},  {"stars", int64_t{3}},            {"video", video}};
}

// Three players over a week, with every figure below counted by hand.
std::vector<EventRow> KnownEvents() {
  const std::vector<Ev> evs = {
      {"a1", "A", "sA1", 0, 1, "session_start", {}},
      {"a2", "A", "sA1", 0, 2, "level_start", Start(1, 4)},
      {"a3", "A", "sA1", 0, 3, "level_end", End(1, "win", 2, 0)},
      {"a4", "A", "sA1", 0, 4, "level_start", Start(2, 6)},
      {"a5", "A", "sA1", 0, 5, "level_end", End(2, "lose", 5, 0)},
      {"a6", "A", "sA1", 0, 6, "interstitial_impression", {}},
      {"b1", "B", "sB1", 0, 7, "session_start", {}},
      {"b2", "B", "sB1", 0, 8, "level_start", Start(1, 4)},
      {"b3", "B", "sB1", 0, 9, "level_end", End(1, "win", 4, 0)},
      {"a7", "A", "sA2", 1, 1, "session_start", {}},
      {"a8", "A", "sA2", 1, 2, "level_start", Start(2, 6)},
      {"a9", "A", "sA2", 1, 3, "level_end", End(2, "win", 1, 1)},  // the hint's video solved it
      {"a10", "A", "sA2", 1, 4, "rewarded_impression", {}},
      {"c1", "C", "sC1", 1, 5, "session_start", {}},
      {"c2", "C", "sC1", 1, 6, "level_start", Start(1, 4)},
      {"c3", "C", "sC1", 1, 7, "level_end", End(1, "lose", 7, 0)},
      {"b4", "B", "sB2", 7, 1, "session_start", {}},
      {"b5", "B", "sB2", 7, 2, "level_start", Start(2, 6)},
  };
  std::vector<EventRow> rows;
  for (const auto& e : evs) rows.push_back(Row(e));
  return rows;
}

void ExpectKnownFigures(studio::EventStore& store) {
  EXPECT_EQ(store.CountEvents(), 18);

  const auto days = store.DailyCounts();
  ASSERT_EQ(days.size(), 3u);
  const int64_t want_days[3][4] = {{kDay, 2, 2, 9}, {kDay + 1, 2, 2, 7}, {kDay + 7, 1, 1, 2}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(days[i].day, want_days[i][0]) << i;
    EXPECT_EQ(days[i].players, want_days[i][1]) << i;
    EXPECT_EQ(days[i].sessions, want_days[i][2]) << i;
    EXPECT_EQ(days[i].events, want_days[i][3]) << i;
  }

  // A and B started on day 0, C on day 1; A came back on day 1, B on day 7.
  const auto ret = store.Return(kDay + 7);
  EXPECT_EQ(ret.day1Cohort, 3);
  EXPECT_EQ(ret.day1Returned, 1);
  EXPECT_EQ(ret.day7Cohort, 2);
  EXPECT_EQ(ret.day7Returned, 1);

  const auto funnel = store.Funnel();
  ASSERT_EQ(funnel.size(), 2u);
  EXPECT_EQ(funnel[0].level, 1);
  EXPECT_EQ(funnel[0].reached, 3);
  EXPECT_EQ(funnel[0].won, 2);
  EXPECT_EQ(funnel[0].lost, 1);
  EXPECT_EQ(funnel[0].stopped, 1);  // C
  EXPECT_EQ(funnel[1].level, 2);
  EXPECT_EQ(funnel[1].reached, 2);
  EXPECT_EQ(funnel[1].won, 1);
  EXPECT_EQ(funnel[1].lost, 1);
  EXPECT_EQ(funnel[1].stopped, 2);  // A and B

  const auto levels = store.Levels();
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].level, 1);
  EXPECT_EQ(levels[0].wins, 2);
  EXPECT_EQ(levels[0].winBumps, 6);
  EXPECT_DOUBLE_EQ(levels[0].tiles, 4);
  EXPECT_EQ(levels[0].videos, 0);
  EXPECT_EQ(levels[1].level, 2);
  EXPECT_EQ(levels[1].wins, 0);  // its only win came from the video
  EXPECT_EQ(levels[1].winBumps, 0);
  EXPECT_DOUBLE_EQ(levels[1].tiles, 6);
  EXPECT_EQ(levels[1].videos, 1);

  const auto ads = store.Ads();
  EXPECT_EQ(ads.sessions, 5);
  EXPECT_EQ(ads.interstitials, 1);
  EXPECT_EQ(ads.rewarded, 1);

  const auto recent = store.Recent(3);
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].eventId, "b5");
  EXPECT_EQ(recent[1].eventId, "b4");
  EXPECT_EQ(recent[2].eventId, "c3");
}

// The same cases on both stores.
class Stores : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_server && g_server->ok()) << "clickhouse-server did not start (scripts/install-deps installs it)";
    std::string url = GetParam() == "sqlite" ? "sqlite:" + dir_.File("events.sqlite") : g_server->Url(FreshDatabase());
    std::string error;
    store_ = studio::OpenEventStore(url, dir_.path(), &error);
    ASSERT_TRUE(store_) << error;
  }
  TempDir dir_;
  std::unique_ptr<studio::EventStore> store_;
};

TEST_P(Stores, GiveTheDashboardTheFiguresCountedByHand) {
  const auto r = store_->Insert(KnownEvents());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.stored, 18);
  EXPECT_EQ(r.duplicates, 0);
  ExpectKnownFigures(*store_);
}

TEST_P(Stores, KeepARepeatedIdOnce) {
  auto rows = KnownEvents();
  ASSERT_TRUE(store_->Insert(rows).ok);

  // The whole batch again: nothing new.
  auto again = store_->Insert(rows);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.stored, 0);
  EXPECT_EQ(again.duplicates, 18);

  // Old ids beside a new one, and the new one twice in the same batch.
  EventRow fresh = Row({"d1", "D", "sD1", 2, 1, "session_start", {}});
  std::vector<EventRow> mixed = {rows[0], fresh, rows[5], fresh};
  auto m = store_->Insert(mixed);
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_EQ(m.stored, 1);
  EXPECT_EQ(m.duplicates, 3);
  EXPECT_EQ(store_->CountEvents(), 19);
  EXPECT_EQ(store_->Ads().sessions, 6);
}

TEST_P(Stores, GiveBackEveryStoredValueUnchanged) {
  // Texts a player's device could send in a parameter, and ids the store must not trust.
  const std::vector<std::string> texts = {"it's",     "back\\slash", "\\'",  "line\nbreak", "tab\there",
                                          "'); DROP TABLE events; --", "\xe2\x82\xac uro", "{x:String}"};
  std::vector<EventRow> rows;
  for (size_t i = 0; i < texts.size(); ++i) {
    Ev e{"", "P", "sP", 0, static_cast<int>(i), "ad_impression",
         {{"ad_platform", std::string("Admob")}, {"ad_source", std::string("Admob")}, {"ad_unit_name", texts[i]},
          {"ad_format", texts[i]}, {"value", 0.25 * static_cast<double>(i)}, {"currency", std::string("USD")}}};
    EventRow row = Row(e);
    row.eventId = "x" + std::to_string(i) + texts[i];
    rows.push_back(row);
  }
  ASSERT_TRUE(store_->Insert(rows).ok);
  const auto all = store_->All();
  ASSERT_EQ(all.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(all[i].eventId, rows[i].eventId);
    EXPECT_EQ(all[i].adFormat, texts[i]);
    EXPECT_EQ(all[i].params, rows[i].params);
    EXPECT_EQ(all[i].timeMs, rows[i].timeMs);
    EXPECT_EQ(all[i].day, kDay);
  }
  // Ids with quotes are looked up as themselves: all of them are repeats now.
  const auto again = store_->Insert(rows);
  EXPECT_EQ(again.stored, 0);
  EXPECT_EQ(again.duplicates, static_cast<int64_t>(rows.size()));
}

// A device's clock can say anything the batch format allows (up to 2^53 ms, far past the
// years a column store's dates hold). Such an event is kept with its own time, and it never
// costs the batches it travels with their place.
TEST_P(Stores, KeepAnEventStampedFarAwayBesideTheOthersInItsInsert) {
  std::vector<EventRow> rows = KnownEvents();
  EventRow far = Row({"far", "F", "sF", 0, 1, "session_start", {}});
  far.timeMs = int64_t{1} << 53;
  far.day = far.timeMs / 86400000;
  EventRow early = Row({"early", "F", "sF", 0, 2, "session_start", {}});
  early.timeMs = 1;
  early.day = 0;
  rows.push_back(far);
  rows.push_back(early);
  const auto r = store_->Insert(rows);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.stored, 20);
  EXPECT_EQ(store_->CountEvents(), 20);
  EXPECT_EQ(store_->Ads().sessions, 6);
  std::map<std::string, int64_t> times;
  for (const auto& e : store_->All()) times[e.eventId] = e.timeMs;
  EXPECT_EQ(times["far"], int64_t{1} << 53);
  EXPECT_EQ(times["early"], 1);
  // And it is recognised as itself when it comes again.
  const auto again = store_->Insert({far, early});
  EXPECT_EQ(again.stored, 0);
  EXPECT_EQ(again.duplicates, 2);
}

TEST_P(Stores, KeepEachIdOnceWhenCollectorsRaceWithTheSameBatches) {
  // Eight senders retrying overlapping batches at once, as collectors behind a balancer do.
  constexpr int kSenders = 8, kBatches = 12, kPerBatch = 40, kIds = 300;
  std::vector<std::thread> threads;
  std::atomic<int64_t> stored{0}, duplicates{0}, failed{0};
  for (int t = 0; t < kSenders; ++t) {
    threads.emplace_back([&, t] {
      for (int b = 0; b < kBatches; ++b) {
        std::vector<EventRow> rows;
        for (int k = 0; k < kPerBatch; ++k) {
          const int n = (t * 37 + b * 53 + k * 7) % kIds;
          const std::string id = std::string("r").append(std::to_string(n));
          rows.push_back(Row({id.c_str(), "R", "sR", n % 3, n, "session_start", {}}));
        }
        const auto r = store_->Insert(rows);
        if (!r.ok) ++failed;
        stored += r.stored;
        duplicates += r.duplicates;
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<int> sent;
  for (int t = 0; t < kSenders; ++t)
    for (int b = 0; b < kBatches; ++b)
      for (int k = 0; k < kPerBatch; ++k) sent.insert((t * 37 + b * 53 + k * 7) % kIds);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(stored + duplicates, kSenders * kBatches * kPerBatch);
  // Inserts running side by side may each take an id the other is adding (collectors in
  // separate processes always can); what must never happen is an id called a repeat and
  // not stored.
  EXPECT_GE(stored, static_cast<int64_t>(sent.size()));
  EXPECT_EQ(store_->CountEvents(), static_cast<int64_t>(sent.size()));
  EXPECT_EQ(static_cast<int64_t>(store_->All().size()), static_cast<int64_t>(sent.size()));
}

INSTANTIATE_TEST_SUITE_P(BothStores, Stores, ::testing::Values("sqlite", "clickhouse"),
                         [](const auto& p) { return p.param; });

// ---- ClickHouse only --------------------------------------------------------------------

class ClickHouse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_server && g_server->ok()) << "clickhouse-server did not start (scripts/install-deps installs it)";
    db_ = FreshDatabase();
    std::string error;
    store_ = studio::ClickHouseEventStore::Open(g_server->Url(db_), &error);
    ASSERT_TRUE(store_) << error;
  }
  std::string db_;
  std::unique_ptr<studio::ClickHouseEventStore> store_;
};

TEST_F(ClickHouse, CountsCopiesInUnmergedPartsOnce) {
  // Two collectors racing with the same retried batch both get past the look-up; the copies
  // sit in separate parts until a merge, and the figures must not see them.
  studio::clickhouse::Http http(AddressOf(db_));
  ASSERT_TRUE(http.Run("SYSTEM STOP MERGES").ok());
  const auto rows = KnownEvents();
  const std::string json = studio::ClickHouseEventStore::JsonRows(rows);
  for (int copy = 0; copy < 3; ++copy) ASSERT_TRUE(http.InsertJsonRows("events", json).ok());
  EXPECT_EQ(store_->CountRows(), 3 * 18);
  ExpectKnownFigures(*store_);
  EXPECT_EQ(store_->All().size(), 18u);
  ASSERT_TRUE(http.Run("SYSTEM START MERGES").ok());

  // Once merged, one row per id is left.
  ASSERT_TRUE(http.Run("OPTIMIZE TABLE events FINAL").ok());
  EXPECT_EQ(store_->CountRows(), 18);
  ExpectKnownFigures(*store_);
}

// Parts of each day of the table `table`, as the server lists them.
std::map<int64_t, int64_t> PartsByDay(studio::clickhouse::Http& http, const std::string& table) {
  std::map<int64_t, int64_t> out;
  const auto r = http.Run("SELECT toInt64(toUInt16(min_date)), count() FROM system.parts WHERE database = currentDatabase() "
                          "AND table = " + studio::clickhouse::Quote(table) + " AND active GROUP BY min_date FORMAT TabSeparated");
  for (const auto& f : studio::clickhouse::ParseTsv(r.body))
    if (f.size() == 2) out[std::stoll(f[0])] = std::stoll(f[1]);
  return out;
}

TEST_F(ClickHouse, CompactsClosedDaysAndCountsALateCopyOnce) {
  studio::clickhouse::Http http(AddressOf(db_));
  ASSERT_TRUE(http.Run("SYSTEM STOP MERGES").ok());
  const std::string json = studio::ClickHouseEventStore::JsonRows(KnownEvents());
  for (int copy = 0; copy < 3; ++copy) ASSERT_TRUE(http.InsertJsonRows("events", json).ok());
  ASSERT_TRUE(http.Run("SYSTEM START MERGES").ok());

  // Days 0 and 1 are closed, day 7 is not: it keeps its three parts.
  std::string error;
  ASSERT_TRUE(store_->Compact(kDay + 7, &error)) << error;
  EXPECT_EQ(PartsByDay(http, "events"), (std::map<int64_t, int64_t>{{kDay, 1}, {kDay + 1, 1}, {kDay + 7, 3}}));
  EXPECT_EQ(store_->CountRows(), 9 + 7 + 3 * 2);
  ExpectKnownFigures(*store_);

  // A device that was offline sends a day-0 win late, and a collector's retry copies an old
  // day-0 win beside it: the compacted day is in two parts again until the next compaction.
  ASSERT_TRUE(http.Run("SYSTEM STOP MERGES").ok());
  const EventRow late = Row({"a11", "A", "sA1", 0, 20, "level_end", End(1, "win", 3, 0)});
  const EventRow copy = KnownEvents()[2];  // a3: A's win of level 1 with 2 bumps
  ASSERT_EQ(copy.eventId, "a3");
  ASSERT_TRUE(http.InsertJsonRows("events", studio::ClickHouseEventStore::JsonRows({late, copy})).ok());
  auto expect_late_counted_once = [&] {
    EXPECT_EQ(store_->CountEvents(), 19);
    const auto levels = store_->Levels();
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].wins, 3);
    EXPECT_EQ(levels[0].winBumps, 2 + 4 + 3);
    EXPECT_DOUBLE_EQ(levels[0].tiles, 4);
    EXPECT_EQ(levels[1].wins, 0);
    EXPECT_EQ(levels[1].videos, 1);
    const auto funnel = store_->Funnel();
    ASSERT_EQ(funnel.size(), 2u);
    EXPECT_EQ(funnel[0].won, 2);  // A had won level 1 already
    EXPECT_EQ(funnel[0].reached, 3);
  };
  expect_late_counted_once();
  ASSERT_TRUE(http.Run("SYSTEM START MERGES").ok());
  ASSERT_TRUE(store_->Compact(kDay + 7, &error)) << error;
  EXPECT_EQ(PartsByDay(http, "events")[kDay], 1);
  EXPECT_EQ(store_->CountRows(), 9 + 1 + 7 + 3 * 2);
  expect_late_counted_once();
}

// An insert can land between the store's look at the parts and its sums. Each case's hook
// runs there; the sums must still count every id once.
TEST(ClickHouseLevels, CountAnIdOnceWhenItsCopyArrivesWhileTheyAreSummed) {
  ASSERT_TRUE(g_server && g_server->ok());
  const EventRow copy = KnownEvents()[2];  // a3: A's win of level 1 with 2 bumps, on day 0
  ASSERT_EQ(copy.eventId, "a3");
  const EventRow fresh = Row({"d1", "B", "sB3", 3, 1, "level_end", End(1, "win", 5, 0)});
  struct Case {
    const char* what;
    std::vector<EventRow> inserts;  // each in an insert (a part) of its own
    bool every_time;                // the hook inserts on every call, not only the first
    int64_t wins, win_bumps;
  };
  const Case cases[] = {
      {"a copy beside a day's one part", {copy}, false, 2, 2 + 4},
      {"two copies of a new event on a day that had no parts", {fresh, fresh}, false, 3, 2 + 4 + 5},
      {"a copy on every look", {copy}, true, 2, 2 + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db = FreshDatabase();
    std::string error;
    auto store = studio::ClickHouseEventStore::Open(g_server->Url(db), &error);
    ASSERT_TRUE(store) << error;
    studio::clickhouse::Http http(AddressOf(db));
    ASSERT_TRUE(http.InsertJsonRows("events", studio::ClickHouseEventStore::JsonRows(KnownEvents())).ok());
    ASSERT_TRUE(http.Run("SYSTEM STOP MERGES").ok());
    int calls = 0;
    store->SetLevelsHookForTest([&] {
      if (calls++ > 0 && !c.every_time) return;
      for (const auto& row : c.inserts)
        ASSERT_TRUE(http.InsertJsonRows("events", studio::ClickHouseEventStore::JsonRows({row})).ok());
    });
    const auto levels = store->Levels();
    ASSERT_TRUE(http.Run("SYSTEM START MERGES").ok());
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].wins, c.wins);
    EXPECT_EQ(levels[0].winBumps, c.win_bumps);
    EXPECT_EQ(levels[1].videos, 1);
    EXPECT_GE(calls, 2) << "the sums were taken once, before the parts changed under them";
  }
}

// A cluster's shape on the one server: `events` Distributed over a local table, through the
// server's own one-shard cluster (tests/support/clickhouse_server.h). The store finds the
// local table behind it and counts that table's parts.
TEST(ClickHouseCluster, FoldsCopiesInTheLocalTablesParts) {
  ASSERT_TRUE(g_server && g_server->ok());
  const std::string db = FreshDatabase();
  studio::clickhouse::Http http(AddressOf(db));
  ASSERT_TRUE(http.Run("CREATE DATABASE " + db, false).ok());
  const auto schema = studio::ClusterSchema(db, test_clickhouse::kSelfCluster);
  ASSERT_EQ(schema.size(), 3u);
  // Without ZooKeeper the local table cannot be replicated; it is the same table otherwise.
  std::string local = schema[1];
  const size_t engine = local.find("ENGINE = Replicated");
  ASSERT_NE(engine, std::string::npos) << local;
  const size_t order = local.find(" PARTITION BY");
  local = local.substr(0, engine) + "ENGINE = ReplacingMergeTree()" + local.substr(order);
  ASSERT_TRUE(http.Run(local).ok()) << local;
  const auto made = http.Run(schema[2]);
  ASSERT_TRUE(made.ok()) << made.error;

  std::string error;
  auto store = studio::ClickHouseEventStore::Open(g_server->Url(db), &error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(http.Run("SYSTEM STOP MERGES").ok());
  const std::string json = studio::ClickHouseEventStore::JsonRows(KnownEvents());
  for (int copy = 0; copy < 2; ++copy) ASSERT_TRUE(http.InsertJsonRows("events_local", json).ok());
  EXPECT_EQ(store->CountRows(), 2 * 18);
  ExpectKnownFigures(*store);
  ASSERT_TRUE(http.Run("SYSTEM START MERGES").ok());
  ASSERT_TRUE(http.Run("OPTIMIZE TABLE events_local FINAL").ok());
  EXPECT_EQ(store->CountRows(), 18);
  ExpectKnownFigures(*store);
}

TEST_F(ClickHouse, ReportsAFailedInsertAndClaimsNothing) {
  studio::clickhouse::Http http(AddressOf(db_));
  ASSERT_TRUE(http.Run("DROP TABLE events").ok());
  const auto r = store_->Insert(KnownEvents());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.stored, 0);
  EXPECT_NE(r.error.find("events"), std::string::npos) << r.error;
}

TEST(ClickHouseOpen, RefusesBadAddressesAndSaysWhy) {
  struct Case {
    const char* url;
    const char* why;  // a part of the error
  } cases[] = {
      {"http://127.0.0.1:8123/db", "clickhouse://"},
      {"clickhouse://127.0.0.1:8123", "no database"},
      {"clickhouse://127.0.0.1:8123/", "database"},
      {"clickhouse://127.0.0.1:8123/my-db", "database"},
      {"clickhouse://127.0.0.1:8123/db;DROP", "database"},
      {"clickhouse://127.0.0.1:0/db", "port"},
      {"clickhouse://127.0.0.1:99999/db", "port"},
      {"clickhouse://127.0.0.1:80x/db", "port"},
      {"clickhouse://:8123/db", "host"},
      {"clickhouse://user@host:8123/db", "host"},
      {"clickhouse://host/../x:8123/db", "database"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(studio::ClickHouseEventStore::Open(c.url, &error), nullptr) << c.url;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.url << ": " << error;
  }
  studio::clickhouse::Address a;
  ASSERT_TRUE(studio::clickhouse::ParseAddress("clickhouse://ch-1.example:9000/hexodus_2", &a, nullptr));
  EXPECT_EQ(a.host, "ch-1.example");
  EXPECT_EQ(a.port, 9000);
  EXPECT_EQ(a.database, "hexodus_2");
  ASSERT_TRUE(studio::clickhouse::ParseAddress("clickhouse://localhost/hexodus", &a, nullptr));
  EXPECT_EQ(a.port, 8123);
}

TEST(ClickHouseOpen, SaysSoWhenNoServerAnswers) {
  std::string error;
  const int port = test_clickhouse::FreePort();
  EXPECT_EQ(studio::ClickHouseEventStore::Open("clickhouse://127.0.0.1:" + std::to_string(port) + "/x", &error),
            nullptr);
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST(ClickHouseQuote, EveryTextComesBackFromTheServerAsItWent) {
  ASSERT_TRUE(g_server && g_server->ok());
  studio::clickhouse::Http http({"127.0.0.1", g_server->http_port(), "default"});
  std::string all_bytes;
  for (int c = 1; c < 256; ++c) all_bytes += static_cast<char>(c);
  const std::vector<std::string> texts = {"",  "plain", "it's", "\\", "\\'", "'\\", "a\\'; SELECT 1; --",
                                          "\t\n\r", std::string("nul\0byte", 8), "\xe2\x82\xac", all_bytes};
  for (const auto& t : texts) {
    const auto r = http.Run("SELECT " + studio::clickhouse::Quote(t) + " FORMAT TabSeparated");
    ASSERT_TRUE(r.ok()) << r.error;
    const auto rows = studio::clickhouse::ParseTsv(r.body);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 1u);
    EXPECT_EQ(rows[0][0], t);
  }
}

}  // namespace

// ---- a short fleet through the real service, on both stores --------------------------------

class Fleet : public ::testing::TestWithParam<std::string> {};

namespace {

// A fleet of a few players over the real catalogue.
studio::fleet::Options SmallFleet(int players, int days, uint64_t seed) {
  studio::fleet::Options o;
  o.players = players;
  o.days = days;
  o.seed = seed;
  o.content = HEXODUS_SOURCE_DIR "/content";
  return o;
}

}  // namespace

TEST_P(Fleet, StoresWhatItAcknowledgedOnceAndTheDashboardAddsUpAsItDoes) {
  ASSERT_TRUE(g_server && g_server->ok());
  TempDir dir;
  studio::ServiceOptions options;
  options.port = 0;
  options.dataDir = dir.File("studio");
  options.storeUrl = GetParam() == "sqlite" ? "" : g_server->Url(FreshDatabase());
  options.keys = {"fleet-signing-key-for-tests"};
  options.eventsPerMinute = 1e9;
  std::string error;
  auto service = studio::Service::Create(options, &error);
  ASSERT_TRUE(service) << error;
  ASSERT_TRUE(service->Start(&error)) << error;

  studio::fleet::Options o = SmallFleet(24, 5, 7);
  o.threads = 4;
  o.collectors = {"http://127.0.0.1:" + std::to_string(service->port())};
  o.key = options.keys[0];
  o.ackLog = dir.File("acks.txt");
  studio::fleet::Report report;
  ASSERT_TRUE(studio::fleet::Run(o, &report, &error)) << error;
  EXPECT_GT(report.acknowledged, 200);
  EXPECT_EQ(report.acknowledged, report.events);
  EXPECT_EQ(report.refused + report.givenUp, 0);

  // Exactly the acknowledged ids are stored, each once.
  std::multiset<std::string> acked;
  std::ifstream log(o.ackLog);
  for (std::string line; std::getline(log, line);) acked.insert(line);
  EXPECT_EQ(static_cast<int64_t>(acked.size()), report.acknowledged);
  std::multiset<std::string> stored;
  for (const auto& e : service->store().All()) stored.insert(e.eventId);
  EXPECT_EQ(stored, acked);

  auto& store = service->store();
  EXPECT_EQ(store.CountEvents(), report.acknowledged);
  const auto ads = store.Ads();
  EXPECT_EQ(ads.sessions, report.sessions);
  EXPECT_EQ(ads.interstitials, report.interstitials);
  EXPECT_EQ(ads.rewarded, report.rewarded);
  const auto funnel = store.Funnel();
  ASSERT_EQ(funnel.size(), report.levels.size());
  for (const auto& f : funnel) {
    const auto& t = report.levels.at(f.level);
    EXPECT_EQ(f.reached, t.reached) << f.level;
    EXPECT_EQ(f.won, t.won) << f.level;
    EXPECT_EQ(f.lost, t.lost) << f.level;
    EXPECT_EQ(f.stopped, t.stopped) << f.level;
  }
  for (const auto& l : store.Levels()) {
    const auto& t = report.levels.at(l.level);
    EXPECT_EQ(l.wins, t.wins) << l.level;
    EXPECT_EQ(l.winBumps, t.winBumps) << l.level;
    EXPECT_EQ(l.videos, t.videos) << l.level;
  }
  // Players of every kind: some gave up on a level, some needed the video, some went far.
  int64_t lost = 0, videos = 0, deepest = 0;
  for (const auto& [level, t] : report.levels) {
    lost += t.lost;
    videos += t.videos;
    if (t.reached > 0) deepest = level;
  }
  EXPECT_GT(lost, 0);
  EXPECT_GT(videos, 0);
  EXPECT_GE(deepest, 10);
  service->Stop();
}

TEST(FleetRun, IsTheSameFleetForTheSameSeed) {
  TempDir dir;
  studio::fleet::Options o = SmallFleet(10, 4, 3);
  auto rows = [&](const std::string& file) {
    o.rowsOut = dir.File(file);
    studio::fleet::Report r;
    std::string error;
    EXPECT_TRUE(studio::fleet::Run(o, &r, &error)) << error;
    std::ifstream in(o.rowsOut);
    std::multiset<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
  };
  const auto a = rows("a.json"), b = rows("b.json");
  EXPECT_GT(a.size(), 50u);
  EXPECT_EQ(a, b);
  o.seed = 4;
  EXPECT_NE(rows("c.json"), a);
}

// The fleet's players live one calendar, as an audience does: whatever thread sends them,
// no event of a day goes out before every event of the days before it (the server then gets
// inserts of a day or two, not of every day at once).
TEST(FleetRun, SendsTheDaysInOrderAcrossItsThreads) {
  TempDir dir;
  studio::fleet::Options o = SmallFleet(60, 8, 11);
  o.threads = 6;
  o.rowsOut = dir.File("rows.json");
  studio::fleet::Report r;
  std::string error;
  ASSERT_TRUE(studio::fleet::Run(o, &r, &error)) << error;
  std::ifstream in(o.rowsOut);
  std::string last;
  std::set<std::string> days;
  int64_t lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    const std::string day = nlohmann::json::parse(line).at("day").get<std::string>();
    EXPECT_GE(day, last) << "line " << lines;  // ISO dates sort as text
    last = std::max(last, day);
    days.insert(day);
  }
  EXPECT_EQ(lines, r.events);
  EXPECT_GE(days.size(), 6u) << "the fleet played most of its days";
}

INSTANTIATE_TEST_SUITE_P(BothStores, Fleet, ::testing::Values("sqlite", "clickhouse"),
                         [](const auto& p) { return p.param; });

// A test killed from outside (a time-out's SIGKILL, a crash) takes the servers it started with
// it: nothing is left listening on the machine for the next run to trip over.
TEST(TestServers, EndWithTheTestThatStartedThem) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {  // stands for a test: starts a long-running "server", then is killed
    close(fds[0]);
    test_child::Child server({"sleep", "600"}, {}, "/dev/null");
    const pid_t pid = server.pid();
    if (write(fds[1], &pid, sizeof pid) != sizeof pid) _exit(1);
    pause();
    _exit(0);
  }
  close(fds[1]);
  pid_t server = 0;
  const bool told = read(fds[0], &server, sizeof server) == sizeof server;
  close(fds[0]);
  // Running: neither gone nor a zombie waiting for its new parent to reap it.
  const auto alive = [](pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
  };
  if (told) {
    for (int i = 0; i < 100 && !alive(server); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(alive(server));
  }
  kill(test, SIGKILL);
  waitpid(test, nullptr, 0);
  ASSERT_TRUE(told);
  bool gone = false;
  for (int i = 0; i < 250 && !gone; ++i) {
    gone = !alive(server);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "pid " << server << " outlived the test that started it";
  if (!gone) kill(server, SIGKILL);
}
