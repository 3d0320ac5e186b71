// The single entry point through which the game asks for ads: format switches, the pacing
// of interstitials and the rewarded answer, on top of the IAdNetwork component that shares
// its object (the adapter).
#pragma once

#include <functional>
#include <optional>

#include "BaseLibs/DontDestroyMonoSingleon.h"
#include "BaseLibs/IAdNetwork.h"
#include "BaseLibs/RewardedStatus.h"

class AdManager : public BaseLibs::DontDestroyMonoSingleon<AdManager> {
 public:
  // Scene-set.
  bool enableBanner = true;
  bool enableInterstitial = true;
  bool enableRewarded = false;
  bool enableAppOpenAd = false;
  float delayShowInterstitial = 180.0f;

  // Once, by start-up, after the remote config was fetched or timed out.
  void Init(bool isInReview);
  void ShowBanner();
  // Paced: at most one show request per delayShowInterstitial seconds of frame time.
  // `level` is the level just played (0: not known), for the config's first level.
  void ShowInterstitial(int level = 0);

  // The remote config's tuning of the interstitial; empty members keep the behaviour above.
  struct InterstitialTuning {
    std::optional<float> interval;
    std::optional<int> firstLevel;
    std::optional<float> firstSeconds;
    std::optional<bool> rewardedRestartsCountdown;
  };
  void SetTuning(const InterstitialTuning& tuning) { _tuning = tuning; }
  const InterstitialTuning& Tuning() const { return _tuning; }
  // The interval in force: the config's, else the scene's.
  float InterstitialInterval() const { return _tuning.interval.value_or(delayShowInterstitial); }
  // The callback (may be empty) gets the status when the ad closes, or AdNotAvailable at once.
  void ShowRewarded(std::function<void(RewardedStatus)> callback);
  bool IsRewardedAvailable();
  void ShowAppOpenAdIfAvailable();
  // The network's privacy options (the consent form again), where consent applies.
  bool IsPrivacyOptionsRequired();
  void ShowPrivacyOptionsForm();

  void Update() override;

  // The IAdNetwork component on this object (found on first read).
  IAdNetwork* adNetwork();
  float RemainingDelayShowInterstitial() const { return remainingDelayShowInterstitial; }

 private:
  void OnNetworkInitCompleted();
  void OnRewardedClosed();

  IAdNetwork* _adNetwork = nullptr;
  InterstitialTuning _tuning;
  float remainingDelayShowInterstitial = 0.0f;
  bool isUserEarnedReward = false;
  std::function<void(RewardedStatus)> rewardedCallback;
};
