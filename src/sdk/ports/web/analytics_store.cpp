// The analytics stand-in in a browser: events kept in the page's localStorage under
// "analytics/events" as one JSON array, bounded to the newest kMaxEvents events and kMaxBytes
// of text, so a long-played game never fills the site's storage (which the progress shares).
#include "sdk/analytics_backend.h"

#include <emscripten.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/resources.h"

namespace sdk::analytics_backend {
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

int64_t nextId = 1;

nlohmann::json ReadAll() {
  char* raw = hx_analytics_read();
  if (!raw) return nlohmann::json::array();
  // Local storage can be edited by hand: the same limits as every other text the game reads.
  nlohmann::json all = engine::CheckJsonText(raw) ? nlohmann::json::parse(raw, nullptr, false) : nlohmann::json();
  std::free(raw);
  return all.is_array() ? all : nlohmann::json::array();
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

std::string Locate() { return kKey; }

DependencyStatus Open(const std::string&) {
  if (!hx_analytics_available()) {
    engine::Log::Error("Analytics store localStorage cannot open: the browser refuses storage");
    return DependencyStatus::UnavailablePermission;
  }
  const nlohmann::json all = ReadAll();
  for (const auto& e : all)
    if (e.is_object() && e.contains("id") && e["id"].is_number_integer())
      nextId = std::max<int64_t>(nextId, e["id"].get<int64_t>() + 1);
  return DependencyStatus::Available;
}

std::string Path() { return kKey; }

bool Insert(const std::string& name, int64_t timeMs, const std::vector<AnalyticsParameter>& parameters) {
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
  all.push_back({{"id", nextId++}, {"name", name}, {"time", timeMs}, {"params", std::move(params)}});
  const std::string text = Bounded(all);
  const int rc = hx_analytics_write(text.c_str());
  if (rc != 0)
    engine::Log::Error("Analytics store cannot write event " + name + ": the browser's storage is " +
                       (rc == 1 ? "full" : "refused"));
  return rc == 0;
}

std::optional<std::vector<StoredEvent>> Read(const std::string&, std::string* error) {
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

void Close() {}  // every write went to localStorage as it came

// The page has no threads: the check runs at once and answers on a later frame all the same.
void RunAside(std::function<void()> work) { work(); }
void JoinAside() {}

}  // namespace sdk::analytics_backend
