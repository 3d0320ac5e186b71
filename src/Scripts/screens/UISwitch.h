// An animated on/off switch: a track whose colour and a knob whose x position show the state.
#pragma once

#include <functional>

#include "engine/core.h"
#include "engine/ui.h"

class UISwitch : public engine::Component {
 public:
  static constexpr float KnobX = 50.0f;
  static constexpr float SwitchDuration = 0.15f;

  // Set in the scene.
  engine::Image* border = nullptr;
  engine::Image* circle = nullptr;
  engine::Color colorOn{1.0f, 1.0f, 1.0f, 1.0f};
  engine::Color colorOff{0.6f, 0.6f, 0.6f, 1.0f};

  // Called with the new state once a click has finished switching.
  std::function<void(bool)> onChange;
  bool isOn = false;
  bool isTweening = false;

  void Start() override;
  // Bound to the switch's button; clicks during the animation are dropped.
  void OnClick();
  // No animation and no onChange.
  void SetStatus(bool value);
  void UpdateCurrentStatus();
  float GetTargetX() const { return isOn ? KnobX : -KnobX; }
  engine::Color GetTargetColor() const { return isOn ? colorOn : colorOff; }
};
