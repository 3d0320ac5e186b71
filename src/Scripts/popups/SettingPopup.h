// The settings dialog: sound, music, vibration and auto-save switches, the version, a link
// to the privacy policy and, where the player's consent is asked, the privacy choices (the
// consent form again, to change the answer).
#pragma once

#include "Scripts/popups/UIPopup.h"
#include "engine/ui.h"

class UISwitch;

class SettingPopup : public UIPopup {
 public:
  // Set in the scene.
  UISwitch* soundSwitch = nullptr;
  UISwitch* musicSwitch = nullptr;
  UISwitch* vibrationSwitch = nullptr;
  UISwitch* autoSaveSwitch = nullptr;
  engine::Text* version = nullptr;
  // The privacy choices entry; shown only where the consent step applies to this player.
  engine::GameObject* privacyChoices = nullptr;

  // Bound to the privacy button: the build setting privacyPolicyUrl, in the browser.
  void OpenPrivacyPolicy();
  // Bound to the privacy choices button: the consent form again; the new answer is kept and
  // ads requested from then on follow it.
  void OnClickPrivacyChoices();

 protected:
  // Refills the switches from the stored settings, without animation; the dictionary is not
  // read.
  void OnBeforeShow(const PopupParams* param) override;
};
