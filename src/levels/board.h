// The puzzle's rule on a plain lattice, with no engine objects: board cells at (col, index),
// tiles with a colour and one of six facings, and the free-way test a tapped tile makes.
//
// Geometry: a cell (col, index) stands at x = col * kColDistance (1.74), z = index. Cells of one column are
// 2 index units apart and neighbouring columns are offset by 1, so each of the six hops below
// lands on a neighbouring cell.
//
// The rule: a tile looks along its facing, hop after hop, up to kMaxProbes hops. The first
// position without a cell means the way out is free. A cell holding a tile that is still on
// the board blocks it. Empty cells and cells whose tile has left are passed over. A way that
// still runs over cells after kMaxProbes hops counts as blocked.
//
// The game probes the same rule through physics queries; the game's tests hold both to the
// same answers, so keep this model exact and free of the game's types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace levels {

inline constexpr int kColorCount = 5;     // tile colours 0..4
inline constexpr int kRotationCount = 6;  // facings 0..5, i.e. 0, 60, ..., 300 degrees
inline constexpr int kMaxProbes = 19;     // a way of 19 or more cells counts as blocked
inline constexpr int kEmpty = -1;         // colour and rotation written for a cell without a tile

// Distance along x between two neighbouring columns, in the game's world units.
inline constexpr float kColDistance = 1.74f;

// The designers' candidate grid: 9 columns of 11 cells (index = 2 * cell + col % 2).
inline constexpr int kGridColumns = 9;
inline constexpr int kGridCellsPerColumn = 11;

// The facing a tile's rotation value stands for, one rule for the game and the tools: any
// integer counts modulo 6 (7 faces as 1, -1 as 5). Level files should hold only 0..5, and
// validation reports any other value.
inline constexpr int Facing(int rotation) {
  return ((rotation % kRotationCount) + kRotationCount) % kRotationCount;
}

// One hop along a facing, in lattice units.
struct Hop {
  int dcol;
  int dindex;
};
inline constexpr std::array<Hop, kRotationCount> kHops{{
    {0, 2},    // 0:   0 degrees
    {1, 1},    // 1:  60
    {1, -1},   // 2: 120
    {0, -2},   // 3: 180
    {-1, -1},  // 4: 240
    {-1, 1},   // 5: 300
}};

struct Position {
  int col = 0;
  int index = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// One (col, index, color, rotation) group of a level file.
struct Cell {
  int col = 0;
  int index = 0;
  int color = kEmpty;     // negative: the cell is empty
  int rotation = kEmpty;  // facing of the tile; ignored on an empty cell
  bool HasTile() const { return color >= 0; }
  Position position() const { return {col, index}; }
};

// A level: its cells in file order. Cells are addressed by that position everywhere (tap
// orders, the tutorial's sequence, the game's list of cells).
struct Level {
  std::vector<Cell> cells;
  int TileCount() const;
};

// A board layout: the cells a level is built on, without tiles.
struct Layout {
  std::vector<Position> cells;
};

// How a free-way test ended.
enum class WayEnd {
  Edge,     // the way runs off the board: the tile can leave
  Tile,     // a tile still on the board stands in the way
  TooLong,  // kMaxProbes hops, all over cells: counts as blocked
  None,     // nothing to move: the cell holds no tile
};

struct Way {
  WayEnd end = WayEnd::None;
  // Edge: hops until the first position without a cell (1..kMaxProbes).
  // Tile: hops until the tile lands on the blocker's cell. TooLong: kMaxProbes. None: 0.
  int hops = 0;
  int blocker = -1;  // Tile: the blocking tile's cell; otherwise -1
  bool free() const { return end == WayEnd::Edge; }
};

// A board in play: the level's cells, and which tiles have left. Copyable and cheap to build
// (one hash table over the positions).
class Board {
 public:
  Board() = default;
  explicit Board(const Level& level);

  int CellCount() const { return static_cast<int>(cells_.size()); }
  const Cell& cell(int id) const { return cells_[static_cast<std::size_t>(id)]; }
  const std::vector<Cell>& cells() const { return cells_; }

  // The cell at a lattice position, or -1. A position listed twice finds its first listing.
  // Positions outside the 32-bit range hold no cell.
  int Find(int64_t col, int64_t index) const;

  // True while the cell holds a tile that has not left the board.
  bool HasTile(int id) const;
  int TilesOnBoard() const { return tiles_on_board_; }

  // The free-way test of the tile on cell `id`, against the tiles still on the board. A tile
  // that has left can still be asked (its own presence never matters).
  Way LookAhead(int id) const;
  bool CanMove(int id) const { return LookAhead(id).free(); }

  // A tap: the tile leaves when it is on the board and its way is free. Returns whether it left.
  bool Tap(int id);
  // Takes a tile off without the test (e.g. to set up a position).
  void Remove(int id);
  // Puts every tile back.
  void Reset();

 private:
  std::vector<Cell> cells_;
  std::vector<uint8_t> gone_;
  std::vector<int32_t> slots_;  // open addressing: cell id or -1
  uint64_t mask_ = 0;
  int tiles_on_board_ = 0;
};

}  // namespace levels
