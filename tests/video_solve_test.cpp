// The hint on the play screen and the video's solve, and the stars of a win: the hint opens
// the video offer; an earned reward clears the board tile by tile through the tap path with
// no bump; cancel and "not available" change nothing; the tutorial and a board that cannot be
// cleared show no hint; the stars count the bumps.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_ad_network.h"
#include "support/game_fixture.h"
#include "support/shipped_levels.h"
#include "BaseLibs/AdManager.h"
#include "Scripts/screens/EndScreen.h"
#include "Scripts/popups/NotifyPopup.h"
#include "Scripts/screens/PlayScreen.h"
#include "Scripts/screens/UIManager.h"
#include "Scripts/support/UserData.h"
#include "Scripts/popups/VideoRewardPopup.h"
#include "engine/log.h"
#include "engine/ui.h"

namespace {

class VideoSolveTest : public GameFixture {
 protected:
  // The rewarded ad comes from a stand-in network whose answers the test gives.
  FakeAdNetwork* AddAds() {
    engine::GameObject* go = engine::World::Get().activeScene()->CreateGameObject("AdManager");
    auto* network = go->AddComponent<FakeAdNetwork>();
    network->completeInitAtOnce = true;
    auto* facade = go->AddComponent<AdManager>();
    facade->enableRewarded = true;
    facade->Init(false);
    return network;
  }

  static engine::Button* HintButton() {
    GameManager* gm = GameManager::Instance();
    auto buttons = gm->playScreen->hintButton->GetComponentsInChildren<engine::Button>(true);
    return buttons.empty() ? nullptr : buttons.front();
  }
  static bool HintShown() {
    GameManager* gm = GameManager::Instance();
    return gm && gm->playScreen->hintButton->activeInHierarchy();
  }
  // A tap at the centre of a UI element, through the event system as a finger gives it.
  static void TapElement(const engine::Component* element) {
    auto* rt = element->GetComponent<engine::RectTransform>();
    engine::Canvas* canvas = engine::CanvasOf(element);
    ASSERT_TRUE(rt && canvas);
    const engine::Rect r = rt->canvasRect();
    engine::Input::SimulateTap(canvas->CanvasToScreen({r.x + r.width * 0.5f, r.y + r.height * 0.5f}));
    Frame();
  }
  static VideoRewardPopup* Offer() { return UIManager::Instance()->GetPopup<VideoRewardPopup>(); }
  static bool Open(const UIPopup* popup) { return popup->gameObject()->activeSelf(); }

  static int TilesLeft() {
    const auto& tiles = GameManager::Instance()->hexagons;
    return static_cast<int>(std::count_if(tiles.begin(), tiles.end(), [](const Hexagon* h) { return !h->isCompleted; }));
  }
  // The first tile on the board whose way out is free (the game's own probes), or -1.
  static int FreeTile() {
    const auto& cells = GameManager::Instance()->gridCells;
    for (size_t i = 0; i < cells.size(); ++i)
      if (Hexagon* h = cells[i]->Hexagon(); h && !h->isCompleted && !h->isInvalidMoving && h->CanMove())
        return static_cast<int>(i);
    return -1;
  }
  static int BlockedTile() {
    const auto& cells = GameManager::Instance()->gridCells;
    for (size_t i = 0; i < cells.size(); ++i)
      if (Hexagon* h = cells[i]->Hexagon(); h && !h->isCompleted && !h->isInvalidMoving && !h->CanMove())
        return static_cast<int>(i);
    return -1;
  }
};

// The first 99-tile level played to half with one bump, a tile still in flight when the reward
// comes: the solve starts a tile about every 0.25 s, never bumps, ignores the player's taps,
// and the level ends as a win with its score, its progress and two stars for the one bump.
TEST_F(VideoSolveTest, ASolveFromAHalfPlayedNinetyNineTileBoardWinsWithoutABump) {
  int tiles = 0;
  const int big = shipped_levels::Largest(&tiles);
  ASSERT_EQ(tiles, 99) << "the catalogue has a full board";
  engine::Prefs::SetInt(UserData::TutorialCompletedKey, 1);
  engine::Prefs::SetInt(UserData::HighestCompletedLevelKey, big - 1);
  GameManager* gm = StartGame();
  ASSERT_EQ(gm->GetLevelNumber(), big);
  ASSERT_EQ(gm->hexagons.size(), 99u);
  ASSERT_TRUE(RunUntil([gm] { return gm->gameState == GameState::Play; }, 3.0f));
  FakeAdNetwork* network = AddAds();
  network->rewardedReady = true;
  EXPECT_TRUE(HintShown());

  const int blocked = BlockedTile();
  ASSERT_GE(blocked, 0);
  TouchCell(blocked);
  ASSERT_EQ(gm->bumpCount, 1);
  while (TilesLeft() > 50) {
    const int free = FreeTile();
    ASSERT_GE(free, 0) << "the board got stuck with " << TilesLeft() << " tiles";
    TouchCell(free);
    RunSeconds(0.05f);
  }

  TapElement(HintButton());
  ASSERT_TRUE(RunUntil([] { return Open(Offer()); }, 1.0f)) << "the hint opens the video offer";
  RunSeconds(0.5f);
  auto watch = Offer()->GetComponentsInChildren<engine::Button>(false);
  auto at = std::find_if(watch.begin(), watch.end(),
                         [](engine::Button* b) { return b->transform()->parent()->gameObject()->name() == "WatchButton"; });
  ASSERT_NE(at, watch.end());
  TapElement(*at);
  ASSERT_EQ(network->CountOf("ShowRewarded"), 1);

  // A tile leaves just before the reward arrives: the solve must plan around it in flight.
  TouchCell(FreeTile());
  ASSERT_TRUE(std::any_of(gm->hexagons.begin(), gm->hexagons.end(), [](const Hexagon* h) { return h->isMoving; }));
  const int before = TilesLeft();
  network->earnedReward();
  network->rewardedClosed();
  EXPECT_FALSE(HintShown()) << "no second solve while one runs";

  std::vector<double> starts;
  std::vector<bool> wasLeft(gm->hexagons.size());
  for (size_t i = 0; i < wasLeft.size(); ++i) wasLeft[i] = gm->hexagons[i]->isCompleted;
  bool triedTap = false;
  ASSERT_TRUE(RunUntil([&] {
    for (size_t i = 0; i < wasLeft.size(); ++i)
      if (!wasLeft[i] && gm->hexagons[i]->isCompleted) {
        wasLeft[i] = true;
        starts.push_back(engine::Time::time);
      }
    // The player taps a blocked tile on the screen mid-solve: ignored, so no bump.
    if (starts.size() == 10 && !triedTap) {
      triedTap = true;
      if (const int b = BlockedTile(); b >= 0) TapCell(b);
    }
    return gm->gameState == GameState::End;
  }, 60.0f));
  EXPECT_TRUE(triedTap);
  EXPECT_FALSE(Open(Offer())) << "the earned reward closed the offer";
  EXPECT_EQ(static_cast<int>(starts.size()), before);
  for (size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - starts[i - 1], 0.24) << "tile " << i;
    EXPECT_LE(starts[i] - starts[i - 1], 0.3) << "tile " << i;
  }
  EXPECT_EQ(gm->bumpCount, 1) << "the solve never bumps and the player's tap was ignored";
  EXPECT_EQ(TilesLeft(), 0);

  // The level ends as any win does.
  EXPECT_EQ(gm->GetScore(), 990);
  EXPECT_EQ(UserData::GetTotalScore(), 990);
  EXPECT_EQ(UserData::GetHighestCompletedLevel(), big);
  EXPECT_FALSE(HintShown());
  ASSERT_TRUE(RunUntil([gm] { return gm->endScreen->gameObject()->activeSelf(); }, 10.0f));
  const auto& stars = gm->endScreen->winStars;
  ASSERT_EQ(stars.size(), 3u);
  EXPECT_EQ(stars[0]->color, ui_kit::palette::Gold);
  EXPECT_EQ(stars[1]->color, ui_kit::palette::Gold);
  EXPECT_EQ(stars[2]->color, ui_kit::palette::Mist) << "one bump: two stars";
}

// Cancel and "not available" behave as the offer always did: nothing moves.
TEST_F(VideoSolveTest, CancelAndNotAvailableLeaveTheBoardAsItWas) {
  struct Case {
    const char* name;
    bool ready;
    bool cancel;  // the ad was shown and closed without the reward
    bool notice;
  };
  for (const Case& c : {Case{"cancel", true, true, false}, Case{"not available", false, false, true}}) {
    SCOPED_TRACE(c.name);
    engine::World::Get().Reset();
    engine::Prefs::SetInt(UserData::TutorialCompletedKey, 1);
    engine::Prefs::SetInt(UserData::HighestCompletedLevelKey, 11);
    GameManager* gm = StartGame();
    ASSERT_TRUE(RunUntil([gm] { return gm->gameState == GameState::Play; }, 3.0f));
    FakeAdNetwork* network = AddAds();
    network->rewardedReady = c.ready;
    const int tiles = TilesLeft();
    TapElement(HintButton());
    ASSERT_TRUE(RunUntil([] { return Open(Offer()); }, 1.0f));
    RunSeconds(0.5f);
    Offer()->OnClickWatch();
    if (c.cancel) {
      ASSERT_TRUE(network->rewardedClosed);
      network->rewardedClosed();
    }
    RunSeconds(2.0f);
    EXPECT_EQ(Open(UIManager::Instance()->GetPopup<NotifyPopup>()), c.notice);
    EXPECT_TRUE(Open(Offer())) << "the offer stays open";
    EXPECT_EQ(TilesLeft(), tiles);
    EXPECT_FALSE(gm->isSolving);
    EXPECT_EQ(gm->gameState, GameState::Play);
    EXPECT_TRUE(HintShown());
  }
}

TEST_F(VideoSolveTest, TheTutorialShowsNoHint) {
  GameManager* gm = StartGame();
  ASSERT_TRUE(gm->IsTutorial());
  ASSERT_TRUE(RunUntil([gm] { return gm->gameState == GameState::Play; }, 3.0f));
  RunSeconds(0.5f);
  EXPECT_FALSE(HintShown());
  gm->playScreen->OnClickHint();
  Frame();
  EXPECT_FALSE(Open(Offer()));
}

// Two tiles that face each other can never leave: no hint, and one error says why.
TEST_F(VideoSolveTest, ABoardThatCannotBeClearedOffersNoHint) {
  engine::LogCapture log;
  GameManager* gm = PlayBoard({0, 0, 0, 0, 0, 2, 1, 3});
  ASSERT_TRUE(RunUntil([gm] { return gm->gameState == GameState::Play; }, 3.0f));
  EXPECT_FALSE(HintShown());
  EXPECT_TRUE(log.ContainsPrefix("Level 1 has no tap order that clears it")) << "an error is logged";
  gm->SolveByVideo();
  RunSeconds(1.0f);
  EXPECT_EQ(TilesLeft(), 2);
}

// The stars of a win by the bumps on the way: 0 -> 3, 1 or 2 -> 2, more -> 1. The board: a
// tile at (0,0) facing its neighbour (0,2), which faces off the board.
TEST_F(VideoSolveTest, StarsCountTheBumps) {
  struct Case {
    int bumps;
    int stars;
  };
  for (const Case& c : {Case{0, 3}, Case{1, 2}, Case{2, 2}, Case{3, 1}, Case{5, 1}}) {
    SCOPED_TRACE(c.bumps);
    engine::World::Get().Reset();
    GameManager* gm = PlayBoard({0, 0, 0, 0, 0, 2, 1, 0});
    ASSERT_TRUE(RunUntil([gm] { return gm->gameState == GameState::Play; }, 3.0f));
    for (int i = 0; i < c.bumps; ++i) {
      TapCell(0);
      Frame();
      ASSERT_TRUE(TileAt(0)->isInvalidMoving) << "bump " << i;
      ASSERT_TRUE(RunUntil([] { return !TileAt(0)->isInvalidMoving; }, 3.0f));
    }
    TapCell(1);
    RunSeconds(0.3f);
    TapCell(0);
    ASSERT_TRUE(RunUntil([gm] { return gm->endScreen->gameObject()->activeSelf(); }, 10.0f));
    EXPECT_EQ(gm->GetScore(), 20) << "the score stays 10 a tile";
    const auto& stars = gm->endScreen->winStars;
    ASSERT_EQ(stars.size(), 3u);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(stars[static_cast<size_t>(i)]->color, i < c.stars ? ui_kit::palette::Gold : ui_kit::palette::Mist)
          << "star " << i + 1;
  }
}

// A loss keeps the grey row: the win's stars stay off.
TEST_F(VideoSolveTest, ALossShowsTheGreyRowNotTheWinStars) {
  GameManager* gm = PlayBoard({0, 0, 0, 0, 0, 2, 1, 0});
  ASSERT_TRUE(RunUntil([gm] { return gm->gameState == GameState::Play; }, 3.0f));
  gm->EndGame(false);
  ASSERT_TRUE(RunUntil([gm] { return gm->endScreen->gameObject()->activeSelf(); }, 5.0f));
  EXPECT_TRUE(gm->endScreen->loseEffects.front()->activeSelf());
  EXPECT_FALSE(gm->endScreen->winEffect->activeSelf());
}

}  // namespace
