// Level files through both readers: the game's record (engine::FromJson<LevelData>) and the
// level tool's parser, checks, solver and board model. Beyond not crashing, what they say
// must hold together: when both readers accept a file they read the same numbers, a parsed
// level written back parses to the same cells, the solver's tap order really clears (or
// really gets stuck on the tiles it names) on the board model, and a sound level is one the
// solver clears.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Scripts/puzzle/Common.h"
#include "engine/resources.h"
#include "levels/board.h"
#include "levels/level_file.h"
#include "levels/solver.h"
#include "levels/validate.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "level_file fuzz: %s\n", what);
  std::abort();
}

bool SameCells(const levels::Level& a, const levels::Level& b) {
  if (a.cells.size() != b.cells.size()) return false;
  for (size_t i = 0; i < a.cells.size(); ++i) {
    const levels::Cell& x = a.cells[i];
    const levels::Cell& y = b.cells[i];
    if (x.col != y.col || x.index != y.index || x.HasTile() != y.HasTile()) return false;
    if (x.HasTile() && (x.color != y.color || x.rotation != y.rotation)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string gameError;
  const std::optional<LevelData> record = engine::FromJson<LevelData>(text, &gameError);
  if (!record && gameError.empty()) Fail("the game refused a level without a reason");

  levels::Level level;
  std::string error;
  const bool parsed = levels::ParseLevel(text, &level, &error);
  if (parsed && record) {
    std::vector<int> positions;
    if (!levels::ParsePositions(text, &positions, nullptr) || positions != record->positions)
      Fail("the game and the tool read different numbers from one file");
  }
  const std::vector<std::string> problems = levels::CheckLevelText(text);
  if (!parsed) {
    if (error.empty()) Fail("a refused level gave no reason");
    if (problems.empty()) Fail("a level that does not parse passed the checks");
    return 0;
  }

  levels::Level again;
  if (!levels::ParseLevel(levels::WriteLevel(level), &again, &error)) Fail("a written level does not parse");
  if (!SameCells(level, again)) Fail("a written level reads back different");

  levels::Board board(level);
  const levels::Solution solution = levels::Solve(board);
  if (solution.tiles != board.TilesOnBoard()) Fail("the solver counts other tiles than the board");
  for (int id : solution.taps)
    if (!board.Tap(id)) Fail("a tap of the solver's order does not leave on the board model");
  if (solution.solvable != (board.TilesOnBoard() == 0)) Fail("the solver's verdict differs from its replay");
  if (!solution.solvable && static_cast<int>(solution.stuck.size()) != board.TilesOnBoard())
    Fail("the stuck tiles are not the tiles left after the replay");
  for (int id : solution.stuck)
    if (board.CanMove(id)) Fail("a tile called stuck can leave");
  if (problems.empty() && !solution.solvable) Fail("a level that passed the checks cannot be cleared");
  return 0;
}
