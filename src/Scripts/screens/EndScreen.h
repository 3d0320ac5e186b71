// The end screen: title, level caption, the counting scores, win or lose effects, one button.
#pragma once

#include <string>
#include <vector>

#include "engine/core.h"
#include "engine/ui.h"

class EndScreen : public engine::Component {
 public:
  // Set in the scene.
  engine::Text* titleText = nullptr;
  engine::Text* levelText = nullptr;
  engine::Text* scoreText = nullptr;
  engine::Text* totalScoreText = nullptr;
  std::vector<engine::GameObject*> winEffects;
  std::vector<engine::GameObject*> loseEffects;
  engine::Text* nextButtonText = nullptr;
  engine::GameObject* winEffect = nullptr;
  // The win's row of stars, left to right: the first GameManager::GetStars() of them are lit.
  std::vector<engine::Image*> winStars;
  engine::Color starOnColor{1.0f};
  engine::Color starOffColor{0.5f, 0.5f, 0.5f, 1.0f};
  // Why the stars: the bumps of the level, beside the stars of a win.
  engine::Text* bumpText = nullptr;
  // Shown when the win beat the level's earlier best stars.
  engine::GameObject* newBest = nullptr;

  int score = 0;
  float followScore = 0.0f;
  int totalScore = 0;
  float followTotalScore = 0.0f;

  void Show(bool isWin);
  void Hide();
  void OnClickNext();
  void SetScore(int value);
  void SetTotalScore(int value);
  // "No bumps", "1 bump", "{0} bumps"; with the video's help ", hint used" follows.
  static std::string BumpsText(int bumps, bool hinted);
  void Update() override;
};
