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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>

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
#include "picture/png.h"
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

// ---- a bump as a player meets it: the real game in its X window, real clicks, and the
// X server's own picture of the screen (xwd) read back.

// Sets keys in the store of a data folder the game is not running on.
void SetKeys(const fs::path& dataDir, const std::vector<std::pair<std::string, int>>& keys) {
  auto& store = engine::KeyValueStore::Get();
  ASSERT_TRUE(store.Open((dataDir / engine::KeyValueStore::kFileName).string()));
  for (const auto& [key, value] : keys) store.SetInt(key, value);
  store.Close();
}
int GetKey(const fs::path& dataDir, const std::string& key) {
  auto& store = engine::KeyValueStore::Get();
  if (!store.Open((dataDir / engine::KeyValueStore::kFileName).string())) return -1;
  const int value = store.GetInt(key, -1);
  store.Close();
  return value;
}

// Where to click a level's tiles and where to look at its cells' plates, from the real scene
// built headless at the window's size: a tile's far strip (as FarStripPoints), and a point of
// the plate near its front rim, where it shows beside the tile standing on it.
struct CellPoints {
  std::vector<glm::vec2> tile, plate;
};
CellPoints PointsOf(const fs::path& dataDir) {
  CellPoints out;
  out.tile = FarStripPoints(dataDir);
  BootHeadless(dataDir);
  engine::RunHeadless(0, 1.0f / 60, [] { return GameManager::Instance() && engine::Time::time > 3.0; });
  if (GameManager* gm = GameManager::Instance())
    for (GridCell* cell : gm->gridCells) {
      const glm::vec3 p = gm->camera3D->WorldToScreenPoint(cell->transform()->position() + glm::vec3(0.0f, 0.24f, -0.9f));
      out.plate.push_back({p.x, p.y});
    }
  EndHeadless();
  return out;
}

// The X server's picture of the screen: xwd's dump of the root window in RGB.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // The colour at a screen point (pixels, origin bottom-left).
  glm::vec3 At(glm::vec2 p) const {
    const int x = static_cast<int>(p.x), y = height - 1 - static_cast<int>(p.y);
    if (x < 0 || y < 0 || x >= width || y >= height) return glm::vec3(-1.0f);
    const uint8_t* px = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    return glm::vec3(px[0], px[1], px[2]) / 255.0f;
  }
};
bool ReadXwd(const fs::path& file, Shot& shot) {
  const std::string data = ReadAll(file);
  auto u32 = [&data](size_t at) {
    const auto* b = reinterpret_cast<const uint8_t*>(data.data() + at);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
  };
  if (data.size() < 100) return false;
  const uint32_t headerSize = u32(0), width = u32(16), height = u32(20), byteOrder = u32(28), bpp = u32(44),
                 bytesPerLine = u32(48), ncolors = u32(76);
  const size_t pixels = headerSize + 12u * ncolors;
  if (bpp != 32 || data.size() < pixels + static_cast<size_t>(bytesPerLine) * height) return false;
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  shot.rgba.assign(static_cast<size_t>(width) * height * 4, 255);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const auto* b = reinterpret_cast<const uint8_t*>(data.data() + pixels + y * bytesPerLine + x * 4);
      const uint32_t v = byteOrder == 0 ? (b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24)
                                        : (static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
      uint8_t* px = &shot.rgba[(static_cast<size_t>(y) * width + x) * 4];
      px[0] = static_cast<uint8_t>(v >> 16), px[1] = static_cast<uint8_t>(v >> 8), px[2] = static_cast<uint8_t>(v);
    }
  return true;
}

// One X server for a whole story, and the game started, clicked, photographed and killed in it.
class RealWindow {
 public:
  explicit RealWindow(fs::path tmp) : tmp_(std::move(tmp)) {
    int display = 99 + getpid() % 100;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) || fs::exists("/tmp/.X" + std::to_string(display) + "-lock"))
      ++display;
    dpy_ = ":" + std::to_string(display);
    xvfb_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", dpy_, "-screen", "0",
                                                             std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24",
                                                             "-nolisten", "tcp"},
                                    std::vector<std::string>{}, (tmp_ / "xvfb.out").string());
    const auto ready = Clock::now() + std::chrono::seconds(10);
    while (!fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) && Clock::now() < ready)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    up_ = fs::exists("/tmp/.X11-unix/X" + std::to_string(display));
  }
  ~RealWindow() {
    game_.reset();
    if (xvfb_) xvfb_->Stop(SIGTERM);
  }
  bool up() const { return up_; }
  std::vector<std::string> Env() const { return {"DISPLAY=" + dpy_, "SDL_AUDIODRIVER=dummy"}; }

  // Starts the built game on the data folder; true once it drew its first interactive frame
  // and the opening swing is over.
  bool Start(const fs::path& dataDir, const fs::path& log) {
    const char* other = std::getenv("HEXODUS_GAME_BINARY");
    const std::string binary = other && *other ? other : HEXODUS_BINARY_DIR "/hexodus";
    fs::remove(log);
    game_ = std::make_unique<Child>(std::vector<std::string>{binary, "--data-dir", dataDir.string(), "--log-file",
                                                             log.string(), "--size",
                                                             std::to_string(kWidth) + "x" + std::to_string(kHeight)},
                                    Env(), (tmp_ / "game.out").string());
    if (!WaitForText(log, "First interactive frame after ", std::chrono::seconds(20))) return false;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return true;
  }
  void Stop(int sig) {
    if (game_) game_->Stop(sig);
    game_.reset();
  }
  bool running() { return game_ && game_->running(); }
  bool Click(glm::vec2 p) {
    const int x = static_cast<int>(p.x), y = kHeight - 1 - static_cast<int>(p.y);
    if (RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}, Env()) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return RunTool({"xdotool", "click", "1"}, Env()) == 0;
  }
  // The screen as the X server shows it now; also kept as a PNG when HEXODUS_XVFB_SHOTS names
  // a folder.
  bool Picture(const std::string& name, Shot& shot) {
    const fs::path file = tmp_ / (name + ".xwd");
    if (RunTool({"xwd", "-root", "-silent", "-display", dpy_, "-out", file.string()}, Env()) != 0) return false;
    if (!ReadXwd(file, shot)) return false;
    if (const char* keep = std::getenv("HEXODUS_XVFB_SHOTS"); keep && *keep)
      picture::WritePng((fs::path(keep) / (name + ".png")).string(), shot.width, shot.height, shot.rgba.data());
    return true;
  }

 private:
  fs::path tmp_;
  std::string dpy_;
  bool up_ = false;
  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<Child> game_;
};

// The blocker's cell in the marks' strong red, a crossed cell in their warm trail.
bool Red(glm::vec3 c) { return c.r > 0.6f && c.g < 0.4f && c.b < 0.4f; }
bool Trail(glm::vec3 c) { return c.r > 0.9f && c.g > 0.6f && c.g < 0.9f && c.b > 0.45f && c.b < 0.8f; }
std::string Rgb(glm::vec3 c) {
  return std::to_string(static_cast<int>(c.r * 255)) + "," + std::to_string(static_cast<int>(c.g * 255)) + "," +
         std::to_string(static_cast<int>(c.b * 255));
}

// Level 6: a tile whose blocker stands two cells along, beyond an empty cell. Clicked in the
// window, the blocker's cell turns red and the cell between shows the trail while the bump
// lasts, and the rule appears in words. A kill with AUTO SAVE on, a restart and a clean finish
// earn 2 stars (the bump was kept), stored as the level's best. Then level 8, where a tile is
// blocked beyond two empty cells: the same marks, and no tip, ever again.
TEST(XvfbClick, ABumpShowsItsCauseTheTipComesOnceAndTheKeptBumpCostsAStar) {
  std::string missing;
  if (ToolsMissing(&missing)) GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
  if (!OnPath("xwd")) GTEST_SKIP() << "xwd is not installed (scripts/install-deps installs it)";
  const fs::path tmp = FreshTemp("bump");
  const fs::path probe6 = tmp / "probe6", probe8 = tmp / "probe8", data = tmp / "game", log = tmp / "log";
  for (const fs::path& d : {probe6, probe8, data}) PrepareStore(d);
  SetKeys(probe6, {{"highest_completed_level", 5}, {"is_bump_tip_shown", 1}});
  SetKeys(probe8, {{"highest_completed_level", 7}, {"is_bump_tip_shown", 1}});
  SetKeys(data, {{"highest_completed_level", 5}, {"is_auto_save", 1}});
  const CellPoints six = PointsOf(probe6), eight = PointsOf(probe8);
  // Level 6: cell 1 (0,2) faces (1,3), an empty cell (5), then the tile of (2,4) (cell 9).
  // Level 8: cell 10 (2,6) faces down its column over (2,4) and (2,2) (cells 9 and 8) onto
  // the tile of (2,0) (cell 7).
  ASSERT_EQ(six.tile.size(), 16u);
  ASSERT_EQ(eight.tile.size(), 19u);

  RealWindow x(tmp);
  ASSERT_TRUE(x.up()) << "Xvfb did not start: " << ReadAll(tmp / "xvfb.out");
  ASSERT_TRUE(x.Start(data, log)) << ReadAll(tmp / "game.out");
  // The bumping tile hops over the crossed cells, so each is looked at in every picture taken
  // while the bump lasts; it must show the trail in one of them (in another the tile may
  // stand over it).
  auto bumpShows = [&x](const CellPoints& cells, int tapped, int blocker, std::vector<int> between, const char* name) {
    auto plate = [&cells](const Shot& shot, int cell) { return shot.At(cells.plate[static_cast<size_t>(cell)]); };
    Shot before, after;
    ASSERT_TRUE(x.Picture(std::string(name) + "_before", before));
    EXPECT_FALSE(Red(plate(before, blocker))) << Rgb(plate(before, blocker));
    for (int cell : between) EXPECT_FALSE(Trail(plate(before, cell))) << Rgb(plate(before, cell));
    ASSERT_TRUE(x.Click(cells.tile[static_cast<size_t>(tapped)]));
    // Pictures through the bump, as fast as xwd takes them, until every mark has been seen
    // (or for 2 s: a slow build or a loaded machine takes a while to answer the click).
    std::vector<std::string> seen(between.size() + 1);
    std::vector<bool> shown(between.size() + 1, false);
    for (const auto end = Clock::now() + std::chrono::seconds(2);
         Clock::now() < end && std::find(shown.begin(), shown.end(), false) != shown.end();) {
      Shot shot;
      ASSERT_TRUE(x.Picture(std::string(name) + "_bump", shot));
      for (size_t k = 0; k < shown.size(); ++k) {
        const int cell = k == 0 ? blocker : between[k - 1];
        const glm::vec3 c = plate(shot, cell);
        shown[k] = shown[k] || (k == 0 ? Red(c) : Trail(c));
        seen[k] += ' ';
        seen[k] += Rgb(c);
      }
    }
    EXPECT_TRUE(shown[0]) << "the blocker's cell never showed red:" << seen[0];
    for (size_t k = 1; k < shown.size(); ++k)
      EXPECT_TRUE(shown[k]) << "crossed cell " << between[k - 1] << " never showed the trail:" << seen[k];
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(x.Picture(std::string(name) + "_after", after));
    EXPECT_FALSE(Red(plate(after, blocker))) << "the marks end with the bump";
    for (int cell : between) EXPECT_FALSE(Trail(plate(after, cell))) << Rgb(plate(after, cell));
  };
  bumpShows(six, 1, 9, {5}, "level6");
  EXPECT_TRUE(WaitForText(log, "First bump of this install: showing the tip", std::chrono::seconds(2)));
  x.Stop(SIGKILL);
  EXPECT_EQ(GetKey(data, "resume_bumps"), 1);
  EXPECT_EQ(GetKey(data, "is_bump_tip_shown"), 1);

  // The restart resumes level 6 with its bump; a clean finish in the solver's order.
  ASSERT_TRUE(x.Start(data, log)) << ReadAll(tmp / "game.out");
  EXPECT_NE(ReadAll(log).find("1 bumps so far"), std::string::npos) << ReadAll(log);
  std::string text, error;
  levels::Level level;
  ASSERT_TRUE(levels::ReadTextFile(HEXODUS_SOURCE_DIR "/content/Resources/Levels/6.json", &text, &error)) << error;
  ASSERT_TRUE(levels::ParseLevel(text, &level, &error)) << error;
  const levels::Solution solution = levels::Solve(level);
  ASSERT_TRUE(solution.solvable);
  for (int cell : solution.taps) {
    ASSERT_TRUE(x.Click(six.tile.at(static_cast<size_t>(cell))));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the last tile leaves, the win is stored
  x.Stop(SIGTERM);
  EXPECT_EQ(GetKey(data, "highest_completed_level"), 6) << ReadAll(log);
  EXPECT_EQ(GetKey(data, "best_stars_6"), 2) << "one bump before the kill: two stars";

  // Level 8 after another restart: the marks again, and no tip.
  SetKeys(data, {{"highest_completed_level", 7}});
  ASSERT_TRUE(x.Start(data, log)) << ReadAll(tmp / "game.out");
  bumpShows(eight, 10, 7, {9, 8}, "level8");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(ReadAll(log).find("showing the tip"), std::string::npos) << "the tip never comes again";
  x.Stop(SIGTERM);
  fs::remove_all(tmp);
}

}  // namespace
