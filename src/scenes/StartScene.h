// The start scene (build index 0): the persistent managers and the start-up sequence.
// Its values a release changes come from the build settings (sdk::AppSettings).
#pragma once

#include "engine/core.h"

namespace sdk {
struct AppSettings;
}

inline constexpr const char* kStartSceneName = "Start";

void BuildStartScene(engine::Scene& scene);
// The application services of the start scene alone (AppManager, ConfigManager, AdManager
// with AdmobManager, FirebaseManager), from the given settings; tests build just these.
void BuildStartServices(engine::Scene& scene, const sdk::AppSettings& settings);
void RegisterStartScene();
