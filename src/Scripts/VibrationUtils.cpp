/*
 * Forwards short vibrations to the platform, provided the vibration setting is on.
 */
#include "Scripts/VibrationUtils.h"

#include "Scripts/SettingUtils.h"
#include "platform/haptics.h"

void VibrationUtils::Init() { platform::Haptics::Init(); }

void VibrationUtils::Peek() {
  if (SettingUtils::IsVibration()) platform::Haptics::Peek();
}
