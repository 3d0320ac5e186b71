/*
 * Builds the start scene and registers it with the engine's World under kStartSceneName.
 * BuildStartScene makes the service objects first, with the shared sdk::AppSettings as their
 * source, then the global data, the audio and the UI. Settings flow one way: BuildStartServices
 * assigns them to fields of components it has just added, and takes them by const reference, so a
 * caller can pass its own set instead of the shared one.
 */
#include "scenes/StartScene.h"

#include "BaseLibs/AdManager.h"
#include "BaseLibs/AdmobManager.h"
#include "BaseLibs/ConfigManager.h"
#include "BaseLibs/FirebaseManager.h"
#include "Scripts/support/AppManager.h"
#include "sdk/settings.h"
#include "scenes/GameScene.h"
#include "scenes/PopupsContent.h"

void BuildStartServices(engine::Scene& scene, const sdk::AppSettings& settings) {
  scene.CreateGameObject("AppManager")->AddComponent<AppManager>();
  scene.CreateGameObject("ConfigManager")->AddComponent<ConfigManager>()->configUrl = settings.configUrl;

  // The facade finds its network as the IAdNetwork component of its own object.
  engine::GameObject* adsGo = scene.CreateGameObject("AdManager");
  auto* ads = adsGo->AddComponent<AdManager>();
  ads->enableBanner = settings.enableBanner;
  ads->enableInterstitial = settings.enableInterstitial;
  ads->enableRewarded = settings.enableRewarded;
  ads->enableAppOpenAd = settings.enableAppOpenAd;
  ads->delayShowInterstitial = settings.delayShowInterstitial;
  auto* admob = adsGo->AddComponent<AdmobManager>();
  // The ids of all three groups (android, iOS, amazon) are handed over whatever the device is; no
  // choice between them is made here, so a new ad format needs a line in each group.
  admob->androidBannerId = settings.android.banner;
  admob->androidInterstitialId = settings.android.interstitial;
  admob->androidRewardedId = settings.android.rewarded;
  admob->androidAppOpenAdId = settings.android.appOpen;
  admob->iOSBannerId = settings.iOS.banner;
  admob->iOSInterstitialId = settings.iOS.interstitial;
  admob->iOSRewardedId = settings.iOS.rewarded;
  admob->iOSAppOpenAdId = settings.iOS.appOpen;
  admob->amazonBannerId = settings.amazon.banner;
  admob->amazonInterstitialId = settings.amazon.interstitial;
  admob->amazonRewardedId = settings.amazon.rewarded;
  admob->amazonAppOpenAdId = settings.amazon.appOpen;

  scene.CreateGameObject("FirebaseManager")->AddComponent<FirebaseManager>();
}

void BuildStartScene(engine::Scene& scene) {
  BuildStartServices(scene, sdk::AppSettings::Get());

  BuildGlobalData(scene);
  BuildAudioManager(scene);
  BuildUIManager(scene);
}

void RegisterStartScene() { engine::World::Get().RegisterScene(kStartSceneName, BuildStartScene); }
