/*
 * Decides whether a tile can leave the board, using a hash table from lattice positions to cell
 * ids. The constructor builds the table once and it stays fixed afterwards; play changes only the
 * gone flags and the count of tiles left, which must move together. Tap asks LookAhead, which
 * steps from position to position through Find, and then takes the tile off through Remove.
 */
#include "levels/board.h"

#include <cstddef>
#include <limits>

namespace levels {
namespace {

// Each half keeps 32 bits, so (1, -1) becomes 0x00000001FFFFFFFF. Wider values would share keys
// with others, hence the range check in Find.
uint64_t Key(int64_t col, int64_t index) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(col)) << 32) | static_cast<uint32_t>(index);
}

// Slots come from the low bits alone, so the column in the high half has to be folded down.
uint64_t Mix(uint64_t key) {
  key ^= key >> 29;
  key *= 0x9E3779B97F4A7C15ull;
  key ^= key >> 32;
  return key;
}

bool InIntRange(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

}  // namespace

int Level::TileCount() const {
  int n = 0;
  for (const Cell& c : cells) n += c.HasTile() ? 1 : 0;
  return n;
}

Board::Board(const Level& level) : cells_(level.cells), gone_(level.cells.size(), 0) {
  // At most half full, so probes for absent positions end quickly.
  size_t size = 16;
  while (size < cells_.size() * 2) size *= 2;
  // The size is a power of two, as the mask needs: 99 cells give 256 slots. The free slots are
  // also what ends every probe loop.
  slots_.assign(size, -1);
  mask_ = size - 1;
  for (size_t id = 0; id < cells_.size(); ++id) {
    const Cell& c = cells_[id];
    uint64_t key = Key(c.col, c.index);
    for (uint64_t s = Mix(key) & mask_;; s = (s + 1) & mask_) {
      int32_t& slot = slots_[s];
      if (slot < 0) {
        slot = static_cast<int32_t>(id);
        break;
      }
      const Cell& other = cells_[static_cast<size_t>(slot)];
      if (other.col == c.col && other.index == c.index) break;  // first listing wins
    }
    if (c.HasTile()) ++tiles_on_board_;
  }
}

int Board::Find(int64_t col, int64_t index) const {
  if (slots_.empty() || !InIntRange(col) || !InIntRange(index)) return -1;
  for (uint64_t s = Mix(Key(col, index)) & mask_;; s = (s + 1) & mask_) {
    int32_t slot = slots_[s];
    if (slot < 0) return -1;
    const Cell& c = cells_[static_cast<size_t>(slot)];
    if (c.col == col && c.index == index) return slot;
  }
}

bool Board::HasTile(int id) const {
  return id >= 0 && id < CellCount() && cells_[static_cast<size_t>(id)].HasTile() &&
         !gone_[static_cast<size_t>(id)];
}

Way Board::LookAhead(int id) const {
  if (id < 0 || id >= CellCount()) return {};
  const Cell& c = cells_[static_cast<size_t>(id)];
  if (!c.HasTile()) return {};
  const Hop hop = kHops[static_cast<size_t>(Facing(c.rotation))];
  int64_t col = c.col;
  int64_t index = c.index;
  // An edge first met at hop 19 still counts as free; only 19 hops that all land on cells are too
  // long.
  for (int k = 1; k <= kMaxProbes; ++k) {
    col += hop.dcol;
    index += hop.dindex;
    int at = Find(col, index);
    if (at < 0) return {WayEnd::Edge, k, -1};
    if (HasTile(at)) return {WayEnd::Tile, k, at};
  }
  return {WayEnd::TooLong, kMaxProbes, -1};
}

bool Board::Tap(int id) {
  if (!HasTile(id) || !CanMove(id)) return false;
  Remove(id);
  return true;
}

void Board::Remove(int id) {
  if (!HasTile(id)) return;
  gone_[static_cast<size_t>(id)] = 1;
  --tiles_on_board_;
}

void Board::Reset() {
  tiles_on_board_ = 0;
  for (size_t id = 0; id < cells_.size(); ++id) {
    gone_[id] = 0;
    if (cells_[id].HasTile()) ++tiles_on_board_;
  }
}

}  // namespace levels
