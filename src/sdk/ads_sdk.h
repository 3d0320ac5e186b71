// The mobile ads SDK's stand-in. Same shape as the phone SDK: initialise with a completion
// status that lists its mediation adapters, a global request configuration with a maximum
// content rating, four ad formats that load after a latency and may fail, full-screen test
// ads drawn over the game (see ad_overlay.h) and a banner along the bottom.
//
// As on a phone, the SDK itself reads the consent answer in force when an ad is requested:
// an ad asked for after the player changed the answer follows the new one.
//
// Every callback and ad event is delivered on the frame thread during a later frame (never
// inside the call that caused it). How the stand-in answers (fill rate, latency, injected
// failures, the reward countdown) comes from AppSettings::Get().adsStandIn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sdk::ads {

enum class AdapterState { NotReady, Ready };
const char* AdapterStateName(AdapterState state);

struct AdapterStatus {
  AdapterState initializationState = AdapterState::NotReady;
  std::string description;
  int latencyMillis = 0;
};

// The SDK's answer to Initialize: one entry per mediation adapter, in a stable order.
struct InitializationStatus {
  std::vector<std::pair<std::string, AdapterStatus>> adapterStatusMap;
};

enum class MaxAdContentRating { Unspecified, G, PG, T, MA };
const char* MaxAdContentRatingName(MaxAdContentRating rating);

struct RequestConfiguration {
  MaxAdContentRating maxAdContentRating = MaxAdContentRating::Unspecified;
};

struct AdRequest {};

struct AdError {
  int code = 0;
  std::string domain;
  std::string message;
  std::string ToString() const;
};
using LoadAdError = AdError;

struct AdValue {
  int64_t valueMicros = 0;
  std::string currencyCode;
};

struct Reward {
  double amount = 0.0;
  std::string type;
};

enum class AdFormat { Banner, Interstitial, Rewarded, AppOpen };
const char* AdFormatName(AdFormat format);  // "banner", "interstitial", "rewarded", "appOpen"

class MobileAds {
 public:
  static void SetiOSAppPauseOnBackground(bool pause);
  // Ad events are queued and delivered on the frame thread; this stand-in always does so and
  // records the option so start-up can be checked.
  static void RaiseAdEventsOnFrameThread(bool on);
  static void SetRequestConfiguration(const RequestConfiguration& configuration);
  static RequestConfiguration GetRequestConfiguration();
  // Completes on a later frame; the status is missing when start-up fails.
  static void Initialize(std::function<void(std::optional<InitializationStatus>)> onComplete);

  // Read-outs for tests.
  static int initializeCount();
  static bool iOSAppPauseOnBackground();
  static bool raiseAdEventsOnFrameThread();
  // Back to a fresh process.
  static void ResetForTesting();
};

// Shared shape of the three full-screen formats.
class FullScreenAd : public std::enable_shared_from_this<FullScreenAd> {
 public:
  virtual ~FullScreenAd() = default;
  FullScreenAd(const FullScreenAd&) = delete;
  FullScreenAd& operator=(const FullScreenAd&) = delete;

  // Loaded, not shown yet, not destroyed.
  bool CanShowAd() const;
  void Destroy();
  bool destroyed() const { return destroyed_; }
  const std::string& adUnitId() const { return adUnitId_; }
  // The rating that was in force when the ad was requested.
  MaxAdContentRating contentRating() const { return rating_; }
  // Whether the consent in force when the ad was requested let it be personalised.
  bool personalized() const { return personalized_; }
  AdFormat format() const { return format_; }

  std::function<void(AdValue)> OnAdPaid;
  std::function<void()> OnAdImpressionRecorded;
  std::function<void()> OnAdClicked;
  std::function<void()> OnAdFullScreenContentOpened;
  std::function<void()> OnAdFullScreenContentClosed;
  std::function<void(AdError)> OnAdFullScreenContentFailed;

 protected:
  FullScreenAd(AdFormat format, std::string adUnitId, MaxAdContentRating rating)
      : format_(format), adUnitId_(std::move(adUnitId)), rating_(rating) {}
  void ShowOverlay(std::function<void(Reward)> onReward);

  template <class T>
  static void LoadAs(AdFormat format, const std::string& adUnitId,
                     std::function<void(std::shared_ptr<T>, std::optional<LoadAdError>)> onLoaded);

 private:
  AdFormat format_;
  std::string adUnitId_;
  MaxAdContentRating rating_;
  bool personalized_ = false;
  bool shown_ = false;
  bool destroyed_ = false;
};

class InterstitialAd : public FullScreenAd {
 public:
  using LoadCallback = std::function<void(std::shared_ptr<InterstitialAd>, std::optional<LoadAdError>)>;
  static void Load(const std::string& adUnitId, const AdRequest& request, LoadCallback onLoaded);
  void Show();
  InterstitialAd(std::string adUnitId, MaxAdContentRating rating)
      : FullScreenAd(AdFormat::Interstitial, std::move(adUnitId), rating) {}
};

class RewardedAd : public FullScreenAd {
 public:
  using LoadCallback = std::function<void(std::shared_ptr<RewardedAd>, std::optional<LoadAdError>)>;
  static void Load(const std::string& adUnitId, const AdRequest& request, LoadCallback onLoaded);
  // `onUserEarnedReward` runs when the countdown is over, before the ad can be closed.
  void Show(std::function<void(Reward)> onUserEarnedReward);
  RewardedAd(std::string adUnitId, MaxAdContentRating rating)
      : FullScreenAd(AdFormat::Rewarded, std::move(adUnitId), rating) {}
};

class AppOpenAd : public FullScreenAd {
 public:
  using LoadCallback = std::function<void(std::shared_ptr<AppOpenAd>, std::optional<LoadAdError>)>;
  static void Load(const std::string& adUnitId, const AdRequest& request, LoadCallback onLoaded);
  void Show();
  AppOpenAd(std::string adUnitId, MaxAdContentRating rating)
      : FullScreenAd(AdFormat::AppOpen, std::move(adUnitId), rating) {}
};

// Banner sizes in screen pixels.
struct AdSize {
  static constexpr int FullWidth = -1;
  int width = 0;
  int height = 0;
  // The anchored adaptive size for the current orientation: `width` (or the screen's width
  // for FullWidth) by a height that grows with it within the usual banner band.
  static AdSize GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width);
};

enum class AdPosition { Top, Bottom };

class BannerView {
 public:
  BannerView(std::string adUnitId, AdSize size, AdPosition position);
  ~BannerView();
  BannerView(const BannerView&) = delete;
  BannerView& operator=(const BannerView&) = delete;

  void LoadAd(const AdRequest& request);
  void Show();
  void Hide();
  void Destroy();

  bool loaded() const { return loaded_; }
  bool visible() const { return visible_; }
  bool destroyed() const { return destroyed_; }
  const std::string& adUnitId() const { return adUnitId_; }
  AdSize size() const { return size_; }
  MaxAdContentRating contentRating() const { return rating_; }
  // As for full-screen ads, taken at the last LoadAd.
  bool personalized() const { return personalized_; }
  int loadCount() const { return loadCount_; }

  std::function<void()> OnBannerAdLoaded;
  std::function<void(LoadAdError)> OnBannerAdLoadFailed;
  std::function<void(AdValue)> OnAdPaid;
  std::function<void()> OnAdImpressionRecorded;
  std::function<void()> OnAdClicked;
  std::function<void()> OnAdFullScreenContentOpened;
  std::function<void()> OnAdFullScreenContentClosed;

 private:
  void UpdateOverlay();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // queued events check it
  std::string adUnitId_;
  AdSize size_;
  AdPosition position_;
  MaxAdContentRating rating_ = MaxAdContentRating::Unspecified;
  bool personalized_ = false;
  bool loaded_ = false;
  bool visible_ = true;  // a banner view shows itself once loaded unless hidden
  bool destroyed_ = false;
  bool impressionSent_ = false;
  int loadCount_ = 0;
};

// Counters for tests: loads requested and full-screen shows, per format.
struct AdStats {
  int loads[4] = {0, 0, 0, 0};
  int shows[4] = {0, 0, 0, 0};
  int Loads(AdFormat f) const { return loads[static_cast<int>(f)]; }
  int Shows(AdFormat f) const { return shows[static_cast<int>(f)]; }
};
const AdStats& Stats();

}  // namespace sdk::ads
