/*
 * Turns each call into one logged event with typed parameters and keeps no state between calls.
 * The strings are the names the events are recorded under, so changing one changes the recorded
 * data.
 */
#include "Scripts/support/Analytics.h"

#include "sdk/analytics_store.h"

// The result is sent as given, without a check against the expected words.
void Analytics::GameEnd(int level, const std::string& result) {
  sdk::AnalyticsStore::LogEvent("game_end", {
                                                     sdk::AnalyticsParameter::Int("level", static_cast<int64_t>(level)),
                                                     sdk::AnalyticsParameter::String("result", result),
                                                 });
}

void Analytics::LevelStart(int level, int tiles) {
  sdk::AnalyticsStore::LogEvent("level_start", {sdk::AnalyticsParameter::Int("level", level),
                                                sdk::AnalyticsParameter::Int("tiles", tiles)});
}

void Analytics::LevelEnd(int level, const std::string& result, int bumps, int taps, double seconds, int stars,
                         bool video) {
  // Only the play time is a Double, which keeps its fraction. A win on level 12 after 52.5 s with
  // 2 stars and no video sends level 12, seconds 52.5, stars 2 and video 0.
  sdk::AnalyticsStore::LogEvent("level_end", {
                                                 sdk::AnalyticsParameter::Int("level", level),
                                                 sdk::AnalyticsParameter::String("result", result),
                                                 sdk::AnalyticsParameter::Int("bumps", bumps),
                                                 sdk::AnalyticsParameter::Int("taps", taps),
                                                 sdk::AnalyticsParameter::Double("seconds", seconds),
                                                 sdk::AnalyticsParameter::Int("stars", stars),
                                                 sdk::AnalyticsParameter::Int("video", video ? 1 : 0),
                                             });
}
