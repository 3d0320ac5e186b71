// Where the collector keeps events and where the dashboard reads them: one seam, so a single
// machine uses SQLite and a larger set-up another store, with the same collector in front.
//
// A store takes a batch of checked events (telemetry::ParseBatch) as one unit: all of it is
// kept or none of it, and an event id already kept is kept once (a retried batch adds nothing).
// The dashboard's read-outs are plain structs; every query is plain SQL a column store also runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/batch.h"

namespace studio {

// One stored event, flat: the parameters the dashboard groups by have columns of their own,
// and all of them are kept as JSON text too. No address of the sender is kept.
struct EventRow {
  std::string eventId;
  std::string installId;
  std::string sessionId;
  int64_t timeMs = 0;
  int64_t day = 0;  // UTC days since 1970, from timeMs
  std::string name;
  int64_t level = 0;  // 0 when the event has no level
  std::string result;
  int64_t tiles = 0;
  int64_t bumps = 0;
  int64_t taps = 0;
  double seconds = 0;
  int64_t stars = 0;
  int64_t video = 0;
  std::string adFormat;
  std::string params;  // the event's parameters as a JSON object
};

EventRow RowOf(const telemetry::Event& event, const std::string& installId);
std::vector<EventRow> RowsOf(const telemetry::Batch& batch);

struct InsertResult {
  bool ok = false;
  int64_t stored = 0;      // new rows
  int64_t duplicates = 0;  // ids that were already kept
  std::string error;
};

struct DayCount {
  int64_t day = 0;
  int64_t players = 0;
  int64_t sessions = 0;
  int64_t events = 0;
};

// Installs first seen at least N days before `today`, and how many of them came back on
// exactly their N-th day.
struct Retention {
  int64_t day1Cohort = 0;
  int64_t day1Returned = 0;
  int64_t day7Cohort = 0;
  int64_t day7Returned = 0;
};

struct LevelFunnel {
  int64_t level = 0;
  int64_t reached = 0;  // players who started it
  int64_t won = 0;      // players who won it at least once
  int64_t lost = 0;     // players who lost it at least once
  int64_t stopped = 0;  // players for whom it is the highest level started
};

struct LevelPlay {
  int64_t level = 0;
  int64_t wins = 0;
  int64_t winBumps = 0;  // bumps over the wins
  double tiles = 0;      // tiles of the level, as its starts report them
  int64_t videos = 0;    // level ends solved by the hint's video
  double bumpsPerTile() const { return wins > 0 && tiles > 0 ? static_cast<double>(winBumps) / wins / tiles : 0.0; }
};

struct AdCounts {
  int64_t sessions = 0;
  int64_t interstitials = 0;
  int64_t rewarded = 0;
};

// Everything the dashboard shows at once.
struct DashboardData {
  std::vector<DayCount> days;
  Retention retention;
  std::vector<LevelFunnel> funnel;
  std::vector<LevelPlay> levels;
  AdCounts ads;
  std::vector<EventRow> recent;
  int64_t totalEvents = 0;
};

class EventStore {
 public:
  virtual ~EventStore() = default;
  // All rows or none; ids already kept are skipped and counted as duplicates.
  virtual InsertResult Insert(const std::vector<EventRow>& rows) = 0;

  virtual int64_t CountEvents() = 0;
  virtual std::vector<DayCount> DailyCounts() = 0;
  virtual Retention Return(int64_t today) = 0;
  virtual std::vector<LevelFunnel> Funnel() = 0;
  virtual std::vector<LevelPlay> Levels() = 0;
  virtual AdCounts Ads() = 0;
  // The newest events, newest first.
  virtual std::vector<EventRow> Recent(int limit) = 0;
  // Every event, oldest first (tests and exports).
  virtual std::vector<EventRow> All() = 0;
  // All the read-outs above in one go; a store may share its scans between them. The default
  // asks each one in turn.
  virtual DashboardData Dashboard(int64_t today, int recent);
  // Housekeeping the service runs now and then: folds what a store keeps in pieces for days
  // before `beforeDay` (UTC days since 1970), so read-outs over those days are cheaper. The
  // read-outs stay exact with or without it. False with `error` when it could not finish.
  virtual bool Compact(int64_t beforeDay, std::string* error) {
    (void)beforeDay;
    (void)error;
    return true;
  }
};

// The store a --store URL names: "sqlite:PATH", or empty for <dataDir>/events.sqlite.
// nullptr with `error` set when it cannot be opened or the URL names no known store.
std::unique_ptr<EventStore> OpenEventStore(const std::string& url, const std::string& dataDir, std::string* error);

}  // namespace studio
