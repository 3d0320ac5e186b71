// Layout files through both readers: the game's record (engine::FromJson<GridLayout>, what the
// level editor reads) and the level tool's parser, checks and the generator that fills a
// layout with tiles. When both readers accept a file they must read the same numbers. A sound layout must give levels that pass the level checks; the tile
// count and seed come from a hash of the input so each input makes one reproducible level.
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
#include "levels/generator.h"
#include "levels/level_file.h"
#include "levels/validate.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "layout_file fuzz: %s %s\n", what, detail.c_str());
  std::abort();
}

uint64_t Fnv1a(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string gameError;
  const std::optional<GridLayout> record = engine::FromJson<GridLayout>(text, &gameError);
  if (!record && gameError.empty()) Fail("the game refused a layout without a reason");

  levels::Layout layout;
  std::string error;
  const bool parsed = levels::ParseLayout(text, &layout, &error);
  if (parsed && record) {
    std::vector<int> positions;
    if (!levels::ParsePositions(text, &positions, nullptr) || positions != record->positions)
      Fail("the game and the tool read different numbers from one file");
  }
  if (!parsed) {
    if (error.empty()) Fail("a refused layout gave no reason");
    return 0;
  }
  levels::Layout again;
  if (!levels::ParseLayout(levels::WriteLayout(layout), &again, &error)) Fail("a written layout does not parse");
  if (again.cells != layout.cells) Fail("a written layout reads back different");

  const std::vector<std::string> problems = levels::CheckLayout(layout);
  (void)levels::FitsCandidateGrid(layout);

  levels::Generator generator(layout);
  if (!generator.layout_error().empty()) {
    if (problems.empty() && !layout.cells.empty()) Fail("the generator refuses a layout that passed the checks:", generator.layout_error());
    return 0;
  }
  if (generator.UsableCellCount() < 1) return 0;

  const uint64_t h = Fnv1a(data, size);
  levels::GenerateOptions options;
  options.seed = h;
  options.tiles = 1 + static_cast<int>((h >> 16) % static_cast<uint64_t>(generator.UsableCellCount()));
  options.min_depth = static_cast<int>((h >> 40) % 4);
  if (options.min_depth > options.tiles) options.min_depth = options.tiles;
  options.attempts = 8;
  levels::GenerateResult result;
  if (!generator.Generate(options, &result, &error)) return 0;  // depth not reached in 8 tries

  if (!result.solution.solvable) Fail("a generated level cannot be cleared");
  if (result.level.TileCount() != options.tiles) Fail("a generated level has another tile count");
  if (result.level.cells.size() != layout.cells.size()) Fail("a generated level lost or gained cells");
  if (problems.empty()) {
    const std::vector<std::string> level_problems = levels::CheckLevel(result.level);
    if (!level_problems.empty()) Fail("a level generated on a sound layout fails the checks:", level_problems.front());
  }
  return 0;
}
