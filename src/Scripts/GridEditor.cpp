/*
 * Builds a centred grid of staggered cells, lets taps flip their selection, and turns the selected
 * cells into a layout. Start creates the cells, and allCells keeps them in column order, which is
 * also the order of the saved pairs. Save reads the cells' positions back, stores the layout in
 * the static gridLayout and writes it as JSON. Because gridLayout is static, it survives the scene
 * change to the level editor.
 */
#include "Scripts/GridEditor.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "Scripts/GridEditorCell.h"
#include "Scripts/LevelEditor.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/resources.h"

std::optional<GridLayout> GridEditor::gridLayout;

namespace {
// Tests start every case from an empty world; the handed-over layout must start empty too.
void HookLayoutReset() {
  static bool hooked = false;
  if (hooked) return;
  hooked = true;
  engine::World::Get().AddResetHook([] { GridEditor::gridLayout.reset(); });
}
}  // namespace

void GridEditor::Start() {
  HookLayoutReset();
  CreateGrid();
}

void GridEditor::CreateGrid() {
  allCells.clear();
  if (!gridEditorCellPrefab || !gridParent) {
    engine::Log::Error("The grid editor lacks its grid parent or cell template; no grid is built");
    return;
  }
  for (int c = 0; c < ColumnCount; ++c) CreateCol(c, CellsPerColumn);
  // Moves the parent so the grid's middle lies where the parent stood. With 9 columns of 11 cells,
  // x runs from 0 to 13.92 and z from 0 to 21, so the shift is (-6.96, 0, -10.5).
  gridParent->Translate({-(minX + maxX) / 2.0f, 0.0f, -(minZ + maxZ) / 2.0f});
}

void GridEditor::CreateCol(int colIndex, int cellCount) {
  for (int i = 0; i < cellCount; ++i) {
    GridEditorCell* cell = engine::Instantiate(gridEditorCellPrefab, gridParent);
    allCells.push_back(cell);
    const float x = static_cast<float>(colIndex) * Constants::ColDistance;
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    // Cells in a column are 2 apart and odd columns start 1 further, so neighbouring columns
    // interlock: column 0 has z 0, 2, 4 and column 1 has 1, 3, 5.
    const float z = static_cast<float>(colIndex % 2 == 1 ? 1 : 0) + 2.0f * static_cast<float>(i);
    minZ = std::min(minZ, z);
    maxZ = std::max(maxZ, z);
    cell->transform()->set_localPosition({x, 0.0f, z});
  }
}

void GridEditor::OnPointerUp() {
  if (!camera3D) return;
  const engine::Ray ray = camera3D->ScreenPointToRay(engine::Input::mousePosition());
  engine::RaycastHit hit;
  if (!engine::Physics::Raycast(ray, TapRayLength, hit) || !hit.collider) return;
  if (GridEditorCell* cell = hit.collider->GetComponent<GridEditorCell>()) cell->SetIsSelected(!cell->IsSelected());
}

bool GridEditor::Save() {
  HookLayoutReset();
  // The smallest selected x and z become the origin, so the layout doesn't depend on where on the
  // grid it was drawn. With no cell selected these stay at the maximum but are never used, and an
  // empty layout is written.
  float xmin = std::numeric_limits<float>::max();
  float zmin = std::numeric_limits<float>::max();
  for (const GridEditorCell* cell : allCells) {
    if (!cell->IsSelected()) continue;
    const glm::vec3 p = cell->transform()->position();
    xmin = std::min(xmin, p.x);
    zmin = std::min(zmin, p.z);
  }
  GridLayout layout;
  for (const GridEditorCell* cell : allCells) {
    if (!cell->IsSelected()) continue;
    const glm::vec3 p = cell->transform()->position();
    // World positions carry float error; nearbyint rounds to nearest, ties to even.
    layout.positions.push_back(static_cast<int>(std::nearbyint((p.x - xmin) / Constants::ColDistance)));
    // First cells of columns 2 and 3 give the pairs (0, 0) and (1, 1).
    layout.positions.push_back(static_cast<int>(std::nearbyint(p.z - zmin)));
  }
  // Set before the write, so it holds this selection even when the write fails.
  gridLayout = layout;
  if (!WriteContentFile("GridLayouts", "temp.json", engine::ToJsonPretty(*gridLayout))) return false;
  engine::Log::Info("OK");
  return true;
}

void GridEditor::OnClickLevelEditor() {
  if (Save()) engine::World::Get().LoadScene(LevelEditor::SceneName);
}

bool GridEditor::WriteContentFile(const std::string& folder, const std::string& file, std::string_view text) {
  namespace fs = std::filesystem;
  const std::string dir = engine::Paths::Join(engine::Paths::Join(engine::Paths::DataPath(), "Resources"), folder);
  const std::string path = engine::Paths::Join(dir, file);
  // A checkout always has these folders; create a missing one, but never a whole data folder.
  std::error_code ec;
  // The error-code overloads don't throw on file system errors; a folder that could not be made
  // shows up as a failed write below.
  if (fs::is_directory(engine::Paths::DataPath(), ec) && !fs::is_directory(dir, ec)) fs::create_directories(dir, ec);
  std::string error;
  if (engine::WriteFileAtomic(path, text, &error)) return true;
  engine::Log::Error("Save error: " + path + ": " + error);
  return false;
}
