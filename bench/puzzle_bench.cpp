// The puzzle core on the largest board (9 columns of 11 cells, 99 tiles):
//   CanMoveWorstCase   a tile looking over ten cells of gone tiles to the edge   goal < 5 us
//   BuildLevel         read, parse and instantiate the 99-cell level              goal < 1 ms
//   FrameWith20InFlight one headless frame while 20 of the 99 tiles hop           goal < 100 us
//   LoadAndTeardownBoard/N  build and tear down a board of N cells (1,000, 10,000: the most a
//                        level file may hold)                                    goal < 1 s each
//   CatalogueWithHugeCount  the catalogue's set-up when "Levels/total" says 2147483647 but two
//                        level files exist                                      goal < 1 s, < 50 MB
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Scripts/puzzle/GameManager.h"
#include "Scripts/puzzle/GlobalData.h"
#include "Scripts/puzzle/GridCell.h"
#include "Scripts/puzzle/Hexagon.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/screen.h"
#include "engine/storage.h"
#include "scenes/GameScene.h"
#include "scenes/Scenes.h"

namespace {

constexpr int kColumns = 9;
constexpr int kCellsPerColumn = 11;

// Every tile faces up its column (+z), so the top tile of a column can always leave and the
// next one follows once the way has cleared.
std::string LargestLevel() {
  std::string s = "{\"positions\": [";
  for (int col = 0; col < kColumns; ++col)
    for (int i = 0; i < kCellsPerColumn; ++i) {
      if (col || i) s += ", ";
      s += std::to_string(col) + ", " + std::to_string(2 * i + col % 2) + ", " + std::to_string(col % 5) + ", 0";
    }
  return s + "]}";
}

// N cells in columns of 100, every tile facing up its column.
std::string BoardOfCells(int cells) {
  std::string s = "{\"positions\": [";
  for (int n = 0; n < cells; ++n) {
    const int col = n / 100, i = n % 100;
    if (n) s += ", ";
    s += std::to_string(col) + ", " + std::to_string(2 * i + col % 2) + ", " + std::to_string(col % 5) + ", 0";
  }
  return s + "]}";
}

int g_boardLevel = 1;  // the level the "BenchBoard" scene builds

// A world with the largest board in play: content in a temporary folder, the store in memory,
// only the catalogue as persistent manager (no audio, popups or ads).
class BenchWorld {
 public:
  static BenchWorld& Get() {
    static BenchWorld* w = new BenchWorld();
    return *w;
  }

  GameManager* StartBoard() {
    engine::World::Get().Reset();
    engine::World::Get().LoadScene("BenchBoot");
    engine::RunHeadless(600, 1.0f / 60.0f, [] {
      GameManager* gm = GameManager::Instance();
      return gm && gm->gameState == GameState::Play;
    });
    return GameManager::Instance();
  }

 private:
  BenchWorld() {
    engine::Log::SetConsole(false);
    engine::InitEngine();
    char pattern[] = "/tmp/hexodus-bench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    static std::string folder = root.string();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    std::filesystem::create_directories(root / "Resources" / "Levels");
    std::ofstream(root / "Resources" / "Levels" / "1.json") << LargestLevel();
    std::ofstream(root / "Resources" / "Levels" / "2.json") << LargestLevel();
    std::ofstream(root / "Resources" / "Levels" / "total") << "2";
    // Boards beyond the count, read only by the board benchmarks.
    std::ofstream(root / "Resources" / "Levels" / "1000.json") << BoardOfCells(1000);
    std::ofstream(root / "Resources" / "Levels" / "10000.json") << BoardOfCells(10000);
    engine::Resources::SetContentRoot(root.string());
    engine::Prefs::SetInt("is_tutorial_completed", 1);  // the store stays in memory
    engine::Screen::width = 1080;
    engine::Screen::height = 1920;
    RegisterScenes();
    engine::World::Get().RegisterScene("BenchBoot", [](engine::Scene& s) {
      BuildGlobalData(s);
      engine::World::Get().LoadScene(kGameSceneName);
    });
    // The board build alone: a controller with the board parent and the templates.
    engine::World::Get().RegisterScene("BenchBoard", [](engine::Scene& s) {
      auto* gm = s.CreateGameObject("GameManager")->AddComponent<GameManager>();
      gm->gridParent = s.CreateGameObject("Board")->transform();
      gm->gridCellPrefab = GridCellTemplate();
      gm->hexagonPrefab = HexagonTemplate();
      gm->levelNumber = g_boardLevel;
    });
    engine::World::Get().RegisterScene("BenchEmpty", [](engine::Scene&) {});
    contentRoot = root.string();
  }

 public:
  std::string contentRoot;
};

void CanMoveWorstCase(benchmark::State& state) {
  GameManager* gm = BenchWorld::Get().StartBoard();
  // The bottom tile of column 0 looks up over ten cells whose tiles have all left.
  Hexagon* bottom = gm->hexagons.front();
  for (Hexagon* h : gm->hexagons)
    if (h != bottom) h->isCompleted = true;
  bool free = false;
  for (auto _ : state) {
    free = bottom->CanMove();
    benchmark::DoNotOptimize(free);
  }
  if (!free) state.SkipWithError("the worst-case tile should be free to leave");
  state.SetLabel("goal < 5 us");
}
BENCHMARK(CanMoveWorstCase)->Unit(benchmark::kMicrosecond);

void BuildLevel(benchmark::State& state) {
  BenchWorld::Get();
  engine::World& world = engine::World::Get();
  world.Reset();
  for (auto _ : state) {
    state.PauseTiming();
    world.LoadSceneNow("BenchEmpty");
    engine::RunFrame(0.0f);  // frees the previous board
    world.LoadSceneNow("BenchBoard");
    GameManager* gm = GameManager::Instance();
    state.ResumeTiming();
    gm->CreateLevel();
    benchmark::DoNotOptimize(gm->hexagons.data());
  }
  if (!GameManager::Instance() || GameManager::Instance()->hexagons.size() != 99u)
    state.SkipWithError("the board should hold 99 tiles");
  state.SetLabel("goal < 1 ms");
}
BENCHMARK(BuildLevel)->Unit(benchmark::kMicrosecond);

void FrameWith20InFlight(benchmark::State& state) {
  GameManager* gm = BenchWorld::Get().StartBoard();
  std::vector<glm::vec3> home;
  for (Hexagon* h : gm->hexagons) home.push_back(h->transform()->position());
  // Tiles that have left come back to their cells, and resting tiles are tapped (those with a
  // free way leave, the others bounce), so that 20 are always hopping.
  auto keepTwentyInFlight = [&] {
    int inFlight = 0;
    for (size_t i = 0; i < gm->hexagons.size(); ++i) {
      Hexagon* h = gm->hexagons[i];
      if (h->isMoving || h->isInvalidMoving) {
        ++inFlight;
      } else if (h->isCompleted) {
        h->isCompleted = false;
        h->gameObject()->SetActive(true);
        h->transform()->set_localScale(glm::vec3(1.0f));
        h->transform()->set_position(home[i]);
      }
    }
    // Leaving tiles first: they probe the way and hop off the edge.
    for (Hexagon* h : gm->hexagons) {
      if (inFlight >= 20) break;
      if (!h->isCompleted && !h->isInvalidMoving && h->CanMove()) {
        h->OnTouchMove();
        ++inFlight;
      }
    }
    for (Hexagon* h : gm->hexagons) {
      if (inFlight >= 20) break;
      if (!h->isCompleted && !h->isInvalidMoving) {
        h->OnTouchMove();
        ++inFlight;
      }
    }
    return inFlight;
  };
  keepTwentyInFlight();
  int inFlight = 0;
  for (auto _ : state) {
    state.PauseTiming();
    inFlight = keepTwentyInFlight();
    state.ResumeTiming();
    engine::RunFrame(1.0f / 60.0f);
  }
  if (inFlight != 20 || gm != GameManager::Instance() || gm->gameState != GameState::Play)
    state.SkipWithError(("20 tiles should stay in flight on a board in play: " + std::to_string(inFlight) + " state " + std::to_string(static_cast<int>(gm->gameState))).c_str());
  state.SetLabel("goal < 100 us");
}
BENCHMARK(FrameWith20InFlight)->Unit(benchmark::kMicrosecond);

double Millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Load: read, parse and instantiate; teardown: the scene load that destroys the board and the
// frame that frees it.
void LoadAndTeardownBoard(benchmark::State& state) {
  BenchWorld::Get();
  engine::World& world = engine::World::Get();
  world.Reset();
  const int cells = static_cast<int>(state.range(0));
  g_boardLevel = cells;
  double worstLoad = 0, worstTeardown = 0;
  size_t built = 0;
  for (auto _ : state) {
    world.LoadSceneNow("BenchBoard");
    GameManager* gm = GameManager::Instance();
    auto t0 = std::chrono::steady_clock::now();
    gm->CreateLevel();
    auto t1 = std::chrono::steady_clock::now();
    built = gm->gridCells.size();
    world.LoadSceneNow("BenchEmpty");
    engine::RunFrame(0.0f);
    auto t2 = std::chrono::steady_clock::now();
    worstLoad = std::max(worstLoad, Millis(t1 - t0));
    worstTeardown = std::max(worstTeardown, Millis(t2 - t1));
  }
  g_boardLevel = 1;
  if (built != static_cast<size_t>(cells)) state.SkipWithError("the board lacks cells");
  state.counters["load_ms"] = worstLoad;
  state.counters["teardown_ms"] = worstTeardown;
  state.SetLabel("goal < 1 s each");
}
BENCHMARK(LoadAndTeardownBoard)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void CatalogueWithHugeCount(benchmark::State& state) {
  BenchWorld& bench = BenchWorld::Get();
  engine::World& world = engine::World::Get();
  const std::filesystem::path total = std::filesystem::path(bench.contentRoot) / "Resources" / "Levels" / "total";
  std::ofstream(total) << "2147483647";
  double worst = 0;
  const long before = PeakKb();
  int counted = 0;
  for (auto _ : state) {
    world.Reset();
    auto t0 = std::chrono::steady_clock::now();
    auto* data = world.persistentScene()->CreateGameObject("GlobalData")->AddComponent<GlobalData>();
    worst = std::max(worst, Millis(std::chrono::steady_clock::now() - t0));
    counted = data->totalLevel;
  }
  world.Reset();
  std::ofstream(total) << "2";
  if (counted != 2) state.SkipWithError("the count should be replaced by the two level files present");
  state.counters["setup_ms"] = worst;
  state.counters["extra_peak_MB"] = static_cast<double>(PeakKb() - before) / 1024.0;
  state.SetLabel("goal < 1 s, < 50 MB");
}
BENCHMARK(CatalogueWithHugeCount)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
