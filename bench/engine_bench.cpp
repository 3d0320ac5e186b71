// Engine hot paths: a headless frame with many live components, and the physics queries
// the tiles use to probe their way.
#include <benchmark/benchmark.h>

#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/physics.h"

using namespace engine;

namespace {

// Update does next to nothing, so the frame's time is mostly the engine's own cost of visiting
// components.
struct Spinner : Component {
  float angle = 0;
  void Update() override { angle += Time::deltaTime; }
};

// Each benchmark starts here with an empty world. LoadSceneNow comes last, so callers can use
// activeScene() as soon as this returns.
void SetUpWorld() {
  Log::SetConsole(false);
  InitEngine();
  World::Get().Reset();
  World::Get().RegisterScene("Bench", [](Scene&) {});
  World::Get().LoadSceneNow("Bench");
}

void BM_HeadlessFrame1000Components(benchmark::State& state) {
  SetUpWorld();
  Scene* s = World::Get().activeScene();
  for (int i = 0; i < 1000; ++i) s->CreateGameObject("spinner")->AddComponent<Spinner>();
  // One untimed frame keeps the new components' first-frame work out of the measurement.
  RunFrame(1.0f / 60);
  for (auto _ : state) RunFrame(1.0f / 60);
  state.counters["components"] = static_cast<double>(World::Get().LiveComponentCount());
  World::Get().Reset();
}
BENCHMARK(BM_HeadlessFrame1000Components)->Unit(benchmark::kMicrosecond);

// A board-like grid of 300 cell colliders: 15 columns of 20 cells.
void MakeColliders() {
  SetUpWorld();
  Scene* s = World::Get().activeScene();
  for (int c = 0; c < 15; ++c)
    for (int i = 0; i < 20; ++i) {
      GameObject* go = s->CreateGameObject("cell");
      // Column 4 lies at x = 6.96, where both queries below aim; its cells run from z = 0 to 38.
      go->transform()->set_position({c * 1.74f, 0, 2.0f * i + (c % 2)});
      go->AddComponent<BoxCollider>()->size = {1.6f, 0.2f, 1.6f};
    }
}

void BM_OverlapBox300(benchmark::State& state) {
  MakeColliders();
  std::vector<BoxCollider*> out;
  float z = 0;
  for (auto _ : state) {
    // Steps through z = 2, 4 and so on to 40, then wraps to 0, so the queries visit the whole
    // column and one spot past its last cell.
    z = z > 38 ? 0 : z + 2;
    benchmark::DoNotOptimize(Physics::OverlapBoxNonAlloc({6.96f, 0.3f, z}, {0.25f, 2.5f, 0.25f}, out));
  }
  World::Get().Reset();
}
BENCHMARK(BM_OverlapBox300)->Unit(benchmark::kMicrosecond);

void BM_Raycast300(benchmark::State& state) {
  MakeColliders();
  RaycastHit hit;
  for (auto _ : state) {
    // Normalising makes 100 a length in world units. The ray drops 30 while moving 9 along z,
    // crossing the board's plane at z = 19 after about 31.3 units.
    benchmark::DoNotOptimize(Physics::Raycast({{6.96f, 30, 10}, glm::normalize(glm::vec3(0, -1, 0.3f))}, 100, hit));
  }
  World::Get().Reset();
}
BENCHMARK(BM_Raycast300)->Unit(benchmark::kMicrosecond);

}  // namespace
