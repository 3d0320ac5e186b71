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
