/*
 * Turns parsed telemetry batches into flat rows, gathers the dashboard's figures, and picks the
 * store a URL names. RowsOf applies RowOf to each event of a batch, giving the rows that
 * EventStore::Insert takes.
 */
#include "store/event_store.h"

#include <filesystem>

#include "store/clickhouse/clickhouse_event_store.h"
#include "store/sqlite/sqlite_event_store.h"

namespace studio {

EventRow RowOf(const telemetry::Event& event, const std::string& installId) {
  EventRow r;
  r.eventId = event.id;
  r.installId = installId;
  r.sessionId = event.session;
  r.timeMs = event.timeMs;
  // Integer division by the milliseconds in a day: 172800001 gives day 2.
  r.day = event.timeMs / 86400000;
  r.name = event.name;
  for (const auto& p : event.params) {
    // A parameter fills its column only when both name and type match. Otherwise the column keeps
    // its default, and the value is still kept in the encoded params.
    if (const auto* s = std::get_if<std::string>(&p.value)) {
      if (p.name == "result") r.result = *s;
      if (p.name == "ad_format") r.adFormat = *s;
    } else if (const auto* i = std::get_if<int64_t>(&p.value)) {
      if (p.name == "level") r.level = *i;
      if (p.name == "tiles") r.tiles = *i;
      if (p.name == "bumps") r.bumps = *i;
      if (p.name == "taps") r.taps = *i;
      if (p.name == "stars") r.stars = *i;
      if (p.name == "video") r.video = *i;
    } else if (p.name == "seconds") {
      r.seconds = std::get<double>(p.value);
    }
  }
  r.params = telemetry::EncodeParams(event.params);
  return r;
}

std::vector<EventRow> RowsOf(const telemetry::Batch& batch) {
  std::vector<EventRow> rows;
  rows.reserve(batch.events.size());
  for (const auto& e : batch.events) rows.push_back(RowOf(e, batch.install));
  return rows;
}

// Each read-out is a separate call, so events inserted in between can show in later figures and
// not in earlier ones.
DashboardData EventStore::Dashboard(int64_t today, int recent) {
  DashboardData d;
  d.days = DailyCounts();
  d.retention = Return(today);
  d.funnel = Funnel();
  d.levels = Levels();
  d.ads = Ads();
  d.recent = Recent(recent);
  d.totalEvents = CountEvents();
  return d;
}

std::unique_ptr<EventStore> OpenEventStore(const std::string& url, const std::string& dataDir, std::string* error) {
  std::string path;
  if (url.empty()) {
    path = (std::filesystem::path(dataDir) / "events.sqlite").string();
  } else if (url.rfind("sqlite:", 0) == 0) {
    // Drops the 7 characters of "sqlite:"; a bare "sqlite:" leaves an empty path, refused below.
    path = url.substr(7);
  } else if (url.rfind("clickhouse://", 0) == 0) {
    return ClickHouseEventStore::Open(url, error);
  } else {
    if (error) *error = "unknown store URL (use sqlite:PATH or clickhouse://host:port/database)";
    return nullptr;
  }
  if (path.empty()) {
    if (error) *error = "sqlite: needs a file path";
    return nullptr;
  }
  return SqliteEventStore::Open(path, error);
}

}  // namespace studio
