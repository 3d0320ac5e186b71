// The catalogue report: measures of every numbered level in a folder, as a table and as a
// plot of the difficulty curve.
#pragma once

#include <string>
#include <vector>

#include "levels/difficulty.h"

namespace levels {

struct LevelMeasure {
  int number = 0;
  std::string error;  // why the level could not be measured; empty when it was
  bool solvable = false;
  int tiles = 0;
  int depth = 0;
  int free_at_start = 0;
  int cells = 0;  // size of the layout the level is built on
  Difficulty felt;
};

// "1.23" bumps per tile, or "-" when the board cannot be cleared.
std::string FormatFelt(const Difficulty& d);
// Blocked at the start as a whole percentage of the tiles, "86%".
std::string FormatShare(const Difficulty& d);

// Levels 1..total when the folder holds "total", otherwise every "<n>.json" it holds.
// False (with *error) only when the folder itself cannot be read.
bool MeasureCatalogue(const std::string& dir, std::vector<LevelMeasure>* measures, std::string* error);

std::string FormatTable(const std::vector<LevelMeasure>& measures);

// Tiles, depth and felt difficulty per level, drawn on axes, written as a PNG.
bool PlotDifficulty(const std::vector<LevelMeasure>& measures, const std::string& png_path, std::string* error);

}  // namespace levels
