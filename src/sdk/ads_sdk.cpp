/*
 * Answers ad requests with made-up results and drives the test ads on screen. A load settles its
 * outcome, content rating and consent at once, then reports back through FrameQueue after the
 * configured latency. Showing a full-screen ad hands a view to AdOverlay, whose callbacks come
 * back as events posted for a later frame; a banner pushes its state to the overlay whenever a
 * flag changes. Request configuration, counters and the fill generator sit in one process-wide
 * state, which a World reset returns to its defaults. Queued work holds only weak links to ads and
 * banners, so the caller must keep them alive to receive their events.
 */
#include "sdk/ads_sdk.h"

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "engine/core.h"
#include "engine/screen.h"
#include "sdk/ad_overlay.h"
#include "sdk/consent.h"
#include "sdk/frame_queue.h"
#include "sdk/settings.h"

namespace sdk::ads {
namespace {

constexpr const char* kErrorDomain = "com.hexodus.testads";
// Start-up of the SDK takes a moment of its own, shorter than an ad load.
constexpr float kInitializeSeconds = 0.1f;

struct SdkState {
  bool iOSPause = false;
  bool frameThreadEvents = false;
  RequestConfiguration configuration;
  int initializeCount = 0;
  std::mt19937_64 fill{0x5eedu};  // own generator: ads must not shift the game's random levels
  AdStats stats;
  bool resetHooked = false;
};

// The flag is set before the hook is added, so a nested call to State() cannot register it twice.
// ResetForTesting leaves the flag set for the same reason.
SdkState& State() {
  static SdkState s;
  if (!s.resetHooked) {
    s.resetHooked = true;
    engine::World::Get().AddResetHook([] { MobileAds::ResetForTesting(); });
  }
  return s;
}

// The match is exact and case-sensitive against AdFormatName, so a settings entry must read
// "appOpen", not "App open".
bool Listed(const std::vector<std::string>& formats, AdFormat f) {
  return std::find(formats.begin(), formats.end(), AdFormatName(f)) != formats.end();
}

// What a load request will answer, decided when it is made.
std::optional<LoadAdError> LoadOutcome(AdFormat format, const std::string& adUnitId) {
  SdkState& s = State();
  const AdsStandInSettings& cfg = AppSettings::Get().adsStandIn;
  // The two fixed failures return before the generator is used, so they do not shift the sequence
  // of rolls that later requests get.
  if (adUnitId.empty()) return LoadAdError{1, kErrorDomain, "Invalid request: the ad unit id is empty."};
  if (Listed(cfg.failLoad, format)) return LoadAdError{0, kErrorDomain, "Internal error."};
  const double roll = std::uniform_real_distribution<double>(0.0, 1.0)(s.fill);
  // The roll lies in [0, 1), so a fill rate of 1 always fills and 0 never does. With 0.25, a roll
  // of 0.2 fills and a roll of 0.25 does not.
  if (roll >= cfg.fillRate) return LoadAdError{3, kErrorDomain, "No fill."};
  return std::nullopt;
}

float Latency() { return static_cast<float>(AppSettings::Get().adsStandIn.latencySeconds); }

// Text for the player, kept apart from AdFormatName, whose strings are matched against the
// settings.
std::string FormatLabel(AdFormat f) {
  switch (f) {
    case AdFormat::Banner: return "Banner";
    case AdFormat::Interstitial: return "Interstitial";
    case AdFormat::Rewarded: return "Rewarded";
    case AdFormat::AppOpen: return "App open";
  }
  return "";
}

std::string RatingLine(MaxAdContentRating r) {
  if (r == MaxAdContentRating::Unspecified) return "No content rating limit";
  return std::string("Max content rating: ") + MaxAdContentRatingName(r);
}

// Delivers one event of a full-screen ad on a later frame, unless the ad is gone by then.
template <class F>
void PostEvent(const std::weak_ptr<FullScreenAd>& weak, F deliver) {
  // The lock is taken at delivery and held while the handler runs, so a handler may drop the
  // caller's last reference without freeing the ad under itself.
  FrameQueue::PostFromFrame([weak, deliver]() mutable {
    std::shared_ptr<FullScreenAd> ad = weak.lock();
    if (!ad || ad->destroyed()) return;
    deliver(*ad);
  });
}

}  // namespace

const char* AdapterStateName(AdapterState state) { return state == AdapterState::Ready ? "Ready" : "NotReady"; }

const char* MaxAdContentRatingName(MaxAdContentRating rating) {
  switch (rating) {
    case MaxAdContentRating::Unspecified: return "Unspecified";
    case MaxAdContentRating::G: return "G";
    case MaxAdContentRating::PG: return "PG";
    case MaxAdContentRating::T: return "T";
    case MaxAdContentRating::MA: return "MA";
  }
  return "Unspecified";
}

// Listed compares these strings with the failLoad and failShow settings, so a changed spelling
// here silently stops an injected failure from matching.
const char* AdFormatName(AdFormat format) {
  switch (format) {
    case AdFormat::Banner: return "banner";
    case AdFormat::Interstitial: return "interstitial";
    case AdFormat::Rewarded: return "rewarded";
    case AdFormat::AppOpen: return "appOpen";
  }
  return "";
}

std::string AdError::ToString() const { return fmt::format("Code: {0}, Domain: {1}, Message: {2}", code, domain, message); }

// ---------------------------------------------------------------- MobileAds

void MobileAds::SetiOSAppPauseOnBackground(bool pause) { State().iOSPause = pause; }
void MobileAds::RaiseAdEventsOnFrameThread(bool on) { State().frameThreadEvents = on; }
// Affects later requests only: each load copies the rating in force when it is made.
void MobileAds::SetRequestConfiguration(const RequestConfiguration& c) { State().configuration = c; }
RequestConfiguration MobileAds::GetRequestConfiguration() { return State().configuration; }

void MobileAds::Initialize(std::function<void(std::optional<InitializationStatus>)> onComplete) {
  SdkState& s = State();
  ++s.initializeCount;
  // Read at the call, not at completion, so changing the setting while start-up is pending does
  // not alter its answer.
  const bool fail = AppSettings::Get().adsStandIn.failInitialization;
  FrameQueue::PostAfter(kInitializeSeconds, [fail, onComplete = std::move(onComplete)] {
    if (!onComplete) return;
    if (fail) {
      onComplete(std::nullopt);
      return;
    }
    InitializationStatus status;
    status.adapterStatusMap.push_back({"TestAdapter", {AdapterState::Ready, "Serves the test ads.", 12}});
    status.adapterStatusMap.push_back(
        {"MediationTestAdapter", {AdapterState::NotReady, "No mediation partner is configured.", 0}});
    onComplete(std::move(status));
  });
}

int MobileAds::initializeCount() { return State().initializeCount; }
bool MobileAds::iOSAppPauseOnBackground() { return State().iOSPause; }
bool MobileAds::raiseAdEventsOnFrameThread() { return State().frameThreadEvents; }

void MobileAds::ResetForTesting() {
  SdkState& s = State();
  s.iOSPause = false;
  s.frameThreadEvents = false;
  s.configuration = {};
  s.initializeCount = 0;
  // Reseeding makes the same requests meet the same rolls after every reset.
  s.fill.seed(0x5eedu);
  s.stats = {};
}

// Refers to the live counters: a held reference sees later loads and shows, and drops to zero on a
// reset. Copy it to compare before and after.
const AdStats& Stats() { return State().stats; }

// ---------------------------------------------------------------- full-screen ads

bool FullScreenAd::CanShowAd() const { return !shown_ && !destroyed_; }

// Clearing the handlers also releases whatever they captured. Events already queued are dropped by
// PostEvent, a pending reward included.
void FullScreenAd::Destroy() {
  destroyed_ = true;
  OnAdPaid = nullptr;
  OnAdImpressionRecorded = nullptr;
  OnAdClicked = nullptr;
  OnAdFullScreenContentOpened = nullptr;
  OnAdFullScreenContentClosed = nullptr;
  OnAdFullScreenContentFailed = nullptr;
}

// The ad object is built only when the answer is delivered, so a failed load never creates one. T
// needs a constructor callable with the unit id and the rating.
template <class T>
void FullScreenAd::LoadAs(AdFormat format, const std::string& adUnitId,
                          std::function<void(std::shared_ptr<T>, std::optional<LoadAdError>)> onLoaded) {
  SdkState& s = State();
  // Counted before the outcome is known, so failed requests count too. The enum's value is the
  // index, so a new format needs larger arrays in AdStats.
  ++s.stats.loads[static_cast<int>(format)];
  const MaxAdContentRating rating = s.configuration.maxAdContentRating;
  const bool personalized = consent::ConsentInformation::CanShowPersonalizedAds();
  std::optional<LoadAdError> error = LoadOutcome(format, adUnitId);
  FrameQueue::PostAfter(Latency(), [adUnitId, rating, personalized, error, onLoaded = std::move(onLoaded)] {
    if (!onLoaded) return;
    if (error) {
      onLoaded(nullptr, error);
      return;
    }
    auto ad = std::make_shared<T>(adUnitId, rating);
    // The constructors take no consent argument, so the flag is filled in here, before the caller
    // first sees the ad.
    static_cast<FullScreenAd&>(*ad).personalized_ = personalized;
    onLoaded(std::move(ad), std::nullopt);
  });
}

void FullScreenAd::ShowOverlay(std::function<void(Reward)> onReward) {
  if (destroyed_) return;
  SdkState& s = State();
  // Counts attempts: a repeated or failing show is included, one on a destroyed ad is not.
  ++s.stats.shows[static_cast<int>(format_)];
  // Stays empty unless a shared_ptr owns the ad, and PostEvent would then drop every event. LoadAs
  // creates ads with make_shared for this.
  std::weak_ptr<FullScreenAd> weak = weak_from_this();
  auto fail = [&](std::string message) {
    PostEvent(weak, [message](FullScreenAd& ad) {
      if (ad.OnAdFullScreenContentFailed) ad.OnAdFullScreenContentFailed(AdError{0, kErrorDomain, message});
    });
  };
  if (shown_) return fail("The ad has already been shown.");
  // Set ahead of the remaining failure checks, so a show that fails still uses the ad up:
  // CanShowAd turns false and a new ad must be loaded.
  shown_ = true;
  const AdsStandInSettings& cfg = AppSettings::Get().adsStandIn;
  if (Listed(cfg.failShow, format_)) return fail("The ad could not be shown.");

  AdOverlay::FullScreen view;
  view.format = FormatLabel(format_);
  view.detail = RatingLine(rating_);
  view.note = personalized_ ? "Personalised ad" : "Non-personalised ad";
  // Without a reward function rewardSeconds keeps its default of -1, which makes the ad closable
  // at once.
  if (onReward) {
    view.rewardSeconds = cfg.rewardSeconds;
    const Reward reward{cfg.rewardAmount, cfg.rewardType};
    view.onReward = [weak, reward, onReward] {
      PostEvent(weak, [reward, onReward](FullScreenAd&) { onReward(reward); });
    };
  }
  view.onClosed = [weak] {
    PostEvent(weak, [](FullScreenAd& ad) {
      if (ad.OnAdFullScreenContentClosed) ad.OnAdFullScreenContentClosed();
    });
  };
  // The opened, impression and paid events are posted only after the overlay accepted the view, so
  // a refused show yields just the failure event.
  if (!AdOverlay::ShowFullScreen(std::move(view))) return fail("An ad is already showing.");
  PostEvent(weak, [](FullScreenAd& ad) {
    if (ad.OnAdFullScreenContentOpened) ad.OnAdFullScreenContentOpened();
  });
  PostEvent(weak, [](FullScreenAd& ad) {
    if (ad.OnAdImpressionRecorded) ad.OnAdImpressionRecorded();
  });
  PostEvent(weak, [](FullScreenAd& ad) {
    // The value is in millionths of the currency unit: 1000 stands for 0.001 USD.
    if (ad.OnAdPaid) ad.OnAdPaid(AdValue{1000, "USD"});
  });
}

void InterstitialAd::Load(const std::string& adUnitId, const AdRequest&, LoadCallback onLoaded) {
  LoadAs<InterstitialAd>(AdFormat::Interstitial, adUnitId, std::move(onLoaded));
}
void InterstitialAd::Show() { ShowOverlay(nullptr); }

void RewardedAd::Load(const std::string& adUnitId, const AdRequest&, LoadCallback onLoaded) {
  LoadAs<RewardedAd>(AdFormat::Rewarded, adUnitId, std::move(onLoaded));
}
void RewardedAd::Show(std::function<void(Reward)> onUserEarnedReward) {
  // A rewarded ad always counts down, also when the caller passed no reward callback.
  ShowOverlay(onUserEarnedReward ? std::move(onUserEarnedReward) : [](Reward) {});
}

void AppOpenAd::Load(const std::string& adUnitId, const AdRequest&, LoadCallback onLoaded) {
  LoadAs<AppOpenAd>(AdFormat::AppOpen, adUnitId, std::move(onLoaded));
}
void AppOpenAd::Show() { ShowOverlay(nullptr); }

// ---------------------------------------------------------------- banner

AdSize AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width) {
  const int w = width == FullWidth ? engine::Screen::width : width;
  // Points as on a phone 360 by 640 points, fitted into the screen the way the game's canvas
  // is: a phone's banner is 54 points high whatever its pixels, and so is a wide window's,
  // which gets a phone's width worth of height and not a taller banner. The band of an
  // anchored banner is 50 to 90 points.
  const float sw = static_cast<float>(std::max(1, engine::Screen::width));
  const float sh = static_cast<float>(std::max(1, engine::Screen::height));
  // The smaller ratio wins, and the sides are at least 1 so that density is never zero in the
  // division below. A 1080 by 1920 screen gives min(3, 3) = 3; 1920 by 1080 gives min(5.33, 1.69)
  // = 1.6875.
  const float density = std::min(sw / 360.0f, sh / 640.0f);
  const float widthUnits = std::min(static_cast<float>(w) / density, 360.0f);
  // At 1080 by 1920 and full width: 360 units * 0.15 = 54, times 3 is 162 pixels. A 300 pixel
  // banner there is 100 units wide, so 15 is raised to 50, or 150 pixels. The 360 cap on the width
  // keeps the product near 54, so only the lower bound comes into play.
  const float heightUnits = std::clamp(widthUnits * 0.15f, 50.0f, 90.0f);
  return {w, static_cast<int>(heightUnits * density + 0.5f)};
}

BannerView::BannerView(std::string adUnitId, AdSize size, AdPosition position)
    : adUnitId_(std::move(adUnitId)), size_(size), position_(position) {}

BannerView::~BannerView() {
  if (!destroyed_) Destroy();
}

void BannerView::LoadAd(const AdRequest&) {
  if (destroyed_) return;
  SdkState& s = State();
  ++s.stats.loads[static_cast<int>(AdFormat::Banner)];
  ++loadCount_;
  // Taken at the request, not at completion, so a banner already loaded uses the new rating if
  // Show redraws it while the reload is pending.
  rating_ = s.configuration.maxAdContentRating;
  personalized_ = consent::ConsentInformation::CanShowPersonalizedAds();
  std::optional<LoadAdError> error = LoadOutcome(AdFormat::Banner, adUnitId_);
  std::weak_ptr<bool> alive = alive_;
  FrameQueue::PostAfter(Latency(), [this, alive, error] {
    // The pointer has expired if the view is gone and holds false if it was destroyed but still
    // exists. Either way this check must come before any use of `this`.
    if (auto a = alive.lock(); !a || !*a) return;
    // A failed reload leaves loaded_ as it was, so a banner from an earlier load stays up.
    if (error) {
      if (OnBannerAdLoadFailed) OnBannerAdLoadFailed(*error);
      return;
    }
    loaded_ = true;
    UpdateOverlay();
    if (OnBannerAdLoaded) OnBannerAdLoaded();
    // Checked after the loaded handler, so a handler that hides the banner also holds back the
    // impression. A view sends it at most once, however often it reloads.
    if (!impressionSent_ && visible_) {
      impressionSent_ = true;
      if (OnAdImpressionRecorded) OnAdImpressionRecorded();
    }
  });
}

void BannerView::Show() {
  if (destroyed_) return;
  visible_ = true;
  UpdateOverlay();
}

void BannerView::Hide() {
  if (destroyed_) return;
  visible_ = false;
  UpdateOverlay();
}

void BannerView::Destroy() {
  if (destroyed_) return;
  // Set before UpdateOverlay, which then takes the hiding branch whatever the other flags say.
  destroyed_ = true;
  *alive_ = false;
  UpdateOverlay();
}

// Works from the flags alone, so the order of calls does not matter: Show before the load is done
// keeps the strip hidden, and the finished load then brings it up.
void BannerView::UpdateOverlay() {
  if (loaded_ && visible_ && !destroyed_)
    AdOverlay::ShowBanner(rating_ == MaxAdContentRating::Unspecified
                              ? std::string("Test Ad Banner")
                              : std::string("Test Ad Banner, rated ") + MaxAdContentRatingName(rating_),
                          static_cast<float>(size_.height),
                          position_ == AdPosition::Top);
  else
    AdOverlay::HideBanner();
}

}  // namespace sdk::ads
