// The level editor: builds a board layout (the one the grid layout editor saved last, else an
// opened layout or level, else a random common layout) with the game's cells, puts a tile of
// random colour and facing on every cell (an opened level brings its own), and lets the
// designer play tiles off, turn them or delete them, and undo each of those. The move that
// plays off the last tile saves the level, in its starting state, as a level file; S saves
// at once while the board can still be cleared.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Scripts/puzzle/Common.h"
#include "engine/core.h"
#include "engine/input.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "levels/solver.h"

class EditorMessages;
class EditorNameField;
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
  EditorMessages* messages = nullptr;  // the on-screen strip; may be absent
  EditorNameField* nameField = nullptr;  // the name saves go under; "temp" when absent
  engine::Text* readout = nullptr;     // the live readout of the board; may be absent
  engine::Color readoutColor{0.17f, 0.22f, 0.34f, 1.0f};
  engine::Color warningColor{0.78f, 0.12f, 0.16f, 1.0f};  // a board that cannot be cleared

  std::vector<GridCell*> gridCells;

  // touchMode's option indices.
  static constexpr int MoveMode = 0;
  static constexpr int RotateMode = 1;
  static constexpr int DeleteMode = 2;
  static constexpr int TurnMode = 3;  // the next facing round, as the designer chooses
  static constexpr int CommonLayoutCount = 10;
  static constexpr int ColorCount = levels::kColorCount;
  static constexpr size_t UndoDepth = 200;

  // The layout the boards of this run are built on once a layout or level was opened (N
  // builds a new board on it); none until then.
  static std::optional<GridLayout> openedLayout;

  void Start() override;

  // A lifted pointer over the editor: applies the touch mode to the tile under it.
  void OnPointerUp();
  // Plays off the first tile (in board order) that can leave; logs "Not found" when none can.
  void AutoMove();
  // 1/M, 2/R, 3/D and 4/T choose move, rotate, delete and turn; A runs auto-move; S saves
  // now; Ctrl+Z undoes; N starts a new board.
  void OnKeyDown(const engine::KeyPress& key);
  // Saves the level's starting state now, when the board as it stands can still be cleared;
  // says why not otherwise.
  bool SaveNow();
  // Takes back the last move, turn or delete; false when there is none.
  bool Undo();
  // The name saves go under.
  std::string FileName() const;
  // Loads the scene again: a new board on the same layout (or a new common one).
  void NewBoard();

  // The board as it stands (played-off tiles gone, deleted ones empty), decided by the shared
  // board model.
  levels::Solution Decide() const;
  // The readout's line for a decided board.
  static std::string ReadoutText(const levels::Solution& solution);
  // Writes the readout for the board as it stands.
  void RefreshReadout();

 private:
  void CreateGrid();
  void CreateHexagons();
  // Every tile still on the cells has been played off (also when no cell holds a tile).
  bool IsCompleted() const;
  bool Save();
  void Play(HexagonEditor* tile);
  HexagonEditor* PlaceTile(GridCell* cell, int color, int rotation);
  int CellNumber(const GridCell* cell) const;

  // One change the designer can take back: which cell, what it was before.
  struct Change {
    enum Kind { Played, Turned, Deleted } kind;
    int cell;
    int color;
    int rotation;
  };
  void Remember(Change change);
  std::vector<Change> undo_;
  std::optional<LevelData> startLevel_;  // an opened level's tiles, placed instead of random ones
  std::string replacePending_;
};
