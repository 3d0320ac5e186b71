// Random levels that can be cleared by construction. Tiles are placed in the reverse of a
// removal order: each new tile faces a direction whose way out is free of the tiles placed
// before it, so taking the tiles off newest first always works. The depth (rounds of removing
// every free tile) is steered while placing: a tile on the way of the deepest chain deepens
// the level by one, any other tile does not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "levels/board.h"
#include "levels/solver.h"

namespace levels {

struct GenerateOptions {
  int tiles = 0;        // 1 .. number of layout cells that have a way out
  uint64_t seed = 0;    // same seed, layout and options: same level
  int min_depth = 0;    // 0: no bound; otherwise aimed at, never below
  int max_depth = 0;    // 0: no bound
  int attempts = 400;   // fresh tries before giving up on the depth bounds
};

struct GenerateResult {
  Level level;         // every layout cell in layout order; cells left without tile are empty
  Solution solution;   // of the level as generated
  int attempts = 0;    // tries it took
};

// Reusable for many levels on one layout: the ways from every cell are worked out once.
class Generator {
 public:
  explicit Generator(const Layout& layout);

  // Empty when the layout can carry levels; otherwise why not.
  const std::string& layout_error() const { return layout_error_; }
  int CellCount() const { return static_cast<int>(cells_.size()); }
  // Cells from which some facing leads off the board within the probe limit.
  int UsableCellCount() const { return usable_; }

  bool Generate(const GenerateOptions& options, GenerateResult* out, std::string* error);

 private:
  struct Rng;
  bool Attempt(int tiles, int min_depth, int max_depth, Rng& rng);
  void Place(int cell, int dir);
  void Unplace(int cell);
  int RayId(int cell, int dir) const { return cell * kRotationCount + dir; }

  std::vector<Position> cells_;
  std::string layout_error_;
  int usable_ = 0;
  // Per way (cell * 6 + facing): whether it leaves the board, and the cells it crosses first.
  std::vector<uint8_t> exits_;
  std::vector<int> ray_start_, ray_cells_;
  // Per cell: the leaving ways that cross it.
  std::vector<int> through_start_, through_;

  // State of one attempt.
  std::vector<int> rotation_;     // -1 while the cell is empty
  std::vector<int> blocked_;      // per way: placed tiles on it
  std::vector<int> free_dirs_;    // per cell: leaving ways with nothing on them
  std::vector<int> chain_;        // per cell: depth the cell would have if a tile came there
  std::vector<int> depth_of_;     // per placed tile: its chain depth
  int alive_ = 0;                 // empty cells that could still take a tile
};

// One-shot form of Generator::Generate.
bool Generate(const Layout& layout, const GenerateOptions& options, GenerateResult* out, std::string* error);

}  // namespace levels
