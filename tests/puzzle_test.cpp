// The puzzle core through the headless engine: level choice, the catalogue and its random
// pool, tints, zoom, board build, the tiles' rule and timings, winning, scoring, progress,
// and the handling of broken level files.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <numeric>

#include "Scripts/support/AudioManager.h"
#include "Scripts/screens/BlinkMessage.h"
#include "Scripts/screens/EndScreen.h"
#include "Scripts/puzzle/GlobalData.h"
#include "Scripts/screens/MultiScreenManager.h"
#include "Scripts/screens/PlayScreen.h"
#include "Scripts/support/RandomUtils.h"
#include "Scripts/support/UserData.h"
#include "engine/log.h"
#include "support/game_fixture.h"

namespace {

// A single column of cells at indices 0, 2, 4, ...: each entry is (color, rotation) of
// the tile on that cell, or {-1, -1} for an empty cell.
std::vector<int> Column(const std::vector<std::pair<int, int>>& tiles) {
  // Each cell takes four values: column, index, color, rotation. Column({Tile(0), kEmpty}) gives
  // {0, 0, 1, 0, 0, 2, -1, -1}. The index steps by 2 because neighbours in one column lie two
  // indices apart.
  std::vector<int> p;
  for (size_t i = 0; i < tiles.size(); ++i) p.insert(p.end(), {0, static_cast<int>(2 * i), tiles[i].first, tiles[i].second});
  return p;
}
const std::pair<int, int> kEmpty{-1, -1};
// The color is fixed at 1, since the boards built with this differ only in where their tiles face.
// Rotation 0 faces towards higher indices and 3 towards lower ones.
std::pair<int, int> Tile(int rotation) { return {1, rotation}; }

// Looks only at what is playing at this moment, so a caller that wants to catch a short sound has
// to ask on each frame. Without an audio manager the answer is false.
bool PlayingSound(const char* name) {
  AudioManager* audio = AudioManager::Instance();
  if (!audio) return false;
  for (engine::AudioSource* s : audio->soundAudioSources)
    if (s->isPlaying() && s->clip && s->clip->name == name) return true;
  return false;
}

// rfind with start position 0 can match only at the beginning of the text, which makes it a prefix
// test. Each matching error line adds 1.
int CountErrorsWithPrefix(const engine::LogCapture& log, const std::string& prefix) {
  int n = 0;
  for (const auto& line : log.lines())
    n += line.level == engine::LogLevel::Error && line.text.rfind(prefix, 0) == 0;
  return n;
}

class PuzzleTest : public GameFixture {
 protected:
  // How a tapped tile's move or bounce went, followed frame by frame until it rests or is gone.
  struct Outcome {
    bool left = false;
    int reach = 0;  // furthest point along its facing, in hops
    float seconds = 0;
    // True once the "bad" sound was heard on any followed frame, even if it had ended before the
    // tile came to rest.
    bool bad = false;
    glm::vec3 end{0.0f};
  };
  // Call it right after the tap, with the position the tile had before it. A bounce ends where it
  // began, so the furthest point has to be tracked on the way rather than read at the end. The
  // ten-second cap keeps a tile that never settles from hanging the test.
  Outcome Follow(Hexagon* tile, glm::vec3 origin) {
    Outcome o;
    // Taken once, before the first frame, so that the whole path is measured along the same
    // direction.
    const glm::vec3 forward = tile->transform()->forward();
    const double start = engine::Time::time;
    float furthest = 0.0f;
    do {
      Frame();
      furthest = std::max(furthest, glm::dot(tile->transform()->position() - origin, forward));
      o.bad |= PlayingSound("bad");
    } while ((tile->isMoving || tile->isInvalidMoving) && engine::Time::time - start < 10.0);
    o.seconds = static_cast<float>(engine::Time::time - start);
    // One hop covers about 2 units. Rounding to the nearest whole hop absorbs small differences in
    // the measured distance.
    o.reach = static_cast<int>(std::lround(furthest / 2.0f));
    o.left = !tile->gameObject()->activeSelf();
    o.end = tile->transform()->position();
    return o;
  }

  // Taps every tile that can leave until the board is clear, then leaves through the end
  // screen's button; returns the next level's controller.
  GameManager* WinAndGoOn() {
    GameManager* gm = GameManager::Instance();
    // The condition itself does the playing: on each poll it taps the tiles that are free and not
    // yet leaving. A tile blocked on one poll is tried again on the next, so the order in which
    // the board can be cleared need not be known.
    EXPECT_TRUE(RunUntil([gm] {
      for (GridCell* cell : gm->gridCells)
        if (Hexagon* h = cell->Hexagon(); h && !h->isCompleted && h->CanMove()) TapCell(cell);
      return gm->endScreen->gameObject()->activeSelf();
    }));
    gm->endScreen->OnClickNext();
    // The next level comes with a new controller, so the wait ends only when the instance differs
    // from the old one and has chosen its level number. The old pointer is compared, not followed.
    EXPECT_TRUE(RunUntil([gm] {
      GameManager* next = GameManager::Instance();
      return next && next != gm && next->levelNumber != 0;
    }, 1.0f));
    return GameManager::Instance();
  }
};

// ---------------------------------------------------------------- level choice

TEST_F(PuzzleTest, ChoosesTheLevelFromTheStoredProgress) {
  struct Case {
    int highest;
    int tutorialFlag;  // -1: absent
    int level;         // 0: a random level
    bool tutorial;
  };
  // The target is the level after the highest completed one: 7 gives 8, and 499 gives 500. From
  // 500 on there is no next numbered level, so a random one is expected. The tutorial appears only
  // in the rows that lead to level 1.
  const Case cases[] = {
      {0, -1, 1, true}, {0, 1, 1, false}, {0, 2, 1, true},  // only a stored 1 counts as done
      {7, 1, 8, false}, {499, 1, 500, false}, {500, 1, 0, false}, {560, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("highest " + std::to_string(c.highest) + ", tutorial flag " + std::to_string(c.tutorialFlag));
    // The world and the stored values both outlive a single case, so each is cleared before the
    // next one writes its own progress.
    engine::World::Get().Reset();
    engine::Prefs::DeleteAll();
    engine::Prefs::SetInt(UserData::HighestCompletedLevelKey, c.highest);
    if (c.tutorialFlag >= 0) engine::Prefs::SetInt(UserData::TutorialCompletedKey, c.tutorialFlag);
    GameManager* gm = StartGame(false);
    ASSERT_NE(gm, nullptr);
    ASSERT_EQ(GlobalData::Instance()->totalLevel, 500);
    EXPECT_EQ(gm->IsTutorial(), c.tutorial);
    EXPECT_EQ(gm->IsRandomLevel(), c.level == 0);
    // A random level has no fixed number to compare. With 500 levels the pool runs from 10 to 500,
    // so only that range is checked.
    if (c.level) EXPECT_EQ(gm->GetLevelNumber(), c.level);
    else EXPECT_TRUE(gm->GetLevelNumber() >= 10 && gm->GetLevelNumber() <= 500) << gm->GetLevelNumber();
  }
}

TEST_F(PuzzleTest, RandomLevelWinAddsScoreButNoProgressNorAnalytics) {
  const std::string board = LevelJson(Column({Tile(0)}));
  UseLevels({{1, board}, {2, board}, {3, board}}, "3");
  // Level 3 of 3 is already completed, which is what makes the controller pick a random level
  // instead of a numbered one.
  engine::Prefs::SetInt(UserData::HighestCompletedLevelKey, 3);
  engine::Prefs::SetInt(UserData::TotalScoreKey, 500);
  GameManager* gm = StartGame();
  ASSERT_TRUE(gm->IsRandomLevel());
  GameManager* next = WinAndGoOn();
  // One tile is worth 10 points on top of the stored 500, while the highest completed level stays
  // where it was.
  EXPECT_EQ(UserData::GetTotalScore(), 510);
  EXPECT_EQ(UserData::GetHighestCompletedLevel(), 3);
  EXPECT_TRUE(next->IsRandomLevel());
  std::string path = sdk::AnalyticsStore::path();
  // An empty path means there is no event file to read, and the check is skipped. When there is
  // one, it must be readable and hold no game_end event.
  if (!path.empty()) {
    auto events = sdk::AnalyticsStore::ReadEvents(path);
    ASSERT_TRUE(events.has_value());
    for (const auto& e : *events) EXPECT_NE(e.name, "game_end");
  }
}

// ---------------------------------------------------------------- catalogue and pool

// Empty boards for levels 1..n: a count is believed only as far as the files go.
std::map<int, std::string> EmptyLevels(int n) {
  std::map<int, std::string> levels;
  for (int l = 1; l <= n; ++l) levels[l] = R"({"positions":[]})";
  return levels;
}

TEST_F(PuzzleTest, RandomPoolHoldsTheLevelsFromTenOrFromTwo) {
  struct Case {
    std::string total;
    int first, last;  // the pool is first..last; first > last: empty
  };
  // From ten levels on, the pool starts at 10; below that it starts at 2. A total of 9 thus gives
  // 2 to 9, and 1 gives nothing. The count with a space and a newline around it must still read as
  // 12.
  const Case cases[] = {{"10", 10, 10}, {"9", 2, 9}, {"2", 2, 2}, {"25", 10, 25}, {" 12\n", 10, 12}, {"1", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("total \"" + c.total + "\"");
    engine::World::Get().Reset();
    UseLevels(EmptyLevels(std::max(1, c.last)), c.total);
    // The pool is ready as soon as the component has been added; no frame is run before it is
    // read.
    auto* data = engine::World::Get().persistentScene()->CreateGameObject("GlobalData")->AddComponent<GlobalData>();
    std::vector<int> pool = data->randomLevels;
    // Sorted because only the contents matter here, not the order in which the pool would serve
    // them.
    std::sort(pool.begin(), pool.end());
    std::vector<int> expected;
    // For a total of 1 the range is 2 to 1, so the loop does not run and an empty pool is
    // expected.
    for (int l = c.first; l <= c.last; ++l) expected.push_back(l);
    EXPECT_EQ(pool, expected);
    EXPECT_EQ(data->randomLevelIndex, 0);
  }
}

TEST_F(PuzzleTest, RandomPoolWrapsAroundInTheSameOrder) {
  UseLevels(EmptyLevels(25), "25");
  auto* data = engine::World::Get().persistentScene()->CreateGameObject("GlobalData")->AddComponent<GlobalData>();
  std::vector<int> served;
  // Levels 10 to 25 make a pool of 16, so the seventeenth draw is the first one of the second
  // round. It must repeat the first draw, which also shows that the pool is not reordered at the
  // wrap.
  for (int i = 0; i < 17; ++i) served.push_back(data->GetRandomLevel());
  std::vector<int> firstPass(served.begin(), served.begin() + 16);
  EXPECT_EQ(firstPass, data->randomLevels);
  EXPECT_EQ(served[16], served[0]);
  // The copy is sorted only after it was compared with the pool in serving order. This second
  // check proves that one round serves each level exactly once.
  std::sort(firstPass.begin(), firstPass.end());
  std::vector<int> all(16);
  std::iota(all.begin(), all.end(), 10);
  EXPECT_EQ(firstPass, all);
}

TEST_F(PuzzleTest, ShuffleIsAPermutationAndLeavesTinyListsAlone) {
  // An empty list and a single item are the edge cases where there is nothing to swap.
  std::vector<int> empty, one{7}, many(50);
  std::iota(many.begin(), many.end(), 0);
  RandomUtils::Shuffle(empty);
  RandomUtils::Shuffle(one);
  std::vector<int> shuffled = many;
  RandomUtils::Shuffle(shuffled);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(one, std::vector<int>{7});
  // Fifty items make an unchanged order practically impossible: a fair shuffle would produce it
  // once in 50! runs.
  EXPECT_NE(shuffled, many);
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, many);
}

// Every order of four items is equally likely: 24,000 shuffles under a fixed seed, a
// chi-square over the 24 orders. With 23 degrees of freedom the statistic passes 60 by chance
// once in tens of thousands of seeds; a shuffle that draws from 0..n-2 reaches only 6 orders
// and scores in the tens of thousands.
TEST_F(PuzzleTest, ShuffleDrawsEveryOrderEquallyOften) {
  // The fixed seed makes the result repeatable, so the test cannot fail now and then by chance.
  engine::Random::Seed(77);
  constexpr int kRuns = 24000;
  std::map<std::vector<int>, int> seen;
  for (int i = 0; i < kRuns; ++i) {
    std::vector<int> v{0, 1, 2, 3};
    RandomUtils::Shuffle(v);
    ++seen[v];
  }
  EXPECT_EQ(seen.size(), 24u);
  // 24,000 runs over 24 orders give 1,000 expected draws for each.
  const double expected = kRuns / 24.0;
  double chi = 0;
  for (const auto& [order, n] : seen) chi += (n - expected) * (n - expected) / expected;
  // The map has no entry for an order that never came up, so the loop above misses it. Each one
  // adds (0 - 1000)^2 / 1000 = 1000, which alone is far over the limit of 60.
  chi += (24 - static_cast<double>(seen.size())) * expected;  // orders never drawn
  EXPECT_LT(chi, 60.0);
}

TEST_F(PuzzleTest, ColourIndexWrapsRoundTheMaterials) {
  auto* data = engine::World::Get().persistentScene()->CreateGameObject("GlobalData")->AddComponent<GlobalData>();
  EXPECT_EQ(data->GetColorMaterial(3), nullptr);  // no materials: no crash
  for (int i = 0; i < 5; ++i) data->colorMaterials.push_back(engine::MakeMaterial("Tile", {}));
  // With five materials, index 7 wraps to 7 % 5 = 2, while 4 is the last index that is used as it
  // stands.
  EXPECT_EQ(data->GetColorMaterial(7), data->colorMaterials[2]);
  EXPECT_EQ(data->GetColorMaterial(4), data->colorMaterials[4]);
}

// ---------------------------------------------------------------- progress

TEST_F(PuzzleTest, ProgressStoreRules) {
  engine::Prefs::SetInt(UserData::TotalScoreKey, 30);
  // 30 - 50 would be -20; the total stops at 0 instead.
  UserData::IncreaseTotalScore(-50);
  EXPECT_EQ(UserData::GetTotalScore(), 0);
  UserData::IncreaseTotalScore(INT_MAX);
  UserData::IncreaseTotalScore(10);
  EXPECT_EQ(UserData::GetTotalScore(), INT_MAX);  // saturates, never wraps negative

  engine::Prefs::SetInt(UserData::HighestCompletedLevelKey, 5);
  // A lower level than the stored one is ignored, so replaying an early level cannot take progress
  // back.
  UserData::UpdateHighestCompletedLevelIfNeed(3);
  EXPECT_EQ(UserData::GetHighestCompletedLevel(), 5);
  UserData::UpdateHighestCompletedLevelIfNeed(6);
  EXPECT_EQ(UserData::GetHighestCompletedLevel(), 6);

  EXPECT_TRUE(UserData::UpdateHighScoreIfNeed(40));
  // Only a strictly higher score counts as a new record; equalling the stored 40 returns false.
  EXPECT_FALSE(UserData::UpdateHighScoreIfNeed(40));
  EXPECT_EQ(UserData::GetHighScore(), 40);

  // Any stored value other than 1 has to read as not completed, which is why 2 is tried here
  // rather than 0.
  engine::Prefs::SetInt(UserData::TutorialCompletedKey, 2);
  EXPECT_FALSE(UserData::IsTutorialCompleted());
  UserData::SetTutorialCompleted();
  EXPECT_TRUE(UserData::IsTutorialCompleted());

  // A level stored below 0 reads as 0, and a win raises it; one at the int limit has no
  // level after it to wrap to.
  engine::Prefs::SetInt(UserData::HighestCompletedLevelKey, -5);
  {
    engine::LogCapture log;
    EXPECT_EQ(UserData::GetHighestCompletedLevel(), 0);
    EXPECT_TRUE(log.Contains("The stored highest completed level -5 is below 0; reading 0"));
  }
  UserData::UpdateHighestCompletedLevelIfNeed(1);
  // Read straight from the store, since the getter would hide a negative value behind its 0. This
  // shows that the win really replaced the -5.
  EXPECT_EQ(engine::Prefs::GetInt(UserData::HighestCompletedLevelKey), 1);
  engine::Prefs::SetInt(UserData::HighestCompletedLevelKey, INT_MAX);
  auto* data = engine::World::Get().persistentScene()->CreateGameObject("GlobalData")->AddComponent<GlobalData>();
  // Adding 1 to INT_MAX would overflow, so the target stays at the limit.
  EXPECT_EQ(data->GetTargetLevel(), INT_MAX);
}

TEST_F(PuzzleTest, WinningNumberedLevelsScoresTenPerTileAndMovesOn) {
  UseLevels({{1, LevelJson(Column({Tile(0)}))},
             {2, LevelJson(Column({Tile(3), Tile(0)}))},
             {3, LevelJson(Column({Tile(3), kEmpty, Tile(0), Tile(0)}))}},
            "3");
  // With the tutorial marked as done, level 1 is played as an ordinary level.
  engine::Prefs::SetInt(UserData::TutorialCompletedKey, 1);
  GameManager* gm = StartGame();
  // Running totals for boards of one, two and three tiles: 10, then 10 + 20 = 30, then 30 + 30 =
  // 60. The empty cell on level 3 earns nothing.
  const int expectedTotals[] = {10, 30, 60};
  for (int level = 1; level <= 3; ++level) {
    ASSERT_EQ(gm->GetLevelNumber(), level);
    ASSERT_FALSE(gm->IsRandomLevel());
    GameManager* next = WinAndGoOn();
    EXPECT_EQ(UserData::GetTotalScore(), expectedTotals[level - 1]);
    EXPECT_EQ(UserData::GetHighestCompletedLevel(), level);
    gm = next;
  }
  EXPECT_TRUE(gm->IsRandomLevel());  // all numbered levels done
  auto events = sdk::AnalyticsStore::ReadEvents(sdk::AnalyticsStore::path());
  ASSERT_TRUE(events.has_value());
  int wins = 0;
  for (const auto& e : *events)
    if (e.name == "game_end") {
      ++wins;
      // The result is expected as the second parameter of the event; at() throws if the event
      // carries fewer.
      EXPECT_EQ(e.parameters.at(1), sdk::AnalyticsParameter::String("result", "win"));
    }
  EXPECT_EQ(wins, 3);
}

TEST_F(PuzzleTest, ALevelEndsOnce) {
  GameManager* gm = PlayBoard(Column({Tile(0), kEmpty, Tile(1)}));
  // Ends the level by hand while both tiles are still standing. The score is 10 for each tile on
  // the board, so it is 20 although nothing has left.
  gm->EndGame(true);
  EXPECT_EQ(gm->gameState, GameState::End);
  EXPECT_EQ(gm->GetScore(), 20);
  // Once the state is End, a second win, a loss and another win check must all be without effect.
  // Otherwise the 20 points would be added again or the loss would set the replay marker.
  gm->EndGame(true);
  gm->EndGame(false);
  gm->CheckWin();
  EXPECT_EQ(UserData::GetTotalScore(), 20);
  EXPECT_EQ(UserData::GetHighestCompletedLevel(), 1);
  EXPECT_FALSE(GameManager::replayLevelData.has_value());  // a loss after the win did not count
  EXPECT_TRUE(RunUntil([gm] { return gm->endScreen->gameObject()->activeSelf(); }, 3.0f));
}

TEST_F(PuzzleTest, ALevelClearedDuringTheOpeningSwingEndsOnce) {
  // Both tiles leave downwards: the near one wins the level during the swing (0.7 s), the far
  // one lands after the swing is over (1.1 s) and checks for a win again.
  const std::string board = LevelJson(Column({Tile(3), kEmpty, Tile(3)}));
  UseLevels({{1, board}, {2, board}}, "2");
  engine::Prefs::SetInt(UserData::TutorialCompletedKey, 1);
  // Passing false returns before play has begun, which the state None confirms. The taps therefore
  // land during the swing.
  GameManager* gm = StartGame(false);
  ASSERT_EQ(gm->gameState, GameState::None);
  TapCell(0);
  TapCell(2);
  ASSERT_TRUE(TileAt(2)->isMoving);
  // The limit of 0.8 s lies between the two landings, so the win can only come from the near tile.
  // The far one must still be in flight on the next line.
  ASSERT_TRUE(RunUntil([gm] { return gm->gameState == GameState::End; }, 0.8f));
  ASSERT_TRUE(TileAt(2)->isMoving);
  ASSERT_TRUE(RunUntil([gm] { return gm->endScreen->gameObject()->activeSelf(); }, 4.0f));
  EXPECT_EQ(gm->gameState, GameState::End);
  EXPECT_EQ(UserData::GetTotalScore(), 20);
}

TEST_F(PuzzleTest, ALossKeepsProgressSetsTheReplayMarkerAndShowsTheSecondCamera) {
  GameManager* gm = PlayBoard(Column({Tile(0)}));
  gm->EndGame(false);
  EXPECT_TRUE(GameManager::replayLevelData.has_value());
  EXPECT_EQ(UserData::GetHighestCompletedLevel(), 0);
  EXPECT_EQ(UserData::GetTotalScore(), 0);
  // The two waits bracket the delay of the end screen: nothing yet at 1.9 s, and everything
  // switched at 2.1 s.
  RunSeconds(1.9f);
  EXPECT_FALSE(gm->camera2D->gameObject()->activeSelf());
  RunSeconds(0.2f);
  EXPECT_TRUE(gm->camera2D->gameObject()->activeSelf());
  EXPECT_TRUE(gm->endScreen->gameObject()->activeSelf());
  EXPECT_EQ(gm->endScreen->titleText->text, "GAME OVER");
}

// ---------------------------------------------------------------- look and fit

TEST_F(PuzzleTest, BackgroundTintChangesEveryFourLevels) {
  struct Case {
    int level, tints, index;
  };
  // The index is (level - 1) / 4 in whole numbers, modulo the number of tints. Level 13 with three
  // tints gives 12 / 4 = 3 and wraps to 0; level 24 with six gives 23 / 4 = 5.
  const Case cases[] = {{1, 6, 0}, {4, 6, 0}, {5, 6, 1}, {8, 6, 1}, {9, 6, 2}, {13, 3, 0}, {25, 6, 0}, {24, 6, 5}};
  engine::GameObject* go = engine::World::Get().persistentScene()->CreateGameObject("Tint");
  auto* gm = go->AddComponent<GameManager>();
  gm->background2D = go->AddComponent<engine::SpriteRenderer>();
  for (const Case& c : cases) {
    gm->bgColors.clear();
    // Each tint carries its own index in the red channel as i / 10, so the chosen tint can be read
    // back from the background color.
    for (int i = 0; i < c.tints; ++i) gm->bgColors.push_back({static_cast<float>(i) / 10.0f, 0, 0, 1});
    gm->levelNumber = c.level;
    gm->SetBgColor();
    EXPECT_FLOAT_EQ(gm->background2D->color.r, static_cast<float>(c.index) / 10.0f) << "level " << c.level;
  }
}

TEST_F(PuzzleTest, SmallBoardsAreZoomedByTheirHighestColumnAndWideOnesFitted) {
  struct Case {
    int maxCol;
    float multiplier;  // 0: left unchanged
  };
  // Nine columns (0 to 8) fill the view; a wider board is zoomed out by 9 / its column count.
  const Case cases[] = {{INT_MIN, 1.25f}, {0, 1.25f}, {3, 1.25f}, {4, 1.2f},      {5, 1.15f}, {6, 1.1f},
                        {7, 1.05f},       {8, 0.0f},  {9, 0.9f},  {17, 0.5f},     {99, 0.09f},
                        {INT_MAX, 9.0f / 2147483648.0f}};
  // Up to column 3 the factor stays at 1.25, then it falls by 0.05 for each column: 4 gives 1.2
  // and 7 gives 1.05. Column 8 yields no value. Beyond that it is 9 / (column + 1), so 17 gives 9
  // / 18 = 0.5.
  for (const Case& c : cases) {
    std::optional<float> m = GameManager::ZoomMultiplierFor(c.maxCol);
    if (c.multiplier == 0.0f) EXPECT_FALSE(m.has_value()) << c.maxCol;
    else EXPECT_NEAR(m.value_or(0.0f), c.multiplier, 1e-5f) << c.maxCol;
  }
  // The board build hands it to the screen fitter.
  for (auto [maxCol, expected] : {std::pair{7, 1.05f}, {3, 1.25f}, {8, 1.0f}, {17, 0.5f}}) {
    engine::World::Get().Reset();
    // Two cells are enough, because only the highest column counts. The second cell takes its
    // index from the parity of its column, as odd columns use odd indices on these boards. For
    // column 8 the fitter is left at 1.
    GameManager* gm = PlayBoard({0, 0, 0, 0, maxCol, maxCol % 2, 1, 0});
    EXPECT_NEAR(gm->multiScreenManager->multiplier, expected, 1e-5f) << maxCol;
  }
}

TEST_F(PuzzleTest, BoardIsCentredAndTilesRestAboveTheirCells) {
  GameManager* gm = PlayBoard({0, 0, 1, 0, 0, 2, -1, -1, 1, 1, 2, 3, 1, 3, -1, -1, 2, 2, 3, 5, 3, 5, 4, 2});
  // Six groups of four values make six cells; two of them hold -1, -1 and stay empty, which leaves
  // four tiles.
  ASSERT_EQ(gm->gridCells.size(), 6u);
  ASSERT_EQ(gm->hexagons.size(), 4u);
  float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
  for (GridCell* cell : gm->gridCells) {
    const glm::vec3 p = cell->transform()->position();
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
    // Local positions follow the grid directly, 1.74 units for each column and 1 for each index.
    // The centring must therefore come from the parent and not from the cells.
    EXPECT_NEAR(cell->transform()->localPosition().x, cell->Col() * 1.74f, 1e-5f);
    EXPECT_NEAR(cell->transform()->localPosition().z, static_cast<float>(cell->Index()), 1e-5f);
    if (Hexagon* tile = cell->Hexagon()) {
      const glm::vec3 t = tile->transform()->position();
      EXPECT_NEAR(glm::distance(t, p + glm::vec3(0, 0.3f, 0)), 0.0f, 1e-5f);
      // Tiles are not children of their cells, so the match with the cell has to be made in world
      // space.
      EXPECT_EQ(tile->transform()->parent(), nullptr);
    }
  }
  // A centred board has its outermost cells equally far from the origin, so the smallest and
  // largest coordinates add up to 0 on both axes.
  EXPECT_NEAR(minX + maxX, 0.0f, 1e-4f);
  EXPECT_NEAR(minZ + maxZ, 0.0f, 1e-4f);
  EXPECT_NEAR(maxX - minX, 3 * 1.74f, 1e-4f);
  // Colour, facing and the shared material.
  Hexagon* last = gm->hexagons.back();
  EXPECT_EQ(last->color, 4);
  EXPECT_EQ(last->rotation, 2);
  // Each rotation step turns the tile by 60 degrees, so rotation 2 stands at 120.
  EXPECT_NEAR(last->transform()->localEulerAngles().y, 120.0f, 1e-3f);
  EXPECT_EQ(last->meshRenderer->material, GlobalData::Instance()->GetColorMaterial(4));
}

// ---------------------------------------------------------------- the rule

TEST_F(PuzzleTest, TileLeavesOrBouncesAsItsWayAllows) {
  // The first entry is the tile itself, so lists of 19 and 20 leave 18 and 19 empty cells ahead of
  // it.
  std::vector<std::pair<int, int>> way18(19, kEmpty), way19(20, kEmpty);
  way18[0] = way19[0] = Tile(0);
  // A second tile beside the way, so a tile that leaves does not win the level.
  std::vector<int> longWay18 = Column(way18), longWay19 = Column(way19);
  for (auto* board : {&longWay18, &longWay19}) board->insert(board->end(), {1, 1, 2, 2});
  struct Case {
    const char* name;
    std::vector<int> board;
    int tap;
    int thenTap;  // -1: none; tapped in the same frame, after `tap` (or before it, when first)
    bool thenFirst;
    bool leaves;
    int reach;
    float seconds;
    bool bad;
  };
  // A leaving tile takes 0.2 s for each hop plus 0.5 s to shrink: 19 hops give 3.8 + 0.5 = 4.3. A
  // bouncing tile hops out and returns in one move of 0.2 s whatever the distance, so reach 2
  // takes 0.4 + 0.2 = 0.6 and reach 20 takes 4.2. The "bad" sound belongs to hitting a tile, so a
  // bounce that meets none stays silent.
  const Case cases[] = {
      {"edge facing out", Column({Tile(3), Tile(1)}), 0, -1, false, true, 1, 0.7f, false},
      {"adjacent tile", Column({Tile(0), Tile(1)}), 0, -1, false, false, 1, 0.4f, true},
      {"gap before the tile", Column({Tile(0), kEmpty, Tile(1)}), 0, -1, false, false, 2, 0.6f, true},
      {"blocked only by a leaving tile", Column({Tile(0), Tile(0)}), 0, 1, true, true, 2, 0.9f, false},
      {"obstacle leaves mid-bounce", Column({Tile(0), kEmpty, Tile(1)}), 0, 2, false, false, 20, 4.2f, false},
      {"18 free cells then the edge", longWay18, 0, -1, false, true, 19, 4.3f, false},
      {"19 free cells count as blocked", longWay19, 0, -1, false, false, 20, 4.2f, false},
      {"neighbour column blocks", {0, 0, 1, 1, 1, 1, 2, 0}, 0, -1, false, false, 1, 0.4f, true},
      {"long diagonal to a blocker", {0, 0, 1, 1, 1, 1, -1, -1, 2, 2, -1, -1, 3, 3, -1, -1, 4, 4, -1, -1,
                                       5, 5, -1, -1, 6, 6, -1, -1, 7, 7, -1, -1, 8, 8, 2, 0},
       0, -1, false, false, 8, 1.8f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::World::Get().Reset();
    // The haptic counters are not part of the world, so resetting the world alone would carry a
    // count over from the case before.
    sdk::Haptics::ResetCounts();
    GameManager* gm = PlayBoard(c.board);
    Hexagon* tile = TileAt(c.tap);
    const glm::vec3 origin = tile->transform()->position();
    // Some boards are longer than the view: the taps go straight to the controller.
    if (c.thenTap >= 0 && c.thenFirst) TouchCell(c.thenTap);
    TouchCell(c.tap);
    if (c.thenTap >= 0 && !c.thenFirst) TouchCell(c.thenTap);
    // The outcome is decided at the tap: a tile that can leave counts as completed before it has
    // moved. That is why a tile behind it is free at once.
    EXPECT_EQ(tile->isCompleted, c.leaves);
    EXPECT_EQ(tile->isInvalidMoving, !c.leaves);
    const Outcome o = Follow(tile, origin);
    EXPECT_EQ(o.left, c.leaves);
    EXPECT_EQ(o.reach, c.reach);
    // The allowance of two and a half frames covers moves that end on a frame boundary rather than
    // at the exact time.
    EXPECT_NEAR(o.seconds, c.seconds, 2.5f * kStep);
    EXPECT_EQ(o.bad, c.bad);
    EXPECT_EQ(sdk::Haptics::peekCount(), c.bad ? 1 : 0);
    if (!c.leaves) {
      EXPECT_NEAR(glm::distance(o.end, origin), 0.0f, 1e-4f);  // back exactly where it stood
      EXPECT_FALSE(tile->isCompleted);
      EXPECT_EQ(gm->gameState, GameState::Play);
    } else {
      EXPECT_EQ(tile->transform()->localScale(), glm::vec3(0.0f));
    }
  }
}

TEST_F(PuzzleTest, TapsOnABouncingOrLeavingTileDoNothing) {
  // Column 0: a tile blocked by the one above it. Column 2: a tile facing out, and an empty cell.
  GameManager* gm = PlayBoard({0, 0, 1, 0, 0, 2, 1, 1, 2, 0, 1, 3, 2, 2, -1, -1});
  Hexagon* bouncer = TileAt(0);
  Hexagon* leaver = TileAt(2);
  const double t0 = engine::Time::time;
  TapCell(0);
  TapCell(2);
  ASSERT_TRUE(bouncer->isInvalidMoving);
  ASSERT_TRUE(leaver->isMoving);
  // Counted with both animations running. The 0.1 s that follow are shorter than a single hop, so
  // neither can finish in between, and any change in the count would come from the extra taps.
  const size_t routines = engine::ActiveRoutineCount();
  RunSeconds(0.1f);
  TapCell(0);
  TapCell(2);
  TapCell(3);  // the empty cell
  EXPECT_EQ(engine::ActiveRoutineCount(), routines);
  EXPECT_TRUE(RunUntil([&] { return !bouncer->isInvalidMoving; }, 2.0f));
  EXPECT_NEAR(engine::Time::time - t0, 0.4, 2.5 * kStep);  // one bounce, not two
  EXPECT_TRUE(RunUntil([&] { return !leaver->isMoving; }, 2.0f));
  EXPECT_NEAR(engine::Time::time - t0, 0.7, 2.5 * kStep);
  // The bouncing tile and the one that blocks it are both still on the board, so one tile leaving
  // must not complete the level.
  EXPECT_FALSE(gm->IsCompleted());
  EXPECT_FALSE(TileAt(1)->isCompleted);
}

TEST_F(PuzzleTest, HopsTakeAFifthOfASecondAndTheShrinkHalfASecond) {
  PlayBoard(Column({kEmpty, Tile(3), Tile(0)}));
  Hexagon* tile = TileAt(1);  // two hops: over the empty cell 0 and off the board
  const glm::vec3 start = tile->transform()->position();
  const double t0 = engine::Time::time;
  TapCell(1);
  std::vector<double> landings;
  double gone = 0;
  float lastY = start.y;
  bool rising = false;
  // The loop stops as soon as the tile is gone or after two seconds. Here gone serves as both the
  // flag and the time, which works because the tile cannot vanish at time 0.
  while (engine::Time::time - t0 < 2.0 && !gone) {
    Frame();
    const glm::vec3 p = tile->transform()->position();
    if (p.y > lastY + 1e-5f) rising = true;
    // A landing counts only after the tile has risen since the last one. Without that flag, frames
    // spent resting at the starting height would be recorded as more landings.
    if (rising && std::fabs(p.y - start.y) < 1e-4f) {
      landings.push_back(engine::Time::time - t0);
      rising = false;
    }
    lastY = p.y;
    if (!tile->gameObject()->activeSelf()) gone = engine::Time::time - t0;
  }
  ASSERT_EQ(landings.size(), 2u);
  EXPECT_NEAR(landings[0], 0.2, 1.5 * kStep);
  EXPECT_NEAR(landings[1], 0.4, 1.5 * kStep);
  // Two hops of 0.2 s and the shrink of 0.5 s add up to 0.9.
  EXPECT_NEAR(gone, 0.9, 1.5 * kStep);
  // Two hops of 2 units each, towards lower z because rotation 3 faces that way.
  EXPECT_NEAR(tile->transform()->position().z, start.z - 4.0f, 1e-4f);
}

TEST_F(PuzzleTest, CompletedWaitsForEveryTileInFlight) {
  GameManager* gm = PlayBoard(Column({Tile(0), Tile(0)}));
  Hexagon* far = TileAt(0);  // two hops to the edge
  // The front tile has to be tapped first. In the other order the rear one would still find it in
  // the way and bounce.
  TapCell(1);
  TapCell(0);  // free at once: the tile ahead is already leaving
  ASSERT_TRUE(far->isMoving);
  auto* blink = gm->playScreen->blinkMessage;
  ASSERT_TRUE(RunUntil([gm] { return gm->gameState == GameState::End; }, 2.0f));
  const double won = engine::Time::time;
  // The front tile is done after 0.2 + 0.5 = 0.7 s and the rear one after 0.4 + 0.5 = 0.9 s. Since
  // both already count as completed, the win comes at 0.7 with the rear tile still moving.
  EXPECT_TRUE(far->isMoving);  // the first tile to finish triggered the win
  EXPECT_NE(blink->text->text, "COMPLETED");
  ASSERT_TRUE(RunUntil([blink] { return blink->text->text == "COMPLETED"; }, 2.0f));
  const double blinked = engine::Time::time;
  EXPECT_FALSE(far->isMoving);
  // The rear tile needs about 0.2 s more after the win. The bound of 0.15 leaves room for frame
  // steps and still proves that the message waited.
  EXPECT_GT(blinked - won, 0.15);
  ASSERT_TRUE(RunUntil([gm] { return gm->endScreen->gameObject()->activeSelf(); }, 3.0f));
  EXPECT_NEAR(engine::Time::time - blinked, 2.0, 1.5 * kStep);
  EXPECT_FALSE(gm->camera3D->gameObject()->activeSelf());
  EXPECT_FALSE(gm->playScreen->gameObject()->activeSelf());
  EXPECT_EQ(gm->GetScore(), 20);
}

// ---------------------------------------------------------------- broken content

TEST_F(PuzzleTest, ABrokenLevelCountIsReplacedByCountingTheFiles) {
  const std::string board = LevelJson(Column({Tile(0)}));
  struct Case {
    std::optional<std::string> total;
    std::string reason;
  };
  // The last value consists of digits only but does not fit an int, so it is reported like text
  // that is not a number. A missing file, an empty one and a number below 1 each have their own
  // wording.
  const Case cases[] = {{std::nullopt, "not found"},
                        {"abc", "not a number (\"abc\")"},
                        {"12x", "not a number (\"12x\")"},
                        {"", "not a number (\"\")"},
                        {"0", "not a positive number (0)"},
                        {"-3", "not a positive number (-3)"},
                        {"99999999999999", "not a number (\"99999999999999\")"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    engine::World::Get().Reset();
    // Files written for the case before would otherwise remain. In the first case it makes sure
    // that no total file is there at all.
    std::filesystem::remove_all(tempDir + "/content");
    UseLevels({{1, board}, {2, board}, {3, board}}, c.total);
    engine::LogCapture log;
    GameManager* gm = StartGame();
    EXPECT_EQ(GlobalData::Instance()->totalLevel, 3);
    EXPECT_TRUE(log.Contains("Level count Levels/total cannot be used: " + c.reason + "; counted 3 level files instead"));
    // Exactly one message: the count is settled once, and reading it again must not repeat the
    // error.
    EXPECT_EQ(CountErrorsWithPrefix(log, "Level count"), 1);
    EXPECT_EQ(gm->gameState, GameState::Play);
    EXPECT_EQ(gm->hexagons.size(), 1u);
  }
}

TEST_F(PuzzleTest, ABrokenLevelFileFallsBackToAReadableBoardAndStillMovesOn) {
  // Two tiles, so the board that was used in place of the broken one can be recognised by its tile
  // count.
  const std::string one = LevelJson(Column({Tile(0), Tile(0)}));
  struct Case {
    std::optional<std::string> level2;  // nullopt: missing
    std::string reason;
  };
  // 4294967296 is 2^32 and would become 0 if it were cut down to 32 bits. Indices 0 to 2147483646
  // span 2147483647 places, far too many for a board. The text with the NUL byte is given its
  // length of 35, because a plain literal would end at the NUL and look like a valid file.
  const Case cases[] = {{std::nullopt, "not found"},
                        {"{\"positions\": [0, 0, 1", "not a level file: "},
                        {"[1, 2, 3]", "not a level file: not a JSON object"},
                        // What validate refuses on the board's shape, the game refuses too.
                        {"{\"positions\": [0, 0, 1, 0, 0, 0, 2, 0]}", "not a level file: cell 1 (0,0): same place as cell 0"},
                        {"{\"positions\": [0, 4294967296, 1, 0]}", "not a level file: \"positions\" item 1 is outside the 32-bit range"},
                        {"{\"positions\": [0, 0, 1, 0, 0, 2147483646, 2, 0]}", "not a level file: spans 2147483647 indices"},
                        {std::string("{\"positions\": [0, 0, 1, 0]}\0garbage", 35), "not a level file: not valid JSON (a NUL byte"},
                        {"{\"positions\": \"many\"}", "not a level file: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    engine::World::Get().Reset();
    std::filesystem::remove_all(tempDir + "/content");
    std::map<int, std::string> files{{1, one}, {3, one}};
    if (c.level2) files[2] = *c.level2;
    UseLevels(files, "3");
    // Level 1 counts as completed, so the game goes for level 2, the broken one.
    engine::Prefs::SetInt(UserData::HighestCompletedLevelKey, 1);
    engine::LogCapture log;
    GameManager* gm = StartGame();
    // Only the board is borrowed; the level keeps its own number. Winning it therefore records
    // level 2 and leads on to 3, so a broken file cannot hold the player back.
    EXPECT_EQ(gm->GetLevelNumber(), 2);
    EXPECT_EQ(gm->hexagons.size(), 2u);  // level 1's board
    EXPECT_EQ(CountErrorsWithPrefix(log, "Level file Levels/2 cannot be used: " + c.reason), 1);
    EXPECT_TRUE(log.ContainsPrefix("Level file Levels/2 cannot be used: "));
    GameManager* next = WinAndGoOn();
    EXPECT_EQ(UserData::GetHighestCompletedLevel(), 2);
    EXPECT_EQ(next->GetLevelNumber(), 3);
  }
}

TEST_F(PuzzleTest, NoReadableLevelGivesAnEmptyBoardThatCountsAsWon) {
  UseLevels({}, "2");
  engine::LogCapture log;
  GameManager* gm = StartGame();
  EXPECT_TRUE(gm->gridCells.empty());
  // With no tiles left to clear, the level is already won when the start returns, without a single
  // tap.
  EXPECT_EQ(gm->gameState, GameState::End);
  EXPECT_TRUE(log.ContainsPrefix("Level file Levels/1 cannot be used: not found; no level file can be read"));
  EXPECT_TRUE(RunUntil([gm] { return gm->endScreen->gameObject()->activeSelf(); }, 3.0f));
}

TEST_F(PuzzleTest, OutOfRangeRotationIsTakenModuloSix) {
  struct Case {
    int rotation, facing;
  };
  // The remainder is brought into 0 to 5 for negative values too: -13 leaves -1, which becomes 5.
  // INT_MIN leaves -2 and becomes 4; INT_MAX leaves 1.
  const Case cases[] = {{7, 1}, {-1, 5}, {6, 0}, {-13, 5}, {INT_MIN, 4}, {INT_MAX, 1}};
  std::vector<int> board;
  for (size_t i = 0; i < std::size(cases); ++i) board.insert(board.end(), {0, static_cast<int>(2 * i), 0, cases[i].rotation});
  // The capture has to exist before the board is built, since the warnings are written during the
  // build.
  engine::LogCapture log;
  GameManager* gm = PlayBoard(board);
  ASSERT_EQ(gm->hexagons.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(gm->hexagons[i]->rotation, cases[i].facing) << cases[i].rotation;
    EXPECT_NEAR(gm->hexagons[i]->transform()->localEulerAngles().y, 60.0f * cases[i].facing, 1e-3f);
    EXPECT_TRUE(log.Contains("Tile rotation " + std::to_string(cases[i].rotation) + " is outside 0 to 5; using " +
                             std::to_string(cases[i].facing)));
  }
}

TEST_F(PuzzleTest, TrailingPositionValuesAreIgnored) {
  engine::LogCapture log;
  GameManager* gm = PlayBoard({0, 0, 1, 0, 0, 2, -1, -1, 0, 4});
  // Ten values hold two complete cells of four. The last two, 0 and 4, would have started a third
  // cell, and none may be made from them.
  EXPECT_EQ(gm->gridCells.size(), 2u);
  EXPECT_EQ(gm->hexagons.size(), 1u);
  EXPECT_TRUE(log.Contains(
      "Level file Levels/1: \"positions\" holds 10 values, not a multiple of 4; the last 2 are ignored"));
}

TEST_F(PuzzleTest, AnEmptyRandomPoolServesLevelOne) {
  // A total of 1 leaves the pool empty, as it would start at level 2. Since level 1 is already
  // completed, the game still asks for a random level.
  UseLevels({{1, LevelJson(Column({Tile(0)}))}}, "1");
  engine::Prefs::SetInt(UserData::HighestCompletedLevelKey, 1);
  engine::LogCapture log;
  GameManager* gm = StartGame();
  EXPECT_TRUE(gm->IsRandomLevel());
  EXPECT_EQ(gm->GetLevelNumber(), 1);
  EXPECT_EQ(gm->hexagons.size(), 1u);
  EXPECT_TRUE(log.Contains("The random level pool is empty; playing level 1"));
}

}  // namespace
