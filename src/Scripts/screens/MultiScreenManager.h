// Fits the view to the screen's shape: the screen's width-to-height ratio against the design
// ratio, clamped and times a per-level multiplier, zooms a camera and scales chosen objects.
#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "engine/core.h"
#include "engine/render.h"
#include "engine/ui.h"

class MultiScreenManager : public engine::Component {
 public:
  // Set in the scene.
  engine::CanvasScaler* canvasScaler = nullptr;
  float currentScale = 1.0f;
  float minScale = 0.5f;
  float maxScale = 1.5f;
  engine::Camera* targetCamera = nullptr;
  std::vector<engine::Transform*> scaleObjects;

  float widthHeightRatioOfCanvas = 1.0f;
  float widthHeightRatioOfScreen = 1.0f;
  float originalCameraSize = 0.0f;
  std::vector<glm::vec3> originalObjectScales;
  float multiplier = 1.0f;

  void Start() override;
  void Update() override;
  // Recomputes from the values captured at set-up; nothing accumulates.
  void UpdateScale();
  void SetMultiplier(float value) { multiplier = value; }
};
