// One app-open ad unit: like the interstitial, but a held ad expires 4 hours after loading
// and the unit loads the next ad itself once one has closed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/core.h"
#include "sdk/ads_sdk.h"
#include "sdk/clock.h"

class AdmobAppOpenAd : public engine::Component {
 public:
  const std::chrono::hours TIMEOUT{4};

  std::string unitId;
  std::function<void()> onBeforeShowAd;

  void Init(const std::string& id);
  void OnBeforeShowAd(std::function<void()> callback);
  void LoadAd();
  // Shows a ready, unexpired ad; with none it loads one.
  void ShowAd();
  // Shows a ready, unexpired ad; never loads.
  void ShowAdIfAvailable();

 private:
  bool IsAdAvailable() const;
  void DestroyAd();
  void OnAdLoaded(std::shared_ptr<sdk::ads::AppOpenAd> ad, std::optional<sdk::ads::LoadAdError> error);
  void RegisterEventHandlers(sdk::ads::AppOpenAd& ad);
  bool ShowIfAvailable();

  std::shared_ptr<sdk::ads::AppOpenAd> _appOpenAd;
  sdk::Clock::TimePoint _expireTime{};
};
