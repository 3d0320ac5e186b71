/*
 * Holds one rewarded ad at a time and takes it from request to show. LoadAd drops the current ad
 * and sends a request, OnAdLoaded takes ownership of the answer and attaches the event handlers,
 * and ShowAd goes ahead only while that ad can be shown. Reward and close reach the owner through
 * two separate callbacks, which are looked up when the event fires and so may be set after the
 * load. Handlers that need the component hold a Ref, so events arriving after its destruction do
 * not touch it.
 */
#include "BaseLibs/AdmobRewarded.h"

#include "BaseLibs/Tracking.h"
#include "engine/log.h"

using engine::Log;

void AdmobRewarded::Init(const std::string& id) { unitId = id; }
void AdmobRewarded::OnBeforeShowAd(std::function<void()> callback) { onBeforeShowAd = std::move(callback); }
void AdmobRewarded::OnUserEarnedReward(std::function<void()> callback) {
  userEarnedRewardCallback = std::move(callback);
}
void AdmobRewarded::OnRewardedClosed(std::function<void()> callback) { rewardedClosedCallback = std::move(callback); }

void AdmobRewarded::LoadAd() {
  // The old ad goes before the request is sent, so IsRewardedAvailable stays false until a new ad
  // arrives, and remains false if the load fails.
  if (rewardedAd) DestroyAd();
  Log::Info("Loading rewarded ad.");
  engine::Ref<AdmobRewarded> self = this;
  sdk::ads::RewardedAd::Load(unitId, sdk::ads::AdRequest{},
                                  [self](std::shared_ptr<sdk::ads::RewardedAd> ad,
                                         std::optional<sdk::ads::LoadAdError> error) {
                                    if (AdmobRewarded* unit = self.get()) unit->OnAdLoaded(std::move(ad), error);
                                  });
}

// LoadAd does not cancel a pending request, so two answers can arrive. If A comes first and then
// B, A is stored, then destroyed and replaced by B. A failed load leaves the held ad alone and is
// not retried here.
void AdmobRewarded::OnAdLoaded(std::shared_ptr<sdk::ads::RewardedAd> ad,
                               std::optional<sdk::ads::LoadAdError> error) {
  if (error) {
    Log::Error("Rewarded ad failed to load an ad with error : " + error->ToString());
    return;
  }
  if (!ad) {
    Log::Error("Unexpected error: Rewarded load event fired with null ad and null error.");
    return;
  }
  Log::Info("Rewarded ad loaded");
  if (rewardedAd) rewardedAd->Destroy();  // an older load answered first
  rewardedAd = std::move(ad);
  // Must use the stored pointer, since ad was emptied by the move above.
  RegisterEventHandlers(*rewardedAd);
}

bool AdmobRewarded::IsRewardedAvailable() const { return rewardedAd && rewardedAd->CanShowAd(); }

void AdmobRewarded::ShowAd() {
  if (!IsRewardedAvailable()) {
    Log::Error("Rewarded ad is not ready yet.");
    return;
  }
  Log::Info("Showing rewarded ad.");
  // Called after the availability check, so a refused show does not restart the manager's
  // three-minute wait.
  if (onBeforeShowAd) onBeforeShowAd();
  engine::Ref<AdmobRewarded> self = this;
  rewardedAd->Show([self](sdk::ads::Reward reward) {
    Log::InfoFormat("Rewarded ad granted a reward: {0} {1}", reward.amount, reward.type);
    if (AdmobRewarded* unit = self.get())
      if (unit->userEarnedRewardCallback) unit->userEarnedRewardCallback();
  });
}

void AdmobRewarded::DestroyAd() {
  if (!rewardedAd) return;
  Log::Info("Destroying rewarded ad.");
  rewardedAd->Destroy();
  rewardedAd.reset();
}

void AdmobRewarded::RegisterEventHandlers(sdk::ads::RewardedAd& ad) {
  engine::Ref<AdmobRewarded> self = this;
  ad.OnAdPaid = [](sdk::ads::AdValue) {};
  ad.OnAdImpressionRecorded = [self] {
    if (self) BaseLibs::Tracking::RewardedImpression();
  };
  ad.OnAdClicked = [] {};
  ad.OnAdFullScreenContentOpened = [] { Log::Info("Rewarded ad full screen content opened."); };
  ad.OnAdFullScreenContentClosed = [self] {
    Log::Info("Rewarded ad full screen content closed.");
    if (AdmobRewarded* unit = self.get())
      if (unit->rewardedClosedCallback) unit->rewardedClosedCallback();
  };
  ad.OnAdFullScreenContentFailed = [](sdk::ads::AdError error) {
    Log::Error("Rewarded ad failed to open full screen content with error : " + error.ToString());
  };
}
