// Latency of one committed SetInt (WAL, synchronous=FULL) on a real file. The goal is a p99
// under 5 ms: a setting toggled in a dialog must never stall a frame noticeably.
// The file lives under $TMPDIR (or /tmp); point TMPDIR at the disk you care about.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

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

}  // namespace
