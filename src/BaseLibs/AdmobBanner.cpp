/*
 * Drives a single banner view that is created on the first load and reused by later ones. Showing
 * and hiding act on that view and do nothing until it exists, so LoadAd has to come before ShowAd.
 * The view's events are only logged or ignored here.
 */
#include "BaseLibs/AdmobBanner.h"

#include "engine/log.h"

using engine::Log;

void AdmobBanner::Init(const std::string& id) { unitId = id; }

void AdmobBanner::LoadAd() {
  // The view takes unitId when it is built, so Init must run earlier; a later Init does not change
  // an existing view.
  if (!bannerView) CreateBannerView();
  bannerView->LoadAd(sdk::ads::AdRequest{});
  Log::Info("Loading banner ad.");
}

void AdmobBanner::CreateBannerView() {
  Log::Info("Creating banner view.");
  if (bannerView) DestroyAd();
  using sdk::ads::AdSize;
  bannerView = std::make_unique<sdk::ads::BannerView>(
      unitId, AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(AdSize::FullWidth),
      sdk::ads::AdPosition::Bottom);
  ListenToAdEvents();
}

void AdmobBanner::ShowAd() {
  if (!bannerView) return;
  bannerView->Show();
  Log::Info("Showing banner view.");
}

void AdmobBanner::HideAd() {
  if (!bannerView) return;
  bannerView->Hide();
  Log::Info("Hiding banner view.");
}

void AdmobBanner::DestroyAd() {
  if (!bannerView) return;
  Log::Info("Destroying banner view.");
  bannerView->Destroy();
  // With the pointer empty, the next LoadAd builds a new view.
  bannerView.reset();
}

void AdmobBanner::ListenToAdEvents() {
  sdk::ads::BannerView& view = *bannerView;
  // These handlers capture nothing, so they do not depend on this component's lifetime.
  view.OnBannerAdLoaded = [] { Log::Info("Banner view loaded"); };
  view.OnBannerAdLoadFailed = [](sdk::ads::LoadAdError error) {
    Log::Error("Banner view failed to load an ad with error: " + error.ToString());
  };
  view.OnAdPaid = [](sdk::ads::AdValue) {};
  view.OnAdImpressionRecorded = [] {};
  view.OnAdClicked = [] {};
  view.OnAdFullScreenContentOpened = [] { Log::Info("Banner view full screen content opened."); };
  view.OnAdFullScreenContentClosed = [] { Log::Info("Banner view full screen content closed."); };
}
