// The schedule of a real-time loop (the desktop window, the browser tab): when the next frame
// runs, what step it takes, and which frames a sleep went through. The loops bring the clock
// and the waiting; this holds the rules, so tests drive it on a made-up clock.
//
// - While something is due for the next frame (engine/due.h) frames run at the target rate, as
//   they always did: the step is the time since the last frame (at most 0.1 s).
// - When nothing is, the loop sleeps until the frame of the earliest deadline, or until an event
//   (indefinitely when nothing is scheduled at all). The frame after the sleep first runs the
//   frames slept through as skipped frames of one period each (World::SkipFrames), never past
//   the due frame, so game time and the frame count advance as if every frame had run and a
//   deadline fires at its frame.
// - An event ends a sleep at once; its frame runs at the next slot of a frame every period, as
//   an event waits for the next frame in a loop that never sleeps, and the frames slept through
//   run before the event is fed.
#pragma once

#include <cstdint>
#include <limits>

namespace engine {

class FramePacer {
 public:
  static constexpr double Forever = std::numeric_limits<double>::infinity();
  // The longest sleep, in frames, when a deadline lies further off (4.8 hours at 60 per second).
  static constexpr uint64_t kMaxSleepFrames = uint64_t{1} << 20;

  // The frame about to run at `now` (seconds on the loop's clock; `period` = 1 / target rate):
  // runs the frames slept through since the last frame and returns this frame's step. Call it
  // before the frame's events are fed, so they meet the game as it stands at their frame.
  float BeginFrame(double now, double period);
  // Frames BeginFrame skipped for the frame it began (CatchUp's not counted).
  uint64_t skipped() const { return skipped_; }
  // An event that the platform hands over at once, outside a frame (a browser's callback): the
  // frames slept through up to its frame are run first. Returns how many.
  uint64_t CatchUp(double eventTime);

  struct Next {
    double at;        // when the next frame runs (Forever: when an event comes)
    bool sleep;       // nothing is due before `at`: an event ends the wait early
    double earliest;  // a frame an event brings runs no sooner than this
  };
  // After the frame: asks what is due and says when the next frame runs. `frameLimit` caps a
  // sleep at that many frames (a run that stops after a number of frames still lasts them).
  Next EndFrame(double now, double period, uint64_t frameLimit = kMaxSleepFrames);

  // During a sleep: when the frame for an event that came at `eventTime` runs. Frames keep to
  // the slots of a frame every period, as if the loop had never slept: the first slot after the
  // event, and never later than the due frame.
  double SlotAfter(double eventTime) const;

  // The window was hidden (the tab went to the background) at `now`: the frames slept through
  // until then are played as skipped frames, as a loop that never slept would have run them
  // before the pause; the next frame takes one period and skips nothing, since time spent
  // paused is not play.
  // Returns the frames it skipped.
  uint64_t Pause(double now);
  // The next frame takes one period and skips nothing.
  void Restart() { started_ = false; }

 private:
  bool started_ = false;
  bool slept_ = false;
  double last_ = 0.0;        // when the last frame began
  double next_ = 0.0;        // the steady schedule's next slot
  uint64_t dueFrames_ = 1;   // frames after the last one to the frame that is due
  double due_ = Forever;     // when the due frame runs, during a sleep
  double period_ = 0.0;
  uint64_t skipped_ = 0;
  uint64_t skippedSince_ = 0;  // skipped since the last frame (CatchUp)

  uint64_t SkipThrough(double slots);
};

}  // namespace engine
