#include "sdk/haptics.h"

#include "engine/core.h"

namespace sdk {
namespace {

struct HapticsState {
  bool initialised = false;
  int initCount = 0;
  int peekCount = 0;
  bool resetHooked = false;
};

HapticsState& State() {
  static HapticsState s;
  if (!s.resetHooked) {
    // Each test starts from a fresh world; the counters start from zero with it.
    s.resetHooked = true;
    engine::World::Get().AddResetHook([] { Haptics::ResetCounts(); });
  }
  return s;
}

}  // namespace

void Haptics::Init() {
  HapticsState& s = State();
  ++s.initCount;
  s.initialised = true;
}

void Haptics::Peek() { ++State().peekCount; }

bool Haptics::initialised() { return State().initialised; }
int Haptics::initCount() { return State().initCount; }
int Haptics::peekCount() { return State().peekCount; }

void Haptics::ResetCounts() {
  HapticsState& s = State();
  s.initialised = false;
  s.initCount = 0;
  s.peekCount = 0;
}

}  // namespace sdk
