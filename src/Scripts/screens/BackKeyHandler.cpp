#include "Scripts/screens/BackKeyHandler.h"

#include "Scripts/screens/UIManager.h"
#include "engine/input.h"
#include "sdk/ad_overlay.h"
#include "sdk/consent.h"

void BackKeyHandler::Update() {
  if (engine::Input::GetKeyDown(engine::Key::Back)) OnBack();
}

void BackKeyHandler::OnBack() {
  // Top first, in the order they are drawn: the consent form, a full-screen ad, the popups.
  if (sdk::consent::ConsentForm::IsShowing()) return;
  if (sdk::AdOverlay::IsShowing()) {
    sdk::AdOverlay::Close();  // refused while a reward counts down; the ad stays
    return;
  }
  if (UIManager* ui = UIManager::Instance())
    if (UIPopup* top = ui->TopPopup()) top->Hide();
}
