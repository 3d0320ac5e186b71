// The analytics stand-in in a browser: events kept in the page's localStorage under
// "analytics/events" as one JSON array, bounded to the newest kMaxEvents events and kMaxBytes
// of text, so a long-played game never fills the site's storage (which the progress shares).
#include "sdk/analytics_backend.h"

#include <emscripten.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "engine/log.h"
#include "engine/resources.h"
#include "sdk/analytics_upload.h"
#include "telemetry/batch.h"

namespace sdk::analytics_backend {
namespace {

constexpr size_t kMaxEvents = 500;
// Compared with the length of the dumped UTF-8 text, so 131072 bytes of JSON, brackets and field
// names included.
constexpr size_t kMaxBytes = 128 * 1024;
// Reported by Locate and Path. The JavaScript bodies below cannot see this constant and spell the
// key out themselves, so all of them must change together.
constexpr const char* kKey = "analytics/events";

// Hands over a malloc'd, zero-terminated copy that the caller must free. A key that was never
// written reads as an empty array; 0 means the browser threw.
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
    // 22 is the older numeric code for the same quota error, for browsers that do not set the
    // name.
    return (e && (e.name === "QuotaExceededError" || e.code === 22)) ? 1 : 2;
  }
});

// Touching localStorage can throw by itself when the user blocks site data. This only reads, so a
// full storage still counts as available.
EM_JS(int, hx_analytics_available, (), {
  try { localStorage.getItem("analytics/events"); return 1; } catch (e) { return 0; }
});

// Remove finds events by this number, so it must stay unique within the stored array; Open lifts
// it above every integer id already there.
int64_t nextId = 1;

// Parses a fresh copy on each call, so a change lasts only once the caller writes it back. Refused
// storage, broken JSON (parsed without exceptions) and a value that is not an array all come back
// as an empty array.
nlohmann::json ReadAll() {
  char* raw = hx_analytics_read();
  if (!raw) return nlohmann::json::array();
  // Local storage can be edited by hand: the same limits as every other text the game reads.
  nlohmann::json all = engine::CheckJsonText(raw) ? nlohmann::json::parse(raw, nullptr, false) : nlohmann::json();
  std::free(raw);
  return all.is_array() ? all : nlohmann::json::array();
}

// The newest events that fit both bounds; the page's storage is small, so this bound is
// tighter than the settings' queue limit, and says so the same way.
std::string Bounded(nlohmann::json& all) {
  size_t dropped = 0;
  // The count goes first, so the costlier dump below handles at most 500 events. With 503 stored,
  // the three at the front go.
  while (all.size() > kMaxEvents) {
    all.erase(all.begin());
    ++dropped;
  }
  if (dropped) engine::Log::ErrorFormat("Analytics queue full: dropped the {0} oldest events", dropped);
  std::string text = all.dump();
  while (text.size() > kMaxBytes && !all.empty()) {
    // Every round needs a new dump, so a tenth goes at a time: 500 events lose 50, then 45. Below
    // ten the division gives 0 and the max makes it one, so the loop always advances and ends at
    // the latest with an empty array.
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
  nlohmann::json all = ReadAll();
  bool patched = false;
  // Ids 4 and 9 in storage make nextId 10. Taking the max with the current value means a second
  // Open never lowers it.
  for (auto& e : all) {
    if (!e.is_object()) continue;
    if (e.contains("id") && e["id"].is_number_integer())
      nextId = std::max<int64_t>(nextId, e["id"].get<int64_t>() + 1);
    // Events kept before ids existed get theirs once, so every retry sends the same ones.
    if (!e.contains("uid") || !e["uid"].is_string() || !telemetry::IsValidId(e["uid"].get<std::string>())) {
      e["uid"] = upload::RandomId();
      patched = true;
    }
    if (!e.contains("session") || !e["session"].is_string() ||
        !telemetry::IsValidId(e["session"].get<std::string>())) {
      e["session"] = "before-sessions";
      patched = true;
    }
  }
  // Written only when something was filled in. The replace handler turns invalid UTF-8 into a
  // replacement character where dump would otherwise throw.
  if (patched) hx_analytics_write(all.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return DependencyStatus::Available;
}

std::string Path() { return kKey; }

bool Insert(const std::string& uid, const std::string& session, const std::string& name, int64_t timeMs,
            const std::vector<AnalyticsParameter>& parameters) {
  nlohmann::json params = nlohmann::json::array();
  for (const auto& p : parameters) {
    // The kind is stored beside the value so that EventOf can rebuild the same variant
    // alternative; the two must agree on these three words.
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
  // The id is used up even if the write fails. A gap does no harm, because ids need only be
  // unique.
  all.push_back({{"id", nextId++}, {"uid", uid}, {"session", session}, {"name", name}, {"time", timeMs},
                 {"params", std::move(params)}});
  const std::string text = Bounded(all);
  // Rewrites the whole array, so the trimming in Bounded and the new event reach storage in one
  // step.
  const int rc = hx_analytics_write(text.c_str());
  if (rc != 0)
    engine::Log::Error("Analytics store cannot write event " + name + ": the browser's storage is " +
                       (rc == 1 ? "full" : "refused"));
  return rc == 0;
}

// Expects an object, which its callers check, since value() throws on other types. Missing fields
// take the defaults given here, and a parameter of unknown kind is read as text.
StoredEvent EventOf(const nlohmann::json& e) {
  StoredEvent ev;
  ev.id = e.value("id", int64_t{0});
  ev.uid = e.value("uid", std::string());
  ev.session = e.value("session", std::string());
  ev.name = e.value("name", std::string());
  ev.timeMs = e.value("time", int64_t{0});
  for (const auto& p : e.value("params", nlohmann::json::array())) {
    if (!p.is_object()) continue;
    AnalyticsParameter ap;
    ap.name = p.value("name", std::string());
    const std::string kind = p.value("kind", std::string());
    if (kind == "int") ap.value = p.value("value", int64_t{0});
    else if (kind == "double") ap.value = p.value("value", 0.0);
    else ap.value = p.value("value", std::string());
    ev.parameters.push_back(std::move(ap));
  }
  return ev;
}

// Applies no bounds, unlike Insert: its callers, Remove and DropOldest, only make the array
// shorter.
bool Write(const nlohmann::json& all) {
  return hx_analytics_write(all.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str()) == 0;
}

// Gives 0 both for no stored id and for refused storage, as InstallId makes a new id in either
// case. Any other result must be freed by the caller.
EM_JS(char*, hx_analytics_install_read, (), {
  let v = null;
  try { v = localStorage.getItem("analytics/install"); } catch (e) { return 0; }
  if (v === null) return 0;
  const n = lengthBytesUTF8(v) + 1;
  const p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});

EM_JS(void, hx_analytics_install_write, (const char* id), {
  try { localStorage.setItem("analytics/install", UTF8ToString(id)); } catch (e) {}
});

std::string InstallId(bool* made) {
  *made = false;
  std::string id;
  if (char* raw = hx_analytics_install_read()) {
    id = raw;
    std::free(raw);
  }
  // Also catches a stored value that was altered by hand; it is replaced and `made` reports a new
  // id.
  if (telemetry::IsValidId(id)) return id;
  id = upload::RandomId();
  hx_analytics_install_write(id.c_str());
  *made = true;
  return id;
}

// The array is in order of arrival, since Insert appends and trimming takes from the front. The
// limit is tested before each push, so 0 gives an empty list, and entries that are not objects do
// not count towards it.
std::vector<StoredEvent> Oldest(size_t limit) {
  std::vector<StoredEvent> out;
  for (const auto& e : ReadAll()) {
    if (out.size() >= limit) break;
    if (!e.is_object()) continue;
    out.push_back(EventOf(e));
  }
  return out;
}

// Matches by id and not by position, because Insert may have added events or trimmed the front
// since the batch was taken.
int64_t Remove(const std::vector<StoredEvent>& events) {
  nlohmann::json all = ReadAll();
  nlohmann::json kept = nlohmann::json::array();
  int64_t removed = 0;
  for (auto& e : all) {
    const int64_t id = e.is_object() ? e.value("id", int64_t{0}) : 0;
    const bool sent = std::any_of(events.begin(), events.end(), [&](const StoredEvent& x) { return x.id == id; });
    if (sent)
      ++removed;
    else
      kept.push_back(std::move(e));
  }
  // With no match nothing is written. A failed write returns 0, because storage then still holds
  // the old array.
  return removed && Write(kept) ? removed : 0;
}

int64_t Count() { return static_cast<int64_t>(ReadAll().size()); }

int64_t DropOldest(int64_t count) {
  nlohmann::json all = ReadAll();
  // Asking for 10 with 3 stored drops 3; a zero or negative count drops none and skips the write.
  const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(all.size()));
  if (n <= 0) return 0;
  all.erase(all.begin(), all.begin() + n);
  return Write(all) ? n : 0;
}

// Refused storage gives nullopt, while an empty queue gives an empty list, so callers can tell
// them apart. `error` may be null.
std::optional<std::vector<StoredEvent>> Read(const std::string&, std::string* error) {
  if (!hx_analytics_available()) {
    if (error) *error = "the browser refuses storage";
    return std::nullopt;
  }
  std::vector<StoredEvent> out;
  for (const auto& e : ReadAll()) {
    if (!e.is_object()) continue;
    out.push_back(EventOf(e));
  }
  return out;
}

void Close() {}  // every write went to localStorage as it came

// The page has no threads: the check runs at once and answers on a later frame all the same.
void RunAside(std::function<void()> work) { work(); }
// RunAside has finished the work before it returns, so there is nothing to wait for.
void JoinAside() {}

}  // namespace sdk::analytics_backend
