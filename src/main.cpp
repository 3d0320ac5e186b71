// Hexodus: a hex tile puzzle. Parses the command line and hands over to Launch.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scenes/LaunchOptions.h"

namespace {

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
    "  --bench               run every benchmark and print one table of figures and goals\n"
    "  --help                show this help\n";

bool ParseU64(const char* s, uint64_t& out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s, &end, 10);
  if (*end || s[0] == '-') return false;
  out = v;
  return true;
}

int Usage(const char* problem) {
  std::fprintf(stderr, "hexodus: %s\n%s", problem, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  LaunchOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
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
    } else if (a == "--bench") {
      o.bench = true;
    } else if (a == "--frames") {
      if (!value(v) || !ParseU64(v, n)) return Usage("--frames needs a whole number");
      o.frames = n;
    } else if (a == "--autoplay") {
      if (!value(v) || !ParseU64(v, n) || n > 1000000) return Usage("--autoplay needs a whole number");
      o.autoplay = static_cast<int>(n);
    } else if (a == "--seed") {
      if (!value(v) || !ParseU64(v, n)) return Usage("--seed needs a whole number");
      o.seed = n;
    } else if (a == "--data-dir") {
      if (!value(v)) return Usage("--data-dir needs a folder");
      o.dataDir = v;
    } else if (a == "--content") {
      if (!value(v)) return Usage("--content needs a folder");
      o.contentDir = v;
    } else if (a == "--settings") {
      if (!value(v)) return Usage("--settings needs a file");
      o.settingsFile = v;
    } else if (a == "--log-file") {
      if (!value(v)) return Usage("--log-file needs a file");
      o.logFile = v;
    } else if (a == "--screenshot") {
      if (!value(v)) return Usage("--screenshot needs a file");
      o.screenshot = v;
    } else if (a == "--scene") {
      if (!value(v)) return Usage("--scene needs a scene name");
      o.scene = v;
    } else if (a == "--size") {
      int w = 0, h = 0;
      char tail = 0;
      if (!value(v) || std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w < 64 || h < 64 || w > 16384 ||
          h > 16384)
        return Usage("--size needs WxH, e.g. 540x960");
      o.width = w;
      o.height = h;
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  return Launch(o);
}
