// The persistent owner of every popup: finds a popup by its exact class and shows or hides it.
#pragma once

#include <string>
#include <typeinfo>
#include <vector>

#include "Scripts/support/DontDestroyMonoSingleon.h"
#include "Scripts/popups/UIPopup.h"

class UIManager : public DontDestroyMonoSingleon<UIManager> {
 public:
  // Every popup under the manager, switched-off ones included, in hierarchy order; filled
  // before the manager's first frame.
  std::vector<UIPopup*> popups;

  void Start() override;

  template <class T>
  void ShowPopup(const PopupParams* param = nullptr) {
    if (T* popup = GetPopup<T>()) popup->Show(param);
  }
  template <class T>
  void HidePopup() {
    if (T* popup = GetPopup<T>()) popup->Hide();
  }
  // The first popup whose class is exactly T (a subclass of T does not match), or null.
  template <class T>
  T* GetPopup() const {
    for (UIPopup* popup : popups)
      if (popup && typeid(*popup) == typeid(T)) return static_cast<T*>(popup);
    return nullptr;
  }

  void ShowConfirm(const std::string& text, PopupCallback onYes, PopupCallback onNo);
  void ShowNotify(const std::string& text, PopupCallback onClose);
  void ShowNotify(const std::string& text, PopupCallback onClose, const std::string& title);
  // True when any popup's own object is switched on (also while it is hiding).
  bool IsShowingPopup() const;
  // The popup drawn on top that is not already hiding (the last one on in hierarchy order),
  // or null.
  UIPopup* TopPopup() const;
};
