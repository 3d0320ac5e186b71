// The game's analytics events.
#pragma once

#include <string>

class Analytics {
 public:
  // "game_end" with "level" (64-bit) and "result" ("win" or "lose"); no guard.
  static void GameEnd(int level, const std::string& result);
};
