// The saved state of a numbered level left in the middle (AUTO SAVE): which tiles had left.
// Kept in the integer key-value store, each write committed on its own:
//   "resume_level"    the level saved, 0 (or absent) when nothing is saved; written last
//                     when a save starts and first when it is cleared, so a crash between
//                     writes never leaves a state that reads as valid with stale parts
//   "resume_cells"    the number of cells of that level's file
//   "resume_check"    a checksum of the file's positions (31 bits)
//   "resume_left_<k>" cells 31k .. 31k+30 as bits: bit b set when the tile of cell 31k+b left
// A state whose cells, checksum or bits do not fit the level file is logged and ignored.
#pragma once

#include <optional>
#include <string>
#include <vector>

class LevelSave {
 public:
  static constexpr const char* LevelKey = "resume_level";
  static constexpr const char* CellsKey = "resume_cells";
  static constexpr const char* CheckKey = "resume_check";
  static constexpr const char* LeftKeyPrefix = "resume_left_";
  static constexpr int CellsPerKey = 31;  // bits 0..30: the stored integers stay positive

  static std::string LeftKey(int k);
  // 31-bit FNV-1a over the positions: an edited level file reads as another level.
  static int Checksum(const std::vector<int>& positions);

  // True when the store holds a save of this level (its contents unchecked).
  static bool Holds(int level);
  // The cells whose tiles had left, for a save of this level that matches its file; null
  // when there is none. A save that does not match is logged and cleared.
  static std::optional<std::vector<bool>> Load(int level, const std::vector<int>& positions);
  // Starts the save of a level with the tiles that have left so far (left[cell]).
  static void Begin(int level, const std::vector<int>& positions, const std::vector<bool>& left);
  // Records the one word that holds `cell` (the level's save must have begun).
  static void StoreLeft(int cell, const std::vector<bool>& left);
  // Forgets any saved state.
  static void Clear();
};
