#include "engine/frame_pacer.h"

#include <algorithm>
#include <cmath>

#include "engine/core.h"
#include "engine/due.h"

namespace engine {

namespace {
constexpr double kMaxStep = 0.1;  // a stall is not played as one long frame
}

float FramePacer::BeginFrame(double now, double period) {
  skipped_ = 0;
  if (!started_) {
    started_ = true;
    slept_ = false;
    dueFrames_ = 1;
    last_ = next_ = now;
    return static_cast<float>(period);
  }
  const double elapsed = now - last_;
  uint64_t skip = 0;
  if (dueFrames_ > 1 && period > 0.0) {
    // This frame takes the slot nearest its time; the slots before it were slept through, but
    // never the due frame's own slot: that frame runs for real.
    const double passed = std::floor(elapsed / period + 0.5) - 1.0;
    if (passed > 0.0) skip = std::min(static_cast<uint64_t>(passed), dueFrames_ - 1);
  }
  if (skip > 0) World::Get().SkipFrames(skip, static_cast<float>(period));
  skipped_ = skip;
  last_ = now;
  if (slept_) next_ = now;  // the steady schedule starts again from this frame
  slept_ = false;
  return static_cast<float>(std::clamp(elapsed - static_cast<double>(skip) * period, 0.0, kMaxStep));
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
  if (k <= 1) {
    // Frame after frame: sleep to the next slot; a frame that overran starts the schedule again.
    next_ += period;
    if (next_ < now - period) next_ = now;
    return {next_, false, next_};
  }
  slept_ = true;
  const bool open = deadline == Due::Never && frameLimit >= kMaxSleepFrames;
  due_ = open ? Forever : last_ + static_cast<double>(k) * period;
  return {due_, true, last_ + period};
}

double FramePacer::SlotAfter(double eventTime) const {
  if (!(period_ > 0.0)) return eventTime;
  const double slots = std::max(1.0, std::ceil((eventTime - last_) / period_ - 1e-9));
  return std::min(due_, last_ + slots * period_);
}

}  // namespace engine
