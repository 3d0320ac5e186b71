// AUTO SAVE: a numbered level left in the middle starts again where it was. The saved state
// is read here straight from the store by its documented keys ("resume_level",
// "resume_cells", "resume_hash_<j>", "resume_left_<k>" with 31 cells a key), not through the
// game's code. Includes the real game killed with SIGKILL mid-level, 50 times.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/game_fixture.h"
#include "support/shipped_levels.h"
#include "Scripts/popups/ConfirmPopup.h"
#include "Scripts/screens/PlayScreen.h"
#include "Scripts/support/SettingUtils.h"
#include "Scripts/screens/UIManager.h"
#include "Scripts/support/UserData.h"
#include "engine/log.h"

namespace fs = std::filesystem;

namespace {

// The cells whose leaving the store holds for `level`, decoded by hand; empty when the store
// holds no save of that level.
std::set<int> StoredLeft(engine::KeyValueStore& store, int level) {
  std::set<int> left;
  if (store.GetInt("resume_level", 0) != level) return left;
  const int cells = store.GetInt("resume_cells", 0);
  for (int k = 0; k * 31 < cells; ++k) {
    const int word = store.GetInt("resume_left_" + std::to_string(k), 0);
    for (int b = 0; b < 31; ++b)
      if (word & (1 << b)) left.insert(k * 31 + b);
  }
  return left;
}

bool HoldsAnySave(engine::KeyValueStore& store) {
  return store.GetInt("resume_level", 0) != 0 || store.HasKey("resume_cells") || store.HasKey("resume_left_0");
}

class AutoSaveTest : public GameFixture {
 protected:
  static std::set<int> GoneOnBoard() {
    std::set<int> gone;
    const auto& cells = GameManager::Instance()->gridCells;
    for (size_t i = 0; i < cells.size(); ++i)
      if (const Hexagon* h = cells[i]->Hexagon(); h && h->isCompleted) gone.insert(static_cast<int>(i));
    return gone;
  }
  // Every tile that has not left stands on the board, switched on; every one that left is off.
  static void ExpectBoardShows(const std::set<int>& gone) {
    const auto& cells = GameManager::Instance()->gridCells;
    for (size_t i = 0; i < cells.size(); ++i)
      if (const Hexagon* h = cells[i]->Hexagon()) {
        const bool left = gone.count(static_cast<int>(i)) > 0;
        EXPECT_EQ(h->isCompleted, left) << "cell " << i;
        EXPECT_EQ(h->gameObject()->activeSelf(), !left) << "cell " << i;
      }
  }
  static int FreeTile() {
    const auto& cells = GameManager::Instance()->gridCells;
    for (size_t i = 0; i < cells.size(); ++i)
      if (Hexagon* h = cells[i]->Hexagon(); h && !h->isCompleted && !h->isInvalidMoving && h->CanMove())
        return static_cast<int>(i);
    return -1;
  }
  // Lets `count` tiles leave, one by one, through the controller's tap.
  static std::set<int> Leave(int count) {
    std::set<int> left;
    for (int i = 0; i < count; ++i) {
      const int cell = FreeTile();
      EXPECT_GE(cell, 0);
      if (cell < 0) break;
      TouchCell(cell);
      left.insert(cell);
      RunSeconds(0.05f);
    }
    return left;
  }
  // The game quits and starts again on the same store.
  static GameManager* Restart() {
    engine::World::Get().Reset();
    return StartGame();
  }
  static void AtLevel(int highestCompleted, bool autoSave) {
    engine::Prefs::SetInt(UserData::TutorialCompletedKey, 1);
    engine::Prefs::SetInt(UserData::HighestCompletedLevelKey, highestCompleted);
    SettingUtils::SetIsAutoSave(autoSave);
  }
};

TEST_F(AutoSaveTest, ALevelLeftInTheMiddleStartsAgainWhereItWas) {
  AtLevel(11, true);
  GameManager* gm = StartGame();
  ASSERT_EQ(gm->GetLevelNumber(), 12);
  const std::set<int> left = Leave(3);
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(StoredLeft(engine::KeyValueStore::Get(), 12), left);
  EXPECT_EQ(engine::Prefs::GetInt("resume_cells", 0), static_cast<int>(gm->gridCells.size()));

  gm = Restart();
  ASSERT_EQ(gm->GetLevelNumber(), 12);
  ExpectBoardShows(left);
  // Play on from there: the win clears the save and the next level starts whole.
  for (int guard = 0; guard < 100 && gm->gameState != GameState::End; ++guard) {
    if (const int cell = FreeTile(); cell >= 0) TouchCell(cell);
    RunSeconds(0.1f);
  }
  ASSERT_EQ(gm->gameState, GameState::End);
  EXPECT_EQ(gm->GetScore(), 10 * static_cast<int>(gm->hexagons.size())) << "the whole level's score";
  EXPECT_FALSE(HoldsAnySave(engine::KeyValueStore::Get()));
  gm = Restart();
  EXPECT_EQ(gm->GetLevelNumber(), 13);
  EXPECT_TRUE(GoneOnBoard().empty());
}

// With the switch off (the default) nothing is stored and a restart starts the level whole;
// random levels are never saved; switching off, a confirmed replay and a loss drop the save.
TEST_F(AutoSaveTest, WhatKeepsOrDropsTheSave) {
  struct Case {
    const char* name;
    int highestCompleted;
    bool autoSave;
    std::function<void(GameManager*)> then;  // after two tiles have left
    bool kept;
  };
  const std::vector<Case> cases = {
      {"switch off", 11, false, nullptr, false},
      {"random level", shipped_levels::Total(), true, nullptr, false},
      {"kept", 11, true, nullptr, true},
      {"switched off mid-level", 11, true, [](GameManager*) { SettingUtils::SetIsAutoSave(false); }, false},
      {"a loss", 11, true, [](GameManager* gm) { gm->EndGame(false); }, false},
      {"replay confirmed", 11, true,
       [](GameManager* gm) {
         gm->playScreen->OnClickReload();
         UIManager::Instance()->GetPopup<ConfirmPopup>()->OnClickYes();
         Frame();
       },
       false},
      {"replay declined", 11, true,
       [](GameManager* gm) {
         gm->playScreen->OnClickReload();
         UIManager::Instance()->GetPopup<ConfirmPopup>()->OnClickNo();
         Frame();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::World::Get().Reset();
    engine::Prefs::DeleteAll();
    AtLevel(c.highestCompleted, c.autoSave);
    GameManager* gm = StartGame();
    const int level = gm->GetLevelNumber();
    const std::set<int> left = Leave(2);
    if (c.then) c.then(gm);
    EXPECT_EQ(HoldsAnySave(engine::KeyValueStore::Get()), c.kept);
    if (c.kept) { EXPECT_EQ(StoredLeft(engine::KeyValueStore::Get(), level), left); }
    if (c.highestCompleted == shipped_levels::Total()) continue;  // a restart draws another random level
    SettingUtils::SetIsAutoSave(true);
    if (!c.kept) { ASSERT_FALSE(HoldsAnySave(engine::KeyValueStore::Get())); }
    Restart();
    ExpectBoardShows(c.kept ? left : std::set<int>{});
  }
}

// A saved state that does not fit the level file is logged and ignored: the level starts
// whole. The board: three tiles in a column, each free once the one ahead has left.
TEST_F(AutoSaveTest, ASaveThatDoesNotFitTheLevelFileIsIgnored) {
  const std::vector<int> board = {0, 0, 0, 0, 0, 2, 1, 0, 0, 4, 2, 0, 1, 1, -1, -1};
  struct Case {
    const char* name;
    std::function<void()> spoil;
    bool logged;  // an error line says so
  };
  const std::vector<Case> cases = {
      {"untouched", [] {}, false},
      {"level file edited",
       [this, &board] {
         std::vector<int> edited = board;
         edited[3] = 1;  // the first tile turned
         UseLevels({{1, LevelJson(edited)}, {2, LevelJson(edited)}}, "2");
       },
       true},
      {"a bit on the empty cell", [] { engine::Prefs::SetInt("resume_left_0", (1 << 2) | (1 << 3)); }, true},
      {"a negative word", [] { engine::Prefs::SetInt("resume_left_0", -4); }, true},
      {"the word missing", [] { engine::Prefs::DeleteKey("resume_left_0"); }, true},
      {"another cell count", [] { engine::Prefs::SetInt("resume_cells", 5); }, true},
      {"one bit of the hash", [] { engine::Prefs::SetInt("resume_hash_5", engine::Prefs::GetInt("resume_hash_5") ^ 1); },
       true},
      {"a save from before the hash",
       [] {
         for (int j = 0; j < 8; ++j) engine::Prefs::DeleteKey("resume_hash_" + std::to_string(j));
         engine::Prefs::SetInt("resume_check", 12345);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::World::Get().Reset();
    engine::Prefs::DeleteAll();
    SettingUtils::SetIsAutoSave(true);
    PlayBoard(board);
    const std::set<int> left = Leave(1);
    ASSERT_EQ(left, std::set<int>{2});
    ASSERT_EQ(StoredLeft(engine::KeyValueStore::Get(), 1), left);
    c.spoil();
    engine::LogCapture log;
    Restart();
    ExpectBoardShows(c.logged ? std::set<int>{} : left);
    EXPECT_EQ(log.ContainsPrefix("The saved state of level 1 does not match its level file"), c.logged);
    if (c.logged) { EXPECT_FALSE(HoldsAnySave(engine::KeyValueStore::Get())) << "the bad save is dropped"; }
  }
}

// The save is tied to the board by the SHA-256 of its positions (each as 4 bytes, least
// significant first), worked out apart from the game: the eight words as stored.
TEST_F(AutoSaveTest, TheSaveHoldsTheSha256OfTheBoard) {
  const std::vector<int> board = {0, 0, 0, 0, 0, 2, 1, 0, 0, 4, 2, 0, 1, 1, -1, -1};
  const int expected[8] = {1262859168, 626339545, -1369118408, 310037346,
                           -897041175, -1535296891, -657084990, 1189955701};
  SettingUtils::SetIsAutoSave(true);
  PlayBoard(board);
  Leave(1);
  for (int j = 0; j < 8; ++j) EXPECT_EQ(engine::Prefs::GetInt("resume_hash_" + std::to_string(j), 0), expected[j]) << j;
}

// Every change of the save is one commit however big the board, and the win (its score, its
// level and the end of the save) is one more: a crash can never count a win's score without
// its level, nor leave a save of a level whose win was counted.
TEST_F(AutoSaveTest, EachChangeOfTheSaveAndTheWinAreOneCommitEach) {
  // Two tiles and 598 empty cells: 20 words of the save.
  std::vector<int> board = {0, 0, 0, 0, 0, 2, 1, 0};
  for (int col = 2; board.size() / 4 < 600; ++col)
    for (int row = 0; row < 30 && board.size() / 4 < 600; ++row)
      board.insert(board.end(), {col, 2 * row + (col % 2), -1, -1});
  engine::Prefs::SetInt(UserData::TotalScoreKey, 100);
  SettingUtils::SetIsAutoSave(true);
  GameManager* gm = PlayBoard(board);
  engine::KeyValueStore& store = engine::KeyValueStore::Get();
  size_t before = store.commits();
  Leave(1);
  EXPECT_EQ(store.commits() - before, 1u) << "the save begun: every key in one commit";
  EXPECT_EQ(StoredLeft(store, gm->GetLevelNumber()).size(), 1u);
  before = store.commits();
  Leave(1);
  for (int guard = 0; guard < 100 && gm->gameState != GameState::End; ++guard) RunSeconds(0.1f);
  ASSERT_EQ(gm->gameState, GameState::End);
  EXPECT_EQ(store.commits() - before, 2u) << "the last tile's leaving, then the win";
  EXPECT_EQ(UserData::GetTotalScore(), 120);
  EXPECT_FALSE(HoldsAnySave(store));
}

// Killed after the last tile had begun to leave but before the win was recorded: the restart
// finds every tile gone and records the win at once.
TEST_F(AutoSaveTest, ASaveWithEveryTileGoneEndsTheLevelAsAWin) {
  const std::vector<int> board = {0, 0, 0, 0, 0, 2, 1, 0};
  SettingUtils::SetIsAutoSave(true);
  GameManager* gm = PlayBoard(board);
  Leave(1);
  const int total = UserData::GetTotalScore();
  // What the store holds once the second tile has started to leave.
  engine::Prefs::SetInt("resume_left_0", 0b11);
  gm = Restart();
  ExpectBoardShows({0, 1});
  EXPECT_EQ(gm->gameState, GameState::End);
  EXPECT_EQ(UserData::GetTotalScore(), total + 20);
  EXPECT_FALSE(HoldsAnySave(engine::KeyValueStore::Get()));
}

// The real game, AUTO SAVE on, playing the first 99-tile level by itself headless, killed with
// SIGKILL at a random moment mid-level (after a random number of tiles have left, plus a
// random delay), 50 times. On restart the board never misses a tile that had not left (every
// tile gone is one the game had reported leaving), never shows a tile whose leaving was
// stored, and loses at most the one leave in progress when the kill came.
TEST_F(AutoSaveTest, KilledMidLevelFiftyTimesItComesBackWithTheSameTiles) {
  const std::string binary = HEXODUS_BINARY_DIR "/hexodus";
  ASSERT_TRUE(fs::exists(binary)) << binary;
  const char* fixed = std::getenv("HEXODUS_KILL_SEED");
  const unsigned seed = fixed && *fixed ? static_cast<unsigned>(std::strtoul(fixed, nullptr, 10)) : std::random_device{}();
  std::printf("kill seed %u (HEXODUS_KILL_SEED replays it)\n", seed);
  std::mt19937 rng(seed);
  const fs::path settings = fs::path(tempDir) / "settings.json";
  std::ofstream(settings) << R"({"configUrl": ""})";
  int tiles = 0;
  const int big = shipped_levels::Largest(&tiles);
  ASSERT_EQ(tiles, 99) << "the catalogue has a full board";
  const std::regex leave("Level " + std::to_string(big) + R"(: the tile of cell (\d+) has left; saving)");

  int midLevel = 0;
  for (int run = 0; run < 50; ++run) {
    SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed));
    const fs::path data = fs::path(tempDir) / "kill";
    fs::remove_all(data);
    {
      engine::KeyValueStore store;
      ASSERT_TRUE(store.Open((data / engine::KeyValueStore::kFileName).string()));
      store.SetInt(UserData::TutorialCompletedKey, 1);
      store.SetInt(UserData::HighestCompletedLevelKey, big - 1);
      store.SetInt(SettingUtils::AutoSaveKey, 1);
    }
    const int target = std::uniform_int_distribution<int>(0, 98)(rng);
    const int jitterUs = std::uniform_int_distribution<int>(0, 3000)(rng);
    const fs::path out = data / "game.out";
    std::vector<int> logged;
    {
      test_child::Child game({binary, "--headless", "--autoplay", "1", "--data-dir", data.string(), "--settings",
                              settings.string(), "--seed", std::to_string(run)},
                             {}, out.string());
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      auto count = [&out] {
        std::ifstream f(out);
        const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        size_t n = 0;
        for (size_t at = text.find("has left; saving"); at != std::string::npos; at = text.find("has left; saving", at + 1))
          ++n;
        return static_cast<int>(n);
      };
      while (count() < target && game.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::this_thread::sleep_for(std::chrono::microseconds(jitterUs));
      game.Stop(SIGKILL);
    }
    {
      std::ifstream f(out);
      const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
      for (std::sregex_iterator it(text.begin(), text.end(), leave), end; it != end; ++it)
        logged.push_back(std::stoi((*it)[1]));
    }

    // What the store kept, read by its keys.
    std::set<int> stored;
    bool won = false;
    {
      engine::KeyValueStore store;
      ASSERT_TRUE(store.Open((data / engine::KeyValueStore::kFileName).string()));
      won = store.GetInt(UserData::HighestCompletedLevelKey, 0) == big;
      stored = StoredLeft(store, big);
    }

    // The restart, in this process, on the killed game's store.
    engine::World::Get().Reset();
    ASSERT_TRUE(engine::KeyValueStore::Get().Open((data / engine::KeyValueStore::kFileName).string()));
    GameManager* gm = StartGame(false);
    if (won) {
      // The kill came after the win was stored: the game has moved on to the next level,
      // which starts whole.
      EXPECT_NE(gm->GetLevelNumber(), big);
      EXPECT_TRUE(GoneOnBoard().empty());
      engine::World::Get().Reset();
      engine::KeyValueStore::Get().Close();
      continue;
    }
    ASSERT_EQ(gm->GetLevelNumber(), big);
    const std::set<int> gone = GoneOnBoard();
    EXPECT_EQ(gone, stored) << "the restart shows exactly the stored state";
    const std::set<int> reported(logged.begin(), logged.end());
    for (int cell : gone) EXPECT_TRUE(reported.count(cell)) << "cell " << cell << " is missing but had not left";
    std::vector<int> lost;
    for (int cell : logged)
      if (!gone.count(cell)) lost.push_back(cell);
    EXPECT_LE(lost.size(), 1u) << "more than the leave in progress was lost";
    if (lost.size() == 1) { EXPECT_EQ(lost.front(), logged.back()) << "only the last leave may be lost"; }
    ExpectBoardShows(gone);
    midLevel += !gone.empty() && static_cast<int>(gone.size()) < 99;
    engine::World::Get().Reset();
    engine::KeyValueStore::Get().Close();
    if (HasFailure()) break;
  }
  EXPECT_GE(midLevel, 10) << "kills came mid-level, not only before or after it";
}

}  // namespace
