/*
 * Packs the tiles that have left a level into integer preferences and gives them back only when
 * they fit the level at hand. Begin writes a whole save, after which StoreLeft, StoreBumps and
 * StoreHinted each rewrite one value of it. Load checks the level, cell count, hash and marked
 * cells, and clears a save that fails. LoadBumps and LoadHinted make no such checks, so they mean
 * something only for a save that Load has accepted.
 */
#include "Scripts/puzzle/LevelSave.h"

#include <algorithm>
#include <cstdint>

#include "engine/log.h"
#include "telemetry/sha256.h"
#include "engine/storage.h"

namespace {
// Absent hash words never match: a save without them is from before the hash.
bool HashMatches(const std::vector<int>& positions) {
  const std::vector<int> words = LevelSave::Hash(positions);
  for (int j = 0; j < LevelSave::HashKeys; ++j) {
    const std::string key = LevelSave::HashKey(j);
    // HasKey is asked first because a hash word can be any integer, negative ones too, so no
    // default could stand for a missing key.
    if (!engine::Prefs::HasKey(key) || engine::Prefs::GetInt(key) != words[static_cast<size_t>(j)]) return false;
  }
  return true;
}

// Rounds up: 31 cells need one key, 32 need two and 0 need none.
int KeysFor(int cells) { return (cells + LevelSave::CellsPerKey - 1) / LevelSave::CellsPerKey; }

int Word(const std::vector<bool>& left, int k) {
  int word = 0;
  for (int b = 0; b < LevelSave::CellsPerKey; ++b) {
    const size_t cell = static_cast<size_t>(k) * LevelSave::CellsPerKey + static_cast<size_t>(b);
    // Cells past the end of left read as 0, so a partly used last word needs no special case.
    if (cell < left.size() && left[cell]) word |= 1 << b;
  }
  return word;
}
}  // namespace

std::string LevelSave::LeftKey(int k) { return LeftKeyPrefix + std::to_string(k); }

std::string LevelSave::HashKey(int j) { return HashKeyPrefix + std::to_string(j); }

std::vector<int> LevelSave::Hash(const std::vector<int>& positions) {
  telemetry::Sha256 sha;  // the one SHA-256 of the project, shared with the batches
  for (int v : positions) {
    const auto u = static_cast<uint32_t>(v);
    const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                              static_cast<uint8_t>(u >> 24)};
    sha.Update(bytes, 4);
  }
  const telemetry::Digest digest = sha.Finish();
  std::vector<int> words;
  for (int j = 0; j < HashKeys; ++j) {
    uint32_t w = 0;
    // The first digest byte ends up highest: 01 02 03 04 gives 0x01020304. Changing this order, or
    // the byte order fed in above, would make existing saves fail the hash check.
    for (int b = 0; b < 4; ++b) w = w << 8 | digest[static_cast<size_t>(4 * j + b)];
    words.push_back(static_cast<int>(w));
  }
  return words;
}

bool LevelSave::Holds(int level) { return level > 0 && engine::Prefs::GetInt(LevelKey, 0) == level; }

std::optional<std::vector<bool>> LevelSave::Load(int level, const std::vector<int>& positions) {
  const int saved = engine::Prefs::GetInt(LevelKey, 0);
  if (saved == 0) return std::nullopt;
  if (saved != level) {
    // Left behind by a level that ended after its progress was stored: nothing to resume.
    engine::Log::InfoFormat("The saved state belongs to level {0}, not {1}; it is dropped", saved, level);
    Clear();
    return std::nullopt;
  }
  const int cells = static_cast<int>(positions.size() / 4);
  std::string problem;
  std::vector<bool> left(static_cast<size_t>(cells), false);
  if (engine::Prefs::GetInt(CellsKey, -1) != cells) {
    problem = "its cell count differs";
  } else if (!HashMatches(positions)) {
    problem = "its hash differs";
  } else {
    for (int k = 0; k < KeysFor(cells) && problem.empty(); ++k) {
      const std::string key = LeftKey(k);
      const int word = engine::Prefs::GetInt(key, -1);
      // A stored word uses bits 0 to 30 and is never negative, so -1 can stand for a missing key.
      if (word < 0) {
        problem = key + " is missing or negative";
        break;
      }
      for (int b = 0; b < CellsPerKey; ++b) {
        if (!(word & (1 << b))) continue;
        const int cell = k * CellsPerKey + b;
        // A cell takes four numbers in positions, and a negative third one means no tile: bit 4 of
        // word 1 is cell 35, looked up at positions[142]. The bound is tested first so that a
        // stray bit in the last word can't index past the end.
        if (cell >= cells || positions[static_cast<size_t>(cell) * 4 + 2] < 0) {
          problem = "it marks cell " + std::to_string(cell) + ", which holds no tile";
          break;
        }
        left[static_cast<size_t>(cell)] = true;
      }
    }
  }
  if (!problem.empty()) {
    engine::Log::ErrorFormat("The saved state of level {0} does not match its level file ({1}); the level starts whole",
                             level, problem);
    Clear();
    return std::nullopt;
  }
  return left;
}

void LevelSave::Begin(int level, const std::vector<int>& positions, const std::vector<bool>& left, int bumps,
                      bool hinted) {
  const int cells = static_cast<int>(positions.size() / 4);
  const std::vector<int> hash = Hash(positions);
  engine::KeyValueStore::Batch batch;  // every key of the save in one commit
  engine::Prefs::SetInt(CellsKey, cells);
  for (int j = 0; j < HashKeys; ++j) engine::Prefs::SetInt(HashKey(j), hash[static_cast<size_t>(j)]);
  for (int k = 0; k < KeysFor(cells); ++k) engine::Prefs::SetInt(LeftKey(k), Word(left, k));
  engine::Prefs::SetInt(BumpsKey, std::max(0, bumps));
  engine::Prefs::SetInt(HintedKey, hinted ? 1 : 0);
  engine::Prefs::SetInt(LevelKey, level);
}

void LevelSave::StoreLeft(int cell, const std::vector<bool>& left) {
  if (cell < 0) return;
  const int k = cell / CellsPerKey;
  engine::KeyValueStore::Batch batch;
  // The whole word is rebuilt from left, so the caller must have set left[cell] already and kept
  // the earlier departures: cell 40 rewrites word 1, which covers cells 31 to 61.
  engine::Prefs::SetInt(LeftKey(k), Word(left, k));
}

void LevelSave::StoreBumps(int bumps) { engine::Prefs::SetInt(BumpsKey, std::max(0, bumps)); }

void LevelSave::StoreHinted() { engine::Prefs::SetInt(HintedKey, 1); }

int LevelSave::LoadBumps() { return std::max(0, engine::Prefs::GetInt(BumpsKey, 0)); }

bool LevelSave::LoadHinted() { return engine::Prefs::GetInt(HintedKey, 0) == 1; }

void LevelSave::Clear() {
  if (!engine::Prefs::HasKey(LevelKey)) return;
  // Read before its key is deleted, as it tells how many words to remove.
  const int cells = engine::Prefs::GetInt(CellsKey, 0);
  engine::KeyValueStore::Batch batch;
  engine::Prefs::DeleteKey(CellsKey);
  engine::Prefs::DeleteKey("resume_check");  // the weak checksum saves before the hash kept
  for (int j = 0; j < HashKeys; ++j) engine::Prefs::DeleteKey(HashKey(j));
  engine::Prefs::DeleteKey(BumpsKey);
  engine::Prefs::DeleteKey(HintedKey);
  // The clamp keeps a damaged count from making this loop negative or very long.
  for (int k = 0; k < KeysFor(std::clamp(cells, 0, 1 << 16)) + 1; ++k) engine::Prefs::DeleteKey(LeftKey(k));
  engine::Prefs::DeleteKey(LevelKey);
}
