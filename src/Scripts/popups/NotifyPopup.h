// A message; the caller's callback runs once the popup has closed.
#pragma once

#include "Scripts/popups/UIPopup.h"
#include "engine/ui.h"

class NotifyPopup : public UIPopup {
 public:
  // Set in the scene.
  engine::Text* text = nullptr;
  engine::Text* title = nullptr;
  static constexpr const char* DefaultTitle = "NOTICE";

  PopupCallback onClose;

 protected:
  // Keys "text", "onClose", and "title" when the caller gives one.
  void OnBeforeShow(const PopupParams* param) override;
  void OnAfterHide() override;
};
