// One tile: its colour and facing, and the puzzle's rule. A tapped tile looks along its
// facing; with no tile still on the board in the way it hops off the board and shrinks away,
// otherwise it hops up to the blocking tile, bumps and jumps back to where it stood.
#pragma once

#include <array>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/routine.h"

class GridCell;

class Hexagon : public engine::Component {
 public:
  // Set in the tile template.
  engine::MeshRenderer* meshRenderer = nullptr;

  std::array<int, 6> rotateAngles{0, 60, 120, 180, 240, 300};
  int color = 0;
  int rotation = 0;
  bool isCompleted = false;      // set when a successful move starts; no longer blocks
  bool isMoving = false;         // hopping off the board until its shrink ends
  bool isInvalidMoving = false;  // bumping and jumping back

  // Probe geometry and timings of a hop, a bounce and the exit.
  static constexpr float ProbeStep = 2.0f;
  static constexpr int MaxProbes = 19;
  static constexpr int MaxHops = 20;
  static constexpr float HopDuration = 0.2f;
  static constexpr float HopHeight = 1.5f;
  static constexpr float ShrinkDuration = 0.5f;
  static constexpr float BounceLift = 0.1f;
  static constexpr float SoundVolume = 0.8f;
  static inline const glm::vec3 ProbeHalfExtents{0.25f, 2.5f, 0.25f};

  void SetColor(int color);
  // A rotation outside 0..5 is logged and taken modulo 6.
  void SetRotation(int rotation);
  bool IsCompleted() const { return isCompleted; }
  bool IsMoving() const { return isMoving; }

  // A tap on the tile's cell.
  void OnTouchMove();
  // True when no tile still on the board stands between this tile and the edge.
  bool CanMove() const;
  // The cell whose collider overlaps a tall thin box at pos, or null.
  static GridCell* FindGridCellAtPos(const glm::vec3& pos);

  engine::Routine MoveCoroutine();
  engine::Routine MoveOneStepCoroutine();
  engine::Routine InvalidMoveCoroutine();

 private:
  static void PlaySound(const char* name);
};
