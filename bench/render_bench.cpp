// One frame of a full board in a 1080 x 1920 window on SDL's offscreen driver: update, draw,
// swap, and glFinish so the drawing is really done. Goal: median under 8 ms. Run as the game
// runs (/-1: 4x multisampling where a GPU draws, none on a software rasteriser), and with
// multisampling forced on (/1, HEXODUS_MSAA=1) and off (/0, HEXODUS_MSAA=0).
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "engine/app.h"
#include "engine/core.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "engine/window.h"
#include "board_scene.h"
#include "scenes/GameScene.h"

namespace {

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
  for (int i = 0; i < 5; ++i) {  // uploads and the glyph atlas happen before timing
    win->Frame(1.0f / 60);
    glFinish();
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    win->PumpEvents();
    win->Frame(1.0f / 60);
    glFinish();
    const auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["goal_ms"] = 8.0;
    state.counters["goal_met"] = ms[ms.size() / 2] < 8.0 ? 1.0 : 0.0;
  }
  state.counters["draw_calls"] = win->drawCalls();
  state.counters["msaa"] = win->multisampled() ? 4 : 0;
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
