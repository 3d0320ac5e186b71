/*
 * Holds the one AppSettings object in force and fills it from JSON text. Load puts the defaults in
 * place, reads the file and hands its text to Parse, which runs a small reader per member; a
 * reader either overwrites its target or adds a line to a list of problems. Get and Mutable call
 * Load themselves when nothing has been loaded yet, so callers need no set-up step, and a later
 * Load replaces the values in place.
 */
#include "sdk/settings.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/resources.h"

namespace sdk {
namespace {

// 1048576 bytes, the size limit Load passes to ReadFile.
constexpr std::uintmax_t kMaxSettingsBytes = 1 << 20;

struct SettingsState {
  AppSettings settings;
  // Set at the start of Load, whether or not the file proves usable, so a failed load is not tried
  // again at the next Get.
  bool loaded = false;
};

// A function-local static is built on the first call, so code that runs during static
// initialization can use it too.
SettingsState& State() {
  static SettingsState s;
  return s;
}

using Json = nlohmann::json;

// Each reader leaves `out` alone unless the member is present and of the right type.
void ReadBool(const Json& j, const char* key, bool& out, std::vector<std::string>& problems) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (it->is_boolean())
    out = it->get<bool>();
  else
    problems.push_back(std::string(key) + " is not true or false");
}

void ReadNumber(const Json& j, const char* key, double lo, double hi, double& out, std::vector<std::string>& problems) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (!it->is_number()) {
    problems.push_back(std::string(key) + " is not a number");
    return;
  }
  const double v = it->get<double>();
  // NaN compares false with both bounds and would slip through without the isfinite test. The
  // bounds themselves are accepted.
  if (!std::isfinite(v) || v < lo || v > hi) {
    problems.push_back(std::string(key) + " is out of range");
    return;
  }
  out = v;
}

void ReadString(const Json& j, const char* key, std::string& out, std::vector<std::string>& problems) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (it->is_string())
    out = it->get<std::string>();
  else
    problems.push_back(std::string(key) + " is not a string");
}

void ReadStrings(const Json& j, const char* key, std::vector<std::string>& out, std::vector<std::string>& problems) {
  auto it = j.find(key);
  if (it == j.end()) return;
  // One element of another type refuses the whole list, so `out` is not left half replaced. An
  // empty array passes all_of and clears the list.
  if (!it->is_array() || !std::all_of(it->begin(), it->end(), [](const Json& e) { return e.is_string(); })) {
    problems.push_back(std::string(key) + " is not a list of strings");
    return;
  }
  out = it->get<std::vector<std::string>>();
}

// Prefix and suffix form flat member names: "android" gives "androidBannerId", looked up in the
// top-level object.
void ReadUnits(const Json& j, const char* prefix, AdUnitIds& ids, std::vector<std::string>& problems) {
  const std::string p = prefix;
  ReadString(j, (p + "BannerId").c_str(), ids.banner, problems);
  ReadString(j, (p + "InterstitialId").c_str(), ids.interstitial, problems);
  ReadString(j, (p + "RewardedId").c_str(), ids.rewarded, problems);
  ReadString(j, (p + "AppOpenAdId").c_str(), ids.appOpen, problems);
}

}  // namespace

AppSettings::AppSettings() {
  // The ad network's public test units; a release replaces them in content/settings.json.
  android = {"ca-app-pub-3940256099942544/9214589741", "ca-app-pub-3940256099942544/1033173712",
             "ca-app-pub-3940256099942544/5224354917", "ca-app-pub-3940256099942544/9257395921"};
  iOS = {"ca-app-pub-3940256099942544/2435281174", "ca-app-pub-3940256099942544/4411468910",
         "ca-app-pub-3940256099942544/1712485313", "ca-app-pub-3940256099942544/5575463023"};
  // Copies the ids set above, so this has to follow the `android` assignment; later changes to
  // `android` do not carry over.
  amazon = android;
  privacyPolicyUrl = "https://hexodus.example.com/privacy";
}

// Both early returns come before the first reader runs, so a false result leaves `out` as it was
// and adds one problem. On success, members that were not overwritten keep what `out` held on
// entry, which is the defaults when the caller passes a fresh object. Members no reader asks for
// are passed over without a message.
bool AppSettings::Parse(const std::string& text, AppSettings& out, std::vector<std::string>* problemsOut) {
  std::vector<std::string> problems;
  std::string why;
  if (!engine::CheckJsonText(text, &why)) {
    if (problemsOut) problemsOut->push_back("not JSON (" + why + ")");
    return false;
  }
  // With exceptions turned off, a parse failure comes back as a discarded value instead of a
  // throw.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    if (problemsOut) problemsOut->push_back(j.is_discarded() ? "not JSON" : "not a JSON object");
    return false;
  }
  ReadBool(j, "enableBanner", out.enableBanner, problems);
  ReadBool(j, "enableInterstitial", out.enableInterstitial, problems);
  ReadBool(j, "enableRewarded", out.enableRewarded, problems);
  ReadBool(j, "enableAppOpenAd", out.enableAppOpenAd, problems);
  // ReadNumber writes doubles, so the float member goes through a local that starts at its present
  // value; a refused number then writes that same value back.
  double delay = out.delayShowInterstitial;
  ReadNumber(j, "delayShowInterstitial", 0.0, 86400.0, delay, problems);
  out.delayShowInterstitial = static_cast<float>(delay);
  ReadUnits(j, "android", out.android, problems);
  ReadUnits(j, "iOS", out.iOS, problems);
  ReadUnits(j, "amazon", out.amazon, problems);
  ReadString(j, "configUrl", out.configUrl, problems);
  ReadString(j, "privacyPolicyUrl", out.privacyPolicyUrl, problems);
  ReadString(j, "collectorUrl", out.collectorUrl, problems);
  ReadString(j, "telemetryKey", out.telemetryKey, problems);
  ReadNumber(j, "collectorIntervalSeconds", 0.01, 3600.0, out.collectorIntervalSeconds, problems);
  double queueLimit = out.analyticsQueueLimit;
  ReadNumber(j, "analyticsQueueLimit", 1.0, 1e7, queueLimit, problems);
  // The range check has already run, so the value fits an int. A fraction is cut off: 2.7 becomes
  // 2.
  out.analyticsQueueLimit = static_cast<int>(queueLimit);
  if (auto it = j.find("adsStandIn"); it != j.end()) {
    if (!it->is_object()) {
      problems.push_back("adsStandIn is not an object");
    } else {
      AdsStandInSettings& a = out.adsStandIn;
      // The readers now search the nested object, and their messages carry the bare key, such as
      // "fillRate is out of range".
      ReadNumber(*it, "fillRate", 0.0, 1.0, a.fillRate, problems);
      ReadNumber(*it, "latencySeconds", 0.0, 60.0, a.latencySeconds, problems);
      ReadBool(*it, "consentRequired", a.consentRequired, problems);
      ReadBool(*it, "failInitialization", a.failInitialization, problems);
      ReadBool(*it, "failConsentUpdate", a.failConsentUpdate, problems);
      ReadBool(*it, "failConsentForm", a.failConsentForm, problems);
      ReadStrings(*it, "failLoad", a.failLoad, problems);
      ReadStrings(*it, "failShow", a.failShow, problems);
      ReadNumber(*it, "rewardSeconds", 0.0, 600.0, a.rewardSeconds, problems);
      ReadNumber(*it, "rewardAmount", -1e9, 1e9, a.rewardAmount, problems);
      ReadString(*it, "rewardType", a.rewardType, problems);
    }
  }
  if (problemsOut) problemsOut->insert(problemsOut->end(), problems.begin(), problems.end());
  return true;
}

// The reference points at the static object that Load assigns into, so it stays valid after
// another Load but then shows the new values.
const AppSettings& AppSettings::Get() {
  if (!State().loaded) Load();
  return State().settings;
}

AppSettings& AppSettings::Mutable() {
  if (!State().loaded) Load();
  return State().settings;
}

bool AppSettings::Load(const std::string& file) {
  SettingsState& s = State();
  s.loaded = true;
  // Defaults go in first so that both failure returns leave them in force, dropping whatever an
  // earlier Load had read.
  s.settings = AppSettings();
  const std::string path = file.empty() ? engine::Paths::Join(engine::Resources::ContentRoot(), "settings.json") : file;
  std::string error;
  std::optional<std::string> text = engine::ReadFile(path, &error, kMaxSettingsBytes);
  if (!text) {
    engine::Log::Error("Settings " + path + " cannot be read (" + error + "); using the defaults");
    return false;
  }
  std::vector<std::string> problems;
  AppSettings parsed;
  const bool whole = Parse(*text, parsed, &problems);
  if (!whole) {
    // front() is valid here because Parse adds a problem before each false return.
    engine::Log::Error("Settings " + path + " is " + problems.front() + "; using the defaults");
    return false;
  }
  for (const auto& p : problems) engine::Log::Error("Settings " + path + ": " + p + "; keeping its default");
  s.settings = std::move(parsed);
  return true;
}

// Clearing the flag makes the next Get or Mutable read the default settings file again.
void AppSettings::ResetForTesting() {
  State().loaded = false;
  State().settings = AppSettings();
}

}  // namespace sdk
