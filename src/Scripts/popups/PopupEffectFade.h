// Fades the whole popup through the opacity group on its own object.
#pragma once

#include "Scripts/popups/UIPopupEffect.h"

class PopupEffectFade : public UIPopupEffect {
 public:
  // From alpha 0 to 1, OutQuad.
  void Show(std::function<void()> onComplete) override;
  // From the current alpha to 0, InQuad.
  void Hide(std::function<void()> onComplete) override;
};
