// The built game in a real X window (Xvfb), played with real mouse clicks from xdotool: level 2
// is cleared by clicking its tiles in the level tool's solver order, each only in the far strip of its drawn face (8 % of
// the tile's height on the screen down from its top edge), and level 1's tutorial by clicking
// the hand's fingertip at each step; the game's own store records each win.
//
// Where to click comes from the tile's drawn shape projected by the game's camera, and from
// the hand as placed by the game: the same scene is built headless in this process at the
// window's size.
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

#include "Scripts/puzzle/GameManager.h"
#include "Scripts/puzzle/GridCell.h"
#include "engine/app.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/input.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/screen.h"
#include "engine/sprites.h"
#include "engine/storage.h"
#include "engine/ui.h"
#include "levels/level_file.h"
#include "levels/solver.h"
#include "scenes/Scenes.h"
#include "sdk/consent.h"
#include "support/child_process.h"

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

// Progress that makes the next level 2, with the tutorial done, or a first start on level 1's
// tutorial; the ads consent is answered, so nothing covers the board.
void PrepareStore(const fs::path& dataDir, bool tutorial = false) {
  fs::create_directories(dataDir);
  auto& store = engine::KeyValueStore::Get();
  ASSERT_TRUE(store.Open((dataDir / engine::KeyValueStore::kFileName).string()));
  store.SetInt("is_tutorial_completed", tutorial ? 0 : 1);
  store.SetInt("highest_completed_level", tutorial ? 0 : 1);
  store.SetInt(sdk::consent::ConsentInformation::kStatusKey,
               static_cast<int>(sdk::consent::ConsentStatus::Obtained));
  store.SetInt(sdk::consent::ConsentInformation::kAnswerKey, 1);
  store.Close();
}

// The tile as drawn, over its cell: corners 0.92 out along x, from 0.3 up to 0.75, the top
// edge bevelled by 8 % of the radius. Its highest point on the screen is the far rim of the
// bevel; its lowest the foot of its near side.
constexpr float kTileApothem = 0.92f * 0.8660254f;
const glm::vec3 kFarRim{0.0f, 0.75f - 0.92f * 0.08f, kTileApothem};
const glm::vec3 kNearFoot{0.0f, 0.3f, -kTileApothem};
constexpr float kFarStrip = 0.08f;

// The real game's first scene in this process, headless at the window's size.
void BootHeadless(const fs::path& dataDir) {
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
}

void EndHeadless() {
  engine::World::Get().Reset();
  engine::KeyValueStore::Get().Close();
  engine::Paths::SetDataDir("");
}

// Screen points (origin bottom-left) in the far strip of each cell of level 2, in level-file
// order, from the real scene built headless at the window's size once the opening swing has
// ended: straight across from the tile's centre, 8 % of its screen height below its top.
std::vector<glm::vec2> FarStripPoints(const fs::path& dataDir) {
  BootHeadless(dataDir);
  engine::RunHeadless(0, 1.0f / 60, [] { return GameManager::Instance() && engine::Time::time > 3.0; });
  std::vector<glm::vec2> out;
  if (GameManager* gm = GameManager::Instance())
    for (GridCell* cell : gm->gridCells) {
      const glm::vec3 at = cell->transform()->position();
      const glm::vec3 top = gm->camera3D->WorldToScreenPoint(at + kFarRim);
      const glm::vec3 bottom = gm->camera3D->WorldToScreenPoint(at + kNearFoot);
      out.push_back({top.x, top.y - kFarStrip * (top.y - bottom.y)});
    }
  EndHeadless();
  return out;
}

// Where the tip of the finger is in the hand's picture, from its pixels: the middle of the
// topmost drawn row, as fractions of the picture from its bottom left.
glm::vec2 FingertipInPicture() {
  engine::SpriteImage img;
  if (!engine::MakeSprite("hand", img)) return {0.5f, 1.0f};
  for (int y = 0; y < img.height; ++y) {
    float sum = 0.0f;
    int n = 0;
    for (int x = 0; x < img.width; ++x)
      if (img.rgba[(static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 4 + 3] >= 128) {
        sum += static_cast<float>(x) + 0.5f;
        ++n;
      }
    if (n > 0)
      return {sum / static_cast<float>(n) / static_cast<float>(img.width),
              1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(img.height)};
  }
  return {0.5f, 1.0f};
}

// Screen points of the hand's fingertip at each step of level 1's tutorial, from the real
// scene played headless at the window's size: each step's point is tapped there to move on.
std::vector<glm::vec2> FingertipPoints(const fs::path& dataDir) {
  BootHeadless(dataDir);
  std::vector<glm::vec2> out;
  const glm::vec2 tip = FingertipInPicture();
  for (int step = 0; step < 7; ++step) {
    const double limit = engine::Time::time + 5.0;
    engine::RunHeadless(0, 1.0f / 60, [limit] {
      GameManager* gm = GameManager::Instance();
      return engine::Time::time > limit || (gm && gm->tutorialHand->gameObject()->activeInHierarchy());
    });
    GameManager* gm = GameManager::Instance();
    if (!gm || !gm->tutorialHand->gameObject()->activeInHierarchy()) break;
    auto* canvas = gm->canvasRect->GetComponent<engine::Canvas>();
    const engine::Rect r = gm->tutorialHand->canvasRect();
    const glm::vec2 p = canvas->CanvasToScreen({r.x + tip.x * r.width, r.y + tip.y * r.height});
    out.push_back(p);
    engine::Input::SimulateTap(p);
  }
  EndHeadless();
  return out;
}

// Starts the built game in an Xvfb window of its own, clicks the points in order with
// xdotool (700 ms apart), and waits until the store holds the expected progress.
void ClickInRealWindow(const std::vector<glm::vec2>& points, const fs::path& tmp, const fs::path& gameData,
                       int expectHighest, int expectScore) {
  const char* other = std::getenv("HEXODUS_GAME_BINARY");
  const std::string binary = other && *other ? other : HEXODUS_BINARY_DIR "/hexodus";
  ASSERT_TRUE(fs::exists(binary)) << binary;
  const fs::path log = tmp / "log";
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

  for (const glm::vec2& p : points) {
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
    if (highest == expectHighest) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  game.Stop(SIGTERM);  // SDL turns it into a quit
  EXPECT_EQ(highest, expectHighest) << "log:\n" << ReadAll(log);
  EXPECT_EQ(score, expectScore) << "10 points for each tile";
  xvfb.Stop(SIGTERM);
}

bool ToolsMissing(std::string* which) {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!OnPath(tool)) {
      *which = tool;
      return true;
    }
  return false;
}

fs::path FreshTemp(const char* name) {
  const fs::path tmp = fs::temp_directory_path() / (std::string("hexodus_xvfb_") + name + "_" + std::to_string(getpid()));
  fs::remove_all(tmp);
  return tmp;
}

TEST(XvfbClick, ClickingOnlyTheFarStripOfEachTileOfLevelTwoWinsIt) {
  std::string missing;
  if (ToolsMissing(&missing)) GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
  const fs::path tmp = FreshTemp("far_strip");
  const fs::path probeData = tmp / "probe", gameData = tmp / "game";
  PrepareStore(probeData);
  PrepareStore(gameData);
  std::string text, error;
  levels::Level level;
  ASSERT_TRUE(levels::ReadTextFile(HEXODUS_SOURCE_DIR "/content/Resources/Levels/2.json", &text, &error)) << error;
  ASSERT_TRUE(levels::ParseLevel(text, &level, &error)) << error;
  const levels::Solution solution = levels::Solve(level);
  ASSERT_TRUE(solution.solvable);
  ASSERT_GE(solution.depth, 2) << "level 2 has a tile that must wait for another";
  const std::vector<glm::vec2> cells = FarStripPoints(probeData);
  ASSERT_EQ(cells.size(), level.cells.size()) << "one screen point per cell of level 2";
  // The free tiles first; a tile that waits passes over its blocker's cell once that one left.
  // Each is clicked once, in its far strip.
  std::vector<glm::vec2> clicks;
  for (int i : solution.taps) clicks.push_back(cells.at(static_cast<size_t>(i)));
  ClickInRealWindow(clicks, tmp, gameData, 2, 10 * solution.tiles);
  fs::remove_all(tmp);
}

// A first start: level 1's tutorial, cleared by clicking where the hand's fingertip is.
TEST(XvfbClick, ClickingTheHandsFingertipAtEachStepClearsTheTutorial) {
  std::string missing;
  if (ToolsMissing(&missing)) GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
  const fs::path tmp = FreshTemp("fingertip");
  const fs::path probeData = tmp / "probe", gameData = tmp / "game";
  PrepareStore(probeData, true);
  PrepareStore(gameData, true);
  const std::vector<glm::vec2> tips = FingertipPoints(probeData);
  ASSERT_EQ(tips.size(), 7u) << "seven steps";
  ClickInRealWindow(tips, tmp, gameData, 1, 70);
  fs::remove_all(tmp);
}

}  // namespace
