// The command line of the game's binary: options to LaunchOptions, usage and its errors.
#include "launch/CommandLine.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launch/LaunchOptions.h"

namespace {

// Printed to stdout by --help and to stderr by Usage. It is kept by hand beside the branches in
// RunCommandLine, so a new option has to be added in both places. --level is listed twice because
// its meaning depends on --scene.
const char* kUsage =
    "usage: hexodus [options]\n"
    "  --headless            run without a window or audio device, at a fixed step\n"
    "  --frames N            stop after N frames\n"
    "  --autoplay N          play N levels by itself (through the real tap path), then exit\n"
    "  --data-dir DIR        keep save data in DIR instead of the user's data folder\n"
    "  --content DIR         read the game content from DIR\n"
    "  --settings FILE       read the build settings from FILE instead of content/settings.json\n"
    "  --seed N              seed the random generator (default: different every run)\n"
    "  --log-file FILE       also write the log to FILE\n"
    "  --size WxH            window size in pixels (default 540x960)\n"
    "  --screenshot FILE     write the last frame as a PNG (with --frames)\n"
    "  --scene NAME          start in scene NAME (GridEditor, LevelEditor) instead of the game\n"
    "  --level N             play numbered level N once; the stored progress stays as it is\n"
    "  --layout FILE         with --scene GridEditor or LevelEditor: open this layout\n"
    "  --level FILE          with --scene LevelEditor: open this level in its starting state\n"
    "  --help                show this help\n";

// Plain decimal digits only: strtoull would take " -1" as 2^64-1 and wrap an overflow.
bool ParseU64(std::string_view s, uint64_t& out, uint64_t max = UINT64_MAX) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Overflow shows up in ec: 18446744073709551616, one above UINT64_MAX, is refused rather than
  // wrapped. The limit is inclusive, and out keeps its old value on any failure.
  if (ec != std::errc() || end != s.data() + s.size() || v > max) return false;
  out = v;
  return true;
}

// "WxH" with both sides plain numbers in [64, 16384].
bool ParseSize(std::string_view s, int& w, int& h) {
  // Splitting at the first 'x' leaves "960x2" as the second side of "540x960x2", which ParseU64
  // refuses, as it does the empty side of "x960".
  const size_t x = s.find('x');
  if (x == std::string_view::npos) return false;
  uint64_t a = 0, b = 0;
  // The upper limit also guarantees that the casts to int below fit.
  if (!ParseU64(s.substr(0, x), a, 16384) || !ParseU64(s.substr(x + 1), b, 16384) || a < 64 || b < 64) return false;
  w = static_cast<int>(a);
  h = static_cast<int>(b);
  return true;
}

// Returns the status so that a caller can report and leave in one statement. The 2 sets a wrong
// command line apart from the 1 that Launch gives for its own failures.
int Usage(const char* problem) {
  std::fprintf(stderr, "hexodus: %s\n%s", problem, kUsage);
  return 2;
}

}  // namespace

// One pass fills the options, with a repeated option overwriting the earlier value. Checks between
// options wait until after the loop, because they may come in any order. Launch is reached only
// when all of them pass.
int RunCommandLine(int argc, char** argv) {
  LaunchOptions o;
  std::string level;  // a number to play, or a file for the level editor: known once --scene is
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Advances i past the value it takes, so the loop doesn't read it as an option. The value is
    // taken as it stands: "--data-dir --headless" names a folder "--headless".
    auto value = [&](const char*& out) -> bool {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    uint64_t n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--frames") {
      if (!value(v) || !ParseU64(v, n)) return Usage("--frames needs a whole number");
      o.frames = n;
    } else if (a == "--autoplay") {
      // The limit keeps the cast within int. 0 is accepted and still differs from the default -1,
      // which means off.
      if (!value(v) || !ParseU64(v, n, 1000000)) return Usage("--autoplay needs a whole number");
      o.autoplay = static_cast<int>(n);
    } else if (a == "--seed") {
      // The field is optional, so an explicit seed of 0 is not mistaken for no seed.
      if (!value(v) || !ParseU64(v, n)) return Usage("--seed needs a whole number");
      o.seed = n;
    } else if (a == "--data-dir") {
      if (!value(v) || !*v) return Usage("--data-dir needs a folder");  // "" would mean the default
      o.dataDir = v;
    } else if (a == "--content") {
      if (!value(v) || !*v) return Usage("--content needs a folder");  // "" would mean the default
      o.contentDir = v;
    } else if (a == "--settings") {
      if (!value(v) || !*v) return Usage("--settings needs a file");  // "" would mean the default
      o.settingsFile = v;
    } else if (a == "--log-file") {
      if (!value(v) || !*v) return Usage("--log-file needs a file");  // "" would mean the default
      o.logFile = v;
    } else if (a == "--screenshot") {
      if (!value(v) || !*v) return Usage("--screenshot needs a file");
      o.screenshot = v;
    } else if (a == "--scene") {
      if (!value(v)) return Usage("--scene needs a scene name");
      o.scene = v;
    } else if (a == "--level") {
      if (!value(v) || !*v) return Usage("--level needs a level number (or, in the level editor, a file)");
      level = v;
    } else if (a == "--layout") {
      if (!value(v) || !*v) return Usage("--layout needs a file");
      o.layoutFile = v;
    } else if (a == "--size") {
      int w = 0, h = 0;
      if (!value(v) || !ParseSize(v, w, h)) return Usage("--size needs WxH, e.g. 540x960");
      o.width = w;
      o.height = h;
    } else {
      // The temporary string lives until Usage has returned, so the pointer stays valid while it
      // prints.
      return Usage(("unknown option " + a).c_str());
    }
  }
  const bool editor = o.scene == "GridEditor" || o.scene == "LevelEditor";
  if (!o.layoutFile.empty() && !editor)
    return Usage("--layout opens a layout in an editor: add --scene GridEditor or LevelEditor");
  // "--level 12" alone plays level 12, with --scene LevelEditor it opens a file named "12", and
  // with any other scene it is refused.
  if (!level.empty()) {
    if (o.scene == "LevelEditor") {
      o.levelFile = level;
    } else if (!o.scene.empty()) {
      return Usage("--level FILE opens a level in the level editor only");
    } else {
      uint64_t n = 0;
      // 0 is refused because playLevel uses it for none. Whether the catalogue reaches the number
      // is checked in Launch, once the content is found.
      if (!ParseU64(level, n, 1000000) || n < 1) return Usage("--level needs a level number from 1");
      o.playLevel = static_cast<int>(n);
    }
  }
  if (!o.layoutFile.empty() && !o.levelFile.empty()) return Usage("open either --layout or --level, not both");
  // A headless run draws nothing, so there would be no picture to write.
  if (o.headless && !o.screenshot.empty()) return Usage("--screenshot needs a window: it cannot be used with --headless");
  return Launch(o);
}
