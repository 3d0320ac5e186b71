// The window's real-time loop on a made-up clock, for tests of time across a sleep: it runs
// engine::FramePacer exactly as the desktop window does (frame after frame while something is
// due, otherwise straight to the due frame, or to the slot after the next event), without a
// window, a renderer or waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/frame_pacer.h"

namespace test_loop {

constexpr double kPeriod = 1.0 / 60.0;

struct SimulatedLoop {
  struct Event {
    double at;                     // on the loop's clock
    std::function<void()> deliver;  // fed before the frame, as the window feeds its events
  };
  engine::FramePacer pacer;
  double clock = 0.0;
  double lateWake = 0.0;  // a sleep ends this much after its time (a busy machine)
  int framesRun = 0;
  std::vector<Event> events;                    // in time order
  std::function<void(double clock)> beforeFrame;  // e.g. a wall clock that follows this one

  // The event's frame at the slot `slot` after the loop's start (slot 0 is the first frame):
  // `slot` frames are done before it.
  static double AtSlot(uint64_t slot) { return (static_cast<double>(slot) - 0.5) * kPeriod; }

  // A window that goes to the background at `at` and comes back at `back`: no frame runs in
  // between, and the frame after it takes one period.
  void PauseAndResume(double at, double back) {
    events.push_back({at, [this, back] {
                        engine::World::Get().SendApplicationPause(true);
                        pacer.Pause(clock);
                        clock = back;
                        if (beforeFrame) beforeFrame(clock);
                        paused_ = true;
                        engine::World::Get().SendApplicationPause(false);
                      }});
  }

  // Runs until the frame count reaches `frames`.
  void RunUntilFrame(uint64_t frames) {
    std::function<void()> pending;  // the event whose frame comes next
    while (engine::Time::frameCount < frames) {
      if (beforeFrame) beforeFrame(clock);
      float dt = pacer.BeginFrame(clock, kPeriod);  // the frames slept through come first
      if (pending) {
        std::exchange(pending, nullptr)();  // then the event, as the window feeds it
        if (paused_) {  // no frame while hidden: the next one comes after the return
          paused_ = false;
          continue;
        }
      }
      engine::RunFrame(dt);
      engine::DrawMark::Clear();  // the window's draw decision takes the mark
      ++framesRun;
      const engine::FramePacer::Next next = pacer.EndFrame(clock, kPeriod, frames - engine::Time::frameCount);
      if (!next.sleep) {
        clock = next.at;
      } else if (!events.empty() && events.front().at < next.at) {
        pending = events.front().deliver;
        clock = pacer.SlotAfter(events.front().at);
        events.erase(events.begin());
      } else {
        clock = next.at + lateWake;
      }
    }
  }

 private:
  bool paused_ = false;
};

}  // namespace test_loop
