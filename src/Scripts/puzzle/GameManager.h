// Runs the play of one level in the "Game" scene: chooses the level from the stored progress,
// builds the board, swings the camera in, turns lifted fingers into taps on cells, detects
// the win, records the score and hands over to the end screen. Level 1 is a guided tutorial
// until it has been completed once.
#pragma once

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
  int score = 0;
  std::vector<GridCell*> gridCells;
  std::vector<Hexagon*> hexagons;
  GridCell* tutorialGridCell = nullptr;
  bool hasJustTouchGridCell = false;
  bool isRandomLevel = false;
  // Refused moves (bumps) in this level; they decide the stars of a win.
  int bumpCount = 0;
  // For the level's analytics: taps on tiles, and the frame time when play started.
  int tapCount = 0;
  double playStartTime = 0.0;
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
  // A tile's move was refused.
  void OnTileBumped() { ++bumpCount; }
  // Stars of a win: 3 without a bump (always on the tutorial), 2 for one or two, 1 for more.
  int GetStars() const { return isTutorial ? 3 : StarsForBumps(bumpCount); }
  static int StarsForBumps(int bumps) { return bumps <= 0 ? 3 : bumps <= 2 ? 2 : 1; }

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
};
