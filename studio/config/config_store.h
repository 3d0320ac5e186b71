// The remote config document the game fetches at start, with every version kept: an edit adds
// a version, a rollback adds a copy of an older one, so the history never loses a step.
// Kept in <data>/config.sqlite.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace studio {

inline constexpr size_t kMaxConfigBytes = 64 * 1024;

struct ConfigVersion {
  int64_t version = 0;
  int64_t timeMs = 0;
  std::string body;  // the document's text, a JSON object
  std::string note;  // "edit", "rollback to 3", "first start"
};

class ConfigStore {
 public:
  static std::unique_ptr<ConfigStore> Open(const std::string& path, std::string* error);
  ~ConfigStore();

  ConfigVersion Current();
  std::vector<ConfigVersion> Versions();  // newest first
  // Keeps `body` as the new current version; nullopt with `error` when it is not one JSON
  // object or is too long.
  std::optional<ConfigVersion> Save(const std::string& body, const std::string& note, std::string* error);
  std::optional<ConfigVersion> Rollback(int64_t version, std::string* error);
  // A strong tag for the current version's text.
  static std::string ETagOf(const ConfigVersion& v);

 private:
  ConfigStore() = default;
  std::optional<ConfigVersion> Insert(const std::string& body, const std::string& note, std::string* error);
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

// The document a fresh service serves: the one member the game has always read, empty.
inline constexpr const char* kFirstConfig = "{\n  \"androidReviewVersion\": \"\"\n}\n";

}  // namespace studio
