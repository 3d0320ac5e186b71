#include "Scripts/editors/GridEditor.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "Scripts/editors/EditorMessages.h"
#include "Scripts/editors/GridEditorCell.h"
#include "Scripts/editors/LevelEditor.h"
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
  gridParent->Translate({-(minX + maxX) / 2.0f, 0.0f, -(minZ + maxZ) / 2.0f});
}

void GridEditor::CreateCol(int colIndex, int cellCount) {
  for (int i = 0; i < cellCount; ++i) {
    GridEditorCell* cell = engine::Instantiate(gridEditorCellPrefab, gridParent);
    allCells.push_back(cell);
    const float x = static_cast<float>(colIndex) * Constants::ColDistance;
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    const float z = static_cast<float>(colIndex % 2 == 1 ? 1 : 0) + 2.0f * static_cast<float>(i);
    minZ = std::min(minZ, z);
    maxZ = std::max(maxZ, z);
    cell->transform()->set_localPosition({x, 0.0f, z});
  }
}

GridEditorCell* GridEditor::CellAt(glm::vec2 screen) const {
  if (!camera3D) return nullptr;
  const engine::Ray ray = camera3D->ScreenPointToRay(screen);
  engine::RaycastHit hit;
  if (!engine::Physics::Raycast(ray, Constants::TapRayLength, hit) || !hit.collider) return nullptr;
  return hit.collider->GetComponent<GridEditorCell>();
}

void GridEditor::OnPointerDown() {
  pressed_ = true;
  pressUp_ = engine::Input::pointerUpCount() + 1;
  lastPointer_ = engine::Input::mousePosition();
  pressedCell_ = CellAt(lastPointer_);
  painting_ = false;
}

void GridEditor::OnPointerDrag() {
  if (pressed_) DragTo(engine::Input::mousePosition());
}

void GridEditor::DragTo(glm::vec2 to) {
  const glm::vec2 from = lastPointer_;
  lastPointer_ = to;
  const int steps = std::max(1, static_cast<int>(std::ceil(glm::length(to - from) / DragStepPixels)));
  for (int k = 1; k <= steps; ++k) {
    GridEditorCell* cell = CellAt(glm::mix(from, to, static_cast<float>(k) / static_cast<float>(steps)));
    if (!cell) continue;
    if (!painting_) {
      if (cell == pressedCell_) continue;  // still on the pressed cell: maybe a plain click
      // The stroke begins: the pressed cell (or, for a press beside the grid, the first cell
      // reached) flips, and sets the state for the rest.
      GridEditorCell* first = pressedCell_ ? pressedCell_ : cell;
      RememberSelection();
      painting_ = true;
      paintState_ = !first->IsSelected();
      first->SetIsSelected(paintState_);
    }
    if (cell->IsSelected() != paintState_) cell->SetIsSelected(paintState_);
  }
}

void GridEditor::OnPointerUp() {
  // This release ends a press made here only if no other release came between them (a press
  // here may have been let go over a button).
  const bool ownPress = pressed_ && engine::Input::pointerUpCount() == pressUp_;
  pressed_ = false;
  if (ownPress) {
    DragTo(engine::Input::mousePosition());
    if (painting_) {
      painting_ = false;
      return;
    }
  }
  if (GridEditorCell* cell = CellAt(engine::Input::mousePosition())) {
    RememberSelection();
    cell->SetIsSelected(!cell->IsSelected());
  }
}

void GridEditor::RememberSelection() {
  std::vector<bool> selection;
  selection.reserve(allCells.size());
  for (const GridEditorCell* cell : allCells) selection.push_back(cell->IsSelected());
  undo_.push_back(std::move(selection));
  if (undo_.size() > UndoDepth) undo_.erase(undo_.begin());
}

void GridEditor::ClearCells() {
  if (std::none_of(allCells.begin(), allCells.end(), [](const GridEditorCell* c) { return c->IsSelected(); })) return;
  RememberSelection();
  for (GridEditorCell* cell : allCells) cell->SetIsSelected(false);
}

bool GridEditor::Undo() {
  if (undo_.empty()) {
    if (messages) messages->Show("Nothing to undo");
    return false;
  }
  const std::vector<bool> selection = std::move(undo_.back());
  undo_.pop_back();
  for (size_t i = 0; i < allCells.size() && i < selection.size(); ++i)
    if (allCells[i]->IsSelected() != selection[i]) allCells[i]->SetIsSelected(selection[i]);
  return true;
}

void GridEditor::OnKeyDown(const engine::KeyPress& key) {
  if (key.alt) return;
  switch (key.key) {
    case 's':
      if (!key.repeat) Save();
      break;
    case 'l':
      if (!key.repeat) OnClickLevelEditor();
      break;
    case 'c':
      if (!key.ctrl && !key.repeat) ClearCells();
      break;
    case 'z':
      if (key.ctrl) Undo();  // held down, it keeps taking changes back
      break;
    default:
      break;
  }
}

bool GridEditor::Save() {
  HookLayoutReset();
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
    layout.positions.push_back(static_cast<int>(std::nearbyint(p.z - zmin)));
  }
  gridLayout = layout;
  std::string path;
  if (!WriteContentFile("GridLayouts", "temp.json", engine::ToJsonPretty(*gridLayout), &path)) return false;
  // Shown before "OK" is logged, so "OK" stands above it on the strip.
  if (messages) messages->Show("Saved to " + path);
  engine::Log::Info("OK");
  return true;
}

void GridEditor::OnClickLevelEditor() {
  if (Save()) engine::World::Get().LoadScene(LevelEditor::SceneName);
}

bool GridEditor::WriteContentFile(const std::string& folder, const std::string& file, std::string_view text,
                                  std::string* written) {
  namespace fs = std::filesystem;
  const std::string dir = engine::Paths::Join(engine::Paths::Join(engine::Paths::DataPath(), "Resources"), folder);
  const std::string path = engine::Paths::Join(dir, file);
  // A checkout always has these folders; create a missing one, but never a whole data folder.
  std::error_code ec;
  if (fs::is_directory(engine::Paths::DataPath(), ec) && !fs::is_directory(dir, ec)) fs::create_directories(dir, ec);
  std::string error;
  if (engine::WriteFileAtomic(path, text, &error)) {
    if (written) *written = path;
    return true;
  }
  engine::Log::Error("Save error: " + path + ": " + error);
  return false;
}
