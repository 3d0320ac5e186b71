#include "engine/frame_pacer.h"

#include <algorithm>
#include <cmath>

#include "engine/core.h"
#include "engine/due.h"

namespace engine {

namespace {
constexpr double kMaxStep = 0.1;  // a stall is not played as one long frame
}

uint64_t FramePacer::SkipThrough(double slots) {
  // Never the due frame's own slot: that frame runs for real.
  if (!started_ || !slept_ || dueFrames_ <= 1 || !(period_ > 0.0) || slots <= 0.0) return 0;
  const uint64_t target = std::min(static_cast<uint64_t>(slots), dueFrames_ - 1);
  if (target <= skippedSince_) return 0;
  const uint64_t n = target - skippedSince_;
  World::Get().SkipFrames(n, static_cast<float>(period_));
  skippedSince_ = target;
  return n;
}

float FramePacer::BeginFrame(double now, double period) {
  skipped_ = 0;
  if (!started_) {
    started_ = true;
    slept_ = false;
    dueFrames_ = 1;
    skippedSince_ = 0;
    last_ = next_ = now;
    return static_cast<float>(period);
  }
  const double elapsed = now - last_;
  // This frame takes the slot nearest its time; the slots before it were slept through.
  skipped_ = SkipThrough(std::floor(elapsed / period_ + 0.5) - 1.0);
  const double step = elapsed - static_cast<double>(skippedSince_) * period_;
  last_ = now;
  if (slept_) next_ = now;  // the steady schedule starts again from this frame
  slept_ = false;
  skippedSince_ = 0;
  (void)period;
  return static_cast<float>(std::clamp(step, 0.0, kMaxStep));
}

uint64_t FramePacer::CatchUp(double eventTime) {
  // The event's frame takes the slot after it; those before that slot come first.
  if (!(period_ > 0.0)) return 0;
  return SkipThrough(std::ceil((eventTime - last_) / period_ - 1e-9) - 1.0);
}

FramePacer::Next FramePacer::EndFrame(double now, double period, uint64_t frameLimit) {
  const uint64_t limit = std::clamp<uint64_t>(frameLimit, 1, kMaxSleepFrames);
  uint64_t k = 1;
  double deadline = Due::Never;
  if (!Due::NextFrameDue()) {
    deadline = Due::NextDeadline();
    k = FramesUntil(deadline, static_cast<float>(period), limit);
  }
  dueFrames_ = k;
  period_ = period;
  skippedSince_ = 0;
  if (k <= 1) {
    // Frame after frame: sleep to the next slot; a frame that overran starts the schedule again.
    next_ += period;
    if (next_ < now - period) next_ = now;
    due_ = next_;
    return {next_, false, next_};
  }
  slept_ = true;
  const bool open = deadline == Due::Never && frameLimit >= kMaxSleepFrames;
  due_ = open ? Forever : last_ + static_cast<double>(k) * period;
  return {due_, true, last_ + period};
}

uint64_t FramePacer::Pause(double now) {
  // The frames whose time came before the pause, as a loop that never slept ran them.
  const uint64_t n = period_ > 0.0 ? SkipThrough(std::floor((now - last_) / period_ + 1e-9)) : 0;
  Restart();
  return n;
}

double FramePacer::SlotAfter(double eventTime) const {
  if (!(period_ > 0.0)) return eventTime;
  const double slots = std::max(1.0, std::ceil((eventTime - last_) / period_ - 1e-9));
  return std::min(due_, last_ + slots * period_);
}

}  // namespace engine
