// One frame of a full board in a 1080 x 1920 window on SDL's offscreen driver: update, draw,
// swap, and glFinish so the drawing is really done. Goal: median under 8 ms. Run as the game
// runs (/-1: 4x multisampling where a GPU draws, none on a software rasteriser), and with
// multisampling forced on (/1, HEXODUS_MSAA=1) and off (/0, HEXODUS_MSAA=0).
// Every frame is drawn here (the board stands still, so the game itself would draw none), and
// each is followed by a bare frame in the same window (clear colour, depth and stencil, swap,
// glFinish): `ratio` is the board frame's median over the bare one's. Goal: at most 3x.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include <sys/resource.h>

#include "board_scene.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "engine/window.h"
#include "scenes/GameScene.h"

namespace {

// Processor time of every thread of the process (the software rasteriser's workers too).
double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void BM_BoardFrame1080x1920(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (state.range(0) < 0)
    unsetenv("HEXODUS_MSAA");
  else
    setenv("HEXODUS_MSAA", state.range(0) ? "1" : "0", 1);
  engine::InitEngine();
  engine::World::Get().Reset();
  engine::WindowOptions o;
  o.width = 1080;
  o.height = 1920;
  o.audio = false;
  std::string error;
  std::unique_ptr<engine::Window> win = engine::Window::Open(o, &error);
  if (!win) {
    state.SkipWithError(error.c_str());
    return;
  }
  bench_board::BuildBoard();
  engine::SetDrawEveryFrame(true);
  SDL_Window* sdlWindow = SDL_GL_GetCurrentWindow();
  auto bareFrame = [&] {
    glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    SDL_GL_SwapWindow(sdlWindow);
    glFinish();
  };
  for (int i = 0; i < 5; ++i) {  // uploads and the glyph atlas happen before timing
    win->Frame(1.0f / 60);
    glFinish();
  }
  std::vector<double> ms, bare;
  double cpu = 0.0, bareCpu = 0.0;
  for (auto _ : state) {
    const double c0 = CpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    win->PumpEvents();
    win->Frame(1.0f / 60);
    glFinish();
    const auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    const double c1 = CpuMs();
    cpu += c1 - c0;
    state.PauseTiming();
    const auto b0 = std::chrono::steady_clock::now();
    bareFrame();
    bare.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - b0).count());
    bareCpu += CpuMs() - c1;
    state.ResumeTiming();
  }
  std::sort(ms.begin(), ms.end());
  std::sort(bare.begin(), bare.end());
  if (!ms.empty()) {
    const double bareMedian = bare[bare.size() / 2];
    state.counters["bare_median_ms"] = bareMedian;
    // The work behind each frame, on every thread: steadier than the wall clock on a busy machine.
    state.counters["cpu_ms"] = cpu / static_cast<double>(ms.size());
    state.counters["bare_cpu_ms"] = bareCpu / static_cast<double>(ms.size());
    state.counters["ratio"] = bareMedian > 0.0 ? ms[ms.size() / 2] / bareMedian : 0.0;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["goal_ms"] = 8.0;
    state.counters["goal_met"] = ms[ms.size() / 2] < 8.0 ? 1.0 : 0.0;
  }
  state.counters["draw_calls"] = win->drawCalls();
  state.counters["msaa"] = win->multisampled() ? 4 : 0;
  engine::SetDrawEveryFrame(false);
  win.reset();
  unsetenv("HEXODUS_MSAA");
  engine::World::Get().Reset();
}
BENCHMARK(BM_BoardFrame1080x1920)
    ->Arg(-1)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(120);

}  // namespace
