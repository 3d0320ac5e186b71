// Shared records and constants of the puzzle: board geometry, the level file, the replay
// marker and the board layout file. The board's facts (sizes, facings, colours, spacing) come
// from the board model (levels/board.h); the game, its editors and its scenes read them here
// or there, never restate them.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "levels/board.h"

class Constants {
 public:
  // Distance along x between two neighbouring board columns.
  static constexpr float ColDistance = levels::kColDistance;
  // A tile's base stands this far above its cell's origin.
  static constexpr float TileLift = 0.3f;
  // A tap's ray from the camera reaches this far: well past the board from any camera.
  static constexpr float TapRayLength = 100.0f;
  // Physics layer of the cells' tap colliders, which follow the tile's body so a tap on any
  // visible part of a tile reaches its cell; the cells' probe colliders stay on the default layer.
  static constexpr int TileTapLayer = 8;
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
