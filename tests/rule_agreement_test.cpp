// The level tool's pure board model and the game's tiles must give the same free-way answer:
// the tool solves and checks levels by the model, the player plays them through physics
// probes. Boards are built by the game's own board build (GameManager::CreateLevel) and
// compared tile by tile, on every shipped level and on random boards, before and after
// tiles leave in the solver's order.
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "levels/board.h"
#include "levels/level_file.h"
#include "levels/solver.h"
#include "scenes/GameScene.h"
#include "support/game_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProbeScene = "RuleProbe";

// Only what the board build needs: the controller, the board parent and the templates.
void BuildProbeScene(engine::Scene& s) {
  auto* gm = s.CreateGameObject("GameManager")->AddComponent<GameManager>();
  gm->gridCellPrefab = GridCellTemplate();
  gm->hexagonPrefab = HexagonTemplate();
  gm->gridParent = s.CreateGameObject("Board")->transform();
}

std::vector<int> Flatten(const levels::Level& level) {
  std::vector<int> p;
  for (const levels::Cell& c : level.cells) p.insert(p.end(), {c.col, c.index, c.color, c.rotation});
  return p;
}

}  // namespace

class RuleAgreementTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    engine::World::Get().RegisterScene(kProbeScene, BuildProbeScene);
  }

  // Builds level `number` of the current content root with the game's board build. No frame
  // runs, so the controller's start (level choice, camera swing, play) never happens.
  static GameManager* BuildGameBoard(int number) {
    engine::World::Get().LoadSceneNow(kProbeScene);
    GameManager* gm = GameManager::Instance();
    gm->levelNumber = number;
    gm->CreateLevel();
    return gm;
  }

  // Plays `level` in both worlds: marks the given tiles as gone, compares, then removes the
  // tiles the solver takes off, one by one, comparing after each. Returns the disagreements.
  int CompareThroughSolve(const std::string& label, const levels::Level& level, GameManager* gm,
                          const std::vector<int>& goneAtStart) {
    EXPECT_EQ(gm->gridCells.size(), level.cells.size()) << label;
    if (gm->gridCells.size() != level.cells.size()) return 1;
    levels::Board board(level);
    for (size_t id = 0; id < level.cells.size(); ++id)
      EXPECT_EQ(gm->gridCells[id]->Hexagon() != nullptr, level.cells[id].HasTile()) << label << " cell " << id;
    for (int id : goneAtStart) Remove(board, gm, id);
    int disagreements = Compare(label + ", start", board, gm);
    const levels::Solution solution = levels::Solve(board);
    for (size_t k = 0; k < solution.taps.size(); ++k) {
      Remove(board, gm, solution.taps[k]);
      disagreements += Compare(label + ", after " + std::to_string(k + 1) + " solver taps", board, gm);
    }
    return disagreements;
  }

  static void Remove(levels::Board& board, GameManager* gm, int id) {
    board.Remove(id);
    gm->gridCells[static_cast<size_t>(id)]->Hexagon()->isCompleted = true;
  }

  // Every tile still on the board, both answers.
  int Compare(const std::string& label, const levels::Board& board, GameManager* gm) {
    int disagreements = 0;
    for (int id = 0; id < board.CellCount(); ++id) {
      if (!board.HasTile(id)) continue;
      const bool game = gm->gridCells[static_cast<size_t>(id)]->Hexagon()->CanMove();
      const levels::Way way = board.LookAhead(id);
      if (game == way.free()) continue;
      ++disagreements;
      if (++reported_ <= 10) {
        const levels::Cell& c = board.cell(id);
        ADD_FAILURE() << label << ": tile on cell " << id << " (" << c.col << ", " << c.index << ") facing "
                      << c.rotation << ": game says " << (game ? "free" : "blocked") << ", model says "
                      << (way.free() ? "free" : "blocked") << " after " << way.hops << " hops";
      }
    }
    ++compared_;
    return disagreements;
  }

  // Writes a board as level 1 of a temporary content folder and builds it in the game.
  GameManager* BuildGameBoard(const levels::Level& level) {
    UseLevels({{1, LevelJson(Flatten(level))}}, "1");
    return BuildGameBoard(1);
  }

  int reported_ = 0;
  int compared_ = 0;
};

TEST_F(RuleAgreementTest, EveryShippedLevelAgreesTileByTileUntilSolved) {
  const fs::path dir = fs::path(HEXODUS_SOURCE_DIR) / "content" / "Resources" / "Levels";
  std::string text, error;
  ASSERT_TRUE(levels::ReadTextFile((dir / "total").string(), &text, &error)) << error;
  const int total = std::stoi(text);
  ASSERT_GE(total, 2);
  int disagreements = 0;
  for (int n = 1; n <= total; ++n) {
    const std::string label = "level " + std::to_string(n);
    levels::Level level;
    ASSERT_TRUE(levels::ReadTextFile((dir / (std::to_string(n) + ".json")).string(), &text, &error)) << label;
    ASSERT_TRUE(levels::ParseLevel(text, &level, &error)) << label << ": " << error;
    EXPECT_TRUE(levels::Solve(level).solvable) << label;
    disagreements += CompareThroughSolve(label, level, BuildGameBoard(n), {});
  }
  EXPECT_EQ(disagreements, 0);
  EXPECT_GT(compared_, total);
}

// Random layouts on the designers' candidate grid (and sparse ones on a wider lattice, where
// ways run longer), random tiles and facings, some tiles already gone.
TEST_F(RuleAgreementTest, RandomBoardsAgreeTileByTile) {
  std::mt19937 rng(7);
  auto chance = [&rng](double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p; };
  int disagreements = 0, boards = 0, blockedAnswers = 0, freeAnswers = 0;
  for (int b = 0; b < 300; ++b) {
    const bool wide = b % 5 == 4;
    const int columns = wide ? 21 : levels::kGridColumns;
    const int perColumn = wide ? 20 : levels::kGridCellsPerColumn;
    const double density = wide ? 0.08 + 0.15 * (b % 3) : 0.15 + 0.85 * std::uniform_real_distribution<double>(0, 1)(rng);
    const double tiles = 0.6 + 0.4 * std::uniform_real_distribution<double>(0, 1)(rng);
    levels::Level level;
    for (int c = 0; c < columns; ++c)
      for (int i = 0; i < perColumn; ++i)
        if (chance(density)) {
          const bool tile = chance(tiles);
          level.cells.push_back({c, 2 * i + c % 2, tile ? static_cast<int>(rng() % 5) : -1,
                                 tile ? static_cast<int>(rng() % 6) : -1});
        }
    if (level.cells.empty()) continue;
    // Normalised as the layout editor saves them: lowest column and lowest index become 0.
    int minCol = level.cells[0].col, minIndex = level.cells[0].index;
    for (const levels::Cell& c : level.cells) minCol = std::min(minCol, c.col), minIndex = std::min(minIndex, c.index);
    for (levels::Cell& c : level.cells) c.col -= minCol, c.index -= minIndex;

    std::vector<int> gone;
    for (size_t id = 0; id < level.cells.size(); ++id)
      if (level.cells[id].HasTile() && chance(0.15)) gone.push_back(static_cast<int>(id));
    const levels::Board start(level);
    for (int id = 0; id < start.CellCount(); ++id)
      if (start.HasTile(id)) (start.CanMove(id) ? freeAnswers : blockedAnswers)++;

    disagreements += CompareThroughSolve("random board " + std::to_string(b), level, BuildGameBoard(level), gone);
    ++boards;
  }
  EXPECT_EQ(disagreements, 0);
  EXPECT_GE(boards, 290);
  // Both answers are well represented, or the comparison would prove little.
  EXPECT_GT(freeAnswers, 1000);
  EXPECT_GT(blockedAnswers, 1000);
}

// Ways that run over 18, 19 or 20 cells, straight and across columns, where the game's hops
// of 1.732 fall short of the 1.74 column spacing.
TEST_F(RuleAgreementTest, LongWaysAgreeAtTheNineteenProbeLimit) {
  struct Case {
    const char* what;
    int length;    // cells along the way, the tile's own included
    levels::Hop step;
    int rotation;  // the tile's facing along `step`
    bool blockerAtEnd;
    bool free;
  };
  const Case cases[] = {
      {"column, 18 free cells ahead", 19, {0, 2}, 0, false, true},
      {"column, 19 free cells ahead", 20, {0, 2}, 0, false, false},
      {"column down, 19 free cells ahead", 20, {0, -2}, 3, false, false},
      {"diagonal up-right, 18 free cells ahead", 19, {1, 1}, 1, false, true},
      {"diagonal up-right, 19 free cells ahead", 20, {1, 1}, 1, false, false},
      {"diagonal down-right, 18 free cells ahead", 19, {1, -1}, 2, false, true},
      {"diagonal down-right, 19 free cells ahead", 20, {1, -1}, 2, false, false},
      {"diagonal down-left, 18 free cells ahead", 19, {-1, -1}, 4, false, true},
      {"diagonal up-left, 19 free cells ahead", 20, {-1, 1}, 5, false, false},
      {"diagonal, blocker on the 18th cell ahead", 19, {1, 1}, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    levels::Level level;
    // Start far enough in that every cell has a non-negative column and index.
    const int col0 = c.step.dcol < 0 ? c.length - 1 : 0;
    const int index0 = c.step.dindex < 0 ? 2 * (c.length - 1) + col0 % 2 : col0 % 2;
    for (int k = 0; k < c.length; ++k) {
      const bool tile = k == 0 || (c.blockerAtEnd && k == c.length - 1);
      level.cells.push_back({col0 + k * c.step.dcol, index0 + k * c.step.dindex, tile ? 1 : -1,
                             tile ? (k == 0 ? c.rotation : 0) : -1});
    }
    const levels::Board board(level);
    ASSERT_EQ(board.CanMove(0), c.free) << "the model";
    GameManager* gm = BuildGameBoard(level);
    ASSERT_EQ(gm->gridCells.size(), static_cast<size_t>(c.length));
    EXPECT_EQ(gm->gridCells[0]->Hexagon()->CanMove(), c.free) << "the game";
  }
}

// A rotation outside 0..5 in a level file: the game's tile and the model read it by the same
// rule, so they give the same answer on a board where every facing gives a different one.
TEST_F(RuleAgreementTest, RotationsOutsideTheTableAgree) {
  // The centre tile's six neighbours: the ones at facings 1 and 4 are empty, so facings 1
  // and 4 run off the board and the other four bump into a tile.
  const levels::Position neighbour[6] = {{1, 4}, {2, 3}, {2, 1}, {1, 0}, {0, 1}, {0, 3}};
  struct Case {
    int rotation;
    int facing;  // worked out by hand
  };
  for (const Case c : {Case{-13, 5}, Case{-7, 5}, Case{-1, 5}, Case{6, 0}, Case{7, 1}, Case{10, 4}, Case{11, 5},
                       Case{64, 4}}) {
    const int rotation = c.rotation, facing = c.facing;
    SCOPED_TRACE("rotation " + std::to_string(rotation));
    levels::Level level;
    level.cells.push_back({1, 2, 0, rotation});
    for (int r = 0; r < 6; ++r)
      level.cells.push_back({neighbour[r].col, neighbour[r].index, (r == 1 || r == 4) ? -1 : 1, 0});
    const bool free = facing == 1 || facing == 4;
    const levels::Board board(level);
    EXPECT_EQ(board.CanMove(0), free) << "the model";
    GameManager* gm = BuildGameBoard(level);
    Hexagon* tile = gm->gridCells[0]->Hexagon();
    EXPECT_EQ(tile->rotation, facing) << "the game";
    EXPECT_EQ(tile->CanMove(), free) << "the game";
  }
}
