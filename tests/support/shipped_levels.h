// Facts about the shipped catalogue that tests look up instead of writing down, so a new
// catalogue from scripts/make-levels needs no edit here: how many numbered levels there are,
// and the first level with the most tiles.
#pragma once

#include <fstream>
#include <string>

#include "levels/board.h"
#include "levels/level_file.h"

namespace shipped_levels {

inline std::string LevelsDir() { return HEXODUS_SOURCE_DIR "/content/Resources/Levels"; }

// The count in Levels/total.
inline int Total() {
  std::ifstream in(LevelsDir() + "/total");
  int n = 0;
  in >> n;
  return n;
}

// The first numbered level with the most tiles (a full 9-column board), and its tile count.
inline int Largest(int* tiles = nullptr) {
  int best = 0, most = -1;
  for (int n = 1, total = Total(); n <= total; ++n) {
    std::string text, error;
    levels::Level level;
    if (!levels::ReadTextFile(LevelsDir() + "/" + std::to_string(n) + ".json", &text, &error) ||
        !levels::ParseLevel(text, &level, &error))
      continue;
    if (level.TileCount() > most) {
      most = level.TileCount();
      best = n;
    }
  }
  if (tiles) *tiles = most;
  return best;
}

}  // namespace shipped_levels
