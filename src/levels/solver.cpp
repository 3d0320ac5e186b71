/*
 * Builds a graph of which tile blocks which, then peels it in rounds. Each tile's way out is
 * probed cell by cell, and every tile met on it becomes an edge from blocker to waiter. The edges
 * are packed into one array indexed by blocker, so removing a tile can lower the counts of its
 * waiters. A tile whose count reaches zero leaves in the following round, and tiles that never get
 * there end up in `stuck`.
 */
#include "levels/solver.h"

#include <algorithm>

namespace levels {

Solution Solve(const Board& board) {
  const int n = board.CellCount();
  Solution out;

  // Each tile waits for the tiles on its way out; a tile whose way never reaches the edge
  // waits for ever. Count the waits and record who waits on whom (flat adjacency lists).
  std::vector<int> waits(static_cast<size_t>(n), -1);  // -1: no tile, or it can never leave
  std::vector<int> edge_from;
  std::vector<int> edge_to;
  edge_from.reserve(static_cast<size_t>(n) * 4);
  edge_to.reserve(static_cast<size_t>(n) * 4);
  for (int id = 0; id < n; ++id) {
    if (!board.HasTile(id)) continue;
    ++out.tiles;
    const Cell& c = board.cell(id);
    const Hop hop = kHops[static_cast<size_t>(Facing(c.rotation))];
    int64_t col = c.col;
    int64_t index = c.index;
    size_t first_edge = edge_from.size();
    bool exits = false;
    // The first position without a cell counts as the edge, even if more cells lie beyond it.
    // Empty cells are passed over without a wait.
    for (int k = 1; k <= kMaxProbes; ++k) {
      col += hop.dcol;
      index += hop.dindex;
      int at = board.Find(col, index);
      if (at < 0) {
        exits = true;
        break;
      }
      if (board.HasTile(at)) {
        edge_from.push_back(at);
        edge_to.push_back(id);
      }
    }
    if (exits) {
      waits[static_cast<size_t>(id)] = static_cast<int>(edge_from.size() - first_edge);
    } else {
      // Drops the edges gathered so far, so no removal touches a count that stays -1. Tiles
      // blocked by this one keep their edges to it and so never reach zero.
      edge_from.resize(first_edge);
      edge_to.resize(first_edge);
    }
  }

  // Waiters of tile i end up in slots start[i] up to start[i + 1]. With three cells and blockers
  // 2, 0, 2 the counts 0, 1, 0, 2 sum to 0, 1, 1, 3, so tile 2 owns slots 1 and 2.
  std::vector<int> start(static_cast<size_t>(n) + 1, 0);
  for (int from : edge_from) ++start[static_cast<size_t>(from) + 1];
  for (int i = 0; i < n; ++i) start[static_cast<size_t>(i) + 1] += start[static_cast<size_t>(i)];
  std::vector<int> waiters(edge_from.size());
  {
    // A separate cursor per blocker, because the rounds below still need `start` unchanged.
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (size_t e = 0; e < edge_from.size(); ++e)
      waiters[static_cast<size_t>(fill[static_cast<size_t>(edge_from[e])]++)] = edge_to[e];
  }

  std::vector<int> round;
  for (int id = 0; id < n; ++id)
    if (waits[static_cast<size_t>(id)] == 0) round.push_back(id);
  out.free_at_start = static_cast<int>(round.size());
  out.taps.reserve(static_cast<size_t>(out.tiles));
  std::vector<int> next;
  while (!round.empty()) {
    ++out.depth;
    next.clear();
    for (int id : round) {
      out.taps.push_back(id);
      for (int w = start[static_cast<size_t>(id)]; w < start[static_cast<size_t>(id) + 1]; ++w) {
        int waiter = waiters[static_cast<size_t>(w)];
        // Goes into `next`, not the current round, or `depth` would come out too small.
        if (--waits[static_cast<size_t>(waiter)] == 0) next.push_back(waiter);
      }
    }
    // Waiters turn up in the order of their blockers; sorting restores file order within the
    // round.
    std::sort(next.begin(), next.end());
    round.swap(next);
  }

  out.solvable = static_cast<int>(out.taps.size()) == out.tiles;
  if (!out.solvable) {
    std::vector<char> left(static_cast<size_t>(n), 0);
    for (int id : out.taps) left[static_cast<size_t>(id)] = 1;
    for (int id = 0; id < n; ++id)
      if (board.HasTile(id) && !left[static_cast<size_t>(id)]) out.stuck.push_back(id);
  }
  return out;
}

Solution Solve(const Level& level) { return Solve(Board(level)); }

}  // namespace levels
