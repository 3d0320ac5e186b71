// The tutorial on a first level 1: the pointing hand walks through seven cells, only the shown
// cell takes a tap, and the level ends through the normal win check.
#include "Scripts/EndScreen.h"
#include "Scripts/UserData.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "support/game_fixture.h"

namespace {

class TutorialTest : public GameFixture {
 protected:
  static bool HandShown() { return GameManager::Instance()->tutorialHand->gameObject()->activeSelf(); }

  // The screen point the hand points at: 30 canvas units above its anchored position, which
  // is measured from the canvas centre.
  static glm::vec2 HandPoint() {
    GameManager* gm = GameManager::Instance();
    auto* canvas = gm->canvasRect->GetComponent<engine::Canvas>();
    const glm::vec2 fromCentre = gm->tutorialHand->anchoredPosition() + glm::vec2(0.0f, 30.0f);
    return canvas->CanvasToScreen(fromCentre + canvas->size() * 0.5f);
  }

  static int MovingTiles() {
    int n = 0;
    for (Hexagon* h : GameManager::Instance()->hexagons) n += h->isMoving || h->isInvalidMoving;
    return n;
  }
};

TEST_F(TutorialTest, TheHandShowsSevenCellsInTurnAndTheLevelEnds) {
  for (auto [w, h] : {std::pair{1080, 1920}, {540, 960}, {1080, 2400}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    engine::World::Get().Reset();
    engine::Prefs::DeleteAll();
    SetScreen(w, h);
    GameManager* gm = StartGame();
    ASSERT_TRUE(gm->IsTutorial());
    ASSERT_EQ(gm->GetLevelNumber(), 1);
    double lastTap = engine::Time::time;
    for (int position : {6, 5, 2, 0, 1, 4, 3}) {
      SCOPED_TRACE("step at cell " + std::to_string(position));
      ASSERT_TRUE(RunUntil(HandShown, 1.0f));
      EXPECT_GE(engine::Time::time - lastTap, 0.1 - 1e-6);
      GridCell* cell = gm->gridCells[static_cast<size_t>(position)];
      EXPECT_EQ(gm->tutorialGridCell, cell);
      const glm::vec2 expected = gm->WorldToCanvasPoint(cell->transform()->position()) + glm::vec2(0.0f, -30.0f);
      EXPECT_NEAR(glm::distance(gm->tutorialHand->anchoredPosition(), expected), 0.0f, 1e-3f);
      // Where the hand points, a tap reaches the shown cell through the real tap path.
      engine::Input::SimulateTap(HandPoint());
      lastTap = engine::Time::time;
      EXPECT_FALSE(HandShown());
      EXPECT_EQ(gm->tutorialGridCell, nullptr);
      EXPECT_TRUE(cell->Hexagon()->isCompleted);
    }
    ASSERT_TRUE(RunUntil([gm] { return gm->endScreen->gameObject()->activeSelf(); }, 5.0f));
    EXPECT_TRUE(UserData::IsTutorialCompleted());
    EXPECT_EQ(UserData::GetHighestCompletedLevel(), 1);
    EXPECT_EQ(UserData::GetTotalScore(), 70);
  }
}

TEST_F(TutorialTest, TapsElsewhereOrBetweenStepsAreIgnored) {
  GameManager* gm = StartGame(false);
  ASSERT_TRUE(gm->IsTutorial());
  for (int p = 0; p < 7; ++p) TapCell(p);  // during the swing: no cell is shown yet
  ASSERT_TRUE(RunUntil(HandShown, 2.0f));
  EXPECT_EQ(MovingTiles(), 0);
  for (int p : {0, 1, 2, 3, 4, 5}) TapCell(p);
  engine::Input::SimulateTap({5.0f, 5.0f});  // empty space in a corner
  Frame();
  EXPECT_EQ(MovingTiles(), 0);
  EXPECT_TRUE(HandShown());
  EXPECT_EQ(gm->tutorialGridCell, gm->gridCells[6]);
  EXPECT_FALSE(gm->hasJustTouchGridCell);

  TapCell(6);
  EXPECT_TRUE(TileAt(6)->isCompleted);
  TapCell(5);  // in the 0.1 s before the next step
  Frame();
  EXPECT_FALSE(TileAt(5)->isCompleted);
  ASSERT_TRUE(RunUntil(HandShown, 1.0f));
  EXPECT_EQ(gm->tutorialGridCell, gm->gridCells[5]);
  TapCell(5);
  EXPECT_TRUE(TileAt(5)->isCompleted);
}

TEST_F(TutorialTest, TheStepEndsOnTheTapEvenWhenTheTileBounces) {
  // Seven cells in a column; the first shown tile (cell 6) faces down onto cell 5's tile.
  std::vector<int> board;
  for (int i = 0; i < 7; ++i) board.insert(board.end(), {0, 2 * i, 1, i == 6 ? 3 : 1});
  UseLevels({{1, LevelJson(board)}, {2, LevelJson(board)}}, "2");
  GameManager* gm = StartGame();
  ASSERT_TRUE(RunUntil(HandShown, 1.0f));
  TapCell(6);
  EXPECT_TRUE(TileAt(6)->isInvalidMoving);
  ASSERT_TRUE(RunUntil(HandShown, 1.0f));
  EXPECT_EQ(gm->tutorialGridCell, gm->gridCells[5]);
  // A bump counts, but the tutorial always earns three stars.
  EXPECT_EQ(gm->bumpCount, 1);
  EXPECT_EQ(gm->GetStars(), 3);
}

TEST_F(TutorialTest, ALossOnTheTutorialStillCompletesIt) {
  GameManager* gm = StartGame();
  ASSERT_TRUE(gm->IsTutorial());
  gm->EndGame(false);
  EXPECT_TRUE(UserData::IsTutorialCompleted());
  EXPECT_EQ(UserData::GetHighestCompletedLevel(), 0);
  gm->ReloadCurrentScene();
  ASSERT_TRUE(RunUntil([gm] {
    GameManager* next = GameManager::Instance();
    return next && next != gm && next->levelNumber != 0;
  }, 1.0f));
  EXPECT_EQ(GameManager::Instance()->GetLevelNumber(), 1);
  EXPECT_FALSE(GameManager::Instance()->IsTutorial());
}

TEST_F(TutorialTest, ACompletedTutorialLeavesLevelOneFree) {
  engine::Prefs::SetInt(UserData::TutorialCompletedKey, 1);
  GameManager* gm = StartGame();
  ASSERT_FALSE(gm->IsTutorial());
  RunSeconds(0.5f);
  EXPECT_FALSE(HandShown());
  TapCell(6);  // any tile that can leave
  EXPECT_TRUE(TileAt(6)->isCompleted);
}

TEST_F(TutorialTest, ALevelOneTooSmallForTheTutorialIsPlayedWithoutIt) {
  const std::string small = LevelJson({0, 0, 1, 0, 0, 2, 1, 0});
  UseLevels({{1, small}, {2, small}}, "2");
  engine::LogCapture log;
  GameManager* gm = StartGame();
  EXPECT_FALSE(gm->IsTutorial());
  EXPECT_TRUE(log.Contains("Level 1 has fewer than 7 cells for the tutorial; it is played without the tutorial"));
  TapCell(1);
  EXPECT_TRUE(TileAt(1)->isCompleted);
}

}  // namespace
