// The banner unit: one banner view along the bottom of the screen, kept for the whole run.
#pragma once

#include <memory>
#include <string>

#include "engine/core.h"
#include "sdk/ads_sdk.h"

class AdmobBanner : public engine::Component {
 public:
  std::string unitId;

  void Init(const std::string& id);
  void LoadAd();
  void ShowAd();
  void HideAd();
  sdk::ads::BannerView* bannerViewForTesting() const { return bannerView.get(); }

 private:
  void CreateBannerView();
  void DestroyAd();
  void ListenToAdEvents();

  std::unique_ptr<sdk::ads::BannerView> bannerView;
};
