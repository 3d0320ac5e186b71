/*
 * Runs one level from scene load to end screen. Start picks the level, builds the board and starts
 * the camera swing, after which StartGame opens play. Taps from the player and from the video's
 * solve meet in OnTouchGridCell, and EndGame stores the result once and leaves the screens to a
 * coroutine. A cell's index in gridCells is its id throughout: it follows the order of the level
 * file and is what the saves, the tutorial steps and the solver's taps refer to. A replay reloads
 * the scene instead of resetting this object.
 */
#include "Scripts/puzzle/GameManager.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "Scripts/support/Analytics.h"
#include "Scripts/puzzle/Common.h"
#include "Scripts/screens/EndScreen.h"
#include "Scripts/puzzle/GlobalData.h"
#include "Scripts/puzzle/GridCell.h"
#include "Scripts/puzzle/Hexagon.h"
#include "Scripts/puzzle/LevelSave.h"
#include "Scripts/screens/MultiScreenManager.h"
#include "Scripts/screens/PlayScreen.h"
#include "Scripts/support/SettingUtils.h"
#include "Scripts/screens/UIManager.h"
#include "Scripts/support/UserData.h"
#include "Scripts/support/VibrationUtils.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/storage.h"
#include "engine/tween.h"
#include "levels/solver.h"

// Static, so that the marker and the trial level survive a scene reload, which replaces the
// manager.
std::optional<ReplayLevelData> GameManager::replayLevelData;
std::optional<int> GameManager::trialLevel;

namespace {
// Tests start every case from an empty world; the replay slot must start empty too.
void HookReplayReset() {
  // Start runs on every scene load, but the hook must be added only once per process.
  static bool hooked = false;
  if (hooked) return;
  hooked = true;
  engine::World::Get().AddResetHook([] {
    GameManager::replayLevelData.reset();
    GameManager::trialLevel.reset();
  });
}
}  // namespace

// ---------------------------------------------------------------- start sequence

void GameManager::Start() {
  HookReplayReset();
  VibrationUtils::Init();
  ChooseLevel();
  // Depends on the level number chosen just before; CreateLevel may still switch the tutorial off
  // if the board does not suit it.
  isTutorial = !UserData::IsTutorialCompleted() && levelNumber == 1;
  SetBgColor();
  if (playScreen) playScreen->Hide();
  CreateLevel();
  StartGameEffect();
}

void GameManager::ChooseLevel() {
  GlobalData* data = GlobalData::Instance();
  if (!data) engine::Log::Error("The level catalogue (GlobalData) is missing; playing level 1");
  const int highest = UserData::GetHighestCompletedLevel();
  // A missing catalogue counts as zero levels, so the choice falls through to the last branch:
  // level 1, flagged as random, which keeps a win from moving the stored progress.
  const int total = data ? data->totalLevel : 0;
  if (trialLevel) {
    isTrialLevel = true;
    isRandomLevel = false;
    levelNumber = *trialLevel;
    engine::Log::InfoFormat("Level {0} is played once; the stored progress stays as it is", levelNumber);
  } else if (highest < total && !isRandomLevel) {
    // With 50 levels in the catalogue, 49 completed leads to level 50, and 50 completed leads to a
    // random one.
    levelNumber = highest + 1;
  } else {
    isRandomLevel = true;
    levelNumber = data ? data->GetRandomLevel() : 1;
  }
}

void GameManager::SetBgColor() {
  if (!background2D || bgColors.empty()) return;
  const int n = static_cast<int>(bgColors.size());
  // Four levels share a colour: with 3 colours, levels 1 to 4 use index 0, 5 to 8 use index 1, and
  // 13 wraps round to 0. The second modulo is for level numbers below 1, because a C++ remainder
  // keeps the dividend's sign: -1 % 3 is -1, and adding 3 makes it 2.
  const int i = (((levelNumber - 1) / 4) % n + n) % n;
  background2D->color = bgColors[static_cast<size_t>(i)];
}

std::optional<float> GameManager::ZoomMultiplierFor(int maxCol) {
  // In 64 bits: an empty or absurd board must not overflow.
  const int64_t spare = int64_t{8} - maxCol;
  // Wider than the nine columns the view is made for: zoom out until every column shows.
  if (spare < 0) return static_cast<float>(9.0 / (static_cast<double>(maxCol) + 1.0));
  // Exactly nine columns (maxCol 8) fit as they are; nullopt tells the caller to leave the
  // multiplier alone.
  if (spare < 1) return std::nullopt;
  // Each spare column zooms in by 5 percent: maxCol 5 leaves 3 spare and gives 1.15. From maxCol 3
  // downwards the result stays at 1.25.
  return std::clamp(1.0f + 0.05f * static_cast<float>(std::min<int64_t>(spare, 100)), 1.0f, 1.25f);
}

// Reports through sourceLevel whose file the board came from, so that CreateLevel can name the
// right file in its errors while levelNumber keeps the player's level.
LevelData GameManager::LoadLevelOrFallback(int& sourceLevel) {
  sourceLevel = levelNumber;
  std::string reason;
  if (std::optional<LevelData> data = GlobalData::LoadLevel(levelNumber, &reason)) return *data;

  // A broken file must not strand the player: play the first readable level's board under
  // this level's number, so that winning it still moves the progress on.
  const GlobalData* catalogue = GlobalData::Instance();
  // Level 1 is a candidate even with no catalogue or an empty one, unless it is itself the level
  // that failed.
  const int total = catalogue ? catalogue->totalLevel : 1;
  for (int candidate = 1; candidate <= std::max(1, total); ++candidate) {
    if (candidate == levelNumber) continue;
    if (std::optional<LevelData> data = GlobalData::LoadLevel(candidate, nullptr)) {
      engine::Log::ErrorFormat("Level file {0} cannot be used: {1}; playing the board of level {2} instead",
                               GlobalData::LevelPath(levelNumber), reason, candidate);
      isTutorial = false;  // the tutorial's steps belong to level 1's own board
      sourceLevel = candidate;
      return *data;
    }
  }
  engine::Log::ErrorFormat("Level file {0} cannot be used: {1}; no level file can be read, the board is empty",
                           GlobalData::LevelPath(levelNumber), reason);
  isTutorial = false;
  return {};
}

void GameManager::CreateLevel() {
  if (!gridCellPrefab || !hexagonPrefab || !gridParent) {
    engine::Log::Error("The Game scene lacks the board parent or the cell and tile templates; no board is built");
    return;
  }
  int sourceLevel = levelNumber;
  const LevelData data = LoadLevelOrFallback(sourceLevel);
  const std::vector<int>& p = data.positions;
  // Only whole groups of four are used: 10 values give 8 usable ones, which is two cells.
  const size_t usable = p.size() - p.size() % 4;
  if (usable != p.size())
    engine::Log::ErrorFormat("Level file {0}: \"positions\" holds {1} values, not a multiple of 4; the last {2} are ignored",
                             GlobalData::LevelPath(sourceLevel), p.size(), p.size() - usable);

  // The bounds start at the opposite extremes, so the first cell sets both ends of each range.
  int maxCol = std::numeric_limits<int>::min();
  float minX = std::numeric_limits<float>::max(), minZ = minX;
  float maxX = -std::numeric_limits<float>::max(), maxZ = maxX;
  gridCells.reserve(usable / 4);
  for (size_t i = 0; i < usable; i += 4) {
    const int col = p[i], index = p[i + 1], color = p[i + 2], rotation = p[i + 3];
    GridCell* cell = engine::Instantiate(gridCellPrefab, gridParent);
    cell->SetPos(col, index);
    gridCells.push_back(cell);
    // A negative colour means a cell without a tile. The cell has still been added to gridCells,
    // so group n of the file is always cell n.
    if (color >= 0) {
      Hexagon* tile = engine::Instantiate(hexagonPrefab, nullptr);
      tile->SetColor(color);
      tile->SetRotation(rotation);
      cell->SetHexagon(tile);
      hexagons.push_back(tile);
    }
    const glm::vec3 local = cell->transform()->localPosition();
    maxCol = std::max(maxCol, col);
    minX = std::min(minX, local.x);
    maxX = std::max(maxX, local.x);
    minZ = std::min(minZ, local.z);
    maxZ = std::max(maxZ, local.z);
  }
  if (!gridCells.empty()) {
    // Centres the board on the parent's origin: cells from x 0 to 6 shift it by -3.
    gridParent->Translate({-(minX + maxX) / 2.0f, 0.0f, -(minZ + maxZ) / 2.0f});
    if (multiScreenManager)
      if (std::optional<float> zoom = ZoomMultiplierFor(maxCol)) multiScreenManager->multiplier = *zoom;
  }
  // The tiles are placed in a second pass, because the cells' world positions are final only after
  // the parent has moved.
  for (GridCell* cell : gridCells)
    if (Hexagon* tile = cell->Hexagon())
      tile->transform()->set_position(cell->transform()->position() + glm::vec3(0.0f, Constants::TileLift, 0.0f));

  if (isTutorial && !TutorialFitsBoard()) {
    engine::Log::Error("Level 1 has fewer than 7 cells for the tutorial; it is played without the tutorial");
    isTutorial = false;
  }
  // The order matters here: the tutorial flag must be settled before SavesProgress reads it, and
  // levelPositions must be filled before ResumeSavedState passes it on.
  levelPositions.assign(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(usable));
  if (SavesProgress() && SettingUtils::IsAutoSave()) ResumeSavedState();
}

// Gate for resuming and for every save during play. A random or tutorial level is not kept
// halfway.
bool GameManager::SavesProgress() const {
  return !isRandomLevel && !isTutorial && levelNumber > 0 && StoresProgress();
}

void GameManager::ResumeSavedState() {
  const std::optional<std::vector<bool>> left = LevelSave::Load(levelNumber, levelPositions);
  if (!left) return;
  int resumed = 0;
  for (size_t id = 0; id < gridCells.size() && id < left->size(); ++id) {
    Hexagon* tile = gridCells[id]->Hexagon();
    if (!tile || !(*left)[id]) continue;
    // Marked as gone directly and not through OnTouchGridCell, so resuming counts no taps and
    // writes no save.
    tile->isCompleted = true;
    tile->gameObject()->SetActive(false);
    ++resumed;
  }
  bumpCount = LevelSave::LoadBumps();
  solvedByVideo = LevelSave::LoadHinted();
  engine::Log::InfoFormat("Level {0} resumes from its saved state: {1} tiles had left, {2} bumps so far", levelNumber,
                          resumed, bumpCount);
}

std::vector<bool> GameManager::LeftCells() const {
  // A cell without a tile stays false, which keeps the positions in the list equal to the cell
  // ids.
  std::vector<bool> left(gridCells.size(), false);
  for (size_t id = 0; id < gridCells.size(); ++id)
    if (const Hexagon* tile = gridCells[id]->Hexagon()) left[id] = tile->isCompleted;
  return left;
}

void GameManager::SaveLeft(int cell) {
  if (!SavesProgress() || !SettingUtils::IsAutoSave()) return;
  const std::vector<bool> left = LeftCells();
  engine::Log::InfoFormat("Level {0}: the tile of cell {1} has left; saving", levelNumber, cell);
  // The first save of a level writes its whole state; later ones update only what changed. The
  // snapshot already includes this tile, since its flag was set before the call.
  if (LevelSave::Holds(levelNumber)) LevelSave::StoreLeft(cell, left);
  else LevelSave::Begin(levelNumber, levelPositions, left, bumpCount, solvedByVideo);
}

void GameManager::SavePlay(bool hinted) {
  // Once the level has ended its save has been cleared where progress is stored, and a late bump
  // must not create it again.
  if (!SavesProgress() || !SettingUtils::IsAutoSave() || gameState == GameState::End) return;
  if (!LevelSave::Holds(levelNumber)) {
    LevelSave::Begin(levelNumber, levelPositions, LeftCells(), bumpCount, solvedByVideo);
  } else if (hinted) {
    LevelSave::StoreHinted();
  } else {
    LevelSave::StoreBumps(bumpCount);
  }
}

void GameManager::OnTileBumped() {
  // Counted before SavePlay, which stores the current total.
  ++bumpCount;
  SavePlay(false);
  // The rule in words, once per install, while the board is in play (not on the guided
  // tutorial, which has its own lines).
  if (isTutorial || gameState != GameState::Play || !playScreen || UserData::IsBumpTipShown()) return;
  UserData::SetBumpTipShown();
  engine::Log::Info("First bump of this install: showing the tip");
  playScreen->ShowLine(BumpTipText, TipSeconds);
}

bool GameManager::TutorialFitsBoard() const {
  for (int p : TutorialSteps)
    if (p >= static_cast<int>(gridCells.size())) return false;
  return true;
}

void GameManager::StartGameEffect() {
  // Without a camera to swing, play starts at once; otherwise StartGame would never be called.
  if (!cameraRoot) {
    StartGame();
    return;
  }
  // The scene's own angles are the goal of the swing, so they are read before the start angles
  // overwrite them.
  const glm::vec3 rest = cameraRoot->localEulerAngles();
  cameraRoot->set_localEulerAngles(SwingStartAngles);
  engine::tween::LocalRotate(cameraRoot, rest, SwingDuration).OnComplete([this] { StartGame(); });
}

void GameManager::StartGame() {
  // Taps count during the swing too, so the board may already be cleared: an ended level must
  // not be played (and won) again.
  if (gameState == GameState::None) {
    gameState = GameState::Play;
    // The clock starts after the swing, so the time reported at the end of the level leaves the
    // swing out.
    playStartTime = engine::Time::time;
    if (!isRandomLevel) Analytics::LevelStart(levelNumber, static_cast<int>(hexagons.size()));
  }
  if (playScreen) playScreen->Show();
  if (isTutorial) engine::StartRoutine(this, Tutorial());
  // Taking tiles off never blocks another, so a board that can be cleared now can be
  // cleared from any later position: one solve decides the hint for the whole level.
  hasSolution = levels::Solve(LiveBoard()).solvable;
  if (!hasSolution && !isTutorial)
    engine::Log::ErrorFormat("Level {0} has no tap order that clears it; the video solve is not offered", levelNumber);
  // Refreshed only now, because CanOfferSolve needs both the Play state and the result of the
  // solve above.
  if (playScreen) playScreen->UpdateHintButton();
  if (hexagons.empty()) {
    // No tile would ever call the win check, and a replay loads the same board: do not strand
    // the player on it.
    engine::Log::ErrorFormat("Level {0} has no tiles; it counts as won", levelNumber);
    EndGame(true);
  } else if (IsCompleted()) {
    // Resumed after the last tile had left but before the win was recorded.
    EndGame(true);
  }
}

// ---------------------------------------------------------------- taps

void GameManager::OnPointerUp() {
  if (!camera3D) return;
  const engine::Ray ray = camera3D->ScreenPointToRay(engine::Input::mousePosition());
  engine::RaycastHit hit;
  // The layer mask lets the ray meet only the tap colliders, so other colliders on the board
  // cannot catch the tap.
  if (!engine::Physics::Raycast(ray, Constants::TapRayLength, hit, engine::Physics::LayerBit(Constants::TileTapLayer)) ||
      !hit.collider)
    return;
  GridCell* cell = hit.collider->GetComponent<GridCell>();
  if (!cell || isSolving) return;  // the video's solve has the board
  // In the tutorial only the cell under the hand responds. Between two steps tutorialGridCell is
  // null, so no cell matches and the tap is dropped.
  if (!isTutorial || cell == tutorialGridCell) OnTouchGridCell(cell);
}

void GameManager::OnTouchGridCell(GridCell* gridCell) {
  // Set even when the cell turns out to have no tile: ShowHandAtGridCell waits for this flag, and
  // the tutorial would otherwise stop there.
  hasJustTouchGridCell = true;
  if (isTutorial) {
    HideHand();
    tutorialGridCell = nullptr;
  }
  if (!gridCell) return;
  Hexagon* tile = gridCell->Hexagon();
  if (!tile || tile->isCompleted) return;
  // Counts taps on standing tiles, bumps included, and also those made by the video's solve.
  ++tapCount;
  tile->OnTouchMove();
  // The flag is read right after the touch, so a tile that can leave is saved at the tap and not
  // when its flight ends. Quitting during the animation does not bring it back.
  if (tile->isCompleted) {
    const auto at = std::find(gridCells.begin(), gridCells.end(), gridCell);
    if (at != gridCells.end()) SaveLeft(static_cast<int>(at - gridCells.begin()));
  }
}

// ---------------------------------------------------------------- end of level

bool GameManager::IsCompleted() const {
  // True for a board without tiles as well. A tile is marked completed while it may still be
  // flying, so this can hold before the last one has landed.
  return std::all_of(hexagons.begin(), hexagons.end(), [](const Hexagon* h) { return h->isCompleted; });
}

void GameManager::CheckWin() {
  if (IsCompleted()) EndGame(true);
}

bool GameManager::IsAllHexagonsMoveCompleted() const {
  return std::none_of(hexagons.begin(), hexagons.end(), [](const Hexagon* h) { return h->isMoving; });
}

void GameManager::EndGame(bool isWin) {
  // The first call decides; a repeated CheckWin returns here, so the score is added and the
  // routines are started once.
  if (gameState == GameState::End) return;
  gameState = GameState::End;
  if (playScreen) playScreen->UpdateHintButton();
  const bool stores = StoresProgress();
  // The end's writes in one commit: a crash never stores the score without the level, or
  // leaves a save of a level whose win was counted.
  engine::KeyValueStore::Batch batch;
  if (isTutorial && stores) UserData::SetTutorialCompleted();
  if (!isRandomLevel && stores) {
    Analytics::GameEnd(levelNumber, isWin ? "win" : "lose");
    Analytics::LevelEnd(levelNumber, isWin ? "win" : "lose", bumpCount, tapCount,
                        engine::Time::time - playStartTime, isWin ? GetStars() : 0, isSolving);
  }
  if (isWin) {
    replayLevelData.reset();
    // Counts the whole board, including tiles that had left before a resume, so an interrupted
    // level earns as much as one played in one go.
    score = ScorePerTile * static_cast<int>(hexagons.size());
    if (stores) {
      UserData::IncreaseTotalScore(score);
      if (!isRandomLevel) {
        UserData::UpdateHighestCompletedLevelIfNeed(levelNumber);
        // A first clear sets the best; only beating an earlier best is news.
        const int before = UserData::UpdateBestStarsIfNeed(levelNumber, GetStars());
        isNewBest = before > 0 && GetStars() > before;
      }
      LevelSave::Clear();
    } else {
      trialLevel.reset();  // played once: the next level is the player's own again
    }
    engine::StartRoutine(this, WinCoroutine());
  } else {
    if (stores) LevelSave::Clear();  // a level that ended is not resumed
    SetReplayLevelData();
    engine::StartRoutine(this, LoseCoroutine());
  }
}

// ---------------------------------------------------------------- the video's solve

levels::Board GameManager::LiveBoard() const {
  // Cells are added in gridCells order, so the ids in the solver's answer can be used as indexes.
  // Tiles that have left are added first and removed afterwards, which keeps that numbering
  // intact.
  levels::Level level;
  level.cells.reserve(gridCells.size());
  for (const GridCell* cell : gridCells) {
    const Hexagon* tile = cell->Hexagon();
    level.cells.push_back({cell->Col(), cell->Index(), tile ? tile->color : levels::kEmpty,
                           tile ? tile->rotation : levels::kEmpty});
  }
  levels::Board board(level);
  for (size_t id = 0; id < gridCells.size(); ++id)
    if (const Hexagon* tile = gridCells[id]->Hexagon(); tile && tile->isCompleted) board.Remove(static_cast<int>(id));
  return board;
}

bool GameManager::CanOfferSolve() const {
  // The last condition covers the moment after the final tap, when every tile is marked as gone
  // but the state is still Play.
  return gameState == GameState::Play && !isSolving && !isTutorial && hasSolution && !IsCompleted();
}

void GameManager::SolveByVideo() {
  if (!CanOfferSolve()) {
    engine::Log::Info("The video solve is not started: the level is not in play or is already being solved");
    return;
  }
  // Solved afresh from the present position, because the taps must fit the tiles that still stand;
  // hasSolution only says that a way exists.
  levels::Solution solution = levels::Solve(LiveBoard());
  if (!solution.solvable) {
    engine::Log::ErrorFormat("Level {0}: no tap order clears the board from here; the video solve stops", levelNumber);
    hasSolution = false;
    if (playScreen) playScreen->UpdateHintButton();
    return;
  }
  // Set before the coroutine begins to wait, so from here on OnPointerUp ignores the player's taps
  // and a second call is refused. The save comes after solvedByVideo, which a newly begun save
  // stores as well.
  isSolving = true;
  solvedByVideo = true;
  SavePlay(true);
  if (playScreen) playScreen->UpdateHintButton();
  engine::StartRoutine(this, SolveCoroutine(std::move(solution.taps)));
}

// The taps are taken by value because the coroutine keeps its own copy across the waits; a
// reference to the caller's list would dangle after the first one.
engine::Routine GameManager::SolveCoroutine(std::vector<int> taps) {
  // The player sees the board clear: wait for the reward's popup to be gone first.
  engine::WaitUntil popupsClosed([] {
    UIManager* ui = UIManager::Instance();
    return !ui || !ui->IsShowingPopup();
  });
  co_await popupsClosed;
  for (int id : taps) {
    if (id < 0 || id >= static_cast<int>(gridCells.size())) continue;
    GridCell* cell = gridCells[static_cast<size_t>(id)];
    Hexagon* tile = cell->Hexagon();
    if (!tile || tile->isCompleted) continue;
    // A tile still jumping back from the player's bump takes no tap until it has landed.
    engine::WaitUntil landed([tile] { return !tile->isInvalidMoving; });
    co_await landed;
    OnTouchGridCell(cell);
    if (!tile->isCompleted)
      engine::Log::ErrorFormat("Level {0}: the solve's tap on cell {1} did not move its tile", levelNumber, id);
    co_await engine::Wait(SolveTapInterval);
  }
}

engine::Routine GameManager::WinCoroutine() {
  // The first tile to finish triggers the win; the others may still be leaving.
  // Named awaitables throughout: GCC 12 destroys a lambda temporary of a co_await twice.
  engine::WaitUntil allLanded([this] { return IsAllHexagonsMoveCompleted(); });
  // All tiles must have stopped before the message appears and the board's camera is switched off.
  co_await allLanded;
  if (SettingUtils::IsVibration()) VibrationUtils::Peek();
  if (playScreen) {
    playScreen->HideLine();
    playScreen->ShowBlinkMessage("COMPLETED");
    if (IsCleanClear()) playScreen->ShowPraise(PraiseText);
  }
  co_await engine::Wait(EndDelay);
  if (playScreen) playScreen->Hide();
  if (camera3D) camera3D->gameObject()->SetActive(false);
  if (endScreen) endScreen->Show(true);
}

engine::Routine GameManager::LoseCoroutine() {
  // Unlike a win, a loss does not wait for moving tiles, and it leaves camera3D on while switching
  // camera2D on.
  co_await engine::Wait(EndDelay);
  if (playScreen) playScreen->Hide();
  if (camera2D) camera2D->gameObject()->SetActive(true);
  if (endScreen) endScreen->Show(false);
}

void GameManager::ReloadCurrentScene() {
  engine::World& world = engine::World::Get();
  if (engine::Scene* scene = world.activeScene()) world.LoadScene(scene->buildIndex());
}

void GameManager::SetReplayLevelData() {
  // Makes sure that a world reset will clear the marker about to be set; repeated calls do
  // nothing.
  HookReplayReset();
  replayLevelData.emplace();
}

void GameManager::ReplayLevel() {
  // Cleared before the reload, or the new scene would resume the half-cleared board instead of
  // starting with a full one.
  if (StoresProgress()) LevelSave::Clear();
  SetReplayLevelData();
  ReloadCurrentScene();
}

// ---------------------------------------------------------------- tutorial

engine::Routine GameManager::Tutorial() {
  co_await engine::Wait(0.1f);
  // TutorialLines is read with the same index, so it needs an entry for every step.
  for (size_t step = 0; step < std::size(TutorialSteps); ++step) {
    // The line comes with the hand and stays until the next one replaces it.
    if (playScreen) playScreen->ShowLine(TutorialLines[step]);
    co_await ShowHandAtGridCell(TutorialSteps[step]);
    co_await engine::Wait(0.1f);
  }
}

engine::Routine GameManager::ShowHandAtGridCell(int gridCellIndex) {
  // An id outside the board ends the step at once instead of waiting for a touch that cannot come.
  if (gridCellIndex < 0 || gridCellIndex >= static_cast<int>(gridCells.size())) co_return;
  tutorialGridCell = gridCells[static_cast<size_t>(gridCellIndex)];
  ShowHand();
  if (tutorialHand)
    tutorialHand->set_anchoredPosition(WorldToCanvasPoint(tutorialGridCell->transform()->position()) +
                                       glm::vec2(0.0f, HandOffsetY));
  // Cleared just before the wait, so that a touch from an earlier step does not end this one.
  hasJustTouchGridCell = false;
  engine::WaitUntil touched([this] { return hasJustTouchGridCell; });
  co_await touched;
}

void GameManager::ShowHand() {
  if (tutorialHand) tutorialHand->gameObject()->SetActive(true);
}

void GameManager::HideHand() {
  if (tutorialHand) tutorialHand->gameObject()->SetActive(false);
}

glm::vec2 GameManager::WorldToCanvasPoint(const glm::vec3& worldPosition) const {
  if (!camera3D || !canvasRect) return glm::vec2(0.0f);
  const glm::vec3 v = camera3D->WorldToViewportPoint(worldPosition);
  const engine::Rect r = canvasRect->rect();
  // Viewport coordinates run from 0 to 1, and the result is measured from the canvas centre: at
  // width 1080, v.x 0.75 gives 810 - 540 = 270. AutoPlayer undoes this shift to find the point to
  // tap, so the two must change together.
  return {v.x * r.width - r.width * 0.5f, v.y * r.height - r.height * 0.5f};
}
