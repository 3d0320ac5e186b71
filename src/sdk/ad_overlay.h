// What the ads stand-in draws over the game: the full-screen test ad (a dark panel with
// "Test Ad", the format, and a close button; a rewarded ad counts down in game time, grants
// its reward and only then shows the close button) and the test banner along the bottom.
// Both live on persistent canvases sorted above every game canvas, so they cover the game
// and take its taps, as a phone's ad would.
//
// The query functions let the autoplay driver meet the ad the way a player does: wait until
// the close button is there, then tap it at its screen point.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <glm/glm.hpp>

#include "engine/ui.h"

namespace sdk {

class AdOverlay {
 public:
  static constexpr int kFullScreenSortingOrder = 32000;
  static constexpr int kBannerSortingOrder = 31000;

  struct FullScreen {
    std::string format;                // "Interstitial", "Rewarded", "App open"
    std::string detail;                // a second line, e.g. the content rating in force
    std::string note;                  // a third line, e.g. whether the ad is personalised
    double rewardSeconds = -1.0;       // below 0: no reward, closable at once
    std::function<void()> onReward;    // once, when the countdown ends
    std::function<void()> onClosed;    // once, when the close button was used
  };

  // Shows the full-screen ad; false (nothing shown) if one is already showing.
  static bool ShowFullScreen(FullScreen ad);
  static bool IsShowing();
  // The close button is there (a rewarded ad's countdown is over).
  static bool CanClose();
  // What the close button does (the Back key comes here too); false while it is not there.
  static bool Close();
  // Centre of the close button in screen pixels (origin bottom-left) while it can be tapped.
  static std::optional<glm::vec2> CloseButtonScreenPoint();
  // Seconds left before a rewarded ad's reward; 0 when none is pending.
  static double RewardSecondsLeft();

  // The banner strip: `heightPx` screen pixels tall along the bottom (or top) of the screen.
  static void ShowBanner(const std::string& label, float heightPx, bool atTop = false);
  static void HideBanner();
  static bool BannerVisible();
  // The banner's rectangle in screen pixels while visible.
  static std::optional<engine::Rect> BannerScreenRect();
};

}  // namespace sdk
