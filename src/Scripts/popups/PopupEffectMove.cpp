/*
 * Slides the content's local position between a resting point and a point above it. The resting
 * point is read once in Awake and both transitions are computed from it, so an interrupted slide
 * cannot make the position drift.
 */
#include "Scripts/popups/PopupEffectMove.h"

#include <utility>

#include "Scripts/screens/UIConstants.h"
#include "engine/log.h"
#include "engine/tween.h"

namespace {
void MoveTo(engine::Transform* content, const glm::vec3& to, float duration, engine::Ease ease,
            std::function<void()> onComplete) {
  engine::tween::LocalMove(content, to, duration).SetEase(ease).OnComplete([done = std::move(onComplete)] {
    if (done) done();
  });
}
}  // namespace

void PopupEffectMove::Awake() {
  if (moveContent) originPosition = moveContent->localPosition();
}

void PopupEffectMove::Show(std::function<void()> onComplete) {
  if (!moveContent) {
    engine::Log::Error("PopupEffectMove has no content to move");
    if (onComplete) onComplete();
    return;
  }
  // Jumps to the start first: with a rest at y 20 and a distance of 500, the drop runs from 520 to
  // 20.
  moveContent->set_localPosition(OffScreenPosition());
  MoveTo(moveContent, originPosition, UIConstants::SHOW_DURATION, engine::Ease::OutBack, std::move(onComplete));
}

void PopupEffectMove::Hide(std::function<void()> onComplete) {
  if (!moveContent) {
    if (onComplete) onComplete();
    return;
  }
  MoveTo(moveContent, OffScreenPosition(), UIConstants::HIDE_DURATION, engine::Ease::InBack, std::move(onComplete));
}
