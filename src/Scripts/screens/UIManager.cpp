/*
 * Collects the popups once in Start and answers questions about them by walking that list, so a
 * popup added later is not found. The confirm and notify helpers pack their arguments under string
 * keys.
 */
#include "Scripts/screens/UIManager.h"

#include <utility>

#include "Scripts/popups/ConfirmPopup.h"
#include "Scripts/popups/NotifyPopup.h"

void UIManager::Start() { popups = GetComponentsInChildren<UIPopup>(true); }

void UIManager::ShowConfirm(const std::string& text, PopupCallback onYes, PopupCallback onNo) {
  // The parameters are a local passed by pointer, valid only until ShowPopup returns.
  PopupParams param{{"text", text}, {"onYes", std::move(onYes)}, {"onNo", std::move(onNo)}};
  ShowPopup<ConfirmPopup>(&param);
}

void UIManager::ShowNotify(const std::string& text, PopupCallback onClose) {
  PopupParams param{{"text", text}, {"onClose", std::move(onClose)}};
  ShowPopup<NotifyPopup>(&param);
}

void UIManager::ShowNotify(const std::string& text, PopupCallback onClose, const std::string& title) {
  PopupParams param{{"text", text}, {"onClose", std::move(onClose)}, {"title", title}};
  ShowPopup<NotifyPopup>(&param);
}

bool UIManager::IsShowingPopup() const {
  for (UIPopup* popup : popups)
    if (popup && popup->gameObject()->activeSelf()) return true;
  return false;
}

UIPopup* UIManager::TopPopup() const {
  // With A, B and C switched on and C hiding, the walk from the end returns B.
  for (auto it = popups.rbegin(); it != popups.rend(); ++it)
    if (UIPopup* popup = *it; popup && popup->gameObject()->activeSelf() && !popup->IsHiding()) return popup;
  return nullptr;
}
