// Deciding a board. Taking a tile off never blocks another, so removing free tiles in any
// order either clears the board or gets stuck on the same set of tiles: a greedy pass decides
// it. The pass here removes every free tile at once, round after round, which also measures
// how deep the level is.
#pragma once

#include <vector>

#include "levels/board.h"

namespace levels {

struct Solution {
  bool solvable = false;  // every tile can leave (a board without tiles counts as solved)
  int tiles = 0;          // tiles on the board at the start
  int depth = 0;          // rounds that removed something, every free tile leaving each round
  int free_at_start = 0;  // tiles that can leave at once
  // Cells (file positions) in one tap order that clears the board: round by round, and in
  // file order within a round. On a board that cannot be cleared, the taps that work before
  // it gets stuck.
  std::vector<int> taps;
  std::vector<int> stuck;  // tiles that can never leave, in file order
};

// Solves from the board's current state: tiles that already left are ignored.
Solution Solve(const Board& board);
Solution Solve(const Level& level);

}  // namespace levels
