#include "Scripts/puzzle/LevelSave.h"

#include <algorithm>
#include <cstdint>

#include "engine/log.h"
#include "engine/storage.h"

namespace {
int KeysFor(int cells) { return (cells + LevelSave::CellsPerKey - 1) / LevelSave::CellsPerKey; }

int Word(const std::vector<bool>& left, int k) {
  int word = 0;
  for (int b = 0; b < LevelSave::CellsPerKey; ++b) {
    const size_t cell = static_cast<size_t>(k) * LevelSave::CellsPerKey + static_cast<size_t>(b);
    if (cell < left.size() && left[cell]) word |= 1 << b;
  }
  return word;
}
}  // namespace

std::string LevelSave::LeftKey(int k) { return LeftKeyPrefix + std::to_string(k); }

int LevelSave::Checksum(const std::vector<int>& positions) {
  uint32_t h = 2166136261u;
  for (int v : positions) {
    const auto u = static_cast<uint32_t>(v);
    for (int byte = 0; byte < 4; ++byte) {
      h ^= (u >> (8 * byte)) & 0xffu;
      h *= 16777619u;
    }
  }
  return static_cast<int>(h & 0x7fffffffu);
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
  } else if (engine::Prefs::GetInt(CheckKey, -1) != Checksum(positions)) {
    problem = "its checksum differs";
  } else {
    for (int k = 0; k < KeysFor(cells) && problem.empty(); ++k) {
      const std::string key = LeftKey(k);
      const int word = engine::Prefs::GetInt(key, -1);
      if (word < 0) {
        problem = key + " is missing or negative";
        break;
      }
      for (int b = 0; b < CellsPerKey; ++b) {
        if (!(word & (1 << b))) continue;
        const int cell = k * CellsPerKey + b;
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

void LevelSave::Begin(int level, const std::vector<int>& positions, const std::vector<bool>& left) {
  const int cells = static_cast<int>(positions.size() / 4);
  engine::Prefs::SetInt(LevelKey, 0);
  engine::Prefs::SetInt(CellsKey, cells);
  engine::Prefs::SetInt(CheckKey, Checksum(positions));
  for (int k = 0; k < KeysFor(cells); ++k) engine::Prefs::SetInt(LeftKey(k), Word(left, k));
  engine::Prefs::SetInt(LevelKey, level);
}

void LevelSave::StoreLeft(int cell, const std::vector<bool>& left) {
  if (cell < 0) return;
  const int k = cell / CellsPerKey;
  engine::Prefs::SetInt(LeftKey(k), Word(left, k));
}

void LevelSave::Clear() {
  if (!engine::Prefs::HasKey(LevelKey)) return;
  const int cells = engine::Prefs::GetInt(CellsKey, 0);
  engine::Prefs::SetInt(LevelKey, 0);
  engine::Prefs::DeleteKey(CellsKey);
  engine::Prefs::DeleteKey(CheckKey);
  for (int k = 0; k < KeysFor(std::clamp(cells, 0, 1 << 16)) + 1; ++k) engine::Prefs::DeleteKey(LeftKey(k));
  engine::Prefs::DeleteKey(LevelKey);
}
