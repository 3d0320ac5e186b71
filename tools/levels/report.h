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
  std::string layout;  // name of the layout file whose cells the level has, "-" when none
  Difficulty felt;
};

// What the plot shows beside the measures.
struct PlotOptions {
  bool target_curve = true;  // the catalogue's felt target (FeltTarget) over the aimed levels
  std::vector<int> marks;    // levels marked with a line and their number
};

// "1.23" bumps per tile, or "-" when the board cannot be cleared.
std::string FormatFelt(const Difficulty& d);
// Blocked at the start as a whole percentage of the tiles, "86%".
std::string FormatShare(const Difficulty& d);

// Levels 1..total when the folder holds "total", otherwise every "<n>.json" it holds.
// False (with *error) only when the folder itself cannot be read.
bool MeasureCatalogue(const std::string& dir, std::vector<LevelMeasure>* measures, std::string* error);

// Names each measured level's layout: the layout file of `layouts_dir` ("common_12") whose
// cells are exactly the level's, wherever the board stands. A folder that cannot be read
// leaves every name "-".
void NameLayouts(const std::string& layouts_dir, const std::string& levels_dir, std::vector<LevelMeasure>* measures);

std::string FormatTable(const std::vector<LevelMeasure>& measures);

// Tiles, depth and felt difficulty per level, drawn on axes, written as a PNG.
bool PlotDifficulty(const std::vector<LevelMeasure>& measures, const std::string& png_path, std::string* error,
                    const PlotOptions& options = {});

}  // namespace levels
