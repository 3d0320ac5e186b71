/*
 * Takes the question and both callbacks from the parameters before showing; an answer calls Hide
 * first, then runs its own callback once.
 */
#include "Scripts/popups/ConfirmPopup.h"

#include "Scripts/support/ActionUtils.h"

void ConfirmPopup::OnBeforeShow(const PopupParams* param) {
  if (text) text->text = GetParam<std::string>(param, "text");
  onYes = GetParam<PopupCallback>(param, "onYes");
  onNo = GetParam<PopupCallback>(param, "onNo");
}

void ConfirmPopup::OnClickYes() {
  Hide();
  ActionUtils::ExecuteOnce(onYes);
}

void ConfirmPopup::OnClickNo() {
  Hide();
  ActionUtils::ExecuteOnce(onNo);
}
