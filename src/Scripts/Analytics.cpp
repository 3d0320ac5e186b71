/*
 * Sends one "game_end" event with the finished level's number and result to the platform's
 * analytics store, widening the level to 64 bits.
 */
#include "Scripts/Analytics.h"

#include "platform/analytics_store.h"

void Analytics::GameEnd(int level, const std::string& result) {
  platform::AnalyticsStore::LogEvent("game_end", {
                                                     platform::AnalyticsParameter::Int("level", static_cast<int64_t>(level)),
                                                     platform::AnalyticsParameter::String("result", result),
                                                 });
}
