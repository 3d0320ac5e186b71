// Runs the play of one level in the "Game" scene: chooses the level from the stored progress,
// builds the board, swings the camera in, turns lifted fingers into taps on cells, detects
// the win, records the score and hands over to the end screen. Level 1 is a guided tutorial
// until it has been completed once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "Scripts/puzzle/Common.h"
#include "Scripts/support/InSceneSingleton.h"
#include "engine/core.h"
#include "engine/render.h"
#include "engine/routine.h"
#include "engine/ui.h"
#include "levels/board.h"

class EndScreen;
class GridCell;
class Hexagon;
class MultiScreenManager;
class PlayScreen;

enum class GameState : int32_t { None = 0, Play = 1, End = 2 };

class GameManager : public InSceneSingleton<GameManager> {
 public:
  // Set in the scene.
  std::vector<engine::Color> bgColors;
  PlayScreen* playScreen = nullptr;
  EndScreen* endScreen = nullptr;
  engine::Camera* camera3D = nullptr;
  engine::Camera* camera2D = nullptr;
  engine::SpriteRenderer* background2D = nullptr;
  engine::RectTransform* canvasRect = nullptr;
  engine::RectTransform* tutorialHand = nullptr;
  engine::Transform* gridParent = nullptr;
  engine::Prefab<GridCell> gridCellPrefab;
  engine::Prefab<Hexagon> hexagonPrefab;
  MultiScreenManager* multiScreenManager = nullptr;
  engine::Transform* cameraRoot = nullptr;

  GameState gameState = GameState::None;
  int levelNumber = 0;
  bool isTutorial = false;
  // The replay marker; outlives scene reloads.
  static std::optional<ReplayLevelData> replayLevelData;
  // A numbered level to play once, whatever the progress says (./play --level N): played,
  // replayed and won without any write of progress, score or saved state. Cleared by its win.
  static std::optional<int> trialLevel;
  // This load plays the trial level: nothing of the player's progress is stored.
  bool isTrialLevel = false;
  int score = 0;
  std::vector<GridCell*> gridCells;
  std::vector<Hexagon*> hexagons;
  GridCell* tutorialGridCell = nullptr;
  bool hasJustTouchGridCell = false;
  bool isRandomLevel = false;
  // Refused moves (bumps) in this level; they decide the stars of a win. With AUTO SAVE they
  // are kept with the level's saved state, so a resumed level counts the whole play.
  int bumpCount = 0;
  // For the level's analytics: taps on tiles, and the frame time when play started.
  int tapCount = 0;
  double playStartTime = 0.0;
  // The hint's video has cleared tiles of this board: the win earns at most 2 stars.
  bool solvedByVideo = false;
  // The win raised the level's stored best stars above an earlier best.
  bool isNewBest = false;
  // The video reward's solve: tiles leave one by one in an order that never bumps.
  bool isSolving = false;
  bool hasSolution = false;  // the board can be cleared; decided when play starts
  static constexpr float SolveTapInterval = 0.25f;
  // The board's level file, as built (for the saved state of AUTO SAVE).
  std::vector<int> levelPositions;

  // Cell positions of the tutorial's steps, as positions in gridCells.
  static constexpr int TutorialSteps[7] = {6, 5, 2, 0, 1, 4, 3};
  static constexpr int ScorePerTile = 10;
  static constexpr float SwingDuration = 0.9f;
  static inline const glm::vec3 SwingStartAngles{-30.0f, 30.0f, 0.0f};
  static constexpr float EndDelay = 2.0f;
  static constexpr float HandOffsetY = -30.0f;
  // What each tap of the tutorial does, one line per step.
  static constexpr const char* TutorialLines[7] = {
      "Tap a tile: it hops along its arrow",  "Its path is free, so it leaves",
      "The tile in its way has left: tap!",   "Each tile that leaves frees a path",
      "This path is free now too",            "Nothing stands in its path: tap!",
      "The last tile clears the board!"};
  // Shown on the first bump of an install, for TipSeconds.
  static constexpr const char* BumpTipText = "A tile leaves only when nothing stands in its path";
  static constexpr float TipSeconds = 4.5f;
  // The word for a board cleared without a bump (and without the video's help).
  static constexpr const char* PraiseText = "PERFECT!";

  // The start sequence.
  void Start() override;

  void SetBgColor();
  void CreateLevel();
  void StartGameEffect();
  void StartGame();
  void OnPointerUp();
  void OnTouchGridCell(GridCell* gridCell);
  bool IsCompleted() const;
  void CheckWin();
  bool IsAllHexagonsMoveCompleted() const;
  void EndGame(bool isWin);
  void ReloadCurrentScene();
  void SetReplayLevelData();
  void ReplayLevel();

  int GetLevelNumber() const { return levelNumber; }
  int GetScore() const { return score; }
  bool IsTutorial() const { return isTutorial; }
  bool IsRandomLevel() const { return isRandomLevel; }
  // A tile's move was refused: counted (and kept with AUTO SAVE); the first bump of an install
  // shows the tip.
  void OnTileBumped();
  // Stars of a win: 3 without a bump (always on the tutorial), 2 for one or two, 1 for more;
  // at most 2 when the hint's video cleared part of the board.
  int GetStars() const {
    if (isTutorial) return 3;
    return solvedByVideo ? std::min(2, StarsForBumps(bumpCount)) : StarsForBumps(bumpCount);
  }
  static int StarsForBumps(int bumps) { return bumps <= 0 ? 3 : bumps <= 2 ? 2 : 1; }
  // Cleared by the player alone without a bump.
  bool IsCleanClear() const { return bumpCount == 0 && !solvedByVideo; }

  // The tutorial.
  engine::Routine Tutorial();
  engine::Routine ShowHandAtGridCell(int gridCellIndex);
  void ShowHand();
  void HideHand();
  // Canvas units from the canvas centre of the point over a world position.
  glm::vec2 WorldToCanvasPoint(const glm::vec3& worldPosition) const;

  // The board as it stands, in the shared model: every cell, tiles that left (or are
  // leaving) taken off.
  levels::Board LiveBoard() const;
  // The hint button is offered: play is on, no solve runs, not the tutorial, an order exists.
  bool CanOfferSolve() const;
  // The reward of the video: clears the board through the tap path, one tile every
  // SolveTapInterval. Taps of the player are ignored meanwhile.
  void SolveByVideo();
  engine::Routine SolveCoroutine(std::vector<int> taps);

  // AUTO SAVE: numbered levels outside the tutorial keep their progress through a crash.
  bool SavesProgress() const;
  // Whether this level may write the player's progress at all (not on a trial level).
  bool StoresProgress() const { return !isTrialLevel; }

  engine::Routine WinCoroutine();
  engine::Routine LoseCoroutine();

  // The zoom multiplier for a board whose highest column is maxCol (unchanged: nullopt); a
  // board wider than nine columns is zoomed out to fit.
  static std::optional<float> ZoomMultiplierFor(int maxCol);

 private:
  void ChooseLevel();
  // The board's level data: the chosen level, or a readable stand-in when its file is broken.
  LevelData LoadLevelOrFallback(int& sourceLevel);
  bool TutorialFitsBoard() const;
  // Takes off the tiles that had left when the level was last saved.
  void ResumeSavedState();
  // Stores that the tile of gridCells[cell] has left.
  void SaveLeft(int cell);
  // Stores the bumps so far, and that the video solved; either begins the save if need be.
  void SavePlay(bool hinted);
  std::vector<bool> LeftCells() const;
};
