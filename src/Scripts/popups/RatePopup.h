// The rating dialog: a row of stars and a Rate button. Any rating marks the game as rated;
// more than three stars also open the store page.
#pragma once

#include <vector>

#include "Scripts/popups/UIPopup.h"
#include "engine/ui.h"

class StarButton;

class RatePopup : public UIPopup {
 public:
  // Set in the scene.
  std::vector<StarButton*> starButtons;
  engine::Button* rateButton = nullptr;

  // The touched star's number; 0 before any touch.
  int selectedNumber = 0;

  void OnTouchStar(int number);
  // Bound to the Rate button.
  void OnClickRate();

  // Every rating is thanked, low or high.
  static constexpr const char* ThanksTitle = "THANK YOU";
  static constexpr const char* ThanksText = "Thank you for rating!";

 protected:
  // Resets the stars and the Rate button; the dictionary is not read.
  void OnBeforeShow(const PopupParams* param) override;
};
