// The ad network adapter on the ads stand-in: consent before start-up, the SDK started once
// per process, the review rating, and app-open ads on return to the foreground.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "BaseLibs/AdManager.h"
#include "BaseLibs/AdmobManager.h"
#include "engine/input.h"
#include "engine/storage.h"
#include "sdk/ad_overlay.h"
#include "sdk/ads_sdk.h"
#include "sdk/clock.h"
#include "sdk/consent.h"
#include "support/services_env.h"

namespace {

using namespace std::chrono_literals;
using sdk::consent::ConsentForm;
using sdk::consent::ConsentInformation;
using sdk::consent::ConsentStatus;
using services_test::ServicesEnv;

constexpr const char* kInitializing = "Google Mobile Ads Initializing.";
constexpr const char* kComplete = "Google Mobile Ads initialization complete.";

class Adapter : public ServicesEnv {
 protected:
  void SetUp() override {
    ServicesEnv::SetUp();
    // Gives each case the same starting time and undoes the clock advances of the case before it.
    sdk::Clock::SetNowForTesting(sdk::Clock::TimePoint{} + 1000h);
  }

  // The facade and the adapter on one object with the shipped unit ids.
  void Make() {
    engine::World::Get().RegisterScene("AdapterTest", [this](engine::Scene& s) {
      const sdk::AppSettings& settings = sdk::AppSettings::Get();
      engine::GameObject* go = s.CreateGameObject("AdManager");
      ads = go->AddComponent<AdManager>();
      ads->enableBanner = settings.enableBanner;
      ads->enableInterstitial = settings.enableInterstitial;
      ads->enableRewarded = settings.enableRewarded;
      ads->enableAppOpenAd = settings.enableAppOpenAd;
      admob = go->AddComponent<AdmobManager>();
      admob->androidBannerId = settings.android.banner;
      admob->androidInterstitialId = settings.android.interstitial;
      admob->androidRewardedId = settings.android.rewarded;
      admob->androidAppOpenAdId = settings.android.appOpen;
    });
    engine::World::Get().LoadSceneNow("AdapterTest");
  }
  sdk::AppSettings& Settings() { return sdk::AppSettings::Mutable(); }
  // Leaves the status as an earlier run would have stored it. Call it before Init, which acts on a
  // stored status at once.
  void StoreConsent(ConsentStatus s) {
    engine::KeyValueStore::Get().SetInt(ConsentInformation::kStatusKey, static_cast<int>(s));
  }
  // Takes the optional as it comes from the form or overlay, so a missing button gives false and
  // fails the caller's ASSERT instead of dereferencing an empty value.
  bool Tap(std::optional<glm::vec2> point) {
    if (!point) return false;
    engine::Input::SimulateTap(*point);
    return true;
  }
  // Waits until the formats exist and their first ads have loaded.
  bool AdsReady() {
    // Completion is logged before the ads have loaded, so both lines are needed. Of the loads,
    // just the interstitial's is awaited; a test that depends on another format has to check that
    // one itself.
    return FramesUntil([&] { return Has(kComplete) && Has("Interstitial ad loaded"); }, 600);
  }

  AdManager* ads = nullptr;
  AdmobManager* admob = nullptr;
};

TEST_F(Adapter, SetsTheSdkOptionsAndStartsOnlyAfterConsentIsAnswered) {
  // Declining is an answer too: the status becomes Obtained and the SDK starts either way. What
  // differs is the stored answer, 1 for accept and 0 for decline.
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "consent" : "no consent");
    Settings().adsStandIn.consentRequired = true;
    Make();
    ads->Init(false);
    // No frame has run yet, so Init itself has to set both options, ahead of consent and start-up.
    EXPECT_TRUE(sdk::ads::MobileAds::iOSAppPauseOnBackground());
    EXPECT_TRUE(sdk::ads::MobileAds::raiseAdEventsOnFrameThread());
    ASSERT_TRUE(FramesUntil([] { return ConsentForm::IsShowing(); }, 120)) << Dump();
    Seconds(5.0);  // the form waits for its answer; the SDK waits with it
    EXPECT_FALSE(Has(kInitializing));
    EXPECT_EQ(sdk::ads::MobileAds::initializeCount(), 0);
    // Three states: empty means not started, false means start-up is under way, true means it is
    // complete.
    EXPECT_FALSE(AdmobManager::isInitialized().has_value());

    ASSERT_TRUE(Tap(accept ? ConsentForm::AcceptButtonScreenPoint() : ConsentForm::DeclineButtonScreenPoint()));
    ASSERT_TRUE(FramesUntil([&] { return Has(kComplete); }, 120)) << Dump();
    // An adapter that reports NotReady does not hold up completion, and the banner view is created
    // after the completion line.
    ExpectInOrder({"Google Mobile Ads gathering consent.", "Gathering consent.",
                   "Google Mobile Ads consent updated: Obtained", kInitializing, "Adapter TestAdapter is Ready",
                   "Adapter MediationTestAdapter is NotReady", kComplete, "Creating banner view."});
    // The routine waits one frame (the tracking check) before the SDK is asked, and no more.
    EXPECT_NEAR(Line(kInitializing)->time - Line("Google Mobile Ads consent updated: Obtained")->time, kStep,
                kStep / 4);
    EXPECT_FALSE(ConsentForm::IsShowing());
    EXPECT_EQ(ConsentInformation::GetConsentStatus(), ConsentStatus::Obtained);
    // The default of -1 keeps a missing answer apart from a stored decline, which is 0.
    EXPECT_EQ(engine::KeyValueStore::Get().GetInt(ConsentInformation::kAnswerKey, -1), accept ? 1 : 0);
    EXPECT_NE(admob->banner(), nullptr);
    EXPECT_NE(admob->interstitial(), nullptr);
    TearDown();
    SetUp();
  }
}

TEST_F(Adapter, ConsentOutcomesDecideWhetherTheSdkStarts) {
  struct Case {
    const char* name;
    std::optional<ConsentStatus> stored;
    bool required, updateFails, formFails;
    // Kept apart from canRequestAfter because the two can differ: in the last case the stored
    // status starts the SDK, then the refresh finds consent required, the form fails, and requests
    // are no longer allowed.
    bool starts;
    bool canRequestAfter;     // the consent test once the refresh is done
    const char* errorPrefix;  // an error line that must be there, or null
  };
  // The booleans read required, updateFails, formFails, starts, canRequestAfter. A failed update
  // does not take stored consent away: with Obtained stored the SDK starts, with nothing stored it
  // does not.
  const std::vector<Case> cases = {
      {"not required", std::nullopt, false, false, false, true, true, nullptr},
      {"stored consent", ConsentStatus::Obtained, true, false, false, true, true, nullptr},
      {"update error, stored consent", ConsentStatus::Obtained, true, true, false, true, true,
       "Failed to gather consent with error: "},
      {"update error, nothing stored", std::nullopt, true, true, false, false, false,
       "Failed to gather consent with error: "},
      {"form error", std::nullopt, true, false, true, false, false, "Failed to gather consent with error: "},
      // The stored status lets the SDK start during Init, before the refresh says otherwise.
      {"stored 'not required', now required", ConsentStatus::NotRequired, true, false, true, true, false,
       "Failed to gather consent with error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored) StoreConsent(*c.stored);
    Settings().adsStandIn.consentRequired = c.required;
    Settings().adsStandIn.failConsentUpdate = c.updateFails;
    Settings().adsStandIn.failConsentForm = c.formFails;
    Make();
    ads->Init(false);
    Seconds(5.0);
    EXPECT_EQ(Has(kComplete), c.starts) << Dump();
    EXPECT_EQ(sdk::ads::MobileAds::initializeCount(), c.starts ? 1 : 0);
    EXPECT_EQ(admob->interstitial() != nullptr, c.starts);
    EXPECT_EQ(admob->CanRequestAds(), c.canRequestAfter);
    if (c.errorPrefix) {
      EXPECT_TRUE(HasPrefix(c.errorPrefix)) << Dump();
      // HasPrefix says nothing about the level, so this looks for a matching line that was logged
      // as an error.
      const bool errorLevel = std::any_of(lines.begin(), lines.end(), [&](const services_test::TimedLine& l) {
        return l.text.rfind(c.errorPrefix, 0) == 0 && l.level == engine::LogLevel::Error;
      });
      EXPECT_TRUE(errorLevel);
    }
    if (!c.starts) {
      // Nothing is requested, and rewarded requests are answered at once.
      EXPECT_EQ(sdk::ads::Stats().Loads(sdk::ads::AdFormat::Interstitial), 0);
      // A list catches a second answer as well as a missing one. No frame runs between the call
      // and the check, so the callback has to run inside ShowRewarded.
      std::vector<RewardedStatus> answers;
      ads->ShowRewarded([&](RewardedStatus s) { answers.push_back(s); });
      EXPECT_EQ(answers, (std::vector<RewardedStatus>{RewardedStatus::AdNotAvailable}));
    }
    TearDown();
    SetUp();
  }
}

// The privacy options: offered where consent applies (also when its form failed at start-up,
// where an answer given through them lets the SDK start), refused where it does not.
TEST_F(Adapter, PrivacyOptionsAreOfferedWhereConsentAppliesAndCanStartTheSdk) {
  Settings().adsStandIn.consentRequired = true;
  Settings().adsStandIn.failConsentForm = true;
  Make();
  ads->Init(false);
  Seconds(3.0);
  ASSERT_FALSE(Has(kInitializing)) << Dump();
  ASSERT_TRUE(ads->IsPrivacyOptionsRequired());
  // failConsentForm is still set, yet this form opens: the switch stops the start-up form, not the
  // one asked for through the privacy options.
  ads->ShowPrivacyOptionsForm();
  ASSERT_TRUE(FramesUntil([] { return ConsentForm::IsShowing(); }, 60)) << Dump();
  ASSERT_TRUE(Tap(ConsentForm::DeclineButtonScreenPoint()));
  ASSERT_TRUE(FramesUntil([&] { return Has(kComplete); }, 120)) << Dump();
  EXPECT_EQ(sdk::ads::MobileAds::initializeCount(), 1);
  EXPECT_EQ(engine::KeyValueStore::Get().GetInt(ConsentInformation::kAnswerKey, -1), 0);
  // Starting the SDK and personalizing ads are separate questions: a decline allows the first and
  // rules out the second.
  EXPECT_FALSE(ConsentInformation::CanShowPersonalizedAds());
  // Asked again once the SDK runs: the answer changes, the SDK is not started twice.
  ads->ShowPrivacyOptionsForm();
  ASSERT_TRUE(FramesUntil([] { return ConsentForm::IsShowing(); }, 60));
  ASSERT_TRUE(Tap(ConsentForm::AcceptButtonScreenPoint()));
  Seconds(1.0);
  EXPECT_TRUE(ConsentInformation::CanShowPersonalizedAds());
  EXPECT_EQ(sdk::ads::MobileAds::initializeCount(), 1);
  EXPECT_EQ(Count(kInitializing), 1);
  TearDown();
  SetUp();

  Settings().adsStandIn.consentRequired = false;
  Make();
  EXPECT_FALSE(ads->IsPrivacyOptionsRequired()) << "nothing is known before the consent update";
  ads->Init(false);
  Seconds(3.0);
  EXPECT_EQ(ConsentInformation::GetConsentStatus(), ConsentStatus::NotRequired);
  // False again, but for another reason: before Init the status was unknown, now it is known that
  // consent is not required.
  EXPECT_FALSE(ads->IsPrivacyOptionsRequired());
  EXPECT_TRUE(ConsentInformation::CanShowPersonalizedAds());
  ads->ShowPrivacyOptionsForm();
  Seconds(0.5);
  EXPECT_FALSE(ConsentForm::IsShowing());
  EXPECT_TRUE(HasPrefix("Failed to show the privacy options form: ")) << Dump();
}

TEST_F(Adapter, StoredConsentStartsTheSdkDuringInitAndOnlyOnce) {
  StoreConsent(ConsentStatus::Obtained);
  Settings().adsStandIn.consentRequired = true;
  Make();
  ads->Init(false);
  EXPECT_EQ(AdmobManager::isInitialized(), std::optional<bool>(false));  // under way already
  Seconds(5.0);
  EXPECT_TRUE(Has("Google Mobile Ads consent updated: Obtained"));
  // The refresh finishes after the stored status has already started the SDK, so it has to notice
  // that and not start it again.
  EXPECT_EQ(Count(kInitializing), 1);
  EXPECT_EQ(sdk::ads::MobileAds::initializeCount(), 1);
  EXPECT_EQ(Count("Creating banner view."), 1);  // the facade's handler ran once
  EXPECT_EQ(AdmobManager::isInitialized(), std::optional<bool>(true));
  // A later Init gathers consent again but never starts the SDK a second time.
  ads->Init(false);
  Seconds(2.0);
  EXPECT_EQ(Count("Google Mobile Ads gathering consent."), 2);
  EXPECT_EQ(sdk::ads::MobileAds::initializeCount(), 1);
  EXPECT_EQ(Count("Creating banner view."), 1);
}

TEST_F(Adapter, AFailedSdkStartUpIsForgottenSoALaterInitCanStartIt) {
  Settings().adsStandIn.failInitialization = true;
  Make();
  ads->Init(false);
  Seconds(3.0);
  EXPECT_TRUE(Has("Google Mobile Ads initialization failed."));
  // Back to empty, the not-started state, and not left at false, which would mean that start-up is
  // still under way.
  EXPECT_FALSE(AdmobManager::isInitialized().has_value());
  EXPECT_EQ(admob->banner(), nullptr);

  Settings().adsStandIn.failInitialization = false;
  ads->Init(false);
  ASSERT_TRUE(AdsReady()) << Dump();
  // The failed attempt counts as well, so the successful second one makes 2.
  EXPECT_EQ(sdk::ads::MobileAds::initializeCount(), 2);
  // The failed start created no units, so this single view comes from the second Init.
  EXPECT_EQ(Count("Creating banner view."), 1);
}

TEST_F(Adapter, InReviewEveryRequestGoesOutRatedPG) {
  for (bool inReview : {false, true}) {
    SCOPED_TRACE(inReview ? "in review" : "not in review");
    // Has to come before Make, which copies the flag; with it the app-open format takes part in
    // the checks below.
    Settings().enableAppOpenAd = true;
    Make();
    ads->Init(inReview);
    ASSERT_TRUE(AdsReady()) << Dump();
    const auto expected = inReview ? sdk::ads::MaxAdContentRating::PG : sdk::ads::MaxAdContentRating::Unspecified;
    EXPECT_EQ(sdk::ads::MobileAds::GetRequestConfiguration().maxAdContentRating, expected);
    ASSERT_NE(admob->banner()->bannerViewForTesting(), nullptr);
    // The configuration above is global; this checks that the rating also reached the banner's
    // view.
    EXPECT_EQ(admob->banner()->bannerViewForTesting()->contentRating(), expected);
    EXPECT_EQ(Has("Google Mobile Ads max ad content rating set to PG."), inReview);
    // Every format still runs in review.
    EXPECT_TRUE(admob->IsInterstitialAvailable());
    EXPECT_TRUE(admob->IsRewardedAvailable());
    EXPECT_TRUE(Has("App open ad loaded"));
    TearDown();
    SetUp();
  }
}

TEST_F(Adapter, ForwardingBeforeTheUnitsExistDoesNothing) {
  // Init is not called, so the adapter has no units to forward to, and each call below has to cope
  // with that.
  Make();
  admob->LoadBanner();
  admob->ShowBanner();
  admob->LoadInterstitial();
  admob->ShowInterstitial();
  admob->LoadRewarded();
  admob->ShowRewarded();
  admob->LoadAppOpenAd();
  admob->ShowAppOpenAdIfAvailable();
  admob->OnInterstitialClosed([] {});
  EXPECT_FALSE(admob->IsInterstitialAvailable());
  EXPECT_FALSE(admob->IsRewardedAvailable());
  Seconds(2.0);
  // An empty log also rules out "not ready" errors, which a real unit would have written for the
  // show calls.
  EXPECT_TRUE(lines.empty()) << Dump();
}

TEST_F(Adapter, ReadyRewardedIsKeptButAReadyInterstitialIsReplaced) {
  Make();
  ads->Init(false);
  // AdsReady watches the interstitial alone, and this test needs the rewarded ad to be ready as
  // well.
  ASSERT_TRUE(FramesUntil([&] { return admob->IsRewardedAvailable() && admob->IsInterstitialAvailable(); }, 600));
  lines.clear();
  // With a rewarded ad ready, this call returns without logging or loading. The same call for an
  // interstitial throws the ready ad away, so a caller who wants to keep one should test
  // availability first.
  admob->LoadRewarded();
  EXPECT_TRUE(lines.empty());
  admob->LoadInterstitial();
  ExpectInOrder({"Destroying interstitial ad.", "Loading interstitial ad."});
}

TEST_F(Adapter, EmptyBannerIdCreatesAndShowsTheUnitButRequestsNoAd) {
  Settings().android.banner.clear();
  Make();
  ads->Init(false);
  ASSERT_TRUE(AdsReady());
  Seconds(2.0);
  // The unit exists even without an id, so a non-null banner() does not mean that a banner will
  // appear.
  EXPECT_NE(admob->banner(), nullptr);
  EXPECT_EQ(sdk::ads::Stats().Loads(sdk::ads::AdFormat::Banner), 0);
  EXPECT_FALSE(sdk::AdOverlay::BannerVisible());
}

TEST_F(Adapter, AppOpenOnResumeWaitsThreeMinutesAfterStartOrAFullScreenAd) {
  struct Case {
    const char* name;
    std::chrono::minutes resumeAfter;
    bool adLoads;
    std::vector<std::string> expected;  // after the resume, in order
    bool shown;
  };
  // Two minutes fall short of the three-minute wait and five pass it. In the third case the wait
  // is over but no ad is ready, so the attempt starts a load instead and nothing is shown.
  const std::vector<Case> cases = {
      {"2 minutes after start", 2min, true, {}, false},
      {"5 minutes after start", 5min, true,
       {"Show app open ad on foreground", "Showing app open ad.", "App open ad full screen content opened."}, true},
      {"5 minutes, no ad ready", 5min, false,
       {"Show app open ad on foreground", "App open ad is not ready yet.", "Loading app open ad."}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings().enableAppOpenAd = true;
    if (!c.adLoads) Settings().adsStandIn.failLoad = {"appOpen"};
    Make();
    ads->Init(false);
    ASSERT_TRUE(AdsReady()) << Dump();
    sdk::Clock::AdvanceForTesting(c.resumeAfter);
    // Start-up has already logged its own lines, so the searches begin at the first line after
    // this point.
    const int from = static_cast<int>(lines.size());
    engine::World::Get().SendApplicationPause(true);
    engine::World::Get().SendApplicationPause(false);
    Frames(3);
    if (c.expected.empty()) {
      EXPECT_EQ(Index("Show app open ad on foreground", from), -1);
    } else {
      // Each search starts just after the last hit, so the lines have to come in this order,
      // though others may stand between them. After a miss the position stays, and the remaining
      // lines are still checked.
      int at = from;
      for (const std::string& text : c.expected) {
        const int i = Index(text, at);
        EXPECT_GE(i, 0) << text << "\n" << Dump();
        at = i < 0 ? at : i + 1;
      }
    }
    EXPECT_EQ(sdk::AdOverlay::IsShowing(), c.shown);
    TearDown();
    SetUp();
  }
}

TEST_F(Adapter, AResumeRightAfterAnInterstitialShowsNoAppOpenAd) {
  Settings().enableAppOpenAd = true;
  Make();
  ads->Init(false);
  ASSERT_TRUE(AdsReady());
  // Gets past the wait after start-up, so the interstitial is the one thing left that can hold
  // back the app-open ad.
  sdk::Clock::AdvanceForTesting(10min);
  ads->ShowInterstitial();
  ASSERT_TRUE(sdk::AdOverlay::IsShowing());
  engine::World::Get().SendApplicationPause(true);  // the player leaves while the ad covers the game
  sdk::Clock::AdvanceForTesting(1min);
  Frames(2);
  ASSERT_TRUE(Tap(sdk::AdOverlay::CloseButtonScreenPoint()));
  engine::World::Get().SendApplicationPause(false);
  Frames(3);
  EXPECT_TRUE(Has("Interstitial ad full screen content closed."));
  EXPECT_FALSE(Has("Show app open ad on foreground"));
  // Once three minutes have passed since that show, the next resume shows one.
  sdk::Clock::AdvanceForTesting(2min + 1s);
  // 1 min plus 2 min 1 s makes 3 min 1 s since the interstitial was shown, but just 2 min 1 s
  // since it was closed, so the wait has to count from the show. The resume works without a new
  // pause before it.
  engine::World::Get().SendApplicationPause(false);
  EXPECT_TRUE(Has("Show app open ad on foreground"));
  EXPECT_TRUE(Has("Showing app open ad."));
}

}  // namespace
