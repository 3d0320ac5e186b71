/*
 * Measures the shipped levels on a background thread and hands out whatever is ready. The
 * constructor starts Run, which reads the level count, then parses and measures one level after
 * another, adding each result under mutex_; Snapshot copies the map under the same lock.
 */
#include "dashboard/catalogue.h"

#include <filesystem>

#include "levels/difficulty.h"
#include "levels/level_file.h"

namespace studio {

DifficultyCatalogue::DifficultyCatalogue(std::string contentDir) : contentDir_(std::move(contentDir)) {
  worker_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

DifficultyCatalogue::~DifficultyCatalogue() {
  worker_.request_stop();
}

std::map<int, double> DifficultyCatalogue::Snapshot() {
  std::lock_guard lock(mutex_);
  return felt_;
}

void DifficultyCatalogue::Run(std::stop_token stop) {
  const std::filesystem::path dir = std::filesystem::path(contentDir_) / "Resources" / "Levels";
  std::string text, error;
  int total = 0;
  if (levels::ReadTextFile((dir / "total").string(), &text, &error, 64)) {
    try {
      total = std::stoi(text);
    } catch (...) {
      total = 0;
    }
  }
  total_ = std::max(0, std::min(total, 100000));
  for (int n = 1; n <= total_ && !stop.stop_requested(); ++n) {
    levels::Level level;
    if (!levels::ReadTextFile((dir / (std::to_string(n) + ".json")).string(), &text, &error) ||
        !levels::ParseLevel(text, &level, &error))
      continue;
    const levels::Difficulty d = levels::MeasureDifficulty(level, 200);
    if (!d.measured) continue;
    std::lock_guard lock(mutex_);
    felt_[n] = d.bumps_per_tile;
  }
  // Also set when levels were skipped or a stop cut the loop short, so it means the worker is
  // finished, not that felt_ holds every level.
  complete_ = true;
}

}  // namespace studio
