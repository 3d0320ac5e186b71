/*
 * Builds random boards by placing tiles in reverse order of removal, then colours the result and
 * lets the solver confirm it. Constructing a Generator works out, once per layout, which ways
 * leave the board, the cells each crosses and, the other way round, the ways that cross each cell.
 * Attempt resets the per-try state and fills the board through Place and Unplace, which use those
 * tables to update blocked ways and open cells. Generate repeats Attempt on one random stream
 * until the depth bounds are met, so a result also depends on the tries before it.
 */
#include "levels/generator.h"

#include <algorithm>
#include <limits>

#include "levels/validate.h"

namespace levels {

// xoshiro256** seeded through splitmix64: the same stream on every platform and compiler,
// which the standard distributions do not promise.
struct Generator::Rng {
  // Four different inputs go through a one-to-one mix, so at most one word can be zero; an
  // all-zero state would yield nothing but zeros.
  explicit Rng(uint64_t seed) {
    for (uint64_t& word : s) {
      seed += 0x9E3779B97F4A7C15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }
  uint64_t Next() {
    const uint64_t result = Rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
  }
  // Uniform in [0, n), n > 0, without modulo bias.
  uint64_t Below(uint64_t n) {
    // This is 2^64 mod n, worked out in 64 bits. For n = 6 it is 4: draws 0 to 3 are dropped and
    // the rest fall evenly on the six remainders. A power of two gives 0 and drops nothing.
    const uint64_t threshold = (0 - n) % n;
    for (;;) {
      uint64_t x = Next();
      if (x >= threshold) return x % n;
    }
  }
  // The top 53 bits make a double in [0, 1), so p >= 1 always succeeds and p <= 0 never does.
  bool Chance(double p) { return static_cast<double>(Next() >> 11) * 0x1.0p-53 < p; }
  template <class T>
  void Shuffle(std::vector<T>& v) {
    // Works from the back, swapping each slot with itself or an earlier one. Lists of zero or one
    // element use no draws.
    for (size_t n = v.size(); n > 1; --n) std::swap(v[n - 1], v[static_cast<size_t>(Below(n))]);
  }
  // k must lie in 1..63, since a shift by 64 is undefined.
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s[4];
};

// On a layout error the tables stay empty and usable_ stays 0; Generate refuses such a layout
// before it touches them.
Generator::Generator(const Layout& layout) : cells_(layout.cells) {
  if (cells_.empty()) {
    layout_error_ = "the layout has no cells";
    return;
  }
  std::vector<std::string> problems = CheckLattice(cells_);
  if (!problems.empty()) {
    layout_error_ = "the layout breaks the lattice rules: " + problems.front();
    return;
  }
  Level empty;
  for (const Position& p : cells_) empty.cells.push_back({p.col, p.index, kEmpty, kEmpty});
  const Board board(empty);
  const int n = CellCount();
  const int ways = n * kRotationCount;

  exits_.assign(static_cast<size_t>(ways), 0);
  // Way w owns ray_cells_ from ray_start_[w] up to ray_start_[w + 1]; the extra entry closes the
  // last range.
  ray_start_.assign(static_cast<size_t>(ways) + 1, 0);
  std::vector<int> through_count(static_cast<size_t>(n) + 1, 0);
  for (int c = 0; c < n; ++c) {
    bool any = false;
    for (int d = 0; d < kRotationCount; ++d) {
      const int w = RayId(c, d);
      const Hop hop = kHops[static_cast<size_t>(d)];
      int64_t col = cells_[static_cast<size_t>(c)].col;
      int64_t index = cells_[static_cast<size_t>(c)].index;
      const size_t first = ray_cells_.size();
      for (int k = 1; k <= kMaxProbes; ++k) {
        col += hop.dcol;
        index += hop.dindex;
        int at = board.Find(col, index);
        if (at < 0) {
          exits_[static_cast<size_t>(w)] = 1;
          break;
        }
        ray_cells_.push_back(at);
      }
      if (!exits_[static_cast<size_t>(w)]) ray_cells_.resize(first);  // never free: no use
      // Counted one slot further on, so that the running sum below turns counts into starts: cells
      // crossed by 2, 0 and 3 ways give 0, 2, 0, 3 and then 0, 2, 2, 5.
      for (size_t i = first; i < ray_cells_.size(); ++i) ++through_count[static_cast<size_t>(ray_cells_[i]) + 1];
      ray_start_[static_cast<size_t>(w) + 1] = static_cast<int>(ray_cells_.size());
      any = any || exits_[static_cast<size_t>(w)];
    }
    usable_ += any ? 1 : 0;
  }
  through_start_ = through_count;
  for (int c = 0; c < n; ++c) through_start_[static_cast<size_t>(c) + 1] += through_start_[static_cast<size_t>(c)];
  through_.assign(ray_cells_.size(), 0);
  // The next slot to write for each cell. It is a copy because Place and Unplace later need
  // through_start_ unmoved.
  std::vector<int> fill(through_start_.begin(), through_start_.end() - 1);
  for (int w = 0; w < ways; ++w)
    for (int i = ray_start_[static_cast<size_t>(w)]; i < ray_start_[static_cast<size_t>(w) + 1]; ++i)
      through_[static_cast<size_t>(fill[static_cast<size_t>(ray_cells_[static_cast<size_t>(i)])]++)] = w;
}

// Only the first tile on a way closes it, and an empty cell leaves alive_ when its last open way
// closes. The cell being filled leaves alive_ up front; with rotation_ already set, the loop
// cannot count it twice.
void Generator::Place(int cell, int dir) {
  rotation_[static_cast<size_t>(cell)] = dir;
  if (free_dirs_[static_cast<size_t>(cell)] > 0) --alive_;
  for (int i = through_start_[static_cast<size_t>(cell)]; i < through_start_[static_cast<size_t>(cell) + 1]; ++i) {
    const int w = through_[static_cast<size_t>(i)];
    if (blocked_[static_cast<size_t>(w)]++ == 0) {
      const size_t c = static_cast<size_t>(w / kRotationCount);
      if (--free_dirs_[c] == 0 && rotation_[c] < 0) --alive_;
    }
  }
}

// Exact reverse of Place: rotation_ is cleared after the loop, and the cell then rejoins alive_ if
// it has an open way. chain_ needs no undoing, because Attempt raises it only for tiles it keeps.
void Generator::Unplace(int cell) {
  for (int i = through_start_[static_cast<size_t>(cell)]; i < through_start_[static_cast<size_t>(cell) + 1]; ++i) {
    const int w = through_[static_cast<size_t>(i)];
    if (--blocked_[static_cast<size_t>(w)] == 0) {
      const size_t c = static_cast<size_t>(w / kRotationCount);
      if (free_dirs_[c]++ == 0 && rotation_[c] < 0) ++alive_;
    }
  }
  rotation_[static_cast<size_t>(cell)] = -1;
  if (free_dirs_[static_cast<size_t>(cell)] > 0) ++alive_;
}

// Gives up at the first step where no tile can be kept, without taking back earlier ones; Generate
// then starts over from an empty board.
bool Generator::Attempt(int tiles, int min_depth, int max_depth, Rng& rng) {
  const int n = CellCount();
  rotation_.assign(static_cast<size_t>(n), -1);
  blocked_.assign(static_cast<size_t>(n) * kRotationCount, 0);
  free_dirs_.assign(static_cast<size_t>(n), 0);
  chain_.assign(static_cast<size_t>(n), 1);
  depth_of_.assign(static_cast<size_t>(n), 0);
  for (int c = 0; c < n; ++c)
    for (int d = 0; d < kRotationCount; ++d) free_dirs_[static_cast<size_t>(c)] += exits_[static_cast<size_t>(RayId(c, d))];
  alive_ = usable_;
  const int cap = max_depth > 0 ? max_depth : std::numeric_limits<int>::max();
  int depth = 0;

  std::vector<int> candidates;
  std::vector<int> rank;
  std::vector<int> dirs;
  candidates.reserve(static_cast<size_t>(n));
  for (int step = 0; step < tiles; ++step) {
    const int after = tiles - step - 1;  // tiles still to place once this one is down
    const int left = tiles - step;
    bool extend = false;
    if (min_depth > 0 && depth < min_depth) {
      // Deepen early rather than late: a crowded board leaves fewer chains to extend.
      double p = 2.0 * (min_depth - depth) / left;
      // With min_depth 5, depth 2 and 12 tiles left, p is 2 * 3 / 12 = 0.5; with 6 left it is 1
      // and the step is sure to extend. At depth 0 no draw is taken.
      extend = depth == 0 || rng.Chance(p);
    }
    const bool steering = min_depth > 0 || max_depth > 0;
    const int hold = std::max(depth, 1);

    candidates.clear();
    for (int c = 0; c < n; ++c)
      if (rotation_[static_cast<size_t>(c)] < 0 && free_dirs_[static_cast<size_t>(c)] > 0) candidates.push_back(c);
    rng.Shuffle(candidates);
    // Rank 0 first: cells that move the depth the way it should go.
    rank.assign(static_cast<size_t>(n), 0);
    for (int c : candidates) {
      const int g = chain_[static_cast<size_t>(c)];
      int r = 0;
      // Cells that would go too deep are tried last but not ruled out, so Generate still has to
      // check the finished depth.
      if (g > cap) {
        r = 2;
      } else if (extend) {
        // chain_ never exceeds depth + 1, so equality picks the cells that lengthen a deepest
        // chain.
        r = g == depth + 1 ? 0 : 1;
      } else if (min_depth > 0) {
        r = g <= hold ? 0 : 1;
      }
      rank[static_cast<size_t>(c)] = steering ? r : 0;
    }
    // Stable, so cells of equal rank keep their shuffled order and the outcome does not hang on
    // the library's sort.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int a, int b) { return rank[static_cast<size_t>(a)] < rank[static_cast<size_t>(b)]; });

    bool placed = false;
    for (int c : candidates) {
      dirs.clear();
      for (int d = 0; d < kRotationCount; ++d) {
        const int w = RayId(c, d);
        if (exits_[static_cast<size_t>(w)] && blocked_[static_cast<size_t>(w)] == 0) dirs.push_back(d);
      }
      rng.Shuffle(dirs);
      if (extend) {
        // Long ways leave room for the next link of the chain.
        std::stable_sort(dirs.begin(), dirs.end(), [&](int a, int b) {
          auto len = [&](int d) {
            const int w = RayId(c, d);
            return ray_start_[static_cast<size_t>(w) + 1] - ray_start_[static_cast<size_t>(w)];
          };
          return len(a) > len(b);
        });
      }
      for (int d : dirs) {
        Place(c, d);
        // Every tile still to come needs an open cell, and placing never opens one. With 10 tiles
        // at step 3, six are still to come, so a placement that leaves five open cells is undone.
        if (alive_ >= after) {
          placed = true;
          const int g = chain_[static_cast<size_t>(c)];
          depth_of_[static_cast<size_t>(c)] = g;
          depth = std::max(depth, g);
          const int w = RayId(c, d);
          // A tile that later lands on this way must leave before c, so it counts at least one
          // deeper. The way was clear, so these cells are empty and no placed tile's chain_
          // changes.
          for (int i = ray_start_[static_cast<size_t>(w)]; i < ray_start_[static_cast<size_t>(w) + 1]; ++i) {
            int& next = chain_[static_cast<size_t>(ray_cells_[static_cast<size_t>(i)])];
            next = std::max(next, g + 1);
          }
          break;
        }
        Unplace(c);
      }
      if (placed) break;
    }
    if (!placed) return false;
  }
  return true;
}

// Writes out only on success and error only on failure; either may be null.
bool Generator::Generate(const GenerateOptions& options, GenerateResult* out, std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (!layout_error_.empty()) return fail(layout_error_);
  if (options.tiles < 1) return fail("the number of tiles must be at least 1");
  if (options.tiles > usable_)
    return fail("the layout has room for " + std::to_string(usable_) + " tiles, not " + std::to_string(options.tiles));
  if (options.min_depth < 0 || options.max_depth < 0) return fail("depths cannot be negative");
  if (options.min_depth > options.tiles)
    return fail("a depth of " + std::to_string(options.min_depth) + " needs at least as many tiles");
  if (options.max_depth > 0 && options.max_depth < options.min_depth)
    return fail("the maximum depth is below the minimum depth");

  Rng rng(options.seed);
  int nearest = -1;
  const int attempts = std::max(1, options.attempts);
  for (int a = 1; a <= attempts; ++a) {
    if (!Attempt(options.tiles, options.min_depth, options.max_depth, rng)) continue;

    GenerateResult result;
    result.attempts = a;
    std::vector<int> tiled;
    for (int c = 0; c < CellCount(); ++c) {
      const Position& p = cells_[static_cast<size_t>(c)];
      result.level.cells.push_back({p.col, p.index, kEmpty, kEmpty});
      if (rotation_[static_cast<size_t>(c)] >= 0) tiled.push_back(c);
    }
    // Colours as even as they can be: a shuffled palette dealt round over shuffled tiles.
    std::vector<int> palette(kColorCount);
    for (int i = 0; i < kColorCount; ++i) palette[static_cast<size_t>(i)] = i;
    rng.Shuffle(palette);
    rng.Shuffle(tiled);
    // Dealing in turn keeps the colour counts within one of each other: seven tiles over three
    // colours would split 3, 2, 2.
    for (size_t i = 0; i < tiled.size(); ++i) {
      Cell& cell = result.level.cells[static_cast<size_t>(tiled[i])];
      cell.color = palette[i % palette.size()];
      cell.rotation = rotation_[static_cast<size_t>(tiled[i])];
    }
    result.solution = Solve(result.level);
    if (!result.solution.solvable) continue;  // cannot happen by construction; never ship it
    const int depth = result.solution.depth;
    const bool deep_enough = depth >= options.min_depth;
    const bool shallow_enough = options.max_depth == 0 || depth <= options.max_depth;
    if (deep_enough && shallow_enough) {
      if (out) *out = std::move(result);
      return true;
    }
    // Called for depths outside the bounds: with 4..6, depth 3 is 1 away and depth 8 is 2 away. On
    // a tie the earlier depth stays.
    auto distance = [&](int d) {
      return d < options.min_depth ? options.min_depth - d : (options.max_depth > 0 ? d - options.max_depth : 0);
    };
    if (nearest < 0 || distance(depth) < distance(nearest)) nearest = depth;
  }
  std::string bounds = options.max_depth > 0 ? std::to_string(options.min_depth) + ".." + std::to_string(options.max_depth)
                                             : "at least " + std::to_string(options.min_depth);
  return fail("no level of depth " + bounds + " in " + std::to_string(attempts) + " attempts" +
              (nearest >= 0 ? " (nearest depth " + std::to_string(nearest) + ")" : " (the board kept locking up)"));
}

bool Generate(const Layout& layout, const GenerateOptions& options, GenerateResult* out, std::string* error) {
  Generator generator(layout);
  return generator.Generate(options, out, error);
}

}  // namespace levels
