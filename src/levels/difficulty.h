// How hard a board feels, as opposed to how deep it is. A board where every tile is free at
// once is easy however many tiles it holds; one full of tiles that look free but are blocked
// further along is not. The measure is what a player without a plan meets: taps on tiles
// chosen uniformly among those still on the board, until the board is clear, and the bumps
// (taps that leave the board as it was) on the way.
#pragma once

#include <cstdint>

#include "levels/board.h"

namespace levels {

// A fixed number of runs from a fixed seed: the same board always gets the same figure.
inline constexpr int kDifficultyRuns = 1000;
inline constexpr uint64_t kDifficultySeed = 0x68657864;

struct Difficulty {
  int tiles = 0;
  // False when the board cannot be cleared: the player would bump for ever. The counts
  // below the figure still hold then.
  bool measured = false;
  // Mean bumps per tile of the uniform tapper, estimated over `runs` runs.
  double bumps_per_tile = 0;
  int blocked_at_start = 0;  // tiles that cannot leave at once
  // Of those, the ones whose first hop lands on an empty cell: they look free and are not.
  int traps = 0;
  int runs = 0;
  double blocked_share() const { return tiles > 0 ? static_cast<double>(blocked_at_start) / tiles : 0.0; }
};

// Each run draws the order in which tiles leave exactly as the player's taps would make it
// (a bump changes nothing, so the next tile to leave is uniform among the free ones) and
// counts the bumps before each leave by their expectation, (on board - free) / free, rather
// than drawing them: the same mean with far less noise. Boards whose order is forced (a
// single chain, every tile free) come out exact.
Difficulty MeasureDifficulty(const Board& board, int runs = kDifficultyRuns, uint64_t seed = kDifficultySeed);
Difficulty MeasureDifficulty(const Level& level, int runs = kDifficultyRuns, uint64_t seed = kDifficultySeed);

}  // namespace levels
