// The short haptic pulse the game gives as feedback, only while vibration is switched on.
#pragma once

class VibrationUtils {
 public:
  // Initialises the haptics plug-in; a repeated call has no further effect.
  static void Init();
  // The peek pulse when SettingUtils::IsVibration(); otherwise nothing.
  static void Peek();
};
