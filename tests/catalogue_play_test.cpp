// Plays every shipped level to the win through the game's own tap path, headless: each level
// in a fresh load of the "Game" scene, chosen by the stored progress, its cells tapped on the
// screen through the board camera in the order the level tool's solver gives (level 1 as the
// tutorial, in the hand's order). No tile may bounce, and every win scores 10 per tile.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Scripts/support/UserData.h"
#include "levels/board.h"
#include "levels/level_file.h"
#include "levels/solver.h"
#include "scenes/GameScene.h"
#include "scenes/PopupsContent.h"
#include "support/game_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCatalogueStart = "CatalogueStart";

// The persistent managers a level needs (catalogue, audio, popups), without the ads and the
// remote configuration of the real start scene, whose timings are not this test's concern.
void BuildCatalogueStart(engine::Scene& s) {
  BuildGlobalData(s);
  BuildAudioManager(s);
  BuildUIManager(s);
}

}  // namespace

class CataloguePlayTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    engine::World::Get().RegisterScene(kCatalogueStart, BuildCatalogueStart);
  }

  // One frame, noting any tile that bumps.
  void PlayFrame(GameManager* gm) {
    Frame();
    for (const Hexagon* tile : gm->hexagons) bounced_ |= tile->isInvalidMoving;
  }

  bool PlayUntil(GameManager* gm, const std::function<bool()>& pred, float maxSeconds) {
    const double end = engine::Time::time + maxSeconds;
    while (!pred()) {
      if (engine::Time::time > end) return false;
      PlayFrame(gm);
    }
    return true;
  }

  // Taps a cell on the screen; the tile must take the tap and start leaving at once.
  ::testing::AssertionResult TapLeaves(GameManager* gm, int id) {
    GridCell* cell = gm->gridCells.at(static_cast<size_t>(id));
    const glm::vec2 screen = ScreenPointOf(cell->transform()->position());
    engine::Input::SimulateTap(screen);
    Hexagon* tile = cell->Hexagon();
    if (tile && tile->isCompleted && !tile->isInvalidMoving) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the tap on cell " << id << " at screen (" << screen.x << ", " << screen.y
                                         << ") did not send its tile off the board";
  }

  bool bounced_ = false;
};

TEST_F(CataloguePlayTest, EveryShippedLevelIsWonInTheSolversOrderWithoutABump) {
  const auto began = std::chrono::steady_clock::now();
  const fs::path dir = fs::path(HEXODUS_SOURCE_DIR) / "content" / "Resources" / "Levels";
  std::string text, error;
  ASSERT_TRUE(levels::ReadTextFile((dir / "total").string(), &text, &error)) << error;
  const int total = std::stoi(text);
  ASSERT_GE(total, 1);

  engine::World::Get().LoadSceneNow(kCatalogueStart);
  int totalScore = 0;
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE("level " + std::to_string(n));
    levels::Level level;
    ASSERT_TRUE(levels::ReadTextFile((dir / (std::to_string(n) + ".json")).string(), &text, &error)) << error;
    ASSERT_TRUE(levels::ParseLevel(text, &level, &error)) << error;
    levels::Board board(level);
    const levels::Solution solution = levels::Solve(board);
    ASSERT_TRUE(solution.solvable);

    // Level 1 is the tutorial until it has been completed once.
    engine::Prefs::SetInt(UserData::HighestCompletedLevelKey, n - 1);
    if (n == 1) engine::Prefs::DeleteKey(UserData::TutorialCompletedKey);
    else engine::Prefs::SetInt(UserData::TutorialCompletedKey, 1);
    engine::World::Get().LoadScene(kGameSceneName);
    ASSERT_TRUE(RunUntil([n] {
      GameManager* g = GameManager::Instance();
      return g && g->levelNumber == n && g->gameState == GameState::Play;
    }, 5.0f)) << "the level did not start";
    GameManager* gm = GameManager::Instance();
    ASSERT_EQ(gm->hexagons.size(), static_cast<size_t>(level.TileCount()));
    bounced_ = false;

    if (n == 1) {
      ASSERT_TRUE(gm->IsTutorial());
      // The hand shows the cells one by one; each tap must be one the rule allows.
      for (int step : GameManager::TutorialSteps) {
        ASSERT_TRUE(PlayUntil(gm, [gm] { return gm->tutorialGridCell != nullptr; }, 2.0f)) << "no hand";
        ASSERT_EQ(gm->tutorialGridCell, gm->gridCells.at(static_cast<size_t>(step)));
        ASSERT_TRUE(board.Tap(step)) << "the tutorial points at cell " << step << ", which cannot leave yet";
        ASSERT_TRUE(TapLeaves(gm, step));
        PlayFrame(gm);
      }
      // Whatever the tutorial leaves on the board goes in the solver's order.
      for (int id : levels::Solve(board).taps) {
        ASSERT_TRUE(TapLeaves(gm, id));
        PlayFrame(gm);
      }
    } else {
      ASSERT_FALSE(gm->IsTutorial());
      for (int id : solution.taps) {
        ASSERT_TRUE(TapLeaves(gm, id));
        PlayFrame(gm);  // taps follow each other as a quick player's would, tiles still in flight
      }
    }

    ASSERT_TRUE(PlayUntil(gm, [gm] { return gm->gameState == GameState::End; }, 10.0f)) << "the level was not won";
    EXPECT_FALSE(bounced_) << "a tile bounced";
    EXPECT_EQ(gm->GetScore(), 10 * level.TileCount());
    totalScore += gm->GetScore();
    EXPECT_EQ(UserData::GetHighestCompletedLevel(), n);
    if (n == 1) {
      EXPECT_TRUE(UserData::IsTutorialCompleted());
    }
  }
  EXPECT_EQ(UserData::GetTotalScore(), totalScore);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  RecordProperty("levels", total);
  RecordProperty("wall_seconds", std::to_string(seconds));
}
