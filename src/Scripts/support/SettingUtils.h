// The player's vibration and auto-save settings in the key-value store (1 on, 0 off).
#pragma once

class SettingUtils {
 public:
  static constexpr const char* VibrationKey = "is_vibration";
  static constexpr const char* AutoSaveKey = "is_auto_save";

  // On when the stored integer is exactly 1; absent reads as on.
  static bool IsVibration();
  static void SetIsVibration(bool on);
  // On when the stored integer is exactly 1; absent reads as off. Switching it off drops the
  // saved state of the level in play.
  static bool IsAutoSave();
  static void SetIsAutoSave(bool on);
};
