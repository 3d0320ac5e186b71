// The analytics stand-in in a browser: events kept in the page's localStorage under
// "analytics/events" as one JSON array, bounded to the newest kMaxEvents events and kMaxBytes
// of text, so a long-played game never fills the site's storage (which the progress shares).
// The dependency check answers on a later frame, as on the desktop.
#include "sdk/analytics_store.h"

#include <emscripten.h>

#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "engine/core.h"
#include "engine/log.h"
#include "sdk/clock.h"
#include "sdk/frame_queue.h"

namespace sdk {
namespace {

constexpr size_t kMaxEvents = 500;
constexpr size_t kMaxBytes = 128 * 1024;
constexpr const char* kKey = "analytics/events";

EM_JS(char*, hx_analytics_read, (), {
  let v = null;
  try { v = localStorage.getItem("analytics/events"); } catch (e) { return 0; }
  if (v === null) v = "[]";
  const n = lengthBytesUTF8(v) + 1;
  const p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});

// 0 stored, 1 full, 2 refused.
EM_JS(int, hx_analytics_write, (const char* text), {
  try {
    localStorage.setItem("analytics/events", UTF8ToString(text));
    return 0;
  } catch (e) {
    return (e && (e.name === "QuotaExceededError" || e.code === 22)) ? 1 : 2;
  }
});

EM_JS(int, hx_analytics_available, (), {
  try { localStorage.getItem("analytics/events"); return 1; } catch (e) { return 0; }
});

struct StoreState {
  bool attempted = false;
  DependencyStatus status = DependencyStatus::UnavailableOther;
  bool collectionEnabled = true;
  bool dropLogged = false;
  int64_t nextId = 1;
  uint64_t generation = 1;
  bool resetHooked = false;
};

StoreState& State() {
  static auto* s = new StoreState();
  return *s;
}

void HookReset() {
  StoreState& s = State();
  if (s.resetHooked) return;
  s.resetHooked = true;
  engine::World::Get().AddResetHook([] { AnalyticsStore::Shutdown(); });
}

nlohmann::json ReadAll() {
  char* raw = hx_analytics_read();
  if (!raw) return nlohmann::json::array();
  nlohmann::json all = nlohmann::json::parse(raw, nullptr, false);
  std::free(raw);
  return all.is_array() ? all : nlohmann::json::array();
}

DependencyStatus EnsureOpen(StoreState& s) {
  if (s.attempted) return s.status;
  s.attempted = true;
  if (!hx_analytics_available()) {
    engine::Log::Error("Analytics store localStorage cannot open: the browser refuses storage");
    s.status = DependencyStatus::UnavailablePermission;
    return s.status;
  }
  const nlohmann::json all = ReadAll();
  for (const auto& e : all)
    if (e.is_object() && e.contains("id") && e["id"].is_number_integer())
      s.nextId = std::max<int64_t>(s.nextId, e["id"].get<int64_t>() + 1);
  s.status = DependencyStatus::Available;
  return s.status;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::Now().time_since_epoch()).count();
}

// The newest events that fit both bounds.
std::string Bounded(nlohmann::json& all) {
  while (all.size() > kMaxEvents) all.erase(all.begin());
  std::string text = all.dump();
  while (text.size() > kMaxBytes && !all.empty()) {
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::max<size_t>(1, all.size() / 10)));
    text = all.dump();
  }
  return text;
}

}  // namespace

void AnalyticsStore::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) {
  HookReset();
  FrameQueue::EnsurePump();
  const uint64_t generation = State().generation;
  const DependencyStatus status = EnsureOpen(State());
  FrameQueue::Post([status, generation, continuation = std::move(continuation)] {
    if (generation != State().generation) return;
    if (continuation) continuation(status);
  });
}

void AnalyticsStore::SetAnalyticsCollectionEnabled(bool enabled) {
  HookReset();
  State().collectionEnabled = enabled;
}

bool AnalyticsStore::analyticsCollectionEnabled() { return State().collectionEnabled; }

void AnalyticsStore::LogEvent(const std::string& name) { LogEvent(name, {}); }

void AnalyticsStore::LogEvent(const std::string& name, const std::vector<AnalyticsParameter>& parameters) {
  HookReset();
  StoreState& s = State();
  if (!s.collectionEnabled) return;
  if (EnsureOpen(s) != DependencyStatus::Available) {
    if (!s.dropLogged) engine::Log::Error("Analytics store unavailable; events are dropped");
    s.dropLogged = true;
    return;
  }
  nlohmann::json params = nlohmann::json::array();
  for (const auto& p : parameters) {
    nlohmann::json j{{"name", p.name}};
    if (const auto* text = std::get_if<std::string>(&p.value)) {
      j["kind"] = "string";
      j["value"] = *text;
    } else if (const auto* i = std::get_if<int64_t>(&p.value)) {
      j["kind"] = "int";
      j["value"] = *i;
    } else {
      j["kind"] = "double";
      j["value"] = std::get<double>(p.value);
    }
    params.push_back(std::move(j));
  }
  nlohmann::json all = ReadAll();
  all.push_back({{"id", s.nextId++}, {"name", name}, {"time", NowMs()}, {"params", std::move(params)}});
  const std::string text = Bounded(all);
  const int rc = hx_analytics_write(text.c_str());
  if (rc != 0)
    engine::Log::Error("Analytics store cannot write event " + name + ": the browser's storage is " +
                       (rc == 1 ? "full" : "refused"));
}

std::string AnalyticsStore::path() { return State().status == DependencyStatus::Available ? kKey : ""; }

std::optional<std::vector<StoredEvent>> AnalyticsStore::ReadEvents(const std::string&, std::string* error) {
  if (!hx_analytics_available()) {
    if (error) *error = "the browser refuses storage";
    return std::nullopt;
  }
  std::vector<StoredEvent> out;
  for (const auto& e : ReadAll()) {
    if (!e.is_object()) continue;
    StoredEvent ev;
    ev.id = e.value("id", int64_t{0});
    ev.name = e.value("name", std::string());
    ev.timeMs = e.value("time", int64_t{0});
    for (const auto& p : e.value("params", nlohmann::json::array())) {
      AnalyticsParameter ap;
      ap.name = p.value("name", std::string());
      const std::string kind = p.value("kind", std::string());
      if (kind == "int") ap.value = p.value("value", int64_t{0});
      else if (kind == "double") ap.value = p.value("value", 0.0);
      else ap.value = p.value("value", std::string());
      ev.parameters.push_back(std::move(ap));
    }
    out.push_back(std::move(ev));
  }
  return out;
}

void AnalyticsStore::Shutdown() {
  StoreState& s = State();
  s.attempted = false;
  s.status = DependencyStatus::UnavailableOther;
  s.collectionEnabled = true;
  s.dropLogged = false;
  ++s.generation;
}

}  // namespace sdk
