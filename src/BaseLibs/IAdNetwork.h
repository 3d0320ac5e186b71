// What the ad facade needs of an ad network. Every availability test, load and show may be
// called before its format's Init...; an implementation then does nothing and answers false.
#pragma once

#include <functional>

class IAdNetwork {
 public:
  virtual ~IAdNetwork() = default;

  // Starts the network's own initialisation; on success it invokes the OnInitCompleted
  // callback once.
  virtual void Init(bool isInReview) = 0;
  virtual void OnInitCompleted(std::function<void()> callback) = 0;
  virtual void InitBanner() = 0;
  virtual void LoadBanner() = 0;
  virtual void ShowBanner() = 0;
  virtual bool IsInterstitialAvailable() = 0;
  virtual bool IsRewardedAvailable() = 0;
  virtual void InitInterstitial() = 0;
  virtual void LoadInterstitial() = 0;
  virtual void InitRewarded() = 0;
  virtual void LoadRewarded() = 0;
  virtual void InitAppOpenAd() = 0;
  virtual void LoadAppOpenAd() = 0;
  virtual void ShowAppOpenAdIfAvailable() = 0;
  virtual void ShowInterstitial() = 0;
  // Each close of an interstitial's full-screen content; needs InitInterstitial first.
  virtual void OnInterstitialClosed(std::function<void()> callback) = 0;
  virtual void ShowRewarded() = 0;
  // Needs InitRewarded first, as does OnRewardedClosed.
  virtual void OnUserEarnedReward(std::function<void()> callback) = 0;
  virtual void OnRewardedClosed(std::function<void()> callback) = 0;

  // Where the player's consent is asked, a way to give another answer: true when the
  // network has privacy options to offer, and the form that changes the answer. A network
  // without consent has none.
  virtual bool IsPrivacyOptionsRequired() { return false; }
  virtual void ShowPrivacyOptionsForm() {}
};
