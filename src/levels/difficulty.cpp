#include "levels/difficulty.h"

#include <cstddef>
#include <vector>

namespace levels {
namespace {

// splitmix64: a fixed stream on every platform and compiler.
class Stream {
 public:
  explicit Stream(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n), n > 0, without modulo bias.
  uint64_t Below(uint64_t n) {
    const uint64_t threshold = (0 - n) % n;
    for (;;) {
      const uint64_t x = Next();
      if (x >= threshold) return x % n;
    }
  }

 private:
  uint64_t state_;
};

}  // namespace

Difficulty MeasureDifficulty(const Board& board, int runs, uint64_t seed) {
  const int n = board.CellCount();
  Difficulty out;

  // Who waits on whom: a tile waits for every tile on its way out; one whose way never
  // reaches the edge waits for ever and makes the board unclearable.
  std::vector<int> waits(static_cast<size_t>(n), 0);
  std::vector<std::vector<int>> waiters(static_cast<size_t>(n));
  std::vector<int> tiles;
  bool clearable = true;
  for (int id = 0; id < n; ++id) {
    if (!board.HasTile(id)) continue;
    tiles.push_back(id);
    const Way way = board.LookAhead(id);
    if (!way.free()) {
      ++out.blocked_at_start;
      const Cell& c = board.cell(id);
      const Hop hop = kHops[static_cast<size_t>(Facing(c.rotation))];
      const int first = board.Find(int64_t{c.col} + hop.dcol, int64_t{c.index} + hop.dindex);
      if (way.end != WayEnd::None && first >= 0 && !board.HasTile(first)) ++out.traps;
    }
    if (way.end == WayEnd::TooLong || way.end == WayEnd::None) {
      clearable = false;
      continue;
    }
    if (way.free()) continue;
    // Every tile on the way, not just the first: all of them must leave first.
    const Cell& c = board.cell(id);
    const Hop hop = kHops[static_cast<size_t>(Facing(c.rotation))];
    int64_t col = c.col, index = c.index;
    for (int k = 1; k <= kMaxProbes; ++k) {
      col += hop.dcol;
      index += hop.dindex;
      const int at = board.Find(col, index);
      if (at < 0) break;
      if (board.HasTile(at)) {
        ++waits[static_cast<size_t>(id)];
        waiters[static_cast<size_t>(at)].push_back(id);
      }
    }
  }
  out.tiles = static_cast<int>(tiles.size());
  if (!clearable) return out;

  // Whether the waits let every tile go at all (a ring of tiles facing each other does not).
  {
    std::vector<int> left = waits, ready;
    for (int id : tiles)
      if (left[static_cast<size_t>(id)] == 0) ready.push_back(id);
    size_t done = 0;
    while (done < ready.size()) {
      const int id = ready[done++];
      for (int w : waiters[static_cast<size_t>(id)])
        if (--left[static_cast<size_t>(w)] == 0) ready.push_back(w);
    }
    if (done != tiles.size()) return out;
  }
  out.measured = true;
  if (out.tiles == 0 || runs < 1) return out;

  Stream stream(seed);
  double total = 0;
  std::vector<int> left, free;
  for (int run = 0; run < runs; ++run) {
    left = waits;
    free.clear();
    for (int id : tiles)
      if (left[static_cast<size_t>(id)] == 0) free.push_back(id);
    for (int on_board = out.tiles; on_board > 0; --on_board) {
      const int f = static_cast<int>(free.size());
      if (f == on_board) break;  // everything left is free: no more bumps
      total += static_cast<double>(on_board - f) / f;
      const size_t k = static_cast<size_t>(stream.Below(static_cast<uint64_t>(f)));
      const int id = free[k];
      free[k] = free.back();
      free.pop_back();
      for (int w : waiters[static_cast<size_t>(id)])
        if (--left[static_cast<size_t>(w)] == 0) free.push_back(w);
    }
  }
  out.runs = runs;
  out.bumps_per_tile = total / runs / out.tiles;
  return out;
}

Difficulty MeasureDifficulty(const Level& level, int runs, uint64_t seed) {
  return MeasureDifficulty(Board(level), runs, seed);
}

}  // namespace levels
