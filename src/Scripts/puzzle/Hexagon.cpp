#include "Scripts/puzzle/Hexagon.h"

#include "Scripts/support/AudioManager.h"
#include "Scripts/puzzle/GameManager.h"
#include "Scripts/puzzle/GlobalData.h"
#include "Scripts/puzzle/GridCell.h"
#include "Scripts/support/SettingUtils.h"
#include "Scripts/support/VibrationUtils.h"
#include "engine/log.h"
#include "engine/tween.h"
#include "levels/board.h"

void Hexagon::SetColor(int c) {
  color = c;
  if (!meshRenderer) return;
  if (GlobalData* data = GlobalData::Instance()) meshRenderer->material = data->GetColorMaterial(c);
}

void Hexagon::SetRotation(int r) {
  const int facing = levels::Facing(r);  // the level tool reads the value the same way
  if (facing != r) engine::Log::ErrorFormat("Tile rotation {0} is outside 0 to 5; using {1}", r, facing);
  rotation = facing;
  transform()->set_localEulerAngles({0.0f, static_cast<float>(rotateAngles[static_cast<size_t>(facing)]), 0.0f});
}

void Hexagon::OnTouchMove() {
  if (isCompleted || isInvalidMoving) return;
  if (CanMove()) {
    isCompleted = true;
    engine::StartRoutine(this, MoveCoroutine());
  } else {
    if (GameManager* gm = GameManager::Instance()) gm->OnTileBumped();
    engine::StartRoutine(this, InvalidMoveCoroutine());
  }
}

bool Hexagon::CanMove() const {
  const glm::vec3 origin = transform()->position();
  const glm::vec3 forward = transform()->forward();
  for (int i = 1; i <= MaxProbes; ++i) {
    GridCell* cell = FindGridCellAtPos(origin + forward * (ProbeStep * static_cast<float>(i)));
    if (!cell) return true;
    ::Hexagon* other = cell->Hexagon();
    if (other && !other->isCompleted) return false;
  }
  // A way over 19 or more cells counts as blocked.
  return false;
}

GridCell* Hexagon::FindGridCellAtPos(const glm::vec3& pos) {
  // One buffer for every probe: probes run on the frame thread, several per tap.
  static std::vector<engine::BoxCollider*> hits;
  const int n = engine::Physics::OverlapBoxNonAlloc(pos, ProbeHalfExtents, hits);
  for (int i = 0; i < n; ++i)
    if (GridCell* cell = hits[static_cast<size_t>(i)]->GetComponent<GridCell>()) return cell;
  return nullptr;
}

engine::Routine Hexagon::MoveCoroutine() {
  isMoving = true;
  int hops = 0;
  while (true) {
    co_await MoveOneStepCoroutine();
    // One hop past the edge, and no way longer than MaxHops.
    if (!FindGridCellAtPos(transform()->position())) break;
    if (++hops >= MaxHops) break;
  }
  PlaySound("water_drop");
  engine::tween::Scale(transform(), glm::vec3(0.0f), ShrinkDuration).OnComplete([this] {
    if (gameObject() && gameObject()->alive()) gameObject()->SetActive(false);
    isMoving = false;
    if (GameManager* gm = GameManager::Instance()) gm->CheckWin();
  });
}

engine::Routine Hexagon::MoveOneStepCoroutine() {
  PlaySound("jump");
  const glm::vec3 target = transform()->position() + transform()->forward() * ProbeStep;
  engine::Tween hop = engine::tween::Jump(transform(), target, HopHeight, 1, HopDuration);
  // A named awaitable: GCC 12 destroys a lambda temporary of a co_await expression twice.
  engine::WaitUntil landed([hop] { return !hop.IsActive(); });
  co_await landed;
}

engine::Routine Hexagon::InvalidMoveCoroutine() {
  isInvalidMoving = true;
  const glm::vec3 origin = transform()->position();
  transform()->set_position(origin + glm::vec3(0.0f, BounceLift, 0.0f));
  int hops = 0;
  while (true) {
    co_await MoveOneStepCoroutine();
    GridCell* cell = FindGridCellAtPos(transform()->position());
    ::Hexagon* obstacle = cell ? cell->Hexagon() : nullptr;
    if (obstacle && !obstacle->isCompleted) {
      PlaySound("bad");
      if (SettingUtils::IsVibration()) VibrationUtils::Peek();
      break;
    }
    // The obstacle may have left meanwhile: hop on, past the edge too, up to MaxHops.
    if (++hops >= MaxHops) break;
  }
  engine::Tween back = engine::tween::Jump(transform(), origin, HopHeight, 1, HopDuration);
  engine::WaitUntil home([back] { return !back.IsActive(); });
  co_await home;
  isInvalidMoving = false;
}

void Hexagon::PlaySound(const char* name) {
  if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound(name, SoundVolume);
}
