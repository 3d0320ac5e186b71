// Delivery of platform events on the frame thread, the way a phone SDK is told to raise its
// callbacks on the main thread.
//
// Post() may be called from any thread; the work runs during a later frame, inside the Update
// of a small persistent pump component, never inside the posting call. PostAfter() waits a
// number of seconds of game time first (ad load latency). Work posted while the pump runs
// waits for the next frame, so a callback that posts again cannot starve the frame.
#pragma once

#include <cstddef>
#include <functional>

namespace sdk {

class FrameQueue {
 public:
  // Thread-safe. The pump must exist (EnsurePump from the frame thread) for this to run.
  static void Post(std::function<void()> work);
  // Frame thread: makes sure the pump exists, then posts.
  static void PostFromFrame(std::function<void()> work);
  // Frame thread: runs `work` on the first frame at which `seconds` of game time have passed.
  static void PostAfter(float seconds, std::function<void()> work);
  // Frame thread: creates the pump object in the persistent scene if it is missing.
  static void EnsurePump();
  // Work waiting to run (tests).
  static std::size_t Pending();
  // Runs what is due now; the pump calls it once per frame.
  static void RunDue();
};

}  // namespace sdk
