// The game's analytics events.
#pragma once

#include <string>

class Analytics {
 public:
  // "game_end" with "level" (64-bit) and "result" ("win" or "lose"); no guard.
  static void GameEnd(int level, const std::string& result);
  // "level_start" with "level" and "tiles" (on the board when play starts); no guard.
  static void LevelStart(int level, int tiles);
  // "level_end" with "level", "result", "bumps", "taps", "seconds" (of play), "stars" (0 for a
  // loss) and "video" (1 when the hint's video cleared the board); no guard.
  static void LevelEnd(int level, const std::string& result, int bumps, int taps, double seconds, int stars,
                       bool video);
};
