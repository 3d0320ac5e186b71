// Base of a popup's transition effects; the popup starts all of its effects at once and
// waits until each has reported completion.
#pragma once

#include <functional>

#include "engine/core.h"

class UIPopupEffect : public engine::Component {
 public:
  // The base has no transition of its own; it reports completion at once so a popup that
  // carries it still finishes its show and hide.
  virtual void Show(std::function<void()> onComplete);
  virtual void Hide(std::function<void()> onComplete);
};
