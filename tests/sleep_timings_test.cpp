// The game's own timers across a sleep of the window's loop (the loop run on a made-up clock,
// as the window runs it): timed actions, the interstitial pacing countdown, the app-open ad's
// expiry and a whole level with its hops, win routine and end screen fire at the frame at which
// they fire with a frame every 1/60 s, and a tap that ends a sleep starts its hop in its own
// frame, while the sleeping loop runs only a few frames for real.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BaseLibs/AdManager.h"
#include "BaseLibs/AdmobManager.h"
#include "Scripts/screens/BlinkMessage.h"
#include "Scripts/screens/EndScreen.h"
#include "Scripts/screens/PlayScreen.h"
#include "Scripts/support/CoroutineUtils.h"
#include "engine/ui.h"
#include "sdk/ad_overlay.h"
#include "sdk/clock.h"
#include "support/fake_ad_network.h"
#include "support/game_fixture.h"
#include "support/services_env.h"
#include "support/simulated_loop.h"

namespace {

using namespace std::chrono_literals;
using services_test::ServicesEnv;
using test_loop::SimulatedLoop;

constexpr float kStep = 1.0f / 60.0f;

class Owner : public engine::Component {};

class SleepTimings : public ServicesEnv {};

// Frames at which each callback ran (frames done before it).
using FrameList = std::vector<uint64_t>;

TEST_F(SleepTimings, TimedActionsFireOnTheirFrames) {
  // A 3 s delay and the blink's repeat of 0.15 s that stops itself at its tenth run, started
  // 2 s into a still stretch.
  struct Run {
    FrameList delay, repeat;
    CoroutineActionRef repeatAction;
  };
  auto start = [](Run& r) {
    auto* owner = engine::World::Get().persistentScene()->CreateGameObject("Owner")->AddComponent<Owner>();
    CoroutineUtils::Delay(owner, 3.0f, [&r] { r.delay.push_back(engine::Time::frameCount); });
    r.repeatAction = CoroutineUtils::Repeat(owner, 0.15f, [&r] {
      r.repeat.push_back(engine::Time::frameCount);
      if (r.repeat.size() == 10) r.repeatAction->Stop();
    });
  };
  constexpr uint64_t kStart = 120, kEnd = 600;
  Run frameByFrame;
  engine::RunHeadless(kStart, kStep);
  start(frameByFrame);
  engine::RunHeadless(kEnd - kStart, kStep);
  ASSERT_EQ(frameByFrame.delay.size(), 1u);
  ASSERT_EQ(frameByFrame.repeat.size(), 10u);

  engine::World::Get().Reset();
  Run asleep;
  SimulatedLoop loop;
  loop.events.push_back({SimulatedLoop::AtSlot(kStart), [&] { start(asleep); }});
  loop.RunUntilFrame(kEnd);
  EXPECT_EQ(asleep.delay, frameByFrame.delay);
  EXPECT_EQ(asleep.repeat, frameByFrame.repeat);
  EXPECT_LT(loop.framesRun, 30) << "the loop did not sleep between the callbacks";
}

// The interstitial pacing counts 180 s of frame time, also while the loop sleeps: asked one
// frame before the interval ends the ad is skipped, one frame after it is shown, and the
// countdown reads what frame-by-frame running gives.
TEST_F(SleepTimings, TheInterstitialIntervalEndsOnItsFrameAfterASleep) {
  AdManager* ads = nullptr;
  FakeAdNetwork* network = nullptr;
  auto make = [&] {
    engine::World::Get().RegisterScene("SleepAds", [&](engine::Scene& s) {
      engine::GameObject* go = s.CreateGameObject("AdManager");
      ads = go->AddComponent<AdManager>();
      network = go->AddComponent<FakeAdNetwork>();
    });
    engine::World::Get().LoadSceneNow("SleepAds");
    ads->Init(false);
    network->initCompleted();
    network->interstitialReady = true;
    engine::RunFrame(kStep);
    ads->ShowInterstitial();  // the countdown starts at 0: shown at once
    ASSERT_EQ(network->CountOf("ShowInterstitial"), 1);
  };
  const uint64_t from = 180 * 60 - 1;  // frames after the first show
  make();
  const uint64_t shownAt = engine::Time::frameCount;
  std::vector<float> remaining;
  std::vector<int> shows;
  engine::RunHeadless(from, kStep);
  remaining.push_back(ads->RemainingDelayShowInterstitial());
  ads->ShowInterstitial();
  shows.push_back(network->CountOf("ShowInterstitial"));
  engine::RunHeadless(2, kStep);
  remaining.push_back(ads->RemainingDelayShowInterstitial());
  ads->ShowInterstitial();
  shows.push_back(network->CountOf("ShowInterstitial"));
  ASSERT_EQ(shows, (std::vector<int>{1, 2})) << "frame by frame";

  engine::World::Get().Reset();
  make();
  ASSERT_EQ(engine::Time::frameCount, shownAt);
  SimulatedLoop loop;
  std::vector<float> asleepRemaining;
  std::vector<int> asleepShows;
  auto ask = [&] {
    asleepRemaining.push_back(ads->RemainingDelayShowInterstitial());
    ads->ShowInterstitial();
    asleepShows.push_back(network->CountOf("ShowInterstitial"));
  };
  loop.events.push_back({SimulatedLoop::AtSlot(from), ask});
  loop.events.push_back({SimulatedLoop::AtSlot(from + 2), ask});
  loop.RunUntilFrame(shownAt + from + 10);
  EXPECT_EQ(asleepShows, shows);
  EXPECT_EQ(asleepRemaining, remaining);
  EXPECT_LT(loop.framesRun, 12) << "the loop did not sleep through the interval";
}

// An app-open ad counts as available for 4 hours of the wall clock after it loaded: a return
// from the background after a sleep of nearly 4 hours shows it, one after a little more loads a
// new one. The game's frame count went on as if every frame had run.
TEST_F(SleepTimings, TheAppOpenAdExpiresOnTheWallClockAcrossASleep) {
  struct Case {
    const char* name;
    std::chrono::seconds resumeAfterLoad;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"a second before the 4 hours", 4h - 1s, true},
      {"a second after the 4 hours", 4h + 1s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sdk::Clock::TimePoint base = sdk::Clock::TimePoint{} + 1000h;
    sdk::Clock::SetNowForTesting(base);
    sdk::AppSettings::Mutable().enableAppOpenAd = true;
    engine::World::Get().RegisterScene("SleepAppOpen", [](engine::Scene& s) {
      const sdk::AppSettings& settings = sdk::AppSettings::Get();
      engine::GameObject* go = s.CreateGameObject("AdManager");
      AdManager* ads = go->AddComponent<AdManager>();
      ads->enableBanner = false;
      ads->enableInterstitial = false;
      ads->enableAppOpenAd = true;
      AdmobManager* admob = go->AddComponent<AdmobManager>();
      admob->androidAppOpenAdId = settings.android.appOpen;
    });
    engine::World::Get().LoadSceneNow("SleepAppOpen");
    std::optional<sdk::Clock::TimePoint> loadedAt;
    const int watch = engine::Log::AddSink([&](const engine::LogLine& l) {
      if (l.text == "App open ad loaded" && !loadedAt) loadedAt = sdk::Clock::Now();
    });
    AdManager::Instance()->Init(false);

    SimulatedLoop loop;
    // The wall clock moves with the loop's.
    loop.beforeFrame = [&](double clock) {
      sdk::Clock::SetNowForTesting(base + std::chrono::duration_cast<sdk::Clock::TimePoint::duration>(
                                              std::chrono::duration<double>(clock)));
    };
    loop.RunUntilFrame(600);
    ASSERT_TRUE(loadedAt) << Dump();
    const double resume =
        std::chrono::duration<double>(*loadedAt - base).count() + static_cast<double>(c.resumeAfterLoad.count());
    loop.PauseAndResume(resume - 1.0, resume);
    const int before = static_cast<int>(lines.size());
    const int runBefore = loop.framesRun;
    const uint64_t frames = static_cast<uint64_t>(resume * 60.0) + 120;
    loop.RunUntilFrame(frames);
    engine::Log::RemoveSink(watch);
    EXPECT_EQ(engine::Time::frameCount, frames);
    EXPECT_LT(loop.framesRun - runBefore, 30) << "the loop did not sleep through the hours";
    EXPECT_GE(Index("Show app open ad on foreground", before), 0) << Dump();
    EXPECT_EQ(Index("Showing app open ad.", before) >= 0, c.shown) << Dump();
    EXPECT_EQ(Index("App open ad is not ready yet.", before) >= 0, !c.shown) << Dump();
    EXPECT_EQ(sdk::AdOverlay::IsShowing(), c.shown);
    TearDown();
    SetUp();
  }
}

// A whole level through the sleeping loop: still for 2 s, a tap, another a second later, then
// the hops, the shrink, "COMPLETED", the 2 s wait and the end screen with its count-up. Every
// step shows at the frame it shows frame by frame, and each tap's hop starts in the tap's own
// frame.
class SleepLevel : public GameFixture {};

TEST_F(SleepLevel, ALevelPlayedThroughSleepsKeepsEveryFrame) {
  struct Seen {
    std::optional<uint64_t> hop0, hop1, left0, left1, completed, endScreen, counted;
    bool operator==(const Seen&) const = default;
  };
  constexpr uint64_t kTap0 = 120, kTap1 = 180, kEnd = 900;  // frames after the play started
  auto play = [&](bool asleep, int* framesRun) {
    engine::World::Get().Reset();
    GameManager* gm = PlayBoard({0, 0, 1, 3, 0, 2, 1, 0});  // two tiles in a column, both facing out
    EXPECT_EQ(gm->gameState, GameState::Play);
    const uint64_t f0 = engine::Time::frameCount;
    Hexagon* t0 = TileAt(0);
    Hexagon* t1 = TileAt(1);
    const glm::vec3 rest0 = t0->transform()->position(), rest1 = t1->transform()->position();
    Seen seen;
    // Looked at after each frame that runs: frames slept through change nothing.
    engine::SetFrameHooks({nullptr, [&] {
                             const uint64_t f = engine::Time::frameCount - 1 - f0;  // this frame's slot
                             auto mark = [f](std::optional<uint64_t>& at, bool now) {
                               if (now && !at) at = f;
                             };
                             mark(seen.hop0, t0->transform()->position() != rest0);
                             mark(seen.hop1, t1->transform()->position() != rest1);
                             mark(seen.left0, !t0->gameObject()->activeSelf());
                             mark(seen.left1, !t1->gameObject()->activeSelf());
                             mark(seen.completed, gm->playScreen->blinkMessage->text->text == "COMPLETED");
                             mark(seen.endScreen, gm->endScreen->gameObject()->activeSelf());
                             mark(seen.counted, seen.endScreen && gm->endScreen->scoreText->text == "SCORE: 20");
                           }});
    if (!asleep) {
      engine::RunHeadless(kTap0, kStep);
      TapCell(0);
      engine::RunHeadless(kTap1 - kTap0, kStep);
      TapCell(1);
      engine::RunHeadless(kEnd - kTap1, kStep);
    } else {
      SimulatedLoop loop;
      loop.events.push_back({SimulatedLoop::AtSlot(kTap0), [] { TapCell(0); }});
      loop.events.push_back({SimulatedLoop::AtSlot(kTap1), [] { TapCell(1); }});
      loop.RunUntilFrame(f0 + kEnd);
      *framesRun = loop.framesRun;
    }
    engine::SetFrameHooks({});
    return seen;
  };
  int framesRun = 0;
  const Seen frameByFrame = play(false, nullptr);
  ASSERT_TRUE(frameByFrame.counted) << "the level did not reach its end screen's count";
  EXPECT_EQ(frameByFrame.hop0, kTap0) << "tap to first hop: 0 frames";
  EXPECT_EQ(frameByFrame.hop1, kTap1);
  const Seen asleep = play(true, &framesRun);
  EXPECT_EQ(asleep.hop0, frameByFrame.hop0);
  EXPECT_EQ(asleep.hop1, frameByFrame.hop1);
  EXPECT_EQ(asleep.left0, frameByFrame.left0);
  EXPECT_EQ(asleep.left1, frameByFrame.left1);
  EXPECT_EQ(asleep.completed, frameByFrame.completed);
  EXPECT_EQ(asleep.endScreen, frameByFrame.endScreen);
  EXPECT_EQ(asleep.counted, frameByFrame.counted);
  EXPECT_LT(framesRun, static_cast<int>(kEnd) - 100) << "the loop never slept";
}

}  // namespace
