#include "Scripts/support/AppManager.h"

#include <memory>

#include "BaseLibs/AdManager.h"
#include "BaseLibs/ConfigManager.h"
#include "Scripts/support/CoroutineUtils.h"
#include "engine/app.h"
#include "engine/core.h"
#include "engine/log.h"

namespace {

// Shared with the callbacks handed out, which may outlive the routine.
struct StartupFlags {
  bool isLoadConfigDone = false;
  bool isLoadConfigTimeout = false;
};

const char* Bool(bool b) { return b ? "True" : "False"; }

}  // namespace

void AppManager::OnAwake() {
  DontDestroyMonoSingleon::OnAwake();
  engine::Application::set_sleepTimeout(engine::Application::NeverSleep);
  engine::Application::set_targetFrameRate(60);
  engine::World::Get().LoadScene("Game");
}

void AppManager::Start() { engine::StartRoutine(this, Init()); }

engine::Routine AppManager::Init() {
  auto flags = std::make_shared<StartupFlags>();
  if (ConfigManager* config = ConfigManager::Instance())
    config->LoadConfig([flags] { flags->isLoadConfigDone = true; });
  else
    flags->isLoadConfigDone = true;  // no config manager in this scene: nothing to wait for
  CoroutineUtils::Delay(this, 3.0f, [flags] { flags->isLoadConfigTimeout = true; });
  // Checked once per frame. (Not WaitUntil: a capturing lambda temporary in a co_await
  // expression is mishandled by GCC 12 across the suspension.)
  while (!flags->isLoadConfigDone && !flags->isLoadConfigTimeout) co_await engine::NextFrame();
  engine::Log::InfoFormat("isLoadConfigDone: {0}, isLoadConfigTimeout: {1}", Bool(flags->isLoadConfigDone),
                          Bool(flags->isLoadConfigTimeout));
  ConfigManager* config = ConfigManager::Instance();
  const bool isInReview = config && config->IsInReview();
  if (AdManager* ads = AdManager::Instance()) {
    if (config) {
      const ConfigManager::AppConfig& c = config->CurrentConfig();
      ads->SetTuning({c.interstitialInterval, c.interstitialFirstLevel, c.interstitialFirstSeconds,
                      c.rewardedRestartsInterstitial});
    }
    ads->Init(isInReview);
  }
}
