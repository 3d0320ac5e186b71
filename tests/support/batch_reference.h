// The batch reader as first written, over a general-purpose JSON library: the oracle the fast
// reader is held to (same verdict, same message, same events) by a test and a fuzz target.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "telemetry/batch.h"

namespace batch_reference {

using namespace telemetry;
using nlohmann::json;

// Turns batch text into events in three stages: scans of the raw text for size, depth and NUL
// bytes, a parse into a tree, then a walk over that tree. The first check to fail decides both
// verdict and message, so the order of the checks is part of the result. Every refusal goes
// through Fail, which builds a fresh result, so events already converted are dropped.
inline bool NestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      // The flag covers exactly one character: in "a\\" the second backslash clears it, so the
      // quote after it closes the string.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') {
      // With a limit of 2, [[1]] passes and the third bracket of [[[ fails.
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') --depth;
  }
  // True says nothing about balance or syntax; that is left to the parser.
  return true;
}

inline ParseResult Fail(BatchError error, std::string message) {
  ParseResult r;
  r.error = error;
  r.message = std::move(message);
  return r;
}

inline ParseResult ParseBatch(std::string_view text) {
  if (text.size() > kMaxBatchBytes) return Fail(BatchError::TooBig, "the batch is over 1048576 bytes");
  // Runs before the parse, so text that is both too deep and broken gets the nesting message.
  if (!NestingWithin(text, kMaxNesting)) return Fail(BatchError::Malformed, "the batch is nested too deeply");
  // The library stops reading at a NUL byte and takes what came before it. JSON allows no raw
  // NUL anywhere (between values it is no whitespace, in a string it is a control character),
  // and the reader it is held to refuses any: so does the oracle.
  if (text.find('\0') != std::string_view::npos) return Fail(BatchError::Malformed, "the batch is not JSON");
  // With exceptions off, bad syntax comes back as a discarded value. A repeated member keeps its
  // last value.
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return Fail(BatchError::Malformed, "the batch is not JSON");
  if (!doc.is_object()) return Fail(BatchError::Malformed, "the batch is not a JSON object");
  const auto v = doc.find("v");
  // The type test must precede the conversion; it also refuses 1.0, which parses as a float.
  if (v == doc.end() || !v->is_number_integer() || v->get<int64_t>() != kBatchVersion)
    return Fail(BatchError::Malformed, "\"v\" must be 1");
  const auto install = doc.find("install");
  // get_ref throws on any other type, so is_string has to come first.
  if (install == doc.end() || !install->is_string() || !IsValidId(install->get_ref<const std::string&>()))
    return Fail(BatchError::Malformed, "\"install\" must be an id");
  const auto events = doc.find("events");
  if (events == doc.end() || !events->is_array()) return Fail(BatchError::Malformed, "\"events\" must be an array");
  if (events->empty()) return Fail(BatchError::Malformed, "\"events\" is empty");
  if (events->size() > kMaxEventsPerBatch) return Fail(BatchError::TooBig, "more than 1000 events in one batch");
  // Members iterate in key order, not text order: with unknown "z" then "b", the message names
  // "b".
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
    // Here unknown members come before the required ones, the reverse of the top level.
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
    // An unsigned value above INT64_MAX converts to a negative one and fails the first bound:
    // 18446744073709551615 becomes -1. Exactly 2^53 is still accepted.
    if (time == e.end() || !time->is_number_integer() || time->get<int64_t>() <= 0 ||
        time->get<int64_t>() > (int64_t(1) << 53))
      return Fail(BatchError::Malformed, where + ": \"time\" must be milliseconds since 1970");
    out.timeMs = time->get<int64_t>();
    auto name = e.find("name");
    if (name == e.end() || !name->is_string()) return Fail(BatchError::Malformed, where + ": \"name\" must be a string");
    out.name = name->get<std::string>();
    const EventSpec* spec = FindEvent(out.name);
    if (!spec) return Fail(BatchError::UnknownEvent, where + ": unknown event name");
    // An absent "params" takes the same path as {}, while an explicit null is refused.
    static const json kNoParams = json::object();
    auto paramsIt = e.find("params");
    const json& params = paramsIt == e.end() ? kNoParams : *paramsIt;
    if (!params.is_object()) return Fail(BatchError::Malformed, where + ": \"params\" must be an object");
    // When the counts match, an unknown name implies a missing one, which the next loop reports:
    // for declared a and b, {a, x} gives missing "b", but {a, b, x} gives unknown "x".
    if (params.size() != spec->params.size()) {
      for (auto it = params.begin(); it != params.end(); ++it) {
        bool known = false;
        for (const auto& p : spec->params) known = known || p.name == it.key();
        if (!known) return Fail(BatchError::WrongParameter, where + ": unknown parameter \"" + it.key() + "\"");
      }
    }
    // Output follows the declared order, whatever the order in the text.
    for (const auto& p : spec->params) {
      const std::string pname(p.name);
      auto pv = params.find(pname);
      if (pv == params.end()) return Fail(BatchError::WrongParameter, where + ": missing parameter \"" + pname + "\"");
      Param param{pname, {}};
      switch (p.type) {
        case ParamType::String:
          // Counts decoded bytes, not characters.
          if (!pv->is_string() || pv->get_ref<const std::string&>().size() > kMaxStringParam)
            return Fail(BatchError::WrongParameter, where + ": \"" + pname + "\" must be a string of at most 256 bytes");
          param.value = pv->get<std::string>();
          break;
        case ParamType::Int:
          // Without the unsigned test, 9223372036854775808 would wrap to a negative number.
          if (!pv->is_number_integer() || (pv->is_number_unsigned() && pv->get<uint64_t>() > uint64_t(INT64_MAX)))
            return Fail(BatchError::WrongParameter, where + ": \"" + pname + "\" must be an integer");
          param.value = pv->get<int64_t>();
          break;
        case ParamType::Double:
          // Integers pass too: 3 is read as 3.0.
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

}  // namespace batch_reference
