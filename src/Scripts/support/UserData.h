// The player's progress in the key-value store: total score, high score, tutorial flag and
// the highest completed level. Every call reads or writes the store at once.
#pragma once

class UserData {
 public:
  static constexpr const char* TotalScoreKey = "total_score";
  static constexpr const char* HighScoreKey = "high_score";
  static constexpr const char* TutorialCompletedKey = "is_tutorial_completed";
  static constexpr const char* HighestCompletedLevelKey = "highest_completed_level";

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
};
