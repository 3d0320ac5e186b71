// Checks of level and layout files beyond their syntax: the lattice rules the game's
// geometry relies on, sound colours and facings, and that a level can be cleared.
// Each problem is one line of text; an empty list means the file is sound.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "levels/board.h"

namespace levels {

// Lattice rules shared by levels and layouts: no negative column, lowest column 0, every
// column's indices of one parity, neighbouring columns offset by one, no position twice, and
// a span of at most kMaxCells columns and 2 * kMaxCells indices. The game refuses a level
// that breaks one of these, as validate does.
std::vector<std::string> CheckLattice(const std::vector<Position>& cells);

// Lattice rules, colours -1 or 0..4, rotations 0..5 on tiles, at least one tile, solvable.
std::vector<std::string> CheckLevel(const Level& level);
// Parse problems first; a text that does not parse gives that one problem.
std::vector<std::string> CheckLevelText(std::string_view text);

// Lattice rules plus the layout file's normal form: lowest index 0, cells column by column
// from the lowest column, lowest index first.
std::vector<std::string> CheckLayout(const Layout& layout);

// Whether a normalised layout fits the designers' candidate grid (9 columns of 11 cells).
bool FitsCandidateGrid(const Layout& layout);

}  // namespace levels
