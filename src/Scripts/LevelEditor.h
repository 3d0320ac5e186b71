// The level editor: builds a board layout (the one the grid layout editor saved last, else a
// random common layout) with the game's cells, puts a tile of random colour and facing on
// every cell, and lets the designer play tiles off, turn them or delete them. The move that
// plays off the last tile saves the level, in its starting state, as a level file.
#pragma once

#include <vector>

#include "engine/core.h"
#include "engine/render.h"
#include "engine/ui.h"

class GridCell;
class HexagonEditor;

class LevelEditor : public engine::Component {
 public:
  static constexpr const char* SceneName = "LevelEditor";

  // Set in the scene.
  engine::Transform* gridParent = nullptr;
  engine::Prefab<GridCell> gridCellPrefab;
  engine::Prefab<HexagonEditor> hexagonEditorPrefab;
  engine::Camera* camera3D = nullptr;
  engine::Dropdown* touchMode = nullptr;

  std::vector<GridCell*> gridCells;

  // touchMode's option indices.
  static constexpr int MoveMode = 0;
  static constexpr int RotateMode = 1;
  static constexpr int DeleteMode = 2;
  static constexpr int CommonLayoutCount = 10;
  static constexpr int ColorCount = 5;
  static constexpr float TapRayLength = 100.0f;
  static constexpr float TileLift = 0.3f;

  void Start() override;

  // A lifted pointer over the editor: applies the touch mode to the tile under it.
  void OnPointerUp();
  // Plays off the first tile (in board order) that can leave; logs "Not found" when none can.
  void AutoMove();

 private:
  void CreateGrid();
  void CreateHexagons();
  // Every tile still on the cells has been played off (also when no cell holds a tile).
  bool IsCompleted() const;
  bool Save();
  void Play(HexagonEditor* tile);
};
