// What the game costs in real time, in a 60-per-second offscreen window, as the player runs it
// (the whole launch path, audio on SDL's dummy device): the processor time of every thread of
// the process, in cores (CPU seconds per second).
//
// - StillBoardCpu/W/H: level 2 at rest, frames 300 to 900 (10 s, the opening swing and the
//   banner's arrival long over). Goal: at most 0.03 cores. Counter draws: frames drawn then.
// - AutoplayLevelCpu: the autoplayer plays one level through the real tap path, from its
//   first frame to the end screen's button; for the record.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Scripts/support/UserData.h"
#include "engine/core.h"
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

// A fresh data folder in which a returning player has finished level 1 (and the tutorial) and
// answered the consent form, so the game opens on level 2 with the banner up.
std::string ReturningPlayerData() {
  const char* tmp = std::getenv("TMPDIR");
  fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("hexodus-idle-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  engine::Paths::SetDataDir(dir.string());
  auto& store = engine::KeyValueStore::Get();
  store.OpenInDataDir();
  store.SetInt(UserData::TutorialCompletedKey, 1);
  store.SetInt(UserData::HighestCompletedLevelKey, 1);
  store.SetInt(sdk::consent::ConsentInformation::kStatusKey,
               static_cast<int>(sdk::consent::ConsentStatus::Obtained));
  store.SetInt(sdk::consent::ConsentInformation::kAnswerKey, 1);
  store.Close();
  return dir.string();
}

LaunchOptions GameOptions(int width, int height) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  engine::Log::SetConsole(false);
  LaunchOptions o;
  o.contentDir = HEXODUS_SOURCE_DIR "/content";
  o.settingsFile = HEXODUS_SOURCE_DIR "/content/settings.json";
  o.dataDir = ReturningPlayerData();
  o.width = width;
  o.height = height;
  o.seed = 7;
  return o;
}

constexpr uint64_t kFrom = 300, kTo = 900;

void BM_StillBoardCpu(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  for (auto _ : state) {
    LaunchOptions o = GameOptions(w, h);
    o.frames = kTo + 1;
    static uint64_t frame;
    static Sample from, to;
    frame = 0;
    engine::SetFrameHooks({[] {
                             ++frame;
                             if (frame == kFrom) from = Sample::Now();
                             if (frame == kTo) to = Sample::Now();
                           },
                           nullptr});
    const int status = Launch(o);
    engine::SetFrameHooks({});
    fs::remove_all(o.dataDir);
    if (status != 0 || to.wall <= from.wall) {
      state.SkipWithError("the game did not run its frames in a window");
      return;
    }
    state.SetIterationTime(to.wall - from.wall);
    state.counters["cores"] = (to.cpu - from.cpu) / (to.wall - from.wall);
    state.counters["draws"] = static_cast<double>(to.drawn - from.drawn);
    state.counters["seconds"] = to.wall - from.wall;
    state.counters["goal_cores"] = 0.03;
  }
}
BENCHMARK(BM_StillBoardCpu)
    ->Args({1080, 1920})
    ->Args({540, 960})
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
