// The studio's service under load, each figure from one run:
//  - events ingested per second on one core (the service pinned to a single CPU, batches of
//    100 over HTTP from client threads on other cores) beside the same rows written straight
//    into the same SQLite store without the service, the ceiling;
//  - the 99th percentile time to a 200 at half the service's rate;
//  - the dashboard's queries over one million stored events;
//  - the service's peak memory under a flood of 1 MB batches.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "dashboard/summary.h"
#include "store/sqlite/sqlite_event_store.h"
#include "telemetry/batch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kKey = "bench-key";
const std::string kStudio = std::string(HEXODUS_BINARY_DIR) + "/hexodus-studio";

std::string Scratch(const std::string& name) {
  const fs::path p = fs::temp_directory_path() / ("hexodus-studio-bench-" + std::to_string(getpid())) / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

std::string ReadAll(const std::string& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

telemetry::Event SomeEvent(std::mt19937_64& rng, const std::string& id, const std::string& session, int64_t t) {
  const int64_t level = 1 + rng() % 200;
  switch (rng() % 4) {
    case 0: return {id, session, t, "level_start", {{"level", level}, {"tiles", int64_t(3 + rng() % 40)}}};
    case 1:
      return {id, session, t, "level_end",
              {{"level", level}, {"result", std::string(rng() % 5 ? "win" : "lose")}, {"bumps", int64_t(rng() % 9)},
               {"taps", int64_t(5 + rng() % 40)}, {"seconds", double(rng() % 900) / 10}, {"stars", int64_t(rng() % 4)},
               {"video", int64_t(rng() % 20 == 0)}}};
    case 2: return {id, session, t, "game_end", {{"level", level}, {"result", std::string("win")}}};
    default: return {id, session, t, rng() % 2 ? "interstitial_impression" : "session_start", {}};
  }
}

// `count` batches of `per` events, every event id distinct, ready to post.
struct Prepared {
  std::vector<std::string> bodies, signatures;
  std::vector<telemetry::Batch> batches;
};
Prepared MakeBatches(int count, int per, uint64_t seed) {
  Prepared p;
  std::mt19937_64 rng(seed);
  const int64_t t0 = 1700000000000;
  for (int b = 0; b < count; ++b) {
    telemetry::Batch batch;
    batch.install = "install-" + std::to_string(seed) + "-" + std::to_string(b % 500);
    const std::string session = "s-" + std::to_string(seed) + "-" + std::to_string(b);
    for (int i = 0; i < per; ++i)
      batch.events.push_back(SomeEvent(rng, "e" + std::to_string(seed) + "-" + std::to_string(b) + "-" + std::to_string(i),
                                       session, t0 + b * 1000 + i));
    p.bodies.push_back(telemetry::EncodeBatch(batch));
    p.signatures.push_back(telemetry::SignBody(kKey, p.bodies.back()));
    p.batches.push_back(std::move(batch));
  }
  return p;
}

// hexodus-studio as a child process, optionally pinned to one CPU.
class StudioChild {
 public:
  StudioChild(const std::string& dir, int cpu) {
    std::ofstream(dir + "/keys") << kKey << "\n";
    const std::string out = dir + "/out";
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a benchmark killed from outside takes its service along
      if (getppid() != parent) _exit(127);
      if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
      }
      freopen(out.c_str(), "w", stdout);
      freopen((dir + "/err").c_str(), "w", stderr);
      execl(kStudio.c_str(), kStudio.c_str(), "--port", "0", "--data-dir", (dir + "/data").c_str(), "--key-file",
            (dir + "/keys").c_str(), "--rate", "1000000000", static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::regex line("dashboard: http://127\\.0\\.0\\.1:(\\d+)/");
    for (int i = 0; i < 500 && port_ == 0; ++i) {
      std::smatch m;
      const std::string text = ReadAll(out);
      if (std::regex_search(text, m, line)) port_ = std::stoi(m[1]);
      std::this_thread::sleep_for(10ms);
    }
  }
  ~StudioChild() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  // CPU seconds the service has used (user + system).
  double CpuSeconds() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // Kilobytes from /proc/<pid>/status ("VmHWM", "VmRSS").
  long StatusKb(const std::string& key) const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    for (std::string l; std::getline(f, l);)
      if (l.rfind(key + ":", 0) == 0) return std::atol(l.c_str() + key.size() + 1);
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

int ServiceCpu() { return 0; }

// Posts every batch from `threads` clients; returns the wall seconds, or -1 on any non-200.
double PostAll(int port, const Prepared& p, int threads) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const auto start = Clock::now();
  std::vector<std::thread> clients;
  for (int t = 0; t < threads; ++t)
    clients.emplace_back([&, t] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int c = 1; c < std::max(2, static_cast<int>(std::thread::hardware_concurrency())); ++c) CPU_SET(c, &set);
      sched_setaffinity(0, sizeof set, &set);  // off the service's core
      httplib::Client cli("127.0.0.1", port);
      cli.set_keep_alive(true);
      cli.set_tcp_nodelay(true);
      for (size_t i; (i = next++) < p.bodies.size();) {
        auto res = cli.Post("/v1/events", {{telemetry::kSignatureHeader, p.signatures[i]}}, p.bodies[i],
                            "application/json");
        if (!res || res->status != 200) failed = true;
      }
    });
  for (auto& c : clients) c.join();
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  return failed ? -1 : secs;
}

double g_serviceRate = 0;  // events/s on one core, for the latency run at half of it

void BM_StudioIngestOneCore(benchmark::State& state) {
  const Prepared p = MakeBatches(600, 100, 1);
  for (auto _ : state) {
    StudioChild studio(Scratch("ingest"), ServiceCpu());
    if (!studio.port()) return state.SkipWithError("the studio did not start");
    PostAll(studio.port(), MakeBatches(20, 100, 99), 4);  // warm: connections, pages, WAL
    const double cpu0 = studio.CpuSeconds();
    const double secs = PostAll(studio.port(), p, 8);
    const double cpu = studio.CpuSeconds() - cpu0;
    if (secs <= 0) return state.SkipWithError("a batch was refused");
    // Per core: events over the CPU time the service spent (it is pinned to one CPU, so the
    // wall rate is bounded by the same core; on a busy machine the CPU time is the steadier).
    g_serviceRate = cpu > 0 ? 60000 / cpu : 0;
    state.counters["events_per_cpu_s"] = g_serviceRate;
    state.counters["events_per_wall_s"] = 60000 / secs;
  }
}
BENCHMARK(BM_StudioIngestOneCore)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StudioDirectStoreCeiling(benchmark::State& state) {
  const Prepared p = MakeBatches(600, 100, 2);
  std::vector<std::vector<studio::EventRow>> rows;
  for (const auto& b : p.batches) rows.push_back(studio::RowsOf(b));
  for (auto _ : state) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(ServiceCpu(), &set);
    sched_setaffinity(0, sizeof set, &set);
    std::string error;
    auto store = studio::SqliteEventStore::Open(Scratch("direct") + "/events.sqlite", &error);
    if (!store) return state.SkipWithError(error.c_str());
    auto threadCpu = [] {
      timespec ts{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
      return ts.tv_sec + ts.tv_nsec / 1e9;
    };
    const auto start = Clock::now();
    const double cpu0 = threadCpu();
    for (const auto& r : rows)
      if (!store->Insert(r).ok) return state.SkipWithError("insert failed");
    const double cpu = threadCpu() - cpu0;
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    const double ceiling = 60000 / cpu;
    state.counters["events_per_cpu_s"] = ceiling;
    state.counters["events_per_wall_s"] = 60000 / secs;
    state.counters["service_share"] = g_serviceRate > 0 ? g_serviceRate / ceiling : 0;
    CPU_ZERO(&set);
    for (int c = 0; c < static_cast<int>(std::thread::hardware_concurrency()); ++c) CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
  }
}
BENCHMARK(BM_StudioDirectStoreCeiling)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StudioLatencyAtHalfRate(benchmark::State& state) {
  const double rate = std::max(1000.0, g_serviceRate / 2);  // events/s
  const int batches = 400;
  const Prepared p = MakeBatches(batches, 100, 3);
  for (auto _ : state) {
    // Unpinned: the load is half of what one core takes, the service may spread it.
    StudioChild studio(Scratch("latency"), -1);
    if (!studio.port()) return state.SkipWithError("the studio did not start");
    PostAll(studio.port(), MakeBatches(20, 100, 98), 4);
    // Open loop: batch i is due at i / (rate/100) s, whoever sends it; the time to a 200
    // counts from when it was due, so a backlog shows.
    const auto start = Clock::now() + 50ms;
    const double gap = 100.0 / rate;
    std::vector<double> ms(batches, 0);
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> clients;
    // Fewer senders than the service has workers: a kept-alive connection holds a worker.
    for (int t = 0; t < 6; ++t)
      clients.emplace_back([&] {
        httplib::Client cli("127.0.0.1", studio.port());
        cli.set_keep_alive(true);
        cli.set_tcp_nodelay(true);
        for (int i; (i = next++) < batches;) {
          const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i * gap));
          std::this_thread::sleep_until(due);
          auto res = cli.Post("/v1/events", {{telemetry::kSignatureHeader, p.signatures[i]}}, p.bodies[i],
                              "application/json");
          if (!res || res->status != 200) failed = true;
          ms[i] = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
        }
      });
    for (auto& c : clients) c.join();
    if (failed) return state.SkipWithError("a batch was refused");
    std::sort(ms.begin(), ms.end());
    state.counters["p99_ms"] = ms[static_cast<size_t>(0.99 * (ms.size() - 1))];
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["events_per_s"] = rate;
  }
}
BENCHMARK(BM_StudioLatencyAtHalfRate)->Iterations(1)->Unit(benchmark::kMillisecond);

// One million events, made once per run in a few large transactions.
std::unique_ptr<studio::SqliteEventStore>& MillionStore() {
  static std::unique_ptr<studio::SqliteEventStore> store;
  if (store) return store;
  std::string error;
  store = studio::SqliteEventStore::Open(Scratch("million") + "/events.sqlite", &error);
  if (!store) return store;
  std::mt19937_64 rng(7);
  const int64_t day0 = (std::chrono::duration_cast<std::chrono::hours>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count() / 24 - 30) * 86400000;
  // As players make them: 20,000 installs over 30 days, sessions of 5 to 45 events a few
  // seconds apart.
  constexpr int kTotal = 1000000, kChunk = 100000;
  int n = 0, session = 0;
  while (n < kTotal) {
    std::vector<studio::EventRow> rows;
    rows.reserve(kChunk + 64);
    while (static_cast<int>(rows.size()) < kChunk && n < kTotal) {
      const int install = static_cast<int>(rng() % 20000);
      int64_t t = day0 + static_cast<int64_t>(rng() % (30LL * 86400000));
      const std::string sid = "s" + std::to_string(++session);
      const int length = 5 + static_cast<int>(rng() % 41);
      for (int i = 0; i < length && n < kTotal; ++i, ++n) {
        t += 1000 + static_cast<int64_t>(rng() % 20000);
        rows.push_back(studio::RowOf(SomeEvent(rng, "m" + std::to_string(n), sid, t), "i" + std::to_string(install)));
      }
    }
    if (!store->Insert(rows).ok) {
      store.reset();
      return store;
    }
  }
  return store;
}

void BM_StudioDashboardMillionEvents(benchmark::State& state) {
  auto& store = MillionStore();
  if (!store) return state.SkipWithError("cannot make the store");
  std::map<int, double> felt;
  for (int l = 1; l <= 200; ++l) felt[l] = 0.1 * l;
  const int64_t today = std::chrono::duration_cast<std::chrono::hours>(
                            std::chrono::system_clock::now().time_since_epoch()).count() / 24;
  double worst = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto doc = studio::Summary(*store, felt, today);
    benchmark::DoNotOptimize(doc);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  state.counters["events"] = static_cast<double>(store->CountEvents());
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_StudioDashboardMillionEvents)->Iterations(3)->Unit(benchmark::kMillisecond);

std::string Gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void BM_StudioMemoryUnderOneMegabyteFlood(benchmark::State& state) {
  // Bodies at the limit: a batch of 1 MB that is refused after parsing, the same with a
  // wrong signature, and a 1 MB gzip body that would inflate to 64 MB.
  std::string big = telemetry::EncodeBatch(MakeBatches(1, 1, 4).batches[0]);
  big.insert(big.size() - 1, std::string(telemetry::kMaxBatchBytes - big.size() - 8, ' '));
  const std::string bigSig = telemetry::SignBody(kKey, big);
  const std::string bomb = Gzip(std::string(64u << 20, ' '));
  for (auto _ : state) {
    StudioChild studio(Scratch("flood"), -1);
    if (!studio.port()) return state.SkipWithError("the studio did not start");
    const long before = studio.StatusKb("VmRSS");
    std::atomic<int> next{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 32; ++t)
      clients.emplace_back([&] {
        httplib::Client cli("127.0.0.1", studio.port());
        for (int i; (i = next++) < 600;) {
          if (i % 3 == 0)
            cli.Post("/v1/events", {{telemetry::kSignatureHeader, bigSig}}, big, "application/json");
          else if (i % 3 == 1)
            cli.Post("/v1/events", {{telemetry::kSignatureHeader, "sha256=00"}}, big, "application/json");
          else
            cli.Post("/v1/events", {{telemetry::kSignatureHeader, bigSig}, {"Content-Encoding", "gzip"}}, bomb,
                     "application/json");
        }
      });
    for (auto& c : clients) c.join();
    state.counters["rss_before_MB"] = before / 1024.0;
    state.counters["peak_MB"] = studio.StatusKb("VmHWM") / 1024.0;
    state.counters["rss_after_MB"] = studio.StatusKb("VmRSS") / 1024.0;
  }
}
BENCHMARK(BM_StudioMemoryUnderOneMegabyteFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
