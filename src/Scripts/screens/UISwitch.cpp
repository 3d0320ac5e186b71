/*
 * Flips the state at the click and lets the knob and colour catch up, while SetStatus snaps both
 * into place.
 */
#include "Scripts/screens/UISwitch.h"

#include <algorithm>

#include "engine/tween.h"

void UISwitch::Start() { UpdateCurrentStatus(); }

void UISwitch::SetStatus(bool value) {
  isOn = value;
  UpdateCurrentStatus();
}

void UISwitch::UpdateCurrentStatus() {
  if (circle) {
    if (auto* rect = circle->GetComponent<engine::RectTransform>()) rect->set_anchoredPosition({GetTargetX(), 0.0f});
  }
  if (border) border->color = GetTargetColor();
}

void UISwitch::OnClick() {
  if (isTweening) return;
  isTweening = true;
  // Flipped before the targets are read, since GetTargetX and GetTargetColor depend on it.
  isOn = !isOn;

  if (circle) {
    engine::tween::LocalMoveX(circle->transform(), GetTargetX(), SwitchDuration).SetEase(engine::Ease::InOutSine);
  }
  const engine::Color from = border ? border->color : GetTargetColor();
  const engine::Color to = GetTargetColor();
  engine::Image* track = border;
  engine::tween::Value(this, 0.0f, 1.0f, SwitchDuration,
                       [track, from, to](float v) {
                         // Halfway from 0.6 to 1.0 a channel is 0.8.
                         if (track) track->color = from + (to - from) * std::clamp(v, 0.0f, 1.0f);
                       })
      .SetEase(engine::Ease::InOutSine)
      .OnComplete([this] {
        // Runs while isTweening is still set, so a click made from inside the callback is dropped.
        if (onChange) onChange(isOn);
        isTweening = false;
      });
}
