// The grid layout editor: a fixed candidate grid of 9 columns of 11 cells; tapped cells are
// selected, and the selection is saved as a board layout for the level editor. An authoring
// tool: it writes into the content folder, which only a checkout has writable.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Scripts/puzzle/Common.h"
#include "engine/core.h"
#include "engine/input.h"
#include "engine/render.h"

class EditorMessages;
class EditorNameField;
class GridEditorCell;

class GridEditor : public engine::Component {
 public:
  // The layout saved last in this process; the level editor builds it.
  static std::optional<GridLayout> gridLayout;

  // Set in the scene.
  engine::Transform* gridParent = nullptr;
  engine::Prefab<GridEditorCell> gridEditorCellPrefab;
  engine::Camera* camera3D = nullptr;
  EditorMessages* messages = nullptr;  // the on-screen strip; may be absent
  EditorNameField* nameField = nullptr;  // the name saves go under; "temp" when absent
  // A candidate cell's visible top face: a hexagon of this corner radius (corners along x),
  // this high above the cell's origin. A click anywhere on it is a click on the cell.
  float faceRadius = 1.1f;
  float faceHeight = 0.0f;

  float minX = std::numeric_limits<float>::max();
  float maxX = -std::numeric_limits<float>::max();
  float minZ = std::numeric_limits<float>::max();
  float maxZ = -std::numeric_limits<float>::max();
  std::vector<GridEditorCell*> allCells;

  // The designers' candidate grid.
  static constexpr int ColumnCount = levels::kGridColumns;
  static constexpr int CellsPerColumn = levels::kGridCellsPerColumn;
  static constexpr size_t UndoDepth = 100;
  // A drag is followed in steps of at most this many screen pixels, so no cell it crosses is
  // skipped however fast the pointer moves.
  static constexpr float DragStepPixels = 4.0f;

  void Start() override;

  // A pressed pointer over the editor: where a drag may start.
  void OnPointerDown();
  // The pressed pointer moved. Once it reaches another cell than the one pressed, the pressed
  // cell flips and every cell the pointer crosses from then on takes that cell's new state.
  void OnPointerDrag();
  // A lifted pointer over the editor: ends a drag, or (a plain click) flips the cell under it.
  void OnPointerUp();
  // S saves, L saves and goes on, C clears every cell, Ctrl+Z undoes the last change.
  void OnKeyDown(const engine::KeyPress& key);
  // Unselects every cell (one change for undo).
  void ClearCells();
  // Takes back the last flip, drag or clear; false when there is none.
  bool Undo();
  // Writes the selected cells as a layout; false when the file could not be written.
  bool Save();
  // Saves, then goes on to the level editor (not when the save failed).
  void OnClickLevelEditor();
  // Selects exactly the cells of a layout file, centred on the candidate grid; false (with
  // an error line) when it cannot be read or does not fit the 9 x 11 grid.
  bool OpenLayout(const std::string& path);
  // The name saves go under.
  std::string FileName() const;

  // <data folder>/Resources/<folder>/<file>, replaced in one step. False (and an error line)
  // when it cannot be written. Shared with the level editor.
  // The path written goes to *path.
  static bool WriteContentFile(const std::string& folder, const std::string& file, std::string_view text,
                               std::string* path = nullptr);

 private:
  void CreateGrid();
  void CreateCol(int colIndex, int cellCount);
  GridEditorCell* CellAt(glm::vec2 screen) const;
  // Paints the cells along the pointer's way from the last point followed to `to`.
  void DragTo(glm::vec2 to);
  void RememberSelection();
  bool FaceContains(const GridEditorCell* cell, glm::vec3 point) const;

  std::vector<std::vector<bool>> undo_;  // selections before each change, oldest first
  bool pressed_ = false;
  unsigned long pressUp_ = 0;  // the pointer-up count that ends the press
  GridEditorCell* pressedCell_ = nullptr;
  glm::vec2 lastPointer_{0.0f};
  bool painting_ = false;
  bool paintState_ = false;
  std::string replacePending_;  // a file that exists and waits for a second save to be replaced
};
