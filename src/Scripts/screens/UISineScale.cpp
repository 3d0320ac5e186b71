/*
 * Feeds its own fields to the sine_pulse template shared with SineScale. Without a RectTransform
 * the phase still advances and a requested stop still completes, but no scale is written.
 */
#include "Scripts/screens/UISineScale.h"

#include <utility>

#include "Scripts/screens/SineScale.h"

void UISineScale::Start() {
  rectTransform = GetComponent<engine::RectTransform>();
  originScale = transform()->localScale();
  if (startOnAwake) StartEffect();
}

void UISineScale::Update() { sine_pulse::Update(*this, rectTransform ? rectTransform->transform() : nullptr); }

void UISineScale::StartEffect() {
  isStarting = true;
  isWaitStop = false;
  angle = 0.0f;
}

void UISineScale::StopEffect(std::function<void()> callback) {
  stopCallback = std::move(callback);
  isWaitStop = true;
}
