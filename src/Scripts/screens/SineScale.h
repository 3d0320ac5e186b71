// Makes a scene object pulse: its scale swings sinusoidally around its resting scale, and a
// stop lets the current cycle finish so the object rests exactly at that scale.
#pragma once

#include <cmath>
#include <functional>

#include <glm/glm.hpp>

#include "engine/core.h"

class SineScale : public engine::Component {
 public:
  // Set in the scene.
  float angleSpeed = 6.2831855f;  // radians per second: one cycle per second
  float half = 0.1f;              // swings between (1 - half) and (1 + half) x the resting scale
  bool startOnAwake = false;

  float angle = 0.0f;
  float twoPI = 6.2831855f;
  engine::Transform* rectTransform = nullptr;
  glm::vec3 originScale{1.0f};
  bool isStarting = false;
  bool isWaitStop = false;
  std::function<void()> stopCallback;

  void Start() override;
  void Update() override;
  void StartEffect();
  // The pulse stops when the current cycle ends, then the callback runs.
  void StopEffect(std::function<void()> callback);
};

namespace sine_pulse {

// Advances the phase by one frame and returns the new local scale; sets stopDue when a
// requested stop is served (the phase is then 0, so the scale is exactly the resting one).
template <class Pulse>
glm::vec3 Step(Pulse& p, float dt, bool& stopDue) {
  p.angle += p.angleSpeed * dt;
  stopDue = false;
  if (p.angle >= p.twoPI) {
    if (p.isWaitStop) {
      p.angle = 0.0f;
      stopDue = true;
    } else {
      p.angle -= p.twoPI;
    }
  }
  const float s = p.half * std::sin(p.angle);
  return p.originScale * (1.0f + s);
}

template <class Pulse>
void Update(Pulse& p, engine::Transform* target) {
  if (!p.isStarting) return;
  bool stopDue = false;
  const glm::vec3 scale = Step(p, engine::Time::deltaTime, stopDue);
  if (target) target->set_localScale(scale);
  if (stopDue) {
    p.isStarting = false;
    if (p.stopCallback) p.stopCallback();
  }
}

}  // namespace sine_pulse
