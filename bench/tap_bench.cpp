// The tap path, as the player feels it: a pointer-up delivered in a frame's input phase (where
// the window feeds it) must start the tile's first hop in that frame or the next one. Counted
// in frames on the real "Game" scene with a full 99-tile board; the time per iteration is
// the cost of the pointer-up frame and the frames up to the hop.
//
// Counters: frames_max (0: the hop shows at the end of the pointer-up frame), frames_mean,
// missed (pointer-ups that reached no tile; must be 0).
#include <algorithm>
#include <optional>

#include <benchmark/benchmark.h>

#include "Scripts/puzzle/GameManager.h"
#include "Scripts/puzzle/GridCell.h"
#include "Scripts/puzzle/Hexagon.h"
#include "Scripts/support/UserData.h"
#include "engine/app.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/screen.h"
#include "engine/storage.h"
#include "scenes/GameScene.h"
#include "scenes/Scenes.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kLevel = 200;          // a full board of 99 tiles
constexpr int kGiveUpFrames = 30;    // half a second without a hop is a miss

std::optional<glm::vec2> g_pendingTap;

GameManager* LoadBoard() {
  engine::World::Get().LoadScene(kGameSceneName);
  for (int i = 0; i < 600; ++i) {
    engine::RunFrame(kStep);
    GameManager* gm = GameManager::Instance();
    if (gm && gm->gameState == GameState::Play) return gm;
  }
  return nullptr;
}

Hexagon* FreeTile(GameManager* gm, GridCell** cellOut) {
  for (GridCell* cell : gm->gridCells) {
    Hexagon* tile = cell->Hexagon();
    if (tile && !tile->isCompleted && !tile->isInvalidMoving && tile->CanMove()) {
      *cellOut = cell;
      return tile;
    }
  }
  return nullptr;
}

void BM_TapToFirstHopFrames(benchmark::State& state) {
  engine::Log::SetConsole(false);
  engine::InitEngine();
  engine::World::Get().Reset();
  engine::Application::set_headless(true);
  engine::Resources::SetContentRoot(HEXODUS_SOURCE_DIR "/content");
  engine::KeyValueStore::Get().Close();  // in memory: the player's real save is never touched
  engine::Prefs::DeleteAll();
  UserData::SetTutorialCompleted();
  UserData::UpdateHighestCompletedLevelIfNeed(kLevel - 1);
  engine::Screen::width = 1080;
  engine::Screen::height = 1920;
  // The pointer-up arrives in the input phase of a frame, as the window delivers it.
  engine::SetFrameHooks({[] {
                           if (g_pendingTap) engine::Input::SimulateTap(*g_pendingTap);
                           g_pendingTap.reset();
                         },
                         nullptr});
  engine::World::Get().RegisterScene("TapBenchBoot", [](engine::Scene& s) { BuildGlobalData(s); });
  RegisterGameScene();
  engine::World::Get().LoadSceneNow("TapBenchBoot");

  GameManager* gm = LoadBoard();
  if (!gm || !gm->camera3D) {
    state.SkipWithError("the Game scene did not become playable");
    engine::SetFrameHooks({});
    return;
  }

  int worst = 0;
  long total = 0;
  long taps = 0;
  int missed = 0;
  for (auto _ : state) {
    GridCell* cell = nullptr;
    Hexagon* tile = FreeTile(gm, &cell);
    if (!tile) {
      state.PauseTiming();
      gm = LoadBoard();
      tile = gm ? FreeTile(gm, &cell) : nullptr;
      state.ResumeTiming();
      if (!tile) {
        state.SkipWithError("no tile can be tapped on a fresh board");
        break;
      }
    }
    const glm::vec3 rest = tile->transform()->position();
    const glm::vec3 screen = gm->camera3D->WorldToScreenPoint(cell->transform()->position());
    g_pendingTap = glm::vec2(screen.x, screen.y);

    int frame = 0;
    bool hopped = false;
    for (; frame < kGiveUpFrames; ++frame) {
      engine::RunFrame(kStep);
      if (tile->transform()->position() != rest) {
        hopped = true;
        break;
      }
    }
    if (!hopped) {
      ++missed;
      frame = kGiveUpFrames;
    }
    worst = std::max(worst, frame);
    total += frame;
    ++taps;
  }
  state.counters["frames_max"] = worst;
  state.counters["frames_mean"] = taps ? static_cast<double>(total) / static_cast<double>(taps) : 0.0;
  state.counters["missed"] = missed;
  engine::SetFrameHooks({});
  engine::World::Get().Reset();
}
BENCHMARK(BM_TapToFirstHopFrames)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
