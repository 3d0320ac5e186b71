// The browser's frame of the benchmarks' full board (bench/board_scene.h, 99 tiles) on a
// canvas the page sizes (1080 x 1920): update, draw, and a one-pixel read so the drawing is
// really done, timed in the page. After five untimed frames (uploads, the glyph atlas) it
// times 120 and hands median and 95th percentile to the page as `hexodusBench`.
#include <emscripten.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../board_scene.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/window.h"

namespace {

constexpr int kWarm = 5;
constexpr int kTimed = 120;

struct Run {
  std::unique_ptr<engine::Window> window;
  int frame = 0;
  std::vector<double> ms;
};

EM_JS(void, hx_bench_done, (double median, double p95, int width, int height, int drawCalls), {
  window.hexodusBench = {median_ms: median, p95_ms: p95, width: width, height: height, draw_calls: drawCalls};
});

EM_JS(void, hx_bench_failed, (const char* why), { window.hexodusBench = {error: UTF8ToString(why)}; });

void Step(void* arg) {
  Run& r = *static_cast<Run*>(arg);
  const double t0 = emscripten_get_now();
  r.window->Frame(1.0f / 60);
  uint8_t pixel[4];
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  const double t1 = emscripten_get_now();
  if (r.frame++ >= kWarm) r.ms.push_back(t1 - t0);
  if (static_cast<int>(r.ms.size()) < kTimed) return;
  std::sort(r.ms.begin(), r.ms.end());
  const glm::ivec2 size = r.window->drawableSize();
  hx_bench_done(r.ms[r.ms.size() / 2], r.ms[std::min(r.ms.size() - 1, r.ms.size() * 95 / 100)], size.x, size.y,
                r.window->drawCalls());
  emscripten_cancel_main_loop();
}

}  // namespace

int main() {
  engine::InitEngine();
  engine::Resources::SetContentRoot("/content");
  engine::WindowOptions o;
  o.audio = false;
  std::string error;
  auto* run = new Run();  // lives as long as the page
  run->window = engine::Window::Open(o, &error);
  if (!run->window) {
    hx_bench_failed(error.c_str());
    return 1;
  }
  bench_board::BuildBoard();
  engine::SetDrawEveryFrame(true);  // the board stands still: draw it every frame all the same
  emscripten_set_main_loop_arg(Step, run, 0, EM_TRUE);
  return 0;
}
