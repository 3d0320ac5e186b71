// What the stars of a win mean: the end screen says how many bumps earned them, a board the
// hint's video cleared earns at most two, AUTO SAVE keeps the bumps of a level left in the
// middle so its resumed play earns what the whole play earned, and each numbered level keeps
// its best stars, the end screen marking a new best.
#include <string>
#include <utility>
#include <vector>

#include "Scripts/screens/EndScreen.h"
#include "Scripts/support/UserData.h"
#include "engine/storage.h"
#include "scenes/PopupsContent.h"
#include "support/game_fixture.h"

namespace {

std::vector<int> Column(const std::vector<std::pair<int, int>>& tiles) {
  std::vector<int> p;
  for (size_t i = 0; i < tiles.size(); ++i) p.insert(p.end(), {0, static_cast<int>(2 * i), tiles[i].first, tiles[i].second});
  return p;
}
// The bottom tile faces up into the middle one; the middle and the top ones face out of the
// column, so the board clears top, middle, bottom, and the bottom one bumps until the middle
// one has left.
const std::vector<int> kBoard = Column({{0, 0}, {1, 1}, {2, 1}});

class StarsTest : public GameFixture {
 protected:
  static void Bump() {
    TouchCell(0);
    ASSERT_TRUE(TileAt(0)->isInvalidMoving) << "the bottom tile is blocked";
    ASSERT_TRUE(RunUntil([] { return !TileAt(0)->isInvalidMoving; }, 2.0f));
  }
  // Taps the board clear as a player who knows it: top, middle, bottom.
  static void ClearCleanly() {
    for (int cell : {2, 1, 0})
      if (!TileAt(cell)->isCompleted) TouchCell(cell);
  }
  // Waits for the end screen and returns how many of its stars are lit.
  static int LitStars(GameManager* gm) {
    EXPECT_TRUE(RunUntil([gm] { return gm->endScreen->gameObject()->activeSelf(); }, 8.0f));
    int lit = 0;
    for (engine::Image* star : gm->endScreen->winStars) lit += star->color == ui_kit::palette::Gold;
    return lit;
  }
  // The process ends without a word (a kill): the scene goes, the store keeps what it held.
  static void Kill() { engine::World::Get().Reset(); }
};

TEST_F(StarsTest, TheEndScreenCountsTheBumpsInWords) {
  struct Case {
    int bumps;
    bool hinted;
    const char* text;
  } cases[] = {{0, false, "No bumps"},  {1, false, "1 bump"},  {2, false, "2 bumps"},
               {17, false, "17 bumps"}, {0, true, "No bumps, hint used"}, {1, true, "1 bump, hint used"}};
  for (const Case& c : cases) EXPECT_EQ(EndScreen::BumpsText(c.bumps, c.hinted), c.text) << c.bumps;

  // On a real win, beside the stars it earned; a loss shows no count.
  GameManager* gm = PlayBoard(kBoard);
  Bump();
  ClearCleanly();
  EXPECT_EQ(LitStars(gm), 2);
  EXPECT_EQ(gm->endScreen->bumpText->text, "1 bump");
  gm->endScreen->Show(false);
  EXPECT_EQ(gm->endScreen->bumpText->text, "");
}

TEST_F(StarsTest, ABoardTheVideoClearedEarnsAtMostTwoStars) {
  struct Case {
    int bumps;
    int stars;
  } cases[] = {{0, 2}, {1, 2}, {3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bumps);
    Kill();
    GameManager* gm = PlayBoard(kBoard);
    for (int i = 0; i < c.bumps; ++i) Bump();
    gm->SolveByVideo();
    ASSERT_TRUE(gm->isSolving);
    EXPECT_EQ(LitStars(gm), c.stars);
    EXPECT_EQ(gm->GetStars(), c.stars);
  }
}

// A bump, a kill with AUTO SAVE on, a restart and a clean finish earn what the whole play
// earned, whether a tile had left before the kill or not; the video's help is kept the same
// way. Without AUTO SAVE the level starts whole, and its bumps with it.
TEST_F(StarsTest, AutoSaveKeepsTheBumpsAndTheVideosHelpThroughAKill) {
  struct Case {
    const char* name;
    bool autoSave;
    int bumps;
    bool leaveBeforeKill;
    bool videoBeforeKill;
    int bumpsAfterRestart;
    int stars;
  } cases[] = {
      {"a bump, then a kill", true, 1, false, false, 1, 2},
      {"a bump and a tile gone, then a kill", true, 1, true, false, 1, 2},
      {"three bumps and a tile gone, then a kill", true, 3, true, false, 3, 1},
      {"the video under way, then a kill", true, 0, false, true, 0, 2},
      {"without AUTO SAVE", false, 1, true, false, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kill();
    engine::Prefs::DeleteAll();
    engine::Prefs::SetInt("is_auto_save", c.autoSave ? 1 : 0);
    GameManager* gm = PlayBoard(kBoard);
    for (int i = 0; i < c.bumps; ++i) Bump();
    if (c.leaveBeforeKill) TouchCell(2);
    if (c.videoBeforeKill) {
      gm->SolveByVideo();
      ASSERT_TRUE(RunUntil([gm] { return gm->hexagons[0]->isCompleted || gm->hexagons[1]->isCompleted ||
                                         gm->hexagons[2]->isCompleted; }, 2.0f))
          << "the solve took a tile";
    }
    if (c.autoSave) {
      EXPECT_EQ(engine::Prefs::GetInt("resume_bumps", -1), c.bumps);
    }
    Kill();

    gm = StartGame();
    ASSERT_EQ(gm->GetLevelNumber(), 1);
    EXPECT_EQ(gm->bumpCount, c.bumpsAfterRestart);
    int gone = 0;
    for (const Hexagon* h : gm->hexagons) gone += h->isCompleted;
    EXPECT_EQ(gone, c.autoSave && (c.leaveBeforeKill || c.videoBeforeKill) ? 1 : 0);
    ClearCleanly();
    EXPECT_EQ(LitStars(gm), c.stars);
    EXPECT_FALSE(engine::Prefs::HasKey("resume_bumps")) << "the won level's save is cleared";
    EXPECT_FALSE(engine::Prefs::HasKey("resume_hinted"));
  }
}

// Each numbered level keeps its best stars: a first clear sets it, a better replay raises it
// and is marked, a worse one leaves it; it survives a restart of the store; random levels keep
// none.
TEST_F(StarsTest, TheBestStarsOfEachNumberedLevelAreKeptAndANewBestIsMarked) {
  struct Play {
    int bumps;
    int best;
    bool newBest;
  } plays[] = {{1, 2, false}, {0, 3, true}, {3, 3, false}};
  for (const Play& p : plays) {
    SCOPED_TRACE(p.bumps);
    Kill();
    engine::Prefs::SetInt("highest_completed_level", 0);  // level 1 once more
    GameManager* gm = PlayBoard(kBoard);
    for (int i = 0; i < p.bumps; ++i) Bump();
    ClearCleanly();
    LitStars(gm);
    EXPECT_EQ(engine::Prefs::GetInt("best_stars_1", -1), p.best);
    EXPECT_EQ(gm->endScreen->newBest->activeSelf(), p.newBest);
  }
  Kill();
  const std::string file = tempDir + "/prefs.sqlite";
  engine::KeyValueStore::Get().Close();
  ASSERT_TRUE(engine::KeyValueStore::Get().Open(file));
  EXPECT_EQ(UserData::GetBestStars(1), 3) << "kept across a restart";

  // All numbered levels done: a random level's win keeps no stars.
  engine::Prefs::SetInt("highest_completed_level", 2);
  engine::Prefs::DeleteKey("best_stars_1");
  GameManager* gm = StartGame();
  ASSERT_TRUE(gm->IsRandomLevel());
  ClearCleanly();
  LitStars(gm);
  EXPECT_FALSE(engine::Prefs::HasKey("best_stars_1"));
  EXPECT_FALSE(engine::Prefs::HasKey("best_stars_2"));
}

// A store from before the stars were kept reads as no stars yet; a value no game wrote too.
TEST_F(StarsTest, AStoreWithoutBestStarsReadsAsNoStarsYet) {
  EXPECT_EQ(UserData::GetBestStars(1), 0);
  EXPECT_EQ(UserData::GetBestStars(500), 0);
  struct Case {
    int stored;
    int reads;
    int afterTwoStars;
  } cases[] = {{3, 3, 3}, {1, 1, 2}, {9, 0, 2}, {-4, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    engine::Prefs::SetInt("best_stars_7", c.stored);
    EXPECT_EQ(UserData::GetBestStars(7), c.reads);
    EXPECT_EQ(UserData::UpdateBestStarsIfNeed(7, 2), c.reads);
    EXPECT_EQ(engine::Prefs::GetInt("best_stars_7"), c.afterTwoStars);
  }
}

}  // namespace
