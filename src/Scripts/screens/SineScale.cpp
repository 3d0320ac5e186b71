/*
 * Keeps the resting scale and phase that sine_pulse works on; stopping only raises a flag, and
 * starting again cancels a pending stop.
 */
#include "Scripts/screens/SineScale.h"

#include <utility>

void SineScale::Start() {
  rectTransform = transform();
  originScale = rectTransform->localScale();
  if (startOnAwake) StartEffect();
}

void SineScale::Update() { sine_pulse::Update(*this, rectTransform); }

void SineScale::StartEffect() {
  isStarting = true;
  isWaitStop = false;
  angle = 0.0f;
}

void SineScale::StopEffect(std::function<void()> callback) {
  stopCallback = std::move(callback);
  isWaitStop = true;
}
