/*
 * Brings the ads SDK up under consent and relays ad calls to the unit components. Init tries to
 * start with the consent status already known, then gathers consent and tries again; an answer
 * given later in the privacy form is a third route. All three end in InitializeAds, where the
 * process-wide _isInitialized keeps a second start from running beside the first. A unit exists
 * only after its own Init... call, and until then the forwarding methods do nothing or answer
 * false. Full-screen units report back before a show, and that time decides whether a return to
 * the foreground shows an app-open ad.
 */
#include "BaseLibs/AdmobManager.h"

#include <chrono>

#include "engine/log.h"
#include "sdk/consent.h"

using engine::Log;
using sdk::consent::ConsentInformation;
using sdk::consent::ConsentStatus;

namespace {

// A status other than these two, such as one not yet determined, counts as no.
bool ConsentAllowsAds() {
  const ConsentStatus s = ConsentInformation::GetConsentStatus();
  return s == ConsentStatus::Obtained || s == ConsentStatus::NotRequired;
}

}  // namespace

// Starting the clock at construction keeps the app-open ad away from the first three minutes, just
// as if a full-screen ad had been shown at that moment.
AdmobManager::AdmobManager() : lastShowFullScreenAd(sdk::Clock::Now()) {
  // The start-up state lives for the process; tests start each case from a fresh one.
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    engine::World::Get().AddResetHook([] { _isInitialized.reset(); });
  }
}

// ---------------------------------------------------------------- start-up

void AdmobManager::Init(bool isInReview) {
  sdk::ads::MobileAds::SetiOSAppPauseOnBackground(true);
  sdk::ads::MobileAds::RaiseAdEventsOnFrameThread(true);
  // The rating cap is set before InitializeAds below, so it is in place before the SDK starts.
  if (isInReview) {
    sdk::ads::RequestConfiguration configuration;
    configuration.maxAdContentRating = sdk::ads::MaxAdContentRating::PG;
    sdk::ads::MobileAds::SetRequestConfiguration(configuration);
    Log::Info("Google Mobile Ads max ad content rating set to PG.");
  }
  // With a status that already allows ads, the start does not wait for the gathering on the next
  // line. When that gathering ends, OnConsentGathered calls InitializeAds again, which returns at
  // once unless the first start has failed in the meantime.
  if (ConsentAllowsAds()) InitializeAds();
  InitializeAdsConsent();
}

void AdmobManager::InitializeAdsConsent() {
  Log::Info("Google Mobile Ads gathering consent.");
  // The answer may come after this component is destroyed; the Ref then reads empty and the answer
  // is dropped.
  engine::Ref<AdmobManager> self = this;
  GatherConsent([self](std::optional<std::string> error) {
    if (AdmobManager* m = self.get()) m->OnConsentGathered(std::move(error));
  });
}

// Refreshes the consent information and asks for the form only if the refreshed status still
// forbids ads. Each path ends in one onComplete call. An empty error means the steps went through,
// not that ads are allowed, so the receiver has to read the status again.
void AdmobManager::GatherConsent(std::function<void(std::optional<std::string>)> onComplete) {
  Log::Info("Gathering consent.");
  sdk::consent::ConsentRequestParameters parameters;
  parameters.tagForUnderAgeOfConsent = false;
  ConsentInformation::Update(parameters, [onComplete](std::optional<sdk::consent::FormError> updateError) {
    if (updateError) {
      Log::Error("Failed to update consent information: " + updateError->message);
      if (onComplete) onComplete(updateError->message);
      return;
    }
    if (!ConsentAllowsAds()) {
      sdk::consent::ConsentForm::LoadAndShowConsentFormIfRequired(
          [onComplete](std::optional<sdk::consent::FormError> formError) {
            if (formError) {
              Log::Error("Failed to load and show the consent form: " + formError->message);
              if (onComplete) onComplete(formError->message);
              return;
            }
            if (onComplete) onComplete(std::nullopt);
          });
      return;
    }
    if (onComplete) onComplete(std::nullopt);
  });
}

// An error does not block the start by itself. If the update fails while the status still reads
// Obtained, the error is logged and InitializeAds runs all the same.
void AdmobManager::OnConsentGathered(std::optional<std::string> error) {
  if (error)
    Log::Error("Failed to gather consent with error: " + *error);
  else
    Log::Info(std::string("Google Mobile Ads consent updated: ") +
              sdk::consent::ConsentStatusName(ConsentInformation::GetConsentStatus()));
  if (ConsentAllowsAds()) InitializeAds();
}

void AdmobManager::InitializeAds() {
  if (_isInitialized.has_value()) return;
  // Set before the routine starts, because the routine waits at least a frame before it reaches
  // the SDK; a second call in that time would otherwise start it twice.
  _isInitialized = false;
  engine::StartRoutine(this, InitializeAdsRoutine());
}

engine::Routine AdmobManager::InitializeAdsRoutine() {
  // Nested, so the start-up goes on in the very step in which the check ends.
  co_await CheckAtt();
  Log::Info("Google Mobile Ads Initializing.");
  engine::Ref<AdmobManager> self = this;
  sdk::ads::MobileAds::Initialize([self](std::optional<sdk::ads::InitializationStatus> status) {
    if (AdmobManager* m = self.get()) m->OnSdkStarted(std::move(status));
  });
}

engine::Routine AdmobManager::CheckAtt() {
  // The tracking-permission prompt exists on iOS only; elsewhere this is one frame.
  co_await engine::NextFrame();
}

void AdmobManager::OnSdkStarted(std::optional<sdk::ads::InitializationStatus> status) {
  if (!status) {
    Log::Error("Google Mobile Ads initialization failed.");
    // Back to "not started", so that a later InitializeAds call can try again; left at false, it
    // would turn back each further attempt.
    _isInitialized.reset();
    return;
  }
  // Adapter states are only logged: one that is not ready does not keep the start-up from counting
  // as done.
  for (const auto& [name, adapter] : status->adapterStatusMap)
    Log::InfoFormat("Adapter {0} is {1}", name, sdk::ads::AdapterStateName(adapter.initializationState));
  Log::Info("Google Mobile Ads initialization complete.");
  // Set before the callback, so code run from it already sees isInitialized() as true. The
  // callback must be registered before this point, since one set later is not called for this
  // start.
  _isInitialized = true;
  if (initCompletedCallback) initCompletedCallback();
}

bool AdmobManager::CanRequestAds() const { return ConsentAllowsAds(); }

bool AdmobManager::IsPrivacyOptionsRequired() {
  return ConsentInformation::GetPrivacyOptionsRequirementStatus() ==
         sdk::consent::PrivacyOptionsRequirementStatus::Required;
}

void AdmobManager::ShowPrivacyOptionsForm() {
  Log::Info("Showing the privacy options form.");
  engine::Ref<AdmobManager> self = this;
  sdk::consent::ConsentForm::ShowPrivacyOptionsForm([self](std::optional<sdk::consent::FormError> error) {
    if (error) {
      Log::Error("Failed to show the privacy options form: " + error->message);
      return;
    }
    Log::Info(std::string("Google Mobile Ads consent updated: ") +
              sdk::consent::ConsentStatusName(ConsentInformation::GetConsentStatus()));
    // An answer given only now (the first form failed) lets the SDK start; once started, nothing.
    if (AdmobManager* m = self.get(); m && ConsentAllowsAds()) m->InitializeAds();
  });
}

void AdmobManager::OnInitCompleted(std::function<void()> callback) { initCompletedCallback = std::move(callback); }

// Runs just before a full-screen ad opens, so the three minutes in OnApplicationPause count from
// the start of the show, not from its close. It also keeps the return from that ad from bringing
// up an app-open ad straight away.
void AdmobManager::OnBeforeShowAd() { lastShowFullScreenAd = sdk::Clock::Now(); }

// ---------------------------------------------------------------- units

void AdmobManager::InitBanner() {
  // The banner gets no OnBeforeShowAd hook, unlike the other three units, so showing it does not
  // postpone the app-open ad.
  admobBanner = gameObject()->AddComponent<AdmobBanner>();
  admobBanner->Init(bannerUnitId());
}

void AdmobManager::LoadBanner() {
  if (!bannerUnitId().empty() && admobBanner) admobBanner->LoadAd();
}

void AdmobManager::ShowBanner() {
  if (admobBanner) admobBanner->ShowAd();
}

bool AdmobManager::IsInterstitialAvailable() { return admobInterstitial && admobInterstitial->IsInterstitialAvailable(); }

bool AdmobManager::IsRewardedAvailable() { return admobRewarded && admobRewarded->IsRewardedAvailable(); }

void AdmobManager::InitInterstitial() {
  admobInterstitial = gameObject()->AddComponent<AdmobInterstitial>();
  admobInterstitial->Init(interstitialUnitId());
  admobInterstitial->OnBeforeShowAd([this] { OnBeforeShowAd(); });
}

void AdmobManager::LoadInterstitial() {
  if (admobInterstitial) admobInterstitial->LoadAd();
}

void AdmobManager::InitRewarded() {
  admobRewarded = gameObject()->AddComponent<AdmobRewarded>();
  admobRewarded->Init(rewardedUnitId());
  admobRewarded->OnBeforeShowAd([this] { OnBeforeShowAd(); });
}

// The availability test protects a ready ad: AdmobRewarded::LoadAd destroys the ad it holds before
// requesting another.
void AdmobManager::LoadRewarded() {
  if (!rewardedUnitId().empty() && !IsRewardedAvailable() && admobRewarded) admobRewarded->LoadAd();
}

void AdmobManager::InitAppOpenAd() {
  admobAppOpenAd = gameObject()->AddComponent<AdmobAppOpenAd>();
  admobAppOpenAd->Init(appOpenAdUnitId());
  admobAppOpenAd->OnBeforeShowAd([this] { OnBeforeShowAd(); });
}

void AdmobManager::LoadAppOpenAd() {
  if (admobAppOpenAd) admobAppOpenAd->LoadAd();
}

void AdmobManager::ShowAppOpenAdIfAvailable() {
  if (admobAppOpenAd) admobAppOpenAd->ShowAdIfAvailable();
}

void AdmobManager::ShowInterstitial() {
  if (admobInterstitial) admobInterstitial->ShowAd();
}

void AdmobManager::OnInterstitialClosed(std::function<void()> callback) {
  if (admobInterstitial) admobInterstitial->OnInterstitialClosed(std::move(callback));
}

void AdmobManager::ShowRewarded() {
  if (admobRewarded) admobRewarded->ShowAd();
}

void AdmobManager::OnUserEarnedReward(std::function<void()> callback) {
  if (admobRewarded) admobRewarded->OnUserEarnedReward(std::move(callback));
}

void AdmobManager::OnRewardedClosed(std::function<void()> callback) {
  if (admobRewarded) admobRewarded->OnRewardedClosed(std::move(callback));
}

// ---------------------------------------------------------------- foreground

void AdmobManager::OnApplicationPause(bool pause) {
  if (pause) return;
  if (!admobAppOpenAd) return;
  // The comparison is strict. If the last show began at 10:00:00, a return at 10:03:00 exactly
  // shows nothing, and one just after it goes on to ShowAd.
  if (sdk::Clock::Now() > lastShowFullScreenAd + std::chrono::minutes(3)) {
    Log::Info("Show app open ad on foreground");
    admobAppOpenAd->ShowAd();
  }
}
