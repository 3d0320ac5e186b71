// Drops the popup's content in from above its resting place, and lifts it out again.
#pragma once

#include <glm/glm.hpp>

#include "Scripts/popups/UIPopupEffect.h"

class PopupEffectMove : public UIPopupEffect {
 public:
  // Set in the scene.
  engine::Transform* moveContent = nullptr;
  float moveDistance = 500.0f;

  // The content's resting local position, recorded when the effect is initialised.
  glm::vec3 originPosition{0.0f};

  void Awake() override;
  // From origin + (0, moveDistance) to origin, OutBack.
  void Show(std::function<void()> onComplete) override;
  // From where it is to origin + (0, moveDistance), InBack.
  void Hide(std::function<void()> onComplete) override;

 private:
  glm::vec3 OffScreenPosition() const { return originPosition + glm::vec3(0.0f, moveDistance, 0.0f); }
};
