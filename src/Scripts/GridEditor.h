// The grid layout editor: a fixed candidate grid of 9 columns of 11 cells; tapped cells are
// selected, and the selection is saved as a board layout for the level editor. An authoring
// tool: it writes into the content folder, which only a checkout has writable.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Scripts/Common.h"
#include "engine/core.h"
#include "engine/render.h"

class GridEditorCell;

class GridEditor : public engine::Component {
 public:
  // The layout saved last in this process; the level editor builds it.
  static std::optional<GridLayout> gridLayout;

  // Set in the scene.
  engine::Transform* gridParent = nullptr;
  engine::Prefab<GridEditorCell> gridEditorCellPrefab;
  engine::Camera* camera3D = nullptr;

  float minX = std::numeric_limits<float>::max();
  float maxX = -std::numeric_limits<float>::max();
  float minZ = std::numeric_limits<float>::max();
  float maxZ = -std::numeric_limits<float>::max();
  std::vector<GridEditorCell*> allCells;

  static constexpr int ColumnCount = 9;
  static constexpr int CellsPerColumn = 11;
  static constexpr float TapRayLength = 100.0f;

  void Start() override;

  // A lifted pointer over the editor: flips the cell under it.
  void OnPointerUp();
  // Writes the selected cells as a layout; false when the file could not be written.
  bool Save();
  // Saves, then goes on to the level editor (not when the save failed).
  void OnClickLevelEditor();

  // <data folder>/Resources/<folder>/<file>, replaced in one step. False (and an error line)
  // when it cannot be written. Shared with the level editor.
  static bool WriteContentFile(const std::string& folder, const std::string& file, std::string_view text);

 private:
  void CreateGrid();
  void CreateCol(int colIndex, int cellCount);
};
