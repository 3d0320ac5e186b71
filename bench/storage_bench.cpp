// Latency of one committed SetInt (WAL, synchronous=FULL) on a real file. The goal is a p99
// under 5 ms: a setting toggled in a dialog must never stall a frame noticeably.
// And the worst frame while another process holds the store's write lock: the frame's writes
// (a won level: score, progress, tutorial flag) are kept and go out once the lock is gone.
// The file lives under $TMPDIR (or /tmp); point TMPDIR at the disk you care about.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "engine/log.h"
#include "engine/storage.h"

namespace {

namespace fs = std::filesystem;

double Percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  size_t index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

void BM_CommittedSetInt(benchmark::State& state) {
  engine::Log::SetConsole(false);
  std::string dir = (fs::temp_directory_path() / "hexodus-storage-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("cannot create a temporary folder");
    return;
  }
  {
    engine::KeyValueStore store;
    if (!store.Open((fs::path(dir) / engine::KeyValueStore::kFileName).string())) {
      state.SkipWithError("cannot open the store file");
    } else {
      // A realistic store: the game's keys, a few already set.
      for (const char* key : {"SoundOn", "MusicOn", "is_vibration", "is_auto_save", "is_rated", "high_score"})
        store.SetInt(key, 1);
      std::vector<double> millis;
      millis.reserve(1 << 16);
      int value = 0;
      for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        store.SetInt((value & 1) ? "total_score" : "highest_completed_level", value);
        auto end = std::chrono::steady_clock::now();
        millis.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        ++value;
      }
      state.counters["p50_ms"] = Percentile(millis, 0.50);
      state.counters["p99_ms"] = Percentile(millis, 0.99);
      state.counters["max_ms"] = Percentile(millis, 1.0);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_CommittedSetInt)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The other process: takes the write lock, says so on `ready`, holds it until `release`
// closes.
[[noreturn]] void HoldLock(const std::string& file, int ready, int release) {
  sqlite3* db = nullptr;
  char ok = 0;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK && sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK)
    ok = 1;
  if (write(ready, &ok, 1) != 1) _exit(1);
  char c;
  while (read(release, &c, 1) > 0) {
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  _exit(0);
}

void BM_WorstFrameWhileAnotherProcessHoldsTheLock(benchmark::State& state) {
  engine::Log::SetConsole(false);
  std::string dir = (fs::temp_directory_path() / "hexodus-storage-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("cannot create a temporary folder");
    return;
  }
  const std::string file = (fs::path(dir) / engine::KeyValueStore::kFileName).string();
  {
    engine::KeyValueStore store;
    store.Open(file);
    store.SetInt("total_score", 0);
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(release[1]);
      HoldLock(file, ready[1], release[0]);
    }
    close(ready[1]);
    close(release[0]);
    char ok = 0;
    if (read(ready[0], &ok, 1) != 1 || !ok) state.SkipWithError("the other process could not take the lock");

    std::vector<double> millis;
    int level = 0;
    for (auto _ : state) {
      // One frame of a won level, then the frame loop's retry.
      auto start = std::chrono::steady_clock::now();
      ++level;
      store.AddInt("total_score", 10, 0, INT_MAX);
      store.RaiseInt("highest_completed_level", level);
      store.SetInt("is_tutorial_completed", 1);
      store.RetryPending();
      auto end = std::chrono::steady_clock::now();
      millis.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    const size_t kept = store.pendingWrites();
    close(release[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Once the lock is gone the kept writes go out, all of them, in order.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (store.pendingWrites() > 0 && std::chrono::steady_clock::now() < deadline) {
      store.RetryPending();
      usleep(10000);
    }
    store.Close();
    engine::KeyValueStore reopened;
    reopened.Open(file);
    if (kept == 0) state.SkipWithError("the lock did not keep any write back");
    else if (reopened.GetInt("total_score") != 10 * level || reopened.GetInt("highest_completed_level") != level)
      state.SkipWithError("writes kept during the lock were lost");
    state.counters["worst_frame_ms"] = Percentile(millis, 1.0);
    state.counters["p50_frame_ms"] = Percentile(millis, 0.5);
    state.counters["kept_writes"] = static_cast<double>(kept);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_WorstFrameWhileAnotherProcessHoldsTheLock)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
