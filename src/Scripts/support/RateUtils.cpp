#include "Scripts/support/RateUtils.h"

#include <fmt/format.h>

#include "engine/app.h"
#include "engine/storage.h"

bool RateUtils::IsRated() { return engine::Prefs::GetInt(RatedKey, 0) == 1; }

void RateUtils::SetRated() { engine::Prefs::SetInt(RatedKey, 1); }

std::string RateUtils::StoreUrl() {
  return fmt::format(fmt::runtime(StoreUrlFormat), engine::Application::identifier());
}

void RateUtils::Rate(const std::string& appleAppId) {
  // A failure to open is logged by the opener; the player stays in the game.
  engine::Application::OpenURL(StoreUrl());
}
