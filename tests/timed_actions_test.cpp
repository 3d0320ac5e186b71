// Timed actions on a component's frame routines (Delay, Repeat, Lerp, WaitUntil, Stop) and
// the run-if-set / run-once callbacks.
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Scripts/support/ActionUtils.h"
#include "Scripts/support/CoroutineUtils.h"
#include "engine/core.h"
#include "engine/frame_loop.h"

using namespace engine;

namespace {

// Steps are fixed at a 60th of a second, so waits can be counted in frames: 0.15 s is 9 frames and
// 3 s is 180.
constexpr float kFrame = 1.0f / 60.0f;

// An empty component is enough here, since the actions only need something whose frame routines
// and lifetime they can be tied to.
class Owner : public Component {};

class TimedActionsTest : public testing::Test {
 protected:
  Owner* owner = nullptr;

  // Order matters: the scene must be registered before it is loaded, and loaded before NewOwner
  // asks for the active scene. The tests compare Time::time with plain offsets such as 3.0, so
  // each must begin with the clock at zero.
  void SetUp() override {
    InitEngine();
    World::Get().Reset();
    World::Get().RegisterScene("TimedActions", [](Scene&) {});
    World::Get().LoadSceneNow("TimedActions");
    owner = NewOwner();
  }
  void TearDown() override { World::Get().Reset(); }

  static Owner* NewOwner() { return World::Get().activeScene()->CreateGameObject("owner")->AddComponent<Owner>(); }
  // Adding 0.5 before the cast rounds to the nearest frame, so float error in the division cannot
  // lose one: 2.9 s gives 174 frames and 0.2 s gives 12.
  static void RunFor(float seconds) {
    const int frames = static_cast<int>(seconds / kFrame + 0.5f);
    for (int i = 0; i < frames; ++i) RunFrame(kFrame);
  }
};

TEST_F(TimedActionsTest, DelayRunsOnceAfterItsSecondsAndNeverDuringTheStart) {
  std::vector<double> calls;
  auto action = CoroutineUtils::Delay(owner, 3.0f, [&] { calls.push_back(Time::time); });
  EXPECT_TRUE(calls.empty()) << "nothing may run inside the starting call";
  RunFor(2.9f);
  EXPECT_TRUE(calls.empty());
  RunFor(0.2f);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NEAR(calls[0], 3.0, kFrame);
  RunFor(5.0f);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(TimedActionsTest, RepeatRunsEveryIntervalUntilStoppedFromItsOwnCallback) {
  std::vector<double> calls;
  // Declared before the start because the callback captures it by reference. The callback reads it
  // at the tenth call, long after the assignment.
  CoroutineActionRef action;
  action = CoroutineUtils::Repeat(owner, 0.15f, [&] {
    calls.push_back(Time::time);
    if (calls.size() == 10) action->Stop();
  });
  EXPECT_TRUE(calls.empty()) << "a fresh repeat has no call at its start";
  RunFor(4.0f);
  ASSERT_EQ(calls.size(), 10u);
  // Each call is held to its ideal time, 0.15 s for the first and 1.5 s for the tenth, so lateness
  // may not add up beyond one frame over the run.
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_NEAR(calls[i], 0.15 * static_cast<double>(i + 1), kFrame) << i;
  EXPECT_FALSE(action->routine);
}

TEST_F(TimedActionsTest, LerpWithNoDurationNeverCalls) {
  for (float seconds : {0.0f, -1.0f}) {
    int calls = 0;
    auto action = CoroutineUtils::Lerp(owner, seconds, [&](float) { ++calls; });
    RunFor(1.0f);
    EXPECT_EQ(calls, 0) << "seconds " << seconds;
  }
}

TEST_F(TimedActionsTest, LerpOfOneSecondRisesEveryFrameAndEndsExactlyAtOne) {
  std::vector<float> values;
  auto action = CoroutineUtils::Lerp(owner, 1.0f, [&](float t) { values.push_back(t); });
  EXPECT_TRUE(values.empty()) << "the call with 0 is dropped";
  RunFor(2.0f);
  // One value either side of 60 is allowed because summed float frame times may reach 1 s slightly
  // early or late.
  ASSERT_GE(values.size(), 59u);
  ASSERT_LE(values.size(), 61u);
  EXPECT_NEAR(values.front(), kFrame, 1e-4f);
  EXPECT_NEAR(values[1], 2 * kFrame, 1e-4f);
  for (size_t i = 1; i < values.size(); ++i) EXPECT_GT(values[i], values[i - 1]);
  // Together with the exact check on the last value, this makes 1 appear once, at the end. Writing
  // i + 1 < size avoids the unsigned wrap of size - 1 on an empty vector.
  for (size_t i = 0; i + 1 < values.size(); ++i) EXPECT_LT(values[i], 1.0f);
  EXPECT_EQ(values.back(), 1.0f);
}

TEST_F(TimedActionsTest, WaitUntilRunsOnceWhenTheConditionTurnsTrue) {
  bool ready = false;
  int asked = 0;
  int calls = 0;
  auto action = CoroutineUtils::WaitUntil(owner, [&] { ++asked; return ready; }, [&] { ++calls; });
  EXPECT_EQ(asked, 1) << "asked once during the start";
  RunFor(0.5f);
  EXPECT_EQ(calls, 0);
  ready = true;
  RunFrame(kFrame);
  EXPECT_EQ(calls, 1);
  RunFor(0.5f);
  EXPECT_EQ(calls, 1);
}

// A condition that is true at once finishes in the start's own first step, where a fresh action
// has no handle yet and so delivers nothing. The callback is lost, not postponed.
TEST_F(TimedActionsTest, WaitUntilAlreadyTrueAtTheStartNeverRuns) {
  int calls = 0;
  auto action = CoroutineUtils::WaitUntil(owner, [] { return true; }, [&] { ++calls; });
  RunFor(1.0f);
  EXPECT_EQ(calls, 0);
}

TEST_F(TimedActionsTest, DestroyedOwnerStartsNothingAndStopDoesNothing) {
  DestroyImmediate(owner->gameObject());
  int calls = 0;
  std::vector<CoroutineActionRef> actions{
      CoroutineUtils::Delay(owner, 0.1f, [&] { ++calls; }),
      CoroutineUtils::Repeat(owner, 0.1f, [&] { ++calls; }),
      CoroutineUtils::Lerp(owner, 0.1f, [&](float) { ++calls; }),
      CoroutineUtils::WaitUntil(owner, [] { return false; }, [&] { ++calls; }),
  };
  // Every start still returns an action, only with an empty routine, so callers may call Stop
  // without checking the owner first.
  for (auto& a : actions) {
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->routine);
    a->Stop();
  }
  RunFor(1.0f);
  EXPECT_EQ(calls, 0);
}

TEST_F(TimedActionsTest, OwnerDestroyedWhileADelayWaitsDropsTheCallback) {
  int calls = 0;
  auto action = CoroutineUtils::Delay(owner, 1.0f, [&] { ++calls; });
  RunFor(0.5f);
  // Destroyed at 0.5 s with the delay due at 1 s; the 2 s that follow run well past that moment.
  Destroy(owner->gameObject());
  RunFor(2.0f);
  EXPECT_EQ(calls, 0);
  action->Stop();  // owner gone: no effect, no crash
}

// Delivery depends on the action's one shared handle, not on which routine is asking. In 0.35 s
// both routines deliver at about 0.1, 0.2 and 0.3 s, giving 3 for the first, and 4 for the second
// with its immediate call. Stop empties the handle, which also silences the first routine though
// it is not ended.
TEST_F(TimedActionsTest, TwoStartsOnOneActionBothDeliverAndStopEndsOnlyTheSecond) {
  auto action = std::make_shared<CoroutineAction>(owner);
  int first = 0;
  int second = 0;
  action->Repeat(0.1f, [&] { ++first; });
  EXPECT_EQ(first, 0) << "fresh action: the first step delivers nothing";
  action->Repeat(0.1f, [&] { ++second; });
  EXPECT_EQ(second, 1) << "a handle is already set, so the second start's first step delivers";
  RunFor(0.35f);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 4);

  action->Stop();
  EXPECT_FALSE(action->routine);
  RunFor(1.0f);
  EXPECT_EQ(first, 3) << "the first routine runs on but delivers nothing";
  EXPECT_EQ(second, 4);
}

TEST_F(TimedActionsTest, DroppedActionRunsOnAndSwitchedOffOwnerEndsIt) {
  int calls = 0;
  CoroutineUtils::Repeat(owner, 0.1f, [&] { ++calls; });  // reference dropped at once
  RunFor(0.55f);
  EXPECT_EQ(calls, 5);

  auto kept = CoroutineUtils::Repeat(owner, 0.1f, [&] { ++calls; });
  // Switched off before the second repeat reaches its first interval, so the count staying at 5
  // covers both routines. The owner still counts as alive, because inactive is not destroyed.
  owner->gameObject()->SetActive(false);
  RunFor(0.5f);
  EXPECT_EQ(calls, 5) << "routines end with their switched-off object";
  EXPECT_TRUE(kept->IsOwnerAlive());
  kept->Stop();
  EXPECT_FALSE(kept->routine);
  owner->gameObject()->SetActive(true);
  RunFor(0.5f);
  EXPECT_EQ(calls, 5) << "nothing restarts an ended routine";
}

TEST(ActionUtilsTest, ExecuteRunsOnlyWhenSet) {
  int calls = 0;
  int got = 0;
  // Calling an empty std::function directly would throw std::bad_function_call; Execute has to
  // skip it, with or without arguments.
  ActionUtils::Execute(std::function<void()>{});
  ActionUtils::Execute(std::function<void(int)>{}, 3);
  ActionUtils::Execute([&] { ++calls; });
  ActionUtils::Execute(std::function<void(int)>([&](int v) { got = v; }), 7);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, 7);
}

TEST(ActionUtilsTest, ExecuteOnceClearsTheVariableBeforeTheCall) {
  int calls = 0;
  std::function<void()> slot;
  // The callback captures its own variable to re-enter ExecuteOnce while running. Were the
  // variable cleared only after the call, the inner call would find it still set and recurse
  // without end.
  slot = [&] {
    ++calls;
    EXPECT_FALSE(slot) << "cleared before the call";
    ActionUtils::ExecuteOnce(slot);  // coming back through the same path
  };
  ActionUtils::ExecuteOnce(slot);
  ActionUtils::ExecuteOnce(slot);
  EXPECT_EQ(calls, 1);

  std::vector<bool> seen;
  std::function<void(bool)> withData = [&](bool v) { seen.push_back(v); };
  ActionUtils::ExecuteOnce(withData, true);
  // The variable was emptied by the call with true, so false is never recorded.
  ActionUtils::ExecuteOnce(withData, false);
  EXPECT_EQ(seen, std::vector<bool>{true});

  std::function<void()> empty;
  ActionUtils::ExecuteOnce(empty);  // nothing to run
  EXPECT_FALSE(empty);
}

}  // namespace
