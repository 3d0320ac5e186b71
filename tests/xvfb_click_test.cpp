// The built game in a real X window (Xvfb), played with real mouse clicks from xdotool: level 2
// is cleared by clicking its three tiles, each only in the far strip of its drawn face (8 % of
// the tile's height on the screen down from its top edge), and the game's own store records
// the win.
//
// Where to click comes from the tile's drawn shape projected by the game's camera: the same
// "Game" scene is built headless in this process at the window's size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/child_process.h"
#include "Scripts/GameManager.h"
#include "Scripts/GridCell.h"
#include "engine/app.h"
#include "engine/core.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/storage.h"
#include "platform/consent.h"
#include "scenes/Scenes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 540;
constexpr int kHeight = 960;

bool OnPath(const char* tool) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= p.size();) {
    const size_t end = p.find(':', start);
    const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

using test_child::Child;

int RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Child c(argv, env, "/dev/null");
  int status = 0;
  if (!c.WaitFor(std::chrono::seconds(10), &status)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool WaitForText(const fs::path& file, const std::string& text, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (ReadAll(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Progress that makes the next level 2, with the tutorial done and the ads consent answered,
// so nothing covers the board.
void PrepareStore(const fs::path& dataDir) {
  fs::create_directories(dataDir);
  auto& store = engine::KeyValueStore::Get();
  ASSERT_TRUE(store.Open((dataDir / engine::KeyValueStore::kFileName).string()));
  store.SetInt("is_tutorial_completed", 1);
  store.SetInt("highest_completed_level", 1);
  store.SetInt(platform::consent::ConsentInformation::kStatusKey,
               static_cast<int>(platform::consent::ConsentStatus::Obtained));
  store.SetInt(platform::consent::ConsentInformation::kAnswerKey, 1);
  store.Close();
}

// The tile as drawn, over its cell: corners 0.92 out along x, from 0.3 up to 0.75, the top
// edge bevelled by 8 % of the radius. Its highest point on the screen is the far rim of the
// bevel; its lowest the foot of its near side.
constexpr float kTileApothem = 0.92f * 0.8660254f;
const glm::vec3 kFarRim{0.0f, 0.75f - 0.92f * 0.08f, kTileApothem};
const glm::vec3 kNearFoot{0.0f, 0.3f, -kTileApothem};
constexpr float kFarStrip = 0.08f;

// Screen points (origin bottom-left) in the far strip of each cell of level 2, in level-file
// order, from the real scene built headless at the window's size once the opening swing has
// ended: straight across from the tile's centre, 8 % of its screen height below its top.
std::vector<glm::vec2> FarStripPoints(const fs::path& dataDir) {
  engine::InitEngine();
  engine::World::Get().Reset();
  engine::Resources::SetContentRoot(HEXODUS_SOURCE_DIR "/content");
  engine::Paths::SetDataDir(dataDir.string());
  engine::KeyValueStore::Get().Open((dataDir / engine::KeyValueStore::kFileName).string());
  engine::Screen::width = kWidth;
  engine::Screen::height = kHeight;
  engine::Application::set_headless(true);
  if (engine::World::Get().SceneIndexOf(kGameSceneName) < 0) RegisterScenes();
  engine::World::Get().LoadScene(0);
  engine::RunHeadless(0, 1.0f / 60, [] { return GameManager::Instance() && engine::Time::time > 3.0; });
  std::vector<glm::vec2> out;
  if (GameManager* gm = GameManager::Instance())
    for (GridCell* cell : gm->gridCells) {
      const glm::vec3 at = cell->transform()->position();
      const glm::vec3 top = gm->camera3D->WorldToScreenPoint(at + kFarRim);
      const glm::vec3 bottom = gm->camera3D->WorldToScreenPoint(at + kNearFoot);
      out.push_back({top.x, top.y - kFarStrip * (top.y - bottom.y)});
    }
  engine::World::Get().Reset();
  engine::KeyValueStore::Get().Close();
  engine::Paths::SetDataDir("");
  return out;
}

TEST(XvfbClick, ClickingOnlyTheFarStripOfEachTileOfLevelTwoWinsIt) {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
  const char* other = std::getenv("HEXODUS_GAME_BINARY");
  const std::string binary = other && *other ? other : HEXODUS_BINARY_DIR "/hexodus";
  ASSERT_TRUE(fs::exists(binary)) << binary;

  const fs::path tmp = fs::temp_directory_path() / ("hexodus_xvfb_" + std::to_string(getpid()));
  fs::remove_all(tmp);
  const fs::path probeData = tmp / "probe", gameData = tmp / "game", log = tmp / "log";
  PrepareStore(probeData);
  PrepareStore(gameData);
  const std::vector<glm::vec2> cells = FarStripPoints(probeData);
  ASSERT_EQ(cells.size(), 7u) << "level 2 has seven cells";

  // A display of our own, on a number no other test run is likely to hold.
  int display = 99 + getpid() % 100;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) || fs::exists("/tmp/.X" + std::to_string(display) + "-lock"))
    ++display;
  std::string dpy = ":";
  dpy += std::to_string(display);
  Child xvfb({"Xvfb", dpy, "-screen", "0", std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24", "-nolisten",
              "tcp"},
             {}, (tmp / "xvfb.out").string());
  const auto xReady = Clock::now() + std::chrono::seconds(10);
  while (!fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) && Clock::now() < xReady)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists("/tmp/.X11-unix/X" + std::to_string(display))) << "Xvfb did not start: "
                                                                         << ReadAll(tmp / "xvfb.out");

  const std::vector<std::string> env = {"DISPLAY=" + dpy, "SDL_AUDIODRIVER=dummy"};
  Child game({binary, "--data-dir", gameData.string(), "--log-file", log.string(), "--size",
              std::to_string(kWidth) + "x" + std::to_string(kHeight), "--frames", "3600"},
             env, (tmp / "game.out").string());
  ASSERT_TRUE(WaitForText(log, "First interactive frame after ", std::chrono::seconds(20)))
      << "the game showed no frame; its output:\n"
      << ReadAll(tmp / "game.out");
  std::this_thread::sleep_for(std::chrono::seconds(3));  // well past the opening swing (0.9 s)

  // Cells 0, 2 and 6 hold the tiles; the first two leave at once, and the third passes over
  // the first one's cell once that tile has gone. Each is clicked once, in its far strip.
  for (size_t i : {0u, 2u, 6u}) {
    const glm::vec2 p = cells[i];
    const int x = static_cast<int>(p.x), y = kHeight - 1 - static_cast<int>(p.y);  // X counts rows from the top
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}, env), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}, env), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  // The win is stored the moment the last tile has left; a slow machine may take a while.
  auto& store = engine::KeyValueStore::Get();
  const std::string storeFile = (gameData / engine::KeyValueStore::kFileName).string();
  int highest = 0, score = 0;
  for (const auto end = Clock::now() + std::chrono::seconds(15); Clock::now() < end && game.running();) {
    ASSERT_TRUE(store.Open(storeFile));
    highest = store.GetInt("highest_completed_level", 0);
    score = store.GetInt("total_score", 0);
    store.Close();
    if (highest == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  game.Stop(SIGTERM);  // SDL turns it into a quit
  EXPECT_EQ(highest, 2) << "log:\n" << ReadAll(log);
  EXPECT_EQ(score, 30) << "10 points for each of the three tiles";
  xvfb.Stop(SIGTERM);
  fs::remove_all(tmp);
}

}  // namespace
