// The in-game screen: level caption, settings and replay buttons, the blinking message.
#pragma once

#include <string>

#include "engine/core.h"
#include "engine/routine.h"
#include "engine/tween.h"
#include "engine/ui.h"

class BlinkMessage;

class PlayScreen : public engine::Component {
 public:
  // Set in the scene.
  engine::Text* levelText = nullptr;
  BlinkMessage* blinkMessage = nullptr;
  // The hint button: opens the video reward, whose reward solves the board.
  engine::GameObject* hintButton = nullptr;
  // The strip of words above the banner (the tutorial's lines, the tip) and its fade.
  engine::GameObject* line = nullptr;
  engine::Text* lineText = nullptr;
  engine::CanvasGroup* lineGroup = nullptr;
  // The word of praise under the blinking message.
  engine::GameObject* praise = nullptr;
  engine::Text* praiseText = nullptr;

  static constexpr float LineFade = 0.2f;
  static constexpr float PraisePop = 0.3f;

  void Show();
  void Hide();
  void ShowBlinkMessage(const std::string& text);
  void OnClickSetting();
  void OnClickReload();
  void OnClickHint();
  // Shows the hint button only while the controller can offer a solve.
  void UpdateHintButton();
  // Shows one line in the strip; with holdSeconds > 0 it fades out after that long, else it
  // stays until the next line or HideLine.
  void ShowLine(const std::string& text, float holdSeconds = 0.0f);
  void HideLine();
  // Pops the word of praise in.
  void ShowPraise(const std::string& text);

 private:
  engine::Routine FadeLineCoroutine(float holdSeconds);
  engine::Sequence lineSequence_;
  engine::RoutineHandle lineRoutine_;
};
