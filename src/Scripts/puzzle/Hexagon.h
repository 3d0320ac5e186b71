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
#include "engine/tween.h"

class GridCell;

class Hexagon : public engine::Component {
 public:
  // Set in the tile template. The body carries the renderer as a child of the tile: the
  // press, the knock of a bump and the flash move and tint only the body, never the tile whose
  // position and facing the rule reads.
  engine::MeshRenderer* meshRenderer = nullptr;
  engine::Transform* body = nullptr;
  engine::MaterialRef flashMaterial;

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
  // The feel of a tap: a short squash of the tapped tile; the blocker of a bump flashes three
  // times and is knocked along the bump; a tile that leaves the board goes in a puff.
  static constexpr float PressDuration = 0.16f;
  static constexpr float PressSquash = 0.22f;
  static constexpr float ReactDuration = 0.45f;
  static constexpr int ReactFlashes = 3;
  static constexpr float ReactKnock = 0.28f;
  static constexpr float PuffDuration = 0.45f;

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
  // The cell of the first tile still on the board along the facing, with the cells crossed
  // before it in `between`; null (and `between` empty) when nothing blocks within the probes.
  GridCell* FindBlocker(std::vector<GridCell*>& between) const;

  // The visible answers; none of them touches the tile's own transform.
  void PlayPress();
  // This tile stopped a bump coming along `direction` (world, the bumping tile's forward).
  void React(const glm::vec3& direction);
  bool IsReacting() const { return reacting_; }
  // A puff of the tile's colour where it leaves the board.
  void SpawnExitEffect();

  engine::Routine MoveCoroutine();
  engine::Routine MoveOneStepCoroutine();
  engine::Routine InvalidMoveCoroutine();

 private:
  static void PlaySound(const char* name);
  engine::MaterialRef baseMaterial_;  // the tile's colour, restored after a flash
  engine::Tween press_;
  engine::Tween reaction_;
  bool reacting_ = false;
};
