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

  // The store file in use (empty before it was opened or when it could not be).
  static std::string path();
  // Every event of the store file at `file`, oldest first; nullopt if it cannot be read.
  static std::optional<std::vector<StoredEvent>> ReadEvents(const std::string& file, std::string* error = nullptr);
  // Closes the store and switches collection back on; a fresh process (tests).
  static void Shutdown();
};

}  // namespace sdk
