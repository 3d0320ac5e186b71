/*
 * Forwards haptic calls to the plug-in, reading the setting at each pulse.
 */
#include "Scripts/support/VibrationUtils.h"

#include "Scripts/support/SettingUtils.h"
#include "sdk/haptics.h"

void VibrationUtils::Init() { sdk::Haptics::Init(); }

void VibrationUtils::Peek() {
  if (SettingUtils::IsVibration()) sdk::Haptics::Peek();
}
