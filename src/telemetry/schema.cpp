/*
 * Keeps the event table as compile-time constants: an event joins its name to a span over one of
 * the parameter arrays, and FindEvent compares names down that table. What it hands out points
 * into static storage, so it stays valid for the whole program.
 */
#include "telemetry/schema.h"

#include <array>

namespace telemetry {
namespace {

using P = ParamSpec;
constexpr auto S = ParamType::String;
constexpr auto I = ParamType::Int;
constexpr auto D = ParamType::Double;

constexpr std::array<P, 2> kGameEnd{{{"level", I}, {"result", S}}};
constexpr std::array<P, 6> kAdImpression{
    {{"ad_platform", S}, {"ad_source", S}, {"ad_unit_name", S}, {"ad_format", S}, {"value", D}, {"currency", S}}};
constexpr std::array<P, 2> kLevelStart{{{"level", I}, {"tiles", I}}};
// "video" is 1 when the hint's video solved the board, else 0.
constexpr std::array<P, 7> kLevelEnd{
    {{"level", I}, {"result", S}, {"bumps", I}, {"taps", I}, {"seconds", D}, {"stars", I}, {"video", I}}};

// The 7 must match the rows: a larger size still compiles and leaves events with an empty name,
// which FindEvent would then return for an empty string.
constexpr std::array<EventSpec, 7> kEvents{{
    {names::kGameEnd, kGameEnd},
    {names::kInterstitialImpression, {}},
    {names::kAdImpression, kAdImpression},
    {names::kSessionStart, {}},
    {names::kLevelStart, kLevelStart},
    {names::kLevelEnd, kLevelEnd},
    {names::kRewardedImpression, {}},
}};

}  // namespace

const EventSpec* FindEvent(std::string_view name) {
  for (const auto& e : kEvents)
    if (e.name == name) return &e;
  return nullptr;
}

std::span<const EventSpec> AllEvents() { return kEvents; }

const char* ParamTypeName(ParamType type) {
  switch (type) {
    case ParamType::String: return "string";
    case ParamType::Int: return "int";
    case ParamType::Double: return "double";
  }
  return "string";
}

}  // namespace telemetry
