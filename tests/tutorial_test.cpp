// The tutorial on a first level 1: the pointing hand walks through seven cells, only the shown
// cell takes a tap, and the level ends through the normal win check.
#include <algorithm>
#include <cmath>
#include <string>

#include "Scripts/screens/BlinkMessage.h"
#include "Scripts/screens/EndScreen.h"
#include "Scripts/screens/PlayScreen.h"
#include "Scripts/support/UserData.h"
#include "engine/log.h"
#include "engine/render_list.h"
#include "engine/text.h"
#include "engine/sprites.h"
#include "engine/ui.h"
#include "support/game_fixture.h"

namespace {

class TutorialTest : public GameFixture {
 protected:
  static bool HandShown() { return GameManager::Instance()->tutorialHand->gameObject()->activeSelf(); }

  // Where the tip of the finger is in the hand's picture, found in its pixels: the middle of
  // the topmost row that is drawn, as fractions of the picture from its bottom left.
  static glm::vec2 FingertipInPicture() {
    engine::SpriteImage img;
    EXPECT_TRUE(engine::MakeSprite("hand", img));
    for (int y = 0; y < img.height; ++y) {
      float sum = 0.0f;
      int n = 0;
      for (int x = 0; x < img.width; ++x)
        if (img.rgba[(static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 4 + 3] >= 128) {
          sum += static_cast<float>(x) + 0.5f;
          ++n;
        }
      if (n > 0) return {sum / static_cast<float>(n) / static_cast<float>(img.width),
                         1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(img.height)};
    }
    ADD_FAILURE() << "the hand's picture is empty";
    return {0.5f, 1.0f};
  }

  // The screen point of the fingertip, through the hand's rectangle as drawn (its pulse too).
  static glm::vec2 FingertipOnScreen() {
    GameManager* gm = GameManager::Instance();
    auto* canvas = gm->canvasRect->GetComponent<engine::Canvas>();
    const engine::Rect r = gm->tutorialHand->canvasRect();
    static const glm::vec2 tip = FingertipInPicture();
    return canvas->CanvasToScreen({r.x + tip.x * r.width, r.y + tip.y * r.height});
  }

  // Whether a screen point lies on the tile's top face as drawn: a hexagon with corners 0.85
  // from the centre (0.92 less the bevel), 0.75 above the cell.
  static bool OnTopFace(const GridCell* cell, glm::vec2 p) {
    std::vector<glm::vec2> corners;
    for (int i = 0; i < 6; ++i) {
      const float a = glm::radians(60.0f * static_cast<float>(i));
      corners.push_back(ScreenPointOf(cell->transform()->position() + glm::vec3(0.846f * std::cos(a), 0.75f, 0.846f * std::sin(a))));
    }
    int sign = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
      const glm::vec2 a = corners[i], b = corners[(i + 1) % corners.size()];
      const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
      const int s = cross > 0 ? 1 : -1;
      if (sign == 0) sign = s;
      else if (s != sign) return false;
    }
    return true;
  }

  static int MovingTiles() {
    int n = 0;
    for (Hexagon* h : GameManager::Instance()->hexagons) n += h->isMoving || h->isInvalidMoving;
    return n;
  }
};

// At every window shape, each step's hand stands 30 canvas units below the point over its
// cell, the tip of its finger rests on that cell's tile's top face, and a tap right at the
// fingertip, through the real tap path, is the accepted one.
TEST_F(TutorialTest, TheHandShowsSevenCellsInTurnAndItsFingertipIsTheTapThatCounts) {
  for (auto [w, h] : {std::pair{1080, 1920}, {540, 960}, {1080, 2400}, {1080, 2520}, {768, 1024}, {1000, 1000},
                      {1024, 768}, {900, 600}, {1920, 1080}}) {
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
      // The hand presses for a while; the tip stays on the face throughout.
      for (int frame = 0; frame < 40; ++frame) {
        EXPECT_TRUE(OnTopFace(cell, FingertipOnScreen())) << "frame " << frame;
        Frame();
      }
      engine::Input::SimulateTap(FingertipOnScreen());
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

// Each step comes with one line of what its tap does, on one line at a phone's and a
// landscape window's width; the line goes with the win.
TEST_F(TutorialTest, EachStepShowsOneLineOfWhatItsTapDoes) {
  const char* lines[] = {"Tap a tile: it hops along its arrow",  "Its path is free, so it leaves",
                         "The tile in its way has left: tap!",   "Each tile that leaves frees a path",
                         "This path is free now too",            "Nothing stands in its path: tap!",
                         "The last tile clears the board!"};
  engine::TextSystem& ts = engine::TextSystem::Get();
  std::string error;
  if (!ts.Init(&error)) GTEST_SKIP() << error;
  for (auto [w, h] : {std::pair{540, 960}, {1024, 768}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    engine::World::Get().Reset();
    engine::Prefs::DeleteAll();
    SetScreen(w, h);
    GameManager* gm = StartGame();
    ASSERT_TRUE(gm->IsTutorial());
    PlayScreen* play = gm->playScreen;
    EXPECT_FALSE(play->line->activeSelf()) << "no line before the first step";
    for (size_t step = 0; step < 7; ++step) {
      SCOPED_TRACE(step);
      ASSERT_TRUE(RunUntil(HandShown, 1.0f));
      Frame();
      EXPECT_TRUE(play->line->activeSelf());
      EXPECT_EQ(play->lineText->text, lines[step]);
      engine::DrawFrame frame;
      engine::BuildDrawFrame(w, h, frame);
      const auto drawn = std::find_if(frame.ui.begin(), frame.ui.end(), [&](const engine::UiDraw& d) {
        return d.kind == engine::UiKind::Text && d.text == lines[step];
      });
      ASSERT_NE(drawn, frame.ui.end()) << "the line is drawn";
      EXPECT_LE(ts.MeasureLine(drawn->text, drawn->fontPx, drawn->bold), drawn->rect.width) << "on one line";
      engine::Input::SimulateTap(FingertipOnScreen());
      Frame();
    }
    ASSERT_TRUE(RunUntil([gm] { return gm->gameState == GameState::End; }, 3.0f));
    ASSERT_TRUE(RunUntil([play] { return play->blinkMessage->text->text == "COMPLETED"; }, 3.0f));
    EXPECT_FALSE(play->line->activeSelf()) << "the win takes the line away";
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
