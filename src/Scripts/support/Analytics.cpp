#include "Scripts/support/Analytics.h"

#include "sdk/analytics_store.h"

void Analytics::GameEnd(int level, const std::string& result) {
  sdk::AnalyticsStore::LogEvent("game_end", {
                                                     sdk::AnalyticsParameter::Int("level", static_cast<int64_t>(level)),
                                                     sdk::AnalyticsParameter::String("result", result),
                                                 });
}
