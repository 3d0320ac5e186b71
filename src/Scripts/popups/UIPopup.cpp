/*
 * Runs each show or hide by giving one completion callback to every effect and acting when the
 * last has reported. The callbacks share a counter on the heap, and they reach the popup through
 * an engine::Ref that is checked first, because it may be destroyed before its effects end.
 */
#include "Scripts/popups/UIPopup.h"

#include <memory>

#include "Scripts/popups/UIPopupEffect.h"

template <>
std::string GetParam<std::string>(const PopupParams* param, const std::string& key) {
  if (!param) return {};
  auto it = param->find(key);
  if (it == param->end()) return {};
  if (const auto* s = std::any_cast<std::string>(&it->second)) return *s;
  // A string literal put into std::any is stored as const char*, so that type is accepted too; a
  // null pointer gives an empty string.
  if (const auto* c = std::any_cast<const char*>(&it->second)) return *c ? std::string(*c) : std::string();
  return {};
}

void UIPopup::Awake() { popupEffects = gameObject()->GetComponents<UIPopupEffect>(); }

void UIPopup::Show(const PopupParams* param) {
  hiding_ = false;
  OnBeforeShow(param);
  gameObject()->SetActive(true);  // the first activation collects popupEffects

  // The dictionary outlives the caller's: OnAfterShow gets it when the last effect ends.
  auto kept = param ? std::make_shared<const PopupParams>(*param) : nullptr;
  if (popupEffects.empty()) {
    OnAfterShow(kept.get());
    return;
  }
  auto count = std::make_shared<size_t>(0);
  const size_t needed = popupEffects.size();
  engine::Ref<UIPopup> self(this);
  auto onComplete = [self, count, needed, kept] {
    // With two effects the first report makes the count 1 and returns, and the second makes it 2
    // and finishes. A third, from an effect that reports twice, is ignored.
    if (++*count < needed || *count > needed) return;
    if (UIPopup* popup = self.get()) popup->OnAfterShow(kept.get());
  };
  // A copy: an effect's callback could run an OnAfterShow that changes the list.
  const std::vector<UIPopupEffect*> effects = popupEffects;
  for (UIPopupEffect* effect : effects) effect->Show(onComplete);
}

void UIPopup::Hide() {
  hiding_ = true;
  OnBeforeHide();
  if (popupEffects.empty()) {
    hiding_ = false;
    gameObject()->SetActive(false);
    OnAfterHide();
    return;
  }
  auto count = std::make_shared<size_t>(0);
  const size_t needed = popupEffects.size();
  engine::Ref<UIPopup> self(this);
  auto onComplete = [self, count, needed] {
    if (++*count < needed || *count > needed) return;
    if (UIPopup* popup = self.get()) {
      // Cleared before OnAfterHide, so an override already sees the popup as off and no longer
      // hiding.
      popup->hiding_ = false;
      popup->gameObject()->SetActive(false);
      popup->OnAfterHide();
    }
  };
  const std::vector<UIPopupEffect*> effects = popupEffects;
  for (UIPopupEffect* effect : effects) effect->Hide(onComplete);
}
