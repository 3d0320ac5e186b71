// The in-game screen: level caption, settings and replay buttons, the blinking message.
#pragma once

#include <string>

#include "engine/core.h"
#include "engine/ui.h"

class BlinkMessage;

class PlayScreen : public engine::Component {
 public:
  // Set in the scene.
  engine::Text* levelText = nullptr;
  BlinkMessage* blinkMessage = nullptr;
  // The hint button: opens the video reward, whose reward solves the board.
  engine::GameObject* hintButton = nullptr;

  void Show();
  void Hide();
  void ShowBlinkMessage(const std::string& text);
  void OnClickSetting();
  void OnClickReload();
  void OnClickHint();
  // Shows the hint button only while the controller can offer a solve.
  void UpdateHintButton();
};
