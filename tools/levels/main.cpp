// hexodus-levels: solve, validate, generate and report on level files.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "levels/difficulty.h"
#include "levels/generator.h"
#include "levels/level_file.h"
#include "levels/solver.h"
#include "levels/validate.h"
#include "report.h"

namespace {

using namespace levels;

constexpr const char* kUsage =
    "usage: hexodus-levels COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  solve FILE...         whether each level can be cleared, one tap order (file\n"
    "                        positions of the cells), tiles, depth, tiles free at the start\n"
    "                        and the felt difficulty\n"
    "  validate FILE...      format and rule checks, one \"FILE: problem\" line per problem;\n"
    "                        at most 10000 cells; exit status 1 when any file fails\n"
    "  generate --layout FILE --tiles N --seed S [--min-depth D] [--max-depth D] [--out FILE]\n"
    "                        a level on that layout that can be cleared, the same for the\n"
    "                        same seed; written to stdout or FILE\n"
    "  report DIR [--png FILE]\n"
    "                        table of every level's tiles, depth, free tiles and layout size,\n"
    "                        and a plot of the difficulty curve (default DIR/../difficulty.png)\n"
    "  --help                this text\n"
    "\n"
    "Depth is the number of rounds it takes when every free tile leaves in each round.\n"
    "Felt is the mean number of bumps per tile of a player who taps tiles chosen at random\n"
    "among those on the board until it is clear; blocked is the share of tiles that cannot\n"
    "leave at the start, traps those of them whose next cell is empty (they look free).\n"
    "Exit status: 0 success, 1 a file failed, 2 bad command line.\n";

int Usage(const std::string& complaint = "") {
  if (!complaint.empty()) std::fprintf(stderr, "hexodus-levels: %s\n\n", complaint.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

template <class T>
bool ParseNumber(std::string_view text, T* out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool LoadLevel(const std::string& path, Level* level, std::string* error) {
  std::string text;
  return ReadTextFile(path, &text, error) && ParseLevel(text, level, error);
}

std::string Join(const std::vector<int>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ' ';
    out += std::to_string(values[i]);
  }
  return out;
}

int Solve(const std::vector<std::string>& files) {
  if (files.empty()) return Usage("solve needs at least one file");
  int status = 0;
  for (const std::string& file : files) {
    Level level;
    std::string error;
    if (!LoadLevel(file, &level, &error)) {
      std::printf("%s: %s\n", file.c_str(), error.c_str());
      status = 1;
      continue;
    }
    Solution s = Solve(level);
    const Difficulty d = MeasureDifficulty(level);
    std::printf("%s: %s, tiles %d, depth %d, free at start %d, felt %s, blocked at start %s, traps %d", file.c_str(),
                s.solvable ? "solvable" : "not solvable", s.tiles, s.depth, s.free_at_start, FormatFelt(d).c_str(),
                FormatShare(d).c_str(), d.traps);
    if (!s.solvable) std::printf(", stuck %zu (cells %s)", s.stuck.size(), Join(s.stuck).c_str());
    std::printf("\n  taps: %s\n", Join(s.taps).c_str());
    if (!s.solvable) status = 1;
  }
  return status;
}

int Validate(const std::vector<std::string>& files) {
  if (files.empty()) return Usage("validate needs at least one file");
  int status = 0;
  for (const std::string& file : files) {
    std::string text, error;
    std::vector<std::string> problems =
        ReadTextFile(file, &text, &error) ? CheckLevelText(text) : std::vector<std::string>{error};
    for (const std::string& p : problems) std::printf("%s: %s\n", file.c_str(), p.c_str());
    if (!problems.empty()) status = 1;
  }
  return status;
}

int GenerateLevel(const std::vector<std::string>& args) {
  std::string layout_path, out_path;
  GenerateOptions options;
  bool have_tiles = false, have_seed = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return Usage("generate: " + a + " needs a value");
    const std::string& v = args[++i];
    bool ok = true;
    if (a == "--layout") layout_path = v;
    else if (a == "--out") out_path = v;
    else if (a == "--tiles") ok = have_tiles = ParseNumber(v, &options.tiles);
    else if (a == "--seed") ok = have_seed = ParseNumber(v, &options.seed);
    else if (a == "--min-depth") ok = ParseNumber(v, &options.min_depth);
    else if (a == "--max-depth") ok = ParseNumber(v, &options.max_depth);
    else return Usage("generate: unknown option " + a);
    if (!ok) return Usage("generate: " + a + " wants a whole number, not " + v);
  }
  if (layout_path.empty() || !have_tiles || !have_seed) return Usage("generate needs --layout, --tiles and --seed");

  std::string text, error;
  Layout layout;
  if (!ReadTextFile(layout_path, &text, &error) || !ParseLayout(text, &layout, &error)) {
    std::fprintf(stderr, "%s: %s\n", layout_path.c_str(), error.c_str());
    return 1;
  }
  GenerateResult result;
  if (!Generate(layout, options, &result, &error)) {
    std::fprintf(stderr, "%s: %s\n", layout_path.c_str(), error.c_str());
    return 1;
  }
  const std::string doc = WriteLevel(result.level);
  if (out_path.empty()) {
    std::fputs(doc.c_str(), stdout);
  } else if (!WriteTextFileAtomic(out_path, doc, &error)) {
    std::fprintf(stderr, "%s: %s\n", out_path.c_str(), error.c_str());
    return 1;
  }
  std::fprintf(stderr, "generated: tiles %d, depth %d, free at start %d, cells %zu, attempts %d\n",
               result.solution.tiles, result.solution.depth, result.solution.free_at_start, result.level.cells.size(),
               result.attempts);
  return 0;
}

int Report(const std::vector<std::string>& args) {
  std::string dir, png;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--png") {
      if (i + 1 >= args.size()) return Usage("report: --png needs a file");
      png = args[++i];
    } else if (dir.empty() && args[i].rfind("--", 0) != 0) {
      dir = args[i];
    } else {
      return Usage("report: unexpected " + args[i]);
    }
  }
  if (dir.empty()) return Usage("report needs a folder");
  if (png.empty()) png = (std::filesystem::path(dir) / ".." / "difficulty.png").lexically_normal().string();

  std::vector<LevelMeasure> measures;
  std::string error;
  if (!MeasureCatalogue(dir, &measures, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::fputs(FormatTable(measures).c_str(), stdout);
  int status = 0;
  for (const LevelMeasure& m : measures)
    if (!m.error.empty() || !m.solvable) status = 1;
  if (!PlotDifficulty(measures, png, &error)) {
    std::fprintf(stderr, "%s: %s\n", png.c_str(), error.c_str());
    return 1;
  }
  std::printf("plot: %s\n", png.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "solve") return Solve(args);
  if (command == "validate") return Validate(args);
  if (command == "generate") return GenerateLevel(args);
  if (command == "report") return Report(args);
  return Usage("unknown command " + command);
}
