// One star of the rating row: reports its number when touched, tinted lit or unlit.
#pragma once

#include <functional>

#include "engine/core.h"
#include "engine/ui.h"

class StarButton : public engine::Component {
 public:
  // Set in the scene.
  engine::Image* image = nullptr;
  engine::Color offColor{0.75f, 0.75f, 0.8f, 1.0f};
  engine::Color onColor{1.0f, 0.8f, 0.2f, 1.0f};

  // Set by the popup.
  std::function<void(int)> onTouch;
  int number = 0;

  // Bound to the star's button.
  void OnTouch();
  void SetStatus(bool isOn);
  void SetNumber(int value) { number = value; }
  int GetNumber() const { return number; }
};
