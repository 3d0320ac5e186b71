// Starts the analytics SDK: runs its dependency check before the first frame, switches
// collection on when it is usable, and offers the two guarded reports.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "BaseLibs/DontDestroyMonoSingleon.h"
#include "sdk/analytics_store.h"

class FirebaseManager : public BaseLibs::DontDestroyMonoSingleon<FirebaseManager> {
 public:
  void Start() override;
  // A pause (the app leaves the screen) is the last safe moment to send what is queued.
  void OnApplicationPause(bool paused) override;

  void InitializeFirebase();
  // Each entry becomes a string parameter, in the given order; no entries: no parameters.
  void LogEvent(const std::string& eventName, const std::vector<std::pair<std::string, std::string>>& data = {});
  void LogAdRevenue(const std::string& adFormat, const std::string& adUnit, double revenue);
  bool IsInitialized() const { return isInitialized; }
  sdk::DependencyStatus DependencyStatus() const { return dependencyStatus; }

  // The registered instance while its object lives; null otherwise.
  static FirebaseManager* LiveInstance();

 protected:
  void OnAwake() override;

 private:
  void OnDependencyChecked(sdk::DependencyStatus status);

  sdk::DependencyStatus dependencyStatus = sdk::DependencyStatus::UnavailableOther;
  bool isInitialized = false;
};
