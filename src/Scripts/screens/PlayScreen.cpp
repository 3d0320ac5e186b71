#include "Scripts/screens/PlayScreen.h"

#include <fmt/format.h>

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
    levelText->text = "";
    if (GameManager* game = GameManager::Instance())
      levelText->text = game->IsRandomLevel() ? "" : fmt::format("LEVEL {0}", game->GetLevelNumber());
  }
  UpdateHintButton();
  FadeIn(this);
}

void PlayScreen::Hide() { gameObject()->SetActive(false); }

void PlayScreen::ShowBlinkMessage(const std::string& text) {
  if (blinkMessage) blinkMessage->Show(text);
  if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound("success", kSoundVolume);
}

void PlayScreen::OnClickSetting() {
  if (UIManager* ui = UIManager::Instance()) ui->ShowPopup<SettingPopup>();
}

void PlayScreen::OnClickHint() {
  GameManager* game = GameManager::Instance();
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
