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

#include "engine/app.h"
#include "engine/core.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "engine/window.h"
#include "scenes/GameScene.h"

namespace {

using engine::GameObject;

// Processor time of every thread of the process (the software rasteriser's workers too).
double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

GameObject* Make(const char* name, engine::Transform* parent = nullptr) {
  return engine::World::Get().persistentScene()->CreateGameObject(name, parent);
}

// 99 tiles on 99 cells (11 columns of 9), lit, with shadows; the game's camera rig, background
// and a play screen's worth of UI.
void BuildBoard() {
  auto plate = engine::HexPrismMesh(1.1f, 0.38f, 0.06f);
  auto tile = engine::HexTileMesh(0.92f, 0.45f);
  auto cellMat = engine::MakeMaterial("Cell", {0.93f, 0.94f, 0.97f, 1.0f});
  const auto tileMats = game_look::TileMaterials();
  GameObject* light = Make("Light");
  light->transform()->set_localEulerAngles({55.0f, -35.0f, 0.0f});
  light->AddComponent<engine::DirectionalLight>();
  GameObject* board = Make("Board");
  for (int col = 0; col < 11; ++col)
    for (int row = 0; row < 9; ++row) {
      const glm::vec3 p{(static_cast<float>(col) - 5.0f) * 1.74f, 0.0f,
                        static_cast<float>(row * 2 + (col & 1)) - 9.0f};
      GameObject* cell = Make("Cell", board->transform());
      cell->transform()->set_localPosition(p + glm::vec3(0, -0.1f, 0));
      auto* cr = cell->AddComponent<engine::MeshRenderer>();
      cr->mesh = plate;
      cr->material = cellMat;
      cr->receiveShadows = true;
      GameObject* t = Make("Tile");
      t->transform()->set_position(p + glm::vec3(0, 0.3f, 0));
      t->transform()->set_localEulerAngles({0.0f, 60.0f * static_cast<float>((col + row) % 6), 0.0f});
      auto* tr = t->AddComponent<engine::MeshRenderer>();
      tr->mesh = tile;
      tr->material = tileMats[static_cast<size_t>(col + row) % tileMats.size()];
      tr->castShadows = true;
    }
  GameObject* rig = Make("CameraRoot");
  GameObject* camGo = Make("Camera", rig->transform());
  const float pitch = glm::radians(game_look::CameraPitch);
  camGo->transform()->set_localPosition(
      {0.0f, game_look::CameraDistance * std::sin(pitch), -game_look::CameraDistance * std::cos(pitch)});
  camGo->transform()->set_localEulerAngles({game_look::CameraPitch, 0.0f, 0.0f});
  auto* cam = camGo->AddComponent<engine::Camera>();
  cam->orthographic = true;
  cam->orthographicSize = game_look::CameraSize;
  cam->farClipPlane = 300.0f;
  GameObject* bg = Make("Background", camGo->transform());
  bg->transform()->set_localPosition({0, 0, 150});
  auto* sprite = bg->AddComponent<engine::SpriteRenderer>();
  sprite->sprite = "background";
  sprite->size = {200, 200};
  sprite->color = {0.8f, 0.9f, 1.0f, 1.0f};

  GameObject* canvas = Make("Canvas");
  canvas->AddComponent<engine::RectTransform>();
  canvas->AddComponent<engine::Canvas>();
  canvas->AddComponent<engine::CanvasScaler>();
  auto widget = [&](const char* name, glm::vec2 anchor, glm::vec2 pos, glm::vec2 size) {
    GameObject* go = Make(name, canvas->transform());
    auto* rt = go->AddComponent<engine::RectTransform>();
    rt->anchorMin = rt->anchorMax = anchor;
    rt->sizeDelta = size;
    rt->set_anchoredPosition(pos);
    return go;
  };
  for (float x : {-1.0f, 1.0f}) {
    GameObject* b = widget("Button", {x < 0 ? 0.0f : 1.0f, 1.0f}, {-x * 140, -140}, {150, 150});
    auto* img = b->AddComponent<engine::Image>();
    img->shape = engine::ImageShape::Circle;
    img->color = {0.45f, 0.4f, 0.85f, 1.0f};
    b->AddComponent<engine::Button>();
    GameObject* icon = Make("Icon", b->transform());
    icon->AddComponent<engine::RectTransform>()->sizeDelta = {90, 90};
    auto* ii = icon->AddComponent<engine::Image>();
    ii->shape = engine::ImageShape::Sprite;
    ii->sprite = x < 0 ? "gear" : "replay";
  }
  GameObject* title = widget("Level", {0.5f, 1.0f}, {0, -140}, {600, 120});
  auto* text = title->AddComponent<engine::Text>();
  text->text = "LEVEL 99";
  text->fontSize = 90;
  text->color = {0.2f, 0.25f, 0.35f, 1.0f};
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
  BuildBoard();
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
