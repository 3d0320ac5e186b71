// A yes / no question; each answer hides the popup and runs the caller's callback once.
#pragma once

#include "Scripts/popups/UIPopup.h"
#include "engine/ui.h"

class ConfirmPopup : public UIPopup {
 public:
  // Set in the scene.
  engine::Text* text = nullptr;

  PopupCallback onYes;
  PopupCallback onNo;

  // Bound to the Yes and No buttons. The callback runs at once, while the popup hides.
  void OnClickYes();
  void OnClickNo();

 protected:
  // Keys "text", "onYes", "onNo".
  void OnBeforeShow(const PopupParams* param) override;
};
