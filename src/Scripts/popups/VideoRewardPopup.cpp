#include "Scripts/popups/VideoRewardPopup.h"

#include "BaseLibs/AdManager.h"
#include "Scripts/puzzle/GameManager.h"
#include "Scripts/screens/UIManager.h"

void VideoRewardPopup::OnBeforeShow(const PopupParams* param) {
  if (text) text->text = OfferText;
}

void VideoRewardPopup::OnClickWatch() {
  AdManager* ads = AdManager::Instance();
  if (!ads) {
    OnRewardedStatus(RewardedStatus::AdNotAvailable);
    return;
  }
  // The answer may come after the popup was destroyed with its manager.
  engine::Ref<VideoRewardPopup> self(this);
  ads->ShowRewarded([self](RewardedStatus status) {
    if (VideoRewardPopup* popup = self.get()) popup->OnRewardedStatus(status);
  });
}

void VideoRewardPopup::OnRewardedStatus(RewardedStatus status) {
  switch (status) {
    case RewardedStatus::UserEarnedReward:
      Hide();
      // The reward: the board clears itself once the popup has gone.
      if (GameManager* game = GameManager::Instance()) game->SolveByVideo();
      break;
    case RewardedStatus::AdNotAvailable:
      if (UIManager* ui = UIManager::Instance()) ui->ShowNotify(NotAvailableText, nullptr);
      break;
    case RewardedStatus::UserCancel:
      break;
  }
}
