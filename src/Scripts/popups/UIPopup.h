// Base of every popup: the show and hide protocol around the popup's transition effects.
//
// Show: OnBeforeShow(param), switch the object on, start every effect at once, and
// OnAfterShow(param) once all of them have finished. Hide: OnBeforeHide(), start every hide
// transition, and once all have finished switch the object off and OnAfterHide(). Each show
// and each hide counts its own completions, so a hide that starts during a show does not
// disturb it. A popup without effects finishes each step at once.
#pragma once

#include <any>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core.h"

class UIPopupEffect;

// A popup's inputs for one show: texts and callbacks under string keys.
using PopupParams = std::unordered_map<std::string, std::any>;
using PopupCallback = std::function<void()>;

// The value under `key` as T; T{} (and no crash) when the key is missing or holds another
// type.
template <class T>
T GetParam(const PopupParams* param, const std::string& key) {
  if (!param) return T{};
  auto it = param->find(key);
  if (it == param->end()) return T{};
  if (const T* v = std::any_cast<T>(&it->second)) return *v;
  return T{};
}
template <>
std::string GetParam<std::string>(const PopupParams* param, const std::string& key);

class UIPopup : public engine::Component {
 public:
  // The transition effects on the popup's own object, collected when it is initialised.
  std::vector<UIPopupEffect*> popupEffects;

  void Awake() override;

  // A null param means the caller passed none.
  void Show(const PopupParams* param = nullptr);
  void Hide();
  // A hide has begun and no show since; the popup is on until its transitions end.
  bool IsHiding() const { return hiding_; }

 protected:
  virtual void OnBeforeShow(const PopupParams* param) {}
  virtual void OnAfterShow(const PopupParams* param) {}
  virtual void OnBeforeHide() {}
  virtual void OnAfterHide() {}

 private:
  bool hiding_ = false;
};
