// The play screen's flashing message: fades in, blinks ten times, fades out (about 2.4 s).
#pragma once

#include <string>

#include "Scripts/support/CoroutineUtils.h"
#include "engine/core.h"
#include "engine/tween.h"
#include "engine/ui.h"

class BlinkMessage : public engine::Component {
 public:
  static constexpr float BlinkInterval = 0.15f;
  static constexpr int BlinkTimes = 10;
  static constexpr float FadeDuration = 0.3f;

  // Set in the scene.
  engine::CanvasGroup* canvasGroup = nullptr;
  engine::Text* text = nullptr;
  // Drawn behind the text (a ribbon); blinks with it so no empty bar flashes. May be null.
  engine::GameObject* backing = nullptr;

  CoroutineActionRef blinkAction;
  engine::Sequence sequence;
  int blinkCount = 0;

  void Awake() override;
  void OnDestroy() override;

  void Show(const std::string& message);
  void OnBlink();
  // Stops the blink repeat and kills the running sequence without completing it.
  void StopAllTweener();

 private:
  engine::Tween FadeTo(float alpha, engine::Ease ease);
};
