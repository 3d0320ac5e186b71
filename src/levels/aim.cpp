#include "levels/aim.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace levels {

namespace {
// A seed of its own for every (seed, depth, try), so no two boards of a search share one.
uint64_t SeedFor(uint64_t seed, int depth, int attempt) {
  uint64_t z = seed ^ (static_cast<uint64_t>(depth) << 40) ^ (static_cast<uint64_t>(attempt) << 20);
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

bool AimFelt(const Layout& layout, const AimOptions& options, AimResult* out, std::string* error) {
  *out = AimResult{};
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (!(options.felt >= 0) || !std::isfinite(options.felt)) return fail("the felt difficulty must be 0 or more");
  if (!(options.tolerance > 0) || !std::isfinite(options.tolerance)) return fail("the tolerance must be above 0");
  if (options.max_depth < 0) return fail("depths cannot be negative");
  Generator generator(layout);
  if (!generator.layout_error().empty()) return fail(generator.layout_error());
  if (options.tiles < 1 || options.tiles > generator.UsableCellCount())
    return fail("the layout has room for " + std::to_string(generator.UsableCellCount()) + " tiles, not " +
                std::to_string(options.tiles));

  const int seeds = std::max(1, options.seeds_per_depth);
  bool any = false;
  double best_gap = 0;
  std::string last_error;
  // The boards of one depth, measured; nothing when that depth cannot be reached.
  std::map<int, std::vector<double>> tried;
  auto try_depth = [&](int depth, int count, int first) {
    std::vector<double>& felts = tried[depth];
    for (int s = first; s < first + count && !out->found; ++s) {
      GenerateOptions g;
      g.tiles = options.tiles;
      g.seed = SeedFor(options.seed, depth, s);
      g.min_depth = depth;
      g.max_depth = depth;
      g.attempts = 100;
      GenerateResult r;
      if (!generator.Generate(g, &r, &last_error)) break;  // the same depth fails for every seed alike
      ++out->boards;
      const Difficulty d = MeasureDifficulty(r.level);
      felts.push_back(d.bumps_per_tile);
      const double gap = std::fabs(d.bumps_per_tile - options.felt);
      if (!any || gap < best_gap) {
        any = true;
        best_gap = gap;
        out->best = std::move(r);
        out->difficulty = d;
        out->found = gap <= options.tolerance;
      }
    }
  };

  int lo = 1, hi = options.max_depth > 0 ? std::min(options.max_depth, options.tiles) : options.tiles;
  while (lo <= hi && !out->found) {
    const int depth = (lo + hi) / 2;
    try_depth(depth, seeds, 0);
    const std::vector<double>& felts = tried[depth];
    if (felts.empty()) {
      hi = depth - 1;  // too deep for this layout
      continue;
    }
    std::vector<double> sorted = felts;
    std::sort(sorted.begin(), sorted.end());
    if (sorted[sorted.size() / 2] < options.felt) lo = depth + 1;
    else hi = depth - 1;
  }
  // The spread within a depth is wide: before giving up, more seeds at the depths nearest the aim.
  if (any && !out->found) {
    const int around = out->best.solution.depth;
    for (int depth : {around, around - 1, around + 1})
      if (depth >= 1 && depth <= options.tiles && (options.max_depth == 0 || depth <= options.max_depth) && !out->found)
        try_depth(depth, 3 * seeds, seeds);
  }
  if (!any) return fail(last_error.empty() ? "no board could be made" : last_error);
  return true;
}

}  // namespace levels
