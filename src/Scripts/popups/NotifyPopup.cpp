#include "Scripts/popups/NotifyPopup.h"

#include "Scripts/support/ActionUtils.h"

void NotifyPopup::OnBeforeShow(const PopupParams* param) {
  if (text) text->text = GetParam<std::string>(param, "text");
  onClose = GetParam<PopupCallback>(param, "onClose");
}

void NotifyPopup::OnAfterHide() { ActionUtils::ExecuteOnce(onClose); }
