// The ad facade over a recording network: the order in which formats start, interstitial
// pacing in frame time, loads on demand, and the rewarded answer in either event order.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BaseLibs/AdManager.h"
#include "BaseLibs/IAdNetwork.h"
#include "engine/core.h"
#include "sdk/analytics_store.h"
#include "support/fake_ad_network.h"
#include "support/services_env.h"

namespace {

using services_test::ServicesEnv;

// Each test loads a scene that holds the ad facade beside a fake network recording every call,
// then plays the network's part by hand: it sets the ready flags, fires the callbacks the facade
// has registered and compares the recorded calls. Make comes first, because both pointers are null
// until the scene is built, and InitAndComplete follows where the formats must have been started.
// Tests that loop over cases run TearDown and SetUp themselves, so that each case begins in a new
// environment.
class AdFacade : public ServicesEnv {
 protected:
  // The facade and its network on one object, as the start scene places them.
  void Make(std::function<void(AdManager&)> configure = nullptr) {
    // The builder keeps its own copy of configure. The switches are set after the facade is added
    // but before the network exists, so the facade cannot have found its network while it was
    // being added.
    engine::World::Get().RegisterScene("AdFacadeTest", [this, configure](engine::Scene& s) {
      engine::GameObject* go = s.CreateGameObject("AdManager");
      ads = go->AddComponent<AdManager>();
      if (configure) configure(*ads);
      network = go->AddComponent<FakeAdNetwork>();
    });
    // The builder runs inside this call, so ads and network can be used as soon as Make returns.
    engine::World::Get().LoadSceneNow("AdFacadeTest");
  }
  void InitAndComplete(bool inReview = false) {
    ads->Init(inReview);
    // Calling an empty std::function throws, so a facade that registered no handler is reported
    // here instead.
    ASSERT_TRUE(network->initCompleted);
    network->initCompleted();
    // The start-up calls are dropped, so later counts begin at 0 although completion has already
    // loaded an interstitial.
    network->calls.clear();
  }

  AdManager* ads = nullptr;
  FakeAdNetwork* network = nullptr;
};

TEST_F(AdFacade, InitRegistersItsHandlerBeforeStartingTheNetworkAndPassesTheFlag) {
  for (bool inReview : {false, true}) {
    Make();
    ads->Init(inReview);
    // The handler has to come first: a network that completes inside Init would otherwise have
    // nobody to tell, and no format would start.
    EXPECT_EQ(network->calls, (std::vector<std::string>{"OnInitCompleted", inReview ? "Init(true)" : "Init(false)"}));
    // The test framework runs these two only once around the whole test. The last SetUp of the
    // loop is matched by the framework's own TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(AdFacade, CompletionStartsTheEnabledFormatsInOrder) {
  struct Case {
    const char* name;
    bool banner, interstitial, rewarded, appOpen;
    std::vector<std::string> calls;
  };
  // An enabled format adds its whole group of calls and a disabled one adds nothing; the groups
  // keep the order banner, interstitial, rewarded, app-open. Within a group the event handlers are
  // registered before the load, so an event of the first ad already finds them.
  const std::vector<Case> cases = {
      {"defaults", true, true, false, false,
       {"InitBanner", "LoadBanner", "ShowBanner", "InitInterstitial", "OnInterstitialClosed", "LoadInterstitial"}},
      {"all on", true, true, true, true,
       {"InitBanner", "LoadBanner", "ShowBanner", "InitInterstitial", "OnInterstitialClosed", "LoadInterstitial",
        "InitRewarded", "OnUserEarnedReward", "OnRewardedClosed", "LoadRewarded", "InitAppOpenAd", "LoadAppOpenAd"}},
      {"rewarded and app-open only", false, false, true, true,
       {"InitRewarded", "OnUserEarnedReward", "OnRewardedClosed", "LoadRewarded", "InitAppOpenAd", "LoadAppOpenAd"}},
      {"all off", false, false, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The switches are left untouched here, so this row checks the values a new facade starts
    // with; its four flags in the table are not applied.
    if (std::string(c.name) == "defaults")
      Make();  // the construction defaults
    else
      Make([&](AdManager& a) {
        a.enableBanner = c.banner;
        a.enableInterstitial = c.interstitial;
        a.enableRewarded = c.rewarded;
        a.enableAppOpenAd = c.appOpen;
      });
    ads->Init(false);
    // This drops OnInitCompleted and Init, leaving only what completion itself causes.
    network->calls.clear();
    network->initCompleted();
    EXPECT_EQ(network->calls, c.calls);
    TearDown();
    SetUp();
  }
}

TEST_F(AdFacade, EachClosedInterstitialLoadsTheNext) {
  Make();
  InitAndComplete();
  network->interstitialClosed();
  // No show comes between the two events, so the load hangs on the closing alone. The load made at
  // completion was cleared, hence 2 and not 3.
  network->interstitialClosed();
  EXPECT_EQ(network->CountOf("LoadInterstitial"), 2);
}

TEST_F(AdFacade, InterstitialsArePacedByFrameTime) {
  Make();
  InitAndComplete();
  network->interstitialReady = true;

  ads->ShowInterstitial();  // the countdown starts at 0: shown at once
  EXPECT_EQ(network->CountOf("ShowInterstitial"), 1);
  // Showing an ad sets the countdown to the full interval.
  EXPECT_FLOAT_EQ(ads->RemainingDelayShowInterstitial(), 180.0f);

  // 170 s are left, so the ready ad is held back and the skip is logged.
  Seconds(10.0);
  ads->ShowInterstitial();
  EXPECT_EQ(network->CountOf("ShowInterstitial"), 1);
  EXPECT_EQ(Count("Skip show interstitial by interval"), 1);

  Seconds(169.0);  // 179 s in all
  ads->ShowInterstitial();
  EXPECT_EQ(network->CountOf("ShowInterstitial"), 1);

  // 180.1 s after the first show. The extra tenth keeps rounding in the summed frame times from
  // deciding the result.
  Seconds(1.1);
  ads->ShowInterstitial();
  EXPECT_EQ(network->CountOf("ShowInterstitial"), 2);
  // The two skips are the requests at 10 s and at 179 s.
  EXPECT_EQ(Count("Skip show interstitial by interval"), 2);
}

// The remote config's tuning, member by member; with none of it the pacing above holds.
TEST_F(AdFacade, ConfigTuningPacesInterstitialsAsItSays) {
  // Rewarded is off by default, and its closed handler is only registered at completion when it is
  // on; the last part of this test fires that handler.
  Make([](AdManager& a) { a.enableRewarded = true; });
  InitAndComplete();
  network->interstitialReady = true;
  network->rewardedReady = true;

  // First seconds: only in the install's first session (this fresh data folder's).
  sdk::AnalyticsStore::LogEvent("session_start");
  ASSERT_TRUE(sdk::AnalyticsStore::isFirstSession());
  // The limit is compared with the running game time, not with the moment SetTuning is called.
  // Adding 60 to the current time leaves 60 s to wait however long the process has already run.
  const double start = engine::Time::time;
  ads->SetTuning({std::nullopt, std::nullopt, static_cast<float>(start + 60.0), std::nullopt});
  ads->ShowInterstitial(1);
  EXPECT_EQ(network->CountOf("ShowInterstitial"), 0);
  EXPECT_EQ(Count("Skip show interstitial in the first seconds"), 1);
  // One second past the limit. The countdown has been at 0 all along, so only the first-seconds
  // rule held the ad back.
  Seconds(61.0);
  ads->ShowInterstitial(1);
  EXPECT_EQ(network->CountOf("ShowInterstitial"), 1);
  // This outlasts the 180 s started by the show just above, so a skip in the next part can only
  // come from the level rule.
  Seconds(181.0);

  // First level: nothing below it; the countdown is not started by a skip.
  ads->SetTuning({std::nullopt, 3, std::nullopt, std::nullopt});
  ads->ShowInterstitial(2);
  EXPECT_EQ(network->CountOf("ShowInterstitial"), 1);
  EXPECT_EQ(Count("Skip show interstitial before the first level"), 1);
  // Level 3 is the first one allowed. It is shown in the same frame as the skip at level 2, which
  // it could not be had the skip started the countdown.
  ads->ShowInterstitial(3);
  EXPECT_EQ(network->CountOf("ShowInterstitial"), 2);

  // Interval: the config's replaces the scene's 180 s.
  ads->SetTuning({30.0f, std::nullopt, std::nullopt, std::nullopt});
  // The running countdown was started at 180 s, before the new interval was set, so the wait
  // covers that longer time.
  Seconds(181.0);
  ads->ShowInterstitial(5);
  EXPECT_EQ(network->CountOf("ShowInterstitial"), 3);
  EXPECT_FLOAT_EQ(ads->RemainingDelayShowInterstitial(), 30.0f);

  // A closed rewarded video restarts the countdown only when asked to.
  Seconds(31.0);
  // 31 s have used up the 30 s countdown, so a restart by the rewarded video would be visible. The
  // handler must exist before it is called.
  ASSERT_TRUE(network->rewardedClosed);
  ads->SetTuning({30.0f, std::nullopt, std::nullopt, false});
  ads->ShowRewarded(nullptr);
  network->rewardedClosed();
  // The comparison allows for a countdown that has run past 0.
  EXPECT_LE(ads->RemainingDelayShowInterstitial(), 0.0f);
  ads->SetTuning({30.0f, std::nullopt, std::nullopt, true});
  ads->ShowRewarded(nullptr);
  network->rewardedClosed();
  EXPECT_FLOAT_EQ(ads->RemainingDelayShowInterstitial(), 30.0f);
}

// The 180 s interval at its edge: one frame before it ends the ad is still skipped, one frame
// after it is shown.
TEST_F(AdFacade, TheIntervalEndsAtOneHundredEightySecondsToTheFrame) {
  Make();
  InitAndComplete();
  network->interstitialReady = true;
  ads->ShowInterstitial();
  ASSERT_EQ(network->CountOf("ShowInterstitial"), 1);

  // 10799 frames at 60 a second, which leaves one frame of the interval.
  Frames(180 * 60 - 1);
  ads->ShowInterstitial();
  EXPECT_EQ(network->CountOf("ShowInterstitial"), 1) << "shown before the interval ended";
  // Two frames lead from one before the edge to one after it. The frame on the edge itself is not
  // tested, since rounding could put it on either side.
  Frames(2);
  ads->ShowInterstitial();
  EXPECT_EQ(network->CountOf("ShowInterstitial"), 2) << "not shown once the interval ended";
}

TEST_F(AdFacade, ANotReadyInterstitialIsLoadedOnDemandAndLeavesTheCountdownAlone) {
  Make();
  InitAndComplete();
  network->interstitialReady = true;
  ads->ShowInterstitial();
  Seconds(30.0);
  // About 150 s are left, so the next request would also be refused by the interval.
  const float running = ads->RemainingDelayShowInterstitial();

  network->interstitialReady = false;
  network->calls.clear();
  lines.clear();
  ads->ShowInterstitial();
  // Readiness is looked at before the interval: the request made during the countdown leads to a
  // load and not to a logged skip.
  EXPECT_EQ(network->calls, (std::vector<std::string>{"LoadInterstitial"}));
  EXPECT_TRUE(lines.empty());  // the facade says nothing
  EXPECT_FLOAT_EQ(ads->RemainingDelayShowInterstitial(), running);
}

TEST_F(AdFacade, SwitchedOffFormatsIgnoreRequests) {
  Make([](AdManager& a) {
    a.enableBanner = a.enableInterstitial = a.enableRewarded = a.enableAppOpenAd = false;
  });
  // Both ads are ready, so only the switches can stop the requests. Init is not called, so a
  // recorded call could only come from the requests below.
  network->interstitialReady = network->rewardedReady = true;
  int answers = 0;
  ads->ShowInterstitial();
  ads->ShowBanner();
  ads->ShowAppOpenAdIfAvailable();
  ads->ShowRewarded([&](RewardedStatus) { ++answers; });
  EXPECT_TRUE(network->calls.empty());
  // With rewarded switched off the callback is not called at all, not even with AdNotAvailable; a
  // caller must not wait for it.
  EXPECT_EQ(answers, 0);
  EXPECT_TRUE(ads->IsRewardedAvailable());  // what the network says, whatever the switch
}

TEST_F(AdFacade, RewardedAnswersByTheOrderOfTheNetworksEvents) {
  struct Case {
    const char* name;
    bool ready;
    std::vector<std::string> events;  // "earned", "closed"
    std::vector<RewardedStatus> answers;
    std::vector<std::string> calls;   // network calls from ShowRewarded on
  };
  // The closed event gives the answer and the earned event only changes what that answer will be.
  // A reward that arrives after closing is therefore too late and adds no second answer, and one
  // without a closing leaves the caller waiting.
  const std::vector<Case> cases = {
      {"no ad", false, {}, {RewardedStatus::AdNotAvailable}, {"LoadRewarded"}},
      {"earned, then closed", true, {"earned", "closed"}, {RewardedStatus::UserEarnedReward},
       {"ShowRewarded", "LoadRewarded"}},
      {"closed, then earned", true, {"closed", "earned"}, {RewardedStatus::UserCancel}, {"ShowRewarded", "LoadRewarded"}},
      {"closed without reward", true, {"closed"}, {RewardedStatus::UserCancel}, {"ShowRewarded", "LoadRewarded"}},
      {"not closed yet", true, {"earned"}, {}, {"ShowRewarded"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make([](AdManager& a) { a.enableRewarded = true; });
    InitAndComplete();
    network->rewardedReady = c.ready;
    std::vector<RewardedStatus> answers;
    // It stays -1 until an answer comes. The count taken inside the callback shows whether the
    // load was requested before the caller heard the result.
    int loadsWhenAnswered = -1;
    ads->ShowRewarded([&](RewardedStatus s) {
      answers.push_back(s);
      loadsWhenAnswered = network->CountOf("LoadRewarded");
    });
    if (!c.ready) {
      // This is checked before any event is fired, so the answer must have come from ShowRewarded
      // itself.
      EXPECT_EQ(answers.size(), 1u);  // answered inside the call
    }
    for (const std::string& e : c.events) (e == "earned" ? network->earnedReward : network->rewardedClosed)();
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(network->calls, c.calls);
    if (!answers.empty()) {
      EXPECT_EQ(loadsWhenAnswered, 1);  // the next ad is asked for first
    }
    TearDown();
    SetUp();
  }
}

TEST_F(AdFacade, EachRewardedShowStartsWithoutTheEarlierReward) {
  Make([](AdManager& a) { a.enableRewarded = true; });
  InitAndComplete();
  network->rewardedReady = true;
  std::vector<RewardedStatus> answers;
  ads->ShowRewarded([&](RewardedStatus s) { answers.push_back(s); });
  network->earnedReward();
  network->rewardedClosed();
  // The second show is closed without a reward. Had the first one's reward been kept, the answer
  // would be UserEarnedReward twice.
  ads->ShowRewarded([&](RewardedStatus s) { answers.push_back(s); });
  network->rewardedClosed();
  EXPECT_EQ(answers, (std::vector<RewardedStatus>{RewardedStatus::UserEarnedReward, RewardedStatus::UserCancel}));
}

TEST_F(AdFacade, BeforeTheNetworkCompletesRewardedIsNotAvailableAtOnce) {
  Make([](AdManager& a) { a.enableRewarded = true; });
  // Without completion no rewarded handler is registered, so no later event could answer the
  // request; the answer has to come inside the call.
  ads->Init(false);  // never completes
  std::vector<RewardedStatus> answers;
  ads->ShowRewarded([&](RewardedStatus s) { answers.push_back(s); });
  EXPECT_EQ(answers, (std::vector<RewardedStatus>{RewardedStatus::AdNotAvailable}));
  // An empty callback: only the load request.
  network->calls.clear();
  // The null becomes an empty std::function, which would throw if called, so the facade has to
  // test it before answering.
  ads->ShowRewarded(nullptr);
  EXPECT_EQ(network->calls, (std::vector<std::string>{"LoadRewarded"}));
}

}  // namespace
