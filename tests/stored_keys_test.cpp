// The names under which the game keeps its progress and settings, written out as literal
// strings: a player's stored data outlives every release, so a renamed key is lost progress
// even when the code and a test that shares its constant agree with each other.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Scripts/puzzle/LevelSave.h"
#include "Scripts/support/AudioManager.h"
#include "Scripts/support/RateUtils.h"
#include "Scripts/support/SettingUtils.h"
#include "Scripts/support/UserData.h"
#include "engine/storage.h"
#include "support/game_fixture.h"

namespace {

class StoredKeysTest : public GameFixture {};

TEST_F(StoredKeysTest, TheGameWritesAndReadsItsDataUnderTheseNames) {
  StartGame();
  AudioManager* audio = AudioManager::Instance();
  ASSERT_NE(audio, nullptr);
  struct Case {
    const char* key;
    std::function<void()> write;  // through the game's own call
    int stored;                   // what the store then holds under the literal name
    std::function<int()> read;    // the game's reading after the literal name was set to `stored`
  } cases[] = {
      {"highest_completed_level", [] { UserData::UpdateHighestCompletedLevelIfNeed(5); }, 5,
       [] { return UserData::GetHighestCompletedLevel(); }},
      {"total_score", [] { UserData::IncreaseTotalScore(30); }, 30, [] { return UserData::GetTotalScore(); }},
      {"high_score", [] { UserData::UpdateHighScoreIfNeed(70); }, 70, [] { return UserData::GetHighScore(); }},
      {"is_tutorial_completed", [] { UserData::SetTutorialCompleted(); }, 1,
       [] { return UserData::IsTutorialCompleted() ? 1 : 0; }},
      {"is_vibration", [] { SettingUtils::SetIsVibration(false); }, 0,
       [] { return SettingUtils::IsVibration() ? 1 : 0; }},
      {"is_auto_save", [] { SettingUtils::SetIsAutoSave(true); }, 1, [] { return SettingUtils::IsAutoSave() ? 1 : 0; }},
      {"is_rated", [] { RateUtils::SetRated(); }, 1, [] { return RateUtils::IsRated() ? 1 : 0; }},
      {"SoundOn", [audio] { audio->SetSoundOn(false); }, 0, [audio] { return audio->SoundOn() ? 1 : 0; }},
      {"MusicOn", [audio] { audio->SetMusicOn(false); }, 0, [audio] { return audio->MusicOn() ? 1 : 0; }},
      // Added with the stars' meaning and the first bump's tip; older stores lack them.
      {"best_stars_12", [] { UserData::UpdateBestStarsIfNeed(12, 2); }, 2, [] { return UserData::GetBestStars(12); }},
      {"is_bump_tip_shown", [] { UserData::SetBumpTipShown(); }, 1, [] { return UserData::IsBumpTipShown() ? 1 : 0; }},
      {"resume_bumps", [] { LevelSave::StoreBumps(4); }, 4, [] { return LevelSave::LoadBumps(); }},
      {"resume_hinted", [] { LevelSave::StoreHinted(); }, 1, [] { return LevelSave::LoadHinted() ? 1 : 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    engine::Prefs::DeleteAll();
    c.write();
    EXPECT_TRUE(engine::Prefs::HasKey(c.key));
    EXPECT_EQ(engine::Prefs::GetInt(c.key, -99), c.stored);

    engine::Prefs::DeleteAll();
    engine::Prefs::SetInt(c.key, c.stored);
    EXPECT_EQ(c.read(), c.stored);
  }
}

}  // namespace
