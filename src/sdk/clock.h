// The local wall clock that the ads read (app-open expiry, the pause after a full-screen ad).
// Tests move it with SetNowForTesting / AdvanceForTesting instead of waiting hours.
#pragma once

#include <chrono>

namespace sdk {

class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  static TimePoint Now();
  // From now on Now() answers `t` (and moves only when advanced).
  static void SetNowForTesting(TimePoint t);
  static void AdvanceForTesting(std::chrono::system_clock::duration d);
  // Back to the real clock.
  static void UseRealClock();
};

}  // namespace sdk
