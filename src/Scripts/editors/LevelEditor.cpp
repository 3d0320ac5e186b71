#include "Scripts/editors/LevelEditor.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "Scripts/editors/EditorMessages.h"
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

namespace {

// The handed-over layout, or a common layout drawn at random.
GridLayout ChooseLayout() {
  if (GridEditor::gridLayout) return *GridEditor::gridLayout;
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
  if (grid.positions.size() / 2 > levels::kMaxCells) {
    engine::Log::ErrorFormat("Layout GridLayouts/{0} holds {1} cells, more than the {2} a layout may have; the board is empty",
                             name, grid.positions.size() / 2, levels::kMaxCells);
    return {};
  }
  return grid;
}

}  // namespace

void LevelEditor::Start() {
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
  if (!gridCells.empty()) gridParent->Translate({-(minX + maxX) / 2.0f, 0.0f, -(minZ + maxZ) / 2.0f});
}

void LevelEditor::CreateHexagons() {
  if (gridCells.empty()) return;
  if (!hexagonEditorPrefab) {
    engine::Log::Error("The level editor lacks its tile template; the board has no tiles");
    return;
  }
  std::vector<int> colors;
  for (int c = 0; c < ColorCount; ++c) colors.push_back(c);
  RandomUtils::Shuffle(colors);
  std::vector<GridCell*> cells = gridCells;
  RandomUtils::Shuffle(cells);
  size_t j = 0;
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
  GridCell* cell = hit.collider->GetComponent<GridCell>();
  if (!cell) return;
  HexagonEditor* tile = cell->HexagonEditor();
  if (!tile || tile->IsCompleted()) return;
  switch (touchMode ? touchMode->value : MoveMode) {
    case MoveMode:
      Play(tile);
      break;
    case RotateMode:
      tile->RandomRotation();
      break;
    case DeleteMode:
      cell->SetHexagonEditor(nullptr);
      engine::Destroy(tile->gameObject());
      break;
    default:
      break;
  }
  RefreshReadout();
}

void LevelEditor::AutoMove() {
  for (GridCell* cell : gridCells) {
    HexagonEditor* tile = cell->HexagonEditor();
    if (tile && !tile->IsCompleted() && tile->CanMove()) {
      Play(tile);
      RefreshReadout();
      return;
    }
  }
  engine::Log::Error("Not found");
  RefreshReadout();
}

void LevelEditor::OnKeyDown(const engine::KeyPress& key) {
  if (key.ctrl || key.alt) return;
  auto choose = [this](int mode) {
    if (!touchMode) return;
    touchMode->Hide();
    touchMode->SetValue(mode);
  };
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

void LevelEditor::NewBoard() { engine::World::Get().LoadScene(SceneName); }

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

std::string LevelEditor::ReadoutText(const levels::Solution& s) {
  if (s.tiles == 0) return "No tiles on the board";
  return fmt::format("{0} {1} \u00b7 {2} \u00b7 depth {3} \u00b7 {4} free", s.tiles, s.tiles == 1 ? "tile" : "tiles",
                     s.solvable ? "can be cleared" : "cannot be cleared", s.depth, s.free_at_start);
}

void LevelEditor::RefreshReadout() {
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

bool LevelEditor::IsCompleted() const {
  return std::all_of(gridCells.begin(), gridCells.end(), [](const GridCell* cell) {
    const HexagonEditor* tile = cell->HexagonEditor();
    return !tile || tile->IsCompleted();
  });
}

bool LevelEditor::Save() {
  LevelData data;
  for (const GridCell* cell : gridCells) {
    const HexagonEditor* tile = cell->HexagonEditor();
    data.positions.insert(data.positions.end(), {cell->Col(), cell->Index(), tile ? tile->GetColor() : -1,
                                                 tile ? tile->GetRotation() : -1});
  }
  std::string path;
  if (!GridEditor::WriteContentFile("Levels", "temp.json", engine::ToJsonPretty(data), &path)) return false;
  // Shown before "OK" is logged, so "OK" stands above it on the strip.
  if (messages) messages->Show("Saved to " + path);
  engine::Log::Info("OK");
  return true;
}
