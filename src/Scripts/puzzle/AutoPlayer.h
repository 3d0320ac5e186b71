// Plays levels by itself through the real tap path, as a player would: it taps cells on the
// screen (the tutorial's hand, or a tile whose way out is free), waits for the end screen,
// presses its button, and reports one line per level. Lives across scene loads.
#pragma once

#include <functional>
#include <string>

#include <glm/glm.hpp>

#include "engine/core.h"

class GameManager;
class Hexagon;

class AutoPlayer : public engine::Component {
 public:
  int levelsToPlay = 0;
  float tapInterval = 0.1f;      // seconds between two taps
  float endScreenDelay = 0.5f;   // looks at the end screen before pressing its button
  float buttonTimeout = 1.0f;    // a button that does nothing gets OnClickNext called
  float popupTimeout = 3.0f;     // a dialog that does not close is left to the button timeout
  float levelTimeout = 300.0f;   // gives up on a level that does not end
  int maxMissedTaps = 20;        // ... or on taps that keep missing their tiles
  // Receives each report line; prints it to stdout when unset.
  std::function<void(const std::string&)> onLine;

  int levelsPlayed() const { return levelsPlayed_; }
  bool finished() const { return finished_; }
  bool failed() const { return failed_; }

  void Start() override;
  void Update() override;

 private:
  enum class Phase { Play, EndShown, WaitReload };
  void BeginLevel(GameManager* gm);
  void PlayStep(GameManager* gm);
  void TapTutorialHand(GameManager* gm);
  void TapFreeTile(GameManager* gm);
  void TapTile(GameManager* gm, Hexagon* tile, glm::vec2 screen);
  // True while the consent form or a full-screen ad covers the game (and answers it).
  bool AnswerOverlays();
  // True while a dialog is open (and asks it to close once).
  bool ClosePopups();
  void PressEndScreenButton(GameManager* gm);
  void Report(GameManager* gm);
  void Emit(const std::string& line);
  void Finish(bool ok);

  engine::Ref<GameManager> current_;
  Phase phase_ = Phase::Play;
  double levelStart_ = 0.0;
  double nextTapAt_ = 0.0;
  double phaseSince_ = 0.0;
  int taps_ = 0;
  int bumps_ = 0;
  int missed_ = 0;
  int levelsPlayed_ = 0;
  bool finished_ = false;
  bool failed_ = false;
  bool forcedNext_ = false;
  bool popupsClosed_ = false;
};
