/*
 * Shows and hides the in-game screen and turns its button presses into popups and calls on the
 * game controller. Two members drive the line strip together: lineSequence_ holds the fade in
 * progress and lineRoutine_ the wait before the fade-out, so code that replaces or hides a line
 * has to cancel both. Singletons are looked up at each use and checked for null, as the controller
 * may be gone between calls.
 */
#include "Scripts/screens/PlayScreen.h"

#include <fmt/format.h>
#include <glm/glm.hpp>

#include "BaseLibs/AdManager.h"
#include "Scripts/support/AudioManager.h"
#include "Scripts/screens/BlinkMessage.h"
#include "Scripts/puzzle/GameManager.h"
#include "Scripts/puzzle/LevelSave.h"
#include "Scripts/popups/SettingPopup.h"
#include "Scripts/screens/UIManager.h"
#include "Scripts/popups/VideoRewardPopup.h"
#include "engine/tween.h"

namespace {
constexpr float kFadeInDuration = 0.15f;
constexpr float kSoundVolume = 0.8f;

// Fades the screen's opacity group in from 0 with the default easing.
void FadeIn(engine::Component* screen) {
  auto* group = screen->GetComponent<engine::CanvasGroup>();
  if (!group) return;
  group->alpha = 0.0f;
  engine::tween::Float(
      group, [group] { return group->alpha; }, [group](float a) { group->alpha = a; }, 1.0f, kFadeInDuration);
}
}  // namespace

void PlayScreen::Show() {
  gameObject()->SetActive(true);
  if (levelText) {
    // Cleared first, so the caption left from an earlier level does not stay when there is no
    // controller.
    levelText->text = "";
    if (GameManager* game = GameManager::Instance())
      levelText->text = game->IsRandomLevel() ? "" : fmt::format("LEVEL {0}", game->GetLevelNumber());
  }
  UpdateHintButton();
  FadeIn(this);
}

void PlayScreen::Hide() { gameObject()->SetActive(false); }

void PlayScreen::ShowLine(const std::string& text, float holdSeconds) {
  if (!line || !lineText) return;
  // A fade still running on the previous line would go on writing alpha and fight the new fade-in.
  lineSequence_.Kill();
  lineText->text = text;
  line->SetActive(true);
  // Without a group the strip simply appears. The hold routine uses the group unchecked, so it
  // must not be started past this point without one.
  if (!lineGroup) return;
  engine::CanvasGroup* group = lineGroup;
  group->alpha = 0.0f;
  lineSequence_ = engine::tween::NewSequence(group);
  lineSequence_.Append(engine::tween::Float(
      group, [group] { return group->alpha; }, [group](float a) { group->alpha = a; }, 1.0f, LineFade));
  // The previous line's wait must end here, or it would cut the new line short: a line held 3 s
  // and replaced after 2 s would still wake at 3.2 s and fade out its successor.
  if (lineRoutine_.id) engine::StopRoutine(this, lineRoutine_);
  lineRoutine_ = {};
  // The hold is a frame routine, not a tween interval: a running tween redraws every frame.
  if (holdSeconds > 0.0f) lineRoutine_ = engine::StartRoutine(this, FadeLineCoroutine(holdSeconds));
}

engine::Routine PlayScreen::FadeLineCoroutine(float holdSeconds) {
  // The wait includes the fade-in, so the words stay at full opacity for holdSeconds: with 3 s it
  // lasts 0.2 + 3 = 3.2 s, and the fade-out then takes 0.4 s.
  co_await engine::Wait(LineFade + holdSeconds);
  engine::CanvasGroup* group = lineGroup;
  engine::GameObject* strip = line;
  // Kept in the same member as the fade-in, so that a later ShowLine or HideLine can kill this
  // fade before its last step switches the strip off.
  lineSequence_ = engine::tween::NewSequence(group);
  lineSequence_.Append(engine::tween::Float(
      group, [group] { return group->alpha; }, [group](float a) { group->alpha = a; }, 0.0f, 2.0f * LineFade));
  lineSequence_.AppendCallback([strip] { strip->SetActive(false); });
}

void PlayScreen::HideLine() {
  lineSequence_.Kill();
  if (lineRoutine_.id) engine::StopRoutine(this, lineRoutine_);
  lineRoutine_ = {};
  if (line) line->SetActive(false);
}

void PlayScreen::ShowPraise(const std::string& text) {
  if (!praise || !praiseText) return;
  praiseText->text = text;
  praise->SetActive(true);
  // From nothing to a little over its size and back, as the ribbon fades in above it.
  engine::Transform* t = praise->transform();
  t->set_localScale(glm::vec3(0.0f));
  engine::tween::Scale(t, glm::vec3(1.0f), PraisePop).SetEase(engine::Ease::OutBack);
}

void PlayScreen::ShowBlinkMessage(const std::string& text) {
  if (blinkMessage) blinkMessage->Show(text);
  if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound("success", kSoundVolume);
}

void PlayScreen::OnClickSetting() {
  if (UIManager* ui = UIManager::Instance()) ui->ShowPopup<SettingPopup>();
}

void PlayScreen::OnClickHint() {
  GameManager* game = GameManager::Instance();
  // The button's visibility is only as fresh as the last UpdateHintButton, so the offer is checked
  // again at the press.
  if (!game || !game->CanOfferSolve()) return;
  if (UIManager* ui = UIManager::Instance()) ui->ShowPopup<VideoRewardPopup>();
}

void PlayScreen::UpdateHintButton() {
  if (!hintButton) return;
  const GameManager* game = GameManager::Instance();
  hintButton->SetActive(game && game->CanOfferSolve());
}

void PlayScreen::OnClickReload() {
  GameManager* game = GameManager::Instance();
  if (!game || game->IsTutorial()) return;
  UIManager* ui = UIManager::Instance();
  if (!ui) return;
  ui->ShowConfirm(
      "Replay the current level?",
      [] {
        if (AdManager* ads = AdManager::Instance()) {
          GameManager* playing = GameManager::Instance();
          ads->ShowInterstitial(playing ? playing->GetLevelNumber() : 0);
        }
        // The confirm popup lives on; the controller may be gone by the time Yes is pressed.
        LevelSave::Clear();  // a replay starts the level whole
        if (GameManager* current = GameManager::Instance()) {
          current->SetReplayLevelData();
          current->ReloadCurrentScene();
        }
      },
      nullptr);
}
