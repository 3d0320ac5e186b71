// Frame routines: first step inside the start, waits, nesting, stop, and the end of routines
// when their component dies or its object is switched off.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/routine.h"

using namespace engine;

namespace {

// The routines append to one shared log, so a test can compare the exact order of steps, including
// those of nested routines.
class Runner : public Component {
 public:
  std::vector<std::string> log;
  bool flag = false;

  Routine Steps() {
    log.push_back("first");
    co_await Wait(0.5f);
    log.push_back("after wait");
    co_await NextFrame();
    log.push_back("next frame");
    // The lambda captures this, so the component must stay alive for as long as the routine waits
    // on it.
    co_await WaitUntil([this] { return flag; });
    log.push_back("flag");
  }
  Routine Child(int n) {
    log.push_back("child " + std::to_string(n));
    co_await Wait(0.1f);
    log.push_back("child done " + std::to_string(n));
  }
  Routine Parent() {
    log.push_back("parent");
    co_await Child(1);
    co_await Child(2);
    log.push_back("parent done");
  }
  // Without co_return the body would contain no coroutine keyword and would be an ordinary
  // function that returns no Routine.
  Routine Immediate() {
    log.push_back("ran");
    co_return;
  }
  // Takes a pointer because the handle exists only once StartRoutine returns, after the first step
  // has run. *self is read only after NextFrame, when the caller has stored it.
  Routine StopsItself(RoutineHandle* self) {
    log.push_back("a");
    co_await NextFrame();
    StopRoutine(this, *self);
    log.push_back("b");  // the current step finishes
    co_await NextFrame();
    log.push_back("never");
  }
  // The log is a member of the component being destroyed, so "after" depends on the component's
  // memory outlasting DestroyImmediate.
  Routine DestroysOwner() {
    log.push_back("before");
    DestroyImmediate(gameObject());
    log.push_back("after");
    co_await NextFrame();
    log.push_back("never");
  }
  // Counts once inside the start and again after each wait. The counter must outlive the routine,
  // which ends only when it is stopped or its owner goes.
  Routine Forever(int* counter) {
    for (;;) {
      ++*counter;
      co_await Wait(0.1f);
    }
  }
};

class RoutineTest : public testing::Test {
 protected:
  Runner* runner = nullptr;
  void SetUp() override {
    InitEngine();
    World::Get().Reset();
    // The scene callback fills in runner while LoadSceneNow runs, so the pointer is ready when the
    // test body starts.
    World::Get().RegisterScene("R", [this](Scene& s) { runner = s.CreateGameObject("r")->AddComponent<Runner>(); });
    World::Get().LoadSceneNow("R");
  }
  void TearDown() override { World::Get().Reset(); }
  // One frame is 0.1 s of game time, so Frames(5) covers the 0.5 s wait in Steps.
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) RunFrame(0.1f);
  }
};

TEST_F(RoutineTest, FirstStepRunsInsideTheStartAndWaitsFollowGameTime) {
  RoutineHandle h = StartRoutine(runner, runner->Steps());
  EXPECT_TRUE(h);
  EXPECT_EQ(runner->log, (std::vector<std::string>{"first"}));
  Frames(4);
  EXPECT_EQ(runner->log.size(), 1u) << "0.4 s is not yet 0.5 s";
  Frames(1);
  EXPECT_EQ(runner->log.back(), "after wait");
  Frames(1);
  EXPECT_EQ(runner->log.back(), "next frame");
  // The flag is still false, so the WaitUntil holds the routine back for these three frames.
  Frames(3);
  EXPECT_EQ(runner->log.back(), "next frame");
  runner->flag = true;
  Frames(1);
  EXPECT_EQ(runner->log.back(), "flag");
  EXPECT_FALSE(IsRoutineRunning(h));
  EXPECT_EQ(ActiveRoutineCount(), 0u);
}

TEST_F(RoutineTest, AwaitingARoutineRunsItNestedAndResumesTheCallerWhenItEnds) {
  StartRoutine(runner, runner->Parent());
  EXPECT_EQ(runner->log, (std::vector<std::string>{"parent", "child 1"}));
  Frames(1);
  // One frame carries the chain through three steps: child 1 ends, the parent resumes, and child 2
  // runs its first step, with no idle frame between them.
  EXPECT_EQ(runner->log, (std::vector<std::string>{"parent", "child 1", "child done 1", "child 2"}));
  Frames(1);
  EXPECT_EQ(runner->log.back(), "parent done");
}

TEST_F(RoutineTest, ARoutineThatEndsInItsFirstStepReturnsAHandleThatIsNotRunning) {
  RoutineHandle h = StartRoutine(runner, runner->Immediate());
  EXPECT_EQ(runner->log, (std::vector<std::string>{"ran"}));
  // A handle converts to true when the routine was started, even if it has already ended;
  // IsRoutineRunning answers the other question.
  EXPECT_TRUE(h);
  EXPECT_FALSE(IsRoutineRunning(h));
}

TEST_F(RoutineTest, WaitForRoutineWaitsForASeparatelyStartedRoutine) {
  int count = 0;
  RoutineHandle forever = StartRoutine(runner, runner->Forever(&count));
  struct Waiter : Component {
    bool done = false;
    Routine WaitFor(RoutineHandle h) {
      co_await WaitForRoutine(h);
      done = true;
    }
  };
  auto* w = runner->gameObject()->AddComponent<Waiter>();
  StartRoutine(w, w->WaitFor(forever));
  Frames(3);
  EXPECT_FALSE(w->done);
  // Forever never returns by itself, so this shows that a stopped routine counts as ended for its
  // waiter, which resumes on the next frame.
  StopRoutine(runner, forever);
  Frames(1);
  EXPECT_TRUE(w->done);
}

TEST_F(RoutineTest, StopByHandleEndsTheRoutineEvenFromInsideItsOwnStep) {
  int count = 0;
  RoutineHandle h = StartRoutine(runner, runner->Forever(&count));
  Frames(3);
  // The count is compared with this snapshot, so the test does not depend on how many steps fit
  // into three frames.
  const int seen = count;
  StopRoutine(runner, h);
  Frames(5);
  EXPECT_EQ(count, seen);

  RoutineHandle self;
  // The first step runs before the assignment to self. StopsItself reaches its own handle one
  // frame later, logs "b", and does not come back from the following NextFrame.
  self = StartRoutine(runner, runner->StopsItself(&self));
  Frames(3);
  EXPECT_EQ(runner->log, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(IsRoutineRunning(self));
}

TEST_F(RoutineTest, RoutinesEndWhenTheirObjectIsSwitchedOffOrDestroyed) {
  int count = 0;
  StartRoutine(runner, runner->Forever(&count));
  Frames(2);
  runner->gameObject()->SetActive(false);
  // Read after the switch-off, so even a single step during the five inactive frames or the five
  // active ones would show.
  const int seen = count;
  Frames(5);
  runner->gameObject()->SetActive(true);
  Frames(5);
  EXPECT_EQ(count, seen) << "switching the object on again does not restart ended routines";

  StartRoutine(runner, runner->Forever(&count));
  // Exactly one: the routine ended by the switch-off is no longer counted, only the new one is.
  EXPECT_EQ(ActiveRoutineCount(), 1u);
  Destroy(runner->gameObject());
  Frames(3);
  // Only the global count is checked, because runner must not be used once its object has been
  // destroyed and frames have run.
  EXPECT_EQ(ActiveRoutineCount(), 0u);
}

TEST_F(RoutineTest, AnOwnerDestroyedInsideItsRoutineFinishesTheStepSafely) {
  // The log belongs to the destroyed component, so it has to be read before the frames below run.
  std::vector<std::string>* log = &runner->log;
  StartRoutine(runner, runner->DestroysOwner());
  // The component's memory lives until the frame ends, so the step completed.
  EXPECT_EQ(*log, (std::vector<std::string>{"before", "after"}));
  // Already zero before any frame runs, although the routine's last act was to wait for the next
  // frame.
  EXPECT_EQ(ActiveRoutineCount(), 0u);
  Frames(2);
}

TEST_F(RoutineTest, StartingOnASwitchedOffObjectStartsNothing) {
  runner->gameObject()->SetActive(false);
  RoutineHandle h = StartRoutine(runner, runner->Immediate());
  // The empty log shows that not even the first step ran, and the handle is false, unlike that of
  // a routine that started and ended at once.
  EXPECT_FALSE(h);
  EXPECT_TRUE(runner->log.empty());
}

}  // namespace
