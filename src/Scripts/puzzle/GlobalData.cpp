#include "Scripts/puzzle/GlobalData.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "Scripts/support/RandomUtils.h"
#include "Scripts/support/UserData.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "levels/level_file.h"
#include "levels/validate.h"

namespace {
constexpr const char* kTotalPath = "Levels/total";
// The most levels a count is believed up to; a catalogue this large is certainly a broken
// folder. It also keeps `level + 1` and the pool's size far from the int limits.
constexpr int kMaxLevels = 100000;

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// A short, printable excerpt of a bad file for the log line.
std::string Excerpt(const std::string& s) {
  std::string out;
  for (char c : s.substr(0, 20)) out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  return s.size() > 20 ? out + "..." : out;
}
}  // namespace

void GlobalData::OnAwake() {
  DontDestroyMonoSingleon<GlobalData>::OnAwake();
  totalLevel = ReadTotalLevel();
  randomLevels.clear();
  const int first = totalLevel < 10 ? 2 : 10;
  // totalLevel is at most kMaxLevels here, so neither the pool nor `level` can run away.
  randomLevels.reserve(static_cast<size_t>(std::max(0, totalLevel - first + 1)));
  for (int level = first; level <= totalLevel; ++level) randomLevels.push_back(level);
  RandomUtils::Shuffle(randomLevels);
  randomLevelIndex = 0;
}

int GlobalData::ReadTotalLevel() {
  std::string reason;
  std::optional<std::string> text = engine::Resources::LoadText(kTotalPath, &reason);
  std::string problem;
  if (!text) {
    problem = reason;
  } else {
    const std::string t = Trim(*text);
    int value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
      problem = "not a number (\"" + Excerpt(t) + "\")";
    else if (value < 1)
      problem = "not a positive number (" + t + ")";
    else if (value > kMaxLevels)
      problem = "larger than the " + std::to_string(kMaxLevels) + " levels a catalogue may have (" + t + ")";
    else if (!engine::Resources::LoadText(LevelPath(value), &reason))
      // Every level up to the count must be there; a count past the last file would serve
      // levels that do not exist.
      problem = "larger than the level files present (" + LevelPath(value) + " is " + reason + ")";
    else
      return value;
  }
  // The level files themselves are the better guide than a broken count.
  const int counted = CountLevelFiles();
  engine::Log::ErrorFormat("Level count {0} cannot be used: {1}; counted {2} level files instead", kTotalPath,
                           problem, counted);
  return counted;
}

int GlobalData::CountLevelFiles() {
  int n = 0;
  std::string reason;  // a missing file ends the count quietly; the caller logs the outcome
  while (n < kMaxLevels && engine::Resources::LoadText(LevelPath(n + 1), &reason)) ++n;
  return n;
}

int GlobalData::GetRandomLevel() {
  if (randomLevels.empty()) {
    // Fewer than 2 levels leave nothing to draw; level 1 is the one level there can be.
    engine::Log::Error("The random level pool is empty; playing level 1");
    return 1;
  }
  if (randomLevelIndex < 0 || randomLevelIndex >= static_cast<int>(randomLevels.size())) randomLevelIndex = 0;
  const int level = randomLevels[static_cast<size_t>(randomLevelIndex)];
  randomLevelIndex = (randomLevelIndex + 1) % static_cast<int>(randomLevels.size());
  return level;
}

engine::MaterialRef GlobalData::GetColorMaterial(int color) const {
  if (colorMaterials.empty()) return nullptr;
  const int n = static_cast<int>(colorMaterials.size());
  const int i = ((color % n) + n) % n;
  return colorMaterials[static_cast<size_t>(i)];
}

bool GlobalData::IsMaxLevel() const { return UserData::GetHighestCompletedLevel() >= totalLevel; }

int GlobalData::GetTargetLevel() const {
  // A stored level at the int limit must not wrap to a negative target.
  const int highest = UserData::GetHighestCompletedLevel();
  return highest < std::numeric_limits<int>::max() ? highest + 1 : highest;
}

std::string GlobalData::LevelPath(int level) { return "Levels/" + std::to_string(level); }

std::optional<LevelData> GlobalData::LoadLevel(int level, std::string* reason) {
  std::string why;
  std::optional<std::string> text = engine::Resources::LoadText(LevelPath(level), &why);
  if (!text) {
    if (reason) *reason = why;
    return std::nullopt;
  }
  // The level tool's reader and lattice rules, so the game refuses what validate refuses on
  // the board's shape: a stacked cell, numbers beyond 32 bits, a board off any screen. Facings,
  // colours and trailing values keep the game's own tolerant reading.
  std::optional<LevelData> data(std::in_place);
  if (!levels::ParsePositions(*text, &data->positions, &why)) {
    if (reason) *reason = "not a level file: " + why;
    return std::nullopt;
  }
  const std::vector<int>& p = data->positions;
  if (p.size() / 4 > levels::kMaxCells) {
    if (reason)
      *reason = "holds " + std::to_string(p.size() / 4) + " cells, more than the " +
                std::to_string(levels::kMaxCells) + " a level may have";
    return std::nullopt;
  }
  std::vector<levels::Position> cells;
  cells.reserve(p.size() / 4);
  for (size_t i = 0; i + 4 <= p.size(); i += 4) cells.push_back({p[i], p[i + 1]});
  const std::vector<std::string> problems = levels::CheckLattice(cells);
  if (!problems.empty()) {
    if (reason) {
      *reason = "not a level file: " + problems.front();
      if (problems.size() > 1) *reason += " (and " + std::to_string(problems.size() - 1) + " more problems)";
    }
    return std::nullopt;
  }
  return data;
}
