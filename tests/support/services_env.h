// A fresh headless world for the application-service tests: a temporary data folder with
// its own key-value store and analytics store, the source tree's content, the shipped
// settings with the network and consent form out of the way, and a log that records the
// game time of every line.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app.h"
#include "engine/core.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/net.h"
#include "engine/resources.h"
#include "engine/screen.h"
#include "engine/storage.h"
#include "sdk/clock.h"
#include "sdk/settings.h"

namespace services_test {

struct TimedLine {
  engine::LogLevel level;
  std::string text;
  double time;  // game time when it was logged
};

class ServicesEnv : public testing::Test {
 protected:
  static constexpr float kStep = 1.0f / 60.0f;

  void SetUp() override {
    static const bool engineReady = (engine::InitEngine(), true);
    (void)engineReady;
    std::string pattern = (std::filesystem::temp_directory_path() / "hexodus-services-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    engine::Paths::SetDataDir(dir);
    engine::KeyValueStore::Get().Open(dir + "/prefs.sqlite");
    engine::Resources::SetContentRoot(HEXODUS_SOURCE_DIR "/content");
    engine::Screen::width = 540;
    engine::Screen::height = 960;
    engine::Application::ClearQuit();  // an earlier autoplay ended its run with Quit
    sdk::AppSettings::ResetForTesting();
    sdk::AppSettings& s = sdk::AppSettings::Mutable();
    s.configUrl.clear();
    s.adsStandIn.consentRequired = false;
    lines.clear();
    sink = engine::Log::AddSink([this](const engine::LogLine& l) { lines.push_back({l.level, l.text, engine::Time::time}); });
  }

  void TearDown() override {
    engine::Log::RemoveSink(sink);
    engine::World::Get().Reset();
    engine::HttpShutdown();
    engine::KeyValueStore::Get().Close();
    sdk::AppSettings::ResetForTesting();
    engine::Paths::SetDataDir("");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine::RunFrame(kStep);
  }
  void Seconds(double s) { Frames(static_cast<int>(s / kStep + 0.5)); }
  // Frames until pred holds (checked after each frame); false if it never did.
  bool FramesUntil(const std::function<bool()>& pred, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
      if (pred()) return true;
      engine::RunFrame(kStep);
    }
    return pred();
  }
  // Frames paced to the wall clock (one step of game time per step of wall time), for waits on
  // a server; bounded by `wallSeconds`.
  bool PacedUntil(const std::function<bool()>& pred, double wallSeconds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0;; ++i) {
      if (pred()) return true;
      const auto due = start + std::chrono::microseconds(static_cast<long>(i * 1e6 * kStep));
      if (due - start > std::chrono::duration<double>(wallSeconds)) return false;
      std::this_thread::sleep_until(due);
      engine::RunFrame(kStep);
    }
  }

  bool Has(const std::string& text) const { return Index(text) >= 0; }
  bool HasPrefix(const std::string& prefix) const {
    for (const auto& l : lines)
      if (l.text.rfind(prefix, 0) == 0) return true;
    return false;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& l : lines) n += l.text == text;
    return n;
  }
  int Index(const std::string& text, int from = 0) const {
    for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i)
      if (lines[i].text == text) return static_cast<int>(i);
    return -1;
  }
  const TimedLine* Line(const std::string& text) const {
    const int i = Index(text);
    return i < 0 ? nullptr : &lines[static_cast<size_t>(i)];
  }
  // Asserts the lines appear in this order (others may come between).
  void ExpectInOrder(const std::vector<std::string>& expected) const {
    int at = 0;
    for (const auto& text : expected) {
      const int i = Index(text, at);
      ASSERT_GE(i, 0) << "missing, or out of order: \"" << text << "\"";
      at = i + 1;
    }
  }
  std::string Dump() const {
    std::string out;
    for (const auto& l : lines) out += (l.level == engine::LogLevel::Error ? "E " : "I ") + l.text + "\n";
    return out;
  }

  std::string dir;
  std::vector<TimedLine> lines;
  int sink = 0;
};

}  // namespace services_test
