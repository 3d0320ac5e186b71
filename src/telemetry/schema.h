// The events the game reports and the parameters each one carries. The game sends only these;
// the collector refuses any other name, a missing or unknown parameter, or a wrong type.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace telemetry {

enum class ParamType { String, Int, Double };

struct ParamSpec {
  std::string_view name;
  ParamType type;
};

struct EventSpec {
  std::string_view name;
  std::span<const ParamSpec> params;  // in the order the game sends them
};

// Every known event; nullptr for a name that is not one of them.
const EventSpec* FindEvent(std::string_view name);
std::span<const EventSpec> AllEvents();
const char* ParamTypeName(ParamType type);

// The names, so callers do not repeat the strings.
namespace names {
inline constexpr std::string_view kGameEnd = "game_end";
inline constexpr std::string_view kInterstitialImpression = "interstitial_impression";
inline constexpr std::string_view kAdImpression = "ad_impression";
inline constexpr std::string_view kSessionStart = "session_start";
inline constexpr std::string_view kLevelStart = "level_start";
inline constexpr std::string_view kLevelEnd = "level_end";
inline constexpr std::string_view kRewardedImpression = "rewarded_impression";
}  // namespace names

}  // namespace telemetry
