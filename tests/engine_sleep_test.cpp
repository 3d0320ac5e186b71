// The loop that sleeps while nothing is due: what makes the next frame due, and time across a
// sleep. A loop on a made-up clock runs the pacer exactly as the window does; every deadline
// must fire at the frame, and at the game time, at which a frame-by-frame run at 1/60 s fires it,
// while the sleeping loop runs only a handful of frames for real.
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core.h"
#include "engine/due.h"
#include "engine/frame_loop.h"
#include "engine/frame_pacer.h"
#include "engine/routine.h"
#include "engine/tween.h"
#include "support/simulated_loop.h"

using namespace engine;
using test_loop::SimulatedLoop;

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr double kPeriod = test_loop::kPeriod;

// When something fired: the frame (frames completed before it) and the game time.
struct Fired {
  uint64_t frame = 0;
  double time = 0.0;
  bool operator==(const Fired&) const = default;
};
Fired Now() { return {Time::frameCount, Time::time}; }

// Counts every Update it gets.
class Plain : public Component {
 public:
  int updates = 0;
  void Update() override { ++updates; }
};

// A countdown in frame time, as the ads' interstitial pacing keeps one.
class Countdown : public Component {
 public:
  float remaining = 0.0f;
  std::optional<Fired> reachedZero;
  Countdown() { set_countsFrameTime(true); }
  void Update() override {
    if (remaining <= 0.0f) return;
    remaining -= Time::deltaTime;
    if (remaining <= 0.0f) reachedZero = Now();
  }
};

// Something that only an Update notices, with its time told to the loop (a clip's end).
class Deadline : public Component {
 public:
  double at = 0.0;
  std::optional<Fired> seen;
  void Start() override { Due::At(at); }
  void Update() override {
    if (!seen && Time::time >= at) seen = Now();
  }
};

class Waiter : public Component {
 public:
  std::vector<Fired> fired;
  Routine Waits(std::vector<float> seconds) {
    for (float s : seconds) {
      co_await Wait(s);
      fired.push_back(Now());
    }
  }
  Routine Inner(float s) { co_await Wait(s); }
  Routine OneFrame() {
    co_await NextFrame();
    fired.push_back(Now());
  }
  bool never = false;
  Routine Polls() {
    co_await WaitUntil([this] { return never; });
    fired.push_back(Now());
  }
  Routine WaitsForAnother(float s) {
    const RoutineHandle other = StartRoutine(this, Inner(s));
    co_await WaitForRoutine(other);
    fired.push_back(Now());
  }
};

// A frame as the window runs it: the tick, then the draw decision takes the draw mark.
void Frame() {
  RunFrame(kStep);
  DrawMark::Clear();
}

class SleepTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { InitEngine(); }
  void SetUp() override { World::Get().Reset(); }
  void TearDown() override {
    Due::SetWaker(nullptr);
    World::Get().Reset();
  }
  static GameObject* Make(const char* name) { return World::Get().persistentScene()->CreateGameObject(name); }
};

struct TimingCase {
  const char* name;
  std::function<void()> build;                  // makes the schedule, in a fresh world
  std::function<std::vector<Fired>()> readout;  // what fired when
};

std::vector<TimingCase> TimingCases(Waiter** waiter, Countdown** countdown, Deadline** deadline) {
  auto make = [](const char* name) { return World::Get().persistentScene()->CreateGameObject(name); };
  auto waits = [=](std::vector<float> s) {
    return [=] {
      *waiter = make("Waiter")->AddComponent<Waiter>();
      StartRoutine(*waiter, (*waiter)->Waits(s));
    };
  };
  auto waiterFired = [=] { return (*waiter)->fired; };
  return {
      {"a routine waiting 2.5 s", waits({2.5f}), waiterFired},
      {"a routine waiting 0.1 s, then 3 s, then 0.15 s", waits({0.1f, 3.0f, 0.15f}), waiterFired},
      {"ten waits of 0.15 s (a blink)", waits(std::vector<float>(10, 0.15f)), waiterFired},
      {"a routine waiting 7 s for another routine's wait",
       [=] {
         *waiter = make("Waiter")->AddComponent<Waiter>();
         StartRoutine(*waiter, (*waiter)->WaitsForAnother(7.0f));
       },
       waiterFired},
      {"a countdown of 9 s in frame time",
       [=] {
         *countdown = make("Countdown")->AddComponent<Countdown>();
         (*countdown)->remaining = 9.0f;
       },
       [=] {
         std::vector<Fired> out;
         if ((*countdown)->reachedZero) out.push_back(*(*countdown)->reachedZero);
         return out;
       }},
      {"a deadline told to the loop, 4.2 s ahead",
       [=] {
         *deadline = make("Deadline")->AddComponent<Deadline>();
         (*deadline)->at = Time::time + 4.2;
       },
       [=] {
         std::vector<Fired> out;
         if ((*deadline)->seen) out.push_back(*(*deadline)->seen);
         return out;
       }},
  };
}

TEST_F(SleepTest, DeadlinesFireOnTheirFrameAcrossASleep) {
  Waiter* waiter = nullptr;
  Countdown* countdown = nullptr;
  Deadline* deadline = nullptr;
  constexpr uint64_t kFrames = 12 * 60;
  for (const TimingCase& c : TimingCases(&waiter, &countdown, &deadline)) {
    SCOPED_TRACE(c.name);
    World::Get().Reset();
    c.build();
    RunHeadless(kFrames, kStep);
    const std::vector<Fired> expected = c.readout();
    ASSERT_FALSE(expected.empty()) << "nothing fired frame by frame";
    const double endTime = Time::time;

    World::Get().Reset();
    c.build();
    SimulatedLoop loop;
    loop.RunUntilFrame(kFrames);
    EXPECT_EQ(c.readout(), expected) << "fired at another frame or game time than frame by frame";
    EXPECT_EQ(Time::frameCount, kFrames);
    EXPECT_EQ(Time::time, endTime) << "game time went otherwise than one step per frame";
    // The first frame, the one after it (the new component starts), each due frame and the
    // last: nothing else ran for real.
    EXPECT_LE(loop.framesRun, static_cast<int>(expected.size()) + 4) << "the loop did not sleep";

    // Waking late from each sleep (by most of a frame) still fires on the due frame; only the
    // step of that frame is longer.
    World::Get().Reset();
    c.build();
    SimulatedLoop late;
    late.lateWake = 0.7 * kPeriod;
    late.RunUntilFrame(kFrames);
    const std::vector<Fired> lateFired = c.readout();
    ASSERT_EQ(lateFired.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(lateFired[i].frame, expected[i].frame) << "deadline " << i << " woken late";
      EXPECT_GE(lateFired[i].time, expected[i].time);
    }
  }
}

TEST_F(SleepTest, AnEventDuringASleepRunsAtTheNextSlotAndLeavesTheDeadlineOnItsFrame) {
  auto build = [] {
    auto* w = World::Get().persistentScene()->CreateGameObject("Waiter")->AddComponent<Waiter>();
    StartRoutine(w, w->Waits({2.0f}));
    return w;
  };
  // Frame by frame, the frames at 0, 1/60, ... 45/60 s run before an event that comes 0.7551 s
  // after the start; it is fed before the frame at 46/60 s, with 46 frames done, and starts a
  // wait of 1 s of its own.
  Waiter* w = build();
  auto* started = World::Get().persistentScene()->CreateGameObject("Started")->AddComponent<Waiter>();
  RunHeadless(46, kStep);
  StartRoutine(started, started->Waits({1.0f}));
  RunHeadless(180 - 46, kStep);
  const std::vector<Fired> expected = w->fired, expectedStarted = started->fired;
  ASSERT_EQ(expected.size(), 1u);
  ASSERT_EQ(expectedStarted.size(), 1u);

  World::Get().Reset();
  w = build();
  started = World::Get().persistentScene()->CreateGameObject("Started")->AddComponent<Waiter>();
  auto* plain = World::Get().persistentScene()->CreateGameObject("Plain")->AddComponent<Plain>();
  SimulatedLoop loop;
  int updatesAtEvent = -1;
  uint64_t frameAtEvent = 0;
  loop.events.push_back({0.7551, [&] {
                           frameAtEvent = Time::frameCount;
                           updatesAtEvent = plain->updates;
                           StartRoutine(started, started->Waits({1.0f}));
                         }});
  loop.RunUntilFrame(180);
  EXPECT_EQ(frameAtEvent, 46u) << "the frames slept through ran before the event";
  EXPECT_EQ(plain->updates, updatesAtEvent + 1 + 1 + 1 + 1)
      << "the event's frame, the two due frames and the last: no other";
  EXPECT_EQ(w->fired, expected);
  EXPECT_EQ(started->fired, expectedStarted) << "the event's own wait counted from a stale time";
}

// What makes the next frame due, one frame after each thing was set up.
TEST_F(SleepTest, WhatKeepsTheNextFrameDue) {
  struct Case {
    const char* name;
    std::function<void(Waiter*)> act;
    bool due;
    double deadlineAfter;  // seconds from now; Never: none
    bool thenAFrame = true;
  };
  class Asks : public Component {
   public:
    int frames = 2;
    void Update() override {
      if (frames-- > 0) Due::NextFrame();
    }
  };
  const std::vector<Case> cases = {
      {"nothing at all", [](Waiter*) {}, false, Due::Never},
      {"a tween playing", [](Waiter* w) { tween::Scale(w->transform(), glm::vec3(2.0f), 1.0f); }, true, Due::Never},
      {"a routine waiting a frame", [](Waiter* w) { StartRoutine(w, w->OneFrame()); }, true, Due::Never, false},
      {"a routine polling a condition", [](Waiter* w) { StartRoutine(w, w->Polls()); }, true, Due::Never},
      {"a routine waiting 1.5 s", [](Waiter* w) { StartRoutine(w, w->Waits({1.5f})); }, false, 1.5},
      {"a behaviour asking for its frames", [](Waiter* w) { w->gameObject()->AddComponent<Asks>(); }, true, Due::Never},
      {"a wake from another thread", [](Waiter*) { std::thread([] { Due::Wake(); }).join(); }, true, Due::Never,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World::Get().Reset();
    Waiter* w = Make("Waiter")->AddComponent<Waiter>();
    Frame();  // started: nothing of the world's own is left
    ASSERT_FALSE(Due::NextFrameDue()) << Due::Reason();
    const double now = Time::time;
    c.act(w);
    if (c.thenAFrame) Frame();
    EXPECT_EQ(Due::NextFrameDue(), c.due) << Due::Reason();
    const double deadline = Due::NextDeadline();
    if (c.deadlineAfter == Due::Never)
      EXPECT_EQ(deadline, Due::Never);
    else
      EXPECT_NEAR(deadline - now, c.deadlineAfter, 1e-6);
  }
  // A behaviour's request stands for one frame; a wake for the frame that serves it.
  World::Get().Reset();
  Make("Asker")->AddComponent<Asks>()->frames = 1;
  Frame();
  EXPECT_TRUE(Due::NextFrameDue());
  Frame();
  EXPECT_FALSE(Due::NextFrameDue()) << Due::Reason();
  Due::Wake();
  EXPECT_TRUE(Due::NextFrameDue());
  Frame();
  EXPECT_FALSE(Due::NextFrameDue()) << Due::Reason();
}

// Frames slept through advance time and the frame count one step each and run the counters,
// nothing else; the frame after a sleep takes one step, a stall at most a tenth of a second.
TEST_F(SleepTest, SkippedFramesRunOnlyTheCountersAndStepsStayBounded) {
  auto* plain = Make("Plain")->AddComponent<Plain>();
  auto* countdown = Make("Countdown")->AddComponent<Countdown>();
  countdown->remaining = 100.0f;
  Frame();
  const int updates = plain->updates;
  const float remaining = countdown->remaining;
  const double time = Time::time;
  const uint64_t frames = Time::frameCount;
  World::Get().SkipFrames(30, kStep);
  EXPECT_EQ(plain->updates, updates);
  EXPECT_EQ(Time::frameCount, frames + 30);
  double t = time;
  float r = remaining;
  for (int i = 0; i < 30; ++i) {
    t += kStep;
    r -= kStep;
  }
  EXPECT_EQ(Time::time, t);
  EXPECT_EQ(countdown->remaining, r);
  countdown->set_countsFrameTime(false);
  World::Get().SkipFrames(5, kStep);
  EXPECT_EQ(countdown->remaining, r) << "it no longer counts";

  FramePacer pacer;
  EXPECT_FLOAT_EQ(pacer.BeginFrame(10.0, kPeriod), kStep) << "the first frame takes one period";
  Due::NextFrame();  // frame after frame
  EXPECT_FALSE(pacer.EndFrame(10.0, kPeriod).sleep);
  EXPECT_FLOAT_EQ(pacer.BeginFrame(13.0, kPeriod), 0.1f) << "a stall of 3 s is not one long frame";
  EXPECT_EQ(pacer.skipped(), 0u) << "frame after frame skips nothing";
  pacer.Restart();
  EXPECT_FLOAT_EQ(pacer.BeginFrame(500.0, kPeriod), kStep) << "after a pause: one period";
}

// Nothing scheduled: the loop waits for an event however long; a run of a set number of frames
// still wakes at its last one.
TEST_F(SleepTest, WithNothingScheduledOnlyAnEventOrTheFrameLimitEndsTheSleep) {
  FramePacer pacer;
  pacer.BeginFrame(0.0, kPeriod);
  Frame();
  Frame();  // nothing left to start
  ASSERT_FALSE(Due::NextFrameDue()) << Due::Reason();
  FramePacer::Next next = pacer.EndFrame(0.0, kPeriod);
  EXPECT_TRUE(next.sleep);
  EXPECT_EQ(next.at, FramePacer::Forever);
  EXPECT_DOUBLE_EQ(next.earliest, kPeriod);
  next = pacer.EndFrame(0.0, kPeriod, 600);
  EXPECT_NEAR(next.at, 600 * kPeriod, 1e-9);
  // An event after an hour: the frame runs at the slot after it, and the hour is played.
  pacer.EndFrame(0.0, kPeriod);
  const double event = 3600.004;
  const double slot = pacer.SlotAfter(event);
  EXPECT_NEAR(slot, std::ceil(event / kPeriod) * kPeriod, 1e-6);
  const uint64_t before = Time::frameCount;
  pacer.BeginFrame(slot, kPeriod);
  EXPECT_EQ(Time::frameCount - before, static_cast<uint64_t>(std::llround(slot / kPeriod)) - 1);
}

}  // namespace
