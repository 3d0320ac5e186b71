// The designer tools' message strip: every log line (information or error) written while the
// strip is live also shows on screen for a moment, errors in the warning colour, the newest
// on top. Editors add notes of their own that only the screen needs (Show).
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core.h"
#include "engine/log.h"
#include "engine/render.h"
#include "engine/ui.h"

class EditorMessages : public engine::Component {
 public:
  // Set in the scene: one label per row, the top row first.
  std::vector<engine::Text*> rows;
  engine::Color infoColor{0.17f, 0.22f, 0.34f, 1.0f};
  engine::Color errorColor{0.78f, 0.12f, 0.16f, 1.0f};
  int fontSize = 34;     // canvas units
  int minFontSize = 22;  // a long line shrinks down to this, then loses its middle
  float showSeconds = 2.0f;
  float fadeSeconds = 0.3f;  // the last part of showSeconds

  static constexpr size_t MaxMessages = 3;

  struct Message {
    std::string text;
    engine::LogLevel level = engine::LogLevel::Info;
    double shownAt = 0.0;
    bool keep = false;  // stays its whole time: newer lines push out others first
  };

  // Listens to the log while enabled.
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

  // A line for the screen only; it takes its place after the lines logged before it. A kept
  // line (a save's path, a warning before a file is replaced) is never pushed out early.
  void Show(const std::string& text, engine::LogLevel level = engine::LogLevel::Info, bool keep = false);
  // What stands on the strip now, newest first.
  const std::deque<Message>& messages() const { return messages_; }

  // `text` cut in the middle ("/home/des…/Levels/temp.json") to the longest form that
  // `fits` accepts; the whole text when it fits. Cuts fall between UTF-8 characters.
  static std::string ElideMiddle(const std::string& text, const std::function<bool(const std::string&)>& fits);

 private:
  void Draw();
  void FitRow(engine::Text* row, const std::string& text);

  // Lines arrive from any thread that logs; the frame thread takes them in Update.
  std::mutex pendingMutex_;
  std::vector<Message> pending_;
  std::deque<Message> messages_;
  int sink_ = 0;
};
