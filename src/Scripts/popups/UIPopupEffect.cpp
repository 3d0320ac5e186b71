/*
 * Default transitions that only report completion, within the same call.
 */
#include "Scripts/popups/UIPopupEffect.h"

void UIPopupEffect::Show(std::function<void()> onComplete) {
  if (onComplete) onComplete();
}

void UIPopupEffect::Hide(std::function<void()> onComplete) {
  if (onComplete) onComplete();
}
