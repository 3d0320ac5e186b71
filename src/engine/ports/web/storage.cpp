// The key-value store in a browser: the page's localStorage, one entry "prefs/<key>" per key
// holding the value as decimal text. Every SetInt writes through at once (localStorage is
// committed by the browser when setItem returns). Storage that is refused (disabled, private
// mode) or full is logged and the value lives on in memory, so the game plays on.
#include "engine/storage.h"

#include <emscripten.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "engine/log.h"
#include "engine/resources.h"

namespace {

// 1: stored; 0: refused, with the browser's reason in the log.
EM_JS(int, hx_ls_available, (), {
  try {
    const probe = "prefs/.probe";
    localStorage.setItem(probe, "1");
    localStorage.removeItem(probe);
    return 1;
  } catch (e) {
    console.error("localStorage refused: " + e);
    return 0;
  }
});

// The value text of a key, or null (0) when absent; the caller frees it.
EM_JS(char*, hx_ls_get, (const char* key), {
  let v = null;
  try { v = localStorage.getItem("prefs/" + UTF8ToString(key)); } catch (e) { return 0; }
  if (v === null) return 0;
  const n = lengthBytesUTF8(v) + 1;
  const p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});

// 0 on success, else a short reason: 1 full, 2 refused.
EM_JS(int, hx_ls_set, (const char* key, const char* value), {
  try {
    localStorage.setItem("prefs/" + UTF8ToString(key), UTF8ToString(value));
    return 0;
  } catch (e) {
    return (e && (e.name === "QuotaExceededError" || e.code === 22)) ? 1 : 2;
  }
});

EM_JS(void, hx_ls_remove, (const char* key), {
  try { localStorage.removeItem("prefs/" + UTF8ToString(key)); } catch (e) {}
});

EM_JS(void, hx_ls_remove_all, (), {
  try {
    const mine = [];
    for (let i = 0; i < localStorage.length; ++i) {
      const k = localStorage.key(i);
      if (k && k.startsWith("prefs/")) mine.push(k);
    }
    mine.forEach(function(k) { localStorage.removeItem(k); });
  } catch (e) {}
});

}  // namespace

namespace engine {

// Values that could not be stored (or every value, when the browser refuses storage) live in
// `memory`; reads look there first.
struct KeyValueStore::State {
  bool useLocalStorage = false;
  std::string path;
  std::map<std::string, std::string> memory;
  std::set<std::string> warnedKeys;

  bool ReadText(const std::string& key, std::string& out) const {
    if (auto it = memory.find(key); it != memory.end()) {
      out = it->second;
      return true;
    }
    if (!useLocalStorage) return false;
    char* v = hx_ls_get(key.c_str());
    if (!v) return false;
    out = v;
    std::free(v);
    return true;
  }

  // The stored number, or nullopt when absent or not a number (logged once per key).
  std::optional<long long> ReadNumber(const std::string& key) {
    std::string text;
    if (!ReadText(key, text)) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') {
      if (warnedKeys.insert(key).second)
        Log::ErrorFormat("The stored value of \"{0}\" is not a number; reading the default.", key);
      return std::nullopt;
    }
    if (errno == ERANGE) return v < 0 ? LLONG_MIN : LLONG_MAX;
    return v;
  }

  bool Write(const std::string& key, int value) {
    const std::string text = std::to_string(value);
    if (useLocalStorage) {
      const int rc = hx_ls_set(key.c_str(), text.c_str());
      if (rc == 0) {
        memory.erase(key);
        return true;
      }
      Log::ErrorFormat("Cannot save \"{0}\": the browser's storage is {1}; kept until the page closes", key,
                       rc == 1 ? "full" : "refused");
    }
    memory[key] = text;
    return !useLocalStorage;
  }
};

KeyValueStore& KeyValueStore::Get() {
  static auto* store = new KeyValueStore();
  return *store;
}

KeyValueStore::KeyValueStore() : state_(std::make_unique<State>()) {}
KeyValueStore::~KeyValueStore() = default;

bool KeyValueStore::Open(const std::string&) {
  State& s = *state_;
  s.memory.clear();
  s.useLocalStorage = hx_ls_available() != 0;
  s.path = s.useLocalStorage ? "localStorage" : "";
  if (!s.useLocalStorage) Log::Error("The browser refuses local storage; progress is kept only until the page closes");
  return s.useLocalStorage;
}

bool KeyValueStore::OpenInDataDir() { return Open(kFileName); }

void KeyValueStore::Close() {
  State& s = *state_;
  s.memory.clear();
  s.useLocalStorage = false;
  s.path.clear();
}

int KeyValueStore::GetInt(const std::string& key, int defaultValue) {
  const std::optional<long long> v = state_->ReadNumber(key);
  if (!v) return defaultValue;
  return static_cast<int>(std::clamp<long long>(*v, INT_MIN, INT_MAX));
}

bool KeyValueStore::SetInt(const std::string& key, int value) { return state_->Write(key, value); }

// One page runs one game at a time, so a read and a write in one call cannot interleave with
// another writer of this page.
bool KeyValueStore::AddInt(const std::string& key, int change, int minValue, int maxValue) {
  const long long now = state_->ReadNumber(key).value_or(0);
  const long long sum = std::clamp<long long>(now, INT_MIN, INT_MAX) + change;
  return state_->Write(key, static_cast<int>(std::clamp<long long>(sum, minValue, maxValue)));
}

bool KeyValueStore::RaiseInt(const std::string& key, int value) {
  const std::optional<long long> now = state_->ReadNumber(key);
  if (now && *now >= value) return true;
  return state_->Write(key, value);
}

bool KeyValueStore::HasKey(const std::string& key) {
  std::string text;
  return state_->ReadText(key, text);
}

void KeyValueStore::DeleteKey(const std::string& key) {
  State& s = *state_;
  s.memory.erase(key);
  if (s.useLocalStorage) hx_ls_remove(key.c_str());
}

void KeyValueStore::DeleteAll() {
  State& s = *state_;
  s.memory.clear();
  if (s.useLocalStorage) hx_ls_remove_all();
}

// Values kept in memory because the storage was full are tried again: room may have been
// made since.
void KeyValueStore::RetryPending() {
  State& s = *state_;
  if (!s.useLocalStorage || s.memory.empty()) return;
  for (auto it = s.memory.begin(); it != s.memory.end();) {
    if (hx_ls_set(it->first.c_str(), it->second.c_str()) == 0)
      it = s.memory.erase(it);
    else
      return;  // still full: try again on a later frame
  }
}

size_t KeyValueStore::pendingWrites() const { return state_->useLocalStorage ? state_->memory.size() : 0; }

std::string KeyValueStore::path() const { return state_->path; }

bool KeyValueStore::inMemory() const { return state_->path.empty(); }

bool KeyValueStore::readOnly() const { return false; }

}  // namespace engine
