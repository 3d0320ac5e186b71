// Shared fixture for tests that drive the game headless: a temporary data folder and store,
// the content root (the source tree's, or a temporary one with hand-made levels), the
// engine set up once, the scenes registered, and a clean world after every test.
//
// StartGame() boots through a scene of its own that holds only the persistent managers the
// "Game" scene uses (catalogue, audio, popups): no ads, consent form or network fetch.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scripts/puzzle/GameManager.h"
#include "Scripts/puzzle/GridCell.h"
#include "Scripts/puzzle/Hexagon.h"
#include "engine/app.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/input.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/screen.h"
#include "engine/storage.h"
#include "scenes/GameScene.h"
#include "scenes/PopupsContent.h"
#include "scenes/Scenes.h"
#include "sdk/analytics_store.h"
#include "sdk/haptics.h"

class GameFixture : public ::testing::Test {
 protected:
  static constexpr float kStep = 1.0f / 60.0f;
  static constexpr const char* kTestBootScene = "TestBoot";

  void SetUp() override {
    static const bool engineReady = [] {
      engine::InitEngine();
      return true;
    }();
    (void)engineReady;
    engine::World::Get().Reset();
    engine::Application::ClearQuit();
    engine::Random::Seed(20240611);
    sdk::Haptics::ResetCounts();
    char pattern[] = "/tmp/hexodus-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    tempDir = made;
    engine::Paths::SetDataDir(tempDir + "/data");
    engine::KeyValueStore::Get().Open(tempDir + "/prefs.sqlite");
    engine::Resources::SetContentRoot(HEXODUS_SOURCE_DIR "/content");
    SetScreen(1080, 1920);
    RegisterScenes();
    engine::World::Get().RegisterScene(kTestBootScene, [](engine::Scene& scene) {
      BuildGlobalData(scene);
      BuildAudioManager(scene);
      BuildUIManager(scene);
      engine::World::Get().LoadScene(kGameSceneName);
    });
  }

  void TearDown() override {
    engine::World::Get().Reset();
    engine::KeyValueStore::Get().Close();
    sdk::AnalyticsStore::Shutdown();
    engine::Paths::SetDataDir("");
    engine::Resources::SetContentRoot(HEXODUS_SOURCE_DIR "/content");
    engine::Application::ClearQuit();
    std::error_code ec;
    std::filesystem::remove_all(tempDir, ec);
  }

  static void SetScreen(int width, int height) {
    engine::Screen::width = width;
    engine::Screen::height = height;
  }

  // A level file's text from (col, index, color, rotation) groups.
  static std::string LevelJson(const std::vector<int>& positions) {
    std::string s = "{\"positions\": [";
    for (size_t i = 0; i < positions.size(); ++i) s += (i ? ", " : "") + std::to_string(positions[i]);
    return s + "]}";
  }

  // Writes the given level files (number -> text) and the count file (nullopt: none) into a
  // content folder of the temporary folder and makes it the content root. The sounds come
  // from the source tree so bumps and exits are heard.
  void UseLevels(const std::map<int, std::string>& levels, std::optional<std::string> total) {
    namespace fs = std::filesystem;
    const fs::path content = fs::path(tempDir) / "content";
    const fs::path dir = content / "Resources" / "Levels";
    fs::create_directories(dir);
    for (const auto& [n, text] : levels) std::ofstream(dir / (std::to_string(n) + ".json")) << text;
    if (total) std::ofstream(dir / "total") << *total;
    std::error_code ec;
    if (!fs::exists(content / "sounds"))
      fs::create_directory_symlink(fs::path(HEXODUS_SOURCE_DIR) / "content" / "sounds", content / "sounds", ec);
    engine::Resources::SetContentRoot(content.string());
  }

  // Plays one level file as level 1 with the tutorial already done.
  GameManager* PlayBoard(const std::vector<int>& positions) {
    UseLevels({{1, LevelJson(positions)}, {2, LevelJson(positions)}}, "2");
    engine::Prefs::SetInt("is_tutorial_completed", 1);
    return StartGame();
  }

  static void Frame() { engine::RunFrame(kStep); }
  static void RunSeconds(float seconds) {
    const double end = engine::Time::time + seconds - 1e-4;
    while (engine::Time::time < end) Frame();
  }
  // Steps frames until pred() holds; false if it did not within maxSeconds of game time.
  static bool RunUntil(const std::function<bool()>& pred, float maxSeconds = 30.0f) {
    const double end = engine::Time::time + maxSeconds;
    while (!pred()) {
      if (engine::Time::time > end) return false;
      Frame();
    }
    return true;
  }

  // Starts the game through the test boot scene; with waitForPlay, runs until the opening
  // swing is over.
  static GameManager* StartGame(bool waitForPlay = true) {
    engine::World::Get().LoadScene(kTestBootScene);
    // levelNumber is set by the controller's start sequence, before its first frame.
    const bool started = RunUntil([waitForPlay] {
      GameManager* gm = GameManager::Instance();
      return gm && gm->levelNumber != 0 && (!waitForPlay || gm->gameState != GameState::None);
    }, 5.0f);
    EXPECT_TRUE(started) << "the Game scene did not start";
    return GameManager::Instance();
  }

  // The screen point over a world position, through the board camera.
  static glm::vec2 ScreenPointOf(const glm::vec3& world) {
    return glm::vec2(GameManager::Instance()->camera3D->WorldToScreenPoint(world));
  }
  // A tap on a cell through the real path: pointer up over the play area, ray, cell.
  static void TapCell(const GridCell* cell) { engine::Input::SimulateTap(ScreenPointOf(cell->transform()->position())); }
  static void TapCell(int position) { TapCell(GameManager::Instance()->gridCells.at(static_cast<size_t>(position))); }
  // A tap handed straight to the controller, for boards larger than the view.
  static void TouchCell(int position) {
    GameManager* gm = GameManager::Instance();
    gm->OnTouchGridCell(gm->gridCells.at(static_cast<size_t>(position)));
  }
  static Hexagon* TileAt(int position) { return GameManager::Instance()->gridCells.at(static_cast<size_t>(position))->Hexagon(); }

  std::string tempDir;
};
