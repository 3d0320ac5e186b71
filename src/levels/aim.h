// Generating towards a felt difficulty rather than a depth. Felt difficulty grows with depth
// but spreads widely between boards of one depth, so the search halves the depth range on the
// boards it measures and tries several seeds per depth, until one board lands within the
// tolerance. The same layout, options and seed always give the same board.
#pragma once

#include <cstdint>
#include <string>

#include "levels/difficulty.h"
#include "levels/generator.h"

namespace levels {

struct AimOptions {
  int tiles = 0;
  uint64_t seed = 0;
  double felt = 0;          // bumps per tile aimed at
  double tolerance = 0.1;   // a board within felt +- tolerance is taken
  int max_depth = 0;        // 0: up to the number of tiles
  int seeds_per_depth = 6;  // boards measured at each depth tried
};

struct AimResult {
  bool found = false;       // `best` lies within the tolerance
  GenerateResult best;      // the board nearest the aim (also when none was within it)
  Difficulty difficulty;    // of `best`
  int boards = 0;           // boards generated and measured on the way
};

// False (with *error) when no board at all can be made on the layout with these options;
// otherwise true, with out->found telling whether the aim was met.
bool AimFelt(const Layout& layout, const AimOptions& options, AimResult* out, std::string* error);

}  // namespace levels
