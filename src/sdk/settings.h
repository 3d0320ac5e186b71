// The build settings a release changes without touching code: ad switches and interval, the
// twelve ad unit ids, the remote config and privacy-policy addresses, and how the ads
// stand-in behaves. Read from content/settings.json or the file given with --settings.
//
// A missing file, text that is not a JSON object, or a member of the wrong type is logged;
// whatever could not be read keeps its default (the values shipped in content/settings.json,
// except configUrl, which defaults to empty so a broken file never waits on the network).
#pragma once

#include <string>
#include <vector>

namespace sdk {

// How the ads SDK and consent stand-ins answer, so every path can be exercised.
struct AdsStandInSettings {
  double fillRate = 1.0;        // chance that a load finds an ad, 0..1
  double latencySeconds = 0.5;  // game time from a load (or a consent update) to its answer
  bool consentRequired = true;  // the consent form is needed until the user answers it
  bool failInitialization = false;      // SDK start-up completes without a status
  bool failConsentUpdate = false;       // the consent information update reports an error
  bool failConsentForm = false;         // the consent form reports an error when dismissed
  std::vector<std::string> failLoad;    // formats whose loads fail: banner, interstitial, rewarded, appOpen
  std::vector<std::string> failShow;    // formats whose full-screen content fails to open
  double rewardSeconds = 5.0;   // countdown before a rewarded ad grants its reward and may close
  double rewardAmount = 10.0;
  std::string rewardType = "coins";
};

struct AdUnitIds {
  std::string banner;
  std::string interstitial;
  std::string rewarded;
  std::string appOpen;
};

struct AppSettings {
  bool enableBanner = true;
  bool enableInterstitial = true;
  bool enableRewarded = true;
  bool enableAppOpenAd = false;
  float delayShowInterstitial = 180.0f;
  AdUnitIds android;
  AdUnitIds iOS;
  AdUnitIds amazon;
  std::string configUrl;
  std::string privacyPolicyUrl;
  // The studio's collector: where queued analytics events are posted (empty: they stay on
  // the device), the build's key that signs each batch, and the pause between batches.
  std::string collectorUrl;
  std::string telemetryKey;
  double collectorIntervalSeconds = 20.0;
  int analyticsQueueLimit = 10000;  // queued events; the oldest go first beyond it
  AdsStandInSettings adsStandIn;

  AppSettings();

  // The settings in force; loaded from content/settings.json on first use if Load was not called.
  static const AppSettings& Get();
  // Tests adjust the settings in force through this.
  static AppSettings& Mutable();
  // Reads `file`, or <content>/settings.json when empty, and puts the result in force.
  // Returns false (after logging) when the file could not be used as a whole.
  static bool Load(const std::string& file = {});
  // Parses settings text; members that are absent or unusable keep their defaults and are
  // listed in `problems`. Returns false when the text is not a JSON object at all.
  static bool Parse(const std::string& text, AppSettings& out, std::vector<std::string>* problems);
  // Back to "not loaded" (tests).
  static void ResetForTesting();
};

}  // namespace sdk
