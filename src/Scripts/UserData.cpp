/*
 * Keeps the player's scores and progress in the engine's preferences, where a missing key reads as
 * 0. The two best values are only ever raised here.
 */
#include "Scripts/UserData.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/storage.h"

using engine::Prefs::GetInt;
using engine::Prefs::SetInt;

int UserData::GetTotalScore() { return GetInt(TotalScoreKey, 0); }

void UserData::IncreaseTotalScore(int change) {
  // In 64 bits so a huge change saturates instead of wrapping round.
  const int64_t sum = static_cast<int64_t>(GetTotalScore()) + change;
  // The total stays between 0 and the largest int: a total of 10 changed by -25 becomes 0, not
  // -15.
  const int64_t clamped = std::clamp<int64_t>(sum, 0, std::numeric_limits<int>::max());
  SetInt(TotalScoreKey, static_cast<int>(clamped));
}

int UserData::GetHighScore() { return GetInt(HighScoreKey, 0); }

bool UserData::UpdateHighScoreIfNeed(int score) {
  // An equal score is not a new record, so it returns false.
  if (score <= GetHighScore()) return false;
  SetInt(HighScoreKey, score);
  return true;
}

bool UserData::IsTutorialCompleted() { return GetInt(TutorialCompletedKey, 0) == 1; }

void UserData::SetTutorialCompleted() { SetInt(TutorialCompletedKey, 1); }

int UserData::GetHighestCompletedLevel() { return GetInt(HighestCompletedLevelKey, 0); }

void UserData::UpdateHighestCompletedLevelIfNeed(int completedLevel) {
  if (completedLevel > GetHighestCompletedLevel()) SetInt(HighestCompletedLevelKey, completedLevel);
}
