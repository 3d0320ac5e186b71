// The settings dialog: sound, music, vibration and auto-save switches, the version and a link
// to the privacy policy.
#pragma once

#include "Scripts/UIPopup.h"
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

  // Bound to the privacy button: the build setting privacyPolicyUrl, in the browser.
  void OpenPrivacyPolicy();

 protected:
  // Refills the switches from the stored settings, without animation; the dictionary is not
  // read.
  void OnBeforeShow(const PopupParams* param) override;
};
