#include "Scripts/support/UserData.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/log.h"
#include "engine/storage.h"

using engine::Prefs::GetInt;
using engine::Prefs::SetInt;

int UserData::GetTotalScore() { return GetInt(TotalScoreKey, 0); }

void UserData::IncreaseTotalScore(int change) {
  // One statement in the store: a second writer's points are added to, never overwritten.
  engine::KeyValueStore::Get().AddInt(TotalScoreKey, change, 0, std::numeric_limits<int>::max());
}

int UserData::GetHighScore() { return GetInt(HighScoreKey, 0); }

bool UserData::UpdateHighScoreIfNeed(int score) {
  if (score <= GetHighScore()) return false;
  engine::KeyValueStore::Get().RaiseInt(HighScoreKey, score);
  return true;
}

bool UserData::IsTutorialCompleted() { return GetInt(TutorialCompletedKey, 0) == 1; }

void UserData::SetTutorialCompleted() { SetInt(TutorialCompletedKey, 1); }

int UserData::GetHighestCompletedLevel() {
  const int stored = GetInt(HighestCompletedLevelKey, 0);
  if (stored >= 0) return stored;
  // Only an edit or a foreign program writes this; the player starts from the first level.
  engine::Log::ErrorFormat("The stored highest completed level {0} is below 0; reading 0", stored);
  return 0;
}

void UserData::UpdateHighestCompletedLevelIfNeed(int completedLevel) {
  // Raised only upward, in one statement, so a replay or a second writer never lowers it.
  engine::KeyValueStore::Get().RaiseInt(HighestCompletedLevelKey, completedLevel);
}

std::string UserData::BestStarsKey(int level) { return BestStarsKeyPrefix + std::to_string(level); }

int UserData::GetBestStars(int level) {
  // Only this game writes it; anything out of range is an edit and reads as no stars.
  const int stored = GetInt(BestStarsKey(level), 0);
  return stored >= 0 && stored <= 3 ? stored : 0;
}

int UserData::UpdateBestStarsIfNeed(int level, int stars) {
  const int before = GetBestStars(level);
  if (stars <= before) return before;
  const int raw = GetInt(BestStarsKey(level), 0);
  // Raised in one statement; an out-of-range edit is overwritten, since raising cannot lower it.
  if (raw >= 0 && raw <= 3) engine::KeyValueStore::Get().RaiseInt(BestStarsKey(level), std::min(stars, 3));
  else SetInt(BestStarsKey(level), std::min(stars, 3));
  return before;
}

bool UserData::IsBumpTipShown() { return GetInt(BumpTipShownKey, 0) == 1; }

void UserData::SetBumpTipShown() { SetInt(BumpTipShownKey, 1); }
