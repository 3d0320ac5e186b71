/*
 * Gathers every problem it can find into a list of messages instead of stopping at the first. The
 * lattice check works on bare positions, so levels and layouts share it: a level is first reduced
 * to its positions, then checked for colours and rotations and run through the solver. Text goes
 * through the parser before any of this, and a layout gets extra checks on its lowest index and
 * cell order. The candidate grid test stands apart: it gives a plain yes or no by trying each
 * shift.
 */
#include "levels/validate.h"

#include <algorithm>
#include <limits>
#include <map>

#include "levels/level_file.h"
#include "levels/solver.h"

namespace levels {
namespace {

// Names a cell by its zero-based place in the list and its position, as in "cell 3 (2,-1)".
std::string Where(size_t i, const Position& p) {
  return "cell " + std::to_string(i) + " (" + std::to_string(p.col) + "," + std::to_string(p.index) + ")";
}

int Parity(int v) { return v & 1; }  // 0 or 1 for negative values too

std::vector<Position> PositionsOf(const Level& level) {
  std::vector<Position> out;
  out.reserve(level.cells.size());
  for (const Cell& c : level.cells) out.push_back(c.position());
  return out;
}

// Keeps the message short on a large board: 13 ids give the first twelve and then ", ...".
std::string ListCells(const std::vector<int>& ids) {
  std::string out;
  const size_t shown = std::min<size_t>(ids.size(), 12);
  for (size_t i = 0; i < shown; ++i) {
    if (i) out += ", ";
    out += std::to_string(ids[i]);
  }
  if (ids.size() > shown) out += ", ...";
  return out;
}

}  // namespace

std::vector<std::string> CheckLattice(const std::vector<Position>& cells) {
  std::vector<std::string> problems;
  if (cells.empty()) return problems;

  int lowest = std::numeric_limits<int>::max();
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].col < 0) problems.push_back(Where(i, cells[i]) + ": negative column");
    lowest = std::min(lowest, cells[i].col);
  }
  // A lowest column below 0 has already been reported cell by cell above.
  if (lowest > 0) problems.push_back("lowest column is " + std::to_string(lowest) + ", not 0");

  // Parity of each column, taken from its first cell.
  std::map<int, int> column_parity;
  // emplace leaves an existing entry alone, so the first cell sets the parity and later ones are
  // compared with it. Indices 0, 2, 3 in one column report only the third cell.
  for (size_t i = 0; i < cells.size(); ++i) {
    auto [it, added] = column_parity.emplace(cells[i].col, Parity(cells[i].index));
    if (!added && it->second != Parity(cells[i].index))
      problems.push_back(Where(i, cells[i]) + ": index parity differs from the rest of column " +
                         std::to_string(cells[i].col));
  }
  // The map is sorted, so this compares each column with the next one present; a gap between them
  // is no problem in itself. Columns 0 and 3 are 3 apart, so parities 0 and 1 pass while 0 and 0
  // are reported.
  for (auto it = column_parity.begin(); it != column_parity.end(); ++it) {
    auto next = std::next(it);
    if (next == column_parity.end()) break;
    // Columns k apart must differ in parity when k is odd, agree when k is even.
    int64_t apart = static_cast<int64_t>(next->first) - it->first;
    if ((it->second ^ next->second) != static_cast<int>(apart & 1))
      problems.push_back("columns " + std::to_string(it->first) + " and " + std::to_string(next->first) +
                         ": indices not offset by one from column to column");
  }

  // A few far-flung cells would put the board off any screen: the span stays within what a
  // board of the most cells could cover.
  int64_t min_col = std::numeric_limits<int64_t>::max(), max_col = std::numeric_limits<int64_t>::min();
  int64_t min_index = min_col, max_index = max_col;
  for (const Position& p : cells) {
    min_col = std::min<int64_t>(min_col, p.col);
    max_col = std::max<int64_t>(max_col, p.col);
    min_index = std::min<int64_t>(min_index, p.index);
    max_index = std::max<int64_t>(max_index, p.index);
  }
  const int64_t cap = static_cast<int64_t>(kMaxCells);
  // Both ends count, so a difference of cap - 1 is still allowed: columns 0 to 9999 make exactly
  // 10000.
  if (max_col - min_col >= cap)
    problems.push_back("spans " + std::to_string(max_col - min_col + 1) + " columns, more than " + std::to_string(cap));
  // Indices within a column share a parity and so step by two, which is why the limit is twice the
  // one for columns.
  if (max_index - min_index >= 2 * cap)
    problems.push_back("spans " + std::to_string(max_index - min_index + 1) + " indices, more than " +
                       std::to_string(2 * cap));

  // Remembers the first cell at each position, so a third copy is also reported against the first,
  // not the second.
  std::map<std::pair<int, int>, size_t> seen;
  for (size_t i = 0; i < cells.size(); ++i) {
    auto [it, added] = seen.emplace(std::pair{cells[i].col, cells[i].index}, i);
    if (!added) problems.push_back(Where(i, cells[i]) + ": same place as cell " + std::to_string(it->second));
  }
  return problems;
}

std::vector<std::string> CheckLevel(const Level& level) {
  std::vector<std::string> problems = CheckLattice(PositionsOf(level));
  for (size_t i = 0; i < level.cells.size(); ++i) {
    const Cell& c = level.cells[i];
    if (c.color != kEmpty && (c.color < 0 || c.color >= kColorCount))
      problems.push_back(Where(i, c.position()) + ": colour " + std::to_string(c.color) + " is neither -1 nor 0..4");
    // The rotation of a cell without a tile is not checked.
    if (c.HasTile() && (c.rotation < 0 || c.rotation >= kRotationCount))
      problems.push_back(Where(i, c.position()) + ": rotation " + std::to_string(c.rotation) + " is not 0..5");
  }
  // Runs even when problems were found above, so one pass can report bad colours and an unsolvable
  // board together.
  Solution s = Solve(level);
  // Has to come before the `solvable` test, since the solver calls a board without tiles solved.
  if (s.tiles == 0) {
    problems.push_back("no tile");
  } else if (!s.solvable) {
    problems.push_back("not solvable: " + std::to_string(s.stuck.size()) + " of " + std::to_string(s.tiles) +
                       " tiles can never leave (cells " + ListCells(s.stuck) + ")");
  }
  return problems;
}

std::vector<std::string> CheckLevelText(std::string_view text) {
  Level level;
  std::string error;
  if (!ParseLevel(text, &level, &error)) return {error};
  return CheckLevel(level);
}

std::vector<std::string> CheckLayout(const Layout& layout) {
  std::vector<std::string> problems = CheckLattice(layout.cells);
  // An empty layout passes without a problem; going on would report the starting value of
  // `lowest_index` as the lowest index.
  if (layout.cells.empty()) return problems;
  int lowest_index = std::numeric_limits<int>::max();
  for (const Position& p : layout.cells) lowest_index = std::min(lowest_index, p.index);
  if (lowest_index != 0) problems.push_back("lowest index is " + std::to_string(lowest_index) + ", not 0");
  for (size_t i = 1; i < layout.cells.size(); ++i) {
    const Position& a = layout.cells[i - 1];
    const Position& b = layout.cells[i];
    // A repeated position also counts as out of order, because the index must strictly rise within
    // a column.
    if (b.col < a.col || (b.col == a.col && b.index <= a.index)) {
      problems.push_back(Where(i, b) + ": out of order (column by column, lowest index first)");
      // Only the first break in the order is reported, since one misplaced cell could set off
      // more.
      break;
    }
  }
  return problems;
}

bool FitsCandidateGrid(const Layout& layout) {
  // Some placement on the grid must hold every cell: candidate (c, i) stands at index
  // 2 * i + c % 2, and a grid editor's save only shifts the whole selection.
  const int max_z = 2 * (kGridCellsPerColumn - 1) + 1;
  // Shifts start at 0 because a normalised layout already has its lowest column and index there.
  // Parity ties the two shifts together: a cell at (0,0) moved by one column fails at index 0 and
  // fits at index 1. An empty layout fits at the first try.
  for (int dc = 0; dc < kGridColumns; ++dc) {
    for (int dz = 0; dz <= max_z; ++dz) {
      bool fits = true;
      for (const Position& p : layout.cells) {
        // Widened before adding, so a position near the int limit cannot overflow.
        int64_t c = static_cast<int64_t>(p.col) + dc;
        int64_t z = static_cast<int64_t>(p.index) + dz;
        if (c < 0 || c >= kGridColumns || z < 0 || z > max_z || (z & 1) != (c & 1)) {
          fits = false;
          break;
        }
      }
      if (fits) return true;
    }
  }
  return false;
}

}  // namespace levels
