/*
 * Every show renumbers the stars and wires their touches back to this popup. A touch stores the
 * rating and unlocks the Rate button, whose click then acts on the stored number.
 */
#include "Scripts/popups/RatePopup.h"

#include "Scripts/support/RateUtils.h"
#include "Scripts/screens/StarButton.h"
#include "Scripts/screens/UIManager.h"

namespace {
// Only a rating above this many stars sends the player to the store.
constexpr int kStoreRatingThreshold = 3;
}  // namespace

void RatePopup::OnBeforeShow(const PopupParams* param) {
  for (size_t i = 0; i < starButtons.size(); ++i) {
    StarButton* star = starButtons[i];
    if (!star) continue;
    // Numbers start at 1, which leaves 0 free to mean no rating.
    star->SetNumber(static_cast<int>(i) + 1);
    star->SetStatus(false);
    star->onTouch = [this](int number) { OnTouchStar(number); };
  }
  if (rateButton) rateButton->interactable = false;
  selectedNumber = 0;
}

void RatePopup::OnTouchStar(int number) {
  selectedNumber = number;
  // Touching star 3 of 5 lights 1 to 3 and turns 4 and 5 off, so a lower second choice works too.
  for (StarButton* star : starButtons)
    if (star) star->SetStatus(star->GetNumber() <= number);
  if (rateButton) rateButton->interactable = true;
}

void RatePopup::OnClickRate() {
  Hide();
  RateUtils::SetRated();
  if (selectedNumber > kStoreRatingThreshold) RateUtils::Rate();
  if (UIManager* ui = UIManager::Instance()) ui->ShowNotify(ThanksText, nullptr, ThanksTitle);
}
