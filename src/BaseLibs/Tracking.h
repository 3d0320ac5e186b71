// The base library's analytics reports.
#pragma once

namespace BaseLibs {

class Tracking {
 public:
  // "interstitial_impression", only once the analytics start-up check has succeeded.
  static void InterstitialImpression();
  // "rewarded_impression", with the same guard.
  static void RewardedImpression();
};

}  // namespace BaseLibs
