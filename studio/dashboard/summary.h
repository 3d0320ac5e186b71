// What the dashboard shows, as one JSON document read from the store: per-day counts, return,
// the level funnel, observed bumps per tile beside the catalogue's felt difficulty, hint videos
// and ads per session, and the newest events. Values that came from players are data here;
// the page puts them into the document as text only.
#pragma once

#include <cstdint>
#include <map>

#include <nlohmann/json.hpp>

#include "store/event_store.h"

namespace studio {

struct Disagreement {
  int64_t level;
  double observed;
  double felt;
};

// Levels with enough wins, ordered by how far observed and felt difficulty are apart (as a
// ratio, so an easy level off by 0.1 counts like a hard one off by 1).
std::vector<Disagreement> WorstDisagreements(const std::vector<LevelPlay>& plays, const std::map<int, double>& felt,
                                             size_t count, int64_t minWins = 3);

nlohmann::json Summary(EventStore& store, const std::map<int, double>& felt, int64_t today, int recent = 50);

}  // namespace studio
