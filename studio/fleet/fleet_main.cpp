/*
 * Parses the options of the fleet subcommand, reads the signing key into the same Options and
 * passes them to Run, then prints the Report it fills as JSON. Parsing ends before Run starts, so
 * a bad command line sends nothing. Errors go to stderr, which leaves stdout to the help or the
 * report. The exit code is 2 for a bad option or key, 1 when the run fails or reports anything
 * refused or given up, and 0 otherwise.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fleet/fleet.h"
#include "levels/level_file.h"

namespace studio::fleet {

namespace {

const char* kHelp =
    "usage: hexodus-studio fleet --players N --days D --collector URL --key-file FILE [options]\n"
    "Simulated installs play the shipped levels and send their events in signed batches.\n"
    "  --players N          installs (default 100)\n"
    "  --days D             days the installs are spread over, ending today (default 7)\n"
    "  --collector URL      a collector's address, e.g. http://127.0.0.1:8080; repeat it or give\n"
    "                       several separated by commas to spread the load\n"
    "  --key-file FILE      the file holding the build's signing key\n"
    "  --content DIR        the content folder with Resources/Levels (default: the source tree's)\n"
    "  --ack-log FILE       write the id of every acknowledged event, one a line\n"
    "  --threads T          sending threads (default 4)\n"
    "  --batch N            events per batch at most (default 100)\n"
    "  --flush-seconds S    play time after which a batch goes anyway, and at each session's\n"
    "                       end (default 20); 0: batches go only when full\n"
    "  --first-day DAY      UTC day number of day 0 (default: D days before today)\n"
    "  --give-up-seconds S  a batch unanswered this long is given up (default 120)\n"
    "  --seed S             the fleet's seed (default 1)\n"
    "  --one-day            stamp every event on day 0, as one live day of a larger audience\n"
    "  --rows-out FILE      send nothing: write the events as the ClickHouse store's rows\n"
    "                       (JSONEachRow), for inserting the same events straight\n"
    "  --rows-binary        with --rows-out: the rows as the store sends them (RowBinary),\n"
    "                       each batch framed by its row count and byte length (two\n"
    "                       little-endian uint32s)\n"
    "Prints one JSON line: what was sent and acknowledged, and the totals per level.\n";

// Accepts text only if strtod consumes all of it and the value lies from lo to hi, both included:
// "12x" stops at the x and "" consumes nothing, so both fail. On failure *out keeps its old value.
bool Number(const char* text, double lo, double hi, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // The range test is negated as a whole so that NaN, which strtod can parse, fails it too.
  if (!end || *end || end == text || !(v >= lo && v <= hi)) return false;
  *out = v;
  return true;
}

}  // namespace

// argv begins at the first option, since the caller has already skipped the program name and the
// word fleet. A repeated option overrides its earlier value, except --collector, which adds to the
// list.
int Main(int argc, char** argv) {
  Options o;
#ifdef HEXODUS_SOURCE_CONTENT_STUDIO
  o.content = HEXODUS_SOURCE_CONTENT_STUDIO;
#endif
  std::string keyFile;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    // Options without a value are handled before the check below, which would otherwise reject
    // them in last place.
    if (a == "--one-day") {
      o.oneDay = true;
      continue;
    }
    if (a == "--rows-binary") {
      o.rowsBinary = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "fleet: %s needs a value (see --help)\n", a.c_str());
      return 2;
    }
    const char* v = argv[++i];
    double n = 0;
    // Leaves the checked value in n. The ranges also keep the casts below within their target
    // types; a fraction is cut off, so 2.9 becomes 2.
    auto num = [&](double lo, double hi) {
      if (Number(v, lo, hi, &n)) return true;
      std::fprintf(stderr, "fleet: %s takes a number from %g to %g, not \"%s\"\n", a.c_str(), lo, hi, v);
      return false;
    };
    if (a == "--players") {
      if (!num(1, 10000000)) return 2;
      o.players = static_cast<int>(n);
    } else if (a == "--days") {
      if (!num(1, 3650)) return 2;
      o.days = static_cast<int>(n);
    } else if (a == "--collector") {
      std::string list = v;
      size_t start = 0;
      // For "a,,b" start goes 0, 2, 3 and the empty piece is dropped. After a trailing comma start
      // equals the size, where substr still validly gives an empty string.
      while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string one = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!one.empty()) o.collectors.push_back(one);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (a == "--key-file") {
      keyFile = v;
    } else if (a == "--rows-out") {
      o.rowsOut = v;
    } else if (a == "--content") {
      o.content = v;
    } else if (a == "--ack-log") {
      o.ackLog = v;
    } else if (a == "--threads") {
      if (!num(1, 1024)) return 2;
      o.threads = static_cast<int>(n);
    } else if (a == "--batch") {
      if (!num(1, 1000)) return 2;
      o.batchEvents = static_cast<int>(n);
    } else if (a == "--flush-seconds") {
      if (!num(0, 1e9)) return 2;
      o.flushSeconds = n;
    } else if (a == "--first-day") {
      if (!num(0, 1e6)) return 2;
      o.firstDay = static_cast<int64_t>(n);
    } else if (a == "--give-up-seconds") {
      if (!num(0, 86400)) return 2;
      o.giveUpSeconds = n;
    } else if (a == "--seed") {
      // 9e15 is below 2^53, so a double holds every whole seed in the range exactly.
      if (!num(0, 9e15)) return 2;
      o.seed = static_cast<uint64_t>(n);
    } else {
      std::fprintf(stderr, "fleet: unknown option %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  std::string error;
  // Writing rows sends nothing and so needs no key, but a key file that is given must still be
  // readable.
  if (keyFile.empty() && o.rowsOut.empty()) {
    std::fprintf(stderr, "fleet: --key-file is needed: the batches are signed with the build's key\n");
    return 2;
  }
  if (!keyFile.empty() && !levels::ReadTextFile(keyFile, &o.key, &error, 4096)) {
    std::fprintf(stderr, "fleet: %s\n", error.c_str());
    return 2;
  }
  while (!o.key.empty() && (o.key.back() == '\n' || o.key.back() == '\r' || o.key.back() == ' ')) o.key.pop_back();
  // Only the end was trimmed, so a final newline does not become part of the key and a file of
  // blank lines counts as empty.
  if (o.key.empty() && o.rowsOut.empty()) {
    std::fprintf(stderr, "fleet: %s holds no key\n", keyFile.c_str());
    return 2;
  }
  Report report;
  if (!Run(o, &report, &error)) {
    std::fprintf(stderr, "fleet: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", report.ToJson().c_str());
  return report.refused == 0 && report.givenUp == 0 ? 0 : 1;
}

}  // namespace studio::fleet
