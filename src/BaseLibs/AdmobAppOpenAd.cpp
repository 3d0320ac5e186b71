/*
 * Holds at most one app-open ad and takes it from load request to close. LoadAd drops the held ad
 * and asks the SDK for another; the answer comes back through OnAdLoaded, which stores the ad,
 * stamps its expiry and attaches the event handlers. Both show methods go through ShowIfAvailable
 * and differ only in what follows a refusal. Init has to set the unit id before the first load,
 * because LoadAd passes it on.
 */
#include "BaseLibs/AdmobAppOpenAd.h"

#include "engine/log.h"

using engine::Log;

void AdmobAppOpenAd::Init(const std::string& id) { unitId = id; }
void AdmobAppOpenAd::OnBeforeShowAd(std::function<void()> callback) { onBeforeShowAd = std::move(callback); }

void AdmobAppOpenAd::LoadAd() {
  if (_appOpenAd) DestroyAd();
  Log::Info("Loading app open ad.");
  engine::Ref<AdmobAppOpenAd> self = this;
  sdk::ads::AppOpenAd::Load(unitId, sdk::ads::AdRequest{},
                                 [self](std::shared_ptr<sdk::ads::AppOpenAd> ad,
                                        std::optional<sdk::ads::LoadAdError> error) {
                                   // The answer may outlive the component, so it is dropped when
                                   // the Ref no longer yields one.
                                   if (AdmobAppOpenAd* unit = self.get()) unit->OnAdLoaded(std::move(ad), error);
                                 });
}

void AdmobAppOpenAd::OnAdLoaded(std::shared_ptr<sdk::ads::AppOpenAd> ad,
                                std::optional<sdk::ads::LoadAdError> error) {
  if (error) {
    Log::Error("App open ad failed to load an ad with error : " + error->ToString());
    return;
  }
  if (!ad) {
    Log::Error("Unexpected error: App open ad load event fired with  null ad and null error.");
    return;
  }
  Log::Info("App open ad loaded");
  if (_appOpenAd) _appOpenAd->Destroy();  // an older load answered first
  _appOpenAd = std::move(ad);
  // Counted from the answer, not the request: an ad stored at 10:00 is refused from 14:00 on.
  _expireTime = sdk::Clock::Now() + TIMEOUT;
  RegisterEventHandlers(*_appOpenAd);
}

bool AdmobAppOpenAd::IsAdAvailable() const {
  return _appOpenAd && _appOpenAd->CanShowAd() && sdk::Clock::Now() < _expireTime;
}

bool AdmobAppOpenAd::ShowIfAvailable() {
  if (!IsAdAvailable()) {
    Log::Info("App open ad is not ready yet.");
    return false;
  }
  Log::Info("Showing app open ad.");
  // Runs only once a show is certain, and before the ad covers the screen.
  if (onBeforeShowAd) onBeforeShowAd();
  _appOpenAd->Show();
  return true;
}

void AdmobAppOpenAd::ShowAd() {
  // An expired ad also ends up here, and LoadAd destroys it first. The new ad is kept for a later
  // call, not shown on arrival.
  if (!ShowIfAvailable()) LoadAd();
}

void AdmobAppOpenAd::ShowAdIfAvailable() { ShowIfAvailable(); }

void AdmobAppOpenAd::DestroyAd() {
  if (!_appOpenAd) return;
  Log::Info("Destroying app open ad.");
  _appOpenAd->Destroy();
  _appOpenAd.reset();
}

void AdmobAppOpenAd::RegisterEventHandlers(sdk::ads::AppOpenAd& ad) {
  engine::Ref<AdmobAppOpenAd> self = this;
  ad.OnAdPaid = [](sdk::ads::AdValue) {};
  ad.OnAdImpressionRecorded = [] {};
  ad.OnAdClicked = [] {};
  ad.OnAdFullScreenContentOpened = [] { Log::Info("App open ad full screen content opened."); };
  ad.OnAdFullScreenContentClosed = [self] {
    Log::Info("App open ad full screen content closed.");
    // Going through LoadAd also releases the ad that was just shown.
    if (AdmobAppOpenAd* unit = self.get()) unit->LoadAd();
  };
  ad.OnAdFullScreenContentFailed = [](sdk::ads::AdError error) {
    Log::Error("App open ad failed to open full screen content with error : " + error.ToString());
  };
}
