// The dashboard's two heaviest read-outs, the level funnel and bumps per level, over ten
// million events on both stores side by side: one real clickhouse-server started here and a
// SQLite file. The same events go into both, made by the databases themselves from one
// formula over the row number (ClickHouse from numbers(), SQLite from a recursive query), so
// filling them takes seconds, not a fleet's hours. The ClickHouse store's closed days are
// compacted once after the fill, as the service does now and then. Both stores must then
// give equal answers.
//
//   BENCH_STUDIO_EVENTS=1000000 build/release/bench/bench_studio_stores   # a smaller set
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/clickhouse/clickhouse_event_store.h"
#include "store/clickhouse/clickhouse_http.h"
#include "store/sqlite/sqlite_event_store.h"
#include "support/clickhouse_server.h"
#include "support/temp_dir.h"

namespace {

int64_t EventCount() {
  const char* n = std::getenv("BENCH_STUDIO_EVENTS");
  const long long v = n ? std::atoll(n) : 0;
  return v > 0 ? v : 10000000;
}

// Row x of the set, as SQL over an integer column `x`, written once for both dialects:
// 200 events per install, 40 per session, 30 days, levels 1 to 80, 70 % wins.
struct Formula {
  std::string concat(const std::string& a, const std::string& b, bool ch) const {
    return ch ? "concat(" + a + ", " + b + ")" : "(" + a + " || " + b + ")";
  }
  std::string str(const std::string& v, bool ch) const { return ch ? "toString(" + v + ")" : "CAST(" + v + " AS TEXT)"; }
  std::string cond(const std::string& c, const std::string& a, const std::string& b, bool ch) const {
    return ch ? "if(" + c + ", " + a + ", " + b + ")" : "CASE WHEN " + c + " THEN " + a + " ELSE " + b + " END";
  }
  std::string div(const std::string& a, int b, bool ch) const {
    return ch ? "intDiv(" + a + ", " + std::to_string(b) + ")" : "(" + a + " / " + std::to_string(b) + ")";
  }
  std::string Select(bool ch) const {
    const std::string x = "x";
    const std::string h = "((" + x + " * 2654435761) % 100)";
    const std::string day = "(20400 + (" + div(x, 40, ch) + " % 30))";
    const std::string kind = "(" + x + " % 10)";
    const std::string name = ch ? "multiIf(" + kind + " = 0, 'session_start', " + kind + " < 4, 'level_start', " + kind +
                                      " < 7, 'level_end', " + kind + " < 9, 'game_end', 'interstitial_impression')"
                                : "CASE WHEN " + kind + " = 0 THEN 'session_start' WHEN " + kind +
                                      " < 4 THEN 'level_start' WHEN " + kind + " < 7 THEN 'level_end' WHEN " + kind +
                                      " < 9 THEN 'game_end' ELSE 'interstitial_impression' END";
    const std::string level = cond(kind + " IN (1, 2, 3, 4, 5, 6, 7, 8)",
                                   "(1 + " + div("(" + x + " % 200)", 5, ch) + " + " + div(x, 200, ch) + " % 41)", "0", ch);
    const std::string result = cond(kind + " IN (4, 5, 6, 7, 8)", cond(h + " < 70", "'win'", "'lose'", ch), "''", ch);
    const std::string tiles = cond(kind + " IN (1, 2, 3)", "(4 + " + level + " % 60)", "0", ch);
    const std::string bumps = cond(kind + " IN (4, 5, 6)", "((" + x + " * 40503) % 13)", "0", ch);
    const std::string video = cond(kind + " IN (4, 5, 6) AND " + h + " >= 95", "1", "0", ch);
    const std::string id = concat("'e'", str(x, ch), ch);
    const std::string install = concat("'p'", str(div(x, 200, ch), ch), ch);
    const std::string session = concat("'s'", str(div(x, 40, ch), ch), ch);
    const std::string time = "(" + day + " * 86400000 + (" + x + " % 86400) * 1000)";
    if (ch)
      return "SELECT toDate(toUInt16(" + day + ")) AS day, toInt64(" + time + ") AS time_ms, " + id + " AS id, " + install +
             " AS install, " + session + " AS session, " + name + " AS name, toInt64(" + level + ") AS level, " +
             result + " AS result, toInt64(" + tiles + ") AS tiles, toInt64(" + bumps +
             ") AS bumps, toInt64(9) AS taps, toFloat64(12.5) AS seconds, toInt64(2) AS stars, toInt64(" + video +
             ") AS video, '' AS ad_format, '{}' AS params";
    return "SELECT " + id + ", " + install + ", " + session + ", " + time + ", " + day + ", " + name + ", " + level + ", " +
           result + ", " + tiles + ", " + bumps + ", 9, 12.5, 2, " + video + ", '', '{}'";
  }
};

struct Stores {
  TempDir dir;
  std::unique_ptr<test_clickhouse::Server> server;
  std::unique_ptr<studio::ClickHouseEventStore> clickhouse;
  std::unique_ptr<studio::SqliteEventStore> sqlite;
  double fill_clickhouse_s = 0, fill_sqlite_s = 0, compact_s = 0, parts = 0;
  std::string error;
};

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

Stores* Filled() {
  // Held until the program ends, when the server it started is stopped and its folder removed.
  static std::unique_ptr<Stores> s = [] {
    auto st = std::make_unique<Stores>();
    const int64_t n = EventCount();
    st->server = std::make_unique<test_clickhouse::Server>();
    if (!st->server->ok()) {
      st->error = "clickhouse-server did not start";
      return st;
    }
    st->clickhouse = studio::ClickHouseEventStore::Open(st->server->Url("bench"), &st->error);
    if (!st->clickhouse) return st;
    studio::clickhouse::Http http({"127.0.0.1", st->server->http_port(), "bench"}, {}, 600000);
    const std::string insert =
        "INSERT INTO events " + Formula().Select(true) + " FROM (SELECT number AS x FROM numbers(" + std::to_string(n) + "))";
    studio::clickhouse::Reply r;
    st->fill_clickhouse_s = Seconds([&] { r = http.Run(insert); });
    if (!r.ok()) {
      st->error = r.error;
      return st;
    }
    // The dashboard reads mostly past days, which the server may have merged into one part
    // each by then; give the background merges a minute before measuring (the parts left are
    // reported: the figures hold for them).
    const auto merge_end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < merge_end) {
      const auto p = http.Run(
          "SELECT count() - uniqExact(partition) FROM system.parts WHERE database = 'bench' AND table = 'events' AND active "
          "FORMAT TabSeparated");
      if (p.ok() && std::atoll(p.body.c_str()) == 0) break;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Then the closed days are compacted once, as the service does now and then.
    const int64_t today =
        std::chrono::duration_cast<std::chrono::hours>(std::chrono::system_clock::now().time_since_epoch()).count() / 24;
    bool compacted = false;
    st->compact_s = Seconds([&] { compacted = st->clickhouse->Compact(today - 1, &st->error); });
    if (!compacted) return st;
    {
      const auto p = http.Run(
          "SELECT count() FROM system.parts WHERE database = 'bench' AND table = 'events' AND active FORMAT TabSeparated");
      st->parts = std::atof(p.body.c_str());
    }
    const std::string path = st->dir.File("events.sqlite");
    st->sqlite = studio::SqliteEventStore::Open(path, &st->error);
    if (!st->sqlite) return st;
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const std::string fill = "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                             std::to_string(n - 1) +
                             ") INSERT INTO events(event_id, install_id, session_id, time_ms, day, name, level, result, "
                             "tiles, bumps, taps, seconds, stars, video, ad_format, params) " +
                             Formula().Select(false) + " FROM n";
    char* msg = nullptr;
    int rc = SQLITE_OK;
    st->fill_sqlite_s = Seconds([&] {
      rc = sqlite3_exec(db, ("PRAGMA journal_mode=WAL; BEGIN; " + fill + "; COMMIT; ANALYZE;").c_str(), nullptr, nullptr,
                        &msg);
    });
    if (rc != SQLITE_OK) st->error = msg ? msg : "SQLite fill failed";
    sqlite3_free(msg);
    sqlite3_close(db);
    return st;
  }();
  return s.get();
}

template <typename F>
void Measure(benchmark::State& state, F&& run) {
  Stores* s = Filled();
  if (!s->error.empty()) {
    state.SkipWithError(s->error.c_str());
    for (auto _ : state) {
    }
    return;
  }
  std::vector<double> times;
  for (auto _ : state) {
    const double t = Seconds([&] { run(*s); });
    state.SetIterationTime(t);
    times.push_back(t);
  }
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2] * 1000;
  state.counters["events"] = static_cast<double>(EventCount());
  state.counters["fill_s"] = 0;
}

void BM_FunnelClickHouse(benchmark::State& state) {
  Measure(state, [&](Stores& s) {
    auto f = s.clickhouse->Funnel();
    if (f.empty()) state.SkipWithError(("no funnel: " + s.clickhouse->lastError()).c_str());
  });
  if (Filled()->error.empty()) {
    state.counters["fill_s"] = Filled()->fill_clickhouse_s;
    state.counters["parts"] = Filled()->parts;
    state.counters["compact_s"] = Filled()->compact_s;
  }
}
void BM_FunnelSqlite(benchmark::State& state) {
  Measure(state, [&](Stores& s) {
    if (s.sqlite->Funnel().empty()) state.SkipWithError("no funnel");
  });
  if (Filled()->error.empty()) state.counters["fill_s"] = Filled()->fill_sqlite_s;
}
void BM_BumpsPerLevelClickHouse(benchmark::State& state) {
  Measure(state, [&](Stores& s) {
    if (s.clickhouse->Levels().empty()) state.SkipWithError(("no levels: " + s.clickhouse->lastError()).c_str());
  });
}
void BM_BumpsPerLevelSqlite(benchmark::State& state) {
  Measure(state, [&](Stores& s) {
    if (s.sqlite->Levels().empty()) state.SkipWithError("no levels");
  });
}
// Not a speed: the two stores, filled with the same events, give the same read-outs.
void BM_StoresAgree(benchmark::State& state) {
  Stores* s = Filled();
  if (!s->error.empty()) {
    state.SkipWithError(s->error.c_str());
    for (auto _ : state) {
    }
    return;
  }
  bool same = true;
  for (auto _ : state) {
    const auto fc = s->clickhouse->Funnel(), fs = s->sqlite->Funnel();
    const auto lc = s->clickhouse->Levels(), ls = s->sqlite->Levels();
    same = fc.size() == fs.size() && lc.size() == ls.size() && !fc.empty();
    for (size_t i = 0; same && i < fc.size(); ++i)
      same = fc[i].level == fs[i].level && fc[i].reached == fs[i].reached && fc[i].won == fs[i].won &&
             fc[i].lost == fs[i].lost && fc[i].stopped == fs[i].stopped;
    for (size_t i = 0; same && i < lc.size(); ++i)
      same = lc[i].level == ls[i].level && lc[i].wins == ls[i].wins && lc[i].winBumps == ls[i].winBumps &&
             lc[i].videos == ls[i].videos && std::abs(lc[i].tiles - ls[i].tiles) < 1e-6;
    same = same && s->clickhouse->CountEvents() == s->sqlite->CountEvents();
  }
  state.counters["agree"] = same ? 1 : 0;
}

BENCHMARK(BM_FunnelClickHouse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BumpsPerLevelClickHouse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FunnelSqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BumpsPerLevelSqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StoresAgree)->Iterations(1);

}  // namespace
