// Sets the engine up from the command line, builds the scenes and runs the loop.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Scripts/editors/EditorFiles.h"
#include "Scripts/puzzle/AutoPlayer.h"
#include "Scripts/puzzle/GameManager.h"
#include "engine/app.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/net.h"
#include "engine/process.h"
#include "engine/random.h"
#include "engine/resources.h"
#include "engine/screen.h"
#include "engine/storage.h"
#include "engine/window.h"
#include "launch/LaunchOptions.h"
#include "scenes/Scenes.h"
#include "sdk/settings.h"

namespace {

int Fail(const std::string& line) {
  std::fprintf(stderr, "hexodus: %s\n", line.c_str());
  return 1;
}

// Runs the frames: in a window, or headless at a fixed step. Returns the exit status (1
// after one error line when the window, its GL context or a font cannot be had).
int RunLoop(const LaunchOptions& options) {
  if (options.headless) {
    engine::RunHeadless(options.frames);
    return 0;
  }
  engine::WindowOptions w;
  w.width = options.width;
  w.height = options.height;
  w.frames = options.frames;
  w.screenshot = options.screenshot;
  return engine::RunWindowed(w);
}

// Peak resident memory seen when the 100th level ended, for the soak figure.
constexpr int kWarmLevels = 100;

AutoPlayer* StartAutoPlayer(int levels, std::shared_ptr<long> peakAtWarm) {
  // In the persistent scene: it plays on across every scene load.
  engine::GameObject* go = engine::World::Get().persistentScene()->CreateGameObject("AutoPlayer");
  auto* player = go->AddComponent<AutoPlayer>();
  player->levelsToPlay = levels;
  player->onLine = [player, peakAtWarm](const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    if (line.rfind("level ", 0) == 0 && player->levelsPlayed() == kWarmLevels) *peakAtWarm = engine::PeakResidentKb();
  };
  return player;
}

// Levels played in the terminal when there is no display to show a window on.
constexpr int kTerminalLevels = 10;

// With no display a window could only be invisible, so a plain run plays in the terminal.
// Runs that ask for a window's work (frames to draw, a screenshot, an editor scene) keep it,
// as does an explicit SDL_VIDEODRIVER; --autoplay N still plays N levels.
LaunchOptions WithoutDisplay(LaunchOptions o) {
  const bool windowWork = o.headless || o.frames != 0 || !o.screenshot.empty() || !o.scene.empty();
  if (windowWork || !engine::NoDisplayFound()) return o;
  o.headless = true;
  if (o.autoplay < 0) o.autoplay = kTerminalLevels;
  std::printf("No display found, so Hexodus plays in the terminal: %d levels by itself.\n", o.autoplay);
  std::fflush(stdout);
  engine::Log::SetConsoleErrorsOnly(true);  // the level lines are the show; --log-file keeps the rest
  return o;
}

}  // namespace

int Launch(const LaunchOptions& requested) {
  const LaunchOptions options = WithoutDisplay(requested);
  engine::InitEngine();
  engine::Application::ClearQuit();  // a second launch in one process starts afresh
  if (options.seed) engine::Random::Seed(*options.seed);
  std::string logProblem;
  if (!options.logFile.empty() && !engine::Log::SetFile(options.logFile, &logProblem))
    return Fail("cannot open log file " + options.logFile + ": " + logProblem);

  std::string error;
  if (!engine::Resources::InitContentRoot(options.contentDir, &error)) return Fail(error);
  if (!options.dataDir.empty()) engine::Paths::SetDataDir(options.dataDir);
  // Two copies on one folder would each save over the other's progress.
  bool otherCopy = false;
  if (std::string why; !engine::Paths::LockDataDir(&otherCopy, &why)) {
    if (otherCopy) {
      std::fprintf(stderr, "Hexodus is already running with this data folder\n");
      return 1;
    }
    engine::Log::Error("Cannot make sure no other copy uses the data folder: " + why);
  }
  engine::KeyValueStore::Get().OpenInDataDir();
  // The build settings (ads, remote config address); a broken file is logged and its values
  // keep their defaults.
  sdk::AppSettings::Load(options.settingsFile);
  engine::Screen::width = options.width;
  engine::Screen::height = options.height;
  engine::Application::set_headless(options.headless);

  if (options.playLevel > 0) {
    // Checked here, where a mistyped number can still be told plainly.
    const std::optional<std::string> total = engine::Resources::LoadText("Levels/total", nullptr);
    int count = 0;
    if (total) count = std::atoi(total->c_str());
    if (options.playLevel > count)
      return Fail("there is no level " + std::to_string(options.playLevel) + ": the catalogue has " +
                  std::to_string(count) + " levels");
  }

  RegisterScenes();
  engine::World& world = engine::World::Get();
  // What the command line opens in an editor or plays once.
  EditorFiles::openLayoutFile = options.layoutFile;
  EditorFiles::openLevelFile = options.levelFile;
  if (options.playLevel > 0) GameManager::trialLevel = options.playLevel;
  if (options.scene.empty()) {
    world.LoadScene(0);  // the first scene of the build order
  } else {
    if (world.SceneIndexOf(options.scene) < 0) return Fail("unknown scene " + options.scene);
    world.LoadScene(options.scene);
  }
  auto peakAtWarm = std::make_shared<long>(0);
  engine::Ref<AutoPlayer> autoPlayer =
      options.autoplay >= 0 ? StartAutoPlayer(options.autoplay, peakAtWarm) : nullptr;

  const int loopStatus = RunLoop(options);

  if (autoPlayer && autoPlayer->levelsPlayed() > 0) {
    // The soak figure: memory must not grow once the game has warmed up.
    if (*peakAtWarm > 0)
      std::printf("peak memory: %ld kB at level %d, %ld kB at level %d\n", *peakAtWarm, kWarmLevels,
                  engine::PeakResidentKb(), autoPlayer->levelsPlayed());
    else
      std::printf("peak memory: %ld kB after %d levels\n", engine::PeakResidentKb(), autoPlayer->levelsPlayed());
    std::fflush(stdout);
  }

  const bool autoplayFailed = autoPlayer && (autoPlayer->failed() || !autoPlayer->finished());
  if (autoPlayer && !autoPlayer->finished())
    std::fprintf(stderr, "hexodus: autoplay stopped after %d of %d levels\n", autoPlayer->levelsPlayed(),
                 options.autoplay);
  engine::HttpShutdown();
  world.Reset();
  engine::KeyValueStore::Get().Close();
  return loopStatus != 0 ? loopStatus : (autoplayFailed ? 1 : 0);
}
