#include "Scripts/editors/GridEditor.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "Scripts/editors/EditorFiles.h"
#include "Scripts/editors/EditorMessages.h"
#include "Scripts/editors/EditorNameField.h"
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
  if (!EditorFiles::openLayoutFile.empty() && OpenLayout(EditorFiles::openLayoutFile) && nameField)
    nameField->SetName(EditorFiles::NameOf(EditorFiles::openLayoutFile));
}

bool GridEditor::OpenLayout(const std::string& path) {
  const std::optional<GridLayout> layout = EditorFiles::ReadLayout(path);
  if (!layout) return false;
  const std::vector<int>& p = layout->positions;
  std::vector<std::pair<int, int>> cells;  // (column, cell in column) on the candidate grid
  if (!p.empty()) {
    int minCol = p[0], maxCol = p[0];
    for (size_t k = 0; k + 1 < p.size(); k += 2) {
      minCol = std::min(minCol, p[k]);
      maxCol = std::max(maxCol, p[k]);
    }
    // Centred across: the column shift decides which index parity each column needs.
    const int shift = (ColumnCount - (maxCol - minCol + 1)) / 2 - minCol;
    int parity = -1;  // the index shift (0 or 1) that puts every column on its own parity
    for (size_t k = 0; k + 1 < p.size(); k += 2) {
      const int c = p[k] + shift;
      const int need = ((c % 2) - (p[k + 1] % 2) + 2) % 2;
      if (parity < 0) parity = need;
      if (c < 0 || c >= ColumnCount || need != parity) {
        engine::Log::Error("Cannot open layout " + path + ": it does not fit the 9 x 11 grid");
        return false;
      }
      cells.emplace_back(c, (p[k + 1] + parity - c % 2) / 2);
    }
    int low = cells[0].second, high = low;
    for (const auto& [c, i] : cells) {
      low = std::min(low, i);
      high = std::max(high, i);
    }
    const int down = (CellsPerColumn - (high - low + 1)) / 2 - low;
    for (auto& [c, i] : cells) {
      i += down;
      if (i < 0 || i >= CellsPerColumn) {
        engine::Log::Error("Cannot open layout " + path + ": it does not fit the 9 x 11 grid");
        return false;
      }
    }
  }
  RememberSelection();
  for (GridEditorCell* cell : allCells) cell->SetIsSelected(false);
  for (const auto& [c, i] : cells) {
    const size_t k = static_cast<size_t>(c * CellsPerColumn + i);
    if (k < allCells.size()) allCells[k]->SetIsSelected(true);
  }
  engine::Log::Info("Opened " + path);
  return true;
}

std::string GridEditor::FileName() const { return nameField ? nameField->name() : "temp"; }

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

// The cell whose top face the pointer's ray meets within the ray's length. A box collider
// cannot cover a hexagon without reaching into its neighbours, so the face itself decides.
GridEditorCell* GridEditor::CellAt(glm::vec2 screen) const {
  if (!camera3D || allCells.empty()) return nullptr;
  const engine::Ray ray = camera3D->ScreenPointToRay(screen);
  const float faceY = allCells.front()->transform()->position().y + faceHeight;
  if (std::fabs(ray.direction.y) < 1e-6f) return nullptr;
  const float t = (faceY - ray.origin.y) / ray.direction.y;
  if (t < 0.0f || t > Constants::TapRayLength) return nullptr;
  const glm::vec3 point = ray.origin + ray.direction * t;
  for (GridEditorCell* cell : allCells)
    if (FaceContains(cell, point)) return cell;
  return nullptr;
}

bool GridEditor::FaceContains(const GridEditorCell* cell, glm::vec3 point) const {
  const glm::vec3 centre = cell->transform()->position();
  const float x = std::fabs(point.x - centre.x), z = std::fabs(point.z - centre.z);
  constexpr float kRoot3 = 1.7320508f;
  // Corners at (+-r, 0): flat edges at z = +-r*sqrt(3)/2, slanted ones where sqrt(3)x + z = sqrt(3)r.
  return z <= faceRadius * kRoot3 / 2.0f && kRoot3 * x + z <= kRoot3 * faceRadius;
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
  if (nameField && nameField->OnKeyDown(key)) return;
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
  const std::string target = EditorFiles::ContentPath("GridLayouts", FileName());
  std::string warning;
  if (!EditorFiles::MayWrite(target, &replacePending_, &warning)) {
    if (messages) messages->Show(warning, engine::LogLevel::Error, true);
    return false;
  }
  std::error_code ec;
  const bool replacing = std::filesystem::exists(target, ec);
  std::string path;
  if (!WriteContentFile("GridLayouts", FileName() + ".json", engine::ToJsonPretty(*gridLayout), &path)) return false;
  EditorFiles::Wrote(path);
  // Shown before "OK" is logged, so "OK" stands above it on the strip; it stays its time
  // whatever is logged after it.
  if (messages) messages->Show((replacing ? "Replaced " : "Saved to ") + path, engine::LogLevel::Info, true);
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
