/*
 * Keeps a tile's colour, facing and played-off flag for the level editor. A move asks CanMove
 * first, then only sets the flag and hides the object, so colour and facing stay readable for
 * saving and undo.
 */
#include "Scripts/editors/HexagonEditor.h"

#include "Scripts/puzzle/GridCell.h"
#include "Scripts/puzzle/Hexagon.h"
#include "engine/log.h"
#include "engine/random.h"

void HexagonEditor::SetColor(int c) {
  color = c;
  if (c < 0 || c >= static_cast<int>(colorMaterials.size())) {
    engine::Log::ErrorFormat("Tile colour {0} has no material ({1} materials)", c, colorMaterials.size());
    return;
  }
  if (meshRenderer) meshRenderer->material = colorMaterials[static_cast<size_t>(c)];
}

void HexagonEditor::RandomRotation() { SetRotation(engine::Random::Range(0, static_cast<int>(rotateAngles.size()))); }

void HexagonEditor::SetRotation(int r) {
  const int n = static_cast<int>(rotateAngles.size());
  // The second modulo brings negative values into range: -1 becomes 5, or 300 degrees, and 7
  // becomes 1.
  rotation = ((r % n) + n) % n;
  transform()->set_localEulerAngles({0.0f, static_cast<float>(rotateAngles[static_cast<size_t>(rotation)]), 0.0f});
}

void HexagonEditor::OnTouchMove() {
  if (isCompleted) return;
  if (!CanMove()) {
    engine::Log::Error("Cannot move");
    return;
  }
  isCompleted = true;
  gameObject()->SetActive(false);
}

bool HexagonEditor::CanMove() const {
  // The game's probes, so a level solved here is solved by the same taps in the game.
  const glm::vec3 origin = transform()->position();
  const glm::vec3 forward = transform()->forward();
  for (int i = 1; i <= Hexagon::MaxProbes; ++i) {
    GridCell* cell = Hexagon::FindGridCellAtPos(origin + forward * (Hexagon::ProbeStep * static_cast<float>(i)));
    // The first probe that finds no cell is past the edge; empty cells and played-off tiles let
    // the tile through.
    if (!cell) return true;
    const HexagonEditor* other = cell->HexagonEditor();
    if (other && !other->isCompleted) return false;
  }
  return false;
}
