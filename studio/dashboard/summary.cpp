/*
 * Turns the store's figures and the felt difficulties into the JSON document for the dashboard.
 * Summary makes one Dashboard call and builds its sections from that result; WorstDisagreements
 * picks the levels where play and estimate differ and fills one of those sections. Neither keeps
 * state between calls.
 */
#include "dashboard/summary.h"

#include <algorithm>
#include <cmath>

namespace studio {

std::vector<Disagreement> WorstDisagreements(const std::vector<LevelPlay>& plays, const std::map<int, double>& felt,
                                             size_t count, int64_t minWins) {
  std::vector<Disagreement> out;
  for (const auto& p : plays) {
    auto it = felt.find(static_cast<int>(p.level));
    if (it == felt.end() || p.wins < minWins) continue;
    out.push_back({p.level, p.bumpsPerTile(), it->second});
  }
  // The log makes the gap symmetric: observed 0.45 against felt 0.2 gives 0.5 / 0.25 = 2, the
  // reverse gives 1/2, and both come to about 0.69. The added 0.05 keeps a zero on either side
  // from giving an infinite gap.
  auto gap = [](const Disagreement& d) { return std::fabs(std::log((d.observed + 0.05) / (d.felt + 0.05))); };
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return gap(a) > gap(b); });
  if (out.size() > count) out.resize(count);
  return out;
}

nlohmann::json Summary(EventStore& store, const std::map<int, double>& felt, int64_t today, int recent) {
  using nlohmann::json;
  const DashboardData data = store.Dashboard(today, recent);
  json doc = json::object();
  json days = json::array();
  for (const auto& d : data.days)
    days.push_back({{"day", d.day}, {"players", d.players}, {"sessions", d.sessions}, {"events", d.events}});
  doc["days"] = days;
  const Retention& r = data.retention;
  doc["retention"] = {{"day1Cohort", r.day1Cohort},
                      {"day1Returned", r.day1Returned},
                      {"day7Cohort", r.day7Cohort},
                      {"day7Returned", r.day7Returned}};
  json funnel = json::array();
  for (const auto& f : data.funnel)
    funnel.push_back(
        {{"level", f.level}, {"reached", f.reached}, {"won", f.won}, {"lost", f.lost}, {"stopped", f.stopped}});
  doc["funnel"] = funnel;
  json levels = json::array();
  for (const auto& p : data.levels) {
    json l = {{"level", p.level}, {"wins", p.wins}, {"observed", p.bumpsPerTile()}, {"videos", p.videos}};
    auto it = felt.find(static_cast<int>(p.level));
    // A level without an estimate goes out as null, not 0, which would read as a level with no
    // bumps.
    l["felt"] = it == felt.end() ? json(nullptr) : json(it->second);
    levels.push_back(l);
  }
  doc["levels"] = levels;
  json worst = json::array();
  for (const auto& d : WorstDisagreements(data.levels, felt, 10))
    worst.push_back({{"level", d.level}, {"observed", d.observed}, {"felt", d.felt}});
  doc["disagreements"] = worst;
  const AdCounts& ads = data.ads;
  doc["ads"] = {{"sessions", ads.sessions},
                {"interstitials", ads.interstitials},
                {"rewarded", ads.rewarded},
                {"interstitialsPerSession", ads.sessions ? double(ads.interstitials) / ads.sessions : 0.0},
                {"rewardedPerSession", ads.sessions ? double(ads.rewarded) / ads.sessions : 0.0}};
  json events = json::array();
  for (const auto& e : data.recent) {
    // With exceptions turned off, text that does not parse gives a discarded value; an empty
    // object takes its place, so one bad row cannot spoil the document.
    json params = json::parse(e.params, nullptr, false);
    if (params.is_discarded()) params = json::object();
    events.push_back({{"time", e.timeMs}, {"name", e.name}, {"install", e.installId}, {"params", params}});
  }
  doc["recent"] = events;
  doc["totalEvents"] = data.totalEvents;
  return doc;
}

}  // namespace studio
