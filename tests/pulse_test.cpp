// The pulse effects: a sinusoidal swing around the resting scale and a stop that lets the
// cycle finish at exactly that scale. Both components are held to the same cases.
#include <algorithm>

#include <gtest/gtest.h>

#include "Scripts/screens/SineScale.h"
#include "Scripts/screens/UISineScale.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/ui.h"

using namespace engine;

namespace {

// Sixty of these steps add up to one second, which at the default speed is one full cycle. Frame
// indices below are therefore read as sixtieths of a second, with index 14 closing the fifteenth
// frame.
constexpr float kFrame = 1.0f / 60.0f;
const glm::vec3 kRest{2.0f, 2.0f, 2.0f};

template <class Pulse>
class PulseTest : public testing::Test {
 protected:
  // Both pointers are set by Make, so a test has to call it before it touches either one. The
  // fixture never deletes them.
  Pulse* pulse = nullptr;
  Transform* target = nullptr;

  void SetUp() override {
    InitEngine();
    World::Get().Reset();
    World::Get().RegisterScene("Pulse", [](Scene&) {});
    World::Get().LoadSceneNow("Pulse");
  }
  void TearDown() override { World::Get().Reset(); }

  // The order matters: the resting scale is set before the component starts, because the pulse
  // captures whatever scale it finds then, and the startOnAwake choice must be in place before
  // that first frame too.
  void Make(bool startOnAwake) {
    GameObject* go = World::Get().activeScene()->CreateGameObject("pulsing");
    go->AddComponent<RectTransform>();
    go->transform()->set_localScale(kRest);
    pulse = go->AddComponent<Pulse>();
    pulse->startOnAwake = startOnAwake;
    target = go->transform();
    RunFrame(0.0f);  // Start: takes its transform and resting scale
  }
  float Ratio() const { return target->localScale().x / kRest.x; }
};

using PulseTypes = testing::Types<SineScale, UISineScale>;
TYPED_TEST_SUITE(PulseTest, PulseTypes);

TYPED_TEST(PulseTest, DefaultsSwingTenPercentEachWayOncePerSecondStartingUpwards) {
  this->Make(true);
  EXPECT_EQ(this->pulse->originScale, kRest);
  float lo = 10.0f, hi = 0.0f;
  float first = 0.0f;
  for (int i = 0; i < 60; ++i) {
    RunFrame(kFrame);
    if (i == 0) first = this->Ratio();
    lo = std::min(lo, this->Ratio());
    hi = std::max(hi, this->Ratio());
    if (i == 14) {
      EXPECT_NEAR(this->Ratio(), 1.1f, 1e-3f) << "the top at a quarter second";
    }
    if (i == 44) {
      EXPECT_NEAR(this->Ratio(), 0.9f, 1e-3f) << "the bottom at three quarters";
    }
  }
  EXPECT_GT(first, 1.0f);
  EXPECT_NEAR(hi, 1.1f, 1e-3f);
  EXPECT_NEAR(lo, 0.9f, 1e-3f);
  EXPECT_TRUE(this->pulse->isStarting) << "keeps pulsing cycle after cycle";
  // After about one cycle, float rounding may leave the angle just short of 2 pi or just past the
  // wrap. Only the range is checked, which holds in both cases.
  EXPECT_GE(this->pulse->angle, 0.0f);
  EXPECT_LT(this->pulse->angle, this->pulse->twoPI);
}

TYPED_TEST(PulseTest, WithoutStartOnAwakeItRestsUntilStarted) {
  this->Make(false);
  for (int i = 0; i < 20; ++i) RunFrame(kFrame);
  EXPECT_EQ(this->target->localScale(), kRest);
  this->pulse->StartEffect();
  RunFrame(kFrame);
  EXPECT_GT(this->Ratio(), 1.0f);
}

TYPED_TEST(PulseTest, AStopWaitsForTheEndOfTheCycleAndRestsExactlyAtTheRestingScale) {
  this->Make(true);
  for (int i = 0; i < 10; ++i) RunFrame(kFrame);
  int stopped = 0;
  this->pulse->StopEffect([&] { ++stopped; });
  // 10 + 48 frames make 58 of the 60 in a cycle, so the stop must still be pending. The four
  // frames that follow reach 62 and cross the end.
  for (int i = 0; i < 48; ++i) RunFrame(kFrame);  // to just before one second
  EXPECT_EQ(stopped, 0);
  EXPECT_TRUE(this->pulse->isStarting);
  for (int i = 0; i < 4; ++i) RunFrame(kFrame);
  EXPECT_EQ(stopped, 1);
  EXPECT_FALSE(this->pulse->isStarting);
  EXPECT_EQ(this->target->localScale(), kRest) << "exactly, not nearly";
  for (int i = 0; i < 30; ++i) RunFrame(kFrame);
  EXPECT_EQ(this->target->localScale(), kRest);
  EXPECT_EQ(stopped, 1);
}

TYPED_TEST(PulseTest, AStopWhileIdleDoesNothingAndTheNextStartClearsIt) {
  this->Make(false);
  int stopped = 0;
  this->pulse->StopEffect([&] { ++stopped; });
  this->pulse->StartEffect();
  EXPECT_FALSE(this->pulse->isWaitStop);
  // 130 frames cover more than two cycles, so a stop left over from the idle call would have fired
  // at a cycle end by now.
  for (int i = 0; i < 130; ++i) RunFrame(kFrame);
  EXPECT_EQ(stopped, 0);
  EXPECT_TRUE(this->pulse->isStarting);
}

TYPED_TEST(PulseTest, AVeryLongFrameEndsTheCycleOrWrapsByOneCycle) {
  this->Make(true);
  RunFrame(1.25f);  // past 2 pi in one step
  // 1.25 s turns the angle by 2.5 pi. Taking off one cycle leaves 0.5 pi, a quarter turn, where
  // the swing is at its top.
  EXPECT_NEAR(this->pulse->angle, this->pulse->twoPI * 0.25f, 1e-4f);
  EXPECT_NEAR(this->Ratio(), 1.1f, 1e-4f);

  int stopped = 0;
  this->pulse->StopEffect([&] { ++stopped; });
  // With a stop pending, the same kind of overshoot, from 0.5 pi to 2.5 pi, is not wrapped. The
  // angle drops to 0 and the scale goes back to rest.
  RunFrame(1.0f);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(this->pulse->angle, 0.0f);
  EXPECT_EQ(this->target->localScale(), kRest);
}

}  // namespace
