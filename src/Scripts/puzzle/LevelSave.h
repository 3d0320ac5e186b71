// The saved state of a numbered level left in the middle (AUTO SAVE): which tiles had left.
// Kept in the integer key-value store; every change is one committed batch, so a crash never
// leaves a state with stale parts:
//   "resume_level"    the level saved, 0 (or absent) when nothing is saved
//   "resume_cells"    the number of cells of that level's file
//   "resume_hash_<j>" j = 0..7: the SHA-256 of the level's positions, 32 bits a key, so a
//                     save is never applied to an edited level
//   "resume_left_<k>" cells 31k .. 31k+30 as bits: bit b set when the tile of cell 31k+b left
//   "resume_bumps"    the bumps made so far, so a resumed level earns the stars of the whole play
//   "resume_hinted"   1 once the hint's video has cleared tiles of it
// A state whose cells, hash or bits do not fit the level file is logged and ignored.
#pragma once

#include <optional>
#include <string>
#include <vector>

class LevelSave {
 public:
  static constexpr const char* LevelKey = "resume_level";
  static constexpr const char* CellsKey = "resume_cells";
  static constexpr const char* HashKeyPrefix = "resume_hash_";
  static constexpr int HashKeys = 8;
  static constexpr const char* LeftKeyPrefix = "resume_left_";
  static constexpr const char* BumpsKey = "resume_bumps";
  static constexpr const char* HintedKey = "resume_hinted";
  static constexpr int CellsPerKey = 31;  // bits 0..30: the stored integers stay positive

  static std::string LeftKey(int k);
  static std::string HashKey(int j);
  // The SHA-256 of the positions (each number as 4 bytes, least significant first), as the
  // eight stored words: an edited level file reads as another level.
  static std::vector<int> Hash(const std::vector<int>& positions);

  // True when the store holds a save of this level (its contents unchecked).
  static bool Holds(int level);
  // The cells whose tiles had left, for a save of this level that matches its file; null
  // when there is none. A save that does not match is logged and cleared.
  static std::optional<std::vector<bool>> Load(int level, const std::vector<int>& positions);
  // Starts the save of a level with the tiles that have left so far (left[cell]), the bumps
  // made and whether the hint's video has played a part.
  static void Begin(int level, const std::vector<int>& positions, const std::vector<bool>& left, int bumps = 0,
                    bool hinted = false);
  // Records the one word that holds `cell` (the level's save must have begun).
  static void StoreLeft(int cell, const std::vector<bool>& left);
  // Record the bumps so far and that the video solved (the level's save must have begun).
  static void StoreBumps(int bumps);
  static void StoreHinted();
  // Of the save held: absent (a save from before they were kept) reads as 0 and false.
  static int LoadBumps();
  static bool LoadHinted();
  // Forgets any saved state.
  static void Clear();
};
