// The analytics SDK's stand-in: events go to a local SQLite store at
// <data dir>/analytics.sqlite instead of a collection service.
//
//   events(id, name, time)                                 one row per event, time in ms
//   params(event_id, position, name, kind, text, int, real) its parameters, in order;
//                                                          kind is "string", "int" or "double"
//
// The dependency check opens the store off the frame thread and delivers its status on the
// frame thread (a later frame). Collection is on by default, as with the real SDK; while it
// is off, events are dropped. An event logged before the check opens the store opens it
// itself. If the store cannot be opened, events are dropped (one error line says why).
//
// The store is also the queue of the studio's collector: when the settings name one
// (collectorUrl, telemetryKey), a thread of its own posts the oldest events as a signed,
// gzipped batch about every collectorIntervalSeconds and when the game pauses or quits; an
// event is deleted only once the collector answered 200. Failures back off, bounded and with
// jitter. The queue keeps at most analyticsQueueLimit events: beyond it the oldest go, with
// one log line saying how many.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sdk {

enum class DependencyStatus {
  Available,
  UnavailableDisabled,
  UnavailableInvalid,
  UnavailableMissing,
  UnavailablePermission,
  UnavailableUpdateRequired,
  UnavailableUpdating,
  UnavailableOther,
};
const char* DependencyStatusName(DependencyStatus status);

struct AnalyticsParameter {
  std::string name;
  std::variant<std::string, int64_t, double> value;

  static AnalyticsParameter String(std::string name, std::string value) { return {std::move(name), std::move(value)}; }
  static AnalyticsParameter Int(std::string name, int64_t value) { return {std::move(name), value}; }
  static AnalyticsParameter Double(std::string name, double value) { return {std::move(name), value}; }
  bool operator==(const AnalyticsParameter&) const = default;
};

// One stored event as read back (tests and the autoplay check).
struct StoredEvent {
  int64_t id = 0;
  std::string uid;      // the event's own id, random, the same on every retry of its batch
  std::string session;  // the launch that logged it
  std::string name;
  int64_t timeMs = 0;
  std::vector<AnalyticsParameter> parameters;
};

class AnalyticsStore {
 public:
  static constexpr const char* kFileName = "analytics.sqlite";

  // Checks (opens) the store in the background; `continuation` runs on the frame thread on a
  // later frame with the status. Frame thread only.
  static void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation);
  static void SetAnalyticsCollectionEnabled(bool enabled);
  static bool analyticsCollectionEnabled();
  static void LogEvent(const std::string& name);
  static void LogEvent(const std::string& name, const std::vector<AnalyticsParameter>& parameters);

  // Asks the uploader for a batch now (the game was paused); no-op without a collector.
  static void FlushSoon();
  // This install's random id (made at its first start) and this launch's session id; empty
  // until the store is open.
  static std::string installId();
  static std::string sessionId();
  // The install id was made by this launch.
  static bool isFirstSession();

  // The store file in use (empty before it was opened or when it could not be).
  static std::string path();
  // Every event of the store file at `file`, oldest first; nullopt if it cannot be read.
  static std::optional<std::vector<StoredEvent>> ReadEvents(const std::string& file, std::string* error = nullptr);
  // Closes the store and switches collection back on; a fresh process (tests).
  static void Shutdown();
};

}  // namespace sdk
