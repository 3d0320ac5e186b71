/*
 * Downloads a JSON document and turns it into the AppConfig that the rest of the program reads.
 * LoadConfig runs HttpGetTextCo as a routine, which polls the request and hands a successful body
 * to InitConfigJson. That method fills a fresh AppConfig and swaps it in only at the end, so a
 * failed download or a rejected document leaves the previous values in force.
 */
#include "BaseLibs/ConfigManager.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/app.h"
#include "engine/log.h"
#include "engine/net.h"
#include "engine/resources.h"

using engine::Log;

namespace {

// An empty string counts as blank, because all_of is true for an empty range. The unsigned char
// parameter matters: isspace is undefined for negative values, which a plain char can hold.
bool IsBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

void ConfigManager::LoadConfig(std::function<void()> successOrErrorCallback) {
  Log::Info("Load config");
  if (IsBlank(configUrl)) {
    Log::Info("Config url empty");
    if (successOrErrorCallback) successOrErrorCallback();
    return;
  }
  engine::StartRoutine(this, HttpGetTextCo(
                                 configUrl,
                                 [this, successOrErrorCallback](std::string body) {
                                   // Parsing comes first, so the callback already sees the new
                                   // values. Parse errors are caught inside InitConfigJson, so a
                                   // malformed body does not keep the callback from running.
                                   InitConfigJson(body);
                                   if (successOrErrorCallback) successOrErrorCallback();
                                 },
                                 [successOrErrorCallback](std::string error) {
                                   Log::Info("Load config error: " + error);
                                   if (successOrErrorCallback) successOrErrorCallback();
                                 }));
}

bool ConfigManager::IsInReview() const {
  const std::optional<std::string>& review = appConfig.androidReviewVersion;
  if (!review || IsBlank(*review)) return false;
  // Compared as plain text, with no trimming or version ordering: "1.4" does not match "1.4.0".
  return *review == engine::Application::version();
}

void ConfigManager::HttpGetText(const std::string& url, std::function<void(std::string)> onSuccess,
                                std::function<void(std::string)> onError) {
  engine::StartRoutine(this, HttpGetTextCo(url, std::move(onSuccess), std::move(onError)));
}

// The parameters are taken by value because the coroutine outlives the call that created it; a
// reference to the caller's string could dangle after the first suspension.
engine::Routine ConfigManager::HttpGetTextCo(std::string url, std::function<void(std::string)> onSuccess,
                                             std::function<void(std::string)> onError) {
  std::shared_ptr<engine::HttpRequest> request = engine::HttpRequest::Get(url);
  // Polled once per frame. (A capturing lambda inside the co_await expression is a temporary
  // that GCC 12 mishandles across the suspension.)
  while (!request->isDone()) co_await engine::NextFrame();
  switch (request->result()) {
    case engine::HttpResult::Success:
      if (onSuccess) onSuccess(request->text());
      break;
    case engine::HttpResult::ConnectionError:
    case engine::HttpResult::ProtocolError:
    case engine::HttpResult::DataProcessingError:
      if (onError) onError(request->error());
      break;
    default:
      break;
  }
}

namespace {

// The tuning members never fail the document: each one is taken only when it is usable.
void ReadTuning(const nlohmann::json& doc, ConfigManager::AppConfig& out) {
  auto number = [&](const char* key, double lo, double hi) -> std::optional<double> {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    // Both bounds are inclusive, and the negated form also refuses NaN. For interstitialInterval,
    // 0 is refused while 0.001 and 86400 are accepted.
    if (!(v >= lo && v <= hi)) return std::nullopt;
    return v;
  };
  if (auto v = number("interstitialInterval", 1e-3, 86400.0)) out.interstitialInterval = static_cast<float>(*v);
  // Only JSON integers pass: 5 is taken, 5.0 is not. The range is checked in 64 bits before
  // narrowing to int, so a huge value cannot wrap into a valid level.
  if (auto it = doc.find("interstitialFirstLevel");
      it != doc.end() && it->is_number_integer() && it->get<int64_t>() >= 1 && it->get<int64_t>() <= 1000000)
    out.interstitialFirstLevel = static_cast<int>(it->get<int64_t>());
  if (auto v = number("interstitialFirstSeconds", 0.0, 86400.0)) out.interstitialFirstSeconds = static_cast<float>(*v);
  if (auto it = doc.find("rewardedRestartsInterstitial"); it != doc.end() && it->is_boolean())
    out.rewardedRestartsInterstitial = it->get<bool>();
}

}  // namespace

void ConfigManager::InitConfigJson(const std::string& json) {
  // Only "androidReviewVersion" is read; every other member is ignored, whatever it holds.
  try {
    std::string problem;
    if (!engine::CheckJsonText(json, &problem)) throw std::runtime_error(problem);
    const nlohmann::json document = nlohmann::json::parse(json);
    if (document.is_null()) return;  // "null": no object, nothing to take
    if (!document.is_object())
      throw std::runtime_error(std::string("expected a JSON object, found ") + document.type_name());
    AppConfig parsed;
    // A null version counts as absent. One of another type, such as a number, makes get throw,
    // which discards the whole document including its tuning members.
    if (auto it = document.find("androidReviewVersion"); it != document.end() && !it->is_null())
      parsed.androidReviewVersion = it->get<std::string>();
    ReadTuning(document, parsed);
    Log::Info("Load config success");
    appConfig = std::move(parsed);
  } catch (const std::exception& e) {
    Log::Info(std::string("Parse config error: ") + e.what());
  }
}
