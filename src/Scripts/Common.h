// Shared records and constants of the puzzle: board geometry, the level file, the replay
// marker and the board layout file.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

class Constants {
 public:
  // Distance along x between two neighbouring board columns.
  static constexpr float ColDistance = 1.74f;
};

// One level file: "positions" holds (col, index, color, rotation) groups of four.
struct LevelData {
  std::vector<int> positions;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(LevelData, positions)

// A board layout file: "positions" holds (col, index) pairs.
struct GridLayout {
  std::vector<int> positions;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(GridLayout, positions)

// Marks that the level is being replayed; it has no fields.
struct ReplayLevelData {};
