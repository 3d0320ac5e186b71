/*
 * A state machine driven by Update. Each frame it first answers whatever covers the game, then
 * compares the current GameManager with the remembered one to detect a new level, and then acts by
 * phase: tap tiles, wait on the end screen and press its button, or wait for the reload.
 * BeginLevel resets the tap counters for each level, while the failure flag and the number of
 * levels played last for the whole run, which ends in Finish.
 */
#include "Scripts/puzzle/AutoPlayer.h"

#include <cstdio>

#include <fmt/format.h>

#include "Scripts/screens/EndScreen.h"
#include "Scripts/puzzle/GameManager.h"
#include "Scripts/puzzle/GridCell.h"
#include "Scripts/puzzle/Hexagon.h"
#include "Scripts/screens/UIManager.h"
#include "Scripts/popups/UIPopup.h"
#include "Scripts/support/UserData.h"
#include "engine/app.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "sdk/ad_overlay.h"
#include "sdk/consent.h"

namespace {
// The search starts at the given transform itself, so a canvas on the same object counts.
engine::Canvas* CanvasAbove(engine::Transform* t) {
  for (; t; t = t->parent())
    if (engine::Canvas* c = t->gameObject()->GetComponent<engine::Canvas>()) return c;
  return nullptr;
}

bool EndScreenShown(const GameManager* gm) {
  return gm->endScreen && gm->endScreen->gameObject()->activeInHierarchy();
}

int TilesLeft(const GameManager* gm) {
  int n = 0;
  for (const Hexagon* h : gm->hexagons) n += !h->isCompleted;
  return n;
}
}  // namespace

void AutoPlayer::Start() {
  // With nothing to play the run ends at once, as a success.
  if (levelsToPlay <= 0) Finish(true);
}

void AutoPlayer::Update() {
  if (finished_) return;
  // Comes before the manager check, so an overlay is answered even while no GameManager exists.
  if (AnswerOverlays()) return;
  GameManager* gm = GameManager::Instance();
  if (!gm) return;
  // Also true for the very first level, since current_ starts empty.
  if (current_.get() != gm) BeginLevel(gm);
  const double now = engine::Time::time;

  switch (phase_) {
    case Phase::Play:
      if (EndScreenShown(gm)) {
        Report(gm);
        // Counted when the end screen appears, so the last level finishes the run without its
        // button being pressed.
        if (++levelsPlayed_ >= levelsToPlay) {
          Finish(!failed_);
          return;
        }
        phase_ = Phase::EndShown;
        phaseSince_ = now;
      } else if (now - levelStart_ > levelTimeout || missed_ > maxMissedTaps) {
        // Both limits are exclusive: with maxMissedTaps at 20 it is the 21st miss that ends the
        // run.
        Emit(fmt::format("level {0}: gave up after {1} taps ({2} missed) with {3} tiles left", gm->GetLevelNumber(),
                         taps_, missed_, TilesLeft(gm)));
        Finish(false);
      } else {
        PlayStep(gm);
      }
      break;
    case Phase::EndShown:
      // With the defaults an open dialog is given until 0.5 + 3.0 = 3.5 seconds after the end
      // screen appeared; then the button is pressed regardless.
      if (now - phaseSince_ >= endScreenDelay) {
        // A dialog over the end screen (the rating prompt) is closed first, as a player would.
        if (ClosePopups() && now - phaseSince_ < endScreenDelay + popupTimeout) break;
        PressEndScreenButton(gm);
        phase_ = Phase::WaitReload;
        phaseSince_ = now;
      }
      break;
    case Phase::WaitReload:
      // The reload shows up as a new GameManager at the top of Update.
      if (now - phaseSince_ >= buttonTimeout && gm->endScreen) {
        // The flag limits the error to one per end screen. The call itself is repeated after each
        // further buttonTimeout, because phaseSince_ restarts below.
        if (!forcedNext_)
          engine::Log::Error("Autoplay: the end screen's button did not lead on; calling OnClickNext");
        forcedNext_ = true;
        gm->endScreen->OnClickNext();
        phaseSince_ = now;
      }
      break;
  }
}

void AutoPlayer::BeginLevel(GameManager* gm) {
  current_ = gm;
  phase_ = Phase::Play;
  levelStart_ = engine::Time::time;
  nextTapAt_ = levelStart_;
  taps_ = bumps_ = missed_ = 0;
  popupsClosed_ = false;
}

void AutoPlayer::PlayStep(GameManager* gm) {
  // The board takes taps during the opening camera swing too, but the autoplayer waits until play
  // has formally begun.
  if (gm->gameState != GameState::Play || engine::Time::time < nextTapAt_) return;
  if (gm->IsTutorial()) TapTutorialHand(gm);
  else TapFreeTile(gm);
}

void AutoPlayer::TapTutorialHand(GameManager* gm) {
  engine::RectTransform* hand = gm->tutorialHand;
  GridCell* shown = gm->tutorialGridCell;
  // Between two tutorial steps the cell is null; nothing is tapped and the next frame looks again.
  if (!hand || !shown || !hand->gameObject()->activeInHierarchy() || !gm->canvasRect) return;
  engine::Canvas* canvas = CanvasAbove(gm->canvasRect->transform());
  if (!canvas) return;
  // The hand sits a fixed offset below the point over the cell: tap that point.
  const glm::vec2 fromCentre = hand->anchoredPosition() - glm::vec2(0.0f, GameManager::HandOffsetY);
  // Anchored positions count from the canvas centre, so half the size is added: on a canvas 1080
  // wide, x -100 becomes 440.
  const glm::vec2 canvasPoint = fromCentre + canvas->size() * 0.5f;
  TapTile(gm, shown->Hexagon(), canvas->CanvasToScreen(canvasPoint));
}

// When no tile qualifies, nothing is tapped and nextTapAt_ stays as it is, so each later frame
// searches again until the level timeout.
void AutoPlayer::TapFreeTile(GameManager* gm) {
  if (!gm->camera3D) return;
  const std::optional<engine::Rect> banner = sdk::AdOverlay::BannerScreenRect();
  for (GridCell* cell : gm->gridCells) {
    Hexagon* tile = cell->Hexagon();
    // A tile in the middle of its bump is passed over, since a tap on it could be counted as
    // another bump.
    if (!tile || tile->isCompleted || tile->isInvalidMoving || !tile->CanMove()) continue;
    const glm::vec2 screen(gm->camera3D->WorldToScreenPoint(cell->transform()->position()));
    if (banner && banner->Contains(screen)) continue;  // the banner takes that tap; another tile first
    TapTile(gm, tile, screen);
    return;
  }
}

void AutoPlayer::TapTile(GameManager* gm, Hexagon* tile, glm::vec2 screen) {
  engine::Input::SimulateTap(screen);
  ++taps_;
  nextTapAt_ = engine::Time::time + tapInterval;
  if (!tile) return;
  // The outcome is read straight after the tap, which relies on SimulateTap having delivered it by
  // then. A completed tile is a success, one jumping back is a bump, and one with neither flag was
  // missed.
  if (tile->isInvalidMoving) {
    ++bumps_;
  } else if (!tile->isCompleted) {
    ++missed_;
    engine::Log::ErrorFormat("Autoplay: the tap at ({0}, {1}) on level {2} did not reach its tile", screen.x,
                             screen.y, gm->GetLevelNumber());
  }
}

bool AutoPlayer::AnswerOverlays() {
  // The consent form and full-screen ads lie over the game and take its taps: answer the form,
  // close an ad once its close button is there, as a player would.
  std::optional<glm::vec2> point;
  if (sdk::consent::ConsentForm::IsShowing()) point = sdk::consent::ConsentForm::AcceptButtonScreenPoint();
  else if (sdk::AdOverlay::IsShowing()) point = sdk::AdOverlay::CloseButtonScreenPoint();
  else return false;
  // Shares nextTapAt_ with the tile taps, so tapInterval also separates an overlay tap from the
  // next tile tap.
  if (point && engine::Time::time >= nextTapAt_) {
    engine::Input::SimulateTap(*point);
    nextTapAt_ = engine::Time::time + tapInterval;
  }
  // The time spent on an ad is not the level's.
  levelStart_ += engine::Time::deltaTime;
  // Start times move along with the clock, so elapsed time stands still: 12 seconds before a
  // 30-second ad are still 12 after it.
  phaseSince_ += engine::Time::deltaTime;
  return true;
}

bool AutoPlayer::ClosePopups() {
  UIManager* ui = UIManager::Instance();
  if (!ui || !ui->IsShowingPopup()) return false;
  // Hide is asked for once per level; calling it every frame would start the hide transitions over
  // and over.
  if (!popupsClosed_) {
    popupsClosed_ = true;
    for (UIPopup* popup : ui->popups)
      if (popup && popup->gameObject()->activeSelf()) popup->Hide();
  }
  return true;
}

void AutoPlayer::PressEndScreenButton(GameManager* gm) {
  forcedNext_ = false;
  if (!gm->endScreen) return;
  for (engine::Button* button : gm->endScreen->GetComponentsInChildren<engine::Button>(false)) {
    auto* rect = button->GetComponent<engine::RectTransform>();
    engine::Canvas* canvas = rect ? CanvasAbove(rect->transform()) : nullptr;
    if (!canvas || !button->interactable) continue;
    engine::Input::SimulateTap(canvas->CanvasToScreen(rect->canvasRect().center()));
    return;
  }
  // No button to press (yet): the button's own handler.
  gm->endScreen->OnClickNext();
}

void AutoPlayer::Report(GameManager* gm) {
  std::string line = fmt::format("level {0}{1}: tiles {2}, score {3}, total {4}, taps {5}, bumps {6}",
                                 gm->GetLevelNumber(), gm->IsRandomLevel() ? " (random)" : "",
                                 gm->hexagons.size(), gm->GetScore(), UserData::GetTotalScore(), taps_, bumps_);
  if (missed_ > 0) line += fmt::format(", missed {0}", missed_);
  if (TilesLeft(gm) > 0) {
    line += fmt::format(", lost with {0} tiles left", TilesLeft(gm));
    failed_ = true;
  }
  // A won level still fails the run if a tap bumped or missed, but the remaining levels are played
  // first.
  if (bumps_ > 0 || missed_ > 0) failed_ = true;
  Emit(line);
}

void AutoPlayer::Emit(const std::string& line) {
  if (onLine) {
    onLine(line);
    return;
  }
  std::fprintf(stdout, "%s\n", line.c_str());
  // Flushed line by line, so the lines already reported survive if the process dies later.
  std::fflush(stdout);
}

void AutoPlayer::Finish(bool ok) {
  finished_ = true;
  if (!ok) failed_ = true;
  engine::Application::Quit();
}
