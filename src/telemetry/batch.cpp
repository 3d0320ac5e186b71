/*
 * Turns batches of analytics events into JSON text and back, and signs that text. Encoding runs
 * through the Put functions, which append to one string, from the outer object down to single
 * values. ParseBatch goes the other way in stages, from cheap checks of the whole text, through
 * the JSON tree, to each event's parameters as the schema lists them, and stops at the first
 * failure. The strings it returns are copies, because the tree it reads them from ends with the
 * call.
 */
#include "telemetry/batch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "telemetry/json_tree.h"
#include "telemetry/sha256.h"
#include "text/utf8.h"

namespace telemetry {
namespace {

// Depth of brackets outside strings, found before the parser runs so a deep text never
// reaches its recursion.
bool NestingWithin(std::string_view text, int limit) {
  // Brackets are counted without pairing their kinds; whether they match is left to the parser.
  // With a limit of 8, the ninth open bracket is refused.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      // The character after a backslash is skipped whatever it is, so the quote in \" does not end
      // the string and brackets after it are still taken as text.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') --depth;
  }
  return true;
}

ParseResult Fail(BatchError error, std::string message) {
  ParseResult r;
  r.error = error;
  r.message = std::move(message);
  return r;
}

// The batch text is written straight into one string: building a JSON tree first took a
// quarter of the time a simulated device spends on a batch. The text is what the tree's
// compact dump wrote: members in name order, strings as UTF-8 with JSON's escapes (a byte that
// is not valid UTF-8 becomes U+FFFD), integers in decimal, doubles in their shortest exact form.

void PutString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Fast path for plain ASCII. What gets past it is a quote, a backslash, a control character or
    // a byte of 0x80 and above.
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
      continue;
    }
    // A valid sequence is copied whole. After an invalid byte the loop moves on by one byte, so
    // valid text right behind it is kept.
    const size_t n = text::Utf8SequenceLength(s.substr(i));
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for the byte that starts no valid sequence
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  out += '"';
}

void PutInt(std::string& out, int64_t v) {
  // The longest int64_t, the minimum, takes 20 characters. to_chars adds no terminator, so the end
  // comes from r.ptr.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void PutDouble(std::string& out, double v) {
  // JSON has no form for infinity or NaN. ParseBatch refuses the null written here, as a Double
  // parameter has to be a number.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The shorter of 15 and 17 digits that reads back as the same double (the browser's C++
  // library has no shortest-form to_chars for doubles).
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%.15g", v);
  // 0.1 reads back from 15 digits and stays "0.1"; one third does not and becomes
  // 0.33333333333333331. This test has to come before the comma is replaced, because snprintf and
  // strtod follow the same locale.
  if (std::strtod(buf, nullptr) != v) n = std::snprintf(buf, sizeof buf, "%.17g", v);
  std::replace(buf, buf + n, ',', '.');  // a locale's decimal comma
  const std::string_view text(buf, static_cast<size_t>(n));
  out += text;
  // 3.0 prints as "3" and gets ".0" added, while 1e+20 already has its exponent and is left alone.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";  // stays a double when read back
}

void PutParam(std::string& out, const ParamValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) PutString(out, *s);
  else if (const auto* i = std::get_if<int64_t>(&v)) PutInt(out, *i);
  else PutDouble(out, std::get<double>(v));
}

void PutParams(std::string& out, const std::vector<Param>& list) {
  out += '{';
  // In name order; a name given twice is written once, with its last value.
  std::vector<const Param*> params;
  params.reserve(list.size());
  for (const auto& p : list) params.push_back(&p);
  // The sort has to be stable: equal names keep the order they were given in, so the last of a run
  // holds the last value. For level=1 then level=2, the loop skips the first and writes 2.
  std::stable_sort(params.begin(), params.end(), [](const Param* a, const Param* b) { return a->name < b->name; });
  bool first = true;
  for (size_t i = 0; i < params.size(); ++i) {
    if (i + 1 < params.size() && params[i + 1]->name == params[i]->name) continue;
    if (!first) out += ',';
    first = false;
    PutString(out, params[i]->name);
    out += ':';
    PutParam(out, params[i]->value);
  }
  out += '}';
}

// The name order is fixed by hand here: id, name, params, session, time. A new member has to go in
// at its sorted place, and into the list of known members in ParseBatch, or the parser refuses the
// event.
void PutEvent(std::string& out, const Event& e) {
  out += "{\"id\":";
  PutString(out, e.id);
  out += ",\"name\":";
  PutString(out, e.name);
  out += ",\"params\":";
  PutParams(out, e.params);
  out += ",\"session\":";
  PutString(out, e.session);
  out += ",\"time\":";
  PutInt(out, e.timeMs);
  out += '}';
}

}  // namespace

const char* BatchErrorName(BatchError error) {
  switch (error) {
    case BatchError::None: return "ok";
    case BatchError::TooBig: return "too_big";
    case BatchError::Malformed: return "malformed";
    case BatchError::UnknownEvent: return "unknown_event";
    case BatchError::WrongParameter: return "wrong_parameter";
  }
  // Reached for a value that matches no enumerator.
  return "malformed";
}

// The ranges are spelled out, so the result does not depend on the locale. Ids that pass contain
// nothing PutString would have to escape.
bool IsValidId(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string EncodeEvent(const Event& event) {
  std::string out;
  PutEvent(out, event);
  return out;
}

std::string EncodeParams(const std::vector<Param>& params) {
  std::string out;
  PutParams(out, params);
  return out;
}

std::string EncodeBatch(const Batch& batch) {
  std::string out;
  // A size estimate to save reallocations, not a limit: ten events reserve 1984 bytes, and the
  // string grows past that if needed.
  out.reserve(64 + batch.events.size() * 192);
  out += "{\"events\":[";
  for (size_t i = 0; i < batch.events.size(); ++i) {
    if (i) out += ',';
    PutEvent(out, batch.events[i]);
  }
  out += "],\"install\":";
  PutString(out, batch.install);
  out += ",\"v\":";
  PutInt(out, kBatchVersion);
  out += '}';
  return out;
}

ParseResult ParseBatch(std::string_view text) {
  // Size and nesting are tested before the tree is built, so an oversized or deep text costs at
  // most one pass over its characters.
  if (text.size() > kMaxBatchBytes) return Fail(BatchError::TooBig, "the batch is over 1048576 bytes");
  if (!NestingWithin(text, kMaxNesting)) return Fail(BatchError::Malformed, "the batch is nested too deeply");
  JsonTree tree;
  if (!tree.Parse(text, kMaxNesting)) return Fail(BatchError::Malformed, "the batch is not JSON");
  const JsonNode& doc = tree.root();
  if (!doc.isObject()) return Fail(BatchError::Malformed, "the batch is not a JSON object");
  // A member named twice counts with its last value, as JSON readers commonly take it. Where
  // several members are wrong, the one reported is the first in name order.
  const auto firstUnknown = [&](const JsonNode& object, auto known) {
    std::string_view found;
    // Kept apart from `found` because a member's name may be the empty string, which `found` alone
    // could not tell from no match.
    bool any = false;
    for (const auto& m : tree.members(object))
      if (!known(m.name) && (!any || m.name < found)) {
        found = m.name;
        any = true;
      }
    return any ? std::optional<std::string>(std::string(found)) : std::nullopt;
  };
  const JsonNode* v = tree.find(doc, "v");
  if (!v || !v->isInteger() || v->asInt64() != kBatchVersion) return Fail(BatchError::Malformed, "\"v\" must be 1");
  const JsonNode* install = tree.find(doc, "install");
  if (!install || !install->isString() || !IsValidId(install->text()))
    return Fail(BatchError::Malformed, "\"install\" must be an id");
  const JsonNode* events = tree.find(doc, "events");
  if (!events || !events->isArray()) return Fail(BatchError::Malformed, "\"events\" must be an array");
  // The count limits come before the reserve and the loop below, which both depend on `count`.
  if (events->count == 0) return Fail(BatchError::Malformed, "\"events\" is empty");
  if (events->count > kMaxEventsPerBatch) return Fail(BatchError::TooBig, "more than 1000 events in one batch");
  if (auto k = firstUnknown(doc, [](std::string_view n) { return n == "v" || n == "install" || n == "events"; }))
    return Fail(BatchError::Malformed, "unknown member \"" + *k + "\"");

  ParseResult result;
  result.batch.install = std::string(install->text());
  result.batch.events.reserve(events->count);
  for (size_t i = 0; i < events->count; ++i) {
    const JsonNode& e = tree.item(*events, i);
    // Events are numbered from 0 in messages, so the second one is "event 1".
    const auto where = [i] { return "event " + std::to_string(i); };
    if (!e.isObject()) return Fail(BatchError::Malformed, where() + " is not an object");
    if (auto k = firstUnknown(e, [](std::string_view n) {
          return n == "id" || n == "session" || n == "time" || n == "name" || n == "params";
        }))
      return Fail(BatchError::Malformed, where() + ": unknown member \"" + *k + "\"");
    Event out;
    const JsonNode* id = tree.find(e, "id");
    if (!id || !id->isString() || !IsValidId(id->text()))
      return Fail(BatchError::Malformed, where() + ": \"id\" must be an id");
    out.id = std::string(id->text());
    const JsonNode* session = tree.find(e, "session");
    if (!session || !session->isString() || !IsValidId(session->text()))
      return Fail(BatchError::Malformed, where() + ": \"session\" must be an id");
    out.session = std::string(session->text());
    const JsonNode* time = tree.find(e, "time");
    // A natural number above INT64_MAX turns negative in asInt64 and fails the test for zero or
    // less. The upper bound of 2^53 is where a double stops holding each integer exactly.
    if (!time || !time->isInteger() || time->asInt64() <= 0 || time->asInt64() > (int64_t(1) << 53))
      return Fail(BatchError::Malformed, where() + ": \"time\" must be milliseconds since 1970");
    out.timeMs = time->asInt64();
    const JsonNode* name = tree.find(e, "name");
    if (!name || !name->isString()) return Fail(BatchError::Malformed, where() + ": \"name\" must be a string");
    out.name = std::string(name->text());
    const EventSpec* spec = FindEvent(out.name);
    if (!spec) return Fail(BatchError::UnknownEvent, where() + ": unknown event name");
    // Stands in for a missing "params", so such an event passes if its schema lists no parameters
    // and otherwise fails with the first one missing.
    static const JsonNode kNoParams = [] {
      JsonNode n;
      n.kind = JsonNode::Kind::Object;
      return n;
    }();
    const JsonNode* found = tree.find(e, "params");
    const JsonNode& params = found ? *found : kNoParams;
    if (!params.isObject()) return Fail(BatchError::Malformed, where() + ": \"params\" must be an object");
    // Equal counts need no search for unknown names, because an unknown one then means a listed
    // one is absent, and the loop below reports that. With level and result in the schema, {level,
    // x} fails as missing "result", while {level, result, x} has three names against two and fails
    // as unknown "x".
    if (tree.distinctNames(params) != spec->params.size()) {
      if (auto k = firstUnknown(params, [spec](std::string_view n) {
            return std::any_of(spec->params.begin(), spec->params.end(), [n](const ParamSpec& p) { return p.name == n; });
          }))
        return Fail(BatchError::WrongParameter, where() + ": unknown parameter \"" + *k + "\"");
    }
    out.params.reserve(spec->params.size());
    // Walking the schema instead of the text puts out.params in schema order, whatever order the
    // sender used.
    for (const auto& p : spec->params) {
      const JsonNode* pv = tree.find(params, p.name);
      if (!pv) return Fail(BatchError::WrongParameter, where() + ": missing parameter \"" + std::string(p.name) + "\"");
      Param param{std::string(p.name), {}};
      switch (p.type) {
        case ParamType::String:
          // `count` is the length in bytes after escapes are undone, not the number of characters.
          if (!pv->isString() || pv->count > kMaxStringParam)
            return Fail(BatchError::WrongParameter,
                        where() + ": \"" + param.name + "\" must be a string of at most 256 bytes");
          param.value = std::string(pv->text());
          break;
        case ParamType::Int:
          // The reader stores integers without a minus sign as Unsigned, so the top half of that
          // range has to be refused here; asInt64 would make it negative.
          if (!pv->isInteger() || (pv->kind == JsonNode::Kind::Unsigned && pv->natural > uint64_t(INT64_MAX)))
            return Fail(BatchError::WrongParameter, where() + ": \"" + param.name + "\" must be an integer");
          param.value = pv->asInt64();
          break;
        case ParamType::Double:
          if (!pv->isNumber() || !std::isfinite(pv->asDouble()))
            return Fail(BatchError::WrongParameter, where() + ": \"" + param.name + "\" must be a number");
          param.value = pv->asDouble();
          break;
      }
      out.params.push_back(std::move(param));
    }
    result.batch.events.push_back(std::move(out));
  }
  return result;
}

// Signs the exact bytes of `body`. The same batch written with other spacing or member order gets
// another signature.
std::string SignBody(std::string_view key, std::string_view body) { return "sha256=" + ToHex(HmacSha256(key, body)); }

bool VerifySignature(std::string_view key, std::string_view body, std::string_view header) {
  // HMAC also gives a result for an empty key, so without this test an unset key would still have
  // a matching signature.
  if (key.empty()) return false;
  // The signature is computed afresh and compared as a whole, including its "sha256=" prefix and
  // the letter case ToHex uses.
  return ConstantTimeEqual(SignBody(key, body), header);
}

}  // namespace telemetry
