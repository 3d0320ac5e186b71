// One rewarded ad unit: the interstitial's shape, with a reward granted during the show.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core.h"
#include "sdk/ads_sdk.h"

class AdmobRewarded : public engine::Component {
 public:
  std::string unitId;
  // Called by ShowAd once the ad is known to be available and before the SDK shows it.
  std::function<void()> onBeforeShowAd;
  // A single slot: setting a callback replaces the earlier one.
  std::function<void()> rewardedClosedCallback;
  std::function<void()> userEarnedRewardCallback;

  void Init(const std::string& id);
  void OnBeforeShowAd(std::function<void()> callback);
  void OnUserEarnedReward(std::function<void()> callback);
  void OnRewardedClosed(std::function<void()> callback);
  void LoadAd();
  bool IsRewardedAvailable() const;
  void ShowAd();
  void DestroyAd();

 private:
  void OnAdLoaded(std::shared_ptr<sdk::ads::RewardedAd> ad, std::optional<sdk::ads::LoadAdError> error);
  void RegisterEventHandlers(sdk::ads::RewardedAd& ad);

  // Empty before a successful load and after DestroyAd. A held ad may still be unfit to show, so
  // test IsRewardedAvailable, not this pointer.
  std::shared_ptr<sdk::ads::RewardedAd> rewardedAd;
};
