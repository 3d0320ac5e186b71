// The store's backend in a browser: the page's localStorage, one entry "prefs/<key>" per key
// holding the value as decimal text. localStorage has no transactions, so a commit of several
// changes first writes them all as one entry ("prefs-commit"), then applies them, then removes
// that entry; a page closed in between finds the entry at the next open and applies it again.
// A browser that refuses storage (switched off, some private modes) opens as Refused and a
// full quota fails a commit as Full: the front end keeps the values in memory and tells the
// game (status()).
//
// Keys are handed to the browser as C strings: a key with a NUL byte is cut there.
#include <emscripten.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/storage_backend.h"

namespace {

// 1: stored; 0: refused, with the browser's reason in the log.
EM_JS(int, hx_ls_available, (), {
  try {
    const probe = "prefs-probe";
    localStorage.setItem(probe, "1");
    localStorage.removeItem(probe);
    return 1;
  } catch (e) {
    console.error("localStorage refused: " + e);
    return 0;
  }
});

// The text of an entry, or null (0) when absent; the caller frees it.
EM_JS(char*, hx_ls_get, (const char* key), {
  let v = null;
  try { v = localStorage.getItem(UTF8ToString(key)); } catch (e) { return 0; }
  if (v === null) return 0;
  const n = lengthBytesUTF8(v) + 1;
  const p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});

// 0 on success, else 1 full, 2 refused.
EM_JS(int, hx_ls_set, (const char* key, const char* value), {
  try {
    localStorage.setItem(UTF8ToString(key), UTF8ToString(value));
    return 0;
  } catch (e) {
    return (e && (e.name === "QuotaExceededError" || e.name === "NS_ERROR_DOM_QUOTA_REACHED" || e.code === 22)) ? 1 : 2;
  }
});

// 0 on success, 2 refused.
EM_JS(int, hx_ls_remove, (const char* key), {
  try { localStorage.removeItem(UTF8ToString(key)); return 0; } catch (e) { return 2; }
});

EM_JS(int, hx_ls_remove_prefs, (), {
  try {
    const mine = [];
    for (let i = 0; i < localStorage.length; ++i) {
      const k = localStorage.key(i);
      if (k && k.startsWith("prefs/")) mine.push(k);
    }
    mine.forEach(function(k) { localStorage.removeItem(k); });
    return 0;
  } catch (e) { return 2; }
});

constexpr const char* kPrefix = "prefs/";
constexpr const char* kCommitKey = "prefs-commit";

std::optional<std::string> GetItem(const std::string& key) {
  char* v = hx_ls_get(key.c_str());
  if (!v) return std::nullopt;
  std::string text = v;
  std::free(v);
  return text;
}

// One staged change: a value, or nullopt to remove the key.
struct Change {
  std::string key;
  std::optional<int> value;
};

// The commit entry: "*" when every key goes first, then per change "<key length>:<key>=<value>;"
// or "<key length>:<key>-;".
std::string Encode(bool clearAll, const std::vector<Change>& changes) {
  std::string out = clearAll ? "*" : "";
  for (const Change& c : changes) {
    out += std::to_string(c.key.size()) + ":" + c.key;
    out += c.value ? "=" + std::to_string(*c.value) + ";" : std::string("-;");
  }
  return out;
}

bool Decode(const std::string& text, bool* clearAll, std::vector<Change>* changes) {
  size_t i = 0;
  *clearAll = !text.empty() && text[0] == '*';
  if (*clearAll) ++i;
  while (i < text.size()) {
    const size_t colon = text.find(':', i);
    if (colon == std::string::npos) return false;
    char* end = nullptr;
    const unsigned long length = std::strtoul(text.c_str() + i, &end, 10);
    if (end != text.c_str() + colon || colon + 1 + length > text.size()) return false;
    Change c{text.substr(colon + 1, length), std::nullopt};
    i = colon + 1 + length;
    const size_t semi = text.find(';', i);
    if (semi == std::string::npos || i >= text.size()) return false;
    if (text[i] == '=') {
      const long v = std::strtol(text.c_str() + i + 1, &end, 10);
      if (end != text.c_str() + semi) return false;
      c.value = static_cast<int>(v);
    } else if (text[i] != '-' || semi != i + 1) {
      return false;
    }
    i = semi + 1;
    changes->push_back(std::move(c));
  }
  return true;
}

engine::StoreResult ResultOf(int rc) {
  return rc == 0 ? engine::StoreResult::Ok : rc == 1 ? engine::StoreResult::Full : engine::StoreResult::Unwritable;
}

class LocalStorageStore final : public engine::StoreBackend {
 public:
  engine::StoreResult Open(const std::string&, std::string* detail) override {
    if (!hx_ls_available()) {
      *detail = "the browser refuses local storage";
      return engine::StoreResult::Refused;
    }
    open_ = true;
    if (const std::optional<std::string> left = GetItem(kCommitKey)) {
      bool clearAll = false;
      std::vector<Change> changes;
      if (Decode(*left, &clearAll, &changes) && Apply(clearAll, changes) == engine::StoreResult::Ok)
        engine::Log::Info("Finished a save of several values that the page's closing cut short.");
      hx_ls_remove(kCommitKey);
    }
    return engine::StoreResult::Ok;
  }

  bool OpenReadOnly(const std::string&, std::string*) override { return false; }
  void Close() override {
    open_ = false;
    Rollback();
  }
  std::string Where() const override { return open_ ? "localStorage" : ""; }

  bool Read(const std::string& key, engine::StoredValue* out) override {
    if (!open_) return false;
    std::optional<std::string> text;
    if (auto it = staged_.find(key); it != staged_.end()) {
      if (!it->second) return false;
      text = std::to_string(*it->second);
    } else if (clearAll_) {
      return false;
    } else {
      text = GetItem(kPrefix + key);
    }
    if (!text) return false;
    *out = {};
    out->kind = engine::StoredValue::Kind::Text;
    out->text = *text;
    return true;
  }

  engine::StoreResult Begin(int) override {
    if (!open_) return Fail(engine::StoreResult::Unwritable, "no storage is open");
    Rollback();
    return engine::StoreResult::Ok;
  }
  engine::StoreResult Put(const std::string& key, int value) override {
    staged_[key] = value;
    return engine::StoreResult::Ok;
  }
  engine::StoreResult Erase(const std::string& key) override {
    staged_[key] = std::nullopt;
    return engine::StoreResult::Ok;
  }
  engine::StoreResult EraseAll() override {
    clearAll_ = true;
    staged_.clear();
    return engine::StoreResult::Ok;
  }

  engine::StoreResult Commit() override {
    std::vector<Change> changes;
    for (const auto& [key, value] : staged_) changes.push_back({key, value});
    const bool clearAll = clearAll_;
    Rollback();
    if (changes.size() + (clearAll ? 1 : 0) <= 1) return Apply(clearAll, changes);
    // Several changes: all or none, through the commit entry.
    std::vector<Change> before;
    if (!clearAll)
      for (const Change& c : changes) before.push_back({c.key, Number(GetItem(kPrefix + c.key))});
    engine::StoreResult r = ResultOf(hx_ls_set(kCommitKey, Encode(clearAll, changes).c_str()));
    if (r != engine::StoreResult::Ok) return Fail(r, r == engine::StoreResult::Full ? "the storage is full" : "refused");
    r = Apply(clearAll, changes);
    hx_ls_remove(kCommitKey);
    if (r != engine::StoreResult::Ok && !clearAll) Apply(false, before);  // back to what it was
    return r;
  }

  void Rollback() override {
    staged_.clear();
    clearAll_ = false;
  }

  std::string LastError() const override { return lastError_; }

 private:
  static std::optional<int> Number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    engine::StoredValue v;
    v.kind = engine::StoredValue::Kind::Text;
    v.text = *text;
    return engine::StoredNumber(v);
  }

  engine::StoreResult Apply(bool clearAll, const std::vector<Change>& changes) {
    if (clearAll && hx_ls_remove_prefs() != 0) return Fail(engine::StoreResult::Unwritable, "refused");
    for (const Change& c : changes) {
      const std::string key = kPrefix + c.key;
      const int rc = c.value ? hx_ls_set(key.c_str(), std::to_string(*c.value).c_str()) : hx_ls_remove(key.c_str());
      if (rc != 0) return Fail(ResultOf(rc), rc == 1 ? "the storage is full" : "refused");
    }
    return engine::StoreResult::Ok;
  }

  engine::StoreResult Fail(engine::StoreResult r, const char* why) {
    lastError_ = why;
    return r;
  }

  bool open_ = false;
  bool clearAll_ = false;
  std::map<std::string, std::optional<int>> staged_;
  std::string lastError_;
};

}  // namespace

namespace engine {
std::unique_ptr<StoreBackend> MakePlatformStoreBackend() { return std::make_unique<LocalStorageStore>(); }
}  // namespace engine
