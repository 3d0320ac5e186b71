// The player's progress in the key-value store: total score, high score, tutorial flag and
// the highest completed level. Every call reads or writes the store at once.
#pragma once

#include <string>

class UserData {
 public:
  static constexpr const char* TotalScoreKey = "total_score";
  static constexpr const char* HighScoreKey = "high_score";
  static constexpr const char* TutorialCompletedKey = "is_tutorial_completed";
  static constexpr const char* HighestCompletedLevelKey = "highest_completed_level";
  // Added later: absent reads as no stars yet and as a tip not yet shown.
  static constexpr const char* BestStarsKeyPrefix = "best_stars_";
  static constexpr const char* BumpTipShownKey = "is_bump_tip_shown";

  static int GetTotalScore();
  // Never stores a total below 0.
  static void IncreaseTotalScore(int change);
  static int GetHighScore();
  static bool UpdateHighScoreIfNeed(int score);
  // Only a stored 1 counts as completed.
  static bool IsTutorialCompleted();
  static void SetTutorialCompleted();
  static int GetHighestCompletedLevel();
  // Replaying an older level never lowers the stored value.
  static void UpdateHighestCompletedLevelIfNeed(int completedLevel);

  // The best stars a numbered level has earned, 0 to 3 (0: not cleared, or cleared before
  // stars were kept).
  static std::string BestStarsKey(int level);
  static int GetBestStars(int level);
  // Raises the level's best to `stars` when it is more; returns the best from before.
  static int UpdateBestStarsIfNeed(int level, int stars);
  // The tip on the first bump is shown once per install.
  static bool IsBumpTipShown();
  static void SetBumpTipShown();
};
