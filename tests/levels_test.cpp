// The pure board model, the level and layout files, the generator, the hexodus-levels tool
// and the shipped catalogue.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "picture/png.h"
#include "levels/board.h"
#include "levels/difficulty.h"
#include "levels/generator.h"
#include "levels/level_file.h"
#include "levels/solver.h"
#include "levels/validate.h"

namespace {

namespace fs = std::filesystem;
using levels::Board;
using levels::Cell;
using levels::Layout;
using levels::Level;
using levels::WayEnd;

const fs::path kSource = HEXODUS_SOURCE_DIR;
const fs::path kLevels = kSource / "content/Resources/Levels";
const fs::path kLayouts = kSource / "content/Resources/GridLayouts";
const fs::path kTool = fs::path(HEXODUS_BINARY_DIR) / "hexodus-levels";
// Layout numbers run from 1 to this count. CommonLayoutsAreNormalisedAndVaried also requires that
// no file with the next number exists, so a layout added to the folder fails that test until this
// constant is raised with it.
constexpr int kCommonLayouts = 30;

// EXPECT rather than ASSERT, because gtest's ASSERT macros return from a void function and cannot
// be used where a value is returned. After a failed read the caller goes on with whatever text
// came back, so one missing file can show up as several failures.
std::string ReadFile(const fs::path& path) {
  std::string text, error;
  EXPECT_TRUE(levels::ReadTextFile(path.string(), &text, &error)) << path << ": " << error;
  return text;
}

// k counts from 1, as in the file names common_1.json, common_2.json and so on. As in ReadFile, a
// failure is recorded but does not stop the caller.
Layout LoadLayout(int k) {
  Layout layout;
  std::string error;
  EXPECT_TRUE(levels::ParseLayout(ReadFile(kLayouts / ("common_" + std::to_string(k) + ".json")), &layout, &error))
      << error;
  return layout;
}

// Binary mode keeps the bytes exactly as given. The stream is a temporary, so the file is flushed
// and closed before the function returns and a tool started next sees all of it.
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

Level LoadLevel(const fs::path& path) {
  Level level;
  std::string error;
  EXPECT_TRUE(levels::ParseLevel(ReadFile(path), &level, &error)) << path << ": " << error;
  return level;
}

// A column of cells (0, 0), (0, 2), ... with the given colours; every tile faces up (+index).
Level Column(const std::vector<int>& colours) {
  // Neighbours within a column are 2 apart in index, which is why cell i sits at 2 * i. A colour
  // of -1 makes an empty cell: {1, -1, 3} gives cells 0, 1 and 2 at indices 0, 2 and 4, with no
  // tile on the middle one.
  Level level;
  for (size_t i = 0; i < colours.size(); ++i) level.cells.push_back({0, static_cast<int>(2 * i), colours[i], 0});
  return level;
}

// A temporary folder, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    // The process id keeps test binaries running at the same time apart, and the counter keeps
    // apart several folders made within one process.
    path_ = fs::temp_directory_path() / ("hexodus-levels-test-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload reports trouble without throwing. A destructor is noexcept by
    // default, so an exception from a failed removal would end the whole test run.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path Write(const std::string& name, const std::string& text) const {
    fs::path p = path_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// A status of -1 means that no exit code was obtained: the tool was not found, the pipe did not
// open, or the command did not exit normally. It differs from the 0, 1 and 2 the tests expect, so
// it cannot pass for one of them.
struct ToolRun {
  int status = -1;
  std::string out;  // stdout, and stderr too unless asked not to
};

// The arguments go through the shell as they stand, so callers put single quotes around the paths
// they pass. Turn with_stderr off when the output must match a file byte for byte, since messages
// on stderr would otherwise be mixed into out.
ToolRun RunTool(const std::string& args, bool with_stderr = true) {
  ToolRun run;
  // Without this check the shell would answer with its own "not found" status, and each test would
  // fail with a puzzling number instead of naming the target to build.
  if (!fs::exists(kTool)) {
    ADD_FAILURE() << kTool << " is missing: build the hexodus-levels target";
    return run;
  }
  std::string command = "'" + kTool.string() + "' " + args + (with_stderr ? " 2>&1" : " 2>/dev/null");
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  // The output is read to its end before pclose. A tool that prints more than the pipe can hold
  // would otherwise stay blocked on its write. Appending by length also keeps any zero bytes.
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // pclose waits for the command and returns a wait status, not an exit code. WEXITSTATUS has a
  // meaning only after WIFEXITED has said yes.
  int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// ---------------------------------------------------------------------------------------
// The rule

TEST(BoardRule, FreeWayTestOnSmallBoards) {
  // hops counts the last step too, the one that hits a tile or leaves the board. blocker is the id
  // of the tile that was hit, and -1 for the other ends.
  struct Case {
    const char* name;
    std::vector<int> colours;  // column of cells, tile on cell 0 faces along the column
    std::vector<int> gone;     // tiles taken off first
    WayEnd end;
    int hops;
    int blocker;
  };
  // Cell i is at index 2 * i, so {1, -1, 3} reads: hop 1 lands on empty cell 1, hop 2 on the tile
  // of cell 2, hence Tile, 2 hops, blocker 2. The last two rows pin the probe limit. With 19
  // cells, hop 18 reaches the last cell and hop 19 leaves. With 20 cells, hop 19 still lands on a
  // cell, and the way counts as TooLong although nothing stands on it.
  const std::vector<Case> cases = {
      {"edge tile facing out", {1}, {}, WayEnd::Edge, 1, -1},
      {"adjacent tile blocks", {1, 2}, {}, WayEnd::Tile, 1, 1},
      {"empty cell then a tile", {1, -1, 3}, {}, WayEnd::Tile, 2, 2},
      {"empty cells then the edge", {1, -1, -1}, {}, WayEnd::Edge, 3, -1},
      {"a tile that left does not block", {1, 2}, {1}, WayEnd::Edge, 2, -1},
      {"the nearest tile still there blocks", {1, 2, 3, 4}, {1}, WayEnd::Tile, 2, 2},
      {"18 cells ahead, the 19th hop leaves", std::vector<int>(19, -1), {}, WayEnd::Edge, 19, -1},
      {"19 cells ahead count as blocked", std::vector<int>(20, -1), {}, WayEnd::TooLong, 19, -1},
  };
  // Taken by value because the next line changes the colours.
  for (Case c : cases) {
    // Cell 0 must hold the tile under test. The two long columns are built from -1 alone, and
    // without this they would look ahead from an empty cell and end in None.
    c.colours[0] = 0;
    Board board(Column(c.colours));
    for (int id : c.gone) board.Remove(id);
    levels::Way way = board.LookAhead(0);
    EXPECT_EQ(way.end, c.end) << c.name;
    EXPECT_EQ(way.hops, c.hops) << c.name;
    EXPECT_EQ(way.blocker, c.blocker) << c.name;
    // Edge is the only end that allows a move. TooLong refuses it just as a tile in the way does.
    EXPECT_EQ(board.CanMove(0), c.end == WayEnd::Edge) << c.name;
  }
}

TEST(BoardRule, EachFacingHopsToItsNeighbour) {
  // A centre tile with its six neighbours; facing r must bump into the neighbour at r.
  const std::array<levels::Position, 6> neighbour = {{{1, 4}, {2, 3}, {2, 1}, {1, 0}, {0, 1}, {0, 3}}};
  for (int r = 0; r < levels::kRotationCount; ++r) {
    Level level;
    // The centre tile goes in first and so has id 0 in each round; the neighbours follow as ids 1
    // to 6.
    level.cells.push_back({1, 2, 0, r});
    for (const levels::Position& p : neighbour) level.cells.push_back({p.col, p.index, 1, 0});
    Board board(level);
    levels::Way way = board.LookAhead(0);
    // ASSERT, because way.blocker is used as a cell id just below and is -1 unless the way ended
    // at a tile.
    ASSERT_EQ(way.end, WayEnd::Tile) << "rotation " << r;
    EXPECT_EQ(board.cell(way.blocker).position(), neighbour[static_cast<size_t>(r)]) << "rotation " << r;
    // Taking the tile off leaves its cell on the board. The centre tile now crosses that empty
    // cell and leaves at the next hop: for facing 0 from (1, 2) over (1, 4) to (1, 6), where there
    // is no cell.
    board.Remove(way.blocker);
    EXPECT_EQ(board.LookAhead(0).end, WayEnd::Edge) << "rotation " << r;
  }
}

TEST(BoardRule, NothingMovesWithoutATile) {
  Level level;
  level.cells = {{0, 0, -1, 0}, {0, 2, 3, 3}};
  Board board(level);
  EXPECT_EQ(board.LookAhead(0).end, WayEnd::None);  // empty cell
  // An id with no cell behind it gets the same answer as an empty cell, so callers may ask about
  // ids out of range.
  EXPECT_EQ(board.LookAhead(99).end, WayEnd::None);
  EXPECT_FALSE(board.Tap(0));
  // The count is still 1 after the refused tap: an empty cell never counted, and the tap took
  // nothing away.
  EXPECT_EQ(board.TilesOnBoard(), 1);
}

// A rotation outside 0..5 in a file counts modulo 6, as the game turns its tile: the centre
// tile bumps into the neighbour of the facing worked out by hand, and the solver agrees.
TEST(BoardRule, RotationsOutsideTheTableCountModuloSix) {
  const std::array<levels::Position, 6> neighbour = {{{1, 4}, {2, 3}, {2, 1}, {1, 0}, {0, 1}, {0, 3}}};
  struct Case {
    int rotation;
    int facing;
  };
  // Negative rotations need a true modulo: in C++ -1 % 6 is -1, while the facing must be 5. The
  // two int limits work out as -2147483648 = 6 * -357913942 + 4 and 2147483647 = 6 * 357913941 +
  // 1. The lowest int is written as a subtraction because the literal 2147483648 does not fit an
  // int, and its negation would be a narrowing conversion inside the braces.
  for (const Case c : {Case{6, 0}, Case{7, 1}, Case{11, 5}, Case{12, 0}, Case{-1, 5}, Case{-6, 0}, Case{-7, 5},
                       Case{60, 0}, Case{-2147483647 - 1, 4}, Case{2147483647, 1}}) {
    SCOPED_TRACE("rotation " + std::to_string(c.rotation));
    Level level;
    level.cells.push_back({1, 2, 0, c.rotation});
    for (const levels::Position& p : neighbour) level.cells.push_back({p.col, p.index, 1, 0});
    Board board(level);
    levels::Way way = board.LookAhead(0);
    ASSERT_EQ(way.end, WayEnd::Tile);
    EXPECT_EQ(board.cell(way.blocker).position(), neighbour[static_cast<size_t>(c.facing)]);
    // The felt difficulty reads the same facing: a chain of two with the tile turned by whole
    // turns measures as the plain facing does.
    Level chain, plain;
    // Facing 0 runs into the second tile, while the other facings lead straight off this two-cell
    // column. The comparison therefore covers a blocked first tile as well as a free one.
    chain.cells = {{0, 0, 1, c.rotation}, {0, 2, 2, 0}};
    plain.cells = {{0, 0, 1, c.facing}, {0, 2, 2, 0}};
    const levels::Difficulty turned = levels::MeasureDifficulty(chain), expected = levels::MeasureDifficulty(plain);
    EXPECT_EQ(turned.measured, expected.measured);
    EXPECT_EQ(turned.blocked_at_start, expected.blocked_at_start);
    EXPECT_EQ(turned.traps, expected.traps);
    EXPECT_DOUBLE_EQ(turned.bumps_per_tile, expected.bumps_per_tile);
    // Alone on its cell the tile leaves the board at the first hop, and the solver says so.
    Level alone;
    alone.cells.push_back({0, 0, 2, c.rotation});
    EXPECT_EQ(Board(alone).LookAhead(0).end, WayEnd::Edge);
    EXPECT_TRUE(levels::Solve(Board(alone)).solvable);
  }
}

TEST(BoardRule, TapsTakeOnlyFreeTilesAndResetPutsThemBack) {
  Board board(Column({0, 1}));  // tile 0 faces tile 1, which faces the edge
  EXPECT_FALSE(board.Tap(0));
  EXPECT_TRUE(board.Tap(1));
  EXPECT_FALSE(board.Tap(1));  // already gone
  EXPECT_TRUE(board.Tap(0));
  EXPECT_EQ(board.TilesOnBoard(), 0);
  // Reset must bring back the tiles themselves, not just the count: tile 0 is blocked again only
  // if tile 1 is really standing in front of it.
  board.Reset();
  EXPECT_EQ(board.TilesOnBoard(), 2);
  EXPECT_FALSE(board.CanMove(0));
}

TEST(BoardRule, PositionsAtTheIntegerLimitsDoNotOverflow) {
  Level level;
  // Each tile faces a way that steps past the range of int. Wrapped arithmetic would give wrong
  // answers and not just odd ones: from (INT_MIN, INT_MIN + 1) facing 4, column INT_MIN - 1 would
  // wrap to INT_MAX and index INT_MIN would follow, which is the place of cell 2, so the tile
  // would seem blocked.
  level.cells = {{INT_MAX, INT_MAX, 0, 1}, {INT_MIN, INT_MIN + 1, 0, 4}, {INT_MAX, INT_MIN, 0, 2}};
  Board board(level);
  for (int id = 0; id < 3; ++id) EXPECT_EQ(board.LookAhead(id).end, WayEnd::Edge) << id;
  // Find has to take positions wider than int. If the column were cut to 32 bits, the place one
  // past INT_MAX would be looked up as INT_MIN.
  EXPECT_EQ(board.Find(static_cast<int64_t>(INT_MAX) + 1, 0), -1);
  EXPECT_EQ(board.Find(INT_MAX, INT_MAX), 0);
}

// ---------------------------------------------------------------------------------------
// The solver

TEST(Solver, ChainIsSolvedRoundByRound) {
  // Column of 4 tiles all facing up: the top one leaves first, one per round.
  levels::Solution s = levels::Solve(Column({0, 1, 2, 3}));
  EXPECT_TRUE(s.solvable);
  EXPECT_EQ(s.tiles, 4);
  // depth counts rounds, not taps. Here the two are equal because each leaving tile frees just the
  // one below it.
  EXPECT_EQ(s.depth, 4);
  EXPECT_EQ(s.free_at_start, 1);
  EXPECT_EQ(s.taps, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_TRUE(s.stuck.empty());
}

TEST(Solver, EachRoundGoesInFileOrder) {
  // Cells 1 and 3 are free; taking 1 frees 2, taking 3 frees 0. The second round is 0, 2.
  Level level;
  level.cells = {{0, 0, 0, 0}, {1, 1, 1, 1}, {1, 3, 2, 3}, {0, 2, 3, 5}};
  levels::Solution s = levels::Solve(level);
  EXPECT_TRUE(s.solvable);
  EXPECT_EQ(s.depth, 2);
  EXPECT_EQ(s.free_at_start, 2);
  // Rounds are kept apart and each is in cell order. A plain queue would give 1, 3, 2, 0, because
  // the tap on 1 frees cell 2 before the tap on 3 frees cell 0.
  EXPECT_EQ(s.taps, (std::vector<int>{1, 3, 0, 2}));
}

TEST(Solver, MutuallyBlockingTilesAreStuck) {
  // Cells 0 and 1 face each other; cell 2 waits on cell 1; cell 3 is free.
  Level level;
  level.cells = {{0, 0, 0, 0}, {0, 2, 1, 3}, {1, 1, 2, 5}, {1, 3, 3, 0}};
  levels::Solution s = levels::Solve(level);
  EXPECT_FALSE(s.solvable);
  EXPECT_EQ(s.tiles, 4);
  EXPECT_EQ(s.free_at_start, 1);
  EXPECT_EQ(s.taps, std::vector<int>{3});
  // stuck holds the tiles left when no more can leave, so it includes cell 2, which is not in the
  // pair facing each other but waits on it. taps still lists what could be taken.
  EXPECT_EQ(s.stuck, (std::vector<int>{0, 1, 2}));
}

// Replays the solver's order through Board::Tap, so the solver is judged by the board's own rule
// and not by its own bookkeeping. Twenty seeds give twenty different crowded boards.
TEST(Solver, TapOrderPlaysOutOnTheBoard) {
  levels::Generator generator(LoadLayout(10));
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    levels::GenerateOptions options;
    options.tiles = 99;
    options.seed = seed;
    levels::GenerateResult result;
    std::string error;
    ASSERT_TRUE(generator.Generate(options, &result, &error)) << error;
    levels::Solution s = levels::Solve(result.level);
    ASSERT_TRUE(s.solvable);
    Board board(result.level);
    // Round by round: a tile that is free now stays free, and the first round is exactly the
    // set of free tiles.
    int free_now = 0;
    for (int id = 0; id < board.CellCount(); ++id) free_now += board.HasTile(id) && board.CanMove(id);
    EXPECT_EQ(free_now, s.free_at_start);
    // A single tap out of order would return false here. ASSERT stops at the first one, since the
    // taps after it would probably fail too and hide the cause.
    for (int id : s.taps) ASSERT_TRUE(board.Tap(id)) << "seed " << seed << " cell " << id;
    EXPECT_EQ(board.TilesOnBoard(), 0);
  }
}

TEST(Solver, SolvesFromTheCurrentStateOfABoard) {
  Board board(Column({0, 1, 2}));
  board.Remove(2);
  levels::Solution s = levels::Solve(board);
  // Two tiles, not three: the solver starts from the tiles still standing and not from the level
  // the board was built from. The ids keep their original numbering.
  EXPECT_EQ(s.tiles, 2);
  EXPECT_EQ(s.taps, (std::vector<int>{1, 0}));
}

// ---------------------------------------------------------------------------------------
// Files

TEST(LevelFile, BadInputIsRefusedWithAReason) {
  struct Case {
    std::string text;
    std::string error;  // part of the expected message; empty: any message
  };
  // Far deeper than a parser that calls itself once per bracket could go without running out of
  // stack. The text must end in an error message, not in a crash.
  const std::string deep(200000, '[');
  // Some rows need care when edited. 2.0 is refused although its value is whole, because the way
  // the number is written counts. 1e308 fits a double and so gets the range message, while 1e400
  // does not, and its message is left open. The row with the NUL gives its length, 29, because a
  // plain literal would end at the NUL: the object takes bytes 0 to 26, the NUL is byte 27, and
  // one more brace follows.
  const std::vector<Case> cases = {
      {"", "not valid JSON"},
      {"positions", "not valid JSON"},
      {"{\"positions\": [0, 0, 1, 0]", "not valid JSON"},
      {"{\"positions\": [0, 0, 1, 0]} trailing", "not valid JSON"},
      {"{\"positions\": [0, 0, 1, 0,]}", "not valid JSON"},
      {"{\"a\": \"\xff\xfe\", \"positions\": []}", "not valid JSON"},
      {"{\"a\": " + deep, "not valid JSON"},
      {"[0, 0, 1, 0]", "not a JSON object"},
      {"42", "not a JSON object"},
      {"null", "not a JSON object"},
      {"{}", "no \"positions\""},
      {"{\"other\": {\"positions\": [0, 0, 1, 0]}}", "no \"positions\""},
      {"{\"positions\": 4}", "not an array"},
      {"{\"positions\": {\"0\": 1}}", "not an array"},
      {"{\"positions\": [0, 0, \"1\", 0]}", "item 2 is a string"},
      {"{\"positions\": [0, 0, 1.5, 0]}", "item 2 is a fraction"},
      {"{\"positions\": [0, 0, 1, true]}", "item 3 is a boolean"},
      {"{\"positions\": [0, null, 1, 0]}", "item 1 is null"},
      {"{\"positions\": [[0], 0, 1, 0]}", "item 0 is an array"},
      {"{\"positions\": [0, {}, 1, 0]}", "item 1 is an object"},
      {"{\"positions\": [2147483648, 0, 1, 0]}", "outside the 32-bit range"},
      {"{\"positions\": [-2147483649, 0, 1, 0]}", "outside the 32-bit range"},
      {"{\"positions\": [18446744073709551615, 0, 1, 0]}", "outside the 32-bit range"},
      {"{\"positions\": [1e400, 0, 1, 0]}", ""},
      {"{\"positions\": [1e308, 0, 1, 0]}", "item 0 is outside the 32-bit range"},
      {"{\"positions\": [0, 2.0, 1, 0]}", "item 1 is written with a decimal point or an exponent, not an integer"},
      {"{\"positions\": [0, 0, 1, 0.5]}", "item 3 is a fraction, not an integer"},
      {std::string("{\"positions\": [0, 0, 1, 0]}\0{", 29), "a NUL byte at byte 27"},
      {"{\"positions\": [123456789012345678901234567890, 0, 1, 0]}", ""},
      {"{\"positions\": [0, 0, 1]}", "3 values, not a multiple of 4"},
      {std::string(levels::kMaxFileBytes + 1, ' '), "larger than"},
  };
  for (const Case& c : cases) {
    Level level;
    std::string error;
    // Failure messages show only the start of the text, since the longest inputs here are 200000
    // characters and more.
    const std::string shown = c.text.substr(0, 60);
    EXPECT_FALSE(levels::ParseLevel(c.text, &level, &error)) << shown;
    EXPECT_FALSE(error.empty()) << shown;
    // An empty c.error is found at position 0 in any message, so those rows only require that the
    // text is refused and that some reason is given.
    EXPECT_NE(error.find(c.error), std::string::npos) << shown << " gave: " << error;
  }
  // Deep nesting in a member the reader skips costs nothing and breaks nothing.
  Level level;
  std::string error;
  // With the brackets closed the text is valid JSON, so nothing but the depth could make the
  // reader refuse it.
  const std::string closing(deep.size(), ']');
  EXPECT_TRUE(levels::ParseLevel("{\"a\": " + deep + closing + ", \"positions\": [0, 0, 1, 0]}", &level, &error))
      << error;
  EXPECT_EQ(level.cells.size(), 1u);
}

TEST(LevelFile, ReaderTakesAnyLayoutAndIgnoresTheRest) {
  Level level;
  std::string error;
  ASSERT_TRUE(levels::ParseLevel("{\"name\":\"x\",\"positions\":[0,0,2,1,1,1,-1,7],\"extra\":[[1],{\"k\":null}]}",
                                 &level, &error))
      << error;
  ASSERT_EQ(level.cells.size(), 2u);
  EXPECT_TRUE(level.cells[0].HasTile());
  EXPECT_EQ(level.cells[0].rotation, 1);
  EXPECT_FALSE(level.cells[1].HasTile());
  EXPECT_TRUE(levels::CheckLevel(level).empty()) << "the rotation of an empty cell is ignored";

  // The same Level is used again while it still holds two cells. An empty list must leave it
  // empty, so the parser replaces the old cells and does not add to them.
  ASSERT_TRUE(levels::ParseLevel("{\"positions\":[]}", &level, &error));
  EXPECT_TRUE(level.cells.empty());
}

TEST(LevelFile, WriterPrettyPrintsOneValuePerLine) {
  Level level;
  // The 5 given as the rotation of the empty cell is dropped on writing, so two levels that differ
  // only there give the same text. Reading the text back yields -1 for both values.
  level.cells = {{0, 0, 2, 1}, {1, 1, -1, 5}};  // an empty cell is written as -1, -1
  const std::string text = levels::WriteLevel(level);
  // Compared byte for byte, down to the final newline. The catalogue test holds the shipped level
  // files to this same form, so a change in the format means rewriting those files too.
  EXPECT_EQ(text,
            "{\n  \"positions\": [\n    0,\n    0,\n    2,\n    1,\n    1,\n    1,\n    -1,\n    -1\n  ]\n}\n");
  Level back;
  std::string error;
  ASSERT_TRUE(levels::ParseLevel(text, &back, &error)) << error;
  ASSERT_EQ(back.cells.size(), 2u);
  EXPECT_EQ(back.cells[0].color, 2);
  EXPECT_EQ(back.cells[1].color, -1);
  EXPECT_EQ(back.cells[1].rotation, -1);
  // An empty list stays on one line instead of opening and closing on two.
  EXPECT_EQ(levels::WriteLevel(Level{}), "{\n  \"positions\": []\n}\n");
}

TEST(LevelFile, LayoutNeedsPairs) {
  Layout layout;
  std::string error;
  EXPECT_FALSE(levels::ParseLayout("{\"positions\":[0,1,0]}", &layout, &error));
  EXPECT_NE(error.find("not an even number"), std::string::npos) << error;
  ASSERT_TRUE(levels::ParseLayout("{\"positions\":[0,1,0,3,1,0]}", &layout, &error)) << error;
  // The reader keeps the order of the file. Generated levels follow that order cell by cell, so it
  // decides the tile ids.
  EXPECT_EQ(layout.cells, (std::vector<levels::Position>{{0, 1}, {0, 3}, {1, 0}}));
  EXPECT_EQ(levels::WriteLayout(layout), "{\n  \"positions\": [\n    0,\n    1,\n    0,\n    3,\n    1,\n    0\n  ]\n}\n");
}

TEST(LevelFile, FileHelpersFailCleanly) {
  TempDir dir;
  std::string text, error;
  EXPECT_FALSE(levels::ReadTextFile((dir.path() / "missing.json").string(), &text, &error));
  // A folder can be opened on some systems and fails only when it is read, so it is tried apart
  // from the missing file.
  EXPECT_FALSE(levels::ReadTextFile(dir.path().string(), &text, &error));
  fs::path big = dir.Write("big.json", std::string(1000, ' '));
  // The last argument is the size limit in bytes, and it is inclusive: a file of 1000 bytes is
  // refused at 999 and read at 1000.
  EXPECT_FALSE(levels::ReadTextFile(big.string(), &text, &error, 999));
  EXPECT_NE(error.find("larger than"), std::string::npos);
  EXPECT_TRUE(levels::ReadTextFile(big.string(), &text, &error, 1000));

  fs::path target = dir.path() / "out.json";
  ASSERT_TRUE(levels::WriteTextFileAtomic(target.string(), "first", &error)) << error;
  // The second write goes over an existing file. It must replace the content whole, and "second"
  // is longer than "first", so a mix of the two would show.
  ASSERT_TRUE(levels::WriteTextFileAtomic(target.string(), "second", &error)) << error;
  EXPECT_EQ(ReadFile(target), "second");
  EXPECT_FALSE(levels::WriteTextFileAtomic((dir.path() / "no/such/folder/x.json").string(), "x", &error));
  size_t files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++files;
  // The two files are big.json and out.json. A temporary file left by either write, or by the
  // refused one, would make a third.
  EXPECT_EQ(files, 2u) << "no temporary file is left behind";
}

// Only a regular file is replaced, and the temporary file is never opened through something
// planted at its name.
TEST(LevelFile, AtomicWriteReplacesOnlyRegularFilesAndNeverFollowsAPlantedName) {
  TempDir dir;
  std::string error;
  const fs::path victim = dir.Write("victim.txt", "keep me");
  const fs::path link = dir.path() / "link.json";
  fs::create_symlink(victim, link);
  const fs::path fifo = dir.path() / "fifo.json";
  // Opening a pipe for writing waits until someone reads from it. If the writer opened this target
  // instead of refusing it, the test would hang here rather than fail.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(dir.path() / "folder.json");
  for (const fs::path& target : {link, fifo, dir.path() / "folder.json"}) {
    SCOPED_TRACE(target.filename().string());
    EXPECT_FALSE(levels::WriteTextFileAtomic(target.string(), "new", &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  }
  // The three targets must also come through unchanged: renaming a new file over the link would
  // replace the link itself, even with the file behind it untouched.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(ReadFile(victim), "keep me");

  const fs::path out = dir.path() / "out.json";
  // This must be the very name the writer gives its temporary file: the target name, ".tmp." and
  // the process id. If that scheme changes, change it here too, or the link no longer stands in
  // the way and the test passes without testing anything.
  fs::create_symlink(victim, dir.path() / ("out.json.tmp." + std::to_string(::getpid())));
  ASSERT_TRUE(levels::WriteTextFileAtomic(out.string(), "level", &error)) << error;
  EXPECT_EQ(ReadFile(out), "level");
  EXPECT_EQ(ReadFile(victim), "keep me");
}

// ---------------------------------------------------------------------------------------
// Validation

struct BadLevel {
  const char* name;
  std::string text;
  std::string problem;
};

// Built on the first call and then shared. The cycle must stay the first entry: the solve and
// difficulty tests take it by index as their unsolvable board.
const std::vector<BadLevel>& BadLevels() {
  // In the cycle, cells 0 and 1 face each other up and down column 0, and cell 2 at (1, 1) leaves
  // by facing 2, hence 2 of 3 stuck. The last entry has one tile with 19 empty cells ahead, one
  // more than the probe limit allows, so the lone tile can never leave.
  static const std::vector<BadLevel> cases = {
      {"cycle", "{\"positions\":[0,0,0,0, 0,2,1,3, 1,1,2,2]}", "not solvable: 2 of 3 tiles can never leave (cells 0, 1)"},
      {"rotation", "{\"positions\":[0,0,0,6, 1,1,1,1]}", "cell 0 (0,0): rotation 6 is not 0..5"},
      {"odd", "{\"positions\":[0,0,0,1,1]}", "\"positions\" holds 5 values, not a multiple of 4"},
      {"colour", "{\"positions\":[0,0,5,1]}", "cell 0 (0,0): colour 5 is neither -1 nor 0..4"},
      {"negative colour", "{\"positions\":[0,0,-3,1, 0,2,1,0]}", "cell 0 (0,0): colour -3 is neither -1 nor 0..4"},
      {"duplicate", "{\"positions\":[0,0,1,3, 0,0,2,3]}", "cell 1 (0,0): same place as cell 0"},
      {"parity in column", "{\"positions\":[0,0,1,3, 0,3,2,0]}", "cell 1 (0,3): index parity differs"},
      {"columns not offset", "{\"positions\":[0,0,1,3, 1,2,2,2]}", "columns 0 and 1: indices not offset"},
      {"lowest column", "{\"positions\":[1,1,1,3, 2,0,2,2]}", "lowest column is 1, not 0"},
      {"negative column", "{\"positions\":[-1,1,1,3, 0,0,2,2]}", "cell 0 (-1,1): negative column"},
      {"no tile", "{\"positions\":[0,0,-1,-1]}", "no tile"},
      {"no cells", "{\"positions\":[]}", "no tile"},
      {"not json", "{positions: [0,0,1,0]}", "not valid JSON"},
      {"19 cells ahead", levels::WriteLevel(Column({0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                    -1, -1, -1, -1})),
       "not solvable"},
  };
  return cases;
}

TEST(Validate, EachProblemIsReported) {
  for (const BadLevel& c : BadLevels()) {
    std::vector<std::string> problems = levels::CheckLevelText(c.text);
    // One text may have several problems and they may come in any order, so it is enough that one
    // of them contains the expected piece.
    bool found = std::any_of(problems.begin(), problems.end(),
                             [&](const std::string& p) { return p.find(c.problem) != std::string::npos; });
    EXPECT_TRUE(found) << c.name << ": expected \"" << c.problem << "\", got " << ::testing::PrintToString(problems);
  }
  // A sound level gives an empty list. This one has an empty cell in the middle column, which must
  // count for the lattice and still not as a fault.
  EXPECT_TRUE(levels::CheckLevelText("{\"positions\":[0,0,1,3, 0,2,2,0, 1,1,-1,-1, 2,0,4,2]}").empty());
}

TEST(Validate, ToolPrintsOneLinePerProblemAndFails) {
  TempDir dir;
  std::string files;
  std::map<std::string, std::string> expected;  // file -> problem
  for (const BadLevel& c : BadLevels()) {
    std::string name = std::string(c.name) + ".json";
    std::replace(name.begin(), name.end(), ' ', '_');
    fs::path p = dir.Write(name, c.text);
    files += " '" + p.string() + "'";
    // Keyed by full path because the tool starts each line with it.
    expected[p.string()] = c.problem;
  }
  fs::path good = dir.Write("good.json", "{\"positions\":[0,0,1,3, 1,1,2,2]}");

  ToolRun bad = RunTool("validate" + files);
  EXPECT_EQ(bad.status, 1) << bad.out;
  // Stricter than EachProblemIsReported: the expected text must come right after the path and
  // colon, so it has to be the start of the message and not just part of it.
  for (const auto& [file, problem] : expected)
    EXPECT_NE(bad.out.find(file + ": " + problem), std::string::npos) << "missing line for " << file << "\n" << bad.out;

  ToolRun ok = RunTool("validate '" + good.string() + "'");
  EXPECT_EQ(ok.status, 0) << ok.out;
  // Silence on success lets the tool stand in a build step without adding noise.
  EXPECT_EQ(ok.out, "");

  // One bad file fails the whole run, whatever stands before it. The sound file must not appear in
  // the output even then.
  ToolRun mixed = RunTool("validate '" + good.string() + "'" + files);
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.out.find(good.string()), std::string::npos) << "a sound file prints nothing";

  ToolRun missing = RunTool("validate '" + (dir.path() / "absent.json").string() + "'");
  // A file that cannot be opened is reported like a faulty level, with status 1. Status 2 is kept
  // for a wrong command line.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("absent.json: cannot open"), std::string::npos) << missing.out;
}

// Fixes the exit codes scripts depend on: 0 for success and 2 for a command line that makes no
// sense, such as an unknown command, a missing option or a word where a number belongs. Status 1,
// for work that failed, is covered in the tests of the single commands.
TEST(Tool, CommandLine) {
  ToolRun help = RunTool("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"solve", "validate", "generate", "report"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  EXPECT_EQ(RunTool("").status, 2);
  EXPECT_EQ(RunTool("shuffle").status, 2);
  EXPECT_EQ(RunTool("solve").status, 2);
  EXPECT_EQ(RunTool("generate --tiles 3").status, 2);
  EXPECT_EQ(RunTool("generate --layout x.json --tiles three --seed 1").status, 2);
  EXPECT_EQ(RunTool("report").status, 2);
}

TEST(Tool, SolveReportsTheTapOrder) {
  TempDir dir;
  fs::path chain = dir.Write("chain.json", levels::WriteLevel(Column({0, 1, 2})));
  fs::path cycle = dir.Write("cycle.json", BadLevels()[0].text);
  ToolRun run = RunTool("solve '" + chain.string() + "'");
  EXPECT_EQ(run.status, 0);
  // A chain of three: 2 + 1 bumps over 3 tiles, two of them blocked at the start.
  EXPECT_NE(run.out.find("chain.json: solvable, tiles 3, depth 3, free at start 1, felt 1.00, blocked at start 67%, "
                         "traps 0\n  taps: 2 1 0\n"),
            std::string::npos)
      << run.out;
  // The solvable file comes first, so status 1 here shows that a later good or earlier good result
  // does not cover an unsolvable one. Its felt figure is a dash because a board that can never be
  // cleared has no expected number of bumps.
  run = RunTool("solve '" + chain.string() + "' '" + cycle.string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("cycle.json: not solvable, tiles 3, depth 1, free at start 1, felt -, blocked at start 67%, "
                         "traps 0, stuck 2 (cells 0 1)"),
            std::string::npos)
      << run.out;
}

// ---------------------------------------------------------------------------------------
// Felt difficulty

TEST(Difficulty, HandWorkedBoards) {
  // Expected bumps worked out on the chain of states. With r tiles on the board and f of them
  // free, a tap bumps with chance (r - f) / r, so (r - f) / f bumps come before each leave.
  // A chain of n: n - 1 + ... + 1 + 0 = n (n - 1) / 2 bumps.
  Level branching;  // (0,2) and (1,1) free; (0,0) waits for (0,2): 1/2 bump, then 0 or 1
  // Worked through: 3 tiles with 2 free give (3 - 2) / 2 = 1/2 bump before the first leave. If
  // (0,2) leaves, the other two are free and no bump follows. If (1,1) leaves, one of two is free
  // and 1 bump follows. Together 1/2 + 1/2 * 1 = 1.
  branching.cells = {{0, 0, 1, 0}, {0, 2, 2, 1}, {1, 1, 3, 2}};
  // Two chains of two (columns 0 and 1, all facing up): 1 bump before the first leave, then
  // 1/2, then 1 or 0 as the second leave took the freed tile or the other chain's top: 2.
  Level two_chains;
  two_chains.cells = {{0, 0, 1, 0}, {0, 2, 2, 0}, {1, 1, 3, 0}, {1, 3, 4, 0}};
  // (0,0) faces up past two free tiles: it waits for both, whichever leaves first.
  Level behind_two;
  // First (3 - 2) / 2 = 1/2 bump. Then one free tile and the waiting one are left whichever went,
  // which adds (2 - 1) / 1 = 1, so the total is 1.5. The order of leaving does not change the sum,
  // so this row can ask for the exact figure.
  behind_two.cells = {{0, 0, 1, 0}, {0, 2, 2, 1}, {0, 4, 3, 1}};
  Level cycle;
  // The table below copies this level, so it has to be read first. Passing nullptr means that no
  // error text is wanted.
  ASSERT_TRUE(levels::ParseLevel(BadLevels()[0].text, &cycle, nullptr));
  struct Case {
    const char* name;
    Level level;
    bool measured;
    double bumps;      // expected bumps over the whole board
    double tolerance;  // per tile; 0 where the order of leaving is forced and the figure exact
    int blocked, traps;
  };
  // A trap is a blocked tile whose next cell is empty. In {0, 1, 2, -1, 3} three tiles are
  // blocked, but only the one on cell 2 has the gap in front of it, so blocked is 3 and traps is
  // 1. The gap changes nothing in the bumps: four tiles in a chain still give 4 * 3 / 2 = 6.
  const std::vector<Case> cases = {
      {"no tile", Column({-1, -1}), true, 0, 0, 0, 0},
      {"one free tile", Column({1}), true, 0, 0, 0, 0},
      {"two tiles, one blocks the other", Column({1, 2}), true, 1, 0, 1, 0},
      {"the blocker behind an empty cell is a trap", Column({1, -1, 2}), true, 1, 0, 1, 1},
      {"chain of three", Column({0, 1, 2}), true, 3, 0, 2, 0},
      {"chain of four with a gap", Column({0, 1, 2, -1, 3}), true, 6, 0, 3, 1},
      {"two free and one waiting", branching, true, 1, 0.02, 1, 0},
      {"waiting for two tiles on the way", behind_two, true, 1.5, 0, 1, 0},
      {"two chains of two", two_chains, true, 2, 0.02, 2, 0},
      {"tiles facing each other", cycle, false, 0, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const levels::Difficulty d = levels::MeasureDifficulty(c.level);
    const int tiles = c.level.TileCount();
    EXPECT_EQ(d.tiles, tiles);
    EXPECT_EQ(d.measured, c.measured);
    EXPECT_EQ(d.blocked_at_start, c.blocked);
    EXPECT_EQ(d.traps, c.traps);
    // A board without tiles has a share of 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(d.blocked_share(), tiles ? double(c.blocked) / tiles : 0.0);
    // Bumps are compared only where a figure exists: not for the cycle, which can't be cleared,
    // and not for the empty board, where bumps per tile would divide by zero.
    if (c.measured && tiles) {
      // The table holds bumps for the whole board while the measure is per tile, hence the
      // division. The tiny extra allowance covers floating-point rounding in the rows that must be
      // exact.
      EXPECT_NEAR(d.bumps_per_tile, c.bumps / tiles, c.tolerance + 1e-9);
      EXPECT_EQ(d.runs, levels::kDifficultyRuns);
    }
  }
}

TEST(Difficulty, AgreesWithAPlayerTappingAtRandomAndNeverChanges) {
  // A literal player: taps a uniformly drawn tile still on the board, through the board's own
  // rule, until the board is clear, counting the bumps. Its mean must match the measure.
  const uint64_t seed = 20240517;
  std::mt19937_64 rng(seed);
  struct Case {
    int layout, tiles, depth;
  };
  for (Case c : std::vector<Case>{{1, 7, 5}, {3, 12, 4}, {4, 22, 7}}) {
    SCOPED_TRACE("common_" + std::to_string(c.layout) + ", player seed " + std::to_string(seed));
    // In order: tiles, seed, lowest depth, highest depth. Giving the same number for both depths
    // asks for boards of exactly that depth.
    levels::GenerateOptions options{c.tiles, 11, c.depth, c.depth, 400};
    levels::GenerateResult generated;
    ASSERT_TRUE(levels::Generate(LoadLayout(c.layout), options, &generated, nullptr));
    const Level& level = generated.level;
    std::vector<int> tiles;
    for (int id = 0; id < static_cast<int>(level.cells.size()); ++id)
      if (level.cells[static_cast<size_t>(id)].HasTile()) tiles.push_back(id);
    const int runs = 10000;
    long bumps = 0;
    for (int run = 0; run < runs; ++run) {
      // Each run needs a fresh board, since the taps of the last one emptied it. The list of tiles
      // is copied for the same reason.
      Board board(level);
      std::vector<int> left = tiles;
      while (!left.empty()) {
        // The draw covers blocked tiles as well as free ones, because the bumps come from those.
        // Drawing among the free tiles only would count none.
        const size_t k = std::uniform_int_distribution<size_t>(0, left.size() - 1)(rng);
        // Tap both decides and removes, so a tile leaves the list only when it has left the board.
        // The loop ends because the generator builds solvable boards: while tiles remain, at least
        // one of them is free.
        if (board.Tap(left[k])) {
          left.erase(left.begin() + static_cast<long>(k));
        } else {
          ++bumps;
        }
      }
    }
    const double player = double(bumps) / runs / c.tiles;
    const levels::Difficulty d = levels::MeasureDifficulty(level);
    // The player's mean comes from a finite number of games, so it is never quite exact. The
    // allowance grows with the figure: at 2 bumps per tile it is 0.03 + 0.04 = 0.07.
    EXPECT_NEAR(d.bumps_per_tile, player, 0.03 + 0.02 * player);
    // Keeps the comparison meaningful: two figures near zero would agree without saying anything.
    EXPECT_GT(d.bumps_per_tile, 0.1);
    // The same board always gets the same figure.
    EXPECT_EQ(levels::MeasureDifficulty(level).bumps_per_tile, d.bumps_per_tile);
    // Measuring through a fresh Board must give the very same double as measuring the level, so
    // both overloads have to do the same work in the same order.
    EXPECT_EQ(levels::MeasureDifficulty(Board(level)).bumps_per_tile, d.bumps_per_tile);
  }
}

// ---------------------------------------------------------------------------------------
// Generator

TEST(Generator, LevelsAreSolvableAcrossSeedsAndLayouts) {
  // 30 layouts, 3 tile counts and 25 seeds make 2250 levels, each checked by the board, the solver
  // and the validator and not by what the generator says of itself.
  for (int k = 1; k <= kCommonLayouts; ++k) {
    Layout layout = LoadLayout(k);
    levels::Generator generator(layout);
    ASSERT_EQ(generator.layout_error(), "") << "common_" << k;
    const int cells = static_cast<int>(layout.cells.size());
    // A single tile, half the cells rounded up, and a full board: for a layout of 7 cells that is
    // 1, 4 and 7.
    for (int tiles : {1, (cells + 1) / 2, cells}) {
      for (uint64_t seed = 0; seed < 25; ++seed) {
        levels::GenerateOptions options;
        options.tiles = tiles;
        // The multiplier is far larger than the number of layouts, so no two pairs of seed and
        // layout share a generator seed.
        options.seed = seed * 1000003 + static_cast<uint64_t>(k);
        levels::GenerateResult result;
        std::string error;
        ASSERT_TRUE(generator.Generate(options, &result, &error)) << "common_" << k << " tiles " << tiles << ": " << error;
        const Level& level = result.level;
        // Every layout cell, in layout order, and exactly `tiles` tiles.
        ASSERT_EQ(level.cells.size(), layout.cells.size());
        for (size_t i = 0; i < level.cells.size(); ++i) ASSERT_EQ(level.cells[i].position(), layout.cells[i]);
        EXPECT_EQ(level.TileCount(), tiles);
        // Independent check of the result through the board and the validator.
        EXPECT_TRUE(levels::CheckLevel(level).empty())
            << "common_" << k << " seed " << options.seed << ": " << levels::CheckLevel(level).front();
        Board board(level);
        // The results of the taps need no check here: if one of them were refused, its tile would
        // still be counted on the line below.
        for (int id : levels::Solve(level).taps) board.Tap(id);
        EXPECT_EQ(board.TilesOnBoard(), 0);
        // Colours spread evenly over 0..4.
        std::array<int, levels::kColorCount> count{};
        // Empty cells must be skipped, since their colour -1 would become a huge index after the
        // cast.
        for (const Cell& c : level.cells)
          if (c.HasTile()) ++count[static_cast<size_t>(c.color)];
        // The largest and smallest count may differ by one: 7 tiles over 5 colours come out as 2,
        // 2, 1, 1, 1 in some order.
        if (tiles >= levels::kColorCount) {
          auto [lo, hi] = std::minmax_element(count.begin(), count.end());
          EXPECT_LE(*hi - *lo, 1) << "common_" << k << " tiles " << tiles;
        }
      }
    }
  }
}

TEST(Generator, SameSeedSameLevelOtherSeedOtherLevel) {
  levels::Generator generator(LoadLayout(10));
  levels::GenerateOptions options;
  options.tiles = 60;
  options.min_depth = 10;
  std::set<std::string> seen;
  for (uint64_t seed = 0; seed < 10; ++seed) {
    options.seed = seed;
    levels::GenerateResult a, b;
    // a comes from one generator used for all the seeds, b from a new one each time. Equal results
    // show that nothing carries over from one call to the next.
    ASSERT_TRUE(generator.Generate(options, &a, nullptr));
    ASSERT_TRUE(levels::Generate(LoadLayout(10), options, &b, nullptr));
    EXPECT_EQ(levels::WriteLevel(a.level), levels::WriteLevel(b.level)) << "seed " << seed;
    seen.insert(levels::WriteLevel(a.level));
  }
  // A set keeps one copy of equal texts, so ten entries mean that no two seeds gave the same
  // level.
  EXPECT_EQ(seen.size(), 10u);
}

TEST(Generator, DepthStaysWithinTheAskedBounds) {
  struct Case {
    int layout, tiles, min_depth, max_depth;
  };
  // A max_depth of 0 means no upper bound, which is why the check below is conditional. The last
  // row sets both bounds to 15 and so demands that exact depth.
  for (Case c : std::vector<Case>{{1, 7, 5, 0}, {5, 37, 12, 13}, {10, 99, 20, 22}, {10, 99, 0, 8}, {10, 60, 15, 15}}) {
    levels::Generator generator(LoadLayout(c.layout));
    for (uint64_t seed = 1; seed <= 5; ++seed) {
      levels::GenerateOptions options{c.tiles, seed, c.min_depth, c.max_depth, 400};
      levels::GenerateResult result;
      std::string error;
      ASSERT_TRUE(generator.Generate(options, &result, &error)) << error;
      EXPECT_GE(result.solution.depth, c.min_depth);
      if (c.max_depth) {
        EXPECT_LE(result.solution.depth, c.max_depth);
      }
      // The solution handed back with the level must describe that very level, so it is compared
      // with a fresh solve.
      EXPECT_EQ(result.solution.depth, levels::Solve(result.level).depth);
    }
  }
}

TEST(Generator, RefusesWhatCannotBeBuilt) {
  std::string error;
  levels::GenerateResult result;
  levels::GenerateOptions options;
  // One more than the 7 cells of common_1, so there is no cell for the last tile.
  options.tiles = 8;
  EXPECT_FALSE(levels::Generate(LoadLayout(1), options, &result, &error));
  EXPECT_NE(error.find("room for 7 tiles"), std::string::npos) << error;
  options.tiles = 0;
  EXPECT_FALSE(levels::Generate(LoadLayout(1), options, &result, &error));
  // Depth 5 from 3 tiles is impossible: each round takes at least one tile, so the depth can never
  // exceed the number of tiles.
  options = {3, 1, 5, 0, 50};
  EXPECT_FALSE(levels::Generate(LoadLayout(1), options, &result, &error));
  options = {7, 1, 0, 1, 50};  // a full small hexagon always takes two rounds or more
  EXPECT_FALSE(levels::Generate(LoadLayout(1), options, &result, &error));
  EXPECT_NE(error.find("no level of depth 0..1"), std::string::npos) << error;
  Layout broken;
  // Cells of one column lie 2 apart in index, so 0 and 1 in the same column do not fit one
  // lattice. The layout is refused although a single tile would find room.
  broken.cells = {{0, 0}, {0, 1}};
  options = {1, 1, 0, 0, 50};
  EXPECT_FALSE(levels::Generate(broken, options, &result, &error));
  EXPECT_NE(error.find("lattice"), std::string::npos) << error;
  EXPECT_FALSE(levels::Generate(Layout{}, options, &result, &error));
}

TEST(Generator, ToolWritesTheSameFileForTheSameSeed) {
  TempDir dir;
  const std::string layout = "'" + (kLayouts / "common_8.json").string() + "'";
  fs::path a = dir.path() / "a.json", b = dir.path() / "b.json";
  ToolRun run = RunTool("generate --layout " + layout + " --tiles 40 --seed 77 --min-depth 9 --out '" + a.string() + "'");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("tiles 40, depth "), std::string::npos) << run.out;
  // Without --out the level itself goes to stdout. stderr is left out, as the comparison with the
  // file below is byte for byte.
  ToolRun to_stdout = RunTool("generate --layout " + layout + " --tiles 40 --seed 77 --min-depth 9", false);
  ASSERT_EQ(to_stdout.status, 0);
  const std::string text = ReadFile(a);
  EXPECT_EQ(to_stdout.out, text);
  ASSERT_EQ(RunTool("generate --layout " + layout + " --tiles 40 --seed 77 --min-depth 9 --out '" + b.string() + "'").status, 0);
  EXPECT_EQ(ReadFile(b), text);
  EXPECT_TRUE(levels::CheckLevelText(text).empty());
  Level level = LoadLevel(a);
  EXPECT_GE(levels::Solve(level).depth, 9);

  // Both command lines are well formed but the work cannot be done, one for lack of room and one
  // for lack of the layout file, so the status is 1 and not 2.
  EXPECT_EQ(RunTool("generate --layout " + layout + " --tiles 64 --seed 1").status, 1);
  EXPECT_EQ(RunTool("generate --layout '" + (dir.path() / "none.json").string() + "' --tiles 4 --seed 1").status, 1);
}

// ---------------------------------------------------------------------------------------
// Content: layouts, catalogue, report

TEST(Layouts, CommonLayoutsAreNormalisedAndVaried) {
  std::set<size_t> first_sizes;
  std::set<std::vector<std::pair<int, int>>> shapes;
  int small = 0, large = 0, with_holes = 0;
  for (int k = 1; k <= kCommonLayouts; ++k) {
    const fs::path path = kLayouts / ("common_" + std::to_string(k) + ".json");
    Layout layout = LoadLayout(k);
    // Compared with an empty list instead of calling empty(), so that a failure prints the
    // problems themselves.
    EXPECT_EQ(levels::CheckLayout(layout), std::vector<std::string>{}) << path;
    EXPECT_TRUE(levels::FitsCandidateGrid(layout)) << path << " is wider than the phone's 9 columns or too tall";
    EXPECT_EQ(levels::WriteLayout(layout), ReadFile(path)) << path << " is written as the editor writes it";
    // Every cell can carry a tile: some facing leads off the board within the probe limit.
    levels::Generator generator(layout);
    EXPECT_EQ(generator.UsableCellCount(), generator.CellCount()) << path;
    std::vector<std::pair<int, int>> cells;
    std::set<std::pair<int, int>> at;
    for (const levels::Position& p : layout.cells) {
      cells.emplace_back(p.col, p.index);
      at.emplace(p.col, p.index);
    }
    // insert says false when the same list is already there. Comparing lists in file order is
    // enough, since CheckLayout requires the cells to be ordered and one shape then has one list.
    EXPECT_TRUE(shapes.insert(cells).second) << path << " repeats another layout";
    // Only the first ten layouts go into this set, which must end with ten different sizes. The
    // set is sorted, so its first entry is the smallest board.
    if (k <= 10) first_sizes.insert(layout.cells.size());
    small += layout.cells.size() <= 16;
    large += layout.cells.size() >= 60;
    // A hole: a place without a cell whose six neighbours are all cells.
    bool hole = false;
    // It is enough to look at the places next to existing cells: a hole has cells on all six
    // sides, so it is always a neighbour of one. The same hole is met several times, but the flag
    // counts a layout once.
    for (const levels::Position& p : layout.cells)
      for (const levels::Hop& h : levels::kHops) {
        const std::pair<int, int> gap{p.col + h.dcol, p.index + h.dindex};
        if (at.count(gap)) continue;
        bool closed = true;
        for (const levels::Hop& n : levels::kHops) closed &= at.count({gap.first + n.dcol, gap.second + n.dindex}) > 0;
        hole |= closed;
      }
    with_holes += hole;
  }
  EXPECT_EQ(first_sizes.size(), 10u) << "the first ten layouts keep their ten sizes";
  EXPECT_EQ(*first_sizes.begin(), 7u);
  EXPECT_EQ(LoadLayout(10).cells.size(), static_cast<size_t>(levels::kGridColumns * levels::kGridCellsPerColumn));
  EXPECT_GE(small, 5) << "small boards for the first levels";
  EXPECT_GE(large, 5);
  EXPECT_GE(with_holes, 4);
  EXPECT_FALSE(fs::exists(kLayouts / ("common_" + std::to_string(kCommonLayouts + 1) + ".json")));
}

TEST(Layouts, ChecksCatchBrokenLayouts) {
  Layout shifted;  // lowest index 1
  // The parity pattern is right, and only the starting index is off: index 0 is used by no cell.
  shifted.cells = {{0, 1}, {1, 2}};
  EXPECT_FALSE(levels::CheckLayout(shifted).empty());
  Layout unordered;
  unordered.cells = {{0, 2}, {0, 0}};
  EXPECT_FALSE(levels::CheckLayout(unordered).empty());
  Layout too_wide;
  // The index alternates between 0 and 1, so neighbouring columns are properly offset. The layout
  // itself is sound, and only the tenth column makes it too wide for the grid. The two checks
  // answer different questions.
  for (int c = 0; c < 10; ++c) too_wide.cells.push_back({c, c % 2});
  EXPECT_TRUE(levels::CheckLayout(too_wide).empty());
  EXPECT_FALSE(levels::FitsCandidateGrid(too_wide));
  Layout too_tall;
  for (int i = 0; i < 12; ++i) too_tall.cells.push_back({0, 2 * i});
  EXPECT_FALSE(levels::FitsCandidateGrid(too_tall));
  // Taking one cell off shows the exact limit: 12 cells in a column are too many, 11 still fit.
  too_tall.cells.pop_back();
  EXPECT_TRUE(levels::FitsCandidateGrid(too_tall));
}

int CatalogueTotal() {
  std::string text = ReadFile(kLevels / "total");
  size_t used = 0;
  // used receives the position of the first character after the number, 3 for "500" and a newline.
  // Whatever follows may be white space only. A text that does not start with a number makes stoi
  // throw, which fails the test.
  int total = std::stoi(text, &used);
  EXPECT_EQ(text.find_first_not_of(" \t\r\n", used), std::string::npos) << "total holds just the number";
  return total;
}

TEST(Catalogue, EveryLevelValidatesAndTotalMatchesTheFiles) {
  const int total = CatalogueTotal();
  EXPECT_EQ(total, 500);
  for (int n = 1; n <= total; ++n) {
    const fs::path path = kLevels / (std::to_string(n) + ".json");
    ASSERT_TRUE(fs::exists(path)) << path;
    const std::string text = ReadFile(path);
    std::vector<std::string> problems = levels::CheckLevelText(text);
    // problems.front() is evaluated only when the check fails, because gtest builds the message in
    // the failure branch. The list is then not empty, so the call is valid.
    EXPECT_TRUE(problems.empty()) << path << ": " << problems.front();
    Level level;
    ASSERT_TRUE(levels::ParseLevel(text, &level, nullptr)) << path;
    // Reading and writing again must give the same bytes, so saving an untouched level does not
    // change its file.
    EXPECT_EQ(levels::WriteLevel(level), text) << path << " is written as the level editor writes it";
  }
  int files = 0;
  // "total" has no extension and is not counted. Together with the loop above, an equal count
  // means that the folder holds exactly the files 1.json to the last number.
  for (auto& e : fs::directory_iterator(kLevels)) files += e.path().extension() == ".json";
  EXPECT_EQ(files, total) << "no level files beyond the count";
}

TEST(Catalogue, LevelOneIsTheTutorial) {
  // Cell ids in the order they must be tapped. The ids are positions in the file, so reordering
  // the cells of 1.json breaks this list even if the picture stays the same.
  const std::vector<int> sequence = {6, 5, 2, 0, 1, 4, 3};
  Level level = LoadLevel(kLevels / "1.json");
  ASSERT_GE(level.cells.size(), 7u);
  std::set<int> tiles;
  for (size_t i = 0; i < level.cells.size(); ++i)
    if (level.cells[i].HasTile()) tiles.insert(static_cast<int>(i));
  EXPECT_EQ(tiles, std::set<int>(sequence.begin(), sequence.end()));

  Board board(level);
  for (size_t step = 0; step < sequence.size(); ++step) {
    // At each step every later tile must still be blocked. With the check that the present one is
    // free, this leaves a single possible order from first tap to last.
    for (size_t later = step + 1; later < sequence.size(); ++later)
      EXPECT_FALSE(board.CanMove(sequence[later])) << "cell " << sequence[later] << " is free before its turn";
    EXPECT_TRUE(board.Tap(sequence[step])) << "cell " << sequence[step] << " is not free at its turn";
  }
  EXPECT_EQ(board.TilesOnBoard(), 0);
}

// The cells of a level, as a shape: two levels on the same layout have the same one.
std::set<std::pair<int, int>> ShapeOf(const Level& level) {
  std::set<std::pair<int, int>> shape;
  // Empty cells belong to the shape, while colours and rotations do not. As a set it does not
  // depend on the order of cells in the file.
  for (const Cell& c : level.cells) shape.emplace(c.col, c.index);
  return shape;
}

// Tiles blocked at the start although the cell in front of them holds no tile.
int TrapsOf(const Level& level) {
  Board board(level);
  int traps = 0;
  for (int id = 0; id < board.CellCount(); ++id) {
    if (!board.HasTile(id)) continue;
    const levels::Way way = board.LookAhead(id);
    // More than one hop before meeting a tile means that the first cell ahead was empty. A way
    // that is too long met no tile at all, so it counts too. The count is taken straight from the
    // board, apart from the traps figure of MeasureDifficulty.
    traps += (way.end == WayEnd::Tile && way.hops > 1) || way.end == WayEnd::TooLong;
  }
  return traps;
}

TEST(Catalogue, FirstLevelsTeachOneIdeaAtATime) {
  std::set<std::set<std::pair<int, int>>> shapes;
  int first_chain = 0, first_trap = 0;
  for (int n = 2; n <= 10; ++n) {
    SCOPED_TRACE("level " + std::to_string(n));
    Level level = LoadLevel(kLevels / (std::to_string(n) + ".json"));
    const levels::Solution s = levels::Solve(level);
    shapes.insert(ShapeOf(level));
    if (n == 2) {
      // A tile that must wait for another, and nothing else.
      EXPECT_EQ(s.depth, 2);
      EXPECT_EQ(s.tiles - s.free_at_start, 1);
      EXPECT_EQ(TrapsOf(level), 0);
    }
    EXPECT_GE(s.depth, 2) << "every level has a tile that waits";
    // Remembers the first level of this kind; 0 stands for none yet. The checks after the loop
    // then also fail when no chain or no trap turns up, since 0 is not greater than what they
    // compare with.
    if (!first_chain && s.depth >= 3) first_chain = n;
    if (!first_trap && TrapsOf(level) > 0) first_trap = n;
  }
  EXPECT_GE(shapes.size(), 5u) << "levels 2 to 10 on five shapes or more";
  EXPECT_GT(first_chain, 2) << "the chain comes after the first waiting tile";
  EXPECT_GT(first_trap, first_chain) << "the trap comes after the chain";
  EXPECT_LE(first_trap, 10);
}

TEST(Catalogue, FeltDifficultyRisesWithABreatherEveryTenLevels) {
  const int total = CatalogueTotal();
  ASSERT_EQ(total, 500);
  // One longer than the catalogue so that the index is the level number. Slots 0 and 1 stay at
  // zero and are not read below.
  std::vector<double> felt(static_cast<size_t>(total) + 1);
  std::set<std::pair<int, int>> last_shape = ShapeOf(LoadLevel(kLevels / "1.json"));
  for (int n = 2; n <= total; ++n) {
    Level level = LoadLevel(kLevels / (std::to_string(n) + ".json"));
    const levels::Difficulty d = levels::MeasureDifficulty(level);
    ASSERT_TRUE(d.measured) << "level " << n;
    felt[static_cast<size_t>(n)] = d.bumps_per_tile;
    std::set<std::pair<int, int>> shape = ShapeOf(level);
    EXPECT_NE(shape, last_shape) << "levels " << n - 1 << " and " << n << " on the same shape";
    last_shape = std::move(shape);
  }
  // From level 11: the tenth level of every ten is clearly easier than the nine before it,
  // but for the last, which closes the catalogue at the top.
  for (int first = 11; first + 9 < total; first += 10) {
    double others = 0;
    for (int n = first; n < first + 9; ++n) others += felt[static_cast<size_t>(n)] / 9;
    // At least a fifth below the mean of the nine: if they average 2.0 bumps per tile, the
    // breather must stay under 1.6.
    EXPECT_LT(felt[static_cast<size_t>(first) + 9], 0.8 * others) << "breather at level " << first + 9;
  }
  // And apart from the breathers the felt difficulty rises, block of 50 after block of 50.
  double last_mean = 0;
  // The blocks start at 11, 61 and so on to 411, since one starting at 461 would run past level
  // 500. The last mean therefore covers levels 411 to 460.
  for (int first = 11; first + 49 <= total; first += 50) {
    double mean = 0;
    for (int n = first; n < first + 50; ++n)
      if (n % 10 != 0) mean += felt[static_cast<size_t>(n)] / 45;
    EXPECT_GT(mean, last_mean + 0.1) << "levels " << first << " to " << first + 49;
    last_mean = mean;
  }
  EXPECT_GT(last_mean, 3.0) << "the last levels are hard";
}

TEST(Catalogue, FromLevelFiftyEveryBoardIsLargeAndTheLastIsAShowpiece) {
  const int total = CatalogueTotal();
  std::vector<int> tiles(static_cast<size_t>(total) + 1);
  for (int n = 1; n <= total; ++n) {
    tiles[static_cast<size_t>(n)] = levels::Solve(LoadLevel(kLevels / (std::to_string(n) + ".json"))).tiles;
    if (n >= 50) {
      EXPECT_GE(tiles[static_cast<size_t>(n)], 30) << "level " << n;
    }
  }
  // A breather is easier, not smaller: its tiles are near those of the levels around it.
  for (int n = 50; n + 1 < total; n += 10) {
    const double around = (tiles[static_cast<size_t>(n) - 1] + tiles[static_cast<size_t>(n) + 1]) / 2.0;
    // With 60 and 80 tiles on either side the mean is 70, and the breather needs at least 42.
    EXPECT_GE(tiles[static_cast<size_t>(n)], 0.6 * around) << "breather at level " << n;
  }
  std::vector<int> sorted(tiles.begin() + 1, tiles.end());
  // Sorting through reverse iterators puts the largest first, so entry 9 is the tenth largest. A
  // tie with it is enough for the last level.
  std::sort(sorted.rbegin(), sorted.rend());
  EXPECT_GE(tiles[static_cast<size_t>(total)], sorted[9]) << "the last level is among the 10 largest";
}

// RGBA pixels of a PNG as the engine writes it (8-bit RGBA, no row filters).
std::vector<uint8_t> DecodeOwnPng(const std::string& file, int* width) {
  // PNG stores numbers with the high byte first. Each char goes through uint8_t before widening,
  // because a signed char of 0x80 or more would spread its sign over the upper bytes.
  auto u32 = [&](size_t at) {
    return (uint32_t(uint8_t(file[at])) << 24) | (uint32_t(uint8_t(file[at + 1])) << 16) |
           (uint32_t(uint8_t(file[at + 2])) << 8) | uint32_t(uint8_t(file[at + 3]));
  };
  uint32_t w = 0, h = 0;
  std::string idat;
  // Starts behind the 8-byte signature. A chunk is 4 bytes of length, 4 of type, the data and 4 of
  // checksum, so the data begins at at + 8 and the next chunk 12 + len further on. Several IDAT
  // chunks are joined, as they form one compressed stream.
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t len = u32(at);
    const std::string type = file.substr(at + 4, 4);
    if (type == "IHDR") w = u32(at + 8), h = u32(at + 12);
    if (type == "IDAT") idat += file.substr(at + 8, len);
    at += 12 + len;
  }
  // Each row is one filter byte followed by 4 bytes per pixel, so a picture 3 wide takes 13 bytes
  // a row.
  std::vector<uint8_t> raw(size_t(w * 4 + 1) * h), out;
  uLongf raw_size = raw.size();
  if (!w || uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK)
    return out;
  // Leaves out the filter byte at the head of each row. This gives true pixels only while that
  // byte is 0, which the Png test below checks for the writer.
  for (uint32_t y = 0; y < h; ++y)
    out.insert(out.end(), raw.begin() + y * (w * 4 + 1) + 1, raw.begin() + (y + 1) * (w * 4 + 1));
  *width = static_cast<int>(w);
  return out;
}

TEST(Report, TableAndPlotOfTheCatalogue) {
  TempDir dir;
  const fs::path png = dir.path() / "curve.png";
  ToolRun run = RunTool("report '" + kLevels.string() + "' --png '" + png.string() + "'");
  EXPECT_EQ(run.status, 0) << run.out.substr(0, 2000);
  const int total = CatalogueTotal();
  int rows = 0;
  // The solvable column is used as the row mark, so the count also says that each level of the
  // catalogue was found solvable.
  for (size_t at = 0; (at = run.out.find("  yes  ", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, total);
  // Level 1 is a chain of 7: 6 + 5 + ... + 0 = 21 bumps over 7 tiles, 6 of them blocked, on
  // the small hexagon.
  EXPECT_NE(run.out.find("    1      7      7     1      7   3.00      86%      0  yes       common_1\n"),
            std::string::npos)
      << "level 1's row";
  const std::string bytes = ReadFile(png);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // The three series are drawn: tiles in blue, depth in red, felt difficulty in green.
  int width = 0;
  const std::vector<uint8_t> pixels = DecodeOwnPng(bytes, &width);
  ASSERT_GT(width, 0);
  for (auto [name, r, g, b] : std::vector<std::tuple<const char*, int, int, int>>{
           {"tiles", 40, 100, 200}, {"depth", 210, 60, 50}, {"felt", 30, 150, 70}}) {
    int count = 0;
    // The colours must match exactly, so blended pixels at the edge of a line are not counted.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) count += pixels[i] == r && pixels[i + 1] == g && pixels[i + 2] == b;
    EXPECT_GT(count, 10 * total) << name << " is not plotted";  // axes and legend alone hold far fewer
  }
  // The target curve, and a marked level as an orange line across the plot (650 pixels high).
  auto pixelsOf = [](const std::vector<uint8_t>& p, int r, int g, int b) {
    int count = 0;
    for (size_t i = 0; i + 3 < p.size(); i += 4) count += p[i] == r && p[i + 1] == g && p[i + 2] == b;
    return count;
  };
  EXPECT_GT(pixelsOf(pixels, 120, 50, 170), 2 * total) << "the target curve is not plotted";
  // A count of zero shows that orange is used for nothing else, which makes the count in the
  // marked picture below proof of the marks.
  EXPECT_EQ(pixelsOf(pixels, 235, 140, 20), 0) << "nothing was marked";
  const fs::path marked = dir.path() / "marked.png";
  ASSERT_EQ(RunTool("report '" + kLevels.string() + "' --png '" + marked.string() + "' --mark 77,300").status, 0);
  int marked_width = 0;
  EXPECT_GT(pixelsOf(DecodeOwnPng(ReadFile(marked), &marked_width), 235, 140, 20), 2 * 2 * 500) << "two marks";
  fs::remove(marked);
  EXPECT_EQ(RunTool("report '" + kLevels.string() + "' --mark 77").status, 2) << "a mark needs a picture";

  // Without --png no picture is written anywhere; a folder without "total" lists its files,
  // and without layouts beside it names none.
  ASSERT_TRUE(fs::remove(png));
  fs::create_directories(dir.path() / "Levels");
  // Levels 1 and 3 are present and 2 is missing. Without "total" the tool must take the numbers
  // from the file names, and not stop at the gap.
  fs::copy_file(kLevels / "1.json", dir.path() / "Levels" / "1.json");
  fs::copy_file(kLevels / "2.json", dir.path() / "Levels" / "3.json");
  run = RunTool("report '" + (dir.path() / "Levels").string() + "'");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("\n    3  "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  yes       -\n"), std::string::npos) << run.out;
  // Both pictures were removed above, so any .png found now was written by the last run.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".png") << e.path() << " was not asked for";
  EXPECT_EQ(RunTool("report '" + (dir.path() / "nothing").string() + "'").status, 1);
}

// ---------------------------------------------------------------------------------------
// Aiming at a felt difficulty, and a catalogue a designer owns

TEST(Generate, FeltAimLandsWithinItsToleranceOrSaysItFoundNone) {
  TempDir dir;
  for (int k : {16, 22, 9}) {
    SCOPED_TRACE("common_" + std::to_string(k));
    const fs::path out = dir.path() / ("felt" + std::to_string(k) + ".json");
    const std::string layout = "'" + (kLayouts / ("common_" + std::to_string(k) + ".json")).string() + "'";
    ToolRun run = RunTool("generate --layout " + layout + " --tiles 30 --seed 5 --felt 2.0 --tolerance 0.1 --out '" +
                          out.string() + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    const Level level = LoadLevel(out);
    const levels::Difficulty d = levels::MeasureDifficulty(level);
    EXPECT_NEAR(d.bumps_per_tile, 2.0, 0.1);
    EXPECT_EQ(levels::Solve(level).tiles, 30);
    // The same seed gives the same board.
    const fs::path again = dir.path() / "again.json";
    // This run leaves out --tolerance, so it also requires that the default leads to the same
    // board as the 0.1 given before.
    ASSERT_EQ(RunTool("generate --layout " + layout + " --tiles 30 --seed 5 --felt 2.0 --out '" + again.string() + "'").status, 0);
    EXPECT_EQ(ReadFile(again), ReadFile(out));
  }
  // Three tiles in a column cannot feel like 4 bumps a tile: it says so and writes nothing.
  const fs::path small = dir.path() / "small.json";
  // The most three tiles can give is a chain: 2 + 1 bumps over 3 tiles, or 1.00 per tile, far
  // below the 4 asked for.
  WriteFile(small, "{\"positions\": [0, 0, 0, 2, 0, 4]}");
  const fs::path none = dir.path() / "none.json";
  ToolRun run = RunTool("generate --layout '" + small.string() + "' --tiles 3 --seed 1 --felt 4 --out '" + none.string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("no level of 3 tiles within felt 4.00"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(none));
  // A felt value below zero or a tolerance of zero is refused as a wrong command line with status
  // 2, unlike the search above, which was valid but found nothing.
  EXPECT_EQ(RunTool("generate --layout '" + small.string() + "' --tiles 3 --seed 1 --felt -1").status, 2);
  EXPECT_EQ(RunTool("generate --layout '" + small.string() + "' --tiles 3 --seed 1 --felt 1 --tolerance 0").status, 2);
}

// Works on a small catalogue in a temporary folder, so the shipped one is never renumbered.
// Catalogue() sums up its state in one short string, and Tool() points each command at this folder
// and its manifest.
class Renumber : public ::testing::Test {
 protected:
  // A catalogue of five small levels, each told apart by its first colour, with a manifest.
  void SetUp() override {
    levels_dir = dir.path() / "content" / "Resources" / "Levels";
    manifest = dir.path() / "content" / "catalogue.json";
    fs::create_directories(levels_dir);
    // Colours run from 0 to 4, so level 5 gets colour 0 and the levels read 1, 2, 3, 4, 0.
    for (int n = 1; n <= 5; ++n) WriteFile(levels_dir / (std::to_string(n) + ".json"), Board(n % 5));
    WriteFile(levels_dir / "total", "5\n");
    // Not a numbered level: renumbering has to carry it along untouched.
    WriteFile(levels_dir / "temp.json", Board(0));
    // One pin names a file in the level folder, whose name must change along with its number. The
    // other names a file elsewhere, where only the number may change.
    WriteFile(manifest, R"({"count": 5, "pinned": [{"number": 3, "file": "Resources/Levels/3.json"},
                                                  {"number": 4, "file": "hand/four.json"}]})");
  }
  // Inside this fixture the name Board means this function and not levels::Board. The text is a
  // chain of two tiles, which passes validation for every colour from 0 to 4.
  static std::string Board(int colour) {
    return "{\"positions\": [0, 0, " + std::to_string(colour) + ", 0, 0, 2, 1, 0]}";
  }
  // The first colour of each numbered level, in order, and the total.
  std::string Catalogue() const {
    std::string out;
    // Stops at the first missing number, so a gap left by a renumbering cuts the string short and
    // shows up in the comparison.
    for (int n = 1; fs::exists(levels_dir / (std::to_string(n) + ".json")); ++n)
      out += std::to_string(LoadLevel(levels_dir / (std::to_string(n) + ".json")).cells[0].color);
    return out + " total " + ReadFile(levels_dir / "total");
  }
  ToolRun Tool(const std::string& args) {
    return RunTool(args + " --levels '" + levels_dir.string() + "' --manifest '" + manifest.string() + "'");
  }
  TempDir dir;
  fs::path levels_dir, manifest;
};

TEST_F(Renumber, InsertAndMoveRenumberFilesTotalAndPinsInOneStep) {
  ASSERT_EQ(Catalogue(), "12340 total 5\n");
  const fs::path made = dir.path() / "made.json";
  WriteFile(made, Board(2));
  ToolRun run = Tool("insert '" + made.string() + "' --at 3");
  ASSERT_EQ(run.status, 0) << run.out;
  // The new level of colour 2 stands third and the old 3, 4, 0 each move up by one, so 12340
  // becomes 122340.
  EXPECT_EQ(Catalogue(), "122340 total 6\n");
  const std::string pins = ReadFile(manifest);
  // Level 3 moved up to 4 with its file; the pin on a file elsewhere keeps its file.
  for (const char* expected : {R"("count": 6)", R"("file": "Resources/Levels/3.json",
      "number": 3)", R"("file": "Resources/Levels/4.json",
      "number": 4)", R"("file": "hand/four.json",
      "number": 5)"})
    EXPECT_NE(pins.find(expected), std::string::npos) << expected << " in\n" << pins;
  EXPECT_TRUE(fs::exists(levels_dir / "temp.json")) << "other files stay";

  // The last level, colour 0, goes to second place and those between move up: 122340 becomes
  // 102234. The move back must restore the same string, which tries the shift in the other
  // direction.
  run = Tool("move 6 --to 2");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Catalogue(), "102234 total 6\n");
  run = Tool("move 2 --to 6");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Catalogue(), "122340 total 6\n");
  // Six levels exist, so 7 is the one number past the end that an insert may take. With five
  // levels the refusal test below uses the same 7, which would leave a gap.
  run = Tool("insert '" + made.string() + "' --at 7");  // at the end
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Catalogue(), "1223402 total 7\n");
  // The work is done in a folder beside the real one with ".renumber" in its name, and none may be
  // left once the command has finished.
  for (const fs::directory_entry& e : fs::directory_iterator(levels_dir.parent_path()))
    EXPECT_EQ(e.path().filename().string().find(".renumber"), std::string::npos) << e.path();
}

TEST_F(Renumber, ARefusedOrFailedRenumberingLeavesTheCatalogueAsItWas) {
  const std::string before = Catalogue(), pins = ReadFile(manifest);
  const fs::path bad = dir.path() / "bad.json";
  WriteFile(bad, "{\"positions\": [0, 0, 1]}");
  struct Case {
    const char* what;
    std::string args;
  };
  // Each of these is refused before anything is changed, and both the levels and the manifest are
  // compared afterwards. Level 1 is kept for the tutorial, so nothing may move onto it.
  const Case cases[] = {
      {"a file that fails validation", "insert '" + bad.string() + "' --at 2"},
      {"a missing file", "insert '" + (dir.path() / "nothing.json").string() + "' --at 2"},
      {"past the end", "insert '" + levels_dir.string() + "/2.json' --at 7"},
      {"onto the tutorial", "move 3 --to 1"},
      {"a level that is not there", "move 9 --to 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("nothing changed"), std::string::npos) << run.out;
    EXPECT_EQ(Catalogue(), before);
    EXPECT_EQ(ReadFile(manifest), pins);
  }
  // A manifest that cannot be read (a folder stands in its place) is found only once the new
  // level folder is written: that folder goes, the old one stays.
  fs::remove(manifest);
  // The folder inside makes this one non-empty, so it can be neither read as a file nor replaced
  // by renaming a file over it.
  fs::create_directories(manifest / "inside");
  ToolRun run = Tool("move 2 --to 5");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(Catalogue(), before);
  for (const fs::directory_entry& e : fs::directory_iterator(levels_dir.parent_path()))
    EXPECT_EQ(e.path().filename().string().find(".renumber"), std::string::npos) << e.path();
}

// The PNG writer the report (and later the game's screenshots) uses.
TEST(Png, WritesPixelsThatDecodeBack) {
  TempDir dir;
  const int w = 3, h = 2;
  std::vector<uint8_t> rgba(w * h * 4);
  // 24 bytes in steps of 7 reach at most 161, so no value wraps and all differ. A swapped channel,
  // pixel or row cannot go unnoticed.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
  const fs::path path = dir.path() / "p.png";
  std::string error;
  ASSERT_TRUE(picture::WritePng(path.string(), w, h, rgba.data(), &error)) << error;
  const std::string file = ReadFile(path);
  auto u32 = [&](size_t at) {
    return (uint32_t(uint8_t(file[at])) << 24) | (uint32_t(uint8_t(file[at + 1])) << 16) |
           (uint32_t(uint8_t(file[at + 2])) << 8) | uint32_t(uint8_t(file[at + 3]));
  };
  // Walk the chunks: each CRC must match, IHDR must say 3x2 RGBA8, IDAT must inflate to the rows.
  size_t at = 8;
  std::string idat, types;
  while (at + 12 <= file.size()) {
    const uint32_t len = u32(at);
    const std::string type = file.substr(at + 4, 4);
    types += type + " ";
    // The checksum covers the type and the data but not the length, hence the start at at + 4 and
    // len + 4 bytes.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(file.data() + at + 4), len + 4);
    EXPECT_EQ(u32(at + 8 + len), crc) << type;
    if (type == "IHDR") {
      EXPECT_EQ(u32(at + 8), uint32_t(w));
      EXPECT_EQ(u32(at + 12), uint32_t(h));
      // 8 bits per channel, and on the next line colour type 6, which is RGB with alpha in the PNG
      // format.
      EXPECT_EQ(file[at + 16], 8);
      EXPECT_EQ(file[at + 17], 6);
    }
    if (type == "IDAT") idat += file.substr(at + 8, len);
    at += 12 + len;
  }
  // Fixes the whole sequence of chunks: one of each and nothing more.
  EXPECT_EQ(types, "IHDR IDAT IEND ");
  std::vector<uint8_t> raw((w * 4 + 1) * h);
  uLongf raw_size = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()), Z_OK);
  // Two rows of 1 + 12 bytes, 26 in all. uncompress sets raw_size to what it wrote, so a stream
  // that ends early is caught here.
  ASSERT_EQ(raw_size, raw.size());
  for (int y = 0; y < h; ++y) {
    // Filter type 0 means the row is stored as it is, which is what allows the direct comparison
    // on the next line.
    EXPECT_EQ(raw[y * (w * 4 + 1)], 0) << "filter byte";
    EXPECT_TRUE(std::equal(rgba.begin() + y * w * 4, rgba.begin() + (y + 1) * w * 4, raw.begin() + y * (w * 4 + 1) + 1));
  }
}

TEST(Png, RefusesBadSizesAndLeavesNoTemporaryFile) {
  TempDir dir;
  std::vector<uint8_t> pixel(4, 255);
  std::string error;
  EXPECT_FALSE(picture::WritePng((dir.path() / "a.png").string(), 0, 1, pixel.data(), &error));
  EXPECT_FALSE(picture::WritePng((dir.path() / "a.png").string(), 1, -5, pixel.data(), &error));
  EXPECT_FALSE(picture::WritePng((dir.path() / "a.png").string(), 1, 1, nullptr, &error));
  EXPECT_FALSE(picture::WritePng((dir.path() / "missing/a.png").string(), 1, 1, pixel.data(), &error));
  EXPECT_FALSE(error.empty());
  // After four refusals the folder must be empty: no a.png and no temporary file either.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // Replacing an existing picture keeps a whole file at every moment.
  const fs::path path = dir.path() / "b.png";
  ASSERT_TRUE(picture::WritePng(path.string(), 1, 1, pixel.data(), &error));
  // The second write goes over the picture made by the first, and the count below shows that it
  // left just that one file.
  ASSERT_TRUE(picture::WritePng(path.string(), 1, 1, pixel.data(), &error));
  size_t files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
  // A screenshot never replaces a pipe or a symlink (nor, as root, a device).
  fs::create_symlink(path, dir.path() / "link.png");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.png").c_str(), 0644), 0);
  for (const char* name : {"link.png", "fifo.png"}) {
    EXPECT_FALSE(picture::WritePng((dir.path() / name).string(), 1, 1, pixel.data(), &error)) << name;
    // The whole message is compared, so a refusal for some other reason would not pass.
    EXPECT_EQ(error, "cannot write: not a regular file") << name;
  }
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.png"));
  EXPECT_TRUE(fs::is_fifo(dir.path() / "fifo.png"));
}

}  // namespace
