/*
 * Measures numbered level files and turns the results into a text table and a PNG plot.
 * MeasureCatalogue runs first and fills a vector in ascending level order; NameLayouts may then
 * add layout names to it, and FormatTable and PlotDifficulty only read it. A level that fails to
 * load keeps its entry with a non-empty error, and the later steps test that field instead of
 * stopping. NameLayouts matches boards through a position-independent shape used as a map key.
 */
#include "report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>
#include <system_error>

#include "canvas.h"
#include "catalogue.h"
#include "picture/png.h"
#include "levels/level_file.h"
#include "levels/solver.h"

namespace levels {
namespace {

namespace fs = std::filesystem;

// Surrounding whitespace is allowed, so "12\n" gives 12, but "12 a" fails because parsing must end
// at the last non-blank character. Blank text, overflow and negatives fail too. *out may already
// be changed on failure, as "-3" stores -3 before it is refused.
bool ParseCount(const std::string& text, int* out) {
  size_t a = text.find_first_not_of(" \t\r\n");
  size_t b = text.find_last_not_of(" \t\r\n");
  if (a == std::string::npos) return false;
  const char* first = text.data() + a;
  const char* last = text.data() + b + 1;
  auto [end, ec] = std::from_chars(first, last, *out);
  return ec == std::errc() && end == last && *out >= 0;
}

// "<n>.json" with n a number without leading zeros.
int LevelNumberOf(const std::string& name) {
  // Six characters is the shortest possible name, one digit plus ".json". Zero means "not a
  // level", so "0.json" and "007.json" both give it. "-3.json" does parse, to -3, and is dropped
  // by the caller's n > 0 test.
  if (name.size() < 6 || name.compare(name.size() - 5, 5, ".json") != 0 || name[0] == '0') return 0;
  int n = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size() - 5, n);
  return ec == std::errc() && end == name.data() + name.size() - 5 ? n : 0;
}

// On a read or parse failure the result carries the number and the error, with the other figures
// left at their zero defaults. Callers must check error before trusting those zeros.
LevelMeasure Measure(const fs::path& file, int number) {
  LevelMeasure m;
  m.number = number;
  std::string text;
  Level level;
  if (!ReadTextFile(file.string(), &text, &m.error) || !ParseLevel(text, &level, &m.error)) return m;
  Solution s = Solve(level);
  m.solvable = s.solvable;
  m.tiles = s.tiles;
  m.depth = s.depth;
  m.free_at_start = s.free_at_start;
  m.cells = static_cast<int>(level.cells.size());
  m.felt = MeasureDifficulty(level);
  return m;
}

// A board's cells wherever it stands: shifted so the lowest column and index are 0, sorted.
using Shape = std::vector<std::pair<int, int>>;
// Sorting makes the result independent of the order of cells in the file. For example (3,5),(2,5)
// has minimums 2 and 5, shifts to (1,0),(0,0) and sorts to (0,0),(1,0). Two boards match exactly
// when these vectors are equal.
Shape ShapeOf(const std::vector<Position>& cells) {
  Shape shape;
  if (cells.empty()) return shape;
  int col = cells.front().col, index = cells.front().index;
  for (const Position& p : cells) {
    col = std::min(col, p.col);
    index = std::min(index, p.index);
  }
  for (const Position& p : cells) shape.emplace_back(p.col - col, p.index - index);
  std::sort(shape.begin(), shape.end());
  return shape;
}

}  // namespace

// Needs measures already filled, since it uses their number and error. The level files are read a
// second time because a LevelMeasure keeps only the count of cells, not their positions.
void NameLayouts(const std::string& layouts_dir, const std::string& levels_dir, std::vector<LevelMeasure>* measures) {
  for (LevelMeasure& m : *measures) m.layout.assign(1, '-');
  std::error_code ec;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(layouts_dir, ec))
    if (e.path().extension() == ".json" && e.is_regular_file(ec)) files.push_back(e.path());
  // When the folder cannot be opened the loop above has no iterations and ec stays set, so the "-"
  // names assigned at the start remain.
  if (ec) return;
  // common_2 before common_10; the first of two equal shapes names it.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    // Length is compared before text, which puts numbers in numeric order when the prefix is the
    // same.
    const std::string x = a.stem().string(), y = b.stem().string();
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });
  std::map<Shape, std::string> names;
  for (const fs::path& f : files) {
    std::string text, why;
    Layout layout;
    if (!ReadTextFile(f.string(), &text, &why) || !ParseLayout(text, &layout, &why)) continue;
    // emplace leaves an existing key alone, so the sort above decides which name a repeated shape
    // gets. Assigning through operator[] would let the last file win.
    names.emplace(ShapeOf(layout.cells), f.stem().string());
  }
  for (LevelMeasure& m : *measures) {
    if (!m.error.empty()) continue;
    std::string text, why;
    Level level;
    if (!ReadTextFile((fs::path(levels_dir) / (std::to_string(m.number) + ".json")).string(), &text, &why) ||
        !ParseLevel(text, &level, &why))
      continue;
    // The cells are reduced to positions so that levels and layouts go through the same ShapeOf
    // and their keys are comparable.
    std::vector<Position> cells;
    for (const Cell& c : level.cells) cells.push_back({c.col, c.index});
    if (auto it = names.find(ShapeOf(cells)); it != names.end()) m.layout = it->second;
  }
}

std::string FormatFelt(const Difficulty& d) {
  if (!d.measured) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", d.bumps_per_tile);
  return text;
}

std::string FormatShare(const Difficulty& d) {
  // Adding 0.5 before the cast rounds to nearest: a share of 0.857 becomes 86.2 and prints as
  // "86%".
  return std::to_string(static_cast<int>(d.blocked_share() * 100 + 0.5)) + "%";
}

// *measures is replaced only after the list of levels is known, so a false return leaves it
// untouched. A single bad level does not fail the call; it becomes an entry with an error. error
// may be null.
bool MeasureCatalogue(const std::string& dir, std::vector<LevelMeasure>* measures, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    if (error) *error = dir + ": not a folder";
    return false;
  }
  std::vector<int> numbers;
  const fs::path total_path = fs::path(dir) / "total";
  if (fs::exists(total_path, ec)) {
    std::string text, why;
    int total = 0;
    if (!ReadTextFile(total_path.string(), &text, &why, 64) || !ParseCount(text, &total)) {
      if (error) *error = total_path.string() + ": not a level count";
      return false;
    }
    // With a total, the count decides and not the folder's contents: a missing file yields an
    // error entry, and files numbered above the total are ignored. A total of 0 gives an empty,
    // successful result.
    for (int n = 1; n <= total; ++n) numbers.push_back(n);
  } else {
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
      if (int n = LevelNumberOf(e.path().filename().string()); n > 0) numbers.push_back(n);
    if (ec) {
      if (error) *error = dir + ": " + ec.message();
      return false;
    }
    // Directory iteration has no defined order. The plot joins neighbouring entries and takes the
    // last one's number as the level count, so ascending order matters.
    std::sort(numbers.begin(), numbers.end());
  }
  measures->clear();
  for (int n : numbers) measures->push_back(Measure(fs::path(dir) / (std::to_string(n) + ".json"), n));
  return true;
}

std::string FormatTable(const std::vector<LevelMeasure>& measures) {
  std::string out = "level  tiles  depth  free  cells   felt  blocked  traps  solvable  layout\n";
  char line[128];
  for (const LevelMeasure& m : measures) {
    if (!m.error.empty()) {
      std::snprintf(line, sizeof line, "%5d  ", m.number);
      // The message is appended outside the fixed buffer, so its length is not limited by it.
      out += line + m.error + "\n";
      continue;
    }
    std::snprintf(line, sizeof line, "%5d  %5d  %5d  %4d  %5d  %5s  %7s  %5d  %-8s  %s\n", m.number, m.tiles,
                  m.depth, m.free_at_start, m.cells, FormatFelt(m.felt).c_str(), FormatShare(m.felt).c_str(),
                  m.felt.traps, m.solvable ? "yes" : "no", m.layout.empty() ? "-" : m.layout.c_str());
    out += line;
  }
  return out;
}

bool PlotDifficulty(const std::vector<LevelMeasure>& measures, const std::string& png_path, std::string* error,
                    const PlotOptions& options) {
  const Rgba paper{255, 255, 255, 255}, ink{40, 40, 40, 255}, grid{225, 225, 225, 255};
  const Rgba tiles_colour{40, 100, 200, 255}, depth_colour{210, 60, 50, 255}, felt_colour{30, 150, 70, 255};
  const Rgba target_colour{120, 50, 170, 255}, mark_colour{235, 140, 20, 255};
  const int width = 1400, height = 650;
  const int left = 80, right = 80, top = 70, bottom = 70;
  Canvas canvas(width, height, paper);

  // Tiles and depth share the left axis; felt difficulty (bumps per tile) has its own on the right.
  int last_level = 1, top_value = 10;
  // The starting values of these maxima keep the axis ranges above zero, so the scaling below
  // never divides by zero even when measures is empty.
  double top_felt = 1;
  for (const LevelMeasure& m : measures) {
    last_level = std::max(last_level, m.number);
    top_value = std::max({top_value, m.tiles, m.depth});
    if (m.error.empty() && m.felt.measured) top_felt = std::max(top_felt, m.felt.bumps_per_tile);
  }
  // The highest level number, not the number of entries, is what FeltTarget receives; the two
  // differ when a folder has gaps in its numbering.
  const int count = static_cast<int>(measures.size()) > 0 ? measures.back().number : 0;
  if (options.target_curve)
    for (const LevelMeasure& m : measures) top_felt = std::max(top_felt, FeltTarget(m.number, count));
  // Rounds up to a multiple of 10: 43 becomes 50, while 40 stays 40.
  top_value = (top_value + 9) / 10 * 10;
  const int felt_step = top_felt <= 5 ? 1 : 2;
  // Rounds up to a whole number of steps so the top of the axis gets a label. With 6.3 the step is
  // 2, the ceiling 7, and the axis ends at 8.
  const int felt_top = (static_cast<int>(std::ceil(top_felt)) + felt_step - 1) / felt_step * felt_step;
  const int plot_w = width - left - right, plot_h = height - top - bottom;
  // Multiplying before the integer division keeps precision. The plot is 1240 pixels wide, so with
  // 125 levels each takes 10 pixels and level 63 lands at 80 + 620 = 700. A lone level sits on the
  // left axis.
  auto px = [&](int level) { return left + (last_level > 1 ? (level - 1) * plot_w / (last_level - 1) : 0); };
  // Pixel rows grow downwards, hence the subtraction from the bottom edge. With a top value of 50,
  // 0 maps to row 580, 25 to 325 and 50 to 70.
  auto py = [&](double value) { return top + plot_h - static_cast<int>(std::lround(value * plot_h / top_value)); };
  auto py_felt = [&](double value) { return top + plot_h - static_cast<int>(std::lround(value * plot_h / felt_top)); };

  // Value grid with labels every 10 (or coarser on tall plots).
  const int value_step = top_value <= 100 ? 10 : (top_value + 99) / 100 * 10;
  // The step grows with the range: a top of 110 gives 20 and 250 gives 30, in which case the last
  // grid line is at 240, below the top edge.
  for (int v = 0; v <= top_value; v += value_step) {
    canvas.Line(left, py(v), left + plot_w, py(v), grid);
    std::string label = std::to_string(v);
    canvas.Text(left - 10 - Canvas::TextWidth(label), py(v) - Canvas::TextHeight() / 2, label, ink);
  }
  for (int v = 0; v <= felt_top; v += felt_step) {
    canvas.Line(left + plot_w, py_felt(v), left + plot_w + 6, py_felt(v), felt_colour);
    canvas.Text(left + plot_w + 12, py_felt(v) - Canvas::TextHeight() / 2, std::to_string(v), felt_colour);
  }
  // Level ticks every 10 levels, labels every 20 or 50 (every level on short catalogues).
  const int level_step = last_level <= 20 ? 1 : 10;
  // Must be a multiple of level_step, because labels are drawn only at ticks.
  const int label_step = last_level <= 20 ? 1 : (last_level <= 250 ? 20 : 50);
  for (int l = level_step; l <= last_level; l += level_step) {
    canvas.Line(px(l), top + plot_h, px(l), top + plot_h + 6, ink);
    if (l % label_step == 0) {
      std::string label = std::to_string(l);
      canvas.Text(px(l) - Canvas::TextWidth(label) / 2, top + plot_h + 12, label, ink);
    }
  }
  canvas.Line(left, top, left, top + plot_h, ink, 2);
  canvas.Line(left + plot_w, top, left + plot_w, top + plot_h, felt_colour, 2);
  canvas.Line(left, top + plot_h, left + plot_w, top + plot_h, ink, 2);
  canvas.Text(left + plot_w / 2 - Canvas::TextWidth("LEVEL") / 2, height - 28, "LEVEL", ink);
  canvas.Text(left, 20, "DIFFICULTY CURVE", ink, 3);

  // Legend, top right.
  const std::string felt_label = "FELT - BUMPS PER TILE (RIGHT)";
  // Chosen so that the felt label, drawn at lx + 300, ends exactly at the right axis. The target
  // entry shifts this group 150 pixels left and takes the freed space, starting at column 1200.
  int lx = left + plot_w - 300 - Canvas::TextWidth(felt_label);
  if (options.target_curve) {
    lx -= 150;
    const int tx = lx + 310 + Canvas::TextWidth(felt_label) + 20;
    for (int x = tx; x < tx + 30; x += 8) canvas.FillRect(x, 24, std::min(x + 4, tx + 29), 29, target_colour);
    canvas.Text(tx + 40, 20, "TARGET", ink);
  }
  canvas.FillRect(lx, 24, lx + 30, 29, tiles_colour);
  canvas.Text(lx + 40, 20, "TILES", ink);
  canvas.FillRect(lx + 130, 24, lx + 160, 29, depth_colour);
  canvas.Text(lx + 170, 20, "DEPTH", ink);
  canvas.FillRect(lx + 260, 24, lx + 290, 29, felt_colour);
  canvas.Text(lx + 300, 20, felt_label, ink);

  // Draws one curve, with value picking the figure and y_of the axis it is scaled to. A point with
  // no predecessor is drawn as a small square, so a level alone between two gaps remains visible.
  // Numbers absent from measures leave no gap: levels 3 and 7 are joined directly if they are
  // adjacent entries.
  auto series = [&](auto value, auto y_of, Rgba colour, bool felt) {
    const LevelMeasure* prev = nullptr;
    for (const LevelMeasure& m : measures) {
      if (!m.error.empty() || (felt && !m.felt.measured)) {
        prev = nullptr;  // a gap where a level could not be read or measured
        continue;
      }
      const int x = px(m.number), y = y_of(value(m));
      if (prev) canvas.Line(px(prev->number), y_of(value(*prev)), x, y, colour, 2);
      else canvas.FillRect(x - 1, y - 1, x + 1, y + 1, colour);
      prev = &m;
    }
  };
  series([](const LevelMeasure& m) { return double(m.tiles); }, py, tiles_colour, false);
  series([](const LevelMeasure& m) { return double(m.depth); }, py, depth_colour, false);
  series([](const LevelMeasure& m) { return m.felt.bumps_per_tile; }, py_felt, felt_colour, true);

  // The target over the measures: a dashed line over the levels that aim at a figure.
  if (options.target_curve) {
    int dash = 0;
    const LevelMeasure* prev = nullptr;
    for (const LevelMeasure& m : measures) {
      // A negative target means the level aims at nothing. prev is kept, so the line bridges such
      // levels, and levels with an error still count because the target depends on the number
      // alone.
      if (FeltTarget(m.number, count) < 0) continue;
      // Every second segment is drawn: with targets on levels 1 to 4, 1-2 and 3-4 appear and 2-3
      // is left blank.
      if (prev && dash++ % 2 == 0)
        canvas.Line(px(prev->number), py_felt(FeltTarget(prev->number, count)), px(m.number),
                    py_felt(FeltTarget(m.number, count)), target_colour, 2);
      prev = &m;
    }
  }
  // Marked levels: a line across the plot with the level's number above it.
  for (int level : options.marks) {
    // Outside this range px would give a column beyond the plot area.
    if (level < 1 || level > last_level) continue;
    const int x = px(level);
    canvas.Line(x, top, x, top + plot_h, mark_colour, 2);
    const std::string label = std::to_string(level);
    canvas.Text(x - Canvas::TextWidth(label) / 2, top - 4 - Canvas::TextHeight(), label, mark_colour);
  }
  return picture::WritePng(png_path, canvas.width(), canvas.height(), canvas.pixels(), error);
}

}  // namespace levels
