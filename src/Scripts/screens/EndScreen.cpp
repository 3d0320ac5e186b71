/*
 * Presents the result of a level and lets its scores count up. Show copies the figures from
 * GameManager, sets the texts and effects for a win or a loss, and then activates the object and
 * fades it in. It leaves the scores as targets in score and totalScore; Update moves the follow
 * values towards them and rewrites both texts.
 */
#include "Scripts/screens/EndScreen.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "BaseLibs/AdManager.h"
#include "Scripts/popups/RatePopup.h"
#include "Scripts/puzzle/GameManager.h"
#include "Scripts/screens/UIManager.h"
#include "Scripts/support/AudioManager.h"
#include "Scripts/support/RateUtils.h"
#include "Scripts/support/UserData.h"
#include "engine/random.h"
#include "engine/tween.h"

namespace {
constexpr float kFadeInDuration = 0.15f;
constexpr float kSoundVolume = 0.8f;
// About five times the remaining distance per second.
constexpr float kFollowSpeed = 5.0f;

bool AsksForRating(int levelNumber) { return levelNumber == 5 || levelNumber == 15; }

void SetActive(engine::GameObject* go, bool on) {
  if (go) go->SetActive(on);
}

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
int RoundHalfToEven(float value) { return static_cast<int>(std::nearbyint(value)); }
}  // namespace

void EndScreen::Show(bool isWin) {
  int levelNumber = 0;
  bool isRandom = false;
  bool isTutorial = false;
  int levelScore = 0;
  // These defaults stand when there is no GameManager: level 0, three stars, no bumps.
  int stars = 3;
  int bumps = 0;
  bool hinted = false, isNewBest = false;
  if (GameManager* game = GameManager::Instance()) {
    stars = game->GetStars();
    bumps = game->bumpCount;
    hinted = game->solvedByVideo;
    isNewBest = game->isNewBest;
    levelNumber = game->GetLevelNumber();
    isRandom = game->IsRandomLevel();
    isTutorial = game->IsTutorial();
    levelScore = game->GetScore();
  }
  if (levelText) levelText->text = isRandom ? "LEVEL: RANDOM" : fmt::format("LEVEL: {0}", levelNumber);
  SetScore(0);
  SetTotalScore(0);
  totalScore = UserData::GetTotalScore();
  score = levelScore;

  AudioManager* audio = AudioManager::Instance();
  if (isWin) {
    if (titleText) titleText->text = "COMPLETED";
    if (!winEffects.empty()) {
      // The tutorial takes the first effect, other levels a random one; the check above keeps an
      // empty list from being indexed.
      const int pick = isTutorial ? 0 : engine::Random::Range(0, static_cast<int>(winEffects.size()));
      SetActive(winEffects[static_cast<size_t>(pick)], true);
    }
    SetActive(winEffect, true);
    // With 2 stars, images 0 and 1 get the lit colour and the rest the unlit one.
    for (size_t i = 0; i < winStars.size(); ++i)
      if (winStars[i]) winStars[i]->color = static_cast<int>(i) < stars ? starOnColor : starOffColor;
    if (bumpText) bumpText->text = BumpsText(bumps, hinted);
    SetActive(newBest, isNewBest);
    if (audio) audio->PlaySound("win", kSoundVolume);
    if (nextButtonText) nextButtonText->text = "NEXT";
    if (!RateUtils::IsRated() && AsksForRating(levelNumber)) {
      if (UIManager* ui = UIManager::Instance()) ui->ShowPopup<RatePopup>();
    }
  } else {
    if (titleText) titleText->text = "GAME OVER";
    if (bumpText) bumpText->text = "";
    SetActive(newBest, false);
    if (!loseEffects.empty()) SetActive(loseEffects.front(), true);
    if (audio) audio->PlaySound("lose", kSoundVolume);
    if (nextButtonText) nextButtonText->text = "REPLAY";
  }

  gameObject()->SetActive(true);
  if (auto* group = GetComponent<engine::CanvasGroup>()) {
    group->alpha = 0.0f;
    engine::tween::Float(
        group, [group] { return group->alpha; }, [group](float a) { group->alpha = a; }, 1.0f, kFadeInDuration);
  }

  // Asked for after a win and a loss alike, but not in the tutorial.
  if (!isTutorial) {
    if (AdManager* ads = AdManager::Instance()) ads->ShowInterstitial(levelNumber);
  }
}

std::string EndScreen::BumpsText(int bumps, bool hinted) {
  std::string text = bumps <= 0 ? "No bumps" : bumps == 1 ? "1 bump" : fmt::format("{0} bumps", bumps);
  if (hinted) text += ", hint used";
  return text;
}

void EndScreen::Hide() { gameObject()->SetActive(false); }

// NEXT and REPLAY both end here: only the label differs, and the scene reload is the same call.
void EndScreen::OnClickNext() {
  if (GameManager* game = GameManager::Instance()) game->ReloadCurrentScene();
}

void EndScreen::SetScore(int value) {
  if (scoreText) scoreText->text = fmt::format("SCORE: {0}", value);
}

void EndScreen::SetTotalScore(int value) {
  if (totalScoreText) totalScoreText->text = fmt::format("TOTAL SCORE: {0}", value);
}

void EndScreen::Update() {
  // The share of the gap closed in this frame: 0.02 s gives 0.1, so a target of 100 is approached
  // as 0, 10, 19. The cap at 1 makes a frame longer than 0.2 s land on the target instead of
  // overshooting it.
  const float t = std::clamp(engine::Time::deltaTime * kFollowSpeed, 0.0f, 1.0f);
  followTotalScore += (static_cast<float>(totalScore) - followTotalScore) * t;
  // Only the text is rounded. Rounding the follow value itself would lose small steps: a gap of 4
  // at a share of 0.1 moves 0.4, which would round away and stall the count.
  SetTotalScore(RoundHalfToEven(followTotalScore));
  followScore += (static_cast<float>(score) - followScore) * t;
  SetScore(RoundHalfToEven(followScore));
}
