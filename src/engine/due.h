// What is due: the question a real-time loop asks after each frame before it sleeps.
//
// A still board changes nothing from one frame to the next, so a window's loop (desktop or
// browser) runs a frame only when something is due: an event (input, resize, expose, a return
// from the background, work arriving from another thread), a deadline (a routine's Wait, timed
// posted work, a clip's end), or work for the very next frame (a tween playing, a routine
// waiting for a frame or polling a condition, a behaviour whose Update changes state). In
// between it waits. The things that schedule work say so here; the game never asks for a frame
// except through its behaviours' NextFrame().
//
// Time stays exact across a sleep: the loop runs the frames it slept through as skipped frames
// (World::SkipFrames) that advance game time and the frame count one step each and run only the
// behaviours that count frame time (Component::set_countsFrameTime), so a deadline fires at the
// frame at which it would fire with a frame every step, and a countdown reads what it would.
// Headless loops (fixed step, autoplay, tests) never ask and never skip.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace engine {

class Due {
 public:
  static constexpr double Never = std::numeric_limits<double>::infinity();

  // From a behaviour whose Update changes state on its own (an animation, a value that follows
  // another, a stand-in player): the next frame runs. Called again each frame it needs one.
  static void NextFrame();
  // Something happens at this game time that nothing else schedules (a clip's end, a message
  // that goes): the loop sleeps at most to the frame at which Time::time reaches it. A deadline
  // that turns out to have nothing to do costs one frame.
  static void At(double gameTime);

  // A scheduler that holds work tells the loop about it: whether it has work for the next frame,
  // and the game time of its earliest timed work (Never: none). Either may be empty.
  struct Source {
    std::string name;  // said by Reason()
    std::function<bool()> nextFrame;
    std::function<double()> deadline;
  };
  // Replaces a source of the same name.
  static void AddSource(Source source);

  // Any thread: work arrived from outside the frame (a network answer, posted work, a browser
  // event). The next frame is due, and a sleeping loop wakes at once through the waker its
  // window installed (an SDL event, an animation frame request).
  static void Wake();
  static void SetWaker(std::function<void()> waker);

  // The loop's questions after a frame. True when the next frame has work.
  static bool NextFrameDue();
  // Game time of the earliest deadline still ahead, or Never.
  static double NextDeadline();
  // What makes the next frame due ("tweens", "routines", "a behaviour's Update", ...), or the
  // earliest deadline's source, or "" when nothing is: for tests and the benchmarks' notes.
  static std::string Reason();

  // Start of each frame (RunFrame): the requests and wakes served by this frame are cleared;
  // those made during it stand for the next question.
  static void BeginFrame();
  // Drops every request, wake and deadline (World::Reset).
  static void Clear();
};

// Frames from the last one run to the frame at which game time first reaches `deadline`, with
// a frame every `step` as the loop adds them (1: the next frame). At most `limit`.
uint64_t FramesUntil(double deadline, float step, uint64_t limit);

}  // namespace engine
