/*
 * Fills the dialog from the caller's dictionary before each show and passes the stored callback on
 * after the hide.
 */
#include "Scripts/popups/NotifyPopup.h"

#include "Scripts/support/ActionUtils.h"

void NotifyPopup::OnBeforeShow(const PopupParams* param) {
  if (text) text->text = GetParam<std::string>(param, "text");
  // Overwritten at every show, so a missing key leaves no callback from an earlier one.
  onClose = GetParam<PopupCallback>(param, "onClose");
  if (title) {
    const std::string given = GetParam<std::string>(param, "title");
    title->text = given.empty() ? DefaultTitle : given;
  }
}

void NotifyPopup::OnAfterHide() { ActionUtils::ExecuteOnce(onClose); }
