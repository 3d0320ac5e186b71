// The key-value store in a browser: the page's localStorage, one entry "prefs/<key>" per key
// holding the value as decimal text. Every SetInt writes through at once (localStorage is
// committed by the browser when setItem returns). Storage that is refused (disabled, private
// mode) or full is logged and the value lives on in memory, so the game plays on.
#include "engine/storage.h"

#include <emscripten.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <unordered_map>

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

struct WebStore {
  bool useLocalStorage = false;
  std::map<std::string, std::string> memory;  // values that could not be stored, or all in memory
};
std::unordered_map<const engine::KeyValueStore*, WebStore>& Stores() {
  static auto* s = new std::unordered_map<const engine::KeyValueStore*, WebStore>();
  return *s;
}

bool ReadText(const WebStore& s, const std::string& key, std::string& out) {
  if (auto it = s.memory.find(key); it != s.memory.end()) {
    out = it->second;
    return true;
  }
  if (!s.useLocalStorage) return false;
  char* v = hx_ls_get(key.c_str());
  if (!v) return false;
  out = v;
  std::free(v);
  return true;
}

}  // namespace

namespace engine {

KeyValueStore& KeyValueStore::Get() {
  static auto* store = new KeyValueStore();
  return *store;
}

KeyValueStore::KeyValueStore() { Stores()[this]; }
KeyValueStore::~KeyValueStore() { Stores().erase(this); }

bool KeyValueStore::Open(const std::string&) {
  std::lock_guard<std::mutex> lock(mutex_);
  WebStore& s = Stores()[this];
  s.memory.clear();
  s.useLocalStorage = hx_ls_available() != 0;
  path_ = s.useLocalStorage ? "localStorage" : "";
  if (!s.useLocalStorage) Log::Error("The browser refuses local storage; progress is kept only until the page closes");
  return s.useLocalStorage;
}

bool KeyValueStore::OpenInDataDir() { return Open(kFileName); }

void KeyValueStore::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  WebStore& s = Stores()[this];
  s.memory.clear();
  s.useLocalStorage = false;
  path_.clear();
}

int KeyValueStore::GetInt(const std::string& key, int defaultValue) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  if (!ReadText(Stores()[this], key, text)) return defaultValue;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0') {
    if (warnedKeys_.insert(key).second)
      Log::ErrorFormat("The stored value of \"{0}\" is not a number; reading the default.", key);
    return defaultValue;
  }
  if (errno == ERANGE || v > INT_MAX) return v < 0 ? INT_MIN : INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

bool KeyValueStore::SetInt(const std::string& key, int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  WebStore& s = Stores()[this];
  const std::string text = std::to_string(value);
  if (s.useLocalStorage) {
    const int rc = hx_ls_set(key.c_str(), text.c_str());
    if (rc == 0) {
      s.memory.erase(key);
      return true;
    }
    Log::ErrorFormat("Cannot save \"{0}\": the browser's storage is {1}; kept until the page closes", key,
                     rc == 1 ? "full" : "refused");
  }
  s.memory[key] = text;
  return s.useLocalStorage ? false : true;
}

bool KeyValueStore::HasKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  return ReadText(Stores()[this], key, text);
}

void KeyValueStore::DeleteKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  WebStore& s = Stores()[this];
  s.memory.erase(key);
  if (s.useLocalStorage) hx_ls_remove(key.c_str());
}

void KeyValueStore::DeleteAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  WebStore& s = Stores()[this];
  s.memory.clear();
  if (s.useLocalStorage) hx_ls_remove_all();
}

std::string KeyValueStore::path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

bool KeyValueStore::inMemory() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_.empty();
}

}  // namespace engine
