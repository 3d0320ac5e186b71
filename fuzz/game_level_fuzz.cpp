// A level file through the game itself: the bytes become Levels/1 of a scratch content
// folder, the real "Game" scene is loaded and its GameManager reads, parses and builds the
// board, swings the camera in and starts play. The board is then played to its end.
//
// Where the file keeps the lattice rules (the only boards the tile rule is defined on), the
// game must agree with the level tool's board model: the same tiles can leave at the start,
// and playing every free tile until nothing moves clears the board exactly when the solver
// says it can be cleared.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Scripts/puzzle/GameManager.h"
#include "Scripts/puzzle/GlobalData.h"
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
#include "levels/board.h"
#include "levels/level_file.h"
#include "levels/solver.h"
#include "levels/validate.h"
#include "scenes/GameScene.h"
#include "scenes/Scenes.h"

namespace {

namespace fs = std::filesystem;

constexpr float kStep = 1.0f / 15.0f;
constexpr int kMaxFrames = 4000;
// Beyond this a float position no longer lands probes on cell centres reliably.
constexpr int kMaxCoordinate = 500;
// The stand-in level 2, played when level 1 cannot be read.
constexpr const char* kLevel2 = R"({"positions":[0,0,2,1,1,1,-1,-1]})";

std::string g_root;

[[noreturn]] void Fail(const char* what, int detail = -1) {
  std::fprintf(stderr, "game_level fuzz: %s (%d)\n", what, detail);
  std::error_code ec;
  fs::remove_all(g_root, ec);  // abort skips the atexit clean-up
  std::abort();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Fail("cannot write the scratch content");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

uint64_t Fnv1a(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// The level the tile rule is defined on: lattice rules kept, facings 0..5, coordinates small
// enough for exact float positions. Only then do game and model have to agree.
bool ComparableWithModel(const levels::Level& level) {
  std::vector<levels::Position> cells;
  for (const levels::Cell& c : level.cells) {
    if (c.HasTile() && (c.rotation < 0 || c.rotation > 5)) return false;
    if (c.col < 0 || c.col > kMaxCoordinate || c.index < -kMaxCoordinate || c.index > kMaxCoordinate) return false;
    cells.push_back(c.position());
  }
  return levels::CheckLattice(cells).empty();
}

GameManager* RunUntilBoardIsPlayable() {
  engine::World::Get().LoadScene(kGameSceneName);
  for (int frame = 0; frame < 60; ++frame) {
    engine::RunFrame(kStep);
    GameManager* gm = GameManager::Instance();
    if (gm && gm->gameState != GameState::None) return gm;
  }
  return GameManager::Instance();
}

bool AnyTileBusy(const GameManager* gm) {
  for (const Hexagon* h : gm->hexagons)
    if (h->isMoving || h->isInvalidMoving) return true;
  return false;
}

// Taps every tile that can leave, as a player clearing the board would, until none can.
void PlayOut(GameManager* gm, int& frames) {
  while (frames < kMaxFrames && gm->gameState == GameState::Play) {
    bool tapped = false;
    for (GridCell* cell : gm->gridCells) {
      Hexagon* tile = cell->Hexagon();
      if (tile && !tile->isCompleted && !tile->isInvalidMoving && tile->CanMove()) {
        gm->OnTouchGridCell(cell);
        tapped = true;
      }
    }
    do {
      engine::RunFrame(kStep);
      ++frames;
    } while (frames < kMaxFrames && AnyTileBusy(gm));
    if (!tapped) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Log::SetConsole(std::getenv("HEXODUS_FUZZ_LOG") != nullptr);
  const char* base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string dir = std::string(base) + "/hexodus-level-fuzz-XXXXXX";
  if (!mkdtemp(dir.data())) Fail("cannot create a temporary folder");
  g_root = dir;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  });
  fs::create_directories(g_root + "/Resources/Levels");
  WriteFile(g_root + "/Resources/Levels/total", "2\n");
  WriteFile(g_root + "/Resources/Levels/2.json", kLevel2);
  engine::Resources::SetContentRoot(g_root);
  // The level's analytics and anything else the game saves stay in the scratch folder, never
  // in the user's own data folder.
  engine::Paths::SetDataDir(g_root + "/data");

  engine::InitEngine();
  engine::Application::set_headless(true);
  engine::World::Get().RegisterScene("FuzzBoot", [](engine::Scene& s) { BuildGlobalData(s); });
  RegisterGameScene();
  engine::World::Get().LoadSceneNow("FuzzBoot");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const uint64_t h = Fnv1a(data, size);
  WriteFile(g_root + "/Resources/Levels/1.json", text);

  engine::Prefs::DeleteAll();
  const bool tutorial = h % 4 == 0;  // level 1 as the guided first level, now and then
  if (!tutorial) UserData::SetTutorialCompleted();

  GameManager* gm = RunUntilBoardIsPlayable();
  if (!gm) Fail("the Game scene has no GameManager");
  if (gm->levelNumber != 1) Fail("the first level played is not level 1", gm->levelNumber);
  if (gm->gameState == GameState::None) Fail("the board never became playable");

  levels::Level level;
  // Only a file the game itself read (not the stand-in it plays for a broken one).
  const std::optional<LevelData> read = GlobalData::LoadLevel(1, nullptr);
  const bool compare = !tutorial && read && levels::ParseLevel(text, &level, nullptr) &&
                       read->positions.size() == level.cells.size() * 4 && ComparableWithModel(level);
  if (compare) {
    if (gm->gridCells.size() != level.cells.size()) Fail("the game built another number of cells", static_cast<int>(gm->gridCells.size()));
    levels::Board board(level);
    for (size_t i = 0; i < level.cells.size(); ++i) {
      Hexagon* tile = gm->gridCells[i]->Hexagon();
      if (level.cells[i].HasTile() != (tile != nullptr)) Fail("a cell's tile differs from the file", static_cast<int>(i));
    }
    for (size_t i = 0; i < level.cells.size(); ++i) {
      Hexagon* tile = gm->gridCells[i]->Hexagon();
      if (tile && tile->CanMove() != board.CanMove(static_cast<int>(i)))
        Fail("the game and the board model disagree on whether a tile can leave", static_cast<int>(i));
    }
  }

  // A tap anywhere on the screen goes through the real pointer path.
  engine::Input::SimulateTap({static_cast<float>(h >> 8 & 1023) / 1023.0f * engine::Screen::width,
                              static_cast<float>(h >> 18 & 1023) / 1023.0f * engine::Screen::height});
  engine::RunFrame(kStep);

  int frames = 0;
  if (tutorial) {
    while (frames < 400 && gm->gameState == GameState::Play) {
      if (GridCell* cell = gm->tutorialGridCell) gm->OnTouchGridCell(cell);
      engine::RunFrame(kStep);
      ++frames;
    }
  } else {
    PlayOut(gm, frames);
  }

  if (compare && frames < kMaxFrames) {
    const levels::Solution solution = levels::Solve(level);
    const bool won = gm->gameState == GameState::End;
    if (solution.solvable != won) Fail("the game's outcome differs from the solver's", solution.solvable);
    int left = 0;
    for (const Hexagon* t : gm->hexagons) left += !t->isCompleted;
    if (!solution.solvable && left != static_cast<int>(solution.stuck.size()))
      Fail("the game is stuck on another number of tiles than the solver", left);
  }
  // The win routine, the end screen and its counting.
  for (int i = 0; i < 60; ++i) engine::RunFrame(kStep);
  return 0;
}
