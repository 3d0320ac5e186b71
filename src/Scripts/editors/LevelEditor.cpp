/*
 * Builds a board of cells and tiles, then changes it by taps and keys. Start picks the layout,
 * creates and centres the cells, and only then places tiles on them. Later edits reach a tile
 * through its cell, are noted in the undo list by cell number, and end in a fresh readout. The
 * order of gridCells is shared by undo, the solver's board and the saved file, so it must not
 * change once the board is built.
 */
#include "Scripts/editors/LevelEditor.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "Scripts/editors/EditorFiles.h"
#include "Scripts/editors/EditorMessages.h"
#include "Scripts/editors/EditorNameField.h"
#include "Scripts/editors/GridEditor.h"
#include "Scripts/editors/HexagonEditor.h"
#include "Scripts/puzzle/Common.h"
#include "Scripts/puzzle/GridCell.h"
#include "Scripts/support/RandomUtils.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/random.h"
#include "engine/resources.h"
#include "levels/board.h"
#include "levels/level_file.h"

std::optional<GridLayout> LevelEditor::openedLayout;

namespace {

// Start runs again for every new board, so the static flag keeps a second hook from being added.
void HookOpenedReset() {
  static bool hooked = false;
  if (hooked) return;
  hooked = true;
  engine::World::Get().AddResetHook([] { LevelEditor::openedLayout.reset(); });
}

// The handed-over layout, else the opened one, else a common layout drawn at random.
GridLayout ChooseLayout() {
  if (GridEditor::gridLayout) return *GridEditor::gridLayout;
  if (LevelEditor::openedLayout) return *LevelEditor::openedLayout;
  // The number drawn runs from 1 to CommonLayoutCount, hence the + 1 on the upper bound.
  const int n = engine::Random::Range(1, LevelEditor::CommonLayoutCount + 1);
  const std::string name = "common_" + std::to_string(n);
  engine::Log::Info(name);
  std::string reason;
  const std::optional<std::string> text = engine::Resources::LoadText("GridLayouts/" + name, &reason);
  if (!text) {
    engine::Log::ErrorFormat("Layout GridLayouts/{0} cannot be read: {1}; the board is empty", name, reason);
    return {};
  }
  // The level tool's reader, so its limits (32-bit numbers, size, cells) hold here too; an odd
  // trailing value is left for the board builder to name.
  GridLayout grid;
  if (!levels::ParsePositions(*text, &grid.positions, &reason)) {
    engine::Log::ErrorFormat("Layout GridLayouts/{0} cannot be parsed: {1}; the board is empty", name, reason);
    return {};
  }
  // Two values make a cell, and the division drops an odd last one: 7 values count as 3 cells.
  if (grid.positions.size() / 2 > levels::kMaxCells) {
    engine::Log::ErrorFormat("Layout GridLayouts/{0} holds {1} cells, more than the {2} a layout may have; the board is empty",
                             name, grid.positions.size() / 2, levels::kMaxCells);
    return {};
  }
  return grid;
}

}  // namespace

void LevelEditor::Start() {
  HookOpenedReset();
  // A file named on the command line opens once; its cells stay the layout of new boards.
  if (!EditorFiles::openLevelFile.empty()) {
    const std::string file = EditorFiles::openLevelFile;
    // Both names are cleared before reading, so loading the scene again does not open the file a
    // second time. When both were given, the level wins and the layout is dropped.
    EditorFiles::openLevelFile.clear();
    EditorFiles::openLayoutFile.clear();
    startLevel_ = EditorFiles::ReadLevel(file);
    if (startLevel_) {
      GridLayout layout;
      // A level holds four values a cell: column, index, colour, facing. The layout takes the
      // first two, and an incomplete last group is skipped: 10 values give 2 cells.
      for (size_t i = 0; i + 3 < startLevel_->positions.size(); i += 4)
        layout.positions.insert(layout.positions.end(), {startLevel_->positions[i], startLevel_->positions[i + 1]});
      openedLayout = layout;
      if (nameField) nameField->SetName(EditorFiles::NameOf(file));
      engine::Log::Info("Opened " + file);
    }
  } else if (!EditorFiles::openLayoutFile.empty()) {
    const std::string file = EditorFiles::openLayoutFile;
    EditorFiles::openLayoutFile.clear();
    // A failed read leaves this empty, and ChooseLayout then falls back to a common layout unless
    // the grid editor handed one over.
    openedLayout = EditorFiles::ReadLayout(file);
    if (openedLayout) engine::Log::Info("Opened " + file);
  }
  // A level opened here is built as its file says, not on a layout handed over earlier.
  if (startLevel_) GridEditor::gridLayout.reset();
  // The cells must exist and be centred first, because tiles take their world positions from them.
  CreateGrid();
  CreateHexagons();
  RefreshReadout();
}

void LevelEditor::CreateGrid() {
  if (!gridCellPrefab || !gridParent) {
    engine::Log::Error("The level editor lacks its grid parent or cell template; no board is built");
    return;
  }
  const GridLayout layout = ChooseLayout();
  const std::vector<int>& p = layout.positions;
  if (p.size() % 2 != 0) engine::Log::Error("The layout holds an odd number of values; the last one is ignored");
  float minX = std::numeric_limits<float>::max(), minZ = minX;
  float maxX = -std::numeric_limits<float>::max(), maxZ = maxX;
  for (size_t i = 0; i + 1 < p.size(); i += 2) {
    GridCell* cell = engine::Instantiate(gridCellPrefab, gridParent);
    gridCells.push_back(cell);
    cell->SetPos(p[i], p[i + 1]);
    const glm::vec3 local = cell->transform()->localPosition();
    minX = std::min(minX, local.x);
    maxX = std::max(maxX, local.x);
    minZ = std::min(minZ, local.z);
    maxZ = std::max(maxZ, local.z);
  }
  // Moves the parent by the negated middle of the cells' bounds, taking the cells along: with x
  // from 0 to 6 it shifts by -3.
  if (!gridCells.empty()) gridParent->Translate({-(minX + maxX) / 2.0f, 0.0f, -(minZ + maxZ) / 2.0f});
}

// The tile has no parent, so it does not follow later moves of the grid. Handing it to the cell is
// what makes it part of the board: taps, undo, solving and saving look for it there.
HexagonEditor* LevelEditor::PlaceTile(GridCell* cell, int color, int rotation) {
  HexagonEditor* tile = engine::Instantiate(hexagonEditorPrefab, nullptr);
  tile->transform()->set_position(cell->transform()->position() + glm::vec3(0.0f, Constants::TileLift, 0.0f));
  tile->SetColor(color);
  tile->SetRotation(rotation);
  cell->SetHexagonEditor(tile);
  return tile;
}

// Undo stores this number instead of a tile pointer, since a tile may be destroyed while its cell
// stays. A cell not on the board gives -1.
int LevelEditor::CellNumber(const GridCell* cell) const {
  const auto at = std::find(gridCells.begin(), gridCells.end(), cell);
  return at == gridCells.end() ? -1 : static_cast<int>(at - gridCells.begin());
}

void LevelEditor::CreateHexagons() {
  if (gridCells.empty()) return;
  if (!hexagonEditorPrefab) {
    engine::Log::Error("The level editor lacks its tile template; the board has no tiles");
    return;
  }
  if (startLevel_) {  // an opened level, in its starting state
    const std::vector<int>& p = startLevel_->positions;
    // Cell i and group i of the file belong together, as the layout was taken from the same file
    // in the same order; cell 2 reads values 8 to 11. A negative colour marks an empty cell.
    for (size_t i = 0; i < gridCells.size() && 4 * i + 3 < p.size(); ++i)
      if (p[4 * i + 2] >= 0) PlaceTile(gridCells[i], p[4 * i + 2], p[4 * i + 3]);
    return;
  }
  std::vector<int> colors;
  for (int c = 0; c < ColorCount; ++c) colors.push_back(c);
  RandomUtils::Shuffle(colors);
  std::vector<GridCell*> cells = gridCells;
  RandomUtils::Shuffle(cells);
  size_t j = 0;
  // Colours are dealt in turn over the shuffled cells, so their counts differ by at most one: 4
  // colours on 10 cells would give 3, 3, 2 and 2. Nothing here ensures that the board can be
  // cleared; the readout tells.
  for (GridCell* cell : cells) {
    HexagonEditor* tile = engine::Instantiate(hexagonEditorPrefab, nullptr);
    tile->transform()->set_position(cell->transform()->position() + glm::vec3(0.0f, Constants::TileLift, 0.0f));
    tile->SetColor(colors[j]);
    tile->RandomRotation();
    cell->SetHexagonEditor(tile);
    j = (j + 1) % colors.size();
  }
}

void LevelEditor::OnPointerUp() {
  if (!camera3D) return;
  const engine::Ray ray = camera3D->ScreenPointToRay(engine::Input::mousePosition());
  engine::RaycastHit hit;
  if (!engine::Physics::Raycast(ray, Constants::TapRayLength, hit) || !hit.collider) return;
  // The ray is matched to a cell, not a tile, so the tile is then asked of the cell.
  GridCell* cell = hit.collider->GetComponent<GridCell>();
  if (!cell) return;
  HexagonEditor* tile = cell->HexagonEditor();
  // A played-off tile is still on its cell, so it has to be skipped here.
  if (!tile || tile->IsCompleted()) return;
  // Taken before the switch, while the tile still has its old facing and has not been destroyed.
  const Change before{Change::Played, CellNumber(cell), tile->GetColor(), tile->GetRotation()};
  switch (touchMode ? touchMode->value : MoveMode) {
    case MoveMode:
      // Only a move that will succeed is remembered, so a blocked tap adds no empty undo step.
      // Play still runs then, to log the refusal.
      if (tile->CanMove()) Remember(before);
      Play(tile);
      break;
    case RotateMode:
      Remember({Change::Turned, before.cell, before.color, before.rotation});
      tile->RandomRotation();
      break;
    case DeleteMode:
      Remember({Change::Deleted, before.cell, before.color, before.rotation});
      // The cell lets go of the tile before it is destroyed, so no later loop over the cells meets
      // a dead pointer.
      cell->SetHexagonEditor(nullptr);
      engine::Destroy(tile->gameObject());
      break;
    case TurnMode:
      Remember({Change::Turned, before.cell, before.color, before.rotation});
      tile->NextRotation();
      break;
    default:
      break;
  }
  RefreshReadout();
}

void LevelEditor::Remember(Change change) {
  undo_.push_back(change);
  // The oldest change goes once the list is over its depth: the 201st change pushes out the first.
  if (undo_.size() > UndoDepth) undo_.erase(undo_.begin());
}

// Changes are taken back newest first. Each names a cell, so an older turn still applies after its
// tile was deleted and built anew by a later entry. The entry is removed before its cell is
// checked, so one with a bad cell number is used up and gives false.
bool LevelEditor::Undo() {
  if (undo_.empty()) {
    if (messages) messages->Show("Nothing to undo");
    return false;
  }
  const Change c = undo_.back();
  undo_.pop_back();
  if (c.cell < 0 || c.cell >= static_cast<int>(gridCells.size())) return false;
  GridCell* cell = gridCells[static_cast<size_t>(c.cell)];
  HexagonEditor* tile = cell->HexagonEditor();
  switch (c.kind) {
    case Change::Played:  // back on the board
      if (tile) {
        // Colour and facing need no restoring: a played-off tile keeps both, and taps pass it by.
        tile->isCompleted = false;
        tile->gameObject()->SetActive(true);
      }
      break;
    case Change::Turned:
      if (tile) tile->SetRotation(c.rotation);
      break;
    case Change::Deleted:
      if (!tile && hexagonEditorPrefab) PlaceTile(cell, c.color, c.rotation);
      break;
  }
  RefreshReadout();
  return true;
}

// Plays one tile a call; holding the key down repeats it until the board is clear or stuck.
void LevelEditor::AutoMove() {
  for (GridCell* cell : gridCells) {
    HexagonEditor* tile = cell->HexagonEditor();
    if (tile && !tile->IsCompleted() && tile->CanMove()) {
      Remember({Change::Played, CellNumber(cell), tile->GetColor(), tile->GetRotation()});
      Play(tile);
      RefreshReadout();
      return;
    }
  }
  engine::Log::Error("Not found");
  RefreshReadout();
}

void LevelEditor::OnKeyDown(const engine::KeyPress& key) {
  // The name field gets each key first, so letters it takes while a name is typed do not trigger
  // shortcuts.
  if (nameField && nameField->OnKeyDown(key)) return;
  if (key.ctrl && !key.alt && key.key == 'z') {
    Undo();  // held down, it keeps taking changes back
    return;
  }
  // Other Ctrl or Alt combinations do nothing, so Ctrl+S does not save.
  if (key.ctrl || key.alt) return;
  auto choose = [this](int mode) {
    if (!touchMode) return;
    touchMode->Hide();
    touchMode->SetValue(mode);
  };
  // Without this a held S would save over and over, and a held N would keep reloading the scene.
  if (key.repeat && key.key != 'a') return;  // held down, only auto-move goes on
  switch (key.key) {
    case '1':
    case 'm':
      choose(MoveMode);
      break;
    case '2':
    case 'r':
      choose(RotateMode);
      break;
    case '3':
    case 'd':
      choose(DeleteMode);
      break;
    case '4':
    case 't':
      choose(TurnMode);
      break;
    case 's':
      SaveNow();
      break;
    case 'a':
      AutoMove();
      break;
    case 'n':
      NewBoard();
      break;
    default:
      break;
  }
}

// The static layouts outlive the reload, while the undo list and an opened level's tiles belong to
// this component. The next board therefore has the same cells but random tiles.
void LevelEditor::NewBoard() { engine::World::Get().LoadScene(SceneName); }

// Cells go into the model in gridCells order, so index i means the same cell in both. Played-off
// tiles are first put in and then removed by that index, leaving the board as it stands now.
levels::Solution LevelEditor::Decide() const {
  levels::Level level;
  level.cells.reserve(gridCells.size());
  for (const GridCell* cell : gridCells) {
    const HexagonEditor* tile = cell->HexagonEditor();
    level.cells.push_back({cell->Col(), cell->Index(), tile ? tile->GetColor() : levels::kEmpty,
                           tile ? tile->GetRotation() : levels::kEmpty});
  }
  levels::Board board(level);
  for (size_t i = 0; i < gridCells.size(); ++i) {
    const HexagonEditor* tile = gridCells[i]->HexagonEditor();
    if (tile && tile->IsCompleted()) board.Remove(static_cast<int>(i));
  }
  return levels::Solve(board);
}

// Twelve tiles might read "12 tiles · can be cleared · depth 3 · 4 free".
std::string LevelEditor::ReadoutText(const levels::Solution& s) {
  if (s.tiles == 0) return "No tiles on the board";
  return fmt::format("{0} {1} \u00b7 {2} \u00b7 depth {3} \u00b7 {4} free", s.tiles, s.tiles == 1 ? "tile" : "tiles",
                     s.solvable ? "can be cleared" : "cannot be cleared", s.depth, s.free_at_start);
}

void LevelEditor::RefreshReadout() {
  // Leaves before solving, so an editor without a readout does not pay for the solver after each
  // change.
  if (!readout) return;
  const levels::Solution s = Decide();
  readout->text = ReadoutText(s);
  readout->color = s.solvable ? readoutColor : warningColor;
}

void LevelEditor::Play(HexagonEditor* tile) {
  tile->OnTouchMove();
  // Saved once, by the move that clears the board: the taps that solved it are in the file.
  if (IsCompleted()) Save();
}

// A board with no tiles at all also counts as completed, but only Play asks, so deleting the last
// tile does not save.
bool LevelEditor::IsCompleted() const {
  return std::all_of(gridCells.begin(), gridCells.end(), [](const GridCell* cell) {
    const HexagonEditor* tile = cell->HexagonEditor();
    return !tile || tile->IsCompleted();
  });
}

std::string LevelEditor::FileName() const { return nameField ? nameField->name() : "temp"; }

bool LevelEditor::SaveNow() {
  const levels::Solution s = Decide();
  // Played-off tiles count here, because their cells still hold them; only a board without any
  // tile objects is turned down.
  const bool anyTile = std::any_of(gridCells.begin(), gridCells.end(), [](const GridCell* c) { return c->HexagonEditor(); });
  if (!anyTile) {
    if (messages) messages->Show("Not saved: the board has no tiles", engine::LogLevel::Error);
    return false;
  }
  if (!s.solvable) {
    if (messages) messages->Show("Not saved: this board cannot be cleared", engine::LogLevel::Error);
    return false;
  }
  return Save();
}

bool LevelEditor::Save() {
  const std::string target = EditorFiles::ContentPath("Levels", FileName());
  std::string warning;
  // replacePending_ is kept between calls, so a save that was held back can be told from a later
  // one for the same file.
  if (!EditorFiles::MayWrite(target, &replacePending_, &warning)) {
    if (messages) messages->Show(warning, engine::LogLevel::Error, true);
    return false;
  }
  LevelData data;
  // Writes four values a cell, the form CreateHexagons reads back: 3, 5, 2, 1 for a tile, 3, 5,
  // -1, -1 for an empty cell. Played-off tiles are written as if still in place, while turns and
  // deletions go into the file.
  for (const GridCell* cell : gridCells) {
    const HexagonEditor* tile = cell->HexagonEditor();
    data.positions.insert(data.positions.end(), {cell->Col(), cell->Index(), tile ? tile->GetColor() : -1,
                                                 tile ? tile->GetRotation() : -1});
  }
  std::error_code ec;
  // Asked before writing, since afterwards the file exists either way. With the error code a
  // failed check does not throw and counts as not replacing.
  const bool replacing = std::filesystem::exists(target, ec);
  std::string path;
  if (!GridEditor::WriteContentFile("Levels", FileName() + ".json", engine::ToJsonPretty(data), &path)) return false;
  EditorFiles::Wrote(path);
  // Shown before "OK" is logged, so "OK" stands above it on the strip; it stays its time
  // whatever is logged after it.
  if (messages) messages->Show((replacing ? "Replaced " : "Saved to ") + path, engine::LogLevel::Info, true);
  engine::Log::Info("OK");
  return true;
}
