/*
 * Keeps one interstitial ready and passes its full-screen events on. LoadAd releases the held ad
 * and requests another, OnAdLoaded stores the answer and attaches handlers, and ShowAd presents it
 * if the SDK still allows that. Closing does not start a new load by itself: that is left to the
 * registered closed callback. A shown ad stays held until the next load replaces it.
 */
#include "BaseLibs/AdmobInterstitial.h"

#include "BaseLibs/Tracking.h"
#include "engine/log.h"

using engine::Log;

void AdmobInterstitial::Init(const std::string& id) { unitId = id; }
void AdmobInterstitial::OnInterstitialClosed(std::function<void()> callback) {
  interstitialClosedCallback = std::move(callback);
}
void AdmobInterstitial::OnBeforeShowAd(std::function<void()> callback) { onBeforeShowAd = std::move(callback); }

void AdmobInterstitial::LoadAd() {
  // Released before the request, so no ad is available until the new answer arrives, and a failed
  // load leaves the unit empty.
  if (interstitialAd) DestroyAd();
  Log::Info("Loading interstitial ad.");
  engine::Ref<AdmobInterstitial> self = this;
  sdk::ads::InterstitialAd::Load(unitId, sdk::ads::AdRequest{},
                                      [self](std::shared_ptr<sdk::ads::InterstitialAd> ad,
                                             std::optional<sdk::ads::LoadAdError> error) {
                                        // The Ref is checked when the answer arrives, since the
                                        // component may be gone by then.
                                        if (AdmobInterstitial* unit = self.get()) unit->OnAdLoaded(std::move(ad), error);
                                      });
}

void AdmobInterstitial::OnAdLoaded(std::shared_ptr<sdk::ads::InterstitialAd> ad,
                                   std::optional<sdk::ads::LoadAdError> error) {
  if (error) {
    Log::Error("Interstitial ad failed to load an ad with error : " + error->ToString());
    return;
  }
  if (!ad) {
    Log::Error("Unexpected error: Interstitial load event fired with null ad and null error.");
    return;
  }
  Log::Info("Interstitial ad loaded");
  // Two loads in flight: the newer answer wins, the older ad is released through the SDK.
  if (interstitialAd) interstitialAd->Destroy();
  interstitialAd = std::move(ad);
  RegisterEventHandlers(*interstitialAd);
}

bool AdmobInterstitial::IsInterstitialAvailable() const { return interstitialAd && interstitialAd->CanShowAd(); }

void AdmobInterstitial::ShowAd() {
  // Unlike the app-open unit, a refused show only logs and starts no load.
  if (!IsInterstitialAvailable()) {
    Log::Error("Interstitial ad is not ready yet.");
    return;
  }
  Log::Info("Showing interstitial ad.");
  if (onBeforeShowAd) onBeforeShowAd();
  interstitialAd->Show();
}

void AdmobInterstitial::DestroyAd() {
  if (!interstitialAd) return;
  Log::Info("Destroying interstitial ad.");
  interstitialAd->Destroy();
  // Emptying the pointer makes IsInterstitialAvailable false at once.
  interstitialAd.reset();
}

void AdmobInterstitial::RegisterEventHandlers(sdk::ads::InterstitialAd& ad) {
  engine::Ref<AdmobInterstitial> self = this;
  ad.OnAdPaid = [](sdk::ads::AdValue) {};
  ad.OnAdImpressionRecorded = [self] {
    if (self) BaseLibs::Tracking::InterstitialImpression();
  };
  ad.OnAdClicked = [] {};
  ad.OnAdFullScreenContentOpened = [] { Log::Info("Interstitial ad full screen content opened."); };
  ad.OnAdFullScreenContentClosed = [self] {
    Log::Info("Interstitial ad full screen content closed.");
    // The callback is looked up when the ad closes, so one registered after loading still takes
    // effect.
    if (AdmobInterstitial* unit = self.get())
      if (unit->interstitialClosedCallback) unit->interstitialClosedCallback();
  };
  // A failure to open is only logged; the closed callback is not run from here.
  ad.OnAdFullScreenContentFailed = [](sdk::ads::AdError error) {
    Log::Error("Interstitial ad failed to open full screen content with error : " + error.ToString());
  };
}
