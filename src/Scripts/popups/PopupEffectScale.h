// An elastic pop of the popup's content on show; the hide has no transition of its own.
#pragma once

#include "Scripts/popups/UIPopupEffect.h"

class PopupEffectScale : public UIPopupEffect {
 public:
  // Set in the scene.
  engine::Transform* scaleContent = nullptr;

  // From 1.5 x the current scale back to it, OutElastic.
  void Show(std::function<void()> onComplete) override;
  // Completes at once; the popup leaves by its other effects, at its resting scale.
  void Hide(std::function<void()> onComplete) override;
};
