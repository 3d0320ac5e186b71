// A fleet of simulated players for demonstrations and load: installs that play the shipped
// levels on the board model, each with its own skill (from tapping at random to looking for
// a free tile first), coming back over days until they quit, and sending their events in
// signed batches to one or more collectors as the game does. Every event whose batch was
// answered 200 goes into an acknowledgement log, the measure the stored events are checked
// against.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace studio::fleet {

struct Options {
  int players = 100;
  int days = 7;
  uint64_t seed = 1;
  std::vector<std::string> collectors;  // base addresses, e.g. http://127.0.0.1:8080
  std::string key;                      // the build's signing key
  std::string content;                  // the folder holding Resources/Levels
  std::string ackLog;                   // one acknowledged event id a line; none when empty
  int threads = 4;
  int batchEvents = 100;       // a batch goes when it holds this many events...
  double flushSeconds = 20;    // ...or this much play time has passed, and at a session's end;
                               // 0: only when full (a device that was offline a while)
  int64_t firstDay = -1;       // UTC day of the fleet's day 0; -1: `days` before today
  double giveUpSeconds = 120;  // a batch still unanswered after this long is given up
  bool oneDay = false;         // every event stamped on day 0: the fleet's days as one live day
  std::string rowsOut;         // write the events as the ClickHouse store's rows here, send nothing
  bool rowsBinary = false;     // ...as RowBinary frames (uint32 rows, uint32 bytes, data) not JSON
};

// The figures the dashboard should show for what the collectors acknowledged.
struct LevelTotals {
  int64_t reached = 0, won = 0, lost = 0, stopped = 0;  // players
  int64_t wins = 0, winBumps = 0, videos = 0;            // level ends (wins without the video)
};

struct Report {
  int64_t events = 0;         // made by the players
  int64_t acknowledged = 0;   // in batches answered 200
  int64_t batches = 0;        // answered 200
  int64_t retries = 0;        // sends that failed and were tried again
  int64_t refused = 0;        // events in batches refused for good (4xx other than 429)
  int64_t givenUp = 0;        // events in batches that never got an answer in time
  int64_t sessions = 0, interstitials = 0, rewarded = 0;  // acknowledged
  std::map<int64_t, LevelTotals> levels;
  double seconds = 0;
  std::string ToJson() const;
};

// Runs the whole fleet; false with `error` when the catalogue cannot be read or no collector
// is named.
bool Run(const Options& options, Report* report, std::string* error);

// `hexodus-studio fleet ...`: parses the options (see --help), runs, prints the report as one
// JSON line. Returns the process status.
int Main(int argc, char** argv);

}  // namespace studio::fleet
