// The pulse of SineScale on a UI element's rectangle.
#pragma once

#include <functional>

#include <glm/glm.hpp>

#include "engine/core.h"
#include "engine/ui.h"

class UISineScale : public engine::Component {
 public:
  // Set in the scene.
  float angleSpeed = 6.2831855f;
  float half = 0.1f;
  bool startOnAwake = false;

  float angle = 0.0f;
  float twoPI = 6.2831855f;
  engine::RectTransform* rectTransform = nullptr;
  glm::vec3 originScale{1.0f};
  bool isStarting = false;
  bool isWaitStop = false;
  std::function<void()> stopCallback;

  void Start() override;
  void Update() override;
  void StartEffect();
  void StopEffect(std::function<void()> callback);
};
