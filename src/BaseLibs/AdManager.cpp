/*
 * Turns the game's ad requests into calls on the IAdNetwork component of the same object, applying
 * the format switches and the interstitial pacing on the way. Init registers a completion handler
 * and then starts the network; the handler sets up and loads each enabled format. One countdown
 * paces interstitials: Update runs it down, and a show request or, when tuned so, a closed
 * rewarded ad sets it back to the full interval. A rewarded show leaves its callback and a cleared
 * reward flag for the close event to read.
 */
#include "BaseLibs/AdManager.h"

#include "engine/core.h"
#include "engine/log.h"
#include "sdk/analytics_store.h"

IAdNetwork* AdManager::adNetwork() {
  // A failed lookup is not remembered, so the next call searches again.
  if (!_adNetwork) _adNetwork = GetComponent<IAdNetwork>();
  return _adNetwork;
}

void AdManager::Init(bool isInReview) {
  IAdNetwork* network = adNetwork();
  if (!network) {
    // The start scene always pairs the facade with its adapter; without one there are no ads.
    engine::Log::Error("AdManager has no ad network on its object");
    return;
  }
  // Registered before Init, so a network that completes at once still finds the handler.
  network->OnInitCompleted([this] { OnNetworkInitCompleted(); });
  network->Init(isInReview);
}

void AdManager::OnNetworkInitCompleted() {
  IAdNetwork* network = adNetwork();
  if (!network) return;
  if (enableBanner) {
    network->InitBanner();
    network->LoadBanner();
    network->ShowBanner();
  }
  if (enableInterstitial) {
    network->InitInterstitial();
    network->OnInterstitialClosed([this] {
      if (IAdNetwork* n = adNetwork()) n->LoadInterstitial();
    });
    network->LoadInterstitial();
  }
  if (enableRewarded) {
    network->InitRewarded();
    network->OnUserEarnedReward([this] { isUserEarnedReward = true; });
    network->OnRewardedClosed([this] { OnRewardedClosed(); });
    network->LoadRewarded();
  }
  if (enableAppOpenAd) {
    network->InitAppOpenAd();
    network->LoadAppOpenAd();
  }
}

void AdManager::Update() {
  if (remainingDelayShowInterstitial > 0.0f) remainingDelayShowInterstitial -= engine::Time::deltaTime;
}

void AdManager::ShowBanner() {
  IAdNetwork* network = adNetwork();
  if (enableBanner && network) network->ShowBanner();
}

void AdManager::ShowInterstitial(int level) {
  if (!enableInterstitial) return;
  IAdNetwork* network = adNetwork();
  if (!network) return;
  // Tested ahead of the pacing rules, so a missing ad is requested even while the countdown would
  // block a show.
  if (!network->IsInterstitialAvailable()) {
    network->LoadInterstitial();
    return;
  }
  // With firstLevel 5, levels 1 to 4 are skipped and 5 passes; level 0 (not known) also passes.
  if (_tuning.firstLevel && level > 0 && level < *_tuning.firstLevel) {
    engine::Log::Info("Skip show interstitial before the first level");
    return;
  }
  if (_tuning.firstSeconds && engine::Time::time < *_tuning.firstSeconds && sdk::AnalyticsStore::isFirstSession()) {
    engine::Log::Info("Skip show interstitial in the first seconds");
    return;
  }
  if (remainingDelayShowInterstitial > 0.0f) {
    engine::Log::Info("Skip show interstitial by interval");
    return;
  }
  network->ShowInterstitial();
  // Counted from the show request, not from the close; skipped requests leave the countdown as it
  // was.
  remainingDelayShowInterstitial = InterstitialInterval();
}

void AdManager::ShowRewarded(std::function<void(RewardedStatus)> callback) {
  if (!enableRewarded) return;
  // Cleared for each show, so a reward earned in an earlier ad cannot count for this one.
  isUserEarnedReward = false;
  rewardedCallback = callback;
  IAdNetwork* network = adNetwork();
  if (network && network->IsRewardedAvailable()) {
    network->ShowRewarded();
    return;
  }
  if (network) network->LoadRewarded();
  if (callback) callback(RewardedStatus::AdNotAvailable);
}

void AdManager::OnRewardedClosed() {
  if (IAdNetwork* network = adNetwork()) network->LoadRewarded();
  if (_tuning.rewardedRestartsCountdown.value_or(false)) remainingDelayShowInterstitial = InterstitialInterval();
  // The reward event has to arrive before the close, since a close without it reports UserCancel.
  if (rewardedCallback)
    rewardedCallback(isUserEarnedReward ? RewardedStatus::UserEarnedReward : RewardedStatus::UserCancel);
}

bool AdManager::IsRewardedAvailable() {
  IAdNetwork* network = adNetwork();
  return network && network->IsRewardedAvailable();
}

void AdManager::ShowAppOpenAdIfAvailable() {
  IAdNetwork* network = adNetwork();
  if (enableAppOpenAd && network) network->ShowAppOpenAdIfAvailable();
}

bool AdManager::IsPrivacyOptionsRequired() {
  IAdNetwork* network = adNetwork();
  return network && network->IsPrivacyOptionsRequired();
}

void AdManager::ShowPrivacyOptionsForm() {
  if (IAdNetwork* network = adNetwork()) network->ShowPrivacyOptionsForm();
}
