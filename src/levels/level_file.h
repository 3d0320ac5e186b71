// Level and layout files. Both are one JSON object whose member "positions" is an array of
// integers: (col, index, color, rotation) groups for a level, (col, index) pairs for a layout.
// Other members are ignored. Readers never throw and never crash on bad input: they return
// false and say why in `error`. Writers pretty-print, one value per line, as the editors do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "levels/board.h"

namespace levels {

// Larger texts are refused before parsing: no real board comes near this.
inline constexpr size_t kMaxFileBytes = 16u << 20;

// The most cells a level or a layout may have. The game builds an object per cell; a board a hundred
// times larger than any real one would only stall it.
inline constexpr size_t kMaxCells = 10000;

// The integers of the top-level member "positions" (any JSON layout, the last "positions" wins
// when there are several). Every item must be an integer within the 32-bit range.
bool ParsePositions(std::string_view text, std::vector<int>* positions, std::string* error);

// Cells from groups of four; `positions` must hold a multiple of 4 values and at most
// kMaxCells groups.
bool LevelFromPositions(const std::vector<int>& positions, Level* level, std::string* error);

bool ParseLevel(std::string_view text, Level* level, std::string* error);
bool ParseLayout(std::string_view text, Layout* layout, std::string* error);

// Pretty-printed documents with a final newline. An empty cell is written as color -1,
// rotation -1.
std::string WriteLevel(const Level& level);
std::string WriteLayout(const Layout& layout);

// Whole-file helpers. Reading refuses files larger than `max_bytes`. Writing goes to a
// temporary file beside the target, synced, then renamed over it: a crash leaves either the
// old file or the new one, never half of one.
bool ReadTextFile(const std::string& path, std::string* text, std::string* error,
                  size_t max_bytes = kMaxFileBytes);
bool WriteTextFileAtomic(const std::string& path, std::string_view text, std::string* error);

}  // namespace levels
