/*
 * Opens analytics reporting once the SDK's dependency check succeeds. OnAwake records the
 * registered object in a slot that empties when it dies, Start launches the check, and
 * OnDependencyChecked stores the result and, if it is Available, switches collection on. LogEvent
 * and LogAdRevenue go by that stored status, while outside reporters reach the object through
 * LiveInstance.
 */
#include "BaseLibs/FirebaseManager.h"

#include "engine/log.h"

namespace {
// Instance() is never cleared; this one reads empty once the object is gone.
engine::Ref<FirebaseManager>& LiveSlot() {
  static engine::Ref<FirebaseManager> slot;
  return slot;
}
}  // namespace

// Both tests are needed: Instance() may still point to a destroyed object, and the slot is not
// cleared by the reset hook that empties Instance().
FirebaseManager* FirebaseManager::LiveInstance() { return Instance() ? LiveSlot().get() : nullptr; }

void FirebaseManager::OnAwake() {
  DontDestroyMonoSingleon::OnAwake();
  // A duplicate is destroyed before OnAwake, so it cannot overwrite the slot.
  LiveSlot() = this;
}

void FirebaseManager::Start() {
  engine::Ref<FirebaseManager> self = this;
  sdk::AnalyticsStore::CheckAndFixDependenciesAsync([self](sdk::DependencyStatus status) {
    if (FirebaseManager* m = self.get()) m->OnDependencyChecked(status);
  });
}

void FirebaseManager::OnDependencyChecked(sdk::DependencyStatus status) {
  // Until this assignment the status is UnavailableOther, so events reported earlier are dropped,
  // not queued.
  dependencyStatus = status;
  if (status == sdk::DependencyStatus::Available) {
    InitializeFirebase();
  } else {
    engine::Log::Error(std::string("Could not resolve all Firebase dependencies: ") +
                       sdk::DependencyStatusName(status));
  }
}

void FirebaseManager::InitializeFirebase() {
  engine::Log::Info("InitializeFirebase");
  sdk::AnalyticsStore::SetAnalyticsCollectionEnabled(true);
  isInitialized = true;
  // Once per launch: the dashboard counts sessions and returns from it.
  sdk::AnalyticsStore::LogEvent("session_start");
}

void FirebaseManager::OnApplicationPause(bool paused) {
  if (paused) sdk::AnalyticsStore::FlushSoon();
}

void FirebaseManager::LogEvent(const std::string& eventName,
                               const std::vector<std::pair<std::string, std::string>>& data) {
  if (dependencyStatus != sdk::DependencyStatus::Available) return;
  if (data.empty()) {
    sdk::AnalyticsStore::LogEvent(eventName);
    return;
  }
  std::vector<sdk::AnalyticsParameter> parameters;
  parameters.reserve(data.size());
  for (const auto& [key, value] : data) parameters.push_back(sdk::AnalyticsParameter::String(key, value));
  sdk::AnalyticsStore::LogEvent(eventName, parameters);
}

void FirebaseManager::LogAdRevenue(const std::string& adFormat, const std::string& adUnit, double revenue) {
  if (dependencyStatus != sdk::DependencyStatus::Available) return;
  using P = sdk::AnalyticsParameter;
  // The currency is fixed, so callers must pass revenue in US dollars: 0.002 is sent unconverted
  // as 0.002 USD.
  sdk::AnalyticsStore::LogEvent("ad_impression", {
                                                          P::String("ad_platform", "Admob"),
                                                          P::String("ad_source", "Admob"),
                                                          P::String("ad_unit_name", adUnit),
                                                          P::String("ad_format", adFormat),
                                                          P::Double("value", revenue),
                                                          P::String("currency", "USD"),
                                                      });
}
