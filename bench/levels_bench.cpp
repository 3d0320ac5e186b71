// Speed of the level tools: generating 60-tile levels (goal: 1,000 or more a second),
// solving a full 99-tile board (goal: well under 100 microseconds) and measuring its felt
// difficulty (goal: under 20 ms, so the report of the whole catalogue takes seconds).
#include <benchmark/benchmark.h>

#include <string>

#include "levels/difficulty.h"
#include "levels/generator.h"
#include "levels/level_file.h"
#include "levels/solver.h"

namespace {

levels::Layout LoadLayout(const std::string& name) {
  std::string text, error;
  levels::Layout layout;
  const std::string path = std::string(HEXODUS_SOURCE_DIR) + "/content/Resources/GridLayouts/" + name + ".json";
  if (!levels::ReadTextFile(path, &text, &error) || !levels::ParseLayout(text, &layout, &error)) return {};
  return layout;
}

// 60 tiles on the full candidate grid (99 cells), a fresh seed each time.
void BM_Generate60Tiles(benchmark::State& state) {
  levels::Generator generator(LoadLayout("common_10"));
  if (!generator.layout_error().empty()) {
    state.SkipWithError(generator.layout_error().c_str());
    return;
  }
  levels::GenerateOptions options;
  options.tiles = 60;
  uint64_t seed = 1;
  int failures = 0;
  for (auto _ : state) {
    options.seed = seed++;
    levels::GenerateResult result;
    if (!generator.Generate(options, &result, nullptr) || !result.solution.solvable) ++failures;
    benchmark::DoNotOptimize(result);
  }
  if (failures) state.SkipWithError("a generated level was not solvable");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Generate60Tiles);

// The same with a depth to reach, as the catalogue asks for.
void BM_Generate60TilesDepth12(benchmark::State& state) {
  levels::Generator generator(LoadLayout("common_10"));
  levels::GenerateOptions options;
  options.tiles = 60;
  options.min_depth = 12;
  uint64_t seed = 1;
  for (auto _ : state) {
    options.seed = seed++;
    levels::GenerateResult result;
    benchmark::DoNotOptimize(generator.Generate(options, &result, nullptr));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Generate60TilesDepth12);

// A full 99-tile board on the largest common layout, at least `minDepth` taps deep; false
// (and the benchmark skipped) if none could be made.
bool Full99TileLevel(int minDepth, benchmark::State& state, levels::Level* level) {
  levels::GenerateOptions options;
  options.tiles = 99;
  options.seed = 42;
  options.min_depth = minDepth;
  levels::GenerateResult generated;
  std::string error;
  if (!levels::Generate(LoadLayout("common_10"), options, &generated, &error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  *level = generated.level;
  return true;
}

// Solving a full board of 99 tiles, from the parsed level (board set-up included).
void BM_Solve99Tiles(benchmark::State& state) {
  levels::Level level;
  if (!Full99TileLevel(15, state, &level)) return;
  for (auto _ : state) {
    levels::Solution s = levels::Solve(level);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Solve99Tiles)->Unit(benchmark::kMicrosecond);

// Felt difficulty of a full, deep 99-tile board: every run of the random tapper.
void BM_FeltDifficulty99Tiles(benchmark::State& state) {
  levels::Level level;
  if (!Full99TileLevel(25, state, &level)) return;
  for (auto _ : state) {
    levels::Difficulty d = levels::MeasureDifficulty(level);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FeltDifficulty99Tiles)->Unit(benchmark::kMillisecond);

}  // namespace
