// One interstitial ad unit: loads an ad, holds it, shows it, and reports its full-screen
// events. The previous ad is destroyed before the next is loaded.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core.h"
#include "sdk/ads_sdk.h"

class AdmobInterstitial : public engine::Component {
 public:
  std::string unitId;
  std::function<void()> onBeforeShowAd;
  std::function<void()> interstitialClosedCallback;

  void Init(const std::string& id);
  void OnInterstitialClosed(std::function<void()> callback);
  void OnBeforeShowAd(std::function<void()> callback);
  void LoadAd();
  bool IsInterstitialAvailable() const;
  void ShowAd();
  const std::shared_ptr<sdk::ads::InterstitialAd>& interstitialAdForTesting() const { return interstitialAd; }

 private:
  void DestroyAd();
  void OnAdLoaded(std::shared_ptr<sdk::ads::InterstitialAd> ad, std::optional<sdk::ads::LoadAdError> error);
  void RegisterEventHandlers(sdk::ads::InterstitialAd& ad);

  std::shared_ptr<sdk::ads::InterstitialAd> interstitialAd;
};
