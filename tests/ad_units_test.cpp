// The four ad units on the ads stand-in: load, show and close sequences with their log lines,
// load failures, the rewarded countdown, the app-open expiry, impressions and the banner.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "BaseLibs/AdmobAppOpenAd.h"
#include "BaseLibs/AdmobBanner.h"
#include "BaseLibs/AdmobInterstitial.h"
#include "BaseLibs/AdmobRewarded.h"
#include "BaseLibs/FirebaseManager.h"
#include "engine/input.h"
#include "engine/resources.h"
#include "sdk/ad_overlay.h"
#include "sdk/analytics_store.h"
#include "sdk/clock.h"
#include "support/services_env.h"

namespace {

using namespace std::chrono_literals;
using sdk::AdOverlay;
using services_test::ServicesEnv;

class AdUnits : public ServicesEnv {
 public:
  void SetUp() override {
    ServicesEnv::SetUp();
    // The scene callback fills holder during LoadSceneNow, so holder is usable as soon as SetUp
    // returns; Unit() depends on that.
    engine::World::Get().RegisterScene("AdUnitsTest", [this](engine::Scene& s) { holder = s.CreateGameObject("Ads"); });
    engine::World::Get().LoadSceneNow("AdUnitsTest");
  }
  // Adds a new component on each call and does not load, so a test can set its callbacks first.
  // The id has to be non-empty for a load to succeed; the failure table passes an empty one on
  // purpose.
  template <class T>
  T* Unit(const std::string& id = "test-unit") {
    T* unit = holder->AddComponent<T>();
    unit->Init(id);
    return unit;
  }
  // Gives up after 300 frames and returns false. It searches the whole captured log, so a line
  // left from an earlier load satisfies it at once; clear the log before waiting for a second load
  // of the same format.
  bool Loaded(const std::string& line) { return FramesUntil([&] { return Has(line); }, 300); }
  // A rewarded ad has no close button until its countdown ends, so this waits for one, up to 1200
  // frames. The two frames after the tap let the closed callbacks run before the caller checks
  // them. A failed ASSERT leaves just this helper, and the test goes on.
  void CloseAd() {
    ASSERT_TRUE(FramesUntil([] { return AdOverlay::CloseButtonScreenPoint().has_value(); }, 1200));
    engine::Input::SimulateTap(*AdOverlay::CloseButtonScreenPoint());
    Frames(2);
  }
  // The first line with the prefix decides. No match also gives false, so a test expecting false
  // needs Has() beside it to prove the line was logged at all.
  bool IsError(const std::string& prefix) const {
    for (const auto& l : lines)
      if (l.text.rfind(prefix, 0) == 0) return l.level == engine::LogLevel::Error;
    return false;
  }

  engine::GameObject* holder = nullptr;
};

TEST_F(AdUnits, InterstitialShowsClosesAndIsReplacedByTheNextLoad) {
  auto* unit = Unit<AdmobInterstitial>();
  int hooks = 0, closes = 0;
  unit->OnBeforeShowAd([&] { ++hooks; });
  // Loading from inside the closed handler is what puts the last two lines of the expected
  // sequence there: a new load first destroys the ad it replaces.
  unit->OnInterstitialClosed([&] {
    ++closes;
    unit->LoadAd();  // what the facade does
  });
  EXPECT_FALSE(unit->IsInterstitialAvailable());
  unit->LoadAd();
  ASSERT_TRUE(Loaded("Interstitial ad loaded"));
  EXPECT_TRUE(unit->IsInterstitialAvailable());

  unit->ShowAd();
  // No frame has run since ShowAd, so the hook and the overlay both have to act within that call.
  EXPECT_EQ(hooks, 1);
  EXPECT_TRUE(AdOverlay::IsShowing());
  EXPECT_FALSE(unit->IsInterstitialAvailable());  // a shown ad cannot be shown again
  CloseAd();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(AdOverlay::IsShowing());
  ExpectInOrder({"Loading interstitial ad.", "Interstitial ad loaded", "Showing interstitial ad.",
                 "Interstitial ad full screen content opened.", "Interstitial ad full screen content closed.",
                 "Destroying interstitial ad.", "Loading interstitial ad."});
}

TEST_F(AdUnits, ShowingWithNothingReadyLogsAndSkipsTheHook) {
  struct Case {
    const char* line;
    // The app-open unit reports the missing ad below error level, while the other two log an
    // error.
    bool error;
    std::function<void(AdUnits&, int&)> run;
  };
  const std::vector<Case> cases = {
      {"Interstitial ad is not ready yet.", true,
       [](AdUnits& t, int& hooks) {
         auto* u = t.Unit<AdmobInterstitial>();
         u->OnBeforeShowAd([&] { ++hooks; });
         u->ShowAd();
       }},
      {"Rewarded ad is not ready yet.", true,
       [](AdUnits& t, int& hooks) {
         auto* u = t.Unit<AdmobRewarded>();
         u->OnBeforeShowAd([&] { ++hooks; });
         u->ShowAd();
       }},
      {"App open ad is not ready yet.", false,
       [](AdUnits& t, int& hooks) {
         auto* u = t.Unit<AdmobAppOpenAd>();
         u->OnBeforeShowAd([&] { ++hooks; });
         // ShowAd on this unit would start a load when nothing is ready and break the check for
         // "Loading " lines below.
         u->ShowAdIfAvailable();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    int hooks = 0;
    c.run(*this, hooks);
    EXPECT_TRUE(Has(c.line));
    EXPECT_EQ(IsError(c.line), c.error);
    EXPECT_EQ(hooks, 0);
    EXPECT_FALSE(AdOverlay::IsShowing());
    // Two seconds give a delayed load time to appear in the log before its absence is checked.
    Seconds(2.0);
    EXPECT_FALSE(HasPrefix("Loading "));  // none of these loads by itself
    // The SetUp after the last case is needed too, because the framework calls TearDown once more
    // when the test ends.
    TearDown();
    SetUp();
  }
}

TEST_F(AdUnits, LoadFailuresAreLoggedAsErrorsAndNotRetried) {
  struct Case {
    const char* name;
    // Runs before the units are made and loaded. The empty-id case changes no setting and fails
    // through its id alone.
    std::function<void(sdk::AppSettings&)> settle;
    std::string id;
    const char* message;  // part of the SDK's error text
  };
  const std::vector<Case> cases = {
      {"no fill", [](sdk::AppSettings& s) { s.adsStandIn.fillRate = 0.0; }, "unit", "No fill."},
      {"injected failure",
       [](sdk::AppSettings& s) { s.adsStandIn.failLoad = {"interstitial", "rewarded", "appOpen", "banner"}; },
       "unit", "Internal error."},
      {"empty unit id", [](sdk::AppSettings&) {}, "", "ad unit id is empty"},
  };
  // Written out in full because they differ in more than the name: the banner's has no space
  // before its colon.
  const std::vector<std::string> prefixes = {"Interstitial ad failed to load an ad with error : ",
                                             "Rewarded ad failed to load an ad with error : ",
                                             "App open ad failed to load an ad with error : ",
                                             "Banner view failed to load an ad with error: "};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.settle(sdk::AppSettings::Mutable());
    auto* interstitial = Unit<AdmobInterstitial>(c.id);
    auto* rewarded = Unit<AdmobRewarded>(c.id);
    auto* appOpen = Unit<AdmobAppOpenAd>(c.id);
    auto* banner = Unit<AdmobBanner>(c.id);
    interstitial->LoadAd();
    rewarded->LoadAd();
    appOpen->LoadAd();
    banner->LoadAd();
    // Long enough for a retry to show up as a second load in the counts below.
    Seconds(5.0);
    for (const std::string& prefix : prefixes) {
      // Without this flag a unit that logged nothing would pass, since the checks inside the loop
      // would not run.
      bool found = false;
      for (const auto& l : lines)
        if (l.text.rfind(prefix, 0) == 0) {
          found = true;
          EXPECT_EQ(l.level, engine::LogLevel::Error);
          EXPECT_NE(l.text.find(c.message), std::string::npos) << l.text;
        }
      EXPECT_TRUE(found) << prefix << "\n" << Dump();
    }
    EXPECT_FALSE(interstitial->IsInterstitialAvailable());
    EXPECT_FALSE(rewarded->IsRewardedAvailable());
    // The view counts a failed attempt as well, so 1 means one try and no retry.
    EXPECT_EQ(banner->bannerViewForTesting()->loadCount(), 1);
    EXPECT_FALSE(AdOverlay::BannerVisible());
    EXPECT_EQ(Count("Loading interstitial ad."), 1);
    TearDown();
    SetUp();
  }
}

TEST_F(AdUnits, RewardedGrantsAfterTheCountdownBeforeItCanClose) {
  sdk::AppSettings::Mutable().adsStandIn.rewardSeconds = 5.0;
  auto* unit = Unit<AdmobRewarded>();
  // Both callbacks write to one list, so the comparison catches a wrong order as well as a reward
  // granted twice.
  std::vector<std::string> order;
  unit->OnUserEarnedReward([&] { order.push_back("earned"); });
  unit->OnRewardedClosed([&] { order.push_back("closed"); });
  unit->LoadAd();
  ASSERT_TRUE(Loaded("Rewarded ad loaded"));
  unit->ShowAd();
  ASSERT_TRUE(AdOverlay::IsShowing());
  // 4.5 of the 5 seconds have gone, so the countdown still blocks closing. CloseAd then waits out
  // the rest, which is why both callbacks arrive during that call.
  Seconds(4.5);
  EXPECT_FALSE(AdOverlay::CanClose());
  EXPECT_FALSE(AdOverlay::CloseButtonScreenPoint().has_value());
  EXPECT_TRUE(order.empty());
  CloseAd();
  EXPECT_EQ(order, (std::vector<std::string>{"earned", "closed"}));
  ExpectInOrder({"Showing rewarded ad.", "Rewarded ad full screen content opened.",
                 "Rewarded ad granted a reward: 10 coins", "Rewarded ad full screen content closed."});
}

TEST_F(AdUnits, AFailureToOpenIsLoggedWithoutCallbacks) {
  // Affects opening alone; the load below still succeeds.
  sdk::AppSettings::Mutable().adsStandIn.failShow = {"interstitial"};
  auto* unit = Unit<AdmobInterstitial>();
  int closes = 0;
  unit->OnInterstitialClosed([&] { ++closes; });
  unit->LoadAd();
  ASSERT_TRUE(Loaded("Interstitial ad loaded"));
  unit->ShowAd();
  Seconds(2.0);
  EXPECT_TRUE(HasPrefix("Interstitial ad failed to open full screen content with error : "));
  EXPECT_TRUE(IsError("Interstitial ad failed to open full screen content with error : "));
  // The closed handler does not run after a failed opening, so a caller that reloads from that
  // handler gets no new ad this way.
  EXPECT_EQ(closes, 0);
  EXPECT_FALSE(AdOverlay::IsShowing());
  EXPECT_EQ(Count("Loading interstitial ad."), 1);
}

TEST_F(AdUnits, AppOpenAdsExpireFourHoursAfterLoading) {
  const auto tenOClock = sdk::Clock::TimePoint{} + 10h;
  struct Case {
    std::chrono::seconds after;
    bool showIfAvailableShows;
  };
  // The limit itself counts as expired: an ad loaded at 10 h still shows at 13:59:59 but not at
  // 14:00:00.
  for (const Case& c : {Case{3h + 59min + 59s, true}, Case{4h, false}, Case{5h, false}}) {
    SCOPED_TRACE(c.after.count());
    sdk::Clock::SetNowForTesting(tenOClock);
    auto* unit = Unit<AdmobAppOpenAd>();
    unit->LoadAd();
    ASSERT_TRUE(Loaded("App open ad loaded"));
    sdk::Clock::SetNowForTesting(tenOClock + c.after);
    // Drops the first load's lines, so the check for no new load and the later wait for the fresh
    // ad see just what follows.
    lines.clear();
    unit->ShowAdIfAvailable();
    EXPECT_EQ(AdOverlay::IsShowing(), c.showIfAvailableShows);
    EXPECT_EQ(Has("App open ad is not ready yet."), !c.showIfAvailableShows);
    EXPECT_FALSE(Has("Loading app open ad."));
    if (!c.showIfAvailableShows) {
      unit->ShowAd();  // this one loads a fresh ad instead
      // The expired ad is held until a new load replaces it, hence the destroy line between the
      // other two.
      ExpectInOrder({"App open ad is not ready yet.", "Destroying app open ad.", "Loading app open ad."});
      ASSERT_TRUE(Loaded("App open ad loaded"));
      // The fresh ad's four hours count from the moved clock, so it shows although the first ad's
      // limit has passed.
      unit->ShowAdIfAvailable();
      EXPECT_TRUE(AdOverlay::IsShowing());
    }
    TearDown();
    SetUp();
  }
}

TEST_F(AdUnits, AClosedAppOpenAdLoadsTheNext) {
  auto* unit = Unit<AdmobAppOpenAd>();
  unit->LoadAd();
  ASSERT_TRUE(Loaded("App open ad loaded"));
  unit->ShowAd();
  CloseAd();
  // No closed handler is set here: unlike the interstitial, this unit starts the next load by
  // itself.
  ExpectInOrder({"Showing app open ad.", "App open ad full screen content opened.",
                 "App open ad full screen content closed.", "Destroying app open ad.", "Loading app open ad."});
}

TEST_F(AdUnits, OnlyInterstitialImpressionsAreReportedAndOnlyOnceAnalyticsIsReady) {
  // Reads the stored events back from the test's directory. When the read yields nothing, the
  // empty list makes the count 0.
  auto impressions = [&] {
    auto events = sdk::AnalyticsStore::ReadEvents(engine::Paths::Join(dir, sdk::AnalyticsStore::kFileName));
    int n = 0;
    for (const auto& e : events.value_or(std::vector<sdk::StoredEvent>{})) n += e.name == "interstitial_impression";
    return n;
  };
  auto showAndClose = [&](auto* unit, const char* loadedLine) {
    unit->LoadAd();
    ASSERT_TRUE(Loaded(loadedLine));
    // Removes the loaded line, so the next call for the same format waits for its own load.
    lines.clear();
    unit->ShowAd();
    CloseAd();
  };
  auto* interstitial = Unit<AdmobInterstitial>();
  // Without a FirebaseManager the impression is dropped.
  showAndClose(interstitial, "Interstitial ad loaded");
  EXPECT_EQ(impressions(), 0);

  FirebaseManager* firebase = holder->AddComponent<FirebaseManager>();
  showAndClose(interstitial, "Interstitial ad loaded");  // the check has not completed yet
  EXPECT_FALSE(firebase->IsInitialized());
  ASSERT_TRUE(PacedUntil([&] { return firebase->IsInitialized(); }, 3.0));  // the check runs off the frame thread
  // The impression shown before the check completed is dropped, not queued: it does not turn up
  // once Firebase is ready.
  EXPECT_EQ(impressions(), 0);

  showAndClose(interstitial, "Interstitial ad loaded");
  showAndClose(interstitial, "Interstitial ad loaded");
  // Four interstitials have been shown by now; the first two came too early and do not count.
  EXPECT_EQ(impressions(), 2);
  showAndClose(Unit<AdmobRewarded>(), "Rewarded ad loaded");
  showAndClose(Unit<AdmobAppOpenAd>(), "App open ad loaded");
  EXPECT_EQ(impressions(), 2);
}

TEST_F(AdUnits, TheBannerAppearsAtTheBottomOnceLoadedAndCanBeHidden) {
  auto* unit = Unit<AdmobBanner>();
  unit->ShowAd();  // no view yet: nothing
  EXPECT_FALSE(Has("Showing banner view."));
  unit->LoadAd();
  unit->ShowAd();
  EXPECT_FALSE(AdOverlay::BannerVisible());  // shown, but nothing loaded yet
  ASSERT_TRUE(Loaded("Banner view loaded"));
  // The earlier ShowAd is remembered, so the load alone brings the banner up.
  ASSERT_TRUE(AdOverlay::BannerVisible());
  const engine::Rect r = *AdOverlay::BannerScreenRect();
  EXPECT_FLOAT_EQ(r.y, 0.0f);
  EXPECT_NEAR(r.width, static_cast<float>(engine::Screen::width), 0.5f);
  // Loose bounds on purpose of fit: on a screen 1000 high, a height between 40 and 200 passes.
  EXPECT_GT(r.height, 40.0f);
  EXPECT_LT(r.height, static_cast<float>(engine::Screen::height) * 0.2f);
  unit->HideAd();
  EXPECT_FALSE(AdOverlay::BannerVisible());
  // Hiding keeps the loaded ad, so showing it again works at once without another load.
  unit->ShowAd();
  EXPECT_TRUE(AdOverlay::BannerVisible());
  ExpectInOrder({"Creating banner view.", "Loading banner ad.", "Showing banner view.", "Banner view loaded",
                 "Hiding banner view.", "Showing banner view."});
  // The view stays for the run: a second load reuses it.
  unit->LoadAd();
  EXPECT_EQ(Count("Creating banner view."), 1);
}

}  // namespace
