#include "Scripts/BackKeyHandler.h"

#include "Scripts/UIManager.h"
#include "engine/input.h"
#include "platform/ad_overlay.h"
#include "platform/consent.h"

void BackKeyHandler::Update() {
  if (engine::Input::GetKeyDown(engine::Key::Back)) OnBack();
}

void BackKeyHandler::OnBack() {
  // Top first, in the order they are drawn: the consent form, a full-screen ad, the popups.
  if (platform::consent::ConsentForm::IsShowing()) return;
  if (platform::AdOverlay::IsShowing()) {
    platform::AdOverlay::Close();  // refused while a reward counts down; the ad stays
    return;
  }
  if (UIManager* ui = UIManager::Instance())
    if (UIPopup* top = ui->TopPopup()) top->Hide();
}
