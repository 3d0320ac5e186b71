#include "BaseLibs/Tracking.h"

#include "BaseLibs/FirebaseManager.h"
#include "platform/analytics_store.h"

namespace BaseLibs {

void Tracking::InterstitialImpression() {
  FirebaseManager* firebase = FirebaseManager::LiveInstance();
  if (firebase && firebase->IsInitialized()) platform::AnalyticsStore::LogEvent("interstitial_impression");
}

}  // namespace BaseLibs
