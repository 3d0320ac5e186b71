// Fetches the small remote configuration document once at start-up and answers whether the
// running version is the one under store review.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "BaseLibs/DontDestroyMonoSingleon.h"
#include "engine/routine.h"

class ConfigManager : public BaseLibs::DontDestroyMonoSingleon<ConfigManager> {
 public:
  struct AppConfig {
    std::optional<std::string> androidReviewVersion;
    // Optional tuning of the interstitial; a member that is absent or unusable (wrong type,
    // out of range) stays empty and the scene's behaviour holds.
    std::optional<float> interstitialInterval;      // seconds between interstitials, > 0
    std::optional<int> interstitialFirstLevel;      // none on a level below this one, >= 1
    std::optional<float> interstitialFirstSeconds;  // none in a first session's first seconds
    std::optional<bool> rewardedRestartsInterstitial;  // a watched video restarts the countdown
  };

  // Scene-set: the document's address; empty or blank means no remote configuration.
  std::string configUrl;

  // The callback runs exactly once when the attempt ends, whatever the outcome.
  void LoadConfig(std::function<void()> successOrErrorCallback);
  // The review version of the document is exactly the running version.
  bool IsInReview() const;
  const AppConfig& CurrentConfig() const { return appConfig; }

 private:
  void HttpGetText(const std::string& url, std::function<void(std::string)> onSuccess,
                   std::function<void(std::string)> onError);
  engine::Routine HttpGetTextCo(std::string url, std::function<void(std::string)> onSuccess,
                                std::function<void(std::string)> onError);
  void InitConfigJson(const std::string& json);

  AppConfig appConfig;
};
