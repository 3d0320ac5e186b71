// hexodus-levels: solve, validate, generate and report on level files.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "levels/aim.h"
#include "levels/difficulty.h"
#include "levels/generator.h"
#include "levels/level_file.h"
#include "levels/solver.h"
#include "levels/validate.h"
#include "report.h"

namespace {

using namespace levels;

// Goes to stdout when asked for and to stderr after a bad command line. The default folders named
// in it are set in CatalogueOptions and DefaultManifestPath, so a change there belongs here too.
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
    "  generate --layout FILE --tiles N --seed S --felt X [--tolerance T] [--max-depth D]\n"
    "           [--out FILE] searches seeds and depths for a level whose felt difficulty is\n"
    "                        within X +- T (default 0.1); exit status 1 when none is found\n"
    "  report DIR [--png FILE] [--mark N,...] [--layouts DIR]\n"
    "                        table of every level's tiles, depth, free tiles, layout size and\n"
    "                        layout name (from DIR/../GridLayouts); with --png also a plot of\n"
    "                        the difficulty curve with the catalogue's target, marking levels N\n"
    "  insert FILE --at N [--levels DIR] [--manifest FILE]\n"
    "                        FILE becomes level N (pinned), later levels move up by one\n"
    "  move N --to M [--levels DIR] [--manifest FILE]\n"
    "                        level N becomes level M, the levels between close up\n"
    "                        (both change the files, total and the manifest in one step;\n"
    "                        default DIR content/Resources/Levels, manifest content/catalogue.json)\n"
    "  targets --count N     the felt difficulty each generated level of N aims at\n"
    "  --help                this text\n"
    "\n"
    "Depth is the number of rounds it takes when every free tile leaves in each round.\n"
    "Felt is the mean number of bumps per tile of a player who taps tiles chosen at random\n"
    "among those on the board until it is clear; blocked is the share of tiles that cannot\n"
    "leave at the start, traps those of them whose next cell is empty (they look free).\n"
    "Exit status: 0 success, 1 a file failed, 2 bad command line.\n";

// Returns the exit status for a bad command line, so a command can end with `return Usage(...)`.
// Without a complaint only the help text is printed.
int Usage(const std::string& complaint = "") {
  if (!complaint.empty()) std::fprintf(stderr, "hexodus-levels: %s\n\n", complaint.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// A plain decimal such as 2 or 1.75 (no sign, no exponent, no hex).
bool ParseDecimal(std::string_view text, double* out) {
  // The character test keeps out signs, exponents, "inf" and "nan", which from_chars would
  // otherwise accept in part. It lets "1.2.3" through, but from_chars stops at the second dot and
  // the end check below refuses it.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

// "3,77,500": level numbers above 0.
bool ParseList(std::string_view text, std::vector<int>* out) {
  out->clear();
  size_t start = 0;
  // The bound includes text.size() so that a trailing comma leaves one more, empty item to look
  // at: "3,77," fails there instead of passing as two numbers. After a last item without a comma,
  // start is size + 1 and the loop ends.
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    int n = 0;
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + comma, n);
    // Comparing end with the comma refuses items such as "7x" or "7 ", where only the front is a
    // number. On failure `out` may hold the items read so far.
    if (ec != std::errc() || end != text.data() + comma || n < 1) return false;
    out->push_back(n);
    start = comma + 1;
  }
  return !out->empty();
}

// The whole text must be a number that fits T, so "12x", an empty string and an overflow all fail.
// A minus sign is accepted for signed types only. Ranges that make sense for an option are left to
// the callers.
template <class T>
bool ParseNumber(std::string_view text, T* out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The text is parsed only if it could be read, so `error` comes from the step that failed.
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

// Goes through all the files even after a failure; status stays at 1 once any file cannot be
// loaded or cleared, so the exit status covers the whole list.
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
    // This reaches the solver's function through the type of its argument; the command function of
    // the same name hides it from ordinary lookup.
    Solution s = Solve(level);
    const Difficulty d = MeasureDifficulty(level);
    std::printf("%s: %s, tiles %d, depth %d, free at start %d, felt %s, blocked at start %s, traps %d", file.c_str(),
                s.solvable ? "solvable" : "not solvable", s.tiles, s.depth, s.free_at_start, FormatFelt(d).c_str(),
                FormatShare(d).c_str(), d.traps);
    // Only a level that cannot be cleared gets the list of stuck cells; the taps line follows in
    // both cases.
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
    // A file that cannot be read becomes a list with one problem, so read errors and rule errors
    // share the printing and the status below.
    std::vector<std::string> problems =
        ReadTextFile(file, &text, &error) ? CheckLevelText(text) : std::vector<std::string>{error};
    for (const std::string& p : problems) std::printf("%s: %s\n", file.c_str(), p.c_str());
    if (!problems.empty()) status = 1;
  }
  return status;
}

// Reads all the options first, then the layout, then generates by one of two routes: AimFelt when
// --felt is given, plain Generate otherwise. Both leave their level in `result`, which is written
// only after success. Options may come in any order, and a repeated one takes its last value.
int GenerateLevel(const std::vector<std::string>& args) {
  std::string layout_path, out_path;
  GenerateOptions options;
  bool have_tiles = false, have_seed = false, have_felt = false;
  AimOptions aim;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every option here takes a value, so the arguments are read in pairs. This test comes before
    // the name is looked at, so a lone unknown option at the end is also told that it needs a
    // value.
    if (i + 1 >= args.size()) return Usage("generate: " + a + " needs a value");
    const std::string& v = args[++i];
    // Stays true for the path options, which take any text; the whole-number options store the
    // result of their parse, and the shared message below the chain reports a failure.
    bool ok = true;
    if (a == "--layout") layout_path = v;
    else if (a == "--out") out_path = v;
    else if (a == "--tiles") ok = have_tiles = ParseNumber(v, &options.tiles);
    else if (a == "--seed") ok = have_seed = ParseNumber(v, &options.seed);
    else if (a == "--min-depth") ok = ParseNumber(v, &options.min_depth);
    else if (a == "--max-depth") ok = ParseNumber(v, &options.max_depth);
    else if (a == "--felt") {
      // Decimal options give their own message and continue, because the one after the chain
      // speaks of whole numbers.
      if (!(have_felt = ParseDecimal(v, &aim.felt))) return Usage("generate: --felt wants a number, not " + v);
      continue;
    } else if (a == "--tolerance") {
      // Zero is refused along with unreadable text, so the search has a band of some width to hit.
      if (!ParseDecimal(v, &aim.tolerance) || aim.tolerance <= 0)
        return Usage("generate: --tolerance wants a number above 0, not " + v);
      continue;
    } else return Usage("generate: unknown option " + a);
    if (!ok) return Usage("generate: " + a + " wants a whole number, not " + v);
  }
  // Tiles and seed are tracked by flags rather than by value, so a seed of 0 counts as given.
  if (layout_path.empty() || !have_tiles || !have_seed) return Usage("generate needs --layout, --tiles and --seed");
  // A search by felt difficulty has no use for a lower depth limit; --max-depth is still passed on
  // to it.
  if (have_felt && options.min_depth > 0) return Usage("generate: --felt chooses the depth itself; drop --min-depth");

  std::string text, error;
  Layout layout;
  if (!ReadTextFile(layout_path, &text, &error) || !ParseLayout(text, &layout, &error)) {
    std::fprintf(stderr, "%s: %s\n", layout_path.c_str(), error.c_str());
    return 1;
  }
  GenerateResult result;
  if (have_felt) {
    // Copied after the loop, so --tiles, --seed and --max-depth count wherever they stand relative
    // to --felt.
    aim.tiles = options.tiles;
    aim.seed = options.seed;
    aim.max_depth = options.max_depth;
    AimResult aimed;
    if (!AimFelt(layout, aim, &aimed, &error)) {
      std::fprintf(stderr, "%s: %s\n", layout_path.c_str(), error.c_str());
      return 1;
    }
    // The search itself worked but no board came within the tolerance. The nearest one is
    // described to help choose other values, and nothing is written to the output.
    if (!aimed.found) {
      std::fprintf(stderr, "%s: no level of %d tiles within felt %.2f +- %.2f after %d boards; the nearest had felt %.2f at depth %d\n",
                   layout_path.c_str(), aim.tiles, aim.felt, aim.tolerance, aimed.boards,
                   aimed.difficulty.bumps_per_tile, aimed.best.solution.depth);
      return 1;
    }
    result = std::move(aimed.best);
    // Progress and summary lines go to stderr, because stdout may be carrying the level itself and
    // must stay a valid file when redirected.
    std::fprintf(stderr, "felt %.2f (aimed at %.2f +- %.2f) after %d boards\n", aimed.difficulty.bumps_per_tile,
                 aim.felt, aim.tolerance, aimed.boards);
  } else if (!Generate(layout, options, &result, &error)) {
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

// Takes one folder and its options in any order. The table is printed before the plot is tried, so
// a failed plot still leaves the table, with exit status 1.
int Report(const std::vector<std::string>& args) {
  std::string dir, png, layouts;
  PlotOptions plot;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--png") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return Usage("report: --png needs a file");
      png = args[++i];
    } else if (args[i] == "--layouts") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return Usage("report: --layouts needs a folder");
      layouts = args[++i];
    } else if (args[i] == "--mark") {
      // ParseList clears the list first, so a second --mark replaces the earlier numbers rather
      // than adding to them. The index moves past the value only after a successful parse.
      if (i + 1 >= args.size() || !ParseList(args[i + 1], &plot.marks))
        return Usage("report: --mark needs level numbers, e.g. --mark 77,501");
      ++i;
    } else if (dir.empty() && args[i].rfind("--", 0) != 0) {
      dir = args[i];
    } else {
      return Usage("report: unexpected " + args[i]);
    }
  }
  if (dir.empty()) return Usage("report needs a folder");
  // Marks show up only in the picture, so asking for them without one is treated as a mistake in
  // the command line.
  if (!plot.marks.empty() && png.empty()) return Usage("report: --mark marks the plot; give it --png FILE");
  // Worked out after the loop, once the folder is known: content/Resources/Levels gives
  // content/Resources/GridLayouts.
  if (layouts.empty()) layouts = (std::filesystem::path(dir) / ".." / "GridLayouts").lexically_normal().string();

  std::vector<LevelMeasure> measures;
  std::string error;
  // A failure here ends the report without a table. Trouble with a single level is kept in its own
  // entry and counted further down.
  if (!MeasureCatalogue(dir, &measures, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  NameLayouts(layouts, dir, &measures);
  std::fputs(FormatTable(measures).c_str(), stdout);
  int status = 0;
  // One level with an error or one that cannot be cleared is enough for exit status 1, but the
  // table and the plot are still produced.
  for (const LevelMeasure& m : measures)
    if (!m.error.empty() || !m.solvable) status = 1;
  if (png.empty()) return status;  // a picture only where one is asked for
  if (!PlotDifficulty(measures, png, &error, plot)) {
    std::fprintf(stderr, "%s: %s\n", png.c_str(), error.c_str());
    return 1;
  }
  std::printf("plot: %s\n", png.c_str());
  return status;
}

// --levels DIR and --manifest FILE, shared by insert and move; the rest goes to `rest`.
bool CatalogueOptions(const std::vector<std::string>& args, CatalogueFolders* where, std::vector<std::string>* rest,
                      std::string* complaint) {
  where->levels = "content/Resources/Levels";
  // Picks out the two folder options wherever they stand and keeps the other arguments in order.
  // Unknown options land in `rest` too, where the fixed shape that Insert and Move demand turns
  // them away.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--levels" || args[i] == "--manifest") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        *complaint = args[i] + " needs a value";
        return false;
      }
      // A reference to the chosen field, so both options share the check for an empty value and
      // the assignment.
      std::string& target = args[i] == "--levels" ? where->levels : where->manifest;
      target = args[++i];
    } else {
      rest->push_back(args[i]);
    }
  }
  // Filled in after the loop, so the manifest follows the final --levels folder:
  // other/Resources/Levels leads to other/catalogue.json unless --manifest names one.
  if (where->manifest.empty()) where->manifest = DefaultManifestPath(where->levels);
  return true;
}

// After the folder options are taken out, exactly FILE, --at and N must remain, in that order.
// Only the form of N is checked here; its range depends on the count on disk, which InsertLevel
// reads.
int Insert(const std::vector<std::string>& args) {
  CatalogueFolders where;
  std::vector<std::string> rest;
  std::string complaint;
  if (!CatalogueOptions(args, &where, &rest, &complaint)) return Usage("insert: " + complaint);
  int at = 0;
  if (rest.size() != 3 || rest[1] != "--at" || !ParseNumber(rest[2], &at))
    return Usage("insert needs FILE --at N");
  std::string done, error;
  if (!InsertLevel(where, rest[0], at, &done, &error)) {
    std::fprintf(stderr, "hexodus-levels: %s; nothing changed\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", done.c_str());
  return 0;
}

// Mirrors Insert, but the first argument is a level number too, so "move x --to 5" is a bad
// command line with status 2, while a number outside the catalogue is refused by MoveLevel with
// status 1.
int Move(const std::vector<std::string>& args) {
  CatalogueFolders where;
  std::vector<std::string> rest;
  std::string complaint;
  if (!CatalogueOptions(args, &where, &rest, &complaint)) return Usage("move: " + complaint);
  int from = 0, to = 0;
  if (rest.size() != 3 || rest[1] != "--to" || !ParseNumber(rest[0], &from) || !ParseNumber(rest[2], &to))
    return Usage("move needs N --to M");
  std::string done, error;
  if (!MoveLevel(where, from, to, &done, &error)) {
    std::fprintf(stderr, "hexodus-levels: %s; nothing changed\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", done.c_str());
  return 0;
}

int Targets(const std::vector<std::string>& args) {
  int count = 0;
  // The upper limit matches the largest count ReadManifest accepts.
  if (args.size() != 2 || args[0] != "--count" || !ParseNumber(args[1], &count) || count < 2 || count > 1000000)
    return Usage("targets needs --count N (2 or more)");
  // Levels 1 to 10 have a negative target and are left out, so a count of 10 or less prints
  // nothing and still succeeds. Seventeen significant digits let a reader recover exactly the same
  // double.
  for (int n = 1; n <= count; ++n)
    if (const double t = FeltTarget(n, count); t >= 0) std::printf("%d %.17g\n", n, t);
  return 0;
}

}  // namespace

// Hands the arguments after the command name to its function and returns that function's result as
// the exit status.
int main(int argc, char** argv) {
  // Must come first: argv[1] and the range from argv + 2 below are valid only with a command
  // present. With a command alone that range is empty.
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  // Help that was asked for is a success, so it goes to stdout with status 0, unlike the same text
  // printed by Usage.
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "solve") return Solve(args);
  if (command == "validate") return Validate(args);
  if (command == "generate") return GenerateLevel(args);
  if (command == "report") return Report(args);
  if (command == "insert") return Insert(args);
  if (command == "move") return Move(args);
  if (command == "targets") return Targets(args);
  // A new command needs a line above this one and an entry in kUsage; any other word ends here
  // with status 2.
  return Usage("unknown command " + command);
}
