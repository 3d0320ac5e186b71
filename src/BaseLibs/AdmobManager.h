// The ad network adapter on the mobile ads SDK: sets the SDK's options, gathers consent,
// starts the SDK once per process, creates the four ad units on its own object when the
// facade asks, forwards to them, and shows an app-open ad on return to the foreground.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "BaseLibs/AdmobAppOpenAd.h"
#include "BaseLibs/AdmobBanner.h"
#include "BaseLibs/AdmobInterstitial.h"
#include "BaseLibs/AdmobRewarded.h"
#include "BaseLibs/IAdNetwork.h"
#include "engine/core.h"
#include "engine/routine.h"
#include "sdk/ads_sdk.h"
#include "sdk/clock.h"

class AdmobManager : public engine::Component, public IAdNetwork {
 public:
  // Scene-set: the unit ids of each store. This build reads the Android set.
  std::string androidBannerId;
  std::string androidInterstitialId;
  std::string androidRewardedId;
  std::string androidAppOpenAdId;
  std::string iOSBannerId;
  std::string iOSInterstitialId;
  std::string iOSRewardedId;
  std::string iOSAppOpenAdId;
  std::string amazonBannerId;
  std::string amazonInterstitialId;
  std::string amazonRewardedId;
  std::string amazonAppOpenAdId;

  AdmobManager();

  const std::string& bannerUnitId() const { return androidBannerId; }
  const std::string& interstitialUnitId() const { return androidInterstitialId; }
  const std::string& rewardedUnitId() const { return androidRewardedId; }
  const std::string& appOpenAdUnitId() const { return androidAppOpenAdId; }

  void Init(bool isInReview) override;
  void OnInitCompleted(std::function<void()> callback) override;
  void InitBanner() override;
  void LoadBanner() override;
  void ShowBanner() override;
  bool IsInterstitialAvailable() override;
  bool IsRewardedAvailable() override;
  void InitInterstitial() override;
  void LoadInterstitial() override;
  void InitRewarded() override;
  void LoadRewarded() override;
  void InitAppOpenAd() override;
  void LoadAppOpenAd() override;
  void ShowAppOpenAdIfAvailable() override;
  void ShowInterstitial() override;
  void OnInterstitialClosed(std::function<void()> callback) override;
  void ShowRewarded() override;
  void OnUserEarnedReward(std::function<void()> callback) override;
  void OnRewardedClosed(std::function<void()> callback) override;
  // The consent module's privacy options: shown where consent applies; a new answer is kept
  // by the module and followed by every ad requested afterwards.
  bool IsPrivacyOptionsRequired() override;
  void ShowPrivacyOptionsForm() override;

  void OnApplicationPause(bool pause) override;
  // Consent obtained or not required.
  bool CanRequestAds() const;

  // SDK start-up state shared by every adapter: none = not started, false = under way,
  // true = done.
  static std::optional<bool> isInitialized() { return _isInitialized; }
  sdk::Clock::TimePoint LastShowFullScreenAd() const { return lastShowFullScreenAd; }
  AdmobBanner* banner() const { return admobBanner.get(); }
  AdmobInterstitial* interstitial() const { return admobInterstitial.get(); }
  AdmobRewarded* rewarded() const { return admobRewarded.get(); }
  AdmobAppOpenAd* appOpenAd() const { return admobAppOpenAd.get(); }

 private:
  void InitializeAdsConsent();
  void GatherConsent(std::function<void(std::optional<std::string>)> onComplete);
  void OnConsentGathered(std::optional<std::string> error);
  void InitializeAds();
  engine::Routine InitializeAdsRoutine();
  engine::Routine CheckAtt();
  void OnSdkStarted(std::optional<sdk::ads::InitializationStatus> status);
  void OnBeforeShowAd();

  static inline std::optional<bool> _isInitialized;
  std::function<void()> initCompletedCallback;
  engine::Ref<AdmobBanner> admobBanner;
  engine::Ref<AdmobInterstitial> admobInterstitial;
  engine::Ref<AdmobRewarded> admobRewarded;
  engine::Ref<AdmobAppOpenAd> admobAppOpenAd;
  sdk::Clock::TimePoint lastShowFullScreenAd;
};
