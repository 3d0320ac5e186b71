// Offers a rewarded video and reacts to how the ad ended.
#pragma once

#include "BaseLibs/RewardedStatus.h"
#include "Scripts/popups/UIPopup.h"
#include "engine/ui.h"

class VideoRewardPopup : public UIPopup {
 public:
  static constexpr const char* OfferText = "Watch a short video to solve this puzzle";
  static constexpr const char* NotAvailableText = "The video is not available now, please try it later!";

  // Set in the scene.
  engine::Text* text = nullptr;

  // Bound to the Watch button.
  void OnClickWatch();
  // The ad's answer: earned hides the popup and has the level solved, not available shows
  // the notice, a cancel leaves the popup open.
  void OnRewardedStatus(RewardedStatus status);

 protected:
  void OnBeforeShow(const PopupParams* param) override;
};
