// What the game costs in real time, in a 60-per-second offscreen window, as the player runs it
// (the whole launch path, audio on SDL's dummy device): the processor time of every thread of
// the process, in cores (CPU seconds per second).
//
// - StillBoardCpu/level/W/H: a returning player's level at rest, from 5 s after the window
//   opened for 10 s (the opening swing and the banner's arrival long over): level 2 (3 tiles)
//   and level 496 (99 tiles). The loop sleeps while nothing is due, so the cost must not grow
//   with the board. Goal: at most 0.005 cores for both. Counters: draws and frames run in the
//   10 s (frames slept through do not count), frames_skipped, and the game time that passed.
// - AutoplayLevelCpu: the autoplayer plays one level through the real tap path, from its
//   first frame to the end screen's button; for the record.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Scripts/support/UserData.h"
#include "engine/app.h"
#include "engine/core.h"
#include "engine/due.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/storage.h"
#include "launch/LaunchOptions.h"
#include "sdk/consent.h"

namespace {

namespace fs = std::filesystem;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);  // every thread, the GL driver's too
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Sample {
  double cpu = 0, wall = 0;
  uint64_t drawn = 0;
  static Sample Now() { return {CpuSeconds(), WallSeconds(), engine::DrawnFrameCount()}; }
};

// A fresh data folder in which a returning player has finished the levels before `level` (and
// the tutorial) and answered the consent form, so the game opens on `level` with the banner up.
std::string ReturningPlayerData(int level) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("hexodus-idle-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  engine::Paths::SetDataDir(dir.string());
  auto& store = engine::KeyValueStore::Get();
  store.OpenInDataDir();
  store.SetInt(UserData::TutorialCompletedKey, 1);
  store.SetInt(UserData::HighestCompletedLevelKey, level - 1);
  store.SetInt(sdk::consent::ConsentInformation::kStatusKey,
               static_cast<int>(sdk::consent::ConsentStatus::Obtained));
  store.SetInt(sdk::consent::ConsentInformation::kAnswerKey, 1);
  store.Close();
  return dir.string();
}

LaunchOptions GameOptions(int width, int height, int level = 2) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  engine::Log::SetConsole(false);
  LaunchOptions o;
  o.contentDir = HEXODUS_SOURCE_DIR "/content";
  o.settingsFile = HEXODUS_SOURCE_DIR "/content/settings.json";
  o.dataDir = ReturningPlayerData(level);
  o.width = width;
  o.height = height;
  o.seed = 7;
  return o;
}

constexpr double kSettle = 5.0, kMeasure = 10.0;  // seconds

void BM_StillBoardCpu(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
  for (auto _ : state) {
    LaunchOptions o = GameOptions(w, h, level);
    // Written by the frame thread at each frame run, read by the sampler.
    static std::atomic<uint64_t> framesRun, frameCount;
    static std::atomic<double> gameTime;
    framesRun = 0;
    engine::SetFrameHooks({[] {
                             ++framesRun;
                             frameCount = engine::Time::frameCount;
                             gameTime = engine::Time::time;
                           },
                           nullptr});
    // The window's loop sleeps through a still board, so the samples come from a thread of
    // their own, at wall-clock moments; it ends the run when done.
    Sample from, to;
    uint64_t runFrom = 0, runTo = 0, countFrom = 0, countTo = 0;
    double gameFrom = 0, gameTo = 0;
    // A frame woken at each end of the window reports the frame count and game time then.
    auto wakeAFrame = [](uint64_t* count, double* game) {
      const uint64_t before = framesRun;
      engine::Due::Wake();
      for (int i = 0; i < 200 && framesRun == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      *count = frameCount;
      *game = gameTime;
    };
    std::thread sampler([&] {
      while (framesRun == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto opened = std::chrono::steady_clock::now();
      std::this_thread::sleep_until(opened + std::chrono::duration<double>(kSettle));
      from = Sample::Now();
      wakeAFrame(&countFrom, &gameFrom);
      runFrom = framesRun;
      std::this_thread::sleep_until(opened + std::chrono::duration<double>(kSettle + kMeasure));
      to = Sample::Now();
      wakeAFrame(&countTo, &gameTo);
      runTo = framesRun;
      engine::Application::Quit();
      engine::Due::Wake();
    });
    const int status = Launch(o);
    sampler.join();
    engine::SetFrameHooks({});
    fs::remove_all(o.dataDir);
    if (status != 0 || to.wall <= from.wall) {
      state.SkipWithError("the game did not run its frames in a window");
      return;
    }
    state.SetIterationTime(to.wall - from.wall);
    state.counters["cores"] = (to.cpu - from.cpu) / (to.wall - from.wall);
    state.counters["draws"] = static_cast<double>(to.drawn - from.drawn);
    // Frames between the two woken frames: run, and slept through (skipped).
    state.counters["frames_run"] = static_cast<double>(runTo - runFrom);
    state.counters["frames_skipped"] = static_cast<double>(countTo - countFrom) - static_cast<double>(runTo - runFrom);
    state.counters["game_seconds"] = gameTo - gameFrom;
    state.counters["seconds"] = to.wall - from.wall;
    state.counters["goal_cores"] = 0.005;
  }
}
BENCHMARK(BM_StillBoardCpu)
    ->ArgNames({"level", "w", "h"})
    ->Args({2, 1080, 1920})
    ->Args({496, 1080, 1920})
    ->Args({2, 540, 960})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_AutoplayLevelCpu(benchmark::State& state) {
  for (auto _ : state) {
    LaunchOptions o = GameOptions(1080, 1920);
    o.autoplay = 1;
    static Sample first, last;
    static bool started;
    started = false;
    engine::SetFrameHooks({[] {
                             last = Sample::Now();
                             if (!started) first = last;
                             started = true;
                           },
                           nullptr});
    const int status = Launch(o);
    engine::SetFrameHooks({});
    fs::remove_all(o.dataDir);
    if (status != 0 || last.wall <= first.wall) {
      state.SkipWithError("the autoplayer did not finish its level in a window");
      return;
    }
    state.SetIterationTime(last.wall - first.wall);
    state.counters["cores"] = (last.cpu - first.cpu) / (last.wall - first.wall);
    state.counters["draws"] = static_cast<double>(last.drawn - first.drawn);
    state.counters["seconds"] = last.wall - first.wall;
  }
}
BENCHMARK(BM_AutoplayLevelCpu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
