/*
 * Tweens the alpha of a CanvasGroup, up on show and down on hide. Both directions look the group
 * up first and then give the completion callback to one tween helper, so the waiting popup hears
 * back either way: at once without a group, otherwise when the tween ends.
 */
#include "Scripts/popups/PopupEffectFade.h"

#include <utility>

#include "Scripts/screens/UIConstants.h"
#include "engine/log.h"
#include "engine/tween.h"
#include "engine/ui.h"

namespace {
// No opacity group means nothing to fade; finish at once so the popup is not stuck.
engine::CanvasGroup* GroupOrComplete(engine::Component* self, const std::function<void()>& onComplete) {
  auto* group = self->GetComponent<engine::CanvasGroup>();
  if (!group) {
    engine::Log::Error("PopupEffectFade needs a CanvasGroup on its object");
    if (onComplete) onComplete();
  }
  return group;
}

void Fade(engine::CanvasGroup* group, float to, float duration, engine::Ease ease, std::function<void()> onComplete) {
  engine::tween::Float(
      group, [group] { return group->alpha; }, [group](float a) { group->alpha = a; }, to, duration)
      .SetEase(ease)
      .OnComplete([done = std::move(onComplete)] {
        if (done) done();
      });
}
}  // namespace

void PopupEffectFade::Show(std::function<void()> onComplete) {
  // The callback is lent by reference here and moved only after the null check, so one path runs
  // it, never both.
  engine::CanvasGroup* group = GroupOrComplete(this, onComplete);
  if (!group) return;
  // A show starts transparent whatever alpha an earlier fade left behind.
  group->alpha = 0.0f;
  Fade(group, 1.0f, UIConstants::SHOW_DURATION, engine::Ease::OutQuad, std::move(onComplete));
}

void PopupEffectFade::Hide(std::function<void()> onComplete) {
  engine::CanvasGroup* group = GroupOrComplete(this, onComplete);
  if (!group) return;
  Fade(group, 0.0f, UIConstants::HIDE_DURATION, engine::Ease::InQuad, std::move(onComplete));
}
