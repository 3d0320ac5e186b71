/*
 * Sends ad impression events only while a live, initialized FirebaseManager exists and drops them
 * otherwise, so ad units can report without checking the analytics state themselves.
 */
#include "BaseLibs/Tracking.h"

#include "BaseLibs/FirebaseManager.h"
#include "sdk/analytics_store.h"

namespace BaseLibs {

void Tracking::InterstitialImpression() {
  FirebaseManager* firebase = FirebaseManager::LiveInstance();
  if (firebase && firebase->IsInitialized()) sdk::AnalyticsStore::LogEvent("interstitial_impression");
}

void Tracking::RewardedImpression() {
  FirebaseManager* firebase = FirebaseManager::LiveInstance();
  if (firebase && firebase->IsInitialized()) sdk::AnalyticsStore::LogEvent("rewarded_impression");
}

}  // namespace BaseLibs
