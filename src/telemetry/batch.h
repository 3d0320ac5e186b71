// The batch the game posts to the collector, shared by both sides so they cannot drift:
//
//   {"v": 1, "install": "<id>", "events": [
//     {"id": "<id>", "session": "<id>", "time": <ms since 1970>, "name": "level_end",
//      "params": {"level": 3, "result": "win", ...}}, ...]}
//
// Ids are 1 to 64 characters of [A-Za-z0-9_-]; the install id is random, made at first start.
// The body is signed with HMAC-SHA256 under the build's key; the signature covers the JSON
// text itself (before any gzip) and travels in the header kSignatureHeader as "sha256=<hex>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "telemetry/schema.h"

namespace telemetry {

inline constexpr int kBatchVersion = 1;
inline constexpr size_t kMaxBatchBytes = 1024 * 1024;  // a request body, after gzip is undone
inline constexpr size_t kMaxEventsPerBatch = 1000;
inline constexpr size_t kMaxIdLength = 64;
inline constexpr size_t kMaxStringParam = 256;
inline constexpr int kMaxNesting = 8;
inline constexpr const char* kSignatureHeader = "X-Hexodus-Signature";

using ParamValue = std::variant<std::string, int64_t, double>;

struct Param {
  std::string name;
  ParamValue value;
  bool operator==(const Param&) const = default;
};

struct Event {
  std::string id;
  std::string session;
  int64_t timeMs = 0;
  std::string name;
  std::vector<Param> params;  // in the schema's order once parsed
  bool operator==(const Event&) const = default;
};

struct Batch {
  std::string install;
  std::vector<Event> events;
};

enum class BatchError { None, TooBig, Malformed, UnknownEvent, WrongParameter };
const char* BatchErrorName(BatchError error);

struct ParseResult {
  BatchError error = BatchError::None;
  std::string message;  // says which event and member, for the refusal's body
  Batch batch;
  bool ok() const { return error == BatchError::None; }
};

// The JSON text of a batch (no check of names or types: the game builds from the schema).
std::string EncodeBatch(const Batch& batch);
std::string EncodeEvent(const Event& event);
// An event's parameters as the JSON object EncodeEvent writes for them.
std::string EncodeParams(const std::vector<Param>& params);
// Checks everything: size, nesting, structure, ids, times, names and parameter types. Never
// throws; anything it does not accept comes back as an error with a reason.
ParseResult ParseBatch(std::string_view text);

bool IsValidId(std::string_view id);
// "sha256=<hex of HMAC-SHA256(key, body)>".
std::string SignBody(std::string_view key, std::string_view body);
// True when `header` is the signature of `body` under `key` (compared in constant time).
bool VerifySignature(std::string_view key, std::string_view body, std::string_view header);

}  // namespace telemetry
