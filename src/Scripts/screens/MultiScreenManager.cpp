/*
 * Start records the design ratio, camera size and object scales, and each frame derives the fit
 * from those records, so a resized window is followed at once.
 */
#include "Scripts/screens/MultiScreenManager.h"

#include <algorithm>

#include "engine/screen.h"

void MultiScreenManager::Start() {
  if (canvasScaler && canvasScaler->referenceResolution.y > 0.0f)
    widthHeightRatioOfCanvas = canvasScaler->referenceResolution.x / canvasScaler->referenceResolution.y;
  if (targetCamera) originalCameraSize = targetCamera->orthographicSize;
  if (!scaleObjects.empty()) {
    originalObjectScales.clear();
    originalObjectScales.reserve(scaleObjects.size());
    for (engine::Transform* t : scaleObjects) originalObjectScales.push_back(t ? t->localScale() : glm::vec3(1.0f));
  }
  UpdateScale();
}

void MultiScreenManager::Update() { UpdateScale(); }

void MultiScreenManager::UpdateScale() {
  const float height = static_cast<float>(std::max(1, engine::Screen::height));
  widthHeightRatioOfScreen = static_cast<float>(engine::Screen::width) / height;
  // Not std::clamp: a scene that sets minScale above maxScale must not be undefined.
  currentScale = std::max(minScale, std::min(widthHeightRatioOfScreen / widthHeightRatioOfCanvas, maxScale));
  const float m = multiplier * currentScale;
  // Example: a 1080x1920 design (0.5625) on a 1080x2400 screen (0.45) gives scale 0.8, so with
  // multiplier 1 a camera size of 5 becomes 6.25 and the objects shrink to 0.8.
  if (targetCamera && m > 0.0f) targetCamera->orthographicSize = originalCameraSize / m;
  // Objects added to the list after Start have no recorded scale and are left alone.
  const size_t n = std::min(scaleObjects.size(), originalObjectScales.size());
  for (size_t i = 0; i < n; ++i)
    if (scaleObjects[i]) scaleObjects[i]->set_localScale(originalObjectScales[i] * m);
}
