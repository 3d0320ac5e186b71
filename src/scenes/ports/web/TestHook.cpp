// What the browser tests need to click like a player: where the board's cells, the tutorial's
// hand, the consent form's and ads' buttons and the end screen's button are on the canvas.
// The page hands it to the tests only when its address asks for the test hook.
#include <emscripten.h>

#include <nlohmann/json.hpp>

#include "Scripts/puzzle/GameManager.h"
#include "Scripts/puzzle/GridCell.h"
#include "Scripts/puzzle/Hexagon.h"
#include "Scripts/screens/EndScreen.h"
#include "Scripts/screens/PlayScreen.h"
#include "Scripts/screens/StorageNotice.h"
#include "Scripts/screens/UIManager.h"
#include "Scripts/support/UserData.h"
#include "engine/core.h"
#include "engine/render.h"
#include "engine/screen.h"
#include "engine/storage.h"
#include "engine/ui.h"
#include "sdk/ad_overlay.h"
#include "sdk/consent.h"

namespace {

// The search begins at the given transform itself, so a canvas on the same object counts, and the
// nearest one upwards wins. A null transform skips the loop and gives null.
engine::Canvas* CanvasAbove(engine::Transform* t) {
  for (; t; t = t->parent())
    if (engine::Canvas* c = t->gameObject()->GetComponent<engine::Canvas>()) return c;
  return nullptr;
}

// Screen pixels (origin bottom-left) to canvas pixels with the origin top-left, as the page
// counts them.
nlohmann::json Point(glm::vec2 screen) {
  // Only y is flipped: on a screen 1920 high, a point at y = 1800 becomes 120 from the top.
  return {{"x", screen.x}, {"y", static_cast<float>(engine::Screen::height) - screen.y}};
}

// Takes a fresh snapshot on each call. Several keys are written only when they apply, so a reader
// must allow for a missing key as well as for a null one.
nlohmann::json State() {
  nlohmann::json out;
  const engine::Scene* scene = engine::World::Get().activeScene();
  out["scene"] = scene ? scene->name() : "";
  out["width"] = engine::Screen::width;
  out["height"] = engine::Screen::height;
  out["time"] = engine::Time::time;
  out["highestCompletedLevel"] = UserData::GetHighestCompletedLevel();
  out["totalScore"] = UserData::GetTotalScore();
  const engine::StoreStatus store = engine::KeyValueStore::Get().status();
  out["keepingProgress"] = store.keepingProgress;
  out["storeEpisode"] = store.episode;
  if (sdk::consent::ConsentForm::IsShowing()) {
    if (auto p = sdk::consent::ConsentForm::AcceptButtonScreenPoint()) out["consentAccept"] = Point(*p);
  }
  // adClose has three forms: no key when no ad is up, null while an ad is up but has no usable
  // close button (a reward still counting down), and a point once it can be clicked.
  if (sdk::AdOverlay::IsShowing()) {
    if (auto p = sdk::AdOverlay::CloseButtonScreenPoint()) out["adClose"] = Point(*p);
    else out["adClose"] = nullptr;
  }
  UIManager* ui = UIManager::Instance();
  out["popup"] = ui && ui->IsShowingPopup();
  GameManager* gm = GameManager::Instance();
  // Without a GameManager the snapshot ends here: the keys above are present, but level, state,
  // cells and the end screen's keys are not.
  if (!gm) return out;
  out["level"] = gm->GetLevelNumber();
  out["tutorial"] = gm->IsTutorial();
  // The notice is built beside the play screen under the same canvas, not inside it, so the search
  // starts from the play screen's parent.
  if (gm->playScreen && gm->playScreen->transform()->parent())
    if (StorageNotice* n =
            gm->playScreen->transform()->parent()->gameObject()->GetComponentInChildren<StorageNotice>(true))
      out["storageNotice"] = n->line && n->line->activeInHierarchy() && n->text ? n->text->text : "";
  out["state"] = gm->gameState == GameState::Play ? "play" : gm->gameState == GameState::End ? "end" : "none";
  const std::optional<engine::Rect> banner = sdk::AdOverlay::BannerScreenRect();
  nlohmann::json cells = nlohmann::json::array();
  if (gm->camera3D)
    for (GridCell* cell : gm->gridCells) {
      const glm::vec3 s = gm->camera3D->WorldToScreenPoint(cell->transform()->position());
      Hexagon* tile = cell->Hexagon();
      nlohmann::json c = Point({s.x, s.y});
      c["tile"] = tile && !tile->isCompleted;
      // A cell is free only if its tile is neither completed nor in an invalid move and CanMove()
      // agrees; an empty cell gives false for tile, free and moving alike.
      c["free"] = tile && !tile->isCompleted && !tile->isInvalidMoving && tile->CanMove();
      c["moving"] = tile && tile->isInvalidMoving;
      // Tested with the unflipped point s, because the banner's rectangle is also in screen pixels
      // counted from the bottom; the flipped y in c would not match it.
      c["underBanner"] = banner && banner->Contains({s.x, s.y});
      cells.push_back(std::move(c));
    }
  out["cells"] = std::move(cells);
  engine::RectTransform* hand = gm->tutorialHand;
  if (hand && gm->tutorialGridCell && hand->gameObject()->activeInHierarchy() && gm->canvasRect) {
    if (engine::Canvas* canvas = CanvasAbove(gm->canvasRect->transform())) {
      // The hand points at a spot a fixed offset above itself: the cell to tap.
      const glm::vec2 fromCentre = hand->anchoredPosition() - glm::vec2(0.0f, GameManager::HandOffsetY);
      // The position is relative to the canvas centre, while CanvasToScreen counts from a corner,
      // so half the size is added: on a 1080 x 1920 canvas, (0, 0) becomes (540, 960).
      out["hand"] = Point(canvas->CanvasToScreen(fromCentre + canvas->size() * 0.5f));
    }
  }
  const bool endShown = gm->endScreen && gm->endScreen->gameObject()->activeInHierarchy();
  out["endScreen"] = endShown;
  if (endShown)
    for (engine::Button* button : gm->endScreen->GetComponentsInChildren<engine::Button>(false)) {
      auto* rect = button->GetComponent<engine::RectTransform>();
      engine::Canvas* canvas = rect ? CanvasAbove(rect->transform()) : nullptr;
      if (!canvas || !button->interactable) continue;
      out["endButton"] = Point(canvas->CanvasToScreen(rect->canvasRect().center()));
      break;
    }
  return out;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE const char* hexodus_test_state() {
  // Static so that the returned pointer outlives the call. The next call overwrites the text, so
  // the caller must copy it before asking again, and must not free it.
  static std::string text;
  text = State().dump();
  return text.c_str();
}
