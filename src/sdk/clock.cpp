/*
 * Answers the time from the system clock or, once a test has set one, from a fixed time that a
 * world reset clears again.
 */
#include "sdk/clock.h"

#include <optional>

#include "engine/core.h"

namespace sdk {
namespace {

struct ClockState {
  std::optional<Clock::TimePoint> fixed;
  bool resetHooked = false;
};

ClockState& State() {
  static ClockState s;
  if (!s.resetHooked) {
    s.resetHooked = true;
    engine::World::Get().AddResetHook([] { Clock::UseRealClock(); });
  }
  return s;
}

}  // namespace

Clock::TimePoint Clock::Now() {
  ClockState& s = State();
  return s.fixed ? *s.fixed : std::chrono::system_clock::now();
}

void Clock::SetNowForTesting(TimePoint t) { State().fixed = t; }

void Clock::AdvanceForTesting(std::chrono::system_clock::duration d) {
  ClockState& s = State();
  // Advancing while on the real clock also freezes it: Now() then stays at this moment plus `d`.
  s.fixed = (s.fixed ? *s.fixed : std::chrono::system_clock::now()) + d;
}

void Clock::UseRealClock() { State().fixed.reset(); }

}  // namespace sdk
