// One tile of the level editor. Moves are immediate, without animation: the editor only needs
// to know whether the tile can leave, by the same rule as the game's tiles.
#pragma once

#include <array>
#include <vector>

#include "engine/core.h"
#include "engine/render.h"

class HexagonEditor : public engine::Component {
 public:
  // Set in the tile template.
  engine::MeshRenderer* meshRenderer = nullptr;
  std::vector<engine::MaterialRef> colorMaterials;

  std::array<int, 6> rotateAngles{0, 60, 120, 180, 240, 300};
  int color = 0;
  int rotation = 0;
  bool isCompleted = false;  // played off the board: hidden, still on its cell

  // A colour without a material is logged and keeps the tile's current look.
  void SetColor(int color);
  // A new facing drawn at random (it may be the same as before).
  void RandomRotation();
  // The designer's choice: the next facing round, 60 degrees on.
  void NextRotation() { SetRotation((rotation + 1) % static_cast<int>(rotateAngles.size())); }
  // A facing 0..5 (any other value counts modulo 6).
  void SetRotation(int rotation);
  bool IsCompleted() const { return isCompleted; }
  // Plays the tile off the board when its way is free; logs "Cannot move" otherwise.
  void OnTouchMove();
  // True when no tile still on the board stands between this tile and the edge.
  bool CanMove() const;
  int GetColor() const { return color; }
  int GetRotation() const { return rotation; }
};
