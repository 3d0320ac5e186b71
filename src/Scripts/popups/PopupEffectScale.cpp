#include "Scripts/popups/PopupEffectScale.h"

#include <utility>

#include "Scripts/screens/UIConstants.h"
#include "engine/log.h"
#include "engine/tween.h"

void PopupEffectScale::Show(std::function<void()> onComplete) {
  if (!scaleContent) {
    engine::Log::Error("PopupEffectScale has no content to scale");
    if (onComplete) onComplete();
    return;
  }
  // Read at every show: a show during a running pop settles where the content stood then.
  const glm::vec3 resting = scaleContent->localScale();
  scaleContent->set_localScale(resting * 1.5f);
  engine::tween::Scale(scaleContent, resting, UIConstants::SHOW_DURATION)
      .SetEase(engine::Ease::OutElastic)
      .OnComplete([done = std::move(onComplete)] {
        if (done) done();
      });
}

void PopupEffectScale::Hide(std::function<void()> onComplete) {
  if (onComplete) onComplete();
}
