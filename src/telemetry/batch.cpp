#include "telemetry/batch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "telemetry/sha256.h"

namespace telemetry {
namespace {

using nlohmann::json;

// Depth of brackets outside strings, found before the parser runs so a deep text never
// reaches its recursion.
bool NestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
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

// The length of the valid UTF-8 sequence at the start of `s`, or 0 if it does not start one.
size_t Utf8Length(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;       // no overlong forms
    if (c == 0xED) hi = 0x9F;       // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;       // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

void PutString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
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
    const size_t n = Utf8Length(s.substr(i));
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
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void PutDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The shorter of 15 and 17 digits that reads back as the same double (the browser's C++
  // library has no shortest-form to_chars for doubles).
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%.15g", v);
  if (std::strtod(buf, nullptr) != v) n = std::snprintf(buf, sizeof buf, "%.17g", v);
  std::replace(buf, buf + n, ',', '.');  // a locale's decimal comma
  const std::string_view text(buf, static_cast<size_t>(n));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";  // stays a double when read back
}

void PutParam(std::string& out, const ParamValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) PutString(out, *s);
  else if (const auto* i = std::get_if<int64_t>(&v)) PutInt(out, *i);
  else PutDouble(out, std::get<double>(v));
}

void PutEvent(std::string& out, const Event& e) {
  out += "{\"id\":";
  PutString(out, e.id);
  out += ",\"name\":";
  PutString(out, e.name);
  out += ",\"params\":{";
  // In name order; a name given twice is written once, with its last value.
  std::vector<const Param*> params;
  params.reserve(e.params.size());
  for (const auto& p : e.params) params.push_back(&p);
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
  out += "},\"session\":";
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
  return "malformed";
}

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

std::string EncodeBatch(const Batch& batch) {
  std::string out;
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
  if (text.size() > kMaxBatchBytes) return Fail(BatchError::TooBig, "the batch is over 1048576 bytes");
  if (!NestingWithin(text, kMaxNesting)) return Fail(BatchError::Malformed, "the batch is nested too deeply");
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return Fail(BatchError::Malformed, "the batch is not JSON");
  if (!doc.is_object()) return Fail(BatchError::Malformed, "the batch is not a JSON object");
  const auto v = doc.find("v");
  if (v == doc.end() || !v->is_number_integer() || v->get<int64_t>() != kBatchVersion)
    return Fail(BatchError::Malformed, "\"v\" must be 1");
  const auto install = doc.find("install");
  if (install == doc.end() || !install->is_string() || !IsValidId(install->get_ref<const std::string&>()))
    return Fail(BatchError::Malformed, "\"install\" must be an id");
  const auto events = doc.find("events");
  if (events == doc.end() || !events->is_array()) return Fail(BatchError::Malformed, "\"events\" must be an array");
  if (events->empty()) return Fail(BatchError::Malformed, "\"events\" is empty");
  if (events->size() > kMaxEventsPerBatch) return Fail(BatchError::TooBig, "more than 1000 events in one batch");
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "v" && it.key() != "install" && it.key() != "events")
      return Fail(BatchError::Malformed, "unknown member \"" + it.key() + "\"");

  ParseResult result;
  result.batch.install = install->get<std::string>();
  result.batch.events.reserve(events->size());
  for (size_t i = 0; i < events->size(); ++i) {
    const json& e = (*events)[i];
    const std::string where = "event " + std::to_string(i);
    if (!e.is_object()) return Fail(BatchError::Malformed, where + " is not an object");
    for (auto it = e.begin(); it != e.end(); ++it) {
      const auto& k = it.key();
      if (k != "id" && k != "session" && k != "time" && k != "name" && k != "params")
        return Fail(BatchError::Malformed, where + ": unknown member \"" + k + "\"");
    }
    Event out;
    auto id = e.find("id");
    if (id == e.end() || !id->is_string() || !IsValidId(id->get_ref<const std::string&>()))
      return Fail(BatchError::Malformed, where + ": \"id\" must be an id");
    out.id = id->get<std::string>();
    auto session = e.find("session");
    if (session == e.end() || !session->is_string() || !IsValidId(session->get_ref<const std::string&>()))
      return Fail(BatchError::Malformed, where + ": \"session\" must be an id");
    out.session = session->get<std::string>();
    auto time = e.find("time");
    if (time == e.end() || !time->is_number_integer() || time->get<int64_t>() <= 0 ||
        time->get<int64_t>() > (int64_t(1) << 53))
      return Fail(BatchError::Malformed, where + ": \"time\" must be milliseconds since 1970");
    out.timeMs = time->get<int64_t>();
    auto name = e.find("name");
    if (name == e.end() || !name->is_string()) return Fail(BatchError::Malformed, where + ": \"name\" must be a string");
    out.name = name->get<std::string>();
    const EventSpec* spec = FindEvent(out.name);
    if (!spec) return Fail(BatchError::UnknownEvent, where + ": unknown event name");
    static const json kNoParams = json::object();
    auto paramsIt = e.find("params");
    const json& params = paramsIt == e.end() ? kNoParams : *paramsIt;
    if (!params.is_object()) return Fail(BatchError::Malformed, where + ": \"params\" must be an object");
    if (params.size() != spec->params.size()) {
      for (auto it = params.begin(); it != params.end(); ++it) {
        bool known = false;
        for (const auto& p : spec->params) known = known || p.name == it.key();
        if (!known) return Fail(BatchError::WrongParameter, where + ": unknown parameter \"" + it.key() + "\"");
      }
    }
    for (const auto& p : spec->params) {
      const std::string pname(p.name);
      auto pv = params.find(pname);
      if (pv == params.end()) return Fail(BatchError::WrongParameter, where + ": missing parameter \"" + pname + "\"");
      Param param{pname, {}};
      switch (p.type) {
        case ParamType::String:
          if (!pv->is_string() || pv->get_ref<const std::string&>().size() > kMaxStringParam)
            return Fail(BatchError::WrongParameter, where + ": \"" + pname + "\" must be a string of at most 256 bytes");
          param.value = pv->get<std::string>();
          break;
        case ParamType::Int:
          if (!pv->is_number_integer() || (pv->is_number_unsigned() && pv->get<uint64_t>() > uint64_t(INT64_MAX)))
            return Fail(BatchError::WrongParameter, where + ": \"" + pname + "\" must be an integer");
          param.value = pv->get<int64_t>();
          break;
        case ParamType::Double:
          if (!pv->is_number() || !std::isfinite(pv->get<double>()))
            return Fail(BatchError::WrongParameter, where + ": \"" + pname + "\" must be a number");
          param.value = pv->get<double>();
          break;
      }
      out.params.push_back(std::move(param));
    }
    result.batch.events.push_back(std::move(out));
  }
  return result;
}

std::string SignBody(std::string_view key, std::string_view body) { return "sha256=" + ToHex(HmacSha256(key, body)); }

bool VerifySignature(std::string_view key, std::string_view body, std::string_view header) {
  if (key.empty()) return false;
  return ConstantTimeEqual(SignBody(key, body), header);
}

}  // namespace telemetry
