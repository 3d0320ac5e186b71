/*
 * Reads and writes two on/off settings directly in the preference store, with no copy cached here;
 * turning auto-save off also clears the saved level.
 */
#include "Scripts/support/SettingUtils.h"

#include "Scripts/puzzle/LevelSave.h"
#include "engine/storage.h"

bool SettingUtils::IsVibration() { return engine::Prefs::GetInt(VibrationKey, 1) == 1; }

void SettingUtils::SetIsVibration(bool on) { engine::Prefs::SetInt(VibrationKey, on ? 1 : 0); }

bool SettingUtils::IsAutoSave() { return engine::Prefs::GetInt(AutoSaveKey, 0) == 1; }

void SettingUtils::SetIsAutoSave(bool on) {
  engine::Prefs::SetInt(AutoSaveKey, on ? 1 : 0);
  if (!on) LevelSave::Clear();  // switched off: no level is resumed
}
