/*
 * Loads the stored settings into the switches on every show and writes each change back at once
 * from the switch's callback, so there is no confirm step. Sound and music go through the audio
 * manager when there is one and straight to the stored preferences otherwise.
 */
#include "Scripts/popups/SettingPopup.h"

#include "BaseLibs/AdManager.h"
#include "Scripts/support/AudioManager.h"
#include "Scripts/support/SettingUtils.h"
#include "Scripts/screens/UISwitch.h"
#include "engine/app.h"
#include "engine/log.h"
#include "engine/storage.h"
#include "sdk/settings.h"

namespace {
void Fill(UISwitch* uiSwitch, bool value, std::function<void(bool)> onChange) {
  if (!uiSwitch) return;
  // The new handler is attached last, after the value has been set and drawn.
  uiSwitch->isOn = value;
  uiSwitch->UpdateCurrentStatus();
  uiSwitch->onChange = std::move(onChange);
}
}  // namespace

void SettingPopup::OnBeforeShow(const PopupParams* param) {
  AudioManager* audio = AudioManager::Instance();
  // Without an audio manager the stored switches still show and store; only the volumes wait.
  const bool soundOn = audio ? audio->SoundOn() : engine::Prefs::GetInt(AudioManager::SoundOnKey, 1) > 0;
  // With nothing stored yet the default of 1 counts as on; a stored 0 is off.
  const bool musicOn = audio ? audio->MusicOn() : engine::Prefs::GetInt(AudioManager::MusicOnKey, 1) > 0;
  Fill(soundSwitch, soundOn, [](bool on) {
    // Looked up again at the moment of the change, since the manager may have come or gone since
    // the dialog was filled.
    if (AudioManager* a = AudioManager::Instance()) a->SetSoundOn(on);
    else engine::Prefs::SetInt(AudioManager::SoundOnKey, on ? 1 : 0);
  });
  Fill(musicSwitch, musicOn, [](bool on) {
    if (AudioManager* a = AudioManager::Instance()) a->SetMusicOn(on);
    else engine::Prefs::SetInt(AudioManager::MusicOnKey, on ? 1 : 0);
  });
  Fill(vibrationSwitch, SettingUtils::IsVibration(), [](bool on) { SettingUtils::SetIsVibration(on); });
  Fill(autoSaveSwitch, SettingUtils::IsAutoSave(), [](bool on) { SettingUtils::SetIsAutoSave(on); });
  if (version) version->text = engine::Application::version();
  if (privacyChoices) {
    AdManager* ads = AdManager::Instance();
    // Without an ad manager the entry is hidden.
    privacyChoices->SetActive(ads && ads->IsPrivacyOptionsRequired());
  }
}

void SettingPopup::OnClickPrivacyChoices() {
  if (AdManager* ads = AdManager::Instance()) ads->ShowPrivacyOptionsForm();
}

void SettingPopup::OpenPrivacyPolicy() {
  const std::string& url = sdk::AppSettings::Get().privacyPolicyUrl;
  if (url.empty()) {
    engine::Log::Error("No privacy policy address is set");
    return;
  }
  // A failure to open is logged by the opener.
  engine::Application::OpenURL(url);
}
