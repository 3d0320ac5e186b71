#include "Scripts/puzzle/Hexagon.h"

#include <algorithm>
#include <cmath>
#include <string_view>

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
  baseMaterial_ = meshRenderer->material;
}

void Hexagon::SetRotation(int r) {
  const int facing = levels::Facing(r);  // the level tool reads the value the same way
  if (facing != r) engine::Log::ErrorFormat("Tile rotation {0} is outside 0 to 5; using {1}", r, facing);
  rotation = facing;
  transform()->set_localEulerAngles({0.0f, static_cast<float>(rotateAngles[static_cast<size_t>(facing)]), 0.0f});
}

void Hexagon::OnTouchMove() {
  if (isCompleted || isInvalidMoving) return;
  // The press shows in the frame of the tap, beside the first hop, never before it.
  PlayPress();
  if (CanMove()) {
    isCompleted = true;
    engine::StartRoutine(this, MoveCoroutine());
  } else {
    engine::StartRoutine(this, InvalidMoveCoroutine());
    // Counted (and saved) once the bump has started, as a move is saved once it has.
    if (GameManager* gm = GameManager::Instance()) gm->OnTileBumped();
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

GridCell* Hexagon::FindBlocker(std::vector<GridCell*>& between) const {
  between.clear();
  const glm::vec3 origin = transform()->position();
  const glm::vec3 forward = transform()->forward();
  for (int i = 1; i <= MaxProbes; ++i) {
    GridCell* cell = FindGridCellAtPos(origin + forward * (ProbeStep * static_cast<float>(i)));
    if (!cell) break;
    ::Hexagon* other = cell->Hexagon();
    if (other && !other->isCompleted) return cell;
    between.push_back(cell);
  }
  between.clear();
  return nullptr;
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
  SpawnExitEffect();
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
  // The bump shows its cause for as long as it lasts: the blocker's cell and the cells crossed
  // on the way to it are marked until the tile is home again.
  std::vector<GridCell*> between;
  GridCell* blockerCell = FindBlocker(between);
  if (blockerCell) {
    blockerCell->AddBlockerMark(1);
    for (GridCell* cell : between) cell->AddPathMark(1);
  }
  const glm::vec3 origin = transform()->position();
  transform()->set_position(origin + glm::vec3(0.0f, BounceLift, 0.0f));
  int hops = 0;
  while (true) {
    co_await MoveOneStepCoroutine();
    GridCell* cell = FindGridCellAtPos(transform()->position());
    ::Hexagon* obstacle = cell ? cell->Hexagon() : nullptr;
    if (obstacle && !obstacle->isCompleted) {
      obstacle->React(transform()->forward());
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
  if (blockerCell) {
    blockerCell->AddBlockerMark(-1);
    for (GridCell* cell : between) cell->AddPathMark(-1);
  }
  isInvalidMoving = false;
}

void Hexagon::PlayPress() {
  if (!body) return;
  press_.Kill();
  engine::Transform* b = body;
  // Down and a little wider, then back: sin over the half period so it ends exactly at rest.
  press_ = engine::tween::Value(this, 0.0f, 1.0f, PressDuration, [b](float v) {
    const float k = std::sin(3.14159265f * std::clamp(v, 0.0f, 1.0f));
    b->set_localScale({1.0f + 0.45f * PressSquash * k, 1.0f - PressSquash * k, 1.0f + 0.45f * PressSquash * k});
  }).SetEase(engine::Ease::Linear);
}

void Hexagon::React(const glm::vec3& direction) {
  if (!body) return;
  reaction_.Kill();
  reacting_ = true;
  if (!baseMaterial_ && meshRenderer) baseMaterial_ = meshRenderer->material;
  // The knock along the bump, in the body's parent frame (the tile is turned to its facing).
  const glm::vec3 local = glm::transpose(glm::mat3(transform()->localToWorldMatrix())) * direction;
  const glm::vec3 knock = glm::length(local) > 0.0f ? glm::normalize(glm::vec3(local.x, 0.0f, local.z)) : local;
  engine::Transform* b = body;
  reaction_ = engine::tween::Value(this, 0.0f, 1.0f, ReactDuration, [this, b, knock](float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    // A damped shake that starts away from the bumping tile and ends at rest.
    const float shake = std::sin(v * 3.0f * 6.2831853f) * (1.0f - v);
    b->set_localPosition(knock * (ReactKnock * shake));
    // ReactFlashes flashes: lit in every other of 2 * ReactFlashes equal slots, from the first.
    const int slot = static_cast<int>(v * 2.0f * ReactFlashes);
    const bool lit = v < 1.0f && slot < 2 * ReactFlashes && slot % 2 == 0;
    if (meshRenderer) meshRenderer->material = lit && flashMaterial ? flashMaterial : baseMaterial_;
  }).SetEase(engine::Ease::Linear).OnComplete([this, b] {
    b->set_localPosition(glm::vec3(0.0f));
    if (meshRenderer) meshRenderer->material = baseMaterial_;
    reacting_ = false;
  });
}

void Hexagon::SpawnExitEffect() {
  engine::Scene* scene = gameObject() ? gameObject()->scene() : nullptr;
  if (!scene) scene = engine::World::Get().activeScene();
  if (!scene) return;
  const engine::Color colour =
      baseMaterial_ ? engine::Color(glm::vec3(baseMaterial_->color), 1.0f) : engine::Color(1.0f);
  const glm::vec3 at = transform()->position() + glm::vec3(0.0f, 0.3f, 0.0f);
  // A soft disc that spreads and fades, and four sparks flying out of it.
  struct Piece {
    const char* sprite;
    glm::vec3 to;
    float from, size, alpha;
  };
  const Piece pieces[] = {{"circle", {0.0f, 0.0f, 0.0f}, 0.8f, 2.6f, 0.55f},
                          {"star", {1.3f, 0.5f, 0.0f}, 0.5f, 0.2f, 1.0f},
                          {"star", {-1.3f, 0.5f, 0.0f}, 0.5f, 0.2f, 1.0f},
                          {"star", {0.0f, 0.5f, 1.3f}, 0.5f, 0.2f, 1.0f},
                          {"star", {0.0f, 0.5f, -1.3f}, 0.5f, 0.2f, 1.0f}};
  for (const Piece& piece : pieces) {
    engine::GameObject* go = scene->CreateGameObject("ExitPuff");
    go->transform()->set_position(at);
    auto* sprite = go->AddComponent<engine::SpriteRenderer>();
    sprite->sprite = piece.sprite;
    const bool disc = std::string_view(piece.sprite) == "circle";
    sprite->color = disc ? engine::Color(glm::mix(glm::vec3(colour), glm::vec3(1.0f), 0.35f), piece.alpha)
                         : engine::Color(glm::mix(glm::vec3(colour), glm::vec3(1.0f), 0.6f), piece.alpha);
    sprite->size = glm::vec2(piece.from);
    sprite->sortingOrder = 10;
    const glm::vec3 to = at + piece.to;
    const float from = piece.from, size = piece.size, alpha = piece.alpha;
    engine::Transform* t = go->transform();
    engine::tween::Value(go, 0.0f, 1.0f, PuffDuration, [sprite, t, at, to, from, size, alpha](float v) {
      v = std::clamp(v, 0.0f, 1.0f);
      sprite->size = glm::vec2(from + (size - from) * v);
      sprite->color.a = alpha * (1.0f - v) * (1.0f - v);
      t->set_position(at + (to - at) * v);
    }).SetEase(engine::Ease::OutQuad).OnComplete([go] { engine::Destroy(go); });
  }
}

void Hexagon::PlaySound(const char* name) {
  if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound(name, SoundVolume);
}
